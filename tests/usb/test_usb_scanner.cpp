// The scanner's controller behind its FT232R on the emulated USB bus, through libftdi1: the
// serial link's line settings reach the chip, the controller check's command/answer exchange
// passes, and a move ends where the controller counted its steps.
#include "usb_fixture.h"
#include "xyz_fixture.h"

#include <memory>

using namespace qx::ftdi;

struct ScannerUsbTest : UsbBusTest {
    vq::ScopedDecimalSeparator dec {QChar('.')};
    EmuScanner sc; // outlives the scanner object, which still talks to it when freed
    EmuChannel* ch = nullptr;
    RecordingView view;
    std::unique_ptr<Txyz> x;

    void SetUp() override
    {
        UsbBusTest::SetUp();
        ch = bus.plugSingle("VQCT0001", "VQCT XYZ");
        bus.locked([&] { sc.attach(*ch); });
        x = std::make_unique<Txyz>();
        x->view = &view;
    }
    void TearDown() override { x.reset(); }
};

TEST_F(ScannerUsbTest, ControllerAnswersAndAMoveEndsWhereItsStepsCount)
{
    ASSERT_TRUE(x->open(true)) << x->errtxt(x->err());
    EXPECT_EQ(x->connected(), 2) << "the controller polls, idle";
    bus.locked([&] {
        EXPECT_NEAR(double(ch->baud), 1152000.0, 1152000.0 * 0.03);
        EXPECT_EQ(ch->dataBits, 8);
        EXPECT_EQ(ch->stopBits, 0);
        EXPECT_EQ(ch->parity, 0);
        EXPECT_EQ(ch->latency, 2);
        EXPECT_FALSE(sc.commands.empty()) << "the controller check reached the controller";
        sc.commands.clear();
    });

    moves = errmove = 0;
    int32_t moved = 0;
    ASSERT_EQ(x->move_it(100, 1, moved, 2000000), 0) << x->errtxt(x->err());
    EXPECT_NEAR(moved, 2000000, 1875);
    EXPECT_EQ(x->aktpos()[1], moved);
    bus.locked([&] {
        EXPECT_EQ(sc.axes[0].pos * -1875, moved) << "the controller's own step count";
        EXPECT_FALSE(sc.moving());
    });
    EXPECT_EQ(view.error, "error= 0\rOK !!!");
    EXPECT_EQ(errmove, 0);
}
