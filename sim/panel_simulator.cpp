/*
 * Runs a simulated panel at the master end of a pseudo-terminal, driven by timers and a socket
 * notifier. paceTick() chooses what to send, sendFrame() writes it and registers it with the
 * checker, and bytes coming back go from readLine() through bytesArrived() to the checker, which
 * hands its findings to the callback made in setUp(). Valid data answers change the panel model
 * there, and so the data frames that follow. The line is watched in two ways in turn: by the
 * notifier while someone has the slave side open, by a short timer poll while nobody has.
 */
#include "sim/panel_simulator.h"

#include "link/link_log.h"
#include "sim/pseudo_terminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace ppkop::sim {

namespace {

constexpr int LineWatchMs = 10;
constexpr int UnpacedAnswerTimeoutMs = 1000;

// Reads and throws away what the slave side holds unread, by opening it for a moment: bytes sent
// while nobody had the line open must not reach the next opener.
void dropUnreadInput(const QString& slave) {
    const int fd = ::open(QFile::encodeName(slave).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return;
    }
    tcflush(fd, TCIFLUSH);
    ::close(fd);
}

} // namespace

PanelSimulator::PanelSimulator(const PanelSimOptions& options, QObject* parent)
    : QObject(parent), options_(options) {
    setUp();
    // If this fails, master_ stays -1 and error_ holds the reason; the object then exists without
    // a line and its sends return false.
    openLine();
    lineWatch_.setInterval(LineWatchMs);
    connect(&lineWatch_, &QTimer::timeout, this, &PanelSimulator::watchLine);
    lineWatch_.start();
}

PanelSimulator::PanelSimulator(const PanelSimOptions& options, OwnLine, QObject* parent)
    : QObject(parent), options_(options) {
    setUp();
}

void PanelSimulator::setUp() {
    const PanelSimOptions& options = options_;
    clock_.start();
    panel_.setVariant(options.variant);
    panel_.setImage(options.image);
    panel_.setRefuseWrites(options.refuseWrites);
    panel_.setKeyDelayNs(std::int64_t(options.keyDelayMs) * 1'000'000);
    setAnswerTimeoutMs(options.answerTimeoutMs);
    checker_.onCheck = [this](const AnswerCheck& c) {
        if (!c.valid()) {
            qCDebug(lcLink) << "sim: answer" << c.answer.toHex(' ') << "to" << c.frame.toHex(' ')
                            << c.problem;
        } else if (static_cast<std::uint8_t>(c.answer.at(1)) == DataAnswerType) {
            // Only answers that pass the line checks reach the panel: writes and key commands.
            panel_.takeDataAnswer(reinterpret_cast<const std::uint8_t*>(c.answer.constData()),
                                  static_cast<int>(c.answer.size()), nowNs());
        }
        // The model has taken the answer before the signal goes out, so a slot that reads panel()
        // sees the new state.
        Q_EMIT answerChecked(c);
    };
    pace_.setTimerType(Qt::PreciseTimer);
    connect(&pace_, &QTimer::timeout, this, &PanelSimulator::paceTick);
}

PanelSimulator::~PanelSimulator() {
    if (!link_.isEmpty()) {
        QFile::remove(link_);
    }
    closeLine();
}

bool PanelSimulator::openLine() {
    // Non-blocking, because readLine() reads until EAGAIN; on a blocking master that last read
    // would hold up the whole thread.
    const PseudoTerminal pty = openPseudoTerminal(true);
    if (pty.masterFd < 0) {
        error_ = pty.error;
        return false;
    }
    master_ = pty.masterFd;
    slavePath_ = pty.slavePath;
    // A slave side that has never been opened does not show as hung up; opening and closing it once
    // makes "nobody on the line" visible from the start. The line starts raw, as a serial line is.
    const int slave = ::open(slavePath_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave >= 0) {
        termios t{};
        if (tcgetattr(slave, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
        ::close(slave);
    }
    notifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
    // Off until watchLine() finds the slave side open: a hung-up master counts as readable all the
    // time, and an enabled notifier would fire without end.
    notifier_->setEnabled(false);
    connect(notifier_, &QSocketNotifier::activated, this, &PanelSimulator::readLine);
    return true;
}

void PanelSimulator::closeLine() {
    if (master_ >= 0) {
        // The notifier goes before the descriptor it watches, since a closed descriptor's number
        // may be reused by the next open().
        delete notifier_;
        notifier_ = nullptr;
        ::close(master_);
        master_ = -1;
    }
}

void PanelSimulator::unplug() {
    closeLine();
    // The device node goes with the adapter; so does the port folder's link to it.
    if (!link_.isEmpty()) {
        QFile::remove(link_);
    }
}

bool PanelSimulator::plugIn() {
    if (isValid()) {
        return true;
    }
    if (!openLine()) {
        return false;
    }
    if (!link_.isEmpty() && !QFile::link(slavePath_, link_)) {
        error_ = QStringLiteral("не удалось создать ссылку ") + link_;
        return false;
    }
    lineWatch_.start();
    return true;
}

bool PanelSimulator::linkAsPort(const QString& folder, int number, QString* error) {
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("не удалось создать папку ") + folder;
        return false;
    }
    const QString link = QDir(folder).filePath(QStringLiteral("COM") + QString::number(number));
    const QFileInfo existing(link);
    // exists() follows a link to its target, so it is false for a dangling link; isSymLink() is
    // asked as well to catch that case.
    if (existing.isSymLink() || existing.exists()) {
        // Only a link that leads nowhere (left by a simulator that was killed) is ours to replace.
        if (!existing.isSymLink() || QFileInfo::exists(existing.symLinkTarget())) {
            *error = link + QStringLiteral(" уже существует");
            return false;
        }
        QFile::remove(link);
    }
    if (!QFile::link(slavePath_, link)) {
        *error = QStringLiteral("не удалось создать ссылку ") + link;
        return false;
    }
    // Set only once the link is made: the destructor and unplug() remove whatever link_ names,
    // which must not be somebody else's file.
    link_ = link;
    return true;
}

void PanelSimulator::setPeriodMs(int ms) {
    options_.periodMs = ms;
    // With no time-out of its own the checker follows the period: going from 100 to 250 ms with
    // answerTimeoutMs 0 makes the time-out 250 ms.
    setAnswerTimeoutMs(options_.answerTimeoutMs);
    if (started_) {
        pace_.stop();
        updatePacing();
    }
}

void PanelSimulator::updatePacing() {
    if (started_ && options_.periodMs > 0 && mayPace()) {
        // A running timer is left alone, or repeated calls would keep pushing the next frame back.
        // That is why setPeriodMs() stops it first.
        if (!pace_.isActive()) {
            pace_.start(options_.periodMs);
        }
    } else {
        pace_.stop();
    }
}

void PanelSimulator::setAnswerTimeoutMs(int ms) {
    options_.answerTimeoutMs = ms;
    // Its own value comes first, then the period, then a fixed value: 0 with a period of 0 gives
    // 1000 ms, or 1000000000 ns. The widening precedes the multiplication, since 60000 ms in
    // nanoseconds does not fit 32 bits.
    const int effective = ms > 0 ? ms : (options_.periodMs > 0 ? options_.periodMs : UnpacedAnswerTimeoutMs);
    checker_.setTimeoutNs(std::int64_t(effective) * 1'000'000);
}

void PanelSimulator::start() {
    started_ = true;
    updatePacing();
}

void PanelSimulator::stop() {
    started_ = false;
    pace_.stop();
}

bool PanelSimulator::lineOpen() const {
    if (master_ < 0) {
        return false;
    }
    // With a zero time-out this is a look that neither waits nor reads. POLLHUP is reported
    // without being asked for, and stays set on the master while no slave descriptor is open.
    pollfd p{master_, POLLIN, 0};
    ::poll(&p, 1, 0);
    return (p.revents & POLLHUP) == 0;
}

bool PanelSimulator::writeBytes(const QByteArray& bytes) {
    if (!lineOpen()) {
        return false;
    }
    // Listen before sending, so that the line going down is noticed and what was sent is dropped
    // even when it came up since the last look.
    watchLine();
    const ssize_t n = ::write(master_, bytes.constData(), static_cast<size_t>(bytes.size()));
    if (n != bytes.size()) {
        // A full line (nobody reads) loses the frame, as a real one would.
        return false;
    }
    qCDebug(lcLink) << "sim: sent" << bytes.toHex(' ');
    return true;
}

bool PanelSimulator::sendFrame(const LinkFrame& frame, bool expectsAnswer) {
    const QByteArray bytes(reinterpret_cast<const char*>(frame.data()), frame.size);
    if (!writeBytes(bytes)) {
        checker_.frameHeldBack();
        return false;
    }
    // On the pseudo-terminal the answer is read later, from the event loop, so registering the
    // frame after the write is still in time.
    if (expectsAnswer) {
        checker_.frameSent(frame, panel_.variant(), nowNs());
    } else {
        checker_.badFrameSent(frame.size);
    }
    Q_EMIT frameSent();
    return true;
}

bool PanelSimulator::sendPoll() {
    return sendFrame(panel_.pollFrame(), true);
}

bool PanelSimulator::sendData() {
    const LinkFrame f = panel_.dataFrame(nowNs());
    if (!sendFrame(f, true)) {
        return false;
    }
    // Only a frame that went out uses up the old length after a variant change; one held back is
    // built with the old length again next time.
    panel_.dataFrameSent();
    return true;
}

bool PanelSimulator::sendGarbage(int size) {
    // Garbage holds no FF: it must be dropped byte by byte and cost the frames around it nothing.
    QByteArray bytes;
    for (int i = 0; i < size; ++i) {
        bytes.append(static_cast<char>(rng_() % 0xFF));
    }
    if (!writeBytes(bytes)) {
        return false;
    }
    checker_.garbageSent(size);
    return true;
}

bool PanelSimulator::sendCorrupted() {
    LinkFrame f = (rng_() % 2) ? panel_.pollFrame() : panel_.dataFrame(nowNs());
    // A nonzero mask is sure to change the last byte. dataFrameSent() is not called here, so a
    // corrupted data frame leaves a pending old-length frame still to come.
    f.bytes[static_cast<std::size_t>(f.size - 1)] ^= 0x5A;
    return sendFrame(f, false);
}

void PanelSimulator::paceTick() {
    // Runs ahead of the silent check, so frames sent before the panel fell silent can still time
    // out.
    checker_.expire(nowNs());
    if (options_.silent) {
        return;
    }
    // Silent ticks are not counted, frames held back are. With garbageEvery 3, corruptEvery 4 and
    // dataEvery 2, the first four ticks give a poll, a data frame, garbage followed by a poll, and
    // a corrupted frame, which takes the place of the data frame.
    ++frameNumber_;
    if (options_.garbageEvery > 0 && frameNumber_ % options_.garbageEvery == 0) {
        sendGarbage(1 + static_cast<int>(rng_() % 8));
    }
    if (options_.corruptEvery > 0 && frameNumber_ % options_.corruptEvery == 0) {
        sendCorrupted();
        return;
    }
    if (options_.dataEvery > 0 && frameNumber_ % options_.dataEvery == 0) {
        sendData();
    } else {
        sendPoll();
    }
}

void PanelSimulator::readLine() {
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            bytesArrived(buf, static_cast<int>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return;
        }
        // EIO (or end of file): the other side has been closed.
        lineWentDown();
        return;
    }
}

void PanelSimulator::bytesArrived(const char* bytes, int size) {
    received_.append(bytes, size);
    checker_.bytesReceived(reinterpret_cast<const std::uint8_t*>(bytes), size, nowNs());
}

void PanelSimulator::lineWentDown() {
    if (!notifier_) {
        return;
    }
    // A hung-up master would keep the notifier firing; the timer takes over until someone opens
    // the slave side again.
    notifier_->setEnabled(false);
    dropUnreadInput(slavePath_);
    lineWatch_.start();
}

void PanelSimulator::watchLine() {
    if (notifier_ && !notifier_->isEnabled() && lineOpen()) {
        lineWatch_.stop();
        notifier_->setEnabled(true);
    }
}

void PanelSimulator::finish() {
    stop();
    if (isValid() && lineOpen()) {
        // Answers already on the line are taken before the checker finishes, or their frames would
        // count as unanswered.
        readLine();
    }
    checker_.finish();
}

QString PanelSimulator::summary() const {
    return linkSummary(checker_.figures(), panel_.imagesWritten(), panel_.keyCommandsTaken(), checker_.checks());
}

QString linkSummary(const LinkFigures& f, int imagesWritten, int keyCommandsTaken,
                    const std::vector<AnswerCheck>& checks) {
    QString s = QStringLiteral(
                    "Кадров отправлено: %1 (опрос %2, данные %3: вариант 0 %4, вариант 1 %5; испорченных %6, "
                    "байтов в них %7); вставок мусора: %8, байтов %9; не отправлено (порт закрыт): %10\n")
                    .arg(f.framesSent)
                    .arg(f.pollFrames)
                    .arg(f.dataFrames)
                    .arg(f.dataFramesByVariant[0])
                    .arg(f.dataFramesByVariant[1])
                    .arg(f.badFrames)
                    .arg(f.badFrameBytes)
                    .arg(f.garbageRuns)
                    .arg(f.garbageBytes)
                    .arg(f.heldBack);
    s += QStringLiteral("Ответов: верных %1, неверных %2; кадров без ответа %3\n")
             .arg(f.validAnswers)
             .arg(f.invalidAnswers)
             .arg(f.missingAnswers);
    if (!f.latenciesNs.empty()) {
        s += QStringLiteral("Задержка ответа, мс: медиана %1, p99 %2, наибольшая %3 (ответов: %4)\n")
                 .arg(f.latencyMs(0.5), 0, 'f', 1)
                 .arg(f.latencyMs(0.99), 0, 'f', 1)
                 .arg(f.latencyMs(1.0), 0, 'f', 1)
                 .arg(f.latenciesNs.size());
    }
    s += QStringLiteral("Записано образов: %1; принято команд ключей: %2\n")
             .arg(imagesWritten)
             .arg(keyCommandsTaken);
    int shown = 0;
    for (const AnswerCheck& c : checks) {
        // shown rises only for wrong answers, as the && stops at valid ones: of 3 valid and 12
        // wrong answers the first ten wrong are printed.
        if (!c.valid() && shown++ < 10) {
            s += QStringLiteral("  %1: кадр [%2] ответ [%3]\n")
                     .arg(c.problem, QString::fromLatin1(c.frame.toHex(' ')),
                          QString::fromLatin1(c.answer.toHex(' ')));
        }
    }
    return s;
}

} // namespace ppkop::sim
