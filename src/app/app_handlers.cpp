// The application shell's handlers of the main window: start-up, the port list and "options.bin",
// "Пуск" and "Стоп", "Выход", "О программе", closing.
#include "app/about_dialog.h"
#include "app/app_texts.h"
#include "app/first_paint.h"
#include "app/hints.h"
#include "app/main_window.h"
#include "app/port_setting_file.h"
#include "book/site_part.h"
#include "ui/message_box.h"
#include "ui/radio_group.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

namespace ppkop {

void TForm1::FormCreate() {
    // 1. Design size scaled to the screen.
    const QScreen* screen = this->screen();
    const int dpi = screen ? static_cast<int>(screen->logicalDotsPerInch()) : 96;
    resize(scaleToScreen(796, dpi), scaleToScreen(591, dpi));

    // 2. The port list. Filling it selects item 0 without a user choice; only a choice by the
    //    installer (activated) rewrites "options.bin".
    for (std::uint32_t i = 1; i <= PortCount; ++i) {
        ComboBox1->addItem(QString::number(i));
    }

    // 3. The stored port. A file that exists but cannot be read is reported, and start-up goes on
    //    with COM1.
    const PortSettingRead stored = readPortSetting(QString::fromLatin1(PortSettingFileName));
    Link->PortIndex = stored.portIndex;
    if (!stored.error.isEmpty()) {
        showErrorBox(this,
                     texts::SettingsReadFailed.arg(QString::fromLatin1(PortSettingFileName), stored.error));
    }

    // 4.
    PortIndexLoading = true;
    ComboBox1->setCurrentIndex(static_cast<int>(Link->PortIndex));
    PortIndexLoading = false;
    updatePortDeviceLabel();
    // The port's device is looked up among the system's ports once the window is on the screen.
    afterFirstPaint(this, [this] {
        deviceCheckDeferred_ = false;
        updatePortDeviceLabel();
    });
    connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Change);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { updatePortDeviceLabel(); });

    // 5. The link's receiver starts empty.
    Link->RxCount = 0;

    // 6. The jumper view lies behind the options view; the first page is current.
    Editor->Panel1->stackUnder(PageControl1);
    PageControl1->setCurrentIndex(0);

    // 7. The jumper fields' initial texts are the factory image.
    Editor->ParseJumperFields();
    Editor->DefaultImage = Editor->Image;

    // 8.
    Keys->ComboBox2->setCurrentIndex(0);

    // 9.
    Link->DeviceVariant = 1;

    // 10. File dialogs start in the program's own folder where that is the installer's to write to,
    // else in his documents.
    const QString startFolder = dialogStartFolder(QCoreApplication::applicationDirPath());
    Files->OpenDialog1.setDirectory(startFolder);
    Files->SaveDialog1.setDirectory(startFolder);
    Keys->SaveDialog2.setDirectory(startFolder);

    // 11. Every option explains itself in a hint; Button8 switches hints off and on.
    attachHints(*this);
    connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);

    // 12. The user table starts empty.
    Keys->Button9Click();
}

void TForm1::FormClose() {
    // A read or write waiting for the panel ends when the ticks stop.
    Link->setClosing(true);
    // Entries handed over to the site book are stored (or kept in a team book's outbox) before the
    // window goes, and nothing of the book waits in an event loop of its own from here on.
    Sites->finish(CloseWaitForBookMs);
}

void TForm1::ComboBox1Change() {
    if (PortIndexLoading) {
        return;
    }
    Link->PortIndex = static_cast<std::uint32_t>(ComboBox1->currentIndex());
    // The port is not reopened, not even by a variant switch: the choice takes effect at the next "Пуск".
    const QString error = writePortSetting(QString::fromLatin1(PortSettingFileName), Link->PortIndex);
    if (!error.isEmpty()) {
        showErrorBox(this, texts::SettingsWriteFailed.arg(QString::fromLatin1(PortSettingFileName), error));
    }
}

void TForm1::Button1Click() {
    if (!Link->OpenPort(2400)) {
        return;
    }
    Panel5->hide();
    Button1->setEnabled(false);
    Button4->setEnabled(true);
    Link->Timer1->start();
    mWrite->setEnabled(shown(PageControl1) || shown(Editor->Panel1));
    mRead->setEnabled(true);
    Keys->linkStarted();
    Link->LinkWatch = false;
}

void TForm1::Button4Click() {
    // A key operation ends with the link, as its own "Отменить" ends it: the panel is told at the next
    // "Пуск", and the key page and the menus are the installer's again.
    if (Keys->operationRunning()) {
        Keys->Button6Click();
    }
    Link->Timer1->stop();
    Button4->setEnabled(false);
    Button1->setEnabled(true);
    mWrite->setEnabled(false);
    mRead->setEnabled(false);
    Keys->linkStopped();
    mSave->setEnabled(false);
    Editor->Panel1->hide();
    PageControl1->hide();
    Link->ClosePort();
}

void TForm1::N3Click() {
    close();
}

void TForm1::N6Click() {
    aboutDialog()->exec();
}

} // namespace ppkop
