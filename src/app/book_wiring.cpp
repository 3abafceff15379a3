// The site book in the window: the "Объекты" menu, the current site in the status line, its key holders
// on the key page, and a journal entry for every operation of the window while a site is current.
#include "app/app_texts.h"
#include "app/main_window.h"
#include "book/book_texts.h"
#include "book/site_part.h"
#include "report/report_commands.h"
#include "report/report_texts.h"
#include "ui/message_box.h"
#include "verify/verify_window.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <algorithm>

namespace ppkop {

namespace {

QString keySubject(int user, int rights) {
    if (user == 0) {
        return texts::SubjectMasterKey;
    }
    switch (rights) {
    case RightsArm:
        return texts::SubjectArmKey.arg(user);
    case RightsDisarm:
        return texts::SubjectDisarmKey.arg(user);
    default:
        return texts::SubjectBothKeys.arg(user);
    }
}

bool anyKeyRecorded(const UserTable& users) {
    return std::any_of(users.begin(), users.end(),
                       [](const UserEntry& u) { return u.ArmKey || u.DisarmKey; });
}

} // namespace

void TForm1::wireBook() {
    Sites = new SitePart(this);
    // The check of the sites' panels leaves the window's own link alone: a site on its port is skipped.
    Sites->makeVerifyWindow = [this](book::BookWriter& writer) {
        auto* w = new verify::VerifyWindow(writer, Link->ports(), this);
        w->busyPorts = [this] {
            return Link->portOpen() ? QStringList{Link->openPortName(), Link->openDevice()} : QStringList();
        };
        connect(w, &verify::VerifyWindow::journalRequested, Sites, &SitePart::openJournalAt);
        return w;
    };
    // "Объекты" stands between "Прибор" and "Справка".
    menuBar()->insertMenu(mHelp->menuAction(), Sites->buildMenu(this));
    SiteIndicator = new QLabel(this);
    SiteIndicator->setObjectName(QStringLiteral("SiteIndicator"));
    SiteIndicator->setAccessibleName(texts::SiteIndicatorName);
    SiteIndicator->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->insertPermanentWidget(0, SiteIndicator); // beside the link indicator

    connect(Sites->mSiteStore, &QAction::triggered, this, [this] {
        if (Editor->takeJumperFields()) {
            Sites->storeConfiguration(Editor->Image, Link->DeviceVariant);
        }
    });
    // A stored configuration from the journal window: into the editor as a loaded file goes, or beside it.
    connect(Sites, &SitePart::openInEditor, this, [this](const ImageBytes& image, int, const QString&) {
        // As a file load: not while a read or a write waits, nor while a key operation does (the
        // window's menus are locked then, this window is not).
        if (refuseWhileExchanging() || Keys->operationRunning()) {
            return;
        }
        Editor->recordStep(texts::StepFromJournal, [&] {
            Editor->Image = image;
            revealViews();
            Editor->RefreshDisplay();
        });
    });
    connect(Sites, &SitePart::compareWithEditor, this,
            [this](const ImageBytes& image, int, const QString& title) {
                Reports->compareWith(image, texts::CompareStoredColumn,
                                     {texts::CompareHereIs, texts::CompareStoredIs.arg(title)});
            });
    Reports->siteOnSheet = [this](ConfigurationSheet& sheet) { Sites->fillSheet(sheet); };
    connect(Sites->mSites, &QMenu::aboutToShow, this, &TForm1::updateBookMenu);
    connect(Sites, &SitePart::siteChanged, this, [this] {
        showSiteIndicator();
        updateBookMenu();
        loadSiteKeyHolders();
    });
    // A key operation locks the other menus; here only the choice of another site waits for its end.
    connect(Keys, &KeyPage::operationStarted, this, &TForm1::updateBookMenu);
    connect(Keys, &KeyPage::operationEnded, this, &TForm1::updateBookMenu);
    // A team book: whether its server answers and how many entries wait for it.
    connect(Sites, &SitePart::bookStateChanged, this, &TForm1::showSiteIndicator);
    showSiteIndicator();
    updateBookMenu();

    // --- The journal: one entry for each operation that has ended ---------------------------------
    const auto panelEntry = [](book::Operation op, const ExchangeOutcome& o) {
        book::BookRecord r;
        r.entry = book::newEntry(book::Program::Window, op);
        r.entry.port = o.port;
        r.entry.device = o.device;
        r.entry.result = o.result;
        r.entry.reason = o.reason;
        r.entry.variant = o.variant;
        return r;
    };
    connect(this, &TForm1::readEnded, this, [this, panelEntry](const ExchangeOutcome& o) {
        if (!Sites->site()) {
            return;
        }
        book::BookRecord r = panelEntry(book::Operation::Read, o);
        if (o.result != book::Result::Done) {
            Sites->journal(std::move(r));
            return;
        }
        // What the panel reported, not the editor's image: a panel of variant 0 reports no byte 6. The
        // book gives the read its before, the site's last recorded panel image.
        r.entry.after = book::panelBytes(o.image, o.variant);
        r.snapshot = book::SnapshotDraft{book::SnapshotSource::PanelRead, {}};
        Sites->journalPanel(std::move(r));
    });
    connect(this, &TForm1::writeEnded, this, [this, panelEntry](const ExchangeOutcome& o) {
        if (!Sites->site()) {
            return;
        }
        book::BookRecord r = panelEntry(book::Operation::Write, o);
        // What the panel reported before the write, and what it took (no byte 6 with variant 0).
        r.entry.before =
            o.panelBefore ? std::optional(book::panelBytes(*o.panelBefore, o.variant)) : std::nullopt;
        r.entry.after = book::panelBytes(o.image, o.variant);
        if (o.result == book::Result::Done) {
            r.snapshot = book::SnapshotDraft{book::SnapshotSource::PanelWrite, {}};
        }
        Sites->journalPanel(std::move(r));
    });
    connect(this, &TForm1::defaultsLoaded, this, [this](const ImageBytes& before, const ImageBytes& after) {
        book::BookRecord r;
        r.entry = book::newEntry(book::Program::Window, book::Operation::Defaults);
        r.entry.before = before;
        r.entry.after = after;
        r.entry.variant = Link->DeviceVariant;
        Sites->journal(std::move(r));
    });
    connect(Reports, &ReportCommands::comparedWithDevice, this,
            [this](const ImageBytes& editor, const ImageBytes& panel, int variant) {
                book::BookRecord r;
                r.entry = book::newEntry(book::Program::Window, book::Operation::Verify);
                r.entry.port = Link->openPortName();
                r.entry.device = Link->openDevice();
                r.entry.before = editor;
                r.entry.after = panel;
                r.entry.variant = variant;
                Sites->journal(std::move(r));
            });
    connect(Files, &FileCommands::fileLoaded, this,
            [this](const QString& path, const ImageBytes& before, const ImageBytes& loaded) {
                book::BookRecord r;
                r.entry = book::newEntry(book::Program::Window, book::Operation::FileLoad);
                r.entry.subject = path;
                r.entry.before = before;
                r.entry.after = loaded;
                r.entry.variant = Link->DeviceVariant;
                r.snapshot = book::SnapshotDraft{book::SnapshotSource::FileLoad, {}};
                Sites->journal(std::move(r));
            });
    connect(Files, &FileCommands::fileRefused, this, [this](const QString& path, const QString& refusal) {
        book::BookRecord r;
        r.entry = book::newEntry(book::Program::Window, book::Operation::FileLoad);
        r.entry.subject = path;
        r.entry.result = book::Result::Refused;
        r.entry.reason = refusal;
        Sites->journal(std::move(r));
    });
    connect(Files, &FileCommands::fileSaved, this,
            [this](const QString& path, const ImageBytes& image, const QString& error) {
                book::BookRecord r;
                r.entry = book::newEntry(book::Program::Window, book::Operation::FileSave);
                r.entry.subject = path;
                r.entry.after = image;
                r.entry.variant = Link->DeviceVariant;
                if (error.isEmpty()) {
                    r.snapshot = book::SnapshotDraft{book::SnapshotSource::FileSave, {}};
                } else {
                    r.entry.result = book::Result::Error;
                    r.entry.reason = error;
                }
                Sites->journal(std::move(r));
            });
    connect(Keys, &KeyPage::keyOperationEnded, this, [this](KeyOpKind kind, int user, int rights, bool done) {
        book::BookRecord r;
        r.entry = book::newEntry(book::Program::Window, kind == KeyOpKind::Enrol ? book::Operation::KeyEnrol
                                                                                 : book::Operation::KeyErase);
        r.entry.subject = keySubject(user, rights);
        r.entry.port = Link->openPortName();
        r.entry.device = Link->openDevice();
        r.entry.result = done ? book::Result::Done : book::Result::Cancelled;
        r.keyHolders = Keys->Users;
        Sites->journal(std::move(r));
    });
    connect(Keys, &KeyPage::userListExported, this, [this](const QString& path, const QString& error) {
        book::BookRecord r;
        r.entry = book::newEntry(book::Program::Window, book::Operation::UsersExported);
        r.entry.subject = path;
        if (!error.isEmpty()) {
            r.entry.result = book::Result::Error;
            r.entry.reason = error;
        }
        Sites->journal(std::move(r));
    });
}

void TForm1::updateBookMenu() {
    // Another site while an operation runs would journal its end with the wrong site.
    Sites->updateMenu(exchangeRunning_ || Keys->operationRunning());
}

void TForm1::showSiteIndicator() {
    const std::optional<book::SiteCard>& site = Sites->site();
    QString text = site ? texts::SiteStatus.arg(site->name) : QString();
    QString tip;
    // A team book is told about only while something is amiss: no server, or entries waiting for it.
    const book::TeamState team = Sites->teamState();
    if (team.team && (!team.online || team.waiting > 0)) {
        QStringList state;
        QStringList tips;
        if (!team.online) {
            state << texts::TeamOffline;
            tips << team.reason;
            tips << (team.copiedAt.isValid() ? texts::TeamTipCopy.arg(team.copiedAt.toLocalTime().toString(
                                                   QStringLiteral("dd.MM.yyyy hh:mm")))
                                             : texts::TeamTipNoCopy);
        }
        if (team.waiting > 0) {
            state << texts::TeamWaiting.arg(team.waiting);
            tips << texts::TeamTipWaiting.arg(team.server, QString::number(team.waiting));
        }
        const QString said = state.join(QStringLiteral(", "));
        text = site ? texts::TeamStatusWithSite.arg(text, said) : texts::TeamStatusNoSite.arg(said);
        tips.removeAll(QString());
        tip = tips.join(QLatin1Char('\n'));
    }
    SiteIndicator->setText(text);
    SiteIndicator->setToolTip(tip);
    SiteIndicator->setAccessibleDescription(tip.isEmpty() ? text : text + QLatin1Char('\n') + tip);
    SiteIndicator->setVisible(!text.isEmpty());
}

void TForm1::loadSiteKeyHolders() {
    if (!Sites->site() || Keys->operationRunning()) {
        return;
    }
    const std::optional<UserTable> saved = Sites->savedKeyHolders();
    if (!saved || *saved == Keys->Users) {
        return;
    }
    // A table the installer filled in this run is not thrown away unasked.
    if (anyKeyRecorded(Keys->Users) &&
        !showMessageBox(this, texts::ReplaceKeyHoldersQuestion.arg(Sites->site()->name), QString(),
                        BoxButtons::OkCancel)) {
        return;
    }
    Keys->setUsers(*saved);
}

} // namespace ppkop
