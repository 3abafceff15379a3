#include "app/command_line.h"
#include "app/main_window.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    // Help needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            QStringList args;
            for (int j = 0; j < argc; ++j) {
                args << QString::fromLocal8Bit(argv[j]);
            }
            std::fputs(qPrintable(ppkop::parseCommandLine(args).helpText), stdout);
            return 0;
        }
    }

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
