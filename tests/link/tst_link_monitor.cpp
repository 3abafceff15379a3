// The link's counters, latency and trace: against the panel simulator with garbage, bad frames and a
// change of firmware variant, where the session's figures must agree with the simulator's own; and
// the trace ring and latency window on their own.
#include "link/link_monitor.h"
#include "link/link_session.h"
#include "scoped_current_dir.h"
#include "sim/panel_simulator.h"

#include <QRegularExpression>
#include <QTest>

using namespace ppkop;
using namespace ppkop::sim;

namespace {

QByteArray entryBytes(const TraceEntry& e) {
    return QByteArray(reinterpret_cast<const char*>(e.bytes.data()), e.shown);
}

} // namespace

class TestLinkMonitor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void figuresAgreeWithTheSimulator();
    void traceKeepsTheLatestThousand();
    void latencyOverTheLastHundredFrames();
};

void TestLinkMonitor::figuresAgreeWithTheSimulator() {
    ScopedCurrentDir dir;
    PanelSimOptions o;
    o.periodMs = 0;
    o.answerTimeoutMs = 30000;
    PanelSimulator sim(o);
    PortMap ports;
    ports.setOverride(1, sim.slavePath());
    LinkSession link(ports);
    QVERIFY(link.OpenPort(2400));
    link.Timer1->setInterval(2);
    link.Timer1->start();

    // The panel sends one frame at a time and waits for its answer; garbage and bad frames go before
    // some of them, and half-way it changes to firmware variant 0, first at the old length.
    constexpr int Rounds = 60;
    constexpr int SwitchRound = 31;
    for (int i = 0; i < Rounds; ++i) {
        QTRY_VERIFY(sim.lineOpen());
        if (i % 4 == 1) {
            QVERIFY(sim.sendGarbage(1 + i % 8));
        }
        if (i % 7 == 3 && (i < SwitchRound - 2 || i > SwitchRound + 2)) {
            QVERIFY(sim.sendCorrupted());
        }
        if (i == SwitchRound) {
            sim.setVariant(0, PanelModel::VariantChange::OldLengthFirst);
        }
        const int answered = sim.figures().validAnswers;
        QVERIFY(i % 2 == 1 || i == SwitchRound ? sim.sendData() : sim.sendPoll());
        QTRY_COMPARE(sim.figures().validAnswers, answered + 1);
    }
    link.Timer1->stop();
    sim.finish();

    const LinkFigures& f = sim.figures();
    const LinkCounters& c = link.monitor().counters();
    QCOMPARE(f.invalidAnswers, 0);
    QCOMPARE(f.missingAnswers, 0);
    QVERIFY(f.badFrames >= 6 && f.garbageRuns >= 10 && f.dataFramesByVariant[0] > 10);
    QCOMPARE(link.DeviceVariant, std::uint8_t(0));

    QCOMPARE(c.pollFrames, std::int64_t(f.pollFrames));
    QCOMPARE(c.dataFrames[0], std::int64_t(f.dataFramesByVariant[0]));
    QCOMPARE(c.dataFrames[1], std::int64_t(f.dataFramesByVariant[1]));
    QCOMPARE(c.otherTagFrames, std::int64_t(0));
    QCOMPARE(c.answersSent, std::int64_t(f.validAnswers));
    QCOMPARE(c.badFrames, std::int64_t(f.badFrames));
    QCOMPARE(c.resyncs, std::int64_t(f.badFrames)); // garbage holds no FF: it never starts a candidate
    QCOMPARE(c.bytesDropped, std::int64_t(f.garbageBytes + f.badFrameBytes));
    // Every byte read is in a frame or dropped; the switching frame has 13 bytes, not variant 0's 12.
    QCOMPARE(c.bytesRead,
             c.bytesDropped + 4 * c.pollFrames + 13 * c.dataFrames[1] + 12 * c.dataFrames[0] + 1);
    QCOMPARE(c.variantSwitches, std::int64_t(1));
    QVERIFY(c.lastValidFrameMs > 0);

    // The trace tells the same story, event by event.
    const LinkMonitor& m = link.monitor();
    QMap<TraceVerdict, int> verdicts;
    std::int64_t seq = 0;
    QByteArray switchFrame;
    for (int i = 0; i < m.traceSize(); ++i) {
        const TraceEntry& e = m.traceAt(i);
        QVERIFY(e.seq > seq);
        seq = e.seq;
        ++verdicts[e.verdict];
        if (e.verdict == TraceVerdict::VariantSwitch) {
            switchFrame = entryBytes(e);
        }
    }
    QCOMPARE(verdicts[TraceVerdict::Answered] + verdicts[TraceVerdict::VariantSwitch],
             f.pollFrames + f.dataFrames);
    QCOMPARE(verdicts[TraceVerdict::VariantSwitch], 1);
    QCOMPARE(verdicts[TraceVerdict::Answer], f.validAnswers);
    QCOMPARE(verdicts[TraceVerdict::BadCheck], f.badFrames);
    QCOMPARE(verdicts[TraceVerdict::Resynchronised], f.garbageRuns); // each run one entry
    // The switching frame: the new tag, still at the old length.
    QCOMPARE(switchFrame.size(), 13);
    QCOMPARE(quint8(switchFrame.at(3)), quint8(0x82));

    // The last answer is what the panel received last.
    const QByteArray lastAnswer = sim.checker().checks().back().answer;
    QCOMPARE(entryBytes(m.lastAnswer()).toHex(' '), lastAnswer.toHex(' '));
    QCOMPARE(lastAnswer.size(), 12); // answered for variant 0
    const LatencyFigures lat = m.latency();
    QCOMPARE(lat.count, std::min(f.validAnswers, LinkMonitor::LatencyWindow));
    QVERIFY(lat.medianNs >= 0 && lat.medianNs <= lat.maxNs);

    const QStringList lines = formatTrace(m).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), m.traceSize());
    const QRegularExpression line(
        QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d\d\d  (<-|->)  [0-9a-f ]+( … \(\d+\))?  \S)"));
    for (const QString& l : lines) {
        QVERIFY2(line.match(l).hasMatch(), qPrintable(l));
    }
    QVERIFY(lines.filter(QStringLiteral("смена варианта прошивки")).size() == 1);
}

void TestLinkMonitor::traceKeepsTheLatestThousand() {
    LinkMonitor m;
    const LinkFrame poll = buildPollFrame();
    const LinkFrame answer = buildPollAnswer(1);
    for (int i = 0; i < 700; ++i) {
        m.frameReceived(poll.data(), poll.size, false, 0);
        m.answerWritten(answer.data(), answer.size, 1);
    }
    QCOMPARE(m.traceSize(), LinkMonitor::TraceCapacity);
    QCOMPARE(m.lastSeq(), std::int64_t(1400));
    QCOMPARE(m.traceAt(0).seq, std::int64_t(401));
    QCOMPARE(m.traceAt(LinkMonitor::TraceCapacity - 1).seq, std::int64_t(1400));
    QCOMPARE(m.traceAt(0).verdict, TraceVerdict::Answered); // 401: a frame
    QCOMPARE(m.counters().pollFrames, std::int64_t(700));

    // A long run of garbage is one entry, its first bytes shown and all of them counted.
    for (int i = 0; i < 20; ++i) {
        m.garbageByte(std::uint8_t(i));
    }
    const TraceEntry& run = m.traceAt(m.traceSize() - 1);
    QCOMPARE(run.total, 20);
    QCOMPARE(run.shown, std::uint8_t(TraceEntry::ShownBytes));
    QVERIFY(formatTraceEntry(run).contains(QStringLiteral("0e 0f … (20)  ")));
    QCOMPARE(m.counters().bytesDropped, std::int64_t(20));

    // Paused, the trace stands still while the counters go on; cleared, it is empty.
    m.setTracePaused(true);
    m.frameReceived(poll.data(), poll.size, false, 0);
    m.garbageByte(0x12);
    QCOMPARE(m.lastSeq(), std::int64_t(1401));
    QCOMPARE(m.counters().pollFrames, std::int64_t(701));
    QCOMPARE(m.counters().bytesDropped, std::int64_t(21));
    m.setTracePaused(false);
    m.clearTrace();
    QCOMPARE(m.traceSize(), 0);
    QVERIFY(formatTrace(m).isEmpty());
    m.frameReceived(poll.data(), poll.size, false, 0);
    QCOMPARE(m.traceSize(), 1);
    QCOMPARE(entryBytes(m.traceAt(0)), QByteArray::fromHex("ff0000ff"));
}

void TestLinkMonitor::latencyOverTheLastHundredFrames() {
    LinkMonitor m;
    QCOMPARE(m.latency().count, 0);
    const LinkFrame poll = buildPollFrame();
    const LinkFrame answer = buildPollAnswer(1);
    // Frame i is answered i microseconds after its last byte was read; the oldest fall out.
    for (int i = 1; i <= 150; ++i) {
        const std::int64_t read = std::int64_t(i) * 1'000'000'000;
        m.frameReceived(poll.data(), poll.size, false, read);
        m.answerWritten(answer.data(), answer.size, read + i * 1000);
    }
    const LatencyFigures f = m.latency();
    QCOMPARE(f.count, 100);
    QCOMPARE(f.maxNs, std::int64_t(150'000));
    QCOMPARE(f.medianNs, std::int64_t(100'000)); // 51..150: the lower median of the hundred
    // An answer without a frame before it (none read) adds no latency.
    m.answerWritten(answer.data(), answer.size, 0);
    QCOMPARE(m.latency().maxNs, std::int64_t(150'000));
}

QTEST_GUILESS_MAIN(TestLinkMonitor)
#include "tst_link_monitor.moc"
