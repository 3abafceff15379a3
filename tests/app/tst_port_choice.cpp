// The port row's assignment of COM numbers: the offer of the one USB adapter plugged in, the list
// behind "…" (assign, cancel, remove), the command line that wins over the port folder, and the
// messages of every failure. Pseudo-terminals stand in for the adapters.
#include "app/main_window.h"
#include "app/port_list_dialog.h"
#include "link/port_assignment.h"
#include "modal_answerer.h"
#include "pty_pair.h"
#include "read_only_folder.h"
#include "scoped_current_dir.h"
#include "serial_port_entries.h"
#include "ui/mnemonics.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cerrno>
#include <functional>
#include <unistd.h>

using namespace ppkop;

namespace {

// Drives the main window's port row and the list it opens, then checks the symbolic links in a
// temporary port folder and the text of the device label. Tests build a PortMap on such a folder
// and give TForm1 a listing of their own, so the adapters really plugged in play no part. The
// device line is filled in after the form is constructed, so tests wait for deviceLineChecked()
// before they read the label. The list is modal: whatever is to be done in it must be set up
// before the button is clicked.
SerialPortEntry adapter(const QString& device, const QString& stableName = {}) {
    return usbAdapterEntry(device, stableName);
}

// The returned function keeps its own copy of the list, so it may be called repeatedly and after
// the argument is gone. An empty list stands for a machine with no ports to report.
SerialPortListing listing(const QList<SerialPortEntry>& ports) {
    return [ports] { return ports; };
}

// The folder need not exist yet: several tests pass a path that only the first assignment creates.
PortMap portsIn(const QString& folder) {
    PortMap ports;
    ports.setPortFolder(folder);
    return ports;
}

// A link is recognised even when its target is gone. A plain file or a missing path gives an empty
// string, so comparing the result with a target also checks that the path is a link.
QString linkTarget(const QString& path) {
    const QFileInfo info(path);
    return info.isSymLink() ? info.symLinkTarget() : QString();
}

// Takes a picture of the folder that can be compared before and after an action. A link reads
// "COM1 -> /dev/pts/5", a plain file "COM1 -> " with nothing after the arrow. A missing folder
// gives the same empty list as an empty one.
QStringList folderEntries(const QString& folder) {
    QStringList entries;
    const QDir dir(folder);
    // QDir::System brings in links to device files and links that lead nowhere, which the listing
    // would otherwise leave out; Hidden shows dot files left behind. Sorting by name keeps the
    // order stable between two pictures.
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        entries << name + QStringLiteral(" -> ") + linkTarget(dir.filePath(name));
    }
    return entries;
}

// Acts on the next port list the window opens, from inside its modal loop.
class PortListHandler : public QObject {
public:
    // The click that opens the list does not return until the list closes, so the timer started
    // here does the work from the list's own event loop. The handler must be created before the
    // click and outlive it. Every 10 ms it looks for a visible PortListDialog; with no modal
    // window, or one of another type, the cast gives null and the polling goes on.
    explicit PortListHandler(std::function<void(PortListDialog&)> act) : act_(std::move(act)) {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<PortListDialog*>(QApplication::activeModalWidget());
            if (dialog && dialog->isVisible()) {
                // Stopped before the action runs, so events handled inside the action cannot start
                // it a second time.
                timer_.stop();
                // Set before the action, so done() tells that the list appeared, not that the
                // checks inside the action passed.
                done_ = true;
                act_(*dialog);
            }
        });
        timer_.start();
    }
    bool done() const { return done_; }

private:
    std::function<void(PortListDialog&)> act_;
    QTimer timer_;
    bool done_ = false;
};

// Compares the whole text of column 0, which holds a device path or a network address. The result
// is null when no row matches.
QTreeWidgetItem* rowOf(PortListDialog& d, const QString& device) {
    const auto items = d.PortList->findItems(device, Qt::MatchExactly, 0);
    return items.isEmpty() ? nullptr : items.constFirst();
}

// The next byte on the port the link has open; the link's own reading is held off first, or it would take
// the byte itself as soon as it arrives.
std::optional<std::uint8_t> nextByte(LinkSession& link) {
    link.Timer1->stop();
    std::optional<std::uint8_t> b;
    // Tries up to 2000 times, waiting 1 ms after each miss, so about two seconds or more pass
    // before an empty result. qWait keeps events running meanwhile. The condition tests whether a
    // byte came, not its value, so 0x00 would end the loop too.
    for (int spins = 0; spins < 2000 && !(b = link.ReadPortByte()); ++spins) {
        QTest::qWait(1);
    }
    return b;
}

// The label's whole text while COM1 has no assignment and nothing is offered. With exactly one
// adapter plugged in, "; подключён USB-адаптер" and its path follow.
const QString Missing = QStringLiteral("→ /dev/ttyS0 — нет в системе");

} // namespace

class TestPortChoice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after every data row, not just every function, so
    // a COM1 link made by one row is not there for the next.
    void init() { dir_ = std::make_unique<ScopedCurrentDir>(); }
    void cleanup() { dir_.reset(); }
    void theOneAdapterIsOfferedAndAssignedInOneClick();
    void theListAssignsCancelsAndRemoves();
    void theCommandLineWins();
    void theListAssignsANetworkPort_data();
    void theListAssignsANetworkPort();
    void failuresAreReported_data();
    void failuresAreReported();

private:
    // Held by pointer so that it can be rebuilt for each row; a plain member would last as long as
    // the test object.
    std::unique_ptr<ScopedCurrentDir> dir_;
};

void TestPortChoice::theOneAdapterIsOfferedAndAssignedInOneClick() {
    PtyPair pty;
    QVERIFY(pty.isValid());
    // Plays the part of the adapter's stable name. It is a real link to the pseudo-terminal, so an
    // assignment that points at it can also be opened further down.
    const QString byId = dir_->filePath(QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    QVERIFY(QFile::link(pty.slavePath(), byId));
    const QString folder = dir_->filePath(QStringLiteral("ports")); // not there yet
    // COM1 is /dev/ttyS0, which this system does not report: a laptop.
    TForm1 form(portsIn(folder), nullptr, listing({adapter(pty.slavePath(), byId)}));
    QTRY_VERIFY(form.deviceLineChecked());
    QCOMPARE(form.PortDeviceLabel->text(),
             Missing + QStringLiteral("; подключён USB-адаптер ") + pty.slavePath());
    QVERIFY(TForm1::shown(form.PortOfferButton));
    QCOMPARE(withoutMnemonic(form.PortOfferButton->text()), QStringLiteral("Назначить COM1"));
    QCOMPARE(form.PortOfferButton->accessibleName(), QStringLiteral("Назначить COM1"));
    // The tooltip names the adapter by its model and current device path, although the link made
    // by the click holds the stable name.
    QCOMPARE(form.PortOfferButton->toolTip(),
             QStringLiteral("Назначить COM1 USB-адаптеру FT232R USB UART (") + pty.slavePath() +
                 QLatin1Char(')'));
    QVERIFY(!QFileInfo::exists(folder)); // offered, never assigned by itself

    form.PortOfferButton->click();
    // The link names the adapter's stable name, so it follows the adapter to another socket.
    QCOMPARE(linkTarget(folder + QStringLiteral("/COM1")), byId);
    QCOMPARE(form.PortDeviceLabel->text(), QStringLiteral("→ ") + byId);
    QVERIFY(!TForm1::shown(form.PortOfferButton));

    // "Пуск" opens the adapter through the new assignment.
    form.Button1->click();
    QVERIFY(form.Link->portOpen());
    // The byte goes in at the other end of the pseudo-terminal. It reaches the link only if COM1
    // was followed to the stable name and from there to this device.
    pty.write(QByteArray::fromHex("a5"));
    QCOMPARE(nextByte(*form.Link), std::optional<std::uint8_t>(0xA5));
    form.Button4->click();

    // Two adapters: which one is the installer's to say.
    PtyPair second;
    // Another folder, so the assignment made above does not count and COM1 is unassigned again.
    // The only difference that matters is the second adapter: both the label's addition and the
    // button go away.
    TForm1 two(portsIn(dir_->filePath(QStringLiteral("other"))), nullptr,
               listing({adapter(pty.slavePath()), adapter(second.slavePath())}));
    QTRY_VERIFY(two.deviceLineChecked());
    QCOMPARE(two.PortDeviceLabel->text(), Missing);
    QVERIFY(!TForm1::shown(two.PortOfferButton));
}

void TestPortChoice::theListAssignsCancelsAndRemoves() {
    PtyPair a;
    PtyPair b;
    const QString folder = dir_->filePath(QStringLiteral("ports"));
    // Neither adapter has a stable name, so an assignment holds the device path itself, and that
    // is what the links are compared with below.
    TForm1 form(portsIn(folder), nullptr, listing({adapter(a.slavePath()), adapter(b.slavePath())}));
    QTRY_VERIFY(form.deviceLineChecked());
    QCOMPARE(form.PortListButton->text(), QStringLiteral("…"));
    QCOMPARE(form.PortListButton->accessibleName(), QStringLiteral("Назначить COM-порт устройству"));
    QVERIFY(!form.PortListButton->toolTip().isEmpty());

    // B, chosen in the list, becomes COM1.
    {
        // Names are collected rather than checked one at a time, so a failure lists all the
        // widgets without an accessible name, each as object name and class.
        QStringList unnamed;
        PortListHandler handler([&](PortListDialog& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("Последовательные порты"));
            QCOMPARE(d.Heading->text(), QStringLiteral("COM1 не назначен и открывает /dev/ttyS0"));
            QCOMPARE(d.PortList->topLevelItemCount(), 2);
            QTreeWidgetItem* row = rowOf(d, b.slavePath());
            QVERIFY(row);
            QCOMPARE(row->text(1), QStringLiteral("FT232R USB UART"));
            QCOMPARE(row->text(2), QStringLiteral("FTDI"));
            QCOMPARE(row->text(3), QStringLiteral("0403:6001"));
            QCOMPARE(row->text(4), QStringLiteral("A50285BI"));
            QVERIFY(!d.RemoveButton->isEnabled()); // nothing to remove yet
            for (QWidget* w : d.findChildren<QWidget*>()) {
                QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
                // Only widgets that can take the focus need a name. One without any accessible
                // interface counts as unnamed.
                if (w->focusPolicy() != Qt::NoFocus && (!iface || iface->text(QAccessible::Name).isEmpty())) {
                    unnamed << w->objectName() + QLatin1Char(':') +
                                   QLatin1String(w->metaObject()->className());
                }
            }
            // The current row decides the target: TargetLabel follows it, and the assign button
            // acts on it.
            d.PortList->setCurrentItem(row);
            QCOMPARE(d.TargetLabel->text(), QStringLiteral("Назначение укажет на: ") + b.slavePath());
            QCOMPARE(withoutMnemonic(d.AssignButton->text()), QStringLiteral("Назначить COM1"));
            d.AssignButton->click();
        });
        form.PortListButton->click();
        QVERIFY(handler.done());
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    }
    QCOMPARE(linkTarget(folder + QStringLiteral("/COM1")), b.slavePath());
    QCOMPARE(form.PortDeviceLabel->text(), QStringLiteral("→ ") + b.slavePath());

    // The list shows the assignment; "Отменить" changes nothing.
    const QStringList before = folderEntries(folder);
    {
        PortListHandler handler([&](PortListDialog& d) {
            QCOMPARE(d.Heading->text(), QStringLiteral("COM1 назначен: ") + b.slavePath());
            QCOMPARE(d.PortList->currentItem(), rowOf(d, b.slavePath()));
            QCOMPARE(rowOf(d, b.slavePath())->text(PortListDialog::AssignedColumn), QStringLiteral("COM1"));
            QCOMPARE(rowOf(d, a.slavePath())->text(PortListDialog::AssignedColumn), QString());
            // Moves the choice to the other adapter first, so that cancelling has a pending change
            // to throw away.
            d.PortList->setCurrentItem(rowOf(d, a.slavePath()));
            d.CancelButton->click();
        });
        form.PortListButton->click();
        QVERIFY(handler.done());
    }
    QCOMPARE(folderEntries(folder), before);

    // "Снять назначение COM1": COM1 is the machine's port again.
    {
        PortListHandler handler([&](PortListDialog& d) {
            QCOMPARE(withoutMnemonic(d.RemoveButton->text()), QStringLiteral("Снять назначение COM1"));
            QVERIFY(d.RemoveButton->isEnabled());
            d.RemoveButton->click();
        });
        form.PortListButton->click();
        QVERIFY(handler.done());
    }
    QCOMPARE(folderEntries(folder), QStringList());
    QCOMPARE(form.PortDeviceLabel->text(), Missing);
    // The label shows only a device. The source tells the fallback to the machine's port apart
    // from an assignment that happens to name the same device.
    QCOMPARE(form.Link->ports().sourceFor(1), PortMap::Source::MachinePort);
}

void TestPortChoice::theCommandLineWins() {
    PtyPair onCommandLine;
    PtyPair inFolder;
    const QString folder = dir_->filePath(QStringLiteral("ports"));
    // The folder and the command line name different pseudo-terminals for COM1, so the byte read
    // later shows which of the two was opened.
    QVERIFY(assignPort(folder, 1, inFolder.slavePath()).ok());
    PortMap ports = portsIn(folder);
    ports.setOverride(1, onCommandLine.slavePath());
    TForm1 form(ports, nullptr, listing({adapter(inFolder.slavePath())}));
    QTRY_VERIFY(form.deviceLineChecked());
    QCOMPARE(form.PortDeviceLabel->text(),
             QStringLiteral("→ ") + onCommandLine.slavePath() +
                 QStringLiteral(" (задано в командной строке; назначение в папке портов не действует)"));
    // One adapter is plugged in, which would normally bring the offer, but an assignment in the
    // folder would have no effect while the command line names the port.
    QVERIFY(!TForm1::shown(form.PortOfferButton));

    // "Пуск" opens the device the command line names.
    form.Button1->click();
    QVERIFY(form.Link->portOpen());
    // Written to the command line's device only. Had the folder's device been opened, nextByte()
    // would run out of tries and return nothing.
    onCommandLine.write(QByteArray::fromHex("3c"));
    QCOMPARE(nextByte(*form.Link), std::optional<std::uint8_t>(0x3C));

    PortListHandler handler([&](PortListDialog& d) {
        QCOMPARE(d.Heading->text(),
                 QStringLiteral("COM1 задан в командной строке: ") + onCommandLine.slavePath() +
                     QStringLiteral(". Назначение в папке портов подействует при запуске без "
                                    "этого параметра."));
        d.CancelButton->click();
    });
    form.PortListButton->click();
    QVERIFY(handler.done());

    // Without an assignment in the folder the label says only where the device comes from.
    PortMap elsewhere = portsIn(dir_->filePath(QStringLiteral("empty")));
    elsewhere.setOverride(1, onCommandLine.slavePath());
    TForm1 plain(elsewhere, nullptr, listing({}));
    QTRY_VERIFY(plain.deviceLineChecked());
    QCOMPARE(plain.PortDeviceLabel->text(), QStringLiteral("→ ") + onCommandLine.slavePath() +
                                                QStringLiteral(" (задано в командной строке)"));
}

void TestPortChoice::theListAssignsANetworkPort_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<bool>("enter");     // Enter in the port field, else the button
    QTest::addColumn<QString>("target"); // what COM1 then holds; empty: refused
    QTest::addColumn<QString>("error");  // why it is refused
    // These two are fragments: the test looks for them inside the message shown, so the words
    // around them may change freely.
    const QString range = QStringLiteral("номер порта должен быть от 1 до 65535");
    const QString form = QStringLiteral("ожидается УЗЕЛ:ПОРТ");
    QTest::newRow("raw TCP by IPv4") << "10.0.0.7"
                                     << "4001" << false << false << "tcp://10.0.0.7:4001"
                                     << "";
    // The spaces around the host are on purpose. They are trimmed before the address is built, and
    // do not come back when the list is opened again.
    QTest::newRow("RFC 2217 by name") << " converter.local "
                                      << "2000" << true << false << "rfc2217://converter.local:2000"
                                      << "";
    // An IPv6 host gets brackets to keep its colons apart from the one before the port: "::1" and
    // 2000 give [::1]:2000. The next row types the brackets itself and must not end up with two
    // pairs.
    QTest::newRow("RFC 2217 by IPv6") << "::1"
                                      << "2000" << true << false << "rfc2217://[::1]:2000"
                                      << "";
    QTest::newRow("IPv6 in brackets") << "[::1]"
                                      << "2000" << false << false << "tcp://[::1]:2000"
                                      << "";
    // The list has an adapter chosen: Enter in the network fields is for the network port.
    QTest::newRow("Enter in the port field") << "10.0.0.7"
                                             << "4001" << false << true << "tcp://10.0.0.7:4001"
                                             << "";
    // 0 and 65536 lie just outside the two ends of the accepted range, 1 to 65535.
    QTest::newRow("port 0") << "10.0.0.7"
                            << "0" << false << false << "" << range;
    QTest::newRow("port 65536") << "10.0.0.7"
                                << "65536" << false << false << "" << range;
    // Enter must go through the same check as the button: a refused number leaves the list open
    // and does not fall back to assigning the chosen adapter.
    QTest::newRow("port 0, Enter") << "10.0.0.7"
                                   << "0" << false << true << "" << range;
    QTest::newRow("no host") << ""
                             << "4001" << false << false << "" << form;
    QTest::newRow("a path in the host") << "10.0.0.7/x"
                                        << "4001" << true << false << "" << form;
}

void TestPortChoice::theListAssignsANetworkPort() {
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(bool, rfc2217);
    QFETCH(bool, enter);
    QFETCH(QString, target);
    QFETCH(QString, error);
    PtyPair pty;
    const QString folder = dir_->filePath(QStringLiteral("ports"));
    TForm1 form(portsIn(folder), nullptr, listing({adapter(pty.slavePath())}));
    QTRY_VERIFY(form.deviceLineChecked());
    bool stayedOpen = false;
    QString shownError;
    {
        PortListHandler handler([&](PortListDialog& d) {
            QCOMPARE(withoutMnemonic(d.AssignNetworkButton->text()), QStringLiteral("Назначить COM1 сетевому порту"));
            QCOMPARE(d.PortList->currentItem(), rowOf(d, pty.slavePath()));
            d.NetworkHost->setText(host);
            d.NetworkPortNumber->setText(port);
            // Relies on the order of the protocol box: 0 is plain TCP, 1 is RFC 2217. The reopened
            // list is checked against the same order.
            d.NetworkProtocol->setCurrentIndex(rfc2217 ? 1 : 0);
            if (enter) {
                d.NetworkPortNumber->setFocus();
                QTest::keyClick(d.NetworkPortNumber, Qt::Key_Return);
            } else {
                d.AssignNetworkButton->click();
            }
            // Read straight after the action, since an accepted address closes the list and a
            // refused one leaves it open with the error showing. Both results are copied out for
            // the checks that follow the modal loop.
            stayedOpen = d.isVisible();
            shownError = d.NetworkError->isVisible() ? d.NetworkError->text() : QString();
            if (stayedOpen) {
                // A list left open has to be closed here, or the click that opened it would not
                // return.
                d.CancelButton->click();
            }
        });
        form.PortListButton->click();
        QVERIFY(handler.done());
    }
    // A refusal must leave the folder without entries; an empty target marks such a row.
    if (target.isEmpty()) {
        QVERIFY(stayedOpen);
        QVERIFY2(shownError.contains(error), qPrintable(shownError));
        QCOMPARE(folderEntries(folder), QStringList());
        return;
    }
    QVERIFY(!stayedOpen);
    // The link holds an address, not a path, so its text is read as it stands. linkTarget() would
    // resolve it as a path relative to the folder.
    QCOMPARE(symbolicLinkText(folder + QStringLiteral("/COM1")), target);
    QCOMPARE(form.PortDeviceLabel->text(), QStringLiteral("→ ") + target);
    QVERIFY(!TForm1::shown(form.PortOfferButton));

    // The list shows the assignment as a row of its own and offers it for correction; "Снять
    // назначение COM1" removes it.
    {
        PortListHandler handler([&](PortListDialog& d) {
            QCOMPARE(d.Heading->text(), QStringLiteral("COM1 назначен: ") + target);
            QTreeWidgetItem* row = rowOf(d, target);
            QVERIFY(row);
            QCOMPARE(row->text(1),
                     rfc2217 ? QStringLiteral("сетевой порт, RFC 2217 (линию настраивает программа)")
                             : QStringLiteral("сетевой порт, TCP (без управления линией)"));
            QCOMPARE(row->text(PortListDialog::AssignedColumn), QStringLiteral("COM1"));
            QCOMPARE(d.PortList->currentItem(), row);
            // The host comes back in its bare form: " converter.local " without the spaces,
            // "[::1]" as "::1". Accepting it again unchanged would therefore give the same
            // address.
            QCOMPARE(d.NetworkHost->text(), host.trimmed().remove(QLatin1Char('[')).remove(QLatin1Char(']')));
            QCOMPARE(d.NetworkPortNumber->text(), port);
            QCOMPARE(d.NetworkProtocol->currentIndex(), rfc2217 ? 1 : 0);
            QVERIFY(d.RemoveButton->isEnabled());
            d.RemoveButton->click();
        });
        form.PortListButton->click();
        QVERIFY(handler.done());
    }
    QCOMPARE(folderEntries(folder), QStringList());
    // With COM1 free and a single adapter plugged in, the label mentions that adapter again.
    QCOMPARE(form.PortDeviceLabel->text(),
             Missing + QStringLiteral("; подключён USB-адаптер ") + pty.slavePath());
}

void TestPortChoice::failuresAreReported_data() {
    QTest::addColumn<QString>("setup");
    // Anything but "offer" is queued as the text of the button to press, so it must match that
    // button's label in the list.
    QTest::addColumn<QString>("action"); // the offer, or a button of the list
    QTest::newRow("folder under a file, by the offer")
        << QStringLiteral("under a file") << QStringLiteral("offer");
    QTest::newRow("COM1 is a file, assigned in the list")
        << QStringLiteral("file") << QStringLiteral("Назначить COM1");
    QTest::newRow("COM1 is a file, removed in the list")
        << QStringLiteral("file") << QStringLiteral("Снять назначение COM1");
    QTest::newRow("read-only folder, by the offer") << QStringLiteral("read-only") << QStringLiteral("offer");
    QTest::newRow("read-only folder, removed in the list")
        << QStringLiteral("read-only") << QStringLiteral("Снять назначение COM1");
}

// Each setup makes the folder refuse the change in its own way and builds the exact message
// expected. After the action the error must be the last box shown, with the folder's entries and
// the label as they were.
void TestPortChoice::failuresAreReported() {
    QFETCH(QString, setup);
    QFETCH(QString, action);
    PtyPair pty;
    QString folder = dir_->filePath(QStringLiteral("ports"));
    QVERIFY(QDir().mkpath(folder));
    const QString com1 = folder + QStringLiteral("/COM1");
    const QString oldAdapter = QStringLiteral("/dev/serial/by-id/usb-old-adapter-if00-port0");
    std::unique_ptr<ReadOnlyFolder> readOnly;
    QString expected;
    const bool removing = action.startsWith(QStringLiteral("Снять"));
    const QString first = removing ? QStringLiteral("Не удалось снять назначение COM1. ")
                                   : QStringLiteral("Не удалось назначить COM1. ");
    if (setup == QLatin1String("under a file")) {
        QFile file(folder + QStringLiteral("/config"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The path now runs through config, a regular file, so the folder cannot be created and
        // the system answers ENOTDIR. Its text comes from qt_error_string, which keeps the
        // comparison independent of the system's language.
        folder += QStringLiteral("/config/ports");
        expected = first + QStringLiteral("Нельзя создать папку портов «") + folder + QStringLiteral("»: ") +
                   qt_error_string(ENOTDIR) + QLatin1Char('.');
    } else if (setup == QLatin1String("file")) {
        // A regular file takes the place where the link would go. It shows in the folder's picture
        // with no target, so a link put in its place, or its removal, would be noticed.
        QFile file(com1);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("the installer's own") > 0);
        expected =
            first + QStringLiteral("«") + com1 +
            (removing ? QStringLiteral("» — не ссылка на устройство, а файл или папка; программа его не "
                                       "удаляет.")
                      : QStringLiteral("» — не ссылка на устройство, а файл или папка; программа его не "
                                       "заменяет. Переименуйте или удалите его."));
    } else {
        // The old assignment names an adapter that is not plugged in: COM1 leads nowhere, the offer shows.
        QVERIFY(QFile::link(oldAdapter, com1));
        // Comes after the link is made, because nothing can be added once the folder is read-only.
        // The error expected is EROFS, that of a read-only file system; missing write permission
        // alone would give EACCES.
        readOnly = std::make_unique<ReadOnlyFolder>(folder);
        if (!readOnly->isValid()) {
            // Where the system cannot provide such a folder the row is skipped, and the other
            // setups still run.
            QSKIP(qPrintable(QStringLiteral("no read-only folder to be had: ") + readOnly->error()));
        }
        // Removal names the link that could not be deleted, assignment the folder that could not
        // be written to.
        expected = first +
                   (removing ? QStringLiteral("Нельзя удалить «") + com1
                             : QStringLiteral("Нельзя записать в папку портов «") + folder) +
                   QStringLiteral("»: ") + qt_error_string(EROFS) + QLatin1Char('.');
    }
    expected += QStringLiteral(" Назначение COM1 не изменено.");
    // Takes the original path, not the variable, which in the first setup points below a regular
    // file and would list as empty whatever happened.
    const QStringList before = folderEntries(dir_->filePath(QStringLiteral("ports")));

    TForm1 form(portsIn(folder), nullptr, listing({adapter(pty.slavePath())}));

    QTRY_VERIFY(form.deviceLineChecked());
    const QString labelBefore = form.PortDeviceLabel->text();
    // Has to be in place before the click, since the error box blocks until it is answered.
    ModalAnswerer answerer;
    if (action == QLatin1String("offer")) {
        QVERIFY(TForm1::shown(form.PortOfferButton));
        form.PortOfferButton->click();
    } else {
        // The list is modal too, so the answerer meets it first and presses the queued button
        // there; the error box comes after it. That is why the checks below look at the last box
        // rather than at an exact count.
        answerer.queueText(action);
        form.PortListButton->click();
    }
    QVERIFY(answerer.count() >= 1);
    QCOMPARE(answerer.texts().constLast(), expected);
    QCOMPARE(answerer.titles().constLast(), QStringLiteral("Ошибка"));
    QCOMPARE(folderEntries(dir_->filePath(QStringLiteral("ports"))), before);
    QCOMPARE(form.PortDeviceLabel->text(), labelBefore);
}

QTEST_MAIN(TestPortChoice)
#include "tst_port_choice.moc"
