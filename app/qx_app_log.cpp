/*
 * Defines the application layer's logging category, with no threshold level given.
 */
#include "qx_app_log.h"

Q_LOGGING_CATEGORY(lcApp, "qx.app")
