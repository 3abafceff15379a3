#pragma once

#include "book/book_types.h"
#include "config/config_editor.h"
#include "files/file_commands.h"
#include "keys/key_page.h"
#include "link/link_session.h"
#include "link/port_assignment.h"
#include "link/port_map.h"
#include "report/report_commands.h"

#include <QMainWindow>
#include <cstdint>
#include <optional>

class QAction;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;

namespace ppkop {

class HelpWindow;
class LinkDiagnosticsWindow;
class SitePart;
class TAboutDlg;
class TForm2;
struct PortListChoice;
struct StartOptions;

// How a read or a write of the window ended, for whoever keeps a record of the window's operations.
struct ExchangeOutcome {
    book::Result result = book::Result::Done;
    QString reason;      // why not done, in words
    QString port;        // "COM3", as the exchange began
    QString device;      // the device the port opened
    int variant = -1;    // the panel's firmware variant as the exchange ended
    ImageBytes before{}; // a read: the editor's image before it
    ImageBytes image{};  // a read: the panel's image, now the editor's; a write: the image written
    // A write: the image the panel last reported before the write began (in its exchanged bytes, the
    // factory image's beyond them), none when it reported none since the program started.
    std::optional<ImageBytes> panelBefore;
};

// The main window: a shell that composes the parts of the program and wires them together. The parts
// are the link session (the port and the exchange with the panel), the configuration editor (the image,
// the jumper view, the option pages, "Правка"), the key page and the file commands; each keeps its own
// state and handlers, and the report and site parts their commands and menu. The shell keeps the menu
// bar with "Файл", "Прибор" and "Справка", the port row, which view and page are in front, the status
// line and the rules that cross the parts ("Пуск" and "Стоп", a key operation locking the menus, a read or
// write refusing a second exchange). Controls keep the names the panel's documentation gives them.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // `listing` gives the serial ports of the system (by default, what the system reports).
    explicit TForm1(PortMap ports = PortMap(), QWidget* parent = nullptr, SerialPortListing listing = {});
    ~TForm1() override;

    // --- The parts ---------------------------------------------------------------------------
    LinkSession* Link = nullptr;    // the port, the tick, PortIndex, DeviceVariant, KeyOp, Timer1 ...
    ConfigEditor* Editor = nullptr; // Image, the jumper view Panel1, the pages TabSheet1, 4 and 2, "Правка"
    KeyPage* Keys = nullptr;        // the key page TabSheet3: users, key operations, the export
    FileCommands* Files = nullptr;  // parameter files with their open and save dialogs

    // Comparisons, and the configuration sheet printed or as PDF; their commands in "Файл"
    // (Reports->mCompare ...).
    ReportCommands* Reports = nullptr;

    // The site book: the current site, the "Объекты" menu (Sites->mSites), the journal of the window's
    // operations.
    SitePart* Sites = nullptr;

    // --- The shell's own handlers --------------------------------------------------------------
    void FormCreate();
    void ComboBox1Change();
    void Button1Click(); // "Пуск"
    void Button4Click(); // "Стоп"
    void N3Click();      // "Выход"
    void N6Click();      // "О программе"
    // The user guide at `section` ("keys.md"); the help window is made when first asked for
    // (src/app/help_wiring.cpp).
    void showGuide(const QString& section);
    // The guide's section about `window` in front: this window's view or page, or one of its own
    // windows; empty for a window the guide has no section for.
    QString guideSectionFor(const QWidget* window) const;
    void Button8Click(); // "Выключить подсказки" / "Включить подсказки" (src/app/hints.cpp)
    // Stops the link after the connection-lost dialog's "Отменить".
    void AbortLink();
    void mWriteClick(); // "Записать в прибор"
    void mReadClick();  // "Прочитать из прибора"
    void mDefaultClick();
    void Button2Click();         // "Переключить вид"
    bool PageControl1Changing(); // may the user leave the current page?
    void PageControl1Change();
    // The port list's "…" and the offer of a plugged-in adapter (src/app/port_commands.cpp).
    void PortListButtonClick();
    void PortOfferButtonClick();

    bool PortIndexLoading = false;
    std::uint8_t JumperViewShown = 0;

    // --- Controls ----------------------------------------------------------------------------
    QMenu* mFile = nullptr;
    QMenu* mDevice = nullptr;
    QMenu* mHelp = nullptr;
    QAction* mLoad = nullptr;
    QAction* mSave = nullptr;
    QAction* mDefault = nullptr;
    QMenu* mRecent = nullptr; // "Последние файлы"
    QAction* N3 = nullptr;
    QAction* mWrite = nullptr;
    QAction* mRead = nullptr;
    QAction* mDiagnostics = nullptr; // "Диагностика связи"
    QAction* mGuide = nullptr; // "Руководство пользователя", F1
    QAction* N6 = nullptr;

    QLabel* Label21 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLabel* PortDeviceLabel = nullptr; // the device the chosen COM number opens
    QLabel* LinkIndicator = nullptr;   // in the status line: what the link sees
    QLabel* SiteIndicator = nullptr;   // in the status line: the current site, if any
    QPushButton* Button1 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button8 = nullptr;

    // Beside the device line: "…" opens the list of the system's serial ports to assign one to the
    // chosen number; the offer assigns the one USB adapter plugged in when the number leads nowhere.
    QToolButton* PortListButton = nullptr;
    QPushButton* PortOfferButton = nullptr;

    QFrame* Panel5 = nullptr;
    QWidget* WorkArea = nullptr;
    QTabWidget* PageControl1 = nullptr; // the editor's three pages and the key page
    QWidget* TabSheet3 = nullptr;       // the key page

    // The about box, made when first shown.
    TAboutDlg* aboutDialog();
    // The device line has said whether the chosen port's device is there (just after start-up).
    bool deviceLineChecked() const { return !deviceCheckDeferred_; }
    TForm2* Form2 = nullptr;                      // the connection-lost dialog
    LinkDiagnosticsWindow* Diagnostics = nullptr; // made when first asked for
    HelpWindow* Help = nullptr;                   // made when first asked for

    // The control's own visibility, whatever its containers' (a page that is not the current one, a
    // window not shown yet): what "shown" and "hidden" mean for the panels and views here.
    static bool shown(const QWidget* w);

Q_SIGNALS:
    // A read or a write has ended, after the boxes that report it; not raised for one refused at once.
    void readEnded(const ppkop::ExchangeOutcome& outcome);
    void writeEnded(const ppkop::ExchangeOutcome& outcome);
    // "Параметры по умолчанию" replaced the editor's image.
    void defaultsLoaded(const ppkop::ImageBytes& before, const ppkop::ImageBytes& after);

protected:
    // F1 in this window or in one of its own windows opens the guide (src/app/help_wiring.cpp).
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Tab passes over the controls of a view that another covers in the work area.
    bool focusNextPrevChild(bool next) override;
    // One parameter file dropped on the window is loaded (src/app/file_wiring.cpp).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenu();
    void buildControls();
    void pageControlChanged(int index);
    void updatePortDeviceLabel();
    void addPortAssignment(QHBoxLayout* row);
    void applyPortChoice(const PortListChoice& choice);
    void FormClose();
    // The window's side of the link (src/app/link_wiring.cpp).
    void wireLink();
    void SwitchDeviceVariant();
    void ShowWatchdogDialog();
    void updateLinkIndicator();
    void showLinkIndicator(const QString& text, const QString& colour);
    // Comparisons and the configuration sheet (src/app/report_wiring.cpp).
    void wireReports();
    void showDiagnostics();
    // The site book's menu in the bar and the journalling of the window's operations
    // (src/app/book_wiring.cpp).
    void wireBook();
    void updateBookMenu();
    void showSiteIndicator();
    void loadSiteKeyHolders();
    // "Последние файлы" (src/app/file_wiring.cpp).
    void buildRecentMenu();
    void updateRecentMenu();

    // The views, the factory settings and the file load may change the image on show, or not.
    void setImageEditable(bool editable);
    // "Отменить" and "Повторить" of the editor's "Правка".
    void undoStep(bool back);

    class ExchangeBusy;
    // The connection-lost dialog for a read or write: true for "Повторить".
    bool askRetry(ExchangeBusy& busy);
    // While a read or write waits, another exchange would share its fields: it is refused.
    bool refuseWhileExchanging();
    // Shows the view the installer chose with a new image in the editor (a read, a file, a step undone,
    // the factory settings, the site book): the jumper view alone, or the options view over it;
    // "Сохранить в файл" on, "Записать в прибор" with an open port.
    void revealViews();

    // The device line says that the port chosen is not the one the link runs on.
    static constexpr char ShowsPendingChoice[] = "showsPendingChoice";
    bool portChoicePending() const;

    static constexpr int CloseWaitForBookMs = 5000;
    bool exchangeRunning_ = false;
    bool closeAfterOpening_ = false; // a close was asked for during a network port's opening
    bool imageEditable_ = true;
    bool watchdogAsking_ = false; // the connection-lost dialog is up for the watchdog
    int pageShown_ = 0;           // the page before the latest change, to refuse a change
    SerialPortListing portListing_;
    std::optional<SerialPortEntry> offeredAdapter_;
    // Until the window is on the screen the device line names the device only: asking the system for
    // its serial ports takes longer than drawing the window, and is done right after.
    bool deviceCheckDeferred_ = true;
    TAboutDlg* aboutDlg_ = nullptr;
};

// Outer size scaled from the 96-pixels-per-inch design: size × ppi div 96.
int scaleToScreen(int size, int pixelsPerInch);

// Shows the window as the program starts with `options`: the site book named or remembered is opened,
// and the parameter file named is loaded, once the window is up (src/app/file_wiring.cpp).
void startWindow(TForm1& window, const StartOptions& options);

} // namespace ppkop
