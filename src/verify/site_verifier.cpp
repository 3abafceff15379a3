/*
 * Checks a list of sites against their panels: each address is resolved to a device, its link is
 * opened, the bytes received are put together into frames, and the first accepted image is
 * compared with the expected one. Several links run side by side on the event loop, driven by
 * arrival handlers, a deadline for each job and a common sweep. Callbacks know a job by its id in
 * jobs_; once endJob or cancel has removed it, a late callback finds nothing and returns. The run
 * number does the same for calls posted by an earlier run.
 */
#include "verify/site_verifier.h"

#include "book/journal_chain.h"
#include "config/config_description.h"
#include "link/link_frames.h"
#include "link/link_tick.h"
#include "link/network_address.h"
#include "link/network_port.h"
#include "link/serial_port.h"
#include "verify/verify_texts.h"

#include <QRegularExpression>
#include <algorithm>

namespace ppkop::verify {

namespace {

// How often every open link is looked at besides its arrivals: a line that went, bytes not announced.
constexpr int SweepMs = 50;

// Rounded up and at least 1: 1500 ms is told as 2 seconds, 200 ms as 1.
int secondsOf(int ms) {
    return std::max(1, (ms + 999) / 1000);
}

} // namespace

QString verdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::Matches:
        return texts::VerifyMatches;
    case Verdict::Differs:
        return texts::VerifyDiffers;
    case Verdict::Unreachable:
        return texts::VerifyUnreachable;
    case Verdict::NoAddress:
        return texts::VerifyNoAddress;
    case Verdict::NothingToCompare:
        return texts::VerifyNothingToCompare;
    case Verdict::Skipped:
        return texts::VerifySkipped;
    }
    return {};
}

// Unlike verdictName, the words are literals here, so a change of the shown texts leaves them as
// they are.
QString verdictKey(Verdict verdict) {
    switch (verdict) {
    case Verdict::Matches:
        return QStringLiteral("matches");
    case Verdict::Differs:
        return QStringLiteral("differs");
    case Verdict::Unreachable:
        return QStringLiteral("unreachable");
    case Verdict::NoAddress:
        return QStringLiteral("no-address");
    case Verdict::NothingToCompare:
        return QStringLiteral("nothing-to-compare");
    case Verdict::Skipped:
        return QStringLiteral("skipped");
    }
    return {};
}

QString expectationName(Expectation expectation) {
    switch (expectation) {
    case Expectation::Installed:
        return texts::VerifyFromInstalled;
    case Expectation::LastPanelImage:
        return texts::VerifyFromLastPanelImage;
    case Expectation::None:
        return texts::VerifyFromNothing;
    }
    return {};
}

QString expectationKey(Expectation expectation) {
    switch (expectation) {
    case Expectation::Installed:
        return QStringLiteral("installed");
    case Expectation::LastPanelImage:
        return QStringLiteral("last-panel-image");
    case Expectation::None:
        return QStringLiteral("none");
    }
    return {};
}

// One panel being reached: its port, the receiver's state and the time it has.
struct SiteVerifier::Job {
    // Callbacks capture this id and not a pointer, since the job may be gone by the time they run.
    quint64 id = 0;
    std::size_t index = 0; // in targets_
    QString device;        // as opened: a network address in its own spelling, a COM number's device
    std::unique_ptr<SerialPort> port;
    bool open = false; // the line is up and listened to
    QTimer deadline;
    QElapsedTimer clock;
    std::array<std::uint8_t, RxBufferSize> rx{};
    // Bytes gathered in rx for the frame being received; takeBytes sets it back to 0 after each
    // data frame.
    int rxCount = 0;
    int variant = 1;
    // When the deadline passes, tells a silent line from one that sent bytes but no usable frame.
    qint64 bytes = 0; // received on the line
};

SiteVerifier::SiteVerifier(PortMap ports, QObject* parent) : QObject(parent), ports_(std::move(ports)) {
    sweep_.setInterval(SweepMs);
    connect(&sweep_, &QTimer::timeout, this, &SiteVerifier::sweep);
}

SiteVerifier::~SiteVerifier() {
    // Only the live jobs need closing: retired ones were closed before they were retired. No
    // finished is emitted from here.
    for (auto& [id, job] : jobs_) {
        job->port->close();
    }
}

void SiteVerifier::start(std::vector<VerifyTarget> targets, const Options& options) {
    if (running_) {
        // The run under way ends here, and says so before the new one begins.
        cancel();
        // The new number turns the end that cancel() posted into a no-op, so finished, emitted
        // here at once, is not sent twice for that run.
        ++run_;
        running_ = false;
        Q_EMIT finished();
    }
    ++run_;
    targets_ = std::move(targets);
    options_ = options;
    // Options out of range are pulled in: 0 jobs become 1, and a timeout of 0 ms becomes 1 ms.
    options_.jobs = std::clamp(options_.jobs, 1, MaxJobs);
    options_.timeoutMs = std::max(options_.timeoutMs, 1);
    results_.clear();
    results_.reserve(targets_.size());
    devices_.assign(targets_.size(), QString());
    pending_.clear();
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        QString why;
        if (!targets_[i].panelAddress.trimmed().isEmpty()) {
            // Resolved ahead of time so that launchMore can see which waiting sites share a
            // device. A bad address leaves an empty entry; its reason is dropped here because
            // startJob resolves the address again for the result.
            devices_[i] = deviceFor(targets_[i].panelAddress, &why);
        }
        // Sites without an address are queued too, so that they get their result through startJob
        // like the rest.
        pending_.push_back(i);
    }
    devicesInUse_.clear();
    differing_ = 0;
    unreachable_ = 0;
    running_ = true;
    cancelled_ = false;
    finishPosted_ = false;
    sweep_.start();
    // From the event loop: the caller connects its signals and returns to the loop first.
    QTimer::singleShot(0, this, [this, run = run_] {
        // A newer start posts a launch of its own, so this one must do nothing.
        if (run == run_) {
            launchMore();
        }
    });
}

// Ends the run with no results for the sites not done yet: live jobs are closed and retired,
// waiting ones dropped. running_ stays true until the posted end runs; a second cancel before that
// posts nothing more.
void SiteVerifier::cancel() {
    if (!running_) {
        return;
    }
    cancelled_ = true;
    for (auto& [id, job] : jobs_) {
        job->deadline.stop();
        job->port->close();
        retireJob(std::move(job));
    }
    jobs_.clear();
    devicesInUse_.clear();
    pending_.clear();
    finishRun();
}

// Gives a network address in its parsed spelling, so that two ways of writing it compare equal,
// and takes a COM number through the port map. An empty string means no device. `why` must not be
// null: it is written when the address is neither a network address nor a COM number in range.
QString SiteVerifier::deviceFor(const QString& address, QString* why) const {
    if (isNetworkPortName(address)) {
        const std::optional<NetworkAddress> parsed = parseNetworkAddress(address, why);
        return parsed ? parsed->text() : QString();
    }
    // At most three digits, in either case: " com12 " gives 12 after trimming, while "COM1234"
    // does not match.
    static const QRegularExpression com(QStringLiteral("^COM(\\d{1,3})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(address.trimmed());
    const int number = m.hasMatch() ? m.captured(1).toInt() : 0;
    if (number < PortMap::FirstPort || number > PortMap::LastPort) {
        *why = texts::VerifyBadAddress.arg(address);
        return {};
    }
    return ports_.deviceFor(number);
}

// A busy port may be listed as the site writes its address, as a device or as a network address in
// another spelling; each form is tried. Case is ignored against the address but not against the
// device.
bool SiteVerifier::isBusy(const QString& address, const QString& device) const {
    for (const QString& busy : busyPorts_) {
        if (busy.isEmpty()) {
            continue;
        }
        if (busy.compare(address.trimmed(), Qt::CaseInsensitive) == 0 || busy == device) {
            return true;
        }
        // A network address however it is written ("TCP://127.0.0.1:4001").
        if (isNetworkPortName(busy)) {
            if (const std::optional<NetworkAddress> a = parseNetworkAddress(busy); a && a->text() == device) {
                return true;
            }
        }
    }
    return false;
}

// Starts waiting sites until options_.jobs are under way or none can go. Handlers of siteDone may
// run inside startJob and cancel the run or start another, so state and run number are tested
// again on every turn. launching_ turns away a nested call, as from a handler that runs its own
// event loop.
void SiteVerifier::launchMore() {
    if (launching_ || !running_) {
        return;
    }
    launching_ = true;
    const quint64 run = run_;
    while (running_ && !cancelled_ && run == run_ && static_cast<int>(jobs_.size()) < options_.jobs) {
        // A panel's line takes one client at a time: a site whose panel is being reached under another
        // site's name waits for that one to end (never two links to one converter or port).
        const auto next = std::find_if(pending_.begin(), pending_.end(), [this](std::size_t i) {
            // A site without a device never waits: startJob ends it without opening a line.
            return devices_[i].isEmpty() || devicesInUse_.count(devices_[i]) == 0;
        });
        // Either nothing is waiting, or all that is left needs a device in use; endJob frees the
        // device and posts another call.
        if (next == pending_.end()) {
            break;
        }
        const std::size_t index = *next;
        // Taken out before the start, since a handler run within startJob may clear or refill
        // pending_ and make the iterator invalid.
        pending_.erase(next);
        startJob(index); // may end the run from a result's handler
    }
    launching_ = false;
    // Tested after the loop because sites that end without a job, such as those with no address,
    // post no further launch that could notice the end.
    if (running_ && !cancelled_ && run == run_ && pending_.empty() && jobs_.empty()) {
        finishRun();
    }
}

void SiteVerifier::startJob(std::size_t index) {
    const VerifyTarget& t = targets_[index];
    VerifyResult r;
    r.siteId = t.siteId;
    r.name = t.name;
    r.panelAddress = t.panelAddress;
    r.expectation = t.expectation;
    if (t.panelAddress.trimmed().isEmpty()) {
        r.verdict = Verdict::NoAddress;
        finish(std::move(r));
        return;
    }
    QString why;
    const QString device = deviceFor(t.panelAddress, &why);
    if (device.isEmpty()) {
        r.verdict = Verdict::Unreachable;
        r.reason = why;
        finish(std::move(r));
        return;
    }
    if (isBusy(t.panelAddress, device)) {
        r.device = device;
        r.verdict = Verdict::Skipped;
        r.reason = texts::VerifyPortBusy.arg(t.panelAddress.trimmed());
        finish(std::move(r));
        return;
    }

    auto job = std::make_unique<Job>();
    Job* j = job.get();
    j->device = device;
    devicesInUse_.insert(device);
    j->id = nextJobId_++;
    j->index = index;
    // Any value but 0 starts the receiver as variant 1; a panel of the other variant corrects this
    // in takeBytes.
    j->variant = t.variant == 0 ? 0 : 1;
    j->clock.start();
    j->port = createSerialPort(device);
    const quint64 id = j->id;
    j->deadline.setSingleShot(true);
    connect(&j->deadline, &QTimer::timeout, this, [this, id] {
        const auto it = jobs_.find(id);
        if (it == jobs_.end()) {
            return;
        }
        Job& job = *it->second;
        // Only a link still opening in the background can be here: a device has been opened or
        // given up before startJob returned.
        if (!job.open) {
            PortVerdict v;
            v.kind = PortVerdictKind::NetNoAnswer;
            v.timeoutSeconds = secondsOf(options_.timeoutMs);
            unreachable(id, describeVerdict(v), v);
            return;
        }
        takeBytes(id); // whatever is still on its way
        // takeBytes may have ended the job with a result, which then stands; the timeout is told
        // only while the id is still in the map.
        if (jobs_.count(id) != 0) {
            const int s = secondsOf(options_.timeoutMs);
            unreachable(id, job.bytes == 0 ? texts::VerifyPanelSilent.arg(s) : texts::VerifyNoDataFrame.arg(s),
                        std::nullopt);
        }
    });
    // One deadline covers both the opening and the wait for a frame, so a slow connection leaves
    // less time for the panel.
    j->deadline.start(options_.timeoutMs);
    j->port->setArrivalHandler([this, id] { takeBytes(id); });
    // In the map before the port opens: portOpened and takeBytes look the job up by id, and for a
    // device portOpened is called within this very function.
    jobs_.emplace(id, std::move(job));

    const LineSettings line;
    if (auto* net = dynamic_cast<NetworkPort*>(j->port.get())) {
        // When the opening cannot begin, the job ends here. Without a verdict from the port a
        // default one is described, while the result's own verdict stays empty.
        if (!net->openInBackground(device, line, [this, id](bool open) { portOpened(id, open); })) {
            unreachable(id, describeVerdict(net->failureVerdict().value_or(PortVerdict{})), net->failureVerdict());
        }
        return;
    }
    // A device opens at once, or not at all.
    portOpened(id, j->port->open(device, line));
}

void SiteVerifier::portOpened(quint64 jobId, bool open) {
    const auto it = jobs_.find(jobId);
    // The deadline or a cancel may have ended the job before the answer came.
    if (it == jobs_.end()) {
        return;
    }
    Job& job = *it->second;
    if (!open) {
        PortVerdict v = job.port->failureVerdict().value_or(PortVerdict{});
        // With no verdict from the port, the device is examined again. If it now seems possible to
        // open, that would explain nothing, so the port's own error text is given instead.
        if (!job.port->failureVerdict()) {
            QString why;
            v = checkPort(deviceFor(targets_[job.index].panelAddress, &why));
            if (v.kind == PortVerdictKind::CanOpen) {
                v.kind = PortVerdictKind::Other;
                v.message = job.port->errorString();
            }
        }
        unreachable(jobId, describeVerdict(v), v);
        return;
    }
    job.open = true;
    // takeBytes turns away arrivals told before `open` was set, so whatever has gathered is read
    // now.
    takeBytes(jobId);
}

// Feeds the port's waiting bytes to the receiver until an image is accepted or the bytes run out.
// It is called on arrivals, by the sweep, at the deadline and after opening, so finding nothing to
// read is normal. The job may be gone when it returns.
void SiteVerifier::takeBytes(quint64 jobId) {
    auto it = jobs_.find(jobId);
    if (it == jobs_.end() || !it->second->open) {
        return;
    }
    Job& job = *it->second;
    // Bounded: a panel sends a few dozen bytes a second; a flood is the port's own business to stop.
    for (int n = 0; n < 4096; ++n) {
        const std::optional<std::uint8_t> byte = job.port->readByte();
        if (!byte) {
            break;
        }
        ++job.bytes;
        if (receiveFrameByte(job.rx, job.rxCount, *byte, job.variant) != RxEvent::DataFrame) {
            continue;
        }
        const auto& f = job.rx;
        const int count = job.rxCount;
        // Reset before the frame is judged, since each `continue` below goes on to the next frame
        // and needs an empty buffer; the length is kept in `count`.
        job.rxCount = 0;
        switch (classifyDataFrame(f[2], f[3], job.variant)) {
        case DataFrameAction::AnswerOnly:
            continue; // no image in it
        case DataFrameAction::SwitchVariant:
            // A panel of the other variant: its next frame has that variant's length for certain.
            job.variant = otherVariant(job.variant);
            continue;
        case DataFrameAction::Accept:
            break;
        }
        // A frame of the wrong length for its variant is dropped, and the job waits for another
        // until its deadline.
        if (count != dataFrameLength(job.variant)) {
            continue;
        }
        const int l = VariantImageLength[static_cast<std::size_t>(job.variant)];
        // Starting from the factory image gives the bytes a shorter variant does not send a
        // defined value. The panel's data begins at byte 4 of the frame.
        ImageBytes image = factoryImage();
        std::copy(f.begin() + 4, f.begin() + 4 + l, image.begin());
        const VerifyTarget& t = targets_[job.index];
        VerifyResult r;
        r.panelImage = image;
        r.panelVariant = job.variant;
        if (t.expectation == Expectation::None) {
            r.verdict = Verdict::NothingToCompare;
        } else {
            // A panel of variant 0 holds no byte 6: only what both hold is compared, as the journal does.
            const int variant = job.variant == 0 || t.variant == 0 ? 0 : 1;
            if (book::panelImagesDiffer(t.expected, image, variant)) {
                r.verdict = Verdict::Differs;
                r.changes = book::optionChanges(t.expected, image, variant);
            } else {
                r.verdict = Verdict::Matches;
            }
        }
        // The first accepted frame settles the site. The job has left jobs_ after this, so nothing
        // of it may be used and the function returns.
        endJob(jobId, std::move(r));
        return;
    }
    // Looked at after the reading, so an image that arrived just before the line went still
    // counts. A hang-up without a verdict is told as a missing device.
    if (job.port->hungUp()) {
        const std::optional<PortVerdict> v = job.port->failureVerdict();
        PortVerdict shown = v.value_or(PortVerdict{});
        if (!v) {
            shown.kind = PortVerdictKind::NoDevice;
        }
        unreachable(jobId, describeVerdict(shown), shown);
    }
}

void SiteVerifier::sweep() {
    // The ids are copied first: takeBytes can erase jobs, and a result's handler can cancel the
    // run, which would break a loop over jobs_ itself.
    std::vector<quint64> ids;
    ids.reserve(jobs_.size());
    for (const auto& [id, job] : jobs_) {
        if (job->open) {
            ids.push_back(id);
        }
    }
    for (const quint64 id : ids) {
        takeBytes(id);
    }
}

void SiteVerifier::unreachable(quint64 jobId, const QString& reason, std::optional<PortVerdict> portVerdict) {
    VerifyResult r;
    r.verdict = Verdict::Unreachable;
    r.reason = reason;
    r.portVerdict = std::move(portVerdict);
    endJob(jobId, std::move(r));
}

// The one way a job ends with a result. A second end for the same id finds nothing, so a hang-up
// and a deadline together still give one result.
void SiteVerifier::endJob(quint64 jobId, VerifyResult result) {
    const auto it = jobs_.find(jobId);
    if (it == jobs_.end()) {
        return;
    }
    // Out of the map and its device freed before the port is closed and signals go out, so that
    // callbacks they set off find no job.
    std::unique_ptr<Job> job = std::move(it->second);
    jobs_.erase(it);
    devicesInUse_.erase(job->device);
    job->deadline.stop();
    // Closed at once (the far side sees the connection go), deleted from the event loop: this may run
    // inside one of the port's own signals.
    job->port->close();
    const VerifyTarget& t = targets_[job->index];
    // Callers give only the verdict and what belongs to it; the site's details are filled in here,
    // before finish(), whose handlers may start a run that replaces targets_.
    result.siteId = t.siteId;
    result.name = t.name;
    result.panelAddress = t.panelAddress;
    result.device = job->device;
    result.expectation = t.expectation;
    result.elapsedMs = job->clock.elapsed();
    retireJob(std::move(job));
    finish(std::move(result));
    // Posted, so the next link is started only after the port's signal or the timer's handler has
    // returned.
    QTimer::singleShot(0, this, [this] { launchMore(); });
}

// Keeps a closed job alive until control is back in the event loop, as its port or timer may still
// be on the call stack.
void SiteVerifier::retireJob(std::unique_ptr<Job> job) {
    if (!job) {
        return;
    }
    job->port->setArrivalHandler({});
    retired_.push_back(std::move(job));
    // One posted clear serves all jobs retired before it runs, so only the first of them posts it.
    if (retired_.size() == 1) {
        QTimer::singleShot(0, this, [this] { retired_.clear(); });
    }
}

// Also called straight from startJob for sites that never became a job. The counters are raised
// before the signals, so progress already includes this result.
void SiteVerifier::finish(VerifyResult result) {
    if (result.verdict == Verdict::Differs) {
        ++differing_;
    } else if (result.verdict == Verdict::Unreachable) {
        ++unreachable_;
    }
    results_.push_back(std::move(result));
    Q_EMIT siteDone(results_.back());
    Q_EMIT progress(static_cast<int>(results_.size()), total(), differing_, unreachable_);
}

void SiteVerifier::finishRun() {
    sweep_.stop();
    // Both cancel and launchMore can get here for the same run; the flag lets one end be posted,
    // and start() clears it.
    if (finishPosted_) {
        return;
    }
    finishPosted_ = true;
    // From the event loop, once: after a cancel, the caller's own handler has returned first.
    QTimer::singleShot(0, this, [this, run = run_] {
        if (run != run_) {
            return; // a run started since has told the end of this one
        }
        // Set before the signal, so that a handler may call start() without this run being
        // cancelled and finished again.
        running_ = false;
        Q_EMIT finished();
    });
}

} // namespace ppkop::verify
