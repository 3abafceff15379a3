#pragma once

#include "book/book_types.h"
#include "link/port_check.h"
#include "link/port_map.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// The check of many sites' panels against what their records say they hold: sites in, results out,
// signals for progress. The command line and the window drive the same engine.
namespace ppkop::verify {

// What a site's panel is expected to hold, and where that comes from.
enum class Expectation {
    Installed,      // the site's pinned "as installed" configuration
    LastPanelImage, // the last image of the panel its journal recorded
    None,           // nothing recorded: the panel's image is taken, compared with nothing
};

struct VerifyTarget {
    qint64 siteId = 0;
    QString name;
    QString panelAddress; // tcp://…, rfc2217://… or COMn; empty for none
    Expectation expectation = Expectation::None;
    ImageBytes expected{};
    int variant = 1; // the expected image's firmware variant (0 or 1)
};

enum class Verdict {
    Matches,          // the panel holds what was expected
    Differs,          // it holds something else: `changes` says what
    Unreachable,      // no panel's image within the time: `reason` gives the link's verdict
    NoAddress,        // the site has no panel address
    NothingToCompare, // the panel's image came, and there is nothing to compare it with
    Skipped,          // the port is held by the caller's own link: `reason` says so
};

struct VerifyResult {
    qint64 siteId = 0;
    QString name;
    QString panelAddress;
    QString device; // what the address led to: a network address as written by the link, a COM number's device
    Expectation expectation = Expectation::None;
    Verdict verdict = Verdict::NoAddress;
    QString reason;                        // Unreachable, Skipped: why, in the link's words
    std::optional<PortVerdict> portVerdict; // Unreachable: the port's own verdict, when it gave one
    std::optional<ImageBytes> panelImage;  // what the panel reported, when it did
    int panelVariant = -1;                 // its firmware variant, -1 without a report
    // The options shown differently on the panel than in the expectation (expectation → panel), as the
    // journal's changes; empty unless Differs.
    std::vector<book::OptionChange> changes;
    qint64 elapsedMs = 0; // from the start of the site's check to its end
};

// The words of a verdict and of an expectation's source, for output and the journal.
QString verdictName(Verdict verdict);
QString verdictKey(Verdict verdict); // stable: matches, differs, unreachable, no-address, …
QString expectationName(Expectation expectation);
QString expectationKey(Expectation expectation); // installed, last-panel-image, none

struct VerifyOptions {
    static constexpr int DefaultJobs = 32;
    static constexpr int DefaultTimeoutMs = 15000;
    static constexpr int MaxJobs = 1000;

    int jobs = DefaultJobs;           // panels being reached at once, at most
    int timeoutMs = DefaultTimeoutMs; // for each panel, from the start of its connection
};

// Checks panels, many at once on the caller's thread and in its event loop: no thread per panel.
// Each panel is reached through the link's own port (a network port, or a COM number's device by the
// port map) and only listened to: nothing is ever written to it. Its first data frame of a known
// firmware variant is its image; the check ends there, or with the timeout, or when the line goes.
class SiteVerifier : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultJobs = VerifyOptions::DefaultJobs;
    static constexpr int DefaultTimeoutMs = VerifyOptions::DefaultTimeoutMs;
    static constexpr int MaxJobs = VerifyOptions::MaxJobs;
    using Options = VerifyOptions;

    explicit SiteVerifier(PortMap ports = PortMap(), QObject* parent = nullptr);
    ~SiteVerifier() override;

    // Ports the caller's own link holds ("COM3", or a network address): a site whose panel is there is
    // skipped, never opened, so that the caller's link is not disturbed.
    void setBusyPorts(const QStringList& ports) { busyPorts_ = ports; }

    // Starts checking `targets`, in their order; returns at once. Results come through siteDone() and
    // results(), the last one followed by finished(). A run under way is cancelled first, and its
    // finished() raised before this one begins.
    void start(std::vector<VerifyTarget> targets, const Options& options = {});
    // Ends the links open now at once; the sites done so far stay the run's results, the others have
    // none. finished() follows from the event loop. Harmless when nothing runs.
    void cancel();

    bool running() const { return running_; }
    bool cancelled() const { return cancelled_; }
    const std::vector<VerifyResult>& results() const { return results_; }
    int total() const { return static_cast<int>(targets_.size()); }
    // Links open or being opened now.
    int linksOpen() const { return static_cast<int>(jobs_.size()); }

Q_SIGNALS:
    void siteDone(const ppkop::verify::VerifyResult& result);
    void progress(int done, int total, int differing, int unreachable);
    void finished();

private:
    struct Job;

    void launchMore();
    void startJob(std::size_t index);
    void portOpened(quint64 jobId, bool open);
    void takeBytes(quint64 jobId);
    void sweep();
    void endJob(quint64 jobId, VerifyResult result);
    void unreachable(quint64 jobId, const QString& reason, std::optional<PortVerdict> portVerdict);
    void finish(VerifyResult result);
    void retireJob(std::unique_ptr<Job> job);
    void finishRun();
    // The device to open for `address` (a network address as it is, COMn by the port map); empty with
    // *why set when the address is neither.
    QString deviceFor(const QString& address, QString* why) const;
    bool isBusy(const QString& address, const QString& device) const;

    PortMap ports_;
    QStringList busyPorts_;
    Options options_;
    std::vector<VerifyTarget> targets_;
    std::vector<VerifyResult> results_;
    std::map<quint64, std::unique_ptr<Job>> jobs_;
    std::vector<std::unique_ptr<Job>> retired_; // ports closed inside their own signals go later
    std::vector<QString> devices_;      // each target's device, empty without one
    std::vector<std::size_t> pending_;  // targets not started yet, in order
    std::set<QString> devicesInUse_;    // the devices of the links open now
    quint64 nextJobId_ = 1;
    quint64 run_ = 0; // counts the runs started: what was posted for an earlier one is dropped
    int differing_ = 0;
    int unreachable_ = 0;
    bool running_ = false;
    bool cancelled_ = false;
    bool launching_ = false;
    bool finishPosted_ = false;
    QTimer sweep_; // bytes and hang-ups of every open link, should an arrival go unannounced
};

} // namespace ppkop::verify
