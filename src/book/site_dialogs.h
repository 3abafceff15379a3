#pragma once

#include "book/book_types.h"

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QLabel;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace ppkop {

// True when the card shows `search` in its name, address, customer or phone (any case); an empty search
// matches every card.
bool siteMatches(const book::SiteCard& card, const QString& search);

// "Выбрать объект…": the book's sites with their address, customer and last activity, filtered as the
// installer types. OK or a double click chooses the site of the current line; "Без объекта" chooses none.
class SiteChooserDialog : public QDialog {
    Q_OBJECT
public:
    enum class Choice { Site, NoSite };

    // `lastActivity` runs beside `sites` (an invalid time for a site with no journal yet).
    SiteChooserDialog(const std::vector<book::SiteCard>& sites, const std::vector<QDateTime>& lastActivity,
                      const QString& current, QWidget* parent = nullptr);

    Choice choice() const { return choice_; }
    QString chosenName() const; // with Choice::Site

    QLineEdit* Search = nullptr;
    QTreeWidget* List = nullptr;
    QPushButton* NoSiteButton = nullptr;

private:
    void filter();
    void updateOk();

    QPushButton* ok_ = nullptr;
    Choice choice_ = Choice::Site;
};

// "Новый объект…" and "Карточка объекта…": the card's own fields; OK needs a name. OK takes the panel's
// address only as book::panelAddressFrom() reads it: the reason is shown under it and the dialog stays open.
class SiteCardDialog : public QDialog {
    Q_OBJECT
public:
    SiteCardDialog(const book::SiteCard& card, const QString& title, QWidget* parent = nullptr);

    // The card shown, with the installer's fields (the panel's address in the form the card stores).
    book::SiteCard card() const;

    void accept() override;

    QLineEdit* Name = nullptr;
    QLineEdit* Address = nullptr;
    QLineEdit* Customer = nullptr;
    QLineEdit* Phone = nullptr;
    QLineEdit* PanelAddress = nullptr;
    QLabel* PanelRefusal = nullptr; // why the panel's address was not taken
    QPlainTextEdit* Notes = nullptr;

private:
    book::SiteCard card_;
    QPushButton* ok_ = nullptr;
};

// "Книга объектов…": a book file on this computer or a team's book on a PostgreSQL server. OK takes a
// server address only as parseServerAddress() does (never one with a password): the reason is shown
// under it and the dialog stays open.
class BookLocationDialog : public QDialog {
    Q_OBJECT
public:
    explicit BookLocationDialog(const QString& current, QWidget* parent = nullptr);

    // The file's path or the server's address, as chosen.
    QString location() const;

    void accept() override;

    QRadioButton* FileChoice = nullptr;
    QRadioButton* ServerChoice = nullptr;
    QLineEdit* Path = nullptr;
    QPushButton* Browse = nullptr;
    QLineEdit* Address = nullptr;
    QLabel* PasswordNote = nullptr;
    QLabel* Refusal = nullptr; // why the address was not taken

private:
    void browse();
    void update();

    QPushButton* ok_ = nullptr;
};

// A card's own fields as lines, to show two versions of it side by side in words.
QString siteCardText(const book::SiteCard& card);

} // namespace ppkop
