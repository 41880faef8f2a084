#pragma once
// Helpers that the echoscope's source files (k_trebo*.cpp) share; not for use elsewhere.
#include <cstdint>

#include "qx_clock.h"
#include "qx_rtl.h"

namespace trebo_detail {

inline void sleep_ms(int64_t ms) { qx::sleepMicros(ms * 1000); }

// A probe code byte (25 a step) as the probe index that TTrebo::sk_text names.
inline float rnd_div25(int32_t v) { return float(qx::Round(v / 25.0)); }

} // namespace trebo_detail
