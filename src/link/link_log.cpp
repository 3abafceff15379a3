/*
 * Defines the lcLink logging category, whose debug output is off by default.
 */
#include "link/link_log.h"

Q_LOGGING_CATEGORY(lcLink, "ppkop.link", QtWarningMsg)
