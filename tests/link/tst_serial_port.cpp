// The serial port of the main window over real pseudo-terminals: line settings, bytes both ways,
// exclusive access and the failure box.
#include "app/main_window.h"
#include "modal_answerer.h"
#include "pty_pair.h"
#include "scoped_current_dir.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace ppkop;

namespace {

// The slave side has been closed by everyone who opened it.
bool slaveClosed(const PtyPair& pty) {
    pollfd p{pty.masterFd(), POLLIN, 0};
    ::poll(&p, 1, 0);
    return (p.revents & POLLHUP) != 0;
}

// CPU time of this process, user and system, in milliseconds.
double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The next byte the port receives within two seconds.
std::optional<std::uint8_t> nextByte(SerialPort& port) {
    std::optional<std::uint8_t> b;
    for (int spins = 0; spins < 2000 && !(b = port.readByte()); ++spins) {
        QTest::qWait(1);
    }
    return b;
}

// Another program's try at the device: an advisory lock on a descriptor of its own.
bool othersCanLock(const QString& device) {
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked;
}

} // namespace

class TestSerialPort : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { dir_ = std::make_unique<ScopedCurrentDir>(); }
    void cleanup() { dir_.reset(); }
    void openingAppliesThePanelsLineSettings();
    void bytesPassBothWays();
    void secondOpeningOfTheSamePortFails_data();
    void secondOpeningOfTheSamePortFails();
    void hungUpLineIsLetGoAndReopened();
    void hungUpPseudoTerminalIsNotTakenAgain();
    void missingPortNamesTheComNumber();
    void reopeningClosesTheOldPortFirst();
    void closeIsHarmlessTwiceAndReadsNothing();

private:
    std::unique_ptr<ScopedCurrentDir> dir_;
};

void TestSerialPort::openingAppliesThePanelsLineSettings() {
    PtyPair pty;
    QVERIFY(pty.isValid());
    // Start from settings a port might have been left with.
    termios dirty{};
    QVERIFY(tcgetattr(pty.masterFd(), &dirty) == 0);
    dirty.c_lflag |= ICANON | ECHO | ISIG;
    dirty.c_iflag |= IXON | IXOFF | ICRNL;
    dirty.c_oflag |= OPOST | ONLCR;
    dirty.c_cflag |= PARENB | CSTOPB | CRTSCTS;
    cfsetspeed(&dirty, B9600);
    QVERIFY(tcsetattr(pty.masterFd(), TCSANOW, &dirty) == 0);

    PortMap ports;
    ports.setOverride(1, pty.slavePath());
    TForm1 form(ports);
    QVERIFY(form.Link->OpenPort(2400));
    QVERIFY(form.Link->portOpen());

    termios t{};
    QVERIFY(pty.slaveSettings(&t));
    QCOMPARE(cfgetispeed(&t), speed_t(B2400));
    QCOMPARE(cfgetospeed(&t), speed_t(B2400));
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QVERIFY(t.c_cflag & CREAD);
    QVERIFY(t.c_cflag & CLOCAL);
    QCOMPARE(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), tcflag_t(0));
    QCOMPARE(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | BRKINT),
             tcflag_t(0));
    QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
    form.Link->ClosePort();
}

void TestSerialPort::bytesPassBothWays() {
    PtyPair pty;
    PortMap ports;
    ports.setOverride(1, pty.slavePath());
    TForm1 form(ports);
    QVERIFY(form.Link->OpenPort(2400));

    // Every byte value passes unchanged, the line-discipline specials included.
    QByteArray all;
    for (int i = 0; i < 256; ++i) {
        all.append(static_cast<char>(i));
    }
    pty.write(all);
    QByteArray got;
    for (int spins = 0; spins < 2000 && got.size() < all.size(); ++spins) {
        if (const auto b = form.Link->ReadPortByte()) {
            got.append(static_cast<char>(*b));
        } else {
            QTest::qWait(1);
        }
    }
    QCOMPARE(got, all);
    QVERIFY(!form.Link->ReadPortByte().has_value()); // nothing more waiting: returns at once, empty

    const std::uint8_t answer[] = {0xFF, 0x80, 0x09, 0x09, 0x7F};
    form.Link->WritePortFrame(answer, sizeof answer);
    QCOMPARE(pty.read(2000, 5), QByteArray::fromHex("ff8009097f"));
}

void TestSerialPort::secondOpeningOfTheSamePortFails_data() {
    QTest::addColumn<QString>("secondPath"); // how the second opener names the device
    QTest::newRow("the same path") << QString();
    QTest::newRow("a symbolic link") << QStringLiteral("tty-link");
    QTest::newRow("a link to a link") << QStringLiteral("link-to-link");
    QTest::newRow("an entry in the port folder") << QStringLiteral("ports/COM2");
}

void TestSerialPort::secondOpeningOfTheSamePortFails() {
    QFETCH(QString, secondPath);
    PtyPair pty;
    QDir().mkpath(dir_->filePath(QStringLiteral("ports")));
    QVERIFY(QFile::link(pty.slavePath(), dir_->filePath(QStringLiteral("tty-link"))));
    QVERIFY(QFile::link(dir_->filePath(QStringLiteral("tty-link")),
                        dir_->filePath(QStringLiteral("link-to-link"))));
    QVERIFY(QFile::link(pty.slavePath(), dir_->filePath(QStringLiteral("ports/COM2"))));

    PortMap firstPorts;
    firstPorts.setOverride(1, pty.slavePath());
    PortMap secondPorts;
    secondPorts.setPortFolder(dir_->filePath(QStringLiteral("ports")));
    int secondNumber = 2;
    if (secondPath.isEmpty()) {
        secondNumber = 1;
        secondPorts.setOverride(1, pty.slavePath());
    } else if (!secondPath.startsWith(QLatin1String("ports/"))) {
        secondPorts.setOverride(2, dir_->filePath(secondPath));
    }
    TForm1 first(firstPorts);
    TForm1 second(secondPorts);
    second.Link->PortIndex = std::uint32_t(secondNumber - 1);
    QVERIFY(othersCanLock(pty.slavePath()));
    QVERIFY(first.Link->OpenPort(2400));
    // The device itself is locked, so even a program run by root, which the terminal's own
    // exclusive mode lets through, finds it taken.
    QVERIFY(!othersCanLock(pty.slavePath()));

    ModalAnswerer answerer;
    QVERIFY(!second.Link->OpenPort(2400));
    QVERIFY(!second.Link->portOpen());
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Невозможно открыть COM%1").arg(secondNumber)});
    QVERIFY(first.Link->portOpen());

    first.Link->ClosePort();
    QVERIFY(othersCanLock(pty.slavePath()));
    QVERIFY(second.Link->OpenPort(2400)); // free again once the first has let it go
}

void TestSerialPort::hungUpLineIsLetGoAndReopened() {
    // The port is reached through a link, as a COM number in the port folder or a by-id name reaches
    // a USB adapter; unplugging the adapter removes its device, plugging it in brings one back.
    auto a = std::make_unique<PtyPair>();
    const QString link = dir_->filePath(QStringLiteral("COM3"));
    QVERIFY(QFile::link(a->slavePath(), link));
    auto port = createSerialPort();
    QVERIFY2(port->open(link, LineSettings{2400}), qPrintable(port->errorString()));
    a->write(QByteArray::fromHex("ff"));
    QCOMPARE(nextByte(*port), std::optional<std::uint8_t>(0xFF));
    QVERIFY(!port->hungUp());

    a->hangUp();
    // Noticed by the event loop alone, without a read: a dead line is no longer polled.
    QTRY_VERIFY(port->hungUp());
    QVERIFY(!port->isOpen());
    QVERIFY(!port->readByte().has_value());
    const double before = cpuMs();
    QTest::qWait(1000);
    qInfo("CPU with the line hung up: %.1f %% of a core", (cpuMs() - before) / 10.0);

    // The device is not back: the link leads nowhere. (The hung-up terminal's number is free for any
    // program to take, so the link is made to lead nowhere rather than left to that number.)
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(dir_->filePath(QStringLiteral("unplugged")), link));
    QVERIFY(!port->reopen());
    QVERIFY(port->hungUp());
    // Something is there that cannot be opened as the port: still gone, to be looked for again.
    const QString notATerminal = dir_->filePath(QStringLiteral("not-a-terminal"));
    QFile plain(notATerminal);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(notATerminal, link));
    QVERIFY(!port->reopen());
    QVERIFY(port->hungUp());
    QVERIFY(!port->isOpen());

    PtyPair b;
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(b.slavePath(), link));
    QVERIFY2(port->reopen(), qPrintable(port->errorString()));
    QVERIFY(!port->hungUp());
    QVERIFY(port->isOpen());
    termios t{};
    QVERIFY(b.slaveSettings(&t));
    QCOMPARE(cfgetospeed(&t), speed_t(B2400)); // the same line settings again
    b.write(QByteArray::fromHex("ff"));
    QCOMPARE(nextByte(*port), std::optional<std::uint8_t>(0xFF));
    const std::uint8_t answer[] = {0xFF, 0x80, 0x09, 0x09, 0x7F};
    port->writeFrame(answer, sizeof answer);
    QCOMPARE(b.read(2000, 5), QByteArray::fromHex("ff8009097f"));

    port->close();
    QVERIFY(!port->hungUp());
}

// A pseudo-terminal named by its own path is not taken again once it hung up: its number goes to the
// next terminal opened on the system, which is not the panel's.
void TestSerialPort::hungUpPseudoTerminalIsNotTakenAgain() {
    auto a = std::make_unique<PtyPair>();
    const QString path = a->slavePath();
    auto port = createSerialPort();
    QVERIFY2(port->open(path, LineSettings{2400}), qPrintable(port->errorString()));
    a->hangUp();
    QTRY_VERIFY(port->hungUp());
    a.reset();
    // Another terminal, very likely with the freed number; look for one that has it.
    std::vector<std::unique_ptr<PtyPair>> others;
    while (others.size() < 8 && (others.empty() || others.back()->slavePath() != path)) {
        others.push_back(std::make_unique<PtyPair>());
    }
    if (others.back()->slavePath() != path) {
        QSKIP("another program took the freed number first");
    }
    QVERIFY(!port->reopen());
    QVERIFY(port->hungUp() && !port->isOpen());
    QVERIFY(othersCanLock(path));
}

void TestSerialPort::missingPortNamesTheComNumber() {
    PortMap ports;
    ports.setOverride(12, dir_->filePath(QStringLiteral("no-such-tty")));
    TForm1 form(ports);
    form.Link->PortIndex = 11;
    ModalAnswerer answerer;
    answerer.queue(QDialogButtonBox::Cancel); // either button just closes the box
    QVERIFY(!form.Link->OpenPort(2400));
    QVERIFY(!form.Link->portOpen());
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Невозможно открыть COM12")});
    QCOMPARE(answerer.titles(), QStringList{QStringLiteral("Программа конфигурирования ППКОП")});
}

void TestSerialPort::reopeningClosesTheOldPortFirst() {
    PtyPair a;
    PtyPair b;
    PortMap ports;
    ports.setOverride(1, a.slavePath());
    ports.setOverride(2, b.slavePath());
    ports.setOverride(3, dir_->filePath(QStringLiteral("no-such-tty")));
    TForm1 form(ports);

    QVERIFY(form.Link->OpenPort(2400));
    QVERIFY(!slaveClosed(a));
    form.Link->PortIndex = 1;
    QVERIFY(form.Link->OpenPort(2400));
    QVERIFY(slaveClosed(a));
    QVERIFY(!slaveClosed(b));

    // A failed opening still closes the port that was open, and leaves none open.
    form.Link->PortIndex = 2;
    ModalAnswerer answerer;
    QVERIFY(!form.Link->OpenPort(2400));
    QVERIFY(slaveClosed(b));
    QVERIFY(!form.Link->portOpen());
}

void TestSerialPort::closeIsHarmlessTwiceAndReadsNothing() {
    PtyPair pty;
    PortMap ports;
    ports.setOverride(1, pty.slavePath());
    TForm1 form(ports);
    form.Link->ClosePort(); // nothing open yet
    QVERIFY(form.Link->OpenPort(2400));
    form.Link->ClosePort();
    form.Link->ClosePort();
    QVERIFY(!form.Link->portOpen());
    QVERIFY(slaveClosed(pty));
    pty.write(QByteArray::fromHex("ff0000ff"));
    QVERIFY(!form.Link->ReadPortByte().has_value());
    const std::uint8_t frame[] = {0xFF, 0x80, 0x09, 0x09, 0x7F};
    form.Link->WritePortFrame(frame, sizeof frame); // lost, without harm
}

QTEST_MAIN(TestSerialPort)
#include "tst_serial_port.moc"
