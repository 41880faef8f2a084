// The adapters on the emulated USB bus as the program finds, opens and configures them.
#include "k_usb.h"
#include "qx_application.h"
#include "usb_fixture.h"

#include <QApplication>
#include <QMetaObject>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace qx::ftdi;

TEST_F(UsbBusTest, AdaptersAreListedAndFoundByTheirIdString)
{
    bus.plugDual("QX9TREBO", "QX9 Trebo");
    bus.plugSingle("VQCT0001", "VQCT XYZ");

    // Every channel listed once with the chip's identity (the bus decides the order).
    DWORD n = 0;
    ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    ASSERT_EQ(n, 3u);
    FT_DEVICE_LIST_INFO_NODE list[3];
    ASSERT_EQ(FT_GetDeviceInfoList(list, &n), FT_OK);
    const struct {
        const char* serial;
        const char* description;
        ULONG type, id, flags;
    } want[] = {{"QX9TREBOA", "QX9 Trebo A", FT_DEVICE_2232H, 0x04036010, FT_FLAGS_HISPEED},
                {"QX9TREBOB", "QX9 Trebo B", FT_DEVICE_2232H, 0x04036010, FT_FLAGS_HISPEED},
                {"VQCT0001", "VQCT XYZ", FT_DEVICE_232R, 0x04036001, 0}};
    int index[3] = {-1, -1, -1};
    for (int w = 0; w < 3; ++w) {
        for (int i = 0; i < 3; ++i) {
            if (want[w].serial != std::string(list[i].SerialNumber))
                continue;
            index[w] = i;
            EXPECT_EQ(std::string(list[i].Description), want[w].description);
            EXPECT_EQ(list[i].Type, want[w].type) << want[w].serial;
            EXPECT_EQ(list[i].ID, want[w].id) << want[w].serial;
            EXPECT_EQ(list[i].Flags, want[w].flags) << want[w].serial;
        }
        ASSERT_GE(index[w], 0) << want[w].serial << " not listed";
    }

    const struct {
        const char* id;
        int index;
    } cases[] = {{"TREBOA", index[0]}, {"treboB", index[1]}, {"VQCT", index[2]}};
    for (const auto& c : cases) {
        Tusb u;
        u.init(c.id);
        EXPECT_EQ(u.get_devindex(), c.index) << c.id;
        ASSERT_TRUE(u.open()) << c.id << ": " << u.errtxt(u.err());
        EXPECT_TRUE(u.get_isopen()) << c.id;
        u.close();
    }
}

// Each string of a chip read on its own, and the channel letter kept on the serial number:
// a chip without a serial number keeps its description, the two channels of a chip whose serial
// number has 15 or 16 characters list apart, and a lookup finds the channel it names or none.
TEST_F(UsbBusTest, SerialNumbersAndChannelsAsTheChipsGiveThem)
{
    bus.plugSingle("", "VQCT XYZ");
    bus.plugDual("QX9TREBO1234567", "QX9 Trebo");     // 15 characters
    bus.plugDual("XYZ0123456789ABC", "Echo Sixteen"); // 16 characters: cut to 15 before the letter

    DWORD n = 0;
    ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    ASSERT_EQ(n, 5u);
    std::vector<std::pair<std::string, std::string>> listed;
    for (DWORD i = 0; i < n; ++i) {
        char serial[16], description[64];
        ASSERT_EQ(FT_GetDeviceInfoDetail(i, nullptr, nullptr, nullptr, nullptr, serial, description, nullptr), FT_OK);
        listed.emplace_back(std::string(serial, strnlen(serial, sizeof serial)), description);
    }
    std::sort(listed.begin(), listed.end());
    const std::vector<std::pair<std::string, std::string>> want{
        {"", "VQCT XYZ"},
        {"QX9TREBO1234567A", "QX9 Trebo A"},
        {"QX9TREBO1234567B", "QX9 Trebo B"},
        {"XYZ0123456789ABA", "Echo Sixteen A"},
        {"XYZ0123456789ABB", "Echo Sixteen B"},
    };
    EXPECT_EQ(listed, want);

    const struct {
        const char* id;
        const char* serial; // of the entry opened; null: none opened
    } cases[] = {
        {"QX9TREBO1234567B", "QX9TREBO1234567B"},
        {"qx9trebo1234567a", "QX9TREBO1234567A"},
        {"Echo Sixteen B", "XYZ0123456789ABB"},
        {"XYZ0123456789ABCB", nullptr}, // the whole serial number with the letter is listed nowhere
        {"VQCT", nullptr},              // found by its description, but it has no serial number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Tusb u;
        u.init(c.id);
        u.use_fallback = false;
        EXPECT_EQ(u.open(), c.serial != nullptr) << u.errtxt(u.err());
        if (c.serial) {
            EXPECT_EQ(u.serialNo, c.serial);
            EXPECT_TRUE(u.holds_adapter());
        } else {
            EXPECT_EQ(u.err(), usb_err::no_adapter_info);
        }
        u.close();
        expectAdaptersClosed(5);
    }
}

// The window keeps answering while an adapter keeps a call waiting: the chip answers each kind
// of control transfer only once an event posted to the window as the call began is handled, so
// every call ends with the chip's answer and the event handled first; a call the handler makes
// on the same adapter meanwhile is refused and reaches no chip.
TEST_F(UsbBusTest, AnAdapterCallTheChipKeepsWaitingLetsTheWindowsEventsThrough)
{
    EmuChannel* ch = bus.plugSingle("VQCT0001", "VQCT XYZ");
    Tusb u;
    u.init("VQCT");
    ASSERT_TRUE(u.open()) << u.errtxt(u.err());
    struct Case {
        const char* what;
        int request; // the vendor request the chip holds
        std::function<int32_t(Tusb&)> call;
        size_t purges; // purges the chip sees from the call itself
    };
    const std::vector<Case> cases = {
        {"bit mode", 0x0B, [](Tusb& a) { return a.Set_USB_Device_BitMode(0xFF, 0x40); }, 0},
        {"purge", 0x00, [](Tusb& a) { return a.Purge_USB_Device_Out(); }, 1},
        {"ready line", 0x01, [](Tusb& a) { return a.Set_USB_Device_RTS(); }, 0},
        {"baud rate", 0x03,
         [](Tusb& a) {
             a.FT_Current_Baud = 115200;
             return a.Set_USB_Device_BaudRate();
         },
         0},
        {"latency timer", 0x09, [](Tusb& a) { return a.Set_USB_Device_LatencyTimer(3); }, 0},
        {"modem status", 0x05, [](Tusb& a) { return a.Get_USB_Device_ModemStatus(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool handled = false;
        int32_t nested = 0;
        bus.locked([&] {
            ch->calls.clear();
            bus.holdRequest = c.request;
            bus.released = false;
        });
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                handled = true;
                nested = u.Purge_both();
                bus.locked([&] { bus.released = true; });
            },
            Qt::QueuedConnection);
        EXPECT_EQ(c.call(u), 0) << "the chip's answer came";
        EXPECT_TRUE(handled) << "the window's event waited for the adapter";
        EXPECT_NE(nested, 0) << "a call on the adapter that waits was taken";
        bus.locked([&] {
            bus.holdRequest = -1;
            const size_t purges = size_t(std::count_if(
                ch->calls.begin(), ch->calls.end(), [](const std::string& s) { return s.rfind("FT_Purge", 0) == 0; }));
            EXPECT_EQ(purges, c.purges) << "the refused call reached the chip";
        });
        qx::processMessages(); // an event left over from a failed case ends here
    }
    EXPECT_EQ(u.Purge_both(), 0) << "the adapter works after the waits";
    u.close();
}
