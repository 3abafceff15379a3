#pragma once

#include "sim/panel_simulator.h"

#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <memory>
#include <vector>

class QTcpSocket;

namespace ppkop::sim {

// A panel behind a raw-TCP serial-to-Ethernet converter: the bytes on the client's connection are the
// line's bytes. It behaves as the panel on a pseudo-terminal does towards whoever is connected.
//
// Like a converter that serves one client, it lets one connection at a time have the line; a second
// client while one is connected is accepted and closed at once (it sees the connection end without a
// byte) and counted. With no client the converter drops the line's bytes, so the panel sends nothing
// then: no timer runs for a panel nobody is connected to.
class NetworkPanel : public PanelSimulator {
    Q_OBJECT
public:
    explicit NetworkPanel(const PanelSimOptions& options = {}, QObject* parent = nullptr);
    ~NetworkPanel() override;

    bool listen(const QHostAddress& host, quint16 port);
    void close();
    quint16 port() const { return server_.serverPort(); }
    QString listenError() const { return server_.errorString(); }
    // Why listen() failed was that another socket has the port (and not, say, no descriptors left).
    bool portWasTaken() const { return server_.serverError() == QAbstractSocket::AddressInUseError; }

    // The first frame goes this long after a client connects (a panel slow to speak), 0: at the pace.
    void setSlowMs(int ms) { slowMs_ = ms; }
    int slowMs() const { return slowMs_; }

    bool isValid() const override { return server_.isListening(); }
    bool lineOpen() const override { return client_ != nullptr; }

    int connections() const { return connections_; }
    int refusedClients() const { return refused_; }

Q_SIGNALS:
    void clientConnected();
    void clientDisconnected();

protected:
    bool writeBytes(const QByteArray& bytes) override;
    void readLine() override;
    bool mayPace() const override { return client_ != nullptr && !slow_.isActive(); }

private:
    void takeConnections();
    void clientGone();

    QTcpServer server_;
    QTcpSocket* client_ = nullptr;
    QTimer slow_;
    int slowMs_ = 0;
    int connections_ = 0;
    int refused_ = 0;
};

// One panel of a rack: its options, how long it is slow to speak, and whether its image was made to
// differ from the rack's common one.
struct RackPanelSetup {
    PanelSimOptions options;
    int slowMs = 0;
    bool changed = false;
};

// The image the n-th changed panel gets instead of `image`: the jumper of the fire-loop flag of one of
// the four loops (bit 0 of bytes 2 to 5, in turn) is the other way, so that the loop's type differs.
LinkImage changedImage(const LinkImage& image, int n);

// The panels' options from the rack's common options and the shorthand for benchmarks, panels numbered
// from 0: every k-th silent (n % k == k−1), every k-th changed (n % k == (k−1)/2, so that with the
// same k above 1 no panel is both); 0 for none.
std::vector<RackPanelSetup> rackSetups(const PanelSimOptions& common, int count, int silentEvery,
                                     int changedEvery);

// Applies a panels file to `setups` (one a panel, numbered from 0). A line is a panel: its number, or
// :PORT for the panel on that port (`firstPort`, 0 when the ports are not yet chosen), then options:
//   image=HEX variant=0|1 silent refuse-writes slow=MS period=MS data-every=N key-delay=MS
//   answer-timeout=MS garbage-every=N corrupt-every=N
// A # starts a comment; empty lines are skipped. False with *error "FILE:LINE: what" on the first
// bad line; `setups` is then partly changed. Panels whose image differs from `commonImage` are changed.
bool applyPanelsFile(const QString& text, const QString& fileName, quint16 firstPort,
                     const LinkImage& commonImage, std::vector<RackPanelSetup>* setups, QString* error);

// N network panels on consecutive ports, in one process and one event loop.
class PanelRack : public QObject {
    Q_OBJECT
public:
    explicit PanelRack(QObject* parent = nullptr);
    ~PanelRack() override;

    // Listens on firstPort … firstPort+N−1 of `host`; with firstPort 0 finds N free consecutive ports.
    // False with *error if the ports cannot all be had.
    bool listen(const QHostAddress& host, quint16 firstPort, const std::vector<RackPanelSetup>& setups,
                QString* error);
    quint16 firstPort() const { return panels_.empty() ? 0 : panels_.front()->port(); }
    int count() const { return static_cast<int>(panels_.size()); }
    NetworkPanel& panel(int n) { return *panels_[static_cast<std::size_t>(n)]; }
    const RackPanelSetup& setup(int n) const { return setups_[static_cast<std::size_t>(n)]; }

    void start();
    void stop();
    void finish();

    // The totals of every panel: connections, second clients closed, and the exchange summed.
    QString summary() const;
    // A line a panel: number, port, image, variant, then silent, changed, refuse-writes, slow=MS (or -);
    // for a benchmark to know what each panel should be found to be.
    QString table() const;

private:
    void closeAll();

    std::vector<std::unique_ptr<NetworkPanel>> panels_;
    std::vector<RackPanelSetup> setups_;
};

// A command of standard input for the rack: "panel K COMMAND" for panel K (from 0), or COMMAND for
// every panel; the commands are those of runSimCommand but unplug and plug. "summary" alone gives the
// totals. Sets *quit for "quit".
QString runRackCommand(PanelRack& rack, const QString& line, bool* quit);

} // namespace ppkop::sim
