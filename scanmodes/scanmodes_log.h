#pragma once
// Logging category of the scan mode layer ("qx.scanmodes"). Turn it on with
// QT_LOGGING_RULES="qx.scanmodes.debug=true" (warnings are on by default).
#include "qx_log.h" // qx::logCaught

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcScanmodes)
