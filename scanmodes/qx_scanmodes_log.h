#pragma once
// Logging category of the scan modes.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcScanmodes)
