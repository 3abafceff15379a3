#pragma once

#include "book/book_writer.h"
#include "book/site_book.h"
#include "config/image.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace ppkop {

struct ConfigurationSheet;

namespace book {
class JournalWindow;
}

// The window's part of the site book: which book, which site is current (remembered between runs by
// name), the "Объекты" menu's commands with their dialogs, and the journal entries the window hands
// over while a site is current. The book is written and read through a BookWriter only, so that the GUI
// thread (and the link's tick on it) never waits on the disk. Without a current site nothing reaches the
// book; without a usable book the program goes on as it would without one.
class SitePart : public QObject {
    Q_OBJECT
public:
    // Dialogs and boxes belong to `window`. The book is PPKOP_BOOK's, else the one chosen with
    // "Книга объектов…" in an earlier run, else `defaultBookPath()`, until setBookPath().
    explicit SitePart(QWidget* window);
    ~SitePart() override;

    // For this run (the command line's --book): nothing is remembered.
    void setBookPath(const QString& path);
    QString bookPath() const { return path_; }
    // At start: a book named on the command line, or a site remembered from the last run, opens the
    // book now (telling the installer when it cannot be used) and makes the remembered site current.
    // A team book whose server cannot be reached looks the site up in its local copy; a site the copy
    // does not have yet stays remembered and is made current once the server answers.
    void start(bool bookNamed);

    // "Книга объектов…": a book file or a server, remembered for the next runs. The book chosen is
    // opened at once; the current site stays current if the new book has it.
    void chooseBook();
    // The same without the dialog.
    void changeBook(const QString& location);
    // A team book's state as last heard (team false for a book file or no book open).
    book::TeamState teamState() const;

    // The book, opened on first use; false (the installer told why) when it cannot be used.
    bool openBook();
    bool bookOpen() const { return writer_ && writer_->isOpen(); }
    const std::optional<book::SiteCard>& site() const { return site_; }

    // The menu's commands.
    void chooseSite(); // "Выбрать объект…"
    void newSite();    // "Новый объект…"
    void editCard();   // "Карточка объекта…"
    // "Журнал объекта…": the current site's journal window (one per site, raised when open already;
    // closed when another site, or none, becomes current).
    void openJournalWindow();
    // The journal window of any site of the book, at its entry `seq` (0: at its newest), the current
    // site's or not.
    void openJournalAt(qint64 siteId, qint64 seq);
    // "Проверка объектов…": the window that checks the book's sites' panels, one at a time (raised when
    // open), made by `makeVerifyWindow` with the book's writer: the check is not the book's own folder's.
    void openVerifyWindow();
    std::function<QWidget*(book::BookWriter& writer)> makeVerifyWindow;
    QWidget* verifyWindow() const { return verifyWindow_; }
    // The configuration sheet's site lines: the current site's card, who prints (user@host, as the
    // journal records it) and the journal's latest seal; the sheet is left as it is without a site or a
    // book, and without the seal line while the journal has no entry.
    void fillSheet(ConfigurationSheet& sheet);
    // "Сохранить конфигурацию в объекте": asks for a title and stores `image` as one by hand.
    void storeConfiguration(const ImageBytes& image, int variant);
    void deselect(); // "Без объекта"

    // Makes the site of that name current (none for an empty name); false when the book has no such site
    // or cannot be used.
    bool selectSite(const QString& name);

    // Hands the record over for the current site (its site is filled in here); nothing without one.
    void journal(book::BookRecord record);
    // The same for a read's or a write's record whose images are the panel's: the book gives a read the
    // site's last recorded panel image as its before, and journals a panel found changed outside the
    // journal (BookWriter::submitPanel).
    void journalPanel(book::BookRecord record);
    // The current site's latest saved key holders.
    std::optional<UserTable> savedKeyHolders();
    // Lets what was handed over be stored, at most `ms`.
    bool waitForIdle(int ms);
    // The window is closing: what was handed over is stored or kept in the outbox within `ms`, a server
    // that does not answer given up, and nothing of the book runs an event loop from now on.
    bool finish(int ms);

    book::BookWriter* writer() const { return writer_; }

    // --- The "Объекты" menu ----------------------------------------------------------------------
    // Makes the menu (owned by `parent`) with its commands wired to this part's; "Сохранить
    // конфигурацию в объекте" is left to the window, which has the editor's image.
    QMenu* buildMenu(QWidget* parent);
    // The commands that need a site are on with one; another site, or none, or another book is not
    // chosen while the window is `busy` with an operation whose end would be journalled for the site.
    void updateMenu(bool busy);
    QMenu* mSites = nullptr;
    QAction* mSiteChoose = nullptr;
    QAction* mSiteNew = nullptr;
    QAction* mSiteCard = nullptr;
    QAction* mSiteJournal = nullptr;
    QAction* mSiteVerify = nullptr; // "Проверка объектов…"
    QAction* mSiteStore = nullptr;
    QAction* mSiteNone = nullptr;
    QAction* mSiteBook = nullptr; // "Книга объектов…"

Q_SIGNALS:
    // The current site has changed (chosen, deselected, or its card renamed).
    void siteChanged();
    // Another book, or the team book's server state or outbox changed.
    void bookStateChanged();
    // The journal window asks for a stored configuration in the editor, or beside it.
    void openInEditor(const ppkop::ImageBytes& image, int variant, const QString& title);
    void compareWithEditor(const ppkop::ImageBytes& image, int variant, const QString& title);

private:
    void setSite(std::optional<book::SiteCard> site);
    void remember();
    void entryNotStored(const book::BookError& error);
    void closeBook();
    void copySiteForOffline();
    void teamStateHeard(const book::TeamState& state);

    QWidget* window_;
    QString path_;
    book::BookWriter* writer_ = nullptr;
    std::optional<book::SiteCard> site_;
    QPointer<book::JournalWindow> journalWindow_;
    QPointer<QWidget> verifyWindow_;
    // The site remembered from the last run that a team book's local copy did not have at start.
    QString pendingSite_;
};

} // namespace ppkop
