#pragma once

#include "link/link_frames.h"

#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

// What the link has seen, for the diagnostics window and a program without a window: counters, the
// answer latency and a trace of the latest events. The link session feeds it from its tick.
//
// It costs the link next to nothing: a byte that passes costs a counter; a frame costs two clock
// readings and one entry written into a ring allocated once, up front. Nothing allocates while the
// link runs.
namespace ppkop {

// How the link measures time: a monotonic clock, in nanoseconds.
std::int64_t monotonicNs();

struct LinkCounters {
    std::int64_t bytesRead = 0;
    std::int64_t pollFrames = 0;
    std::array<std::int64_t, VariantCount> dataFrames{}; // by the tag of the frame: 0x82, 0x84
    std::int64_t otherTagFrames = 0;                     // data frames with a tag of neither variant
    std::int64_t answersSent = 0;
    std::int64_t resyncs = 0;      // resynchronisations of the receiver, bad frames included
    std::int64_t bytesDropped = 0; // garbage between frames and the bytes of bad candidates
    std::int64_t badFrames = 0;    // candidates examined as a frame that failed (a check byte)
    std::int64_t variantSwitches = 0;
    std::int64_t watchdogFirings = 0;
    std::int64_t lastValidFrameMs = 0; // wall clock, ms since the epoch; 0 for none yet
};

struct LatencyFigures {
    int count = 0; // frames the figures cover, at most the last LatencyWindow
    std::int64_t medianNs = 0;
    std::int64_t maxNs = 0;
};

enum class TraceDirection : std::uint8_t { In, Out };

enum class TraceVerdict : std::uint8_t {
    Answered,       // a valid frame of the panel, answered
    Answer,         // our answer as written
    Resynchronised, // bytes dropped: garbage, or a candidate of an unknown type
    BadCheck,       // a candidate examined as a frame and dropped
    VariantSwitch,  // a valid data frame of the other firmware variant: switched, then answered
};

struct TraceEntry {
    static constexpr int ShownBytes = 16;
    std::int64_t seq = 0;    // 1 for the first event ever recorded
    std::int64_t timeMs = 0; // wall clock, ms since the epoch
    TraceDirection direction = TraceDirection::In;
    TraceVerdict verdict = TraceVerdict::Answered;
    std::uint8_t shown = 0; // bytes held in `bytes`
    int total = 0;          // bytes the event covers (a long run of garbage shows its first 16)
    std::array<std::uint8_t, ShownBytes> bytes{};
};

class LinkMonitor {
public:
    static constexpr int TraceCapacity = 1000;
    static constexpr int LatencyWindow = 100;

    LinkMonitor();

    // --- Fed by the link ---------------------------------------------------------------------
    void byteRead() { ++counters_.bytesRead; }
    // A byte dropped before any candidate: consecutive ones join one trace entry.
    void garbageByte(std::uint8_t byte);
    void resynchronised(const RxDropped& dropped);
    // A valid frame; `readNs` is when its last byte was read (monotonicNs()).
    void frameReceived(const std::uint8_t* frame, int size, bool variantSwitch, std::int64_t readNs);
    // The answer to the last frame, written at `writtenNs`.
    void answerWritten(const std::uint8_t* answer, int size, std::int64_t writtenNs);
    void watchdogFired() { ++counters_.watchdogFirings; }

    // --- Read by the diagnostics -------------------------------------------------------------
    const LinkCounters& counters() const { return counters_; }
    LatencyFigures latency() const;
    const TraceEntry& lastFrame() const { return lastFrame_; }
    const TraceEntry& lastAnswer() const { return lastAnswer_; }

    // The trace, oldest first: at most TraceCapacity entries.
    int traceSize() const { return traceSize_; }
    const TraceEntry& traceAt(int i) const;
    // The entry of event `seq`, or null when the trace does not hold it (any more).
    const TraceEntry* traceEntry(std::int64_t seq) const;
    // The sequence number of the latest event, 0 for none: a viewer asks for what came after.
    std::int64_t lastSeq() const { return seq_; }
    // The latest entry is a run of garbage that the next dropped byte would still extend.
    bool garbageRunOpen() const { return lastWasGarbage_ && traceSize_ > 0; }

    // Paused, the trace records nothing; the counters go on.
    void setTracePaused(bool paused) {
        paused_ = paused;
        lastWasGarbage_ = false;
    }
    bool tracePaused() const { return paused_; }
    void clearTrace();
    // Everything back to nothing, trace included.
    void reset();

private:
    TraceEntry* record(TraceDirection direction, TraceVerdict verdict, const std::uint8_t* bytes, int size);

    LinkCounters counters_;
    std::unique_ptr<std::array<TraceEntry, TraceCapacity>> trace_;
    int traceHead_ = 0; // where the next entry goes
    int traceSize_ = 0;
    std::int64_t seq_ = 0;
    bool paused_ = false;
    bool lastWasGarbage_ = false;
    TraceEntry lastFrame_;
    TraceEntry lastAnswer_;
    std::array<std::int64_t, LatencyWindow> latencies_{};
    int latencyHead_ = 0;
    int latencyCount_ = 0;
    std::int64_t pendingReadNs_ = -1; // the frame waiting for its answer
};

// "12:34:56.789 <- ff 00 00 ff  ответ" and the like: one line per event, for the window and a file.
QString formatTraceEntry(const TraceEntry& entry);
// The whole trace, oldest first, one line per event.
QString formatTrace(const LinkMonitor& monitor);
// The frame bytes of an entry in hex ("ff 00 00 ff"), with "…" when not all of them are held.
QString traceBytesHex(const TraceEntry& entry);
QString traceVerdictText(TraceVerdict verdict);

// The figures of the link as the diagnostics window names them, one (name, value) a row: the firmware
// variant, frames by kind, answers, resynchronisations, check failures, variant changes, the watchdog,
// the last frame and answer, the latency and the time of the last valid frame.
struct WatchdogState {
    bool armed = false;
    int ticks = 0; // ticks without the panel's answer
};
QList<std::pair<QString, QString>> linkFigureRows(const LinkMonitor& monitor, int variant,
                                                  WatchdogState watchdog);

} // namespace ppkop
