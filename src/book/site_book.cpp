/*
 * Keeps a journal of work on sites in an SQL database: the sites' cards, the entries made about
 * them, and the snapshots, pins and key lists those entries stored, each site's entries being
 * chained by digest. open() sends a server's address down a path of its own; a local file is
 * looked over by check() without writing, then connected to and brought up to date by migrate().
 * Changes to a local book run between begin() and commit(), and appendIn() puts the journal entry
 * into the same transaction as the change it tells of, so neither stays without the other. Rows
 * are turned into structures by column position. checkChain() later recomputes with storedDigest()
 * what appendIn() wrote.
 */
#include "book/site_book.h"

#include "book/book_rows.h"
#include "book/book_texts.h"
#include "book/journal_chain.h"
#include "book/server_address.h"
#include "common/common_texts.h"
#include "common/new_file.h"
#include "common/regular_file.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <limits>
#include <map>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace ppkop::book {

namespace detail {

// Qt keeps its connections in one list for the whole process, by name, so the counter is shared by
// every SiteBook. Only uniqueness matters, not the order seen by other memory, hence the relaxed
// increment.
QAtomicInteger<quint64> connectionCounter;

// The counter's value before the increment goes into the name: if the first call is for "rw" and
// the second for "check", the names are ppkop-book-rw-0 and ppkop-book-check-1. Adding a
// connection under a name already in use would replace the one that has it.
QString newConnectionName(const char* what) {
    return QStringLiteral("ppkop-book-%1-%2")
        .arg(QLatin1String(what))
        .arg(connectionCounter.fetchAndAddRelaxed(1));
}

QString driverFor(Engine engine) {
    return engine == Engine::Sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
}

// A text column never holds NULL: an empty text is stored as one.
QVariant textValue(const QString& text) {
    // Qt binds a null QString as SQL NULL, so it is swapped here for an empty literal. An empty
    // text that is not null passes through as it is.
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

BookError error(BookError::Kind kind, const QString& text) {
    return BookError{kind, text};
}

// The book's write-ahead log holds committed entries not yet copied into the book itself.
bool logHasFrames(const QString& path) {
    // A log that is not there has size 0 and so counts as one without entries. The header of
    // SQLite's log takes 32 bytes, and a log of just that length holds no page yet.
    return QFileInfo(path + QStringLiteral("-wal")).size() > 32; // more than its header
}

bool logIndexThere(const QString& path) {
    return QFileInfo::exists(path + QStringLiteral("-shm"));
}

// Points a connection at the book. A book in a folder this user may not write to is read through the
// log and its index where they lie beside it (SQLite reads both without writing either); with neither
// there it is opened as immutable, since SQLite could not make the index a WAL book is read through.
// A log with entries but no index is refused in open(): read as immutable, those entries would be
// missing from every count, check and copy.
void connectTo(QSqlDatabase& db, const QString& path, bool readOnly, bool folderWritable) {
    // SQLite itself waits this long for another program's lock before it gives up with BUSY.
    // failure() names the same constant, in seconds, when it tells the user that the book is
    // locked.
    QStringList options{QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(SiteBook::BusyTimeoutMs)};
    if (readOnly) {
        options << QStringLiteral("QSQLITE_OPEN_READONLY");
    }
    // In a folder that cannot be written to, both side files must be there for the plain path to
    // be used. With only one of them, as with neither, the book is opened as immutable.
    if (folderWritable || (QFileInfo::exists(path + QStringLiteral("-wal")) && logIndexThere(path))) {
        db.setDatabaseName(path);
    } else {
        options << QStringLiteral("QSQLITE_OPEN_URI");
        // The path is made absolute and percent-encoded because it becomes part of a URI: a
        // question mark in a file's name would otherwise be taken for the start of the parameters,
        // and immutable=1 would be lost in it.
        db.setDatabaseName(
            QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
            QStringLiteral("?immutable=1"));
    }
    db.setConnectOptions(options.join(QLatin1Char(';')));
}

// Whether the disk the book is on has no room left to speak of: an I/O error there is the full disk.
bool noRoomBeside(const QString& path) {
    // A disk that cannot be asked gives false, so that the I/O error is then told as a plain
    // failure and not as a full disk. The bound is 262144 bytes, not zero, since SQLite can fail
    // to make a file while a little room is still left.
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    return disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < 256 * 1024;
}

bool folderWritable(const QString& path) {
    return QFileInfo(QFileInfo(path).absolutePath()).isWritable();
}

// The bytes go through quint8 first: a plain char may be signed, and a byte of 0xFF would then
// spread ones over the higher bits. The bytes 00 00 01 02 give 258. The caller makes sure that at
// + 3 is within the array.
quint32 bigEndian32(const QByteArray& b, int at) {
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) |
           (quint32(quint8(b[at + 2])) << 8) | quint32(quint8(b[at + 3]));
}

// The SQLite header's own account of the file. A book cut short (a copy that did not finish, a disk
// that filled) still opens, and fails only when a missing page is reached: tell it at once instead.
BookError checkSqliteHeader(const QString& path, bool* empty) {
    *empty = false;
    // The header of an SQLite file takes 100 bytes; the fields read below end at byte 95.
    const RegularFileRead read = readRegularFile(path, 100);
    if (!read.ok()) {
        // A plain file that cannot be read, or one gone meanwhile, may still be a book, so this is
        // CannotOpen. Whatever is not a plain file can never be one and is told as NotABook.
        return error(read.kind == FileKind::Regular || read.kind == FileKind::Missing ? BookError::CannotOpen
                                                                                      : BookError::NotABook,
                     read.error);
    }
    // An empty file is no fault: SQLite takes it for a new database, and open() itself makes one
    // when there is no book. It is told through *empty, and open() then goes on without check(),
    // which would find nothing in it.
    if (read.bytes.isEmpty()) {
        *empty = true;
        return {};
    }
    // The length is given because the terminating zero is part of the mark; without it the array
    // would end before that byte.
    static const QByteArray magic("SQLite format 3\0", 16);
    if (read.bytes.size() < 100 || !read.bytes.startsWith(magic)) {
        return error(BookError::NotABook, texts::BookNotSqlite);
    }
    // The page size is stored in two bytes, high byte first: 10 00 in hex is 4096. The largest
    // size, 65536, does not fit into them and is written as 1.
    quint32 pageSize = (quint32(quint8(read.bytes[16])) << 8) | quint32(quint8(read.bytes[17]));
    if (pageSize == 1) {
        pageSize = 65536;
    }
    const quint32 changeCounter = bigEndian32(read.bytes, 24);
    const quint32 pages = bigEndian32(read.bytes, 28);
    const quint32 validFor = bigEndian32(read.bytes, 92);
    // A checkpoint writes the header page first and the pages it counts after it: with a log beside the
    // book (a writer stopped in mid-checkpoint), the pages missing here are in the log and SQLite reads
    // them from there.
    const bool logHasPages = logHasFrames(path);
    // The page count is to be believed only when the header's last two counters agree: a writer
    // that did not keep the count up leaves them different. With 10 pages of 4096 bytes the file
    // must hold 40960 bytes, so one of 30000 is cut short. The product is taken in 64 bits, since
    // 65536 pages of 65536 bytes would come to 0 in 32.
    if (pages != 0 && validFor == changeCounter && !logHasPages &&
        QFileInfo(path).size() < qint64(pages) * pageSize) {
        return error(BookError::Damaged, texts::BookTruncated);
    }
    return {};
}

// The numbers follow the order of sql::SiteColumns, so a column added or moved there has to be
// matched here. sites() reads one more column, 14, right after these.
SiteCard cardFrom(const QSqlQuery& q) {
    SiteCard c;
    c.id = q.value(0).toLongLong();
    c.uid = q.value(1).toString();
    c.name = q.value(2).toString();
    c.address = q.value(3).toString();
    c.customer = q.value(4).toString();
    c.phone = q.value(5).toString();
    c.notes = q.value(6).toString();
    c.lastPort = q.value(7).toString();
    c.lastDevice = q.value(8).toString();
    c.lastVariant = q.value(9).toInt();
    c.createdAt = timeFromText(q.value(10).toString());
    c.changedAt = timeFromText(q.value(11).toString());
    c.revision = q.value(12).toLongLong();
    c.panelAddress = q.value(13).toString();
    return c;
}

// Reads an entry for showing, and so is lenient: a key this program does not know becomes Window,
// Read or Error instead of stopping the list. checkChain() does not rely on it; it takes the same
// rows through storedFrom(), which keeps the texts as they are stored.
JournalEntry entryFrom(const QSqlQuery& q) {
    JournalEntry e;
    e.siteId = q.value(0).toLongLong();
    e.seq = q.value(1).toLongLong();
    e.at = timeFromText(q.value(2).toString());
    e.osUser = q.value(3).toString();
    e.host = q.value(4).toString();
    e.program = programFromKey(q.value(5).toString()).value_or(Program::Window);
    e.operation = operationFromKey(q.value(6).toString()).value_or(Operation::Read);
    e.subject = q.value(7).toString();
    e.port = q.value(8).toString();
    e.device = q.value(9).toString();
    e.result = resultFromKey(q.value(10).toString()).value_or(Result::Error);
    e.reason = q.value(11).toString();
    e.before = imageFromText(q.value(12).toString());
    e.after = imageFromText(q.value(13).toString());
    e.variant = q.value(14).toInt();
    e.changes = changesFromText(q.value(15).toString());
    e.prevDigest = q.value(16).toString();
    e.digest = q.value(17).toString();
    e.uid = q.value(18).toString();
    e.serverRole = q.value(19).toString();
    // An entry without a time of receipt keeps receivedAt unset, so that the two cases can be told
    // apart afterwards.
    if (const QString received = q.value(20).toString(); !received.isEmpty()) {
        e.receivedAt = timeFromText(received);
    }
    return e;
}

// Binds the very texts that storedDigest() was given, with no conversion of its own besides null
// to empty. A value changed here and not in the digested StoredEntry would make checkChain() find
// the entry altered.
void bindStored(QSqlQuery& q, qint64 siteId, const StoredEntry& e) {
    q.bindValue(QStringLiteral(":site_id"), siteId);
    q.bindValue(QStringLiteral(":seq"), e.seq);
    q.bindValue(QStringLiteral(":at_utc"), textValue(e.at));
    q.bindValue(QStringLiteral(":os_user"), textValue(e.osUser));
    q.bindValue(QStringLiteral(":host"), textValue(e.host));
    q.bindValue(QStringLiteral(":program"), textValue(e.program));
    q.bindValue(QStringLiteral(":operation"), textValue(e.operation));
    q.bindValue(QStringLiteral(":subject"), textValue(e.subject));
    q.bindValue(QStringLiteral(":port"), textValue(e.port));
    q.bindValue(QStringLiteral(":device"), textValue(e.device));
    q.bindValue(QStringLiteral(":result"), textValue(e.result));
    q.bindValue(QStringLiteral(":reason"), textValue(e.reason));
    q.bindValue(QStringLiteral(":image_before"), textValue(e.before));
    q.bindValue(QStringLiteral(":image_after"), textValue(e.after));
    q.bindValue(QStringLiteral(":variant"), e.variant);
    q.bindValue(QStringLiteral(":changes"), textValue(e.changes));
    q.bindValue(QStringLiteral(":prev_digest"), textValue(e.prevDigest));
    q.bindValue(QStringLiteral(":digest"), textValue(e.digest));
    // Entries from before uids were given have none.
    q.bindValue(QStringLiteral(":entry_uid"), e.uid.isNull() ? QVariant() : QVariant(e.uid));
    q.bindValue(QStringLiteral(":layout"), e.layout);
    q.bindValue(QStringLiteral(":server_role"), textValue(e.serverRole));
    q.bindValue(QStringLiteral(":received_at"), textValue(e.receivedAt));
}

// SQLite may hold a number or a blob in a column declared as text. The value is handed over as
// text in either case, so that it can still be shown or digested; only the answer tells whether it
// was stored as text.
bool storedText(const QVariant& value, QString* text) {
    if (value.typeId() != QMetaType::QString) {
        *text = value.toString();
        return false;
    }
    *text = value.toString();
    return true;
}

// Only integer types count. A text "7" gives 0 and false, although toLongLong() alone would have
// turned it into 7 and hidden that the column holds something else.
bool storedNumber(const QVariant& value, qint64* number) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        *number = value.toLongLong();
        return !value.isNull();
    default:
        *number = 0;
        return false;
    }
}

// Reads an entry as it lies in the book, for the chain check. Every column of a wrong type is
// gathered into one message and reading goes on, so the caller gets a filled entry along with the
// fault. fault may be null; an entry in order leaves it empty.
StoredEntry storedFrom(const QSqlQuery& q, QString* fault) {
    StoredEntry e;
    QStringList wrong;
    auto number = [&](int column, const char* name, qint64* out) {
        if (!storedNumber(q.value(column), out)) {
            wrong << QStringLiteral("%1 «%2» не число").arg(QString::fromUtf8(name), q.value(column).toString());
        }
    };
    auto text = [&](int column, const char* name, QString* out) {
        if (!storedText(q.value(column), out)) {
            wrong << QStringLiteral("%1 не текст").arg(QString::fromUtf8(name));
        }
    };
    number(0, "номер", &e.seq);
    text(1, "время", &e.at);
    text(2, "пользователь", &e.osUser);
    text(3, "компьютер", &e.host);
    text(4, "программа", &e.program);
    text(5, "операция", &e.operation);
    text(6, "предмет", &e.subject);
    text(7, "порт", &e.port);
    text(8, "устройство", &e.device);
    text(9, "результат", &e.result);
    text(10, "причина", &e.reason);
    text(11, "образ до", &e.before);
    text(12, "образ после", &e.after);
    number(13, "вариант", &e.variant);
    text(14, "изменения", &e.changes);
    if (!q.value(15).isNull()) { // entries from before uids were given have none
        text(15, "uid", &e.uid);
    }
    text(16, "предыдущая контрольная сумма", &e.prevDigest);
    text(17, "контрольная сумма", &e.digest);
    qint64 layout = 0;
    number(18, "вид", &layout);
    e.layout = int(layout);
    e.serverRole = q.value(19).toString();
    e.receivedAt = q.value(20).toString();
    if (fault) {
        *fault = wrong.isEmpty() ? QString()
                                 : QStringLiteral("хранится не в том виде, в каком её записывает программа: ") +
                                       wrong.join(QStringLiteral(", "));
    }
    return e;
}

// An unknown source reads as ByHand and an image that cannot be parsed as a blank one, so that a
// list of snapshots can still be shown. Whether the snapshot is the installed one is not in its
// row: snapshots() and snapshot() set that from the site's latest pin.
Snapshot snapshotFrom(const QSqlQuery& q) {
    Snapshot s;
    s.id = q.value(0).toLongLong();
    s.siteId = q.value(1).toLongLong();
    s.takenAt = timeFromText(q.value(2).toString());
    s.source = sourceFromKey(q.value(3).toString()).value_or(SnapshotSource::ByHand);
    s.image = imageFromText(q.value(4).toString()).value_or(ImageBytes{});
    s.variant = q.value(5).toInt();
    s.title = q.value(6).toString();
    s.journalSeq = q.value(7).toLongLong();
    return s;
}

// A card's texts are printed on terminals and in lists: a control character there would act on the
// terminal (colours, a bell, a cleared screen) or fake lines of a list. Refused as a file's title is;
// the notes alone may hold line breaks.
BookError refuseControlCharacters(const SiteCard& card) {
    const auto check = [](const QString& label, const QString& text, bool lines) -> BookError {
        for (const QChar c : text) {
            // Other_Control takes in tabs, carriage returns and the escape character. With lines
            // set only the line feed is let through, so a tab or a carriage return is refused even
            // in the notes.
            if (c.category() == QChar::Other_Control && !(lines && c == QLatin1Char('\n'))) {
                return error(BookError::Conflict,
                             (lines ? texts::SiteFieldControlLines : texts::SiteFieldControl).arg(label));
            }
        }
        return {};
    };
    // The list is built whole before the loop begins, so all the fields are checked; of several
    // bad ones, the first in this order is told.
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
    // The card is changed in place, before anything is compared or written: cardChanges() then
    // sees the address in the form it is stored in, not as it was typed. The callers do this ahead
    // of begin(), so a refusal leaves no transaction to undo.
    QString why;
    const std::optional<QString> address = panelAddressFrom(card.panelAddress, &why);
    if (!address) {
        return error(BookError::Conflict, texts::SiteFieldPanelBad.arg(why));
    }
    card.panelAddress = *address;
    return {};
}

// Gives the text that becomes the subject of a CardEdited entry. A site renamed from А to Б gives
// «Название: «А» → «Б»», fields left alone are not named, and two equal cards give an empty text.
QString cardChanges(const SiteCard& was, const SiteCard& now) {
    QStringList out;
    auto one = [&](const char* label, const QString& a, const QString& b) {
        if (a != b) {
            // The three texts are put in by one arg() call, in a single pass. Chained calls would
            // take a «%2» typed into a card for a place still to be filled.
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

} // namespace detail

using namespace detail;

// Only the name is settled here. It stays the object's for life: close() takes the connection out
// of Qt's list and the next open() adds it again under the same name.
SiteBook::SiteBook() : connection_(newConnectionName("rw")) {}

SiteBook::~SiteBook() {
    close();
}

bool SiteBook::isOpen() const {
    // The false keeps Qt from opening a closed connection merely because it was asked about;
    // without it the question would change the answer.
    return QSqlDatabase::contains(connection_) && QSqlDatabase::database(connection_, false).isOpen();
}

void SiteBook::close() {
    // Goes ahead of db.close(): ServerWatch needs to have the socket taken from it before that
    // socket is closed, since its number may at once belong to something else.
    forgetServerSocket();
    if (QSqlDatabase::contains(connection_)) {
        {
            // The block ends this handle before removeDatabase(), which must find no QSqlDatabase
            // of that name still in use.
            QSqlDatabase db = QSqlDatabase::database(connection_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connection_);
    }
    schemaVersion_ = 0;
}

// Besides its answer it leaves schemaVersion_ set, which open() and migrate() go by. A database
// without a single table passes with version 0: it is a book still to be set up. The version is
// also kept when the book is refused as newer, since the message names it.
BookError SiteBook::check(const QString& path) {
    // Everything is looked at through a connection that cannot write: a file that turns out not to be
    // a book, or a damaged one, is left exactly as it was.
    const QString name = newConnectionName("check");
    BookError result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driverFor(engine_), name);
        // Read-only is asked for here whatever rights the file has; only the choice between the
        // plain path and an immutable one depends on the folder.
        connectTo(db, path, true, folderWritable(path));
        if (!db.open()) {
            result = error(BookError::CannotOpen, db.lastError().text());
        } else {
            const EngineStatements s = engineStatements(engine_);
            QSqlQuery any(db);
            QSqlQuery meta(db);
            if (!any.exec(s.anyTable)) {
                result = failure(any);
            } else if (any.next()) {
                // A database that has tables but no book_meta leaves the format empty and the
                // query without an error, and so is refused below as someone else's. A failed look
                // for the table is kept apart from that and told as a failure.
                meta.prepare(s.tableExists);
                meta.bindValue(QStringLiteral(":name"), QStringLiteral("book_meta"));
                QString format;
                std::optional<int> version;
                if (meta.exec() && meta.next()) {
                    QSqlQuery q(db);
                    q.prepare(sql::MetaGet);
                    q.bindValue(QStringLiteral(":name"), QStringLiteral("format"));
                    if (!q.exec()) {
                        result = failure(q);
                    } else if (q.next()) {
                        format = q.value(0).toString();
                    }
                    // The same prepared statement is run a second time with another name bound.
                    // The test of result keeps a failure of the first run from being lost under
                    // the second.
                    q.bindValue(QStringLiteral(":name"), QStringLiteral("schema_version"));
                    if (!result && !q.exec()) {
                        result = failure(q);
                    } else if (!result && q.next()) {
                        version = q.value(0).toInt();
                    }
                    // A book whose own description cannot be read back is damaged, not someone else's.
                    if (!result && format == QLatin1String(BookFormat) && (!version || *version <= 0)) {
                        result = error(BookError::Damaged, QStringLiteral("нет версии схемы"));
                    }
                    schemaVersion_ = version.value_or(0);
                } else if (meta.lastError().isValid()) {
                    result = failure(meta);
                }
                if (!result && format != QLatin1String(BookFormat)) {
                    result = error(BookError::NotABook, texts::BookForeignDatabase);
                } else if (!result && schemaVersion_ > CurrentSchemaVersion) {
                    result = error(BookError::NewerVersion,
                                   texts::BookNewer.arg(path, QString::number(schemaVersion_),
                                                        QString::number(CurrentSchemaVersion)));
                }
            }
            // The pages a book is made of are read through: a damaged one is told now, not in the middle
            // of an installer's operation.
            if (!result && schemaVersion_ > 0) {
                QSqlQuery probe(db);
                if (!probe.exec(QStringLiteral("SELECT COUNT(*) FROM sites"))) {
                    result = failure(probe);
                }
            }
        }
        db.close();
    }
    // The queries went with their own block and the handle with this last one, so nothing uses the
    // connection any more when it is removed.
    QSqlDatabase::removeDatabase(name);
    // Up to here the text holds only the reason; the path and the sentence around it are added
    // once, by kind. The message for a newer book already names the path and is left as it is.
    if (result.kind == BookError::NotABook) {
        result.text = texts::BookNotABook.arg(path, result.text);
    } else if (result.kind == BookError::Damaged) {
        result.text = texts::BookDamaged.arg(path, result.text);
    } else if (result && result.kind != BookError::NewerVersion) {
        result.text = texts::BookCannotOpen.arg(path, result.text);
    }
    return result;
}

// The book that was open is closed first, so after a failed call no book is open, the former one
// included. Several refusals happen before a connection is made; any failure after that goes
// through close(). A file this user cannot write to can still be opened, provided its schema is
// current.
BookError SiteBook::open(const QString& path) {
    close();
    path_ = path;
    readOnlyReason_.clear();
    schemaVersion_ = 0;
    engine_ = Engine::Sqlite;
    if (isServerAddress(path)) {
        return openServer(path, false);
    }
    if (!QSqlDatabase::isDriverAvailable(driverFor(engine_))) {
        return error(BookError::CannotOpen, texts::BookCannotOpen.arg(path, texts::BookNoSqliteDriver));
    }
    const FileKind kind = fileKindAt(path);
    if (isOtherThanAFile(kind)) {
        QString why = notRegularFileReason(kind);
        // The reason is put inside another sentence, so its own full stop is taken off.
        if (why.endsWith(QLatin1Char('.'))) {
            why.chop(1);
        }
        return error(BookError::NotABook, texts::BookNotABook.arg(path, why));
    }
    if (kind == FileKind::Missing) {
        const QFileInfo info(path);
        // A link that leads nowhere: the book is not made at whatever place it names.
        if (info.isSymLink()) {
            return error(
                BookError::CannotOpen,
                texts::BookCannotOpen.arg(path, ppkop::texts::InTheWayLinkNowhere.arg(
                                                    QDir::toNativeSeparators(info.symLinkTarget()))));
        }
        // The folder is made along with any missing above it, and is then left to its owner alone.
        // A folder that was already there keeps the rights it has.
        QDir folder = info.absoluteDir();
        if (!folder.exists()) {
            if (!QDir().mkpath(folder.absolutePath())) {
                return error(BookError::CannotOpen,
                             texts::BookCannotOpen.arg(
                                 path, QStringLiteral("не удаётся создать папку %1")
                                           .arg(QDir::toNativeSeparators(folder.absolutePath()))));
            }
            QFile::setPermissions(folder.absolutePath(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // The journal names people, places and keys: the owner's alone, from the start. SQLite gives
        // its side files (-wal, -shm) the permissions of the book. A link that leads nowhere is not
        // followed: the book would be made wherever it points.
        QString why;
        // Only an empty file is made here. It goes on through the same steps as an empty file
        // found in place, and migrate() makes the book in it.
        const int fd = createPrivateFile(path, &why);
        if (fd < 0) {
            return error(BookError::CannotOpen, texts::BookCannotOpen.arg(path, why));
        }
        closeFile(fd);
    }
    // This has to be settled before check(): its connection would open such a book as immutable,
    // read it without the log's entries and find nothing wrong.
    if (!folderWritable(path) && logHasFrames(path) && !logIndexThere(path)) {
        return error(
            BookError::CannotOpen,
            texts::BookCannotOpen.arg(path, texts::BookLogUnreadable.arg(path + QStringLiteral("-wal"))));
    }
    bool empty = false;
    if (BookError e = checkSqliteHeader(path, &empty)) {
        if (e.kind == BookError::NotABook) {
            e.text = texts::BookNotABook.arg(path, e.text);
        } else if (e.kind == BookError::Damaged) {
            e.text = texts::BookDamaged.arg(path, e.text);
        } else {
            e.text = texts::BookCannotOpen.arg(path, e.text);
        }
        return e;
    }
    // In an empty file there is nothing to check. schemaVersion_ stays 0, which makes migrate()
    // start from the first step.
    if (!empty) {
        if (BookError e = check(path)) {
            return e;
        }
    }
    const QFileInfo info(path);
    // The right to write the file is not enough: SQLite makes its -wal, -shm and -journal files
    // beside the book, so the folder must be writable too.
    const bool writable = info.isWritable() && QFileInfo(info.absolutePath()).isWritable();
    if (!writable) {
        // A book that cannot be written cannot be set up or upgraded either, so an empty or older
        // one is refused outright. A current one is opened for reading, and begin() answers every
        // later change with the reason kept here.
        if (empty || schemaVersion_ < CurrentSchemaVersion) {
            return error(BookError::ReadOnly, texts::BookCannotOpen.arg(path, texts::BookReadOnly));
        }
        readOnlyReason_ = texts::BookReadOnly;
    } else if (empty) {
        // An empty file named as the book becomes one: the owner's alone, as a book made here is.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
    BookError opened;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driverFor(engine_), connection_);
        connectTo(db, path, !writable, folderWritable(path));
        if (!db.open()) {
            opened = error(BookError::CannotOpen, db.lastError().text());
        }
        // Where the book is read-only or did not open, the list is empty and the loop does
        // nothing.
        for (const QString& statement :
             writable && !opened ? engineStatements(engine_).afterOpen : QStringList()) {
            QSqlQuery q(db);
            if (!q.exec(statement)) {
                opened = failure(q);
                break;
            }
        }
    }
    // A read-only book needs no migration, having been found at the current version above. The
    // handle from the block before is gone by now, so that close() can remove the connection if
    // this fails.
    if (!opened && writable) {
        opened = migrate();
    }
    if (opened) {
        close();
        if (opened.kind == BookError::Damaged) {
            opened.text = texts::BookDamaged.arg(path, opened.text);
        } else {
            opened.text = texts::BookCannotOpen.arg(path, opened.text);
        }
        return opened;
    }
    return {};
}

// All the steps, the new version number and the journal entries about the upgrade share one
// transaction, so a failure at any point leaves the book at the version it had. With steps up to
// 5, for example, a book at 3 runs those to 4 and 5 and no others.
BookError SiteBook::migrate() {
    if (schemaVersion_ == currentSchemaVersion(engine_)) {
        return {};
    }
    if (BookError e = begin()) {
        return e;
    }
    // Another program may have set the book up meanwhile: look again inside the transaction.
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    int version = 0;
    {
        // The block ends both queries before the schema is changed: SQLite can refuse to alter or
        // drop a table while a SELECT is still open on it.
        QSqlQuery exists = prepared(engineStatements(engine_).tableExists);
        exists.bindValue(QStringLiteral(":name"), QStringLiteral("book_meta"));
        if (BookError e = run(exists)) {
            rollback();
            return e;
        }
        if (exists.next()) {
            QSqlQuery q = prepared(sql::MetaGet);
            q.bindValue(QStringLiteral(":name"), QStringLiteral("schema_version"));
            if (BookError e = run(q)) {
                rollback();
                return e;
            }
            version = q.next() ? q.value(0).toInt() : 0;
        }
    }
    // This is the version found inside the transaction, not the one check() saw. If another
    // program has finished the upgrade in between, every step is skipped, before equals version,
    // and no second upgrade entry is written.
    const int before = version;
    for (const SchemaStep& step : schemaSteps(engine_)) {
        // The version moves on with each step, so the steps have to be listed in rising order: one
        // placed after a higher one would be taken for done.
        if (step.toVersion <= version) {
            continue;
        }
        for (const QString& statement : step.statements) {
            QSqlQuery q(db);
            if (!q.exec(statement)) {
                BookError e = failure(q);
                rollback();
                return e;
            }
        }
        QSqlQuery q = prepared(sql::MetaSet);
        q.bindValue(QStringLiteral(":name"), QStringLiteral("schema_version"));
        q.bindValue(QStringLiteral(":value"), QString::number(step.toVersion));
        if (BookError e = run(q)) {
            rollback();
            return e;
        }
        version = step.toVersion;
    }
    // A book that had a journal before its entries covered what they store: the upgrade is journalled in
    // every site (a copy of a server's book leaves that to the server, and takes its journal anew).
    if (before >= 1 && before < version) {
        // A new book comes here with before at 0 and is passed over, there being no earlier
        // journal to tell of the upgrade.
        if (BookError e = localCopy_ ? runAll(sql::CopyForgetJournal) : journalUpgrade(before, version)) {
            rollback();
            return e;
        }
    }
    if (BookError e = commit()) {
        return e;
    }
    // Set only after the commit has gone through; until then the book may still fall back to its
    // old version. A failed commit() has already rolled back by itself.
    schemaVersion_ = version;
    return {};
}

// Stops at the first statement that fails and leaves the earlier ones standing: the caller owns
// the transaction and has to roll it back.
BookError SiteBook::runAll(const QStringList& statements) {
    for (const QString& statement : statements) {
        QSqlQuery q = prepared(statement);
        if (BookError e = run(q)) {
            return e;
        }
    }
    return {};
}

BookError SiteBook::journalUpgrade(int fromVersion, int toVersion) {
    // The sites are read to the end before anything is appended, so that no SELECT is still under
    // way while appendIn() writes.
    std::vector<std::pair<qint64, QString>> sites;
    {
        QSqlQuery q = prepared(sql::SiteUids);
        if (BookError e = run(q)) {
            return e;
        }
        while (q.next()) {
            sites.emplace_back(q.value(0).toLongLong(), q.value(1).toString());
        }
    }
    // Whoever opens the book first upgrades it: the configurator (a QApplication) or ppkop-cli.
    const QCoreApplication* app = QCoreApplication::instance();
    // The class is asked for by name, so the widgets library need not be linked in here. Without
    // any application object the entry is put down to the command line.
    const Program program = app && app->inherits("QApplication") ? Program::Window : Program::CommandLine;
    for (const auto& [id, uid] : sites) {
        BookRecord record;
        record.entry = newEntry(program, Operation::BookUpgraded);
        record.entry.siteId = id;
        // Before version 3 what the entries stored was outside the chain: this entry takes it in.
        const QString& subject = fromVersion < 3               ? texts::BookUpgradedSubject
                                 : fromVersion >= 4            ? texts::BookUpgradedPanelSubject
                                 : engine_ == Engine::Postgres ? texts::BookUpgradedServerSubject
                                                               : texts::BookUpgradedReceiptsSubject;
        // An upgrade from 2 takes BookUpgradedSubject and one from 4 or later the panel's text.
        // From 3 the engine decides: the server's text on Postgres, the one about receipts
        // otherwise. Both version numbers then go into it.
        record.entry.subject = subject.arg(QString::number(fromVersion), QString::number(toVersion));
        if (BookError e = appendIn(record, uid, nullptr)) {
            return e;
        }
    }
    return {};
}

// Forward-only keeps Qt from storing the rows it has passed, so a caller reads each row once and
// in order. It has to be set before the query runs. A failed prepare is not reported here; it
// comes out when the query is executed.
QSqlQuery SiteBook::prepared(const QString& statement) const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    q.prepare(statement);
    return q;
}

BookError SiteBook::run(QSqlQuery& query) const {
    if (!query.exec()) {
        return failure(query);
    }
    return {};
}

BookError SiteBook::failure(const QSqlQuery& query) const {
    const QSqlError e = query.lastError();
    // SQLite may give an extended code, whose low byte is the basic one: 517, a form of BUSY,
    // gives 5 and so reads as a locked book. For Postgres the number goes unused, serverFailure()
    // being given the whole error.
    const int code = e.nativeErrorCode().toInt() & 0xff;
    const QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    if (engine_ == Engine::Postgres) {
        return serverFailure(e);
    }
    if (engine_ == Engine::Sqlite) {
        switch (code) {
        case 5: // SQLITE_BUSY
        case 6: // SQLITE_LOCKED
            return error(BookError::Locked, texts::BookLocked.arg(BusyTimeoutMs / 1000));
        case 8: // SQLITE_READONLY
            return error(BookError::ReadOnly, texts::BookReadOnly);
        case 13: // SQLITE_FULL
            return error(BookError::DiskFull, texts::BookDiskFull);
        case 10: // SQLITE_IOERR: also what a full disk gives where SQLite cannot tell (its -shm not made)
            if (noRoomBeside(path_)) {
                return error(BookError::DiskFull, texts::BookDiskFull);
            }
            // With room left on the disk, an I/O error ends as the general failure below, carrying
            // SQLite's own text.
            break;
        case 11: // SQLITE_CORRUPT
        case 26: // SQLITE_NOTADB
            return error(BookError::Damaged, text);
        default:
            break;
        }
    }
    return error(BookError::Failed, texts::BookFailed.arg(text));
}

// Every change to a local book passes here, and so do the refusals: no book open, a read-only one,
// or a copy of a server's book while copyWriting_ is not set. When an error comes back no
// transaction was begun, so the caller returns without rollback().
BookError SiteBook::begin() {
    if (!isOpen()) {
        return error(BookError::CannotOpen,
                     texts::BookCannotOpen.arg(path_, QStringLiteral("книга не открыта")));
    }
    if (!readOnlyReason_.isEmpty()) {
        return error(BookError::ReadOnly, readOnlyReason_);
    }
    if (!copyOf_.isEmpty() && !copyWriting_) {
        return error(BookError::Unreachable, copyReason_);
    }
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(engineStatements(engine_).beginWrite)) {
        return failure(q);
    }
    return {};
}

// A failed commit is rolled back here, since SQLite can leave the transaction open after it and
// the next begin() would then fail. Callers therefore return the result as it is, with no rollback
// of their own.
BookError SiteBook::commit() {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(QStringLiteral("COMMIT"))) {
        BookError e = failure(q);
        rollback();
        return e;
    }
    ++commits_;
    return {};
}

void SiteBook::rollback() {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // The outcome is not looked at: the error that led here is the one the caller returns. After
    // some failures, a full disk among them, SQLite may have ended the transaction already, and
    // this statement then has nothing to undo.
    q.exec(QStringLiteral("ROLLBACK"));
}

// id tells the query which site is asking: saveCard() passes the card's own, addSite() passes 0,
// its site not having one yet. Both call this inside their write transaction, ahead of the insert
// or update it guards.
BookError SiteBook::refuseTakenName(const QString& name, qint64 id) {
    QSqlQuery taken = prepared(sql::SiteNameTaken);
    taken.bindValue(QStringLiteral(":name"), name);
    taken.bindValue(QStringLiteral(":id"), id);
    if (BookError e = run(taken)) {
        return e;
    }
    return taken.next() ? error(BookError::Conflict, texts::SiteNameTaken.arg(name)) : BookError{};
}

// The caller's card is filled in along the way, so after a failure its uid, times or id may be set
// although nothing was stored. The site exists only when no error comes back. On a server the card
// is checked here just the same, and the rest is handed over.
BookError SiteBook::addSite(SiteCard& card, JournalEntry entry) {
    // Trimmed before any check, so that a name of spaces counts as empty and the same name with a
    // space at its end counts as taken. site() trims what it looks for in the same way.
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
        return addSiteOnServer(card, std::move(entry));
    }
    if (BookError e = begin()) {
        return e;
    }
    // Past begin() each failure has to end the transaction, which is what fail() adds. commit() is
    // returned directly because it does this for itself.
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
    card.revision = 1;
    {
        // The insert gives the new id back as a row, and the block ends the query once that is
        // read. SQLite refuses to commit while a writing statement is unfinished.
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
        if (!q.next()) {
            return fail(failure(q));
        }
        card.id = q.value(0).toLongLong();
    }
    BookRecord record;
    // The caller's entry supplies who, where and when. Site, operation and subject are set over
    // whatever it held.
    record.entry = std::move(entry);
    record.entry.siteId = card.id;
    record.entry.operation = Operation::SiteAdded;
    record.entry.subject = card.name;
    if (BookError e = appendIn(record, card.uid, nullptr)) {
        return fail(e);
    }
    return commit();
}

// card.revision must be the one the card was read with. If two people read revision 4 and the
// first saves, the second still comes with 4, gets a Conflict, and finds the stored card in
// *current, if that was given. Nothing of the second card is written then.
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
    const std::optional<SiteCard> stored = siteById(card.id, &readError);
    if (readError) {
        return fail(readError);
    }
    if (!stored) {
        return fail(error(BookError::NotFound, texts::SiteNotFound.arg(card.name)));
    }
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
        // The update is bound to the revision as well as to the id, so no row changes if the card
        // moved on after it was read above. This is answered with the same Conflict, and the card
        // is read again for *current.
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
    // Compared with the card just read from the book, so the journal tells what really changes
    // there, not what differs from some copy the caller had kept.
    record.entry.subject = cardChanges(*stored, card);
    // The uid comes from the stored card, not from the caller's: it goes into the entry's digest,
    // and checkChain() will use the stored one.
    if (BookError e = appendIn(record, stored->uid, nullptr)) {
        return fail(e);
    }
    if (BookError e = commit()) {
        return e;
    }
    // Done only after the commit, so a failed save leaves the caller's revision as it was. With
    // the new number in it, the same card can be edited and saved again without being read anew.
    card.revision = stored->revision + 1;
    card.changedAt = now;
    return {};
}

// An empty result can mean no sites or a failed query; only err tells which. lastEntry gets one
// time for each card, in the same order, and is added to without being emptied first.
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
            lastEntry->push_back(timeFromText(q.value(14).toString()));
        }
    }
    return out;
}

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

// A caller that may send an entry twice passes already. An entry whose uid the journal has is then
// not written again: it gets the stored seq and digest, *already becomes true and the call
// succeeds, with *snapshotId left alone in a local book. Without already, a local book does not
// look for the uid beforehand.
BookError SiteBook::append(BookRecord& record, qint64* snapshotId, bool* already) {
    if (BookError e = begin()) {
        return e;
    }
    BookError readError;
    const std::optional<SiteCard> card = siteById(record.entry.siteId, &readError);
    if (readError || !card) {
        rollback();
        return readError ? readError
                         : error(BookError::NotFound, texts::SiteNotFound.arg(record.entry.siteId));
    }
    bool sentBefore = false;
    if (BookError e = appendIn(record, card->uid, snapshotId, already ? &sentBefore : nullptr)) {
        rollback();
        return e;
    }
    if (already) {
        *already = sentBefore;
    }
    if (sentBefore) {
        // An entry found in the journal leaves nothing to keep, so the transaction is simply
        // ended.
        rollback();
        return {};
    }
    // On a server, the append itself keeps the site's last port, device and variant.
    if (engine_ != Engine::Postgres && (!record.entry.port.isEmpty() || record.entry.variant >= 0)) {
        // Port and device go together: an entry with a port replaces both, even if it names no
        // device, and one without a port leaves both as they were. A negative variant means not
        // known and keeps the old one. An entry with no port and variant 2 thus changes the
        // variant only, apart from the time.
        QSqlQuery q = prepared(sql::SiteUpdateLastSeen);
        q.bindValue(QStringLiteral(":last_port"),
                    textValue(record.entry.port.isEmpty() ? card->lastPort : record.entry.port));
        q.bindValue(QStringLiteral(":last_device"),
                    textValue(record.entry.port.isEmpty() ? card->lastDevice : record.entry.device));
        q.bindValue(QStringLiteral(":last_variant"),
                    record.entry.variant >= 0 ? record.entry.variant : card->lastVariant);
        q.bindValue(QStringLiteral(":changed_at"), timeText(QDateTime::currentDateTimeUtc()));
        q.bindValue(QStringLiteral(":id"), card->id);
        if (BookError e = run(q)) {
            rollback();
            return e;
        }
    }
    return commit();
}

// Adds one entry and the rows it stores, inside a transaction that the caller has begun and must
// roll back on an error. The order is fixed by the digest: seq, previous digest and time first,
// then the rows, whose ids the database gives, then the digest over all of it, and the entry
// itself last. The seq, uid and digest are left in record.entry.
BookError SiteBook::appendIn(BookRecord& record, const QString& siteUid, qint64* snapshotId, bool* already) {
    if (engine_ == Engine::Postgres) {
        return appendOnServer(record, siteUid, snapshotId, already);
    }
    JournalEntry& entry = record.entry;
    const EngineStatements s = engineStatements(engine_);
    if (!s.lockSite.isEmpty()) {
        QSqlQuery lock = prepared(s.lockSite);
        lock.bindValue(QStringLiteral(":site"), entry.siteId);
        if (BookError e = run(lock)) {
            return e;
        }
    }
    // An entry that comes without a uid cannot have been sent before, so it is given one and the
    // journal is not searched for it.
    if (entry.uid.isEmpty()) {
        entry.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    } else if (already) {
        // Sent before, and the answer lost on the way: it is in the journal already, once.
        QSqlQuery known = prepared(sql::JournalByUid);
        known.bindValue(QStringLiteral(":uid"), entry.uid);
        if (BookError e = run(known)) {
            return e;
        }
        if (known.next()) {
            entry.seq = known.value(0).toLongLong();
            entry.digest = known.value(1).toString();
            *already = true;
            return {};
        }
    }
    // Starts at 0, which means the site has no entry yet and, being below 2, makes this entry take
    // in earlier rows further down.
    int lastLayout = 0;
    {
        QSqlQuery last = prepared(sql::JournalLast);
        last.bindValue(QStringLiteral(":site"), entry.siteId);
        if (BookError e = run(last)) {
            return e;
        }
        // The first entry of a site has seq 1 and no previous digest, which is where checkChain()
        // starts too. After an entry 7 the next is 8, with the digest of 7 as its prevDigest.
        entry.seq = 1;
        entry.prevDigest.clear();
        if (last.next()) {
            entry.seq = last.value(0).toLongLong() + 1;
            entry.prevDigest = last.value(1).toString();
            lastLayout = last.value(2).toInt();
        }
    }
    if (!entry.at.isValid()) {
        entry.at = QDateTime::currentDateTimeUtc();
    }
    // What is digested must be what is read back: the time to the millisecond, in UTC.
    entry.at = timeFromText(timeText(entry.at));
    // One text of the time serves the entry and all the rows stored with it, so they agree to the
    // letter.
    const QString at = timeText(entry.at);
    // What the entry stores goes first, under the entry's seq: the entry's digest covers it as stored (the
    // texts bound here, the ids given). Only what this entry stores: a row someone put under its seq
    // beforehand stays outside the digest, and the check finds it there.
    StoredRows rows;
    // A snapshot is made only if there is an image after the operation; asked for without one, it
    // is passed over and the entry is still written.
    if (record.snapshot && entry.after) {
        QSqlQuery q = prepared(sql::SnapshotInsert);
        q.bindValue(QStringLiteral(":site_id"), entry.siteId);
        q.bindValue(QStringLiteral(":taken_at"), at);
        q.bindValue(QStringLiteral(":source"), sourceKey(record.snapshot->source));
        q.bindValue(QStringLiteral(":image"), textValue(imageText(entry.after)));
        // An unknown variant is stored as 1 with the snapshot, while the entry keeps its own
        // negative value. The row collected for the digest below repeats this choice, and has to:
        // a different value there would not match what checkChain() reads back.
        q.bindValue(QStringLiteral(":variant"), entry.variant < 0 ? 1 : entry.variant);
        q.bindValue(QStringLiteral(":title"), textValue(record.snapshot->title));
        q.bindValue(QStringLiteral(":journal_seq"), entry.seq);
        if (BookError e = run(q)) {
            return e;
        }
        if (!q.next()) {
            return failure(q);
        }
        // Repeats what was bound above in the form it will be read back in; a null title, for one,
        // is stored as an empty text and is digested as one.
        rows.snapshots.push_back({q.value(0).toLongLong(), at, sourceKey(record.snapshot->source),
                                  imageText(entry.after), entry.variant < 0 ? 1 : entry.variant,
                                  record.snapshot->title.isNull() ? QStringLiteral("") : record.snapshot->title,
                                  entry.seq});
        if (snapshotId) {
            *snapshotId = q.value(0).toLongLong();
        }
    }
    if (record.pinSnapshot > 0) {
        // A pin is added as a new row and earlier ones stay. Readers take the latest as the
        // installed snapshot.
        QSqlQuery q = prepared(sql::PinInsert);
        q.bindValue(QStringLiteral(":site_id"), entry.siteId);
        q.bindValue(QStringLiteral(":snapshot_id"), record.pinSnapshot);
        q.bindValue(QStringLiteral(":pinned_at"), at);
        q.bindValue(QStringLiteral(":journal_seq"), entry.seq);
        if (BookError e = run(q)) {
            return e;
        }
        if (!q.next()) {
            return failure(q);
        }
        rows.pins.push_back({q.value(0).toLongLong(), record.pinSnapshot, at, entry.seq});
    }
    if (record.keyHolders) {
        qint64 listId = 0;
        {
            QSqlQuery q = prepared(sql::KeyListInsert);
            q.bindValue(QStringLiteral(":site_id"), entry.siteId);
            q.bindValue(QStringLiteral(":saved_at"), at);
            q.bindValue(QStringLiteral(":journal_seq"), entry.seq);
            if (BookError e = run(q)) {
                return e;
            }
            if (!q.next()) {
                return failure(q);
            }
            listId = q.value(0).toLongLong();
        }
        // The list goes in with no holders; back() then refers to it while they are added one by
        // one as their rows are written.
        rows.keyLists.push_back({listId, at, entry.seq, {}});
        QSqlQuery q = prepared(sql::KeyHolderInsert);
        // The user number stored is the place in the table, counted from 0. keyHolders() uses it
        // to put each user back in the same place.
        for (int user = 0; user < int(record.keyHolders->size()); ++user) {
            const UserEntry& u = (*record.keyHolders)[user];
            q.bindValue(QStringLiteral(":list_id"), listId);
            q.bindValue(QStringLiteral(":user_number"), user);
            q.bindValue(QStringLiteral(":arm_key"), int(u.ArmKey));
            q.bindValue(QStringLiteral(":disarm_key"), int(u.DisarmKey));
            q.bindValue(QStringLiteral(":arm_name"), textValue(u.ArmName));
            q.bindValue(QStringLiteral(":disarm_name"), textValue(u.DisarmName));
            if (BookError e = run(q)) {
                return e;
            }
            rows.keyLists.back().holders.push_back({user, u.ArmKey, u.DisarmKey, textValue(u.ArmName).toString(),
                                                    textValue(u.DisarmName).toString()});
        }
    }
    // The site's first entry of this layout also covers what was stored before it (under layout 1, by
    // nothing), as it is stored: checkChain() looks for it there.
    if (lastLayout < 2) {
        // If the last entry is 7 and of layout 1, entry 8 takes in everything stored under seq 7
        // and below besides its own rows. From then on lastLayout is 2 or more, and each entry
        // covers only what it stored.
        StoredRows before;
        if (BookError e = storedRows(entry.siteId, std::numeric_limits<qint64>::min(), entry.seq - 1, &before)) {
            return e;
        }
        auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
        rows.snapshots.insert(rows.snapshots.begin(), before.snapshots.begin(), before.snapshots.end());
        rows.pins.insert(rows.pins.begin(), before.pins.begin(), before.pins.end());
        rows.keyLists.insert(rows.keyLists.begin(), before.keyLists.begin(), before.keyLists.end());
        // checkChain() sorts the rows by id as well before it digests them. Without the same order
        // on both sides, the same rows could give another digest.
        std::sort(rows.snapshots.begin(), rows.snapshots.end(), byId);
        std::sort(rows.pins.begin(), rows.pins.end(), byId);
        std::sort(rows.keyLists.begin(), rows.keyLists.end(), byId);
    }
    StoredEntry stored = storedEntry(entry);
    stored.layout = CurrentLayout;
    // Comes last because everything it covers must be final by now. Nothing in stored but the
    // digest itself may be changed between this line and the insert.
    stored.digest = storedDigest(siteUid, stored, rows);
    entry.digest = stored.digest;
    QSqlQuery q = prepared(sql::JournalInsert);
    bindStored(q, entry.siteId, stored);
    return run(q);
}

// Gathers a site's snapshots, pins and key lists by the seq of the entry that stored them. It adds
// to *rows without emptying it, so callers pass a fresh one. Both bounds belong to the range:
// appendIn() asks up to the seq before its own.
BookError SiteBook::storedRows(qint64 siteId, qint64 fromSeq, qint64 uptoSeq, StoredRows* rows) {
    auto query = [&](const QString& statement, QSqlQuery& q) {
        q = prepared(statement);
        q.bindValue(QStringLiteral(":site"), siteId);
        q.bindValue(QStringLiteral(":from"), fromSeq);
        q.bindValue(QStringLiteral(":upto"), uptoSeq);
        return run(q);
    };
    // Whatever a column holds is taken as it is: a text where a number belongs reads as no number, and the
    // digest over it then differs from the one made when the row was stored.
    auto text = [](const QSqlQuery& q, int column) {
        QString t;
        storedText(q.value(column), &t);
        return t;
    };
    auto number = [](const QSqlQuery& q, int column) {
        qint64 n = 0;
        if (!storedNumber(q.value(column), &n)) {
            // storedNumber() leaves 0 for what is not a number, and 0 may well be a real value.
            // The lowest number is put in its place, so that the two do not digest alike.
            n = std::numeric_limits<qint64>::min();
        }
        return n;
    };
    QSqlQuery q;
    if (BookError e = query(sql::SnapshotsStored, q)) {
        return e;
    }
    while (q.next()) {
        rows->snapshots.push_back({number(q, 0), text(q, 1), text(q, 2), text(q, 3), number(q, 4), text(q, 5),
                                   number(q, 6)});
    }
    if (BookError e = query(sql::PinsStored, q)) {
        return e;
    }
    while (q.next()) {
        rows->pins.push_back({number(q, 0), number(q, 1), text(q, 2), number(q, 3)});
    }
    if (BookError e = query(sql::KeyListsStored, q)) {
        return e;
    }
    std::map<qint64, std::size_t> lists;
    while (q.next()) {
        // The size before the row is added is the place the row will have: 0 for the first list.
        // Places are kept and not pointers, since the vector may move its elements as it grows.
        lists[number(q, 0)] = rows->keyLists.size();
        rows->keyLists.push_back({number(q, 0), text(q, 1), number(q, 2), {}});
    }
    if (BookError e = query(sql::KeyHoldersStored, q)) {
        return e;
    }
    while (q.next()) {
        const auto list = lists.find(number(q, 0));
        // A holder whose list was not among those read has nowhere to go and is left out.
        if (list != lists.end()) {
            rows->keyLists[list->second].holders.push_back(
                {number(q, 1), number(q, 2), number(q, 3), text(q, 4), text(q, 5)});
        }
    }
    return {};
}

// Gives 0 both for an empty journal and for a failed query; err is what tells them apart.
qint64 SiteBook::journalCount(qint64 siteId, BookError* err) {
    QSqlQuery q = prepared(sql::JournalCount);
    q.bindValue(QStringLiteral(":site"), siteId);
    if (BookError e = run(q)) {
        if (err) {
            *err = e;
        }
        return 0;
    }
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Gives the entries before beforeSeq, and 0 or less means from the newest, the bound then being
// the largest number there is. To go on to the next page, pass the seq of the oldest entry already
// held.
std::vector<JournalEntry> SiteBook::journalPage(qint64 siteId, qint64 beforeSeq, int limit, BookError* err) {
    std::vector<JournalEntry> out;
    QSqlQuery q = prepared(sql::JournalPage.arg(sql::JournalColumns));
    q.bindValue(QStringLiteral(":site"), siteId);
    q.bindValue(QStringLiteral(":before"), beforeSeq > 0 ? beforeSeq : std::numeric_limits<qint64>::max());
    q.bindValue(QStringLiteral(":limit"), limit);
    if (BookError e = run(q)) {
        if (err) {
            *err = e;
        }
        return out;
    }
    while (q.next()) {
        out.push_back(entryFrom(q));
    }
    if (engine_ == Engine::Postgres) {
        // The page is returned even when the receipts could not be added; err then tells that it
        // is not complete.
        if (BookError e = addReceipts(siteId, out); e && err) {
            *err = e;
        }
    }
    return out;
}

std::optional<JournalEntry> SiteBook::journalEntry(qint64 siteId, qint64 seq, BookError* err) {
    QSqlQuery q = prepared(sql::JournalOne.arg(sql::JournalColumns));
    q.bindValue(QStringLiteral(":site"), siteId);
    q.bindValue(QStringLiteral(":seq"), seq);
    return fetchOne(q, err, entryFrom);
}

// The visitor runs while the query is still open, entry by entry, so a long journal is never held
// in memory whole. Returning false stops the walk and counts as success.
BookError SiteBook::forEachEntry(qint64 siteId, const std::function<bool(const JournalEntry&)>& visit) {
    QSqlQuery q = prepared(sql::JournalAll.arg(sql::JournalColumns));
    q.bindValue(QStringLiteral(":site"), siteId);
    if (BookError e = run(q)) {
        return e;
    }
    while (q.next()) {
        if (!visit(entryFrom(q))) {
            break;
        }
    }
    // next() gives false both at the end and when a read fails. Without this look a journal that
    // breaks off halfway would pass for a complete one.
    if (q.lastError().isValid()) {
        return failure(q);
    }
    return {};
}

// Walks the journal from its first entry, recomputing each digest, and stops at the first thing
// that does not fit. A broken chain is told in the result alone; err is set only when the book
// could not be read or the site is not there, and the result is then not intact either.
ChainCheck SiteBook::checkChain(qint64 siteId, BookError* err) {
    ChainCheck result;
    BookError readError;
    const std::optional<SiteCard> card = siteById(siteId, &readError);
    if (readError || !card) {
        if (err) {
            *err = readError ? readError : error(BookError::NotFound, texts::SiteNotFound.arg(siteId));
        }
        result.intact = false;
        return result;
    }
    // Everything the site's entries stored, by the entry that stored it: each entry of layout 2 takes its
    // own (the first one also those of the entries before it); whatever is left names an entry that is
    // not there.
    StoredRows all;
    if (BookError e = storedRows(siteId, std::numeric_limits<qint64>::min(),
                                 std::numeric_limits<qint64>::max(), &all)) {
        if (err) {
            *err = e;
        }
        result.intact = false;
        return result;
    }
    std::map<qint64, StoredRows> byEntry;
    for (const StoredSnapshot& n : all.snapshots) {
        byEntry[n.journalSeq].snapshots.push_back(n);
    }
    for (const StoredPin& p : all.pins) {
        byEntry[p.journalSeq].pins.push_back(p);
    }
    for (const StoredKeyList& k : all.keyLists) {
        byEntry[k.journalSeq].keyLists.push_back(k);
    }
    // Takes rows out of byEntry, not just copies them, so what is left after the walk was claimed
    // by no entry. They are sorted by id, as appendIn() does before it digests them.
    auto take = [&](qint64 fromSeq, qint64 uptoSeq) {
        StoredRows rows;
        for (auto it = byEntry.lower_bound(fromSeq); it != byEntry.end() && it->first <= uptoSeq;
             it = byEntry.erase(it)) {
            rows.snapshots.insert(rows.snapshots.end(), it->second.snapshots.begin(), it->second.snapshots.end());
            rows.pins.insert(rows.pins.end(), it->second.pins.begin(), it->second.pins.end());
            rows.keyLists.insert(rows.keyLists.end(), it->second.keyLists.begin(), it->second.keyLists.end());
        }
        auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
        std::sort(rows.snapshots.begin(), rows.snapshots.end(), byId);
        std::sort(rows.pins.begin(), rows.pins.end(), byId);
        std::sort(rows.keyLists.begin(), rows.keyLists.end(), byId);
        return rows;
    };

    qint64 expected = 1;
    QString prev;
    int lastLayout = 0;
    auto broken = [&](qint64 seq, const QString& why) {
        result.intact = false;
        result.brokenSeq = seq;
        result.why = why;
    };
    QSqlQuery q = prepared(sql::JournalStored.arg(sql::JournalStoredColumns));
    q.bindValue(QStringLiteral(":site"), siteId);
    // Starts below every possible number, so that an entry stored under 0 or less is met too; it
    // then fails the comparison with the expected seq.
    q.bindValue(QStringLiteral(":after"), std::numeric_limits<qint64>::min());
    q.bindValue(QStringLiteral(":limit"), std::numeric_limits<qint64>::max());
    BookError walk = run(q);
    while (!walk && result.intact && q.next()) {
        QString fault;
        const StoredEntry e = storedFrom(q, &fault);
        const QString number = QString::number(expected);
        // In a journal of 1, 2 and 4 the row 4 comes when 3 is expected, and the break is told at
        // 3. The tests run in this order because each later one takes the earlier ones for
        // granted; the digest is computed only for an entry that has passed them all.
        if (e.seq != expected) {
            broken(expected, texts::ChainMissing.arg(expected));
        } else if (!fault.isEmpty()) {
            broken(expected, texts::ChainNotAsStored.arg(number, fault));
        } else if (e.layout != 1 && e.layout != CurrentLayout) {
            broken(expected, texts::ChainUnknownLayout.arg(number, QString::number(e.layout)));
        } else if (e.layout < lastLayout) {
            // An entry of layout 1 covers no stored rows. Allowed after one of layout 2, it would
            // leave the rows stored with it outside any digest.
            broken(expected, texts::ChainLayoutBack.arg(expected));
        } else if (e.prevDigest != prev) {
            broken(expected, texts::ChainPrevMismatch.arg(e.seq));
        } else {
            // If entries 1 to 3 are of layout 1 and 4 is the first of layout 2, then 4 takes all
            // rows up to seq 4, and 5 only those of seq 5. This is the same split appendIn() makes
            // when it writes them.
            const StoredRows rows =
                e.layout >= 2 ? take(lastLayout >= 2 ? e.seq : std::numeric_limits<qint64>::min(), e.seq)
                              : StoredRows{};
            const QString rowsFault = storedRowsFault(rows);
            if (const QString entryFault = storedEntryFault(e); !entryFault.isEmpty()) {
                broken(expected, texts::ChainNotAsStored.arg(number, entryFault));
            } else if (storedDigest(card->uid, e, rows) != e.digest) {
                broken(expected, (e.layout >= 2 ? texts::ChainDigestMismatchWithRows : texts::ChainDigestMismatch)
                                     .arg(e.seq));
            } else if (!rowsFault.isEmpty()) {
                // Told only if the digest matches: where both are wrong, the mismatch of the
                // digest is what the user hears of.
                broken(expected, texts::ChainNotAsStored.arg(number, rowsFault));
            }
        }
        if (!result.intact) {
            break;
        }
        ++result.entries;
        // The seal is a short form for people, the first twelve characters of the digest in
        // capitals. latestSeal() cuts it the same way, so the two can be compared. The chain
        // itself goes on with the full digest in prev.
        result.latest = Seal{e.seq, e.digest.left(12).toUpper(), timeFromText(e.at)};
        prev = e.digest;
        lastLayout = e.layout;
        ++expected;
    }
    if (!walk && q.lastError().isValid()) {
        walk = failure(q);
    }
    if (walk) {
        // A failed read is told at the entry that was due next. The count and the seal of those
        // checked before it stay in the result.
        broken(expected, texts::ChainUnreadable.arg(QString::number(expected), walk.text));
        if (err) {
            *err = walk;
        }
        return result;
    }
    // What was stored with an entry past the journal's end: the entry was cut off, or the row added.
    if (result.intact && lastLayout >= 2) {
        // All rows up to the last entry have been taken, so only those past it can be left. If the
        // last entry is 8, expected is 9 and the search finds the first rows stored under 9 or
        // more. A journal wholly of layout 1 covers no rows, which is why it is not asked this.
        const auto orphan = byEntry.upper_bound(expected - 1);
        if (orphan != byEntry.end()) {
            const StoredRows& rows = orphan->second;
            const QString what = !rows.snapshots.empty() ? texts::ChainRowSnapshot.arg(rows.snapshots.front().id)
                                 : !rows.pins.empty()    ? texts::ChainRowPin.arg(rows.pins.front().id)
                                                         : texts::ChainRowKeyList.arg(rows.keyLists.front().id);
            broken(orphan->first, texts::ChainRowWithoutEntry.arg(what, QString::number(orphan->first)));
        }
    }
    return result;
}

// Reads the newest entry only and does not check the chain behind it. An empty journal and a
// failed read both give a blank seal; err tells which.
Seal SiteBook::latestSeal(qint64 siteId, BookError* err) {
    const std::vector<JournalEntry> last = journalPage(siteId, 0, 1, err);
    if (last.empty()) {
        return {};
    }
    return Seal{last.front().seq, last.front().digest.left(12).toUpper(), last.front().at};
}

std::vector<Snapshot> SiteBook::snapshots(qint64 siteId, BookError* err) {
    std::vector<Snapshot> out;
    // Stays 0 when the site has no pin, and no snapshot is then marked: appendIn() takes only ids
    // above 0 for a pin.
    qint64 pinned = 0;
    {
        QSqlQuery p = prepared(sql::PinLatest);
        p.bindValue(QStringLiteral(":site"), siteId);
        if (BookError e = run(p)) {
            if (err) {
                *err = e;
            }
            return out;
        }
        if (p.next()) {
            pinned = p.value(0).toLongLong();
        }
    }
    QSqlQuery q = prepared(sql::SnapshotList.arg(sql::SnapshotColumns));
    q.bindValue(QStringLiteral(":site"), siteId);
    if (BookError e = run(q)) {
        if (err) {
            *err = e;
        }
        return out;
    }
    while (q.next()) {
        out.push_back(snapshotFrom(q));
        out.back().installed = out.back().id == pinned;
    }
    return out;
}

// No value without an error means there is no such snapshot. The id alone is looked for, whatever
// site it belongs to, so a caller working on one site compares siteId itself, as pin() does.
std::optional<Snapshot> SiteBook::snapshot(qint64 id, BookError* err) {
    QSqlQuery q = prepared(sql::SnapshotOne.arg(sql::SnapshotColumns));
    q.bindValue(QStringLiteral(":id"), id);
    if (BookError e = run(q)) {
        if (err) {
            *err = e;
        }
        return std::nullopt;
    }
    if (!q.next()) {
        return std::nullopt;
    }
    Snapshot s = snapshotFrom(q);
    QSqlQuery p = prepared(sql::PinLatest);
    p.bindValue(QStringLiteral(":site"), s.siteId);
    // run() is true on an error. The snapshot has been found by now, so a failure to read the pins
    // does not take it away: it is returned without the installed mark, and err is not set.
    if (run(p) || !p.next()) {
        return s;
    }
    s.installed = p.value(0).toLongLong() == s.id;
    return s;
}

BookError SiteBook::pin(qint64 siteId, qint64 snapshotId, JournalEntry entry) {
    const std::optional<Snapshot> shot = snapshot(snapshotId);
    // The snapshot must be the site's own. One of another site is answered as if it did not exist.
    if (!shot || shot->siteId != siteId) {
        return error(BookError::NotFound, texts::SnapshotNotFound.arg(snapshotId));
    }
    if (BookError e = begin()) {
        return e;
    }
    const std::optional<SiteCard> card = siteById(siteId);
    if (!card) {
        rollback();
        return error(BookError::NotFound, texts::SiteNotFound.arg(siteId));
    }
    BookRecord record;
    record.entry = std::move(entry);
    record.entry.siteId = siteId;
    record.entry.operation = Operation::Pinned;
    record.entry.subject = QStringLiteral("№ %1 %2").arg(QString::number(snapshotId), shot->title);
    // The entry carries the pinned image, but record.snapshot stays unset, so appendIn() writes a
    // pin and not a second copy of the snapshot.
    record.entry.after = shot->image;
    record.entry.variant = shot->variant;
    record.pinSnapshot = snapshotId;
    if (BookError e = appendIn(record, card->uid, nullptr)) {
        rollback();
        return e;
    }
    return commit();
}

// No value without an error means that no list was ever saved for the site, which is not the same
// as a saved list with no keys in it.
std::optional<UserTable> SiteBook::keyHolders(qint64 siteId, BookError* err) {
    qint64 listId = 0;
    {
        QSqlQuery q = prepared(sql::KeyListLatest);
        q.bindValue(QStringLiteral(":site"), siteId);
        if (BookError e = run(q)) {
            if (err) {
                *err = e;
            }
            return std::nullopt;
        }
        if (!q.next()) {
            return std::nullopt;
        }
        listId = q.value(0).toLongLong();
    }
    QSqlQuery q = prepared(sql::KeyHolders);
    q.bindValue(QStringLiteral(":list"), listId);
    if (BookError e = run(q)) {
        if (err) {
            *err = e;
        }
        return std::nullopt;
    }
    UserTable users;
    // Users with no row in the list keep this cleared state, so the table is whole even if the
    // list is not.
    clearUserTable(users);
    while (q.next()) {
        const int user = q.value(0).toInt();
        // The number comes from the book and is used as an index, so one outside the table is
        // passed over.
        if (user < 0 || user >= int(users.size())) {
            continue;
        }
        UserEntry& u = users[user];
        u.ArmKey = q.value(1).toInt() ? 1 : 0;
        // User 0 is never given a key for disarming, whatever the row says. A name is taken only
        // along with its key, so the table holds no name without one.
        u.DisarmKey = user > 0 && q.value(2).toInt() ? 1 : 0;
        u.ArmName = u.ArmKey ? q.value(3).toString() : QString();
        u.DisarmName = u.DisarmKey ? q.value(4).toString() : QString();
    }
    return users;
}

BookError SiteBook::backup(const QString& target) {
    if (engine_ != Engine::Sqlite) {
        return error(BookError::Failed,
                     texts::BookFailed.arg(QStringLiteral("копию книги на сервере делает pg_dump")));
    }
    // Nothing at the target's name is replaced, a link that leads nowhere included: a copy written
    // through it would land wherever it points, with whatever rights the file there has.
    if (const QString there = whatIsInTheWay(target); !there.isEmpty()) {
        return error(BookError::Conflict, texts::BackupNotMade.arg(target, there));
    }
    removeAbandonedParts(target);
    const QFileInfo info(target);
    // The copy lies in the target's own folder, so the rename at the end stays within one file
    // system. Eight random hex digits keep two runs apart: copy.sqlite may be made as
    // copy.sqlite.part-1a2b3c4d.
    const QString temporary =
        info.absoluteFilePath() +
        QStringLiteral(".part-%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    const QString temporaryJournal = temporary + QStringLiteral("-journal");
    // The copy is made in a file of its own name, new and the owner's alone from the start (it holds
    // what the book holds), and takes the target's name only when whole.
    QString why;
    const int fd = createPrivateFile(temporary, &why);
    if (fd < 0) {
        return error(BookError::CannotOpen, texts::BackupNotMade.arg(target, why));
    }
    lockAsInTheMaking(fd);
    const auto removeTemporary = [&] {
        QFile::remove(temporary);
        QFile::remove(temporaryJournal);
    };
    // One read transaction copies the book as it is at its start, whatever others write meanwhile.
    // VACUUM INTO writes into an empty file that is there; the descriptor stays open meanwhile, so
    // that what is renamed below is known to be the file made here.
    QSqlQuery q = prepared(QStringLiteral("VACUUM INTO :target"));
    q.bindValue(QStringLiteral(":target"), temporary);
    BookError copied = run(q);
    q.finish();
    // Compares the open descriptor with what the name leads to now, so it has to come before
    // closeFile().
    if (!copied && !isSameFile(fd, temporary)) {
        copied = error(BookError::Failed, texts::BackupNotMade.arg(target, texts::BackupTemporaryReplaced));
    }
    closeFile(fd);
    if (copied) {
        removeTemporary();
        copied.text = texts::BackupNotMade.arg(target, copied.text);
        return copied;
    }
    // The target was free at the start, but something may have been put there while the copy was
    // made. The rename itself refuses to replace it, and the copy is then removed.
    if (const QString failed = renameNoReplace(temporary, target); !failed.isEmpty()) {
        removeTemporary();
        return error(BookError::Conflict, texts::BackupNotMade.arg(target, failed));
    }
    QFile::remove(temporaryJournal);
    return {};
}

// Fills in who, where, when and with which program. The site is for the caller to set, while seq,
// uid and digest are left to appendIn(), which also keeps this time if it is valid, cut to the
// millisecond.
JournalEntry newEntry(Program program, Operation operation) {
    JournalEntry e;
    e.at = QDateTime::currentDateTimeUtc();
    e.program = program;
    e.operation = operation;
    e.host = QSysInfo::machineHostName();
#ifdef Q_OS_UNIX
    // Goes by the user whose rights the process has. An account the system does not know gives
    // null, and the name is then taken from the environment: USERNAME if it is set, otherwise
    // USER.
    if (const passwd* pw = getpwuid(geteuid())) {
        e.osUser = QString::fromLocal8Bit(pw->pw_name);
    }
#endif
    if (e.osUser.isEmpty()) {
        e.osUser = qEnvironmentVariable("USERNAME", qEnvironmentVariable("USER"));
    }
    return e;
}

QString defaultBookPath() {
    const QString named = qEnvironmentVariable("PPKOP_BOOK");
    // The variable is used as it stands, before any default. It may name a server's address as
    // well as a file, since open() takes both.
    if (!named.isEmpty()) {
        return named;
    }
    // One book for both programs: not the program's own data folder (ppkop-cli would get another).
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/ppkop-config/book.sqlite");
}

} // namespace ppkop::book
