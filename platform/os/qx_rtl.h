#pragma once
// Run-time number helpers: Round (halves to even), Trunc (toward zero) and their kin.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qx {

// Round: nearest integer, halves to even.
inline int64_t Round(double x) { return static_cast<int64_t>(std::nearbyint(x)); }
// RoundClamp: Round held within [lo, hi], for values that may lie anywhere (files, sums,
// quotients): -inf gives lo, +inf hi, NaN 0 held within the bounds (lo when lo > 0, hi when
// hi < 0). Nothing outside 64 bits reaches the integer conversion.
inline int64_t RoundClamp(double x, int64_t lo, int64_t hi)
{
    if (std::isnan(x))
        return std::clamp<int64_t>(0, lo, hi);
    if (x <= static_cast<double>(lo))
        return lo;
    if (x >= static_cast<double>(hi))
        return hi;
    return std::clamp<int64_t>(Round(x), lo, hi);
}
// RoundClamp32: RoundClamp within the whole int32 range.
inline int32_t RoundClamp32(double x)
{
    return static_cast<int32_t>(
        RoundClamp(x, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
// Trunc: toward zero.
inline int64_t Trunc(double x) { return static_cast<int64_t>(std::trunc(x)); }

} // namespace qx
