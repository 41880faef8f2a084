#pragma once
// Logging category of the device layer ("qx.device"). Turn it on with
// QT_LOGGING_RULES="qx.device.debug=true" (warnings are on by default).
#include "qx_log.h" // qx::logCaught

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDevice)
