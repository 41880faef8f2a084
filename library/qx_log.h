#pragma once
// Logging category of the library layer.
#include <QLoggingCategory>

namespace vq {
Q_DECLARE_LOGGING_CATEGORY(lcLibrary)
} // namespace vq
