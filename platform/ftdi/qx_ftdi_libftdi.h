#pragma once
// Real FTDI adapters through libftdi1. Each open channel keeps its own bounded receive buffer,
// into which several bulk-in transfers, always queued at the chip, bring its data (RxPump on
// libusb's asynchronous transfers), so that queue status and blocking reads behave as the driver
// interface promises and the chip's small FIFO never has to hold the stream between two
// transfers or two reads. A dual-channel chip is listed as two entries (serial + "A"/"B",
// description + " A"/" B"), a quad-channel chip as four.
//
// A call that waits on the adapter (a control transfer, a write, the bus scan) made on a thread
// with a read-wait hook runs on a thread of its own while the hook runs every read-wait slice,
// so that the window's messages flow while the adapter works; the calls themselves still follow
// one another on the wire in the order they were made. The list and the open channels may be
// used from several threads.
#include "qx_ftdi.h"
#include "qx_ftdi_rxpump.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qx::ftdi {

class CallThread;

class LibFtdiBackend final : public FtdiBackend {
public:
    LibFtdiBackend();
    ~LibFtdiBackend() override;
    LibFtdiBackend(const LibFtdiBackend&) = delete;
    LibFtdiBackend& operator=(const LibFtdiBackend&) = delete;

    FT_STATUS ListDevicesCount(DWORD* numDevs) override;
    FT_STATUS CreateDeviceInfoList(DWORD* numDevs) override;
    FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* numDevs) override;
    FT_STATUS GetDeviceInfoDetail(DWORD index, ULONG* flags, ULONG* type, ULONG* id, DWORD* locId, char* serial,
                                  char* description, FT_HANDLE* handle) override;
    FT_STATUS Reload(USHORT vid, USHORT pid) override;
    FT_STATUS Rescan() override;
    FT_STATUS GetLibraryVersion(DWORD* version) override;
    FT_STATUS Open(int index, FT_HANDLE* handle) override;
    FT_STATUS Close(FT_HANDLE h) override;
    FT_STATUS Read(FT_HANDLE h, void* buffer, DWORD toRead, DWORD* got) override;
    FT_STATUS Write(FT_HANDLE h, const void* buffer, DWORD toWrite, DWORD* written) override;
    FT_STATUS GetQueueStatus(FT_HANDLE h, DWORD* rxBytes) override;
    FT_STATUS GetReaderOverruns(FT_HANDLE h, uint64_t* count) override;
    FT_STATUS GetLineErrors(FT_HANDLE h, FT_LINE_ERRORS* errors) override;
    FT_STATUS GetStatus(FT_HANDLE h, DWORD* rxBytes, DWORD* txBytes, DWORD* eventStatus) override;
    FT_STATUS Purge(FT_HANDLE h, ULONG mask) override;
    FT_STATUS SetTimeouts(FT_HANDLE h, ULONG readMs, ULONG writeMs) override;
    FT_STATUS SetLatencyTimer(FT_HANDLE h, UCHAR ms) override;
    FT_STATUS GetLatencyTimer(FT_HANDLE h, UCHAR* ms) override;
    FT_STATUS SetUSBParameters(FT_HANDLE h, ULONG inSize, ULONG outSize) override;
    FT_STATUS SetBitMode(FT_HANDLE h, UCHAR mask, UCHAR mode) override;
    FT_STATUS GetBitMode(FT_HANDLE h, UCHAR* mode) override;
    FT_STATUS SetBaudRate(FT_HANDLE h, ULONG baud) override;
    FT_STATUS SetDataCharacteristics(FT_HANDLE h, UCHAR bits, UCHAR stopBits, UCHAR parity) override;
    FT_STATUS SetFlowControl(FT_HANDLE h, USHORT mode, UCHAR xon, UCHAR xoff) override;
    FT_STATUS SetRts(FT_HANDLE h) override;
    FT_STATUS ClrRts(FT_HANDLE h) override;
    FT_STATUS SetDtr(FT_HANDLE h) override;
    FT_STATUS ClrDtr(FT_HANDLE h) override;
    FT_STATUS GetModemStatus(FT_HANDLE h, ULONG* status) override;
    FT_STATUS ResetDevice(FT_HANDLE h) override;
    FT_STATUS ResetPort(FT_HANDLE h) override;
    FT_STATUS CyclePort(FT_HANDLE h) override;
    FT_STATUS GetDriverVersion(FT_HANDLE h, DWORD* version) override;

    // Upper bound of one channel's receive buffer; beyond it the chip holds the data back.
    static constexpr size_t kMaxBuffered = size_t(4) << 20;
    // Occasions the receive buffer of open channel h was full (0 for an unknown handle).
    uint64_t overruns(FT_HANDLE h);
    // What the transfers of open channel h brought (none for an unknown handle).
    RxPump::Stats readerStats(FT_HANDLE h);

private:
    struct Entry;
    struct Port;
    FT_STATUS enumerate();
    static std::vector<Entry> scanBus();
    // GetDeviceInfoDetail under m_.
    FT_STATUS detail(DWORD index, ULONG* flags, ULONG* type, ULONG* id, DWORD* locId, char* serial, char* description,
                     FT_HANDLE* handle) const;
    // The open channel of h (kept alive by the caller while it waits on it), or null.
    std::shared_ptr<Port> port(FT_HANDLE h);
    bool isOpen(const Entry& e) const; // under m_

    mutable std::mutex m_; // the list and the map of open channels
    std::vector<Entry> list_;
    std::map<uintptr_t, std::shared_ptr<Port>> ports_;
    uintptr_t nextToken_ = 1;
    std::unique_ptr<CallThread> busCalls_; // the bus scan, opens and closes
};

} // namespace qx::ftdi
