/*
 * Lays the journal out as pages and words the verdict on its chain. paintJournalSheet() runs one
 * JournalLayout twice: first without a painter, only moving y_ and counting page breaks, then with
 * one, when the total is known for the footers. A row is measured first, starts a new page if it
 * does not fit, and is then drawn at y_. The two passes agree on the page count only while the
 * walk gives the same entries both times.
 */
#include "book/journal_sheet.h"

#include "book/book_texts.h"
#include "book/journal_chain.h"
#include "book/journal_export.h"
#include "report/sheet_painting.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <array>
#include <optional>

namespace ppkop::book {

namespace {

// Picks one of three plural forms by the last digits: 1, 21 and 101 take form 0; 2 to 4 and 22
// take form 1; 0, 5 and 111 take form 2. The test on the last two digits keeps 11 to 14 in form 2
// whatever their last digit.
QString entriesWord(qint64 n) {
    const qint64 tens = n % 100;
    const qint64 ones = n % 10;
    int form = 2;
    if (tens < 11 || tens > 14) {
        if (ones == 1) {
            form = 0;
        } else if (ones >= 2 && ones <= 4) {
            form = 1;
        }
    }
    return texts::JournalEntriesWord.at(form).arg(n);
}

// The configuration sheet's fonts, its monospaced one a size smaller for the digests.
sheet::Fonts journalFonts() {
    sheet::Fonts f = sheet::fonts();
    f.mono.setPointSizeF(7);
    return f;
}

// The entry columns' widths in millimetres; the subject takes what is left.
constexpr std::array<double, 6> ColumnMm = {10, 24, 32, 34, 0, 26};

class JournalLayout {
public:
    // mm_ is the device's units per millimetre: at 1200 dpi, 1200 / 25.4 or about 47.2. The sizes
    // are read once, here, so the page layout and resolution must be set on the device before. The
    // device and the sheet are held by reference and must outlive the layout.
    JournalLayout(QPagedPaintDevice& device, const JournalSheet& sheet)
        : device_(device), sheet_(sheet), fonts_(journalFonts()), mm_(device.logicalDpiY() / 25.4),
          width_(device.width()), height_(device.height()) {}

    // Resets the page state, so that one layout serves both passes. A failed walk gives 0, which
    // cannot be mistaken for a journal without entries, as that still takes one page.
    int run(QPainter* painter, int pageCount, const JournalWalk& walk, BookError* error) {
        painter_ = painter;
        pageCount_ = pageCount;
        page_ = 1;
        y_ = 0;
        header();
        columnHeadings();
        std::optional<JournalEntry> previous;
        const BookError e = walk([this, &previous](const JournalEntry& entry) {
            row(entry, previous ? &*previous : nullptr);
            previous = entry;
            return true;
        });
        if (error) {
            *error = e;
        }
        footer();
        return e ? 0 : page_;
    }

private:
    double mm(double v) const { return v * mm_; }
    // Rows stop 7 mm above the page's end and the footer takes the last 4.5 mm, which leaves 2.5
    // mm between them.
    double bottom() const { return height_ - mm(7); }

    double textHeight(const QFont& font, const QString& text, double width) const {
        return sheet::textHeight(device_, font, text, width);
    }

    void text(const QFont& font, const QRectF& rect, const QString& text, int flags = Qt::AlignLeft,
              const QColor& colour = Qt::black) {
        sheet::drawText(painter_, font, rect, text, flags, colour);
    }

    // A paragraph across the page.
    void line(const QFont& font, const QString& s, const QColor& colour = Qt::black) {
        const double h = textHeight(font, s, width_);
        text(font, QRectF(0, y_, width_, h), s, Qt::AlignLeft, colour);
        y_ += h;
    }

    void rule(double thickness = 0.25) { sheet::drawRule(painter_, y_, width_, mm(thickness)); }

    void footer() {
        if (!painter_) {
            return;
        }
        const QRectF band(0, height_ - mm(4.5), width_, mm(4.5));
        text(fonts_.small, band, texts::JournalSheetTitle.arg(sheet_.card.name));
        text(fonts_.small, band, texts::JournalSheetPage.arg(page_).arg(pageCount_), Qt::AlignRight);
    }

    // The footer comes first, since it prints the current page_ and must be drawn before the
    // device moves on. In the counting pass only page_ and y_ change.
    void newPage() {
        footer();
        if (painter_) {
            device_.newPage();
        }
        ++page_;
        y_ = 0;
        columnHeadings();
    }

    void header() {
        line(fonts_.title, texts::JournalSheetTitle.arg(sheet_.card.name));
        y_ += mm(1);
        const SiteCard& c = sheet_.card;
        const std::array<std::pair<const QString*, QString>, 5> card = {
            {{&texts::JournalSheetAddress, c.address},
             {&texts::JournalSheetCustomer, c.customer},
             {&texts::JournalSheetPhone, c.phone},
             {&texts::JournalSheetPanel, c.panelAddress},
             {&texts::JournalSheetNotes, c.notes}}};
        for (const auto& [form, value] : card) {
            // A card field of nothing but spaces takes no line, so the header's height depends on
            // the card.
            if (!value.trimmed().isEmpty()) {
                line(fonts_.body, form->arg(value.trimmed()));
            }
        }
        line(fonts_.body,
             texts::JournalSheetPrinted.arg(sheet_.madeAt.toString(QStringLiteral("dd.MM.yyyy hh:mm"))) +
                 QStringLiteral("    ") + texts::JournalSheetProgram.arg(sheet_.version));
        y_ += mm(1);
        line(fonts_.bold, chainVerdict(sheet_.chain), sheet_.chain.intact ? Qt::black : QColor(0xC0, 0, 0));
        y_ += mm(1.5);
        rule();
        y_ += mm(1.5);
    }

    // The subject column's 0 mm is replaced by the rest of the width: the others take 126 mm and
    // the six gaps 6 mm, so a line of 186 mm leaves it 54 mm.
    std::array<double, 6> columns() const {
        std::array<double, 6> w{};
        double fixed = 0;
        for (std::size_t i = 0; i < w.size(); ++i) {
            w[i] = mm(ColumnMm[i]);
            fixed += w[i] + mm(1);
        }
        w[4] = width_ - fixed;
        return w;
    }

    void cells(const QFont& font, const std::array<QString, 6>& values, double height) {
        const std::array<double, 6> w = columns();
        double x = 0;
        for (std::size_t i = 0; i < w.size(); ++i) {
            text(font, QRectF(x, y_, w[i], height), values[i]);
            x += w[i] + mm(1);
        }
    }

    // The height of the tallest cell, each measured at its own column's width. cells() takes its
    // widths from columns() too, so a text is drawn at the width it was measured for.
    double cellsHeight(const QFont& font, const std::array<QString, 6>& values) const {
        const std::array<double, 6> w = columns();
        double h = 0;
        for (std::size_t i = 0; i < w.size(); ++i) {
            h = std::max(h, textHeight(font, values[i], w[i]));
        }
        return h;
    }

    void columnHeadings() {
        const QStringList& c = texts::JournalColumns;
        // Entries 5 and 6 of the column names share one cell here, and 3 is left out, as row()
        // puts the program under the user's name.
        const std::array<QString, 6> headings = {c[0], c[1], c[2], c[4], c[5] + QStringLiteral(", ") + c[6],
                                                 c[7]};
        const double h = cellsHeight(fonts_.bold, headings);
        cells(fonts_.bold, headings, h);
        y_ += h + mm(0.8);
        rule(0.15);
        y_ += mm(0.8);
    }

    void row(const JournalEntry& e, const JournalEntry* previous) {
        QString where = e.subject;
        // With one part empty the join leaves a stray space, and with both empty nothing but a
        // space; trimming removes it, so the test below sees a truly empty text.
        const QString port = QStringList({e.port, e.device}).join(QLatin1Char(' ')).trimmed();
        if (!port.isEmpty()) {
            where += (where.isEmpty() ? QString() : QStringLiteral("\n")) + port;
        }
        QString result = resultName(e.result);
        if (!e.reason.isEmpty()) {
            result += QStringLiteral(": ") + e.reason;
        }
        const std::array<QString, 6> values = {
            QString::number(e.seq),
            e.at.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")),
            e.osUser + QLatin1Char('@') + e.host + QLatin1Char('\n') + programName(e.program),
            operationName(e.operation),
            where,
            result};
        const double h = cellsHeight(fonts_.body, values);
        // Under the row: who stored it on the server and when, why its time goes back, what it changed.
        QStringList notes;
        if (const QString receipt = serverReceiptText(e); !receipt.isEmpty()) {
            notes << receipt;
        }
        if (const QString note = previous ? outOfOrderNote(e, *previous) : QString(); !note.isEmpty()) {
            notes << note;
        }
        if (!e.changes.empty()) {
            notes << changesSummary(e.changes);
        }
        const QString changes = notes.join(QLatin1Char('\n'));
        // The notes and the seal start under the second column, past the first one's 10 mm and its
        // 1 mm gap.
        const double indent = mm(ColumnMm[0] + 1);
        const double ch =
            changes.isEmpty() ? 0 : textHeight(fonts_.small, changes, width_ - indent) + mm(0.5);
        const Seal seal{e.seq, e.digest.left(12).toUpper(), e.at};
        const QString sealText = texts::JournalSeal.arg(seal.text());
        const double sh = textHeight(fonts_.mono, sealText, width_ - indent);
        // The 1.6 mm are the gaps added to y_ below: 0.5, 0.6 and 0.5. A change to one of them
        // must be made here too, or the row could run past bottom().
        const double need = h + ch + sh + mm(1.6);
        if (y_ + need > bottom() && y_ > 0) {
            newPage();
        }
        cells(fonts_.body, values, h);
        y_ += h + mm(0.5);
        if (!changes.isEmpty()) {
            text(fonts_.small, QRectF(indent, y_, width_ - indent, ch), changes);
            y_ += ch;
        }
        text(fonts_.mono, QRectF(indent, y_, width_ - indent, sh), sealText, Qt::AlignLeft, Qt::darkGray);
        y_ += sh + mm(0.6);
        rule(0.05);
        y_ += mm(0.5);
    }

    QPagedPaintDevice& device_;
    const JournalSheet& sheet_;
    sheet::Fonts fonts_;
    double mm_;
    double width_;
    double height_;
    QPainter* painter_ = nullptr;
    int page_ = 1;
    int pageCount_ = 1;
    double y_ = 0;
};

} // namespace

// A break is told first, with the latest seal added only when there is one. An intact chain of no
// entries has its own text, since the last form needs a seal to show.
QString chainVerdict(const ChainCheck& chain) {
    if (!chain.intact) {
        QString verdict = texts::JournalBroken.arg(QString::number(chain.brokenSeq), chain.why);
        if (!chain.latest.isNull()) {
            verdict += texts::JournalSealBeforeBreak.arg(chain.latest.text());
        }
        return verdict;
    }
    if (chain.entries == 0) {
        return texts::JournalEmpty;
    }
    return texts::JournalIntact.arg(entriesWord(chain.entries), chain.latest.text());
}

int paintJournalSheet(QPagedPaintDevice& device, const JournalSheet& sheet, const JournalWalk& walk,
                      BookError* error) {
    JournalLayout layout(device, sheet);
    // The counting pass. Without a painter footer() returns at once, so the page total of 0 is
    // never printed, and a walk that fails here leaves the device unpainted.
    const int pages = layout.run(nullptr, 0, walk, error);
    if (pages == 0) {
        return 0;
    }
    QPainter painter;
    if (!painter.begin(&device)) {
        return 0;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const int painted = layout.run(&painter, pages, walk, error);
    // Ending the painter finishes the document and can fail by itself, so drawn pages alone do not
    // count as success.
    if (!painter.end()) {
        return 0;
    }
    return painted;
}

} // namespace ppkop::book
