/*
 * Defines the qx.scanmodes logging category that the header declares.
 */
#include "qx_scanmodes_log.h"

Q_LOGGING_CATEGORY(lcScanmodes, "qx.scanmodes")
