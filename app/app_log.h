#pragma once
// Logging category of the application layer ("qx.app"). Turn it on with
// QT_LOGGING_RULES="qx.app.debug=true" (warnings are on by default).
#include "qx_log.h" // qx::logCaught

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)
