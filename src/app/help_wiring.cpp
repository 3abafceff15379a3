// The user guide in the window: the menu item and F1, which opens the section about what is in front.
#include "app/help_window.h"
#include "app/main_window.h"
#include "book/journal_window.h"
#include "book/site_dialogs.h"
#include "link/link_diagnostics_window.h"
#include "report/compare_dialog.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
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
        qobject_cast<const SiteCardDialog*>(window) || qobject_cast<const BookLocationDialog*>(window)) {
        return QStringLiteral("sites.md");
    }
    if (qobject_cast<const CompareDialog*>(window)) {
        return QStringLiteral("compare-print.md");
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
