// Assigning COM numbers to serial ports: stable names from a /dev/serial/by-id tree, the links in the
// port folder (written, replaced, removed, and left whole when a change fails), the list that merges
// the system's ports with the folder's assignments, and the rule that offers the one adapter plugged in.
#include "link/port_assignment.h"
#include "link/serial_port.h"
#include "pty_pair.h"
#include "read_only_folder.h"
#include "serial_port_entries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <unistd.h>

using namespace ppkop;

namespace {

using Failure = PortFolderResult::Failure;

bool makeLink(const QString& target, const QString& link) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Everything in a folder, hidden entries included, with what each one is: compared before and after a
// change that must leave the folder as it was.
QStringList folderState(const QString& folder) {
    QStringList state;
    const QDir dir(folder);
    const auto names =
        dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QFileInfo info(dir.filePath(name));
        if (info.isSymLink()) {
            state << name + QStringLiteral(" -> ") + symbolicLinkText(info.filePath()); // as written
        } else if (info.isDir()) {
            state << name + QStringLiteral("/");
        } else {
            QFile f(info.filePath());
            state << name + QStringLiteral(": ") +
                         (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("?"));
        }
    }
    return state;
}

SerialPortEntry adapter(const QString& device, const QString& stableName = {}) {
    return usbAdapterEntry(device, stableName);
}

SerialPortEntry machinePort(const QString& device) {
    SerialPortEntry e;
    e.device = device;
    return e;
}

std::optional<std::uint8_t> nextByte(SerialPort& port) {
    std::optional<std::uint8_t> b;
    for (int spins = 0; spins < 2000 && !(b = port.readByte()); ++spins) {
        QTest::qWait(1);
    }
    return b;
}

} // namespace

class TestPortAssignment : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stableNamesFromAById_tree();
    void systemListingTakesItsNamesFromTheFolder();
    void anAssignmentLeadsToItsDeviceAndIsReplacedWhole();
    void onlyCOMnLinksAreAssignments();
    void aNetworkPortIsALinkHoldingItsAddress_data();
    void aNetworkPortIsALinkHoldingItsAddress();
    void failuresLeaveTheFolderAsItWas_data();
    void failuresLeaveTheFolderAsItWas();
    void theListMergesPortsAndAssignments();
    void theOneAdapterIsOffered_data();
    void theOneAdapterIsOffered();
};

// The tree udev makes: device nodes in dev/, and in dev/serial/by-id links to them, relative as udev
// writes them (the names are those of real adapters: an FTDI FT232R, an Arduino Uno).
void TestPortAssignment::stableNamesFromAById_tree() {
    QTemporaryDir root;
    const QString dev = root.filePath(QStringLiteral("dev"));
    const QString byId = dev + QStringLiteral("/serial/by-id");
    QVERIFY(QDir().mkpath(byId));
    for (const char* node : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0"}) {
        QVERIFY(writeFile(dev + QLatin1Char('/') + QLatin1String(node), {}));
    }
    const QString ftdi = byId + QStringLiteral("/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    const QString arduino =
        byId + QStringLiteral("/usb-Arduino__www.arduino.cc__0043_7523733353635150E1A0-if00");
    const QString prolific =
        byId + QStringLiteral("/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0");
    QVERIFY(makeLink(QStringLiteral("../../ttyUSB0"), ftdi));
    // A second name of the same device comes later in name order: the first one is given.
    QVERIFY(makeLink(QStringLiteral("../../ttyUSB0"), byId + QStringLiteral("/usb-~second-name-if00-port0")));
    QVERIFY(makeLink(QStringLiteral("../../ttyACM0"), arduino));
    QVERIFY(makeLink(dev + QStringLiteral("/ttyUSB1"), prolific)); // an absolute link counts alike
    QVERIFY(makeLink(QStringLiteral("../../ttyUSB9"), byId + QStringLiteral("/usb-gone-if00-port0")));
    QVERIFY(writeFile(byId + QStringLiteral("/usb-not-a-link"), {}));

    QList<SerialPortEntry> ports{
        machinePort(dev + QStringLiteral("/ttyUSB0")), machinePort(dev + QStringLiteral("/ttyUSB1")),
        machinePort(dev + QStringLiteral("/ttyACM0")), machinePort(dev + QStringLiteral("/ttyS0")),
        machinePort(dev + QStringLiteral("/ttyUSB9"))};
    addStableNames(ports, byId);
    QStringList names;
    for (const SerialPortEntry& p : ports) {
        names << p.stableName;
    }
    // The links' own paths, never what they resolve to.
    QCOMPARE(names, (QStringList{ftdi, prolific, arduino, QString(), QString()}));
    QCOMPARE(ports.at(0).assignmentTarget(), ftdi);
    QCOMPARE(ports.at(3).assignmentTarget(), dev + QStringLiteral("/ttyS0"));

    // No such folder (a machine without USB serial devices): no names, nothing else changes.
    QList<SerialPortEntry> again{machinePort(dev + QStringLiteral("/ttyUSB0"))};
    addStableNames(again, root.filePath(QStringLiteral("nowhere")));
    QVERIFY(again.constFirst().stableName.isEmpty());
}

// The real listing (Qt Serial Port) gets its names from the folder it is given: a fixture folder with a
// link to every port the system reports here.
void TestPortAssignment::systemListingTakesItsNamesFromTheFolder() {
    const QList<SerialPortEntry> plain = systemSerialPorts(QString());
    if (plain.isEmpty()) {
        QSKIP("the system reports no serial port on this machine");
    }
    QTemporaryDir byId;
    for (const SerialPortEntry& p : plain) {
        QVERIFY(!p.device.isEmpty());
        QVERIFY(p.stableName.isEmpty());
        QVERIFY(
            makeLink(p.device, byId.filePath(QStringLiteral("fixture-") + QFileInfo(p.device).fileName())));
    }
    const QList<SerialPortEntry> named = systemSerialPorts(byId.path());
    QCOMPARE(named.size(), plain.size());
    for (const SerialPortEntry& p : named) {
        QCOMPARE(p.stableName, byId.filePath(QStringLiteral("fixture-") + QFileInfo(p.device).fileName()));
    }
}

void TestPortAssignment::anAssignmentLeadsToItsDeviceAndIsReplacedWhole() {
    PtyPair first;
    PtyPair second;
    QVERIFY(first.isValid() && second.isValid());
    QTemporaryDir home;
    // The folder and the ones above it do not exist yet.
    const QString folder = home.filePath(QStringLiteral(".config/ppkop-config/ports"));

    QVERIFY(assignPort(folder, 3, first.slavePath()).ok());
    PortMap ports;
    ports.setPortFolder(folder);
    QCOMPARE(ports.sourceFor(3), PortMap::Source::PortFolder);
    QCOMPARE(readPortAssignments(folder), (QMap<int, QString>{{3, first.slavePath()}}));
    {
        // COM3 opens the device the link names.
        auto port = createSerialPort();
        QVERIFY2(port->open(ports.deviceFor(3), LineSettings{}), qPrintable(port->errorString()));
        first.write(QByteArray::fromHex("5a"));
        QCOMPARE(nextByte(*port), std::optional<std::uint8_t>(0x5A));
    }

    // A new assignment takes the place of the old one and leaves nothing else behind.
    QVERIFY(assignPort(folder, 3, second.slavePath()).ok());
    QCOMPARE(folderState(folder), QStringList{QStringLiteral("COM3 -> ") + second.slavePath()});

    QVERIFY(removePortAssignment(folder, 3).ok());
    QCOMPARE(folderState(folder), QStringList());
    QCOMPARE(ports.sourceFor(3), PortMap::Source::MachinePort);
    QVERIFY(removePortAssignment(folder, 3).ok()); // nothing to remove is no failure
    QCOMPARE(assignPort(QString(), 3, first.slavePath()).failure, Failure::NoFolder);
}

void TestPortAssignment::onlyCOMnLinksAreAssignments() {
    QTemporaryDir folder;
    const QString target = QStringLiteral("/dev/ttyUSB0");
    for (const char* name : {"COM0", "COM257", "COM03", "com4", "COM4x", ".COM4.1234abcd.new"}) {
        QVERIFY(makeLink(target, folder.filePath(QLatin1String(name))));
    }
    QVERIFY(writeFile(folder.filePath(QStringLiteral("COM2")), "a file of the installer's"));
    QVERIFY(makeLink(target, folder.filePath(QStringLiteral("COM256"))));
    QVERIFY(makeLink(QStringLiteral("/dev/serial/by-id/usb-gone"), folder.filePath(QStringLiteral("COM1"))));
    QCOMPARE(readPortAssignments(folder.path()),
             (QMap<int, QString>{{1, QStringLiteral("/dev/serial/by-id/usb-gone")}, {256, target}}));
    QCOMPARE(readPortAssignments(QString()), (QMap<int, QString>{}));
}

void TestPortAssignment::aNetworkPortIsALinkHoldingItsAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("error"); // why the address is refused; empty when it is taken
    QTest::newRow("raw TCP by IPv4") << QStringLiteral("tcp://10.0.0.7:4001") << QString();
    QTest::newRow("RFC 2217 by name") << QStringLiteral("rfc2217://converter.local:4001") << QString();
    QTest::newRow("RFC 2217 by IPv6") << QStringLiteral("rfc2217://[::1]:2000") << QString();
    QTest::newRow("no port") << QStringLiteral("tcp://10.0.0.7") << QStringLiteral("ожидается УЗЕЛ:ПОРТ");
    QTest::newRow("port 0") << QStringLiteral("tcp://10.0.0.7:0")
                            << QStringLiteral("номер порта должен быть от 1 до 65535");
    QTest::newRow("a path after the port")
        << QStringLiteral("rfc2217://10.0.0.7:4001/x") << QStringLiteral("ожидается УЗЕЛ:ПОРТ");
}

// The address is the link's text as it is: it names no file, so it is never made absolute, and the
// link's usual rules hold (it replaces an old link whole; a bad address changes nothing).
void TestPortAssignment::aNetworkPortIsALinkHoldingItsAddress() {
    QFETCH(QString, address);
    QFETCH(QString, error);
    QTemporaryDir folder;
    const QString old = QStringLiteral("/dev/serial/by-id/usb-old-adapter");
    QVERIFY(makeLink(old, folder.filePath(QStringLiteral("COM5"))));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("COM6")), "the installer's notes"));
    PortMap ports;
    ports.setPortFolder(folder.path());
    QString why;
    const auto override = PortMap::parseOverride(QStringLiteral("5=") + address, &why);
    int asked = 0;
    const SerialPortListing listing = [&] {
        ++asked;
        return QList<SerialPortEntry>{adapter(QStringLiteral("/dev/ttyUSB0"))};
    };

    const PortFolderResult result = assignPort(folder.path(), 5, address);
    if (!error.isEmpty()) {
        QCOMPARE(result.failure, Failure::BadAddress);
        QVERIFY2(result.reason.contains(error), qPrintable(result.reason));
        QCOMPARE(folderState(folder.path()), (QStringList{QStringLiteral("COM5 -> ") + old,
                                                          QStringLiteral("COM6: the installer's notes")}));
        QVERIFY(!override);
        QVERIFY2(why.contains(error) && why.contains(address), qPrintable(why));
        return;
    }
    QVERIFY2(result.ok(), qPrintable(result.reason));
    // What is not a link is not replaced, by an address no more than by a device.
    QCOMPARE(assignPort(folder.path(), 6, address).failure, Failure::NotALink);
    QCOMPARE(folderState(folder.path()), (QStringList{QStringLiteral("COM5 -> ") + address,
                                                      QStringLiteral("COM6: the installer's notes")}));
    QCOMPARE(readPortAssignments(folder.path()), (QMap<int, QString>{{5, address}}));
    QCOMPARE(ports.sourceFor(5), PortMap::Source::PortFolder);
    QCOMPARE(ports.deviceFor(5), address);
    QCOMPARE(override, std::make_optional(std::make_pair(5, address)));
    // Only a connection tells whether it is there; no adapter is offered for it.
    const PortDeviceStatus status = portDeviceStatus(ports, 5, listing);
    QVERIFY(status.present);
    QVERIFY(!status.offer);
    QCOMPARE(asked, 0);

    QVERIFY(removePortAssignment(folder.path(), 5).ok());
    QCOMPARE(folderState(folder.path()), QStringList{QStringLiteral("COM6: the installer's notes")});
    QCOMPARE(ports.deviceFor(5), QStringLiteral("/dev/ttyS4"));
}

void TestPortAssignment::failuresLeaveTheFolderAsItWas_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("removing");
    QTest::addColumn<Failure>("failure");
    QTest::newRow("COM3 is a file: assign") << QStringLiteral("file") << false << Failure::NotALink;
    QTest::newRow("COM3 is a file: remove") << QStringLiteral("file") << true << Failure::NotALink;
    QTest::newRow("COM3 is a folder: assign") << QStringLiteral("folder") << false << Failure::NotALink;
    QTest::newRow("folder under a file: assign")
        << QStringLiteral("under a file") << false << Failure::FolderNotCreated;
    // The system refuses the new link while the old one could have been removed: only a new link made
    // beside the old one and renamed over it keeps the old assignment.
    QTest::newRow("target longer than a link may be: assign")
        << QStringLiteral("too long") << false << Failure::NotWritten;
    QTest::newRow("read-only folder: assign") << QStringLiteral("read-only") << false << Failure::NotWritten;
    QTest::newRow("read-only folder: remove") << QStringLiteral("read-only") << true << Failure::NotRemoved;
}

void TestPortAssignment::failuresLeaveTheFolderAsItWas() {
    QFETCH(QString, setup);
    QFETCH(bool, removing);
    QFETCH(Failure, failure);
    PtyPair adapter;
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("ports"));
    QVERIFY(QDir().mkpath(folder));
    const QString com3 = QDir(folder).filePath(QStringLiteral("COM3"));
    std::unique_ptr<ReadOnlyFolder> readOnly;
    if (setup == QLatin1String("file")) {
        QVERIFY(writeFile(com3, "the installer's notes"));
    } else if (setup == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(com3));
    } else if (setup == QLatin1String("under a file")) {
        // A regular file where a folder above the port folder should be: mkdir fails for root too.
        QVERIFY(writeFile(folder + QStringLiteral("/config"), "a file"));
        folder += QStringLiteral("/config/ports");
    } else if (setup == QLatin1String("too long")) {
        QVERIFY(makeLink(QStringLiteral("/dev/serial/by-id/usb-old-adapter"), com3));
    } else {
        // The old assignment in a folder that refuses changes.
        QVERIFY(makeLink(QStringLiteral("/dev/serial/by-id/usb-old-adapter"), com3));
        readOnly = std::make_unique<ReadOnlyFolder>(folder);
        if (!readOnly->isValid()) {
            QSKIP(qPrintable(QStringLiteral("no read-only folder to be had: ") + readOnly->error()));
        }
    }
    const QStringList before = folderState(root.filePath(QStringLiteral("ports")));

    const QString target = setup == QLatin1String("too long")
                               ? QStringLiteral("/dev/serial/by-id/") + QString(5000, QLatin1Char('x'))
                               : adapter.slavePath();
    const PortFolderResult result =
        removing ? removePortAssignment(folder, 3) : assignPort(folder, 3, target);
    QCOMPARE(result.failure, failure);
    QVERIFY(!result.path.isEmpty());
    if (failure != Failure::NotALink) {
        QVERIFY(!result.reason.isEmpty()); // the system's words
    }
    if (failure == Failure::FolderNotCreated) {
        QCOMPARE(result.reason, qt_error_string(ENOTDIR));
    }
    if (setup == QLatin1String("read-only")) {
        QCOMPARE(result.reason, qt_error_string(EROFS));
    }
    QCOMPARE(folderState(root.filePath(QStringLiteral("ports"))), before);
}

void TestPortAssignment::theListMergesPortsAndAssignments() {
    PtyPair a;
    PtyPair b;
    PtyPair c;
    QTemporaryDir root;
    const QString byIdOfB = root.filePath(QStringLiteral("usb-FTDI_FT232R_USB_UART_B-if00-port0"));
    const QString otherNameOfC = root.filePath(QStringLiteral("another-name-of-c"));
    QVERIFY(makeLink(b.slavePath(), byIdOfB));
    QVERIFY(makeLink(c.slavePath(), otherNameOfC));
    const QString gone = root.filePath(QStringLiteral("usb-unplugged-if00-port0"));
    const QList<SerialPortEntry> system{machinePort(QStringLiteral("/dev/ttyS0")),
                                        adapter(b.slavePath(), byIdOfB), adapter(a.slavePath())};
    const QMap<int, QString> assignments{
        {1, byIdOfB},       // by the adapter's stable name
        {2, a.slavePath()}, // by its device
        {4, c.slavePath()}, // a device the system does not report (a pseudo-terminal)
        {5, gone},          // an adapter that is not plugged in
        {6, otherNameOfC},  // another name of the same device: the same line
        {7, QStringLiteral("/dev/ttyS0")},
        {8, QStringLiteral("tcp://10.0.0.7:4001")},
        {9, QStringLiteral("rfc2217://converter.local:4001")},
        {10, QStringLiteral("TCP://10.0.0.7:4001")}, // the same port as COM8
        {11, QStringLiteral("tcp://10.0.0.7")},      // made by hand, without a port: offered to nobody
    };
    QStringList got;
    for (const PortListRow& r : portListRows(system, assignments)) {
        QStringList numbers;
        for (int n : r.assignedTo) {
            numbers << QString::number(n);
        }
        got << QStringLiteral("%1 [%2] %3%4%5")
                   .arg(r.port.device, numbers.join(QLatin1Char(',')),
                        r.listed ? QStringLiteral("listed") : QStringLiteral("unlisted"),
                        r.present ? QString() : QStringLiteral(" absent"),
                        r.network ? QStringLiteral(" network: ") + r.port.description : QString());
    }
    // USB adapters first, by device name; then the machine's port; then what only the folder names.
    QStringList adapters{a.slavePath() + QStringLiteral(" [2] listed"),
                         b.slavePath() + QStringLiteral(" [1] listed")};
    if (b.slavePath() < a.slavePath()) {
        adapters.swapItemsAt(0, 1);
    }
    const QStringList expected =
        adapters + QStringList{QStringLiteral("/dev/ttyS0 [7] listed"),
                               c.slavePath() + QStringLiteral(" [4,6] unlisted"),
                               gone + QStringLiteral(" [5] unlisted absent"),
                               QStringLiteral("tcp://10.0.0.7:4001 [8,10] unlisted network: "
                                              "сетевой порт, TCP (без управления линией)"),
                               QStringLiteral("rfc2217://converter.local:4001 [9] unlisted "
                                              "network: сетевой порт, RFC 2217 (линию "
                                              "настраивает программа)"),
                               QStringLiteral("tcp://10.0.0.7 [11] unlisted absent network: сетевой порт, "
                                              "неверный адрес")};
    QCOMPARE(got, expected);
}

void TestPortAssignment::theOneAdapterIsOffered_data() {
    QTest::addColumn<QString>("com1");       // what COM1 leads to
    QTest::addColumn<QStringList>("system"); // "usb A", "usb B", "machine /dev/ttyS0"
    QTest::addColumn<QString>("offered");    // the adapter offered, or nothing
    const QString s0 = QStringLiteral("machine /dev/ttyS0");
    const QString usbA = QStringLiteral("usb A");
    const QString usbB = QStringLiteral("usb B");
    QTest::newRow("machine port not reported, one adapter") << "machine" << QStringList{usbA} << "A";
    QTest::newRow("machine port not reported, another machine port, one adapter")
        << "machine" << QStringList{QStringLiteral("machine /dev/ttyS4"), usbA} << "A";
    QTest::newRow("machine port reported, one adapter") << "machine" << QStringList{s0, usbA} << "";
    QTest::newRow("machine port not reported, two adapters") << "machine" << QStringList{usbA, usbB} << "";
    QTest::newRow("machine port not reported, three adapters")
        << "machine" << QStringList{usbA, usbB, QStringLiteral("usb C")} << "";
    QTest::newRow("machine port not reported, no adapter") << "machine" << QStringList{} << "";
    QTest::newRow("link that leads nowhere, one adapter") << "dangling link" << QStringList{usbA} << "A";
    QTest::newRow("link to a device that is there, one adapter") << "link" << QStringList{usbA} << "";
    QTest::newRow("command line names a missing device, one adapter")
        << "command line" << QStringList{usbA} << "";
}

void TestPortAssignment::theOneAdapterIsOffered() {
    QFETCH(QString, com1);
    QFETCH(QStringList, system);
    QFETCH(QString, offered);
    PtyPair a;
    PtyPair b;
    PtyPair c;
    PtyPair other;
    QTemporaryDir folder;
    PortMap ports;
    ports.setPortFolder(folder.path());
    const QString com1Link = folder.filePath(QStringLiteral("COM1"));
    if (com1 == QLatin1String("dangling link")) {
        QVERIFY(makeLink(QStringLiteral("/dev/serial/by-id/usb-unplugged-if00-port0"), com1Link));
    } else if (com1 == QLatin1String("link")) {
        QVERIFY(makeLink(other.slavePath(), com1Link));
    } else if (com1 == QLatin1String("command line")) {
        ports.setOverride(1, folder.filePath(QStringLiteral("no-such-device")));
    }
    QList<SerialPortEntry> listed;
    for (const QString& p : system) {
        const QString what = p.section(QLatin1Char(' '), 1);
        const QString device = what == QLatin1String("A")   ? a.slavePath()
                               : what == QLatin1String("B") ? b.slavePath()
                                                            : c.slavePath();
        listed << (p.startsWith(QLatin1String("usb")) ? adapter(device) : machinePort(what));
    }
    int asked = 0;
    const PortDeviceStatus status = portDeviceStatus(ports, 1, [&] {
        ++asked;
        return listed;
    });
    QCOMPARE(status.offer ? status.offer->device : QString(), offered.isEmpty() ? QString() : a.slavePath());
    QCOMPARE(status.present,
             com1 == QLatin1String("link") || system.contains(QStringLiteral("machine /dev/ttyS0")));
    // The system is asked once when its answer counts, and not for a device that is plainly there or
    // one the command line names.
    QCOMPARE(asked, com1 == QLatin1String("link") || com1 == QLatin1String("command line") ? 0 : 1);
    // Offering assigns nothing.
    QCOMPARE(folderState(folder.path()).size(), com1.contains(QLatin1String("link")) ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestPortAssignment)
#include "tst_port_assignment.moc"
