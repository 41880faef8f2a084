/*
 * Defines the application logging category, with debug messages off by default.
 */
#include "app_log.h"

Q_LOGGING_CATEGORY(lcApp, "qx.app", QtInfoMsg)
