#pragma once

#include "link/link_frames.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace ppkop::sim {

// The verdict on one answer, or on the lack of one.
struct AnswerCheck {
    QByteArray frame;            // the frame answered; empty for bytes that answer no frame
    QByteArray answer;           // empty when the answer is missing
    QString problem;             // empty for a valid answer
    std::int64_t latencyNs = -1; // frame's last byte sent to the answer's first byte received
    bool valid() const { return problem.isEmpty(); }
    bool missing() const { return answer.isEmpty() && !frame.isEmpty(); }
};

struct LinkFigures {
    int framesSent = 0; // frames written to the line, bad ones included
    int pollFrames = 0;
    int dataFrames = 0;
    int dataFramesByVariant[VariantCount] = {}; // by the firmware variant the panel ran (its tag)
    int badFrames = 0;                          // corrupted frames, which must get no answer
    int garbageRuns = 0;                        // runs of garbage bytes between frames
    int garbageBytes = 0;
    int badFrameBytes = 0; // bytes of the corrupted frames
    int heldBack = 0;      // frames not sent because nobody had the line open
    int validAnswers = 0;
    int invalidAnswers = 0;
    int missingAnswers = 0;
    std::vector<std::int64_t> latenciesNs; // of the valid answers

    double latencyMs(double quantile) const; // 0.5 for the median, 0.99, 1.0 for the maximum; -1 if none
};

// Checks the configurator's side of the link as the panel sees it: every frame that deserves an
// answer gets exactly one, in order, of the right type and length with both check bytes right, and
// nothing else arrives. Frames are matched to answers first in, first out; a frame unanswered for
// longer than the answer time-out counts as missing.
class AnswerChecker {
public:
    explicit AnswerChecker(std::int64_t timeoutNs = 1'000'000'000) : timeoutNs_(timeoutNs) {}

    void setTimeoutNs(std::int64_t ns) { timeoutNs_ = ns; }
    std::int64_t timeoutNs() const { return timeoutNs_; }

    // A good frame of the panel's `variant`, which deserves an answer.
    void frameSent(const LinkFrame& frame, int variant, std::int64_t nowNs);
    // Bytes that deserve no answer: a corrupted frame or garbage.
    void badFrameSent(int bytes = 0) {
        ++figures_.badFrames, ++figures_.framesSent;
        figures_.badFrameBytes += bytes;
    }
    void garbageSent(int bytes = 0) {
        ++figures_.garbageRuns;
        figures_.garbageBytes += bytes;
    }
    void frameHeldBack() { ++figures_.heldBack; }

    void bytesReceived(const std::uint8_t* bytes, int size, std::int64_t nowNs);
    // Frames waiting longer than the time-out become missing answers.
    void expire(std::int64_t nowNs);
    // The end of the run: whatever is still waiting is missing, a partial answer is invalid.
    void finish();

    int pending() const { return static_cast<int>(pending_.size()); }
    const LinkFigures& figures() const { return figures_; }
    const std::vector<AnswerCheck>& checks() const { return checks_; }

    // Called for every verdict, as it is reached.
    std::function<void(const AnswerCheck&)> onCheck;

private:
    struct Pending {
        QByteArray frame;
        int variant = 1;
        std::int64_t sentNs = 0;
    };
    struct RxByte {
        std::uint8_t value;
        std::int64_t atNs;
    };

    void parse();
    void record(AnswerCheck check);
    static QString verdict(const Pending& p, const QByteArray& answer);

    std::int64_t timeoutNs_;
    std::deque<Pending> pending_;
    std::deque<RxByte> rx_;
    LinkFigures figures_;
    std::vector<AnswerCheck> checks_;
};

} // namespace ppkop::sim
