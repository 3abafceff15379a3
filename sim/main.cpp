// ppkop-panel-sim: the panel at the far end of a pseudo-terminal, for demonstrations, manual tests
// and measurements. The first line of its output is the terminal's path; the last lines are the
// summary of the exchange. With --listen: many panels, each behind a network converter of its own.
#include "common/argument_encoding.h"
#include "ppkop_version.h"
#include "link/network_address.h"
#include "sim/network_panels.h"
#include "sim/panel_simulator.h"
#include "sim/sim_command_line.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Index 0 is the read end, 1 the write end. At file scope because a signal handler gets no context
// argument through which it could be handed the pipe.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where Qt and stdio calls are not allowed; write() is. The byte wakes the
// notifier in watchSignals(), and the real work is done there, in the event loop.
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

void print(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    // Without the flush a program reading this output through a pipe would wait for the first line
    // while it sat in stdio's buffer.
    std::fflush(stdout);
}

// Ctrl+C and SIGTERM call `onStop` from the event loop.
void watchSignals(QCoreApplication& app, const std::function<void()>& onStop) {
    // Without a pipe the handlers are not installed, so both signals keep their default action and
    // end the process without a summary.
    if (::pipe(signalPipe) != 0) {
        return;
    }
    // Installed after the pipe exists, so that the handler has a descriptor to write to from its
    // first call.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    auto* sn = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(sn, &QSocketNotifier::activated, &app, [sn, onStop] {
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
        // One stop request is enough: a second Ctrl+C only leaves another byte in the pipe and
        // does not cut short the wait for the last answers.
        sn->setEnabled(false);
        onStop();
    });
}

// Each line of standard input goes to `onLine`.
void readCommands(QCoreApplication& app, const std::function<void(const QString&)>& onLine) {
    auto* in = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    // Held by shared_ptr because the buffer must outlive this function and keep an unfinished line
    // from one activation to the next.
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(in, &QSocketNotifier::activated, &app, [in, pending, onLine] {
        char buf[256];
        // A single read per activation, so the event loop does not block here; if more than 256
        // bytes wait, the notifier fires again.
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            in->setEnabled(false); // no more input: run on until a signal or the limits
            return;
        }
        pending->append(buf, n);
        qsizetype eol;
        // Reads do not follow line ends. If "summ" and then "ary\nquit\n" arrive, the first read
        // calls nothing and the second gives "summary" and "quit". Text after the last newline
        // stays in the buffer.
        while ((eol = pending->indexOf('\n')) >= 0) {
            const QString line = QString::fromLocal8Bit(pending->left(eol));
            pending->remove(0, eol + 1);
            onLine(line);
        }
    });
}

// Many panels behind network converters, one event loop for all.
int runRack(QCoreApplication& app, const ppkop::sim::SimStartOptions& options) {
    using namespace ppkop::sim;
    // A thousand listeners and their clients need more descriptors than the usual soft limit.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        // A process may raise its soft limit to the hard one without privileges. A failure is not
        // reported here; too few descriptors then show as an error of listen().
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // The shorthand comes first and the panels file is applied over it, so a line of the file wins
    // for its panel. The file can add `silent` but has no word to take it away.
    std::vector<RackPanelSetup> setups =
        rackSetups(options.panel, options.panels, options.silentEvery, options.changedEvery);
    QString error;
    if (!options.panelsFile.isEmpty()) {
        QFile file(options.panelsFile);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "ppkop-panel-sim: %s: %s\n", qPrintable(options.panelsFile),
                         qPrintable(file.errorString()));
            // Exit code 2 stands for input that cannot be used, 1 for ports, terminals or output
            // files that cannot be had.
            return 2;
        }
        if (!applyPanelsFile(QString::fromUtf8(file.readAll()), options.panelsFile,
                             static_cast<quint16>(options.listenPort), options.panel.image, &setups, &error)) {
            std::fprintf(stderr, "ppkop-panel-sim: %s\n", qPrintable(error));
            return 2;
        }
    }
    PanelRack rack;
    if (!rack.listen(QHostAddress(options.listenHost), static_cast<quint16>(options.listenPort), setups, &error)) {
        std::fprintf(stderr, "ppkop-panel-sim: %s\n", qPrintable(error));
        return 1;
    }
    // Written after listen(), since with port 0 the ports are known only then, and before the
    // address is printed, so that whoever waits for that line finds the table complete. The flush
    // is checked because write() may only have filled QFile's buffer.
    if (!options.panelsOut.isEmpty()) {
        QFile out(options.panelsOut);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(rack.table().toUtf8()) < 0 ||
            !out.flush()) {
            std::fprintf(stderr, "ppkop-panel-sim: %s: %s\n", qPrintable(options.panelsOut),
                         qPrintable(out.errorString()));
            return 1;
        }
    }
    ppkop::NetworkAddress first;
    first.host = options.listenHost;
    first.port = rack.firstPort();
    // The ports are consecutive, so the first address and the count are enough to reach each
    // panel. Messages for people go to stderr and leave this output easy to parse.
    print(QStringLiteral("%1 %2\n").arg(first.text()).arg(rack.count()));
    std::fprintf(stderr,
                 "Приборов: %d, порты %d–%d; вариант прошивки %d, кадр каждые %d мс, пока подключён клиент. "
                 "Завершение: Ctrl+C или quit.\n",
                 rack.count(), rack.firstPort(), rack.firstPort() + rack.count() - 1, options.panel.variant,
                 options.panel.periodMs);

    bool finished = false;
    // A signal, "quit" and the time limit can each call this; `finished` keeps the summary from
    // being scheduled twice. Capturing locals by reference works because exec() runs inside this
    // function.
    auto finish = [&] {
        if (finished) {
            return;
        }
        finished = true;
        rack.stop();
        int longest = 0;
        // A panels file can give panels different answer timeouts, so the wait follows the
        // longest. The division drops part of a millisecond, which the added 50 covers:
        // 120,900,000 ns gives 120 + 50 = 170 ms.
        for (int n = 0; n < rack.count(); ++n) {
            longest = std::max(longest, static_cast<int>(rack.panel(n).checker().timeoutNs() / 1'000'000));
        }
        QTimer::singleShot(longest + 50, &app, [&] {
            rack.finish();
            print(rack.summary());
            QCoreApplication::quit();
        });
    };
    watchSignals(app, finish);
    readCommands(app, [&](const QString& line) {
        bool quit = false;
        print(runRackCommand(rack, line, &quit));
        if (quit) {
            finish();
        }
    });
    if (options.durationS > 0) {
        QTimer::singleShot(static_cast<int>(options.durationS * 1000), &app, finish);
    }
    // A client may connect as soon as the address is printed; the system queues it until exec()
    // lets the servers take it.
    rack.start();
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char* argv[]) {
    // A locale of another encoding, or an argument that is not UTF-8 (a port folder's name), would be
    // read as other text than given: refused before anything is done.
    if (const ppkop::CommandLineRefusal refused =
            ppkop::unreadableCommandLine(QStringLiteral("ppkop-panel-sim"), argc, argv);
        !refused.text.isEmpty()) {
        std::fwrite(refused.bytes.constData(), 1, static_cast<size_t>(refused.bytes.size()), stderr);
        return 2;
    }
    // Must exist before the command line is parsed: QCoreApplication::arguments() needs the
    // instance.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ppkop-panel-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PPKOP_VERSION));

    using namespace ppkop::sim;
    const SimStartOptions options = parseSimCommandLine(QCoreApplication::arguments());
    if (options.showHelp) {
        print(options.helpText);
        return 0;
    }
    if (options.showVersion) {
        print(QStringLiteral("ppkop-panel-sim " PPKOP_VERSION "\n"));
        return 0;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "ppkop-panel-sim: %s\n", qPrintable(options.error));
        return 2;
    }

    // The port link, the frame limit and the variant switch below belong to the single panel; of
    // the limits, runRack() handles the duration itself.
    if (options.listen) {
        return runRack(app, options);
    }

    PanelSimulator sim(options.panel);
    if (!sim.isValid()) {
        std::fprintf(stderr, "ppkop-panel-sim: нет псевдотерминала: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    // Printed before the port link is tried, so that the path is the first line of output even if
    // linking then fails.
    print(sim.slavePath() + QLatin1Char('\n'));
    if (options.portNumber > 0) {
        QString error;
        if (!sim.linkAsPort(options.portFolder, options.portNumber, &error)) {
            std::fprintf(stderr, "ppkop-panel-sim: %s\n", qPrintable(error));
            return 1;
        }
        std::fprintf(stderr, "COM%d → %s (папка портов %s)\n", options.portNumber,
                     qPrintable(sim.slavePath()), qPrintable(options.portFolder));
    }
    std::fprintf(stderr, "Прибор: вариант прошивки %d, кадр каждые %d мс. Завершение: Ctrl+C или quit.\n",
                 options.panel.variant, options.panel.periodMs);

    bool finished = false;
    auto finish = [&] {
        if (finished) {
            return;
        }
        finished = true;
        sim.stop();
        // Give the last frame the time its answer is allowed, then sum up.
        QTimer::singleShot(static_cast<int>(sim.checker().timeoutNs() / 1'000'000) + 50, &app, [&] {
            sim.finish();
            print(sim.summary());
            QCoreApplication::quit();
        });
    };

    watchSignals(app, finish);
    // Commands on standard input.
    readCommands(app, [&](const QString& line) {
        bool quit = false;
        print(runSimCommand(sim, line, &quit));
        if (quit) {
            finish();
        }
    });

    bool switched = false;
    QObject::connect(&sim, &PanelSimulator::frameSent, &app, [&] {
        const long long sent = sim.figures().framesSent;
        // The count keeps growing past the threshold, so without `switched` each later frame would
        // flip the variant back again.
        if (!switched && options.switchVariantAfter > 0 && sent >= options.switchVariantAfter) {
            switched = true;
            // Turns variant 0 into 1 and 1 into 0.
            sim.setVariant(1 - sim.panel().variant(), options.switchVariantOldLengthFirst
                                                          ? PanelModel::VariantChange::OldLengthFirst
                                                          : PanelModel::VariantChange::NewLength);
            std::fprintf(stderr, "Вариант прошивки: %d\n", sim.panel().variant());
        }
        // Frames sent after the limit call finish() again, which its flag turns into nothing.
        if (options.frames > 0 && sent >= options.frames) {
            finish();
        }
    });
    if (options.durationS > 0) {
        QTimer::singleShot(static_cast<int>(options.durationS * 1000), &app, finish);
    }

    // Started last, when the frame counter's slot and the stop handlers are connected, so that no
    // frame goes uncounted against the limits.
    sim.start();
    return QCoreApplication::exec();
}
