/*
 * Shows a site's journal and stored configurations, and exports the journal as CSV or PDF.
 * refresh() reads the card, checks the chain and fills both tables anew; older entries come page
 * by page through loadMore() as the list is scrolled or as selectEntry() looks for one. Work on
 * the book is handed as functions to writer_.call(). Table rows and the vectors entries_ and
 * snapshots_ share their indexes, which the selection handlers rely on. The PDF reads the journal
 * in pieces through walk(), the CSV in a single call.
 */
#include "book/journal_window.h"

#include "book/book_texts.h"
#include "book/book_writer.h"
#include "book/journal_chain.h"
#include "book/journal_export.h"
#include "book/journal_sheet.h"
#include "common/safe_save.h"
#include "ui/message_box.h"
#include "ui/mnemonics.h"
#include "ui/screen_fit.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPdfWriter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <ppkop_version.h>

namespace ppkop::book {

namespace {

QTableWidget* table(const QStringList& columns, const QString& name, QWidget* parent) {
    auto* t = new QTableWidget(0, static_cast<int>(columns.size()), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(columns);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are read, not edited: the arrows move through them and Tab goes on to the next control.
    t->setTabKeyNavigation(false);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    t->setWordWrap(false);
    return t;
}

// The row count must be set before, as setItem() does not add rows. The table takes ownership of
// the items and deletes those they replace.
void setRow(QTableWidget* t, int row, const QStringList& cells) {
    for (int c = 0; c < cells.size(); ++c) {
        t->setItem(row, c, new QTableWidgetItem(cells[c]));
    }
}

QString localTime(const QDateTime& at) {
    return at.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// Each byte takes two capital hex digits, so 10 gives 0A and 255 gives FF.
QString hexImage(const std::optional<ImageBytes>& image) {
    if (!image) {
        return texts::JournalNoImage;
    }
    QStringList bytes;
    for (std::uint8_t b : *image) {
        bytes << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return bytes.join(QLatin1Char(' '));
}

// The digest must be cut as row() in journal_sheet.cpp cuts it, or the seal on the screen and the
// one on paper would differ for the same entry.
Seal entrySeal(const JournalEntry& e) {
    return Seal{e.seq, e.digest.left(12).toUpper(), e.at};
}

// The whole journal is read in pieces of this many entries when it is walked for the PDF.
constexpr int WalkChunk = 500;

} // namespace

// The widgets are built and the signals connected before refresh() runs, since refresh() fills the
// tables and counts on currentCellChanged to show the first entry's details.
JournalWindow::JournalWindow(BookWriter& writer, qint64 siteId, QWidget* parent)
    : QDialog(parent), CsvDialog(this, QStringLiteral("CsvDialog"), texts::JournalCsvDialogTitle,
                                 [](QFileDialog& dialog) {
                                     dialog.setAcceptMode(QFileDialog::AcceptSave);
                                     dialog.setNameFilter(texts::JournalCsvFilter);
                                     dialog.setDefaultSuffix(QStringLiteral("csv"));
                                 }),
      PdfDialog(this, QStringLiteral("PdfDialog"), texts::JournalPdfDialogTitle,
                [](QFileDialog& dialog) {
                    dialog.setAcceptMode(QFileDialog::AcceptSave);
                    dialog.setNameFilter(texts::JournalPdfFilter);
                    dialog.setDefaultSuffix(QStringLiteral("pdf"));
                }),
      writer_(writer), siteId_(siteId) {
    setObjectName(QStringLiteral("JournalWindow"));
    setModal(false);
    fitWhenShown(this, QSize(1000, 700));

    Verdict = new QLabel(this);
    Verdict->setObjectName(QStringLiteral("Verdict"));
    Verdict->setWordWrap(true);
    Verdict->setTextInteractionFlags(Qt::TextSelectableByMouse);

    Tabs = new QTabWidget(this);

    // The entries, with the selected one's details below them.
    auto* entriesPage = new QWidget(Tabs);
    Entries = table(texts::JournalColumns, QStringLiteral("Entries"), entriesPage);
    MoreButton = new QPushButton(texts::JournalMore, entriesPage);
    EntryOpenButton = new QPushButton(texts::JournalOpenInEditor, entriesPage);
    EntryCompareButton = new QPushButton(texts::JournalCompareWithEditor, entriesPage);
    Changes = table(texts::JournalChangeColumns, QStringLiteral("Changes"), entriesPage);
    Details = new QLabel(entriesPage);
    Details->setObjectName(QStringLiteral("Details"));
    Details->setWordWrap(true);
    Details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* split = new QSplitter(Qt::Vertical, entriesPage);
    split->addWidget(Entries);
    auto* detailsBox = new QWidget(split);
    auto* detailsLayout = new QVBoxLayout(detailsBox);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    detailsLayout->addWidget(Changes);
    detailsLayout->addWidget(Details);
    split->addWidget(detailsBox);
    auto* entryButtons = new QHBoxLayout;
    entryButtons->addWidget(MoreButton);
    entryButtons->addStretch();
    entryButtons->addWidget(EntryOpenButton);
    entryButtons->addWidget(EntryCompareButton);
    auto* entriesLayout = new QVBoxLayout(entriesPage);
    entriesLayout->addWidget(split);
    entriesLayout->addLayout(entryButtons);
    Tabs->addTab(entriesPage, texts::JournalEntriesTab);

    // The stored configurations.
    auto* shotsPage = new QWidget(Tabs);
    Configurations = table(texts::JournalSnapshotColumns, QStringLiteral("Configurations"), shotsPage);
    OpenButton = new QPushButton(texts::JournalOpenInEditor, shotsPage);
    CompareButton = new QPushButton(texts::JournalCompareWithEditor, shotsPage);
    PinButton = new QPushButton(texts::JournalPin, shotsPage);
    auto* shotButtons = new QHBoxLayout;
    shotButtons->addStretch();
    shotButtons->addWidget(OpenButton);
    shotButtons->addWidget(CompareButton);
    shotButtons->addWidget(PinButton);
    auto* shotsLayout = new QVBoxLayout(shotsPage);
    shotsLayout->addWidget(Configurations);
    shotsLayout->addLayout(shotButtons);
    Tabs->addTab(shotsPage, texts::JournalConfigurationsTab);

    CsvButton = new QPushButton(texts::JournalExportCsv, this);
    PdfButton = new QPushButton(texts::JournalExportPdf, this);
    auto* close = new QPushButton(texts::JournalClose, this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(CsvButton);
    bottom->addWidget(PdfButton);
    bottom->addStretch();
    bottom->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Verdict);
    layout->addWidget(Tabs, 1);
    layout->addLayout(bottom);

    connect(MoreButton, &QPushButton::clicked, this, [this] { loadMore(); });
    // More entries as the installer reaches the end of those shown.
    connect(Entries->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // The test for value > 0 leaves out a bar that falls back to 0, which is also its maximum
        // once refresh() has emptied the table; without it a page could be loaded in the middle of
        // refresh().
        if (value == Entries->verticalScrollBar()->maximum() && value > 0) {
            loadMore();
        }
    });
    connect(Entries, &QTableWidget::currentCellChanged, this, [this](int row) { showEntry(row); });
    connect(Configurations, &QTableWidget::currentCellChanged, this, [this] { updateSnapshotButtons(); });
    // One handler for four buttons: entry picks the table the image is taken from, open picks the
    // signal that carries it. It is a local, so the connections below hold copies of it. With no
    // usable image selected it emits nothing, whatever state the buttons are in.
    auto offer = [this](bool entry, bool open) {
        ImageBytes image{};
        int variant = 1;
        QString title;
        if (!(entry ? selectedEntryImage(image, variant, title)
                    : selectedSnapshotImage(image, variant, title))) {
            return;
        }
        if (open) {
            emit openInEditor(image, variant, title);
        } else {
            emit compareWithEditor(image, variant, title);
        }
    };
    connect(EntryOpenButton, &QPushButton::clicked, this, [offer] { offer(true, true); });
    connect(EntryCompareButton, &QPushButton::clicked, this, [offer] { offer(true, false); });
    connect(OpenButton, &QPushButton::clicked, this, [offer] { offer(false, true); });
    connect(CompareButton, &QPushButton::clicked, this, [offer] { offer(false, false); });
    connect(PinButton, &QPushButton::clicked, this, &JournalWindow::pinSelected);
    connect(CsvButton, &QPushButton::clicked, this, &JournalWindow::chooseCsv);
    connect(PdfButton, &QPushButton::clicked, this, &JournalWindow::choosePdf);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    refresh();
    keepMnemonics(this);
}

void JournalWindow::refresh() {
    const qint64 site = siteId_;
    BookError error;
    const std::optional<SiteCard> card =
        writer_.call([site, &error](SiteBook& book) { return book.siteById(site, &error); });
    // If the card cannot be read, the previous one stays in use for the title and the exports.
    if (card) {
        card_ = *card;
    }
    setWindowTitle(texts::JournalWindowTitle.arg(card_.name));

    chain_ = writer_.call([site, &error](SiteBook& book) { return book.checkChain(site, &error); });
    if (error) {
        Verdict->setText(texts::JournalNotChecked.arg(error.text));
    } else {
        Verdict->setText(chainVerdict(chain_));
    }
    // Red covers both a chain that could not be checked and one found broken; the empty style
    // takes the red away again on a later refresh.
    Verdict->setStyleSheet(error || !chain_.intact
                               ? QStringLiteral("QLabel { color: #c00000; font-weight: bold; }")
                               : QString());

    // entries_ is emptied first, so that a currentCellChanged raised while the rows go finds no
    // entry for any row. complete_ must be false before loadMore(), which would otherwise return
    // at once.
    entries_.clear();
    Entries->setRowCount(0);
    complete_ = false;
    loadMore();
    if (Entries->rowCount() > 0) {
        Entries->setCurrentCell(0, 0);
    } else {
        // With no row to select, no signal comes, so the details are cleared by a direct call.
        showEntry(-1);
    }
    showSnapshots();
}

// Reads the next older page and returns true only when it brought entries, so that selectEntry()
// can loop on it without running forever. A failed read shows a box and leaves complete_ as it
// was, so that a later call tries again from the same place.
bool JournalWindow::loadMore() {
    if (complete_ || loading_) {
        return false;
    }
    // Turns away a call that arrives while this read is still under way, which would ask for the
    // same page and show its entries twice.
    loading_ = true;
    const qint64 site = siteId_;
    // 0 asks for the newest entries; otherwise the page holds those below the oldest one shown.
    const qint64 before = entries_.empty() ? 0 : entries_.back().seq;
    BookError error;
    const std::vector<JournalEntry> page = writer_.call(
        [site, before, &error](SiteBook& book) { return book.journalPage(site, before, PageSize, &error); });
    loading_ = false;
    if (error) {
        showErrorBox(this, texts::JournalNotRead.arg(error.text));
        return false;
    }
    // A page short of full is the last; so is one that reached the first entry.
    complete_ = page.size() < static_cast<std::size_t>(PageSize) || (!page.empty() && page.back().seq <= 1);
    appendRows(page);
    MoreButton->setEnabled(!complete_);
    return !page.empty();
}

// Loads pages until the list reaches back to seq, then looks for it there. Returns false and
// leaves the selection alone when the number is not found, be it because a page could not be read
// or because it is higher than the newest one shown: only older entries are loaded here, so a
// newer one needs refresh().
bool JournalWindow::selectEntry(qint64 seq) {
    // Entries are shown newest first: once the last shown is older than `seq`, it is among them.
    while (entries_.empty() || entries_.back().seq > seq) {
        if (!loadMore()) {
            break;
        }
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].seq == seq) {
            Tabs->setCurrentIndex(0);
            Entries->setCurrentCell(static_cast<int>(i), 0);
            Entries->scrollToItem(Entries->item(static_cast<int>(i), 0), QAbstractItemView::PositionAtCenter);
            return true;
        }
    }
    return false;
}

// Adds a page below the rows shown. Row i of the table and entries_[i] must stay the same entry,
// so each row written is matched by one push_back(); sorting the table alone would break this.
void JournalWindow::appendRows(const std::vector<JournalEntry>& page) {
    const int first = Entries->rowCount();
    int row = first;
    Entries->setRowCount(row + static_cast<int>(page.size()));
    for (const JournalEntry& e : page) {
        QString where = e.port;
        if (!e.device.isEmpty()) {
            where += where.isEmpty() ? e.device : QStringLiteral(" (%1)").arg(e.device);
        }
        QString result = resultName(e.result);
        if (!e.reason.isEmpty()) {
            result += QStringLiteral(": ") + e.reason;
        }
        setRow(Entries, row++,
               {QString::number(e.seq), localTime(e.at), e.osUser + QLatin1Char('@') + e.host,
                programName(e.program), operationName(e.operation), e.subject, where, result});
        entries_.push_back(e);
    }
    // The row before this page's first has its predecessor now.
    for (int r = std::max(first - 1, 0); r < Entries->rowCount(); ++r) {
        markOutOfOrder(r);
    }
    // True only for the first page, so that later ones leave the column widths as they are,
    // including those set by hand.
    if (entries_.size() == page.size()) {
        Entries->resizeColumnsToContents();
    }
}

// The list runs from newest to oldest, so the entry made a number before stands one row below. The
// last row shown gets no note until a further page brings its predecessor.
QString JournalWindow::outOfOrderNoteAt(int row) const {
    const auto next = static_cast<std::size_t>(row) + 1;
    if (row < 0 || next >= entries_.size()) {
        return {};
    }
    return outOfOrderNote(entries_[next - 1], entries_[next]);
}

// A mark is never taken back here, as a note stays true until refresh() builds the rows anew.
// Marking a row twice does no harm: the text is built from the entry and not from what the cell
// holds.
void JournalWindow::markOutOfOrder(int row) {
    const QString note = outOfOrderNoteAt(row);
    QTableWidgetItem* time = Entries->item(row, 1);
    if (note.isEmpty() || !time) {
        return;
    }
    // Both times in the row: when it was made, and when the server received it.
    const JournalEntry& e = entries_[static_cast<std::size_t>(row)];
    if (!e.serverRole.isEmpty() && e.receivedAt.isValid()) {
        time->setText(texts::JournalMadeReceived.arg(localTime(e.at), localTime(e.receivedAt)));
    }
    time->setToolTip(note);
    time->setForeground(QColor(0x80, 0x50, 0x00));
}

// Fills the details for one row of the entries. A row outside entries_, such as the -1 of an empty
// selection, clears them and disables both buttons.
void JournalWindow::showEntry(int row) {
    Changes->setRowCount(0);
    const bool valid = row >= 0 && row < static_cast<int>(entries_.size());
    EntryOpenButton->setEnabled(valid && entries_[static_cast<std::size_t>(row)].after.has_value());
    EntryCompareButton->setEnabled(EntryOpenButton->isEnabled());
    if (!valid) {
        Details->clear();
        return;
    }
    const JournalEntry& e = entries_[static_cast<std::size_t>(row)];
    Changes->setRowCount(static_cast<int>(e.changes.size()));
    for (int i = 0; i < static_cast<int>(e.changes.size()); ++i) {
        const OptionChange& c = e.changes[static_cast<std::size_t>(i)];
        setRow(Changes, i, {c.page, c.option, c.before, c.after});
    }
    QStringList lines;
    // An empty list of changes is told as no change only when both images are there to compare.
    if (e.changes.empty() && e.before && e.after) {
        lines << texts::JournalNoChanges;
    }
    // A write's before is what the panel reported before it: unknown when it had reported nothing.
    const bool unknown = e.operation == Operation::Write && !e.before;
    if (const QString receipt = serverReceiptText(e); !receipt.isEmpty()) {
        lines << receipt;
    }
    if (const QString note = outOfOrderNoteAt(row); !note.isEmpty()) {
        lines << note;
    }
    // Only a write turns a missing image before it into an unknown one; for other operations
    // hexImage() says that there is none.
    lines << texts::JournalImageBefore.arg(unknown ? texts::JournalImageUnknown : hexImage(e.before))
          << texts::JournalImageAfter.arg(hexImage(e.after)) << texts::JournalDigest.arg(e.digest)
          << texts::JournalSeal.arg(entrySeal(e).text());
    Details->setText(lines.join(QLatin1Char('\n')));
}

void JournalWindow::showSnapshots() {
    const qint64 site = siteId_;
    BookError error;
    snapshots_ = writer_.call([site, &error](SiteBook& book) { return book.snapshots(site, &error); });
    if (error) {
        showErrorBox(this, texts::JournalNotRead.arg(error.text));
    }
    Configurations->setRowCount(static_cast<int>(snapshots_.size()));
    for (int row = 0; row < static_cast<int>(snapshots_.size()); ++row) {
        const Snapshot& s = snapshots_[static_cast<std::size_t>(row)];
        setRow(Configurations, row,
               {QString::number(s.id), localTime(s.takenAt), sourceName(s.source), s.title, hexImage(s.image),
                s.installed ? texts::JournalInstalledMark : QString()});
    }
    Configurations->resizeColumnsToContents();
    if (!snapshots_.empty()) {
        Configurations->setCurrentCell(0, 0);
    }
    // Called directly as well, since currentCellChanged does not come when the list is empty or
    // its first cell was already the current one.
    updateSnapshotButtons();
}

void JournalWindow::updateSnapshotButtons() {
    const int row = Configurations->currentRow();
    const bool valid = row >= 0 && row < static_cast<int>(snapshots_.size());
    OpenButton->setEnabled(valid);
    CompareButton->setEnabled(valid);
    // Pinning is offered only for a configuration not marked as installed, while opening and
    // comparing need just a selected row.
    PinButton->setEnabled(valid && !snapshots_[static_cast<std::size_t>(row)].installed);
}

// Gives the image as it was after the selected entry. On false the arguments are left untouched,
// so the result must be tested before they are used.
bool JournalWindow::selectedEntryImage(ImageBytes& image, int& variant, QString& title) const {
    const int row = Entries->currentRow();
    if (row < 0 || row >= static_cast<int>(entries_.size()) ||
        !entries_[static_cast<std::size_t>(row)].after) {
        return false;
    }
    const JournalEntry& e = entries_[static_cast<std::size_t>(row)];
    image = *e.after;
    // A negative variant means that the entry has none, and the image is then handed on as variant
    // 1; 0 is passed as it stands.
    variant = e.variant < 0 ? 1 : e.variant;
    title = texts::JournalEntryTitle.arg(operationName(e.operation), QString::number(e.seq), card_.name);
    return true;
}

bool JournalWindow::selectedSnapshotImage(ImageBytes& image, int& variant, QString& title) const {
    const int row = Configurations->currentRow();
    if (row < 0 || row >= static_cast<int>(snapshots_.size())) {
        return false;
    }
    const Snapshot& s = snapshots_[static_cast<std::size_t>(row)];
    image = s.image;
    variant = s.variant;
    title = s.title.isEmpty() ? sourceName(s.source) : s.title;
    return true;
}

// Hands the book the pin together with a new journal entry, then reads everything again, so that
// the verdict and both tables show the book's state. The reading follows a failed pin too.
void JournalWindow::pinSelected() {
    const int row = Configurations->currentRow();
    if (row < 0 || row >= static_cast<int>(snapshots_.size())) {
        return;
    }
    const qint64 site = siteId_;
    // The id is copied out, since refresh() replaces snapshots_ and the same row may then hold
    // another configuration.
    const qint64 id = snapshots_[static_cast<std::size_t>(row)].id;
    const BookError error = writer_.call([site, id](SiteBook& book) {
        return book.pin(site, id, newEntry(Program::Window, Operation::Pinned));
    });
    if (error) {
        showErrorBox(this, texts::JournalNotPinned.arg(error.text));
    }
    refresh();
    // The pinned configuration stays the selected one.
    for (int r = 0; r < static_cast<int>(snapshots_.size()); ++r) {
        if (snapshots_[static_cast<std::size_t>(r)].id == id) {
            Configurations->setCurrentCell(r, 0);
        }
    }
}

// journalPage() gives entries newest first, so each piece is gone through backwards to visit them
// oldest first. Only a failed read returns an error; a visitor that stops the walk by returning
// false ends it without one.
BookError JournalWindow::walk(const std::function<bool(const JournalEntry&)>& visit) {
    // In pieces, oldest first, so that neither thread ever holds the whole journal; up to the entry that
    // was the newest when the walk began, so that the two walks of the PDF see the same entries.
    const qint64 site = siteId_;
    BookError error;
    const std::vector<JournalEntry> newest =
        writer_.call([site, &error](SiteBook& book) { return book.journalPage(site, 0, 1, &error); });
    if (error || newest.empty()) {
        return error;
    }
    const qint64 last = newest.front().seq;
    for (qint64 from = 1; from <= last; from += WalkChunk) {
        // The upper bound is not itself included. With last at 1200 the three pieces end before
        // 501, 1001 and 1201.
        const qint64 before = std::min(from + WalkChunk, last + 1);
        std::vector<JournalEntry> piece = writer_.call([site, before, &error](SiteBook& book) {
            return book.journalPage(site, before, WalkChunk, &error);
        });
        if (error) {
            return error;
        }
        for (auto it = piece.rbegin(); it != piece.rend(); ++it) {
            // The last piece can reach back into the one before it: with last at 1200, from is
            // 1001, yet the 500 entries below 1201 begin at 701. The test on from drops 701 to
            // 1000, which were visited already.
            if (it->seq >= from && !visit(*it)) {
                return {};
            }
        }
    }
    return {};
}

bool JournalWindow::exportCsvTo(const QString& path) {
    const qint64 site = siteId_;
    BookError error;
    const QByteArray csv =
        writer_.call([site, &error](SiteBook& book) { return journalCsv(book, site, &error); });
    // The table is complete in memory before the path is touched, so a failed read leaves a file
    // already there as it was.
    if (error) {
        showErrorBox(this, texts::JournalNotRead.arg(error.text));
        return false;
    }
    if (const QString why = saveFileReplacing(path, csv, FileAccess::OwnerOnly); !why.isEmpty()) {
        showErrorBox(this, texts::JournalNotWritten.arg(QDir::toNativeSeparators(path), why));
        return false;
    }
    return true;
}

bool JournalWindow::exportPdfTo(const QString& path) {
    JournalSheet sheet;
    sheet.card = card_;
    sheet.chain = chain_;
    sheet.madeAt = QDateTime::currentDateTime();
    sheet.version = QStringLiteral(PPKOP_VERSION);
    // The PDF is painted in memory, so that a failed read or painting leaves a file already at
    // path untouched. The buffer stands outside the block because the writer holds a pointer to it
    // and must be gone before the bytes are read.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    BookError error;
    {
        QPdfWriter pdf(&buffer);
        // Layout and resolution must be set before paintJournalSheet(), which takes the page's
        // size from the device as it starts. A4 is 210 mm wide, so margins of 12 mm on either side
        // leave lines of 186 mm.
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(12, 12, 12, 10), QPageLayout::Millimeter));
        pdf.setResolution(1200);
        pdf.setTitle(texts::JournalSheetTitle.arg(card_.name));
        pdf.setCreator(QStringLiteral("ppkop-config ") + sheet.version);
        const int pages = paintJournalSheet(
            pdf, sheet, [this](const auto& visit) { return walk(visit); }, &error);
        // Zero pages with an error set means that the journal could not be read; without one, the
        // painter could not start or finish.
        if (pages == 0) {
            const QString why = error ? error.text : QString();
            showErrorBox(this, error
                                   ? texts::JournalNotRead.arg(why)
                                   : texts::JournalNotWritten.arg(QDir::toNativeSeparators(path), QString()));
            return false;
        }
    }
    // The sheet holds what the CSV holds: the owner's alone, like the book.
    if (const QString why = saveFileReplacing(path, buffer.data(), FileAccess::OwnerOnly); !why.isEmpty()) {
        showErrorBox(this, texts::JournalNotWritten.arg(QDir::toNativeSeparators(path), why));
        return false;
    }
    return true;
}

// The file name is set each time, so that the dialog starts from the site's name and not from the
// last choice. The export's result is not used, as exportCsvTo() shows its own errors.
void JournalWindow::chooseCsv() {
    QFileDialog* dialog = CsvDialog.dialog();
    dialog->selectFile(card_.name + QStringLiteral(".csv"));
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        exportCsvTo(dialog->selectedFiles().constFirst());
    }
}

void JournalWindow::choosePdf() {
    QFileDialog* dialog = PdfDialog.dialog();
    dialog->selectFile(card_.name + QStringLiteral(".pdf"));
    // A cancelled dialog, or one accepted without a file, exports nothing.
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        exportPdfTo(dialog->selectedFiles().constFirst());
    }
}

} // namespace ppkop::book
