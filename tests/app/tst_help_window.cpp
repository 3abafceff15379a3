// The help window: F1 opens the guide's section about what is in front, the menu item its contents;
// links between sections stay in the window; the search finds a word in another section and shows it.
#include "app/about_dialog.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "app/port_list_dialog.h"
#include "book/site_dialogs.h"
#include "files/file_commands.h"
#include "link/connection_lost_dialog.h"
#include "link/link_diagnostics_window.h"
#include "link/link_session.h"
#include "modal_answerer.h"
#include "report/report_commands.h"
#include "scoped_current_dir.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>
#include <sys/stat.h>

using namespace ppkop;

namespace {

// Makes the state and gives the window F1 is pressed in; null: the menu item is chosen instead.
using Place = std::function<QWidget*(TForm1&, std::vector<std::unique_ptr<QWidget>>&)>;

QWidget* mainWindow(TForm1& f, std::vector<std::unique_ptr<QWidget>>&) {
    return &f;
}

QWidget* onPage(TForm1& f, int page) {
    f.mDefaultClick();
    f.PageControl1->setCurrentIndex(page);
    return &f;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

Q_DECLARE_METATYPE(Place)

class TestHelpWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { dir_ = std::make_unique<ScopedCurrentDir>(); }
    void cleanup() { dir_.reset(); }
    void f1OpensTheSectionInFront_data();
    void f1OpensTheSectionInFront();
    void f1OverAModalDialog();
    void linksStayInTheGuide();
    void searchFindsAWordInAnotherSection();
    void noGuideSaysWhereItLooked();
    void picturesFitThePane();

private:
    std::unique_ptr<ScopedCurrentDir> dir_;
};

void TestHelpWindow::f1OpensTheSectionInFront_data() {
    QTest::addColumn<Place>("place");
    QTest::addColumn<bool>("menu");
    QTest::addColumn<QString>("section");
    QTest::newRow("the menu item") << Place(mainWindow) << true << "index.md";
    QTest::newRow("nothing shown yet") << Place(mainWindow) << false << "connection.md";
    QTest::newRow("after Стоп") << Place([](TForm1& f, auto&) {
        f.mDefaultClick();
        f.Button4Click();
        return static_cast<QWidget*>(&f);
    }) << false << "connection.md";
    for (int page : {0, 1, 2}) {
        QTest::addRow("option page %d", page)
            << Place([page](TForm1& f, auto&) { return onPage(f, page); }) << false << "options.md";
    }
    QTest::newRow("the key page") << Place([](TForm1& f, auto&) { return onPage(f, 3); }) << false
                                  << "keys.md";
    QTest::newRow("the jumper view") << Place([](TForm1& f, auto&) {
        onPage(f, 3);
        f.Button2Click();
        return static_cast<QWidget*>(&f);
    }) << false << "jumpers.md";
    QTest::newRow("back to the options view") << Place([](TForm1& f, auto&) {
        onPage(f, 1);
        f.Button2Click();
        f.Button2Click();
        return static_cast<QWidget*>(&f);
    }) << false << "options.md";
    QTest::newRow("the diagnostics window") << Place([](TForm1& f, auto&) {
        f.mDiagnostics->trigger();
        return static_cast<QWidget*>(f.Diagnostics);
    }) << false << "link.md";
    QTest::newRow("the site chooser") << Place([](TForm1& f, auto& keep) {
        keep.push_back(std::make_unique<SiteChooserDialog>(std::vector<book::SiteCard>{},
                                                           std::vector<QDateTime>{}, QString(), &f));
        return keep.back().get();
    }) << false << "sites.md";
    QTest::newRow("the site card") << Place([](TForm1& f, auto& keep) {
        keep.push_back(std::make_unique<SiteCardDialog>(book::SiteCard{}, QStringLiteral("Объект"), &f));
        return keep.back().get();
    }) << false << "sites.md";
    QTest::newRow("the port list") << Place([](TForm1& f, auto& keep) {
        keep.push_back(std::make_unique<PortListDialog>(f.Link->ports(), 1, QList<PortListRow>{}, &f));
        return keep.back().get();
    }) << false << "connection.md";
    QTest::newRow("the connection-lost question")
        << Place([](TForm1& f, auto&) { return static_cast<QWidget*>(f.Form2); }) << false << "link.md";
    QTest::newRow("the about box") << Place([](TForm1& f, auto&) {
        return static_cast<QWidget*>(f.aboutDialog());
    }) << false << "index.md";
    QTest::newRow("opening a parameter file")
        << Place([](TForm1& f, auto&) { return static_cast<QWidget*>(f.Files->OpenDialog1.dialog()); })
        << false << "files.md";
    QTest::newRow("saving a parameter file")
        << Place([](TForm1& f, auto&) { return static_cast<QWidget*>(f.Files->SaveDialog1.dialog()); })
        << false << "files.md";
    QTest::newRow("the sheet's PDF") << Place([](TForm1& f, auto&) {
        return static_cast<QWidget*>(f.Reports->PdfDialog.dialog());
    }) << false << "compare-print.md";
    // A file dialog another window opens is about what that window does.
    QTest::newRow("a file dialog of the diagnostics window") << Place([](TForm1& f, auto& keep) {
        f.mDiagnostics->trigger();
        auto* dialog = new QFileDialog(f.Diagnostics);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        keep.push_back(std::unique_ptr<QWidget>(dialog));
        return keep.back().get();
    }) << false << "link.md";
    QTest::newRow("a window of its own that the guide does not cover") << Place([](TForm1& f, auto& keep) {
        keep.push_back(std::make_unique<QDialog>(&f));
        return keep.back().get();
    }) << false << "";
}

void TestHelpWindow::f1OpensTheSectionInFront() {
    QFETCH(Place, place);
    QFETCH(bool, menu);
    QFETCH(QString, section);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    std::vector<std::unique_ptr<QWidget>> keep;
    QWidget* front = place(form, keep);
    if (menu) {
        form.mGuide->trigger();
    } else {
        front->show();
        front->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(front));
        QTest::keyClick(front->focusWidget() ? front->focusWidget() : front, Qt::Key_F1);
    }
    if (section.isEmpty()) {
        QVERIFY(!form.Help || !form.Help->isVisible());
        return;
    }
    QVERIFY(form.Help && form.Help->isVisible());
    QCOMPARE(form.Help->currentSection(), section);
    QCOMPARE(form.Help->Contents->currentItem()->data(Qt::UserRole).toString(), section);
    QVERIFY(!form.Help->Text->toPlainText().isEmpty());
    // Over a modal window (the connection-lost question) the help is modal itself, so it can be used.
    const bool overModal = !menu && front->isModal();
    QCOMPARE(form.Help->windowModality(), overModal ? Qt::ApplicationModal : Qt::NonModal);
}

// The comparison is modal: the help window opens over it, modal itself so that it can be used, and
// is an ordinary window again when opened from the main window afterwards.
void TestHelpWindow::f1OverAModalDialog() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QString section;
    bool usable = false;
    bool done = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // F1 goes where the focus is: wait until the dialog has it (activation comes after the first
        // timers of its event loop).
        if (done || !modal || modal == form.Help || QApplication::activeWindow() != modal) {
            return;
        }
        done = true;
        // Into the modal dialog itself: the focus may not have moved there yet when it is first seen.
        QTest::keyClick(modal->focusWidget() ? modal->focusWidget() : modal, Qt::Key_F1);
        if (form.Help) {
            section = form.Help->currentSection();
            usable = form.Help->isVisible() && QApplication::activeModalWidget() == form.Help;
            form.Help->close();
        }
        modal->close();
    });
    poll.start(20);
    form.Reports->mCompareDefault->trigger();
    QVERIFY(done);
    QCOMPARE(section, QStringLiteral("compare-print.md"));
    QVERIFY(usable);
    QTest::keyClick(&form, Qt::Key_F1);
    QVERIFY(form.Help->isVisible());
    QVERIFY(form.Help->windowModality() == Qt::NonModal);
}

void TestHelpWindow::linksStayInTheGuide() {
    QTemporaryDir dir;
    const QString guide = dir.filePath(QStringLiteral("guide"));
    QVERIFY(QDir().mkpath(guide));
    writeFile(dir.filePath(QStringLiteral("secret.md")), "# Не из руководства\n");
    writeFile(guide + QStringLiteral("/index.md"), "# Содержание\n\n[Ключи](keys.md)\n");
    writeFile(guide + QStringLiteral("/keys.md"), "# Ключи\n\n[Назад](index.md) [Чужой](../secret.md)\n");
    HelpWindow help(guide);
    help.present(QStringLiteral("index.md"));
    QCOMPARE(help.Contents->item(1)->text(), QStringLiteral("Ключи"));
    struct Step {
        const char* link;
        const char* shown;
    };
    const Step steps[] = {{"keys.md", "keys.md"},
                          {"index.md", "index.md"},
                          {"keys.md", "keys.md"},
                          {"../secret.md", "keys.md"},
                          {"/etc/passwd", "keys.md"}};
    for (const Step& s : steps) {
        Q_EMIT help.Text->anchorClicked(QUrl(QString::fromUtf8(s.link)));
        QCOMPARE(help.currentSection(), QString::fromUtf8(s.shown));
    }
    help.Back->click();
    QCOMPARE(help.currentSection(), QStringLiteral("index.md"));
    help.Forward->click();
    QCOMPARE(help.currentSection(), QStringLiteral("keys.md"));
}

void TestHelpWindow::searchFindsAWordInAnotherSection() {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("index.md")),
              "# Содержание\n\n- [Порт](connection.md)\n- [Ключи](keys.md)\n- [Объекты](sites.md)\n");
    writeFile(dir.filePath(QStringLiteral("connection.md")), "# Порт\n\nКабель и порт.\n");
    writeFile(dir.filePath(QStringLiteral("keys.md")), "# Ключи\n\nМастер-ключ вводится первым.\n");
    writeFile(dir.filePath(QStringLiteral("sites.md")),
              "# Объекты\n\nКарточка объекта; мастер-ключ объекта.\n");
    HelpWindow help(dir.path());
    help.present(QStringLiteral("connection.md"));
    help.Search->setText(QStringLiteral("МАСТЕР-ключ"));
    QCOMPARE(help.Found->count() > 0 ? help.Found->item(0)->text() : QString(), QStringLiteral("Ключи"));
    QCOMPARE(help.sectionsContaining(help.Search->text()), (QStringList{"keys.md", "sites.md"}));
    // Enter: the first place, in the next section that holds it; again: the next section's.
    for (const char* section : {"keys.md", "sites.md", "keys.md"}) {
        QTest::keyClick(help.Search, Qt::Key_Return);
        QCOMPARE(help.currentSection(), QString::fromUtf8(section));
        QCOMPARE(help.Text->textCursor().selectedText().toLower(), QStringLiteral("мастер-ключ"));
        QVERIFY(!help.Text->extraSelections().isEmpty());
    }
    // A word no section holds leaves the section on show.
    help.Search->setText(QStringLiteral("перемычка"));
    QTest::keyClick(help.Search, Qt::Key_Return);
    QCOMPARE(help.currentSection(), QStringLiteral("keys.md"));
    QVERIFY(help.Found->isHidden());
}

// A system installed without /usr/share/doc, or a contents page that is no file (here a pipe, which a
// read would wait on): the window opens, says where it looked, and lists no section.
void TestHelpWindow::noGuideSaysWhereItLooked() {
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty"));
    const QString piped = dir.filePath(QStringLiteral("piped"));
    QVERIFY(QDir().mkpath(empty) && QDir().mkpath(piped));
    QCOMPARE(::mkfifo(QFile::encodeName(QDir(piped).filePath(QStringLiteral("index.md"))).constData(), 0600),
             0);
    const QStringList looked{empty, piped};
    QCOMPARE(findGuideFolder(looked), QString());
    HelpWindow help(findGuideFolder(looked), looked);
    help.present(QStringLiteral("keys.md"));
    QCOMPARE(help.Contents->count(), 0);
    QCOMPARE(help.currentSection(), QString());
    const QString shown = help.Text->toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("не найдено")) && shown.contains(empty) && shown.contains(piped),
             qPrintable(shown));
}

// A picture wider than the text pane is shown at the pane's width, whatever the window's size and however
// it changes: the page never scrolls sideways. A narrow picture keeps its own size.
void TestHelpWindow::picturesFitThePane() {
    QTemporaryDir dir;
    QImage wide(1600, 400, QImage::Format_RGB32);
    wide.fill(Qt::darkBlue);
    QVERIFY(wide.save(dir.filePath(QStringLiteral("wide.png"))));
    QImage narrow(120, 60, QImage::Format_RGB32);
    narrow.fill(Qt::darkGreen);
    QVERIFY(narrow.save(dir.filePath(QStringLiteral("narrow.png"))));
    writeFile(dir.filePath(QStringLiteral("index.md")),
              "# Содержание\n\n![Широкий](wide.png)\n\n![Узкий](narrow.png)\n");
    HelpWindow help(dir.path());
    for (const QSize size : {QSize(1000, 600), QSize(640, 480), QSize(1000, 600), QSize(420, 400)}) {
        help.resize(size);
        help.present(QStringLiteral("index.md"));
        QVERIFY(QTest::qWaitForWindowExposed(&help));
        QTRY_COMPARE(help.Text->horizontalScrollBar()->maximum(), 0);
        // Both pictures are still there; the narrow one at its own width.
        QList<double> widths;
        for (QTextBlock b = help.Text->document()->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
                if (image.isValid()) {
                    widths << image.width();
                }
            }
        }
        QCOMPARE(widths.size(), 2);
        QVERIFY2(widths[1] == 0 || widths[1] == 120, qPrintable(QString::number(widths[1])));
    }
}

QTEST_MAIN(TestHelpWindow)
#include "tst_help_window.moc"
