#include "qx_log.h"

Q_LOGGING_CATEGORY(lcPlatform, "qx.platform")
