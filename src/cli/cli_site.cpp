#include "book/book_texts.h"
#include "book/journal_chain.h"
#include "book/journal_export.h"
#include "cli/cli_command.h"
#include "cli/cli_output.h"
#include "cli/cli_texts.h"
#include "cli/site_journal.h"
#include "common/safe_save.h"
#include "keys/user_table.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

// ppkop-cli site: the site book from the command line — the sites, their cards, journals, stored
// configurations and key holders, the journal's check and its export.
namespace ppkop::cli {

namespace {

using namespace ppkop::book;

const QCommandLineOption AddressOption(QStringLiteral("address"), QStringLiteral("Адрес объекта."),
                                       QStringLiteral("ТЕКСТ"));
const QCommandLineOption CustomerOption(QStringLiteral("customer"), QStringLiteral("Заказчик."),
                                        QStringLiteral("ТЕКСТ"));
const QCommandLineOption PhoneOption(QStringLiteral("phone"), QStringLiteral("Телефон."),
                                     QStringLiteral("ТЕКСТ"));
const QCommandLineOption NotesOption(QStringLiteral("notes"), QStringLiteral("Примечания."),
                                     QStringLiteral("ТЕКСТ"));
const QCommandLineOption
    PanelOption(QStringLiteral("panel"),
                QStringLiteral("Адрес прибора: номер порта COM (COM3), tcp://УЗЕЛ:ПОРТ или "
                               "rfc2217://УЗЕЛ:ПОРТ; \"\" — адреса нет."),
                QStringLiteral("АДРЕС"));
const QCommandLineOption NameOption(QStringLiteral("name"), QStringLiteral("Новое название объекта."),
                                    QStringLiteral("НАЗВАНИЕ"));
const QCommandLineOption LimitOption(QStringLiteral("limit"),
                                     QStringLiteral("Сколько записей показать (20)."), QStringLiteral("N"),
                                     QStringLiteral("20"));
const QCommandLineOption BeforeOption(QStringLiteral("before"),
                                      QStringLiteral("Показать записи с номерами меньше этого (следующая "
                                                     "страница)."),
                                      QStringLiteral("№"));
const QCommandLineOption ExportOption({QStringLiteral("o"), QStringLiteral("output")},
                                      QStringLiteral("Записать CSV в файл (через временный файл, заменяющий "
                                                     "прежний только целиком); без этого — в стандартный "
                                                     "вывод."),
                                      QStringLiteral("ФАЙЛ.csv"));
const QCommandLineOption RoleOption(QStringLiteral("role"),
                                    QStringLiteral("Роль монтажников на сервере (ppkop_installers): её "
                                                   "создаёт команда, если её нет, и даёт ей права на книгу."),
                                    QStringLiteral("РОЛЬ"), QStringLiteral("ppkop_installers"));
const QCommandLineOption SealOption(QStringLiteral("seal"),
                                    QStringLiteral("Пломба, записанная раньше (на листе конфигурации): "
                                                   "ведёт ли журнал к ней до сих пор."),
                                    QStringLiteral("ПЛОМБА"));

// --panel, read by the link's parsers before the book is opened: a bad address is the command line's.
QString panelValue(const QCommandLineParser& p) {
    if (!p.isSet(PanelOption)) {
        return {};
    }
    QString why;
    const std::optional<QString> address = panelAddressFrom(p.value(PanelOption), &why);
    if (!address) {
        throw UsageError{QStringLiteral("--panel: ") + why};
    }
    return *address;
}

QString orDash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("—") : text;
}

QString localTime(const QDateTime& at) {
    return at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString portText(const QString& port, const QString& device) {
    // A panel reached at a site card's network address: the port is named by its address.
    if (port.isEmpty() || port == device) {
        return device;
    }
    return device.isEmpty() ? port : QStringLiteral("%1 (%2)").arg(port, device);
}

QString changeText(const OptionChange& c) {
    return ppkop::texts::JournalChange.arg(c.page, c.option, c.before, c.after);
}

QJsonArray changesJson(const std::vector<OptionChange>& changes) {
    QJsonArray out;
    for (const OptionChange& c : changes) {
        out.append(QJsonObject{{QStringLiteral("page"), c.page},
                               {QStringLiteral("option"), c.option},
                               {QStringLiteral("before"), c.before},
                               {QStringLiteral("after"), c.after}});
    }
    return out;
}

QJsonObject entryFields(const JournalEntry& e);

QJsonObject entryJson(const JournalEntry& e) {
    QJsonObject json = entryFields(e);
    // A server's book: who stored the entry there, and when the server received it.
    if (!e.serverRole.isEmpty()) {
        json.insert(QStringLiteral("serverRole"), e.serverRole);
        json.insert(QStringLiteral("receivedAt"), timeText(e.receivedAt));
    }
    return json;
}

QJsonObject entryFields(const JournalEntry& e) {
    return QJsonObject{{QStringLiteral("seq"), e.seq},
                       {QStringLiteral("at"), timeText(e.at)},
                       {QStringLiteral("localTime"), localTime(e.at)},
                       {QStringLiteral("user"), e.osUser},
                       {QStringLiteral("host"), e.host},
                       {QStringLiteral("program"), programKey(e.program)},
                       {QStringLiteral("operation"), operationKey(e.operation)},
                       {QStringLiteral("subject"), e.subject},
                       {QStringLiteral("port"), e.port},
                       {QStringLiteral("device"), e.device},
                       {QStringLiteral("result"), resultKey(e.result)},
                       {QStringLiteral("reason"), e.reason},
                       {QStringLiteral("before"), imageText(e.before)},
                       {QStringLiteral("after"), imageText(e.after)},
                       {QStringLiteral("variant"), e.variant},
                       {QStringLiteral("changes"), changesJson(e.changes)},
                       {QStringLiteral("digest"), e.digest}};
}

// An entry as `site journal` prints it; one still waiting in a team book's outbox has no number yet.
// `note`: why its time is earlier than that of the entry before it (outOfOrderNote()).
QString entryText(const JournalEntry& e, bool waiting = false, const QString& note = {}) {
    QString result = resultName(e.result);
    if (!e.reason.isEmpty()) {
        result += QStringLiteral(": ") + e.reason;
    }
    QString out =
        QStringLiteral("%1  %2  %3@%4  %5  %6 — %7\n")
            .arg(waiting ? QStringLiteral("(%1)").arg(texts::WaitingMark) : QStringLiteral("№ %1").arg(e.seq),
                 localTime(e.at), e.osUser, e.host, programName(e.program), operationName(e.operation),
                 result);
    if (!e.subject.isEmpty()) {
        out += QStringLiteral("    Касается: %1\n").arg(e.subject);
    }
    if (!e.serverRole.isEmpty()) {
        out += QStringLiteral("    ") + texts::ServerReceipt.arg(e.serverRole, localTime(e.receivedAt)) +
               QLatin1Char('\n');
    }
    if (!note.isEmpty()) {
        out += QStringLiteral("    ") + note + QLatin1Char('\n');
    }
    if (!e.port.isEmpty() || !e.device.isEmpty()) {
        out += QStringLiteral("    Порт: %1\n").arg(portText(e.port, e.device));
    }
    if (e.before && e.after) {
        out += QStringLiteral("    Образ: %1 → %2\n").arg(imageText(e.before), imageText(e.after));
    } else if (e.operation == Operation::Write && e.after) {
        // What the panel held before the write was not reported to the program that wrote.
        out +=
            QStringLiteral("    Образ: %1 → %2\n").arg(ppkop::texts::JournalImageUnknown, imageText(e.after));
    } else if (e.before || e.after) {
        out += QStringLiteral("    Образ: %1\n").arg(imageText(e.before ? e.before : e.after));
    }
    for (const OptionChange& c : e.changes) {
        out += QStringLiteral("    ") + changeText(c) + QLatin1Char('\n');
    }
    return out;
}

// The book and, for the commands that name one, the site, or the exit code (told).
struct Opened {
    std::unique_ptr<BookWriter> book;
    SiteCard site;
};

std::optional<ExitCode> openSite(const QCommandLineParser& p, const QString& name, Opened& out) {
    ExitCode failed = ExitCode::Done;
    out.book = openBook(p, &failed);
    if (!out.book) {
        return failed;
    }
    BookError error;
    const std::optional<SiteCard> site = out.book->call([&](SiteBook& b) { return b.site(name, &error); });
    if (error) {
        printError(error.text);
        return ExitCode::BadFile;
    }
    if (!site) {
        printError(ppkop::texts::SiteNotFound.arg(name));
        if (const std::optional<StaleCopy> stale = staleCopy(*out.book)) {
            printError(stale->text); // a site added meanwhile on the server is not in the copy
        }
        return ExitCode::Usage;
    }
    out.site = *site;
    return std::nullopt;
}

ExitCode failedWith(const BookError& e) {
    printError(e.text);
    return bookFailureCode(e);
}

// A team book's local copy shown in place of its server: told on standard error (the exit code stays),
// and returned for --json.
std::optional<StaleCopy> tellStale(BookWriter& book) {
    std::optional<StaleCopy> stale = staleCopy(book);
    if (stale) {
        printError(stale->text);
    }
    return stale;
}

// --- site list -----------------------------------------------------------------------------------------

ExitCode runList(const QCommandLineParser& p, const QStringList&) {
    ExitCode failed = ExitCode::Done;
    const std::unique_ptr<BookWriter> book = openBook(p, &failed);
    if (!book) {
        return failed;
    }
    BookError error;
    std::vector<QDateTime> last;
    const std::vector<SiteCard> sites = book->call([&](SiteBook& b) { return b.sites(&error, &last); });
    if (error) {
        return failedWith(error);
    }
    const std::optional<StaleCopy> stale = tellStale(*book);
    if (p.isSet(jsonOption())) {
        QJsonArray list;
        for (size_t i = 0; i < sites.size(); ++i) {
            const SiteCard& s = sites[i];
            list.append(QJsonObject{{QStringLiteral("name"), s.name},
                                    {QStringLiteral("address"), s.address},
                                    {QStringLiteral("customer"), s.customer},
                                    {QStringLiteral("panelAddress"), s.panelAddress},
                                    {QStringLiteral("lastPort"), s.lastPort},
                                    {QStringLiteral("lastDevice"), s.lastDevice},
                                    {QStringLiteral("lastVariant"), s.lastVariant},
                                    {QStringLiteral("lastEntry"), timeText(last.at(i))},
                                    {QStringLiteral("lastEntryLocal"), localTime(last.at(i))}});
        }
        QJsonObject json{{QStringLiteral("book"), book->path()}, {QStringLiteral("sites"), list}};
        if (stale) {
            json.insert(QStringLiteral("staleCopy"), stale->json);
        }
        printJson(json);
        return ExitCode::Done;
    }
    QString out;
    for (size_t i = 0; i < sites.size(); ++i) {
        const SiteCard& s = sites[i];
        QString port = portText(s.lastPort, s.lastDevice);
        if (s.lastVariant >= 0) {
            port += QStringLiteral(", вариант прошивки %1").arg(s.lastVariant);
        }
        out += QStringLiteral("%1\n    Адрес: %2\n    Заказчик: %3\n    Адрес прибора: %4\n"
                              "    Последний порт: %5\n    Последняя запись в журнале: %6\n")
                   .arg(s.name, orDash(s.address), orDash(s.customer), orDash(s.panelAddress), orDash(port),
                        orDash(localTime(last.at(i))));
    }
    if (sites.empty()) {
        out = QStringLiteral("В книге %1 нет объектов.\n").arg(bookName(book->path()));
    }
    printOut(out);
    return ExitCode::Done;
}

// --- site add, site edit -------------------------------------------------------------------------------

ExitCode runAdd(const QCommandLineParser& p, const QStringList& args) {
    ExitCode failed = ExitCode::Done;
    const std::unique_ptr<BookWriter> book = openBook(p, &failed);
    if (!book) {
        return failed;
    }
    SiteCard card;
    card.name = args.at(0).trimmed();
    card.address = p.value(AddressOption);
    card.customer = p.value(CustomerOption);
    card.phone = p.value(PhoneOption);
    card.notes = p.value(NotesOption);
    card.panelAddress = panelValue(p);
    const BookError e = book->call(
        [&](SiteBook& b) { return b.addSite(card, newEntry(Program::CommandLine, Operation::SiteAdded)); });
    if (e) {
        return failedWith(e);
    }
    printOut(texts::SiteAddedText.arg(card.name, bookName(book->path())) + QLatin1Char('\n'));
    return ExitCode::Done;
}

ExitCode runEdit(const QCommandLineParser& p, const QStringList& args) {
    const QList<QCommandLineOption> fields{NameOption,  AddressOption, CustomerOption,
                                           PhoneOption, NotesOption,   PanelOption};
    if (std::none_of(fields.begin(), fields.end(), [&](const QCommandLineOption& o) { return p.isSet(o); })) {
        throw UsageError{texts::NothingToEdit};
    }
    const QString panel = panelValue(p);
    Opened o;
    if (const std::optional<ExitCode> failed = openSite(p, args.at(0), o)) {
        return *failed;
    }
    SiteCard card = o.site;
    const auto take = [&p](const QCommandLineOption& option, QString& field) {
        if (p.isSet(option)) {
            field = p.value(option);
        }
    };
    take(NameOption, card.name);
    take(AddressOption, card.address);
    take(CustomerOption, card.customer);
    take(PhoneOption, card.phone);
    take(NotesOption, card.notes);
    if (p.isSet(PanelOption)) {
        card.panelAddress = panel;
    }
    card.name = card.name.trimmed();
    const BookError e = o.book->call(
        [&](SiteBook& b) { return b.saveCard(card, newEntry(Program::CommandLine, Operation::CardEdited)); });
    if (e) {
        return failedWith(e);
    }
    printOut(texts::CardSaved.arg(card.name) + QLatin1Char('\n'));
    return ExitCode::Done;
}

// --- site show -----------------------------------------------------------------------------------------

ExitCode runShow(const QCommandLineParser& p, const QStringList& args) {
    Opened o;
    if (const std::optional<ExitCode> failed = openSite(p, args.at(0), o)) {
        return *failed;
    }
    const qint64 id = o.site.id;
    BookError error;
    qint64 count = 0;
    Seal seal;
    std::vector<Snapshot> stored;
    std::optional<UserTable> holders;
    o.book->call([&](SiteBook& b) {
        count = b.journalCount(id, &error);
        if (!error) {
            seal = b.latestSeal(id, &error);
        }
        if (!error) {
            stored = b.snapshots(id, &error);
        }
        if (!error) {
            holders = b.keyHolders(id, &error);
        }
        return 0;
    });
    if (error) {
        return failedWith(error);
    }
    const std::optional<StaleCopy> stale = tellStale(*o.book);
    QStringList keys; // the enrolled keys' lines of the user list
    if (holders) {
        for (const QString& line : userListLines(*holders)) {
            if (!line.endsWith(QStringLiteral("-> -"))) {
                keys << line;
            }
        }
    }
    const SiteCard& s = o.site;
    if (p.isSet(jsonOption())) {
        QJsonArray configurations;
        for (const Snapshot& c : stored) {
            configurations.append(
                QJsonObject{{QStringLiteral("id"), c.id},
                            {QStringLiteral("at"), timeText(c.takenAt)},
                            {QStringLiteral("localTime"), localTime(c.takenAt)},
                            {QStringLiteral("source"), sourceKey(c.source)},
                            {QStringLiteral("title"), c.title},
                            {QStringLiteral("image"), imageText(std::optional<ImageBytes>(c.image))},
                            {QStringLiteral("variant"), c.variant},
                            {QStringLiteral("journalSeq"), c.journalSeq},
                            {QStringLiteral("installed"), c.installed}});
        }
        QJsonObject out{{QStringLiteral("name"), s.name},
                        {QStringLiteral("address"), s.address},
                        {QStringLiteral("customer"), s.customer},
                        {QStringLiteral("phone"), s.phone},
                        {QStringLiteral("notes"), s.notes},
                        {QStringLiteral("panelAddress"), s.panelAddress},
                        {QStringLiteral("lastPort"), s.lastPort},
                        {QStringLiteral("lastDevice"), s.lastDevice},
                        {QStringLiteral("lastVariant"), s.lastVariant},
                        {QStringLiteral("createdAt"), timeText(s.createdAt)},
                        {QStringLiteral("changedAt"), timeText(s.changedAt)},
                        {QStringLiteral("journalEntries"), count},
                        {QStringLiteral("seal"), seal.isNull() ? QString() : seal.text()},
                        {QStringLiteral("configurations"), configurations},
                        {QStringLiteral("keyHoldersSaved"), holders.has_value()},
                        {QStringLiteral("keys"), QJsonArray::fromStringList(keys)}};
        if (stale) {
            out.insert(QStringLiteral("staleCopy"), stale->json);
        }
        printJson(out);
        return ExitCode::Done;
    }
    QString port = portText(s.lastPort, s.lastDevice);
    if (s.lastVariant >= 0) {
        port += QStringLiteral(", вариант прошивки %1").arg(s.lastVariant);
    }
    QString out = QStringLiteral("Объект: %1\nАдрес: %2\nЗаказчик: %3\nТелефон: %4\nПримечания: %5\n"
                                 "Адрес прибора: %6\nПоследний порт: %7\nСоздан: %8\n")
                      .arg(s.name, orDash(s.address), orDash(s.customer), orDash(s.phone), orDash(s.notes),
                           orDash(s.panelAddress), orDash(port), localTime(s.createdAt));
    out += QStringLiteral("Журнал: записей %1%2\n")
               .arg(count)
               .arg(seal.isNull() ? QString() : QStringLiteral(", пломба %1").arg(seal.text()));
    out += QStringLiteral("Сохранённые конфигурации: %1\n").arg(stored.size());
    for (const Snapshot& c : stored) {
        out += QStringLiteral("  № %1  %2  %3  %4%5%6\n")
                   .arg(c.id)
                   .arg(localTime(c.takenAt), sourceName(c.source),
                        imageText(std::optional<ImageBytes>(c.image)),
                        c.title.isEmpty() ? QString() : QStringLiteral("  «%1»").arg(c.title),
                        c.installed ? QStringLiteral("  — установлена") : QString());
    }
    if (!holders) {
        out += QStringLiteral("Ключи: список не сохранялся\n");
    } else {
        out += QStringLiteral("Ключи: %1\n").arg(keys.size());
        for (const QString& line : keys) {
            out += QStringLiteral("  ") + line + QLatin1Char('\n');
        }
    }
    printOut(out);
    return ExitCode::Done;
}

// --- site journal, site export -------------------------------------------------------------------------

ExitCode runJournal(const QCommandLineParser& p, const QStringList& args) {
    bool ok = false;
    const int limit = p.value(LimitOption).toInt(&ok);
    if (!ok || limit < 1 || limit > 100000) {
        throw UsageError{texts::BadLimit.arg(p.value(LimitOption))};
    }
    qint64 before = 0;
    if (p.isSet(BeforeOption)) {
        before = p.value(BeforeOption).toLongLong(&ok);
        if (!ok || before < 1) {
            throw UsageError{texts::BadBefore.arg(p.value(BeforeOption))};
        }
    }
    Opened o;
    if (const std::optional<ExitCode> failed = openSite(p, args.at(0), o)) {
        return *failed;
    }
    BookError error;
    const qint64 id = o.site.id;
    // One entry more than is shown: the one before the oldest shown, whose time that one's is compared with.
    std::vector<JournalEntry> page =
        o.book->call([&](SiteBook& b) { return b.journalPage(id, before, limit + 1, &error); });
    if (error) {
        return failedWith(error);
    }
    std::optional<JournalEntry> beyond;
    if (page.size() > std::size_t(limit)) {
        beyond = page.back();
        page.pop_back();
    }
    // Newest first, by number: each entry's note against the one after it in the list.
    const auto noteAt = [&](std::size_t i) {
        const JournalEntry* previous = i + 1 < page.size() ? &page[i + 1] : beyond ? &*beyond : nullptr;
        return previous ? outOfOrderNote(page[i], *previous) : QString();
    };
    // A team book's records still in its outbox are the newest: they head the first page.
    std::vector<JournalEntry> waiting;
    if (before == 0 && isServerAddress(o.book->path())) {
        waiting = o.book->callCopy([&](SiteBook& b) { return b.queuedFor(id, &error); });
        if (error) {
            return failedWith(error);
        }
        std::reverse(waiting.begin(), waiting.end());
    }
    const std::optional<StaleCopy> stale = tellStale(*o.book);
    if (p.isSet(jsonOption())) {
        QJsonArray entries;
        for (std::size_t i = 0; i < page.size(); ++i) {
            QJsonObject entry = entryJson(page[i]);
            if (const QString note = noteAt(i); !note.isEmpty()) {
                entry.insert(QStringLiteral("madeBeforePrevious"), true);
                entry.insert(QStringLiteral("note"), note);
            }
            entries.append(entry);
        }
        QJsonObject json{{QStringLiteral("site"), o.site.name}, {QStringLiteral("entries"), entries}};
        if (!waiting.empty()) {
            QJsonArray list;
            for (const JournalEntry& e : waiting) {
                QJsonObject entry = entryJson(e);
                entry.remove(QStringLiteral("seq"));
                entry.remove(QStringLiteral("digest"));
                list.append(entry);
            }
            json.insert(QStringLiteral("waiting"), list);
        }
        if (stale) {
            json.insert(QStringLiteral("staleCopy"), stale->json);
        }
        printJson(json);
        return ExitCode::Done;
    }
    QString out;
    for (const JournalEntry& e : waiting) {
        out += entryText(e, true);
    }
    for (std::size_t i = 0; i < page.size(); ++i) {
        out += entryText(page[i], false, noteAt(i));
    }
    printOut(out);
    return ExitCode::Done;
}

ExitCode runExport(const QCommandLineParser& p, const QStringList& args) {
    Opened o;
    if (const std::optional<ExitCode> failed = openSite(p, args.at(0), o)) {
        return *failed;
    }
    const qint64 id = o.site.id;
    qint64 rows = 0;
    BookError e;
    const QByteArray csv = o.book->call([&](SiteBook& b) {
        rows = b.journalCount(id);
        return journalCsv(b, id, &e);
    });
    if (e) {
        return failedWith(e);
    }
    tellStale(*o.book);
    if (!p.isSet(ExportOption)) {
        printOut(QString::fromUtf8(csv));
        return ExitCode::Done;
    }
    const QString path = p.value(ExportOption);
    if (const QString why = saveFileReplacing(path, csv, FileAccess::OwnerOnly); !why.isEmpty()) {
        printError(texts::CannotSave.arg(QDir::toNativeSeparators(path), why));
        return ExitCode::BadFile;
    }
    printOut(texts::ExportSaved.arg(o.site.name, QString::number(rows), QDir::toNativeSeparators(path)) +
             QLatin1Char('\n'));
    return ExitCode::Done;
}

// --- site check ----------------------------------------------------------------------------------------

ExitCode runCheck(const QCommandLineParser& p, const QStringList& args) {
    std::optional<Seal> seal;
    if (p.isSet(SealOption)) {
        seal = parseSeal(p.value(SealOption));
        if (!seal) {
            throw UsageError{texts::BadSeal.arg(p.value(SealOption))};
        }
    }
    Opened o;
    if (const std::optional<ExitCode> failed = openSite(p, args.at(0), o)) {
        return *failed;
    }
    const qint64 id = o.site.id;
    BookError error;
    ChainCheck chain;
    std::optional<JournalEntry> sealed;
    o.book->call([&](SiteBook& b) {
        chain = b.checkChain(id, &error);
        if (!error && seal) {
            sealed = b.journalEntry(id, seal->seq, &error);
        }
        return 0;
    });
    if (error) {
        return failedWith(error);
    }
    const std::optional<StaleCopy> stale = tellStale(*o.book);
    const QString name = o.site.name;
    QString verdict;
    if (!chain.intact) {
        verdict = texts::ChainBroken.arg(name, QString::number(chain.brokenSeq), chain.why,
                                         QString::number(chain.entries));
    } else if (chain.entries == 0) {
        verdict = texts::ChainIntactEmpty.arg(name);
    } else {
        verdict = texts::ChainIntact.arg(name, QString::number(chain.entries), chain.latest.text());
    }
    QJsonObject json{{QStringLiteral("site"), name},
                     {QStringLiteral("intact"), chain.intact},
                     {QStringLiteral("entries"), chain.entries}};
    if (!chain.intact) {
        json.insert(QStringLiteral("brokenSeq"), chain.brokenSeq);
        json.insert(QStringLiteral("why"), chain.why);
    }
    if (!chain.latest.isNull()) {
        json.insert(QStringLiteral("seal"), chain.latest.text());
    }
    if (stale) {
        json.insert(QStringLiteral("staleCopy"), stale->json);
    }
    bool sealHolds = true;
    QString sealVerdict;
    if (seal) {
        const QString given = seal->text();
        if (!sealed) {
            sealVerdict = texts::SealEntryMissing.arg(given, QString::number(seal->seq),
                                                      QString::number(chain.entries));
        } else if (!sealed->digest.startsWith(seal->code, Qt::CaseInsensitive)) {
            const Seal now{sealed->seq, sealed->digest.left(12).toUpper(), sealed->at};
            sealVerdict = texts::SealDigestDiffers.arg(given, QString::number(seal->seq), now.text());
        } else if (!chain.intact) {
            const QString where = chain.brokenSeq < seal->seq    ? texts::SealBrokenBefore
                                  : chain.brokenSeq == seal->seq ? texts::SealBrokenAt
                                                                 : texts::SealBrokenAfter;
            sealVerdict = texts::SealChainBroken.arg(given, where, QString::number(seal->seq),
                                                     QString::number(chain.brokenSeq));
        } else {
            sealVerdict = texts::SealHolds.arg(given, QString::number(seal->seq));
        }
        sealHolds = sealed && sealed->digest.startsWith(seal->code, Qt::CaseInsensitive) && chain.intact;
        json.insert(QStringLiteral("sealChecked"), QJsonObject{{QStringLiteral("seal"), given},
                                                               {QStringLiteral("holds"), sealHolds},
                                                               {QStringLiteral("text"), sealVerdict}});
    }
    if (p.isSet(jsonOption())) {
        json.insert(QStringLiteral("text"), verdict);
        printJson(json);
    } else {
        printOut(verdict + QLatin1Char('\n') + (sealVerdict.isEmpty() ? QString() : sealVerdict + '\n'));
    }
    return chain.intact && sealHolds ? ExitCode::Done : ExitCode::Different;
}

// --- site backup ---------------------------------------------------------------------------------------

ExitCode runBackup(const QCommandLineParser& p, const QStringList& args) {
    ExitCode failed = ExitCode::Done;
    const std::unique_ptr<BookWriter> book = openBook(p, &failed);
    if (!book) {
        return failed;
    }
    const QString target = args.at(0);
    if (const BookError e = book->call([&](SiteBook& b) { return b.backup(target); })) {
        printError(e.text);
        return ExitCode::BadFile;
    }
    printOut(texts::BackupSaved.arg(QDir::toNativeSeparators(target)) + QLatin1Char('\n'));
    return ExitCode::Done;
}

// --- site init-server, site sync ------------------------------------------------------------------------

ExitCode runInitServer(const QCommandLineParser& p, const QStringList&) {
    const QString location = bookLocation(p);
    if (!isServerAddress(location)) {
        throw UsageError{texts::InitServerNeedsServer.arg(bookName(location))};
    }
    const QString role = p.value(RoleOption);
    QStringList done;
    if (const BookError e = SiteBook::setUpServer(location, role, &done)) {
        printError(e.text);
        // A role's name the server cannot take is the command line's fault.
        return e.text == ppkop::texts::ServerRoleName.arg(role) ? ExitCode::Usage : bookFailureCode(e);
    }
    QString shown = location;
    if (QString why; const std::optional<ServerAddress> a = parseServerAddress(location, &why)) {
        shown = a->shortName();
    }
    done << texts::InitServerDone.arg(shown);
    printOut(done.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return ExitCode::Done;
}

ExitCode runSync(const QCommandLineParser& p, const QStringList&) {
    const QString location = bookLocation(p);
    const bool json = p.isSet(jsonOption());
    if (!isServerAddress(location)) {
        const QString text = texts::SyncFileBook.arg(bookName(location));
        if (json) {
            printJson(QJsonObject{{QStringLiteral("book"), location},
                                  {QStringLiteral("team"), false},
                                  {QStringLiteral("text"), text}});
        } else {
            printOut(text + QLatin1Char('\n'));
        }
        return ExitCode::Done;
    }
    ExitCode failed = ExitCode::Done;
    const std::unique_ptr<BookWriter> book = openBook(p, &failed);
    if (!book) {
        return failed;
    }
    // Opening a team book already sends what waits when the server answers: that sending counts too.
    const SyncReport opening = book->openingReport();
    // A server that did not answer the opening is not waited for a second time.
    SyncReport report;
    if (const TeamState atOpen = book->teamState(); atOpen.online) {
        report = book->syncNow();
    } else {
        report.state = atOpen;
        report.error = BookError{BookError::Unreachable, atOpen.reason};
    }
    const TeamState& state = report.state;
    const qint64 sent = opening.sent + report.sent;
    const qint64 alreadyThere = opening.alreadyThere + report.alreadyThere;
    ExitCode code = ExitCode::Done;
    if (report.error) {
        code = bookFailureCode(report.error);
    } else if (!report.stuck.isEmpty()) {
        code = ExitCode::BadFile;
    }
    if (json) {
        QJsonObject out{
            {QStringLiteral("book"), location},
            {QStringLiteral("team"), true},
            {QStringLiteral("server"), state.server},
            {QStringLiteral("online"), state.online},
            {QStringLiteral("sent"), sent},
            {QStringLiteral("alreadyThere"), alreadyThere},
            {QStringLiteral("waiting"), state.waiting},
            {QStringLiteral("copiedAt"), state.copiedAt.isValid() ? timeText(state.copiedAt) : QString()}};
        if (!report.stuck.isEmpty()) {
            out.insert(QStringLiteral("stuck"), report.stuck);
        }
        if (report.error) {
            out.insert(QStringLiteral("error"), report.error.text);
        }
        printJson(out);
    }
    if (report.error) {
        printError(report.error.text);
    }
    if (!report.stuck.isEmpty()) {
        printError(report.stuck);
    }
    if (!json) {
        if (report.error.kind == BookError::Unreachable && sent == 0) {
            printOut(texts::SyncStillWaiting.arg(state.waiting) + QLatin1Char('\n'));
        } else {
            printOut(texts::SyncDone.arg(state.server, QString::number(sent), QString::number(alreadyThere),
                                         QString::number(state.waiting)) +
                     QLatin1Char('\n'));
        }
    }
    return code;
}

Command sub(const char* name, const char* summary, const char* usage, const char* description,
            QList<QCommandLineOption> options, QStringList positional,
            std::function<ExitCode(const QCommandLineParser&, const QStringList&)> run) {
    options.prepend(helpOption());
    options << bookOption();
    return {QStringLiteral("site ") + QString::fromUtf8(name),
            QString::fromUtf8(summary),
            QString::fromUtf8(usage),
            QString::fromUtf8(description),
            options,
            positional,
            false,
            std::move(run),
            {}};
}

} // namespace

Command siteCommand() {
    const QStringList site{QStringLiteral("НАЗВАНИЕ")};
    return {
        QStringLiteral("site"),
        QStringLiteral("книга объектов: объекты, их журналы и сохранённые конфигурации"),
        QStringLiteral("КОМАНДА [ПАРАМЕТРЫ]"),
        QStringLiteral(
            "Книга объектов (файл SQLite; --book КНИГА, иначе PPKOP_BOOK, иначе "
            "~/.local/share/ppkop-config/book.sqlite) хранит объекты, их конфигурации и журнал всех "
            "операций с прибором объекта. Контрольная сумма каждой записи журнала охватывает запись, "
            "сохранённое с ней (конфигурацию, отметку «установлена», список ключей) и предыдущую запись: "
            "изменённую, вставленную или переписанную задним числом запись или сохранённую конфигурацию "
            "находит site check. Удалённые последние записи файла книги или всю его цепочку, пересчитанную "
            "заново, — только site check --seal с пломбой, записанной раньше; книгу команды — записи "
            "самого сервера. read, write и verify с --site НАЗВАНИЕ "
            "записывают операцию в журнал объекта.\n\n"
            "Книга команды — на сервере PostgreSQL: --book postgresql://РОЛЬ@СЕРВЕР[:ПОРТ]/БАЗА (пароль "
            "в адресе не пишется: он берётся из ~/.pgpass или файла PGPASSFILE). Пока сервер недоступен, "
            "list, show, journal, export и check показывают копию книги с последнего обмена (и говорят "
            "об этом в стандартном потоке ошибок), записи журнала ждут отправки на этом компьютере, а "
            "объекты и карточки не меняются (код 6); site sync отправляет ждущие записи сразу. Книгу на "
            "сервере создаёт владелец базы данных командой site init-server.\n"),
        {helpOption()},
        {},
        false,
        {},
        {
            sub("list", "объекты книги", "[--book КНИГА] [--json]",
                "Название, адрес, заказчик, адрес прибора, последний порт и вариант прошивки, время "
                "последней записи журнала (местное) каждого объекта.\n",
                {jsonOption()}, {}, runList),
            sub("add", "добавить объект",
                "НАЗВАНИЕ [--address ТЕКСТ] [--customer ТЕКСТ] [--phone ТЕКСТ] [--notes ТЕКСТ] [--panel "
                "АДРЕС] [--book КНИГА]",
                "Добавляет объект в книгу (книги нет — она создаётся); в его журнал записывается «Объект "
                "создан». Название уже занято или в названии и полях карточки есть управляющие символы "
                "(перевод строки, Ctrl+Z и т. п.; в --notes перевод строки можно) — код 2. Адрес прибора "
                "(--panel) read, write и verify с --site берут, когда --port не указан; неверный адрес — "
                "код 2 и что в нём не так.\n",
                {AddressOption, CustomerOption, PhoneOption, NotesOption, PanelOption}, site, runAdd),
            sub("show", "карточка объекта, его журнал, конфигурации и ключи",
                "НАЗВАНИЕ [--book КНИГА] [--json]",
                "Карточка объекта (в --json адрес прибора — \"panelAddress\"), число записей журнала и "
                "пломба последней, сохранённые конфигурации "
                "(номер, время, откуда, название, образ, отметка «установлена»), сохранённый список "
                "ключей.\n",
                {jsonOption()}, site, runShow),
            sub("edit", "изменить карточку объекта",
                "НАЗВАНИЕ [--name НОВОЕ] [--address ТЕКСТ] [--customer ТЕКСТ] [--phone ТЕКСТ] [--notes "
                "ТЕКСТ] [--panel АДРЕС] "
                "[--book КНИГА]",
                "Сохраняет указанные поля карточки; в журнал записывается «Карточка объекта изменена». "
                "Новое название занято, управляющие символы в полях (как у add) или неверный адрес прибора — "
                "код 2. --panel \"\" стирает адрес прибора.\n",
                {NameOption, AddressOption, CustomerOption, PhoneOption, NotesOption, PanelOption}, site,
                runEdit),
            sub("journal", "журнал объекта, новые записи первыми",
                "НАЗВАНИЕ [--limit N] [--before №] [--book КНИГА] [--json]",
                "Записи журнала, новые первыми: номер, время (местное), пользователь@компьютер, программа, "
                "операция, итог (и причина), чего касается, порт и устройство, изменённые опции "
                "«страница / опция: было → стало». Журнал идёт по номерам — в порядке, в каком книга "
                "приняла записи; у записи книги команды — роль на сервере и время получения сервером "
                "(в --json \"serverRole\", \"receivedAt\"). Запись, сделанная раньше предыдущей (ждала "
                "отправки в очереди), показана с пояснением (в --json \"madeBeforePrevious\": true и "
                "\"note\").\n",
                {LimitOption, BeforeOption, jsonOption()}, site, runJournal),
            sub("export", "журнал объекта в CSV", "НАЗВАНИЕ [-o ФАЙЛ.csv] [--book КНИГА]",
                "Весь журнал объекта в CSV: строка на запись по порядку номеров, изменения опций в одной "
                "ячейке (по строке на опцию); последние столбцы — роль на сервере, время получения сервером "
                "(UTC) и примечание о записи, сделанной раньше предыдущей. Ячейка, которая начинается с =, "
                "+, -, @ (или с табуляции), записана с апострофом "
                "впереди, чтобы таблица не выполнила её как формулу; файл -o доступен только владельцу "
                "(0600). Кодировка UTF-8 с меткой BOM, разделитель — запятая, кавычки по RFC 4180, строки "
                "заканчиваются CR LF: LibreOffice Calc и Excel открывают файл с русскими буквами как есть "
                "(Excel с русскими региональными настройками ждёт «;» — тогда «Данные → Из текста/CSV» с "
                "разделителем «запятая»).\n",
                {ExportOption}, site, runExport),
            sub("check", "проверить цепочку журнала объекта",
                "НАЗВАНИЕ [--seal ПЛОМБА] [--book КНИГА] [--json]",
                "Проходит журнал от первой записи и проверяет, что каждая запись заверяет себя, сохранённое "
                "с ней (конфигурацию, отметку «установлена», список ключей) и предыдущую запись, и что "
                "каждая "
                "хранится в том виде, в каком её записывает программа: код 0 — журнал цел (число записей и "
                "пломба последней), код 1 — названа первая нарушенная запись и что с ней. С --seal ещё "
                "проверяет, ведёт ли журнал к записанной раньше пломбе: запись с "
                "её номером есть, её контрольная сумма начинается с кода пломбы, и журнал цел до конца; "
                "иначе код 1 и что не так (записи нет, запись другая, журнал нарушен до неё или после).\n",
                {SealOption, jsonOption()}, site, runCheck),
            sub("init-server", "создать книгу команды на сервере PostgreSQL (владелец базы)",
                "--book postgresql://ВЛАДЕЛЕЦ@СЕРВЕР[:ПОРТ]/БАЗА [--role РОЛЬ]",
                "Запускает владелец базы данных: создаёт в ней книгу объектов (или обновляет книгу "
                "старой версии), роль монтажников РОЛЬ без входа (ppkop_installers, если её нет) и даёт "
                "ей права: читать книгу, добавлять объекты, записи журнала и конфигурации, менять "
                "карточки; менять и удалять записи журнала и конфигурации монтажникам не даёт сам "
                "сервер. Печатает, что сделано; повторный запуск ничего не портит.\n\n"
                "Вход монтажнику администратор базы даёт в psql:\n"
                "  CREATE ROLE ivanov LOGIN PASSWORD '…' IN ROLE ppkop_installers;\n"
                "а монтажник записывает пароль в ~/.pgpass (права 0600), строкой "
                "СЕРВЕР:ПОРТ:БАЗА:ivanov:ПАРОЛЬ, и работает с --book postgresql://ivanov@СЕРВЕР/БАЗА.\n\n"
                "Книга — файл: код 2 (файл книги создаётся сам). Пароль в адресе, чужие таблицы в базе, "
                "нет прав: код 5. Сервер недоступен: код 6.\n",
                {RoleOption}, {}, runInitServer),
            sub("sync", "отправить ждущие записи журнала на сервер", "[--book postgresql://…] [--json]",
                "Книга на сервере: отправляет записи журнала, ждущие на этом компьютере, по порядку, и "
                "обновляет копию книги; печатает, сколько записей отправлено, сколько уже было на "
                "сервере (ответ на прежнюю отправку не дошёл) и сколько ещё ждут. Запись, которую сервер "
                "не принял, названа с причиной (код 5): записи после неё ждут. Сервер недоступен — "
                "причина и число ждущих записей, код 6. Книга — файл: отправлять нечего (код 0).\n",
                {jsonOption()}, {}, runSync),
            sub("backup", "копия книги в файл", "ФАЙЛ [--book КНИГА]",
                "Согласованная копия всей книги, также пока в неё пишут другие, в новый файл, доступный "
                "только владельцу (0600); он появляется под именем ФАЙЛ, только когда копия готова. Если "
                "под этим именем уже что-то есть (файл, папка, символическая ссылка, даже ведущая в "
                "никуда), копия не делается и ничего не заменяется (код 5).\n",
                {}, {QStringLiteral("ФАЙЛ")}, runBackup),
        }};
}

} // namespace ppkop::cli
