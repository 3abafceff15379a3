#include "cli/cli_command.h"
#include "cli/cli_output.h"
#include "cli/cli_texts.h"
#include "cli/configuration_report.h"
#include "cli/image_source.h"
#include "cli/site_journal.h"
#include "config/config_description.h"
#include "files/parameter_file.h"
#include "files/windows1251.h"
#include "link/port_options.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

// ppkop-cli read, write and verify: the commands that exchange an image with the panel.
namespace ppkop::cli {

namespace {

using book::BookRecord;
using book::Operation;
using book::SnapshotDraft;
using book::SnapshotSource;

// The file an entry concerns, as the journal names it.
QString subjectPath(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

const QCommandLineOption OutputOption({QStringLiteral("o"), QStringLiteral("output")},
                                      QStringLiteral("Сохранить прочитанный образ в файл параметров."),
                                      QStringLiteral("ФАЙЛ.vqd"));
const QCommandLineOption TitleOption(QStringLiteral("title"),
                                     QStringLiteral("Первая строка файла (по умолчанию «Параметры "
                                                    "программирования»)."),
                                     QStringLiteral("ТЕКСТ"));
const QCommandLineOption LossyOption(
    QStringLiteral("lossy"),
    QStringLiteral(
        "Файл параметров записывается в кодировке Windows-1251: символы --title, которых в ней нет, "
        "записать знаком «?». Без этого такой --title отклоняется (код 2) и ничего не делается."));

// Why a read ended without the panel's image, in a line for --json (standard error has said it at
// length).
QString readFailure(const PanelLink& link, ExitCode code) {
    switch (code) {
    case ExitCode::PortFailed:
        return texts::PortNotOpened.arg(link.portFailure());
    case ExitCode::Interrupted:
        return texts::Interrupted;
    default:
        return texts::NoAnswerShort;
    }
}

// What --json prints when the panel was not read or written: the port, what was not done (`done`: "read"
// or "written"), why, the exit status and, with --site, what became of the journal entry.
QJsonObject panelFailureJson(const PanelLink& link, const QString& done, ExitCode code, const QString& error,
                             const std::optional<QJsonObject>& journalled) {
    QJsonObject o{{QStringLiteral("port"), link.portName()},
                  {QStringLiteral("device"), link.device()},
                  {done, false},
                  {QStringLiteral("exitCode"), exitStatus(code, InterruptWatch::received())},
                  {QStringLiteral("error"), error}};
    if (journalled) {
        o.insert(QStringLiteral("journal"), *journalled);
    }
    return o;
}

// A command whose entry has been stored: Ctrl+C or SIGTERM that came while it waited for the book ends
// it as interrupted, the entry kept.
ExitCode afterJournal(ExitCode c) {
    return c != ExitCode::Interrupted && InterruptWatch::received() ? interrupted() : c;
}

// --port; without it, with --site, the site card's panel address, read once the site is found.
std::optional<PanelLink::Settings> givenPort(const QCommandLineParser& p) {
    if (!p.isSet(portNumberOption()) && p.isSet(siteOption())) {
        return std::nullopt;
    }
    return linkSettings(p);
}

ExitCode runRead(const QCommandLineParser& p, const QStringList&) {
    const std::optional<PanelLink::Settings> given = givenPort(p);
    const QString output = p.value(OutputOption);
    const QString title = p.value(TitleOption);
    if (p.isSet(TitleOption) && !p.isSet(OutputOption)) {
        throw UsageError{texts::TitleWithoutFile};
    }
    if (!isValidParameterFileTitle(title)) {
        throw UsageError{texts::BadTitle};
    }
    // The file's code page is fixed: what it cannot keep is refused before the panel is asked, unless
    // the installer has agreed to "?" in its place.
    if (const QList<char32_t> lost = charactersOutsideWindows1251(title);
        !lost.isEmpty() && !p.isSet(LossyOption)) {
        throw UsageError{texts::TitleOutsideWindows1251.arg(characterListText(lost))};
    }
    SiteJournal journal;
    if (const std::optional<ExitCode> failed = journal.open(p)) {
        return *failed;
    }
    const PanelLink::Settings settings = given ? *given : journal.panelSettings(p);
    PanelLink link(settings);
    PanelLink::ReadResult r;
    if (const std::optional<ExitCode> failed = readPanel(link, r)) {
        std::optional<QJsonObject> journalled;
        if (journal.active()) {
            journalled = journal.store({journal.entry(Operation::Read, link, *failed), {}, {}});
        }
        // A script asked for JSON gets it also when the panel was not read: what went wrong, and
        // what became of the journal entry.
        if (p.isSet(jsonOption())) {
            printJson(panelFailureJson(link, QStringLiteral("read"), *failed, readFailure(link, *failed),
                                       journalled));
        }
        return afterJournal(*failed);
    }
    const int exchanged = VariantImageLength[r.variant];
    const bool json = p.isSet(jsonOption());
    // No file from a run the installer has ended.
    const bool stopped = !output.isEmpty() && InterruptWatch::received();
    const QString saveError =
        output.isEmpty() || stopped ? QString() : saveParameterFile(output, r.image, title);
    // The panel has been read whatever became of the file.
    QJsonObject journalled;
    if (journal.active()) {
        BookRecord record{journal.entry(Operation::Read, link, ExitCode::Done), SnapshotDraft{}, {}};
        // Byte 6 of a variant-0 panel is the factory one (r.image), and the variant says it is not the
        // panel's. The book gives the read its before: the site's last recorded panel image.
        record.entry.after = book::panelBytes(r.image, r.variant);
        record.entry.variant = r.variant;
        if (!output.isEmpty()) {
            record.entry.subject = subjectPath(output);
        }
        record.snapshot = SnapshotDraft{SnapshotSource::PanelRead, title};
        journalled = journal.store(std::move(record), true);
    }
    // The result is printed once the entry is stored: output that cannot be written (a reader gone)
    // loses no entry. For a script it comes after the save, so that it says what became of the file.
    if (!json) {
        printOut(texts::ReadImage.arg(imageHex(r.image)) + QLatin1Char('\n') +
                 texts::ReadVariant.arg(r.variant).arg(exchanged) + QLatin1Char('\n'));
        if (r.variant == 0) {
            printOut(texts::SeventhByteNote.arg(hexByte(r.image[ImageSize - 1])) + QLatin1Char('\n'));
        }
    }
    if (json) {
        QJsonObject o{{QStringLiteral("port"), link.portName()},
                      {QStringLiteral("device"), link.device()},
                      {QStringLiteral("image"), imageHex(r.image)},
                      {QStringLiteral("variant"), r.variant},
                      {QStringLiteral("exchangedBytes"), exchanged}};
        if (!output.isEmpty()) {
            o.insert(QStringLiteral("file"), output);
            o.insert(QStringLiteral("saved"), !stopped && saveError.isEmpty());
            if (!saveError.isEmpty()) {
                o.insert(QStringLiteral("saveError"), saveError);
            }
        }
        if (journal.active()) {
            o.insert(QStringLiteral("journal"), journalled);
        }
        printJson(o);
    }
    if (stopped || InterruptWatch::received()) {
        return interrupted();
    }
    if (!saveError.isEmpty()) {
        printError(texts::CannotSave.arg(QDir::toNativeSeparators(output), saveError));
        return ExitCode::BadFile;
    }
    if (!output.isEmpty() && !json) {
        printOut(texts::Saved.arg(QDir::toNativeSeparators(output)) + QLatin1Char('\n'));
    }
    return ExitCode::Done;
}

ExitCode runWrite(const QCommandLineParser& p, const QStringList& args) {
    const std::optional<PanelLink::Settings> given = givenPort(p);
    // The file is checked before anything goes to the panel.
    const std::optional<ImageBytes> image = imageFrom(args.at(0));
    if (!image) {
        return ExitCode::BadFile;
    }
    SiteJournal journal;
    if (const std::optional<ExitCode> failed = journal.open(p)) {
        return *failed;
    }
    const PanelLink::Settings settings = given ? *given : journal.panelSettings(p);
    PanelLink link(settings);
    const bool json = p.isSet(jsonOption());
    // What the panel held before the write, as it reported it in this run: never the book's guess.
    std::optional<ImageBytes> before;
    // What became of the entry, for --json.
    std::optional<QJsonObject> stored;
    const auto journalled = [&](ExitCode c, const QString& reason = {}) {
        if (!journal.active()) {
            return c;
        }
        BookRecord record{journal.entry(Operation::Write, link, c, reason), {}, {}};
        record.entry.before = before;
        // A panel of variant 0 takes no byte 6: what is stored as its configuration holds the factory one.
        record.entry.after = book::panelBytes(*image, link.variant());
        if (!parseImageHex(args.at(0))) {
            record.entry.subject = subjectPath(args.at(0));
        }
        if (c == ExitCode::Done) {
            record.snapshot = SnapshotDraft{SnapshotSource::PanelWrite, {}};
        }
        stored = journal.store(std::move(record), true);
        return c;
    };
    // A write that did not happen, told to a script in the object a failed read prints.
    const auto failed = [&](ExitCode c, const QString& error) {
        if (json) {
            printJson(panelFailureJson(link, QStringLiteral("written"), c, error, stored));
        }
        return c;
    };
    if (const ExitCode c = link.start(); c != ExitCode::Done) {
        const ExitCode told = journalled(c == ExitCode::Interrupted ? interrupted() : c);
        return afterJournal(failed(told, readFailure(link, told)));
    }
    if (journal.active()) {
        before = link.firstReport();
    }
    ImageBytes reported{};
    const ExitCode c = link.write(*image, &reported);
    // The entry is stored before the result is printed: output that cannot be written loses no entry.
    switch (c) {
    case ExitCode::Done:
        journalled(c);
        if (json) {
            QJsonObject o{{QStringLiteral("port"), link.portName()},
                          {QStringLiteral("device"), link.device()},
                          {QStringLiteral("written"), true},
                          {QStringLiteral("image"), imageHex(*image)},
                          {QStringLiteral("variant"), link.variant()}};
            if (stored) {
                o.insert(QStringLiteral("journal"), *stored);
            }
            printJson(o);
            return afterJournal(c);
        }
        printOut(texts::Written + QLatin1Char('\n'));
        // The panel has reported back all it takes; byte 6 it neither takes nor reports.
        if (link.variant() == 0) {
            printOut(texts::WrittenSeventhByteNote.arg(hexByte((*image)[ImageSize - 1])) + QLatin1Char('\n'));
        }
        return afterJournal(c);
    case ExitCode::Different: {
        const QString reason = texts::WriteRefusedReason.arg(imageHex(reported));
        journalled(c, reason);
        printError(
            texts::WriteRefused.arg(LinkSession::WriteAttempts * settings.rounds).arg(imageHex(reported)));
        return afterJournal(failed(c, reason));
    }
    case ExitCode::Interrupted:
        return failed(journalled(interrupted()), texts::Interrupted);
    default:
        break;
    }
    return afterJournal(failed(journalled(c), readFailure(link, c)));
}

ExitCode runVerify(const QCommandLineParser& p, const QStringList& args) {
    const std::optional<PanelLink::Settings> given = givenPort(p);
    const std::optional<ImageBytes> file = imageFrom(args.at(0));
    if (!file) {
        return ExitCode::BadFile;
    }
    SiteJournal journal;
    if (const std::optional<ExitCode> failed = journal.open(p)) {
        return *failed;
    }
    const PanelLink::Settings settings = given ? *given : journal.panelSettings(p);
    PanelLink link(settings);
    const bool json = p.isSet(jsonOption());
    std::optional<QJsonObject> stored; // what became of the entry, for --json
    const auto journalled = [&](ExitCode c, const std::optional<ImageBytes>& panel) {
        if (journal.active()) {
            BookRecord record{journal.entry(Operation::Verify, link, c), {}, {}};
            // An image given in hexadecimal concerns no file.
            if (!parseImageHex(args.at(0))) {
                record.entry.subject = subjectPath(args.at(0));
            }
            record.entry.before = *file;
            record.entry.after = panel;
            stored = journal.store(std::move(record));
        }
        return c;
    };
    PanelLink::ReadResult r;
    if (const std::optional<ExitCode> failed = readPanel(link, r)) {
        journalled(*failed, std::nullopt);
        if (json) {
            printJson(panelFailureJson(link, QStringLiteral("read"), *failed, readFailure(link, *failed), stored));
        }
        return afterJournal(*failed);
    }
    // A panel of variant 0 holds no byte 6: only what it holds is compared.
    const ImageBytes panel = panelImageForComparison(r.image, *file, r.variant);
    const ConfigDescription here = describeConfiguration(*file, r.variant);
    const ConfigDescription there = describeConfiguration(panel, r.variant);
    const ConfigComparison c = compareConfigurations(here, there);
    const QString note = r.variant == 0 ? texts::VerifySeventhByteNote + QLatin1Char('\n') : QString();
    const bool givenImage = parseImageHex(args.at(0)).has_value();
    // Stored before the verdict is printed.
    if (json) {
        journalled(c.equal() ? ExitCode::Done : ExitCode::Different, panel);
        QJsonObject o = comparisonJson(c, here, there);
        o.insert(QStringLiteral("port"), link.portName());
        o.insert(QStringLiteral("device"), link.device());
        o.insert(QStringLiteral("variant"), r.variant);
        if (stored) {
            o.insert(QStringLiteral("journal"), *stored);
        }
        printJson(o);
        return afterJournal(c.equal() ? ExitCode::Done : ExitCode::Different);
    }
    if (c.equal()) {
        journalled(ExitCode::Done, panel);
        printOut((givenImage ? texts::VerifyEqualImage : texts::VerifyEqual) + QLatin1Char('\n') + note);
        return afterJournal(ExitCode::Done);
    }
    journalled(ExitCode::Different, panel);
    printOut((givenImage ? texts::VerifyDifferentImage : texts::VerifyDifferent) + QLatin1Char('\n') +
             comparisonText(c, here, there) + note);
    return afterJournal(ExitCode::Different);
}

} // namespace

Command readCommand() {
    return {QStringLiteral("read"),
            QStringLiteral("прочитать образ из прибора (и сохранить его в файл)"),
            QStringLiteral("--port N|--site НАЗВАНИЕ [-o ФАЙЛ.vqd [--title ТЕКСТ [--lossy]]] [--rounds N] "
                           "[--book КНИГА] [--json]"),
            QStringLiteral(
                "Открывает порт, ждёт сообщения прибора, как чтение в окне программы, и печатает семь "
                "байт образа и вариант прошивки. С -o сохраняет образ в файл параметров так же, как "
                "окно: через временный файл, заменяющий прежний только целиком. С --json результат "
                "печатается после сохранения: \"saved\" — записан ли файл, \"saveError\" — почему нет. С "
                "--site чтение записывается в журнал объекта, прочитанная конфигурация сохраняется у него; "
                "в --json \"journal\": {\"stored\": …, \"seq\" или \"error\"} (книга на сервере, сервер "
                "недоступен: \"queued\": true и \"waiting\" — сколько записей ждут отправки). Если запись в "
                "журнал не "
                "сохранилась, чтение всё равно выполнено (код прежний), а причина сказана в стандартном "
                "потоке ошибок. Прибор не прочитан (порт занят, нет ответа) — в --json \"read\": false, "
                "\"error\" — почему, \"exitCode\" и \"journal\".\n"),
            {helpOption(), portNumberOption(), portFolderOption(), OutputOption, TitleOption, LossyOption,
             roundsOption(), siteOption(), bookOption(), jsonOption()},
            {},
            true,
            runRead};
}

Command writeCommand() {
    return {QStringLiteral("write"),
            QStringLiteral("записать образ в прибор"),
            QStringLiteral("ФАЙЛ.vqd|ОБРАЗ --port N|--site НАЗВАНИЕ [--rounds N] [--book КНИГА] [--json]"),
            QStringLiteral("Записывает образ из файла параметров (файл сначала проверяется) или 14 "
                           "шестнадцатеричных цифр, как запись в окне программы: удачно, только когда прибор "
                           "сообщил записанный образ обратно. Прибор с вариантом прошивки 0 байт 6 не "
                           "принимает: об этом сказано после «Данные записаны в прибор». С --site запись "
                           "и её итог (выполнено, отказ, нет ответа, прервано) записываются в журнал "
                           "объекта, записанная конфигурация сохраняется у него; «было» — образ, который "
                           "прибор сообщил перед записью (его первое сообщение ждётся до 2 с), а если прибор "
                           "сообщил не то, что журнал знает последним, перед записью в журнале появляется "
                           "«Конфигурация прибора изменена вне журнала». С --json: \"written\": true, "
                           "\"image\", \"variant\" и \"journal\"; запись не выполнена (порт занят, нет "
                           "ответа, отказ) — \"written\": false, \"error\" — почему, \"exitCode\" и "
                           "\"journal\".\n"),
            {helpOption(), portNumberOption(), portFolderOption(), roundsOption(), siteOption(), bookOption(),
             jsonOption()},
            {QStringLiteral("ФАЙЛ.vqd|ОБРАЗ")},
            true,
            runWrite};
}

Command verifyCommand() {
    return {
        QStringLiteral("verify"),
        QStringLiteral("сравнить прибор с файлом или образом"),
        QStringLiteral("ФАЙЛ.vqd|ОБРАЗ --port N|--site НАЗВАНИЕ [--rounds N] [--book КНИГА] [--json]"),
        QStringLiteral(
            "Читает образ прибора и сравнивает с файлом параметров или с образом из 14 шестнадцатеричных "
            "цифр: совпадают, или список различающихся опций (файл → прибор). С вариантом прошивки 0 байт 6 "
            "не сравнивается: прибор его не "
            "передаёт, о чём сказано в выводе. С --site сравнение записывается в журнал объекта "
            "(образ файла — «было», образ прибора — «стало»). С --json: сравнение, как у image diff "
            "(\"a\" — файл, \"b\" — прибор), с \"port\", \"variant\" и \"journal\"; прибор не прочитан "
            "— \"read\": false, \"error\" — почему, \"exitCode\" и \"journal\".\n"),
        {helpOption(), portNumberOption(), portFolderOption(), roundsOption(), siteOption(), bookOption(),
         jsonOption()},
        {QStringLiteral("ФАЙЛ.vqd|ОБРАЗ")},
        true,
        runVerify};
}

} // namespace ppkop::cli
