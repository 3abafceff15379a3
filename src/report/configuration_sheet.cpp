/*
 * Lays a configuration out on a paged device: heading, options in two columns, drawn jumpers, then
 * the image bytes and the legend. SheetLayout goes through the whole sheet twice, first without a
 * painter to count the pages, then with one to draw, as each footer names the total. Every block
 * starts at y_ and moves it down by measured heights, and newPage() puts it back to the top. Both
 * passes must move y_ alike, so no height or page break may depend on whether a painter is set.
 */
#include "report/configuration_sheet.h"

#include "config/config_texts.h"
#include "report/report_texts.h"
#include "report/sheet_painting.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <vector>

namespace ppkop {

namespace {

using Fonts = sheet::Fonts;

// One entry of the option columns.
struct OptionEntry {
    // The kind selects the font, the spacing and where a column may be split.
    enum Kind { PageHeading, GroupHeading, Note, Option } kind = Option;
    QString caption;
    QString value;
    bool changed = false;
};

// Walks all options once for each page, so entries come out in page order however d.options is
// sorted. A page that is not shown gets a note under its heading, and any of its options marked
// visible still follow.
std::vector<OptionEntry> optionEntries(const ConfigDescription& d) {
    std::vector<OptionEntry> out;
    for (int page = 0; page < OptionPageCount; ++page) {
        out.push_back({OptionEntry::PageHeading, optionPageTitle(page), {}, false});
        if (!d.pageShown[static_cast<std::size_t>(page)]) {
            out.push_back({OptionEntry::Note, texts::SheetTransmissionNotExchanged, {}, false});
        }
        // Hidden options are skipped before the group is compared, so a group with nothing visible
        // gets no heading. Leaving a group and coming back repeats its heading: groups A, A, none,
        // A print heading A twice.
        QString group;
        for (const OptionLine& line : d.options) {
            if (line.page != page || !line.visible) {
                continue;
            }
            // The boxes of a page head the options they hold, as on the page.
            if (line.group != group) {
                group = line.group;
                if (!group.isEmpty()) {
                    out.push_back({OptionEntry::GroupHeading, group, {}, false});
                }
            }
            // An option that is not at its factory value is marked changed, which prints it bold
            // with an asterisk.
            out.push_back({OptionEntry::Option, line.caption.simplified(), line.shownText().simplified(),
                           !line.factory});
        }
    }
    return out;
}

// Keeps references to the device and the sheet, so both must outlive it. One object serves both
// passes, which gives them the same fonts and page size.
class SheetLayout {
public:
    SheetLayout(QPagedPaintDevice& device, const ConfigurationSheet& sheet)
        : device_(device), sheet_(sheet), fonts_(sheet::fonts()), mm_(device.logicalDpiY() / 25.4),
          width_(device.width()), height_(device.height()) {}

    // Lays the sheet out; paints when `painter` is set. Returns the number of pages.
    int run(QPainter* painter, int pageCount) {
        // Everything a pass changes is set anew here, so that the second pass starts exactly as
        // the first did.
        painter_ = painter;
        pageCount_ = pageCount;
        page_ = 1;
        y_ = 0;
        header();
        options();
        jumpers();
        imageAndLegend();
        // newPage() writes the footers of the earlier pages; the last page has no break after it
        // and gets its footer here.
        footer();
        return page_;
    }

private:
    double mm(double v) const { return v * mm_; }
    // The footer itself takes the lowest 4.5 mm, which leaves 2.5 mm clear above it.
    double bottom() const { return height_ - mm(7); } // room for the page number

    // Measured against the output device, so that widths come in its units and not the screen's.
    QFontMetricsF metrics(const QFont& font) const { return QFontMetricsF(font, &device_); }

    double textHeight(const QFont& font, const QString& text, double width) const {
        return sheet::textHeight(device_, font, text, width);
    }

    void text(const QFont& font, const QRectF& rect, const QString& text, int flags = Qt::AlignLeft) {
        sheet::drawText(painter_, font, rect, text, flags);
    }

    void newPage() {
        // The footer goes first: it prints page_ before the increment, and once the device has
        // moved on, nothing more can be drawn on the old page.
        footer();
        if (painter_) {
            device_.newPage();
        }
        ++page_;
        y_ = 0;
    }

    void footer() {
        if (!painter_) {
            return;
        }
        const QRectF line(0, height_ - mm(4.5), width_, mm(4.5));
        text(fonts_.small, line, sheet_.title);
        text(fonts_.small, line, texts::SheetPageNumber.arg(page_).arg(pageCount_), Qt::AlignRight);
    }

    // Draws at y_ without moving it; callers add the space below themselves.
    void rule() { sheet::drawRule(painter_, y_, width_, mm(0.25)); }

    // Each line is measured at full width before it is drawn, so a long title or file name that
    // wraps pushes down what follows.
    void header() {
        const double h = textHeight(fonts_.title, sheet_.title, width_);
        text(fonts_.title, QRectF(0, y_, width_, h), sheet_.title);
        y_ += h + mm(1);
        QStringList facts = {
            texts::SheetPrinted.arg(sheet_.madeAt.toString(QStringLiteral("dd.MM.yyyy hh:mm"))),
            texts::SheetProgram.arg(sheet_.version)};
        facts << texts::SheetVariant.arg(sheet_.description.variant);
        const QString line = facts.join(QStringLiteral("    "));
        const double lh = textHeight(fonts_.body, line, width_);
        text(fonts_.body, QRectF(0, y_, width_, lh), line);
        y_ += lh;
        if (!sheet_.fileName.isEmpty()) {
            const QString file = texts::SheetFile.arg(sheet_.fileName);
            const double fh = textHeight(fonts_.body, file, width_);
            text(fonts_.body, QRectF(0, y_, width_, fh), file);
            y_ += fh;
        }
        // The site's lines, each only when the card has it: a sheet without a site is as it was.
        QStringList site;
        if (!sheet_.siteName.isEmpty()) {
            site << texts::SheetSite.arg(sheet_.siteName);
        }
        if (!sheet_.siteAddress.isEmpty()) {
            site << texts::SheetSiteAddress.arg(sheet_.siteAddress);
        }
        if (!sheet_.siteCustomer.isEmpty()) {
            site << texts::SheetSiteCustomer.arg(sheet_.siteCustomer);
        }
        if (!sheet_.printedBy.isEmpty()) {
            site << texts::SheetPrintedBy.arg(sheet_.printedBy);
        }
        for (const QString& line : std::as_const(site)) {
            const double h = textHeight(fonts_.body, line, width_);
            text(fonts_.body, QRectF(0, y_, width_, h), line);
            y_ += h;
        }
        if (!sheet_.journalSeal.isEmpty()) {
            const double sh = textHeight(fonts_.bold, sheet_.journalSeal, width_);
            text(fonts_.bold, QRectF(0, y_, width_, sh), sheet_.journalSeal);
            y_ += sh;
        }
        y_ += mm(1.5);
        rule();
        y_ += mm(2);
    }

    // The options in two columns, balanced; a column never ends with a heading.
    void options() {
        const std::vector<OptionEntry> entries = optionEntries(sheet_.description);
        const double gap = mm(6);
        const double columnWidth = (width_ - gap) / 2;
        // Measured once and used both to balance the columns and to step down them, so the two
        // cannot disagree.
        std::vector<double> heights;
        double total = 0;
        for (const OptionEntry& e : entries) {
            heights.push_back(entryHeight(e, columnWidth));
            total += heights.back();
        }
        // The split that gives the shorter longest column.
        double best = total;
        // Holds the height of the entries before the split. With options of 10, 20, 30 and 40, the
        // splits give a longest column of 90, 70 and 60, so best becomes 60 and the last entry
        // goes to the right.
        double left = 0;
        for (std::size_t k = 1; k < entries.size(); ++k) {
            left += heights[k - 1];
            // A split straight after a page or group heading is not considered, as it would part
            // the heading from its options.
            if (entries[k - 1].kind == OptionEntry::Option || entries[k - 1].kind == OptionEntry::Note) {
                best = std::min(best, std::max(left, total - left));
            }
        }
        // The half unit keeps rounding in the sums from pushing the last entry of a column over.
        // When less than that is left on the page, the page's foot is the limit.
        double limit = std::min(best + 0.5, bottom() - y_);
        double columnTop = y_;
        double columnBottom = y_;
        int column = 0;
        double cy = y_;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            double need = heights[i];
            if (entries[i].kind != OptionEntry::Option && i + 1 < entries.size()) {
                need += heights[i + 1]; // a heading stays with what it heads
            }
            // The second test lets an entry taller than the limit stay at the top of a column;
            // moving it on would only leave that column empty.
            if (cy + need > columnTop + limit && cy > columnTop) {
                // Remembers how far down the left column reached, as the right one may end higher.
                columnBottom = std::max(columnBottom, cy);
                if (++column == 2) {
                    y_ = columnBottom;
                    newPage();
                    columnTop = y_;
                    columnBottom = y_;
                    // After a page break the balanced height no longer applies: the columns run
                    // down to the foot of the page.
                    limit = bottom() - y_;
                    column = 0;
                }
                cy = columnTop;
            }
            paintEntry(entries[i], QPointF(column * (columnWidth + gap), cy), columnWidth);
            cy += heights[i];
        }
        // Goes on below the longer column: a left one ending at 60 and a right one at 40 continue
        // from 60.
        y_ = std::max(columnBottom, cy) + mm(2);
        rule();
        y_ += mm(2);
    }

    // Mark, caption and value of an option line share the column as 3 : 55 : 42.
    struct OptionColumns {
        double mark, caption, value;
    };
    // The caption gets 56 % of what the mark leaves, and 1.5 mm is kept free before the value. A
    // column 92 mm wide splits into 3, 49.84 and 37.66 mm.
    OptionColumns optionColumns(double width) const {
        const double mark = mm(3);
        const double caption = (width - mark) * 0.56;
        return {mark, caption, width - mark - caption - mm(1.5)};
    }

    // Must use the same fonts and widths as paintEntry(), or entries would overlap or drift apart.
    double entryHeight(const OptionEntry& e, double width) const {
        switch (e.kind) {
        case OptionEntry::PageHeading:
            return textHeight(fonts_.heading, e.caption, width) + mm(2.2);
        case OptionEntry::GroupHeading:
            return textHeight(fonts_.bold, e.caption, width) + mm(1);
        case OptionEntry::Note:
            return textHeight(fonts_.small, e.caption, width) + mm(1);
        case OptionEntry::Option:
            break;
        }
        const OptionColumns c = optionColumns(width);
        // Bold text is wider and may wrap onto more lines, so a changed option is measured in bold
        // as well.
        const QFont& font = e.changed ? fonts_.bold : fonts_.body;
        return std::max(textHeight(font, e.caption, c.caption), textHeight(font, e.value, c.value)) + mm(0.7);
    }

    // The fixed box heights of 10, 20 and 30 mm do not set the spacing: options() steps down by
    // entryHeight(). The widths do matter, as they decide the wrapping.
    void paintEntry(const OptionEntry& e, QPointF at, double width) {
        switch (e.kind) {
        case OptionEntry::PageHeading: {
            const double h = textHeight(fonts_.heading, e.caption, width);
            text(fonts_.heading, QRectF(at.x(), at.y() + mm(1), width, h), e.caption);
            if (painter_) {
                painter_->setPen(QPen(Qt::black, mm(0.15)));
                // The line lies 1.2 mm plus the text height below the top; entryHeight() allows
                // 2.2 mm, so 1 mm stays free under it.
                painter_->drawLine(QPointF(at.x(), at.y() + mm(1.2) + h),
                                   QPointF(at.x() + width, at.y() + mm(1.2) + h));
            }
            return;
        }
        case OptionEntry::GroupHeading:
            text(fonts_.bold, QRectF(at.x(), at.y() + mm(0.5), width, mm(10)), e.caption);
            return;
        case OptionEntry::Note:
            text(fonts_.small, QRectF(at.x(), at.y(), width, mm(20)), e.caption);
            return;
        case OptionEntry::Option:
            break;
        }
        const OptionColumns c = optionColumns(width);
        const QFont& font = e.changed ? fonts_.bold : fonts_.body;
        if (e.changed) {
            text(fonts_.bold, QRectF(at.x(), at.y(), c.mark, mm(5)), QStringLiteral("*"));
        }
        text(font, QRectF(at.x() + c.mark, at.y(), c.caption, mm(30)), e.caption);
        // Placed from the column's right edge, so the 1.5 mm left over falls between caption and
        // value.
        text(font, QRectF(at.x() + width - c.value, at.y(), c.value, mm(30)), e.value);
    }

    // --- The jumper block ------------------------------------------------------------------------------
    static constexpr double CellHeight = 21;  // mm: group name, jumper names, two rows
    static constexpr double PairPitch = 5;    // mm between two jumpers
    static constexpr double PinPitch = 2.4;   // mm between the two pins of one jumper
    static constexpr double DigitsWidth = 11; // mm for the field's four digits

    // One jumper as two pins; an installed one wears a cap that shorts them.
    void paintJumper(QPointF centre, bool installed) {
        if (!painter_) {
            return;
        }
        const double r = mm(0.65);
        const QPointF up(centre.x(), centre.y() - mm(PinPitch / 2));
        const QPointF down(centre.x(), centre.y() + mm(PinPitch / 2));
        painter_->setPen(QPen(Qt::black, mm(0.2)));
        if (installed) {
            QPainterPath cap;
            // The cap reaches 2.2 mm up and down from the centre. The pins reach 1.2 + 0.65 = 1.85
            // mm, so it covers both, and it has to be painted before them.
            cap.addRoundedRect(QRectF(centre.x() - mm(1.2), centre.y() - mm(2.2), mm(2.4), mm(4.4)), mm(0.5),
                               mm(0.5));
            painter_->fillPath(cap, QColor(60, 60, 60));
            painter_->drawPath(cap);
            // White pins stand out on the dark cap.
            painter_->setBrush(Qt::white);
        } else {
            painter_->setBrush(Qt::NoBrush);
        }
        painter_->drawEllipse(up, r, r);
        painter_->drawEllipse(down, r, r);
        // The brush must not stay white: drawPath() would then fill the next installed jumper's
        // dark cap with it.
        painter_->setBrush(Qt::NoBrush);
    }

    // Draws one group from two neighbouring fields: `byte` 6 takes fields 12 and 13. Each field's
    // text must hold at least four characters, as they are read by position.
    void paintGroup(int byte, QPointF at) {
        text(fonts_.bold, QRectF(at.x(), at.y(), mm(45), mm(5)), texts::JumperGroups.at(byte));
        const double namesY = at.y() + mm(4);
        const double pairsX = at.x() + mm(DigitsWidth) + mm(PairPitch / 2);
        auto pairX = [&](int jumper) { // jumper 0..4; П5 stands apart
            // From the group's left edge the first jumper is centred at 11 + 2.5 = 13.5 mm, the
            // fourth at 28.5 mm and the fifth, with its extra 2 mm, at 35.5 mm.
            return pairsX + mm(PairPitch) * jumper + (jumper == 4 ? mm(2) : 0);
        };
        for (int j = 0; j < 5; ++j) {
            text(fonts_.small, QRectF(pairX(j) - mm(2.5), namesY, mm(5), mm(3.5)),
                 texts::JumperName.arg(j + 1), Qt::AlignHCenter);
        }
        for (int row = 0; row < 2; ++row) {
            const int field = 2 * byte + row;
            const QString digits = sheet_.description.jumperFields[static_cast<std::size_t>(field)];
            // The rows start 7.5 and 14 mm below the group's top, under its name and the jumper
            // names.
            const double rowY = namesY + mm(3.5) + mm(6.5) * row;
            text(fonts_.mono, QRectF(at.x(), rowY + mm(1.3), mm(DigitsWidth), mm(4)), digits);
            const double centreY = rowY + mm(3);
            for (int j = 0; j < 4; ++j) {
                // A '1' is an installed jumper: "0110" puts caps on the second and third.
                paintJumper(QPointF(pairX(j), centreY), digits.at(j) == QLatin1Char('1'));
            }
            paintJumper(QPointF(pairX(4), centreY), row == 1); // П5: removed above, installed below
        }
        if (painter_) {
            painter_->setPen(QPen(Qt::gray, mm(0.15), Qt::DotLine));
            // Halfway between the fourth and fifth jumpers, 32 mm from the group's left edge.
            const double x = (pairX(3) + pairX(4)) / 2;
            painter_->drawLine(QPointF(x, namesY + mm(3.5)), QPointF(x, namesY + mm(16)));
        }
    }

    void jumpers() {
        const double explanationHeight = textHeight(fonts_.body, texts::SheetJumpersExplained, width_);
        // The block is kept on one page, so its height is estimated before anything is drawn: 6 mm
        // for the heading, 6 for the legend and two rows of 21 make 54 mm, plus the explanation.
        const double needed = mm(6) + explanationHeight + mm(6) + 2 * mm(CellHeight);
        if (y_ + needed > bottom()) {
            newPage();
        }
        const double h = textHeight(fonts_.heading, texts::SheetJumpers, width_);
        text(fonts_.heading, QRectF(0, y_, width_, h), texts::SheetJumpers);
        y_ += h + mm(1);
        text(fonts_.body, QRectF(0, y_, width_, explanationHeight), texts::SheetJumpersExplained);
        y_ += explanationHeight + mm(1);

        // The legend: the two states of a jumper.
        double x = 0;
        const double legendY = y_ + mm(2.5);
        for (bool installed : {true, false}) {
            paintJumper(QPointF(x + mm(1.5), legendY), installed);
            const QString label = installed ? texts::SheetInstalled : texts::SheetRemoved;
            text(fonts_.body, QRectF(x + mm(4), legendY - mm(1.8), mm(40), mm(4)), label);
            // The next sample starts after the measured label, so a longer text in either state
            // does not run into it.
            x += mm(4) + metrics(fonts_.body).horizontalAdvance(label) + mm(8);
        }
        y_ += mm(6);

        // As the jumper view has them: general, additional and transmission groups, then the loops.
        const double cell = width_ / 4;
        // These are the values paintGroup() takes as `byte`. With 2 to 5 in the row below, each
        // group from 0 to 6 is drawn once, and the fourth place in this row stays empty.
        const std::array<int, 3> top = {0, 1, 6};
        for (std::size_t i = 0; i < top.size(); ++i) {
            paintGroup(top[i], QPointF(cell * static_cast<double>(i), y_));
        }
        y_ += mm(CellHeight);
        for (int loop = 0; loop < 4; ++loop) {
            paintGroup(2 + loop, QPointF(cell * loop, y_));
        }
        y_ += mm(CellHeight) + mm(1);
        rule();
        y_ += mm(2);
    }

    void imageAndLegend() {
        QStringList bytes;
        for (std::uint8_t b : sheet_.description.image) {
            // Two digits with a leading zero, so that 10 prints as 0A.
            bytes << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        }
        const QString image = texts::SheetImage.arg(bytes.join(QLatin1Char(' ')));
        const double ih = textHeight(fonts_.monoBold, image, width_);
        const double lh = textHeight(fonts_.body, texts::SheetChangedLegend, width_);
        // The image and the legend are measured together and move to a new page together.
        if (y_ + ih + lh + mm(1) > bottom()) {
            newPage();
        }
        text(fonts_.monoBold, QRectF(0, y_, width_, ih), image);
        y_ += ih + mm(1);
        text(fonts_.body, QRectF(0, y_, width_, lh), texts::SheetChangedLegend);
        y_ += lh;
    }

    QPagedPaintDevice& device_;
    const ConfigurationSheet& sheet_;
    Fonts fonts_;
    // Device units in a millimetre, used for both directions: at 1200 dpi about 47.2.
    double mm_;
    double width_;
    double height_;
    // Null during the counting pass; code that draws with it directly has to check first.
    QPainter* painter_ = nullptr;
    int page_ = 1;
    int pageCount_ = 1;
    // Top of the next block, in device units from the top of the page.
    double y_ = 0;
};

} // namespace

// The three texts go in through a single arg() call, so a percent sign and digit within a site's
// name are not taken for a placeholder, as they could be in a chain of calls.
QString journalSealLine(const QString& siteName, const QString& seal, const QDateTime& at) {
    return texts::SheetJournalSeal.arg(siteName, seal, at.toString(QStringLiteral("dd.MM.yyyy hh:mm")));
}

// Returns the number of pages, or 0 when painting could not start or finish.
int paintConfigurationSheet(QPagedPaintDevice& device, const ConfigurationSheet& sheet) {
    SheetLayout layout(device, sheet);
    // The page count of 0 is never printed, as footer() returns at once without a painter.
    const int pages = layout.run(nullptr, 0);
    QPainter painter;
    if (!painter.begin(&device)) {
        return 0;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // Needs the count from the first pass for the footers, from page one on.
    layout.run(&painter, pages);
    // Ending writes what is still buffered (a PDF's last page and trailer): a failure there is a failure.
    if (!painter.end()) {
        return 0;
    }
    return pages;
}

} // namespace ppkop
