#pragma once

#include "sim/answer_checker.h"
#include "sim/panel_model.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <random>

class QSocketNotifier;

namespace ppkop::sim {

struct PanelSimOptions {
    int variant = 1;
    LinkImage image = FactoryImage;
    int periodMs = 100;      // pace of the panel's frames; 0: frames only when asked for
    int dataEvery = 2;       // every n-th frame is a data frame, the others are polls
    int keyDelayMs = 500;    // a key command is confirmed this long after it first arrives
    int answerTimeoutMs = 0; // a frame unanswered this long has no answer; 0: the period (1 s unpaced)
    int garbageEvery = 0;    // garbage before every n-th frame (0: never)
    int corruptEvery = 0;    // every n-th frame goes out with a wrong check byte (0: never)
    bool silent = false;
    bool refuseWrites = false;
};

// The summary of an exchange as the simulator prints it: the frames sent, the answers and their
// latency, the writes and key commands taken, and up to ten of the answers found wrong.
QString linkSummary(const LinkFigures& figures, int imagesWritten, int keyCommandsTaken,
                    const std::vector<AnswerCheck>& checks);

// The panel at the far end of a pseudo-terminal. It is the master of the link: it sends poll and
// data frames at its own pace, stores images written to it, carries out key commands, and checks
// every answer that comes back. Everything runs on the thread that owns it, driven by its timer and
// a notifier on the pseudo-terminal; nothing blocks, so it can share the configurator's GUI thread.
//
// The configurator opens slavePath() as its serial port. While nobody has that side open, the panel
// holds its frames back and drops what it had sent, as a real line loses what nobody receives.
class PanelSimulator : public QObject {
    Q_OBJECT
public:
    explicit PanelSimulator(const PanelSimOptions& options = {}, QObject* parent = nullptr);
    ~PanelSimulator() override;

    // Whether the panel has a line: its pseudo-terminal (or, for a panel of NetworkPanel, its listener).
    virtual bool isValid() const { return master_ >= 0; }
    QString errorString() const { return error_; }
    QString slavePath() const { return slavePath_; }

    // Puts a link named COMn into `folder` (the configurator's port folder) pointing at slavePath();
    // it is removed again when the simulator goes. False, with *error set, if it cannot.
    bool linkAsPort(const QString& folder, int number, QString* error);

    // Paced frames (when the period is not 0).
    void start();
    void stop();
    bool running() const { return started_; }

    // Behaviour on request; each takes effect with the next frame.
    void setSilent(bool silent) { options_.silent = silent; }
    void setVariant(int variant, PanelModel::VariantChange change = PanelModel::VariantChange::NewLength) {
        panel_.setVariant(variant, change);
    }
    void setRefuseWrites(bool refuse) { panel_.setRefuseWrites(refuse); }
    void setGarbageEvery(int n) { options_.garbageEvery = n; }
    void setCorruptEvery(int n) { options_.corruptEvery = n; }
    void setPeriodMs(int ms);
    void setAnswerTimeoutMs(int ms);

    // Single frames, paced or not. False when the frame could not go out (nobody on the line).
    bool sendPoll();
    bool sendData();
    // Any frame: `expectsAnswer` false for the ones the configurator must not answer.
    bool sendFrame(const LinkFrame& frame, bool expectsAnswer);
    bool sendGarbage(int size);
    bool sendCorrupted();

    // Someone has the other side of the line open.
    virtual bool lineOpen() const;

    // The panel's adapter is pulled out: the line hangs up for whoever has it open, the device goes,
    // and with it the port-folder link. plugIn() brings a new device (another pseudo-terminal) and the
    // link back, as replugging an adapter does. Frames sent meanwhile are held back.
    void unplug();
    bool plugIn();

    PanelModel& panel() { return panel_; }
    const PanelModel& panel() const { return panel_; }
    const AnswerChecker& checker() const { return checker_; }
    const LinkFigures& figures() const { return checker_.figures(); }
    // Every byte the configurator has sent, in order.
    QByteArray received() const { return received_; }

    // Ends the run: frames still waiting have no answer.
    void finish();
    QString summary() const;

    std::int64_t nowNs() const { return clock_.nsecsElapsed(); }

Q_SIGNALS:
    void answerChecked(const ppkop::sim::AnswerCheck& check);
    // A frame went out on the line.
    void frameSent();

protected:
    // A panel whose line is not a pseudo-terminal: the subclass brings its own line and overrides
    // isValid(), lineOpen(), writeBytes() and readLine(); it hands what arrives to bytesArrived().
    struct OwnLine {};
    PanelSimulator(const PanelSimOptions& options, OwnLine, QObject* parent);

    virtual bool writeBytes(const QByteArray& bytes);
    // Reads what the line holds (the notifier of the line, and finish()).
    virtual void readLine();
    void bytesArrived(const char* bytes, int size);
    // Paced frames go while the panel runs, its period is not 0 and pacing is allowed: a subclass
    // calls this when that last changes (a network panel paces only while a client is connected).
    void updatePacing();
    virtual bool mayPace() const { return isValid(); }

private:
    void setUp();
    void paceTick();
    bool openLine();
    void closeLine();
    void lineWentDown();
    void watchLine();

    PanelSimOptions options_;
    PanelModel panel_;
    AnswerChecker checker_;
    QElapsedTimer clock_;
    QTimer pace_;
    QTimer lineWatch_;
    QSocketNotifier* notifier_ = nullptr;
    int master_ = -1;
    QString slavePath_;
    QString error_;
    QString link_;
    QByteArray received_;
    long long frameNumber_ = 0;
    bool started_ = false;
    std::mt19937 rng_{20060301};
};

} // namespace ppkop::sim
