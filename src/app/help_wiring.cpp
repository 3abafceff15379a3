// The user guide in the window: the menu item and F1, which opens the section about what is in front.
#include "app/about_dialog.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "app/port_list_dialog.h"
#include "book/journal_window.h"
#include "book/site_dialogs.h"
#include "link/connection_lost_dialog.h"
#include "link/link_diagnostics_window.h"
#include "report/compare_dialog.h"
#include "verify/verify_window.h"

#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QPrintPreviewDialog>
#include <QTabWidget>

namespace ppkop {

void TForm1::showGuide(const QString& section) {
    if (!Help) {
        const QStringList looked = guideFolders();
        Help = new HelpWindow(findGuideFolder(looked), looked, this);
    }
    // A modal dialog in front blocks every window but the ones it opens itself.
    const QWidget* modal = QApplication::activeModalWidget();
    Help->present(section, modal && modal != Help);
}

QString TForm1::guideSectionFor(const QWidget* window) const {
    if (window == this) {
        if (JumperViewShown && shown(Editor->Panel1)) {
            return QStringLiteral("jumpers.md");
        }
        if (shown(PageControl1)) {
            return PageControl1->currentWidget() == TabSheet3 ? QStringLiteral("keys.md")
                                                              : QStringLiteral("options.md");
        }
        return QStringLiteral("connection.md"); // the notice, or nothing yet
    }
    if (qobject_cast<const LinkDiagnosticsWindow*>(window)) {
        return QStringLiteral("link.md");
    }
    if (qobject_cast<const book::JournalWindow*>(window) || qobject_cast<const SiteChooserDialog*>(window) ||
        qobject_cast<const SiteCardDialog*>(window) || qobject_cast<const BookLocationDialog*>(window) ||
        qobject_cast<const verify::VerifyWindow*>(window)) {
        return QStringLiteral("sites.md");
    }
    if (qobject_cast<const CompareDialog*>(window) || qobject_cast<const QPrintPreviewDialog*>(window)) {
        return QStringLiteral("compare-print.md");
    }
    if (qobject_cast<const PortListDialog*>(window)) {
        return QStringLiteral("connection.md");
    }
    if (qobject_cast<const TForm2*>(window)) {
        return QStringLiteral("link.md"); // what to check, step by step, when the panel does not answer
    }
    if (qobject_cast<const TAboutDlg*>(window)) {
        return QStringLiteral("index.md");
    }
    if (const auto* files = qobject_cast<const QFileDialog*>(window)) {
        // A file dialog is about what it chooses a file for: the parameter files, the sheet's PDF, or
        // whatever the window that opened it does (the journal's exports, the book's file).
        const QString name = files->objectName();
        if (name == QLatin1String("OpenDialog1") || name == QLatin1String("SaveDialog1")) {
            return QStringLiteral("files.md");
        }
        const QWidget* opener = files->parentWidget() ? files->parentWidget()->window() : nullptr;
        if (opener == this) {
            return QStringLiteral("compare-print.md"); // the sheet's PDF is the one file the window asks for
        }
        return opener ? guideSectionFor(opener) : QString();
    }
    return {};
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return QMainWindow::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) {
        return QMainWindow::eventFilter(watched, event);
    }
    // Only this window and the windows it owns: another main window answers for its own.
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    const QWidget* owner = window;
    while (owner && owner != this) {
        owner = owner->parentWidget();
    }
    const QString section = owner ? guideSectionFor(window) : QString();
    if (section.isEmpty()) {
        return QMainWindow::eventFilter(watched, event);
    }
    showGuide(section);
    return true;
}

} // namespace ppkop
