// Fault matrix of the scanner's moves: each controller fault, striking at the set-up or in the
// middle of a move, against a move waited for (move_it) and a started move polled by its caller
// (move_los, ende_fahren). For each: the error code and text the scanner gives, the fake time
// it takes (bounded by the 1 s read time-out per byte and the move's own time limit), no
// position taken from a failed answer, and a good move once the controller answers again.
// test_xyz_faults.cpp runs every fault against every operation for "it ends"; this table pins
// the outcome of the faults that matter during a move.
#include "xyz_fixture.h"

#include <algorithm>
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
    int32_t code;         // x->err() after the move
    const char* text;     // x->errtxt(code)
    int64_t boundMicros;  // fake time of the move (after its set-up pause)
    int64_t stepsMin, stepsMax; // steps the controller made, as the host counts them
};

// Arms `then` once the move runs: at the first poll after the one that saw it start.
std::function<void(EmuScanner&)> atStart(std::function<void(EmuScanner&)> then)
{
    return [then](EmuScanner& s) {
        auto seen = std::make_shared<int>(0);
        s.onCommand = [&s, then, seen](uint8_t code) {
            if (*seen == 0 && code >= 1 && code <= 6)
                *seen = 1;
            else if (*seen > 0 && code == 100 && ++*seen == 3) {
                then(s);
                s.onCommand = nullptr;
            }
        };
    };
}

constexpr int64_t kSecond = 1'000'000;
// Move of 2000 steps at 100 %: 100 µs a step, 0.2 s; its time limit is twice that plus 5 s.
constexpr int32_t kSteps = 2000;
constexpr int32_t kPath = 1875 * kSteps;

const XyzFault kFaults[] = {
    // No answer at all: the init is the first byte that fails; the reduction after the move
    // waits its own second.
    {"SilentWaited", Op::waited, [](EmuScanner& s) { s.silentBytes = -1; }, -2,
     "\rno connection to device", 3 * kSecond, 0, 0},
    {"SilentPolled", Op::polled, [](EmuScanner& s) { s.silentBytes = -1; }, -2,
     "\rno connection to device", 2 * kSecond, 0, 0},
    {"BadChecksumsWaited", Op::waited, [](EmuScanner& s) { s.badChecksums = 1000000; }, -2,
     "\rundefined staus", kSecond / 2, 0, 0},
    // (a set-up code: the link's text)
    {"LateAnswersWaited", Op::waited, [](EmuScanner& s) { s.lateAnswers = 1000000; }, -2,
     "Device not found", 3 * kSecond, 0, 0},
    // In the middle of the move: the wait ends at the first bad poll, the motor has run on.
    {"SilentDuringWaited", Op::waited, atStart([](EmuScanner& s) { s.silentBytes = -1; }), 227,
     "error waiting  for move end\rno connection to device", 4 * kSecond, 0, 0},
    {"SilentDuringPolled", Op::polled, atStart([](EmuScanner& s) { s.silentBytes = -1; }), 227,
     "error waiting  for move end\rno connection to device", 3 * kSecond, 0, 0},
    {"BadChecksumDuringWaited", Op::waited, atStart([](EmuScanner& s) { s.badChecksums = 2; }), 227,
     "error waiting  for move end", kSecond, 0, 0},
    {"BadChecksumDuringPolled", Op::polled, atStart([](EmuScanner& s) { s.badChecksums = 2; }), 227,
     "error waiting  for move end\rundefined staus", kSecond, 0, 0},
    {"LateAnswerDuringWaited", Op::waited, atStart([](EmuScanner& s) { s.lateAnswers = 2; }), 227,
     "error waiting  for move end", 4 * kSecond, 0, 0},
    {"NeverEndsWaited", Op::waited, [](EmuScanner& s) { s.neverEnds = true; }, 227,
     "error waiting  for move end", 2 * 200'000 + 5 * kSecond + kSecond, 0, 0},
    {"NeverEndsPolled", Op::polled, [](EmuScanner& s) { s.neverEnds = true; }, 227,
     "error waiting  for move end", 2 * 200'000 + 5 * kSecond + kSecond, 0, 0},
    // The negative switch of X (the direction of +X) is reached after 500 of the 2000 steps.
    {"EndSwitchDuringWaited", Op::waited, [](EmuScanner& s) { s.axes[0].minPos = -500; }, 211,
     "end position reached", kSecond, 500, 500},
    {"EndSwitchDuringPolled", Op::polled, [](EmuScanner& s) { s.axes[0].minPos = -500; }, 211,
     "end position reached", kSecond, 500, 500},
};

void PrintTo(const XyzFault& f, std::ostream* os) { *os << f.name; }

} // namespace

struct XyzFaultMatrix : XyzTest, ::testing::WithParamInterface<XyzFault> {};

TEST_P(XyzFaultMatrix, MoveEndsWithItsCodeInTimeAndTheNextMoveWorks)
{
    const XyzFault& f = GetParam();
    openScanner();
    x->set_zero();
    f.arm(sc);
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
        moved = x->aktpos()[1];
    }
    const int64_t took = elapsedSince(t0);
    EXPECT_EQ(x->err(), f.code) << x->errtxt(x->err());
    const std::string text = x->errtxt(f.code);
    EXPECT_NE(text.find(f.text), std::string::npos) << text;
    EXPECT_LE(took, f.boundMicros);
    EXPECT_FALSE(x->inmove());
    // The host's position never goes beyond the steps the controller made.
    const int64_t made = std::llabs(sc.axes[0].pos);
    EXPECT_LE(std::llabs(int64_t(x->aktpos()[1])), made * 1875);
    if (f.stepsMax > 0) {
        EXPECT_GE(made, f.stepsMin);
        EXPECT_LE(made, f.stepsMax);
        EXPECT_EQ(x->aktpos()[1], made * 1875);
        EXPECT_TRUE(x->eps(1));
    }
    if (f.op == Op::waited) {
        EXPECT_EQ(moved, x->aktpos()[1]);
    }

    // The controller answers again (late answers delivered, the motor stopped): the next
    // move goes its full way, from where the host knows the axis to be.
    sc.onCommand = nullptr;
    sc.silentBytes = sc.badChecksums = sc.lateAnswers = 0;
    sc.neverEnds = false;
    if (sc.moving())
        x->move_stop();
    sc.axes[0].minPos = -1000000000;
    clk.advance(3 * kSecond);
    x->err_zero();
    const int32_t before = x->aktpos()[1];
    const int64_t posBefore = sc.axes[0].pos;
    EXPECT_EQ(x->move_it(100, 1, moved, -1875 * 100), 0) << x->errtxt(x->err());
    EXPECT_EQ(moved, -1875 * 100);
    EXPECT_EQ(x->aktpos()[1], before - 1875 * 100);
    EXPECT_EQ(sc.axes[0].pos, posBefore + 100);
}

INSTANTIATE_TEST_SUITE_P(Faults, XyzFaultMatrix, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<XyzFault>& i) { return std::string(i.param.name); });
