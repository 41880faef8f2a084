/*
 * Tests that qx::TTimer runs only when it is enabled and has a nonzero interval, and that OnTimer
 * is called from the Qt event loop and can stop the timer from inside the handler.
 */
#include "qx_timer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

TEST(Timer, RunsOnlyWhenEnabledWithAnInterval)
{
    qx::TTimer t;
    EXPECT_EQ(t.Interval(), 1000u);
    EXPECT_TRUE(t.Enabled());
    EXPECT_TRUE(t.running());

    struct Step {
        unsigned interval;
        bool enabled;
        bool running;
    };
    // Each step sets the interval before the enabled flag, and running() must be true only when
    // both hold. 4000000000 is above the signed 32-bit range but still counts as an interval.
    const Step steps[] = {{0, true, false}, {0, false, false}, {50, false, false},
                          {50, true, true}, {0, true, false},  {4000000000u, true, true}};
    for (const auto& s : steps) {
        t.setInterval(s.interval);
        t.setEnabled(s.enabled);
        EXPECT_EQ(t.running(), s.running) << s.interval << " " << s.enabled;
    }
}

TEST(Timer, TicksOnTheEventLoopAndStopsFromItsHandler)
{
    qx::TTimer t;
    t.setEnabled(false);
    t.setInterval(1);
    int ticks = 0;
    t.OnTimer = [&] {
        if (++ticks == 3)
            t.setEnabled(false);
    };

    // Disabled: nothing arrives however often messages are processed.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 0);

    t.setEnabled(true);
    // A 10 s real-time cap stops the wait from hanging if the ticks never come; each processEvents
    // call waits at most 50 ms.
    QDeadlineTimer limit(10000);
    while (ticks < 3 && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(t.running());

    // Interval 0 while enabled never ticks either.
    t.setInterval(0);
    t.setEnabled(true);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 3);
}
