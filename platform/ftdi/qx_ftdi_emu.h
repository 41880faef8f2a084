#pragma once
// The emulated FTDI driver: a device list that tests script, receive and transmit queues per
// channel, fault injection, and device models that answer what the host writes. Time passes on
// qx::clock(): a read waiting on an empty queue lets the (fake) clock run to its time-out.
//
// Use:
//   qx::FakeClock clk; qx::ScopedClock sc(&clk);
//   qx::ftdi::EmuFtdi emu; qx::ftdi::ScopedFtdiBackend sb(&emu);
//   auto& ch = emu.addDevice("AB01", "RORERU");
//   ch.model = &myModel;          // answers through ch.push(...)
#include "qx_ftdi.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx::ftdi {

class EmuChannel;

// A device behind one or more emulated channels. It hears what the host does and answers by
// pushing bytes into a channel's receive queue (EmuChannel::push) or by changing its modem
// lines (EmuChannel::modemStatus). One model may serve several channels (both channels of a
// dual adapter); the channel tells which (EmuChannel::letter).
class EmuDeviceModel {
public:
    // Every model is known while it exists, so that a channel whose model was destroyed first
    // (a test's local model, the channel still open in a window being freed) drops it instead
    // of calling into freed memory.
    EmuDeviceModel();
    EmuDeviceModel(const EmuDeviceModel&);
    EmuDeviceModel& operator=(const EmuDeviceModel&) = default;
    virtual ~EmuDeviceModel();
    static bool alive(const EmuDeviceModel* m);
    // Bytes the host wrote, as the device takes them.
    virtual void onWrite(EmuChannel& ch, const uint8_t* data, size_t n) = 0;
    // Called on every driver call on the channel and at every step of a waiting read, with the
    // clock's time: a model that streams pushes what has become due.
    virtual void onTick([[maybe_unused]] EmuChannel& ch, [[maybe_unused]] int64_t nowMicros) {}
    virtual void onRts([[maybe_unused]] EmuChannel& ch, [[maybe_unused]] bool set) {}
    virtual void onBitMode([[maybe_unused]] EmuChannel& ch, [[maybe_unused]] UCHAR mask, [[maybe_unused]] UCHAR mode) {}
    // FT_ResetDevice, FT_ResetPort, FT_CyclePort (the call's name is given).
    virtual void onReset([[maybe_unused]] EmuChannel& ch, [[maybe_unused]] const std::string& call) {}
    virtual void onPurge([[maybe_unused]] EmuChannel& ch, [[maybe_unused]] ULONG mask) {}
};

// One entry of the device list: a single-channel adapter or one channel of a dual adapter.
class EmuChannel {
public:
    // Identity in the device list.
    std::string serial;
    std::string description;
    ULONG type = FT_DEVICE_232R;
    ULONG id = 0x04036001;
    DWORD locId = 0;
    char letter = 0; // 'A' or 'B' for a channel of a dual adapter, else 0
    int adapter = 0; // entries of one physical adapter share this number

    // The device side. Not owned; may be null (then nothing answers). Every call on the
    // channel ticks it, closing included: it must outlive the objects that use the channel.
    EmuDeviceModel* model = nullptr;

    // Queues: rx waits for the host, tx holds written bytes the device has not taken yet (only
    // while holdTransmit is set), written records every byte the host wrote.
    std::deque<uint8_t> rx;
    std::vector<uint8_t> tx;
    std::vector<uint8_t> written;
    // Every driver call on this entry, in order ("FT_Open", "FT_Purge 1", "FT_SetRts", ...).
    std::vector<std::string> calls;

    // Line and configuration state as the host last set it.
    ULONG modemStatus = 0; // low byte: 0x10 CTS, 0x20 DSR, 0x40 RI, 0x80 DCD
    bool rts = false;
    bool dtr = false;
    ULONG baud = 9600;
    UCHAR dataBits = 8;
    UCHAR stopBits = 0;
    UCHAR parity = 0;
    USHORT flow = 0;
    UCHAR xon = 0;
    UCHAR xoff = 0;
    ULONG readTimeoutMs = 0;
    ULONG writeTimeoutMs = 0;
    UCHAR latency = 16;
    ULONG inSize = 4096;
    ULONG outSize = 4096;
    UCHAR bitMask = 0;
    UCHAR bitMode = 0;
    int opens = 0;

    // Faults.
    // The named call ("FT_Read", "FT_Open", "FT_SetRts", ...) fails with st, `times` times
    // (-1: until cleared). A failing call changes nothing.
    void failCall(const std::string& call, FT_STATUS st, int times = -1);
    void clearFaults();
    FT_STATUS detailStatus = FT_OK; // status of FT_GetDeviceInfoDetail for this entry
    bool openedElsewhere = false;   // listed with flag 1 and a null handle; FT_Open fails
    bool holdTransmit = false;      // written bytes wait in tx until takeTransmit()
    bool silent = false;            // the model hears no writes
    uint64_t readerOverruns = 0;    // answered to FT_GetReaderOverruns
    FT_LINE_ERRORS lineErrors;      // answered to FT_GetLineErrors
    DWORD readChunk = 0;            // > 0: one read returns at most this many bytes, at once
    int writeLimit = -1;            // >= 0: one write sends at most this many bytes

    // The device sends bytes to the host.
    void push(const uint8_t* data, size_t n);
    void push(std::initializer_list<uint8_t> bytes);
    void push(std::string_view bytes);
    // Hands what waits in tx to the model.
    void takeTransmit();
    void setCts(bool bitSet);
    bool isOpen() const { return handle_ != 0; }
    // Number of entries in calls equal to name.
    int count(const std::string& name) const;

private:
    friend class EmuFtdi;
    FT_STATUS fault(const std::string& call);
    void tick();
    std::map<std::string, std::pair<FT_STATUS, int>> faults_;
    uintptr_t handle_ = 0;
};

class EmuFtdi final : public FtdiBackend {
public:
    EmuFtdi();
    ~EmuFtdi() override;
    EmuFtdi(const EmuFtdi&) = delete;
    EmuFtdi& operator=(const EmuFtdi&) = delete;

    // Adds a single-channel adapter at the end of the list.
    EmuChannel& addDevice(const std::string& serial, const std::string& description, ULONG type = FT_DEVICE_232R);
    // Adds a dual-channel adapter as two entries: serial + "A"/"B" (channelSerial),
    // description + " A"/" B".
    std::pair<EmuChannel*, EmuChannel*> addDualDevice(const std::string& serial, const std::string& description);
    // Removes entry i (an unplugged adapter); its handle becomes invalid. The entry object
    // stays valid (a model may pull its own adapter in the middle of a call); nothing calls it
    // again.
    void removeDevice(size_t i);
    // Removes the entry ch (an unplugged adapter), if listed.
    void removeChannel(const EmuChannel* ch);
    void clearDevices();
    size_t deviceCount() const { return channels_.size(); }
    EmuChannel& channel(size_t i) { return *channels_.at(i); }
    // The entry behind a handle, or null.
    EmuChannel* channelOf(FT_HANDLE h);

    // Faults of calls that need no handle (FT_ListDevicesCount, FT_CreateDeviceInfoList,
    // FT_GetDeviceInfoList, FT_Reload, FT_Rescan, FT_GetLibraryVersion).
    void failCall(const std::string& call, FT_STATUS st, int times = -1);
    void clearFaults() { faults_.clear(); }
    // Run by FT_Rescan (after the count), e.g. to repair a broken list.
    std::function<void(EmuFtdi&)> onRescan;
    int reloads = 0;
    int rescans = 0;
    DWORD driverVersion = 0x00021218;
    DWORD libraryVersion = 0x00030219;
    // Fake time a waiting read lets pass between two looks at its queue, when a model is
    // attached (without one the read jumps to its time-out).
    int64_t readStepMicros = 500;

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

private:
    // Looks up the handle, logs the call, applies an injected fault, ticks the model.
    FT_STATUS enter(FT_HANDLE h, const std::string& call, EmuChannel*& ch, const std::string& logAs = {});
    FT_STATUS fault(const std::string& call);
    // Shared bodies of the calls that differ only in their name or the value they set.
    FT_STATUS countDevices(DWORD* numDevs, const std::string& call);
    FT_STATUS setRts(FT_HANDLE h, const std::string& call, bool on);
    FT_STATUS setDtr(FT_HANDLE h, const std::string& call, bool on);
    FT_STATUS reset(FT_HANDLE h, const std::string& call);

    std::vector<std::unique_ptr<EmuChannel>> channels_;
    std::vector<std::unique_ptr<EmuChannel>> removed_; // unplugged entries, kept until the end
    std::map<uintptr_t, EmuChannel*> open_;
    std::map<std::string, std::pair<FT_STATUS, int>> faults_;
    uintptr_t nextToken_ = 0x1000;
    int nextAdapter_ = 1;
};

} // namespace qx::ftdi
