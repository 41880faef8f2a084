// Fault matrix of the scanner's moves, judged by what a user relies on: after a garbled, late
// or missing answer, at the set-up, at the start or in the middle of a move, the position the
// scanner reports equals the emulated motor's position (at once when the controller answers
// in the end, else as soon as it answers again), the move ends with the code of what really
// happened, within its time-outs on the fake clock, and a move back to zero ends at zero. Each
// fault against a move waited for (move_it) and a started move polled by its caller (move_los,
// ende_fahren, get_livepos). test_xyz_faults.cpp runs every fault against every operation for
// "it ends".
#include "u_xyz.h"
#include "xyz_fixture.h"

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

using namespace qx::ftdi;

namespace {

enum class Op { waited, polled };

struct XyzFault {
    const char* name;
    Op op;
    std::function<void(EmuScanner&)> arm;
    int32_t code;        // x->err() after the move
    int64_t boundMicros; // fake time of the move
    int64_t steps;       // steps the motor made (-1: the whole move, -2: not known yet)
    // What happens to the adapter (pulled out, plugged in again), armed before the move.
    std::function<void(XyzTest&)> plug = nullptr;
    // Whether the adapter is out after the move (plugged in again before the recovery).
    bool out = false;
    // Whether the move's way can no longer be told (the controller may have taken a start it
    // did not confirm): no move counts from the position until the user sets it.
    bool unconfirmed = false;
};

// Arms `then` at the n-th status poll after the start code (1: the poll right after it), before
// that poll is answered.
std::function<void(EmuScanner&)> atPoll(int n, std::function<void(EmuScanner&)> then)
{
    return [n, then](EmuScanner& s) {
        auto polls = std::make_shared<int>(-1); // -1: no start code yet
        s.onCommand = [&s, n, then, polls](uint8_t code) {
            if (*polls < 0 && code >= 1 && code <= 6)
                *polls = 0;
            else if (*polls >= 0 && code == 100 && ++*polls == n) {
                then(s);
                s.onCommand = nullptr;
            }
        };
    };
}

// Changes the raw bytes that follow the first `times` answers to `code` after the start code
// (the answers carry no checksum: a garbled bit or a byte slipped in passes the link).
std::function<void(EmuScanner&)> rawAfterStart(uint8_t code, std::function<void(std::vector<uint8_t>&)> change,
                                               int times = 1)
{
    return [code, change, times](EmuScanner& s) {
        auto started = std::make_shared<bool>(false);
        auto left = std::make_shared<int>(times);
        s.onCommand = [started](uint8_t c) { *started = *started || (c >= 1 && c <= 6); };
        s.onRaw = [&s, code, change, started, left](uint8_t c, std::vector<uint8_t>& raw) {
            if (*started && c == code) {
                change(raw);
                if (--*left == 0)
                    s.onRaw = nullptr;
            }
        };
    };
}

// Arms `then` when a start code arrives, before the controller takes it.
std::function<void(EmuScanner&)> atStart(std::function<void(EmuScanner&)> then)
{
    return [then](EmuScanner& s) {
        s.onCommand = [&s, then](uint8_t code) {
            if (code >= 1 && code <= 6) {
                then(s);
                s.onCommand = nullptr;
            }
        };
    };
}

// The answer to the start code comes `late` microseconds late.
std::function<void(EmuScanner&)> startAnswerLate(int64_t late)
{
    return atStart([late](EmuScanner& s) {
        s.lateAnswers = 1;
        s.lateMicros = late;
    });
}

// The adapter is pulled out at the n-th status poll after the start code and, with back, at
// once plugged in again (the controller behind it runs on).
std::function<void(XyzTest&)> pulledAtPoll(int n, bool back)
{
    return [n, back](XyzTest& t) {
        atPoll(n, [&t, back](EmuScanner&) {
            t.pull();
            if (back)
                t.replug();
        })(t.sc);
    };
}

// The adapter is pulled out before the move and, with back, plugged in again.
std::function<void(XyzTest&)> pulledBefore(bool back)
{
    return [back](XyzTest& t) {
        t.pull();
        if (back)
            t.replug();
    };
}

// The adapter is pulled out as the start code arrives (the controller behind it takes it) and,
// with back, at once plugged in again.
std::function<void(XyzTest&)> pulledAtStart(bool back)
{
    return [back](XyzTest& t) {
        atStart([&t, back](EmuScanner&) {
            t.pull();
            if (back)
                t.replug();
        })(t.sc);
    };
}

void nothing(EmuScanner&) {}

constexpr int64_t kSecond = 1'000'000;
// Move of 2000 steps at 100 %: 100 µs a step, 0.2 s; its time limit is twice that plus 5 s.
constexpr int32_t kSteps = 2000;
constexpr int32_t kPath = 1875 * kSteps;
constexpr int64_t kLimit = 2 * 200'000 + 5 * kSecond;

const XyzFault kFaults[] = {
    // One or two garbled or late answers in the middle of the move (for the polled move, the
    // fourth poll is the caller's end test): asked again, the move goes its whole way and is
    // reported so.
    {"BadChecksumWaited", Op::waited, atPoll(3, [](EmuScanner& s) { s.badChecksums = 1; }), 0, kSecond, -1},
    {"BadChecksumPolled", Op::polled, atPoll(4, [](EmuScanner& s) { s.badChecksums = 1; }), 0, kSecond, -1},
    {"TwoBadChecksumsWaited", Op::waited, atPoll(3, [](EmuScanner& s) { s.badChecksums = 2; }), 0, kSecond, -1},
    {"TwoBadChecksumsPolled", Op::polled, atPoll(3, [](EmuScanner& s) { s.badChecksums = 2; }), 0, kSecond, -1},
    {"LateAnswerWaited", Op::waited, atPoll(3, [](EmuScanner& s) { s.lateAnswers = 1; }), 0, 3 * kSecond, -1},
    {"LateAnswerPolled", Op::polled, atPoll(4, [](EmuScanner& s) { s.lateAnswers = 1; }), 0, 3 * kSecond, -1},
    // The answer to the poll right after the start code: the move is under way all the same.
    {"BadAnswerAfterStartWaited", Op::waited, atPoll(1, [](EmuScanner& s) { s.badChecksums = 1; }), 0, kSecond, -1},
    {"BadAnswerAfterStartPolled", Op::polled, atPoll(1, [](EmuScanner& s) { s.badChecksums = 1; }), 0, kSecond, -1},
    // The controller stops answering in the middle of the move: the wait gives up, the motor
    // runs on to its end; its steps are taken once the controller answers again.
    {"SilentDuringWaited", Op::waited, atPoll(3, [](EmuScanner& s) { s.silentBytes = -1; }), xyz_err::wait_move_end,
     7 * kSecond, -1},
    {"SilentDuringPolled", Op::polled, atPoll(3, [](EmuScanner& s) { s.silentBytes = -1; }), xyz_err::wait_move_end,
     8 * kSecond, -1},
    // Answers garbled for good: stopped where it is.
    {"GarbledDuringWaited", Op::waited, atPoll(3, [](EmuScanner& s) { s.badChecksums = 1000000; }),
     xyz_err::wait_move_end, kSecond, -2},
    // No answer at all, or only garbled ones, from the set-up on: the controller's init fails
    // and nothing moves.
    {"SilentWaited", Op::waited, [](EmuScanner& s) { s.silentBytes = -1; }, xyz_err::no_init, 3 * kSecond, 0},
    {"SilentPolled", Op::polled, [](EmuScanner& s) { s.silentBytes = -1; }, xyz_err::no_init, 3 * kSecond, 0},
    {"BadChecksumsWaited", Op::waited, [](EmuScanner& s) { s.badChecksums = 1000000; }, xyz_err::no_init, kSecond / 2,
     0},
    // A move that never ends: stopped at its time limit.
    {"NeverEndsWaited", Op::waited, [](EmuScanner& s) { s.neverEnds = true; }, xyz_err::wait_move_end, kLimit + kSecond,
     -2},
    {"NeverEndsPolled", Op::polled, [](EmuScanner& s) { s.neverEnds = true; }, xyz_err::wait_move_end, kLimit + kSecond,
     -2},
    // The negative switch of X (the direction of +X) is reached after 500 of the 2000 steps.
    {"EndSwitchWaited", Op::waited, [](EmuScanner& s) { s.axes[0].minPos = -500; }, xyz_err::end_position, kSecond,
     500},
    {"EndSwitchPolled", Op::polled, [](EmuScanner& s) { s.axes[0].minPos = -500; }, xyz_err::end_position, kSecond,
     500},
    // One flipped bit in the count read back at the end, a noise byte before it, one flipped
    // bit in the switch byte: read again, the move is reported where the motor stands.
    {"CountBitFlipWaited", Op::waited, rawAfterStart(19, [](auto& r) { r[1] ^= 0x01; }), 0, kSecond, -1},
    {"CountBitFlipPolled", Op::polled, rawAfterStart(19, [](auto& r) { r[1] ^= 0x01; }), 0, kSecond, -1},
    {"CountHighBitFlipWaited", Op::waited, rawAfterStart(19, [](auto& r) { r[1] ^= 0x10; }), 0, kSecond, -1},
    {"CountHighBitFlipPolled", Op::polled, rawAfterStart(19, [](auto& r) { r[1] ^= 0x10; }), 0, kSecond, -1},
    {"NoiseBeforeCountWaited", Op::waited, rawAfterStart(19, [](auto& r) { r.insert(r.begin(), 0); }), 0, kSecond, -1},
    {"NoiseBeforeCountPolled", Op::polled, rawAfterStart(19, [](auto& r) { r.insert(r.begin(), 0); }), 0, kSecond, -1},
    {"SwitchBitFlipWaited", Op::waited, rawAfterStart(17, [](auto& r) { r[0] ^= 0x02; }), 0, kSecond, -1},
    {"SwitchBitFlipPolled", Op::polled, rawAfterStart(17, [](auto& r) { r[0] ^= 0x02; }), 0, kSecond, -1},
    // The switch in the direction of travel read active twice in a row, though the move made
    // every one of its steps: the count says it did not stop at a switch.
    {"SwitchReadActiveTwiceWaited", Op::waited,
     rawAfterStart(
         17, [](auto& r) { r[0] |= 0x02; }, 2),
     0, kSecond, -1},
    {"SwitchReadActiveTwicePolled", Op::polled,
     rawAfterStart(
         17, [](auto& r) { r[0] |= 0x02; }, 2),
     0, kSecond, -1},
    // The adapter pulled out in the middle of the move: the link counts as lost at once, the
    // motor runs on unseen; once the adapter is back the link opens again and the steps are
    // read back.
    {"PulledDuringWaited", Op::waited, nothing, xyz_err::wait_move_end, kSecond, -2, pulledAtPoll(3, false), true},
    {"PulledDuringPolled", Op::polled, nothing, xyz_err::wait_move_end, kSecond, -2, pulledAtPoll(3, false), true},
    // Pulled out and at once plugged in again: the link opens again within the move, which is
    // stopped and reported where the motor stands.
    {"PulledAndBackDuringWaited", Op::waited, nothing, xyz_err::wait_move_end, kSecond, -2, pulledAtPoll(3, true)},
    {"PulledAndBackDuringPolled", Op::polled, nothing, xyz_err::wait_move_end, kSecond, -2, pulledAtPoll(3, true)},
    // Pulled out and plugged in again between two moves: the next move opens the link again
    // and goes its whole way.
    {"PulledAndBackBeforeWaited", Op::waited, nothing, 0, kSecond, -1, pulledBefore(true)},
    {"PulledAndBackBeforePolled", Op::polled, nothing, 0, kSecond, -1, pulledBefore(true)},
    // Pulled out between two moves and not back: the move says so (the echoscope's adapter
    // is the only one there) and nothing moves.
    {"PulledBeforeWaited", Op::waited, nothing, xyz_err::wrong_adapter, kSecond, 0, pulledBefore(false), true},
    {"PulledBeforePolled", Op::polled, nothing, xyz_err::wrong_adapter, kSecond, 0, pulledBefore(false), true},
    // The controller takes the start code but its answer is garbled: asked, it is moving, so
    // the move is this one and goes its whole way.
    {"GarbledStartAnswerWaited", Op::waited, atStart([](EmuScanner& s) { s.badChecksums = 1; }), 0, kSecond, -1},
    {"GarbledStartAnswerPolled", Op::polled, atStart([](EmuScanner& s) { s.badChecksums = 1; }), 0, kSecond, -1},
    // The controller takes the start code and makes the move, but its answer is lost or comes
    // after the time-out: the controller is idle again when asked, and the count of its last
    // move, changed by the start, says it moved: the move is reported as made, where it ended.
    {"StartAnswerLostWaited", Op::waited, atStart([](EmuScanner& s) { s.lostAnswers = 1; }), 0, 5 * kSecond, -1},
    {"StartAnswerLostPolled", Op::polled, atStart([](EmuScanner& s) { s.lostAnswers = 1; }), 0, 5 * kSecond, -1},
    {"StartAnswerLateWaited", Op::waited, startAnswerLate(1'020'000), 0, 5 * kSecond, -1},
    {"StartAnswerVeryLatePolled", Op::polled, startAnswerLate(1'500'000), 0, 5 * kSecond, -1},
    // The start code never reaches the controller: its count of the last move is unchanged, so
    // nothing moved and the position holds.
    {"StartNeverArrivedWaited", Op::waited, atStart([](EmuScanner& s) { s.silentBytes = 1; }), xyz_err::start_moving,
     5 * kSecond, 0},
    {"StartNeverArrivedPolled", Op::polled, atStart([](EmuScanner& s) { s.silentBytes = 1; }), xyz_err::start_moving,
     5 * kSecond, 0},
    // The start's answer lost after a move of the same count: the count cannot tell, so the
    // position is not confirmed, and the move says so.
    {"StartAnswerLostAfterAMoveAlikeWaited", Op::waited,
     [](EmuScanner& s) {
         s.lastSteps = kSteps;
         atStart([](EmuScanner& t) { t.lostAnswers = 1; })(s);
     },
     xyz_err::position_unconfirmed, 5 * kSecond, -1, nullptr, false, true},
    // Pulled out as the start code arrives and at once plugged in again: the link opens again
    // while the move runs, which is stopped and reported where the motor stands.
    {"PulledAndBackAtStartWaited", Op::waited, nothing, xyz_err::start_moving, kSecond, -2, pulledAtStart(true)},
    {"PulledAndBackAtStartPolled", Op::polled, nothing, xyz_err::start_moving, kSecond, -2, pulledAtStart(true)},
    // Pulled out as the start code arrives and back only once the move is over: whether the
    // controller moved cannot be told.
    {"PulledAtStartWaited", Op::waited, nothing, xyz_err::start_moving, kSecond, -2, pulledAtStart(false), true, true},
    {"PulledAtStartPolled", Op::polled, nothing, xyz_err::start_moving, kSecond, -2, pulledAtStart(false), true, true},
};

void PrintTo(const XyzFault& f, std::ostream* os) { *os << f.name; }

} // namespace

struct XyzFaultMatrix : XyzTest, ::testing::WithParamInterface<XyzFault> {
    // The host's X position against the motor's (the host's +X is the controller's -X).
    int64_t motor() const { return -sc.axes[0].pos * 1875; }
};

TEST_P(XyzFaultMatrix, ReportedPositionIsTheMotorsAndZeroIsZero)
{
    const XyzFault& f = GetParam();
    openScanner();
    x->set_zero();
    f.arm(sc);
    if (f.plug)
        f.plug(*this);
    const int64_t t0 = clk.peek();
    int32_t moved = 0;
    if (f.op == Op::waited) {
        x->move_it(100, 1, moved, kPath);
    } else if (x->move_los(100, 1, kPath) == 0) {
        int polls = 0;
        while (!x->ende_fahren() && x->err() == 0 && ++polls < 100000)
            x->get_livepos();
        EXPECT_LT(polls, 100000);
        x->get_livepos(); // the position the move ended at, as the callers read it
    }
    EXPECT_EQ(x->err(), f.code) << x->errtxt(x->err());
    EXPECT_LE(elapsedSince(t0), f.boundMicros);
    EXPECT_FALSE(x->inmove());
    const int64_t steps = -sc.axes[0].pos;
    if (f.steps == -1) {
        EXPECT_EQ(steps, kSteps);
    } else if (f.steps >= 0) {
        EXPECT_EQ(steps, f.steps);
    }
    EXPECT_FALSE(sc.moving() && f.steps != -1 && !f.out) << "left running";
    if (!x->move_pending()) {
        EXPECT_EQ(x->aktpos()[1], motor());
    }
    if (f.op == Op::waited && !x->move_pending()) {
        EXPECT_EQ(moved, x->aktpos()[1]);
    }
    if (f.out) {
        // Seen as lost: the link is closed, the windows show it, and no move to a target
        // claims a position while the last move's end is unknown.
        EXPECT_FALSE(x->is_open());
        EXPECT_FALSE(view.usbopen);
        EXPECT_EQ(view.usbinfo, "no adapter open");
        if (x->move_pending()) {
            EXPECT_FALSE(x->move_to(100, pos0));
            EXPECT_EQ(x->err(), xyz_err::axis_code(1, xyz_err::wrong_adapter)) << x->errtxt(x->err());
            EXPECT_EQ(x->code_text(x->err()), "X: wrong adapter found");
        }
        replug();
    }

    // The controller answers again (late answers delivered, the motor ran its course): the
    // position is the motor's, and a move back to zero ends at zero.
    sc.onCommand = nullptr;
    sc.onRaw = nullptr;
    sc.silentBytes = sc.badChecksums = sc.lateAnswers = 0;
    sc.neverEnds = false;
    sc.axes[0].minPos = -1000000000;
    clk.advance(3 * kSecond);
    x->err_zero();
    x->get_livepos();
    if (f.unconfirmed) {
        // Refused with a text that says why, before any start code, until the user sets the
        // position (here where the motor stands).
        EXPECT_TRUE(x->move_pending());
        forget();
        EXPECT_FALSE(x->move_to(100, pos0));
        EXPECT_EQ(x->err(), xyz_err::axis_code(1, xyz_err::position_unconfirmed));
        EXPECT_EQ(x->code_text(x->err()), "X: position not confirmed, set zero first");
        for (uint8_t b : sc.commands)
            EXPECT_TRUE(b < 1 || b > 6) << "start code " << int(b);
        EXPECT_TRUE(x->setpos(double(motor()) / 1e6, 0, 0));
    }
    EXPECT_FALSE(x->move_pending());
    EXPECT_EQ(x->aktpos()[1], motor());
    EXPECT_TRUE(x->move_to(100, pos0)) << x->errtxt(x->err());
    EXPECT_EQ(sc.axes[0].pos, 0);
    EXPECT_EQ(x->aktpos()[1], 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, XyzFaultMatrix, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<XyzFault>& i) { return std::string(i.param.name); });

// A button used while a move waits (all currents off, a move to a target) does not change that
// move's result: the move reports what happened to it.
TEST_F(XyzTest, ButtonsDuringAMoveLeaveItsResultAlone)
{
    openScanner();
    x->set_zero();
    xyz = x.get(); // the buttons act on the program's scanner
    int3arr target;
    target[1] = 5'000'000;
    struct Case {
        const char* name;
        std::function<void()> click;
    };
    const Case cases[] = {
        {"move to", [&] { EXPECT_FALSE(x->move_to(100, target)); }},
        {"all current off", [&] { strom(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t before = sc.axes[0].pos;
        QMetaObject::invokeMethod(QCoreApplication::instance(), c.click, Qt::QueuedConnection);
        int32_t moved = 0;
        EXPECT_EQ(x->move_it(100, 1, moved, kPath), 0) << x->errtxt(x->err());
        EXPECT_EQ(x->err(), 0);
        EXPECT_EQ(before - sc.axes[0].pos, kSteps); // the emulated motor runs on without current
        EXPECT_EQ(moved, kPath);
        EXPECT_EQ(x->aktpos()[1], -sc.axes[0].pos * 1875);
    }
    xyz = nullptr;
}

// A user's zero or position set while the end of a move is not read back yet (the controller
// stopped answering) stands once the controller answers again, and the next move counts from it.
TEST_F(XyzTest, ZeroAndPositionSetWhileAMoveIsUnreadStand)
{
    struct Case {
        const char* name;
        std::function<void()> set;
        int32_t x; // the user's X
    };
    const Case cases[] = {
        {"zero", [&] { x->set_zero(); }, 0},
        {"position 10 mm", [&] { EXPECT_TRUE(x->setpos(10, 0, 0)); }, 10'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openScanner();
        x->set_zero();
        atPoll(3, [](EmuScanner& s) { s.silentBytes = -1; })(sc);
        int32_t moved = 0;
        EXPECT_EQ(x->move_it(100, 1, moved, kPath), xyz_err::wait_move_end);
        ASSERT_TRUE(x->move_pending());
        sc.onCommand = nullptr;
        sc.silentBytes = 0;
        clk.advance(3 * kSecond);
        const int64_t motorAtSet = sc.axes[0].pos;
        c.set();
        x->err_zero();
        x->get_livepos();
        EXPECT_EQ(x->aktpos()[1], c.x);
        EXPECT_EQ(sc.axes[0].pos, motorAtSet);
        EXPECT_EQ(x->move_it(100, 1, moved, kPath), 0) << x->errtxt(x->err());
        EXPECT_EQ(x->aktpos()[1], c.x + kPath);
        x->get_livepos();
        EXPECT_EQ(x->aktpos()[1], c.x + kPath);
        x->close();
    }
}

// While a started move runs, every other move is refused before a byte is sent, with the code
// that says the PC is moving; the running move ends where the motor stands.
TEST_F(XyzTest, MovesAskedDuringAStartedMoveSendNothing)
{
    openScanner();
    x->set_zero();
    ASSERT_EQ(x->move_los(100, 1, kPath), 0);
    ASSERT_TRUE(sc.moving());
    int3arr target;
    target[1] = 5'000'000;
    struct Case {
        const char* name;
        std::function<int32_t()> ask; // the result as a code (0 success)
    };
    int32_t m1 = 0, m2 = 0;
    const Case cases[] = {
        {"move_it", [&] { return x->move_it(100, 1, m1, kPath); }},
        {"move_it Y", [&] { return x->move_it(100, 2, m1, kPath); }},
        {"move_los", [&] { return x->move_los(100, 2, kPath); }},
        {"move_to", [&] { return x->move_to(100, target) ? 0 : x->err(); }},
        {"move_xy", [&] { return x->move_xy(100, kPath, kPath, m1, m2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        EXPECT_EQ(c.ask(), xyz_err::pc_moving);
        EXPECT_EQ(x->err(), xyz_err::pc_moving);
        EXPECT_EQ(x->errtxt(x->err()), "adapter found, but PC moving");
        EXPECT_TRUE(ch->written.empty());
    }
    x->err_zero();
    int polls = 0;
    while (!x->ende_fahren() && x->err() == 0 && ++polls < 100000)
        x->get_livepos();
    x->get_livepos();
    EXPECT_EQ(x->err(), 0) << x->errtxt(x->err());
    EXPECT_EQ(-sc.axes[0].pos, kSteps);
    EXPECT_EQ(x->aktpos()[1], kPath);
    // Seen to end: the next move goes.
    EXPECT_EQ(x->move_it(100, 1, m1, -kPath), 0) << x->errtxt(x->err());
    EXPECT_EQ(sc.axes[0].pos, 0);
}

// The scanner's controller behind channel B of a dual adapter (another controller behind A):
// the scanner opens the channel its id names or none, says so when none, sends nothing to a
// channel it did not identify, and a move reports where the motor of that channel stands.
TEST_F(XyzTest, ScannerFindsOnlyTheChannelItsIdNames)
{
    const struct {
        const char* name;
        const char* chip; // serial number of the dual adapter ("" none)
        const char* id;
        bool opens; // channel B
    } cases[] = {
        {"15-character serial", "SCAN0123456789X", "SCAN0123456789XB", true},
        {"16-character serial, by the whole serial", "SCAN0123456789XY", "SCAN0123456789XYB", false},
        {"16-character serial, by the description", "SCAN0123456789XY", "VQCT XYZ B", true},
        {"no serial number", "", "VQCT XYZ B", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        x.reset();
        emu.clearDevices();
        auto [a, b] = emu.addDualDevice(c.chip, "VQCT XYZ");
        EmuScanner other;
        other.attach(*a);
        sc = EmuScanner{};
        sc.attach(*b);
        ch = b;
        x = std::make_unique<Txyz>();
        x->view = &view;
        x->idstring = c.id;
        EXPECT_EQ(x->open(true), c.opens) << x->errtxt(x->err());
        EXPECT_TRUE(a->written.empty()) << "bytes sent to channel A";
        EXPECT_EQ(a->count("FT_Open"), 0);
        if (!c.opens) {
            EXPECT_EQ(x->err(), xyz_err::wrong_adapter);
            EXPECT_EQ(view.error, "error= 203\rwrong adapter found");
            EXPECT_TRUE(b->written.empty());
            continue;
        }
        EXPECT_EQ(x->serialNo, b->serial);
        x->set_zero();
        int32_t moved = 0;
        EXPECT_EQ(x->move_it(100, 1, moved, kPath), 0) << x->errtxt(x->err());
        EXPECT_EQ(x->aktpos()[1], -sc.axes[0].pos * 1875);
        EXPECT_EQ(other.axes[0].pos, 0);
    }
}

// Pulled out in the middle of a move and back only after the controller restarted, or replaced
// by another scanner adapter: the steps of that move can no longer be read back, so its axis's
// position stays unconfirmed and no move counts from it until the user sets the position.
TEST_F(XyzTest, StepsThatCannotBeReadBackLeaveThePositionUnconfirmed)
{
    const struct {
        const char* name;
        std::function<void(XyzTest&)> meanwhile; // while the adapter is out
        const char* serial;                      // of the adapter plugged in
        int32_t code;                            // of a move refused then
        const char* text;
    } cases[] = {
        {"controller restarted",
         [](XyzTest& t) {
             t.sc.onRts(*t.ch, false); // the ready line and the reset line drop with the power
             t.sc.onRts(*t.ch, true);
         },
         "VQCT0001", xyz_err::position_unconfirmed, "X: position not confirmed, set zero first"},
        {"another adapter", [](XyzTest&) {}, "VQCT0002", xyz_err::other_scanner,
         "X: different scanner connected, set zero first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openScanner();
        x->set_zero();
        pulledAtPoll(3, false)(*this);
        int32_t moved = 0;
        EXPECT_EQ(x->move_it(100, 1, moved, kPath), xyz_err::wait_move_end);
        ASSERT_TRUE(x->move_pending());
        c.meanwhile(*this);
        ch = &emu.addDevice(c.serial, "VQCT scanner");
        sc.attach(*ch);
        clk.advance(kSecond);

        x->err_zero();
        x->get_livepos();
        EXPECT_TRUE(x->is_open());
        EXPECT_TRUE(x->move_pending());
        EXPECT_EQ(x->aktpos()[1], 0); // the last confirmed position, not a guess
        forget();
        EXPECT_FALSE(x->move_to(100, pos0));
        EXPECT_EQ(x->err(), xyz_err::axis_code(1, c.code));
        EXPECT_EQ(x->code_text(x->err()), c.text);
        EXPECT_EQ(x->move_it(100, 2, moved, kPath), c.code);
        for (uint8_t b : sc.commands)
            EXPECT_TRUE(b < 1 || b > 6) << "start code " << int(b);

        // The user sets the position: moves count from it again.
        x->set_zero();
        EXPECT_FALSE(x->move_pending());
        const int64_t at = sc.axes[0].pos;
        EXPECT_EQ(x->move_it(100, 1, moved, kPath), 0) << x->errtxt(x->err());
        EXPECT_EQ(at - sc.axes[0].pos, kSteps);
        EXPECT_EQ(x->aktpos()[1], kPath);
        startAnew();
    }
}

// Another scanner adapter (another serial number) plugged in while the scanner stands idle: its
// controller stands wherever it stands, so no move counts from the position held and the user is
// told that a different scanner is connected, until the position is set or the adapter it
// belongs to is back.
TEST_F(XyzTest, AnotherScannerPluggedInWhileIdleIsNotTakenForTheSameOne)
{
    const struct {
        const char* name;
        bool zeroSet; // else the first adapter is plugged in again
    } cases[] = {{"zero set", true}, {"the first adapter back", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openScanner();
        x->set_zero();
        int32_t moved = 0;
        ASSERT_EQ(x->move_it(100, 1, moved, kPath), 0) << x->errtxt(x->err());
        pull();
        EmuScanner other; // at its own zero
        EmuChannel& och = emu.addDevice("VQCT0099", "VQCT scanner");
        other.attach(och);

        int3arr target;
        target[1] = kPath;
        EXPECT_FALSE(x->move_to(100, pos0));
        EXPECT_EQ(x->err(), xyz_err::axis_code(1, xyz_err::other_scanner));
        EXPECT_EQ(x->code_text(x->err()), "X: different scanner connected, set zero first");
        EXPECT_NE(view.error.find("different scanner connected"), std::string::npos) << view.error;
        EXPECT_EQ(x->move_it(100, 1, moved, -kPath), xyz_err::other_scanner);
        EXPECT_EQ(x->move_los(100, 1, -kPath), xyz_err::other_scanner);
        for (uint8_t b : other.commands)
            EXPECT_TRUE(b < 1 || b > 6) << "start code " << int(b);
        EXPECT_EQ(other.axes[0].pos, 0);

        if (c.zeroSet) {
            // Zero is where the new scanner stands: moves count from there.
            x->set_zero();
            EXPECT_TRUE(x->move_to(100, target)) << x->errtxt(x->err());
            EXPECT_EQ(other.axes[0].pos, -kSteps);
            EXPECT_EQ(sc.axes[0].pos, -kSteps);
        } else {
            // The scanner the position belongs to is back: it goes back to its zero.
            emu.removeChannel(&och);
            replug();
            EXPECT_TRUE(x->move_to(100, pos0)) << x->errtxt(x->err());
            EXPECT_EQ(sc.axes[0].pos, 0);
            EXPECT_EQ(other.axes[0].pos, 0);
        }
        startAnew();
    }
}

// Another scanner's adapter found only as a move opens the link (the link was closed when its
// adapter went away): the move is refused as at once, and that scanner gets no start code.
TEST_F(XyzTest, AnotherScannerFoundAsAMoveOpensTheLinkIsRefused)
{
    int32_t m1 = 0, m2 = 0;
    const struct {
        const char* name;
        std::function<int32_t()> move;
    } cases[] = {
        {"move_it", [&] { return x->move_it(100, 1, m1, kPath); }},
        {"move_los", [&] { return x->move_los(100, 1, kPath); }},
        {"move_xy", [&] { return x->move_xy(100, kPath, kPath, m1, m2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openScanner();
        x->set_zero();
        pull();
        x->get_livepos(); // finds the adapter gone: the link is closed
        ASSERT_FALSE(x->is_open());
        EmuScanner other;
        other.attach(emu.addDevice("VQCT0099", "VQCT scanner"));
        EXPECT_EQ(c.move(), xyz_err::other_scanner);
        EXPECT_TRUE(x->is_open());
        for (uint8_t b : other.commands)
            EXPECT_TRUE(b < xyz_wire::start_x_plus || b > xyz_wire::start_z_minus) << "start code " << int(b);
        EXPECT_EQ(other.axes[0].pos, 0);
        EXPECT_EQ(x->aktpos()[1], 0);
        startAnew();
    }
}

// Nothing the host did not move changes a position: after another scanner's adapter came in
// while the scanner stood (every move refused), or after the controller restarted, the live
// position reads and the refused moves leave the position the last move confirmed.
TEST_F(XyzTest, APositionChangesOnlyByAMoveMade)
{
    int32_t m1 = 0, m2 = 0;
    int3arr target;
    target[1] = kPath;
    const struct {
        const char* name;
        std::function<int32_t()> refused; // a move refused, its code (0: none asked)
        int32_t code;
    } cases[] = {
        {"move_it", [&] { return x->move_it(100, 1, m1, -kPath); }, xyz_err::other_scanner},
        {"move_los", [&] { return x->move_los(100, 1, -kPath); }, xyz_err::other_scanner},
        {"move_to", [&] { return x->move_to(100, target) ? 0 : x->err(); },
         xyz_err::axis_code(1, xyz_err::other_scanner)},
        {"move_xy", [&] { return x->move_xy(100, kPath, kPath, m1, m2); }, xyz_err::other_scanner},
        {"controller restarted", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openScanner();
        x->set_zero();
        // Two moves: the last one started at 3.75 mm and ended at 7.5 mm.
        ASSERT_EQ(x->move_it(100, 1, m1, kPath), 0) << x->errtxt(x->err());
        ASSERT_EQ(x->move_it(100, 1, m1, kPath), 0) << x->errtxt(x->err());
        ASSERT_EQ(x->aktpos()[1], 2 * kPath);
        EmuScanner other;
        if (c.refused) {
            pull();
            other.attach(emu.addDevice("VQCT0099", "VQCT scanner"));
            EXPECT_EQ(c.refused(), c.code);
        } else {
            sc.onRts(*ch, false);
            sc.onRts(*ch, true);
            clk.advance(kSecond);
        }
        for (int i = 0; i < 3; ++i)
            x->get_livepos();
        sc_update(true);
        EXPECT_EQ(x->aktpos()[1], 2 * kPath);
        EXPECT_EQ(view.position[1].first, "7.50mm");
        EXPECT_EQ(other.axes[0].pos, 0);
        startAnew();
    }
}

// What the windows show is the state the scanner is in: a refusal that asks for the position
// to be set is gone once it is set; a polled move that failed shows its code; a command after
// a move whose answer was lost once is sent again and the move shows as made.
TEST_F(XyzTest, TheErrorLineShowsTheScannersState)
{
    const struct {
        const char* name;
        std::function<void(XyzTest&)> run;
        const char* shown; // the error line afterwards
    } cases[] = {
        {"position not confirmed, then zero set",
         [](XyzTest& t) {
             t.sc.lastSteps = kSteps; // a move of the same count before: a lost start cannot be told
             atStart([](EmuScanner& s) { s.lostAnswers = 1; })(t.sc);
             int32_t moved = 0;
             EXPECT_EQ(t.x->move_it(100, 1, moved, kPath), xyz_err::position_unconfirmed);
             EXPECT_EQ(t.view.error, "error= 214\rposition not confirmed, set zero first");
             EXPECT_FALSE(t.x->move_to(100, pos0));
             EXPECT_EQ(t.view.error, "error= 1214\rX: position not confirmed, set zero first");
             t.x->set_zero();
         },
         "error= 0\rOK !!!"},
        {"another scanner, then zero set",
         [](XyzTest& t) {
             t.pull();
             static EmuScanner other;
             other = EmuScanner{};
             other.attach(t.emu.addDevice("VQCT0099", "VQCT scanner"));
             int32_t moved = 0;
             EXPECT_EQ(t.x->move_it(100, 1, moved, kPath), xyz_err::other_scanner);
             EXPECT_EQ(t.view.error, "error= 209\rdifferent scanner connected, set zero first");
             t.x->set_zero();
         },
         "error= 0\rOK !!!"},
        {"polled move that stops answering",
         [](XyzTest& t) {
             atPoll(3, [](EmuScanner& s) { s.silentBytes = -1; })(t.sc);
             ASSERT_EQ(t.x->move_los(100, 1, kPath), 0);
             int polls = 0;
             while (!t.x->ende_fahren() && t.x->err() == 0 && ++polls < 1000)
                 t.x->get_livepos();
             EXPECT_EQ(t.x->err(), xyz_err::wait_move_end);
         },
         "error= 227\rerror waiting  for move end\rno connection to device"},
        {"reduction after the move, its answer lost",
         [](XyzTest& t) {
             t.sc.onCommand = [&s = t.sc](uint8_t c) {
                 if (c == 23) {
                     s.lostAnswers = 1;
                     s.onCommand = nullptr;
                 }
             };
             int32_t moved = 0;
             EXPECT_EQ(t.x->move_it(100, 1, moved, kPath), 0);
             EXPECT_TRUE(t.sc.axes[0].reduced);
             EXPECT_TRUE(t.x->axis[1].reduced);
         },
         "error= 0\rOK !!!"},
        {"current on after the move, its answer lost",
         [](XyzTest& t) {
             int32_t moved = 0;
             EXPECT_EQ(t.x->move_it(100, 1, moved, kPath), 0);
             t.sc.lostAnswers = 1;
             EXPECT_TRUE(t.x->axes_enabled(2, true));
             EXPECT_TRUE(t.sc.axes[1].enabled);
             t.x->show_erg();
         },
         "error= 0\rOK !!!"},
        {"trigger output after the move, its answer lost",
         [](XyzTest& t) {
             int32_t moved = 0;
             EXPECT_EQ(t.x->move_it(100, 1, moved, kPath), 0);
             t.sc.lostAnswers = 1;
             EXPECT_TRUE(t.x->trigger_on(true));
             EXPECT_TRUE(t.sc.triggerOn);
             t.x->show_erg();
         },
         "error= 0\rOK !!!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openScanner();
        x->set_zero();
        c.run(*this);
        EXPECT_EQ(view.error, c.shown);
        EXPECT_EQ(view.errorColour, std::string(c.shown) == "error= 0\rOK !!!" ? xyz_green : xyz_red);
        startAnew();
    }
}

// A command whose answer was lost leaves the controller waiting for its data bytes: the link is
// brought back to the controller's commands before the next one, so that the number sent is the
// one asked for and the next moves go where asked.
TEST_F(XyzTest, ALostAnswerWithinANumberDoesNotShiftTheLink)
{
    const struct {
        const char* name;
        uint8_t code; // the command whose answer is lost, and so many answers after it
        int lost;
        std::function<bool(XyzTest&)> send; // whether the number was taken
        bool taken;
        std::function<uint32_t(const EmuScanner&)> held; // what the controller holds then
        uint32_t want;
    } cases[] = {
        {"step count", 8, 1,
         [](XyzTest& t) {
             int32_t moved = 0;
             return t.x->move_it(100, 1, moved, kPath) == 0;
         },
         true, [](const EmuScanner& s) { return s.stepCount; }, uint32_t(kSteps)},
        {"trigger distance", 38, 1, [](XyzTest& t) { return t.x->trigger_sw(123); }, true,
         [](const EmuScanner& s) { return s.triggerDistance; }, 123u},
        {"speed", 7, 1, [](XyzTest& t) { return t.x->send_speed(100, 1); }, true,
         [](const EmuScanner& s) { return uint32_t(s.coarse * 256 + s.fine); }, 1u * 256 + 135},
        // Two in a row (the second to the first poll after it): the number is refused, and the
        // link is brought back before the next command sequence.
        {"trigger distance, two answers lost", 38, 2, [](XyzTest& t) { return t.x->trigger_sw(123); }, false, nullptr,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openScanner();
        x->set_zero();
        sc.onCommand = [&s = sc, code = c.code, lost = c.lost](uint8_t b) {
            if (b == code) {
                s.lostAnswers = lost;
                s.onCommand = nullptr;
            }
        };
        EXPECT_EQ(c.send(*this), c.taken) << x->errtxt(x->err());
        if (c.taken) {
            EXPECT_EQ(c.held(sc), c.want);
        }
        // The next moves: out and back to zero.
        int32_t moved = 0;
        EXPECT_EQ(x->move_it(100, 1, moved, kPath), 0) << x->errtxt(x->err());
        EXPECT_TRUE(x->move_to(100, pos0)) << x->errtxt(x->err());
        EXPECT_EQ(x->err(), 0);
        EXPECT_EQ(view.error, "error= 0\rOK !!!");
        EXPECT_EQ(sc.axes[0].pos, 0);
        EXPECT_EQ(x->aktpos()[1], 0);
        startAnew();
    }
}

// A stop of a started move, with its answer heard, lost or garbled: the controller stops, the
// stop says so, the position is the motor's at once (no poll after it), and the next move
// goes at once.
TEST_F(XyzTest, AfterAStopTheHostKnowsWhereTheMotorIs)
{
    const struct {
        const char* name;
        std::function<void(EmuScanner&)> fault; // armed as the stop arrives
    } cases[] = {
        {"answer heard", [](EmuScanner&) {}},
        {"answer lost", [](EmuScanner& s) { s.lostAnswers = 1; }},
        {"answer garbled", [](EmuScanner& s) { s.badChecksums = 1; }},
        {"answer late", [](EmuScanner& s) { s.lateAnswers = 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openScanner();
        x->set_zero();
        ASSERT_EQ(x->move_los(100, 1, kPath), 0);
        clk.advance(50'000);
        x->get_livepos(); // the caller's last poll: the motor runs on after it
        clk.advance(3'750);
        sc.onCommand = [&s = sc, f = c.fault](uint8_t b) {
            if (b == 20) {
                f(s);
                s.onCommand = nullptr;
            }
        };
        EXPECT_EQ(x->move_stop(), xyz_err::moving_stop);
        EXPECT_FALSE(sc.moving());
        const int64_t stood = -sc.axes[0].pos;
        EXPECT_GT(stood, 0);
        EXPECT_LT(stood, kSteps);
        EXPECT_EQ(x->aktpos()[1], stood * 1875);
        // Back to zero at once, within the stopped move's time limit.
        x->err_zero();
        int32_t moved = 0;
        EXPECT_EQ(x->move_it(100, 1, moved, -x->aktpos()[1]), 0) << x->errtxt(x->err());
        EXPECT_EQ(sc.axes[0].pos, 0);
        EXPECT_EQ(x->aktpos()[1], 0);
        startAnew();
    }
}

// A stop that finds the controller not answering resets it: the reset ends the move and clears
// its count, so where the motor stopped is not known, and no move counts from the position until
// the user sets it.
TEST_F(XyzTest, AStopThatResetsTheControllerLeavesThePositionUnconfirmed)
{
    openScanner();
    x->set_zero();
    ASSERT_EQ(x->move_los(100, 1, kPath), 0);
    clk.advance(50'000);
    sc.silentBytes = 1; // the stop's status poll goes unanswered
    EXPECT_EQ(x->move_stop(), xyz_err::no_connection_reset);
    EXPECT_FALSE(sc.moving());
    EXPECT_EQ(sc.resets, 1);
    clk.advance(kSecond);
    x->err_zero();
    x->get_livepos();
    EXPECT_EQ(x->aktpos()[1], 0); // the last confirmed position, not a guess
    forget();
    int32_t moved = 0;
    EXPECT_EQ(x->move_it(100, 1, moved, -kPath), xyz_err::position_unconfirmed);
    for (uint8_t b : sc.commands)
        EXPECT_TRUE(b < 1 || b > 6) << "start code " << int(b);
    x->set_zero();
    EXPECT_EQ(view.error.rfind("error= 0\rOK !!!", 0), 0u) << view.error;
    const int64_t at = sc.axes[0].pos;
    EXPECT_EQ(x->move_it(100, 1, moved, -kPath), 0) << x->errtxt(x->err());
    EXPECT_EQ(sc.axes[0].pos - at, kSteps);
}
