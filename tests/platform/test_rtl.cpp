/*
 * Checks the rounding helpers against tables of cases. Round halves to the even integer and Trunc
 * drops the fraction toward zero. RoundClamp and RoundClamp32 round the same way, then hold the
 * result within bounds, with infinities at the bounds and NaN at zero or the bound nearest it.
 */
#include "qx_rtl.h"

#include <gtest/gtest.h>
#include <limits>

TEST(Rtl, RoundHalvesToEvenTruncTowardZero)
{
    // For example 2.5 rounds to 2 and 1.5 to 2, while -2.6 rounds to -3 but truncates to -2. A
    // double holds 1e12 + 0.5 exactly, so it is a true tie that goes to the even 1e12.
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

// Values from files, sums and quotients may be anything: rounded as Round does, held within the
// bounds, infinities at the bounds, NaN at 0 (or the bound nearest to it), never cast unchecked.
TEST(Rtl, RoundClampHoldsEveryValueWithinItsBounds)
{
    constexpr int64_t i32lo = std::numeric_limits<int32_t>::min(), i32hi = std::numeric_limits<int32_t>::max();
    constexpr int64_t i64lo = std::numeric_limits<int64_t>::min(), i64hi = std::numeric_limits<int64_t>::max();
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // -0.6 rounds to -1 and is lifted to 0. NaN in 2..100 gives 2 and in -100..-2 gives -2, the
    // bound nearest zero. 9.3e18 and 2^63 lie past the int64 range and must land on its ends.
    const struct {
        double x;
        int64_t lo, hi, r;
    } cases[] = {
        {2.5, 0, 255, 2},
        {-3.5, -10, 10, -4},
        {255.4, 0, 255, 255},
        {300, 0, 255, 255},
        {-0.6, 0, 255, 0},
        {2147483646.5, -2147483647, 2147483647, 2147483646},
        {-2147483647.6, -2147483647, 2147483647, -2147483647},
        {-2147483648.0, i32lo, i32hi, i32lo},
        {1e300, i32lo, i32hi, i32hi},
        {inf, i32lo, i32hi, i32hi},
        {-inf, i32lo, i32hi, i32lo},
        {inf, 0, 255, 255},
        {-inf, 0, 255, 0},
        {nan, i32lo, i32hi, 0},
        {nan, 0, 255, 0},
        {nan, 2, 100, 2},
        {nan, -100, -2, -2},
        {1e300, i64lo, i64hi, i64hi},
        {-1e300, i64lo, i64hi, i64lo},
        {9.3e18, i64lo, i64hi, i64hi},
        {-9.3e18, i64lo, i64hi, i64lo},
        {9223372036854775808.0, i64lo, i64hi, i64hi}, // 2^63: the upper bound as a double
        {-9223372036854775808.0, i64lo, i64hi, i64lo},
        {inf, i64lo, i64hi, i64hi},
        {nan, i64lo, i64hi, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qx::RoundClamp(c.x, c.lo, c.hi), c.r) << c.x << " in " << c.lo << ".." << c.hi;
}

// The int32 form: the whole range, INT32_MIN included, rounded as Round does.
TEST(Rtl, RoundClamp32HoldsEveryValueWithinInt32)
{
    constexpr int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // 2147483647.5 ties up to the even 2147483648 and is clamped to the maximum, while
    // -2147483647.5 ties to -2147483648, which is the minimum itself.
    const struct {
        double x;
        int32_t r;
    } cases[] = {
        {0.5, 0},
        {1.5, 2},
        {-2.5, -2},
        {-3.5, -4},
        {2147483646.5, 2147483646},
        {2147483647.5, hi},
        {-2147483647.5, lo},
        {-2147483648.0, lo},
        {-2147483648.6, lo},
        {-2147483647.0, -2147483647},
        {1e300, hi},
        {-1e300, lo},
        {inf, hi},
        {-inf, lo},
        {nan, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qx::RoundClamp32(c.x), c.r) << c.x;
}
