// Makes the pictures of the user guide (docs/guide/images) from the running window, against the
// simulated panel of the demonstration mode. Run it through tools/guide_screenshots.sh, which gives it a
// display (xvfb-run), a folder of its own for the settings, the port folder and the site book.
//
//   guide_shots OUTPUT_FOLDER
#include "app/main_window.h"
#include "book/site_book.h"
#include "book/site_part.h"
#include "report/report_commands.h"
#include "config/config_editor.h"
#include "files/file_commands.h"
#include "files/parameter_file.h"
#include "link/link_diagnostics_window.h"
#include "modal_answerer.h"
#include "sim/demo_panel.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <cstdio>
#include <functional>

using namespace ppkop;

namespace {

QString outputFolder;
int failures = 0;
ModalAnswerer* answerer = nullptr; // closes the boxes that end a read or a write

void save(const QPixmap& picture, const QString& name) {
    const QString path = QDir(outputFolder).filePath(name + QStringLiteral(".png"));
    if (picture.isNull() || !picture.save(path, "PNG")) {
        std::fprintf(stderr, "guide_shots: %s not made\n", qPrintable(path));
        ++failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// Lets the window settle (layouts, the link's ticks, repaints) before a picture is taken.
void settle(int ms = 300) {
    QTest::qWait(ms);
}

void shoot(QWidget* w, const QString& name) {
    settle();
    save(w->grab(), name);
}

// Takes a picture of the modal window `open` shows, then closes that window.
void shootModal(const std::function<void()>& open, const QString& name) {
    bool taken = false;
    QTimer poll;
    poll.setInterval(200);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || taken) {
            return;
        }
        taken = true;
        save(modal->grab(), name);
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    });
    // The answerer leaves the window alone until its picture is taken.
    answerer->holdWhile([&](QWidget*) { return !taken; });
    poll.start();
    open();
    poll.stop();
    answerer->holdWhile([](QWidget*) { return false; });
    if (!taken) {
        std::fprintf(stderr, "guide_shots: no window for %s\n", qPrintable(name));
        ++failures;
    }
}

// ШС2's upper field (two fields a group, the upper first) typed in and left, as the installer does
// it: its first jumper turned over.
void changeJumperField(TForm1& form) {
    QLineEdit* edit = form.Editor->JumperFields[6];
    QString text = edit->text();
    if (!text.isEmpty()) {
        text[0] = text[0] == QLatin1Char('1') ? QLatin1Char('0') : QLatin1Char('1');
    }
    edit->setFocus();
    edit->setText(text);
    Q_EMIT edit->editingFinished();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Qt's own buttons in Russian, as the program has them.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTexts);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: guide_shots OUTPUT_FOLDER\n");
        return 2;
    }
    outputFolder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outputFolder);

    PortMap ports;
    QString error;
    auto panel = sim::startDemoPanel(ports, &error);
    if (!panel) {
        std::fprintf(stderr, "guide_shots: %s\n", qPrintable(error));
        return 1;
    }
    TForm1 form(ports);
    form.move(0, 0);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "guide_shots: the window was not shown\n");
        return 1;
    }
    ModalAnswerer boxes;
    answerer = &boxes;

    // Start-up: no view yet.
    shoot(&form, QStringLiteral("main-window"));

    // The port list's "…".
    shootModal([&] { form.PortListButton->click(); }, QStringLiteral("port-list"));

    // The link, then a read.
    form.Button1->click();
    if (!QTest::qWaitFor([&] { return form.Link->ImageReceived; }, 20000)) {
        std::fprintf(stderr, "guide_shots: the simulated panel did not report its image\n");
        return 1;
    }
    form.mRead->trigger();
    settle();
    form.PageControl1->setCurrentIndex(0);
    shoot(&form, QStringLiteral("after-read"));

    // The option pages, one by one.
    const QStringList pages = {QStringLiteral("options-general"), QStringLiteral("options-transmission"),
                               QStringLiteral("options-loops")};
    for (int page = 0; page < pages.size(); ++page) {
        form.PageControl1->setCurrentIndex(page);
        shoot(&form, pages.at(page));
    }
    form.PageControl1->setCurrentIndex(3);
    shoot(&form, QStringLiteral("key-page"));
    form.PageControl1->setCurrentIndex(0);

    // The jumper view, after a change of ШС2's upper field.
    form.Button2->click();
    changeJumperField(form);
    shoot(&form, QStringLiteral("jumper-view"));
    form.Button2->click();

    // The comparison with the factory settings, the change above among the differences.
    shootModal([&] { form.Reports->mCompareDefault->trigger(); }, QStringLiteral("compare-dialog"));

    // "Правка" open, its commands naming the steps.
    {
        settle();
        const QRect item = form.menuBar()->actionGeometry(form.Editor->mEdit->menuAction());
        form.Editor->mEdit->popup(form.menuBar()->mapToGlobal(item.bottomLeft()));
        settle(500);
        QPixmap picture = form.grab();
        QPainter painter(&picture);
        QMenu* edit = form.Editor->mEdit;
        painter.drawPixmap(form.mapFromGlobal(edit->mapToGlobal(QPoint(0, 0))), edit->grab());
        painter.end();
        form.Editor->mEdit->close();
        save(picture, QStringLiteral("edit-menu"));
    }

    // A parameter file loaded.
    {
        const QString file = QDir::current().filePath(QStringLiteral("Школа.vqd"));
        ImageBytes image = form.Editor->Image;
        image[2] ^= 0x01;
        const QString saveError = saveParameterFile(file, image);
        if (!saveError.isEmpty() || !form.Files->openFile(file)) {
            std::fprintf(stderr, "guide_shots: the parameter file was not loaded %s\n",
                         qPrintable(saveError));
            ++failures;
        } else {
            form.PageControl1->setCurrentIndex(2);
            shoot(&form, QStringLiteral("file-loaded"));
            form.PageControl1->setCurrentIndex(0);
        }
    }

    // The diagnostics window: its link figures and its port list.
    form.mDiagnostics->trigger();
    settle(1500);
    if (form.Diagnostics) {
        auto* tabs = form.Diagnostics->findChild<QTabWidget*>();
        for (int t = 0; tabs && t < tabs->count(); ++t) {
            tabs->setCurrentIndex(t);
            if (tabs->tabText(t) == QStringLiteral("Связь")) {
                shoot(form.Diagnostics, QStringLiteral("diagnostics"));
            } else if (tabs->tabText(t) == QStringLiteral("Порты")) {
                shoot(form.Diagnostics, QStringLiteral("diagnostics-ports"));
            }
        }
        form.Diagnostics->close();
    } else {
        std::fprintf(stderr, "guide_shots: no diagnostics window\n");
        ++failures;
    }

    // A site in a book of this run's own, a read and a write journalled, then its journal.
    {
        form.Sites->setBookPath(QDir::current().filePath(QStringLiteral("book.sqlite")));
        book::SiteCard card;
        card.name = QStringLiteral("Школа № 5");
        card.address = QStringLiteral("ул. Ленина, 1");
        card.customer = QStringLiteral("МБОУ СОШ № 5");
        const bool made = form.Sites->openBook() && !form.Sites->writer()->call([&](book::SiteBook& b) {
            return b.addSite(card, book::newEntry(book::Program::Window, book::Operation::SiteAdded));
        }) && form.Sites->selectSite(card.name);
        if (!made) {
            std::fprintf(stderr, "guide_shots: the site book could not be made\n");
            ++failures;
        } else {
            form.mRead->trigger();
            changeJumperField(form);
            form.mWrite->trigger();
            form.Sites->waitForIdle(10000);
            form.Sites->openJournalWindow();
            settle(1000);
            QWidget* journal = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w != &form && w->isVisible() && w->inherits("ppkop::book::JournalWindow")) {
                    journal = w;
                }
            }
            if (journal) {
                shoot(journal, QStringLiteral("site-journal"));
                journal->close();
            } else {
                std::fprintf(stderr, "guide_shots: no journal window\n");
                ++failures;
            }

            // The printed sheet of the site's configuration, as a PDF the script turns into a picture.
            if (!form.Reports->saveSheetAsPdfTo(QDir(outputFolder).filePath(QStringLiteral("configuration-sheet.pdf")))) {
                std::fprintf(stderr, "guide_shots: the configuration sheet was not saved\n");
                ++failures;
            }

            // The site chooser with a few more sites in the book.
            const QStringList more = {QStringLiteral("Детский сад № 12"), QStringLiteral("Поликлиника"),
                                      QStringLiteral("Склад ООО «Восток»"), QStringLiteral("Библиотека")};
            for (const QString& name : more) {
                book::SiteCard other;
                other.name = name;
                other.address = QStringLiteral("ул. Мира, %1").arg(more.indexOf(name) + 3);
                if (form.Sites->writer()->call([&](book::SiteBook& b) {
                        return b.addSite(other, book::newEntry(book::Program::Window, book::Operation::SiteAdded));
                    })) {
                    std::fprintf(stderr, "guide_shots: the site %s was not added\n", qPrintable(name));
                    ++failures;
                }
            }
            shootModal([&] { form.Sites->chooseSite(); }, QStringLiteral("site-list"));
        }
    }

    form.Button4->click();
    panel->finish();
    return failures == 0 ? 0 : 1;
}
