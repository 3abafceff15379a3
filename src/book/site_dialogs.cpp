/*
 * Lets the user pick a site, edit a site's card and say where the book is kept, and turns a card
 * into text. Each dialog collects input in its widgets and works out the result only when a const
 * getter is called, so callers read it after the dialog is accepted; nothing here writes to the
 * book. OK stays disabled while the required input is empty. Addresses are parsed only on
 * acceptance, and a refused one keeps the dialog open with the reason shown under the fields until
 * the text is edited.
 */
#include "book/site_dialogs.h"

#include "book/book_texts.h"
#include "book/server_address.h"
#include "book/site_book.h"
#include "ui/mnemonics.h"
#include "ui/screen_fit.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ppkop {

// The trimmed search is looked for as a substring, ignoring case, in any one of the four fields:
// "north" finds a customer "Northern Depot". A blank search matches every card. Notes and the
// panel address are not searched.
bool siteMatches(const book::SiteCard& card, const QString& search) {
    const QString s = search.trimmed();
    if (s.isEmpty()) {
        return true;
    }
    for (const QString* field : {&card.name, &card.address, &card.customer, &card.phone}) {
        if (field->contains(s, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// The two vectors run in parallel: lastActivity[i] belongs to sites[i]. After acceptance choice_
// tells a chosen site from the "no site" answer, and chosenName() gives the site.
SiteChooserDialog::SiteChooserDialog(const std::vector<book::SiteCard>& sites,
                                     const std::vector<QDateTime>& lastActivity, const QString& current,
                                     QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("SiteChooserDialog"));
    setWindowTitle(texts::SiteChooserTitle);
    auto* column = new QVBoxLayout(this);
    auto* searchRow = new QHBoxLayout;
    auto* searchLabel = new QLabel(texts::SiteSearchLabel, this);
    Search = new QLineEdit(this);
    Search->setObjectName(QStringLiteral("SiteSearch"));
    Search->setPlaceholderText(texts::SiteSearchHint);
    Search->setAccessibleName(texts::SiteSearchLabel);
    Search->setClearButtonEnabled(true);
    searchLabel->setBuddy(Search);
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(Search, 1);
    column->addLayout(searchRow);

    List = new QTreeWidget(this);
    List->setObjectName(QStringLiteral("SiteList"));
    List->setAccessibleName(texts::SiteListName);
    List->setRootIsDecorated(false);
    List->setUniformRowHeights(true);
    List->setHeaderLabels({texts::SiteColumnName, texts::SiteColumnAddress, texts::SiteColumnCustomer,
                           texts::SiteColumnLastActivity});
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const book::SiteCard& card = sites[i];
        // A lastActivity shorter than sites is allowed; the rows past its end get an invalid time
        // and an empty last column.
        const QDateTime last = i < lastActivity.size() ? lastActivity[i] : QDateTime();
        auto* item = new QTreeWidgetItem(
            List,
            {card.name, card.address, card.customer,
             last.isValid() ? last.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm")) : QString()});
        // The phone has no column of its own, so it rides in the user data of column 1, where
        // filter() reads it back. The name in column 0 is what chosenName() returns.
        item->setData(0, Qt::UserRole, card.name);
        item->setData(1, Qt::UserRole, card.phone);
        // If several sites bear this name, the last one ends up selected; if none does, no row is
        // selected here.
        if (card.name == current) {
            List->setCurrentItem(item);
        }
    }
    List->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    column->addWidget(List, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    // A button with ResetRole triggers neither accepted nor rejected of the box, so it needs its
    // own clicked handler below.
    NoSiteButton = buttons->addButton(texts::SiteNoneButton, QDialogButtonBox::ResetRole);
    NoSiteButton->setObjectName(QStringLiteral("NoSiteButton"));
    column->addWidget(buttons);

    connect(Search, &QLineEdit::textChanged, this, &SiteChooserDialog::filter);
    connect(List, &QTreeWidget::currentItemChanged, this, &SiteChooserDialog::updateOk);
    connect(List, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item && !item->isHidden()) {
            // The row must be current before accept(), because chosenName() reads the current
            // item.
            List->setCurrentItem(item);
            choice_ = Choice::Site;
            accept();
        }
    });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        choice_ = Choice::Site;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(NoSiteButton, &QPushButton::clicked, this, [this] {
        choice_ = Choice::NoSite;
        accept();
    });
    // The initial selection was made before the signals were connected, so the button's first
    // state has to be set by hand.
    updateOk();
    fitWhenShown(this, QSize(640, 400));
    keepMnemonics(this);
}

// An empty string means no choice. A current row hidden by the search counts as none, so a site
// the user cannot see is not returned.
QString SiteChooserDialog::chosenName() const {
    const QTreeWidgetItem* item = List->currentItem();
    return item && !item->isHidden() ? item->data(0, Qt::UserRole).toString() : QString();
}

void SiteChooserDialog::filter() {
    const QString search = Search->text();
    QTreeWidgetItem* firstShown = nullptr;
    for (int i = 0; i < List->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = List->topLevelItem(i);
        // A card is rebuilt from the row so that siteMatches() stays the one place that defines a
        // match. Any field added to the search there must also be stored in the row and restored
        // here.
        book::SiteCard card;
        card.name = item->data(0, Qt::UserRole).toString();
        card.address = item->text(1);
        card.customer = item->text(2);
        card.phone = item->data(1, Qt::UserRole).toString();
        const bool match = siteMatches(card, search);
        item->setHidden(!match);
        if (match && !firstShown) {
            firstShown = item;
        }
    }
    // The line the installer would choose stays among those shown.
    if (!List->currentItem() || List->currentItem()->isHidden()) {
        // With rows A, B, C and B current, a search that fits A and C moves the selection to A.
        // When nothing fits, firstShown is null, which clears the selection and so disables OK.
        List->setCurrentItem(firstShown);
    }
    // currentItemChanged is silent when the current row stays the same, so the button is refreshed
    // here too.
    updateOk();
}

void SiteChooserDialog::updateOk() {
    ok_->setEnabled(!chosenName().isEmpty());
}

// The whole card is kept in card_, so whatever the form does not show passes through card()
// unchanged.
SiteCardDialog::SiteCardDialog(const book::SiteCard& card, const QString& title, QWidget* parent)
    : QDialog(parent), card_(card) {
    setObjectName(QStringLiteral("SiteCardDialog"));
    setWindowTitle(title);
    auto* form = new QFormLayout;
    const auto line = [&](const QString& caption, const QString& value, const char* name) {
        auto* edit = new QLineEdit(value, this);
        edit->setObjectName(QLatin1String(name));
        edit->setAccessibleName(caption);
        form->addRow(caption, edit);
        return edit;
    };
    Name = line(texts::SiteFieldName, card.name, "SiteName");
    Address = line(texts::SiteFieldAddress, card.address, "SiteAddress");
    Customer = line(texts::SiteFieldCustomer, card.customer, "SiteCustomer");
    Phone = line(texts::SiteFieldPhone, card.phone, "SitePhone");
    PanelAddress = line(texts::SiteFieldPanel, card.panelAddress, "SitePanelAddress");
    PanelAddress->setPlaceholderText(texts::SiteFieldPanelHint);
    keepPlaceholderWhole(PanelAddress);
    PanelRefusal = new QLabel(this);
    PanelRefusal->setObjectName(QStringLiteral("SitePanelRefusal"));
    PanelRefusal->setWordWrap(true);
    PanelRefusal->setStyleSheet(QStringLiteral("color: #b00000"));
    PanelRefusal->hide();
    form->addRow(QString(), PanelRefusal);
    // The refusal speaks of the text as it was on OK, so the first edit makes it stale.
    connect(PanelAddress, &QLineEdit::textChanged, PanelRefusal, &QLabel::hide);
    Notes = new QPlainTextEdit(card.notes, this);
    Notes->setObjectName(QStringLiteral("SiteNotes"));
    Notes->setAccessibleName(texts::SiteFieldNotes);
    // Tab leaves the notes for the next field instead of being typed into them.
    Notes->setTabChangesFocus(true);
    form->addRow(texts::SiteFieldNotes, Notes);

    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    column->addWidget(buttons);
    // accept() is virtual, so this connection reaches SiteCardDialog::accept() and its checks even
    // though it names the base class.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    const auto updateOk = [this] { ok_->setEnabled(!Name->text().trimmed().isEmpty()); };
    connect(Name, &QLineEdit::textChanged, this, updateOk);
    updateOk();
    keepMnemonics(this);
}

// Single-line fields are trimmed, the notes are returned exactly as typed.
book::SiteCard SiteCardDialog::card() const {
    book::SiteCard c = card_;
    c.name = Name->text().trimmed();
    c.address = Address->text().trimmed();
    c.customer = Customer->text().trimmed();
    c.phone = Phone->text().trimmed();
    c.notes = Notes->toPlainText();
    // After acceptance the parse has already succeeded, so its result is used. The trimmed text is
    // the fallback for a card read while the address is still one that would be refused.
    c.panelAddress = book::panelAddressFrom(PanelAddress->text()).value_or(PanelAddress->text().trimmed());
    return c;
}

void SiteCardDialog::accept() {
    // Repeats the condition of the OK button, since accept() can also be called without it.
    if (Name->text().trimmed().isEmpty()) {
        return;
    }
    QString why;
    if (!book::panelAddressFrom(PanelAddress->text(), &why)) {
        // Said here rather than in a box: the address stays in front of the installer to correct.
        PanelRefusal->setText(why);
        PanelRefusal->show();
        PanelAddress->setFocus();
        return;
    }
    QDialog::accept();
}

// The current location fills the line of its own kind and selects that choice. The other line
// starts with the default book path or empty, so switching from a server to a file already offers
// a usable path.
BookLocationDialog::BookLocationDialog(const QString& current, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("BookLocationDialog"));
    setWindowTitle(texts::BookDialogTitle);
    const bool onServer = book::isServerAddress(current);
    auto* column = new QVBoxLayout(this);

    FileChoice = new QRadioButton(texts::BookOnThisComputer, this);
    FileChoice->setObjectName(QStringLiteral("BookFileChoice"));
    column->addWidget(FileChoice);
    auto* fileRow = new QHBoxLayout;
    auto* fileLabel = new QLabel(texts::BookFileLabel, this);
    Path = new QLineEdit(onServer ? book::defaultBookPath() : current, this);
    Path->setObjectName(QStringLiteral("BookPath"));
    Path->setAccessibleName(texts::BookOnThisComputer);
    fileLabel->setBuddy(Path);
    Browse = new QPushButton(texts::BookBrowse, this);
    Browse->setObjectName(QStringLiteral("BookBrowse"));
    // Push buttons in a dialog are auto-default on their own, and then the one with focus takes
    // Enter.
    Browse->setAutoDefault(false);
    fileRow->addSpacing(20);
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(Path, 1);
    fileRow->addWidget(Browse);
    column->addLayout(fileRow);

    ServerChoice = new QRadioButton(texts::BookOnServer, this);
    ServerChoice->setObjectName(QStringLiteral("BookServerChoice"));
    column->addWidget(ServerChoice);
    auto* serverRow = new QHBoxLayout;
    auto* serverLabel = new QLabel(texts::BookServerLabel, this);
    Address = new QLineEdit(onServer ? current : QString(), this);
    Address->setObjectName(QStringLiteral("BookAddress"));
    Address->setPlaceholderText(texts::BookServerHint);
    Address->setAccessibleName(texts::BookOnServer);
    serverLabel->setBuddy(Address);
    serverRow->addSpacing(20);
    serverRow->addWidget(serverLabel);
    serverRow->addWidget(Address, 1);
    column->addLayout(serverRow);
    PasswordNote = new QLabel(texts::BookPasswordNote, this);
    PasswordNote->setObjectName(QStringLiteral("BookPasswordNote"));
    PasswordNote->setWordWrap(true);
    auto* noteRow = new QHBoxLayout;
    noteRow->addSpacing(20);
    noteRow->addWidget(PasswordNote, 1);
    column->addLayout(noteRow);
    Refusal = new QLabel(this);
    Refusal->setObjectName(QStringLiteral("BookRefusal"));
    Refusal->setWordWrap(true);
    Refusal->setStyleSheet(QStringLiteral("color: #b00000"));
    Refusal->hide();
    column->addWidget(Refusal);

    auto* group = new QButtonGroup(this);
    group->addButton(FileChoice);
    group->addButton(ServerChoice);
    (onServer ? ServerChoice : FileChoice)->setChecked(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setDefault(true); // Enter in either line is OK, never "Обзор…"
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &BookLocationDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(Browse, &QPushButton::clicked, this, &BookLocationDialog::browse);
    // Watching one radio button is enough: the group is exclusive, so choosing either one toggles
    // FileChoice.
    connect(FileChoice, &QRadioButton::toggled, this, &BookLocationDialog::update);
    connect(Path, &QLineEdit::textChanged, this, &BookLocationDialog::update);
    connect(Address, &QLineEdit::textChanged, this, &BookLocationDialog::update);
    // The choice and both texts were set before the connections, so the enabled states are worked
    // out once here.
    update();
    // The width is at least 520: a hint of 430 becomes 520, a hint of 600 stays.
    fitWhenShown(this, QSize(qMax(sizeHint().width(), 520), sizeHint().height()));
    keepMnemonics(this);
}

// Only the line of the selected choice counts; text left in the other one is ignored.
QString BookLocationDialog::location() const {
    return (ServerChoice->isChecked() ? Address->text() : Path->text()).trimmed();
}

// Runs after each change of choice or text, so a refusal never outlives the input it was about.
// The name hides QWidget::update(), so inside this class update() means this method and does not
// ask for a repaint.
void BookLocationDialog::update() {
    Refusal->hide();
    const bool server = ServerChoice->isChecked();
    Path->setEnabled(!server);
    Browse->setEnabled(!server);
    Address->setEnabled(server);
    ok_->setEnabled(!location().isEmpty());
}

void BookLocationDialog::browse() {
    // A book that does not exist yet is made on first use: the name is asked for as for a new file.
    const QString path = QFileDialog::getSaveFileName(
        this, texts::BookBrowseTitle, Path->text(), texts::BookBrowseFilter, nullptr,
        QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog);
    // A cancelled file dialog returns an empty path, and the line keeps its text. Otherwise
    // setText() triggers update(), which refreshes OK.
    if (!path.isEmpty()) {
        Path->setText(QDir::toNativeSeparators(path));
    }
}

void BookLocationDialog::accept() {
    if (location().isEmpty()) {
        return;
    }
    // Only a server address is parsed; a file path is taken as it stands once it is not blank.
    if (ServerChoice->isChecked()) {
        QString why;
        if (!book::parseServerAddress(location(), &why)) {
            // Said here rather than in a box: the address stays in front of the installer to correct.
            Refusal->setText(texts::BookServerRefused.arg(why));
            Refusal->show();
            Address->setFocus();
            return;
        }
    }
    QDialog::accept();
}

// All six values go in by one arg call, so a "%2" typed in a name or in the notes stays literal;
// chained calls would replace it. The order must follow the placeholders of SiteCardLines.
QString siteCardText(const book::SiteCard& card) {
    return texts::SiteCardLines.arg(card.name, card.address, card.customer, card.phone, card.panelAddress,
                                    card.notes);
}

} // namespace ppkop
