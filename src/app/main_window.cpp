#include "app/main_window.h"

#include "app/about_dialog.h"
#include "app/app_texts.h"
#include "app/help_texts.h"
#include "app/help_window.h"
#include "config/config_texts.h"
#include "files/file_commands.h"
#include "keys/keys_texts.h"
#include "keys/user_numbers.h"
#include "link/connection_lost_dialog.h"
#include "link/link_texts.h"
#include "ui/mnemonics.h"
#include "ui/radio_group.h"
#include "ui/screen_fit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMargins>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>
#include <utility>

namespace ppkop {

namespace {

constexpr int DesignWidth = 796;
constexpr int DesignHeight = 591;

// The work area stacks three things in one rectangle: the notice, the options view and, inside it,
// the smaller jumper view. Which one the installer sees depends on which are shown and on their
// stacking order, exactly as the view switch expects, so they are placed by hand rather than by a
// layout.
class WorkAreaWidget : public QWidget {
public:
    using QWidget::QWidget;
    QWidget* notice = nullptr;
    QWidget* options = nullptr;
    QWidget* jumpers = nullptr;

    // No layout asks room for the views, so the area does, for the larger of the two whichever is on
    // show (the view switch must not change it): the area lies in a scroll area, which gives it at least
    // this much and scrolls where the window is smaller, rather than squeezing a page or the jumper view
    // until their labels lie over their fields.
    QSize minimumSizeHint() const override {
        QSize room = QWidget::minimumSizeHint().expandedTo(QSize(0, 0));
        if (jumpers) {
            room = room.expandedTo(jumpers->minimumSizeHint().grownBy(JumperMargins));
        }
        if (options) {
            room = room.expandedTo(options->minimumSizeHint());
        }
        return room;
    }
    QSize sizeHint() const override { return minimumSizeHint(); }

protected:
    static constexpr QMargins JumperMargins{16, 32, 16, 8};

    bool event(QEvent* event) override {
        // A view's layout changed (a font change, a page's controls shown): its room is asked for again,
        // and taken at once where the scroll area has given less.
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            const QSize least = minimumSizeHint();
            if (width() < least.width() || height() < least.height()) {
                resize(size().expandedTo(least));
            }
        }
        return QWidget::event(event);
    }

    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const QRect all = rect();
        if (notice) {
            notice->setGeometry(all.adjusted(40, 40, -40, -40));
        }
        if (options) {
            options->setGeometry(all);
        }
        if (jumpers) {
            jumpers->setGeometry(all.marginsRemoved(JumperMargins));
        }
    }
};

// The work area's scroll area asks for the room the area needs, so that the window opens large enough
// for it where the screen allows; it may be given less, and then it scrolls.
class WorkAreaScroller : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        const int frame = 2 * frameWidth();
        return widget() ? widget()->minimumSizeHint() + QSize(frame, frame) : QScrollArea::sizeHint();
    }
};

QPushButton* makeButton(const QString& caption, QWidget* parent, const char* name) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(caption);
    return b;
}

QAction* makeAction(QMenu* menu, const QString& caption, const char* name, const QKeySequence& key = {}) {
    auto* a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    a->setShortcut(key);
    return a;
}

} // namespace

int scaleToScreen(int size, int pixelsPerInch) {
    return size * pixelsPerInch / 96;
}

bool TForm1::shown(const QWidget* w) {
    return w && (w->parentWidget() ? w->isVisibleTo(w->parentWidget()) : w->isVisible());
}

TForm1::TForm1(PortMap ports, QWidget* parent, SerialPortListing listing)
    : QMainWindow(parent), Link(new LinkSession(std::move(ports), this)), portListing_(std::move(listing)) {
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(texts::MainCaption);
    setAccessibleName(texts::MainCaption);
    buildMenu();
    buildControls();
    // The design size is the outer size of the window, scaled to the screen it opens on, and larger where
    // the pages need more room (large fonts); on a screen too small for it the window takes the available
    // area, and the work area scrolls.
    fitWhenShown(this, [this] {
        const QScreen* screen = this->screen();
        const int dpi = screen ? static_cast<int>(screen->logicalDotsPerInch()) : 96;
        const QSize frame = frameGeometry().size() - geometry().size();
        const QSize design(scaleToScreen(DesignWidth, dpi), scaleToScreen(DesignHeight, dpi));
        return WindowFit{design.expandedTo(sizeHint() + frame), true, true};
    });
    FormCreate();
    Form2 = new TForm2(
        Link, [this] { AbortLink(); }, this);
    wireLink();
    wireReports();
    wireBook();
    qApp->installEventFilter(this);
    keepMnemonics(menuBar());
    keepMnemonics(this);
    // F10 opens the menu bar as Alt alone does, as installers know it from other programs.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    menuKey->setObjectName(QStringLiteral("menuKey"));
    connect(menuKey, &QShortcut::activated, this, [this] {
        if (const QList<QAction*> menus = menuBar()->actions(); !menus.isEmpty()) {
            menuBar()->setActiveAction(menus.first());
        }
    });
}

TAboutDlg* TForm1::aboutDialog() {
    if (!aboutDlg_) {
        aboutDlg_ = new TAboutDlg(this);
    }
    return aboutDlg_;
}

TForm1::~TForm1() {
    Link->ClosePort();
}

void TForm1::buildMenu() {
    mFile = menuBar()->addMenu(texts::MenuFile);
    mFile->setObjectName(QStringLiteral("mFile"));
    mLoad = makeAction(mFile, texts::MenuLoad, "mLoad", QKeySequence(Qt::Key_F3));
    mSave = makeAction(mFile, texts::MenuSave, "mSave", QKeySequence(Qt::Key_F2));
    mDefault = makeAction(mFile, texts::MenuDefault, "mDefault");
    // The comparisons and the configuration sheet come here, between two separators (wireReports()).
    mFile->addSeparator();
    mFile->addSeparator();
    buildRecentMenu();
    N3 = makeAction(mFile, texts::MenuExit, "N3", QKeySequence(Qt::CTRL | Qt::Key_F4));

    mDevice = menuBar()->addMenu(texts::MenuDevice);
    mDevice->setObjectName(QStringLiteral("mDevice"));
    mWrite = makeAction(mDevice, texts::MenuWrite, "mWrite", QKeySequence(Qt::Key_F4));
    mRead = makeAction(mDevice, texts::MenuRead, "mRead", QKeySequence(Qt::Key_F5));
    mDevice->addSeparator();
    mDiagnostics = makeAction(mDevice, texts::MenuDiagnostics, "mDiagnostics");

    mHelp = menuBar()->addMenu(texts::MenuHelp);
    mHelp->setObjectName(QStringLiteral("mHelp"));
    // The menu item shows F1; the key itself is answered by eventFilter() in whichever of this
    // window's windows is in front, so the action's own shortcut is kept from firing.
    mGuide = makeAction(mHelp, texts::MenuGuide, "mGuide", QKeySequence(Qt::Key_F1));
    mGuide->setShortcutContext(Qt::WidgetShortcut);
    N6 = makeAction(mHelp, texts::MenuAbout, "N6");

    mSave->setEnabled(false);
    mWrite->setEnabled(false);
    mRead->setEnabled(false);

    connect(N3, &QAction::triggered, this, &TForm1::N3Click);
    connect(N6, &QAction::triggered, this, &TForm1::N6Click);
    connect(mGuide, &QAction::triggered, this, [this] { showGuide(QLatin1String(HelpWindow::IndexFile)); });
}

void TForm1::buildControls() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    setCentralWidget(central);
    auto* column = new QVBoxLayout(central);

    // The port row.
    auto* portRow = new QHBoxLayout;
    Label21 = new QLabel(texts::PortLabel, central);
    Label21->setObjectName(QStringLiteral("Label21"));
    ComboBox1 = new QComboBox(central);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false);
    ComboBox1->setToolTip(texts::PortHint);
    ComboBox1->setAccessibleName(texts::PortListName);
    ComboBox1->setAccessibleDescription(texts::PortHint);
    ComboBox1->setMaxVisibleItems(16);
    ComboBox1->setMinimumContentsLength(4);
    Label21->setBuddy(ComboBox1);
    PortDeviceLabel = new QLabel(central);
    PortDeviceLabel->setObjectName(QStringLiteral("PortDeviceLabel"));
    PortDeviceLabel->setAccessibleName(texts::PortDeviceName);
    PortDeviceLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Button1 = makeButton(texts::StartButton, central, "Button1");
    Button1->setToolTip(texts::StartHint);
    Button4 = makeButton(texts::StopButton, central, "Button4");
    Button4->setToolTip(texts::StopHint);
    Button4->setEnabled(false);
    portRow->addWidget(Label21);
    portRow->addWidget(ComboBox1);
    addPortAssignment(portRow); // "…", the device line and the offer of a plugged-in adapter
    portRow->addWidget(Button1);
    portRow->addWidget(Button4);
    column->addLayout(portRow);
    // Tab goes along the row as it reads: "Пуск" and "Стоп" were made before the port assignment.
    setTabOrder(ComboBox1, PortListButton);
    setTabOrder(PortListButton, PortOfferButton);
    setTabOrder(PortOfferButton, Button1);
    setTabOrder(Button1, Button4);

    // The work area: notice, options view and jumper view in one rectangle.
    auto* area = new WorkAreaWidget(central);
    area->setObjectName(QStringLiteral("WorkArea"));
    WorkArea = area;

    Panel5 = new QFrame(area);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    Panel5->setAccessibleName(texts::NoticeName);
    Panel5->setFrameShape(QFrame::StyledPanel);
    {
        auto* notes = new QVBoxLayout(Panel5);
        notes->addStretch(1);
        auto* notice = new QLabel(texts::Notice, Panel5);
        notice->setObjectName(QStringLiteral("Panel5Caption"));
        notice->setWordWrap(true);
        notice->setAlignment(Qt::AlignCenter);
        QFont bigger = notice->font();
        bigger.setBold(true);
        notice->setFont(bigger);
        notes->addWidget(notice);
        notes->addSpacing(24);
        for (const QString& text : texts::NoticeRedNotes) {
            auto* note = new QLabel(text, Panel5);
            note->setWordWrap(true);
            note->setAlignment(Qt::AlignCenter);
            note->setStyleSheet(QStringLiteral("color: red;"));
            notes->addWidget(note);
        }
        notes->addStretch(1);
    }

    PageControl1 = new QTabWidget(area);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setAccessibleName(texts::OptionsViewName);
    // The editor's jumper view lies in the work area beside the options view; its pages go into it.
    Editor = new ConfigEditor(area, this);
    Keys = new KeyPage(Link);
    Keys->refuseWhileExchanging = [this] { return refuseWhileExchanging(); };
    TabSheet3 = Keys;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(Editor->TabSheet1, texts::PageGeneral);
    PageControl1->addTab(Editor->TabSheet4, texts::PageTransmission);
    PageControl1->addTab(Editor->TabSheet2, texts::PageLoops);
    PageControl1->addTab(TabSheet3, texts::PageKeys);
    PageControl1->hide();

    // Above the options view in the stacking order, as start-up expects to find it.
    Editor->Panel1->raise();

    area->notice = Panel5;
    area->options = PageControl1;
    area->jumpers = Editor->Panel1;
    // Where the window is smaller than the area needs (a small screen, large fonts) the area scrolls.
    auto* scroller = new WorkAreaScroller(central);
    scroller->setObjectName(QStringLiteral("WorkAreaScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setWidget(area);
    column->addWidget(scroller, 1);

    // The status line shows what a wait for the panel is doing; it is there from the start so that
    // the window's layout does not move when it first speaks.
    statusBar()->setSizeGripEnabled(false);
    LinkIndicator = new QLabel(central);
    LinkIndicator->setObjectName(QStringLiteral("LinkIndicator"));
    LinkIndicator->setAccessibleName(texts::LinkIndicatorName);
    LinkIndicator->setToolTip(texts::LinkIndicatorHint);
    LinkIndicator->setTextFormat(Qt::RichText);
    statusBar()->addPermanentWidget(LinkIndicator);

    // The bottom row.
    auto* bottomRow = new QHBoxLayout;
    Button2 = makeButton(texts::SwitchViewButton, central, "Button2");
    Button8 = makeButton(texts::HintsOffButton, central, "Button8");
    bottomRow->addWidget(Button2);
    bottomRow->addStretch(1);
    bottomRow->addWidget(Button8);
    column->addLayout(bottomRow);

    Files = new FileCommands(Editor, this);
    Files->refuseWhileExchanging = [this] { return refuseWhileExchanging(); };
    // A loaded file shows both views; writing it needs the port open.
    connect(Files, &FileCommands::imageLoaded, this, &TForm1::revealViews);
    connect(Files, &FileCommands::recentFilesChanged, this, &TForm1::updateRecentMenu);
    updateRecentMenu();
    setAcceptDrops(true);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(mDefault, &QAction::triggered, this, &TForm1::mDefaultClick);
    connect(mSave, &QAction::triggered, Files, &FileCommands::mSaveClick);
    connect(mWrite, &QAction::triggered, this, &TForm1::mWriteClick);
    connect(mRead, &QAction::triggered, this, &TForm1::mReadClick);
    connect(mLoad, &QAction::triggered, Files, &FileCommands::mLoadClick);
    connect(PageControl1, &QTabWidget::currentChanged, this, &TForm1::pageControlChanged);

    // "Правка" right after "Файл".
    menuBar()->insertMenu(mDevice->menuAction(), Editor->buildEditMenu(this));
    connect(Editor->mUndo, &QAction::triggered, this, [this] { undoStep(true); });
    connect(Editor->mRedo, &QAction::triggered, this, [this] { undoStep(false); });
}

void TForm1::undoStep(bool back) {
    if (!imageEditable_ || refuseWhileExchanging()) {
        return;
    }
    // The image on show comes back as a loaded one does.
    if (back ? Editor->undo() : Editor->redo()) {
        revealViews();
    }
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    Link->setClosing(false);
}

void TForm1::revealViews() {
    // The view the installer chose stays in front: the jumper view alone, as the view switch shows it,
    // or the options view over the jumper view.
    Editor->Panel1->show();
    if (JumperViewShown) {
        Editor->Panel1->raise();
        PageControl1->hide();
    } else {
        PageControl1->show();
    }
    mSave->setEnabled(true);
    mWrite->setEnabled(Link->portOpen());
}

bool TForm1::focusNextPrevChild(bool next) {
    // The work area stacks its views in one rectangle: with the options view over the jumper view the
    // jumper fields are still on show to the toolkit, and Tab would take the focus where no one sees it.
    const auto covered = [this](const QWidget* w) {
        if (!w || !WorkArea->isAncestorOf(w)) {
            return false;
        }
        const QWidget* top = WorkArea->childAt(w->mapTo(WorkArea, w->rect().center()));
        return top && top != w && !w->isAncestorOf(top) && !top->isAncestorOf(w);
    };
    const QWidget* start = QApplication::focusWidget();
    // Bounded: a window whose every control were covered would otherwise go round for ever.
    for (int step = 0; step < 1000; ++step) {
        if (!QMainWindow::focusNextPrevChild(next)) {
            return false;
        }
        const QWidget* now = QApplication::focusWidget();
        if (now == start || !covered(now)) {
            break;
        }
    }
    return true;
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (Link->openingUnderWay()) {
        // A close requested while a network port connects arrives inside the opening's wait, with
        // "Пуск" still on the stack: the opening is cancelled here (silently, no "cannot open" box) and
        // the window closes once control is back in the loop that started it.
        closeAfterOpening_ = true;
        event->ignore();
        Link->ClosePort();
        return;
    }
    FormClose();
    event->accept();
}

} // namespace ppkop
