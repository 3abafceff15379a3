#include "cli/cli_output.h"

#include "cli/cli_texts.h"

#include <QJsonDocument>
#include <cstdio>
#include <unistd.h>

namespace ppkop::cli {

void printOut(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void printErr(const QString& text) {
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

void printError(const QString& text) {
    printErr(texts::ProgramName + QStringLiteral(": ") + text + QLatin1Char('\n'));
}

void printJson(const QJsonObject& object) {
    printOut(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
}

bool stderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace ppkop::cli
