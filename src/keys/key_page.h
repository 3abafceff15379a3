#pragma once

#include "keys/key_operation.h"
#include "keys/user_table.h"
#include "ui/deferred_file_dialog.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ppkop {

class LinkSession;
class RadioGroup;

// "Ввод электронных ключей": the user table and its list, key enrolment and erasure through the panel's
// key reader, and the export of the user list. A key operation sets KeyOp in the link session and
// returns; the tick that brings the panel's confirmation completes it through KeyStatusStep. Controls
// keep the names the panel's documentation gives them.
class KeyPage : public QWidget {
    Q_OBJECT
public:
    explicit KeyPage(LinkSession* link, QWidget* parent = nullptr);

    // Asked before a key operation starts: true when it must not start now (the owner has told the
    // installer why).
    std::function<bool()> refuseWhileExchanging;

    // The link was started or stopped: the commands that talk to the panel follow it.
    void linkStarted();
    void linkStopped();
    // A key operation waits for the panel's key reader.
    bool operationRunning() const;
    // Puts a user table on the page in place of the one there (no operation may be running).
    void setUsers(const UserTable& users);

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
    // The export once a file has been chosen; false when the installer was told of a failure or, asked
    // about characters the file cannot keep, chose to write nothing.
    bool exportUserListTo(const QString& path);
    // The key status step of a running key operation, for an accepted data frame. Runs inside the
    // link tick: nothing here may open a modal box, or the panel would go unanswered.
    void KeyStatusStep(std::uint8_t status);

    UserTable Users{};
    int KeyOpUser = 0;
    int KeyOpRights = 0;
    QString KeyOpName;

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
    QLabel* Label19 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QPushButton* Button9 = nullptr;
    QLabel* Label20 = nullptr;
    QLineEdit* Edit16 = nullptr;
    QPushButton* Button10 = nullptr;
    DeferredFileDialog SaveDialog2;

Q_SIGNALS:
    // A key operation started or ended: the menus are locked while it runs.
    void operationStarted();
    void operationEnded();
    // A key operation for `user` with `rights` (the rights it records) has ended: done, with Users
    // recording it, or cancelled (its "Отменить", "Стоп").
    void keyOperationEnded(ppkop::KeyOpKind kind, int user, int rights, bool done);
    // "Вывести список пользователей в файл" has ended, after its boxes: `error` is empty when written.
    void userListExported(const QString& path, const QString& error);

private:
    void armLinkWatch();

    LinkSession* link_;
    KeyOpKind keyOpKind_ = KeyOpKind::Enrol;
};

} // namespace ppkop
