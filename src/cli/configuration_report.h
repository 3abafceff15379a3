#pragma once

#include "config/config_description.h"

#include <QJsonObject>
#include <QString>

// The configuration in words for the terminal and for scripts: every option as the options view
// names it, the jumper fields, and the differences between two configurations.
namespace ppkop::cli {

QString describeText(const ConfigDescription& d);
QJsonObject describeJson(const ConfigDescription& d);

// `here` → `there`, under a heading of the caller's.
QString comparisonText(const ConfigComparison& c, const ConfigDescription& here,
                       const ConfigDescription& there);
QJsonObject comparisonJson(const ConfigComparison& c, const ConfigDescription& here,
                           const ConfigDescription& there);

} // namespace ppkop::cli
