#pragma once
// Logging category of the platform layer ("qx.platform"). Turn it on with
// QT_LOGGING_RULES="qx.platform.debug=true" (warnings are on by default).
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

namespace qx {

// Inside a catch block: logs the failure being handled as a warning of `cat`, with `where` (what
// was being done) and the exception's text. A place that fails as it did the last time logs at
// debug level only, so that a timer tick failing over and over does not flood the log.
// Returns the exception's text, for a message to the user.
QString logCaught(const QLoggingCategory& cat, const char* where);

} // namespace qx
