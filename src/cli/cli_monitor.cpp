/*
 * Watches a running link and writes what happens on it as lines of text or JSON, ending with a
 * summary. runMonitor starts the link and gives its watch a callback, which has TracePrinter write
 * the new events and reports whether standard output still works. The session's stateChanged
 * signal takes a second path: it prints the pending events first and then lets PortLosses tell of
 * a lost or returned port, which keeps the lines in order. The signal is disconnected before the
 * last events are printed, and the counts of PortLosses then go into the summary.
 */
#include "cli/cli_command.h"
#include "cli/cli_output.h"
#include "cli/cli_texts.h"
#include "link/link_monitor.h"
#include "link/link_texts.h"
#include "link/network_address.h"
#include "link/port_check.h"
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

// No default value here: secondsValue uses isSet() to tell a watch without a limit from a limited
// one.
const QCommandLineOption
    SecondsOption(QStringLiteral("seconds"),
                  QStringLiteral("Следить столько секунд (можно дробное, до 1000000), "
                                 "затем итог и код 0. Без него — до Ctrl+C или SIGTERM."),
                  QStringLiteral("С"));

// Fixed words for scripts, apart from the display text of traceVerdictText. VariantSwitch leaves
// the switch and gets the last return, so the function returns on every path; without a default, a
// compiler can warn of an enumerator that has no case.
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

// Compact JSON holds no raw line break, since those inside strings are escaped, so one object is
// exactly one line and a reader can split the output at line ends.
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
        // While a garbage run is held back, printed_ stays behind lastSeq(), so later calls get
        // past this test and look at the run again.
        if (m.lastSeq() == printed_) {
            return;
        }
        const int size = m.traceSize();
        // The ring holds consecutive events, the newest last.
        const std::int64_t unprinted = m.lastSeq() - printed_;
        // With 100 entries in the ring, lastSeq() 250 and printed_ 240, 10 events are new and
        // first is 90. With 160 new ones the minimum is 100 and first is 0. The minimum is taken
        // in 64 bits, so the cast to int cannot overflow.
        int first = size - static_cast<int>(std::min<std::int64_t>(unprinted, size));
        int end = size;
        // A run of garbage goes on in the same entry until something else happens: it is printed
        // once it is complete, with all its bytes.
        if (!final && m.garbageRunOpen()) {
            --end;
        }
        QString out;
        // With printed_ 240 and a ring that now holds 301 to 400, events 241 to 300 are gone: 301
        // - 240 - 1 = 60. This has to come before the loop, which moves printed_ on. If the one
        // entry left is held back, the gap is told by a later call.
        if (first < end && m.traceAt(first).seq > printed_ + 1) {
            out += lostLine(m.traceAt(first).seq - printed_ - 1);
        }
        for (int i = first; i < end; ++i) {
            const TraceEntry& e = m.traceAt(i);
            out += json_ ? jsonLine(eventJson(e)) : formatTraceEntry(e) + QLatin1Char('\n');
            // Moved entry by entry, so an entry left out by `end` still counts as unprinted.
            printed_ = e.seq;
        }
        // The batch goes out in one call, as printOut flushes each time.
        if (!out.isEmpty()) {
            printOut(out);
        }
    }

private:
    QString lostLine(std::int64_t count) const {
        // The cast is needed where std::int64_t is long: that is not qint64, and QJsonValue's
        // constructors would be ambiguous for it.
        return json_ ? jsonLine({{QStringLiteral("type"), QStringLiteral("lost")},
                                 {QStringLiteral("events"), qint64(count)}})
                     : texts::MonitorLost.arg(count) + QLatin1Char('\n');
    }

    static QJsonObject eventJson(const TraceEntry& e) {
        // "bytes" covers the e.shown bytes of the entry's buffer, with the entry's own total
        // beside it. "time" is local time of day without a date, so calculations should use
        // "timeMs", counted from the epoch.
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
    // Sequence number of the last event printed, 0 before the first. Events are expected to count
    // from 1: a higher start would be told as lost events.
    std::int64_t printed_ = 0;
};

// The port lost while watching (a network connection dropped, an adapter pulled out) and back: said on
// standard error and in the trace as it happens, and counted for the summary.
class PortLosses {
public:
    PortLosses(const PanelLink& link, bool json) : link_(link), json_(json) {}

    // Losses and returns alternate, because stateChanged acts only when gone_ flips. So losses
    // equals returns, or is one more while the port is away.
    int losses = 0;
    int returns = 0;

    // The time without the port, the current absence included.
    double awaySeconds() const {
        // awayMs_ holds the finished absences: 2000 ms of them and 500 ms of a current one give
        // 2.5. lostAt_ is read only while gone_ is set, since before the first loss the timer has
        // not been started.
        return double(awayMs_ + (gone_ ? lostAt_.elapsed() : 0)) / 1000.0;
    }

    // The link's state has changed; the trace printed so far comes before what this says.
    void stateChanged() {
        // The signal also comes for changes that have nothing to do with the port; those leave
        // `gone` equal to gone_ and are dropped.
        const bool gone = link_.session().state() == LinkState::PortGone;
        if (gone == gone_) {
            return;
        }
        gone_ = gone;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QString time = QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("HH:mm:ss.zzz"));
        QString text;
        QJsonObject o{{QStringLiteral("type"), QStringLiteral("connection")},
                      {QStringLiteral("timeMs"), now},
                      {QStringLiteral("time"), time}};
        if (gone) {
            ++losses;
            lostAt_.start();
            // Both a missing port handle and a handle without a verdict give no reason; the
            // message then goes without one and the JSON leaves out "reason" and "detail".
            const std::optional<PortVerdict> why =
                link_.session().PortHandle ? link_.session().PortHandle->failureVerdict() : std::nullopt;
            if (isNetworkPortName(link_.device())) {
                text = why ? ppkop::texts::LinkNetworkGoneBecause.arg(link_.portName(), link_.device(),
                                                                      shortVerdict(*why))
                           : ppkop::texts::LinkNetworkGone.arg(link_.portName(), link_.device());
            } else {
                text = ppkop::texts::LinkPortGone.arg(link_.portName());
            }
            o.insert(QStringLiteral("event"), QStringLiteral("lost"));
            if (why) {
                o.insert(QStringLiteral("reason"), shortVerdict(*why));
                o.insert(QStringLiteral("detail"), describeVerdict(*why));
            }
        } else {
            ++returns;
            // Read once, so that the message, "awayMs" and the running total agree.
            const qint64 away = lostAt_.elapsed();
            awayMs_ += away;
            text = texts::MonitorPortBack.arg(link_.portName(), QString::number(double(away) / 1000.0, 'f', 1));
            o.insert(QStringLiteral("event"), QStringLiteral("back"));
            o.insert(QStringLiteral("awayMs"), away);
        }
        o.insert(QStringLiteral("text"), text);
        // Standard error gets plain text even with --json, so a loss is seen when standard output
        // goes to a file. In the text trace "--" stands in the place of the direction mark.
        printErr(time + QStringLiteral("  ") + text + QLatin1Char('\n'));
        printOut(json_ ? jsonLine(o) : time + QStringLiteral("  --  ") + text + QLatin1Char('\n'));
    }

private:
    // Held by reference: the link must outlive this object, as it does in runMonitor, where it is
    // declared first.
    const PanelLink& link_;
    bool json_;
    bool gone_ = false;
    QElapsedTimer lostAt_;
    qint64 awayMs_ = 0;
};

QJsonObject summaryJson(const PanelLink& link, double seconds, const PortLosses& losses) {
    const LinkSession& s = link.session();
    const LinkCounters& c = s.monitor().counters();
    const LatencyFigures lat = s.monitor().latency();
    QJsonObject latency{{QStringLiteral("frames"), lat.count}};
    // Without a measured frame there is no median or maximum, so the keys are left out instead of
    // showing 0. Nanoseconds become milliseconds: 2500000 gives 2.5.
    if (lat.count > 0) {
        latency.insert(QStringLiteral("medianMs"), double(lat.medianNs) / 1e6);
        latency.insert(QStringLiteral("maxMs"), double(lat.maxNs) / 1e6);
    }
    // "lastValidFrameMs" is null when the counter is 0, so that a script does not take it for a
    // moment in 1970.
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
            {QStringLiteral("portLosses"), losses.losses},
            {QStringLiteral("portReturns"), losses.returns},
            {QStringLiteral("secondsWithoutPort"), losses.awaySeconds()},
            {QStringLiteral("lastValidFrameMs"),
             c.lastValidFrameMs > 0 ? QJsonValue(qint64(c.lastValidFrameMs)) : QJsonValue()}};
}

QString summaryText(const PanelLink& link, double seconds, const PortLosses& losses) {
    const LinkSession& s = link.session();
    QString out =
        QLatin1Char('\n') +
        texts::MonitorSummary.arg(link.portName(), link.device(), QString::number(seconds, 'f', 1)) +
        QLatin1Char('\n');
    // The link's own figures come ready as name and value pairs. The port losses are counted here
    // and not by the monitor, so their row is added after the loop.
    for (const auto& [name, value] :
         linkFigureRows(s.monitor(), s.DeviceVariant, WatchdogState{s.LinkWatch, s.LinkWatchTicks})) {
        // The two-argument arg() fills both places in one pass, so a "%1" inside a name would not
        // be replaced by the value.
        out += QStringLiteral("  %1: %2\n").arg(name, value);
    }
    out += QStringLiteral("  %1: %2\n")
               .arg(texts::MonitorLossesName,
                    texts::MonitorLosses.arg(losses.losses)
                        .arg(losses.returns)
                        .arg(QString::number(losses.awaySeconds(), 'f', 1)));
    return out;
}

// The result is in milliseconds, whatever the name says: 2.5 gives 2500, and 0 means no limit. The
// lower bound of 0.001 keeps a given time from rounding to that 0, and the upper one gives
// 1000000000, which fits an int.
int secondsValue(const QCommandLineParser& p) {
    if (!p.isSet(SecondsOption)) {
        return 0;
    }
    bool ok = false;
    // The C locale takes a point as the decimal sign whatever the user's settings are.
    const double s = QLocale::c().toDouble(p.value(SecondsOption), &ok);
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!ok || !(s >= 0.001 && s <= 1e6)) {
        throw UsageError{texts::BadSeconds.arg(p.value(SecondsOption))};
    }
    // Rounded, because a product can fall just below the whole number and a plain cast would then
    // lose a millisecond.
    return static_cast<int>(std::lround(s * 1000));
}

ExitCode runMonitor(const QCommandLineParser& p, const QStringList&) {
    const PanelLink::Settings settings = linkSettings(p, false);
    // Done before the link is made, so a bad --seconds is reported without the port having been
    // opened.
    const int ms = secondsValue(p);
    const bool json = p.isSet(jsonOption());
    PanelLink link(settings);
    // A link that did not start ends the command here, without a summary.
    if (const ExitCode c = link.start(); c != ExitCode::Done) {
        return c == ExitCode::Interrupted ? interrupted() : c;
    }
    if (stderrIsTerminal()) {
        printErr(texts::MonitorStarted.arg(link.portName(), link.device()) + QLatin1Char('\n'));
    }
    // Started after the link, so the time spent opening the port is not part of the summary's
    // seconds.
    QElapsedTimer clock;
    clock.start();
    TracePrinter printer(json);
    // Captured by reference and false during the whole watch, so an unfinished garbage run is held
    // back until the last print below.
    bool stopped = false;
    PortLosses losses(link, json);
    // The slot uses printer and losses, which are destroyed before link. The connection must
    // therefore be cut before this function returns, or a state change during the link's
    // destruction would reach dead objects.
    const QMetaObject::Connection watchingLosses =
        QObject::connect(&link.session(), &LinkSession::stateChanged, &link, [&] {
            printer.print(link.session().monitor(), false);
            losses.stateChanged();
        });
    // Watching is for the output: once that cannot be written, the watch ends.
    const ExitCode end = link.watch(ms, [&] {
        printer.print(link.session().monitor(), stopped);
        return outputOk();
    });
    // The closing of the port at the end is no loss.
    QObject::disconnect(watchingLosses);
    stopped = true;
    printer.print(link.session().monitor(), stopped);
    const double seconds = double(clock.elapsed()) / 1000.0;
    // An interrupted watch gets its summary too. If standard output has failed, printOut drops it,
    // so no text follows a gap.
    printOut(json ? jsonLine(summaryJson(link, seconds, losses)) : summaryText(link, seconds, losses));
    return end == ExitCode::Interrupted ? interrupted() : end;
}

} // namespace

// The argument list is empty, which is why runMonitor ignores its second parameter. The "type"
// names in the help are copies of those set in eventJson, stateChanged and summaryJson, so a
// renamed one must be changed here too.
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
                "ошибки контрольного байта, вариант прошивки, задержка ответа (медиана и наибольшая), потери "
                "связи с портом. Потеря связи (разрыв сетевого соединения, вынутый адаптер) и её "
                "восстановление печатаются в журнал и на стандартный поток ошибок, когда случаются. С "
                "--json — по объекту JSON на строку: {\"type\":\"event\",…} на событие, "
                "{\"type\":\"connection\",…} на потерю и восстановление связи, {\"type\":\"summary\",…} в конце.\n"),
            {helpOption(), portNumberOption(), portFolderOption(), SecondsOption, jsonOption()},
            {},
            false,
            runMonitor};
}

} // namespace ppkop::cli
