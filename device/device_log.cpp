/*
 * Defines the device layer's logging category, enabled from info messages upward.
 */
#include "device_log.h"

Q_LOGGING_CATEGORY(lcDevice, "qx.device", QtInfoMsg)
