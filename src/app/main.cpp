#include "app/command_line.h"
#include "app/main_window.h"
#include "common/argument_encoding.h"
#include "ppkop_version.h"
#include "sim/demo_panel.h"
#include "ui/message_box.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    // The command line is read before the application is made: help, the version and a bad command line
    // need no display (without one the application itself would end the program before a word is said).
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QFile::decodeName(argv[i]);
    }
    ppkop::StartOptions options = ppkop::parseCommandLine(arguments);
    // A locale of another encoding, or an argument that is not UTF-8, would be read as other text than
    // given: refused before the command line's own checks, as ppkop-cli does.
    const ppkop::CommandLineRefusal refused =
        ppkop::unreadableCommandLine(QStringLiteral("ppkop-config"), argc, argv);
    if (!refused.text.isEmpty()) {
        options = {};
        options.error = refused.text;
    }
    if (options.showHelp) {
        std::fputs(options.helpText.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options.showVersion) {
        std::fputs("ppkop-config " PPKOP_VERSION "\n", stdout);
        return 0;
    }
    if (!options.error.isEmpty()) {
        if (!refused.text.isEmpty()) {
            std::fwrite(refused.bytes.constData(), 1, static_cast<size_t>(refused.bytes.size()), stderr);
        } else {
            std::fprintf(stderr, "ppkop-config: %s\n", options.error.toLocal8Bit().constData());
        }
        // Started from a desktop, where nobody reads standard error: the box says it too.
        if (qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
            QApplication app(argc, argv);
            ppkop::showErrorBox(nullptr, options.error);
        }
        return 2;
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
