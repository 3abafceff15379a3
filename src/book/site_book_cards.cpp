// SiteBook: the sites and their cards (site_book.h).
#include "book/site_book.h"

#include "book/book_rows.h"
#include "book/book_texts.h"
#include "book/journal_chain.h"

#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace ppkop::book {

using namespace detail;

namespace {

// A card's texts are printed on terminals and in lists: a control character there would act on the
// terminal (colours, a bell, a cleared screen) or fake lines of a list. Refused as a file's title is;
// the notes alone may hold line breaks.
BookError refuseControlCharacters(const SiteCard& card) {
    // Category Other_Control covers tab, carriage return, escape and delete as well as the line
    // break. With `lines` set only '\n' gets through, so notes holding "a\nb" pass while "a\r\nb"
    // or a tab is refused.
    const auto check = [](const QString& label, const QString& text, bool lines) -> BookError {
        for (const QChar c : text) {
            if (c.category() == QChar::Other_Control && !(lines && c == QLatin1Char('\n'))) {
                return error(BookError::Conflict,
                             (lines ? texts::SiteFieldControlLines : texts::SiteFieldControl).arg(label));
            }
        }
        return {};
    };
    // All six checks run while the list is built, and the loop then returns the first failure in
    // this order. A card with a bad name and a bad phone is therefore refused for its name. A new
    // text field of the card needs its own row here.
    for (const BookError& e : {check(texts::SiteFieldLabelName, card.name, false),
                               check(texts::SiteFieldLabelAddress, card.address, false),
                               check(texts::SiteFieldLabelPanel, card.panelAddress, false),
                               check(texts::SiteFieldLabelCustomer, card.customer, false),
                               check(texts::SiteFieldLabelPhone, card.phone, false),
                               check(texts::SiteFieldLabelNotes, card.notes, true)}) {
        if (e) {
            return e;
        }
    }
    return {};
}

// The panel's address is read by the link's parsers before it is stored, and stored in their form: only
// what the link would open is ever kept.
BookError takePanelAddress(SiteCard& card) {
    QString why;
    const std::optional<QString> address = panelAddressFrom(card.panelAddress, &why);
    if (!address) {
        return error(BookError::Conflict, texts::SiteFieldPanelBad.arg(why));
    }
    // The caller's own card is rewritten, so what it shows after a save is the stored form, and
    // cardChanges() later compares that form rather than what was typed.
    card.panelAddress = *address;
    return {};
}

// Builds the subject of a card edit's journal entry: one part for each field that differs, joined
// by "; ". A phone changed from 1 to 2 gives "Телефон: «1» → «2»". Equal cards give an empty text,
// and saveCard() still journals the save.
QString cardChanges(const SiteCard& was, const SiteCard& now) {
    QStringList out;
    auto one = [&](const char* label, const QString& a, const QString& b) {
        if (a != b) {
            // The three texts go into one arg() call on purpose: it fills the places in a single
            // pass, so a "%2" typed into a field stays as typed. Chained calls would substitute
            // inside the user's text.
            out << QStringLiteral("%1: «%2» → «%3»").arg(QString::fromUtf8(label), a, b);
        }
    };
    one("Название", was.name, now.name);
    one("Адрес", was.address, now.address);
    one("Заказчик", was.customer, now.customer);
    one("Телефон", was.phone, now.phone);
    one("Примечания", was.notes, now.notes);
    one("Адрес прибора", was.panelAddress, now.panelAddress);
    return out.join(QStringLiteral("; "));
}

} // namespace

// `id` is the site allowed to hold the name. addSite() passes 0, having no id yet, and saveCard()
// passes the card's own, so keeping a name is no conflict. Both call it inside their transaction,
// after begin(), and roll back on a refusal.
BookError SiteBook::refuseTakenName(const QString& name, qint64 id) {
    QSqlQuery taken = prepared(sql::SiteNameTaken);
    taken.bindValue(QStringLiteral(":name"), name);
    taken.bindValue(QStringLiteral(":id"), id);
    if (BookError e = run(taken)) {
        return e;
    }
    return taken.next() ? error(BookError::Conflict, texts::SiteNameTaken.arg(name)) : BookError{};
}

// The card is filled in as the work goes on, before the commit. Its uid, id, times and revision
// count only when no error comes back; after a failure they describe a site the book does not
// hold.
BookError SiteBook::addSite(SiteCard& card, JournalEntry entry) {
    card.name = card.name.trimmed();
    if (card.name.isEmpty()) {
        return error(BookError::Conflict, texts::SiteNameEmpty);
    }
    if (BookError e = refuseControlCharacters(card)) {
        return e;
    }
    if (BookError e = takePanelAddress(card)) {
        return e;
    }
    // The checks above serve both engines, so the server path gets a trimmed name and a panel
    // address already in its stored form. Everything below is for a file book only.
    if (engine_ == Engine::Postgres) {
        return addSiteOnServer(card, std::move(entry));
    }
    if (BookError e = begin()) {
        return e;
    }
    // Every failure after begin() must leave through this, or the transaction would stay open. It
    // takes the error by value and hands the same one back after the rollback.
    auto fail = [this](BookError e) {
        rollback();
        return e;
    };
    if (BookError e = refuseTakenName(card.name, 0)) {
        return fail(e);
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    card.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    card.createdAt = now;
    card.changedAt = now;
    // Revisions start at 1, and each saved edit adds one; saveCard() compares them to notice a
    // card changed meanwhile.
    card.revision = 1;
    {
        QSqlQuery q = prepared(sql::SiteInsert);
        q.bindValue(QStringLiteral(":uid"), card.uid);
        q.bindValue(QStringLiteral(":name"), card.name);
        q.bindValue(QStringLiteral(":address"), textValue(card.address));
        q.bindValue(QStringLiteral(":customer"), textValue(card.customer));
        q.bindValue(QStringLiteral(":phone"), textValue(card.phone));
        q.bindValue(QStringLiteral(":notes"), textValue(card.notes));
        q.bindValue(QStringLiteral(":panel_address"), textValue(card.panelAddress));
        q.bindValue(QStringLiteral(":last_port"), textValue(card.lastPort));
        q.bindValue(QStringLiteral(":last_device"), textValue(card.lastDevice));
        q.bindValue(QStringLiteral(":last_variant"), card.lastVariant);
        q.bindValue(QStringLiteral(":created_at"), timeText(now));
        q.bindValue(QStringLiteral(":changed_at"), timeText(now));
        if (BookError e = run(q)) {
            return fail(e);
        }
        // The insert answers with a row holding the new id. No row means there is no id to journal
        // under, so it counts as a failure even though the statement ran.
        if (!q.next()) {
            return fail(failure(q));
        }
        card.id = q.value(0).toLongLong();
    }
    BookRecord record;
    record.entry = std::move(entry);
    // The site id can be set only now, after the insert. Site, operation and subject overwrite
    // whatever the caller put in the entry.
    record.entry.siteId = card.id;
    record.entry.operation = Operation::SiteAdded;
    record.entry.subject = card.name;
    // appendIn() works inside the transaction already open here, so the site and its first entry
    // are stored together or not at all.
    if (BookError e = appendIn(record, card.uid, nullptr)) {
        return fail(e);
    }
    return commit();
}

BookError SiteBook::saveCard(SiteCard& card, JournalEntry entry, SiteCard* current) {
    card.name = card.name.trimmed();
    if (card.name.isEmpty()) {
        return error(BookError::Conflict, texts::SiteNameEmpty);
    }
    if (BookError e = refuseControlCharacters(card)) {
        return e;
    }
    if (BookError e = takePanelAddress(card)) {
        return e;
    }
    if (engine_ == Engine::Postgres) {
        return saveCardOnServer(card, std::move(entry), current);
    }
    if (BookError e = begin()) {
        return e;
    }
    auto fail = [this](BookError e) {
        rollback();
        return e;
    };
    BookError readError;
    // fetchOne() gives none both for a missing row and for a failed read, so the error is looked
    // at first; otherwise a failed read would be reported as a site not found.
    const std::optional<SiteCard> stored = siteById(card.id, &readError);
    if (readError) {
        return fail(readError);
    }
    if (!stored) {
        return fail(error(BookError::NotFound, texts::SiteNotFound.arg(card.name)));
    }
    // Two windows load revision 4. The first saves and the book moves to 5; the second still
    // brings 4 and is refused here instead of overwriting the first one's edit.
    if (stored->revision != card.revision) {
        if (current) {
            *current = *stored;
        }
        return fail(error(BookError::Conflict, texts::SiteChangedMeanwhile.arg(stored->name)));
    }
    if (BookError e = refuseTakenName(card.name, card.id)) {
        return fail(e);
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        QSqlQuery q = prepared(sql::SiteUpdateCard);
        q.bindValue(QStringLiteral(":name"), card.name);
        q.bindValue(QStringLiteral(":address"), textValue(card.address));
        q.bindValue(QStringLiteral(":customer"), textValue(card.customer));
        q.bindValue(QStringLiteral(":phone"), textValue(card.phone));
        q.bindValue(QStringLiteral(":notes"), textValue(card.notes));
        q.bindValue(QStringLiteral(":panel_address"), textValue(card.panelAddress));
        q.bindValue(QStringLiteral(":changed_at"), timeText(now));
        q.bindValue(QStringLiteral(":id"), card.id);
        q.bindValue(QStringLiteral(":revision"), card.revision);
        if (BookError e = run(q)) {
            return fail(e);
        }
        // The update is bound to the id and the revision read earlier, and must touch exactly one
        // row. Any other count is told as the same conflict, with the card read afresh, or the
        // earlier reading if that fails.
        if (q.numRowsAffected() != 1) {
            if (current) {
                *current = siteById(card.id).value_or(*stored);
            }
            return fail(error(BookError::Conflict, texts::SiteChangedMeanwhile.arg(stored->name)));
        }
    }
    BookRecord record;
    record.entry = std::move(entry);
    record.entry.siteId = card.id;
    record.entry.operation = Operation::CardEdited;
    // Compared with the card read before the update, so the journal tells old and new values as
    // the book held them, not as the caller remembered them.
    record.entry.subject = cardChanges(*stored, card);
    if (BookError e = appendIn(record, stored->uid, nullptr)) {
        return fail(e);
    }
    if (BookError e = commit()) {
        return e;
    }
    // The caller's card moves on only after the commit. A failed save leaves its old revision, so
    // the same card can be saved again; after a good one, 4 becomes 5 and the next save matches.
    card.revision = stored->revision + 1;
    card.changedAt = now;
    return {};
}

// An empty list may mean no sites or a failed query; only *err tells them apart, and it is written
// on failure alone.
std::vector<SiteCard> SiteBook::sites(BookError* err, std::vector<QDateTime>* lastEntry) {
    std::vector<SiteCard> out;
    QSqlQuery q = prepared(sql::SiteList.arg(sql::SiteColumns));
    if (BookError e = run(q)) {
        if (err) {
            *err = e;
        }
        return out;
    }
    while (q.next()) {
        out.push_back(cardFrom(q));
        if (lastEntry) {
            // One time is added for each card, so both lists share their indexes, provided the
            // caller passes an empty one: it is not cleared here.
            lastEntry->push_back(timeFromText(q.value(14).toString()));
        }
    }
    return out;
}

// Names are stored trimmed, so the name looked for is trimmed too.
std::optional<SiteCard> SiteBook::site(const QString& name, BookError* err) {
    QSqlQuery q = prepared(sql::SiteByName.arg(sql::SiteColumns));
    q.bindValue(QStringLiteral(":name"), name.trimmed());
    return fetchOne(q, err, cardFrom);
}

std::optional<SiteCard> SiteBook::siteById(qint64 id, BookError* err) {
    QSqlQuery q = prepared(sql::SiteById.arg(sql::SiteColumns));
    q.bindValue(QStringLiteral(":id"), id);
    return fetchOne(q, err, cardFrom);
}

} // namespace ppkop::book
