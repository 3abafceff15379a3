#include "cli/cli_command.h"
#include "cli/cli_output.h"
#include "cli/cli_texts.h"
#include "link/link_monitor.h"
#include "link/port_options.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>
#include <cmath>

// ppkop-cli monitor: the link's trace as it happens, then the link's figures.
namespace ppkop::cli {

namespace {

const QCommandLineOption
    SecondsOption(QStringLiteral("seconds"),
                  QStringLiteral("Следить столько секунд (можно дробное, до 1000000), "
                                 "затем итог и код 0. Без него — до Ctrl+C или SIGTERM."),
                  QStringLiteral("С"));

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
    const bool json = p.isSet(jsonOption());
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

} // namespace

Command monitorCommand() {
    return {QStringLiteral("monitor"),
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
            {helpOption(), portNumberOption(), portFolderOption(), SecondsOption, jsonOption()},
            {},
            false,
            runMonitor};
}

} // namespace ppkop::cli
