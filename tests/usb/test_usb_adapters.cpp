// The adapters on the emulated USB bus as the program finds, opens and configures them.
#include "k_usb.h"
#include "usb_fixture.h"

#include <string>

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
