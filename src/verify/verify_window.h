#pragma once

#include "book/book_types.h"
#include "link/port_map.h"
#include "verify/site_verifier.h"

#include <QDialog>
#include <QHash>
#include <functional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace ppkop::book {
class BookWriter;
class SiteBook;
} // namespace ppkop::book

namespace ppkop::verify {

// The book's sites as the check takes them: each with its panel address and what its panel would be
// compared with. Read on the book's thread.
std::vector<VerifyTarget> bookTargets(book::SiteBook& book, book::BookError* error);

// «Проверка объектов»: the open book's sites with their panel addresses, «Проверить» for those selected
// (all, with none selected), the results as they come, a progress bar and «Отменить». The check runs in
// this thread's event loop (SiteVerifier) and the book is read and written through the writer, on the
// book's thread: the window stays usable and the main window's link goes on. A site whose panel is on a
// port the main window's link holds is skipped (busyPorts). Double-click on a result asks for the site's
// journal at the check's entry.
class VerifyWindow : public QDialog {
    Q_OBJECT
public:
    VerifyWindow(book::BookWriter& writer, PortMap ports, QWidget* parent = nullptr);
    ~VerifyWindow() override;

    // The ports the main window's link holds when a check begins ("COM3", a network address).
    std::function<QStringList()> busyPorts;
    void setOptions(const VerifyOptions& options) { options_ = options; }

    // Reads the sites again.
    void refresh();
    // «Проверить»: the selected sites, or all with none selected. Nothing while a check runs.
    void check();
    // «Отменить»: the sites done so far keep their rows and their journal entries.
    void cancel();
    bool running() const { return verifier_.running(); }
    const std::vector<VerifyTarget>& targets() const { return targets_; }
    // The journal entry of the result in `row` (0 while it is not stored, or not journalled).
    qint64 entryOf(int row) const;
    qint64 siteOf(int row) const;
    // Esc, «Закрыть» or the window's close button: the check ends as with «Отменить».
    void reject() override;

    QTableWidget* Sites;
    QPushButton* CheckButton;
    QPushButton* CancelButton;
    QTableWidget* Results;
    QProgressBar* Progress;
    QLabel* Summary;

Q_SIGNALS:
    // The site's journal, at the entry `seq` (0: at its newest).
    void journalRequested(qint64 siteId, qint64 seq);
    // Every result of a check has been shown (after a cancel too).
    void checkFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void updateButtons();
    void siteDone(const VerifyResult& result);
    void showProgress(int done, int total, int differing, int unreachable);
    void runFinished();
    void entryStored(quint64 ticket, const book::JournalEntry& entry);

    book::BookWriter& writer_;
    SiteVerifier verifier_;
    VerifyOptions options_;
    std::vector<VerifyTarget> targets_;
    std::vector<VerifyTarget> chosen_; // the run's sites
    QString runId_;
    QHash<quint64, int> tickets_; // a check's journal record handed over → its result's row
};

} // namespace ppkop::verify
