#include "qx_log.h"

namespace vq {
Q_LOGGING_CATEGORY(lcLibrary, "qx.library")
} // namespace vq
