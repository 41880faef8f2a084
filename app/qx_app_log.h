#pragma once
// Logging category of the application layer.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)
