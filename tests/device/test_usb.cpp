// Adapter lookup and open: matching by id strings, the device-0 fallback and its limits, the
// open sequence with its retry and configuration, the broken-list reload, presence checks.
#include "emu_fixture.h"
#include "k_usb.h"

#include <memory>

using namespace qx::ftdi;

namespace {

struct UsbTest : EmuTest {
    void twoAdapters()
    {
        emu.addDevice("AB01", "RORERU");
        emu.addDevice("AB02", "VURUVO");
    }
};

} // namespace

TEST_F(UsbTest, MatchesByIdStringIgnoringCase)
{
    twoAdapters();
    Tusb u;
    u.init("vuruvo");
    ASSERT_TRUE(u.open());
    EXPECT_EQ(u.err(), 0);
    EXPECT_TRUE(u.is_open());
    EXPECT_EQ(u.DeviceIndex, 1u);
    EXPECT_EQ(u.allserials, "AB01 : RORERU\rAB02 : VURUVO\r");
    EXPECT_EQ(u.usb_info_string(), "AB02 : VURUVO");
    EXPECT_TRUE(emu.channel(1).isOpen());
    EXPECT_FALSE(emu.channel(0).isOpen());

    // The first adapter matches: the scan stops there.
    Tusb r;
    r.init("RORERU");
    ASSERT_TRUE(r.open());
    EXPECT_EQ(r.DeviceIndex, 0u);
    EXPECT_EQ(r.allserials, "AB01 : RORERU\r");
}

TEST_F(UsbTest, OpenAppliesTheConfiguration)
{
    twoAdapters();
    EmuChannel& ch = emu.channel(1);
    Tusb u;
    u.init("AB02");
    ASSERT_TRUE(u.open());
    EXPECT_EQ(ch.readTimeoutMs, 400u);
    EXPECT_EQ(ch.writeTimeoutMs, 400u);
    EXPECT_EQ(ch.inSize, 2048u);
    EXPECT_EQ(ch.outSize, 2048u);
    EXPECT_EQ(ch.latency, 2);
    EXPECT_EQ(u.DrVersion, emu.driverVersion);
    EXPECT_EQ(u.my_last_ok_HANDLE, u.FT_HANDLE);
    std::vector<std::string> expected{"FT_Open",        "FT_GetDriverVersion", "FT_ResetDevice",
                                      "FT_SetTimeouts", "FT_SetUSBParameters", "FT_SetLatencyTimer",
                                      "FT_Purge 2",     "FT_Purge 1"};
    std::vector<std::string> seen;
    for (const auto& c : ch.calls)
        if (c != "FT_GetDeviceInfoDetail")
            seen.push_back(c);
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(u.check_id());

    u.close();
    EXPECT_FALSE(u.is_open());
    EXPECT_FALSE(ch.isOpen());
    EXPECT_EQ(u.last_ok_HANDLE, nullptr);
}

// An open asked from a handler while the adapter waits for an answer (a reconnect from a timer)
// is refused; the link's close waits for the end of the wait and then lets the adapter go,
// instead of dropping its handle and leaving it open in the driver.
TEST_F(UsbTest, AnOpenDuringAWaitForAnAnswerLeavesNoAdapterOpen)
{
    twoAdapters();
    EmuChannel& ch = emu.channel(1);
    Tusb u;
    u.init("AB02");
    ASSERT_TRUE(u.open());
    u.begin_wait();
    EXPECT_FALSE(u.open());
    EXPECT_TRUE(ch.isOpen()) << "closed under the call that waits";
    u.end_wait();
    EXPECT_FALSE(ch.isOpen()) << "the adapter is left open in the driver";
    EXPECT_FALSE(u.is_open());
    ASSERT_TRUE(u.open()) << "the adapter can be opened again";
    EXPECT_TRUE(ch.isOpen());
}

TEST_F(UsbTest, NoAdapters)
{
    Tusb u;
    u.init("RORERU");
    EXPECT_FALSE(u.open());
    EXPECT_EQ(u.err(), usb_err::no_adapter_info);
    EXPECT_EQ(u.allserials, "no FTDI devices found");
    EXPECT_EQ(u.usb_info_string(), "no adapter info found");
    EXPECT_EQ(u.errtxt(usb_err::no_adapter_info), " - no adapter info found");
    EXPECT_EQ(u.errtxt(0), "OK");
    EXPECT_FALSE(u.get_isopen());
    EXPECT_EQ(u.get_devices(), 0);
}

TEST_F(UsbTest, EveryLookupAcceptsTheServiceAdapter)
{
    emu.addDevice("XX", "other");
    emu.addDevice("ftdgbg19x", "service");
    Tusb u;
    u.init("RORERU");
    ASSERT_TRUE(u.open());
    EXPECT_EQ(u.DeviceIndex, 1u);
}

TEST_F(UsbTest, FallsBackToDeviceZero)
{
    emu.addDevice("ZZ01", "something");
    Tusb u;
    u.init("RORERU");
    ASSERT_TRUE(u.open());
    EXPECT_EQ(u.DeviceIndex, 0u);
    EXPECT_EQ(u.usb_info_string(), "ZZ01 : something");
    // Opening again while holding device 0 takes it again.
    ASSERT_TRUE(u.open());
    EXPECT_EQ(u.DeviceIndex, 0u);
}

TEST_F(UsbTest, FallbackLeavesOtherLinksAdaptersAlone)
{
    // Device 0 is held by another link: the second object finds nothing.
    emu.addDevice("ZZ01", "something");
    Tusb a, b;
    a.init("RORERU");
    b.init("VURUVO");
    ASSERT_TRUE(a.open());
    EXPECT_FALSE(b.open());
    EXPECT_EQ(b.err(), usb_err::no_adapter_info);
    EXPECT_EQ(emu.channelOf(a.FT_HANDLE), &emu.channel(0));
    EXPECT_EQ(emu.channel(0).opens, 1);
}

TEST_F(UsbTest, FallbackNeverTakesAnotherLinksAdapter)
{
    emu.addDevice("SC01", "VQCT scanner");
    Tusb scanner, echo;
    scanner.init("VQCT");
    echo.init("RORERU");
    EXPECT_FALSE(echo.open());
    EXPECT_EQ(echo.err(), usb_err::no_adapter_info);
    EXPECT_FALSE(emu.channel(0).isOpen());
    EXPECT_EQ(emu.channel(0).count("FT_Open"), 0);
    ASSERT_TRUE(scanner.open());
}

TEST_F(UsbTest, FallbackCanBeSwitchedOff)
{
    emu.addDevice("ZZ01", "something");
    Tusb u;
    u.init("VQCT");
    u.use_fallback = false;
    EXPECT_FALSE(u.open());
    EXPECT_EQ(u.err(), usb_err::no_adapter_info);
    EXPECT_EQ(emu.channel(0).count("FT_Open"), 0);
}

TEST_F(UsbTest, MatchedAdapterWithoutSerialGives200AndNoHandle)
{
    emu.addDevice("", "RORERU");
    Tusb u;
    u.init("RORERU");
    EXPECT_FALSE(u.open());
    EXPECT_EQ(u.err(), usb_err::no_adapter_info);
    EXPECT_FALSE(u.is_open());
    EXPECT_FALSE(emu.channel(0).isOpen());
    EXPECT_EQ(u.FT_HANDLE, nullptr);
    // The adapter is free for the next one.
    Td2xx d;
    EXPECT_EQ(d.Open_USB_Device_by_index(0), 0);
}

TEST_F(UsbTest, FailedOpenIsRetriedAfterFreeingTheHandle)
{
    twoAdapters();
    EmuChannel& ch = emu.channel(0);
    ch.failCall("FT_GetDriverVersion", FT_IO_ERROR, 1);
    Tusb u;
    u.init("RORERU");
    ASSERT_TRUE(u.open());
    EXPECT_EQ(u.DeviceIndex, 0u);
    EXPECT_EQ(ch.opens, 2);
    EXPECT_EQ(ch.count("FT_Close"), 1);
    EXPECT_EQ(ch.count("FT_ResetPort"), 1);
    EXPECT_EQ(ch.count("FT_ResetDevice"), 2);

    // The first open itself fails: the retry takes it.
    u.close();
    ch.failCall("FT_Open", FT_DEVICE_NOT_OPENED, 1);
    ASSERT_TRUE(u.open());
    EXPECT_EQ(u.DeviceIndex, 0u);

    // Both attempts fail: nothing stays open and the next open succeeds.
    u.close();
    ch.failCall("FT_GetDriverVersion", FT_IO_ERROR, 2);
    EXPECT_FALSE(u.open());
    EXPECT_EQ(u.err(), 4);
    EXPECT_FALSE(ch.isOpen());
    EXPECT_EQ(u.errtxt(u.err()), " - General IO error...");
    ASSERT_TRUE(u.open());

    // A reset that fails in the retry is the open's error; the calls after it do not hide it.
    u.close();
    ch.failCall("FT_GetDriverVersion", FT_IO_ERROR, 1);
    ch.failCall("FT_ResetDevice", FT_DEVICE_NOT_FOUND, 1);
    EXPECT_FALSE(u.open());
    EXPECT_EQ(u.err(), 2);
    EXPECT_FALSE(ch.isOpen());

    // So in a reset of an open adapter.
    ASSERT_TRUE(u.open());
    ch.failCall("FT_ResetDevice", FT_IO_ERROR, 1);
    u.reset();
    EXPECT_EQ(u.err(), 4);
}

TEST_F(UsbTest, FailingConfigurationStepClosesTheAdapter)
{
    twoAdapters();
    const char* steps[] = {"FT_ResetDevice", "FT_SetTimeouts", "FT_SetUSBParameters", "FT_SetLatencyTimer", "FT_Purge"};
    for (const char* step : steps) {
        EmuChannel& ch = emu.channel(0);
        ch.clearFaults();
        ch.failCall(step, FT_IO_ERROR);
        Tusb u;
        u.init("RORERU");
        EXPECT_FALSE(u.open()) << step;
        EXPECT_EQ(u.err(), 4) << step;
        EXPECT_FALSE(ch.isOpen()) << step;
    }
}

TEST_F(UsbTest, BrokenListIsReloadedAndRescanned)
{
    struct Case {
        const char* name;
        std::function<void(EmuChannel&)> breakIt;
    } cases[] = {
        {"type 3", [](EmuChannel& c) { c.type = FT_DEVICE_UNKNOWN; }},
        {"detail fails", [](EmuChannel& c) { c.detailStatus = FT_DEVICE_NOT_FOUND; }},
        {"flag 1 null handle", [](EmuChannel& c) { c.openedElsewhere = true; }},
    };
    for (const auto& c : cases) {
        emu.clearDevices();
        emu.reloads = emu.rescans = 0;
        emu.addDevice("AB02", "VURUVO");
        EmuChannel& bad = emu.addDevice("ZZ", "unknown");
        c.breakIt(bad);
        // The rescan repairs the list; the next lookup finds the adapter.
        emu.onRescan = [](EmuFtdi& e) {
            e.channel(0).serial = "AB01";
            e.channel(0).description = "RORERU";
        };
        std::vector<bool> notices;
        auto prev = Tusb::reload_notice;
        Tusb::reload_notice = [&](bool v, const std::string&) { notices.push_back(v); };
        {
            Tusb u;
            u.init("RORERU");
            u.setquiet(false);
            u.use_fallback = false; // device 0 would otherwise be taken without a reload
            EXPECT_TRUE(u.test_for_error()) << c.name;
            EXPECT_TRUE(u.open()) << c.name;
            EXPECT_EQ(emu.reloads, 1) << c.name;
            EXPECT_EQ(emu.rescans, 1) << c.name;
            EXPECT_EQ(notices, (std::vector<bool>{true, false})) << c.name;
        }
        Tusb::reload_notice = prev;
    }
    emu.onRescan = nullptr;

    // Quiet (the default): no notice.
    emu.clearDevices();
    emu.addDevice("ZZ", "x").type = FT_DEVICE_UNKNOWN;
    int shown = 0;
    auto prev = Tusb::reload_notice;
    Tusb::reload_notice = [&](bool, const std::string&) { ++shown; };
    Tusb u;
    u.init("RORERU");
    EXPECT_TRUE(u.reload_drv(false));
    EXPECT_EQ(shown, 0);
    Tusb::reload_notice = prev;
}

TEST_F(UsbTest, PresenceFollowsTheAdapter)
{
    twoAdapters();
    Tusb u;
    u.init("AB02");
    EXPECT_FALSE(u.get_isopen()); // nothing matched yet
    ASSERT_TRUE(u.open());
    EXPECT_TRUE(u.get_isopen());
    emu.channel(1).serial = "CD02"; // another adapter now at that index
    EXPECT_FALSE(u.get_isopen());
    emu.channel(1).serial = "AB02";
    emu.removeDevice(1);
    EXPECT_FALSE(u.get_isopen());
    emu.clearDevices();
    EXPECT_FALSE(u.get_isopen());
}

TEST_F(UsbTest, DeviceStrings)
{
    twoAdapters();
    Tusb u;
    EXPECT_EQ(u.get_devices(), 2);
    EXPECT_EQ(u.get_devicestring(1), "AB02 | VURUVO");
    EXPECT_EQ(u.get_devicestring(2), "");
    EXPECT_EQ(u.get_devicestring(-1), "");
}

TEST_F(UsbTest, DualAdapterChannelsAreFoundByTheirOwnTexts)
{
    emu.addDevice("SC01", "VQCT");
    emu.addDualDevice("QX9", "Echo");
    Tusb a, b;
    a.init("QX9A");
    b.init("Echo B");
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
    EXPECT_EQ(a.DeviceIndex, 1u);
    EXPECT_EQ(b.DeviceIndex, 2u);
    EXPECT_EQ(b.usb_info_string(), "QX9B : Echo B");
}

// The channels of a dual adapter by the texts that name them, whatever the length of the
// chip's serial number (15 characters and the letter fill the driver's field; of 16 the last
// gives way to the letter): a lookup opens the channel it names or none, never the other one,
// and never falls back to a channel of such a chip.
TEST_F(UsbTest, LookupOfOneChannelOfADualAdapter)
{
    const struct {
        const char* name;
        const char* chip; // serial number of the dual adapter
        const char* id;
        int index;          // entry opened, -1: none
        const char* listed; // allserials
    } cases[] = {
        {"15 characters, channel B", "QX9TREBO1234567", "QX9TREBO1234567B", 1,
         "QX9TREBO1234567A : Echo A\rQX9TREBO1234567B : Echo B\r"},
        {"15 characters, channel A", "QX9TREBO1234567", "qx9trebo1234567a", 0, "QX9TREBO1234567A : Echo A\r"},
        {"16 characters, channel B by its description", "QX9TREBO12345678", "Echo B", 1,
         "QX9TREBO1234567A : Echo A\rQX9TREBO1234567B : Echo B\r"},
        {"16 characters, channel B by the whole serial", "QX9TREBO12345678", "QX9TREBO12345678B", -1,
         "QX9TREBO1234567A : Echo A\rQX9TREBO1234567B : Echo B\r"},
        {"short serial, channel B", "QX9", "QX9B", 1, "QX9A : Echo A\rQX9B : Echo B\r"},
        {"nothing matches", "QX9", "VQCT", -1, "QX9A : Echo A\rQX9B : Echo B\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emu.clearDevices();
        emu.addDualDevice(c.chip, "Echo");
        Tusb u;
        u.init(c.id); // the fallback allowed
        EXPECT_EQ(u.open(), c.index >= 0);
        EXPECT_EQ(u.allserials, c.listed);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(emu.channel(size_t(i)).isOpen(), i == c.index) << "channel " << i;
        if (c.index >= 0) {
            EXPECT_EQ(u.DeviceIndex, uint32_t(c.index));
            EXPECT_EQ(u.serialNo, emu.channel(size_t(c.index)).serial);
        } else {
            EXPECT_EQ(u.err(), usb_err::no_adapter_info);
            EXPECT_EQ(u.errtxt(u.err()), " - no adapter info found");
            for (int i = 0; i < 2; ++i)
                EXPECT_EQ(emu.channel(size_t(i)).count("FT_Open"), 0);
        }
    }
}

TEST_F(UsbTest, InformationText)
{
    struct Case {
        uint32_t word;
        const char* text;
    } versions[] = {{0x00030115, "3.01.15"}, {0x00021218, "2.12.18"}, {0, "0.00.00"}, {0x00100A0B, "10.0a.0b"}};
    for (const Case& c : versions)
        EXPECT_EQ(Td2xx::word_to_version(c.word), c.text) << c.word;

    twoAdapters();
    Tusb u;
    u.init("VURUVO");
    ASSERT_TRUE(u.open());
    u.FT_Error_Report("FT_Write", 4); // an earlier error stays what it was
    emu.driverVersion = 0x00021220;   // read again while open
    EXPECT_EQ(u.usb_info_fenster("Echoscope channel B"),
              "Echoscope channel B\rlibrary version: 3.02.19\rdriver version: 2.12.20\rserial number: AB02\r"
              "description: VURUVO");
    EXPECT_EQ(u.ft_err, 4);
    EXPECT_EQ(u.last_err, "FT_Write - General IO error...");

    // without an adapter the library version still shows; a failing query leaves it out
    Tusb none;
    none.init("nothing here");
    emu.clearDevices();
    EXPECT_FALSE(none.open());
    emu.failCall("FT_GetLibraryVersion", FT_IO_ERROR, 1);
    EXPECT_EQ(none.usb_info_fenster("Scanner"),
              "Scanner\rlibrary version: 0.00.00\rdriver version: 0.00.00\rserial number: \rdescription: ");
    EXPECT_EQ(none.usb_info_fenster("Scanner"),
              "Scanner\rlibrary version: 3.02.19\rdriver version: 0.00.00\rserial number: \rdescription: ");
}
