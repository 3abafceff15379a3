// The key page: the user list with its selectors, key enrolment and erasure through the panel's key
// reader, and the export of the user list. The rules live in user_table.h, key_operation.h and
// user_list_file.h; the handlers here read the controls, call them and refresh.
#include "keys/key_page.h"

#include "files/windows1251.h"
#include "keys/key_operation.h"
#include "keys/keys_texts.h"
#include "keys/user_list_file.h"
#include "keys/user_numbers.h"
#include "keys/user_table.h"
#include "link/link_session.h"
#include "ui/fixed_font.h"
#include "ui/message_box.h"
#include "ui/radio_group.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QValidator>
#include <limits>

namespace ppkop {

namespace {

constexpr int UserListLineHeight = 14;

// Every line of the user list is the same height, whatever the font would give.
class FixedLineHeight : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), UserListLineHeight};
    }
};

// The user's data and the export header each become one line of the exported file. A one-line edit
// shows a pasted line break as a space yet keeps it in its text; this turns it into that space as it
// enters, whichever way it enters (typing, paste, drop, input method, setText, insert).
class OneLineValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override {
        pos = static_cast<int>(oneLine(input.left(pos)).size());
        input = oneLine(input);
        return Acceptable;
    }
};

QPushButton* makeKeyPageButton(const QString& caption, QWidget* parent, const char* name) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(caption);
    return b;
}

QLabel* makeLabel(const QString& text, QWidget* parent, const char* name) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

// A panel with a caption and one button, hidden until a key operation needs it.
QFrame* makeKeyPanel(QWidget* parent, const char* name, const QString& accessibleName, QLabel*& caption,
                     QPushButton*& button, const QString& buttonText, const char* buttonName) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setAccessibleName(accessibleName);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(panel);
    caption = new QLabel(panel);
    caption->setObjectName(QLatin1String(name) + QStringLiteral("Caption"));
    button = makeKeyPageButton(buttonText, panel, buttonName);
    row->addWidget(caption, 1);
    row->addWidget(button);
    panel->hide();
    return panel;
}

QString chosenFile(QFileDialog* dialog) {
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return {};
    }
    return dialog->selectedFiles().constFirst();
}

} // namespace

KeyPage::KeyPage(LinkSession* link, QWidget* parent)
    : QWidget(parent), SaveDialog2(this, QStringLiteral("SaveDialog2"), texts::ExportDialogTitle,
                                   [](QFileDialog& dialog) {
                                       dialog.setAcceptMode(QFileDialog::AcceptSave);
                                       dialog.setNameFilters(texts::userListNameFilters());
                                       dialog.setDefaultSuffix(texts::UserListExtension);
                                       dialog.setOption(QFileDialog::DontConfirmOverwrite);
                                   }),
      link_(link) {
    QWidget* page = this;
    auto* grid = new QGridLayout(page);

    // Left: who, which keys, what to record, and the operation's state.
    auto* userLabel = makeLabel(texts::UserNumberLabel, page, "Label7");
    ComboBox2 = new QComboBox(page);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setEditable(false);
    ComboBox2->setAccessibleName(texts::UserListSelectorName);
    for (int n = 0; n < UserCount; ++n) {
        ComboBox2->addItem(userItemText(n));
    }
    userLabel->setBuddy(ComboBox2);

    RadioGroup19 = new RadioGroup(texts::RightsCaption, texts::RightsItems, page);
    RadioGroup19->setObjectName(QStringLiteral("RadioGroup19"));
    RadioGroup19->setAccessibleName(texts::RightsCaption);
    RadioGroup19->setItemIndex(RightsBoth);
    RadioGroup19->setEnabled(false);

    auto* dataLabel = makeLabel(texts::UserDataLabel, page, "Label18");
    Edit15 = new QLineEdit(page);
    Edit15->setObjectName(QStringLiteral("Edit15"));
    Edit15->setAccessibleName(texts::UserDataLabel);
    Edit15->setMaxLength(std::numeric_limits<int>::max());
    Edit15->setValidator(new OneLineValidator(Edit15));
    dataLabel->setBuddy(Edit15);

    Button3 = makeKeyPageButton(texts::EnrolButton, page, "Button3");
    Button3->setEnabled(false);
    Button5 = makeKeyPageButton(texts::EraseButton, page, "Button5");
    Button5->setEnabled(false);

    Panel3 = makeKeyPanel(page, "Panel3", texts::KeyOperationName, Panel3Caption, Button6, texts::CancelKeyOp,
                          "Button6");
    Panel3Caption->setText(texts::PresentKey);
    Panel4 = makeKeyPanel(page, "Panel4", texts::KeyResultName, Panel4Caption, Button7, texts::KeyResultOk,
                          "Button7");
    Panel4Caption->setText(texts::KeyEnrolled);

    auto* left = new QGridLayout;
    left->addWidget(userLabel, 0, 0);
    left->addWidget(ComboBox2, 0, 1);
    left->addWidget(RadioGroup19, 1, 0, 1, 2);
    left->addWidget(dataLabel, 2, 0, 1, 2);
    left->addWidget(Edit15, 3, 0, 1, 2);
    left->addWidget(Button3, 4, 0);
    left->addWidget(Button5, 4, 1);
    left->addWidget(Panel3, 5, 0, 1, 2);
    left->addWidget(Panel4, 6, 0, 1, 2);
    left->setRowStretch(7, 1);

    // Right: the list, its clearing and its export.
    Label19 = makeLabel(texts::UserListLabel, page, "Label19");
    ListBox1 = new QListWidget(page);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setAccessibleName(texts::UserListName);
    ListBox1->setSortingEnabled(false);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setItemDelegate(new FixedLineHeight(ListBox1));
    QFont fixed = fixedPitchFont();
    fixed.setPointSizeF(font().pointSizeF());
    ListBox1->setFont(fixed);
    Label19->setBuddy(ListBox1);
    Button9 = makeKeyPageButton(texts::ClearUsersButton, page, "Button9");

    Label20 = makeLabel(texts::ExportHeaderLabel, page, "Label20");
    Edit16 = new QLineEdit(page);
    Edit16->setObjectName(QStringLiteral("Edit16"));
    Edit16->setAccessibleName(texts::ExportHeaderLabel);
    Edit16->setMaxLength(std::numeric_limits<int>::max());
    Edit16->setValidator(new OneLineValidator(Edit16));
    Label20->setBuddy(Edit16);
    Button10 = makeKeyPageButton(texts::ExportButton, page, "Button10");

    auto* right = new QGridLayout;
    right->addWidget(Label19, 0, 0, 1, 2);
    right->addWidget(ListBox1, 1, 0, 1, 2);
    right->addWidget(Button9, 2, 0, 1, 2);
    right->addWidget(Label20, 3, 0);
    right->addWidget(Edit16, 3, 1);
    right->addWidget(Button10, 4, 0, 1, 2);
    right->setRowStretch(1, 1);

    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);
    grid->setColumnStretch(1, 1);

    // The user selector notifies only on the installer's choice; the list both on a click and on a
    // move of its current line by keyboard (moves made here are made with its signals blocked).
    connect(ComboBox2, &QComboBox::activated, this, &KeyPage::ComboBox2Click);
    connect(RadioGroup19, &RadioGroup::clicked, this, &KeyPage::RadioGroup19Click);
    connect(ListBox1, &QListWidget::currentRowChanged, this, &KeyPage::ListBox1Click);
    connect(ListBox1, &QListWidget::itemClicked, this, &KeyPage::ListBox1Click);
    connect(Button9, &QPushButton::clicked, this, &KeyPage::Button9Click);
    connect(Button3, &QPushButton::clicked, this, &KeyPage::Button3Click);
    connect(Button5, &QPushButton::clicked, this, &KeyPage::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &KeyPage::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &KeyPage::Button7Click);
    connect(Button10, &QPushButton::clicked, this, &KeyPage::Button10Click);
}

// --- The user table and its list ---------------------------------------------------------------

void KeyPage::Button9Click() {
    clearUserTable(Users);
    RenderUserList();
}

void KeyPage::RenderUserList() {
    // Rebuilt with updates held back, so the list is redrawn once; hiding it would also take the
    // keyboard focus away from it.
    ListBox1->setUpdatesEnabled(false);
    {
        const QSignalBlocker quiet(ListBox1);
        ListBox1->clear();
        ListBox1->addItems(userListLines(Users));
        ListBox1->setCurrentRow(-1);
    }
    ListBox1->setUpdatesEnabled(true);
}

void KeyPage::ComboBox2Change() {
    const int user = ComboBox2->currentIndex();
    const int rights = RadioGroup19->itemIndex();
    Edit15->setText(userDataText(Users, user, rights));
    const QSignalBlocker quiet(ListBox1);
    ListBox1->setCurrentRow(userListLine(user, rights));
}

void KeyPage::ComboBox2Click() {
    RadioGroup19->setEnabled(ComboBox2->currentIndex() > 0);
    Panel4->hide();
    ComboBox2Change();
}

void KeyPage::RadioGroup19Click() {
    Panel4->hide();
    ComboBox2Change();
}

void KeyPage::ListBox1Click() {
    const int line = ListBox1->currentRow();
    if (line < 0 || line >= KeySlotCount) {
        return;
    }
    const UserSelection selection = userSelectionForLine(Users, line);
    ComboBox2->setCurrentIndex(selection.user);
    if (selection.rights) {
        RadioGroup19->setItemIndex(*selection.rights);
    }
    ComboBox2Click();
    RadioGroup19->setEnabled(ComboBox2->currentIndex() != 0);
}

// --- Key enrolment and erasure -----------------------------------------------------------------

namespace {

// The key page locked for a running operation, which waits for the panel's confirmation.
void lockKeyPage(KeyPage& page, const QString& caption) {
    page.Panel3Caption->setText(caption);
    page.Panel3->show();
    page.Panel4->hide();
    page.ComboBox2->setEnabled(false);
    page.RadioGroup19->setEnabled(false);
    page.Button3->setEnabled(false);
    page.Button5->setEnabled(false);
}

} // namespace

void KeyPage::Button3Click() {
    if (refuseWhileExchanging && refuseWhileExchanging()) {
        return;
    }
    lockKeyPage(*this, texts::PresentKey);
    const int user = ComboBox2->currentIndex();
    const int rights = RadioGroup19->itemIndex();
    link_->KeyOp = firstKeyCommand(KeyOpKind::Enrol, user, rights);
    KeyOpUser = user;
    KeyOpRights = keyOperationRights(user, rights);
    KeyOpName = Edit15->text();
    keyOpKind_ = KeyOpKind::Enrol;
    armLinkWatch();
}

void KeyPage::Button5Click() {
    if (refuseWhileExchanging && refuseWhileExchanging()) {
        return;
    }
    if (!showMessageBox(this, texts::EraseQuestion, texts::EraseQuestionCaption, BoxButtons::OkCancel)) {
        return;
    }
    lockKeyPage(*this, texts::Erasing);
    const int user = ComboBox2->currentIndex();
    const int rights = RadioGroup19->itemIndex();
    KeyOpUser = user;
    KeyOpRights = keyOperationRights(user, rights);
    link_->KeyOp = firstKeyCommand(KeyOpKind::Erase, user, rights);
    keyOpKind_ = KeyOpKind::Erase;
    armLinkWatch();
}

void KeyPage::KeyStatusStep(std::uint8_t status) {
    const KeyStep step = keyStatusStep(link_->KeyOp, KeyOpRights, status);
    link_->KeyOp = step.keyOp;
    if (step.result != KeyStepResult::Done) {
        return;
    }
    Panel3->hide();
    Panel4Caption->setText(step.kind == KeyOpKind::Enrol ? texts::KeyEnrolled : texts::KeyErased);
    recordKeyOperation(Users, step.kind, KeyOpUser, KeyOpRights, KeyOpName);
    Panel4->show();
    RestoreKeyPage();
    RenderUserList();
    link_->LinkWatch = false;
    Q_EMIT keyOperationEnded(step.kind, KeyOpUser, KeyOpRights, true);
}

void KeyPage::Button6Click() {
    const bool running = operationRunning();
    link_->KeyOp = KeyOpEnded;
    RestoreKeyPage();
    if (running) {
        Q_EMIT keyOperationEnded(keyOpKind_, KeyOpUser, KeyOpRights, false);
    }
}

void KeyPage::Button7Click() {
    Panel4->hide();
}

void KeyPage::RestoreKeyPage() {
    Panel3->hide();
    ComboBox2->setEnabled(true);
    RadioGroup19->setEnabled(ComboBox2->currentIndex() > 0);
    Button3->setEnabled(true);
    Button5->setEnabled(true);
    Q_EMIT operationEnded();
}

void KeyPage::armLinkWatch() {
    Q_EMIT operationStarted();
    link_->LinkWatchTicks = 0;
    link_->LinkWatch = true;
}

bool KeyPage::operationRunning() const {
    return Panel3->isVisibleTo(this);
}

void KeyPage::setUsers(const UserTable& users) {
    Users = users;
    RenderUserList();
    ComboBox2Change();
}

void KeyPage::linkStarted() {
    // A key operation that outlived a stop keeps the key page locked until it ends.
    if (!operationRunning()) {
        Button3->setEnabled(true);
        Button5->setEnabled(true);
        RadioGroup19->setEnabled(ComboBox2->currentIndex() > 0);
    }
}

void KeyPage::linkStopped() {
    Button3->setEnabled(false);
    Button5->setEnabled(false);
    RadioGroup19->setEnabled(false);
}

// --- The user list export ----------------------------------------------------------------------

void KeyPage::Button10Click() {
    // The dialog follows the installer's browsing; it starts the next time where the last export went.
    const QString folder = SaveDialog2.directory().absolutePath();
    const QString path = chosenFile(SaveDialog2.dialog());
    if (path.isEmpty() || !exportUserListTo(path)) {
        SaveDialog2.setDirectory(folder);
    }
}

bool KeyPage::exportUserListTo(const QString& path) {
    QStringList lines;
    lines.reserve(ListBox1->count());
    for (int i = 0; i < ListBox1->count(); ++i) {
        lines << ListBox1->item(i)->text();
    }
    // The file's code page is fixed; a character it lacks is named before it becomes "?".
    if (const QList<char32_t> lost = userListFileLosses(Edit16->text(), lines);
        !lost.isEmpty() && !showMessageBox(this, texts::ExportLossyQuestion.arg(characterListText(lost)),
                                           texts::ExportLossyCaption, BoxButtons::OkCancel)) {
        return false;
    }
    const QString error = saveUserListFile(path, Edit16->text(), lines);
    if (!error.isEmpty()) {
        showErrorBox(this, error);
        Q_EMIT userListExported(path, error);
        return false;
    }
    SaveDialog2.setDirectory(QFileInfo(path).absolutePath());
    Q_EMIT userListExported(path, QString());
    return true;
}

} // namespace ppkop
