// Figures of the link, not a test: the configurator's answer latency as the panel simulator measures
// it over a pseudo-terminal, and the configurator's CPU use while the link runs.
//
// The simulator runs as a separate process, so the CPU time measured here is the configurator's own:
// its main window in this process with the 20 ms timer, the port and the receiver.
//
//   ppkop-link-bench [--frames N] [--period MS] [--idle-seconds S] [--answer-on-tick]
//
// --answer-on-tick makes the configurator answer at its next 20 ms tick, as it did before it answered
// on arrival: the two figures side by side show what answering on arrival gains.
#include "app/main_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Lets the event loop run for `ms`, as the configurator's own waits do.
void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Starts the simulator with `args` and returns its pseudo-terminal, or an empty string.
QString startSimulator(QProcess& sim, const QStringList& args) {
    sim.setProgram(QStringLiteral(PPKOP_SIM_PATH));
    sim.setArguments(args);
    sim.setProcessChannelMode(QProcess::SeparateChannels);
    sim.start();
    if (!sim.waitForStarted(5000)) {
        return {};
    }
    for (int i = 0; i < 500 && !sim.canReadLine(); ++i) {
        sim.waitForReadyRead(10);
    }
    return QString::fromLocal8Bit(sim.readLine()).trimmed();
}

struct Run {
    double cpuPercent = 0;
    double seconds = 0;
};

// Runs the link against `slave` until `done` says so, measuring this process's CPU time.
bool answerOnTick = false;

template <typename Done> Run runLink(const QString& slave, Done done) {
    ppkop::PortMap ports;
    ports.setOverride(1, slave);
    ppkop::TForm1 form(ports);
    form.Link->setAnswerOnArrival(!answerOnTick);
    form.Button1Click();
    if (!form.Link->portOpen()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(slave));
        std::exit(1);
    }
    wait(500); // settle
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = cpuSeconds();
    while (!done()) {
        wait(100);
    }
    Run r;
    r.seconds = double(wall.nsecsElapsed()) / 1e9;
    r.cpuPercent = 100.0 * (cpuSeconds() - cpu0) / r.seconds;
    form.Button4Click();
    return r;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QCommandLineParser p;
    const QCommandLineOption frames(QStringLiteral("frames"), QStringLiteral("Frames to answer (1000)."),
                                    QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption period(QStringLiteral("period"),
                                    QStringLiteral("The panel's frame period, ms (50)."),
                                    QStringLiteral("MS"), QStringLiteral("50"));
    const QCommandLineOption idle(QStringLiteral("idle-seconds"),
                                  QStringLiteral("How long to measure the link with a silent panel (10)."),
                                  QStringLiteral("S"), QStringLiteral("10"));
    const QCommandLineOption onTick(QStringLiteral("answer-on-tick"),
                                    QStringLiteral("Answer at the next tick instead of on arrival."));
    p.addHelpOption();
    p.addOptions({frames, period, idle, onTick});
    p.process(app);
    answerOnTick = p.isSet(onTick);
    QTemporaryDir cwd; // "options.bin" is not touched, but keep the working folder clean anyway
    QDir::setCurrent(cwd.path());

    // 1. A polling panel: latency of every answer, and CPU with the link busy as it normally is.
    QProcess polling;
    const QString slave = startSimulator(
        polling, {QStringLiteral("--period"), p.value(period), QStringLiteral("--frames"), p.value(frames),
                  QStringLiteral("--answer-timeout"), QStringLiteral("1000")});
    if (slave.isEmpty()) {
        std::fprintf(stderr, "the simulator did not start: %s\n", PPKOP_SIM_PATH);
        return 1;
    }
    const Run busy = runLink(slave, [&] { return polling.state() == QProcess::NotRunning; });
    const QString summary = QString::fromLocal8Bit(polling.readAllStandardOutput());

    // 2. A silent panel: the 20 ms timer alone.
    QProcess silent;
    const QString silentSlave = startSimulator(silent, {QStringLiteral("--silent")});
    QElapsedTimer t;
    t.start();
    const double idleSeconds = p.value(idle).toDouble();
    const Run quiet = runLink(silentSlave, [&] { return double(t.elapsed()) / 1000.0 >= idleSeconds + 0.5; });
    silent.terminate();
    silent.waitForFinished(5000);

    // 3. A panel whose line goes away while the link runs (an unplugged adapter): the simulator is
    //    killed, its pseudo-terminal hangs up, and the configurator is left with a dead port.
    QProcess vanishing;
    const QString goneSlave = startSimulator(vanishing, {QStringLiteral("--period"), p.value(period)});
    QElapsedTimer g;
    bool killed = false;
    const Run gone = runLink(goneSlave, [&] {
        if (!killed) {
            vanishing.kill();
            vanishing.waitForFinished(5000);
            killed = true;
            g.start();
        }
        return double(g.elapsed()) / 1000.0 >= idleSeconds;
    });

    std::printf("Answered %s\n", answerOnTick ? "at the next tick" : "on arrival");
    std::printf("Panel simulator, %s frames every %s ms:\n%s", qPrintable(p.value(frames)),
                qPrintable(p.value(period)), qPrintable(summary));
    std::printf("Configurator CPU, panel polling: %.2f %% of one core over %.1f s\n", busy.cpuPercent,
                busy.seconds);
    std::printf("Configurator CPU, panel silent:  %.2f %% of one core over %.1f s\n", quiet.cpuPercent,
                quiet.seconds);
    std::printf("Configurator CPU, port gone:     %.2f %% of one core over %.1f s\n", gone.cpuPercent,
                gone.seconds);
    return 0;
}
