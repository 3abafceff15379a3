// Figures of the network link, not a test: the answer latency through Debian's ser2net on loopback
// (raw TCP and RFC 2217) beside the direct pseudo-terminal, in one run, as the panel simulator measures
// it; and how soon the link is back after ser2net comes back.
//
//   ppkop-net-bench [--frames N] [--period MS] [--rounds N] [--reconnects N]
//
// Each latency run has a simulator of its own; the configurator's side is a link session in this
// process, as in ppkop-cli. The reconnect time counts from the moment the restarted ser2net accepts
// connections (its admin port answers) to the moment the session's port is connected again, and to the
// panel's next frame answered.
#include "link/link_session.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

using namespace ppkop;

namespace {

void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A failure ends the run through main(), so that the simulators and ser2net started so far are ended
// by their owners on the way out; never through exit(), which would leave them running.
struct BenchFailure {
    QString why;
};

[[noreturn]] void fail(const QString& why) {
    throw BenchFailure{why};
}

// The children running now, for a signal's handler to end: whatever ends this program (Ctrl+C, SIGTERM,
// a closed terminal), the simulators and ser2net it started end with it.
constexpr int MaxChildren = 8;
volatile sig_atomic_t children[MaxChildren] = {};

void endChildrenAndDie(int sig) {
    for (int i = 0; i < MaxChildren; ++i) {
        if (children[i] > 0) {
            ::kill(static_cast<pid_t>(children[i]), SIGKILL);
        }
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void rememberChild(qint64 pid) {
    for (int i = 0; i < MaxChildren; ++i) {
        if (children[i] == 0) {
            children[i] = static_cast<sig_atomic_t>(pid);
            return;
        }
    }
}

// A child started with this is ended by the handler above, and also by the kernel when this program dies
// in a way no handler sees (SIGKILL, a crash).
void endsWithUs(QProcess& child) {
    child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QObject::connect(&child, &QProcess::started, &child, [&child] { rememberChild(child.processId()); });
    QObject::connect(&child, &QProcess::stateChanged, &child, [](QProcess::ProcessState state) {
        if (state == QProcess::NotRunning) {
            for (int i = 0; i < MaxChildren; ++i) {
                if (children[i] > 0 && ::kill(static_cast<pid_t>(children[i]), 0) != 0) {
                    children[i] = 0; // gone: its number may be another process's soon
                }
            }
        }
    });
}

QString startSimulator(QProcess& sim, const QStringList& args) {
    endsWithUs(sim);
    sim.setProgram(QStringLiteral(PPKOP_SIM_PATH));
    sim.setArguments(args);
    sim.start();
    if (!sim.waitForStarted(5000)) {
        fail(QStringLiteral("the simulator did not start: ") + QStringLiteral(PPKOP_SIM_PATH));
    }
    for (int i = 0; i < 500 && !sim.canReadLine(); ++i) {
        sim.waitForReadyRead(10);
    }
    return QString::fromLocal8Bit(sim.readLine()).trimmed();
}

// Three ports nothing listens on, distinct: each is held until all three are chosen.
std::array<quint16, 3> freePorts() {
    QTcpServer s[3];
    std::array<quint16, 3> ports{};
    for (int i = 0; i < 3; ++i) {
        if (!s[i].listen(QHostAddress::LocalHost, 0)) {
            fail(QStringLiteral("no free port on 127.0.0.1"));
        }
        ports[static_cast<std::size_t>(i)] = s[i].serverPort();
    }
    return ports;
}

bool accepts(quint16 port) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    const bool ok = s.waitForConnected(200);
    s.abort();
    return ok;
}

// ser2net on 127.0.0.1 with a raw and an RFC 2217 accepter on `device`, and an admin accepter to tell
// when it is up without taking the line's one connection.
class Ser2net {
public:
    // `charDelay`: ser2net's own default, which holds what comes from the line for about two characters'
    // time before sending it on; the panel's line is set up without it (README).
    explicit Ser2net(const QString& device, bool charDelay = false) {
        const std::array<quint16, 3> ports = freePorts();
        raw = ports[0];
        telnet = ports[1];
        admin = ports[2];
        QFile f(dir_.filePath(QStringLiteral("ser2net.yaml")));
        const QString conf =
            QStringLiteral(
                "%YAML 1.1\n---\n"
                "connection: &raw\n  accepter: tcp,127.0.0.1,%1\n  enable: on\n  options:\n    "
                "max-connections: 1\n"
                "    chardelay: %5\n  connector: serialdev,%4,2400n81,local\n"
                "connection: &tel\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%2\n  enable: on\n  options:\n"
                "    max-connections: 1\n    chardelay: %5\n  connector: serialdev,%4,2400n81,local\n"
                "admin:\n  accepter: tcp,127.0.0.1,%3\n")
                .arg(raw)
                .arg(telnet)
                .arg(admin)
                .arg(device, charDelay ? QStringLiteral("true") : QStringLiteral("false"));
        const QByteArray bytes = conf.toUtf8();
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush()) {
            fail(QStringLiteral("cannot write ") + f.fileName() + QStringLiteral(": ") + f.errorString());
        }
        f.close();
    }
    ~Ser2net() { kill(); }
    // Starts it and returns once its admin port answers.
    void start() {
        endsWithUs(proc_);
        proc_.setProgram(QStringLiteral("ser2net"));
        proc_.setArguments({QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-c"),
                            dir_.filePath(QStringLiteral("ser2net.yaml")), QStringLiteral("-P"),
                            dir_.filePath(QStringLiteral("pid"))});
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.setStandardOutputFile(QProcess::nullDevice());
        proc_.start();
        if (!proc_.waitForStarted(5000)) {
            fail(QStringLiteral("ser2net did not start (apt-get install ser2net)"));
        }
    }
    bool up() const { return proc_.state() == QProcess::Running; }
    void kill() {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }
    quint16 raw = 0, telnet = 0, admin = 0;

private:
    QTemporaryDir dir_;
    QProcess proc_;
};

struct Latency {
    QString median, p99, answered;
};

Latency parseSummary(const QString& summary) {
    static const QRegularExpression re(
        QStringLiteral("медиана ([0-9.]+), p99 ([0-9.]+), наибольшая [0-9.]+ \\(ответов: ([0-9]+)\\)"));
    const QRegularExpressionMatch m = re.match(summary);
    if (!m.hasMatch()) {
        fail(QStringLiteral("no latency in the simulator's summary:\n") + summary);
    }
    return {m.captured(1), m.captured(2), m.captured(3)};
}

// Runs a link session on `device` until the simulator has sent its frames; the simulator's figures.
Latency runLatency(const QString& device, QProcess& sim) {
    PortMap ports;
    ports.setOverride(1, device);
    LinkSession link(ports);
    if (!link.OpenPort(2400)) {
        fail(QStringLiteral("cannot open ") + device + QStringLiteral(": ") +
             describeVerdict(link.lastOpenFailure()));
    }
    link.Timer1->start();
    while (sim.state() != QProcess::NotRunning) {
        wait(100);
    }
    link.Timer1->stop();
    link.ClosePort();
    return parseSummary(QString::fromLocal8Bit(sim.readAllStandardOutput()));
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * double(v.size() - 1) + 0.5)];
}

} // namespace

int run(QCoreApplication& app);

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        ::signal(sig, endChildrenAndDie);
    }
    try {
        return run(app);
    } catch (const BenchFailure& f) {
        std::fprintf(stderr, "ppkop-net-bench: %s\n", qPrintable(f.why));
        return 1;
    }
}

int run(QCoreApplication& app) {
    QCommandLineParser p;
    const QCommandLineOption frames(QStringLiteral("frames"),
                                    QStringLiteral("Frames per latency run (1200)."), QStringLiteral("N"),
                                    QStringLiteral("1200"));
    const QCommandLineOption period(QStringLiteral("period"),
                                    QStringLiteral("The panel's frame period, ms (47)."),
                                    QStringLiteral("MS"), QStringLiteral("47"));
    const QCommandLineOption reconnects(QStringLiteral("reconnects"),
                                        QStringLiteral("ser2net restarts to time (10)."), QStringLiteral("N"),
                                        QStringLiteral("10"));
    p.addHelpOption();
    const QCommandLineOption rounds(QStringLiteral("rounds"), QStringLiteral("Latency rounds (2)."),
                                    QStringLiteral("N"), QStringLiteral("2"));
    p.addOptions({frames, period, reconnects, rounds});
    p.process(app);
    const QStringList simArgs = {QStringLiteral("--period"),         p.value(period),
                                 QStringLiteral("--frames"),         p.value(frames),
                                 QStringLiteral("--answer-timeout"), QStringLiteral("1000")};

    std::printf("Answer latency, the panel's last byte to the answer's first byte, as the simulator measures "
                "it (%s frames every %s ms):\n",
                qPrintable(p.value(frames)), qPrintable(p.value(period)));
    const auto report = [](const char* what, const Latency& l) {
        std::printf("  %-34s median %5s ms, p99 %5s ms (%s answers)\n", what, qPrintable(l.median),
                    qPrintable(l.p99), qPrintable(l.answered));
    };
    const int roundCount = p.value(rounds).toInt();
    for (int round = 0; round < roundCount; ++round) { // interleaved, so that a busy moment hits every kind
        {
            QProcess sim;
            const QString pty = startSimulator(sim, simArgs);
            report("direct pseudo-terminal:", runLatency(pty, sim));
        }
        const struct {
            const char* what;
            bool rfc2217;
            bool charDelay;
        } kinds[] = {{"through ser2net, raw TCP:", false, false},
                     {"through ser2net, RFC 2217:", true, false},
                     {"ser2net's default chardelay, raw:", false, true}};
        for (const auto& kind : kinds) {
            QProcess sim;
            const QString pty = startSimulator(sim, simArgs);
            Ser2net s2n(pty, kind.charDelay);
            s2n.start();
            while (!accepts(s2n.admin)) {
                wait(5);
            }
            const QString url = kind.rfc2217 ? QStringLiteral("rfc2217://127.0.0.1:%1").arg(s2n.telnet)
                                             : QStringLiteral("tcp://127.0.0.1:%1").arg(s2n.raw);
            report(kind.what, runLatency(url, sim));
        }
    }

    // The reconnect: ser2net killed while the link runs, started again after a while.
    QProcess sim;
    const QString pty = startSimulator(sim, {QStringLiteral("--period"), p.value(period)});
    Ser2net s2n(pty);
    s2n.start();
    while (!accepts(s2n.admin)) {
        wait(5);
    }
    PortMap ports;
    ports.setOverride(1, QStringLiteral("tcp://127.0.0.1:%1").arg(s2n.raw));
    LinkSession link(ports);
    if (!link.OpenPort(2400)) {
        fail(QStringLiteral("cannot open the raw port: ") + describeVerdict(link.lastOpenFailure()));
    }
    link.Timer1->start();
    std::vector<double> connected, answering;
    for (int i = 0; i < p.value(reconnects).toInt(); ++i) {
        while (link.state() != LinkState::PanelAnswering) {
            wait(10);
        }
        s2n.kill();
        while (link.state() != LinkState::PortGone) {
            wait(10);
        }
        wait(1000 + 137 * i); // away a while, the retries backing off meanwhile
        s2n.start();
        while (!accepts(s2n.admin)) {
            QCoreApplication::processEvents();
        }
        QElapsedTimer t;
        t.start();
        while (link.state() == LinkState::PortGone) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        connected.push_back(double(t.nsecsElapsed()) / 1e6);
        while (link.state() != LinkState::PanelAnswering) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        answering.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    link.Timer1->stop();
    link.ClosePort();
    sim.kill();
    sim.waitForFinished(5000);
    std::printf("Reconnect after ser2net comes back (%zu restarts, from its listener's return):\n",
                connected.size());
    std::printf("  connected again:  median %6.1f ms, max %6.1f ms\n", percentile(connected, 0.5),
                percentile(connected, 1.0));
    std::printf("  panel answering:  median %6.1f ms, max %6.1f ms\n", percentile(answering, 0.5),
                percentile(answering, 1.0));
    return 0;
}
