/*
 * Lets the user pick sites, runs a check of their panels and shows each result as it comes.
 * refresh() loads the targets from the book, check() copies the chosen ones and starts the
 * verifier, and the verifier's signals then add result rows, move the progress bar and finally
 * release the buttons. Each result also goes to the book writer, which answers later with a
 * ticket; tickets_ ties that answer back to its row, so that a double click can open the right
 * journal entry.
 */
#include "verify/verify_window.h"

#include "book/book_writer.h"
#include "book/site_book.h"
#include "ui/mnemonics.h"
#include "ui/screen_fit.h"
#include "verify/check_record.h"
#include "verify/verify_targets.h"
#include "verify/verify_window_texts.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

namespace ppkop::verify {

namespace {

// Both roles sit on the first cell of a Results row: the site's id, and the number of its journal
// entry.
constexpr int SiteRole = Qt::UserRole;
constexpr int EntryRole = Qt::UserRole + 1;

QTableWidget* table(const QStringList& columns, const QString& name, QWidget* parent) {
    auto* t = new QTableWidget(0, static_cast<int>(columns.size()), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(columns);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Selecting whole rows matters to the callers of selectedRows(), which reports only rows with
    // every column selected.
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    t->setWordWrap(false);
    return t;
}

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // With word wrap off a narrow column cuts long text, and the tooltip still shows it whole.
    item->setToolTip(text);
    return item;
}

QString expectationWords(Expectation e) {
    switch (e) {
    case Expectation::Installed:
        return texts::VerifyWithInstalled;
    case Expectation::LastPanelImage:
        return texts::VerifyWithLastPanelImage;
    case Expectation::None:
        // None leaves the switch and shares the final return, which also covers a value outside
        // the enum.
        break;
    }
    return texts::VerifyWithNothing;
}

QString changesText(const VerifyResult& r) {
    QStringList items;
    for (const book::OptionChange& c : r.changes) {
        items << texts::VerifyChangeItem.arg(c.page, c.option, c.before, c.after);
    }
    return items.join(QStringLiteral("; "));
}

// The result in words: the verdict, and for a panel out of reach or a site skipped, why.
QString resultText(const VerifyResult& r) {
    const QString verdict = verdictName(r.verdict);
    return r.reason.isEmpty() ? verdict : verdict + QStringLiteral(": ") + r.reason;
}

} // namespace

std::vector<VerifyTarget> bookTargets(book::SiteBook& book, book::BookError* error) {
    std::vector<VerifyTarget> targets;
    const std::vector<book::SiteCard> sites = book.sites(error);
    if (error && *error) {
        return targets;
    }
    for (const book::SiteCard& card : sites) {
        // A team book's outbox is not looked at here: its records wait in the local copy, which the
        // writer's calls do not reach.
        targets.push_back(targetOf(book, card, {}, error));
        if (error && *error) {
            // One unreadable site drops the targets gathered so far, so a partial list is not
            // taken for the whole book.
            return {};
        }
    }
    return targets;
}

VerifyWindow::VerifyWindow(book::BookWriter& writer, PortMap ports, QWidget* parent)
    : QDialog(parent), writer_(writer), verifier_(std::move(ports)) {
    setObjectName(QStringLiteral("VerifyWindow"));
    setWindowTitle(texts::VerifyWindowTitle);
    setModal(false);
    fitWhenShown(this, QSize(900, 560));

    auto* split = new QSplitter(Qt::Vertical, this);
    auto* top = new QWidget(split);
    auto* sitesCaption = new QLabel(texts::VerifySitesCaption, top);
    Sites = table(texts::VerifySiteColumns, QStringLiteral("Sites"), top);
    Sites->setSelectionMode(QAbstractItemView::ExtendedSelection);
    sitesCaption->setBuddy(Sites);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(sitesCaption);
    topLayout->addWidget(Sites);

    auto* bottom = new QWidget(split);
    auto* resultsCaption = new QLabel(texts::VerifyResultsCaption, bottom);
    Results = table(texts::VerifyResultColumns, QStringLiteral("Results"), bottom);
    Results->setSelectionMode(QAbstractItemView::SingleSelection);
    resultsCaption->setBuddy(Results);
    Progress = new QProgressBar(bottom);
    Progress->setObjectName(QStringLiteral("Progress"));
    // A range of 0 to 0 would turn the bar into an endless busy indicator, hence a maximum of 1
    // before the first run.
    Progress->setRange(0, 1);
    Progress->setValue(0);
    Summary = new QLabel(bottom);
    Summary->setObjectName(QStringLiteral("Summary"));
    Summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addWidget(resultsCaption);
    bottomLayout->addWidget(Results);
    bottomLayout->addWidget(Progress);
    bottomLayout->addWidget(Summary);
    split->addWidget(top);
    split->addWidget(bottom);

    // Created without text: updateButtons() words it from the selection, and refresh() calls that
    // below.
    CheckButton = new QPushButton(this);
    CheckButton->setObjectName(QStringLiteral("CheckButton"));
    CancelButton = new QPushButton(texts::VerifyCancel, this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    auto* close = new QPushButton(texts::VerifyClose, this);
    close->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CheckButton);
    buttons->addWidget(CancelButton);
    buttons->addStretch();
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);

    connect(CheckButton, &QPushButton::clicked, this, &VerifyWindow::check);
    connect(CancelButton, &QPushButton::clicked, this, &VerifyWindow::cancel);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(Sites->selectionModel(), &QItemSelectionModel::selectionChanged, this, &VerifyWindow::updateButtons);
    connect(Results, &QTableWidget::cellDoubleClicked, this, [this](int row) {
        // A row without a site id gives 0 and is ignored. The entry may still be 0 if the book has
        // not stored the result yet.
        if (const qint64 site = siteOf(row)) {
            Q_EMIT journalRequested(site, entryOf(row));
        }
    });
    connect(&verifier_, &SiteVerifier::siteDone, this, &VerifyWindow::siteDone);
    connect(&verifier_, &SiteVerifier::progress, this, &VerifyWindow::showProgress);
    connect(&verifier_, &SiteVerifier::finished, this, &VerifyWindow::runFinished);
    connect(&writer_, &book::BookWriter::stored, this,
            [this](quint64 ticket, const book::JournalEntry& entry) { entryStored(ticket, entry); });

    // Comes after the widgets and connections are made, since it fills Sites and Summary and sets
    // both buttons.
    refresh();
    keepMnemonics(this);
}

VerifyWindow::~VerifyWindow() {
    // The links go before the window: nothing of a run is heard after this.
    verifier_.disconnect(this);
    verifier_.cancel();
}

void VerifyWindow::refresh() {
    book::BookError error;
    targets_ = writer_.call([&](book::SiteBook& b) { return bookTargets(b, &error); });
    // Emptying the table first drops the old cells and their selection. Row i must then stay
    // targets_[i], because check() picks targets by row number; sorting this table would break
    // that.
    Sites->setRowCount(0);
    Sites->setRowCount(static_cast<int>(targets_.size()));
    for (int row = 0; row < Sites->rowCount(); ++row) {
        const VerifyTarget& t = targets_[static_cast<std::size_t>(row)];
        Sites->setItem(row, 0, cell(t.name));
        Sites->setItem(row, 1, cell(t.panelAddress));
        Sites->setItem(row, 2, cell(expectationWords(t.expectation)));
    }
    Sites->resizeColumnsToContents();
    Summary->setText(error ? texts::VerifyBookUnreadable.arg(error.text) : QString());
    updateButtons();
}

void VerifyWindow::updateButtons() {
    // With 10 sites and 3 rows selected the button offers to check 3; with none selected it offers
    // all 10.
    const int selected = static_cast<int>(Sites->selectionModel()->selectedRows().size());
    CheckButton->setText(selected > 0 ? texts::VerifyCheckSelected.arg(selected)
                                      : texts::VerifyCheckAll.arg(targets_.size()));
    const bool busy = verifier_.running();
    CheckButton->setEnabled(!busy && !targets_.empty());
    CancelButton->setEnabled(busy);
}

void VerifyWindow::check() {
    if (verifier_.running() || targets_.empty()) {
        return;
    }
    std::set<int> rows;
    for (const QModelIndex& index : Sites->selectionModel()->selectedRows()) {
        rows.insert(index.row());
    }
    chosen_.clear();
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        // No selection means every site. With five targets and rows 1 and 3 selected, chosen_ gets
        // targets_[1] and targets_[3], in table order.
        if (rows.empty() || rows.count(static_cast<int>(i))) {
            chosen_.push_back(targets_[i]);
        }
    }
    Results->setRowCount(0);
    // Cleared together with the rows: a late answer for an earlier run then finds no ticket and
    // cannot mark a row of this one.
    tickets_.clear();
    runId_ = newRunId();
    const int total = static_cast<int>(chosen_.size());
    Progress->setRange(0, total);
    Progress->setValue(0);
    showProgress(0, total, 0, 0);
    // Asked anew for each run, so the list is that of the moment; without a callback no port
    // counts as held.
    verifier_.setBusyPorts(busyPorts ? busyPorts() : QStringList());
    verifier_.start(chosen_, options_);
    // Must follow start(), because the buttons are set from running().
    updateButtons();
}

void VerifyWindow::cancel() {
    // The buttons are left alone here; runFinished() updates them once the verifier reports the
    // end.
    verifier_.cancel();
}

void VerifyWindow::siteDone(const VerifyResult& result) {
    // Rows are appended in the order results arrive, which need not be the order of Sites. The
    // number stays good for tickets_ because rows are only added during a run.
    const int row = Results->rowCount();
    Results->insertRow(row);
    auto* name = cell(result.name);
    name->setData(SiteRole, result.siteId);
    name->setData(EntryRole, qint64{0});
    Results->setItem(row, 0, name);
    Results->setItem(row, 1, cell(resultText(result)));
    Results->setItem(row, 2, cell(changesText(result)));
    // Dividing by 1000.0 keeps the fraction: 12340 ms is shown as 12.3, with the locale's decimal
    // separator.
    Results->setItem(row, 3,
                     cell(texts::VerifySeconds.arg(QLocale().toString(result.elapsedMs / 1000.0, 'f', 1))));
    Results->scrollToItem(name);

    // Journalled as the command line journals it, through the writer: the row learns its entry once
    // the book has stored it.
    const auto target = std::find_if(chosen_.begin(), chosen_.end(),
                                     [&](const VerifyTarget& t) { return t.siteId == result.siteId; });
    if (target != chosen_.end()) {
        // The ticket is known only when submit() returns, so an answer handled before that would
        // find no row and leave the entry at 0.
        tickets_.insert(writer_.submit(checkRecord(*target, result, runId_, book::Program::Window)), row);
    }
}

void VerifyWindow::entryStored(quint64 ticket, const book::JournalEntry& entry) {
    const auto found = tickets_.constFind(ticket);
    // The writer reports other entries too; those not submitted by the current run are passed
    // over.
    if (found == tickets_.constEnd()) {
        return;
    }
    if (QTableWidgetItem* item = Results->item(*found, 0)) {
        item->setData(EntryRole, entry.seq);
    }
    tickets_.erase(found);
}

void VerifyWindow::showProgress(int done, int total, int differing, int unreachable) {
    // Keeps the maximum above zero for an empty run, for the same reason as in the constructor.
    Progress->setMaximum(std::max(total, 1));
    Progress->setValue(done);
    Summary->setText(texts::VerifyProgressLine.arg(done).arg(total).arg(differing).arg(unreachable));
}

void VerifyWindow::runFinished() {
    // A cancelled run replaces the progress line with how many sites were done, say 3 of 10. After
    // a full run the last progress line stays.
    if (verifier_.cancelled()) {
        Summary->setText(texts::VerifyCancelledLine.arg(verifier_.results().size()).arg(verifier_.total()));
    }
    updateButtons();
    Q_EMIT checkFinished();
}

qint64 VerifyWindow::entryOf(int row) const {
    const QTableWidgetItem* item = Results->item(row, 0);
    // 0 stands for no entry, whether the row is missing or its result is still waiting to be
    // stored.
    return item ? item->data(EntryRole).toLongLong() : 0;
}

qint64 VerifyWindow::siteOf(int row) const {
    const QTableWidgetItem* item = Results->item(row, 0);
    return item ? item->data(SiteRole).toLongLong() : 0;
}

void VerifyWindow::reject() {
    // Escape reaches a dialog through reject() without a close event, so the run has to be ended
    // here too. Closing a visible dialog also leads here, and the second cancel() does no harm.
    verifier_.cancel();
    QDialog::reject();
}

void VerifyWindow::closeEvent(QCloseEvent* event) {
    // Closing ends the check as «Отменить» does: what is done so far stays journalled.
    verifier_.cancel();
    QDialog::closeEvent(event);
}

} // namespace ppkop::verify
