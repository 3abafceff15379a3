// ppkop-cli site journal, export and check: a site's journal, its CSV and its chain's check.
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

// The default is parsed in runJournal() just like a typed value, so it must itself be a number
// from 1 to 100000. The 20 is repeated in the option's description, and the two have to change
// together.
const QCommandLineOption LimitOption(QStringLiteral("limit"),
                                     QStringLiteral("Сколько записей показать (20)."), QStringLiteral("N"),
                                     QStringLiteral("20"));
// Has no default value: runJournal() learns from isSet() whether it was given and otherwise keeps
// 0, which no accepted number can equal because typed numbers start at 1.
const QCommandLineOption BeforeOption(QStringLiteral("before"),
                                      QStringLiteral("Показать записи с номерами меньше этого (следующая "
                                                     "страница)."),
                                      QStringLiteral("№"));
const QCommandLineOption ExportOption({QStringLiteral("o"), QStringLiteral("output")},
                                      QStringLiteral("Записать CSV в файл (через временный файл, заменяющий "
                                                     "прежний только целиком); без этого — в стандартный "
                                                     "вывод."),
                                      QStringLiteral("ФАЙЛ.csv"));
const QCommandLineOption SealOption(QStringLiteral("seal"),
                                    QStringLiteral("Пломба, записанная раньше (на листе конфигурации): "
                                                   "ведёт ли журнал к ней до сих пор."),
                                    QStringLiteral("ПЛОМБА"));

// All four values go into one arg() call. Qt then fills the places in a single pass, so an option
// value that itself contains "%1" stays plain text; chained arg() calls would substitute into it.
QString changeText(const OptionChange& c) {
    return ppkop::texts::JournalChange.arg(c.page, c.option, c.before, c.after);
}

// Declared ahead of its definition because entryJson() just below calls it.
QJsonObject entryFields(const JournalEntry& e);

// Adds to entryFields() the two keys that belong only to an entry with a server role. For other
// entries the keys are absent, not empty, so a reader can test for their presence.
QJsonObject entryJson(const JournalEntry& e) {
    QJsonObject json = entryFields(e);
    // A server's book: who stored the entry there, and when the server received it.
    if (!e.serverRole.isEmpty()) {
        json.insert(QStringLiteral("serverRole"), e.serverRole);
        json.insert(QStringLiteral("receivedAt"), timeText(e.receivedAt));
    }
    return json;
}

// Builds the fixed part of an entry: every key is present even when its value is empty. Program,
// operation and result go out as keys, where entryText() prints their names instead. The same
// moment is given twice, through timeText() and through localTime().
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
    // The reason is joined to the result before the heading is built, so both fill one place:
    // result X with reason Y becomes "X: Y", and without a reason there is no dangling colon.
    if (!e.reason.isEmpty()) {
        result += QStringLiteral(": ") + e.reason;
    }
    // The heading is printed for every entry, the indented lines below it only when they have
    // something to say. Seven values fill seven places in one arg() call, for the same reason as
    // in changeText(). The first is the bracketed waiting mark or the entry's number.
    QString out =
        QStringLiteral("%1  %2  %3@%4  %5  %6 — %7\n")
            .arg(waiting ? QStringLiteral("(%1)").arg(texts::WaitingMark) : QStringLiteral("№ %1").arg(e.seq),
                 localTime(e.at), e.osUser, e.host, programName(e.program), operationName(e.operation),
                 result);
    if (!e.subject.isEmpty()) {
        out += QStringLiteral("    Касается: %1\n").arg(e.subject);
    }
    // The role decides, as in entryJson(): receivedAt is read only when a role is set.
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
    // The images that are known choose the form. With both, the line reads "before → after"; a
    // write with only the later image shows JournalImageUnknown on the left; any other entry with
    // a single image shows it without an arrow; with neither there is no line. The order matters,
    // because a write with only the later image would also satisfy the last test.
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

// --- site journal, site export -------------------------------------------------------------------------

ExitCode runJournal(const QCommandLineParser& p, const QStringList& args) {
    bool ok = false;
    const int limit = p.value(LimitOption).toInt(&ok);
    // toInt() leaves ok false for text that is not a number or does not fit an int. The upper
    // bound also keeps limit + 1 below within range: 100000 asks for 100001 entries.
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
    // An exit code comes back only on failure; with an empty result, o holds the open book and the
    // chosen site. The numbers are checked before this, so a mistyped one is reported without
    // opening a book.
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
    // With --limit 20 up to 21 entries arrive. If all 21 came, the last moves to beyond and 20 are
    // shown; if 20 or fewer came, there is nothing older and beyond stays empty.
    if (page.size() > std::size_t(limit)) {
        beyond = page.back();
        page.pop_back();
    }
    // Newest first, by number: each entry's note against the one after it in the list.
    const auto noteAt = [&](std::size_t i) {
        // In a full page of 20, entry 5 is compared with page[6] and entry 19 with beyond. When
        // beyond is empty, the last entry has no neighbour and gets no note. The lambda refers to
        // page itself, so it must be called only after the extra entry has been taken off.
        const JournalEntry* previous = i + 1 < page.size() ? &page[i + 1] : beyond ? &*beyond : nullptr;
        return previous ? outOfOrderNote(page[i], *previous) : QString();
    };
    // A team book's records still in its outbox are the newest: they head the first page.
    std::vector<JournalEntry> waiting;
    // before is 0 only when --before was not given, so this means the first page. Waiting entries
    // do not count against the limit: 20 numbered ones and 3 waiting print 23.
    if (before == 0 && isServerAddress(o.book->path())) {
        waiting = o.book->callCopy([&](SiteBook& b) { return b.queuedFor(id, &error); });
        if (error) {
            return failedWith(error);
        }
        // Turned round so that the newest waiting entry comes first, the direction in which page
        // runs.
        std::reverse(waiting.begin(), waiting.end());
    }
    const std::optional<StaleCopy> stale = tellStale(*o.book);
    if (p.isSet(jsonOption())) {
        QJsonArray entries;
        for (std::size_t i = 0; i < page.size(); ++i) {
            QJsonObject entry = entryJson(page[i]);
            // Both keys appear only on an entry made earlier than its predecessor; other entries
            // carry no false or empty form of them.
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
                // A waiting entry has no place in the numbered journal yet, so seq and digest are
                // taken out; left in, they would read like those of a stored entry.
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
    // Set inside the lambda, so the count is taken in the same call() as the CSV. It is used only
    // in the message after saving to a file.
    qint64 rows = 0;
    BookError e;
    const QByteArray csv = o.book->call([&](SiteBook& b) {
        rows = b.journalCount(id);
        return journalCsv(b, id, &e);
    });
    // Tested before anything is written, so after a failed read an existing output file keeps its
    // contents.
    if (e) {
        return failedWith(e);
    }
    tellStale(*o.book);
    if (!p.isSet(ExportOption)) {
        printOut(QString::fromUtf8(csv));
        return ExitCode::Done;
    }
    const QString path = p.value(ExportOption);
    // The returned text is the outcome: empty means saved, anything else is the reason and goes
    // into the error message. OwnerOnly is the access that the command's help promises for the -o
    // file.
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
    // Parsed before the book is opened, so a malformed seal ends as a usage error at once. Left
    // empty, it switches off the seal steps further down.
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
    // The chain check and the lookup of the sealed entry share one call(), the lookup running only
    // if the check gave no error and a seal was given. Results leave through the captured
    // references; the returned 0 is ignored.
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
    // A break is tested before emptiness, so a chain that is not intact is reported as broken even
    // if its entry count is 0.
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
    // Starts as true so that without --seal the exit code at the end depends on the chain alone.
    bool sealHolds = true;
    QString sealVerdict;
    if (seal) {
        const QString given = seal->text();
        // The tests go from the entry to the whole chain: the numbered entry exists, its digest
        // begins with the seal's code, the chain is intact. The first that fails supplies the
        // text, and sealed is dereferenced only once it is known to hold an entry.
        if (!sealed) {
            sealVerdict = texts::SealEntryMissing.arg(given, QString::number(seal->seq),
                                                      QString::number(chain.entries));
        } else if (!sealed->digest.startsWith(seal->code, Qt::CaseInsensitive)) {
            // The seal that the stored entry gives now, shown beside the given one: the first 12
            // characters of its digest in capitals. Those capitals are why the comparison with the
            // digest ignores case.
            const Seal now{sealed->seq, sealed->digest.left(12).toUpper(), sealed->at};
            sealVerdict = texts::SealDigestDiffers.arg(given, QString::number(seal->seq), now.text());
        } else if (!chain.intact) {
            // For a seal on entry 8, a first break at 5 lies before it, at 8 on it and at 11 after
            // it. Even the last case fails the seal, since sealHolds requires the whole chain to
            // be intact.
            const QString where = chain.brokenSeq < seal->seq    ? texts::SealBrokenBefore
                                  : chain.brokenSeq == seal->seq ? texts::SealBrokenAt
                                                                 : texts::SealBrokenAfter;
            sealVerdict = texts::SealChainBroken.arg(given, where, QString::number(seal->seq),
                                                     QString::number(chain.brokenSeq));
        } else {
            sealVerdict = texts::SealHolds.arg(given, QString::number(seal->seq));
        }
        // Must stay in step with the branches above: it is true in exactly the case that chose
        // SealHolds.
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

} // namespace

// Ties each subcommand to its handler and to the options that handler reads. An option a handler
// asks for has to be in its list, because QCommandLineParser knows only options that were added to
// it. All three take one site name, which the handlers fetch with args.at(0).
std::vector<Command> journalCommands() {
    const QStringList site{QStringLiteral("НАЗВАНИЕ")};
    return {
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
    };
}

} // namespace ppkop::cli::site
