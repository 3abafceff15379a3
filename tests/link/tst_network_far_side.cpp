// The network port against far sides that misbehave, played by a converter of the test's own on
// 127.0.0.1 in a thread of its own (so that it floods while the port is busy): Telnet requests and
// commands without end, bytes beyond any panel's rate, a far side that never reads, one that turns an
// option on and off. Each is dropped with its own verdict and connected to again, as after a drop.
//
// And a far side that stops acknowledging without a word (power lost, cable cut): in a private network
// namespace of the test, where the loopback alone exists and its traffic can be dropped, the port finds
// the dead connection by itself and connects again once the far side is back. Needs root (to make the
// namespace and drop the traffic); skipped otherwise.
#include "link/network_port.h"
#include "link/port_check.h"
#include "link/telnet_codec.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <vector>
#include <unistd.h>

using namespace ppkop;
namespace tn = ppkop::telnet;

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// What an access server says to agree to everything the port offers and to confirm the panel's line,
// without waiting to be asked: the port takes it in order once it has asked.
QByteArray agreement() {
    QByteArray out = hex("fffd2c fffd00 fffb00 fffd03 fffb03");
    for (const tn::ComPortSetting& s : tn::lineSettings(2400)) {
        out += tn::comPortCommand(s.command + tn::comport::ServerOffset, s.value);
    }
    return out;
}

// The converter. The first connection misbehaves as told; every later one is a converter that behaves
// (after holding off for a second, so that the first one's verdict can be seen), reading what comes.
class Converter {
public:
    enum class Mode {
        Behaves,         // every connection
        FloodAfterOpen,  // agrees, then writes `pattern` without end and reads nothing
        FloodAtOnce,     // writes `pattern` without end from the accept on
        SayOnce,         // agrees, then writes `pattern` once and reads what comes
        NeverReads,      // agrees, then neither reads nor writes
    };

    Converter(bool telnet, Mode mode, QByteArray pattern)
        : telnet_(telnet), mode_(mode), pattern_(std::move(pattern)) {}
    ~Converter() { stop(); }

    bool start() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
            return false;
        }
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
        return true;
    }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        for (std::thread& w : workers_) {
            w.join();
        }
        workers_.clear();
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    QString address() const {
        return QStringLiteral("%1://127.0.0.1:%2").arg(telnet_ ? "rfc2217" : "tcp").arg(port_);
    }
    int connections() const { return connections_; }

private:
    // Sleeps up to `ms`, false when the converter is being stopped.
    bool pause(int ms) {
        for (int i = 0; i < ms / 10; ++i) {
            if (stopping_) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !stopping_;
    }
    // Whether the port has gone (closed or reset), without reading what it wrote.
    static bool gone(int c) {
        pollfd p{c, POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }
    bool sendAll(int c, const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size() && !stopping_) {
            const ssize_t n = ::send(c, bytes.constData() + done, static_cast<size_t>(bytes.size() - done),
                                     MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            }
            done += n > 0 ? n : 0;
        }
        return !stopping_;
    }
    void behave(int c) {
        if (telnet_ && !sendAll(c, agreement())) {
            return;
        }
        char sink[4096];
        while (!stopping_) {
            pollfd p{c, POLLIN, 100};
            if (::poll(&p, 1, 100) > 0 && ::recv(c, sink, sizeof sink, 0) <= 0) {
                return;
            }
        }
    }
    void misbehave(int c) {
        if (mode_ != Mode::FloodAtOnce && telnet_ && !sendAll(c, agreement())) {
            return;
        }
        if (mode_ != Mode::FloodAtOnce && !pause(300)) { // the port has opened meanwhile
            return;
        }
        switch (mode_) {
        case Mode::FloodAfterOpen:
        case Mode::FloodAtOnce: {
            QByteArray chunk;
            while (chunk.size() < 60 * 1024) {
                chunk += pattern_;
            }
            timeval t{0, 100 * 1000};
            ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
            QElapsedTimer clock;
            clock.start();
            // Ten seconds at most, as the flood that found this; the port ends it much earlier.
            while (!stopping_ && !gone(c) && clock.elapsed() < 10000) {
                if (::send(c, chunk.constData(), static_cast<size_t>(chunk.size()), MSG_NOSIGNAL) < 0 &&
                    errno != EAGAIN && errno != EINTR) {
                    return;
                }
            }
            return;
        }
        case Mode::SayOnce:
            if (sendAll(c, pattern_)) {
                behave(c);
            }
            return;
        case Mode::NeverReads:
            while (!stopping_ && !gone(c)) {
                pause(20);
            }
            return;
        case Mode::Behaves:
            return;
        }
    }
    void run() {
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) {
                continue;
            }
            const int n = ++connections_;
            // Each connection on its own: one that the port has given up on for dead may linger here.
            workers_.emplace_back([this, c, n] {
                if (mode_ == Mode::Behaves) {
                    behave(c);
                } else if (n == 1) {
                    misbehave(c);
                } else if (pause(1000)) {
                    behave(c);
                }
                ::close(c);
            });
        }
    }

    bool telnet_;
    Mode mode_;
    QByteArray pattern_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    std::vector<std::thread> workers_; // touched by the accepting thread only, until stop()
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
};

constexpr int Generous = 20000; // ms

// Comes back by itself: reopen() says true once.
bool cameBack(NetworkPort& port) {
    bool back = false;
    return QTest::qWaitFor([&] { return back || (back = port.reopen()); }, Generous);
}

bool runCommand(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

Q_DECLARE_METATYPE(Converter::Mode)

class TestNetworkFarSide : public QObject {
    Q_OBJECT
private slots:
    void misbehavingFarSide_data();
    void misbehavingFarSide();
    void neverReads();
    void deadPeerFound();
    void deadPeerInNamespace();
};

void TestNetworkFarSide::misbehavingFarSide_data() {
    QTest::addColumn<bool>("telnet");
    QTest::addColumn<Converter::Mode>("mode");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("how");
    using M = Converter::Mode;
    const QString bytes = QStringLiteral("больше 65536 байт за секунду");
    const QString requests = QStringLiteral("больше 64 запросов Telnet");
    // Each DO of an unwanted option once had its own WONT, piling up unread.
    QTest::newRow("DO 99 without end") << true << M::FloodAfterOpen << hex("fffd63") << true << bytes;
    QTest::newRow("WILL 99 without end") << true << M::FloodAfterOpen << hex("fffb63") << true << bytes;
    QTest::newRow("NOP without end") << true << M::FloodAfterOpen << hex("fff1") << true << bytes;
    QTest::newRow("subnegotiations without end")
        << true << M::FloodAfterOpen << hex("fffa2c6b00fff0") << true << bytes;
    QTest::newRow("line bytes without end, RFC 2217")
        << true << M::FloodAfterOpen << hex("ffff 00 00 ffff") << true << bytes;
    QTest::newRow("raw bytes without end") << false << M::FloodAfterOpen << hex("fff1") << true << bytes;
    // The opening itself is flooded: it fails at once, not at the end of its time.
    QTest::newRow("NOP from the accept on") << true << M::FloodAtOnce << hex("fff1") << false << bytes;
    // (Noise without a frame's first byte, so that the settling goes on until the bound.)
    QTest::newRow("raw noise from the accept on") << false << M::FloodAtOnce << hex("5aa5") << false << bytes;
    // Each turn changes the option's state and is answered: a few hundred turns are no converter's.
    QTest::newRow("BINARY turned on and off")
        << true << M::SayOnce << hex("fffb00 fffc00").repeated(100) << true << requests;
    QTest::newRow("our BINARY turned off and on")
        << true << M::SayOnce << hex("fffe00 fffd00").repeated(100) << true << requests;
}

void TestNetworkFarSide::misbehavingFarSide() {
    QFETCH(bool, telnet);
    QFETCH(Converter::Mode, mode);
    QFETCH(QByteArray, pattern);
    QFETCH(bool, opens);
    QFETCH(QString, how);

    Converter far(telnet, mode, pattern);
    QVERIFY(far.start());
    NetworkPort port;
    QCOMPARE(port.open(far.address(), LineSettings{}), opens);
    if (opens) {
        // Dropped while open: a port that hung up, as when the far side closes.
        QTRY_VERIFY_WITH_TIMEOUT(port.hungUp(), Generous);
    }
    QVERIFY(port.failureVerdict());
    QCOMPARE(port.failureVerdict()->kind, PortVerdictKind::NetMisbehaving);
    QVERIFY2(port.failureVerdict()->message.contains(how), qPrintable(port.failureVerdict()->message));
    QCOMPARE(shortVerdict(*port.failureVerdict()), QStringLiteral("преобразователь ведёт себя неправильно"));
    QVERIFY(describeVerdict(*port.failureVerdict()).contains(how));
    if (!opens) {
        return;
    }
    // Connected again by itself, to a converter that now behaves.
    QVERIFY(cameBack(port));
    QVERIFY(port.isOpen());
    QVERIFY(far.connections() >= 2);
}

// A far side that takes nothing of what is written: what waits to be sent stays bounded, and the far
// side is dropped and connected to again.
void TestNetworkFarSide::neverReads() {
    Converter far(true, Converter::Mode::NeverReads, {});
    QVERIFY(far.start());
    NetworkPort port;
    QVERIFY2(port.open(far.address(), LineSettings{}), qPrintable(port.errorString()));
    const QByteArray frame(4096, '\x5a');
    qint64 written = 0;
    while (!port.hungUp() && written < 512LL * 1024 * 1024) {
        port.writeFrame(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                        static_cast<std::size_t>(frame.size()));
        written += frame.size();
    }
    QVERIFY2(port.hungUp(), qPrintable(QStringLiteral("%1 bytes written").arg(written)));
    QCOMPARE(port.failureVerdict()->kind, PortVerdictKind::NetMisbehaving);
    QCOMPARE(port.failureVerdict()->message, QStringLiteral("не читает то, что ему пишут"));
    QVERIFY(cameBack(port));
}

// Runs deadPeerInNamespace in a private network namespace: a copy of this program under `unshare -n`.
void TestNetworkFarSide::deadPeerFound() {
    if (qEnvironmentVariableIsSet("PPKOP_IN_NETNS")) {
        QSKIP("inside the namespace");
    }
    if (::geteuid() != 0) {
        QSKIP("needs root: a network namespace of its own, and traffic dropped there");
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PPKOP_IN_NETNS"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("--"),
                                            QCoreApplication::applicationFilePath(),
                                            QStringLiteral("deadPeerInNamespace")});
    QVERIFY2(child.waitForFinished(90000), "the namespace's test did not end");
    const QString out = QString::fromLocal8Bit(child.readAll());
    if (out.contains(QLatin1String("SKIP   : TestNetworkFarSide::deadPeerInNamespace"))) {
        QSKIP(qPrintable(QStringLiteral("in the namespace: ") + out.section(QLatin1String("SKIP   : "), 1).section(
                                                                    QLatin1Char('\n'), 0, 0)));
    }
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("PASS   : TestNetworkFarSide::deadPeerInNamespace")), qPrintable(out));
    qInfo().noquote() << out.section(QLatin1String("dead peer found after"), 1).section(QLatin1Char('\n'), 0, 0)
                             .prepend(QStringLiteral("dead peer found after"));
}

void TestNetworkFarSide::deadPeerInNamespace() {
    if (!qEnvironmentVariableIsSet("PPKOP_IN_NETNS")) {
        QSKIP("runs inside deadPeerFound's namespace only");
    }
    QVERIFY(runCommand(QStringLiteral("ip"), {"link", "set", "lo", "up"}));
    Converter far(true, Converter::Mode::Behaves, {});
    QVERIFY(far.start());
    NetworkPort port;
    QVERIFY2(port.open(far.address(), LineSettings{}), qPrintable(port.errorString()));

    // From now on nothing on the loopback arrives: the far side neither answers nor closes.
    const QStringList drop[] = {{"qdisc", "add", "dev", "lo", "root", "netem", "loss", "100%"},
                                {"qdisc", "add", "dev", "lo", "root", "blackhole"}};
    if (!runCommand(QStringLiteral("tc"), drop[0]) && !runCommand(QStringLiteral("tc"), drop[1])) {
        QSKIP("tc cannot drop the loopback's traffic here (neither netem nor blackhole)");
    }
    QElapsedTimer clock;
    clock.start();
    // Found by the socket's keep-alive within NetworkPort::DeadPeerMs and a few probes; the system's
    // own timings would take hours. The bound only catches those.
    QTRY_VERIFY_WITH_TIMEOUT(port.hungUp(), 45000);
    qInfo("dead peer found after %lld ms", static_cast<long long>(clock.elapsed()));
    QVERIFY(port.failureVerdict());
    QVERIFY(!port.isOpen());

    // The far side is back: connected again by itself.
    QVERIFY(runCommand(QStringLiteral("tc"), {"qdisc", "del", "dev", "lo", "root"}));
    QVERIFY(cameBack(port));
    QVERIFY(far.connections() >= 2);
}

QTEST_GUILESS_MAIN(TestNetworkFarSide)
#include "tst_network_far_side.moc"
