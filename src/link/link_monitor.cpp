/*
 * Keeps the link's running record: counters, the latest frame and answer, a ring of answer
 * latencies and a ring of trace events, and turns them into text for display. Each receiver
 * outcome goes to garbageByte(), resynchronised() or frameReceived(), and answerWritten() follows
 * a received frame so that its latency can be measured. These update the counters first and then
 * pass the event to record(), which does nothing while paused, so pausing freezes the trace but
 * not the figures. The functions at the end only read the monitor.
 */
#include "link/link_monitor.h"

#include "link/link_texts.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>

namespace ppkop {

namespace {

std::int64_t wallMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

QString timeText(std::int64_t ms) {
    return ms > 0 ? QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"))
                  : texts::DiagNone;
}

// Nanoseconds to milliseconds with two decimals: 1500000 gives "1.50".
QString millis(std::int64_t ns) {
    return QString::number(double(ns) / 1e6, 'f', 2);
}

} // namespace

// The steady clock does not jump when the system time is set, so differences between two readings
// are valid latencies. Its origin is arbitrary, so a reading is no time of day.
std::int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

LinkMonitor::LinkMonitor() : trace_(std::make_unique<std::array<TraceEntry, TraceCapacity>>()) {}

// Returns the entry just written, or null while paused. A paused event takes no sequence number,
// which keeps the numbers in the ring consecutive, as traceEntry() requires.
TraceEntry* LinkMonitor::record(TraceDirection direction, TraceVerdict verdict, const std::uint8_t* bytes,
                                int size) {
    if (paused_) {
        return nullptr;
    }
    TraceEntry& e = (*trace_)[static_cast<std::size_t>(traceHead_)];
    // The head is the slot to be written next; once the ring is full, that slot holds the oldest
    // entry, which is overwritten.
    traceHead_ = (traceHead_ + 1) % TraceCapacity;
    traceSize_ = std::min(traceSize_ + 1, TraceCapacity);
    e.seq = ++seq_;
    e.timeMs = wallMs();
    e.direction = direction;
    e.verdict = verdict;
    // The total keeps the real length even when only the first ShownBytes bytes are stored.
    e.total = size;
    e.shown = static_cast<std::uint8_t>(std::min(size, TraceEntry::ShownBytes));
    std::copy(bytes, bytes + e.shown, e.bytes.begin());
    return &e;
}

// Bytes dropped outside a candidate frame arrive one at a time. A run of them shares one trace
// entry, so that noise on the line does not push the useful events out of the ring.
void LinkMonitor::garbageByte(std::uint8_t byte) {
    ++counters_.bytesDropped;
    if (paused_) {
        return;
    }
    if (lastWasGarbage_ && traceSize_ > 0) {
        // The run goes on: the same entry counts it.
        TraceEntry& e = (*trace_)[static_cast<std::size_t>((traceHead_ + TraceCapacity - 1) % TraceCapacity)];
        // Past ShownBytes only the total grows, so a viewer must compare the total, not just the
        // sequence number, to notice that the entry changed.
        if (e.shown < TraceEntry::ShownBytes) {
            e.bytes[e.shown++] = byte;
        }
        ++e.total;
        return;
    }
    record(TraceDirection::In, TraceVerdict::Resynchronised, &byte, 1);
    lastWasGarbage_ = true;
}

void LinkMonitor::resynchronised(const RxDropped& dropped) {
    ++counters_.resyncs;
    counters_.bytesDropped += dropped.count;
    if (dropped.badFrame) {
        ++counters_.badFrames;
    }
    record(TraceDirection::In, dropped.badFrame ? TraceVerdict::BadCheck : TraceVerdict::Resynchronised,
           dropped.bytes.data(), dropped.count);
    // Ends the garbage run: the next stray byte must open its own entry instead of being added to
    // this one.
    lastWasGarbage_ = false;
}

void LinkMonitor::frameReceived(const std::uint8_t* frame, int size, bool variantSwitch,
                                std::int64_t readNs) {
    // The length alone identifies a poll frame, since data frames are 12 or 13 bytes long. This
    // test must come first, because byte 3 of a poll frame is its check byte, not a tag.
    if (size == PollFrameLength) {
        ++counters_.pollFrames;
    } else if (frame[3] == VariantTag[0]) {
        ++counters_.dataFrames[0];
    } else if (frame[3] == VariantTag[1]) {
        ++counters_.dataFrames[1];
    } else {
        ++counters_.otherTagFrames;
    }
    if (variantSwitch) {
        ++counters_.variantSwitches;
    }
    // Held until answerWritten() takes it as the start of the latency.
    pendingReadNs_ = readNs;
    const std::int64_t now = wallMs();
    counters_.lastValidFrameMs = now;
    // This copy lives outside the ring, so the latest frame can still be shown while the trace is
    // paused, after it is cleared, or when its slot has been reused.
    lastFrame_.seq = seq_ + 1;
    lastFrame_.timeMs = now;
    lastFrame_.direction = TraceDirection::In;
    lastFrame_.verdict = variantSwitch ? TraceVerdict::VariantSwitch : TraceVerdict::Answered;
    lastFrame_.total = size;
    lastFrame_.shown = static_cast<std::uint8_t>(std::min(size, TraceEntry::ShownBytes));
    std::copy(frame, frame + lastFrame_.shown, lastFrame_.bytes.begin());
    if (const TraceEntry* e = record(TraceDirection::In, lastFrame_.verdict, frame, size)) {
        lastFrame_.seq = e->seq;
    }
    lastWasGarbage_ = false;
}

void LinkMonitor::answerWritten(const std::uint8_t* answer, int size, std::int64_t writtenNs) {
    ++counters_.answersSent;
    // A negative value means that no frame is waiting for its answer. Resetting it below lets each
    // frame give at most one sample.
    if (pendingReadNs_ >= 0) {
        latencies_[static_cast<std::size_t>(latencyHead_)] = writtenNs - pendingReadNs_;
        latencyHead_ = (latencyHead_ + 1) % LatencyWindow;
        latencyCount_ = std::min(latencyCount_ + 1, LatencyWindow);
        pendingReadNs_ = -1;
    }
    lastAnswer_.timeMs = wallMs();
    lastAnswer_.direction = TraceDirection::Out;
    lastAnswer_.verdict = TraceVerdict::Answer;
    lastAnswer_.total = size;
    lastAnswer_.shown = static_cast<std::uint8_t>(std::min(size, TraceEntry::ShownBytes));
    std::copy(answer, answer + lastAnswer_.shown, lastAnswer_.bytes.begin());
    if (const TraceEntry* e = record(TraceDirection::Out, TraceVerdict::Answer, answer, size)) {
        lastAnswer_.seq = e->seq;
    }
    lastWasGarbage_ = false;
}

LatencyFigures LinkMonitor::latency() const {
    LatencyFigures f;
    f.count = latencyCount_;
    if (latencyCount_ == 0) {
        return f;
    }
    std::array<std::int64_t, LatencyWindow> sorted = latencies_;
    // Until the ring wraps, the samples fill its first latencyCount_ slots, and afterwards all of
    // them, so this range holds exactly the valid ones. Sorting a copy leaves the ring's order
    // intact.
    const auto end = sorted.begin() + latencyCount_;
    std::sort(sorted.begin(), end);
    // The lower median for an even count: a latency that was measured.
    f.medianNs = sorted[static_cast<std::size_t>((latencyCount_ - 1) / 2)];
    f.maxNs = *(end - 1);
    return f;
}

// Index 0 is the oldest entry. The caller must keep i within 0 to traceSize_ - 1, as nothing is
// checked here. With head 5 and size 5 the oldest is in slot 0; with a full ring it is in the head
// slot itself.
const TraceEntry& LinkMonitor::traceAt(int i) const {
    const int first = (traceHead_ - traceSize_ + TraceCapacity) % TraceCapacity;
    return (*trace_)[static_cast<std::size_t>((first + i) % TraceCapacity)];
}

// Finds an entry by its number without a search: if the oldest is 41, number 43 is at index 2.
// Null means the event was overwritten, cleared or not yet recorded. The slot pointed to is reused
// as the ring advances, so the pointer should not be kept.
const TraceEntry* LinkMonitor::traceEntry(std::int64_t seq) const {
    if (traceSize_ == 0) {
        return nullptr;
    }
    // The ring holds consecutive events: every event recorded takes the next number.
    const std::int64_t i = seq - traceAt(0).seq;
    return i >= 0 && i < traceSize_ ? &traceAt(static_cast<int>(i)) : nullptr;
}

// The sequence counter is left alone, so later events get new numbers and a number remembered from
// before the clearing cannot match one of them.
void LinkMonitor::clearTrace() {
    traceHead_ = 0;
    traceSize_ = 0;
    lastWasGarbage_ = false;
}

// Neither the sequence counter nor the paused state is reset here.
void LinkMonitor::reset() {
    clearTrace();
    counters_ = LinkCounters{};
    lastFrame_ = TraceEntry{};
    lastAnswer_ = TraceEntry{};
    latencyHead_ = 0;
    latencyCount_ = 0;
    // Without this, the next answer could be timed against a frame read before the reset.
    pendingReadNs_ = -1;
}

QString traceVerdictText(TraceVerdict verdict) {
    switch (verdict) {
    case TraceVerdict::Answered:
        return texts::TraceAnswered;
    case TraceVerdict::Answer:
        return texts::TraceAnswer;
    case TraceVerdict::Resynchronised:
        return texts::TraceResynchronised;
    case TraceVerdict::BadCheck:
        return texts::TraceBadCheck;
    case TraceVerdict::VariantSwitch:
        return texts::TraceVariantSwitch;
    }
    return {};
}

// The variant and the watchdog state are passed in because the monitor does not hold them. Figures
// with nothing measured yet show DiagNone instead of a misleading zero.
QList<std::pair<QString, QString>> linkFigureRows(const LinkMonitor& m, int variant, WatchdogState watchdog) {
    const LinkCounters& c = m.counters();
    const LatencyFigures lat = m.latency();
    return {
        {texts::DiagVariant, QString::number(variant)},
        {texts::DiagFrames, texts::DiagFramesValue.arg(c.pollFrames)
                                .arg(c.dataFrames[0])
                                .arg(c.dataFrames[1])
                                .arg(c.otherTagFrames)},
        {texts::DiagAnswers, QString::number(c.answersSent)},
        {texts::DiagResyncs, texts::DiagResyncsValue.arg(c.resyncs).arg(c.bytesDropped).arg(c.bytesRead)},
        {texts::DiagBadFrames, QString::number(c.badFrames)},
        {texts::DiagVariantSwitches, QString::number(c.variantSwitches)},
        {texts::DiagWatchdog,
         texts::DiagWatchdogValue.arg(watchdog.armed ? texts::DiagArmed : texts::DiagDisarmed)
             .arg(watchdog.ticks)
             .arg(c.watchdogFirings)},
        {texts::DiagLastFrame, c.lastValidFrameMs > 0 ? traceBytesHex(m.lastFrame()) : texts::DiagNone},
        {texts::DiagLastAnswer, m.lastAnswer().total > 0 ? traceBytesHex(m.lastAnswer()) : texts::DiagNone},
        {texts::DiagLatency,
         lat.count > 0 ? texts::DiagLatencyValue.arg(millis(lat.medianNs), millis(lat.maxNs)).arg(lat.count)
                       : texts::DiagNone},
        {texts::DiagLastValid, timeText(c.lastValidFrameMs)},
    };
}

QString traceBytesHex(const TraceEntry& entry) {
    QString s = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(entry.bytes.data()), entry.shown).toHex(' '));
    // The full length is added only when the stored bytes are not the whole event.
    if (entry.total > entry.shown) {
        s += QStringLiteral(" … (%1)").arg(entry.total);
    }
    return s;
}

QString formatTraceEntry(const TraceEntry& entry) {
    return QStringLiteral("%1  %2  %3  %4")
        .arg(QDateTime::fromMSecsSinceEpoch(entry.timeMs).toString(QStringLiteral("HH:mm:ss.zzz")),
             entry.direction == TraceDirection::In ? QStringLiteral("<-") : QStringLiteral("->"),
             traceBytesHex(entry), traceVerdictText(entry.verdict));
}

// One line per entry, oldest first, each ending in a newline; an empty trace gives an empty
// string.
QString formatTrace(const LinkMonitor& monitor) {
    QString s;
    for (int i = 0; i < monitor.traceSize(); ++i) {
        s += formatTraceEntry(monitor.traceAt(i)) + QLatin1Char('\n');
    }
    return s;
}

} // namespace ppkop
