/*
 * Matches the answers received on a line to the frames sent on it, oldest first, and turns each
 * outcome into a verdict and updated figures. Sent frames queue in pending_ and received bytes in
 * rx_; parse cuts whole answers off the front of rx_, pairs them with the front of pending_ and
 * has verdict judge them. What never completes is settled by expire, which finish calls with a
 * time beyond any real one. Every outcome passes through record, which keeps the counts. The times
 * passed in must come from one clock and frames must be reported in sending order, since only the
 * front of each queue is tested for age.
 */
#include "sim/answer_checker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ppkop::sim {

namespace {

// Verdicts are kept for the most recent answers only; the figures count them all.
constexpr std::size_t KeptChecks = 10000;

const std::uint8_t* u8(const QByteArray& a) {
    return reinterpret_cast<const std::uint8_t*>(a.constData());
}

// Needs n of at least 6, since the offsets are derived from it. For n = 10, l is 4: bytes 3 to 7
// are covered and compared with a[8], leaving a[9] for check byte B.
bool checkAHolds(const std::uint8_t* a, int n) {
    const int l = n - 6;
    return xorOf(a + 3, l + 1, 0xFF) == a[4 + l];
}

// A data answer of n bytes whose both check bytes hold.
bool wholeDataAnswer(const std::uint8_t* a, int n) {
    return n >= 6 && a[0] == FrameStart && a[1] == DataAnswerType && xorOf(a, n) == 0 && checkAHolds(a, n);
}

} // namespace

double LinkFigures::latencyMs(double quantile) const {
    if (latenciesNs.empty()) {
        return -1;
    }
    std::vector<std::int64_t> sorted = latenciesNs;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank.
    const auto rank = static_cast<std::size_t>(std::ceil(quantile * static_cast<double>(sorted.size())));
    // The clamp keeps the index inside the vector even for quantile 0. With 4 samples, 0.5 gives
    // rank 2, index 1, the lower of the two middle values; with 10 samples, 0.99 gives rank 10,
    // the largest.
    const std::size_t i = std::clamp<std::size_t>(rank, 1, sorted.size()) - 1;
    return static_cast<double>(sorted[i]) / 1e6;
}

void AnswerChecker::frameSent(const LinkFrame& frame, int variant, std::int64_t nowNs) {
    Pending p;
    p.frame = QByteArray(reinterpret_cast<const char*>(frame.data()), frame.size);
    p.variant = variant;
    p.sentNs = nowNs;
    pending_.push_back(p);
    ++figures_.framesSent;
    if (frame.size == PollFrameLength) {
        ++figures_.pollFrames;
    } else {
        ++figures_.dataFrames;
        ++figures_.dataFramesByVariant[variant == 0 ? 0 : 1];
    }
}

void AnswerChecker::bytesReceived(const std::uint8_t* bytes, int size, std::int64_t nowNs) {
    for (int i = 0; i < size; ++i) {
        // Bytes of one call share one arrival time, so latency is only as fine as the caller's
        // reads.
        rx_.push_back({bytes[i], nowNs});
    }
    parse();
}

void AnswerChecker::expire(std::int64_t nowNs) {
    // An answer cut short stays incomplete for good once its time is up.
    if (!rx_.empty() && rx_.front().atNs + timeoutNs_ < nowNs) {
        QByteArray part;
        for (const RxByte& b : rx_) {
            part.append(static_cast<char>(b.value));
        }
        const std::int64_t at = rx_.front().atNs;
        rx_.clear();
        AnswerCheck c;
        c.answer = part;
        c.problem = QStringLiteral("неполный ответ");
        // The partial answer uses up the oldest frame, so the loop below does not report that
        // frame a second time as missing. A frame sent after the partial began cannot be what it
        // answers and stays queued.
        if (!pending_.empty() && pending_.front().sentNs <= at) {
            c.frame = pending_.front().frame;
            c.latencyNs = at - pending_.front().sentNs;
            pending_.pop_front();
        }
        record(c);
    }
    while (!pending_.empty() && pending_.front().sentNs + timeoutNs_ < nowNs) {
        AnswerCheck c;
        c.frame = pending_.front().frame;
        c.problem = QStringLiteral("нет ответа");
        pending_.pop_front();
        record(c);
    }
}

void AnswerChecker::finish() {
    parse();
    expire(std::numeric_limits<std::int64_t>::max() - timeoutNs_ - 1);
}

// Runs until rx_ is empty or its front is an incomplete answer, which stays there for the next
// call. A pass that does not return removes at least one byte, so the loop ends.
void AnswerChecker::parse() {
    while (!rx_.empty()) {
        const std::int64_t at = rx_.front().atNs;
        // Frames already overdue when this answer began are not what it answers.
        while (!pending_.empty() && pending_.front().sentNs + timeoutNs_ < at) {
            AnswerCheck c;
            c.frame = pending_.front().frame;
            c.problem = QStringLiteral("нет ответа");
            pending_.pop_front();
            record(c);
        }

        if (rx_.front().value != FrameStart ||
            (rx_.size() >= 2 && rx_[1].value != PollAnswerType && rx_[1].value != DataAnswerType)) {
            // Bytes that start no answer, up to the next FF.
            AnswerCheck c;
            // The first byte is taken before the test, because it may itself be a FrameStart
            // followed by an unknown type; testing first would remove nothing and loop forever. No
            // pending frame is used up, so the real answer can still follow.
            do {
                c.answer.append(static_cast<char>(rx_.front().value));
                rx_.pop_front();
            } while (!rx_.empty() && rx_.front().value != FrameStart);
            c.problem = c.answer.at(0) == char(FrameStart) ? QStringLiteral("неизвестный тип ответа")
                                                           : QStringLiteral("посторонние байты");
            record(c);
            continue;
        }
        if (rx_.size() < 2) {
            return;
        }

        int length = PollAnswerLength;
        if (rx_[1].value == DataAnswerType) {
            const int expected = dataFrameLength(pending_.empty() ? 1 : pending_.front().variant);
            const int other = dataFrameLength(pending_.empty() ? 0 : otherVariant(pending_.front().variant));
            QByteArray head;
            // The deque is not contiguous, so the check functions need this copy.
            for (std::size_t i = 0; i < rx_.size() && i < std::size_t(MaxFrameLength); ++i) {
                head.append(static_cast<char>(rx_[i].value));
            }
            const int have = static_cast<int>(head.size());
            // An answer of the other variant's length is told by its check bytes, so that one answer
            // of the wrong length is one invalid answer rather than a broken stream.
            if (have >= expected && wholeDataAnswer(u8(head), expected)) {
                length = expected;
            } else if (have >= other && wholeDataAnswer(u8(head), other)) {
                length = other;
            } else if (have < std::max(expected, other)) {
                // Neither length has passed yet and the longer one has not fully arrived, so it is
                // too early to call the answer damaged.
                return; // wait for the rest
            } else {
                // Both lengths failed their checks. Cutting at the expected one lets verdict name
                // the wrong check byte.
                length = expected;
            }
        }
        if (static_cast<int>(rx_.size()) < length) {
            return;
        }
        QByteArray answer;
        for (int i = 0; i < length; ++i) {
            answer.append(static_cast<char>(rx_.front().value));
            rx_.pop_front();
        }
        AnswerCheck c;
        c.answer = answer;
        if (pending_.empty()) {
            c.problem = QStringLiteral("ответ без кадра (лишний ответ или ответ на испорченный кадр)");
        } else {
            const Pending p = pending_.front();
            // The frame is used up even if its answer proves invalid, so one bad answer does not
            // shift the pairing of those after it.
            pending_.pop_front();
            c.frame = p.frame;
            c.latencyNs = at - p.sentNs;
            c.problem = verdict(p, answer);
        }
        record(c);
    }
}

// Returns the first problem found, or an empty string for a valid answer. The type is tested first
// because the layout of the remaining bytes depends on it.
QString AnswerChecker::verdict(const Pending& p, const QByteArray& answer) {
    const auto* a = u8(answer);
    const int n = static_cast<int>(answer.size());
    const bool poll = static_cast<std::uint8_t>(p.frame.at(1)) == PollType;
    const std::uint8_t type = poll ? PollAnswerType : DataAnswerType;
    const int l = VariantImageLength[static_cast<std::size_t>(p.variant)];
    if (a[1] != type) {
        return QStringLiteral("тип %1 вместо %2")
            .arg(int(a[1]), 2, 16, QChar('0'))
            .arg(int(type), 2, 16, QChar('0'));
    }
    if (poll) {
        if (a[2] != l + 2 || a[3] != l + 2) {
            return QStringLiteral("байты длины %1 %2 вместо %3")
                .arg(int(a[2]), 2, 16, QChar('0'))
                .arg(int(a[3]), 2, 16, QChar('0'))
                .arg(l + 2, 2, 16, QChar('0'));
        }
        if (xorOf(a, 4) != a[4]) {
            return QStringLiteral("неверный контрольный байт");
        }
        return {};
    }
    // Must precede the check bytes, whose positions are computed from n. It fails when parse
    // recognised an answer of the other variant's length.
    if (n != l + 6) {
        return QStringLiteral("длина %1 вместо %2").arg(n).arg(l + 6);
    }
    if (a[2] > 1) {
        return QStringLiteral("признак образа %1").arg(int(a[2]));
    }
    if (!checkAHolds(a, n)) {
        return QStringLiteral("неверный контрольный байт A");
    }
    if (xorOf(a, n - 1) != a[n - 1]) {
        return QStringLiteral("неверный контрольный байт B");
    }
    return {};
}

void AnswerChecker::record(AnswerCheck check) {
    if (check.valid()) {
        ++figures_.validAnswers;
        figures_.latenciesNs.push_back(check.latencyNs);
    } else if (check.missing()) {
        ++figures_.missingAnswers;
    } else {
        ++figures_.invalidAnswers;
    }
    // The callback sees figures that already include this verdict, while checks_ does not hold it
    // yet. It has to run before the move below empties check.
    if (onCheck) {
        onCheck(check);
    }
    checks_.push_back(std::move(check));
    // Trimming waits for twice the limit: at 20001 entries the oldest 10000 go and 10001 remain,
    // so the costly erase at the front happens once in 10000 verdicts.
    if (checks_.size() > 2 * KeptChecks) {
        checks_.erase(checks_.begin(), checks_.begin() + static_cast<std::ptrdiff_t>(KeptChecks));
    }
}

} // namespace ppkop::sim
