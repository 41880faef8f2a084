#pragma once
// Run-time number helpers: Round (halves to even), Trunc (toward zero) and their kin.
#include <cmath>
#include <cstdint>

namespace qx {

// Round: nearest integer, halves to even.
inline int64_t Round(double x) { return static_cast<int64_t>(std::nearbyint(x)); }
// Trunc: toward zero.
inline int64_t Trunc(double x) { return static_cast<int64_t>(std::trunc(x)); }

} // namespace qx
