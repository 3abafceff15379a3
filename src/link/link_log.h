#pragma once

#include <QLoggingCategory>

// Frames in hex and port events; off by default (QT_LOGGING_RULES="ppkop.link.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcLink)
