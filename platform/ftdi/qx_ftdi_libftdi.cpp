/*
 * Serves the adapter API through libftdi and libusb. scanBus lists every channel of every chip
 * found. Open finds the same chip again on a new libftdi context and wraps it in a Port, whose
 * RxPump keeps several bulk-in transfers queued through UsbTransfers; the handle it gives out is a
 * counter token keyed into ports_. Read serves bytes from the pump's buffer, while writes and
 * control calls go to libftdi through awaited, which moves a blocking call onto the port's
 * CallThread (or onto busCalls_ for scans, opens and closes) so a caller with a read-wait hook
 * keeps running it. m_ guards list_, ports_ and nextToken_, and calls hold their Port by
 * shared_ptr, so a Close during a call does not free it underneath.
 */
#include "qx_ftdi_libftdi.h"

#include "qx_clock.h"
#include "qx_ftdi_rxpump.h"
#include "qx_log.h"

#include <libusb.h>
#include <ftdi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <sys/time.h>
#include <thread>
#include <utility>

namespace qx::ftdi {

// One list entry: a channel of a chip on the bus, with the texts read at enumeration.
struct LibFtdiBackend::Entry {
    uint8_t bus = 0;
    uint8_t address = 0;
    int iface = 0; // 0 single-channel chip, 1.. channel A..
    ULONG type = FT_DEVICE_UNKNOWN;
    // Vendor id in the high 16 bits, product id in the low 16.
    ULONG id = 0;
    // Bus number times 256 plus port number times 16, plus the channel number 1.. on multi-channel
    // chips: bus 3, port 2, channel B gives 0x322.
    DWORD locId = 0;
    bool hiSpeed = false;
    std::string serial;
    std::string description;
};

// The bulk-in transfers of one channel, run by libusb's asynchronous interface on the channel's
// own libusb context.
class UsbTransfers final : public RxPump::Transfers {
public:
    // Each slot is allocated once and slots_ is never resized afterwards, so the Slot pointers
    // handed to libusb as user data stay valid; a slot whose allocation failed makes submit return
    // false.
    UsbTransfers(ftdi_context* ctx, RxPump& pump, int count) : ctx_(ctx), pump_(pump), slots_(size_t(count))
    {
        for (size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].self = this;
            slots_[i].index = int(i);
            slots_[i].t = libusb_alloc_transfer(0);
        }
    }
    ~UsbTransfers() override
    {
        for (Slot& s : slots_)
            if (s.t)
                libusb_free_transfer(s.t);
    }

    bool submit(int slot, uint8_t* buf, size_t len) override
    {
        Slot& s = slots_[size_t(slot)];
        // Fails without submitting when the slot has no transfer or the context holds no open
        // device.
        if (!s.t || !ctx_->usb_dev)
            return false;
        // No time-out: the chip ends every transfer within its latency time, with its status
        // bytes at least.
        libusb_fill_bulk_transfer(s.t, ctx_->usb_dev, (unsigned char)ctx_->out_ep, buf, int(len), &UsbTransfers::ended,
                                  &s, 0);
        // libftdi names endpoints from the chip's side, so out_ep is the one that carries data to
        // the host; the slot is the user data that ended reads back.
        const int rc = libusb_submit_transfer(s.t);
        // (The reader's thread and the program's, after a purge, start transfers.)
        if (lastSubmitError_.exchange(rc) != rc && rc != 0)
            qCWarning(lcPlatform) << "a bulk-in transfer of the adapter could not start:" << libusb_error_name(rc);
        return rc == 0;
    }

    void cancel() override
    {
        // This only asks libusb to end the transfers; each reports its end later through ended,
        // from inside wait. NO_DEVICE is not logged because the adapter is gone anyway.
        for (Slot& s : slots_) {
            // A transfer that is not under way has nothing to end (LIBUSB_ERROR_NOT_FOUND).
            const int rc = s.t ? libusb_cancel_transfer(s.t) : 0;
            if (rc != 0 && rc != LIBUSB_ERROR_NOT_FOUND && rc != LIBUSB_ERROR_NO_DEVICE)
                qCWarning(lcPlatform) << "a bulk-in transfer of the adapter could not be ended:"
                                      << libusb_error_name(rc);
        }
    }

    void wait(int64_t timeoutMicros) override
    {
        // The time-out is split into seconds and microseconds: 2500000 gives 2 s and 500000 us.
        timeval tv{};
        tv.tv_sec = time_t(timeoutMicros / 1000000);
        tv.tv_usec = suseconds_t(timeoutMicros % 1000000);
        // The ended callbacks of finished transfers run here, on the thread that calls wait.
        const int rc = libusb_handle_events_timeout_completed(ctx_->usb_ctx, &tv, nullptr);
        // On any other error it sleeps up to 5 ms, so a caller that loops on wait does not spin.
        if (rc != 0 && rc != LIBUSB_ERROR_INTERRUPTED)
            std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(timeoutMicros, 5000)));
    }

private:
    struct Slot {
        UsbTransfers* self = nullptr;
        int index = 0;
        libusb_transfer* t = nullptr;
    };
    static void LIBUSB_CALL ended(libusb_transfer* t)
    {
        auto* s = static_cast<Slot*>(t->user_data);
        // Cancelled and timed-out transfers count as normal ends, as cancel produces them; every
        // other status short of completion is a failure. A negative length is passed on as 0.
        const bool failed = t->status != LIBUSB_TRANSFER_COMPLETED && t->status != LIBUSB_TRANSFER_CANCELLED &&
                            t->status != LIBUSB_TRANSFER_TIMED_OUT;
        s->self->pump_.done(s->index, size_t(std::max(t->actual_length, 0)), failed);
    }

    ftdi_context* ctx_;
    RxPump& pump_;
    std::vector<Slot> slots_;
    std::atomic<int> lastSubmitError_{0}; // logged once until a transfer starts again
};

// A thread that runs the calls that wait on an adapter, one at a time, for a caller that lets
// its messages through meanwhile (see awaited).
class CallThread {
public:
    CallThread() = default;
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;
    // Quitting wins over a pending job; join waits for a job already running to return.
    ~CallThread()
    {
        {
            std::lock_guard<std::mutex> g(m_);
            quit_ = true;
        }
        cv_.notify_all();
        if (t_.joinable())
            t_.join();
    }

    // Runs job on this thread while the caller's read-wait hook runs every slice; false (job not
    // run) when the thread is busy with another caller's job or cannot be started.
    bool run(const std::function<void()>& job)
    {
        std::unique_lock<std::mutex> lock(m_);
        // One job at a time: a second caller gets false, and awaited then runs its call on that
        // caller's own thread.
        if (job_)
            return false;
        // The thread starts with the first job; if it cannot be created, the next call tries
        // again.
        if (!t_.joinable()) {
            try {
                t_ = std::thread([this] { loop(); });
            } catch (const std::system_error& e) {
                qCWarning(lcPlatform) << "no thread for adapter calls, they wait on the calling thread:" << e.what();
                return false;
            }
        }
        // job_ points at the caller's function, which stays alive because run does not return
        // before done_.
        job_ = &job;
        done_ = false;
        cv_.notify_all();
        // Each wait lasts until the hook's next due time, clamped to 1 ms..kReadWaitSliceMicros; a
        // due time 300 us away still waits 1 ms.
        const auto slice = [] {
            return std::chrono::microseconds(
                std::clamp<int64_t>(readWaitDue() - qx::nowMicros(), 1000, kReadWaitSliceMicros));
        };
        while (!cv_.wait_for(lock, slice(), [&] { return done_; })) {
            // The lock is released while the hook runs, so the worker can set done_ meanwhile.
            lock.unlock();
            readWaiting();
            lock.lock();
        }
        job_ = nullptr;
        return true;
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            // The thread wakes only for a job not yet done, so a finished job that run has not
            // cleared yet is not run again.
            cv_.wait(lock, [&] { return quit_ || (job_ && !done_); });
            if (quit_)
                return;
            const std::function<void()>* job = job_;
            // The job runs without the lock, so run can release the lock around the hook.
            lock.unlock();
            (*job)();
            lock.lock();
            done_ = true;
            cv_.notify_all();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::thread t_;
    const std::function<void()>* job_ = nullptr;
    bool done_ = false;
    bool quit_ = false;
};

namespace {

// Runs f, a call that waits on an adapter: where the calling thread lets its messages through
// while it waits (a read-wait hook), on the thread w while the hook runs every slice; elsewhere,
// or when w is busy, on the calling thread.
template <class F> auto awaited(CallThread& w, F&& f) -> decltype(f())
{
    using R = decltype(f());
    // Without a hook, the call simply blocks the calling thread.
    if (!readWaitHooked())
        return f();
    // R must be default-constructible and assignable; the worker sets result, and it is read only
    // after run has seen done_ under the mutex.
    R result{};
    const std::function<void()> job = [&] { result = f(); };
    // When the worker is busy or cannot start, f runs here instead and blocks the hook for its
    // duration; f never runs twice.
    if (!w.run(job))
        return f();
    return result;
}

} // namespace

// An open channel with its receive buffer, into which several bulk-in transfers queued at the
// chip bring its data (with the status bytes of every packet removed).
struct LibFtdiBackend::Port {
    ftdi_context* ctx = nullptr;
    Entry entry;
    // The read time-out in milliseconds, turned into microseconds on each Read.
    ULONG readMs = 0;
    ULONG writeMs = 0;
    std::unique_ptr<RxPump> rx;
    std::unique_ptr<UsbTransfers> usb;
    CallThread calls; // the calls that wait on this channel

    void start()
    {
        // Uses the packet size libftdi found, or 64 when it reports 2 or less.
        const size_t packet = ctx->max_packet_size > 2 ? ctx->max_packet_size : 64;
        rx = std::make_unique<RxPump>(LibFtdiBackend::kMaxBuffered, packet, kDefaultTransfer, kTransfers);
        usb = std::make_unique<UsbTransfers>(ctx, *rx, kTransfers);
        // The pump and the transfers point at each other, so both exist before the pump starts
        // submitting.
        rx->setTransfers(usb.get());
        rx->start();
    }

    // A purge of what the chip holds for the host (flush), with the transfers under way ended
    // first, so that nothing sent after it is lost.
    template <class F> int purgeRx(F flush)
    {
        // Pausing first keeps data still in flight from before the flush from landing in the
        // buffer after clear.
        rx->pause();
        const int rc = flush();
        rx->clear();
        rx->resume();
        return rc;
    }

    ~Port()
    {
        // usb is reset before ftdi_usb_close, so the transfers are freed while the device they
        // were filled for is still open.
        if (rx)
            rx->stop(); // every transfer ends before they and the context go
        usb.reset();
        if (ctx) {
            ftdi_usb_close(ctx);
            ftdi_free(ctx);
        }
    }

    // Transfers kept under way, and the size of each until the program sets the USB parameters.
    static constexpr int kTransfers = 8;
    static constexpr size_t kDefaultTransfer = 4096;
};

namespace {

ULONG chipType(uint16_t bcdDevice)
{
    // Only the high byte of bcdDevice is looked at; values not listed give an unknown type, which
    // channelCount treats as one channel.
    switch (bcdDevice & 0xFF00) {
    case 0x0200: return FT_DEVICE_AM;
    case 0x0400: return FT_DEVICE_BM;
    case 0x0500: return FT_DEVICE_2232C;
    case 0x0600: return FT_DEVICE_232R;
    case 0x0700: return FT_DEVICE_2232H;
    case 0x0800: return FT_DEVICE_4232H;
    case 0x0900: return FT_DEVICE_232H;
    case 0x1000: return FT_DEVICE_X_SERIES;
    default: return FT_DEVICE_UNKNOWN;
    }
}

// String descriptor `index` of an open device as text; empty when the device has none (index
// 0) or it cannot be read.
std::string usbString(libusb_device_handle* h, uint8_t index)
{
    if (!h || index == 0)
        return {};
    unsigned char buf[256] = {};
    const int n = libusb_get_string_descriptor_ascii(h, index, buf, int(sizeof buf));
    // A positive result is the length of the text; an error code gives an empty string.
    return n > 0 ? std::string(reinterpret_cast<const char*>(buf), size_t(n)) : std::string();
}

int channelCount(ULONG type)
{
    switch (type) {
    case FT_DEVICE_2232C:
    case FT_DEVICE_2232H: return 2;
    case FT_DEVICE_4232H: return 4;
    default: return 1;
    }
}

// libftdi's code for a context that holds no device (its "USB device unavailable").
constexpr int kLibDeviceUnavailable = -666;

// libftdi reports failures as negative numbers; the caller sees an I/O error, or "not opened"
// when the device has gone.
FT_STATUS fromLib(int rc)
{
    if (rc >= 0)
        return FT_OK;
    if (rc == kLibDeviceUnavailable)
        return FT_DEVICE_NOT_OPENED;
    return FT_IO_ERROR;
}

} // namespace

LibFtdiBackend::LibFtdiBackend() : busCalls_(std::make_unique<CallThread>()) {}
LibFtdiBackend::~LibFtdiBackend() = default;

bool LibFtdiBackend::isOpen(const Entry& e) const
{
    for (const auto& port : ports_) {
        const auto& p = port.second;
        if (p->entry.bus == e.bus && p->entry.address == e.address && p->entry.iface == e.iface)
            return true;
    }
    return false;
}

FT_STATUS LibFtdiBackend::enumerate()
{
    // The bus scan runs without m_, so port lookups are not held up; the list is then replaced
    // whole, so an index from an earlier scan may name another channel afterwards.
    std::vector<Entry> found = awaited(*busCalls_, [] { return scanBus(); });
    std::lock_guard<std::mutex> g(m_);
    list_ = std::move(found);
    return FT_OK;
}

std::vector<LibFtdiBackend::Entry> LibFtdiBackend::scanBus()
{
    std::vector<Entry> list;
    // Each scan uses a context of its own, freed at the end.
    ftdi_context* ctx = ftdi_new();
    if (!ctx)
        return list; // no USB access at all: no devices
    ftdi_device_list* devs = nullptr;
    int n = ftdi_usb_find_all(ctx, &devs, 0, 0);
    if (n > 0) {
        for (ftdi_device_list* d = devs; d; d = d->next) {
            libusb_device_descriptor desc{};
            // A device whose descriptor cannot be read is left out of the list.
            if (libusb_get_device_descriptor(d->dev, &desc) != 0)
                continue;
            Entry base;
            base.bus = libusb_get_bus_number(d->dev);
            base.address = libusb_get_device_address(d->dev);
            base.type = chipType(desc.bcdDevice);
            base.id = (ULONG(desc.idVendor) << 16) | desc.idProduct;
            base.locId = (DWORD(base.bus) << 8) | (DWORD(libusb_get_port_number(d->dev)) << 4);
            base.hiSpeed = libusb_get_device_speed(d->dev) >= LIBUSB_SPEED_HIGH;
            // Each string on its own: a chip without a serial number keeps its description.
            libusb_device_handle* h = nullptr;
            const int rc = libusb_open(d->dev, &h);
            if (rc == 0) {
                base.serial = usbString(h, desc.iSerialNumber);
                base.description = usbString(h, desc.iProduct);
                libusb_close(h);
            } else {
                // Listed without texts, so no lookup finds it: said once per device.
                static std::mutex toldM;
                static std::set<std::pair<int, int>> told;
                std::lock_guard<std::mutex> g(toldM);
                if (told.insert({base.bus, base.address}).second)
                    qCWarning(lcPlatform).noquote()
                        << "FTDI adapter on bus" << base.bus << "device" << base.address
                        << "cannot be opened to read its serial number and description:" << libusb_error_name(rc)
                        << "(see the README's udev rule)";
            }
            int channels = channelCount(base.type);
            for (int c = 0; c < channels; ++c) {
                Entry e = base;
                // Multi-channel chips give one entry per channel, with interface 1.., a serial
                // from channelSerial and the channel letter after the description (channel index 1
                // gets " B"); single-channel chips keep interface 0.
                if (channels > 1) {
                    e.iface = c + 1;
                    e.locId = base.locId + DWORD(c + 1);
                    e.serial = channelSerial(base.serial, c);
                    if (!e.description.empty())
                        e.description += std::string(" ") + char('A' + c);
                }
                list.push_back(std::move(e));
            }
        }
    }
    if (devs)
        ftdi_list_free(&devs);
    ftdi_free(ctx);
    return list;
}

std::shared_ptr<LibFtdiBackend::Port> LibFtdiBackend::port(FT_HANDLE h)
{
    // A shared copy is returned, so a port closed meanwhile lives on until the caller drops it.
    std::lock_guard<std::mutex> g(m_);
    auto it = ports_.find(reinterpret_cast<uintptr_t>(h));
    return it == ports_.end() ? nullptr : it->second;
}

uint64_t LibFtdiBackend::overruns(FT_HANDLE h)
{
    const std::shared_ptr<Port> p = port(h);
    return p ? p->rx->overruns() : 0;
}

RxPump::Stats LibFtdiBackend::readerStats(FT_HANDLE h)
{
    const std::shared_ptr<Port> p = port(h);
    return p ? p->rx->stats() : RxPump::Stats{};
}

FT_STATUS LibFtdiBackend::ListDevicesCount(DWORD* numDevs)
{
    if (!numDevs)
        return FT_INVALID_PARAMETER;
    // Every count rescans the bus and replaces the list.
    FT_STATUS st = enumerate();
    std::lock_guard<std::mutex> g(m_);
    *numDevs = DWORD(list_.size());
    return st;
}

FT_STATUS LibFtdiBackend::CreateDeviceInfoList(DWORD* numDevs) { return ListDevicesCount(numDevs); }

FT_STATUS LibFtdiBackend::GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* numDevs)
{
    if (!numDevs)
        return FT_INVALID_PARAMETER;
    // Fills from the last scan without rescanning, up to the caller's capacity, and always reports
    // the full count: with 3 entries and *numDevs 2, two nodes are filled and *numDevs becomes 3.
    // A null list only reports the count.
    DWORD cap = list ? *numDevs : 0;
    std::lock_guard<std::mutex> g(m_);
    for (DWORD i = 0; i < cap && i < list_.size(); ++i) {
        FT_DEVICE_LIST_INFO_NODE& n = list[i];
        n = FT_DEVICE_LIST_INFO_NODE{};
        detail(i, &n.Flags, &n.Type, &n.ID, &n.LocId, n.SerialNumber, n.Description, &n.ftHandle);
    }
    *numDevs = DWORD(list_.size());
    return FT_OK;
}

FT_STATUS LibFtdiBackend::GetDeviceInfoDetail(DWORD index, ULONG* flags, ULONG* type, ULONG* id, DWORD* locId,
                                              char* serial, char* description, FT_HANDLE* handle)
{
    std::lock_guard<std::mutex> g(m_);
    return detail(index, flags, type, id, locId, serial, description, handle);
}

FT_STATUS LibFtdiBackend::detail(DWORD index, ULONG* flags, ULONG* type, ULONG* id, DWORD* locId, char* serial,
                                 char* description, FT_HANDLE* handle) const
{
    // The caller holds m_.
    if (index >= list_.size())
        return FT_DEVICE_NOT_FOUND;
    const Entry& e = list_[index];
    FT_HANDLE h = nullptr;
    // The handle given back is the token of the port open on this channel, or null when the
    // channel is closed.
    for (const auto& [tok, p] : ports_) {
        if (p->entry.bus == e.bus && p->entry.address == e.address && p->entry.iface == e.iface)
            h = reinterpret_cast<FT_HANDLE>(tok);
    }
    if (flags)
        *flags = (h ? ULONG(FT_FLAGS_OPENED) : 0u) | (e.hiSpeed ? ULONG(FT_FLAGS_HISPEED) : 0u);
    if (type)
        *type = e.type;
    if (id)
        *id = e.id;
    if (locId)
        *locId = e.locId;
    if (serial)
        copySerial(serial, e.serial);
    // The description gets at most 64 bytes of the field.
    if (description)
        copyField(description, 64, e.description.c_str());
    if (handle)
        *handle = h;
    return FT_OK;
}

// Accepted and ignored.
FT_STATUS LibFtdiBackend::Reload(USHORT, USHORT) { return FT_OK; }

FT_STATUS LibFtdiBackend::Rescan() { return enumerate(); }

FT_STATUS LibFtdiBackend::GetLibraryVersion(DWORD* version)
{
    if (!version)
        return FT_INVALID_PARAMETER;
    // Each part is kept to 8 bits: parts 2, 3 and 4 give 0x020304.
    ftdi_version_info v = ftdi_get_library_version();
    *version = (DWORD(v.major & 0xFF) << 16) | (DWORD(v.minor & 0xFF) << 8) | DWORD(v.micro & 0xFF);
    return FT_OK;
}

FT_STATUS LibFtdiBackend::Open(int index, FT_HANDLE* handle)
{
    if (!handle)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;
    Entry e;
    {
        std::lock_guard<std::mutex> g(m_);
        // The index refers to the list from the last scan; a channel that is already open is
        // refused.
        if (index < 0 || size_t(index) >= list_.size())
            return FT_DEVICE_NOT_FOUND;
        e = list_[size_t(index)];
        if (isOpen(e))
            return FT_DEVICE_NOT_OPENED;
    }
    auto p = std::make_shared<Port>();
    p->entry = e;
    // On any failure below, p goes out of scope and its destructor closes and frees the context.
    p->ctx = ftdi_new();
    if (!p->ctx)
        return FT_INSUFFICIENT_RESOURCES;
    // The channel is chosen on the context before the device is opened on it.
    if (e.iface > 0 && ftdi_set_interface(p->ctx, ftdi_interface(e.iface)) < 0)
        return FT_DEVICE_NOT_OPENED;
    // Find the same chip again on this context's bus view and open it.
    const FT_STATUS st = awaited(*busCalls_, [&] {
        ftdi_device_list* devs = nullptr;
        FT_STATUS found = FT_DEVICE_NOT_FOUND;
        if (ftdi_usb_find_all(p->ctx, &devs, 0, 0) > 0) {
            for (ftdi_device_list* d = devs; d; d = d->next) {
                // The match uses bus and address only; the interface is already set on the
                // context.
                if (libusb_get_bus_number(d->dev) == e.bus && libusb_get_device_address(d->dev) == e.address) {
                    found = ftdi_usb_open_dev(p->ctx, d->dev) < 0 ? FT_DEVICE_NOT_OPENED : FT_OK;
                    break;
                }
            }
        }
        if (devs)
            ftdi_list_free(&devs);
        return found;
    });
    if (st != FT_OK)
        return st;
    std::lock_guard<std::mutex> g(m_);
    if (isOpen(e))
        return FT_DEVICE_NOT_OPENED; // opened meanwhile by a call made while this one waited
    p->start();
    // Handles are counter values, so an Open after a Close gets a new handle rather than the
    // closed one's.
    uintptr_t tok = nextToken_++;
    ports_[tok] = std::move(p);
    *handle = reinterpret_cast<FT_HANDLE>(tok);
    return FT_OK;
}

FT_STATUS LibFtdiBackend::Close(FT_HANDLE h)
{
    std::shared_ptr<Port> p;
    {
        std::lock_guard<std::mutex> g(m_);
        auto it = ports_.find(reinterpret_cast<uintptr_t>(h));
        if (it == ports_.end())
            return FT_INVALID_HANDLE;
        // Removing the port under m_ makes every later lookup of h fail at once.
        p = std::move(it->second);
        ports_.erase(it);
    }
    // The channel's transfers end and the chip is let go (on the bus) unless a call still waits on it.
    awaited(*busCalls_, [&] {
        // This drops only this reference; the 0 merely gives awaited a value to return.
        p.reset();
        return 0;
    });
    return FT_OK;
}

FT_STATUS LibFtdiBackend::Read(FT_HANDLE h, void* buffer, DWORD toRead, DWORD* got)
{
    // got is zeroed before the checks, so it reads 0 after any error.
    if (got)
        *got = 0;
    const std::shared_ptr<Port> p = port(h);
    if (!p)
        return FT_INVALID_HANDLE;
    if (!buffer || !got)
        return FT_INVALID_PARAMETER;
    const size_t n = p->rx->read(static_cast<uint8_t*>(buffer), toRead, int64_t(p->readMs) * 1000);
    *got = DWORD(n);
    // The transfers fail (the adapter is gone): reported once what was waiting is read.
    return n < toRead && p->rx->lastError() != 0 ? FT_IO_ERROR : FT_OK;
}

FT_STATUS LibFtdiBackend::Write(FT_HANDLE h, const void* buffer, DWORD toWrite, DWORD* written)
{
    if (written)
        *written = 0;
    const std::shared_ptr<Port> p = port(h);
    if (!p)
        return FT_INVALID_HANDLE;
    if (!buffer || !written)
        return FT_INVALID_PARAMETER;
    if (toWrite == 0)
        return FT_OK;
    // libftdi returns the number of bytes written or a negative error.
    const int n = awaited(
        p->calls, [&] { return ftdi_write_data(p->ctx, static_cast<const unsigned char*>(buffer), int(toWrite)); });
    if (n < 0)
        return fromLib(n);
    *written = DWORD(n);
    return FT_OK;
}

FT_STATUS LibFtdiBackend::GetReaderOverruns(FT_HANDLE h, uint64_t* count)
{
    const std::shared_ptr<Port> p = port(h);
    if (!p)
        return FT_INVALID_HANDLE;
    *count = p->rx->overruns();
    return FT_OK;
}

FT_STATUS LibFtdiBackend::GetLineErrors(FT_HANDLE h, FT_LINE_ERRORS* errors)
{
    const std::shared_ptr<Port> p = port(h);
    if (!p)
        return FT_INVALID_HANDLE;
    if (!errors)
        return FT_INVALID_PARAMETER;
    *errors = p->rx->lineErrors();
    return FT_OK;
}

FT_STATUS LibFtdiBackend::GetQueueStatus(FT_HANDLE h, DWORD* rxBytes)
{
    const std::shared_ptr<Port> p = port(h);
    if (!p)
        return FT_INVALID_HANDLE;
    if (!rxBytes)
        return FT_INVALID_PARAMETER;
    *rxBytes = DWORD(p->rx->size());
    // As in Read, an error shows only once nothing is left buffered.
    return *rxBytes == 0 && p->rx->lastError() != 0 ? FT_IO_ERROR : FT_OK;
}

FT_STATUS LibFtdiBackend::GetStatus(FT_HANDLE h, DWORD* rxBytes, DWORD* txBytes, DWORD* eventStatus)
{
    DWORD rx = 0;
    FT_STATUS st = GetQueueStatus(h, &rx);
    if (rxBytes)
        *rxBytes = rx;
    // No transmit count or events are reported; the status comes from GetQueueStatus, so an
    // invalid handle still gets zeros written.
    if (txBytes)
        *txBytes = 0;
    if (eventStatus)
        *eventStatus = 0;
    return st;
}

FT_STATUS LibFtdiBackend::Purge(FT_HANDLE h, ULONG mask)
{
    const std::shared_ptr<Port> p = port(h);
    if (!p)
        return FT_INVALID_HANDLE;
    return fromLib(awaited(p->calls, [&] {
        int rc = 0;
        // The transmit side is purged only if the receive purge succeeded.
        if (mask & FT_PURGE_RX)
            rc = p->purgeRx([&] { return ftdi_tciflush(p->ctx); }); // the chip's FIFO and what the host holds
        if ((mask & FT_PURGE_TX) && rc >= 0)
            rc = ftdi_tcoflush(p->ctx);
        return rc;
    }));
}

FT_STATUS LibFtdiBackend::SetTimeouts(FT_HANDLE h, ULONG readMs, ULONG writeMs)
{
    const std::shared_ptr<Port> p = port(h);
    if (!p)
        return FT_INVALID_HANDLE;
    p->readMs = readMs;
    p->writeMs = writeMs;
    // Only the write time-out reaches libftdi; 0, or 0x7FFFFFFF and above, give 5000 ms. The read
    // time-out is kept for Read.
    p->ctx->usb_write_timeout = writeMs > 0 && writeMs < 0x7FFFFFFF ? int(writeMs) : 5000;
    return FT_OK;
}

FT_STATUS LibFtdiBackend::SetLatencyTimer(FT_HANDLE h, UCHAR ms)
{
    const std::shared_ptr<Port> p = port(h);
    if (!p)
        return FT_INVALID_HANDLE;
    // A latency of 0 is rejected.
    if (ms < 1)
        return FT_INVALID_PARAMETER;
    return fromLib(awaited(p->calls, [&] { return ftdi_set_latency_timer(p->ctx, ms); }));
}

FT_STATUS LibFtdiBackend::GetLatencyTimer(FT_HANDLE h, UCHAR* ms)
{
    const std::shared_ptr<Port> p = port(h);
    if (!p)
        return FT_INVALID_HANDLE;
    if (!ms)
        return FT_INVALID_PARAMETER;
    unsigned char v = 0;
    const int rc = awaited(p->calls, [&] { return ftdi_get_latency_timer(p->ctx, &v); });
    *ms = v;
    return fromLib(rc);
}

FT_STATUS LibFtdiBackend::SetUSBParameters(FT_HANDLE h, ULONG inSize, ULONG outSize)
{
    const std::shared_ptr<Port> p = port(h);
    if (!p)
        return FT_INVALID_HANDLE;
    // Both sizes must lie in 64..65536, and outSize 0 leaves libftdi's chunk size as it is. inSize
    // sets the size of the pump's transfers. Neither goes through awaited.
    if (inSize < 64 || inSize > 65536 || (outSize != 0 && (outSize < 64 || outSize > 65536)))
        return FT_INVALID_PARAMETER;
    p->rx->setTransferBytes(inSize);
    int rc = 0;
    if (outSize != 0)
        rc = ftdi_write_data_set_chunksize(p->ctx, outSize);
    return fromLib(rc);
}

FT_STATUS LibFtdiBackend::SetBitMode(FT_HANDLE h, UCHAR mask, UCHAR mode)
{
    const std::shared_ptr<Port> p = port(h);
    if (!p)
        return FT_INVALID_HANDLE;
    return fromLib(awaited(p->calls, [&] { return ftdi_set_bitmode(p->ctx, mask, mode); }));
}

FT_STATUS LibFtdiBackend::GetBitMode(FT_HANDLE h, UCHAR* mode)
{
    const std::shared_ptr<Port> p = port(h);
    if (!p)
        return FT_INVALID_HANDLE;
    if (!mode)
        return FT_INVALID_PARAMETER;
    unsigned char v = 0;
    // The pin states are read back as the mode.
    const int rc = awaited(p->calls, [&] { return ftdi_read_pins(p->ctx, &v); });
    *mode = v;
    return fromLib(rc);
}

FT_STATUS LibFtdiBackend::SetBaudRate(FT_HANDLE h, ULONG baud)
{
    const std::shared_ptr<Port> p = port(h);
    if (!p)
        return FT_INVALID_HANDLE;
    if (baud == 0 || baud > 12000000)
        return FT_INVALID_BAUD_RATE;
    const int rc = awaited(p->calls, [&] { return ftdi_set_baudrate(p->ctx, int(baud)); });
    // A result of -1 from libftdi is reported as a rejected rate; other failures go through
    // fromLib.
    return rc == -1 ? FT_INVALID_BAUD_RATE : fromLib(rc);
}

FT_STATUS LibFtdiBackend::SetDataCharacteristics(FT_HANDLE h, UCHAR bits, UCHAR stopBits, UCHAR parity)
{
    const std::shared_ptr<Port> p = port(h);
    if (!p)
        return FT_INVALID_HANDLE;
    ftdi_bits_type b;
    ftdi_stopbits_type s;
    ftdi_parity_type par;
    if (bits == FT_BITS_8)
        b = BITS_8;
    else if (bits == FT_BITS_7)
        b = BITS_7;
    else
        return FT_INVALID_PARAMETER;
    // Any other stop-bit setting is rejected.
    if (stopBits == FT_STOP_BITS_1)
        s = STOP_BIT_1;
    else if (stopBits == FT_STOP_BITS_2)
        s = STOP_BIT_2;
    else
        return FT_INVALID_PARAMETER;
    switch (parity) {
    case FT_PARITY_NONE: par = NONE; break;
    case FT_PARITY_ODD: par = ODD; break;
    case FT_PARITY_EVEN: par = EVEN; break;
    case FT_PARITY_MARK: par = MARK; break;
    case FT_PARITY_SPACE: par = SPACE; break;
    default: return FT_INVALID_PARAMETER;
    }
    return fromLib(awaited(p->calls, [&] { return ftdi_set_line_property(p->ctx, b, s, par); }));
}

FT_STATUS LibFtdiBackend::SetFlowControl(FT_HANDLE h, USHORT mode, UCHAR xon, UCHAR xoff)
{
    const std::shared_ptr<Port> p = port(h);
    if (!p)
        return FT_INVALID_HANDLE;
    int flow = 0;
    switch (mode) {
    case FT_FLOW_NONE: flow = SIO_DISABLE_FLOW_CTRL; break;
    case FT_FLOW_RTS_CTS: flow = SIO_RTS_CTS_HS; break;
    case FT_FLOW_DTR_DSR: flow = SIO_DTR_DSR_HS; break;
    // XON/XOFF needs its own call with the two characters; the other modes ignore xon and xoff.
    case FT_FLOW_XON_XOFF:
        return fromLib(awaited(p->calls, [&] { return ftdi_setflowctrl_xonxoff(p->ctx, xon, xoff); }));
    default: return FT_INVALID_PARAMETER;
    }
    return fromLib(awaited(p->calls, [&] { return ftdi_setflowctrl(p->ctx, flow); }));
}

FT_STATUS LibFtdiBackend::SetRts(FT_HANDLE h)
{
    const std::shared_ptr<Port> p = port(h);
    // Each of the four line calls maps libftdi's result through fromLib, or reports an invalid
    // handle.
    return p ? fromLib(awaited(p->calls, [&] { return ftdi_setrts(p->ctx, 1); })) : FT_INVALID_HANDLE;
}

FT_STATUS LibFtdiBackend::ClrRts(FT_HANDLE h)
{
    const std::shared_ptr<Port> p = port(h);
    return p ? fromLib(awaited(p->calls, [&] { return ftdi_setrts(p->ctx, 0); })) : FT_INVALID_HANDLE;
}

FT_STATUS LibFtdiBackend::SetDtr(FT_HANDLE h)
{
    const std::shared_ptr<Port> p = port(h);
    return p ? fromLib(awaited(p->calls, [&] { return ftdi_setdtr(p->ctx, 1); })) : FT_INVALID_HANDLE;
}

FT_STATUS LibFtdiBackend::ClrDtr(FT_HANDLE h)
{
    const std::shared_ptr<Port> p = port(h);
    return p ? fromLib(awaited(p->calls, [&] { return ftdi_setdtr(p->ctx, 0); })) : FT_INVALID_HANDLE;
}

FT_STATUS LibFtdiBackend::GetModemStatus(FT_HANDLE h, ULONG* status)
{
    const std::shared_ptr<Port> p = port(h);
    if (!p)
        return FT_INVALID_HANDLE;
    if (!status)
        return FT_INVALID_PARAMETER;
    unsigned short s = 0;
    // The 16-bit status is passed on unchanged.
    const int rc = awaited(p->calls, [&] { return ftdi_poll_modem_status(p->ctx, &s); });
    *status = s;
    return fromLib(rc);
}

FT_STATUS LibFtdiBackend::ResetDevice(FT_HANDLE h)
{
    const std::shared_ptr<Port> p = port(h);
    if (!p)
        return FT_INVALID_HANDLE;
    // The reset runs inside purgeRx, so the transfers pause across it and the buffer is cleared
    // afterwards.
    return fromLib(awaited(p->calls, [&] { return p->purgeRx([&] { return ftdi_usb_reset(p->ctx); }); }));
}

FT_STATUS LibFtdiBackend::ResetPort(FT_HANDLE h)
{
    const std::shared_ptr<Port> p = port(h);
    if (!p)
        return FT_INVALID_HANDLE;
    if (!p->ctx->usb_dev)
        return FT_DEVICE_NOT_OPENED;
    const int rc = awaited(p->calls, [&] { return p->purgeRx([&] { return libusb_reset_device(p->ctx->usb_dev); }); });
    // libusb codes are not libftdi's, so any failure becomes an I/O error.
    return rc == 0 ? FT_OK : FT_IO_ERROR;
}

// Handled exactly as ResetPort.
FT_STATUS LibFtdiBackend::CyclePort(FT_HANDLE h) { return ResetPort(h); }

FT_STATUS LibFtdiBackend::GetDriverVersion(FT_HANDLE h, DWORD* version)
{
    if (!port(h))
        return FT_INVALID_HANDLE;
    // Reports the library version once the handle is known.
    return GetLibraryVersion(version);
}

} // namespace qx::ftdi
