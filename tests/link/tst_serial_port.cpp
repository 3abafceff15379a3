// The serial port of the main window over real pseudo-terminals: line settings, bytes both ways,
// exclusive access and the failure box.
#include "app/main_window.h"
#include "modal_answerer.h"
#include "pty_pair.h"
#include "scoped_current_dir.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <poll.h>

using namespace ppkop;

namespace {

// The slave side has been closed by everyone who opened it.
bool slaveClosed(const PtyPair& pty) {
    pollfd p{pty.masterFd(), POLLIN, 0};
    ::poll(&p, 1, 0);
    return (p.revents & POLLHUP) != 0;
}

} // namespace

class TestSerialPort : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { dir_ = std::make_unique<ScopedCurrentDir>(); }
    void cleanup() { dir_.reset(); }
    void openingAppliesThePanelsLineSettings();
    void bytesPassBothWays();
    void secondOpeningOfTheSamePortFails();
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
    QVERIFY(form.OpenPort(2400));
    QVERIFY(form.portOpen());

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
    form.ClosePort();
}

void TestSerialPort::bytesPassBothWays() {
    PtyPair pty;
    PortMap ports;
    ports.setOverride(1, pty.slavePath());
    TForm1 form(ports);
    QVERIFY(form.OpenPort(2400));

    // Every byte value passes unchanged, the line-discipline specials included.
    QByteArray all;
    for (int i = 0; i < 256; ++i) {
        all.append(static_cast<char>(i));
    }
    pty.write(all);
    QByteArray got;
    for (int spins = 0; spins < 2000 && got.size() < all.size(); ++spins) {
        if (const auto b = form.ReadPortByte()) {
            got.append(static_cast<char>(*b));
        } else {
            QTest::qWait(1);
        }
    }
    QCOMPARE(got, all);
    QVERIFY(!form.ReadPortByte().has_value()); // nothing more waiting: returns at once, empty

    const std::uint8_t answer[] = {0xFF, 0x80, 0x09, 0x09, 0x7F};
    form.WritePortFrame(answer, sizeof answer);
    QCOMPARE(pty.read(2000, 5), QByteArray::fromHex("ff8009097f"));
}

void TestSerialPort::secondOpeningOfTheSamePortFails() {
    PtyPair pty;
    PortMap ports;
    ports.setOverride(1, pty.slavePath());
    TForm1 first(ports);
    TForm1 second(ports);
    QVERIFY(first.OpenPort(2400));

    ModalAnswerer answerer;
    QVERIFY(!second.OpenPort(2400));
    QVERIFY(!second.portOpen());
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Невозможно открыть COM1")});
    QVERIFY(first.portOpen());

    first.ClosePort();
    QVERIFY(second.OpenPort(2400)); // free again once the first has let it go
}

void TestSerialPort::missingPortNamesTheComNumber() {
    PortMap ports;
    ports.setOverride(12, dir_->filePath(QStringLiteral("no-such-tty")));
    TForm1 form(ports);
    form.PortIndex = 11;
    ModalAnswerer answerer;
    answerer.queue(QDialogButtonBox::Cancel); // either button just closes the box
    QVERIFY(!form.OpenPort(2400));
    QVERIFY(!form.portOpen());
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Невозможно открыть COM12")});
    QCOMPARE(answerer.titles(), QStringList{QString()});
}

void TestSerialPort::reopeningClosesTheOldPortFirst() {
    PtyPair a;
    PtyPair b;
    PortMap ports;
    ports.setOverride(1, a.slavePath());
    ports.setOverride(2, b.slavePath());
    ports.setOverride(3, dir_->filePath(QStringLiteral("no-such-tty")));
    TForm1 form(ports);

    QVERIFY(form.OpenPort(2400));
    QVERIFY(!slaveClosed(a));
    form.PortIndex = 1;
    QVERIFY(form.OpenPort(2400));
    QVERIFY(slaveClosed(a));
    QVERIFY(!slaveClosed(b));

    // A failed opening still closes the port that was open, and leaves none open.
    form.PortIndex = 2;
    ModalAnswerer answerer;
    QVERIFY(!form.OpenPort(2400));
    QVERIFY(slaveClosed(b));
    QVERIFY(!form.portOpen());
}

void TestSerialPort::closeIsHarmlessTwiceAndReadsNothing() {
    PtyPair pty;
    PortMap ports;
    ports.setOverride(1, pty.slavePath());
    TForm1 form(ports);
    form.ClosePort(); // nothing open yet
    QVERIFY(form.OpenPort(2400));
    form.ClosePort();
    form.ClosePort();
    QVERIFY(!form.portOpen());
    QVERIFY(slaveClosed(pty));
    pty.write(QByteArray::fromHex("ff0000ff"));
    QVERIFY(!form.ReadPortByte().has_value());
    const std::uint8_t frame[] = {0xFF, 0x80, 0x09, 0x09, 0x7F};
    form.WritePortFrame(frame, sizeof frame); // lost, without harm
}

QTEST_MAIN(TestSerialPort)
#include "tst_serial_port.moc"
