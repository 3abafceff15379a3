#pragma once

#include "config/image.h"
#include "keys/user_table.h"
#include "link/link_frames.h"
#include "link/port_map.h"
#include "link/serial_port.h"

#include <QMainWindow>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QFileDialog;
class QFrame;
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

// The main window. It owns all state of the run: the configuration images, the link fields, the user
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

    std::uint32_t PortIndex = 0;
    bool PortIndexLoading = false;

    // --- Serial port ---------------------------------------------------------------------------
    bool OpenPort(int baudRate);
    void ClosePort();
    std::optional<std::uint8_t> ReadPortByte();
    void WritePortFrame(const std::uint8_t* data, std::size_t size);
    bool portOpen() const { return PortHandle != nullptr; }
    const PortMap& ports() const { return ports_; }

    // Null while no port is open.
    std::unique_ptr<SerialPort> PortHandle;

    // --- Link ------------------------------------------------------------------------------------
    void Timer1Timer();
    void ToggleDeviceVariant();
    // Stops the link after the connection-lost dialog's "Отменить".
    void AbortLink();
    // The key status step of a running key operation, for an accepted data frame.
    void KeyStatusStep(std::uint8_t status);

    int TickCount = 0;
    bool LinkWatch = false;
    int LinkWatchTicks = 0;
    std::uint8_t DeviceVariant = 1;
    std::array<std::uint8_t, RxBufferSize> RxBuffer{};
    int RxCount = 0;
    LinkImage DeviceImage{};
    LinkImage PendingImage{};
    bool ImageReceived = false;
    bool WritePending = false;
    std::uint8_t KeyOp = 0;

    // --- Device read and write ------------------------------------------------------------------
    void mWriteClick();
    void mReadClick();

    // --- Configuration image and views --------------------------------------------------------
    QString JumperText(int byte, int bit) const;
    bool ParseJumperFields();
    void RefreshDisplay();
    void ExpandImage();
    void mDefaultClick();
    void Button2Click();      // "Переключить вид"
    bool PageControl1Changing(); // may the user leave the current page?
    void PageControl1Change();
    void RefreshGeneralPage();
    void RefreshTransmissionPage();
    void RefreshLoopsPage();

    ImageBytes Image{};
    ImageBytes DefaultImage{};
    ImageBytes InvertedImage{};
    std::array<std::uint8_t, ImageSize * 8> JumperFlags{};
    std::uint8_t JumperViewShown = 0;
    int CurrentPage = 0;

    // --- Parameter files -------------------------------------------------------------------------
    void mSaveClick();
    void mLoadClick();
    // The two commands once a file has been chosen; false when the installer was told of a failure.
    bool saveImageTo(const QString& path);
    bool loadImageFrom(const QString& path);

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
    QPushButton* Button1 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button8 = nullptr;

    QFrame* Panel5 = nullptr;
    QWidget* WorkArea = nullptr;
    QFrame* Panel1 = nullptr;
    std::array<QLineEdit*, JumperFieldCount> JumperFields{}; // Edit1 .. Edit14
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet4 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;

    // Key page.
    QComboBox* ComboBox2 = nullptr;
    RadioGroup* RadioGroup19 = nullptr;
    QLineEdit* Edit15 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button5 = nullptr;
    QFrame* Panel3 = nullptr; // a key operation waits for the key reader
    QLabel* Panel3Caption = nullptr;
    QPushButton* Button6 = nullptr;
    QFrame* Panel4 = nullptr; // the last key operation succeeded
    QLabel* Panel4Caption = nullptr;
    QPushButton* Button7 = nullptr;

    // --- Keys and users (src/keys/key_page.cpp) ----------------------------------------------
    void ComboBox2Change();
    void ComboBox2Click();
    void RadioGroup19Click();
    void ListBox1Click();
    void Button9Click(); // "Очистить список пользователей"
    void RenderUserList();
    void Button3Click(); // "Ввести ключ"
    void Button5Click(); // "Стереть ключ"
    void Button6Click(); // "Отменить" on Panel3
    void Button7Click(); // "ОК" on Panel4
    void RestoreKeyPage();
    void Button10Click(); // "Вывести список пользователей в файл"
    // The export once a file has been chosen; false when the installer was told of a failure.
    bool exportUserListTo(const QString& path);

    UserTable Users{};
    int KeyOpUser = 0;
    int KeyOpRights = 0;
    QString KeyOpName;

    QLabel* Label19 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QPushButton* Button9 = nullptr;
    QLabel* Label20 = nullptr;
    QLineEdit* Edit16 = nullptr;
    QPushButton* Button10 = nullptr;
    QFileDialog* SaveDialog2 = nullptr;

    QTimer* Timer1 = nullptr;

    TAboutDlg* AboutDlg = nullptr;
    TForm2* Form2 = nullptr; // the connection-lost dialog

    // Parameter files: open and save dialogs, each remembering its folder.
    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;

    // The control's own visibility, whatever its containers' (a page that is not the current one, a
    // window not shown yet): what "shown" and "hidden" mean for the panels and views here.
    static bool shown(const QWidget* w);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenu();
    void buildControls();
    QWidget* buildKeyPage();
    void buildJumperView();
    void pageControlChanged(int index);
    void refreshCurrentPage();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void updatePortDeviceLabel();
    void FormClose();
    void AnswerPollFrame();
    void AnswerDataFrame();
    void SwitchDeviceVariant();
    void ShowWatchdogDialog();

    // A read or write waits for the panel: how the wait ended.
    enum class WaitEnd { Received, TimedOut, LinkStopped, Destroyed };
    class ExchangeBusy;
    WaitEnd waitForPanelImage(int ticks);
    int showConnectionLost(ExchangeBusy& busy);
    // While a read or write waits, another exchange would share its fields: it is refused.
    bool refuseWhileExchanging();

    PortMap ports_;
    bool placed_ = false;
    bool closing_ = false;
    bool exchangeRunning_ = false;
    int pageShown_ = 0;                  // the page before the latest change, to refuse a change
    QLineEdit* focusWhenShown_ = nullptr; // a bad field reported while the jumper view was hidden
};

// Outer size scaled from the 96-pixels-per-inch design: size × ppi div 96.
int scaleToScreen(int size, int pixelsPerInch);

} // namespace ppkop
