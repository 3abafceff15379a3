// The window that checks the book's sites' panels, in the main window as the installer opens it
// («Объекты» → «Проверка объектов…»), against raw-TCP converters of the test's own, each with one
// simulated panel behind it: the rows as results come, a cancel in the middle, the main window's own link
// left alone, and a result's row leading to its entry in the site's journal.
#include "app/main_window.h"
#include "book/book_writer.h"
#include "book/journal_chain.h"
#include "book/journal_window.h"
#include "book/site_part.h"
#include "link/link_session.h"
#include "sim/panel_model.h"
#include "verify/site_verifier.h"
#include "verify/verify_texts.h"
#include "verify/verify_window.h"
#include "verify/verify_window_texts.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace ppkop;
using namespace ppkop::verify;

namespace {

// A raw-TCP converter with a panel behind it that sends its poll and data frames once a client is
// connected, or (silent) takes the connection and never sends a byte.
class Converter : public QObject {
public:
    explicit Converter(const LinkImage& image = sim::FactoryImage, bool silent = false) : silent_(silent) {
        panel_.setVariant(1);
        panel_.setImage(image);
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                serve(s);
            }
        });
    }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(server_.serverPort()); }
    int connectionsMade() const { return made_; }
    int connectionsNow() const { return now_; }

private:
    void serve(QTcpSocket* s) {
        ++made_;
        ++now_;
        connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            --now_;
            s->deleteLater();
        });
        if (silent_) {
            return;
        }
        auto* pace = new QTimer(s);
        auto turn = std::make_shared<int>(0);
        connect(pace, &QTimer::timeout, s, [this, s, turn] {
            const LinkFrame f = (++*turn % 2 == 0) ? panel_.dataFrame(0) : panel_.pollFrame();
            s->write(reinterpret_cast<const char*>(f.data()), f.size);
        });
        pace->start(30);
    }

    bool silent_;
    sim::PanelModel panel_;
    QTcpServer server_;
    int made_ = 0;
    int now_ = 0;
};

LinkImage changed(LinkImage image, std::size_t byte, std::uint8_t bits) {
    image[byte] ^= bits;
    return image;
}

// The main window with a book of the test's own; sites are added to it through the window's writer.
struct Rig {
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;

    explicit Rig(PortMap ports = PortMap()) {
        form = std::make_unique<TForm1>(std::move(ports));
        form->Sites->setBookPath(dir.filePath(QStringLiteral("book.sqlite")));
        form->show();
    }
    book::BookWriter& writer() { return *form->Sites->writer(); }

    // A site whose panel was last read holding `image` (or, with `pinned`, whose stored configuration of
    // `image` is pinned as installed).
    qint64 addSite(const QString& name, const QString& panelAddress, const LinkImage& image = sim::FactoryImage,
                   bool pinned = false) {
        if (!form->Sites->openBook()) {
            return 0;
        }
        book::SiteCard card;
        card.name = name;
        card.panelAddress = panelAddress;
        const book::BookError added = writer().call([&](book::SiteBook& b) {
            return b.addSite(card, book::newEntry(book::Program::Window, book::Operation::SiteAdded));
        });
        if (added) {
            qWarning() << added.text;
            return 0;
        }
        book::BookRecord r;
        r.entry = book::newEntry(book::Program::Window, pinned ? book::Operation::Stored : book::Operation::Read);
        r.entry.siteId = card.id;
        r.entry.after = image;
        r.entry.variant = 1;
        if (pinned) {
            r.snapshot = book::SnapshotDraft{book::SnapshotSource::ByHand, QStringLiteral("сдан заказчику")};
        }
        const bool stored = writer().call([&](book::SiteBook& b) {
            qint64 shot = 0;
            if (b.append(r, &shot)) {
                return false;
            }
            return !pinned || !b.pin(card.id, shot, book::newEntry(book::Program::Window, book::Operation::Pinned));
        });
        return stored ? card.id : 0;
    }

    VerifyWindow* openWindow(int timeoutMs, int jobs = 32) {
        form->Sites->mSiteVerify->trigger();
        auto* w = qobject_cast<VerifyWindow*>(form->Sites->verifyWindow());
        if (w) {
            w->setOptions({.jobs = jobs, .timeoutMs = timeoutMs});
        }
        return w;
    }

    std::vector<book::JournalEntry> checks(qint64 siteId) {
        std::vector<book::JournalEntry> found;
        for (const book::JournalEntry& e :
             writer().call([siteId](book::SiteBook& b) { return b.journalPage(siteId, 0, 100); })) {
            if (e.operation == book::Operation::PanelCheck) {
                found.push_back(e);
            }
        }
        return found;
    }
};

int rowOf(const QTableWidget* t, const QString& name) {
    for (int row = 0; row < t->rowCount(); ++row) {
        if (t->item(row, 0) && t->item(row, 0)->text() == name) {
            return row;
        }
    }
    return -1;
}

QString cellText(const QTableWidget* t, int row, int column) {
    return row >= 0 && t->item(row, column) ? t->item(row, column)->text() : QString();
}

bool runToEnd(VerifyWindow* w, int ms = 30000) {
    QSignalSpy finished(w, &VerifyWindow::checkFinished);
    w->CheckButton->click();
    return finished.wait(ms) && !w->running();
}

} // namespace

class TestVerifyWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<VerifyResult>(); }

    // Every kind of result in its row, the list of sites saying what each is compared with, the button
    // saying what it checks, and one «Проверка прибора» entry per site checked.
    void resultRows() {
        const LinkImage other = changed(sim::FactoryImage, 0, 0x01);
        Converter matching;
        Converter differing(other);
        Converter silent(sim::FactoryImage, true);
        Rig rig;
        const qint64 a = rig.addSite(QStringLiteral("Совпадает"), matching.address(), sim::FactoryImage, true);
        const qint64 b = rig.addSite(QStringLiteral("Отличается"), differing.address());
        const qint64 c = rig.addSite(QStringLiteral("Молчит"), silent.address());
        const qint64 d = rig.addSite(QStringLiteral("Без адреса"), QString());
        QVERIFY(a && b && c && d);

        VerifyWindow* w = rig.openWindow(1500);
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->Sites->rowCount(), 4);
        QCOMPARE(cellText(w->Sites, rowOf(w->Sites, QStringLiteral("Отличается")), 1), differing.address());
        QCOMPARE(cellText(w->Sites, rowOf(w->Sites, QStringLiteral("Совпадает")), 2), texts::VerifyWithInstalled);
        QCOMPARE(cellText(w->Sites, rowOf(w->Sites, QStringLiteral("Отличается")), 2),
                 texts::VerifyWithLastPanelImage);
        QCOMPARE(w->CheckButton->text().remove(QLatin1Char('&')), texts::VerifyCheckAll.arg(4));

        // Two selected: only they are checked, and the button says so.
        w->Sites->selectionModel()->select(w->Sites->model()->index(rowOf(w->Sites, QStringLiteral("Совпадает")), 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        w->Sites->selectionModel()->select(w->Sites->model()->index(rowOf(w->Sites, QStringLiteral("Без адреса")), 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(w->CheckButton->text().remove(QLatin1Char('&')), texts::VerifyCheckSelected.arg(2));
        QVERIFY(runToEnd(w));
        QCOMPARE(w->Results->rowCount(), 2);
        QCOMPARE(differing.connectionsMade(), 0);

        w->Sites->clearSelection();
        QCOMPARE(w->CheckButton->text().remove(QLatin1Char('&')), texts::VerifyCheckAll.arg(4));
        QVERIFY(runToEnd(w));
        QCOMPARE(w->Results->rowCount(), 4);
        const int ra = rowOf(w->Results, QStringLiteral("Совпадает"));
        const int rb = rowOf(w->Results, QStringLiteral("Отличается"));
        const int rc = rowOf(w->Results, QStringLiteral("Молчит"));
        const int rd = rowOf(w->Results, QStringLiteral("Без адреса"));
        QCOMPARE(cellText(w->Results, ra, 1), texts::VerifyMatches);
        QCOMPARE(cellText(w->Results, ra, 2), QString());
        QCOMPARE(cellText(w->Results, rb, 1), texts::VerifyDiffers);
        // Each differing option named, as the journal names it: expectation → panel.
        const std::vector<book::OptionChange> changes = book::optionChanges(sim::FactoryImage, other, 1);
        QVERIFY(!changes.empty());
        for (const book::OptionChange& ch : changes) {
            QVERIFY2(cellText(w->Results, rb, 2).contains(texts::VerifyChangeItem.arg(ch.page, ch.option, ch.before, ch.after)),
                     qPrintable(cellText(w->Results, rb, 2)));
        }
        QCOMPARE(cellText(w->Results, rc, 1),
                 texts::VerifyUnreachable + QStringLiteral(": ") + texts::VerifyPanelSilent.arg(2));
        QCOMPARE(cellText(w->Results, rd, 1), texts::VerifyNoAddress);
        for (int row = 0; row < 4; ++row) {
            QVERIFY(cellText(w->Results, row, 3).endsWith(QStringLiteral(" с")));
        }
        QCOMPARE(w->Progress->value(), 4);
        QCOMPARE(w->Summary->text(), texts::VerifyProgressLine.arg(4).arg(4).arg(1).arg(1));

        // Journalled: two runs for the two checked twice, one for the others, each with its verdict.
        QVERIFY(rig.writer().waitForIdle(10000));
        QCOMPARE(rig.checks(a).size(), std::size_t(2));
        QCOMPARE(rig.checks(d).size(), std::size_t(2));
        QCOMPARE(rig.checks(c).size(), std::size_t(1));
        const std::vector<book::JournalEntry> bc = rig.checks(b);
        QCOMPARE(bc.size(), std::size_t(1));
        QCOMPARE(bc.front().changes, changes);
        QCOMPARE(bc.front().program, book::Program::Window);
        QCOMPARE(rig.checks(c).front().result, book::Result::NoAnswer);
        QTRY_VERIFY(w->entryOf(rb) == bc.front().seq);
    }

    // «Отменить» in the middle: the site done keeps its row and its entry, the others have neither, and
    // their links are closed.
    void cancelKeepsDoneRows() {
        Converter matching;
        Converter silent1(sim::FactoryImage, true);
        Converter silent2(sim::FactoryImage, true);
        Rig rig;
        const qint64 a = rig.addSite(QStringLiteral("Первый"), matching.address());
        const qint64 b = rig.addSite(QStringLiteral("Второй"), silent1.address());
        const qint64 c = rig.addSite(QStringLiteral("Третий"), silent2.address());
        QVERIFY(a && b && c);
        VerifyWindow* w = rig.openWindow(60000);
        QVERIFY(w);
        QSignalSpy finished(w, &VerifyWindow::checkFinished);
        w->CheckButton->click();
        QVERIFY(w->running());
        QVERIFY(!w->CheckButton->isEnabled());
        QVERIFY(w->CancelButton->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(w->Results->rowCount(), 1, 20000);
        QCOMPARE(cellText(w->Results, 0, 0), QStringLiteral("Первый"));
        QTRY_COMPARE(silent1.connectionsNow() + silent2.connectionsNow(), 2);
        w->CancelButton->click();
        QVERIFY(finished.wait(5000) || finished.count() == 1);
        QVERIFY(!w->running());
        QCOMPARE(w->Results->rowCount(), 1);
        QCOMPARE(w->Summary->text(), texts::VerifyCancelledLine.arg(1).arg(3));
        QVERIFY(w->CheckButton->isEnabled());
        QVERIFY(!w->CancelButton->isEnabled());
        QTRY_COMPARE(silent1.connectionsNow() + silent2.connectionsNow(), 0);
        QVERIFY(rig.writer().waitForIdle(10000));
        QCOMPARE(rig.checks(a).size(), std::size_t(1));
        QCOMPARE(rig.checks(b).size(), std::size_t(0));
        QCOMPARE(rig.checks(c).size(), std::size_t(0));
    }

    // The main window's link holds COM1 (a converter): a site on COM1, and one on the converter's own
    // address, are skipped with the reason and never connected to; the link goes on.
    void mainLinkUntouched() {
        Converter held;
        Converter other;
        const QTemporaryDir portFolder;
        PortMap ports;
        ports.setPortFolder(portFolder.path());
        ports.setOverride(1, held.address());
        Rig rig(ports);
        rig.form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.form->Link->portOpen(), 10000);
        QTRY_COMPARE(held.connectionsMade(), 1);

        const qint64 a = rig.addSite(QStringLiteral("На COM1"), QStringLiteral("COM1"));
        const qint64 b = rig.addSite(QStringLiteral("По адресу"), held.address());
        const qint64 c = rig.addSite(QStringLiteral("Другой"), other.address());
        QVERIFY(a && b && c);
        VerifyWindow* w = rig.openWindow(5000);
        QVERIFY(w);
        QVERIFY(runToEnd(w));
        QCOMPARE(cellText(w->Results, rowOf(w->Results, QStringLiteral("На COM1")), 1),
                 texts::VerifySkipped + QStringLiteral(": ") + texts::VerifyPortBusy.arg(QStringLiteral("COM1")));
        QCOMPARE(cellText(w->Results, rowOf(w->Results, QStringLiteral("По адресу")), 1),
                 texts::VerifySkipped + QStringLiteral(": ") + texts::VerifyPortBusy.arg(held.address()));
        QCOMPARE(cellText(w->Results, rowOf(w->Results, QStringLiteral("Другой")), 1), texts::VerifyMatches);
        QCOMPARE(held.connectionsMade(), 1);
        QCOMPARE(held.connectionsNow(), 1);
        QVERIFY(rig.form->Link->portOpen());
        QVERIFY(rig.form->Link->Timer1->isActive());

        // Esc closes the window, as it closes the journal's.
        const QPointer<VerifyWindow> guard(w);
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!guard || !guard->isVisible());
    }

    // Double-click on a result: the site's journal window, at the check's entry even when newer entries
    // came since.
    void doubleClickOpensJournalAtEntry() {
        const LinkImage other = changed(sim::FactoryImage, 1, 0x02);
        Converter differing(other);
        Rig rig;
        const qint64 a = rig.addSite(QStringLiteral("Объект"), differing.address());
        QVERIFY(a);
        VerifyWindow* w = rig.openWindow(5000);
        QVERIFY(w);
        QVERIFY(runToEnd(w));
        QVERIFY(rig.writer().waitForIdle(10000));
        QTRY_VERIFY(w->entryOf(0) > 0);
        const qint64 seq = w->entryOf(0);
        for (int i = 0; i < 3; ++i) { // newer entries: the check's is no longer at the top
            book::BookRecord r;
            r.entry = book::newEntry(book::Program::Window, book::Operation::FileSave);
            r.entry.siteId = a;
            r.entry.subject = QStringLiteral("файл %1").arg(i);
            rig.writer().submit(r);
        }
        QVERIFY(rig.writer().waitForIdle(10000));

        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->Results->scrollToItem(w->Results->item(0, 1));
        const QRect cell = w->Results->visualItemRect(w->Results->item(0, 1));
        QVERIFY(w->Results->viewport()->rect().contains(cell.center()));
        // As the mouse does it: a press and release, then the second press that makes it a double click.
        QTest::mouseClick(w->Results->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(w->Results->viewport(), Qt::LeftButton, {}, cell.center());
        book::JournalWindow* journal = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* j = qobject_cast<book::JournalWindow*>(top); j && j->property("siteId").toLongLong() == a) {
                journal = j;
            }
        }
        QVERIFY(journal);
        QVERIFY(journal->isVisible());
        const int row = journal->Entries->currentRow();
        QVERIFY(row > 0);
        QCOMPARE(journal->entryAt(row).seq, seq);
        QCOMPARE(journal->entryAt(row).operation, book::Operation::PanelCheck);
    }
};

QTEST_MAIN(TestVerifyWindow)
#include "tst_verify_window.moc"
