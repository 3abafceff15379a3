// The panel simulator: the panel's own rules (images, key commands, variants), the checks it makes
// on the configurator's answers, and the simulator on a real pseudo-terminal with a stand-in
// configurator at the other end.
#include "link/link_frames.h"
#include "link/port_map.h"
#include "sim/answer_checker.h"
#include "sim/panel_model.h"
#include "sim/panel_simulator.h"
#include "sim/sim_command_line.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

using namespace ppkop;
using namespace ppkop::sim;

namespace {

QByteArray bytesOf(const LinkFrame& f) {
    return QByteArray(reinterpret_cast<const char*>(f.data()), f.size);
}
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
const std::uint8_t* u8(const QByteArray& a) {
    return reinterpret_cast<const std::uint8_t*>(a.constData());
}

constexpr std::int64_t Ms = 1'000'000;
constexpr LinkImage Written = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};

// The configurator's side of the line, played by the test over the slave end of the terminal.
class StandIn {
public:
    explicit StandIn(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~StandIn() { close(); }
    bool isOpen() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    // Answers every frame that has arrived, the way the configurator does; returns frames answered.
    int serve(int variant) {
        int answered = 0;
        std::uint8_t b = 0;
        while (::read(fd_, &b, 1) == 1) {
            const RxEvent e = receiveFrameByte(buf_, count_, b, variant);
            if (e == RxEvent::PollFrame) {
                write(buildPollAnswer(variant));
            } else if (e == RxEvent::DataFrame) {
                write(buildDataAnswer(variant, writeImage ? 0 : 1, Written, keyByte));
            } else {
                continue;
            }
            frames << QByteArray(reinterpret_cast<const char*>(buf_.data()), count_);
            count_ = 0;
            ++answered;
        }
        return answered;
    }
    QList<QByteArray> frames;
    bool writeImage = false;
    std::uint8_t keyByte = 0;

private:
    void write(const LinkFrame& f) { QVERIFY(::write(fd_, f.data(), static_cast<size_t>(f.size)) == f.size); }
    int fd_;
    std::array<std::uint8_t, RxBufferSize> buf_{};
    int count_ = 0;
};

} // namespace

class TestPanelSim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void framesOfEachVariant();
    void writtenImages_data();
    void writtenImages();
    void writesCounted_data();
    void writesCounted();
    void keyCommands();
    void answerChecks_data();
    void answerChecks();
    void answersInOneBurstAreMatchedInOrder();
    void lateAndPartialAnswers();
    void exchangeOverAPseudoTerminal();
    void framesSentWhileNobodyListensAreLost();
    void portFolderLink();
    void commandLine();
};

void TestPanelSim::framesOfEachVariant() {
    PanelModel panel;
    QCOMPARE(bytesOf(panel.pollFrame()), hex("FF 00 00 FF"));
    QCOMPARE(bytesOf(panel.dataFrame(0)).toHex(' '),
             hex("FF 01 00 84 A2 0F D1 93 D3 A6 01 00 E1").toHex(' '));
    panel.setVariant(0);
    QCOMPARE(bytesOf(panel.dataFrame(0)).toHex(' '), hex("FF 01 00 82 A2 0F D1 93 D3 A6 00 E6").toHex(' '));
    panel.setVariant(1);
    QCOMPARE(bytesOf(panel.dataFrame(0)).size(), 13);

    // A change shown with the new tag at the old length first: one such frame goes out, then frames
    // of the new length. Frames built but not sent do not use it up.
    panel.setVariant(0, PanelModel::VariantChange::OldLengthFirst);
    QCOMPARE(bytesOf(panel.dataFrame(0)).toHex(' '),
             hex("FF 01 00 82 A2 0F D1 93 D3 A6 01 00 E7").toHex(' '));
    QCOMPARE(bytesOf(panel.dataFrame(0)).size(), 13);
    panel.dataFrameSent();
    QCOMPARE(bytesOf(panel.dataFrame(0)).toHex(' '), hex("FF 01 00 82 A2 0F D1 93 D3 A6 00 E6").toHex(' '));
    panel.setVariant(1, PanelModel::VariantChange::OldLengthFirst);
    QCOMPARE(bytesOf(panel.dataFrame(0)).toHex(' '), hex("FF 01 00 84 A2 0F D1 93 D3 A6 00 E0").toHex(' '));
    panel.dataFrameSent();
    QCOMPARE(bytesOf(panel.dataFrame(0)).size(), 13);
    // Setting the variant it already has changes no length.
    panel.setVariant(1, PanelModel::VariantChange::OldLengthFirst);
    QCOMPARE(bytesOf(panel.dataFrame(0)).size(), 13);
}

void TestPanelSim::writtenImages_data() {
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("flag");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QByteArray>("image"); // reported afterwards
    const QByteArray factory = hex("A2 0F D1 93 D3 A6 01");
    QTest::newRow("write, L=7") << 1 << 0 << 0 << false << hex("11 22 33 44 55 66 77");
    QTest::newRow("write, L=6 keeps the seventh byte") << 0 << 0 << 0 << false << hex("11 22 33 44 55 66 01");
    QTest::newRow("image flag 1 writes nothing") << 1 << 1 << 0 << false << factory;
    QTest::newRow("key command writes nothing") << 1 << 0 << 0x81 << false << factory;
    QTest::newRow("ended key operation writes nothing") << 1 << 0 << 2 << false << factory;
    QTest::newRow("refused") << 1 << 0 << 0 << true << factory;
}

void TestPanelSim::writtenImages() {
    QFETCH(int, variant);
    QFETCH(int, flag);
    QFETCH(int, key);
    QFETCH(bool, refuse);
    QFETCH(QByteArray, image);
    PanelModel panel;
    panel.setVariant(variant);
    panel.setRefuseWrites(refuse);
    const QByteArray answer =
        bytesOf(buildDataAnswer(variant, std::uint8_t(flag), Written, std::uint8_t(key)));
    panel.takeDataAnswer(u8(answer), int(answer.size()), 0);
    const QByteArray frame = bytesOf(panel.dataFrame(0));
    QCOMPARE(frame.mid(4, 7).left(VariantImageLength[variant]).toHex(' '),
             image.left(VariantImageLength[variant]).toHex(' '));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(panel.image().data()), 7).toHex(' '), image.toHex(' '));
}

// The data answers the panel takes, one letter each: A or B carries that image to be written, "-"
// carries none, "k" a key command. The link repeats a write's image in every answer until the panel
// reports it back: a run of answers carrying one image is one write.
void TestPanelSim::writesCounted_data() {
    QTest::addColumn<QString>("answers");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<int>("written");
    QTest::newRow("one write, one answer") << QStringLiteral("-A-") << false << 1;
    QTest::newRow("one write carried by three answers") << QStringLiteral("-AAA--") << false << 1;
    QTest::newRow("two writes") << QStringLiteral("AA-AA-") << false << 2;
    QTest::newRow("another image straight after") << QStringLiteral("AABB") << false << 2;
    QTest::newRow("a key command between") << QStringLiteral("AkA") << false << 2;
    QTest::newRow("refused") << QStringLiteral("AA-A") << true << 0;
}

void TestPanelSim::writesCounted() {
    QFETCH(QString, answers);
    QFETCH(bool, refuse);
    QFETCH(int, written);
    PanelModel panel;
    panel.setRefuseWrites(refuse);
    const LinkImage other = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    for (const QChar c : answers) {
        const QByteArray a = bytesOf(c == QLatin1Char('-') ? buildDataAnswer(1, 1, LinkImage{}, 0)
                                     : c == QLatin1Char('k')
                                         ? buildDataAnswer(1, 0, Written, 0x81)
                                         : buildDataAnswer(1, 0, c == QLatin1Char('A') ? Written : other, 0));
        panel.takeDataAnswer(u8(a), int(a.size()), 0);
    }
    QCOMPARE(panel.imagesWritten(), written);
}

void TestPanelSim::keyCommands() {
    PanelModel panel;
    panel.setKeyDelayNs(300 * Ms);
    auto answer = [&](std::uint8_t key, std::int64_t at) {
        const QByteArray a = bytesOf(buildDataAnswer(1, 0, Written, key));
        panel.takeDataAnswer(u8(a), int(a.size()), at);
    };
    auto statusIn = [&](std::int64_t at) { return bytesOf(panel.dataFrame(at)).at(11) & 0xFF; };

    // Enrolling user 1's arming key: confirmed with 0x42 once the delay has passed; the command
    // repeated in every answer does not start it again.
    answer(0x82, 0);
    answer(0x82, 200 * Ms);
    QCOMPARE(statusIn(299 * Ms), 0x00);
    QCOMPARE(statusIn(300 * Ms), 0x42);
    // The second step of a two-step enrolment starts afresh.
    answer(0x83, 310 * Ms);
    QCOMPARE(statusIn(400 * Ms), 0x00);
    QCOMPARE(statusIn(610 * Ms), 0x43);
    // The operation has ended: the panel goes idle.
    answer(0x02, 620 * Ms);
    QCOMPARE(statusIn(2000 * Ms), 0x00);
    // Erasing the master key and user 24's disarming key.
    answer(0x41, 3000 * Ms);
    QCOMPARE(statusIn(3300 * Ms), 0xC1);
    answer(0x71, 3400 * Ms);
    QCOMPARE(statusIn(3700 * Ms), 0xF1);
    // Enrolling both keys of user 24.
    answer(0xB0, 4000 * Ms);
    QCOMPARE(statusIn(4300 * Ms), 0x70);
    answer(0xB1, 4300 * Ms);
    QCOMPARE(statusIn(4600 * Ms), 0x71);
    QCOMPARE(panel.keyCommandsTaken(), 6);
    QCOMPARE(panel.imagesWritten(), 0);

    // What the panel holds: user 1's two keys and user 24's, nothing erased that it held. The
    // command still in force counts from its time on.
    const auto bits = [](std::initializer_list<int> positions) {
        std::uint64_t b = 0;
        for (int p : positions) {
            b |= std::uint64_t{1} << p;
        }
        return b;
    };
    QCOMPARE(panel.keys(4599 * Ms), bits({1, 2, 47}));
    QCOMPARE(panel.keys(4600 * Ms), bits({1, 2, 47, 48}));
    // A command withdrawn before its time leaves nothing; an erasure takes a key away.
    answer(0x84, 5000 * Ms);
    answer(0x02, 5299 * Ms);
    QCOMPARE(panel.keys(6000 * Ms), bits({1, 2, 47, 48}));
    answer(0x42, 6000 * Ms);
    QCOMPARE(panel.keys(6299 * Ms), bits({1, 2, 47, 48}));
    answer(0x42, 6300 * Ms);
    QCOMPARE(panel.keys(6300 * Ms), bits({2, 47, 48}));
}

void TestPanelSim::answerChecks_data() {
    QTest::addColumn<int>("variant");
    QTest::addColumn<bool>("poll");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("problem");
    const LinkImage img = FactoryImage;
    QTest::newRow("poll answer L=7") << 1 << true << hex("FF 80 09 09 7F") << QString();
    QTest::newRow("poll answer L=6") << 0 << true << hex("FF 80 08 08 7F") << QString();
    QTest::newRow("poll answer for the other variant")
        << 0 << true << hex("FF 80 09 09 7F") << QStringLiteral("байты длины 09 09 вместо 08");
    QTest::newRow("poll answer, bad check")
        << 1 << true << hex("FF 80 09 09 7E") << QStringLiteral("неверный контрольный байт");
    QTest::newRow("data answer L=7") << 1 << false << bytesOf(buildDataAnswer(1, 0, img, 0)) << QString();
    QTest::newRow("data answer L=6") << 0 << false << bytesOf(buildDataAnswer(0, 1, img, 2)) << QString();
    QTest::newRow("data answer to a poll frame")
        << 1 << true << bytesOf(buildDataAnswer(1, 0, img, 0)) << QStringLiteral("тип 81 вместо 80");
    QTest::newRow("poll answer to a data frame")
        << 1 << false << hex("FF 80 09 09 7F") << QStringLiteral("тип 80 вместо 81");
    QTest::newRow("data answer of the other length")
        << 1 << false << bytesOf(buildDataAnswer(0, 0, img, 0)) << QStringLiteral("длина 12 вместо 13");
    QTest::newRow("data answer, 13 bytes for 12")
        << 0 << false << bytesOf(buildDataAnswer(1, 0, img, 0)) << QStringLiteral("длина 13 вместо 12");
    QByteArray badA = bytesOf(buildDataAnswer(1, 0, img, 0x81));
    badA[11] = char(badA[11] ^ 0x01);
    badA[12] = char(badA[12] ^ 0x01); // check B still right, check A wrong
    QTest::newRow("bad check A") << 1 << false << badA << QStringLiteral("неверный контрольный байт A");
    QByteArray badB = bytesOf(buildDataAnswer(1, 0, img, 0x81));
    badB[12] = char(badB[12] ^ 0x01);
    QTest::newRow("bad check B") << 1 << false << badB << QStringLiteral("неверный контрольный байт B");
}

void TestPanelSim::answerChecks() {
    QFETCH(int, variant);
    QFETCH(bool, poll);
    QFETCH(QByteArray, answer);
    QFETCH(QString, problem);
    AnswerChecker checker(100 * Ms);
    checker.frameSent(poll ? buildPollFrame() : buildVariantDataFrame(variant, 0, FactoryImage, 0), variant,
                      0);
    checker.bytesReceived(u8(answer), int(answer.size()), 7 * Ms);
    checker.finish();
    QCOMPARE(int(checker.checks().size()), 1);
    const AnswerCheck& c = checker.checks().front();
    QCOMPARE(c.problem, problem);
    QCOMPARE(c.answer.toHex(' '), answer.toHex(' '));
    QCOMPARE(c.latencyNs, 7 * Ms);
    QCOMPARE(checker.figures().validAnswers, problem.isEmpty() ? 1 : 0);
    QCOMPARE(checker.figures().invalidAnswers, problem.isEmpty() ? 0 : 1);
}

void TestPanelSim::answersInOneBurstAreMatchedInOrder() {
    AnswerChecker checker(100 * Ms);
    const LinkFrame data = buildVariantDataFrame(1, 0, FactoryImage, 0);
    checker.frameSent(buildPollFrame(), 1, 0);
    checker.frameSent(data, 1, 1 * Ms);
    checker.badFrameSent();
    checker.frameSent(buildPollFrame(), 1, 2 * Ms);
    // All three answers in one read, with stray bytes in front.
    const QByteArray burst =
        hex("12 34") + hex("FF 80 09 09 7F") + bytesOf(buildDataAnswer(1, 1, {}, 0)) + hex("FF 80 09 09 7F");
    checker.bytesReceived(u8(burst), int(burst.size()), 20 * Ms);
    checker.finish();
    const auto& checks = checker.checks();
    QCOMPARE(int(checks.size()), 4);
    QCOMPARE(checks[0].problem, QStringLiteral("посторонние байты"));
    QCOMPARE(checks[1].frame, hex("FF 00 00 FF"));
    QCOMPARE(checks[2].frame, bytesOf(data));
    QCOMPARE(checks[3].latencyNs, 18 * Ms);
    const LinkFigures& f = checker.figures();
    QCOMPARE(f.framesSent, 4);
    QCOMPARE(f.badFrames, 1);
    QCOMPARE(f.validAnswers, 3);
    QCOMPARE(f.invalidAnswers, 1);
    QCOMPARE(f.missingAnswers, 0);
    QCOMPARE(f.latencyMs(0.5), 19.0);
    QCOMPARE(f.latencyMs(1.0), 20.0);
}

void TestPanelSim::lateAndPartialAnswers() {
    AnswerChecker checker(50 * Ms);
    const QByteArray poll = hex("FF 80 09 09 7F");
    // Frame 1 is never answered; frame 2's answer comes after frame 1 has run out of time.
    checker.frameSent(buildPollFrame(), 1, 0);
    checker.frameSent(buildPollFrame(), 1, 60 * Ms);
    checker.bytesReceived(u8(poll), 5, 70 * Ms);
    // A second answer to the same frame, then half an answer that never completes.
    checker.bytesReceived(u8(poll), 5, 71 * Ms);
    checker.frameSent(buildPollFrame(), 1, 100 * Ms);
    checker.bytesReceived(u8(poll), 3, 105 * Ms);
    checker.expire(200 * Ms);
    const auto& checks = checker.checks();
    QCOMPARE(int(checks.size()), 4);
    QVERIFY(checks[0].missing());
    QVERIFY(checks[1].valid());
    QCOMPARE(checks[1].latencyNs, 10 * Ms);
    QVERIFY(checks[2].problem.startsWith(QStringLiteral("ответ без кадра")));
    QCOMPARE(checks[3].problem, QStringLiteral("неполный ответ"));
    QCOMPARE(checker.figures().missingAnswers, 1);
    QCOMPARE(checker.figures().invalidAnswers, 2);
    QCOMPARE(checker.pending(), 0);
}

void TestPanelSim::exchangeOverAPseudoTerminal() {
    PanelSimOptions o;
    o.periodMs = 10;
    o.keyDelayMs = 0;
    o.answerTimeoutMs = 5000; // the stand-in answers when the test gets round to it
    PanelSimulator sim(o);
    QVERIFY2(sim.isValid(), qPrintable(sim.errorString()));
    QVERIFY(!sim.lineOpen());
    StandIn configurator(sim.slavePath());
    QVERIFY(configurator.isOpen());
    QTRY_VERIFY(sim.lineOpen());
    sim.start();

    // The stand-in writes an image; the panel stores it and reports it in its next data frames.
    configurator.writeImage = true;
    int answered = 0;
    for (int i = 0; i < 400 && answered < 40; ++i) {
        QTest::qWait(5);
        answered += configurator.serve(1);
    }
    QVERIFY(answered >= 40);
    QTRY_COMPARE(sim.panel().image(), Written);
    configurator.writeImage = false;
    configurator.keyByte = 0x81; // enrol the master key
    bool confirmed = false;
    for (int i = 0; i < 1000 && !confirmed; ++i) {
        QTest::qWait(5);
        configurator.serve(1);
        const QByteArray& last = configurator.frames.constLast();
        confirmed = last.size() == 13 && std::uint8_t(last.at(11)) == 0x41;
    }
    QVERIFY(confirmed);
    sim.stop();
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(10);
        configurator.serve(1);
    }
    sim.finish();
    const LinkFigures& f = sim.figures();
    QCOMPARE(f.invalidAnswers, 0);
    QVERIFY(f.validAnswers >= 40);
    QVERIFY(f.pollFrames > 0 && f.dataFrames > 0);
    QCOMPARE(f.missingAnswers, 0);
    QVERIFY(sim.summary().contains(QStringLiteral("неверных 0; кадров без ответа 0")));
    QVERIFY(sim.received().startsWith(hex("FF")));
}

void TestPanelSim::framesSentWhileNobodyListensAreLost() {
    PanelSimOptions o;
    o.periodMs = 0;
    PanelSimulator sim(o);
    QVERIFY(!sim.sendPoll()); // nobody on the line
    QCOMPARE(sim.figures().heldBack, 1);
    {
        StandIn first(sim.slavePath());
        QTRY_VERIFY(sim.lineOpen());
        QVERIFY(sim.sendPoll()); // sent, but the listener goes before reading it
    }
    QTRY_VERIFY(!sim.lineOpen());
    QTest::qWait(50); // the simulator notices the line going down
    StandIn second(sim.slavePath());
    QTRY_VERIFY(sim.lineOpen());
    QTest::qWait(50);
    QCOMPARE(second.serve(1), 0);
    QVERIFY(sim.sendData());
    int answered = 0;
    for (int i = 0; i < 500 && answered == 0; ++i) {
        QTest::qWait(5);
        answered = second.serve(1);
    }
    QCOMPARE(answered, 1);
    QCOMPARE(second.frames.constFirst().size(), 13);
}

void TestPanelSim::portFolderLink() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("ports"));
    PortMap ports;
    ports.setPortFolder(folder);
    QString error;
    {
        PanelSimulator sim;
        QVERIFY2(sim.linkAsPort(folder, 7, &error), qPrintable(error));
        QCOMPARE(QFileInfo(ports.deviceFor(7)).canonicalFilePath(),
                 QFileInfo(sim.slavePath()).canonicalFilePath());
        // A second simulator does not take over a live link.
        PanelSimulator other;
        QVERIFY(!other.linkAsPort(folder, 7, &error));
        QVERIFY(error.contains(QStringLiteral("COM7")));
    }
    QVERIFY(
        !QFileInfo(QDir(folder).filePath(QStringLiteral("COM7"))).isSymLink()); // removed with its simulator
    // A link left behind by a simulator that was killed is replaced.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), QDir(folder).filePath(QStringLiteral("COM7"))));
    PanelSimulator sim;
    QVERIFY2(sim.linkAsPort(folder, 7, &error), qPrintable(error));
}

void TestPanelSim::commandLine() {
    const auto parse = [](const QStringList& args) {
        return parseSimCommandLine(QStringList{QStringLiteral("ppkop-panel-sim")} + args);
    };
    SimStartOptions o = parse({"--variant", "0", "--period", "20", "--image", "0102030405060a",
                               "--refuse-writes", "--port", "3", "--port-dir", "/tmp/x", "--frames", "1000"});
    QVERIFY2(o.error.isEmpty(), qPrintable(o.error));
    QCOMPARE(o.panel.variant, 0);
    QCOMPARE(o.panel.periodMs, 20);
    QCOMPARE(o.panel.image, (LinkImage{1, 2, 3, 4, 5, 6, 10}));
    QVERIFY(o.panel.refuseWrites);
    QCOMPARE(o.portNumber, 3);
    QCOMPARE(o.portFolder, QStringLiteral("/tmp/x"));
    QCOMPARE(o.frames, 1000LL);
    QVERIFY(!o.switchVariantOldLengthFirst);
    QVERIFY(parse({"--switch-variant-after", "5", "--old-length-first"}).switchVariantOldLengthFirst);
    QVERIFY(!parse({"--variant", "2"}).error.isEmpty());
    QVERIFY(!parse({"--image", "A20FD1"}).error.isEmpty());
    QVERIFY(!parse({"--port", "257"}).error.isEmpty());
    QVERIFY(!parse({"extra"}).error.isEmpty());
    QVERIFY(parse({"--version"}).showVersion);
    QVERIFY(!o.showVersion);
    QVERIFY(o.helpText.contains(QStringLiteral("--version")));

    PanelSimulator sim;
    bool quit = false;
    QCOMPARE(runSimCommand(sim, QStringLiteral("variant 0"), &quit), QStringLiteral("ok\n"));
    QCOMPARE(sim.panel().variant(), 0);
    QCOMPARE(runSimCommand(sim, QStringLiteral("variant 1 old"), &quit), QStringLiteral("ok\n"));
    QCOMPARE(sim.panel().dataFrame(0).size, 12); // the new tag at the old length first
    QCOMPARE(sim.panel().dataFrame(0)[3], std::uint8_t(0x84));
    QVERIFY(runSimCommand(sim, QStringLiteral("variant 0 new"), &quit).startsWith(QLatin1Char('?')));
    QCOMPARE(runSimCommand(sim, QStringLiteral("unplug"), &quit), QStringLiteral("ok\n"));
    QVERIFY(!sim.isValid());
    QVERIFY(runSimCommand(sim, QStringLiteral("plug"), &quit).startsWith(QStringLiteral("ok: /dev/")));
    QVERIFY(sim.isValid());
    runSimCommand(sim, QStringLiteral("refuse on"), &quit);
    QVERIFY(sim.panel().refusesWrites());
    QVERIFY(runSimCommand(sim, QStringLiteral("variant x"), &quit).startsWith(QLatin1Char('?')));
    QVERIFY(!quit);
    runSimCommand(sim, QStringLiteral("quit"), &quit);
    QVERIFY(quit);
}

QTEST_GUILESS_MAIN(TestPanelSim)
#include "tst_panel_sim.moc"
