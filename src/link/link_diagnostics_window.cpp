/*
 * Shows the serial ports, the link's figures and its trace on three tabs, kept current by two
 * timers that run only while the window is shown. A port scan replaces reports_, which fills the
 * table and also serves the text under it. Figures and trace are read from the session and its
 * monitor. traceShownSeq_ and traceShownTotal_ remember how far the trace view has got, so a
 * refresh adds only what is new. Saving formats the monitor's trace afresh and does not read the
 * view.
 */
#include "link/link_diagnostics_window.h"

#include "common/safe_save.h"
#include "link/link_session.h"
#include "link/link_texts.h"
#include "ui/message_box.h"
#include "ui/close_keys.h"
#include "ui/mnemonics.h"
#include "ui/screen_fit.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace ppkop {

namespace {

// A new adapter shows within this long while the window is shown.
constexpr int PortScanMs = 2000;
// Figures and trace are refreshed four times a second, eight times as often as the ports are
// listed.
constexpr int LinkRefreshMs = 250;

} // namespace

// The window keeps the plain pointer and uses it without a null check, so the session must exist
// whenever the window refreshes or a button is pressed. The timers are children of the window and
// go with it.
LinkDiagnosticsWindow::LinkDiagnosticsWindow(LinkSession* link, QWidget* parent)
    : QWidget(parent, Qt::Window), link_(link), portTimer_(new QTimer(this)), linkTimer_(new QTimer(this)) {
    setObjectName(QStringLiteral("LinkDiagnostics"));
    setWindowTitle(texts::DiagTitle);
    setAccessibleName(texts::DiagTitle);
    closeWithKeys(this);
    auto* column = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    column->addWidget(tabs);

    // Ports.
    auto* ports = new QWidget(tabs);
    auto* portColumn = new QVBoxLayout(ports);
    // The seven columns must match, in number and order, the cells that refreshPorts() puts in
    // each row.
    portTable = new QTableWidget(0, 7, ports);
    portTable->setObjectName(QStringLiteral("portTable"));
    portTable->setHorizontalHeaderLabels(texts::DiagPortColumns);
    portTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are read, not edited: the arrows move through them and Tab goes on to the next control.
    portTable->setTabKeyNavigation(false);
    portTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One whole row at a time, because portDetails describes a single port.
    portTable->setSelectionMode(QAbstractItemView::SingleSelection);
    portTable->verticalHeader()->hide();
    portTable->horizontalHeader()->setStretchLastSection(true);
    portDetails = new QLabel(ports);
    portDetails->setObjectName(QStringLiteral("portDetails"));
    portDetails->setWordWrap(true);
    portDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
    checkButton = new QPushButton(texts::DiagCheckPorts, ports);
    checkButton->setObjectName(QStringLiteral("checkButton"));
    checkButton->setToolTip(texts::DiagCheckPortsHint);
    auto* portButtons = new QHBoxLayout;
    portButtons->addStretch(1);
    portButtons->addWidget(checkButton);
    portColumn->addWidget(portTable, 1);
    portColumn->addWidget(portDetails);
    portColumn->addLayout(portButtons);
    tabs->addTab(ports, texts::DiagPortsTab);

    // The link.
    auto* figures = new QWidget(tabs);
    auto* figureColumn = new QVBoxLayout(figures);
    linkFigures = new QLabel(figures);
    linkFigures->setObjectName(QStringLiteral("linkFigures"));
    // The format is fixed, so the label does not have to guess whether the text from refreshLink()
    // is markup.
    linkFigures->setTextFormat(Qt::RichText);
    linkFigures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    linkFigures->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The figures are a table of long lines (a device's path, a reason): on a small screen they scroll
    // rather than widen the window past it.
    auto* figureScroller = new QScrollArea(figures);
    figureScroller->setFrameShape(QFrame::NoFrame);
    figureScroller->setWidgetResizable(true);
    figureScroller->setWidget(linkFigures);
    figureColumn->addWidget(figureScroller, 1);
    tabs->addTab(figures, texts::DiagLinkTab);

    // The trace.
    auto* trace = new QWidget(tabs);
    auto* traceColumn = new QVBoxLayout(trace);
    traceView = new QPlainTextEdit(trace);
    traceView->setObjectName(QStringLiteral("traceView"));
    traceView->setReadOnly(true);
    traceView->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Past this many blocks the view drops its oldest lines, so a long session does not make it
    // grow without end.
    traceView->setMaximumBlockCount(LinkMonitor::TraceCapacity);
    traceView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    pauseButton = new QPushButton(texts::DiagPause, trace);
    pauseButton->setObjectName(QStringLiteral("pauseButton"));
    pauseButton->setCheckable(true);
    clearButton = new QPushButton(texts::DiagClear, trace);
    clearButton->setObjectName(QStringLiteral("clearButton"));
    saveButton = new QPushButton(texts::DiagSave, trace);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    auto* traceButtons = new QHBoxLayout;
    traceButtons->addWidget(pauseButton);
    traceButtons->addWidget(clearButton);
    traceButtons->addStretch(1);
    traceButtons->addWidget(saveButton);
    traceColumn->addWidget(traceView, 1);
    traceColumn->addLayout(traceButtons);
    tabs->addTab(trace, texts::DiagTraceTab);

    portTimer_->setInterval(PortScanMs);
    linkTimer_->setInterval(LinkRefreshMs);
    connect(portTimer_, &QTimer::timeout, this, [this] { refreshPorts(PortProbe::Look); });
    connect(linkTimer_, &QTimer::timeout, this, [this] {
        refreshLink();
        refreshTrace();
    });
    // LookAndOpen is requested only here, by a press of the button; the timer and showEvent() pass
    // Look.
    connect(checkButton, &QPushButton::clicked, this, [this] { refreshPorts(PortProbe::LookAndOpen); });
    connect(pauseButton, &QPushButton::toggled, this, [this](bool paused) {
        link_->monitor().setTracePaused(paused);
        refreshTrace(); // what came before the pause, and nothing after it
        pauseButton->setText(paused ? texts::DiagResume : texts::DiagPause);
    });
    connect(clearButton, &QPushButton::clicked, this, [this] {
        link_->monitor().clearTrace();
        traceView->clear();
        // Marks everything up to now as shown, so the next refresh starts with events that come
        // after the clearing.
        traceShownSeq_ = link_->monitor().lastSeq();
    });
    connect(saveButton, &QPushButton::clicked, this, &LinkDiagnosticsWindow::saveTraceAs);
    connect(portTable, &QTableWidget::currentCellChanged, this, [this](int row) {
        // The row is -1 when no cell is current; the details then keep their text.
        if (row >= 0 && row < reports_.size()) {
            portDetails->setText(reports_.at(row).device + QStringLiteral(": ") +
                                 describeVerdict(reports_.at(row).verdict));
        }
    });
    fitWhenShown(this, QSize(820, 460));
    keepMnemonics(this);
}

// Refreshes at once, as the first timer ticks come only after 250 ms and 2 s and old contents
// would stay on view until then.
void LinkDiagnosticsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshPorts(PortProbe::Look);
    refreshLink();
    refreshTrace();
    portTimer_->start();
    linkTimer_->start();
}

// A hidden window does no scanning or redrawing. Trace events that arrive meanwhile are added at
// the next showing, as far as the monitor still holds them.
void LinkDiagnosticsWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    portTimer_->stop();
    linkTimer_->stop();
}

void LinkDiagnosticsWindow::refreshPorts(PortProbe probe) {
    if (refreshingPorts_) {
        return; // the check under way shows the list when it is done
    }
    // The selection is remembered by device name, not by row, since rows shift when ports come and
    // go: a port in row 0 may be in row 1 after another is listed before it.
    const QString selected = portTable->currentRow() >= 0 && portTable->currentRow() < reports_.size()
                                 ? reports_.at(portTable->currentRow()).device
                                 : QString();
    // If events are handled during listPorts(), a timer tick or a button press can call this
    // method again, and the window can even be deleted. The flag turns the second call away; the
    // QPointer tells whether members may still be touched.
    refreshingPorts_ = true;
    const QPointer<LinkDiagnosticsWindow> self(this);
    QList<PortReport> reports = listPorts(link_->ports(), probe, link_->openDevice());
    if (!self) {
        return;
    }
    refreshingPorts_ = false;
    // Replaced before the table is touched: changing the rows can emit currentCellChanged, whose
    // handler looks up its row in reports_.
    reports_ = std::move(reports);
    portTable->setRowCount(static_cast<int>(reports_.size()));
    QString problems;
    int selectRow = -1;
    for (int row = 0; row < reports_.size(); ++row) {
        const PortReport& r = reports_.at(row);
        const QStringList cells = {r.device,
                                   r.description,
                                   r.manufacturer,
                                   r.vidPid,
                                   r.serialNumber,
                                   comNumbersText(r.comNumbers),
                                   describeVerdict(r.verdict)};
        for (int col = 0; col < cells.size(); ++col) {
            // setRowCount() keeps the items of rows that remain, so they are reused and only new
            // rows need items. The table takes ownership of those passed to setItem().
            auto* item = portTable->item(row, col);
            if (!item) {
                item = new QTableWidgetItem;
                portTable->setItem(row, col, item);
            }
            item->setText(cells.at(col));
            item->setToolTip(cells.at(col));
        }
        if (r.device == selected) {
            selectRow = row;
        }
        // Only the first port without permission is kept, to be shown when no row is selected
        // again.
        if (r.verdict.kind == PortVerdictKind::NoPermission && problems.isEmpty()) {
            problems = r.device + QStringLiteral(": ") + describeVerdict(r.verdict);
        }
    }
    portTable->resizeColumnsToContents();
    if (selectRow >= 0) {
        portTable->setCurrentCell(selectRow, 0);
        // Set explicitly because setCurrentCell() emits no signal when the cell is already
        // current, although the port's verdict may have changed.
        portDetails->setText(reports_.at(selectRow).device + QStringLiteral(": ") +
                             describeVerdict(reports_.at(selectRow).verdict));
    } else {
        // With ports listed and no permission problem, the text is empty and clears the label.
        portDetails->setText(reports_.isEmpty() ? texts::DiagNoPorts : problems);
    }
}

// Both the link tab and the saved file take their figures from here, so they have the same rows in
// the same order.
QList<std::pair<QString, QString>> LinkDiagnosticsWindow::figureRows() const {
    QList<std::pair<QString, QString>> rows = {
        {texts::DiagPort, link_->portOpen()
                              ? link_->openPortName() + QStringLiteral(" → ") + link_->openDevice()
                              : texts::LinkPortClosed},
    };
    rows += linkFigureRows(link_->monitor(), link_->DeviceVariant,
                           WatchdogState{link_->LinkWatch, link_->LinkWatchTicks});
    return rows;
}

void LinkDiagnosticsWindow::refreshLink() {
    QString html = QStringLiteral("<table cellspacing=\"4\">");
    for (const auto& [name, value] : figureRows()) {
        // Escaping keeps a "<" or "&" in a value from being read as markup. The two-argument arg()
        // fills both places in one pass, so a "%2" inside the name is not replaced by the value.
        html += QStringLiteral("<tr><td>%1</td><td><b>%2</b></td></tr>")
                    .arg(name.toHtmlEscaped(), value.toHtmlEscaped());
    }
    linkFigures->setText(html + QStringLiteral("</table>"));
}

// Events are told apart by their sequence number: with 40 shown and 43 the latest, 41 to 43 are
// appended.
void LinkDiagnosticsWindow::refreshTrace() {
    const LinkMonitor& m = link_->monitor();
    // The last line shown, when its event is a run of garbage that has grown since (still open, or
    // ended by the events after it), is redone in place: the view holds each event once, as a saved
    // trace would now.
    const TraceEntry* shownLast = m.traceEntry(traceShownSeq_);
    // After a clear the document is empty, so there is no last line to redo. The entry is null
    // when the monitor has none for that number.
    const bool lastGrew =
        shownLast && shownLast->total != traceShownTotal_ && !traceView->document()->isEmpty();
    if (m.lastSeq() == traceShownSeq_ && !lastGrew) {
        // Leaving early spares the view a needless change.
        return;
    }
    if (lastGrew) {
        // The cursor starts at the beginning of the last block and selects to its end, so
        // insertText() replaces the line. This relies on each event being formatted as exactly one
        // line.
        QTextCursor line(traceView->document()->lastBlock());
        line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        line.insertText(formatTraceEntry(*shownLast));
    }
    QString lines;
    for (int i = 0; i < m.traceSize(); ++i) {
        const TraceEntry& e = m.traceAt(i);
        if (e.seq > traceShownSeq_) {
            lines += formatTraceEntry(e) + QLatin1Char('\n');
        }
    }
    // Moved on only after the loop, which still compares with the old number.
    traceShownSeq_ = m.lastSeq();
    const TraceEntry* last = m.traceEntry(traceShownSeq_);
    // The total of the newest event is what the next refresh compares with to see whether that
    // event has grown.
    traceShownTotal_ = last ? last->total : 0;
    if (!lines.isEmpty()) {
        // appendPlainText() starts a new block itself. A line break left at the end would add an
        // empty last block, and a grown event would then be rewritten there instead of in its own
        // line.
        lines.chop(1);
        traceView->appendPlainText(lines);
    }
}

// Writes a title with the local time, the figures as "name: value" lines and the monitor's trace,
// all in UTF-8. The result is the message of saveFileReplacing(), which the caller takes as
// success when empty.
QString LinkDiagnosticsWindow::saveTrace(const QString& path) const {
    QString text = texts::DiagTitle + QLatin1Char(' ') + QDateTime::currentDateTime().toString(Qt::ISODate) +
                   QStringLiteral("\n\n");
    for (const auto& [name, value] : figureRows()) {
        text += name + QStringLiteral(": ") + value + QLatin1Char('\n');
    }
    text += QLatin1Char('\n') + formatTrace(link_->monitor());
    return saveFileReplacing(path, text.toUtf8());
}

void LinkDiagnosticsWindow::saveTraceAs() {
    const QString path = QFileDialog::getSaveFileName(this, texts::DiagSave, texts::DiagDefaultFileName,
                                                      texts::DiagFileFilter, nullptr,
                                                      QFileDialog::DontUseNativeDialog); // F1 reaches it
    // The path is empty when the file dialog was cancelled.
    if (path.isEmpty()) {
        return;
    }
    const QString error = saveTrace(path);
    if (!error.isEmpty()) {
        showErrorBox(this, texts::DiagSaveFailed.arg(path, error));
    }
}

} // namespace ppkop
