// The ways a parameter file reaches the window besides the load's dialog: "Последние файлы", a file named
// on the command line, a file dropped on the window. Each goes through the load's own path, boxes
// included, and is refused as the load is while a read or a write waits.
#include "app/app_texts.h"
#include "app/command_line.h"
#include "app/first_paint.h"
#include "app/main_window.h"
#include "book/site_part.h"
#include "files/recent_files.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace ppkop {

namespace {

// The one local file a drag carries; empty for anything else (several files, a web address, text).
QString draggedFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) {
        return {};
    }
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile()) {
        return {};
    }
    return urls.constFirst().toLocalFile();
}

} // namespace

void TForm1::buildRecentMenu() {
    mRecent = mFile->addMenu(texts::MenuRecent);
    mRecent->setObjectName(QStringLiteral("mRecent"));
    mRecent->setToolTipsVisible(true);
    // A fixed set of items, shown as the list needs them: an item is never deleted while it is being
    // chosen (choosing one changes the list).
    for (int i = 0; i < RecentParameterFilesLimit; ++i) {
        QAction* item = mRecent->addAction(QString());
        item->setObjectName(QStringLiteral("mRecent%1").arg(i + 1));
        item->setVisible(false);
        connect(item, &QAction::triggered, this,
                [this, item] { Files->openRecentFile(item->data().toString()); });
    }
    mFile->addSeparator();
    connect(mFile, &QMenu::aboutToShow, this, &TForm1::updateRecentMenu);
}

void TForm1::updateRecentMenu() {
    const QStringList paths = recentParameterFiles();
    const QList<QAction*> items = mRecent->actions();
    for (int i = 0; i < items.size(); ++i) {
        QAction* item = items.at(i);
        const bool used = i < paths.size();
        item->setVisible(used);
        item->setData(used ? paths.at(i) : QString());
        if (!used) {
            continue;
        }
        QString name = QFileInfo(paths.at(i)).fileName();
        name.replace(QLatin1Char('&'), QStringLiteral("&&")); // not a mnemonic
        item->setText(QStringLiteral("&%1 %2").arg(QString::number(i + 1), name));
        const QString full = QDir::toNativeSeparators(paths.at(i));
        item->setToolTip(full);
        item->setStatusTip(full);
    }
    mRecent->menuAction()->setEnabled(!paths.isEmpty());
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    // While a key operation runs the menus are locked, and a drop is not offered either.
    if (draggedFile(event->mimeData()).isEmpty() || !(event->possibleActions() & Qt::CopyAction) ||
        Keys->operationRunning()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QString path = draggedFile(event->mimeData());
    if (path.isEmpty() || Keys->operationRunning() || refuseWhileExchanging()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The load may ask through a box: not while the program that dragged the file waits for the drop
    // to end.
    QTimer::singleShot(0, this, [this, path] {
        if (!Keys->operationRunning()) {
            Files->openFile(path);
        }
    });
}

void startWindow(TForm1& window, const StartOptions& options) {
    window.show();
    // The site book: a book named on the command line, or a site remembered from the last run, is
    // opened as the window comes up; otherwise when the installer first turns to the "Объекты" menu.
    if (!options.book.isEmpty()) {
        window.Sites->setBookPath(options.book);
    }
    // The file named, after the site: its load is journalled for the site the window works on. One step
    // after the other in one call: opening the book waits for its thread with events running, and a
    // load queued on its own would run in that wait, before the site is set. Both wait for the window's
    // first paint: the book's driver and the file are nothing the first picture needs.
    const QPointer<TForm1> shell(&window);
    afterFirstPaint(&window, [shell, named = !options.book.isEmpty(), file = options.file] {
        shell->Sites->start(named);
        if (shell && !file.isEmpty()) {
            shell->Files->openFile(file);
        }
    });
}

} // namespace ppkop
