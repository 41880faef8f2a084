#pragma once
// What the B-/M-mode page's source files (uf_bmode*.cpp) share; not for use elsewhere.
#include "uf_bmode.h"

#include "qx_rtl.h"
#include "vq_format.h"

#include <QString>
#include <cstdint>

namespace bmode_detail {

// The page (null before start-up created it and after shutdown).
extern Tf_bmode* g_page;

// Readouts of counts and times: every digit shown, however long the scan (never an exponent).
inline QString whole(double v) { return vq::FloatToStrF(v, vq::ffFixed, 15, 0); }
inline QString seconds(double v) { return vq::FloatToStrF(v, vq::ffFixed, 15, 1) + QStringLiteral("s"); }

inline constexpr auto round32 = qx::RoundClamp32;

} // namespace bmode_detail
