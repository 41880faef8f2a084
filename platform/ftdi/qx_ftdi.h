#pragma once
// The FTDI driver in the shape of the D2XX interface: status codes, opaque handles, a device
// list, blocking reads with a read time-out. One backend serves every call; the program uses
// the libftdi1 backend (real adapters), tests and tools install the emulated one.
#include <cstdint>
#include <functional>
#include <string>

namespace qx::ftdi {

using FT_STATUS = uint32_t;
using FT_HANDLE = void*;
using DWORD = uint32_t;
using ULONG = uint32_t;
using USHORT = uint16_t;
using UCHAR = uint8_t;

// Driver status codes.
enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_INVALID_BAUD_RATE = 7,
    FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
    FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
    FT_FAILED_TO_WRITE_DEVICE = 10,
    FT_EEPROM_READ_FAILED = 11,
    FT_EEPROM_WRITE_FAILED = 12,
    FT_EEPROM_ERASE_FAILED = 13,
    FT_EEPROM_NOT_PRESENT = 14,
    FT_EEPROM_NOT_PROGRAMMED = 15,
    FT_INVALID_ARGS = 16,
    FT_OTHER_ERROR = 17,
};

// Purge masks.
enum : ULONG { FT_PURGE_RX = 1, FT_PURGE_TX = 2 };

// Device-list flags and device types.
enum : ULONG { FT_FLAGS_OPENED = 1, FT_FLAGS_HISPEED = 2 };
enum : ULONG {
    FT_DEVICE_BM = 0,
    FT_DEVICE_AM = 1,
    FT_DEVICE_100AX = 2,
    FT_DEVICE_UNKNOWN = 3,
    FT_DEVICE_2232C = 4,
    FT_DEVICE_232R = 5,
    FT_DEVICE_2232H = 6,
    FT_DEVICE_4232H = 7,
    FT_DEVICE_232H = 8,
    FT_DEVICE_X_SERIES = 9,
};

// Data characteristics.
enum : UCHAR { FT_BITS_8 = 8, FT_BITS_7 = 7 };
enum : UCHAR { FT_STOP_BITS_1 = 0, FT_STOP_BITS_2 = 2 };
enum : UCHAR { FT_PARITY_NONE = 0, FT_PARITY_ODD = 1, FT_PARITY_EVEN = 2, FT_PARITY_MARK = 3, FT_PARITY_SPACE = 4 };

// Flow control.
enum : USHORT {
    FT_FLOW_NONE = 0x0000,
    FT_FLOW_RTS_CTS = 0x0100,
    FT_FLOW_DTR_DSR = 0x0200,
    FT_FLOW_XON_XOFF = 0x0400,
};

// Modem status bits (low byte of FT_GetModemStatus).
enum : ULONG { FT_MODEM_CTS = 0x10, FT_MODEM_DSR = 0x20, FT_MODEM_RI = 0x40, FT_MODEM_DCD = 0x80 };

// Bit modes.
enum : UCHAR { FT_BITMODE_RESET = 0x00, FT_BITMODE_SYNC_FIFO = 0x40 };

// One entry of the device list. Texts are zero-terminated within their arrays.
struct FT_DEVICE_LIST_INFO_NODE {
    ULONG Flags = 0;
    ULONG Type = 0;
    ULONG ID = 0;
    DWORD LocId = 0;
    char SerialNumber[16] = {};
    char Description[64] = {};
    FT_HANDLE ftHandle = nullptr;
};

// Errors the chip reports in the line status byte at the head of every bulk-in packet, counted
// per packet: its receive buffer overran (bytes were lost), a parity error, a framing error.
struct FT_LINE_ERRORS {
    uint64_t overrun = 0;
    uint64_t parity = 0;
    uint64_t framing = 0;
    uint64_t total() const { return overrun + parity + framing; }
};

// The driver behind the calls. Every method returns a status; none throws. A handle that the
// backend did not hand out (or has closed) gives FT_INVALID_HANDLE.
class FtdiBackend {
public:
    virtual ~FtdiBackend() = default;

    // Device list.
    virtual FT_STATUS ListDevicesCount(DWORD* numDevs) = 0;
    virtual FT_STATUS CreateDeviceInfoList(DWORD* numDevs) = 0;
    // *numDevs holds the capacity of list on entry (entries beyond it are not written) and the
    // number of devices on return.
    virtual FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* numDevs) = 0;
    // serial: 16 bytes, description: 64 bytes; either may be null.
    virtual FT_STATUS GetDeviceInfoDetail(DWORD index, ULONG* flags, ULONG* type, ULONG* id, DWORD* locId, char* serial,
                                          char* description, FT_HANDLE* handle) = 0;
    virtual FT_STATUS Reload(USHORT vid, USHORT pid) = 0;
    virtual FT_STATUS Rescan() = 0;
    virtual FT_STATUS GetLibraryVersion(DWORD* version) = 0;

    // Open and close.
    virtual FT_STATUS Open(int index, FT_HANDLE* handle) = 0;
    virtual FT_STATUS Close(FT_HANDLE h) = 0;

    // Data. Read blocks until toRead bytes arrived or the read time-out passed (time on
    // qx::clock()); a read time-out of 0 returns what is waiting at once.
    virtual FT_STATUS Read(FT_HANDLE h, void* buffer, DWORD toRead, DWORD* got) = 0;
    virtual FT_STATUS Write(FT_HANDLE h, const void* buffer, DWORD toWrite, DWORD* written) = 0;
    virtual FT_STATUS GetQueueStatus(FT_HANDLE h, DWORD* rxBytes) = 0;
    // Occasions the host's reader found its buffer full and left the data to the chip, whose
    // own buffer may then have lost bytes (none where no reader runs).
    virtual FT_STATUS GetReaderOverruns([[maybe_unused]] FT_HANDLE h, uint64_t* count)
    {
        *count = 0;
        return FT_OK;
    }
    // The chip's line errors in the packets read since the channel was opened (none where no
    // packets are read).
    virtual FT_STATUS GetLineErrors([[maybe_unused]] FT_HANDLE h, FT_LINE_ERRORS* errors)
    {
        *errors = FT_LINE_ERRORS{};
        return FT_OK;
    }
    virtual FT_STATUS GetStatus(FT_HANDLE h, DWORD* rxBytes, DWORD* txBytes, DWORD* eventStatus) = 0;
    virtual FT_STATUS Purge(FT_HANDLE h, ULONG mask) = 0;

    // Configuration.
    virtual FT_STATUS SetTimeouts(FT_HANDLE h, ULONG readMs, ULONG writeMs) = 0;
    virtual FT_STATUS SetLatencyTimer(FT_HANDLE h, UCHAR ms) = 0;
    virtual FT_STATUS GetLatencyTimer(FT_HANDLE h, UCHAR* ms) = 0;
    virtual FT_STATUS SetUSBParameters(FT_HANDLE h, ULONG inSize, ULONG outSize) = 0;
    virtual FT_STATUS SetBitMode(FT_HANDLE h, UCHAR mask, UCHAR mode) = 0;
    virtual FT_STATUS GetBitMode(FT_HANDLE h, UCHAR* mode) = 0;
    virtual FT_STATUS SetBaudRate(FT_HANDLE h, ULONG baud) = 0;
    virtual FT_STATUS SetDataCharacteristics(FT_HANDLE h, UCHAR bits, UCHAR stopBits, UCHAR parity) = 0;
    virtual FT_STATUS SetFlowControl(FT_HANDLE h, USHORT mode, UCHAR xon, UCHAR xoff) = 0;
    virtual FT_STATUS SetRts(FT_HANDLE h) = 0;
    virtual FT_STATUS ClrRts(FT_HANDLE h) = 0;
    virtual FT_STATUS SetDtr(FT_HANDLE h) = 0;
    virtual FT_STATUS ClrDtr(FT_HANDLE h) = 0;
    virtual FT_STATUS GetModemStatus(FT_HANDLE h, ULONG* status) = 0;

    // Resets.
    virtual FT_STATUS ResetDevice(FT_HANDLE h) = 0;
    virtual FT_STATUS ResetPort(FT_HANDLE h) = 0;
    virtual FT_STATUS CyclePort(FT_HANDLE h) = 0;
    virtual FT_STATUS GetDriverVersion(FT_HANDLE h, DWORD* version) = 0;
};

// The backend in use: the one installed last, else the libftdi1 backend.
FtdiBackend& ftdiBackend();
// Installs b (not owned); nullptr returns to the libftdi1 backend. Returns the previous one
// (nullptr when that was the libftdi1 backend).
FtdiBackend* setFtdiBackend(FtdiBackend* b);

// Installs a backend for the lifetime of a scope (tests, tools).
class ScopedFtdiBackend {
public:
    explicit ScopedFtdiBackend(FtdiBackend* b) : prev_(setFtdiBackend(b)) {}
    ~ScopedFtdiBackend() { setFtdiBackend(prev_); }
    ScopedFtdiBackend(const ScopedFtdiBackend&) = delete;
    ScopedFtdiBackend& operator=(const ScopedFtdiBackend&) = delete;

private:
    FtdiBackend* prev_;
};

// The D2XX calls, each on the backend in use.
inline FT_STATUS FT_ListDevicesCount(DWORD* n) { return ftdiBackend().ListDevicesCount(n); }
inline FT_STATUS FT_CreateDeviceInfoList(DWORD* n) { return ftdiBackend().CreateDeviceInfoList(n); }
inline FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* l, DWORD* n)
{
    return ftdiBackend().GetDeviceInfoList(l, n);
}
inline FT_STATUS FT_GetDeviceInfoDetail(DWORD i, ULONG* f, ULONG* t, ULONG* id, DWORD* loc, char* sn, char* d,
                                        FT_HANDLE* h)
{
    return ftdiBackend().GetDeviceInfoDetail(i, f, t, id, loc, sn, d, h);
}
inline FT_STATUS FT_Reload(USHORT vid, USHORT pid) { return ftdiBackend().Reload(vid, pid); }
inline FT_STATUS FT_Rescan() { return ftdiBackend().Rescan(); }
inline FT_STATUS FT_GetLibraryVersion(DWORD* v) { return ftdiBackend().GetLibraryVersion(v); }
inline FT_STATUS FT_Open(int index, FT_HANDLE* h) { return ftdiBackend().Open(index, h); }
inline FT_STATUS FT_Close(FT_HANDLE h) { return ftdiBackend().Close(h); }
inline FT_STATUS FT_Read(FT_HANDLE h, void* b, DWORD n, DWORD* got) { return ftdiBackend().Read(h, b, n, got); }
inline FT_STATUS FT_Write(FT_HANDLE h, const void* b, DWORD n, DWORD* w) { return ftdiBackend().Write(h, b, n, w); }
inline FT_STATUS FT_GetQueueStatus(FT_HANDLE h, DWORD* n) { return ftdiBackend().GetQueueStatus(h, n); }
inline FT_STATUS FT_GetReaderOverruns(FT_HANDLE h, uint64_t* n) { return ftdiBackend().GetReaderOverruns(h, n); }
inline FT_STATUS FT_GetLineErrors(FT_HANDLE h, FT_LINE_ERRORS* e) { return ftdiBackend().GetLineErrors(h, e); }
inline FT_STATUS FT_GetStatus(FT_HANDLE h, DWORD* rx, DWORD* tx, DWORD* ev)
{
    return ftdiBackend().GetStatus(h, rx, tx, ev);
}
inline FT_STATUS FT_Purge(FT_HANDLE h, ULONG mask) { return ftdiBackend().Purge(h, mask); }
inline FT_STATUS FT_SetTimeouts(FT_HANDLE h, ULONG rd, ULONG wr) { return ftdiBackend().SetTimeouts(h, rd, wr); }
inline FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, UCHAR ms) { return ftdiBackend().SetLatencyTimer(h, ms); }
inline FT_STATUS FT_GetLatencyTimer(FT_HANDLE h, UCHAR* ms) { return ftdiBackend().GetLatencyTimer(h, ms); }
inline FT_STATUS FT_SetUSBParameters(FT_HANDLE h, ULONG in, ULONG out)
{
    return ftdiBackend().SetUSBParameters(h, in, out);
}
inline FT_STATUS FT_SetBitMode(FT_HANDLE h, UCHAR mask, UCHAR mode) { return ftdiBackend().SetBitMode(h, mask, mode); }
inline FT_STATUS FT_GetBitMode(FT_HANDLE h, UCHAR* mode) { return ftdiBackend().GetBitMode(h, mode); }
inline FT_STATUS FT_SetBaudRate(FT_HANDLE h, ULONG baud) { return ftdiBackend().SetBaudRate(h, baud); }
inline FT_STATUS FT_SetDataCharacteristics(FT_HANDLE h, UCHAR b, UCHAR s, UCHAR p)
{
    return ftdiBackend().SetDataCharacteristics(h, b, s, p);
}
inline FT_STATUS FT_SetFlowControl(FT_HANDLE h, USHORT m, UCHAR on, UCHAR off)
{
    return ftdiBackend().SetFlowControl(h, m, on, off);
}
inline FT_STATUS FT_SetRts(FT_HANDLE h) { return ftdiBackend().SetRts(h); }
inline FT_STATUS FT_ClrRts(FT_HANDLE h) { return ftdiBackend().ClrRts(h); }
inline FT_STATUS FT_SetDtr(FT_HANDLE h) { return ftdiBackend().SetDtr(h); }
inline FT_STATUS FT_ClrDtr(FT_HANDLE h) { return ftdiBackend().ClrDtr(h); }
inline FT_STATUS FT_GetModemStatus(FT_HANDLE h, ULONG* s) { return ftdiBackend().GetModemStatus(h, s); }
inline FT_STATUS FT_ResetDevice(FT_HANDLE h) { return ftdiBackend().ResetDevice(h); }
inline FT_STATUS FT_ResetPort(FT_HANDLE h) { return ftdiBackend().ResetPort(h); }
inline FT_STATUS FT_CyclePort(FT_HANDLE h) { return ftdiBackend().CyclePort(h); }
inline FT_STATUS FT_GetDriverVersion(FT_HANDLE h, DWORD* v) { return ftdiBackend().GetDriverVersion(h, v); }

// While a Read waits for its bytes, the calling thread's wait hook (if one is set) runs at
// least every kReadWaitSliceMicros of the wait (on qx::clock()), so that a read on the window's
// thread lets the window's messages through. Set for the duration of a scope, per thread; a
// Read inside the hook does not call it again unless a scope of its own sets one.
constexpr int64_t kReadWaitSliceMicros = 20000;
class ScopedReadWait {
public:
    explicit ScopedReadWait(std::function<void()> hook);
    ~ScopedReadWait();
    ScopedReadWait(const ScopedReadWait&) = delete;
    ScopedReadWait& operator=(const ScopedReadWait&) = delete;
    void run() const
    {
        if (hook_)
            hook_();
    }

private:
    std::function<void()> hook_;
    ScopedReadWait* prev_;
    bool prevInHook_;
};
// Whether this thread's read has a wait hook; readWaiting() runs it (for the backends' waits).
bool readWaitHooked();
void readWaiting();
// When (qx::clock()) this thread's wait hook is due: a slice after the thread last let its
// messages through, by its hook or its event loop. A run of short waits on the adapters, each
// shorter than a slice, so still lets them through every slice. (The emulated chip's reads
// count each read's slices from its start, on the test's clock.)
int64_t readWaitDue();

// Copies text into a fixed zero-terminated field, cut to fit.
void copyField(char* dst, int size, const char* src);

// Length of the driver's serial number field. A serial number of all 16 characters fills it
// without a terminator (read it with strnlen).
constexpr int kSerialField = 16;
// Copies a serial number into the 16-byte field: up to 16 characters, zero-filled behind.
void copySerial(char* dst, const std::string& serial);
// The serial number of channel c (0 A, 1 B, ...) of a multi-channel chip: the chip's serial
// number with the channel's letter, the chip's part cut so that the letter always fits.
std::string channelSerial(const std::string& chipSerial, int c);

} // namespace qx::ftdi
