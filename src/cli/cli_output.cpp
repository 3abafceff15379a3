#include "cli/cli_output.h"

#include "cli/cli_texts.h"
#include "common/system_text.h"

#include <QJsonDocument>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace ppkop::cli {

namespace {

// errno of the first write to standard output that failed; 0 while none has.
int outputError = 0;

void noteOutputError() {
    if (outputError == 0) {
        outputError = errno != 0 ? errno : EIO;
    }
}

} // namespace

void guardStandardStreams() {
    // A reader that has gone (a closed pipe) is a failed write like any other, told and ending in exit
    // 5, not a signal that ends the program before it has stored what it did.
    std::signal(SIGPIPE, SIG_IGN);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // Read-only: a write to it fails with EBADF, as to the closed descriptor. open() takes the
        // lowest free number, which is this one when the numbers below it are open.
        const int stand = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (stand >= 0 && stand != fd) {
            ::dup2(stand, fd);
            ::close(stand);
        }
    }
}

void printOut(const QString& text) {
    if (outputError != 0) {
        return;
    }
    const QByteArray bytes = text.toUtf8();
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) !=
            static_cast<size_t>(bytes.size()) ||
        std::fflush(stdout) != 0) {
        noteOutputError();
    }
}

bool outputOk() {
    return outputError == 0;
}

bool finishOutput() {
    errno = 0;
    if (outputError == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
        noteOutputError();
    }
    if (outputError == 0) {
        return true;
    }
    printError(texts::OutputFailed.arg(systemErrorText(outputError)));
    return false;
}

void printErr(const QString& text) {
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

void printError(const QString& text) {
    // The system's and Qt's English reasons inside a message are told in Russian, as the rest of it.
    printErr(texts::ProgramName + QStringLiteral(": ") + russianSystemText(text) + QLatin1Char('\n'));
}

void printJson(const QJsonObject& object) {
    printOut(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
}

bool stderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace ppkop::cli
