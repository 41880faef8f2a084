#pragma once
// Logging category of the library layer ("qx.library"). Turn it on with
// QT_LOGGING_RULES="qx.library.debug=true" (warnings are on by default).
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLibrary)
