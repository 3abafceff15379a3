// Every window and dialog of the program on a small field laptop's screen, 1024×600: each opens inside
// the screen's available area, frame and title bar included, and lays its controls out no smaller than
// they can be drawn (what does not fit scrolls). The screen is the offscreen platform's, of that size,
// with the window frames it simulates.
#include "app/about_dialog.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "app/port_list_dialog.h"
#include "book/book_writer.h"
#include "book/journal_window.h"
#include "verify/verify_window.h"
#include "book/site_dialogs.h"
#include "config/config_description.h"
#include "config/config_texts.h"
#include "link/connection_lost_dialog.h"
#include "link/link_diagnostics_window.h"
#include "ping_pong_panel.h"
#include "report/compare_dialog.h"
#include "ui/message_box.h"
#include "ui/radio_group.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

using namespace ppkop;

namespace {

constexpr QSize ScreenSize(1024, 600);
constexpr ImageBytes Factory{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01};

// What a window needs to be opened: a main window it may belong to, a site book.
struct Rig {
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    book::BookWriter writer;
    qint64 siteId = 0;
    std::unique_ptr<PingPongPanel> panel; // a window whose link runs, with the simulated panel

    TForm1& mainWindow() {
        if (!form) {
            PortMap ports;
            ports.setPortFolder(dir.filePath(QStringLiteral("ports")));
            form = std::make_unique<TForm1>(ports, nullptr, [] { return QList<SerialPortEntry>(); });
            form->FormCreate();
        }
        return *form;
    }
    // A book with one site and a few reads in its journal.
    qint64 site() {
        if (siteId) {
            return siteId;
        }
        if (writer.open(dir.filePath(QStringLiteral("book.sqlite")))) {
            qFatal("the book does not open");
        }
        const book::BookError e = writer.call([&](book::SiteBook& b) {
            book::SiteCard card;
            card.name = QStringLiteral("Школа № 5 имени очень длинного названия для проверки ширины колонок");
            card.address = QStringLiteral("ул. Ленина, 1");
            if (book::BookError added = b.addSite(card, book::newEntry(book::Program::Window,
                                                                          book::Operation::SiteAdded))) {
                return added;
            }
            siteId = card.id;
            for (int n = 1; n <= 3; ++n) {
                book::BookRecord r{book::newEntry(book::Program::CommandLine, book::Operation::Read),
                                   book::SnapshotDraft{book::SnapshotSource::PanelRead,
                                                       QStringLiteral("чтение %1").arg(n)},
                                   {}};
                r.entry.siteId = siteId;
                r.entry.port = QStringLiteral("COM3");
                r.entry.device = QStringLiteral("/dev/ttyUSB0");
                r.entry.variant = 1;
                r.entry.before = Factory;
                ImageBytes after = Factory;
                after[0] ^= static_cast<std::uint8_t>(n);
                r.entry.after = after;
                r.entry.changes = book::optionChanges(*r.entry.before, *r.entry.after, 1);
                if (book::BookError appended = b.append(r)) {
                    return appended;
                }
            }
            return book::BookError{};
        });
        if (e) {
            qFatal("the book's site: %s", qPrintable(e.text));
        }
        return siteId;
    }
};

// Opens a window (shown, not modal) and hands it back; the rig or the window owns it.
using Opener = std::function<QWidget*(Rig&)>;

// The main window with the options view on `page`.
QWidget* mainWindowOnPage(Rig& rig, int page) {
    TForm1& f = rig.mainWindow();
    f.show();
    f.mDefaultClick();
    f.PageControl1->setCurrentIndex(page);
    return &f;
}

// A widget narrower or lower than it can be drawn: its size against its minimum size hint (its own
// minimum where one is set; for a text that wraps, the height its width needs).
QString squeezed(const QWidget* w) {
    if (w->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored ||
        w->sizePolicy().verticalPolicy() == QSizePolicy::Ignored) {
        return {};
    }
    QSize least = w->minimumSizeHint();
    if (w->minimumWidth() > 0) {
        least.setWidth(w->minimumWidth());
    }
    if (w->minimumHeight() > 0) {
        least.setHeight(w->minimumHeight());
    }
    // A container's height for its width is what its layout prefers, not its least: its texts are
    // checked one by one.
    if (w->hasHeightForWidth() && !w->layout() && w->minimumHeight() == 0) {
        least.setHeight(w->heightForWidth(w->width()));
    }
    if (w->width() < least.width() || w->height() < least.height()) {
        return QStringLiteral("%1 \"%2\" %3×%4, least %5×%6")
            .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
            .arg(w->width())
            .arg(w->height())
            .arg(least.width())
            .arg(least.height());
    }
    return {};
}

// A line edit too narrow for its placeholder: the text's width against the room the line draws text in.
QString placeholderCut(const QLineEdit* edit) {
    if (edit->placeholderText().isEmpty()) {
        return {};
    }
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    const int room = contents.width() - margins.left() - margins.right() - 2 * 2; // the line's own margin
    const int needed = edit->fontMetrics().horizontalAdvance(edit->placeholderText());
    return needed > room ? QStringLiteral("QLineEdit \"%1\": placeholder %2 px, room %3 px")
                               .arg(edit->objectName())
                               .arg(needed)
                               .arg(room)
                         : QString();
}

} // namespace

class TestScreenFit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fits_data();
    void fits();
    void scrollsRatherThanSqueezes();
};

void TestScreenFit::initTestCase() {
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        QCOMPARE(screen->geometry().size(), ScreenSize);
    }
}

void TestScreenFit::fits_data() {
    QTest::addColumn<Opener>("open");

    QTest::newRow("main window, notice") << Opener([](Rig& rig) {
        TForm1& f = rig.mainWindow();
        f.show();
        return static_cast<QWidget*>(&f);
    });
    QTest::newRow("main window, general page") << Opener([](Rig& rig) { return mainWindowOnPage(rig, 0); });
    QTest::newRow("main window, transmission page") << Opener([](Rig& rig) {
        return mainWindowOnPage(rig, 1);
    });
    QTest::newRow("main window, loops page, loop 1 a fire loop") << Opener([](Rig& rig) {
        QWidget* w = mainWindowOnPage(rig, 2);
        rig.form->Editor->RadioGroup12->setItemIndex(1);
        return w;
    });
    QTest::newRow("main window, key page") << Opener([](Rig& rig) { return mainWindowOnPage(rig, 3); });
    QTest::newRow("main window, jumper view") << Opener([](Rig& rig) {
        QWidget* w = mainWindowOnPage(rig, 0);
        rig.form->Button2Click();
        return w;
    });
    QTest::newRow("about") << Opener([](Rig& rig) {
        QWidget* d = rig.mainWindow().aboutDialog();
        d->show();
        return d;
    });
    QTest::newRow("connection lost") << Opener([](Rig& rig) {
        rig.mainWindow().Form2->show();
        return static_cast<QWidget*>(rig.form->Form2);
    });
    QTest::newRow("help") << Opener([](Rig& rig) {
        rig.mainWindow().showGuide(QStringLiteral("index.md"));
        return static_cast<QWidget*>(rig.form->Help);
    });
    QTest::newRow("link diagnostics") << Opener([](Rig& rig) {
        rig.mainWindow().mDiagnostics->trigger();
        return static_cast<QWidget*>(rig.form->Diagnostics);
    });
    QTest::newRow("link diagnostics, the link's figures while it runs") << Opener([](Rig& rig) {
        rig.panel = std::make_unique<PingPongPanel>(PingPongPanel::options());
        if (!rig.panel->start() || !QTest::qWaitFor([&] { return rig.panel->framesSent > 4; })) {
            qFatal("the link did not come up");
        }
        rig.panel->form->mDiagnostics->trigger();
        LinkDiagnosticsWindow* d = rig.panel->form->Diagnostics;
        d->tabs->setCurrentIndex(1);
        QTest::qWait(400); // the figures refreshed
        return static_cast<QWidget*>(d);
    });
    QTest::newRow("serial ports") << Opener([](Rig& rig) {
        PortListRow row;
        row.port.device = QStringLiteral("/dev/ttyUSB0");
        row.port.description = QStringLiteral("USB-Serial Controller D с очень длинным описанием адаптера");
        row.port.manufacturer = QStringLiteral("Prolific Technology Inc.");
        row.listed = row.present = true;
        auto* d = new PortListDialog(rig.mainWindow().Link->ports(), 3, {row}, rig.form.get());
        d->show();
        return static_cast<QWidget*>(d);
    });
    QTest::newRow("serial ports, none listed") << Opener([](Rig& rig) {
        auto* d = new PortListDialog(rig.mainWindow().Link->ports(), 3, {}, rig.form.get());
        d->show();
        return static_cast<QWidget*>(d);
    });
    QTest::newRow("journal") << Opener([](Rig& rig) {
        auto* d = new book::JournalWindow(rig.writer, rig.site(), &rig.mainWindow());
        d->show();
        return static_cast<QWidget*>(d);
    });
    QTest::newRow("sites check") << Opener([](Rig& rig) {
        rig.site();
        auto* d = new verify::VerifyWindow(rig.writer, rig.mainWindow().Link->ports(), &rig.mainWindow());
        d->show();
        return static_cast<QWidget*>(d);
    });
    QTest::newRow("site chooser") << Opener([](Rig& rig) {
        book::SiteCard card;
        card.name = QStringLiteral("Школа № 5");
        card.address = QStringLiteral("ул. Ленина, 1");
        auto* d = new SiteChooserDialog({card}, {QDateTime::currentDateTime()}, card.name, &rig.mainWindow());
        d->show();
        return static_cast<QWidget*>(d);
    });
    QTest::newRow("site card") << Opener([](Rig& rig) {
        book::SiteCard card;
        card.name = QStringLiteral("Школа № 5");
        auto* d = new SiteCardDialog(card, QStringLiteral("Карточка объекта"), &rig.mainWindow());
        d->show();
        return static_cast<QWidget*>(d);
    });
    QTest::newRow("book location") << Opener([](Rig& rig) {
        auto* d = new BookLocationDialog(rig.dir.filePath(QStringLiteral("book.sqlite")), &rig.mainWindow());
        d->show();
        return static_cast<QWidget*>(d);
    });
    QTest::newRow("compare, every option differs") << Opener([](Rig& rig) {
        ImageBytes other = Factory;
        for (auto& b : other) {
            b = static_cast<std::uint8_t>(~b);
        }
        auto* d = new CompareDialog(describeConfiguration(Factory, 1), describeConfiguration(other, 1),
                                    QStringLiteral("В файле"),
                                    {QStringLiteral("В окне: конфигурация"), QStringLiteral("В файле: a.bin")},
                                    &rig.mainWindow());
        d->show();
        return static_cast<QWidget*>(d);
    });
    QTest::newRow("file dialog") << Opener([](Rig& rig) {
        QFileDialog* d = rig.mainWindow().Files->OpenDialog1.dialog();
        d->show();
        return static_cast<QWidget*>(d);
    });
    QTest::newRow("message box, long text") << Opener([](Rig& rig) {
        auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Ошибка"),
                                    QStringLiteral("Не удалось записать файл «/home/installer/Документы/Объекты/"
                                                   "Школа № 5, ул. Ленина, 1/конфигурация после ремонта "
                                                   "шлейфов 2 и 3.bin»: нет места на диске."),
                                    QMessageBox::Ok, &rig.mainWindow());
        box->show();
        return static_cast<QWidget*>(box);
    });
}

void TestScreenFit::fits() {
    QFETCH(Opener, open);
    Rig rig;
    QPointer<QWidget> window = open(rig);
    QVERIFY(window);
    QVERIFY(window->isWindow());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::qWait(50); // layouts done, the views' deferred steps run

    const QRect area = window->screen()->availableGeometry();
    // Under a window manager the frame comes a moment after the window is on the screen, and the window
    // is fitted again then.
    (void)QTest::qWaitFor([&] { return area.contains(window->frameGeometry()); }, 2000);
    QVERIFY2(area.contains(window->frameGeometry()),
             qPrintable(QStringLiteral("window %1,%2 %3×%4 outside the available %5×%6")
                            .arg(window->frameGeometry().x())
                            .arg(window->frameGeometry().y())
                            .arg(window->frameGeometry().width())
                            .arg(window->frameGeometry().height())
                            .arg(area.width())
                            .arg(area.height())));

    QStringList faults;
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        // A scroll area sizes its own parts (the viewport, the headers, the bars) to its frame.
        if (!w->isVisibleTo(window) || w->isWindow() || qobject_cast<const QAbstractScrollArea*>(w->parentWidget())) {
            continue;
        }
        if (QString fault = squeezed(w); !fault.isEmpty()) {
            faults << fault;
        }
        if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
            if (QString fault = placeholderCut(edit); !fault.isEmpty()) {
                faults << fault;
            }
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    // To look at them: the screen as each window left it.
    if (const QString shots = qEnvironmentVariable("PPKOP_SCREEN_FIT_SHOTS"); !shots.isEmpty()) {
        QTest::qWait(300); // the display server has drawn what the window manager last placed
        window->screen()->grabWindow(0).save(QDir(shots).filePath(QString::fromUtf8(QTest::currentDataTag()) +
                                                                  QStringLiteral(".png")));
    }
    if (window != rig.form.get()) {
        delete window;
    }
}

// The loops page with a fire loop needs more than the window has on this screen: the work area
// scrolls, and loop 1's «Состояние ПОЖАР» and «Вывод на ПЦН» groups keep their size.
void TestScreenFit::scrollsRatherThanSqueezes() {
    Rig rig;
    TForm1& f = rig.mainWindow();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    f.mDefaultClick();
    f.PageControl1->setCurrentIndex(2);
    f.Editor->RadioGroup12->setItemIndex(1);
    QTest::qWait(50);
    QStringList captions;
    for (const QGroupBox* box : f.Editor->TabSheet2->findChildren<QGroupBox*>()) {
        if (box->isVisibleTo(&f)) {
            captions << box->title();
            QVERIFY2(squeezed(box).isEmpty(), qPrintable(squeezed(box)));
        }
    }
    QVERIFY2(captions.contains(texts::FireStateCaption), qPrintable(captions.join(QLatin1Char('|'))));
    QVERIFY(captions.contains(texts::OutputsCaption));
    QVERIFY(f.screen()->availableGeometry().contains(f.frameGeometry()));
}

// The offscreen platform with one 1024×600 screen. Under another platform the test checks against the
// screens it has (a real display at another size or scale), and with PPKOP_SCREEN_FIT_SHOTS naming a
// folder it leaves a picture of the screen with each window there.
int main(int argc, char** argv) {
    if (const QByteArray platform = qgetenv("QT_QPA_PLATFORM"); !platform.isEmpty() && platform != "offscreen") {
        QApplication app(argc, argv);
        TestScreenFit test;
        return QTest::qExec(&test, argc, argv);
    }
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            return 2;
        }
        file.write(QStringLiteral(R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": true,
"screens": [{"name": "small", "x": 0, "y": 0, "width": %1, "height": %2, "logicalDpi": 96,
"logicalBaseDpi": 96, "dpr": 1}]})")
                       .arg(ScreenSize.width())
                       .arg(ScreenSize.height())
                       .toUtf8());
    }
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config));
    QApplication app(argc, argv);
    TestScreenFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_fit.moc"
