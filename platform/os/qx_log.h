#pragma once
// Logging category of the platform layer ("qx.platform"). Turn it on with
// QT_LOGGING_RULES="qx.platform.debug=true" (warnings are on by default).
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
