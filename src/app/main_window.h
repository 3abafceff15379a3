#pragma once

#include "config/config_editor.h"
#include "files/file_commands.h"
#include "keys/key_page.h"
#include "link/link_session.h"
#include "link/port_map.h"

#include <QHash>
#include <QMainWindow>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;
class QWidget;

namespace ppkop {

class RadioGroup;
class TAboutDlg;
class TForm2;

// The main window. It owns the state of the run: the configuration images, the link session, the user
// table and the view state. Controls and fields keep the names the panel's documentation gives them.
// Handlers are defined in one file per subsystem (app/, link/, config/, files/, keys/).
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(PortMap ports = PortMap(), QWidget* parent = nullptr);
    ~TForm1() override;

    // --- Application shell -------------------------------------------------------------------
    void FormCreate();
    void ComboBox1Change();
    void Button1Click(); // "Пуск"
    void Button4Click(); // "Стоп"
    void N3Click();      // "Выход"
    void N6Click();      // "О программе"

    // --- Option hints (src/app/hints.cpp) -----------------------------------------------------
    void Button8Click(); // "Выключить подсказки" / "Включить подсказки"

    bool PortIndexLoading = false;

    // --- Link ------------------------------------------------------------------------------------
    // The port, the tick and the link's fields (PortIndex, DeviceVariant, KeyOp, Timer1 ...).
    LinkSession* Link = nullptr;
    // Stops the link after the connection-lost dialog's "Отменить".
    void AbortLink();

    // --- Device read and write ------------------------------------------------------------------
    void mWriteClick();
    void mReadClick();

    // --- Configuration image and views --------------------------------------------------------
    void mDefaultClick();
    void Button2Click();         // "Переключить вид"
    bool PageControl1Changing(); // may the user leave the current page?
    void PageControl1Change();
    std::uint8_t JumperViewShown = 0;

    // --- Controls ----------------------------------------------------------------------------
    QMenu* mFile = nullptr;
    QMenu* mDevice = nullptr;
    QMenu* mHelp = nullptr;
    QAction* mLoad = nullptr;
    QAction* mSave = nullptr;
    QAction* mDefault = nullptr;
    QAction* N3 = nullptr;
    QAction* mWrite = nullptr;
    QAction* mRead = nullptr;
    QAction* N6 = nullptr;

    QLabel* Label21 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLabel* PortDeviceLabel = nullptr; // the device the chosen COM number opens
    QLabel* LinkIndicator = nullptr;   // in the status line: what the link sees
    QPushButton* Button1 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button8 = nullptr;

    QFrame* Panel5 = nullptr;
    QWidget* WorkArea = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet3 = nullptr;
    // The image, the jumper view and the three option pages.
    ConfigEditor* Editor = nullptr;

    // "Ввод электронных ключей" (TabSheet3): the user table, key operations, the user list export.
    KeyPage* Keys = nullptr;

    TAboutDlg* AboutDlg = nullptr;
    TForm2* Form2 = nullptr; // the connection-lost dialog

    // The parameter-file commands with their open and save dialogs.
    FileCommands* Files = nullptr;

    // The control's own visibility, whatever its containers' (a page that is not the current one, a
    // window not shown yet): what "shown" and "hidden" mean for the panels and views here.
    static bool shown(const QWidget* w);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenu();
    void buildControls();
    void pageControlChanged(int index);
    void updatePortDeviceLabel();
    void FormClose();
    // The window's side of the link (src/app/link_wiring.cpp).
    void wireLink();
    void SwitchDeviceVariant();
    void ShowWatchdogDialog();
    void updateLinkIndicator();

    class ExchangeBusy;
    // The connection-lost dialog for a read or write: true for "Повторить".
    bool askRetry(ExchangeBusy& busy);
    // While a read or write waits, another exchange would share its fields: it is refused.
    bool refuseWhileExchanging();

    bool placed_ = false;
    bool closing_ = false;
    bool exchangeRunning_ = false;
    int pageShown_ = 0; // the page before the latest change, to refuse a change
};

// Outer size scaled from the 96-pixels-per-inch design: size × ppi div 96.
int scaleToScreen(int size, int pixelsPerInch);

} // namespace ppkop
