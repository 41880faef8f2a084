// The scanner's controller behind its FT232R on the emulated USB bus, through libftdi1: the
// serial link's line settings reach the chip, the controller check's command/answer exchange
// passes, and a move ends where the controller counted its steps.
#include "usb_fixture.h"
#include "xyz_fixture.h"

#include <memory>

using namespace qx::ftdi;

struct ScannerUsbTest : UsbBusTest {
    vq::ScopedDecimalSeparator dec{QChar('.')};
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

// The adapter pulled out while a started move runs, then plugged in again: through libftdi the
// link is seen as lost (closed, shown), the move ends in an error, no move counts from the
// unconfirmed position meanwhile, and once the adapter is back the link opens again, the steps
// are read back and the reported position is the motor's; pulled and replugged between two
// moves, the next move opens the link again and goes its way.
TEST_F(ScannerUsbTest, AdapterPulledAndPluggedInAgain)
{
    ASSERT_TRUE(x->open(true)) << x->errtxt(x->err());
    x->set_zero();
    const auto motor = [&] { return bus.locked([&] { return -sc.axes[0].pos * 1875; }); };
    const auto plugBack = [&] {
        ch = bus.plugSingle("VQCT0001", "VQCT XYZ");
        bus.locked([&] { sc.attach(*ch); });
    };

    ASSERT_EQ(x->move_los(100, 1, 1875 * 2000), 0) << x->errtxt(x->err());
    bus.unplug(ch);
    int polls = 0;
    while (!x->ende_fahren() && x->err() == 0 && ++polls < 100000)
        x->get_livepos();
    EXPECT_EQ(x->err(), xyz_err::wait_move_end) << x->errtxt(x->err());
    EXPECT_FALSE(x->is_open());
    EXPECT_TRUE(x->link_lost());
    EXPECT_FALSE(view.usbopen);
    EXPECT_EQ(view.usbinfo, "no adapter open");
    EXPECT_TRUE(x->move_pending());
    EXPECT_FALSE(x->move_to(100, pos0));
    EXPECT_EQ(x->err(), xyz_err::axis_code(1, xyz_err::no_adapter)) << x->errtxt(x->err());

    plugBack();
    x->err_zero();
    x->get_livepos();
    EXPECT_FALSE(x->move_pending());
    EXPECT_TRUE(x->is_open());
    EXPECT_EQ(x->aktpos()[1], motor());
    EXPECT_NE(x->aktpos()[1], 0);

    bus.unplug(ch);
    plugBack();
    EXPECT_TRUE(x->move_to(100, pos0)) << x->errtxt(x->err());
    EXPECT_EQ(x->aktpos()[1], 0);
    EXPECT_EQ(motor(), 0);
    EXPECT_TRUE(view.usbopen);
}

// Through libftdi, an answer lost on its way back (the controller took its command): to the
// step count, the controller is brought back to its commands and the move goes its way; to a
// start, the controller's count of its last move says the move was made; to a stop, the
// controller's state says it stopped. Each time the position reported is the motor's and the
// next move, back to zero, goes at once.
TEST_F(ScannerUsbTest, LostAnswersLeaveThePositionTheMotors)
{
    ASSERT_TRUE(x->open(true)) << x->errtxt(x->err());
    const auto motor = [&] { return bus.locked([&] { return -sc.axes[0].pos * 1875; }); };
    const struct {
        const char* name;
        uint8_t code;  // the command whose answer is lost
        bool stop;     // the move is started and stopped, else waited for
        int32_t steps; // of the move (unlike the last move's, so that its count tells)
    } cases[] = {
        {"step count", 8, false, 2000},
        {"start", 2, false, 3000},
        {"stop", 20, true, 200000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        x->set_zero();
        bus.locked([&] {
            sc.axes[0].pos = 0;
            sc.onCommand = [this, code = c.code](uint8_t b) {
                if (b == code) {
                    sc.lostAnswers = 1;
                    sc.onCommand = nullptr;
                }
            };
        });
        int32_t moved = 0;
        if (!c.stop) {
            EXPECT_EQ(x->move_it(100, 1, moved, 1875 * c.steps), 0) << x->errtxt(x->err());
            EXPECT_EQ(motor(), 1875 * c.steps);
        } else {
            ASSERT_EQ(x->move_los(100, 1, 1875 * c.steps), 0) << x->errtxt(x->err());
            x->get_livepos();
            EXPECT_EQ(x->move_stop(), xyz_err::moving_stop);
            EXPECT_FALSE(bus.locked([&] { return sc.moving(); }));
        }
        EXPECT_EQ(x->aktpos()[1], motor());
        x->err_zero();
        EXPECT_TRUE(x->move_to(100, pos0)) << x->errtxt(x->err());
        EXPECT_EQ(motor(), 0);
        EXPECT_EQ(x->aktpos()[1], 0);
        EXPECT_EQ(view.error, "error= 0\rOK !!!");
    }
}
