// The comparisons and the configuration sheet in the window: their commands in "Файл".
#include "app/main_window.h"

#include <QAction>
#include <QMenu>

namespace ppkop {

void TForm1::wireReports() {
    Reports = new ReportCommands(Editor, Link, Files, this);
    Reports->refuseWhileExchanging = [this] { return refuseWhileExchanging(); };
    // Between the separator after "Параметры по умолчанию" and the one before "Последние файлы".
    const QList<QAction*> items = mFile->actions();
    Reports->addMenuCommands(mFile, items.at(items.indexOf(mRecent->menuAction()) - 1));
}

} // namespace ppkop
