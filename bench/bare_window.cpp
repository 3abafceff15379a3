// The yardstick for the configurator's start-up: a bare Qt Widgets main window with a menu bar, a page
// control and a status line, built the way the configurator builds its own, and nothing else. The
// start-up benchmark starts both and reports the ratio.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Окно"));
    for (const char* menu : {"Файл", "Прибор", "Справка"}) {
        QMenu* m = window.menuBar()->addMenu(QString::fromUtf8(menu));
        for (int i = 1; i <= 4; ++i) {
            m->addAction(QStringLiteral("Команда %1").arg(i));
        }
    }
    auto* pages = new QTabWidget(&window);
    for (int i = 1; i <= 4; ++i) {
        pages->addTab(new QLabel(QStringLiteral("Страница %1").arg(i)), QStringLiteral("Страница %1").arg(i));
    }
    window.setCentralWidget(pages);
    window.statusBar()->showMessage(QStringLiteral("Готово"));
    window.resize(796, 591);
    window.show();
    return QApplication::exec();
}
