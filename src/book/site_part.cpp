#include "book/site_part.h"

#include "book/book_texts.h"
#include "book/journal_window.h"
#include "book/site_dialogs.h"
#include "report/configuration_sheet.h"
#include "ui/message_box.h"
#include "ui/mnemonics.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <utility>

namespace ppkop {

namespace {

QSettings settings() {
    return QSettings(QStringLiteral("ppkop-config"), QStringLiteral("ppkop-config"));
}

constexpr char RememberedSiteKey[] = "book/site";
constexpr char RememberedBookKey[] = "book/location";

// PPKOP_BOOK names the book for the programs run with it; otherwise the window's own choice.
QString startBookPath() {
    if (!qEnvironmentVariableIsEmpty("PPKOP_BOOK")) {
        return book::defaultBookPath();
    }
    const QString chosen = settings().value(QLatin1String(RememberedBookKey)).toString().trimmed();
    return chosen.isEmpty() ? book::defaultBookPath() : chosen;
}

// A wait for the book longer than a moment: a box that says what is waited for, with «Отменить» for a
// server (the server then counts as unreachable and the copy answers). It closes by itself once the
// book has answered, never before.
class BookWaitBox : public QDialog {
public:
    BookWaitBox(book::BookWait& wait, QWidget* parent) : QDialog(parent), wait_(wait) {
        setObjectName(QStringLiteral("BookWaitDialog"));
        setWindowTitle(texts::BookWaitTitle);
        auto* layout = new QVBoxLayout(this);
        text_ = new QLabel(wait.onServer() ? texts::BookWaitServer.arg(wait.server()) : texts::BookWaitFile,
                           this);
        text_->setWordWrap(true);
        layout->addWidget(text_);
        auto* buttons = new QDialogButtonBox(this);
        cancel_ = buttons->addButton(texts::BookWaitCancel, QDialogButtonBox::RejectRole);
        cancel_->setVisible(wait.onServer());
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::rejected, this, &BookWaitBox::reject);
        connect(&wait, &book::BookWait::finished, this, &QDialog::accept);
        keepMnemonics(this);
    }

    // «Отменить», Esc or the window's close button: the server is given up; the box goes once the
    // answer (from the copy) is there.
    void reject() override {
        if (wait_.onServer() && cancel_->isEnabled()) {
            cancel_->setEnabled(false);
            text_->setText(texts::BookWaitCancelling);
            wait_.cancel();
        }
    }

private:
    book::BookWait& wait_;
    QLabel* text_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace

SitePart::SitePart(QWidget* window) : QObject(window), window_(window), path_(startBookPath()) {}

SitePart::~SitePart() = default;

QMenu* SitePart::buildMenu(QWidget* parent) {
    const auto addCommand = [this](const QString& caption, const char* name) {
        QAction* a = mSites->addAction(caption);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    mSites = new QMenu(texts::MenuSites, parent);
    mSites->setObjectName(QStringLiteral("mSites"));
    mSiteChoose = addCommand(texts::MenuSiteChoose, "mSiteChoose");
    mSiteNew = addCommand(texts::MenuSiteNew, "mSiteNew");
    mSiteCard = addCommand(texts::MenuSiteCard, "mSiteCard");
    mSiteJournal = addCommand(texts::MenuSiteJournal, "mSiteJournal");
    mSiteVerify = addCommand(texts::MenuSiteVerify, "mSiteVerify");
    mSites->addSeparator();
    mSiteStore = addCommand(texts::MenuSiteStore, "mSiteStore");
    mSites->addSeparator();
    mSiteNone = addCommand(texts::MenuSiteNone, "mSiteNone");
    mSites->addSeparator();
    mSiteBook = addCommand(texts::MenuSiteBook, "mSiteBook");

    connect(mSiteChoose, &QAction::triggered, this, &SitePart::chooseSite);
    connect(mSiteNew, &QAction::triggered, this, &SitePart::newSite);
    connect(mSiteCard, &QAction::triggered, this, &SitePart::editCard);
    connect(mSiteJournal, &QAction::triggered, this, &SitePart::openJournalWindow);
    connect(mSiteVerify, &QAction::triggered, this, &SitePart::openVerifyWindow);
    connect(mSiteNone, &QAction::triggered, this, &SitePart::deselect);
    connect(mSiteBook, &QAction::triggered, this, &SitePart::chooseBook);
    return mSites;
}

void SitePart::updateMenu(bool busy) {
    const bool site = site_.has_value();
    mSiteChoose->setEnabled(!busy);
    mSiteNew->setEnabled(!busy);
    mSiteNone->setEnabled(site && !busy);
    mSiteBook->setEnabled(!busy);
    mSiteCard->setEnabled(site);
    mSiteStore->setEnabled(site);
    mSiteJournal->setEnabled(site);
}

void SitePart::setBookPath(const QString& path) {
    if (path == path_) {
        return;
    }
    path_ = path;
    // Another book: the site of the last one means nothing there.
    closeBook();
    site_.reset();
    Q_EMIT bookStateChanged();
}

void SitePart::closeBook() {
    // The journal and check windows read through the writer: they go first.
    delete journalWindow_;
    delete verifyWindow_;
    delete writer_;
    writer_ = nullptr;
    pendingSite_.clear();
}

void SitePart::start(bool bookNamed) {
    const QString remembered = settings().value(QLatin1String(RememberedSiteKey)).toString();
    if (!bookNamed && remembered.isEmpty()) {
        return; // the book is opened when the installer first turns to it
    }
    if (!openBook() || remembered.isEmpty()) {
        return;
    }
    book::BookError error;
    const std::optional<book::SiteCard> card =
        writer_->call([&](book::SiteBook& b) { return b.site(remembered, &error); });
    const book::TeamState team = writer_->teamState();
    if (!card && (error || (team.team && !team.online))) {
        // Not known to the copy yet, or not readable now: the remembered site is kept, not forgotten.
        pendingSite_ = remembered;
        return;
    }
    setSite(card);
}

void SitePart::chooseBook() {
    const QPointer<SitePart> self(this);
    BookLocationDialog dialog(path_, window_);
    if (dialog.exec() != QDialog::Accepted || !self) {
        return;
    }
    const QString location = dialog.location();
    settings().setValue(QLatin1String(RememberedBookKey), location);
    changeBook(location);
}

void SitePart::changeBook(const QString& location) {
    const QString siteName = site_ ? site_->name : QString();
    closeBook();
    path_ = location;
    site_.reset();
    Q_EMIT bookStateChanged();
    std::optional<book::SiteCard> card;
    if (openBook() && !siteName.isEmpty()) {
        card = writer_->call([&](book::SiteBook& b) { return b.site(siteName); });
    }
    setSite(std::move(card));
}

book::TeamState SitePart::teamState() const {
    return writer_ ? writer_->teamState() : book::TeamState{};
}

void SitePart::teamStateHeard(const book::TeamState& state) {
    Q_EMIT bookStateChanged();
    if (site_ || pendingSite_.isEmpty() || !state.online || !writer_) {
        return;
    }
    // The server answers again: the site remembered from the last run is in the copy now, or nowhere.
    const QString name = std::exchange(pendingSite_, QString());
    book::BookError error;
    std::optional<book::SiteCard> card =
        writer_->call([&](book::SiteBook& b) { return b.site(name, &error); });
    if (card) {
        setSite(std::move(card));
    } else if (error) {
        pendingSite_ = name;
    }
}

bool SitePart::openBook() {
    if (bookOpen()) {
        return true;
    }
    delete writer_;
    writer_ = new book::BookWriter(this);
    connect(
        writer_, &book::BookWriter::notStored, this,
        [this](quint64, const book::JournalEntry&, const book::BookError& error) { entryNotStored(error); });
    // Kept in a team book's outbox is no failure: the status line tells how many wait.
    connect(writer_, &book::BookWriter::teamStateChanged, this, &SitePart::teamStateHeard);
    // The installer's input is held back for a moment only: a longer wait is a box that takes it.
    writer_->setLongWaitShown([window = QPointer<QWidget>(window_)](book::BookWait& wait) {
        if (wait.isFinished()) {
            return;
        }
        BookWaitBox box(wait, window);
        box.exec();
    });
    const book::BookError error = writer_->open(path_);
    if (!error) {
        Q_EMIT bookStateChanged();
        return true;
    }
    delete writer_;
    writer_ = nullptr;
    Q_EMIT bookStateChanged();
    showErrorBox(window_, error.text);
    return false;
}

void SitePart::entryNotStored(const book::BookError& error) {
    // The operation has been reported already: this is in addition to its own boxes.
    showErrorBox(window_, texts::EntryNotStored.arg(error.text));
}

void SitePart::setSite(std::optional<book::SiteCard> site) {
    // The journal window of another site goes: its buttons would act on a site no longer current.
    if (journalWindow_ && (!site || journalWindow_->property("siteId").toLongLong() != site->id)) {
        journalWindow_->close(); // deletes itself once control is back in the event loop
        journalWindow_ = nullptr;
    }
    site_ = std::move(site);
    pendingSite_.clear();
    remember();
    Q_EMIT siteChanged();
}

void SitePart::remember() {
    QSettings s = settings();
    s.setValue(QLatin1String(RememberedSiteKey), site_ ? site_->name : QString());
}

bool SitePart::selectSite(const QString& name) {
    if (name.isEmpty()) {
        setSite(std::nullopt);
        return true;
    }
    if (!openBook()) {
        return false;
    }
    book::BookError error;
    std::optional<book::SiteCard> card =
        writer_->call([&](book::SiteBook& b) { return b.site(name, &error); });
    if (!card) {
        showErrorBox(window_, error ? error.text : texts::SiteNotFound.arg(name));
        return false;
    }
    setSite(std::move(card));
    copySiteForOffline();
    return true;
}

void SitePart::copySiteForOffline() {
    // A team book keeps the entries made while its server cannot be reached under the site as its local
    // copy knows it; a site new to this program (just made, or made by another installer since the copy
    // was last brought up to date) is copied now, while the server answers, not at the next sending.
    if (writer_ && writer_->teamState().team && writer_->teamState().online) {
        writer_->copySites();
    }
}

void SitePart::chooseSite() {
    if (!openBook()) {
        return;
    }
    book::BookError error;
    std::vector<QDateTime> last;
    const std::vector<book::SiteCard> sites =
        writer_->call([&](book::SiteBook& b) { return b.sites(&error, &last); });
    if (error) {
        showErrorBox(window_, error.text);
        return;
    }
    const QPointer<SitePart> self(this);
    SiteChooserDialog dialog(sites, last, site_ ? site_->name : QString(), window_);
    if (dialog.exec() != QDialog::Accepted || !self) {
        return;
    }
    if (dialog.choice() == SiteChooserDialog::Choice::NoSite) {
        deselect();
    } else {
        selectSite(dialog.chosenName());
    }
}

void SitePart::newSite() {
    if (!openBook()) {
        return;
    }
    const QPointer<SitePart> self(this);
    book::SiteCard card;
    for (;;) {
        SiteCardDialog dialog(card, texts::SiteNewTitle, window_);
        if (dialog.exec() != QDialog::Accepted || !self) {
            return;
        }
        card = dialog.card();
        const book::BookError error = writer_->call([&](book::SiteBook& b) {
            return b.addSite(card, book::newEntry(book::Program::Window, book::Operation::SiteAdded));
        });
        if (!error) {
            setSite(card);
            copySiteForOffline();
            return;
        }
        // A name taken or a book that cannot be written: the card stays as typed for another try.
        showErrorBox(window_, error.text);
        if (error.kind != book::BookError::Conflict || !self) {
            return;
        }
    }
}

void SitePart::editCard() {
    if (!site_ || !openBook()) {
        return;
    }
    const QPointer<SitePart> self(this);
    SiteCardDialog dialog(*site_, texts::SiteCardTitle.arg(site_->name), window_);
    if (dialog.exec() != QDialog::Accepted || !self) {
        return;
    }
    book::SiteCard card = dialog.card();
    book::SiteCard current;
    const book::BookError error = writer_->call([&](book::SiteBook& b) {
        return b.saveCard(card, book::newEntry(book::Program::Window, book::Operation::CardEdited), &current);
    });
    if (!error) {
        setSite(card);
        return;
    }
    if (error.kind == book::BookError::Conflict && current.id == card.id &&
        current.revision != card.revision) {
        // Changed meanwhile by another program: nothing is overwritten; the installer sees both versions
        // and the current card is the stored one from now on.
        showErrorBox(window_,
                     texts::SiteCardConflict.arg(error.text, siteCardText(card), siteCardText(current)));
        if (self) {
            setSite(current);
        }
        return;
    }
    showErrorBox(window_, error.text);
}

void SitePart::openJournalWindow() {
    if (!site_ || !openBook()) {
        return;
    }
    if (journalWindow_ && journalWindow_->property("siteId").toLongLong() != site_->id) {
        journalWindow_->close(); // deletes itself once control is back in the event loop
        journalWindow_ = nullptr;
    }
    if (!journalWindow_) {
        journalWindow_ = new book::JournalWindow(*writer_, site_->id, window_);
        journalWindow_->setAttribute(Qt::WA_DeleteOnClose);
        journalWindow_->setProperty("siteId", site_->id);
        connect(journalWindow_, &book::JournalWindow::openInEditor, this, &SitePart::openInEditor);
        connect(journalWindow_, &book::JournalWindow::compareWithEditor, this, &SitePart::compareWithEditor);
    } else {
        journalWindow_->refresh();
    }
    journalWindow_->show();
    journalWindow_->raise();
    journalWindow_->activateWindow();
}

void SitePart::openJournalAt(qint64 siteId, qint64 seq) {
    if (!openBook()) {
        return;
    }
    if (journalWindow_ && journalWindow_->property("siteId").toLongLong() != siteId) {
        journalWindow_->close(); // deletes itself once control is back in the event loop
        journalWindow_ = nullptr;
    }
    if (!journalWindow_) {
        journalWindow_ = new book::JournalWindow(*writer_, siteId, window_);
        journalWindow_->setAttribute(Qt::WA_DeleteOnClose);
        journalWindow_->setProperty("siteId", siteId);
        connect(journalWindow_, &book::JournalWindow::openInEditor, this, &SitePart::openInEditor);
        connect(journalWindow_, &book::JournalWindow::compareWithEditor, this, &SitePart::compareWithEditor);
    } else {
        journalWindow_->refresh();
    }
    if (seq > 0) {
        journalWindow_->selectEntry(seq);
    }
    journalWindow_->show();
    journalWindow_->raise();
    journalWindow_->activateWindow();
}

void SitePart::openVerifyWindow() {
    if (!makeVerifyWindow || !openBook()) {
        return;
    }
    if (!verifyWindow_) {
        verifyWindow_ = makeVerifyWindow(*writer_);
        verifyWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    verifyWindow_->show();
    verifyWindow_->raise();
    verifyWindow_->activateWindow();
}

void SitePart::fillSheet(ConfigurationSheet& sheet) {
    if (!site_ || !bookOpen()) {
        return;
    }
    sheet.siteName = site_->name;
    sheet.siteAddress = site_->address;
    sheet.siteCustomer = site_->customer;
    const book::JournalEntry me = book::newEntry(book::Program::Window, book::Operation::Read);
    sheet.printedBy = me.osUser + QLatin1Char('@') + me.host;
    const qint64 id = site_->id;
    const book::Seal seal = writer_->call([id](book::SiteBook& b) { return b.latestSeal(id); });
    if (!seal.isNull()) {
        sheet.journalSeal = ppkop::journalSealLine(site_->name, seal.text(), seal.at.toLocalTime());
    }
}

void SitePart::storeConfiguration(const ImageBytes& image, int variant) {
    if (!site_ || !openBook()) {
        return;
    }
    const QPointer<SitePart> self(this);
    bool ok = false;
    const QString title = QInputDialog::getText(
        window_, texts::StoreTitleCaption, texts::StoreTitleLabel, QLineEdit::Normal,
        texts::StoreTitleDefault.arg(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat)),
        &ok);
    if (!ok || !self || !site_) {
        return;
    }
    book::BookRecord record;
    record.entry = book::newEntry(book::Program::Window, book::Operation::Stored);
    record.entry.after = image;
    record.entry.variant = variant;
    record.snapshot = book::SnapshotDraft{book::SnapshotSource::ByHand, title.trimmed()};
    journal(std::move(record));
}

void SitePart::deselect() {
    setSite(std::nullopt);
}

void SitePart::journal(book::BookRecord record) {
    if (!site_ || !writer_) {
        return;
    }
    record.entry.siteId = site_->id;
    writer_->submit(std::move(record));
}

void SitePart::journalPanel(book::BookRecord record) {
    if (!site_ || !writer_) {
        return;
    }
    record.entry.siteId = site_->id;
    writer_->submitPanel(std::move(record));
}

std::optional<UserTable> SitePart::savedKeyHolders() {
    if (!site_ || !writer_) {
        return std::nullopt;
    }
    const qint64 id = site_->id;
    return writer_->call([id](book::SiteBook& b) { return b.keyHolders(id); });
}

bool SitePart::waitForIdle(int ms) {
    return !writer_ || writer_->waitForIdle(ms);
}

bool SitePart::finish(int ms) {
    return !writer_ || writer_->finish(ms);
}

} // namespace ppkop
