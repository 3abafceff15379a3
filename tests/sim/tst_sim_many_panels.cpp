// Many simulated panels, each behind a raw-TCP converter of its own on 127.0.0.1, read and written
// through ppkop-cli's own network link: each answers with its own image and behaviour; a converter
// with a client closes a second one; a panel nobody is connected to sends nothing. The panels file's
// bad lines, and the program itself with its shorthand for benchmarks and its commands.
#include "sim/network_panels.h"
#include "sim/sim_command_line.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>

using namespace ppkop;
using namespace ppkop::sim;

namespace {

LinkImage image(const char* hex) {
    LinkImage im{};
    // The parse runs outside Q_ASSERT because a release build drops the macro together with its
    // argument, and the image would then never be filled in.
    const bool ok = parseImageText(QString::fromLatin1(hex), &im);
    Q_ASSERT(ok);
    return im;
}

QString address(quint16 port) {
    return QStringLiteral("tcp://127.0.0.1:%1").arg(port);
}

// exitCode stays -1 when the program did not start, hung or crashed, so a caller that expects a
// real code fails. err then holds "not started" or "hung"; after a crash both outputs are kept as
// they were read.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// ppkop-cli run while this test's event loop serves the panels.
CliRun runCli(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(PPKOP_CLI_PATH), args);
    CliRun r;
    if (!p.waitForStarted(10000)) {
        r.err = QStringLiteral("not started");
        return r;
    }
    QElapsedTimer t;
    t.start();
    // The in-process panels live in this thread, so their sockets and timers move only while its
    // event loop runs. qWait runs that loop in steps of 20 ms; a blocking waitForFinished here
    // would leave ppkop-cli talking to panels that cannot answer.
    while (p.state() != QProcess::NotRunning && t.elapsed() < 60000) {
        QTest::qWait(20);
    }
    if (p.state() != QProcess::NotRunning) {
        // The process is killed and waited for before the QProcess leaves scope, so that none is
        // left running on a panel's line when the next test step begins.
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("hung");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString described(const CliRun& r) {
    return QStringLiteral("exit %1\nstdout: %2\nstderr: %3").arg(r.exitCode).arg(r.out, r.err);
}

// A panel with a frame period of 40 ms, which keeps the tests short, and a full second for the
// answer, which leaves room for a loaded machine. The waits in the tests below are reckoned in
// these periods: 200 ms is five of them.
RackPanelSetup setup(const char* hex = "A20FD193D3A601") {
    RackPanelSetup s;
    s.options.periodMs = 40;
    s.options.answerTimeoutMs = 1000;
    s.options.image = image(hex);
    return s;
}

} // namespace

// The tests that hold a PanelRack run it in this process, so they can check a panel's image and
// figures directly, beside what ppkop-cli reports. The last two start the simulator as a program
// and see only its output, its exit code and the table it writes.
class TestSimManyPanels : public QObject {
    Q_OBJECT
private slots:
    void eachPanelAnswersWithItsOwn();
    void writesTakenOrRefused_data();
    void writesTakenOrRefused();
    void secondClientIsClosed();
    void slowPanelWaitsBeforeItsFirstFrame();
    void badPanelsFileLines_data();
    void badPanelsFileLines();
    void panelsFileSetsEachPanel();
    void badCommandLines_data();
    void badCommandLines();
    void programServesManyPanels();
    void morePanelsThanTheSoftLimitOfFiles();
};

void TestSimManyPanels::eachPanelAnswersWithItsOwn() {
    // One panel for each case: 0 is plain, 1 has an image of its own, 2 is variant 0, 3 is silent
    // and 4 is never connected to. The checks below rely on these positions.
    std::vector<RackPanelSetup> setups{setup(), setup("0123456789ABCD"), setup("112233445566FF"), setup(), setup()};
    setups[2].options.variant = 0;
    setups[3].options.silent = true;
    PanelRack rack;
    QString error;
    QVERIFY2(rack.listen(QHostAddress::LocalHost, 0, setups, &error), qPrintable(error));
    rack.start();
    // Only the first port is left to the system (port 0 in listen); the others must follow it
    // without gaps. With a first port of 40000, panel 3 is at 40003. The panels file and the
    // program's table rely on the same rule.
    for (int n = 1; n < rack.count(); ++n) {
        QCOMPARE(rack.panel(n).port(), rack.firstPort() + n);
    }

    // Panel 2 shows why the expected image is listed apart from the one set: it holds
    // 112233445566FF, yet the read gives 11223344556601, its last byte being that of
    // A20FD193D3A601.
    struct Expected {
        int panel;
        const char* image; // what ppkop-cli reports
        int variant;
    };
    // A variant-0 panel does not send byte 6: the read shows the factory's there.
    for (const Expected& e : {Expected{0, "A20FD193D3A601", 1}, Expected{1, "0123456789ABCD", 1},
                              Expected{2, "11223344556601", 0}}) {
        const CliRun run = runCli({QStringLiteral("read"), QStringLiteral("--port"),
                                   QStringLiteral("1=") + address(rack.panel(e.panel).port()), QStringLiteral("--json")});
        QVERIFY2(run.exitCode == 0, qPrintable(described(run)));
        const QJsonObject o = QJsonDocument::fromJson(run.out.toUtf8()).object();
        QCOMPARE(o.value(QStringLiteral("image")).toString(), QString::fromLatin1(e.image));
        QCOMPARE(o.value(QStringLiteral("variant")).toInt(), e.variant);
    }
    // The converter of a silent panel still accepts the connection, so this read fails for want of
    // frames and not for a refused port: exit code 4 and the message that there is no link.
    const CliRun silent = runCli({QStringLiteral("read"), QStringLiteral("--port"),
                                  QStringLiteral("1=") + address(rack.panel(3).port())});
    QVERIFY2(silent.exitCode == 4 && silent.err.contains(QStringLiteral("Нет связи с прибором")),
             qPrintable(described(silent)));

    for (int n = 0; n < 3; ++n) {
        // ppkop-cli has already exited, but the panel learns that its client has gone only when
        // this event loop delivers the disconnection. The figures are read after that and after
        // finish(), when the exchange is over.
        QTRY_VERIFY(!rack.panel(n).lineOpen());
        rack.panel(n).finish();
        // For panel 2 the check below compares the count of invalid answers with itself, so any
        // number passes; panels 0 and 1 must have exactly zero. All three need at least one valid
        // answer.
        const LinkFigures& f = rack.panel(n).figures();
        // The link starts at variant 1: a poll that comes before the variant-0 panel's first data frame
        // is answered at variant 1's length. Then it reopens the port: a second connection, not refused.
        QVERIFY2(f.validAnswers > 0 && f.invalidAnswers == (n == 2 ? f.invalidAnswers : 0),
                 qPrintable(rack.panel(n).summary()));
        QCOMPARE(rack.panel(n).connections(), n == 2 ? 2 : 1);
        QCOMPARE(rack.panel(n).refusedClients(), 0);
    }
    // One connection and no frames together show that the client did reach the silent panel.
    QCOMPARE(rack.panel(3).connections(), 1);
    QCOMPARE(rack.panel(3).figures().framesSent, 0);
    // Nobody connected to the last one: it sent nothing, nor tried to.
    QCOMPARE(rack.panel(4).connections(), 0);
    QCOMPARE(rack.panel(4).figures().framesSent, 0);
    // heldBack is checked beside framesSent so that frames which were due but not sent would show
    // up too.
    QCOMPARE(rack.panel(4).figures().heldBack, 0);
}

void TestSimManyPanels::writesTakenOrRefused_data() {
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("after");
    // A write that is taken ends with code 0 and leaves the new image in the panel; a refused one
    // ends with code 1 and the image stays the one from setup().
    QTest::newRow("taken") << false << 0 << QStringLiteral("112233445566FF");
    QTest::newRow("refused") << true << 1 << QStringLiteral("A20FD193D3A601");
}

void TestSimManyPanels::writesTakenOrRefused() {
    QFETCH(bool, refuse);
    QFETCH(int, exitCode);
    QFETCH(QString, after);
    // The refusing panel is the second one: a neighbour's behaviour must not leak to it or from it.
    std::vector<RackPanelSetup> setups{setup(), setup()};
    setups[1].options.refuseWrites = refuse;
    PanelRack rack;
    QString error;
    QVERIFY2(rack.listen(QHostAddress::LocalHost, 0, setups, &error), qPrintable(error));
    rack.start();
    const CliRun run = runCli({QStringLiteral("write"), QStringLiteral("112233445566FF"), QStringLiteral("--port"),
                               QStringLiteral("1=") + address(rack.panel(1).port())});
    QVERIFY2(run.exitCode == exitCode, qPrintable(described(run)));
    if (refuse) {
        QVERIFY2(run.err.contains(QStringLiteral("Прибор не принял запись")), qPrintable(described(run)));
    }
    // The image is taken from the simulated panel itself and not read back through ppkop-cli, so a
    // wrong report by the client cannot hide what was stored. The count beside it tells a refused
    // write from one that was stored and then undone.
    QCOMPARE(rack.panel(1).panel().image(), image(after.toLatin1().constData()));
    QCOMPARE(rack.panel(1).panel().imagesWritten(), refuse ? 0 : 1);
    QCOMPARE(rack.panel(0).panel().image(), image("A20FD193D3A601"));
}

void TestSimManyPanels::secondClientIsClosed() {
    PanelRack rack;
    QString error;
    QVERIFY2(rack.listen(QHostAddress::LocalHost, 0, {setup()}, &error), qPrintable(error));
    rack.start();
    NetworkPanel& panel = rack.panel(0);

    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, panel.port());
    // The system completes the handshake for a listening socket, so this blocking wait succeeds
    // although the panel's side has not run yet. The panel takes the connection once the event
    // loop runs, hence the separate wait for lineOpen().
    QVERIFY(first.waitForConnected(5000));
    QTRY_VERIFY(panel.lineOpen());
    QTRY_VERIFY(first.bytesAvailable() > 0); // the panel's frames reach the client

    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, panel.port());
    // The second client does connect at first; being refused shows as a disconnection afterwards,
    // not as a failed connect.
    QVERIFY(second.waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QAbstractSocket::UnconnectedState, 5000);
    // No byte of the first client's exchange may reach the second before it is closed.
    QCOMPARE(second.readAll(), QByteArray());
    QCOMPARE(panel.refusedClients(), 1);
    // The first keeps the line.
    first.readAll();
    // The buffer was emptied just above, so these bytes arrived after the second client had been
    // closed: the panel is still sending to the first.
    QTRY_VERIFY(first.bytesAvailable() > 0);
    QVERIFY(panel.lineOpen());

    // Once the first has gone, the panel falls quiet and the next client has the line.
    first.disconnectFromHost();
    QTRY_VERIFY(!panel.lineOpen());
    // The count is taken once the line is closed; a single frame sent to nobody during the wait
    // would change it.
    const int sent = panel.figures().framesSent;
    QTest::qWait(200); // five periods
    QCOMPARE(panel.figures().framesSent, sent);
    QTcpSocket third;
    third.connectToHost(QHostAddress::LocalHost, panel.port());
    QVERIFY(third.waitForConnected(5000));
    QTRY_VERIFY(third.bytesAvailable() > 0);
    // Refused clients are counted apart from connections: the first and the third make 2, and the
    // second is the one refusal.
    QCOMPARE(panel.connections(), 2);
    QCOMPARE(panel.refusedClients(), 1);
}

void TestSimManyPanels::slowPanelWaitsBeforeItsFirstFrame() {
    RackPanelSetup slow = setup();
    slow.slowMs = 1500;
    PanelRack rack;
    QString error;
    QVERIFY2(rack.listen(QHostAddress::LocalHost, 0, {slow, setup()}, &error), qPrintable(error));
    rack.start();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, rack.panel(0).port());
    QVERIFY(client.waitForConnected(5000));
    QTRY_VERIFY(rack.panel(0).lineOpen());
    QTest::qWait(500); // twelve periods, a third of the delay: a lower bound, however loaded the machine
    QCOMPARE(client.bytesAvailable(), 0);
    // framesSent tells a panel that has sent nothing from one whose bytes have merely not reached
    // the client yet.
    QCOMPARE(rack.panel(0).figures().framesSent, 0);
    // The delay must also end: a slow panel differs from a silent one in that its frames do come.
    QTRY_VERIFY_WITH_TIMEOUT(client.bytesAvailable() > 0, 10000);
}

void TestSimManyPanels::badPanelsFileLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("firstPort");
    QTest::addColumn<QString>("error");
    // The test applies each text to four setups under the file name "f", so the panels are 0 to 3
    // and, from first port 4000, their ports 4000 to 4003. Errors begin with the name and the
    // line, as in "f:1:".
    QTest::newRow("panel beyond the count")
        << "7 silent" << 4000 << "f:1: «7»: ожидается номер прибора от 0 до 3 или :ПОРТ";
    // Comments and blank lines count towards the line number: the bad line is the third of the
    // text, hence "f:3:".
    QTest::newRow("not a number") << "# a comment\n\nfirst silent" << 4000
                                  << "f:3: «first»: ожидается номер прибора от 0 до 3 или :ПОРТ";
    QTest::newRow("unknown option") << "0 silent\n1 loud" << 4000 << "f:2: неизвестный параметр «loud»";
    QTest::newRow("short image") << "2 image=A20FD1" << 4000
                                 << "f:1: «image=A20FD1»: ожидается image=14 шестнадцатеричных цифр";
    QTest::newRow("image without its value") << "2 image" << 4000
                                             << "f:1: «image»: ожидается image=14 шестнадцатеричных цифр";
    QTest::newRow("variant 2") << "1 variant=2" << 4000 << "f:1: «variant=2»: ожидается variant=число от 0 до 1";
    QTest::newRow("slow without a time") << "1 slow" << 4000 << "f:1: «slow»: ожидается slow=число от 0 до 600000";
    QTest::newRow("a flag with a value") << "1 silent=yes" << 4000 << "f:1: «silent=yes»: у silent нет значения";
    QTest::newRow("a panel twice") << "0 silent\n:4000 variant=0" << 4000 << "f:2: прибор 0 уже описан в строке 1";
    // 4004 less 4000 gives 4, one past the last of the four panels.
    QTest::newRow("port outside") << ":4004 silent" << 4000 << "f:1: порт 4004 вне портов приборов 4000–4003";
    QTest::newRow("port not a number") << ":x silent" << 4000 << "f:1: «:x»: ожидается :ПОРТ, порт от 1 до 65535";
    // A first port of 0 means that the ports are not known until the simulator listens, so a line
    // cannot name a panel by port and must use its number.
    QTest::newRow("port while the ports are chosen")
        << ":4001 silent" << 0
        << "f:1: порт 4001 указан, а порты выбирает имитатор (--listen с портом 0): укажите номер прибора от 0";
}

void TestSimManyPanels::badPanelsFileLines() {
    QFETCH(QString, text);
    QFETCH(int, firstPort);
    QFETCH(QString, error);
    std::vector<RackPanelSetup> setups(4);
    QString got;
    QVERIFY(!applyPanelsFile(text, QStringLiteral("f"), static_cast<quint16>(firstPort), FactoryImage, &setups, &got));
    QCOMPARE(got, error);
}

void TestSimManyPanels::panelsFileSetsEachPanel() {
    std::vector<RackPanelSetup> setups = rackSetups(PanelSimOptions{}, 4, 0, 0);
    QString error;
    // Lower-case digits, leading spaces and a comment after the options are all accepted. Port
    // 4003 from first port 4000 is panel 3.
    QVERIFY2(applyPanelsFile(QStringLiteral("# panels of the test\n"
                                            "1 image=0123456789abcd variant=0   # a comment\n"
                                            "  :4003 silent refuse-writes slow=250 period=60\n"),
                             QStringLiteral("f"), 4000, FactoryImage, &setups, &error),
             qPrintable(error));
    QCOMPARE(setups[1].options.image, image("0123456789ABCD"));
    QCOMPARE(setups[1].options.variant, 0);
    // Panel 1 is given an image unlike the factory one and counts as changed; panel 3, whose line
    // sets only its behaviour and times, does not.
    QVERIFY(setups[1].changed);
    QVERIFY(!setups[1].options.silent);
    QVERIFY(setups[3].options.silent && setups[3].options.refuseWrites);
    QCOMPARE(setups[3].slowMs, 250);
    QCOMPARE(setups[3].options.periodMs, 60);
    QVERIFY(!setups[3].changed);
    // Panels that the file does not mention keep what rackSetups gave them.
    for (int n : {0, 2}) {
        QCOMPARE(setups[static_cast<std::size_t>(n)].options.image, FactoryImage);
        QVERIFY(!setups[static_cast<std::size_t>(n)].options.silent);
        QCOMPARE(setups[static_cast<std::size_t>(n)].options.variant, 1);
    }
}

void TestSimManyPanels::badCommandLines_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("panels without listen") << QStringList{"--panels", "3"} << "--panels: только вместе с --listen";
    QTest::newRow("no port") << QStringList{"--listen", "127.0.0.1"}
                             << "--listen: ожидается АДРЕС:ПОРТ (127.0.0.1:4001, [::1]:4001), порт от 0 до 65535";
    // Without brackets the text is ambiguous, since "::1:4001" is itself a valid IPv6 address.
    QTest::newRow("IPv6 without brackets")
        << QStringList{"--listen", "::1:4001"}
        << "--listen: ожидается АДРЕС:ПОРТ (127.0.0.1:4001, [::1]:4001), порт от 0 до 65535";
    QTest::newRow("a name") << QStringList{"--listen", "example.invalid:4001"}
                            << "--listen: «example.invalid» — не адрес IPv4 или IPv6";
    // The ports run on from the first: two panels from 65535 would need 65536.
    QTest::newRow("ports past 65535") << QStringList{"--listen", "[::1]:65535", "--panels", "2"}
                                      << "--listen: порты 65535–65536 — последний больше 65535";
    QTest::newRow("pseudo-terminal's port folder") << QStringList{"--listen", "127.0.0.1:0", "--port", "3"}
                                                   << "--port: только для прибора на псевдотерминале, не с --listen";
    QTest::newRow("no panels") << QStringList{"--listen", "127.0.0.1:0", "--panels", "0"}
                               << "--panels: ожидается число от 1 до 10000";
}

void TestSimManyPanels::badCommandLines() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    // The program's name goes first, as in the arguments of a started program; the options follow
    // it.
    const SimStartOptions o = parseSimCommandLine(QStringList{QStringLiteral("ppkop-panel-sim")} + args);
    QCOMPARE(o.error, error);
}

// The program with its shorthand for benchmarks: what it prints first, the table of panels it writes,
// the changed panels read as such, a command for one panel, and the totals when it ends.
void TestSimManyPanels::programServesManyPanels() {
    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("panels.txt"));
    QProcess sim;
    sim.start(QStringLiteral(PPKOP_SIM_PATH),
              {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--panels"), QStringLiteral("6"),
               QStringLiteral("--silent-every"), QStringLiteral("3"), QStringLiteral("--changed-every"),
               QStringLiteral("3"), QStringLiteral("--period"), QStringLiteral("40"), QStringLiteral("--answer-timeout"),
               QStringLiteral("1000"), QStringLiteral("--panels-out"), table});
    QVERIFY(sim.waitForStarted(10000));
    // The wait also ends if the program exits, so a failed start is reported at once, with its
    // error output, instead of after 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine() || sim.state() == QProcess::NotRunning, 20000);
    const QString first = QString::fromUtf8(sim.readLine()).trimmed();
    const QStringList parts = first.split(QLatin1Char(' '));
    QVERIFY2(parts.size() == 2 && parts[0].startsWith(QStringLiteral("tcp://127.0.0.1:")) && parts[1] == "6",
             qPrintable(first + QString::fromUtf8(sim.readAllStandardError())));
    const int base = parts[0].section(QLatin1Char(':'), -1).toInt();
    QVERIFY(base > 0);

    // The table is opened as soon as the first line has been read, so the program has to finish
    // writing the file before it prints that line.
    QFile f(table);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // With both intervals at 3, the silent panels are the last of each three (2 and 5) and the
    // changed ones the middle (1 and 4), so they do not overlap. A changed image differs from the
    // factory one in a single bit: D1 becomes D0 in panel 1, and 93 becomes 92 in panel 4.
    const QStringList expected{
        "# прибор порт образ вариант признаки",
        QStringLiteral("0 %1 A20FD193D3A601 1 -").arg(base),
        QStringLiteral("1 %1 A20FD093D3A601 1 changed").arg(base + 1),
        QStringLiteral("2 %1 A20FD193D3A601 1 silent").arg(base + 2),
        QStringLiteral("3 %1 A20FD193D3A601 1 -").arg(base + 3),
        QStringLiteral("4 %1 A20FD192D3A601 1 changed").arg(base + 4),
        QStringLiteral("5 %1 A20FD193D3A601 1 silent").arg(base + 5),
    };
    QCOMPARE(lines, expected);

    // A failed run returns its description in place of the image, so the comparison that fails
    // prints the exit code and both outputs.
    auto readImage = [&](int panel) {
        const CliRun run = runCli({QStringLiteral("read"), QStringLiteral("--port"),
                                   QStringLiteral("1=") + address(static_cast<quint16>(base + panel)),
                                   QStringLiteral("--json")});
        return run.exitCode == 0 ? QJsonDocument::fromJson(run.out.toUtf8()).object().value("image").toString()
                                 : described(run);
    };
    QCOMPARE(readImage(1), QStringLiteral("A20FD093D3A601"));
    QCOMPARE(readImage(4), QStringLiteral("A20FD192D3A601"));

    // Sends one command and reads its one line of reply. Each reply must be read before the next
    // command goes out, or later replies would be matched with the wrong command. If none comes
    // within 10 seconds the result is an empty string, which none of the checks accept.
    auto command = [&](const QByteArray& line) {
        sim.write(line + '\n');
        QElapsedTimer t;
        t.start();
        while (!sim.canReadLine() && t.elapsed() < 10000) {
            QTest::qWait(20);
        }
        return QString::fromUtf8(sim.readLine()).trimmed();
    };
    QCOMPARE(command("panel 0 image 0123456789ABCD"), QStringLiteral("ok"));
    // Six panels are numbered 0 to 5, so 6 is out of range. A bad command gets a line beginning
    // with a question mark and the program goes on serving, as the reads that follow show.
    QVERIFY(command("panel 6 silent on").startsWith(QStringLiteral("? panel K КОМАНДА")));
    QVERIFY(command("unplug").startsWith(QStringLiteral("?")));
    QCOMPARE(readImage(0), QStringLiteral("0123456789ABCD"));
    // Panel 3 began with the same image as panel 0, so it shows that the command changed only the
    // panel it named.
    QCOMPARE(readImage(3), QStringLiteral("A20FD193D3A601"));

    sim.write("quit\n");
    QTRY_VERIFY_WITH_TIMEOUT(sim.state() == QProcess::NotRunning, 20000);
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    const QString summary = QString::fromUtf8(sim.readAllStandardOutput());
    // The four connections are the reads of panels 1, 4, 0 and 3, one each. Another readImage call
    // in this test would change these totals.
    QVERIFY2(summary.contains(QStringLiteral("Приборов: 6 (порты %1–%2); к ним подключались: 4, подключений: 4, "
                                             "вторых клиентов закрыто: 0")
                                  .arg(base)
                                  .arg(base + 5)),
             qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("Ответов: верных ")) && summary.contains(QStringLiteral(", неверных 0;")),
             qPrintable(summary));
}

// A hundred listeners where the soft limit allows 64 open files: the simulator raises it to the hard one.
void TestSimManyPanels::morePanelsThanTheSoftLimitOfFiles() {
    rlimit files{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &files) == 0);
    // A hundred listeners need a descriptor each, besides those the program uses for itself; 200
    // leaves a margin. RLIM_INFINITY is tested on its own, being a marker and not a count.
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 200) {
        QSKIP("the hard limit of open files is below 200 here");
    }
    QProcess sim;
    // The shell lowers only the soft limit (-S), so the hard one stays available to raise it to.
    // The path is passed after the script and becomes $0, quoted so that spaces in it do no harm.
    // exec puts the simulator in the shell's place, so the exit code checked below is its own, and
    // --duration ends it without a command.
    sim.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("ulimit -Sn 64 && exec \"$0\" --listen "
                                                                          "127.0.0.1:0 --panels 100 --duration 0.5"),
                                     QStringLiteral(PPKOP_SIM_PATH)});
    // A blocking wait will do here, since no panel is served from this process.
    QVERIFY(sim.waitForFinished(60000));
    const QString out = QString::fromUtf8(sim.readAllStandardOutput());
    QVERIFY2(sim.exitCode() == 0 && out.section(QLatin1Char('\n'), 0, 0).endsWith(QStringLiteral(" 100")),
             qPrintable(out + QString::fromUtf8(sim.readAllStandardError())));
}

// The tests need an event loop for sockets, timers and processes but no windows, so they run
// without a display.
QTEST_GUILESS_MAIN(TestSimManyPanels)
#include "tst_sim_many_panels.moc"
