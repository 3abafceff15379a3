// The jumper view and the view switch: the fourteen jumper fields are the editing master of the
// image; every change in the options view goes through them.
#include "config/config_editor.h"
#include "config/config_texts.h"
#include "ui/fixed_font.h"
#include "ui/message_box.h"

#include <QAction>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace ppkop {

ConfigEditor::ConfigEditor(QWidget* viewParent, QObject* parent)
    : QObject(parent), undoStack_(new QUndoStack(this)) {
    Panel1 = new QFrame(viewParent);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAccessibleName(texts::JumperViewName);
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setAutoFillBackground(true);
    buildJumperView();
    Panel1->hide();
    Panel1->installEventFilter(this);

    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    buildOptionPages();
}

namespace {

// A jumper field is as wide as five digits of its font. The width is taken when the view is first laid
// out, not when it is built: the fixed-pitch font is then looked up only if the view is ever shown.
class JumperField : public QLineEdit {
public:
    explicit JumperField(QWidget* parent) : QLineEdit(parent) {
        setSizePolicy(QSizePolicy::Fixed, sizePolicy().verticalPolicy());
    }
    QSize sizeHint() const override { return {fieldWidth(), QLineEdit::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {fieldWidth(), QLineEdit::minimumSizeHint().height()}; }

private:
    int fieldWidth() const { return fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12; }
};

} // namespace

void ConfigEditor::buildJumperView() {
    // The fields take the fixed-pitch font when the view is first shown (eventFilter()): until then
    // the font is neither looked up nor loaded, and the window starts with the view hidden.
    for (int f = 0; f < JumperFieldCount; ++f) {
        QLineEdit* edit = new JumperField(Panel1);
        edit->setObjectName(QStringLiteral("Edit%1").arg(f + 1));
        edit->setText(initialJumperTexts()[static_cast<std::size_t>(f)]);
        const QString group = texts::JumperGroups.at(jumperFieldByte(f));
        edit->setAccessibleName(
            (jumperFieldIsHigh(f) ? texts::LowerFieldName : texts::UpperFieldName).arg(group));
        JumperFields[static_cast<std::size_t>(f)] = edit;
        // A field typed in becomes a step once the installer leaves it. It is not redrawn, and bad
        // text is left for the next parse to report.
        connect(edit, &QLineEdit::editingFinished, this, [this, f] { commitJumperField(f); });
        edit->installEventFilter(this);
    }
    // One group: its label and its two fields, upper (П5 removed) above lower. The three groups on top
    // have the label to the left, all labels as wide as the widest so that the fields line up. The
    // four loops stand side by side with the label above the fields: with the label beside them the
    // row is wider than the view, and the squeezed labels would lie over the fields' left part.
    auto group = [this](int byte, QBoxLayout::Direction direction) {
        auto* box = new QBoxLayout(direction);
        auto* label = new QLabel(texts::JumperGroups.at(byte), Panel1);
        label->setBuddy(JumperFields[static_cast<std::size_t>(2 * byte)]);
        auto* fields = new QVBoxLayout;
        fields->addWidget(JumperFields[static_cast<std::size_t>(2 * byte)]);
        fields->addWidget(JumperFields[static_cast<std::size_t>(2 * byte + 1)]);
        box->addWidget(label);
        box->addLayout(fields);
        return std::pair{box, label};
    };
    auto* column = new QVBoxLayout(Panel1);
    auto* top = new QVBoxLayout;
    // Tab goes through the groups as they stand, not in the order of the image's bytes.
    QWidget* previous = nullptr;
    const auto tabThrough = [&](int byte) {
        for (int f : {2 * byte, 2 * byte + 1}) {
            QWidget* field = JumperFields[static_cast<std::size_t>(f)];
            if (previous) {
                QWidget::setTabOrder(previous, field);
            }
            previous = field;
        }
    };
    for (int byte : {0, 1, 6, 2, 3, 4, 5}) {
        tabThrough(byte);
    }
    for (int byte : {0, 1, 6}) {
        auto [line, label] = group(byte, QBoxLayout::LeftToRight);
        label->setMinimumWidth(QFontMetrics(Panel1->font()).horizontalAdvance(texts::JumperGroups.at(0)) + 8);
        line->addStretch(1);
        top->addLayout(line);
    }
    column->addLayout(top);
    column->addSpacing(12);
    auto* loops = new QHBoxLayout;
    for (int byte = 2; byte <= 5; ++byte) {
        loops->addLayout(group(byte, QBoxLayout::TopToBottom).first);
        loops->addSpacing(24);
    }
    loops->addStretch(1);
    column->addLayout(loops);
    column->addStretch(1);
    for (const QString& line : texts::JumperExplanation) {
        column->addWidget(new QLabel(line, Panel1));
    }
}

bool ConfigEditor::ParseJumperFields() {
    JumperTexts typed;
    for (std::size_t f = 0; f < JumperFields.size(); ++f) {
        typed[f] = JumperFields[f]->text();
    }
    const int bad = parseJumperFields(typed, Image);
    if (bad < 0) {
        return true;
    }
    showErrorBox(Panel1->window(), texts::DataError);
    QLineEdit* field = JumperFields[static_cast<std::size_t>(bad)];
    if (field->isVisibleTo(Panel1->window())) {
        field->setFocus(Qt::OtherFocusReason);
    } else {
        // The jumper view is hidden ("Стоп" hid it): the focus moves there when it shows again.
        focusWhenShown_ = field;
    }
    return false;
}

void ConfigEditor::RefreshDisplay() {
    const JumperTexts rendered = renderJumperFields(Image);
    for (std::size_t f = 0; f < JumperFields.size(); ++f) {
        JumperFields[f]->setText(rendered[f]);
    }
    refreshCurrentPage();
}

void ConfigEditor::ExpandImage() {
    const ExpandedImage e = expandImage(Image);
    InvertedImage = e.inverted;
    JumperFlags = e.flags;
}

void ConfigEditor::refreshCurrentPage() {
    switch (CurrentPage) {
    case 0:
        RefreshGeneralPage();
        break;
    case 1:
        RefreshTransmissionPage();
        break;
    case 2:
        RefreshLoopsPage();
        break;
    default: // the key page has no image to show
        break;
    }
}

void ConfigEditor::setEditable(bool editable) {
    editable_ = editable;
    for (QLineEdit* field : JumperFields) {
        field->setReadOnly(!editable);
    }
    // The page as a whole: each control keeps the state the option rules gave it, and gets it back.
    for (QWidget* page : {TabSheet1, TabSheet4, TabSheet2}) {
        page->setEnabled(editable);
    }
    updateUndoActions();
}

bool ConfigEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel1 && event->type() == QEvent::Show && !JumperFields[0]->font().fixedPitch()) {
        const QFont fixed = fixedPitchFont();
        for (QLineEdit* field : JumperFields) {
            field->setFont(fixed);
        }
        // The view was laid out for the fields' old font just before it was shown: again, now.
        Panel1->layout()->activate();
    }
    if (watched == Panel1 && event->type() == QEvent::Show && focusWhenShown_) {
        focusWhenShown_->setFocus(Qt::OtherFocusReason);
        focusWhenShown_ = nullptr;
    }
    // A line edit claims the undo and redo keys even with nothing of its own to take back: then they
    // go on to the window's undo and redo of the image.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* field = qobject_cast<QLineEdit*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (field && std::ranges::count(JumperFields, field)) {
            const bool undoKey = key->matches(QKeySequence::Undo);
            const bool redoKey = key->matches(QKeySequence::Redo) ||
                                 key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Y);
            if ((undoKey && !field->isUndoAvailable()) || (redoKey && !field->isRedoAvailable())) {
                event->ignore();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

QMenu* ConfigEditor::buildEditMenu(QWidget* parent) {
    mEdit = new QMenu(texts::MenuEdit, parent);
    mEdit->setObjectName(QStringLiteral("mEdit"));
    mUndo = mEdit->addAction(texts::MenuUndo);
    mUndo->setObjectName(QStringLiteral("mUndo"));
    mUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    mRedo = mEdit->addAction(texts::MenuRedo);
    mRedo->setObjectName(QStringLiteral("mRedo"));
    mRedo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    mUndo->setEnabled(false);
    mRedo->setEnabled(false);
    connect(undoStack_, &QUndoStack::indexChanged, this, &ConfigEditor::updateUndoActions);
    connect(undoStack_, &QUndoStack::canUndoChanged, this, &ConfigEditor::updateUndoActions);
    connect(undoStack_, &QUndoStack::canRedoChanged, this, &ConfigEditor::updateUndoActions);
    return mEdit;
}

void ConfigEditor::updateUndoActions() {
    if (!mEdit) {
        return;
    }
    // A step's name may hold "&" (a file's name): the menu shows it, not a shortcut letter.
    const auto name = [](const QString& format, const QString& plain, const QString& step) {
        return step.isEmpty() ? plain
                              : format.arg(QString(step).replace(QLatin1Char('&'), QStringLiteral("&&")));
    };
    mUndo->setEnabled(editable_ && undoStack_->canUndo());
    mUndo->setText(
        name(texts::MenuUndoStep, texts::MenuUndo, undoStack_->canUndo() ? undoStack_->undoText() : QString()));
    mRedo->setEnabled(editable_ && undoStack_->canRedo());
    mRedo->setText(
        name(texts::MenuRedoStep, texts::MenuRedo, undoStack_->canRedo() ? undoStack_->redoText() : QString()));
}

} // namespace ppkop
