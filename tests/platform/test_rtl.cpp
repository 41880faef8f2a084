#include "qx_rtl.h"

#include <gtest/gtest.h>

TEST(Rtl, RoundHalvesToEvenTruncTowardZero)
{
    const struct {
        double x;
        int64_t r, t;
    } cases[] = {
        {0.5, 0, 0},
        {1.5, 2, 1},
        {2.5, 2, 2},
        {-0.5, 0, 0},
        {-1.5, -2, -1},
        {-2.6, -3, -2},
        {1e12 + 0.5, 1000000000000, 1000000000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qx::Round(c.x), c.r) << c.x;
        EXPECT_EQ(qx::Trunc(c.x), c.t) << c.x;
    }
}
