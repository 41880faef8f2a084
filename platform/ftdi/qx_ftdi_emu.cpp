/*
 * Emulates the FTDI driver in memory for tests: EmuFtdi keeps an ordered list of EmuChannel
 * entries, maps the handles it hands out to them, and answers each driver call from that channel's
 * queues and settings. Calls that take a handle go through enter, which resolves the handle, logs
 * the call in the channel's call list, ticks the attached model and then applies any injected
 * fault, so a faulted call returns before touching state. Host writes reach the model's onWrite,
 * or wait in tx; the model answers by pushing into rx, which Read drains while stepping the clock
 * and ticking the model. Models register in a process-wide set so a channel can drop one that was
 * destroyed, and removed entries are parked rather than freed.
 */
#include "qx_ftdi_emu.h"

#include "qx_clock.h"

#include <algorithm>
#include <unordered_set>

namespace qx::ftdi {

namespace {

// The status injected for call (FT_OK if none), counting down a limited fault.
FT_STATUS takeFault(std::map<std::string, std::pair<FT_STATUS, int>>& faults, const std::string& call)
{
    auto it = faults.find(call);
    // An entry whose count has run down to 0 stays in the map but no longer fires.
    if (it == faults.end() || it->second.second == 0)
        return FT_OK;
    // A negative count (the default -1) is never decremented, so that fault lasts until cleared.
    // With times = 2, the count goes 2 to 1 to 0: two calls fail and the third gets FT_OK.
    if (it->second.second > 0)
        --it->second.second;
    return it->second.first;
}

} // namespace

// ---- EmuChannel ------------------------------------------------------------------------------

void EmuChannel::failCall(const std::string& call, FT_STATUS st, int times) { faults_[call] = {st, times}; }

void EmuChannel::clearFaults()
{
    // Resetting detailStatus too makes the entry visible again to GetDeviceInfoDetail and
    // GetDeviceInfoList.
    faults_.clear();
    detailStatus = FT_OK;
}

FT_STATUS EmuChannel::fault(const std::string& call) { return takeFault(faults_, call); }

namespace {
std::unordered_set<const EmuDeviceModel*>& liveModels()
{
    // A function-local static is built on first use, so a model constructed during static
    // initialisation still finds the set.
    static std::unordered_set<const EmuDeviceModel*> set;
    return set;
}
} // namespace

EmuDeviceModel::EmuDeviceModel() { liveModels().insert(this); }
// A copy registers its own address; copy assignment keeps the default because the target is
// already registered.
EmuDeviceModel::EmuDeviceModel(const EmuDeviceModel&) { liveModels().insert(this); }
EmuDeviceModel::~EmuDeviceModel() { liveModels().erase(this); }
// Liveness is judged by address alone; null is never alive.
bool EmuDeviceModel::alive(const EmuDeviceModel* m) { return m && liveModels().count(m) > 0; }

void EmuChannel::tick()
{
    // The model pointer is cleared before use when its object is gone, so onTick only reaches a
    // registered model.
    if (model && !EmuDeviceModel::alive(model))
        model = nullptr;
    if (model)
        model->onTick(*this, qx::nowMicros());
}

void EmuChannel::push(const uint8_t* data, size_t n)
{
    // A null pointer adds nothing, whatever n is.
    if (data)
        rx.insert(rx.end(), data, data + n);
}

void EmuChannel::push(std::initializer_list<uint8_t> bytes) { rx.insert(rx.end(), bytes.begin(), bytes.end()); }

void EmuChannel::push(std::string_view bytes) { rx.insert(rx.end(), bytes.begin(), bytes.end()); }

void EmuChannel::takeTransmit()
{
    std::vector<uint8_t> out;
    // Swapping empties tx before the model runs, so a model that writes or reads tx from inside
    // onWrite sees an empty queue. When silent is set, the held bytes are dropped without the
    // model hearing them.
    out.swap(tx);
    if (model && !silent && !out.empty())
        model->onWrite(*this, out.data(), out.size());
}

void EmuChannel::setCts(bool bitSet)
{
    // Only the CTS bit changes; DSR, RI and DCD keep their values. The mask is widened to ULONG
    // before the complement, so the upper bits survive.
    if (bitSet)
        modemStatus |= FT_MODEM_CTS;
    else
        modemStatus &= ~ULONG(FT_MODEM_CTS);
}

// Matches whole strings only, so "FT_Purge" does not count the "FT_Purge 1" entries.
int EmuChannel::count(const std::string& name) const { return int(std::count(calls.begin(), calls.end(), name)); }

// ---- EmuFtdi: list ---------------------------------------------------------------------------

EmuFtdi::EmuFtdi() = default;
EmuFtdi::~EmuFtdi() = default;

EmuChannel& EmuFtdi::addDevice(const std::string& serial, const std::string& description, ULONG type)
{
    auto ch = std::make_unique<EmuChannel>();
    ch->serial = serial;
    ch->description = description;
    ch->type = type;
    // Adapter numbers start at 1, rise with each add and are never reused. locId is the number
    // shifted left four bits, so the third adapter gets 0x30.
    ch->adapter = nextAdapter_++;
    ch->locId = DWORD(ch->adapter) << 4;
    channels_.push_back(std::move(ch));
    // The entry sits behind a unique_ptr, so the returned reference stays valid as later adds grow
    // the vector.
    return *channels_.back();
}

std::pair<EmuChannel*, EmuChannel*> EmuFtdi::addDualDevice(const std::string& serial, const std::string& description)
{
    int adapter = nextAdapter_++;
    EmuChannel* chans[2] = {};
    for (int c = 0; c < 2; ++c) {
        auto ch = std::make_unique<EmuChannel>();
        ch->letter = char('A' + c);
        ch->serial = channelSerial(serial, c);
        ch->description = description + " " + ch->letter;
        ch->type = FT_DEVICE_2232H;
        ch->id = 0x04036010;
        ch->adapter = adapter;
        // Both channels share one adapter number and differ in the low nibble: adapter 2 gives
        // 0x21 for A and 0x22 for B.
        ch->locId = (DWORD(adapter) << 4) + DWORD(c + 1);
        chans[c] = ch.get();
        channels_.push_back(std::move(ch));
    }
    return {chans[0], chans[1]};
}

void EmuFtdi::removeDevice(size_t i)
{
    // An index out of range is ignored.
    if (i >= channels_.size())
        return;
    EmuChannel* ch = channels_[i].get();
    // Later calls with the old handle now fail with FT_INVALID_HANDLE. An unopened entry has
    // handle 0, and no live token is 0 because tokens start at 0x1000.
    open_.erase(ch->handle_);
    ch->handle_ = 0;
    // Moving the entry into removed_ keeps the object alive for anyone still holding it. Entries
    // after i shift down one index.
    removed_.push_back(std::move(channels_[i]));
    channels_.erase(channels_.begin() + std::ptrdiff_t(i));
}

void EmuFtdi::removeChannel(const EmuChannel* ch)
{
    // Linear search by pointer; a pointer that is not listed changes nothing.
    for (size_t i = 0; i < channels_.size(); ++i)
        if (channels_[i].get() == ch) {
            removeDevice(i);
            return;
        }
}

void EmuFtdi::clearDevices()
{
    // Unlike removeDevice, this destroys the entry objects themselves; removed_ is left as it is.
    open_.clear();
    channels_.clear();
}

EmuChannel* EmuFtdi::channelOf(FT_HANDLE h)
{
    // A handle's value is the token itself, so this lookup fails for any closed or removed entry.
    auto it = open_.find(reinterpret_cast<uintptr_t>(h));
    return it == open_.end() ? nullptr : it->second;
}

void EmuFtdi::failCall(const std::string& call, FT_STATUS st, int times) { faults_[call] = {st, times}; }

FT_STATUS EmuFtdi::fault(const std::string& call) { return takeFault(faults_, call); }

FT_STATUS EmuFtdi::countDevices(DWORD* numDevs, const std::string& call)
{
    // The null check comes before the fault, so a null pointer never uses up an injected fault.
    if (!numDevs)
        return FT_INVALID_PARAMETER;
    if (FT_STATUS st = fault(call))
        return st;
    *numDevs = DWORD(channels_.size());
    return FT_OK;
}

FT_STATUS EmuFtdi::ListDevicesCount(DWORD* numDevs) { return countDevices(numDevs, "FT_ListDevicesCount"); }

FT_STATUS EmuFtdi::CreateDeviceInfoList(DWORD* numDevs) { return countDevices(numDevs, "FT_CreateDeviceInfoList"); }

FT_STATUS EmuFtdi::GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* numDevs)
{
    if (!numDevs)
        return FT_INVALID_PARAMETER;
    if (FT_STATUS st = fault("FT_GetDeviceInfoList"))
        return st;
    // With a list given, *numDevs on entry is its capacity; with a null list nothing is filled,
    // but the full count is still reported. Example: 3 entries and *numDevs = 2 fill two nodes and
    // return 3.
    DWORD cap = list ? *numDevs : 0;
    for (DWORD i = 0; i < cap && i < channels_.size(); ++i) {
        FT_DEVICE_LIST_INFO_NODE& n = list[i];
        n = FT_DEVICE_LIST_INFO_NODE{};
        const EmuChannel& ch = *channels_[i];
        // A node for an entry whose detailStatus is set stays zeroed, but it still counts.
        if (ch.detailStatus != FT_OK)
            continue;
        // An entry opened elsewhere is flagged as opened but gets a null ftHandle, because only
        // handles opened here are reported.
        n.Flags = (ch.isOpen() || ch.openedElsewhere) ? ULONG(FT_FLAGS_OPENED) : 0u;
        n.Type = ch.type;
        n.ID = ch.id;
        n.LocId = ch.locId;
        copySerial(n.SerialNumber, ch.serial);
        copyField(n.Description, 64, ch.description.c_str());
        n.ftHandle = ch.isOpen() ? reinterpret_cast<FT_HANDLE>(ch.handle_) : nullptr;
    }
    *numDevs = DWORD(channels_.size());
    return FT_OK;
}

FT_STATUS EmuFtdi::GetDeviceInfoDetail(DWORD index, ULONG* flags, ULONG* type, ULONG* id, DWORD* locId, char* serial,
                                       char* description, FT_HANDLE* handle)
{
    if (index >= channels_.size())
        return FT_DEVICE_NOT_FOUND;
    EmuChannel& ch = *channels_[index];
    // The call is logged before detailStatus is checked, so failing lookups show up too. This call
    // has no injectable fault of its own.
    ch.calls.push_back("FT_GetDeviceInfoDetail");
    if (ch.detailStatus != FT_OK)
        return ch.detailStatus;
    if (flags)
        *flags = (ch.isOpen() || ch.openedElsewhere) ? ULONG(FT_FLAGS_OPENED) : 0u;
    if (type)
        *type = ch.type;
    if (id)
        *id = ch.id;
    if (locId)
        *locId = ch.locId;
    if (serial)
        copySerial(serial, ch.serial);
    if (description)
        copyField(description, 64, ch.description.c_str());
    if (handle)
        *handle = ch.isOpen() ? reinterpret_cast<FT_HANDLE>(ch.handle_) : nullptr;
    return FT_OK;
}

FT_STATUS EmuFtdi::Reload(USHORT, USHORT)
{
    if (FT_STATUS st = fault("FT_Reload"))
        return st;
    // vid and pid are ignored; only the reload count changes.
    ++reloads;
    return FT_OK;
}

FT_STATUS EmuFtdi::Rescan()
{
    if (FT_STATUS st = fault("FT_Rescan"))
        return st;
    ++rescans;
    // The hook runs after rescans is incremented and may rebuild the device list.
    if (onRescan)
        onRescan(*this);
    return FT_OK;
}

FT_STATUS EmuFtdi::GetLibraryVersion(DWORD* version)
{
    if (!version)
        return FT_INVALID_PARAMETER;
    if (FT_STATUS st = fault("FT_GetLibraryVersion"))
        return st;
    *version = libraryVersion;
    return FT_OK;
}

// ---- EmuFtdi: open and close -----------------------------------------------------------------

FT_STATUS EmuFtdi::Open(int index, FT_HANDLE* handle)
{
    if (!handle)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;
    if (index < 0 || size_t(index) >= channels_.size())
        return FT_DEVICE_NOT_FOUND;
    EmuChannel& ch = *channels_[size_t(index)];
    // Logged before the fault check, so even an open that fails appears in calls and
    // count("FT_Open").
    ch.calls.push_back("FT_Open");
    if (FT_STATUS st = ch.fault("FT_Open"))
        return st;
    // An entry already open here, or marked openedElsewhere, refuses a second open.
    if (ch.isOpen() || ch.openedElsewhere)
        return FT_DEVICE_NOT_OPENED;
    // Tokens only grow, so a handle kept from before a close never reaches the entry after it is
    // reopened.
    ch.handle_ = nextToken_++;
    open_[ch.handle_] = &ch;
    ++ch.opens;
    *handle = reinterpret_cast<FT_HANDLE>(ch.handle_);
    return FT_OK;
}

FT_STATUS EmuFtdi::enter(FT_HANDLE h, const std::string& call, EmuChannel*& ch, const std::string& logAs)
{
    // An unknown handle returns before anything is logged or ticked.
    ch = channelOf(h);
    if (!ch)
        return FT_INVALID_HANDLE;
    ch->calls.push_back(logAs.empty() ? call : logAs);
    // The tick comes before the fault, so a failing call still advances the model. Faults are
    // looked up under call, not logAs, so Purge faults use the key "FT_Purge".
    ch->tick();
    return ch->fault(call);
}

FT_STATUS EmuFtdi::Close(FT_HANDLE h)
{
    EmuChannel* ch;
    // A faulted close leaves the handle open.
    if (FT_STATUS st = enter(h, "FT_Close", ch))
        return st;
    open_.erase(ch->handle_);
    ch->handle_ = 0;
    return FT_OK;
}

// ---- EmuFtdi: data ---------------------------------------------------------------------------

FT_STATUS EmuFtdi::Read(FT_HANDLE h, void* buffer, DWORD toRead, DWORD* got)
{
    if (got)
        *got = 0;
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, "FT_Read", ch))
        return st;
    if (!buffer || !got)
        return FT_INVALID_PARAMETER;
    // The deadline comes from readTimeoutMs; at 0 the loop looks once and returns what is there.
    const int64_t deadline = qx::nowMicros() + int64_t(ch->readTimeoutMs) * 1000;
    int64_t hooked = qx::nowMicros(); // the wait hook ran last
    for (;;) {
        size_t avail = ch->rx.size();
        // The wait ends once toRead bytes are queued or, with readChunk set, as soon as any byte
        // is queued.
        if (avail >= toRead || (ch->readChunk > 0 && avail > 0))
            break;
        int64_t now = qx::nowMicros();
        if (now >= deadline)
            break;
        int64_t step = deadline - now;
        // With a model attached, time passes in readStepMicros slices so the model can push
        // between looks. A 100 ms timeout with 500 µs steps takes up to 200 ticks; without a model
        // it is one 100000 µs step.
        if (ch->model && readStepMicros > 0)
            step = std::min(step, readStepMicros);
        // When readWaitHooked() is true, steps are capped at kReadWaitSliceMicros and readWaiting
        // runs once at least that much clock time has passed since its last run.
        if (readWaitHooked())
            step = std::min(step, kReadWaitSliceMicros);
        qx::sleepMicros(step);
        ch->tick();
        if (readWaitHooked() && qx::nowMicros() - hooked >= kReadWaitSliceMicros) {
            readWaiting();
            hooked = qx::nowMicros();
        }
        // A device removed (or the handle closed) while the read waited ends the read.
        if (channelOf(h) != ch)
            return FT_IO_ERROR;
    }
    // On timeout the read returns FT_OK with whatever is queued, possibly 0 bytes. With rx = 10,
    // toRead = 8 and readChunk = 3, it returns 3.
    size_t n = std::min<size_t>(toRead, ch->rx.size());
    if (ch->readChunk > 0)
        n = std::min<size_t>(n, ch->readChunk);
    std::copy_n(ch->rx.begin(), n, static_cast<uint8_t*>(buffer));
    ch->rx.erase(ch->rx.begin(), ch->rx.begin() + std::ptrdiff_t(n));
    *got = DWORD(n);
    return FT_OK;
}

FT_STATUS EmuFtdi::Write(FT_HANDLE h, const void* buffer, DWORD toWrite, DWORD* written)
{
    if (written)
        *written = 0;
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, "FT_Write", ch))
        return st;
    if (!buffer || !written)
        return FT_INVALID_PARAMETER;
    size_t n = toWrite;
    // With writeLimit = 4, a 10-byte write records and reports 4 bytes; the rest is simply not
    // taken.
    if (ch->writeLimit >= 0)
        n = std::min<size_t>(n, size_t(ch->writeLimit));
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    ch->written.insert(ch->written.end(), p, p + n);
    *written = DWORD(n);
    // holdTransmit takes precedence over the model; a silent channel still records in written but
    // delivers nothing.
    if (ch->holdTransmit) {
        ch->tx.insert(ch->tx.end(), p, p + n);
    } else if (ch->model && !ch->silent && n > 0) {
        ch->model->onWrite(*ch, p, n);
    }
    return FT_OK;
}

FT_STATUS EmuFtdi::GetReaderOverruns(FT_HANDLE h, uint64_t* count)
{
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, "FT_GetReaderOverruns", ch))
        return st;
    *count = ch->readerOverruns;
    return FT_OK;
}

FT_STATUS EmuFtdi::GetLineErrors(FT_HANDLE h, FT_LINE_ERRORS* errors)
{
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, "FT_GetLineErrors", ch))
        return st;
    *errors = ch->lineErrors;
    return FT_OK;
}

FT_STATUS EmuFtdi::GetQueueStatus(FT_HANDLE h, DWORD* rxBytes)
{
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, "FT_GetQueueStatus", ch))
        return st;
    // The null check follows enter, so the call is logged and any fault is used up even with a
    // null pointer.
    if (!rxBytes)
        return FT_INVALID_PARAMETER;
    *rxBytes = DWORD(ch->rx.size());
    return FT_OK;
}

FT_STATUS EmuFtdi::GetStatus(FT_HANDLE h, DWORD* rxBytes, DWORD* txBytes, DWORD* eventStatus)
{
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, "FT_GetStatus", ch))
        return st;
    if (rxBytes)
        *rxBytes = DWORD(ch->rx.size());
    if (txBytes)
        *txBytes = DWORD(ch->tx.size());
    // Event status is always 0; txBytes is non-zero only while holdTransmit holds bytes.
    if (eventStatus)
        *eventStatus = 0;
    return FT_OK;
}

FT_STATUS EmuFtdi::Purge(FT_HANDLE h, ULONG mask)
{
    EmuChannel* ch;
    // The log entry carries the mask, for example "FT_Purge 3" for both queues.
    if (FT_STATUS st = enter(h, "FT_Purge", ch, "FT_Purge " + std::to_string(mask)))
        return st;
    if (mask & FT_PURGE_RX)
        ch->rx.clear();
    if (mask & FT_PURGE_TX)
        ch->tx.clear();
    // The model hears the purge after the queues are cleared, whatever the mask selects.
    if (ch->model)
        ch->model->onPurge(*ch, mask);
    return FT_OK;
}

// ---- EmuFtdi: configuration ------------------------------------------------------------------

FT_STATUS EmuFtdi::SetTimeouts(FT_HANDLE h, ULONG readMs, ULONG writeMs)
{
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, "FT_SetTimeouts", ch))
        return st;
    // readTimeoutMs sets the deadline of later Read calls.
    ch->readTimeoutMs = readMs;
    ch->writeTimeoutMs = writeMs;
    return FT_OK;
}

FT_STATUS EmuFtdi::SetLatencyTimer(FT_HANDLE h, UCHAR ms)
{
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, "FT_SetLatencyTimer", ch))
        return st;
    // A latency of 0 is rejected after the call is logged; the stored value stays unchanged.
    if (ms < 1)
        return FT_INVALID_PARAMETER;
    ch->latency = ms;
    return FT_OK;
}

FT_STATUS EmuFtdi::GetLatencyTimer(FT_HANDLE h, UCHAR* ms)
{
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, "FT_GetLatencyTimer", ch))
        return st;
    if (!ms)
        return FT_INVALID_PARAMETER;
    *ms = ch->latency;
    return FT_OK;
}

FT_STATUS EmuFtdi::SetUSBParameters(FT_HANDLE h, ULONG inSize, ULONG outSize)
{
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, "FT_SetUSBParameters", ch))
        return st;
    // inSize must be between 64 and 65536. outSize 0 keeps the current out size, so (4096, 0)
    // changes only inSize.
    if (inSize < 64 || inSize > 65536 || (outSize != 0 && (outSize < 64 || outSize > 65536)))
        return FT_INVALID_PARAMETER;
    ch->inSize = inSize;
    if (outSize != 0)
        ch->outSize = outSize;
    return FT_OK;
}

FT_STATUS EmuFtdi::SetBitMode(FT_HANDLE h, UCHAR mask, UCHAR mode)
{
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, "FT_SetBitMode", ch))
        return st;
    // The state is stored before the model is told, so onBitMode can read ch.bitMode.
    ch->bitMask = mask;
    ch->bitMode = mode;
    if (ch->model)
        ch->model->onBitMode(*ch, mask, mode);
    return FT_OK;
}

FT_STATUS EmuFtdi::GetBitMode(FT_HANDLE h, UCHAR* mode)
{
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, "FT_GetBitMode", ch))
        return st;
    if (!mode)
        return FT_INVALID_PARAMETER;
    *mode = ch->bitMode;
    return FT_OK;
}

FT_STATUS EmuFtdi::SetBaudRate(FT_HANDLE h, ULONG baud)
{
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, "FT_SetBaudRate", ch))
        return st;
    // Accepted range is 1 to 12000000; a rejected rate keeps the old baud.
    if (baud == 0 || baud > 12000000)
        return FT_INVALID_BAUD_RATE;
    ch->baud = baud;
    return FT_OK;
}

FT_STATUS EmuFtdi::SetDataCharacteristics(FT_HANDLE h, UCHAR bits, UCHAR stopBits, UCHAR parity)
{
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, "FT_SetDataCharacteristics", ch))
        return st;
    // Nothing is stored unless all three pass: bits 7 or 8, stopBits 0 or 2, parity 0 to 4.
    if ((bits != 7 && bits != 8) || (stopBits != 0 && stopBits != 2) || parity > 4)
        return FT_INVALID_PARAMETER;
    ch->dataBits = bits;
    ch->stopBits = stopBits;
    ch->parity = parity;
    return FT_OK;
}

FT_STATUS EmuFtdi::SetFlowControl(FT_HANDLE h, USHORT mode, UCHAR xon, UCHAR xoff)
{
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, "FT_SetFlowControl", ch))
        return st;
    ch->flow = mode;
    ch->xon = xon;
    ch->xoff = xoff;
    return FT_OK;
}

FT_STATUS EmuFtdi::setRts(FT_HANDLE h, const std::string& call, bool on)
{
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, call, ch))
        return st;
    ch->rts = on;
    // RTS changes reach the model; DTR changes in setDtr are only stored.
    if (ch->model)
        ch->model->onRts(*ch, on);
    return FT_OK;
}

FT_STATUS EmuFtdi::setDtr(FT_HANDLE h, const std::string& call, bool on)
{
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, call, ch))
        return st;
    ch->dtr = on;
    return FT_OK;
}

FT_STATUS EmuFtdi::SetRts(FT_HANDLE h) { return setRts(h, "FT_SetRts", true); }

FT_STATUS EmuFtdi::ClrRts(FT_HANDLE h) { return setRts(h, "FT_ClrRts", false); }

FT_STATUS EmuFtdi::SetDtr(FT_HANDLE h) { return setDtr(h, "FT_SetDtr", true); }

FT_STATUS EmuFtdi::ClrDtr(FT_HANDLE h) { return setDtr(h, "FT_ClrDtr", false); }

FT_STATUS EmuFtdi::GetModemStatus(FT_HANDLE h, ULONG* status)
{
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, "FT_GetModemStatus", ch))
        return st;
    if (!status)
        return FT_INVALID_PARAMETER;
    *status = ch->modemStatus;
    return FT_OK;
}

// ---- EmuFtdi: resets -------------------------------------------------------------------------

// A reset of any kind reaches the model under the call's own name.
FT_STATUS EmuFtdi::reset(FT_HANDLE h, const std::string& call)
{
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, call, ch))
        return st;
    // The emulator clears no queues or settings on reset; any effect is up to the model.
    if (ch->model)
        ch->model->onReset(*ch, call);
    return FT_OK;
}

FT_STATUS EmuFtdi::ResetDevice(FT_HANDLE h) { return reset(h, "FT_ResetDevice"); }

FT_STATUS EmuFtdi::ResetPort(FT_HANDLE h) { return reset(h, "FT_ResetPort"); }

FT_STATUS EmuFtdi::CyclePort(FT_HANDLE h) { return reset(h, "FT_CyclePort"); }

FT_STATUS EmuFtdi::GetDriverVersion(FT_HANDLE h, DWORD* version)
{
    EmuChannel* ch;
    if (FT_STATUS st = enter(h, "FT_GetDriverVersion", ch))
        return st;
    if (!version)
        return FT_INVALID_PARAMETER;
    *version = driverVersion;
    return FT_OK;
}

} // namespace qx::ftdi
