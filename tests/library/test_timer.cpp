/*
 * Checks o_timer against a qx::FakeClock installed through ScopedClock. Under the fake,
 * hpc_frequency is 1000000, so one clock tick is one microsecond. init takes the period in
 * milliseconds and stores the start reading. Each query reads the clock: laufz gives truncated
 * whole milliseconds, lz gives microseconds, get_dt gives seconds and lz_sec gives whole seconds.
 * The tests cover period checks, a clock running backwards, numbered markers and Pause.
 */
#include "qx_application.h"
#include "qx_clock.h"
#include "vq_timer.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

using vq::o_timer;

TEST(Stopwatch, ElapsedTimesAndTruncation)
{
    qx::FakeClock fake(5000000);
    qx::ScopedClock scope(&fake);
    o_timer t;
    t.init(10);
    EXPECT_EQ(vq::hpc_frequency(), 1000000);
    // 1999 ticks truncate to 1 ms and 0 s.
    fake.advance(1999); // 1.999 ms
    EXPECT_EQ(t.laufz(), 1);
    EXPECT_DOUBLE_EQ(t.lz(), 1999.0);
    EXPECT_DOUBLE_EQ(t.get_dt(), 0.001999);
    EXPECT_EQ(t.lz_sec(), 0);
    fake.advance(2998001); // 3 s in all
    EXPECT_EQ(t.lz_sec(), 3);
    EXPECT_EQ(t.laufz(), 3000);
}

TEST(Stopwatch, OverFiresOncePerPeriodAndRestarts)
{
    qx::FakeClock fake;
    qx::ScopedClock scope(&fake);
    o_timer t;
    t.init(100);
    int fired = 0;
    std::vector<int> at;
    // With 1 ms steps and a 100 ms period, over restarts the period each time it fires, so it
    // fires at 100, 200 … 1000, which is ten times.
    for (int ms = 1; ms <= 1000; ++ms) {
        fake.advance(1000);
        if (t.over()) {
            ++fired;
            at.push_back(ms);
        }
    }
    EXPECT_EQ(fired, 10);
    EXPECT_EQ(at.front(), 100);
    EXPECT_EQ(at[1], 200);
    // over_cont does not restart
    fake.advance(150000);
    EXPECT_TRUE(t.over_cont());
    EXPECT_TRUE(t.over_cont());
}

TEST(Stopwatch, ACounterRunningBackwardsGivesZeroAndMovesTheStart)
{
    qx::FakeClock fake(1000000);
    qx::ScopedClock scope(&fake);
    o_timer t;
    t.init(10);
    // When the reading goes back, get_dt gives 0 and internzeit takes the new reading, so 500
    // ticks later lz measures from 400000.
    fake.set(400000); // went back 0.6 s
    EXPECT_EQ(t.get_dt(), 0.0);
    EXPECT_EQ(t.internzeit, 400000);
    fake.advance(500);
    EXPECT_DOUBLE_EQ(t.lz(), 500.0);
    // 500 µs is below the 10 ms period.
    EXPECT_FALSE(t.over_cont());
}

TEST(Stopwatch, MarkersAndDeltas)
{
    qx::FakeClock fake;
    qx::ScopedClock scope(&fake);
    o_timer t;
    // Markers are set every 7 ms. Indices 11 and -1 are ignored, so 0 to 10 are valid. mp_ms holds
    // milliseconds since start (7 … 77), and calc_deltas gives dmp relative to marker 0 (0 … 70).
    t.init(0);
    for (int i = 0; i <= 10; ++i) {
        fake.advance(7000);
        t.set_mp(i);
    }
    t.set_mp(11); // ignored
    t.set_mp(-1);
    t.calc_deltas();
    EXPECT_EQ(t.mp_ms[0], 7);
    EXPECT_EQ(t.mp_ms[10], 77);
    EXPECT_EQ(t.dmp[0], 0);
    EXPECT_EQ(t.dmp[10], 70);
}

TEST(Stopwatch, PauseWaitsOnTheClockAndProcessesMessagesWhenAsked)
{
    qx::FakeClock fake;
    qx::ScopedClock scope(&fake);
    o_timer t;
    t.Pause(0, false); // one reading, no autostep needed
    // Each clock reading now advances 100 ticks, so a 1000 µs pause ends between 1000 and 1300
    // ticks later.
    fake.setAutoStep(100);
    const int64_t before = fake.peek();
    t.Pause(1000, false);
    EXPECT_GE(fake.peek() - before, 1000);
    EXPECT_LE(fake.peek() - before, 1300);

    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    // Without message processing the queued single shot does not run; with it, the shot runs
    // during the pause.
    t.Pause(500, false);
    EXPECT_FALSE(ran);
    t.Pause(500, true);
    EXPECT_TRUE(ran);

    // shutting down ends a pause that processes messages
    fake.setAutoStep(0);
    // The clock no longer moves and the pause is 1e9, so only the termination flag can end this
    // pause.
    qx::setApplicationTerminated(true);
    t.Pause(1e9f, true);
    qx::setApplicationTerminated(false);
}
