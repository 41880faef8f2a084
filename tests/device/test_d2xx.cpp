// The adapter wrapper: error texts, labels of failing calls, purge masks, reads and writes.
#include "emu_fixture.h"
#include "k_d2xx.h"

#include <functional>

using namespace qx::ftdi;

// Each status from 0 to 17, plus 100 and 200, gets its own text after the label; unknown statuses
// such as 18 and -1 give the bare label. Every report also stores the text in last_err and the
// status in ft_err.
TEST(Td2xxErrorReport, TextForEveryStatus)
{
    struct Case {
        int32_t st;
        const char* text;
    } cases[] = {
        {0, "OK"},
        {1, "L - Invalid handle..."},
        {2, "L - Device not found..."},
        {3, "L - Device not opened..."},
        {4, "L - General IO error..."},
        {5, "L - Insufficient resources..."},
        {6, "L - Invalid parameter..."},
        {7, "L - Invalid baud rate..."},
        {8, "L Device not opened for erase..."},
        {9, "L Device not opened for write..."},
        {10, "L - Failed to write..."},
        {11, "L - EEPROM read failed..."},
        {12, "L - EEPROM write failed..."},
        {13, "L - EEPROM erase failed..."},
        {14, "L - EEPROM not present..."},
        {15, "L - EEPROM not programmed..."},
        {16, "L - Invalid arguments..."},
        {17, "L - Other error ..."},
        {100, "L - wrong adapter id"},
        {200, "L - no adapter info found"},
        {18, "L"},
        {-1, "L"},
    };
    // One wrapper serves all cases, so each report must overwrite last_err and ft_err left by the
    // case before it.
    Td2xx d;
    for (const auto& c : cases) {
        EXPECT_EQ(d.FT_Error_Report("L", c.st), c.text) << c.st;
        EXPECT_EQ(d.last_err, c.text);
        EXPECT_EQ(d.ft_err, c.st);
    }
}

// 17 and 19 are the ASCII codes DC1 and DC3, the usual XON and XOFF characters; both transfer
// buffers are 65536 bytes from construction.
TEST(Td2xxCreate, Defaults)
{
    Td2xx d;
    EXPECT_TRUE(d.FT_Enable_Error_Report);
    EXPECT_EQ(d.FT_HANDLE, nullptr);
    EXPECT_EQ(d.last_ok_HANDLE, nullptr);
    EXPECT_EQ(d.FT_XON_Value, 17);
    EXPECT_EQ(d.FT_XOFF_Value, 19);
    EXPECT_EQ(d.FT_EVENT_Value, 0);
    EXPECT_EQ(d.FT_ERROR_Value, 0);
    EXPECT_FALSE(d.proapp);
    EXPECT_EQ(d.FT_In_Buffer.size(), 65536u);
    EXPECT_EQ(d.FT_Out_Buffer.size(), 65536u);
}

// Every call on a wrapper without an open adapter fails with "invalid handle" under its label.
TEST_F(EmuTest, FailingCallsReportTheirLabels)
{
    // v and m are captured by reference and receive the outputs of the calls that fill them.
    Td2xx d;
    uint32_t v = 0;
    uint8_t m = 0;
    // The label is the exact text the wrapper puts before the error. Some labels end in a space,
    // and Purge_both reports under the same label as Purge_USB_Device_Out.
    struct Case {
        const char* label;
        std::function<int32_t()> call;
    } cases[] = {
        {"FT_Close", [&] { return d.Close_USB_Device(); }},
        {"FT_ResetDevice", [&] { return d.Reset_USB_Device(); }},
        {"FT_SetBaudRate", [&] { return d.Set_USB_Device_BaudRate(); }},
        {"FT_SetDataCharacteristics", [&] { return d.Set_USB_Device_DataCharacteristics(); }},
        {"FT_SetFlowControl", [&] { return d.Set_USB_Device_FlowControl(); }},
        {"FT_SetRTS", [&] { return d.Set_USB_Device_RTS(); }},
        {"FT_ClrRTS", [&] { return d.Clr_USB_Device_RTS(); }},
        {"FT_GetModemStatus", [&] { return d.Get_USB_Device_ModemStatus(); }},
        {"FT_Purge RX", [&] { return d.Purge_both(); }},
        {"FT_Purge RX", [&] { return d.Purge_USB_Device_Out(); }},
        {"FT_Purge TX", [&] { return d.Purge_USB_Device_In(); }},
        {"FT_SetTimeouts", [&] { return d.Set_USB_Device_TimeOuts(400, 400); }},
        {"FT_GetQueueStatus", [&] { return d.Get_USB_Device_QueueStatus(); }},
        {"FT_ResetPort", [&] { return d.Reset_USB_Port(); }},
        {"FT_CyclePort", [&] { return d.Cycle_USB_Port(); }},
        {"FT_GetDriverVersion", [&] { return d.Get_USB_Driver_Version(&v); }},
        {"FT_SetLatencyTimer ", [&] { return d.Set_USB_Device_LatencyTimer(2); }},
        {"FT_SetBitMode ", [&] { return d.Set_USB_Device_BitMode(0xFF, 0x40); }},
        {"FT_GetBitMode ", [&] { return d.Get_USB_Device_BitMode(&m); }},
        {"FT_SetUSBParameters ", [&] { return d.Set_USB_Parameters(2048, 2048); }},
        {"FT_GetDeviceInfoListDetail", [&] { return d.Get_USB_Device_List_Detail(0); }},
        {"FT_Open", [&] { return d.Open_USB_Device_by_index(0); }},
    };
    // last_err is cleared first, so a match proves this call set it. Comparing it with a fresh
    // report of the returned status checks the label and the text together.
    for (const auto& c : cases) {
        d.last_err.clear();
        int32_t st = c.call();
        EXPECT_NE(st, 0) << c.label;
        EXPECT_EQ(d.ft_err, st) << c.label;
        EXPECT_EQ(d.last_err, d.FT_Error_Report(c.label, st)) << c.label;
    }
    // The label's trailing space plus " - " gives two spaces before "Invalid".
    EXPECT_EQ(d.FT_Error_Report("FT_SetLatencyTimer ", 1), "FT_SetLatencyTimer  - Invalid handle...");

    // Driver-wide calls fail under their own labels.
    emu.failCall("FT_ListDevicesCount", FT_IO_ERROR);
    emu.failCall("FT_Reload", FT_OTHER_ERROR);
    emu.failCall("FT_Rescan", FT_INVALID_ARGS);
    // GetFTDeviceCount returns the failing status (4, an I/O error) and leaves the count at 0.
    // reload returns 17 and rescan returns 16, reported under the labels FT_reload and FT_rescan
    // rather than the driver call names.
    EXPECT_EQ(d.GetFTDeviceCount(), 4);
    EXPECT_EQ(d.last_err, "GetFTDeviceCount - General IO error...");
    EXPECT_EQ(d.FT_Device_Count, 0u);
    EXPECT_EQ(d.reload(0x0403, 0x6001), 17);
    EXPECT_EQ(d.last_err, "FT_reload - Other error ...");
    EXPECT_EQ(d.rescan(), 16);
    EXPECT_EQ(d.last_err, "FT_rescan - Invalid arguments...");
}

TEST_F(EmuTest, PurgeRoutinesActByMask)
{
    EmuChannel& ch = emu.addDevice("S", "D");
    Td2xx d;
    ASSERT_EQ(d.Open_USB_Device_by_index(0), 0);
    // A successful open also records its handle as last_ok_HANDLE.
    EXPECT_EQ(d.last_ok_HANDLE, d.FT_HANDLE);
    d.Purge_both();
    d.Purge_USB_Device_Out();
    d.Purge_USB_Device_In();
    // Mask 3 purges both directions, 1 purges receive and 2 purges transmit.
    EXPECT_EQ(callsOf(ch, "FT_Purge"), (std::vector<std::string>{"FT_Purge 3", "FT_Purge 1", "FT_Purge 2"}));
}

TEST_F(EmuTest, ReadsAndWritesGoThroughTheBuffers)
{
    EmuChannel& ch = emu.addDevice("S", "D");
    Td2xx d;
    ASSERT_EQ(d.Open_USB_Device_by_index(0), 0);
    // The 100 ms read time-out set here is what the clipped read below waits out.
    ASSERT_EQ(d.Set_USB_Device_TimeOuts(100, 100), 0);
    ch.push({9, 8, 7});
    ASSERT_EQ(d.Get_USB_Device_QueueStatus(), 0);
    EXPECT_EQ(d.FT_Q_Bytes, 3u);
    // Two of the three queued bytes land at the start of the buffer as 9 and 8.
    EXPECT_EQ(d.Read_USB_Device_Buffer(2), 2);
    EXPECT_EQ(d.FT_In_Buffer[1], 8);

    // A count beyond the buffer is cut to the buffer.
    int64_t t0 = clk.peek();
    // 0xFFFFFFFF is cut to the 65536-byte buffer. Only the byte 7 is left, so the read waits the
    // whole 100 ms time-out (100000 µs on the fake clock) and returns 1.
    EXPECT_EQ(d.Read_USB_Device_Buffer(0xFFFFFFFFu), 1);
    EXPECT_EQ(d.FT_In_Buffer[0], 7);
    EXPECT_EQ(elapsedSince(t0), 100000);

    // A failed read reports 0 bytes, for one byte as for more.
    ch.push({1, 2, 3});
    // Without a count, the fault stays armed, so both reads below fail. Each returns 0 and leaves
    // status 4 in FT_IO_Status.
    ch.failCall("FT_Read", FT_IO_ERROR);
    EXPECT_EQ(d.Read_USB_Device_Buffer(1), 0);
    EXPECT_EQ(d.FT_IO_Status, 4);
    EXPECT_EQ(d.Read_USB_Device_Buffer(3), 0);
    EXPECT_EQ(d.last_err, "FT_Read - General IO error...");
    // Clearing the faults keeps the read failure away from the write checks.
    ch.clearFaults();

    d.FT_Out_Buffer[0] = 0x42;
    d.FT_Out_Buffer[1] = 0x43;
    EXPECT_EQ(d.Write_USB_Device_Buffer(2), 2);
    EXPECT_EQ(ch.written, (std::vector<uint8_t>{0x42, 0x43}));
    // A count of 1 fails only the next FT_Write. That write returns 0 bytes and leaves status 10.
    ch.failCall("FT_Write", FT_FAILED_TO_WRITE_DEVICE, 1);
    EXPECT_EQ(d.Write_USB_Device_Buffer(2), 0);
    EXPECT_EQ(d.FT_IO_Status, 10);
}

TEST_F(EmuTest, DeviceListIsSizedToTheCount)
{
    emu.addDevice("S1", "D1");
    emu.addDualDevice("QX", "Echo");
    Td2xx d;
    // The dual device adds two entries, so three adapters are counted. The second channel's entry
    // gets serial QXB and description "Echo B".
    ASSERT_EQ(d.Create_USB_Device_List(), 0);
    ASSERT_EQ(d.FT_Device_Count, 3u);
    ASSERT_EQ(d.Get_USB_Device_List(), 0);
    ASSERT_EQ(d.FT_DeviceInfoList.size(), 3u);
    EXPECT_STREQ(d.FT_DeviceInfoList[2].SerialNumber, "QXB");
    EXPECT_STREQ(d.FT_DeviceInfoList[2].Description, "Echo B");
    emu.removeDevice(0);
    ASSERT_EQ(d.Create_USB_Device_List(), 0);
    ASSERT_EQ(d.Get_USB_Device_List(), 0);
    // After a device is removed, the list shrinks to the new count instead of keeping a stale
    // entry.
    EXPECT_EQ(d.FT_DeviceInfoList.size(), 2u);
}

namespace {
struct Streamer : EmuDeviceModel {
    void onWrite(EmuChannel&, const uint8_t*, size_t) override {}
    // A thousand bytes arrive on every clock tick, so the input queue never stays empty for long.
    void onTick(EmuChannel& ch, int64_t) override { ch.push(std::string(1000, 'x')); }
};
} // namespace

TEST_F(EmuTest, DrainingEndsEvenWhenTheDeviceKeepsSending)
{
    EmuChannel& ch = emu.addDevice("S", "D");
    Streamer s;
    ch.model = &s;
    Td2xx d;
    ASSERT_EQ(d.Open_USB_Device_by_index(0), 0);
    // This passes only if loesche_in returns even though the device keeps sending.
    d.loesche_in();
    ch.model = nullptr;
    ch.rx.clear();
    ch.push({1, 2, 3});
    d.loesche_in();
    // With the stream stopped and the backlog cleared, a drain removes all three queued bytes.
    EXPECT_TRUE(ch.rx.empty());
}
