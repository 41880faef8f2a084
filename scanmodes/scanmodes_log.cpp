/*
 * Defines the qx.scanmodes logging category that the header declares.
 */
#include "scanmodes_log.h"

// Info and more severe messages are on by default; debug is not.
Q_LOGGING_CATEGORY(lcScanmodes, "qx.scanmodes", QtInfoMsg)
