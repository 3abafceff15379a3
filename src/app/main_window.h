#pragma once

#include "config/image.h"
#include "config/option_map.h"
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
    bool ParseJumperFields();
    void RefreshDisplay();
    void ExpandImage();
    void mDefaultClick();
    void Button2Click();         // "Переключить вид"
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

    // --- Option pages ----------------------------------------------------------------------------
    // Raised while a page refresh sets controls, and while the general page sets the loop set.
    std::uint8_t RefreshGuard = 0;
    std::uint8_t LoopSetGuard = 0;

    void RadioGroup1Click();
    void RadioGroup2Click();
    void RadioGroup3Click();
    void RadioGroup4Click();
    void RadioGroup5Click();
    void RadioGroup6Click();
    void RadioGroup7Click();
    void RadioGroup8Click();
    void RadioGroup9Click();
    void RadioGroup10Click();
    void RadioGroup11Click();
    void CheckBox1Click();
    void CheckBox5Click();
    void RadioGroup12Click();
    void RadioGroup13Click();
    void RadioGroup14Click();
    void RadioGroup15Click();
    void RadioGroup16Click();
    void CheckBox9Click();
    void CheckBox10Click();
    void CheckBox11Click();
    void RadioGroup17Click();
    void RadioGroup18Click();
    void RadioGroup20Click();
    void CheckBox12Click();
    void CheckBox13Click();
    void CheckBox14Click(QObject* sender);
    void RadioGroup21Click();
    void RadioGroup22Click();
    void RadioGroup23Click();
    void RadioGroup24Click();
    void CheckBox18Click();
    void CheckBox19Click();
    void CheckBox17Click(QObject* sender);
    void RadioGroup25Click();
    void RadioGroup26Click();
    void RadioGroup28Click();
    void CheckBox20Click();
    void CheckBox21Click();
    void CheckBox23Click(QObject* sender);
    void RadioGroup27Click();
    void ComboBox3Change();
    void ComboBox4Change();
    void RadioGroup29Click();
    void RadioGroup30Click();

    // Page 0.
    RadioGroup *RadioGroup1 = nullptr, *RadioGroup2 = nullptr, *RadioGroup3 = nullptr, *RadioGroup4 = nullptr,
               *RadioGroup5 = nullptr, *RadioGroup6 = nullptr, *RadioGroup7 = nullptr, *RadioGroup8 = nullptr,
               *RadioGroup9 = nullptr, *RadioGroup10 = nullptr, *RadioGroup11 = nullptr;
    QFrame* Panel2 = nullptr;
    QGroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr, *GroupBox3 = nullptr;
    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr, *CheckBox4 = nullptr,
              *CheckBox5 = nullptr, *CheckBox6 = nullptr, *CheckBox7 = nullptr, *CheckBox8 = nullptr;
    // Page 1.
    RadioGroup *RadioGroup27 = nullptr, *RadioGroup29 = nullptr, *RadioGroup30 = nullptr;
    QGroupBox *GroupBox12 = nullptr, *GroupBox13 = nullptr;
    QComboBox *ComboBox3 = nullptr, *ComboBox4 = nullptr;
    // Page 2: the loop boxes, and in them the output boxes "Вывод на ПЦН".
    QGroupBox *GroupBox4 = nullptr, *GroupBox5 = nullptr, *GroupBox6 = nullptr, *GroupBox7 = nullptr,
              *GroupBox8 = nullptr, *GroupBox9 = nullptr, *GroupBox10 = nullptr, *GroupBox11 = nullptr;
    RadioGroup *RadioGroup12 = nullptr, *RadioGroup13 = nullptr, *RadioGroup14 = nullptr,
               *RadioGroup15 = nullptr, *RadioGroup16 = nullptr, *RadioGroup17 = nullptr,
               *RadioGroup18 = nullptr, *RadioGroup20 = nullptr, *RadioGroup21 = nullptr,
               *RadioGroup22 = nullptr, *RadioGroup23 = nullptr, *RadioGroup24 = nullptr,
               *RadioGroup25 = nullptr, *RadioGroup26 = nullptr, *RadioGroup28 = nullptr;
    QCheckBox *CheckBox9 = nullptr, *CheckBox10 = nullptr, *CheckBox11 = nullptr, *CheckBox12 = nullptr,
              *CheckBox13 = nullptr, *CheckBox14 = nullptr, *CheckBox15 = nullptr, *CheckBox16 = nullptr,
              *CheckBox17 = nullptr, *CheckBox18 = nullptr, *CheckBox19 = nullptr, *CheckBox20 = nullptr,
              *CheckBox21 = nullptr, *CheckBox22 = nullptr, *CheckBox23 = nullptr;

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
    QLabel* LinkIndicator = nullptr;   // in the status line: what the link sees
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

    // "Ввод электронных ключей" (TabSheet3): the user table, key operations, the user list export.
    KeyPage* Keys = nullptr;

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
    void buildJumperView();
    // Option pages (config/option_pages.cpp, option_display.cpp, option_handlers.cpp).
    void buildOptionPages();
    void applyPageView(PageView (*view)(const JumperFlagArray&));
    void editJumperFields(const OptionEdit& edit, bool refuseShortField);
    QHash<QString, QWidget*> optionControls_;
    void pageControlChanged(int index);
    void refreshCurrentPage();
    bool eventFilter(QObject* watched, QEvent* event) override;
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
    int pageShown_ = 0;                   // the page before the latest change, to refuse a change
    QLineEdit* focusWhenShown_ = nullptr; // a bad field reported while the jumper view was hidden
};

// Outer size scaled from the 96-pixels-per-inch design: size × ppi div 96.
int scaleToScreen(int size, int pixelsPerInch);

} // namespace ppkop
