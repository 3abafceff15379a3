// The menu items of the comparisons and of the configuration sheet, and their wiring.
#include "app/app_texts.h"
#include "app/hint_texts.h"
#include "app/main_window.h"

#include <QAction>
#include <QMenu>

namespace ppkop {

namespace {

QAction* addCommand(QMenu* menu, const QString& caption, const char* name, const QString& hint,
                    const QKeySequence& key = {}) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    a->setShortcut(key);
    a->setStatusTip(hint);
    a->setToolTip(hint);
    return a;
}

} // namespace

void TForm1::buildReportMenu() {
    // F3 loads a file and F5 reads the panel: Ctrl with them compares with a file or with the panel.
    mFile->addSeparator();
    mCompare = mFile->addMenu(texts::MenuCompare);
    mCompare->setObjectName(QStringLiteral("mCompare"));
    mCompareDevice = addCommand(mCompare, texts::MenuCompareDevice, "mCompareDevice",
                                texts::HintCompareDevice, QKeySequence(Qt::CTRL | Qt::Key_F5));
    mCompareFile = addCommand(mCompare, texts::MenuCompareFile, "mCompareFile", texts::HintCompareFile,
                              QKeySequence(Qt::CTRL | Qt::Key_F3));
    mCompareDefault =
        addCommand(mCompare, texts::MenuCompareDefault, "mCompareDefault", texts::HintCompareDefault);
    mPrint =
        addCommand(mFile, texts::MenuPrint, "mPrint", texts::HintPrint, QKeySequence(Qt::CTRL | Qt::Key_P));
    mPdf = addCommand(mFile, texts::MenuPdf, "mPdf", texts::HintPdf,
                      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
}

void TForm1::wireReports() {
    Reports = new ReportCommands(Editor, Link, Files, this);
    Reports->refuseWhileExchanging = [this] { return refuseWhileExchanging(); };
    connect(mCompareDevice, &QAction::triggered, Reports, &ReportCommands::compareWithDevice);
    connect(mCompareFile, &QAction::triggered, Reports, &ReportCommands::compareWithFile);
    connect(mCompareDefault, &QAction::triggered, Reports, &ReportCommands::compareWithDefaults);
    connect(mPrint, &QAction::triggered, Reports, &ReportCommands::previewSheet);
    connect(mPdf, &QAction::triggered, Reports, &ReportCommands::saveSheetAsPdf);
}

} // namespace ppkop
