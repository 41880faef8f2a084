#pragma once
// Helpers that the scanner's source files (k_xyz*.cpp) share; not for use elsewhere.
#include "qx_ftdi_scanner.h"

#include <cstdint>
#include <limits>

namespace xyz_wire = qx::ftdi::xyz_wire;

namespace xyz_detail {

// Largest step count the controller takes (three bytes).
constexpr int64_t kMaxSteps = 0xFFFFFF;

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

inline bool fits32(int64_t v) { return v >= kMin32 && v <= kMax32; }

inline int sign(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

} // namespace xyz_detail
