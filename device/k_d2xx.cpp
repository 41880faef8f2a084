/*
 * Wraps each FTDI driver call of one adapter handle; every status passes through check, which for
 * a non-zero status stores it in ft_err and its text in last_err through FT_Error_Report. The
 * counter waiting_ marks the adapter busy while an answer or a caller's own wait is pending.
 * Meanwhile the window's messages are processed, link hands out a null handle so that calls from
 * handlers are refused, and Close_USB_Device only records the wish, which end_wait carries out
 * once the counter is back at zero. Bus-wide calls (count, list, open, close, rescan) process
 * messages through listed without that guard.
 */
#include "k_d2xx.h"

#include "device_log.h"
#include "qx_application.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace qx::ftdi;

// Both transfer buffers get their FT_BufferSize bytes once here; every read and write clamps its
// count to that size.
Td2xx::Td2xx(qx::Component* owner) : Owner(owner), FT_In_Buffer(FT_BufferSize, 0), FT_Out_Buffer(FT_BufferSize, 0) {}

// Closes with FT_Close directly rather than through Close_USB_Device, so there is no deferred
// close and no message processing; a failure is only logged.
Td2xx::~Td2xx()
{
    // No messages are handled here: their handlers may still reach this object.
    if (FT_HANDLE && FT_Close(FT_HANDLE) != FT_OK)
        qCWarning(lcDevice) << "an adapter could not be closed";
}

// Statuses not named in the switch give the bare label. For example, label "FT_Open" with
// FT_DEVICE_NOT_FOUND gives "FT_Open - Device not found...". Both ft_err and last_err are
// overwritten, even for status 0.
std::string Td2xx::FT_Error_Report(const std::string& label, int32_t status)
{
    ft_err = status;
    std::string text;
    if (status == 0) {
        text = "OK";
    } else {
        const char* t = "";
        switch (status) {
        case qx::ftdi::FT_INVALID_HANDLE: t = " - Invalid handle..."; break;
        case qx::ftdi::FT_DEVICE_NOT_FOUND: t = " - Device not found..."; break;
        case qx::ftdi::FT_DEVICE_NOT_OPENED: t = " - Device not opened..."; break;
        case qx::ftdi::FT_IO_ERROR: t = " - General IO error..."; break;
        case qx::ftdi::FT_INSUFFICIENT_RESOURCES: t = " - Insufficient resources..."; break;
        case qx::ftdi::FT_INVALID_PARAMETER: t = " - Invalid parameter..."; break;
        case qx::ftdi::FT_INVALID_BAUD_RATE: t = " - Invalid baud rate..."; break;
        case qx::ftdi::FT_DEVICE_NOT_OPENED_FOR_ERASE: t = " Device not opened for erase..."; break;
        case qx::ftdi::FT_DEVICE_NOT_OPENED_FOR_WRITE: t = " Device not opened for write..."; break;
        case qx::ftdi::FT_FAILED_TO_WRITE_DEVICE: t = " - Failed to write..."; break;
        case qx::ftdi::FT_EEPROM_READ_FAILED: t = " - EEPROM read failed..."; break;
        case qx::ftdi::FT_EEPROM_WRITE_FAILED: t = " - EEPROM write failed..."; break;
        case qx::ftdi::FT_EEPROM_ERASE_FAILED: t = " - EEPROM erase failed..."; break;
        case qx::ftdi::FT_EEPROM_NOT_PRESENT: t = " - EEPROM not present..."; break;
        case qx::ftdi::FT_EEPROM_NOT_PROGRAMMED: t = " - EEPROM not programmed..."; break;
        case qx::ftdi::FT_INVALID_ARGS: t = " - Invalid arguments..."; break;
        case qx::ftdi::FT_OTHER_ERROR: t = " - Other error ..."; break;
        case usb_err::wrong_id: t = " - wrong adapter id"; break;
        case usb_err::no_adapter_info: t = " - no adapter info found"; break;
        default: break;
        }
        text = label + t;
    }
    last_err = text;
    return text;
}

// Returns the status unchanged so callers can pass it on; only failures touch ft_err and last_err,
// so a success leaves the previous error text in place.
int32_t Td2xx::check(const char* label, FT_STATUS st)
{
    int32_t s = int32_t(st);
    if (s != 0)
        FT_Error_Report(label, s);
    return s;
}

// Without a handle (closed, or refused by link during a wait) the call still runs with null and
// its status is returned; no wait is counted and no messages are processed.
template <class F> FT_STATUS Td2xx::waited(F call)
{
    void* h = link();
    if (!h)
        return call(h);
    // As for an answer: the window's messages go on while the adapter works, a call on this
    // adapter from one of their handlers is refused, a close waits until this call is done.
    ++waiting_;
    FT_STATUS st;
    {
        qx::ftdi::ScopedReadWait events([] { qx::processMessages(); });
        st = call(h);
    }
    // Runs after the ScopedReadWait scope has closed, so a close that a handler asked for happens
    // only once message processing for this call has stopped.
    end_wait();
    return st;
}

// Does not raise waiting_: handlers run during a bus call can still reach the adapter.
template <class F> FT_STATUS Td2xx::listed(F call)
{
    // The bus scan takes a while on a busy bus: the window's messages go on meanwhile.
    qx::ftdi::ScopedReadWait events([] { qx::processMessages(); });
    return call();
}

int32_t Td2xx::GetFTDeviceCount()
{
    // Zeroed first, so a failed call leaves 0 rather than an earlier count.
    FT_Device_Count = 0;
    return check("GetFTDeviceCount", listed([&] { return FT_ListDevicesCount(&FT_Device_Count); }));
}

int32_t Td2xx::Open_USB_Device() { return Open_USB_Device_by_index(0); }

int32_t Td2xx::Open_USB_Device_by_index(uint32_t index)
{
    // An open during a pending wait is refused and reported as FT_DEVICE_NOT_OPENED, which also
    // sets last_err; the current handle stays untouched.
    if (waiting_ > 0) {
        refuse();
        return check("FT_Open", qx::ftdi::FT_DEVICE_NOT_OPENED);
    }
    void* h = nullptr;
    // The driver takes an int, so the index is clamped to the largest positive int; 0xFFFFFFFF
    // becomes 0x7FFFFFFF rather than a negative value.
    const FT_STATUS st = listed([&] { return FT_Open(int(std::min<uint32_t>(index, 0x7FFFFFFF)), &h); });
    // A failed open clears FT_HANDLE even if a handle was open before; last_ok_HANDLE keeps the
    // last handle that opened.
    FT_HANDLE = st == FT_OK ? h : nullptr;
    if (st == FT_OK)
        last_ok_HANDLE = h;
    return check("FT_Open", st);
}

int32_t Td2xx::Close_USB_Device()
{
    if (waiting_ > 0) {
        // Asked from a handler while the adapter waits for an answer: closed when the wait ends.
        close_pending_ = true;
        // The caller gets success now; end_wait later discards the close's own status.
        return 0;
    }
    void* h = FT_HANDLE;
    FT_HANDLE = nullptr; // no handler run during the close reaches the adapter
    // The saved handle is closed through listed, so messages run during the close.
    const FT_STATUS st = listed([&] { return FT_Close(h); });
    return check("FT_Close", st);
}

int32_t Td2xx::Read_USB_Device_Buffer(uint32_t count) { return Read_USB_Device_Buffer(count, 0); }

int32_t Td2xx::Read_USB_Device_Buffer(uint32_t count, uint32_t at)
{
    // at is clamped into the buffer and count to the room behind it: at 65000 with count 1000
    // reads at most 536 bytes.
    at = std::min(at, FT_BufferSize);
    count = std::min(count, FT_BufferSize - at);
    DWORD got = 0;
    const FT_STATUS st = FT_Read(link(), FT_In_Buffer.data() + at, count, &got);
    return read_done(st, got, count);
}

int32_t Td2xx::Read_USB_Device_Answer(uint32_t count)
{
    count = std::min(count, FT_BufferSize);
    DWORD got = 0;
    FT_STATUS st;
    {
        // The window's messages go on while the device answers; a call on this adapter from
        // one of their handlers is refused meanwhile, so nothing comes between the command and
        // its answer on the wire.
        ++waiting_;
        qx::ftdi::ScopedReadWait events([] { qx::processMessages(); });
        // Reads FT_HANDLE directly: link would refuse now that waiting_ has been raised.
        st = FT_Read(FT_HANDLE, FT_In_Buffer.data(), count, &got);
    }
    end_wait();
    return read_done(st, got, count);
}

// A failed read reports 0 bytes whatever the driver counted, and the result is capped at the
// requested count. With proapp set, messages are processed once more after every read, whether it
// succeeded or not.
int32_t Td2xx::read_done(FT_STATUS st, DWORD got, uint32_t count)
{
    FT_IO_Status = int32_t(st);
    if (st != FT_OK) {
        check("FT_Read", st);
        got = 0;
    }
    if (proapp)
        qx::processMessages();
    return int32_t(std::min(got, count));
}

void Td2xx::end_wait()
{
    // Never goes below zero, so an unmatched end_wait does no harm.
    if (waiting_ > 0)
        --waiting_;
    // A pending close runs only when the outermost wait ends; the flag is cleared first, so that
    // Close_USB_Device, seeing waiting_ at zero, really closes instead of deferring again.
    if (waiting_ == 0 && close_pending_) {
        close_pending_ = false;
        Close_USB_Device();
    }
}

// Processes messages inside its own begin and end pair, so a handler's calls on this adapter are
// refused and a close waits until the messages are done.
void Td2xx::events_while_waiting()
{
    begin_wait();
    qx::processMessages();
    end_wait();
}

// Each refusal logs a warning, and the caller then hands a null handle to the driver.
void* Td2xx::link()
{
    if (waiting_ == 0)
        return FT_HANDLE;
    refuse();
    return nullptr;
}

void Td2xx::refuse() const
{
    qCWarning(lcDevice) << "a call on an adapter that waits for an answer is refused (a handler ran during the wait)";
}

int32_t Td2xx::Write_USB_Device_Buffer(uint32_t count)
{
    count = std::min(count, FT_BufferSize);
    DWORD written = 0;
    // Runs through waited, so the window's messages go on during the write.
    FT_STATUS st = waited([&](void* h) { return FT_Write(h, FT_Out_Buffer.data(), count, &written); });
    FT_IO_Status = int32_t(st);
    // A failed write counts as 0 bytes written; the result never exceeds the clamped count.
    if (st != FT_OK) {
        check("FT_Write", st);
        written = 0;
    }
    return int32_t(std::min(written, count));
}

int32_t Td2xx::Reset_USB_Device() { return check("FT_ResetDevice", waited(FT_ResetDevice)); }

// Sends the value held in FT_Current_Baud, so callers set the field first; the same holds for the
// data characteristics and flow control below.
int32_t Td2xx::Set_USB_Device_BaudRate()
{
    return check("FT_SetBaudRate", waited([&](void* h) { return FT_SetBaudRate(h, FT_Current_Baud); }));
}

int32_t Td2xx::Set_USB_Device_DataCharacteristics()
{
    return check("FT_SetDataCharacteristics", waited([&](void* h) {
                     return FT_SetDataCharacteristics(h, FT_Current_DataBits, FT_Current_StopBits, FT_Current_Parity);
                 }));
}

int32_t Td2xx::Set_USB_Device_FlowControl()
{
    return check("FT_SetFlowControl", waited([&](void* h) {
                     return FT_SetFlowControl(h, FT_Current_FlowControl, FT_XON_Value, FT_XOFF_Value);
                 }));
}

int32_t Td2xx::Set_USB_Device_RTS() { return check("FT_SetRTS", waited(FT_SetRts)); }
int32_t Td2xx::Clr_USB_Device_RTS() { return check("FT_ClrRTS", waited(FT_ClrRts)); }
int32_t Td2xx::Set_USB_Device_DTR() { return check("FT_SetDTR", waited(FT_SetDtr)); }
int32_t Td2xx::Clr_USB_Device_DTR() { return check("FT_ClrDTR", waited(FT_ClrDtr)); }

int32_t Td2xx::Get_USB_Device_ModemStatus()
{
    ULONG s = 0;
    // FT_Modem_Status keeps its previous value when the call fails.
    FT_STATUS st = waited([&](void* h) { return FT_GetModemStatus(h, &s); });
    if (st == FT_OK)
        FT_Modem_Status = s;
    return check("FT_GetModemStatus", st);
}

int32_t Td2xx::Purge_both()
{
    return check("FT_Purge RX", waited([](void* h) { return FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX); }));
}
int32_t Td2xx::Purge_USB_Device_Out()
{
    // Purges the receive queue only (mask FT_PURGE_RX).
    return check("FT_Purge RX", waited([](void* h) { return FT_Purge(h, FT_PURGE_RX); }));
}
int32_t Td2xx::Purge_USB_Device_In()
{
    return check("FT_Purge TX", waited([](void* h) { return FT_Purge(h, FT_PURGE_TX); }));
}

int32_t Td2xx::Set_USB_Device_TimeOuts(uint32_t readTimeout, uint32_t writeTimeout)
{
    // Calls link directly instead of going through waited: no messages are processed during the
    // call, yet it is still refused during a wait.
    return check("FT_SetTimeouts", FT_SetTimeouts(link(), readTimeout, writeTimeout));
}

uint64_t Td2xx::reader_overruns()
{
    uint64_t n = 0;
    // A closed adapter gives 0 without any driver call; a failure is not recorded in last_err.
    return FT_HANDLE && FT_GetReaderOverruns(link(), &n) == FT_OK ? n : 0;
}

FT_LINE_ERRORS Td2xx::line_errors()
{
    FT_LINE_ERRORS e;
    // Not routed through check: a failure returns a default value and leaves ft_err and last_err
    // unchanged.
    if (!FT_HANDLE || FT_GetLineErrors(link(), &e) != FT_OK)
        return FT_LINE_ERRORS{};
    return e;
}

int32_t Td2xx::Get_USB_Device_QueueStatus()
{
    DWORD n = 0;
    FT_STATUS st = FT_GetQueueStatus(link(), &n);
    // Zeroed on failure, so loesche_in sees an empty queue and stops.
    FT_Q_Bytes = st == FT_OK ? n : 0;
    return check("FT_GetQueueStatus", st);
}

int32_t Td2xx::Get_USB_Device_Status()
{
    DWORD rx = 0, tx = 0, ev = 0;
    FT_STATUS st = FT_GetStatus(link(), &rx, &tx, &ev);
    // Unlike the queue status call, a failure leaves all three counters at their previous values.
    if (st == FT_OK) {
        FT_Q_Bytes = rx;
        FT_TxQ_Bytes = tx;
        FT_Event_Status = ev;
    }
    return check("FT_GetStatus", st);
}

int32_t Td2xx::Reset_USB_Port() { return check("FT_ResetPort", waited(FT_ResetPort)); }
int32_t Td2xx::Cycle_USB_Port() { return check("FT_CyclePort", waited(FT_CyclePort)); }

int32_t Td2xx::Create_USB_Device_List()
{
    DWORD n = 0;
    FT_STATUS st = listed([&] { return FT_CreateDeviceInfoList(&n); });
    // On success FT_Device_Count holds the driver's count, which Get_USB_Device_List uses to size
    // its list, so this call comes first.
    if (st == FT_OK)
        FT_Device_Count = n;
    return check("FT_CreateDeviceInfoList", st);
}

int32_t Td2xx::Get_USB_Device_List()
{
    // The list is sized from FT_Device_Count, then shrunk to the n the driver reports; it never
    // grows past the earlier count. With a count of 3 and the driver returning n = 2, two entries
    // remain and FT_Device_Count becomes 2.
    if (FT_DeviceInfoList.size() != FT_Device_Count)
        FT_DeviceInfoList.resize(FT_Device_Count);
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(FT_DeviceInfoList.size());
    DWORD n = DWORD(nodes.size());
    // An empty vector passes a null pointer rather than data() of an empty vector.
    FT_STATUS st = FT_GetDeviceInfoList(nodes.empty() ? nullptr : nodes.data(), &n);
    if (st == FT_OK) {
        FT_Device_Count = n;
        if (FT_DeviceInfoList.size() > n)
            FT_DeviceInfoList.resize(n);
        for (size_t i = 0; i < FT_DeviceInfoList.size(); ++i) {
            FT_Device_Info_Node& d = FT_DeviceInfoList[i];
            const FT_DEVICE_LIST_INFO_NODE& s = nodes[i];
            d.Flags = s.Flags;
            d.DeviceType = s.Type;
            d.ID = s.ID;
            d.LocID = s.LocId;
            // Copies exactly the destination's array sizes from the driver node.
            std::memcpy(d.SerialNumber, s.SerialNumber, sizeof d.SerialNumber);
            std::memcpy(d.Description, s.Description, sizeof d.Description);
            d.DeviceHandle = s.ftHandle;
        }
    }
    return check("FT_GetDeviceInfoList", st);
}

int32_t Td2xx::Get_USB_Device_List_Detail(uint32_t index)
{
    // Reset first, so fields from an earlier query do not survive a failed one; unlike the list
    // calls, no messages are processed here.
    USB_Device_Info_Node = FT_Device_Info_Node{};
    FT_Device_Info_Node& n = USB_Device_Info_Node;
    FT_STATUS st = FT_GetDeviceInfoDetail(index, &n.Flags, &n.DeviceType, &n.ID, &n.LocID, n.SerialNumber,
                                          n.Description, &n.DeviceHandle);
    return check("FT_GetDeviceInfoListDetail", st);
}

int32_t Td2xx::Get_USB_Driver_Version(uint32_t* version)
{
    DWORD v = 0;
    FT_STATUS st = FT_GetDriverVersion(link(), &v);
    // version may be null and is written only on success.
    if (st == FT_OK && version)
        *version = v;
    return check("FT_GetDriverVersion", st);
}

std::string Td2xx::word_to_version(uint32_t version)
{
    char buf[32];
    // Only the low three bytes are used. The major part is printed without padding and the others
    // as two hex digits, so 0x0102030A gives "2.03.0a".
    std::snprintf(buf, sizeof buf, "%x.%02x.%02x", unsigned((version >> 16) & 0xFF), unsigned((version >> 8) & 0xFF),
                  unsigned(version & 0xFF));
    return buf;
}

int32_t Td2xx::Get_USB_Library_Version(uint32_t* version)
{
    DWORD v = 0;
    // Needs no open handle: the library call takes none.
    FT_STATUS st = FT_GetLibraryVersion(&v);
    if (st == FT_OK && version)
        *version = v;
    return check("FT_GetLibraryVersion", st);
}

int32_t Td2xx::Set_USB_Device_LatencyTimer(uint8_t latency)
{
    return check("FT_SetLatencyTimer ", waited([&](void* h) { return FT_SetLatencyTimer(h, latency); }));
}

int32_t Td2xx::Get_USB_Device_LatencyTimer()
{
    UCHAR v = 0;
    FT_STATUS st = waited([&](void* h) { return FT_GetLatencyTimer(h, &v); });
    // FT_LatencyRd is left unchanged when the call fails.
    if (st == FT_OK)
        FT_LatencyRd = v;
    return check("FT_GetLatencyTimer ", st);
}

int32_t Td2xx::Set_USB_Device_BitMode(uint8_t mask, uint8_t mode)
{
    return check("FT_SetBitMode ", waited([&](void* h) { return FT_SetBitMode(h, mask, mode); }));
}

int32_t Td2xx::Get_USB_Device_BitMode(uint8_t* mode)
{
    UCHAR v = 0;
    FT_STATUS st = waited([&](void* h) { return FT_GetBitMode(h, &v); });
    // mode may be null and is written only on success.
    if (st == FT_OK && mode)
        *mode = v;
    return check("FT_GetBitMode ", st);
}

int32_t Td2xx::Set_USB_Parameters(uint32_t inSize, uint32_t outSize)
{
    return check("FT_SetUSBParameters ", FT_SetUSBParameters(link(), inSize, outSize));
}

// The driver is called by vendor and product id, with no handle and no message processing.
int32_t Td2xx::reload(uint16_t vid, uint16_t pid) { return check("FT_reload", FT_Reload(vid, pid)); }

// The rescan runs through listed, so messages are processed during it.
int32_t Td2xx::rescan() { return check("FT_rescan", listed(FT_Rescan)); }

void Td2xx::loesche_in()
{
    // A device that streams without pause would keep the queue filled; stop after a bounded
    // amount (a few full buffers).
    for (int round = 0; round < 64; ++round) {
        // Each round queries the queue, then reads up to that many bytes (at most one buffer) into
        // FT_In_Buffer from its start. It stops on a failed query, an empty queue, or a read that
        // returns nothing. Sixty-four rounds bound the drop at 64 × 65536 bytes, 4 MiB.
        if (Get_USB_Device_QueueStatus() != 0 || FT_Q_Bytes == 0)
            return;
        if (Read_USB_Device_Buffer(std::min(FT_Q_Bytes, FT_BufferSize)) <= 0)
            return;
    }
}
