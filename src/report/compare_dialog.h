#pragma once

#include "config/config_description.h"

#include <QDialog>
#include <QString>

class QLabel;
class QTableWidget;

namespace ppkop {

// The options and jumper fields in which two configurations differ, one row each: the page, the option
// (or the jumper field), what the program holds ("Здесь") and what the other side holds, under
// `thereColumn` ("В приборе", "В файле", "По умолчанию"). When nothing differs it says so instead.
class CompareDialog : public QDialog {
    Q_OBJECT
public:
    // `about` says what is compared with what, a line each.
    CompareDialog(const ConfigDescription& here, const ConfigDescription& there, const QString& thereColumn,
                  const QStringList& about, QWidget* parent = nullptr);

    QLabel* Summary = nullptr;     // "Конфигурации совпадают", or how many differ
    QTableWidget* Table = nullptr; // hidden when nothing differs
};

} // namespace ppkop
