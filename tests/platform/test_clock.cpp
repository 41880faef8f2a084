#include "qx_clock.h"

#include <gtest/gtest.h>

TEST(Clock, FakeClockIsInstalledForAScopeAndMovesOnlyWhenTold)
{
    qx::FakeClock fake(500);
    {
        qx::ScopedClock scope(&fake);
        EXPECT_EQ(qx::nowMicros(), 500);
        qx::sleepMicros(1000000); // a second of fake time costs nothing
        EXPECT_EQ(qx::nowMicros(), 1000500);
        fake.setAutoStep(10);
        EXPECT_EQ(qx::nowMicros(), 1000500);
        EXPECT_EQ(qx::nowMicros(), 1000510);
    }
    // back on the system clock, which never runs backwards
    int64_t a = qx::nowMicros();
    int64_t b = qx::nowMicros();
    EXPECT_LE(a, b);
    EXPECT_NE(&qx::clock(), static_cast<qx::Clock*>(&fake));
}
