/*
 * Defines the qx.library logging category with info messages enabled by default.
 */
#include "library_log.h"

Q_LOGGING_CATEGORY(lcLibrary, "qx.library", QtInfoMsg)
