#pragma once

#include "link/port_check.h"

#include <QWidget>
#include <cstdint>
#include <utility>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace ppkop {

class LinkSession;

// "Диагностика связи": the serial ports of the system and whether they can be opened, the link's
// figures while it runs, and the trace of its latest events. Not modal: it may stay open while the
// link runs. It only reads the session; the ports it checks it opens at most for a moment, and never
// the one the link holds.
class LinkDiagnosticsWindow : public QWidget {
    Q_OBJECT
public:
    explicit LinkDiagnosticsWindow(LinkSession* link, QWidget* parent = nullptr);

    // Re-reads the port list: `probe` LookAndOpen lets the driver of each free port have its say, and
    // connects to each network port (events run meanwhile, a few seconds at most for each).
    void refreshPorts(PortProbe probe = PortProbe::Look);
    void refreshLink();
    void refreshTrace();
    // Writes the trace and the figures to `path` through a temporary file; the error, or empty.
    QString saveTrace(const QString& path) const;

    QTabWidget* tabs = nullptr;
    QTableWidget* portTable = nullptr;
    QLabel* portDetails = nullptr;
    QPushButton* checkButton = nullptr;
    QLabel* linkFigures = nullptr;
    QPlainTextEdit* traceView = nullptr;
    QPushButton* pauseButton = nullptr;
    QPushButton* clearButton = nullptr;
    QPushButton* saveButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void saveTraceAs();
    // The link's figures, a name and a value a line.
    QList<std::pair<QString, QString>> figureRows() const;

    LinkSession* link_;
    QTimer* portTimer_;
    QTimer* linkTimer_;
    QList<PortReport> reports_;
    bool refreshingPorts_ = false; // a network port's check lets the periodic look fire meanwhile
    // The latest event the trace view shows, on its last line, and the bytes it covered then: a run of
    // garbage goes on growing in the same entry after it is shown.
    std::int64_t traceShownSeq_ = 0;
    int traceShownTotal_ = 0;
};

} // namespace ppkop
