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

ExitCode runRead(const QCommandLineParser& p, const QStringList&) {
    const PanelLink::Settings settings = linkSettings(p);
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
    PanelLink link(settings);
    PanelLink::ReadResult r;
    if (const std::optional<ExitCode> failed = readPanel(link, r)) {
        if (journal.active()) {
            journal.store({journal.entry(Operation::Read, link, *failed), {}, {}});
        }
        return *failed;
    }
    const int exchanged = VariantImageLength[r.variant];
    const bool json = p.isSet(jsonOption());
    if (!json) {
        printOut(texts::ReadImage.arg(imageHex(r.image)) + QLatin1Char('\n') +
                 texts::ReadVariant.arg(r.variant).arg(exchanged) + QLatin1Char('\n'));
        if (r.variant == 0) {
            printOut(texts::SeventhByteNote.arg(hexByte(r.image[ImageSize - 1])) + QLatin1Char('\n'));
        }
    }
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
    // The result for a script comes after the save, so that it says what became of the file.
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
    if (stopped) {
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
    const PanelLink::Settings settings = linkSettings(p);
    // The file is checked before anything goes to the panel.
    const std::optional<ImageBytes> image = imageFrom(args.at(0));
    if (!image) {
        return ExitCode::BadFile;
    }
    SiteJournal journal;
    if (const std::optional<ExitCode> failed = journal.open(p)) {
        return *failed;
    }
    PanelLink link(settings);
    // What the panel held before the write, as it reported it in this run: never the book's guess.
    std::optional<ImageBytes> before;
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
        journal.store(std::move(record), true);
        return c;
    };
    if (const ExitCode c = link.start(); c != ExitCode::Done) {
        return journalled(c == ExitCode::Interrupted ? interrupted() : c);
    }
    if (journal.active()) {
        before = link.firstReport();
    }
    ImageBytes reported{};
    const ExitCode c = link.write(*image, &reported);
    switch (c) {
    case ExitCode::Done:
        printOut(texts::Written + QLatin1Char('\n'));
        // The panel has reported back all it takes; byte 6 it neither takes nor reports.
        if (link.variant() == 0) {
            printOut(texts::WrittenSeventhByteNote.arg(hexByte((*image)[ImageSize - 1])) + QLatin1Char('\n'));
        }
        break;
    case ExitCode::Different:
        printError(
            texts::WriteRefused.arg(LinkSession::WriteAttempts * settings.rounds).arg(imageHex(reported)));
        return journalled(c, texts::WriteRefusedReason.arg(imageHex(reported)));
    case ExitCode::Interrupted:
        return journalled(interrupted());
    default:
        break;
    }
    return journalled(c);
}

ExitCode runVerify(const QCommandLineParser& p, const QStringList& args) {
    const PanelLink::Settings settings = linkSettings(p);
    const std::optional<ImageBytes> file = imageFrom(args.at(0));
    if (!file) {
        return ExitCode::BadFile;
    }
    SiteJournal journal;
    if (const std::optional<ExitCode> failed = journal.open(p)) {
        return *failed;
    }
    PanelLink link(settings);
    const auto journalled = [&](ExitCode c, const std::optional<ImageBytes>& panel) {
        if (journal.active()) {
            BookRecord record{journal.entry(Operation::Verify, link, c), {}, {}};
            record.entry.subject = subjectPath(args.at(0));
            record.entry.before = *file;
            record.entry.after = panel;
            journal.store(std::move(record));
        }
        return c;
    };
    PanelLink::ReadResult r;
    if (const std::optional<ExitCode> failed = readPanel(link, r)) {
        return journalled(*failed, std::nullopt);
    }
    // A panel of variant 0 holds no byte 6: only what it holds is compared.
    const ImageBytes panel = panelImageForComparison(r.image, *file, r.variant);
    const ConfigDescription here = describeConfiguration(*file, r.variant);
    const ConfigDescription there = describeConfiguration(panel, r.variant);
    const ConfigComparison c = compareConfigurations(here, there);
    const QString note = r.variant == 0 ? texts::VerifySeventhByteNote + QLatin1Char('\n') : QString();
    if (c.equal()) {
        printOut(texts::VerifyEqual + QLatin1Char('\n') + note);
        return journalled(ExitCode::Done, panel);
    }
    printOut(texts::VerifyDifferent + QLatin1Char('\n') + comparisonText(c, here, there) + note);
    return journalled(ExitCode::Different, panel);
}

} // namespace

Command readCommand() {
    return {QStringLiteral("read"),
            QStringLiteral("прочитать образ из прибора (и сохранить его в файл)"),
            QStringLiteral("--port N [-o ФАЙЛ.vqd [--title ТЕКСТ [--lossy]]] [--rounds N] [--site НАЗВАНИЕ "
                           "[--book КНИГА]] [--json]"),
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
                "потоке ошибок.\n"),
            {helpOption(), portNumberOption(), portFolderOption(), OutputOption, TitleOption, LossyOption,
             roundsOption(), siteOption(), bookOption(), jsonOption()},
            {},
            true,
            runRead};
}

Command writeCommand() {
    return {
        QStringLiteral("write"),
        QStringLiteral("записать образ в прибор"),
        QStringLiteral("ФАЙЛ.vqd|ОБРАЗ --port N [--rounds N] [--site НАЗВАНИЕ [--book КНИГА]]"),
        QStringLiteral("Записывает образ из файла параметров (файл сначала проверяется) или 14 "
                       "шестнадцатеричных цифр, как запись в окне программы: удачно, только когда прибор "
                       "сообщил записанный образ обратно. Прибор с вариантом прошивки 0 байт 6 не "
                       "принимает: об этом сказано после «Данные записаны в прибор». С --site запись "
                       "и её итог (выполнено, отказ, нет ответа, прервано) записываются в журнал "
                       "объекта, записанная конфигурация сохраняется у него; «было» — образ, который "
                       "прибор сообщил перед записью (его первое сообщение ждётся до 2 с), а если прибор "
                       "сообщил не то, что журнал знает последним, перед записью в журнале появляется "
                       "«Конфигурация прибора изменена вне журнала».\n"),
        {helpOption(), portNumberOption(), portFolderOption(), roundsOption(), siteOption(), bookOption()},
        {QStringLiteral("ФАЙЛ.vqd|ОБРАЗ")},
        true,
        runWrite};
}

Command verifyCommand() {
    return {
        QStringLiteral("verify"),
        QStringLiteral("сравнить прибор с файлом"),
        QStringLiteral("ФАЙЛ.vqd --port N [--rounds N] [--site НАЗВАНИЕ [--book КНИГА]]"),
        QStringLiteral(
            "Читает образ прибора и сравнивает с файлом: совпадают, или список различающихся опций "
            "(файл → прибор). С вариантом прошивки 0 байт 6 не сравнивается: прибор его не "
            "передаёт, о чём сказано в выводе. С --site сравнение записывается в журнал объекта "
            "(образ файла — «было», образ прибора — «стало»).\n"),
        {helpOption(), portNumberOption(), portFolderOption(), roundsOption(), siteOption(), bookOption()},
        {QStringLiteral("ФАЙЛ.vqd")},
        true,
        runVerify};
}

} // namespace ppkop::cli
