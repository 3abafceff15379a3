// ppkop-cli site list, add, show and edit: the sites and their cards.
#include "book/book_texts.h"
#include "book/journal_chain.h"
#include "book/journal_export.h"
#include "cli/cli_command.h"
#include "cli/cli_site.h"
#include "cli/cli_output.h"
#include "cli/cli_texts.h"
#include "cli/site_journal.h"
#include "common/safe_save.h"
#include "keys/user_table.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

namespace ppkop::cli::site {

namespace {

using namespace ppkop::book;

// The card options are shared by site add and site edit. In add a missing option leaves its field
// empty; in edit it leaves the stored value alone.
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

// --panel, read by the link's parsers before the book is opened: a bad address is the command line's.
QString panelValue(const QCommandLineParser& p) {
    // An absent --panel gives an empty address, the same result type as a parsed one, so runEdit
    // has to check isSet itself before storing it. A value the parser refuses is thrown as a
    // UsageError with the parser's reason after the option's name.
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

// --- site list -----------------------------------------------------------------------------------------

ExitCode runList(const QCommandLineParser& p, const QStringList&) {
    // Reads the sites and their last entry times in one call, then prints them as JSON or text. An
    // empty book is still a success.
    ExitCode failed = ExitCode::Done;
    const std::unique_ptr<BookWriter> book = openBook(p, &failed);
    if (!book) {
        return failed;
    }
    BookError error;
    // Runs parallel to sites: last.at(i) is the time of the last journal entry of sites[i].
    // Neither vector may be sorted or filtered alone, or the times would move to other sites.
    std::vector<QDateTime> last;
    const std::vector<SiteCard> sites = book->call([&](SiteBook& b) { return b.sites(&error, &last); });
    if (error) {
        return failedWith(error);
    }
    // Told before the output form is chosen, so the notice reaches standard error with --json as
    // well; there it is also added to the object as staleCopy.
    const std::optional<StaleCopy> stale = tellStale(*book);
    if (p.isSet(jsonOption())) {
        QJsonArray list;
        // JSON carries the fields as stored: empty strings stay empty and lastVariant is given
        // even when negative. The dashes and the joined port text belong to the text form only.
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
        // A negative variant means that there is none to show. With COM3, /dev/ttyUSB0 and variant
        // 2 the line reads "COM3 (/dev/ttyUSB0), вариант прошивки 2"; with -1 it ends after the
        // bracket.
        if (s.lastVariant >= 0) {
            port += QStringLiteral(", вариант прошивки %1").arg(s.lastVariant);
        }
        // All six strings go into a single arg call, which fills the markers in one pass. With
        // chained calls, a site name containing "%2" would have the address put into it.
        out += QStringLiteral("%1\n    Адрес: %2\n    Заказчик: %3\n    Адрес прибора: %4\n"
                              "    Последний порт: %5\n    Последняя запись в журнале: %6\n")
                   .arg(s.name, orDash(s.address), orDash(s.customer), orDash(s.panelAddress), orDash(port),
                        orDash(localTime(last.at(i))));
    }
    // Without this an empty book would print nothing at all. JSON needs no such case, since an
    // empty sites array says the same.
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
    // Options not given come back from p.value as empty strings, so the card is complete without
    // isSet checks. The name loses its outer spaces: "  Склад 5 " is stored, and reported below,
    // as "Склад 5".
    SiteCard card;
    card.name = args.at(0).trimmed();
    card.address = p.value(AddressOption);
    card.customer = p.value(CustomerOption);
    card.phone = p.value(PhoneOption);
    card.notes = p.value(NotesOption);
    card.panelAddress = panelValue(p);
    // The card and its journal entry are handed over in the same addSite call, so this function
    // has no separate step that could add a site and leave out the record of it. A refusal comes
    // back as a BookError, and failedWith picks the exit code.
    const BookError e = book->call(
        [&](SiteBook& b) { return b.addSite(card, newEntry(Program::CommandLine, Operation::SiteAdded)); });
    if (e) {
        return failedWith(e);
    }
    printOut(texts::SiteAddedText.arg(card.name, bookName(book->path())) + QLatin1Char('\n'));
    return ExitCode::Done;
}

// Changes only the fields named on the command line. It loads the stored card, lays the given
// values over a copy and saves the whole card, so the fields not named are written back as they
// were read.
ExitCode runEdit(const QCommandLineParser& p, const QStringList& args) {
    const QList<QCommandLineOption> fields{NameOption,  AddressOption, CustomerOption,
                                           PhoneOption, NotesOption,   PanelOption};
    // Asks whether an option was given, not whether it has a value: --address "" counts as an edit
    // and clears the address. With no field option at all the command stops here, before the book
    // is opened and before a journal entry is made. A new card option has to be added to this list
    // too, or it would be refused when used alone.
    if (std::none_of(fields.begin(), fields.end(), [&](const QCommandLineOption& o) { return p.isSet(o); })) {
        throw UsageError{texts::NothingToEdit};
    }
    // Parsed ahead of openSite, so a bad address ends the command before the book is touched. The
    // result is kept until the card is loaded.
    const QString panel = panelValue(p);
    Opened o;
    if (const std::optional<ExitCode> failed = openSite(p, args.at(0), o)) {
        return *failed;
    }
    // Starting from the loaded card keeps what the command line cannot set, such as the site's id.
    SiteCard card = o.site;
    // Tests isSet because p.value returns an empty string both for a missing option and for one
    // given as "". Copying without the test would wipe each field left out.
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
    // Does not go through take, which would store the raw text; the card must get the address that
    // panelValue has checked. An explicit --panel "" passes the isSet test.
    if (p.isSet(PanelOption)) {
        card.panelAddress = panel;
    }
    // Trimmed here whether or not --name was given, as add does, so that outer spaces do not
    // become part of a name.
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
    // Gathers everything about one site first and prints afterwards, so a failed query gives an
    // error and no half-printed card.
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
    // All the queries run inside one call and share one error. Each later query is skipped once
    // error is set, so the first failure is the one reported. The results leave through the
    // captured variables, and the returned 0 is not used.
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
    // This check has to come before holders is looked at: after a skipped query it is empty too,
    // and would read as a list that was never saved.
    if (error) {
        return failedWith(error);
    }
    const std::optional<StaleCopy> stale = tellStale(*o.book);
    QStringList keys; // the enrolled keys' lines of the user list
    if (holders) {
        // userListLines also gives lines for places with no key, which end in "-> -". Dropping
        // them makes keys.size() the number of enrolled keys, and both output forms use the
        // filtered list. The test relies on that exact ending, so a change to the line format must
        // be made here as well.
        for (const QString& line : userListLines(*holders)) {
            if (!line.endsWith(QStringLiteral("-> -"))) {
                keys << line;
            }
        }
    }
    const SiteCard& s = o.site;
    if (p.isSet(jsonOption())) {
        QJsonArray configurations;
        // Times appear twice, as timeText for programs and as local time for people. The source is
        // written with sourceKey here and with sourceName in the text form, so the displayed name
        // can change without altering the JSON.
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
        // keyHoldersSaved separates two cases that both give an empty keys array: no list was ever
        // saved, or a saved list has no enrolled keys. An absent seal is an empty string, so the
        // key is always present.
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
    // The number fills %1 and the next arg takes the lowest marker left, %2. A null seal puts in
    // nothing, so the line simply ends after the count.
    out += QStringLiteral("Журнал: записей %1%2\n")
               .arg(count)
               .arg(seal.isNull() ? QString() : QStringLiteral(", пломба %1").arg(seal.text()));
    out += QStringLiteral("Сохранённые конфигурации: %1\n").arg(stored.size());
    for (const Snapshot& c : stored) {
        // The id is a number and needs an arg call of its own; the five strings then fill %2 to %6
        // in one pass, so a title containing "%5" is printed as it is. The title and the installed
        // mark bring their own leading spaces and leave no gap when absent.
        out += QStringLiteral("  № %1  %2  %3  %4%5%6\n")
                   .arg(c.id)
                   .arg(localTime(c.takenAt), sourceName(c.source),
                        imageText(std::optional<ImageBytes>(c.image)),
                        c.title.isEmpty() ? QString() : QStringLiteral("  «%1»").arg(c.title),
                        c.installed ? QStringLiteral("  — установлена") : QString());
    }
    // "Не сохранялся" and "Ключи: 0" are different answers: the first means that the book holds no
    // user list for this site, the second that the saved list has no enrolled keys.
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

} // namespace

// The positional list given to sub announces НАЗВАНИЕ, which runAdd, runShow and runEdit read as
// args.at(0); list takes none. An option must be listed in an entry here before its run function
// may ask the parser for it.
std::vector<Command> cardCommands() {
    const QStringList site{QStringLiteral("НАЗВАНИЕ")};
    return {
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
    };
}

} // namespace ppkop::cli::site
