#pragma once

#include "book/book_types.h"
#include "config/image.h"
#include "ui/deferred_file_dialog.h"

#include <QDialog>
#include <vector>

class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace ppkop::book {

class BookWriter;

// A site's journal: whether its chain holds, the entries newest first (a page at a time, more as the
// installer scrolls to the end), the selected entry's changes, images and seal, the configurations
// stored for the site, and the journal exported as CSV or PDF. Everything is read through the writer, on
// the book's thread. It never touches the editor: it asks for a configuration to be opened or compared
// through its signals.
class JournalWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int PageSize = 100;

    JournalWindow(BookWriter& writer, qint64 siteId, QWidget* parent = nullptr);

    // Reads everything again: the card, the chain's verdict, the first page and the configurations.
    void refresh();
    // The next page of older entries; false when there is none (or it could not be read).
    bool loadMore();
    bool complete() const { return complete_; }
    // Selects the entry numbered `seq`, reading older pages until it is shown; false when the journal
    // has no such entry (or it could not be read).
    bool selectEntry(qint64 seq);
    const ChainCheck& chain() const { return chain_; }
    // The entry shown in row `row` of Entries.
    const JournalEntry& entryAt(int row) const { return entries_.at(static_cast<std::size_t>(row)); }

    // The exports once a file has been chosen; false when the installer was told of a failure.
    bool exportCsvTo(const QString& path);
    bool exportPdfTo(const QString& path);

    QLabel* Verdict;
    QTabWidget* Tabs;
    QTableWidget* Entries;
    QPushButton* MoreButton;
    QTableWidget* Changes;
    QLabel* Details;
    QPushButton* EntryOpenButton;
    QPushButton* EntryCompareButton;
    QTableWidget* Configurations;
    QPushButton* OpenButton;
    QPushButton* CompareButton;
    QPushButton* PinButton;
    QPushButton* CsvButton;
    QPushButton* PdfButton;
    DeferredFileDialog CsvDialog;
    DeferredFileDialog PdfDialog;

signals:
    void openInEditor(const ppkop::ImageBytes& image, int variant, const QString& title);
    void compareWithEditor(const ppkop::ImageBytes& image, int variant, const QString& title);

private:
    void appendRows(const std::vector<JournalEntry>& page);
    void showEntry(int row);
    // The note of the entry in `row` when it was made before the entry below it (outOfOrderNote()); that
    // row's time then shows both times.
    QString outOfOrderNoteAt(int row) const;
    void markOutOfOrder(int row);
    void showSnapshots();
    void updateSnapshotButtons();
    // What the selected entry or configuration offers to the editor; false when there is none.
    bool selectedEntryImage(ImageBytes& image, int& variant, QString& title) const;
    bool selectedSnapshotImage(ImageBytes& image, int& variant, QString& title) const;
    void pinSelected();
    void chooseCsv();
    void choosePdf();
    BookError walk(const std::function<bool(const JournalEntry&)>& visit);

    BookWriter& writer_;
    qint64 siteId_;
    SiteCard card_;
    ChainCheck chain_;
    std::vector<JournalEntry> entries_; // as shown, newest first
    std::vector<Snapshot> snapshots_;
    bool complete_ = false;
    bool loading_ = false;
};

} // namespace ppkop::book
