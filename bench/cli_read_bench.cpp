// The time `ppkop-cli read` takes, from the program's start to the image on its output, against the
// panel simulator running as a process of its own. Not a test: a figure for the README.
//
// Every frame of the simulated panel is a data frame, one every `period` ms, so the bound a real line
// sets is the period (the program may open the port just after a frame went by) plus one 13-byte data
// frame at 2400 baud (130 bits, 54 ms). A pseudo-terminal has no baud rate, so the figure also shows
// what the program's own start costs; `ppkop-cli --version` is timed for that.
//
//   ppkop-cli-bench [--runs N] [--period MS]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Figures {
    double median = 0, min = 0, max = 0;
};

Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

// Milliseconds from starting ppkop-cli with `args` until its output holds `marker` (or it has ended,
// when the marker is empty); negative when it failed.
double timeRun(const QStringList& args, const QByteArray& marker) {
    QProcess p;
    p.setProgram(QStringLiteral(PPKOP_CLI_PATH));
    p.setArguments(args);
    QElapsedTimer clock;
    clock.start();
    p.start();
    QByteArray out;
    double at = -1;
    while (clock.elapsed() < 30000) {
        p.waitForReadyRead(5);
        out += p.readAllStandardOutput();
        if (!marker.isEmpty() && out.contains(marker)) {
            at = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
        if (p.state() == QProcess::NotRunning) {
            if (marker.isEmpty() && p.exitCode() == 0) {
                at = double(clock.nsecsElapsed()) / 1e6;
            }
            break;
        }
    }
    p.waitForFinished(30000);
    return at;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs (20)."),
                                        QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption periodOption(QStringLiteral("period"), QStringLiteral("Frame period, ms (100)."),
                                          QStringLiteral("MS"), QStringLiteral("100"));
    parser.addHelpOption();
    parser.addOptions({runsOption, periodOption});
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());
    const int period = std::max(1, parser.value(periodOption).toInt());

    QProcess sim;
    sim.setProgram(QStringLiteral(PPKOP_SIM_PATH));
    sim.setArguments({QStringLiteral("--period"), QString::number(period), QStringLiteral("--data-every"),
                      QStringLiteral("1")});
    sim.start();
    if (!sim.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start the simulator\n");
        return 1;
    }
    for (int i = 0; i < 500 && !sim.canReadLine(); ++i) {
        sim.waitForReadyRead(10);
    }
    const QString slave = QString::fromLocal8Bit(sim.readLine()).trimmed();
    if (slave.isEmpty()) {
        std::fprintf(stderr, "the simulator named no terminal\n");
        return 1;
    }

    std::vector<double> reads;
    std::vector<double> starts;
    for (int i = 0; i < runs; ++i) {
        const double read =
            timeRun({QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("1=") + slave}, "\n");
        const double start = timeRun({QStringLiteral("--version")}, QByteArray());
        if (read < 0 || start < 0) {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            return 1;
        }
        reads.push_back(read);
        starts.push_back(start);
    }
    sim.terminate();
    sim.waitForFinished(5000);

    const double frameMs = 13 * 10 * 1000.0 / 2400;
    const Figures r = figures(reads);
    const Figures s = figures(starts);
    std::printf("ppkop-cli read, start to image printed: median %.1f ms (min %.1f, max %.1f) over %d runs\n",
                r.median, r.min, r.max, runs);
    std::printf("bound of a real line: frame period %d ms + 13-byte frame at 2400 baud %.1f ms = %.1f ms\n",
                period, frameMs, period + frameMs);
    std::printf("ppkop-cli --version, start to exit: median %.1f ms (min %.1f, max %.1f)\n", s.median, s.min,
                s.max);
    return 0;
}
