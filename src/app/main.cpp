#include "app/command_line.h"
#include "app/main_window.h"
#include "ppkop_version.h"
#include "sim/demo_panel.h"
#include "ui/message_box.h"

#include <QApplication>
#include <QComboBox>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    // Help and the version need no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            QStringList args;
            for (int j = 0; j < argc; ++j) {
                args << QString::fromLocal8Bit(argv[j]);
            }
            std::fputs(qPrintable(ppkop::parseCommandLine(args).helpText), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("ppkop-config " PPKOP_VERSION "\n", stdout);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ppkop-config"));
    QApplication::setApplicationVersion(QStringLiteral(PPKOP_VERSION));

    // The program speaks Russian: so do Qt's own dialogs and buttons (file dialogs, OK and Cancel).
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTexts);
    }

    ppkop::StartOptions options = ppkop::parseCommandLine(QApplication::arguments());
    if (options.showHelp) {
        std::fputs(qPrintable(options.helpText), stdout);
        return 0;
    }
    if (options.showVersion) {
        std::fputs("ppkop-config " PPKOP_VERSION "\n", stdout);
        return 0;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "ppkop-config: %s\n", qPrintable(options.error));
        ppkop::showErrorBox(nullptr, options.error);
        return 2;
    }

    // Demonstration: the panel is simulated in this process, on COM1, whatever port "options.bin"
    // names (the file is left alone).
    std::unique_ptr<ppkop::sim::PanelSimulator> demoPanel;
    if (options.demo) {
        QString error;
        demoPanel = ppkop::sim::startDemoPanel(options.ports, &error);
        if (!demoPanel) {
            std::fprintf(stderr, "ppkop-config: %s\n", qPrintable(error));
            return 1;
        }
        std::fprintf(stderr, "Демонстрация: имитатор прибора на COM1 (%s)\n",
                     qPrintable(demoPanel->slavePath()));
    }

    ppkop::TForm1 window(std::move(options.ports));
    if (demoPanel) {
        window.PortIndexLoading = true;
        window.ComboBox1->setCurrentIndex(ppkop::sim::DemoPortNumber - 1);
        window.Link->PortIndex = ppkop::sim::DemoPortNumber - 1;
        window.PortIndexLoading = false;
    }
    ppkop::startWindow(window, options);
    const int status = QApplication::exec();
    if (demoPanel) {
        demoPanel->finish();
        std::fputs(qPrintable(demoPanel->summary()), stderr);
    }
    return status;
}
