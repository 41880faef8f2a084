#pragma once
// Logging category of the library layer ("qx.library"). Turn it on with
// QT_LOGGING_RULES="qx.library.debug=true" (warnings are on by default).
#include "qx_log.h" // qx::logCaught

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLibrary)
