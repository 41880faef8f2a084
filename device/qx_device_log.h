#pragma once
// Logging category of the device layer.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDevice)
