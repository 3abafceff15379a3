#include "cli/cli_commands.h"

#include "cli/cli_output.h"
#include "cli/cli_texts.h"
#include "cli/configuration_report.h"
#include "cli/exit_codes.h"
#include "cli/image_source.h"
#include "cli/panel_link.h"
#include "cli/port_listing.h"
#include "config/config_description.h"
#include "files/windows1251.h"
#include "link/link_monitor.h"
#include "link/port_options.h"
#include "ppkop_version.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace ppkop::cli {

namespace {

// --- The options ---------------------------------------------------------------------------------

const QCommandLineOption HelpOption({QStringLiteral("h"), QStringLiteral("help")},
                                    QStringLiteral("Показать эту справку."));
const QCommandLineOption JsonOption(QStringLiteral("json"), QStringLiteral("Вывод в JSON для сценариев."));
const QCommandLineOption PortNumberOption(
    QStringLiteral("port"),
    QStringLiteral("Порт прибора: номер COM (3 или COM3), или N=УСТРОЙСТВО (3=/dev/ttyUSB0) — номер и его "
                   "устройство."),
    QStringLiteral("N"));
const QCommandLineOption PortMapOption(
    QStringLiteral("port"),
    QStringLiteral("Устройство для COM-порта с номером N, например 1=/dev/ttyUSB0. Можно повторять."),
    QStringLiteral("N=УСТРОЙСТВО"));
const QCommandLineOption RoundsOption(QStringLiteral("rounds"),
                                      QStringLiteral("Сколько кругов ожидания, 1–100 (1): столько раз окно "
                                                     "программы спросило бы «Повторить»."),
                                      QStringLiteral("N"), QStringLiteral("1"));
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
const QCommandLineOption VariantOption(QStringLiteral("variant"),
                                       QStringLiteral("Вариант прошивки прибора: 0 или 1 (1); с вариантом 0 "
                                                      "страница «Параметры СПИ» скрыта."),
                                       QStringLiteral("В"), QStringLiteral("1"));

const QCommandLineOption OpenOption(
    QStringLiteral("open"),
    QStringLiteral("Проверить открытием, как кнопка «Проверить открытием» окна «Диагностика связи»: каждый "
                   "свободный порт открывается на мгновение, чтобы сказал своё драйвер. Без этого порты "
                   "только осматриваются (устройство, права, блокировки) и не открываются, как при "
                   "обновлении списка в окне. Внимание: открытие, как у любой программы, на мгновение "
                   "поднимает модемные линии DTR и RTS настоящего порта, и подключённое к нему устройство "
                   "может на это отозваться. У псевдотерминалов модемных линий нет."));
const QCommandLineOption
    SecondsOption(QStringLiteral("seconds"),
                  QStringLiteral("Следить столько секунд (можно дробное, до 1000000), "
                                 "затем итог и код 0. Без него — до Ctrl+C или SIGTERM."),
                  QStringLiteral("С"));

struct Command {
    QString name;
    QString summary;
    QString usage;       // after "ppkop-cli <name> "
    QString description; // what it does, what it prints
    QList<QCommandLineOption> options;
    QStringList positional; // names, for the count
    bool portOptions = false;
    std::function<ExitCode(const QCommandLineParser&, const QStringList&)> run;
};

// A byte as two upper-case hexadecimal digits, as images are printed.
QString hexByte(std::uint8_t byte) {
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

QString budgetText() {
    return QStringLiteral(
               "Ожидание прибора: чтение ждёт его образ до %1 тактов по %2 мс (%3 с) — один круг "
               "ожидания окна программы; запись делает %4 попыток до %5 тактов (не больше %6 с) — тоже "
               "один круг окна. Окно после круга спрашивает «Повторить»; здесь кругов столько, сколько "
               "--rounds (1 по умолчанию), затем код 4 (нет ответа) или, если прибор всё время сообщал "
               "другой образ, код 1.\n")
        .arg(LinkSession::ReadTicks)
        .arg(LinkSession::TickMs)
        .arg(LinkSession::ReadTicks * LinkSession::TickMs / 1000.0)
        .arg(LinkSession::WriteAttempts)
        .arg(LinkSession::WriteAttemptTicks)
        .arg(LinkSession::WriteAttempts * LinkSession::WriteAttemptTicks * LinkSession::TickMs / 1000.0);
}

QString exitCodesText() {
    return QStringLiteral("Коды завершения:\n"
                          "  0    выполнено (или совпадает)\n"
                          "  1    различается; прибор не принял запись\n"
                          "  2    ошибка в командной строке\n"
                          "  3    порт не открывается (с причиной: нет доступа, занят, нет устройства…)\n"
                          "  4    прибор не ответил за отведённое время\n"
                          "  5    файл повреждён, не читается или не записывается; стандартный вывод "
                          "не записывается\n"
                          "  130  прервано Ctrl+C (143 — SIGTERM): порт закрыт, файл не записан; monitor "
                          "печатает итог\n");
}

QString optionsText(const QList<QCommandLineOption>& options) {
    QString out = QStringLiteral("Параметры:\n");
    for (const QCommandLineOption& o : options) {
        QStringList names;
        for (const QString& n : o.names()) {
            names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        }
        QString line = QStringLiteral("  ") + names.join(QStringLiteral(", "));
        if (!o.valueName().isEmpty()) {
            line += QLatin1Char(' ') + o.valueName();
        }
        out += line + QStringLiteral("\n      ") + o.description() + QLatin1Char('\n');
    }
    return out;
}

// --- Helpers of the commands ------------------------------------------------------------------------

struct UsageError {
    QString text;
};

int roundsValue(const QCommandLineParser& p) {
    bool ok = false;
    const int n = p.value(RoundsOption).toInt(&ok);
    if (!ok || n < 1 || n > 100) {
        throw UsageError{texts::BadRounds.arg(p.value(RoundsOption))};
    }
    return n;
}

PortMap portMapFrom(const QCommandLineParser& p, const QStringList& overrides) {
    PortMap ports;
    QString error;
    const QCommandLineOption dir = portFolderOption();
    if (!applyPortOptions(ports, p.isSet(dir) ? std::optional(p.value(dir)) : std::nullopt, overrides,
                          &error)) {
        throw UsageError{QStringLiteral("--port: ") + error};
    }
    return ports;
}

// --port for the commands that talk to the panel: the number, and with it perhaps its device.
PanelLink::Settings linkSettings(const QCommandLineParser& p, bool withRounds = true) {
    const QStringList values = p.values(PortNumberOption);
    if (values.isEmpty()) {
        throw UsageError{texts::PortRequired};
    }
    if (values.size() > 1) {
        throw UsageError{texts::PortOnce};
    }
    const QString value = values.constFirst().trimmed();
    PanelLink::Settings s;
    if (value.contains(QLatin1Char('='))) {
        s.ports = portMapFrom(p, {value});
        s.portNumber = PortMap::parseOverride(value, nullptr)->first;
    } else {
        s.ports = portMapFrom(p, {});
        QString digits = value;
        if (digits.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive)) {
            digits = digits.mid(3);
        }
        bool ok = false;
        s.portNumber = digits.toInt(&ok);
        if (!ok || s.portNumber < PortMap::FirstPort || s.portNumber > PortMap::LastPort) {
            throw UsageError{texts::BadPort.arg(value)};
        }
    }
    s.rounds = withRounds ? roundsValue(p) : 1;
    s.progress = stderrIsTerminal();
    return s;
}

// The image an argument names; a bad file has been told about when this returns nothing.
std::optional<ImageBytes> imageFrom(const QString& argument, bool fileOnly = false) {
    const ImageSource source = readImageSource(argument, fileOnly);
    if (source.ok()) {
        return source.image;
    }
    const QString name = QDir::toNativeSeparators(argument);
    printError(source.load.fault == ParameterFileFault::CannotRead
                   ? texts::FileUnreadable.arg(name, faultText(source.load))
                   : texts::FileBroken.arg(name, faultText(source.load)));
    return std::nullopt;
}

ExitCode interrupted() {
    printError(texts::Interrupted);
    return ExitCode::Interrupted;
}

// Starts the link and reads the panel's image into `r`; the exit code when it did not get that far.
std::optional<ExitCode> readPanel(PanelLink& link, PanelLink::ReadResult& r) {
    if (const ExitCode c = link.start(); c != ExitCode::Done) {
        return c == ExitCode::Interrupted ? interrupted() : c;
    }
    r = link.read();
    if (r.code == ExitCode::Interrupted) {
        return interrupted();
    }
    if (r.code != ExitCode::Done) {
        return r.code;
    }
    return std::nullopt;
}

// --- The commands ----------------------------------------------------------------------------------

ExitCode runPorts(const QCommandLineParser& p, const QStringList&) {
    const PortListing listing =
        gatherPortListing(portMapFrom(p, p.values(PortMapOption)),
                          p.isSet(OpenOption) ? PortProbe::LookAndOpen : PortProbe::Look);
    if (p.isSet(JsonOption)) {
        printJson(portListingJson(listing));
    } else {
        printOut(portListingText(listing));
    }
    return ExitCode::Done;
}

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
    PanelLink link(settings);
    PanelLink::ReadResult r;
    if (const std::optional<ExitCode> failed = readPanel(link, r)) {
        return *failed;
    }
    const int exchanged = VariantImageLength[r.variant];
    const bool json = p.isSet(JsonOption);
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
    PanelLink link(settings);
    if (const ExitCode c = link.start(); c != ExitCode::Done) {
        return c == ExitCode::Interrupted ? interrupted() : c;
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
        break;
    case ExitCode::Interrupted:
        return interrupted();
    default:
        break;
    }
    return c;
}

ExitCode runVerify(const QCommandLineParser& p, const QStringList& args) {
    const PanelLink::Settings settings = linkSettings(p);
    const std::optional<ImageBytes> file = imageFrom(args.at(0));
    if (!file) {
        return ExitCode::BadFile;
    }
    PanelLink link(settings);
    PanelLink::ReadResult r;
    if (const std::optional<ExitCode> failed = readPanel(link, r)) {
        return *failed;
    }
    // A panel of variant 0 holds no byte 6: only what it holds is compared.
    const ImageBytes panel = panelImageForComparison(r.image, *file, r.variant);
    const ConfigDescription here = describeConfiguration(*file, r.variant);
    const ConfigDescription there = describeConfiguration(panel, r.variant);
    const ConfigComparison c = compareConfigurations(here, there);
    const QString note = r.variant == 0 ? texts::VerifySeventhByteNote + QLatin1Char('\n') : QString();
    if (c.equal()) {
        printOut(texts::VerifyEqual + QLatin1Char('\n') + note);
        return ExitCode::Done;
    }
    printOut(texts::VerifyDifferent + QLatin1Char('\n') + comparisonText(c, here, there) + note);
    return ExitCode::Different;
}

ExitCode runDescribe(const QCommandLineParser& p, const QStringList& args) {
    const QString v = p.value(VariantOption);
    if (v != QLatin1String("0") && v != QLatin1String("1")) {
        throw UsageError{texts::BadVariant.arg(v)};
    }
    const std::optional<ImageBytes> image = imageFrom(args.at(0));
    if (!image) {
        return ExitCode::BadFile;
    }
    const ConfigDescription d = describeConfiguration(*image, v.toInt());
    if (p.isSet(JsonOption)) {
        printJson(describeJson(d));
    } else {
        printOut(describeText(d));
    }
    return ExitCode::Done;
}

ExitCode runDiff(const QCommandLineParser& p, const QStringList& args) {
    const std::optional<ImageBytes> a = imageFrom(args.at(0));
    if (!a) {
        return ExitCode::BadFile;
    }
    const std::optional<ImageBytes> b = imageFrom(args.at(1));
    if (!b) {
        return ExitCode::BadFile;
    }
    const ConfigDescription here = describeConfiguration(*a, 1);
    const ConfigDescription there = describeConfiguration(*b, 1);
    const ConfigComparison c = compareConfigurations(here, there);
    if (p.isSet(JsonOption)) {
        printJson(comparisonJson(c, here, there));
    } else if (c.equal()) {
        printOut(texts::DiffEqual + QLatin1Char('\n'));
    } else {
        printOut(texts::DiffDifferent + QLatin1Char('\n') + comparisonText(c, here, there));
    }
    return c.equal() ? ExitCode::Done : ExitCode::Different;
}

ExitCode runCheck(const QCommandLineParser& p, const QStringList& args) {
    const QString path = args.at(0);
    const ImageSource source = readImageSource(path, true);
    const QString name = QDir::toNativeSeparators(path);
    if (p.isSet(JsonOption)) {
        QJsonObject o{{QStringLiteral("file"), path},
                      {QStringLiteral("ok"), source.ok()},
                      {QStringLiteral("fault"), faultKey(source.load.fault)}};
        if (source.ok()) {
            o.insert(QStringLiteral("image"), imageHex(source.image));
        } else {
            o.insert(QStringLiteral("reason"), faultText(source.load));
        }
        printJson(o);
    } else if (source.ok()) {
        printOut(texts::FileOk.arg(imageHex(source.image)) + QLatin1Char('\n'));
    } else if (source.load.fault == ParameterFileFault::CannotRead) {
        printOut(texts::FileUnreadable.arg(name, faultText(source.load)) + QLatin1Char('\n'));
    } else {
        printOut(texts::FileBroken.arg(name, faultText(source.load)) + QLatin1Char('\n'));
    }
    return source.ok() ? ExitCode::Done : ExitCode::BadFile;
}

// --- monitor: the link's trace as it happens ----------------------------------------------------------

QString traceVerdictKey(TraceVerdict verdict) {
    switch (verdict) {
    case TraceVerdict::Answered:
        return QStringLiteral("answered");
    case TraceVerdict::Answer:
        return QStringLiteral("answer");
    case TraceVerdict::Resynchronised:
        return QStringLiteral("resynchronised");
    case TraceVerdict::BadCheck:
        return QStringLiteral("bad-check");
    case TraceVerdict::VariantSwitch:
        break;
    }
    return QStringLiteral("variant-switch");
}

QString jsonLine(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

// Prints the events of the link's trace that have not been printed yet, one a line, at once. The
// trace is a ring of the latest events: what a slow reader lets it overwrite is counted, not lost
// silently.
class TracePrinter {
public:
    explicit TracePrinter(bool json) : json_(json) {}

    // `final`: the link has stopped, nothing will change any more.
    void print(const LinkMonitor& m, bool final) {
        if (m.lastSeq() == printed_) {
            return;
        }
        const int size = m.traceSize();
        // The ring holds consecutive events, the newest last.
        const std::int64_t unprinted = m.lastSeq() - printed_;
        int first = size - static_cast<int>(std::min<std::int64_t>(unprinted, size));
        int end = size;
        // A run of garbage goes on in the same entry until something else happens: it is printed
        // once it is complete, with all its bytes.
        if (!final && m.garbageRunOpen()) {
            --end;
        }
        QString out;
        if (first < end && m.traceAt(first).seq > printed_ + 1) {
            out += lostLine(m.traceAt(first).seq - printed_ - 1);
        }
        for (int i = first; i < end; ++i) {
            const TraceEntry& e = m.traceAt(i);
            out += json_ ? jsonLine(eventJson(e)) : formatTraceEntry(e) + QLatin1Char('\n');
            printed_ = e.seq;
        }
        if (!out.isEmpty()) {
            printOut(out);
        }
    }

private:
    QString lostLine(std::int64_t count) const {
        return json_ ? jsonLine({{QStringLiteral("type"), QStringLiteral("lost")},
                                 {QStringLiteral("events"), qint64(count)}})
                     : texts::MonitorLost.arg(count) + QLatin1Char('\n');
    }

    static QJsonObject eventJson(const TraceEntry& e) {
        return {{QStringLiteral("type"), QStringLiteral("event")},
                {QStringLiteral("seq"), qint64(e.seq)},
                {QStringLiteral("timeMs"), qint64(e.timeMs)},
                {QStringLiteral("time"),
                 QDateTime::fromMSecsSinceEpoch(e.timeMs).toString(QStringLiteral("HH:mm:ss.zzz"))},
                {QStringLiteral("direction"),
                 e.direction == TraceDirection::In ? QStringLiteral("in") : QStringLiteral("out")},
                {QStringLiteral("bytes"),
                 QString::fromLatin1(
                     QByteArray(reinterpret_cast<const char*>(e.bytes.data()), e.shown).toHex(' '))},
                {QStringLiteral("total"), e.total},
                {QStringLiteral("verdict"), traceVerdictKey(e.verdict)},
                {QStringLiteral("verdictText"), traceVerdictText(e.verdict)}};
    }

    bool json_;
    std::int64_t printed_ = 0;
};

QJsonObject summaryJson(const PanelLink& link, double seconds) {
    const LinkSession& s = link.session();
    const LinkCounters& c = s.monitor().counters();
    const LatencyFigures lat = s.monitor().latency();
    QJsonObject latency{{QStringLiteral("frames"), lat.count}};
    if (lat.count > 0) {
        latency.insert(QStringLiteral("medianMs"), double(lat.medianNs) / 1e6);
        latency.insert(QStringLiteral("maxMs"), double(lat.maxNs) / 1e6);
    }
    return {{QStringLiteral("type"), QStringLiteral("summary")},
            {QStringLiteral("port"), link.portName()},
            {QStringLiteral("device"), link.device()},
            {QStringLiteral("seconds"), seconds},
            {QStringLiteral("variant"), link.variant()},
            {QStringLiteral("bytesRead"), qint64(c.bytesRead)},
            {QStringLiteral("pollFrames"), qint64(c.pollFrames)},
            {QStringLiteral("dataFrames"), QJsonArray{qint64(c.dataFrames[0]), qint64(c.dataFrames[1])}},
            {QStringLiteral("otherTagFrames"), qint64(c.otherTagFrames)},
            {QStringLiteral("answersSent"), qint64(c.answersSent)},
            {QStringLiteral("resyncs"), qint64(c.resyncs)},
            {QStringLiteral("bytesDropped"), qint64(c.bytesDropped)},
            {QStringLiteral("badFrames"), qint64(c.badFrames)},
            {QStringLiteral("variantSwitches"), qint64(c.variantSwitches)},
            {QStringLiteral("watchdogFirings"), qint64(c.watchdogFirings)},
            {QStringLiteral("latency"), latency},
            {QStringLiteral("lastValidFrameMs"),
             c.lastValidFrameMs > 0 ? QJsonValue(qint64(c.lastValidFrameMs)) : QJsonValue()}};
}

QString summaryText(const PanelLink& link, double seconds) {
    const LinkSession& s = link.session();
    QString out =
        QLatin1Char('\n') +
        texts::MonitorSummary.arg(link.portName(), link.device(), QString::number(seconds, 'f', 1)) +
        QLatin1Char('\n');
    for (const auto& [name, value] :
         linkFigureRows(s.monitor(), s.DeviceVariant, WatchdogState{s.LinkWatch, s.LinkWatchTicks})) {
        out += QStringLiteral("  %1: %2\n").arg(name, value);
    }
    return out;
}

int secondsValue(const QCommandLineParser& p) {
    if (!p.isSet(SecondsOption)) {
        return 0;
    }
    bool ok = false;
    const double s = QLocale::c().toDouble(p.value(SecondsOption), &ok);
    if (!ok || !(s >= 0.001 && s <= 1e6)) {
        throw UsageError{texts::BadSeconds.arg(p.value(SecondsOption))};
    }
    return static_cast<int>(std::lround(s * 1000));
}

ExitCode runMonitor(const QCommandLineParser& p, const QStringList&) {
    const PanelLink::Settings settings = linkSettings(p, false);
    const int ms = secondsValue(p);
    const bool json = p.isSet(JsonOption);
    PanelLink link(settings);
    if (const ExitCode c = link.start(); c != ExitCode::Done) {
        return c == ExitCode::Interrupted ? interrupted() : c;
    }
    if (stderrIsTerminal()) {
        printErr(texts::MonitorStarted.arg(link.portName(), link.device()) + QLatin1Char('\n'));
    }
    QElapsedTimer clock;
    clock.start();
    TracePrinter printer(json);
    bool stopped = false;
    // Watching is for the output: once that cannot be written, the watch ends.
    const ExitCode end = link.watch(ms, [&] {
        printer.print(link.session().monitor(), stopped);
        return outputOk();
    });
    stopped = true;
    printer.print(link.session().monitor(), stopped);
    const double seconds = double(clock.elapsed()) / 1000.0;
    printOut(json ? jsonLine(summaryJson(link, seconds)) : summaryText(link, seconds));
    return end == ExitCode::Interrupted ? interrupted() : end;
}

const std::vector<Command>& commands() {
    static const std::vector<Command> list = {
        {QStringLiteral("ports"),
         QStringLiteral("последовательные порты системы, какой номер COM какое устройство открывает и можно "
                        "ли его открыть"),
         QStringLiteral("[--port N=УСТРОЙСТВО]... [--port-dir ПАПКА] [--open] [--json]"),
         QStringLiteral(
             "Показывает последовательные порты системы (устройство, описание, изготовитель, USB "
             "VID:PID, серийный номер) и номера COM, как их сопоставляет окно программы: --port, "
             "затем ссылка COMn в папке портов, затем /dev/ttyS(n−1). О каждом порте — можно ли его "
             "открыть, как в окне «Диагностика связи»: можно открыть; занят (с процессом, когда система "
             "его называет); нет доступа (с группой устройства и командой sudo usermod -aG ГРУППА "
             "ПОЛЬЗОВАТЕЛЬ, после которой нужно выйти из системы и войти снова); нет устройства; или "
             "сообщение системы.\n"),
         {HelpOption, PortMapOption, portFolderOption(), OpenOption, JsonOption},
         {},
         false,
         runPorts},
        {QStringLiteral("monitor"),
         QStringLiteral("следить за обменом с прибором: события по мере их появления, затем итог"),
         QStringLiteral("--port N [--seconds С] [--json]"),
         QStringLiteral(
             "Запускает связь, как кнопка «Пуск» окна программы (тот же обмен: каждый кадр прибора "
             "получает ответ), и печатает журнал связи по мере событий, по строке на событие: время с "
             "миллисекундами, направление (<- от прибора, -> ответ), байты в шестнадцатеричном виде и "
             "что с ними стало. По окончании (Ctrl+C, SIGTERM или --seconds) — итог, как на вкладке "
             "«Связь» окна диагностики: кадры по видам, ответы, ресинхронизации и отброшенные байты, "
             "ошибки контрольного байта, вариант прошивки, задержка ответа (медиана и наибольшая). С "
             "--json — по объекту JSON на строку: {\"type\":\"event\",…} на событие, "
             "{\"type\":\"summary\",…} в конце.\n"),
         {HelpOption, PortNumberOption, portFolderOption(), SecondsOption, JsonOption},
         {},
         false,
         runMonitor},
        {QStringLiteral("read"),
         QStringLiteral("прочитать образ из прибора (и сохранить его в файл)"),
         QStringLiteral("--port N [-o ФАЙЛ.vqd [--title ТЕКСТ [--lossy]]] [--rounds N] [--json]"),
         QStringLiteral(
             "Открывает порт, ждёт сообщения прибора, как чтение в окне программы, и печатает семь "
             "байт образа и вариант прошивки. С -o сохраняет образ в файл параметров так же, как "
             "окно: через временный файл, заменяющий прежний только целиком. С --json результат "
             "печатается после сохранения: \"saved\" — записан ли файл, \"saveError\" — почему нет.\n"),
         {HelpOption, PortNumberOption, portFolderOption(), OutputOption, TitleOption, LossyOption,
          RoundsOption, JsonOption},
         {},
         true,
         runRead},
        {QStringLiteral("write"),
         QStringLiteral("записать образ в прибор"),
         QStringLiteral("ФАЙЛ.vqd|ОБРАЗ --port N [--rounds N]"),
         QStringLiteral("Записывает образ из файла параметров (файл сначала проверяется) или 14 "
                        "шестнадцатеричных цифр, как запись в окне программы: удачно, только когда прибор "
                        "сообщил записанный образ обратно. Прибор с вариантом прошивки 0 байт 6 не "
                        "принимает: об этом сказано после «Данные записаны в прибор».\n"),
         {HelpOption, PortNumberOption, portFolderOption(), RoundsOption},
         {QStringLiteral("ФАЙЛ.vqd|ОБРАЗ")},
         true,
         runWrite},
        {QStringLiteral("verify"),
         QStringLiteral("сравнить прибор с файлом"),
         QStringLiteral("ФАЙЛ.vqd --port N [--rounds N]"),
         QStringLiteral(
             "Читает образ прибора и сравнивает с файлом: совпадают, или список различающихся опций "
             "(файл → прибор). С вариантом прошивки 0 байт 6 не сравнивается: прибор его не "
             "передаёт, о чём сказано в выводе.\n"),
         {HelpOption, PortNumberOption, portFolderOption(), RoundsOption},
         {QStringLiteral("ФАЙЛ.vqd")},
         true,
         runVerify},
        {QStringLiteral("describe"),
         QStringLiteral("все опции образа словами и поля перемычек"),
         QStringLiteral("ФАЙЛ.vqd|ОБРАЗ [--variant 0|1] [--json]"),
         QStringLiteral("Печатает каждую опцию так, как её показывает вид опций (страница, группа, выбранный "
                        "пункт; «не действует» — опция недоступна, «—» — скрыта; * — не как в заводском "
                        "образе), и четырнадцать полей перемычек.\n"),
         {HelpOption, VariantOption, JsonOption},
         {QStringLiteral("ФАЙЛ.vqd|ОБРАЗ")},
         false,
         runDescribe},
        {QStringLiteral("diff"),
         QStringLiteral("различия двух образов"),
         QStringLiteral("A B [--json]"),
         QStringLiteral("Печатает опции и поля перемычек, которые различаются, в виде A → B. A и B — файлы "
                        "параметров или образы из 14 шестнадцатеричных цифр.\n"),
         {HelpOption, JsonOption},
         {QStringLiteral("A"), QStringLiteral("B")},
         false,
         runDiff},
        {QStringLiteral("check"),
         QStringLiteral("проверить файл параметров"),
         QStringLiteral("ФАЙЛ.vqd [--json]"),
         QStringLiteral(
             "Проверяет файл так же, как загрузка в окне программы, и называет причину отказа: файл "
             "слишком велик, длина строки образа или контрольной суммы, не шестнадцатеричные "
             "цифры, контрольная сумма не совпадает, файл не читается.\n"),
         {HelpOption, JsonOption},
         {QStringLiteral("ФАЙЛ.vqd")},
         false,
         runCheck},
    };
    return list;
}

const Command* findCommand(const QString& name) {
    for (const Command& c : commands()) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

QString commandHelp(const Command& c) {
    QString out = QStringLiteral("Использование: ppkop-cli %1 %2\n\n").arg(c.name, c.usage);
    out += c.description + QLatin1Char('\n');
    out += optionsText(c.options);
    if (c.portOptions) {
        out += QLatin1Char('\n') + budgetText();
    }
    out += QLatin1Char('\n') + exitCodesText();
    return out;
}

} // namespace

QString helpText(const QString& command) {
    if (!command.isEmpty()) {
        const Command* c = findCommand(command);
        return c ? commandHelp(*c) : QString();
    }
    QString out =
        QStringLiteral("Использование: ppkop-cli КОМАНДА [ПАРАМЕТРЫ]\n\n"
                       "Чтение, запись, проверка и описание конфигурации ППКОП «Зельвар-4» и «Кромис "
                       "исп.3.00» из командной строки, тем же обменом с прибором, что и в окне "
                       "программы ppkop-config.\n\n"
                       "Команды:\n");
    for (const Command& c : commands()) {
        out += QStringLiteral("  %1%2\n").arg(c.name.leftJustified(10), c.summary);
    }
    out += QStringLiteral("\nppkop-cli КОМАНДА --help — параметры команды.\n\n");
    out += optionsText({HelpOption, QCommandLineOption(QStringLiteral("version"),
                                                       QStringLiteral("Показать версию программы."))});
    out += QLatin1Char('\n') + budgetText() + QLatin1Char('\n') + exitCodesText();
    return out;
}

namespace {

int runArguments(const QStringList& arguments) {
    const QStringList args = arguments.mid(1);
    if (args.isEmpty()) {
        printError(texts::MissingCommand);
        return exitStatus(ExitCode::Usage);
    }
    const QString first = args.constFirst();
    if (first == QLatin1String("-h") || first == QLatin1String("--help")) {
        printOut(helpText());
        return exitStatus(ExitCode::Done);
    }
    if (first == QLatin1String("--version")) {
        printOut(QStringLiteral("ppkop-cli " PPKOP_VERSION "\n"));
        return exitStatus(ExitCode::Done);
    }
    const Command* command = findCommand(first);
    if (!command) {
        printError(texts::UnknownCommand.arg(first));
        return exitStatus(ExitCode::Usage);
    }
    const QString prefix = command->name + QStringLiteral(": ");
    const QString hint = QStringLiteral(" (ppkop-cli %1 --help)").arg(command->name);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(command->options);
    if (!parser.parse(QStringList{arguments.constFirst()} + args.mid(1))) {
        printError(prefix + parser.errorText() + hint);
        return exitStatus(ExitCode::Usage);
    }
    if (parser.isSet(HelpOption)) {
        printOut(commandHelp(*command));
        return exitStatus(ExitCode::Done);
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != command->positional.size()) {
        printError(prefix + texts::ArgumentCount.arg(command->positional.size()).arg(positional.size()) +
                   hint);
        return exitStatus(ExitCode::Usage);
    }
    try {
        const ExitCode code = command->run(parser, positional);
        return exitStatus(code, InterruptWatch::received());
    } catch (const UsageError& e) {
        printError(prefix + e.text + hint);
        return exitStatus(ExitCode::Usage);
    }
}

} // namespace

int runCli(const QStringList& arguments) {
    const int status = runArguments(arguments);
    // Output that did not reach its reader is a failure of its own, reported over a success or a
    // verdict ("different"); the exit of a failure that was told about already stays.
    if (!finishOutput() && status <= exitStatus(ExitCode::Different)) {
        return exitStatus(ExitCode::BadFile);
    }
    return status;
}

} // namespace ppkop::cli
