#pragma once
// Logging category of the platform layer.
#include <QLoggingCategory>

namespace qx {
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
} // namespace qx
