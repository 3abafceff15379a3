#include "app/command_line.h"
#include "app/main_window.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ppkop-config"));
    QApplication::setApplicationVersion(QStringLiteral("2.02"));

    ppkop::StartOptions options = ppkop::parseCommandLine(QApplication::arguments());
    if (options.showHelp) {
        std::fputs(qPrintable(options.helpText), stdout);
        return 0;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "ppkop-config: %s\n", qPrintable(options.error));
        QMessageBox::critical(nullptr, QStringLiteral("Ошибка"), options.error);
        return 2;
    }

    ppkop::TForm1 window(std::move(options.ports));
    window.show();
    return QApplication::exec();
}
