// The window's side of the link diagnostics: the reason beside the port list after a failed opening,
// and the diagnostics window with a running link against the simulator.
#include "app/main_window.h"
#include "link/link_diagnostics_window.h"
#include "modal_answerer.h"
#include "pty_pair.h"
#include "scoped_current_dir.h"
#include "sim/panel_simulator.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace ppkop;
using namespace ppkop::sim;

class TestLinkDiagnostics : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failedOpeningSaysWhyBesideThePortList_data();
    void failedOpeningSaysWhyBesideThePortList();
    void windowWithARunningLink();
    void traceViewHoldsWhatASavedFileWould();
    void aNetworkPortOnThePortsPageAndTheStatusLine();
    void connectingANetworkPort();
};

void TestLinkDiagnostics::failedOpeningSaysWhyBesideThePortList_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("нет устройства");
    QTest::newRow("held by another opener") << QStringLiteral("held") << QStringLiteral("занят");
}

void TestLinkDiagnostics::failedOpeningSaysWhyBesideThePortList() {
    QFETCH(QString, what);
    QFETCH(QString, reason);
    ScopedCurrentDir dir;
    PtyPair pty;
    const QString device =
        what == QLatin1String("missing") ? dir.filePath(QStringLiteral("no-such-tty")) : pty.slavePath();
    PortMap ports;
    ports.setOverride(3, device);
    LinkSession holder(ports);
    holder.PortIndex = 2;
    if (what == QLatin1String("held")) {
        QVERIFY(holder.OpenPort(2400)); // another copy of the program has it
    }
    TForm1 form(ports);
    form.ComboBox1->setCurrentIndex(2);
    form.Link->PortIndex = 2;
    QTest::qWait(20);                                   // the device is looked at once the window is up
    const QString plain = form.PortDeviceLabel->text(); // the device, and where the mapping came from
    QVERIFY2(plain.startsWith(QStringLiteral("→ ") + device), qPrintable(plain));
    ModalAnswerer answerer;
    form.Button1->click();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Невозможно открыть COM3")}); // the box as ever
    QCOMPARE(form.PortDeviceLabel->text(), plain + QStringLiteral(" — ") + reason);

    // Once the port opens, the reason goes.
    holder.ClosePort();
    if (what == QLatin1String("held")) {
        form.Button1->click();
        QVERIFY(form.Link->portOpen());
        QCOMPARE(form.PortDeviceLabel->text(), plain);
    }
}

void TestLinkDiagnostics::windowWithARunningLink() {
    ScopedCurrentDir dir;
    PanelSimOptions o;
    o.periodMs = 20;
    o.garbageEvery = 5;
    o.answerTimeoutMs = 5000;
    PanelSimulator sim(o);
    PortMap ports;
    ports.setOverride(1, sim.slavePath());
    TForm1 form(ports);
    form.show();
    form.Button1->click();
    QVERIFY(form.Link->portOpen());
    sim.start();

    QVERIFY(form.mDiagnostics->isEnabled());
    form.mDiagnostics->trigger();
    LinkDiagnosticsWindow* w = form.Diagnostics;
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(!w->isModal());
    QCOMPARE(w->windowTitle(), QStringLiteral("Диагностика связи"));

    // The link's own port is in the list, untouched.
    const auto ownRow = [&] {
        for (int row = 0; row < w->portTable->rowCount(); ++row) {
            if (w->portTable->item(row, 0)->text() == sim.slavePath()) {
                return row;
            }
        }
        return -1;
    };
    QVERIFY(ownRow() >= 0);
    QCOMPARE(w->portTable->item(ownRow(), 5)->text(), QStringLiteral("COM1"));
    QCOMPARE(w->portTable->item(ownRow(), 6)->text(), QStringLiteral("открыт этой программой"));
    w->checkButton->click();
    QCOMPARE(w->portTable->item(ownRow(), 6)->text(), QStringLiteral("открыт этой программой"));

    // The link keeps running with the window open; figures and trace follow it.
    QTRY_VERIFY(sim.figures().validAnswers >= 20);
    QTRY_VERIFY(w->traceView->blockCount() >= 20);
    QVERIFY(w->traceView->toPlainText().contains(QStringLiteral("ff 00 00 ff  кадр, отвечен")));
    QVERIFY(w->traceView->toPlainText().contains(QStringLiteral("пропущены (ресинхронизация)")));
    QVERIFY(w->linkFigures->text().contains(QStringLiteral("COM1")));
    QCOMPARE(sim.figures().invalidAnswers, 0);

    // Paused, the view stands still.
    w->pauseButton->click();
    QCoreApplication::processEvents();
    const QString frozen = w->traceView->toPlainText();
    const int answered = sim.figures().validAnswers;
    QTRY_VERIFY(sim.figures().validAnswers >= answered + 5);
    QTest::qWait(300); // a refresh of the window
    QCOMPARE(w->traceView->toPlainText(), frozen);
    w->pauseButton->click();

    // Saved for support, safely; a failure says so.
    const QString file = dir.filePath(QStringLiteral("trace.txt"));
    QCOMPARE(w->saveTrace(file), QString());
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    QVERIFY(text.startsWith(QStringLiteral("Диагностика связи ")));
    QVERIFY(text.contains(QStringLiteral("Отправлено ответов: ")));
    QVERIFY(text.contains(QStringLiteral("ff 00 00 ff  кадр, отвечен")));

    ModalAnswerer answerer;
    const QString bad = dir.filePath(QStringLiteral("no-such-folder/trace.txt"));
    answerer.queueFile(bad);
    w->saveButton->click();
    const QString failed = QStringLiteral("Не удалось сохранить журнал в файл «%1»: ").arg(bad);
    QTRY_VERIFY2(!answerer.texts().isEmpty() && answerer.texts().constLast().startsWith(failed),
                 qPrintable(answerer.texts().join(QLatin1Char('|'))));

    w->clearButton->click();
    QCOMPARE(w->traceView->toPlainText(), QString());
    form.Button4->click();
}

// The trace view against the saved file at the same moment, while runs of garbage grow, end between
// two refreshes and start again. The link is fed by hand: a refresh then sees exactly these events.
void TestLinkDiagnostics::traceViewHoldsWhatASavedFileWould() {
    ScopedCurrentDir dir;
    PortMap ports;
    LinkSession link(ports);
    LinkMonitor& m = link.monitor();
    LinkDiagnosticsWindow w(&link);
    const QString file = dir.filePath(QStringLiteral("trace.txt"));
    // The trace part of the file: after the title and after the figures, each followed by a blank line.
    const auto savedTrace = [&] {
        if (!w.saveTrace(file).isEmpty()) {
            return QStringLiteral("(not saved)");
        }
        QFile saved(file);
        if (!saved.open(QIODevice::ReadOnly)) {
            return QStringLiteral("(not read)");
        }
        return QString::fromUtf8(saved.readAll()).section(QStringLiteral("\n\n"), 2);
    };
    const auto viewed = [&] {
        const QString text = w.traceView->toPlainText();
        return text.isEmpty() ? text : text + QLatin1Char('\n');
    };
    const auto garbage = [&](int count) {
        for (int i = 0; i < count; ++i) {
            m.garbageByte(std::uint8_t(0x10 + i));
        }
    };
    const auto frame = [&] {
        const LinkFrame poll = buildPollFrame();
        m.frameReceived(poll.data(), poll.size, false, monotonicNs());
    };

    // Each step, then a refresh; the comparison after each is the test.
    const QList<std::pair<const char*, std::function<void()>>> steps = {
        {"a frame", frame},
        {"a run starts", [&] { garbage(1); }},
        {"the run grows", [&] { garbage(3); }},
        {"past the bytes an entry shows", [&] { garbage(20); }},
        {"the run grows and ends before a refresh",
         [&] {
             garbage(2);
             frame();
         }},
        {"nothing new", [] {}},
        {"a second run", [&] { garbage(2); }},
        {"it ends", frame},
        {"a run alone since the last refresh", [&] { garbage(5); }},
        {"paused while the run grows",
         [&] {
             garbage(2);
             w.pauseButton->click();
             garbage(3);
         }},
        {"resumed",
         [&] {
             w.pauseButton->click();
             garbage(4);
         }},
        {"cleared while the run grows",
         [&] {
             garbage(2);
             w.clearButton->click();
             garbage(3);
         }},
    };
    for (const auto& [what, step] : steps) {
        step();
        w.refreshTrace();
        const QString view = viewed();
        const QString saved = savedTrace();
        QVERIFY2(view == saved,
                 qPrintable(QStringLiteral("%1\nview:\n%2file:\n%3").arg(QLatin1String(what), view, saved)));
    }
}

// The link on a network port: the "Порты" page names it by its address and protocol and never
// connects to it a second time; when the far side drops it, the status line says so in network words.
void TestLinkDiagnostics::aNetworkPortOnThePortsPageAndTheStatusLine() {
    ScopedCurrentDir dir;
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
    PortMap ports;
    ports.setPortFolder(dir.filePath(QStringLiteral("ports")));
    ports.setOverride(1, address);
    TForm1 form(ports);
    form.show();
    form.Button1->click();
    QVERIFY(form.Link->portOpen());
    QTRY_VERIFY(server.hasPendingConnections());
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());

    form.mDiagnostics->trigger();
    LinkDiagnosticsWindow* w = form.Diagnostics;
    QVERIFY(w && w->isVisible());
    const auto rowOf = [&] {
        for (int row = 0; row < w->portTable->rowCount(); ++row) {
            if (w->portTable->item(row, 0)->text() == address) {
                return row;
            }
        }
        return -1;
    };
    QVERIFY(rowOf() >= 0);
    QCOMPARE(w->portTable->item(rowOf(), 1)->text(),
             QStringLiteral("сетевой порт, TCP (без управления линией)"));
    QCOMPARE(w->portTable->item(rowOf(), 5)->text(), QStringLiteral("COM1"));
    QCOMPARE(w->portTable->item(rowOf(), 6)->text(), QStringLiteral("открыт этой программой"));
    w->checkButton->click();
    QCOMPARE(w->portTable->item(rowOf(), 6)->text(), QStringLiteral("открыт этой программой"));
    QCoreApplication::processEvents();
    QVERIFY(!server.hasPendingConnections());

    // The far side goes and takes no new connection: the drop is told, then why the attempts to come
    // back fail.
    QStringList shown;
    connect(form.Link, &LinkSession::stateChanged, &form,
            [&] { shown << form.LinkIndicator->accessibleDescription(); });
    server.close();
    peer->close();
    const QString refused =
        QStringLiteral("COM1: нет соединения с %1 (отказ в соединении), повторное соединение…").arg(address);
    QTRY_VERIFY_WITH_TIMEOUT(shown.contains(refused), 10000);
    QCOMPARE(
        shown.first(),
        QStringLiteral("COM1: нет соединения с %1 (соединение закрыто), повторное соединение…").arg(address));
    QCOMPARE(form.LinkIndicator->accessibleDescription(), refused);
    form.Button4->click();
}

// "Пуск" on a network port: while the connection is tried the window keeps painting and says with
// what, the cursor waits; then the opening's outcome as for any port.
void TestLinkDiagnostics::connectingANetworkPort() {
    ScopedCurrentDir dir;
    QTcpServer mute; // takes the connection, never answers the COM port option
    QVERIFY(mute.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("rfc2217://127.0.0.1:%1").arg(mute.serverPort());
    PortMap ports;
    ports.setPortFolder(dir.filePath(QStringLiteral("ports")));
    ports.setOverride(1, address);
    TForm1 form(ports);
    form.show();
    QString during;
    bool cursorWaits = false;
    QTimer::singleShot(200, &form, [&] {
        during = form.LinkIndicator->accessibleDescription();
        cursorWaits =
            QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
    });
    ModalAnswerer answerer;
    form.Button1->click();
    QCOMPARE(during, QStringLiteral("COM1: соединение с %1…").arg(address));
    QVERIFY(cursorWaits);
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Невозможно открыть COM1")});
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(form.Button1->isEnabled());
    QVERIFY(form.PortDeviceLabel->text().endsWith(QStringLiteral(" — RFC 2217 не принят")));
}

QTEST_MAIN(TestLinkDiagnostics)
#include "tst_link_diagnostics.moc"
