// Every fault the emulated controller can inject, against every kind of scanner operation: each
// operation ends (on the fake clock) with a result or an error code, positions stay sane, and
// once the fault is gone the scanner moves again.
#include "xyz_fixture.h"

#include <functional>

using namespace qx::ftdi;

namespace {

// Each case pairs a trace name with a function that injects the fault into an emulated scanner
// whose link is already open.
struct Fault {
    const char* name;
    std::function<void(EmuScanner&)> arm;
};

// Installs a one-shot command hook: the first command whose code is in the list applies the fault
// and removes the hook, so the fault starts in the middle of an operation rather than at open. The
// hook holds the scanner by reference, so the scanner must outlive it.
void afterCode(EmuScanner& sc, std::initializer_list<uint8_t> codes, std::function<void(EmuScanner&)> then)
{
    std::vector<uint8_t> c(codes);
    sc.onCommand = [&sc, c, then](uint8_t code) {
        if (std::find(c.begin(), c.end(), code) != c.end()) {
            then(sc);
            sc.onCommand = nullptr;
        }
    };
}

const Fault faults[] = {
    {"silent", [](EmuScanner& s) { s.silentBytes = -1; }},
    {"silent after the start",
     [](EmuScanner& s) {
         afterCode(s, {1, 2, 3, 4, 5, 6}, [](EmuScanner& t) { t.silentBytes = -1; });
     }},
    {"silent within the step count",
     [](EmuScanner& s) { afterCode(s, {8}, [](EmuScanner& t) { t.silentBytes = 2; }); }},
    {"bad checksums", [](EmuScanner& s) { s.badChecksums = 1000000; }},
    {"bad checksum after the start",
     [](EmuScanner& s) {
         afterCode(s, {1, 2, 3, 4}, [](EmuScanner& t) { t.badChecksums = 3; });
     }},
    {"late answers", [](EmuScanner& s) { s.lateAnswers = 1000000; }},
    {"late answer after the start",
     [](EmuScanner& s) {
         afterCode(s, {1, 2, 3, 4}, [](EmuScanner& t) { t.lateAnswers = 2; });
     }},
    {"move never ends", [](EmuScanner& s) { s.neverEnds = true; }},
    {"move ends short", [](EmuScanner& s) { s.shortBy = 2; }},
    {"everything refused",
     [](EmuScanner& s) {
         // Every possible command code, 0 through 255, is refused.
         for (int i = 0; i < 256; ++i)
             s.refuse.insert(uint8_t(i));
     }},
    {"manual switch held", [](EmuScanner& s) { s.manual = true; }},
    {"reset never ends",
     [](EmuScanner& s) {
         s.ctsStuck = true;
         s.silentBytes = -1;
     }},
    {"end switches everywhere",
     [](EmuScanner& s) {
         // Each axis's minimum and maximum limits are both set to position 0.
         for (auto& a : s.axes)
             a.minPos = a.maxPos = 0;
     }},
};

// Clears every field the fault table can set and restores an axis range of plus or minus
// 1000000000. A new fault field must also be cleared here, or the recovery check below runs with
// the fault still active.
void clearFaults(EmuScanner& s)
{
    s.onCommand = nullptr;
    s.silentBytes = s.badChecksums = s.lateAnswers = 0;
    s.neverEnds = s.manual = s.ctsStuck = false;
    s.shortBy = 0;
    s.refuse.clear();
    for (auto& a : s.axes)
        a.minPos = -1000000000, a.maxPos = 1000000000;
}

} // namespace

TEST_F(EmuTest, EveryInjectedFaultEnds)
{
    // The decimal point is fixed to '.' for the rest of the test, because the code under test
    // formats numbers.
    vq::ScopedDecimalSeparator dec(QChar('.'));
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        emu.clearDevices();
        EmuScanner sc;
        EmuChannel& ch = emu.addDevice("VQCT0001", "VQCT scanner");
        sc.attach(ch);
        RecordingView view;
        auto x = std::make_unique<Txyz>();
        x->view = &view;
        // The first open runs before the fault is armed, so it must succeed. The second open below
        // runs with the fault in place.
        ASSERT_TRUE(x->open(true));
        f.arm(sc);
        const int64_t t0 = clk.peek();

        x->open(true);
        int32_t m = 0;
        x->move_it(100, 1, m, 5000000);
        EXPECT_LE(std::abs(m), 5000625);
        EXPECT_FALSE(x->inmove());
        // Polling only follows a started move. The loop ends on the end of the move, on an error,
        // or after 200000 polls, so a move that never ends cannot hang the test.
        if (x->move_los(100, 2, 5000000) == 0) {
            int polls = 0;
            while (!x->ende_fahren() && x->err() == 0 && ++polls < 200000)
                x->get_livepos();
            EXPECT_LT(polls, 200000) << "polling did not end";
        }
        int3arr target;
        target[1] = 1000000;
        target[3] = 20000;
        x->move_to(100, target);
        int32_t mx = 0, my = 0;
        x->xy_stepsize = 50;
        x->move_xy(100, 1000000, 2000000, mx, my);
        x->move_stop();
        x->test();
        x->make_reset();
        x->axes_current(true);
        x->trigger_sw(100);
        x->trigger_on(false);
        x->get_livepos();
        x->show_erg();
        for (int i = 1; i <= 3; ++i)
            EXPECT_LE(std::abs(int64_t(x->aktpos()[i])), 20000000) << "axis " << i;
        // Every fault in the table must leave an error text in the view.
        EXPECT_FALSE(view.error.empty());
        // Minutes of fake time at most, however bad the controller.
        EXPECT_LT(elapsedSince(t0), 600000000);

        // The fault gone (late answers delivered), the scanner moves again: after a reset, or,
        // where it says its position is not confirmed, once the user has set zero.
        clearFaults(sc);
        // Three seconds of fake time pass so that answers still held back are delivered before the
        // recovery check.
        clk.advance(3000000);
        int32_t c = -1;
        // There are at most three attempts. If the position is unconfirmed, zero is set; any other
        // error resets the scanner before the next try.
        for (int tries = 0; tries < 3 && c != 0; ++tries) {
            x->err_zero();
            c = x->move_it(100, 3, m, 1875 * 20);
            if (c == xyz_err::position_unconfirmed)
                x->set_zero();
            else if (c != 0)
                x->make_reset();
        }
        EXPECT_EQ(c, 0) << x->errtxt(c);
        // Closes the scanner while its emulated channel and the view still exist.
        x.reset();
    }
}
