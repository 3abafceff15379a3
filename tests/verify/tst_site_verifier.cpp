// The check of many sites' panels against their records, against panels of the test's own: raw-TCP
// converters in this process, each serving one simulated panel's frames, and the pseudo-terminal
// simulator on a COM number. The far sides count what the engine does to them: connections open at
// once, bytes written to a panel (never any).
#include "book/journal_chain.h"
#include "link/link_frames.h"
#include "link/port_check.h"
#include "sim/panel_model.h"
#include "sim/panel_simulator.h"
#include "verify/site_verifier.h"
#include "verify/verify_texts.h"
#include "ser2net_fixture.h"
#include "silent_listener.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

using namespace ppkop;
using namespace ppkop::verify;

Q_DECLARE_METATYPE(ppkop::verify::Verdict)

namespace {

// A raw-TCP converter with a panel behind it. The panel is the master of its line: once a client is
// connected it sends poll and data frames at its pace, whatever comes back.
class Converter : public QObject {
public:
    enum class Behaviour {
        Panel,        // frames from the start
        Silent,       // the connection is taken, nothing ever comes
        Garbled,      // bytes come, never a whole data frame
        ClosesAtOnce, // takes the connection and closes it after a moment, like a busy converter
    };

    Converter(Behaviour behaviour, const LinkImage& image = sim::FactoryImage, int variant = 1, int firstFrameMs = 0)
        : behaviour_(behaviour), firstFrameMs_(firstFrameMs) {
        panel_.setVariant(variant);
        panel_.setImage(image);
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                serve(s);
            }
        });
    }

    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(server_.serverPort()); }
    int connectionsNow() const { return connected_; }
    int connectionsPeak() const { return peak_; }
    int connectionsMade() const { return made_; }
    qint64 bytesWrittenToPanel() const { return received_; }

    void takeOneClientOnly() { oneClient_ = true; }
    int clientsTurnedAway() const { return turnedAway_; }

    // Shared by several converters: connections open at once across all of them.
    void countInto(int* now, int* peak) {
        sharedNow_ = now;
        sharedPeak_ = peak;
    }

private:
    void serve(QTcpSocket* s) {
        if (oneClient_ && connected_ > 0) {
            // A converter's line takes one client: the next is told so and dropped.
            s->write("Port already in use\r\n");
            s->disconnectFromHost();
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            ++turnedAway_;
            return;
        }
        ++made_;
        ++connected_;
        peak_ = std::max(peak_, connected_);
        if (sharedNow_) {
            ++*sharedNow_;
            *sharedPeak_ = std::max(*sharedPeak_, *sharedNow_);
        }
        connect(s, &QTcpSocket::readyRead, s, [this, s] { received_ += s->readAll().size(); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            --connected_;
            if (sharedNow_) {
                --*sharedNow_;
            }
            s->deleteLater();
        });
        if (behaviour_ == Behaviour::Silent) {
            return;
        }
        if (behaviour_ == Behaviour::ClosesAtOnce) {
            QTimer::singleShot(300, s, [s] { s->disconnectFromHost(); });
            return;
        }
        auto* pace = new QTimer(s);
        pace->setInterval(30);
        auto turn = std::make_shared<int>(0);
        connect(pace, &QTimer::timeout, s, [this, s, turn] {
            LinkFrame f;
            if (behaviour_ == Behaviour::Garbled) {
                f = panel_.dataFrame(0);
                f.bytes[static_cast<std::size_t>(f.size - 1)] ^= 0x5A; // a wrong check byte
            } else {
                f = (++*turn % 2 == 0) ? panel_.dataFrame(0) : panel_.pollFrame();
            }
            s->write(reinterpret_cast<const char*>(f.data()), f.size);
        });
        QTimer::singleShot(firstFrameMs_, pace, [pace] { pace->start(); });
    }

    Behaviour behaviour_;
    int firstFrameMs_;
    sim::PanelModel panel_;
    QTcpServer server_;
    int connected_ = 0;
    int peak_ = 0;
    int made_ = 0;
    qint64 received_ = 0;
    int* sharedNow_ = nullptr;
    int* sharedPeak_ = nullptr;
    bool oneClient_ = false;
    int turnedAway_ = 0;
};

// A port on loopback that nobody listens on.
QString refusedAddress() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    const quint16 port = s.serverPort();
    s.close();
    return QStringLiteral("tcp://127.0.0.1:%1").arg(port);
}

VerifyTarget target(qint64 id, const QString& address, const LinkImage& expected = sim::FactoryImage,
                    Expectation from = Expectation::Installed, int variant = 1) {
    VerifyTarget t;
    t.siteId = id;
    t.name = QStringLiteral("Объект %1").arg(id);
    t.panelAddress = address;
    t.expectation = from;
    t.expected = expected;
    t.variant = variant;
    return t;
}

LinkImage changed(LinkImage image, std::size_t byte, std::uint8_t bits) {
    image[byte] ^= bits;
    return image;
}

// Runs the engine to its end; false when it did not end within `ms`.
bool runToEnd(SiteVerifier& v, std::vector<VerifyTarget> targets, SiteVerifier::Options o, int ms = 30000) {
    QSignalSpy finished(&v, &SiteVerifier::finished);
    v.start(std::move(targets), o);
    return finished.wait(ms) && finished.count() == 1 && !v.running();
}

const VerifyResult* resultOf(const SiteVerifier& v, qint64 siteId) {
    for (const VerifyResult& r : v.results()) {
        if (r.siteId == siteId) {
            return &r;
        }
    }
    return nullptr;
}

} // namespace

class TestSiteVerifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<VerifyResult>(); }

    // Every kind of site in one run: what each gets, the progress told as it goes, and the panels that
    // were reached never received a byte.
    void eachSiteGetsItsVerdict() {
        const LinkImage other = changed(sim::FactoryImage, 0, 0x01);
        Converter matching(Converter::Behaviour::Panel);
        Converter differing(Converter::Behaviour::Panel, other);
        Converter silent(Converter::Behaviour::Silent);
        Converter garbled(Converter::Behaviour::Garbled);
        Converter closing(Converter::Behaviour::ClosesAtOnce);
        Converter variant0(Converter::Behaviour::Panel, sim::FactoryImage, 0);
        Converter unknown(Converter::Behaviour::Panel, other);
        Converter lastImage(Converter::Behaviour::Panel, other);

        // The pseudo-terminal simulator on COM7, and COM8 "held by the caller's link".
        sim::PanelSimOptions so;
        so.periodMs = 40;
        so.answerTimeoutMs = 5000;
        sim::PanelSimulator com(so);
        QVERIFY2(com.isValid(), qPrintable(com.errorString()));
        com.start();
        PortMap ports;
        ports.setOverride(7, com.slavePath());
        ports.setOverride(8, com.slavePath());

        const QString refused = refusedAddress();
        SilentListener nobody; // a host that never answers the connection
        QVERIFY(nobody.full);
        std::vector<VerifyTarget> targets = {
            target(1, matching.address()),
            target(2, differing.address()),
            target(3, silent.address()),
            target(4, garbled.address()),
            target(5, closing.address()),
            target(6, refused),
            target(7, QString()),
            target(8, QStringLiteral("  ")),
            target(9, QStringLiteral("ttyS0")),
            target(10, QStringLiteral("com7")),
            target(11, QStringLiteral("COM8")),
            target(12, variant0.address(), changed(sim::FactoryImage, 6, 0xFF), Expectation::Installed, 1),
            target(13, unknown.address(), sim::FactoryImage, Expectation::None),
            target(14, lastImage.address(), other, Expectation::LastPanelImage),
            target(15, QStringLiteral("tcp://127.0.0.1:%1").arg(nobody.port)),
        };

        SiteVerifier v(ports);
        v.setBusyPorts({QStringLiteral("COM8")});
        QSignalSpy done(&v, &SiteVerifier::siteDone);
        QSignalSpy progress(&v, &SiteVerifier::progress);
        QVERIFY(runToEnd(v, targets, {.jobs = 32, .timeoutMs = 1500}));

        QCOMPARE(v.results().size(), targets.size());
        QCOMPARE(done.count(), static_cast<int>(targets.size()));
        struct Want {
            qint64 site;
            Verdict verdict;
            QString reason; // exact, or empty to check apart
        };
        PortVerdict refusedVerdict;
        refusedVerdict.kind = PortVerdictKind::NetRefused;
        PortVerdict noAnswerVerdict;
        noAnswerVerdict.kind = PortVerdictKind::NetNoAnswer;
        noAnswerVerdict.timeoutSeconds = 2; // the site's time, not the port's own longer one
        PortVerdict closedVerdict;
        closedVerdict.kind = PortVerdictKind::NetClosed;
        const std::vector<Want> wants = {
            {1, Verdict::Matches, {}},
            {2, Verdict::Differs, {}},
            {3, Verdict::Unreachable, texts::VerifyPanelSilent.arg(2)},
            {4, Verdict::Unreachable, texts::VerifyNoDataFrame.arg(2)},
            {5, Verdict::Unreachable, describeVerdict(closedVerdict)},
            {6, Verdict::Unreachable, describeVerdict(refusedVerdict)},
            {7, Verdict::NoAddress, {}},
            {8, Verdict::NoAddress, {}},
            {9, Verdict::Unreachable, texts::VerifyBadAddress.arg(QStringLiteral("ttyS0"))},
            {10, Verdict::Matches, {}},
            {11, Verdict::Skipped, texts::VerifyPortBusy.arg(QStringLiteral("COM8"))},
            // A variant-0 panel holds no byte 6: the expectation's differs only there, so it matches.
            {12, Verdict::Matches, {}},
            {13, Verdict::NothingToCompare, {}},
            {14, Verdict::Matches, {}},
            {15, Verdict::Unreachable, describeVerdict(noAnswerVerdict)},
        };
        for (const Want& w : wants) {
            const VerifyResult* r = resultOf(v, w.site);
            QVERIFY2(r, qPrintable(QString::number(w.site)));
            QVERIFY2(r->verdict == w.verdict,
                     qPrintable(QStringLiteral("site %1: %2 (%3)").arg(w.site).arg(verdictKey(r->verdict), r->reason)));
            QCOMPARE(r->name, QStringLiteral("Объект %1").arg(w.site));
            if (!w.reason.isEmpty()) {
                QCOMPARE(r->reason, w.reason);
            }
        }
        // The differing panel's options, expectation → panel, as the journal names them.
        const VerifyResult* d = resultOf(v, 2);
        QVERIFY(!d->changes.empty());
        QCOMPARE(d->changes, book::optionChanges(sim::FactoryImage, other, 1));
        QCOMPARE(d->panelImage, std::optional<ImageBytes>(other));
        QCOMPARE(d->panelVariant, 1);
        QVERIFY(resultOf(v, 1)->changes.empty());
        // What the panel of variant 0 and the one compared with nothing reported.
        QCOMPARE(resultOf(v, 12)->panelVariant, 0);
        QCOMPARE(resultOf(v, 13)->panelImage, std::optional<ImageBytes>(other));
        QCOMPARE(resultOf(v, 14)->expectation, Expectation::LastPanelImage);
        QVERIFY(!resultOf(v, 6)->portVerdict || resultOf(v, 6)->portVerdict->kind == PortVerdictKind::NetRefused);

        // Progress: one step a site, the last with the whole run's figures.
        QCOMPARE(progress.count(), static_cast<int>(targets.size()));
        const QList<QVariant> last = progress.last();
        QCOMPARE(last.at(0).toInt(), static_cast<int>(targets.size()));
        QCOMPARE(last.at(1).toInt(), static_cast<int>(targets.size()));
        QCOMPARE(last.at(2).toInt(), 1); // differing
        QCOMPARE(last.at(3).toInt(), 6); // unreachable: silent, garbled, closing, refused, bad address, no answer
        for (int i = 0; i < progress.count(); ++i) {
            QCOMPARE(progress.at(i).at(0).toInt(), i + 1);
        }

        // Nothing was written to any panel, and every connection is closed again.
        for (const Converter* c : {&matching, &differing, &silent, &garbled, &closing, &variant0, &unknown, &lastImage}) {
            QCOMPARE(c->bytesWrittenToPanel(), qint64(0));
            QTRY_COMPARE(c->connectionsNow(), 0);
        }
        QCOMPARE(com.received(), QByteArray());
        QCOMPARE(v.linksOpen(), 0);
    }

    // Never more than `jobs` panels connected at once, and that many while enough are waiting.
    void jobsLimitHonoured_data() {
        QTest::addColumn<int>("jobs");
        QTest::newRow("one") << 1;
        QTest::newRow("three") << 3;
        QTest::newRow("more than the sites") << 50;
    }
    void jobsLimitHonoured() {
        QFETCH(int, jobs);
        constexpr int Sites = 9;
        int now = 0;
        int peak = 0;
        std::vector<std::unique_ptr<Converter>> farm;
        std::vector<VerifyTarget> targets;
        for (int i = 0; i < Sites; ++i) {
            // Each panel keeps its connection a while before its first frame.
            farm.push_back(std::make_unique<Converter>(Converter::Behaviour::Panel, sim::FactoryImage, 1, 250));
            farm.back()->countInto(&now, &peak);
            targets.push_back(target(i + 1, farm.back()->address()));
        }
        SiteVerifier v;
        int peakSeen = 0;
        connect(&v, &SiteVerifier::siteDone, this, [&] { peakSeen = std::max(peakSeen, v.linksOpen() + 1); });
        QVERIFY(runToEnd(v, targets, {.jobs = jobs, .timeoutMs = 5000}));
        for (const VerifyResult& r : v.results()) {
            QVERIFY2(r.verdict == Verdict::Matches, qPrintable(r.reason));
        }
        QCOMPARE(peak, std::min(jobs, Sites));
        QVERIFY(peakSeen <= jobs);
        for (const auto& c : farm) {
            QCOMPARE(c->connectionsMade(), 1);
            QCOMPARE(c->bytesWrittenToPanel(), qint64(0));
        }
    }

    // Sites whose panels share one address (the same converter, however it is written) are reached one
    // after the other: the engine never turns itself away.
    void sitesSharingAPanelWaitForEachOther() {
        Converter shared(Converter::Behaviour::Panel, sim::FactoryImage, 1, 200);
        shared.takeOneClientOnly();
        Converter alone(Converter::Behaviour::Panel);
        QString upper = shared.address();
        upper.replace(QStringLiteral("tcp://"), QStringLiteral("TCP://"));
        SiteVerifier v;
        QVERIFY(runToEnd(v, {target(1, shared.address()), target(2, upper), target(3, alone.address())},
                         {.jobs = 8, .timeoutMs = 5000}));
        for (const VerifyResult& r : v.results()) {
            QVERIFY2(r.verdict == Verdict::Matches, qPrintable(QString::number(r.siteId) + QLatin1Char(' ') + r.reason));
        }
        QCOMPARE(v.results().size(), std::size_t{3});
        QCOMPARE(shared.connectionsMade(), 2);
        QCOMPARE(shared.connectionsPeak(), 1);
        QCOMPARE(shared.clientsTurnedAway(), 0);
    }

    // Cancel in the middle: the open links end at once, the sites done so far are the results, no
    // further panel is reached.
    void cancelMidRun() {
        Converter fast1(Converter::Behaviour::Panel);
        Converter fast2(Converter::Behaviour::Panel);
        std::vector<std::unique_ptr<Converter>> silent;
        std::vector<VerifyTarget> targets = {target(1, fast1.address()), target(2, fast2.address())};
        for (int i = 0; i < 5; ++i) {
            silent.push_back(std::make_unique<Converter>(Converter::Behaviour::Silent));
            targets.push_back(target(10 + i, silent.back()->address()));
        }
        SiteVerifier v;
        QSignalSpy finished(&v, &SiteVerifier::finished);
        connect(&v, &SiteVerifier::siteDone, this, [&] {
            if (v.results().size() == 2) {
                v.cancel();
            }
        });
        v.start(targets, {.jobs = 4, .timeoutMs = 20000});
        // Well before any silent panel's timeout.
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.count(), 1);
        QVERIFY(v.cancelled());
        QVERIFY(!v.running());
        QCOMPARE(v.results().size(), std::size_t{2});
        QCOMPARE(v.linksOpen(), 0);
        int reached = 0;
        for (const auto& c : silent) {
            QTRY_COMPARE(c->connectionsNow(), 0);
            reached += c->connectionsMade();
        }
        QVERIFY(reached <= 4); // the jobs open when the first two ended; the fifth never
        QTest::qWait(300);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(silent.back()->connectionsMade(), 0);
    }

    // Behind Debian's ser2net, raw and with the COM port option (its Telnet goes to ser2net, never onto
    // the line): the panel's image is taken, and the panel's line carries nothing from the engine.
    void throughSer2net_data() {
        QTest::addColumn<bool>("rfc2217");
        QTest::newRow("tcp://") << false;
        QTest::newRow("rfc2217://") << true;
    }
    void throughSer2net() {
        QFETCH(bool, rfc2217);
        QVERIFY2(!Ser2netFixture::program().isEmpty(), "ser2net is not installed (Debian's package ser2net)");
        sim::PanelSimOptions so;
        so.image = changed(sim::FactoryImage, 2, 0x10);
        so.periodMs = 40;
        so.answerTimeoutMs = 5000;
        sim::PanelSimulator panel(so);
        QVERIFY2(panel.isValid(), qPrintable(panel.errorString()));
        Ser2netFixture ser2net(panel.slavePath());
        QVERIFY2(ser2net.start(), qPrintable(ser2net.errorString()));
        panel.start();
        const QString address = rfc2217 ? ser2net.rfc2217Address() : ser2net.rawAddress();

        SiteVerifier v;
        QVERIFY(runToEnd(v, {target(1, address), target(2, address, so.image)}, {.jobs = 1, .timeoutMs = 8000}));
        QCOMPARE(v.results().size(), std::size_t{2});
        const VerifyResult* differs = resultOf(v, 1);
        QVERIFY2(differs->verdict == Verdict::Differs, qPrintable(differs->reason));
        QCOMPARE(differs->changes, book::optionChanges(sim::FactoryImage, so.image, 1));
        const VerifyResult* matches = resultOf(v, 2);
        QVERIFY2(matches->verdict == Verdict::Matches, qPrintable(matches->reason));
        QCOMPARE(panel.received(), QByteArray());
    }

    // Many panels at once, some silent and some changed: every result right, none else.
    void manyPanels() {
        constexpr int Panels = 200;
        const LinkImage other = changed(sim::FactoryImage, 1, 0x04);
        int now = 0;
        int peak = 0;
        std::vector<std::unique_ptr<Converter>> farm;
        std::vector<VerifyTarget> targets;
        for (int i = 0; i < Panels; ++i) {
            const bool silent = i % 20 == 7;
            const bool differs = i % 20 == 13;
            farm.push_back(std::make_unique<Converter>(silent ? Converter::Behaviour::Silent
                                                              : Converter::Behaviour::Panel,
                                                       differs ? other : sim::FactoryImage));
            farm.back()->countInto(&now, &peak);
            targets.push_back(target(i, farm.back()->address()));
        }
        SiteVerifier v;
        QVERIFY(runToEnd(v, targets, {.jobs = 50, .timeoutMs = 2000}, 60000));
        QCOMPARE(v.results().size(), std::size_t{Panels});
        int wrong = 0;
        for (const VerifyResult& r : v.results()) {
            const Verdict want = r.siteId % 20 == 7    ? Verdict::Unreachable
                                 : r.siteId % 20 == 13 ? Verdict::Differs
                                                       : Verdict::Matches;
            if (r.verdict != want) {
                ++wrong;
                qWarning() << r.siteId << verdictKey(r.verdict) << r.reason;
            }
        }
        QCOMPARE(wrong, 0);
        QVERIFY(peak <= 50);
        for (const auto& c : farm) {
            QCOMPARE(c->bytesWrittenToPanel(), qint64(0));
        }
    }

    // A second start while a run goes on: the first one's end is told at once and its links go; the
    // second run is whole, with one end of its own.
    void startAgainWhileRunning() {
        Converter silent(Converter::Behaviour::Silent);
        Converter panel(Converter::Behaviour::Panel);
        SiteVerifier v;
        QSignalSpy finished(&v, &SiteVerifier::finished);
        v.start({target(1, silent.address())}, {.jobs = 1, .timeoutMs = 20000});
        QTRY_COMPARE(silent.connectionsNow(), 1);
        v.start({target(2, panel.address())}, {.jobs = 1, .timeoutMs = 5000});
        QCOMPARE(finished.count(), 1);
        QVERIFY(v.running());
        QVERIFY(finished.wait(10000));
        QTest::qWait(100);
        QCOMPARE(finished.count(), 2);
        QCOMPARE(v.results().size(), std::size_t{1});
        QCOMPARE(v.results().front().siteId, qint64(2));
        QCOMPARE(v.results().front().verdict, Verdict::Matches);
        QTRY_COMPARE(silent.connectionsNow(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSiteVerifier)
#include "tst_site_verifier.moc"
