/*
 * Shows in a read-only table where two configurations differ, or states that they are equal. The
 * constructor does it all: compareConfigurations() yields the differing options and the indexes of
 * the differing jumper fields, and these set the summary, the number of rows and then their
 * content, options first. The comparison is made once, so later changes to either description do
 * not reach an open dialog.
 */
#include "report/compare_dialog.h"

#include "config/config_texts.h"
#include "report/report_texts.h"
#include "ui/mnemonics.h"
#include "ui/screen_fit.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ppkop {

namespace {

// simplified() turns line breaks and runs of spaces in a caption into single spaces, so that it
// reads as one line. Group "A" with caption "B" gives "A / B".
QString optionName(const OptionLine& line) {
    const QString caption = line.caption.simplified();
    return line.group.isEmpty() ? caption : line.group + QStringLiteral(" / ") + caption;
}

} // namespace

CompareDialog::CompareDialog(const ConfigDescription& here, const ConfigDescription& there,
                             const QString& thereColumn, const QStringList& about, QWidget* parent)
    : QDialog(parent) {
    const ConfigComparison comparison = compareConfigurations(here, there);
    setObjectName(QStringLiteral("CompareDialog"));
    setWindowTitle(texts::CompareCaption);
    setAccessibleName(texts::CompareCaption);
    auto* column = new QVBoxLayout(this);

    auto* aboutLabel = new QLabel(about.join(QLatin1Char('\n')), this);
    aboutLabel->setObjectName(QStringLiteral("CompareAbout"));
    aboutLabel->setWordWrap(true);
    aboutLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(aboutLabel);

    Summary = new QLabel(this);
    Summary->setObjectName(QStringLiteral("CompareSummary"));
    QFont bold = Summary->font();
    bold.setBold(true);
    Summary->setFont(bold);
    // Each arg() fills the lowest-numbered placeholder left, so the options' count goes in first
    // and the fields' count second.
    Summary->setText(
        comparison.equal()
            ? texts::CompareEqual
            : texts::CompareDifferences.arg(comparison.options.size()).arg(comparison.fields.size()));
    column->addWidget(Summary);

    // The row count comes from the same two lists the loops below walk, as setItem() does not add
    // rows: 3 options and 2 fields make 5 rows.
    Table = new QTableWidget(static_cast<int>(comparison.options.size() + comparison.fields.size()), 4, this);
    Table->setObjectName(QStringLiteral("CompareTable"));
    Table->setAccessibleName(texts::CompareTableName);
    Table->setHorizontalHeaderLabels(
        {texts::ComparePageColumn, texts::CompareOptionColumn, texts::CompareHereColumn, thereColumn});
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are read, not edited: the arrows move through them and Tab goes on to the next control.
    Table->setTabKeyNavigation(false);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setWordWrap(true);
    Table->verticalHeader()->hide();
    int row = 0;
    // Fills the current row and moves on to the next, so the order of the calls is the order of
    // the rows. The tooltip keeps the whole text readable when a column is made narrow. The table
    // owns the items.
    const auto put = [&](const QString& page, const QString& option, const QString& here,
                         const QString& there) {
        const QStringList cells = {page, option, here, there};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            item->setToolTip(cells.at(c));
            Table->setItem(row, c, item);
        }
        ++row;
    };
    for (const OptionDifference& d : comparison.options) {
        // Page and name are taken from this side alone; the other side supplies only its value.
        put(optionPageTitle(d.here.page), optionName(d.here), d.here.shownText().simplified(),
            d.there.shownText().simplified());
    }
    for (const int field : comparison.fields) {
        put(texts::CompareJumperPage, jumperFieldName(field),
            here.jumperFields[static_cast<std::size_t>(field)],
            there.jumperFields[static_cast<std::size_t>(field)]);
    }
    Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->resizeColumnsToContents();
    // Rows come after columns: with word wrap on, a row's height depends on the column widths.
    Table->resizeRowsToContents();
    // The table is built even when nothing differs, so the public pointer is valid in both cases.
    Table->setVisible(!comparison.equal());
    column->addWidget(Table, 1);

    auto* buttons = new QDialogButtonBox(this);
    // RejectRole makes the button box emit rejected(), which is connected to reject() below.
    QPushButton* close = buttons->addButton(texts::CompareClose, QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("CompareClose"));
    close->setAccessibleName(texts::CompareClose);
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    fitWhenShown(this, comparison.equal() ? QSize(520, 160) : QSize(900, 480));
    keepMnemonics(this);
}

} // namespace ppkop
