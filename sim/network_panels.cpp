/*
 * Runs simulated panels over TCP, one listening server and at most one served client each, and
 * groups them into a rack on consecutive ports. Setups are built from common options, optionally
 * changed by a panels file, and turned into panels when the rack listens. From then on the event
 * loop drives each panel: a connection opens its line and allows pacing, received bytes go to the
 * base simulator, and a disconnect stops pacing again. Whether a panel may send hangs on the
 * client pointer and the slow-start timer, so code that changes either calls updatePacing()
 * afterwards. Rack commands and summaries fan out over the panels by index.
 */
#include "sim/network_panels.h"

#include "link/link_log.h"
#include "sim/sim_command_line.h"

#include <QTcpSocket>
#include <map>

namespace ppkop::sim {

NetworkPanel::NetworkPanel(const PanelSimOptions& options, QObject* parent)
    : PanelSimulator(options, OwnLine{}, parent) {
    slow_.setSingleShot(true);
    // A single-shot timer is already inactive when it reports its timeout, so mayPace() is true by
    // then; this call makes the base class look at it again.
    connect(&slow_, &QTimer::timeout, this, [this] { updatePacing(); });
    connect(&server_, &QTcpServer::newConnection, this, &NetworkPanel::takeConnections);
}

// Done here, while the members still exist: the socket is a child of `server_`, and its end would
// otherwise call clientGone() during their destruction.
NetworkPanel::~NetworkPanel() {
    close();
}

bool NetworkPanel::listen(const QHostAddress& host, quint16 port) {
    return server_.listen(host, port);
}

void NetworkPanel::close() {
    server_.close();
    if (client_) {
        QTcpSocket* client = client_;
        // Cleared and disconnected before abort(), whose disconnected signal would otherwise run
        // clientGone(). So close() drops unread bytes and does not emit clientDisconnected().
        client_ = nullptr;
        client->disconnect(this);
        client->abort();
        client->deleteLater();
    }
    slow_.stop();
    updatePacing();
}

void NetworkPanel::takeConnections() {
    // One newConnection signal may stand for several waiting clients, so the queue is emptied each
    // time.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // A client that closes and connects again at once (the link reopening its port) ends its
        // first connection before it starts the second, as the converter sees it; here the end may
        // still wait in the first one's socket. Read up to it before judging the newcomer.
        for (int i = 0; i < 8 && client_ && client_->waitForReadyRead(0); ++i) {
        }
        // The reads above can run clientGone() through the disconnected signal and leave `client_`
        // null. If the socket is merely on its way to closing, the line is freed here, so that the
        // newcomer gets it instead of being refused.
        if (client_ && client_->state() != QAbstractSocket::ConnectedState) {
            clientGone();
        }
        if (client_) {
            // The line is taken: the converter closes the newcomer.
            ++refused_;
            qCDebug(lcLink) << "sim: port" << port() << "busy, a second client closed";
            socket->close();
            socket->deleteLater();
            continue;
        }
        client_ = socket;
        ++connections_;
        // Frames are short, and Nagle's algorithm could hold one back until the previous one is
        // acknowledged, which would distort the measured answer times.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, &NetworkPanel::readLine);
        connect(socket, &QTcpSocket::disconnected, this, &NetworkPanel::clientGone);
        // Started before updatePacing(), because mayPace() is false while this timer runs. In the
        // other order pacing could begin at once: with slow=3000 it has to wait 3000 ms.
        if (slowMs_ > 0) {
            slow_.start(slowMs_);
        }
        updatePacing();
        Q_EMIT clientConnected();
    }
}

void NetworkPanel::clientGone() {
    if (!client_) {
        return;
    }
    // Bytes that came just before the end may still be in the socket's buffer; they are handed on
    // while `client_` still points to it.
    readLine();
    // Not deleted directly, since this may be running inside a signal of that same socket.
    client_->deleteLater();
    client_ = nullptr;
    slow_.stop();
    updatePacing();
    // Emitted last, so that a slot already sees lineOpen() false and pacing settled.
    Q_EMIT clientDisconnected();
}

bool NetworkPanel::writeBytes(const QByteArray& bytes) {
    // `client_` can still be set while its socket is closing, so the state is checked too. False
    // tells the caller that the bytes did not go out.
    if (!client_ || client_->state() != QAbstractSocket::ConnectedState) {
        return false;
    }
    if (client_->write(bytes) != bytes.size()) {
        return false;
    }
    // Passes the bytes to the system now rather than when the event loop next finds the socket
    // writable.
    client_->flush();
    qCDebug(lcLink) << "sim: port" << port() << "sent" << bytes.toHex(' ');
    return true;
}

void NetworkPanel::readLine() {
    if (!client_) {
        return;
    }
    // Read until empty: readyRead is not repeated for bytes already buffered, so a rest left here
    // would wait for the client's next bytes.
    while (client_->bytesAvailable() > 0) {
        const QByteArray bytes = client_->read(4096);
        if (bytes.isEmpty()) {
            break;
        }
        bytesArrived(bytes.constData(), static_cast<int>(bytes.size()));
    }
}

LinkImage changedImage(const LinkImage& image, int n) {
    LinkImage changed = image;
    // XOR makes the result differ from the input whatever the bit was. For n = 5 the byte is 2 + 5
    // % 4 = 3, and 0x06 there becomes 0x07. `n` must not be negative.
    changed[static_cast<std::size_t>(2 + n % 4)] ^= 0x01;
    return changed;
}

std::vector<RackPanelSetup> rackSetups(const PanelSimOptions& common, int count, int silentEvery,
                                     int changedEvery) {
    std::vector<RackPanelSetup> setups(static_cast<std::size_t>(count));
    int changedSoFar = 0;
    for (int n = 0; n < count; ++n) {
        RackPanelSetup& s = setups[static_cast<std::size_t>(n)];
        s.options = common;
        // With silentEvery 4 these are panels 3, 7, 11 and so on.
        if (silentEvery > 0 && n % silentEvery == silentEvery - 1) {
            s.options.silent = true;
        }
        if (changedEvery > 0 && n % changedEvery == (changedEvery - 1) / 2) {
            // With changedEvery 4 panels 1, 5, 9 are changed. The count of changed panels is
            // passed, not n: n % 4 would be 1 for each of them, and the same byte would be altered
            // every time.
            s.options.image = changedImage(common.image, changedSoFar++);
            s.changed = true;
        }
    }
    return setups;
}

namespace {

// Parsed as long long, so a value too big for int fails the range check instead of being cut.
// `min` and `max` must fit an int; on failure *out is left as it was.
bool number(const QString& text, long long min, long long max, int* out) {
    bool ok = false;
    const long long v = text.toLongLong(&ok);
    if (!ok || v < min || v > max) {
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

} // namespace

bool applyPanelsFile(const QString& text, const QString& fileName, quint16 firstPort,
                     const LinkImage& commonImage, std::vector<RackPanelSetup>* setups, QString* error) {
    const int count = static_cast<int>(setups->size());
    const QStringList lines = text.split(QLatin1Char('\n'));
    std::map<int, int> seenAt; // panel -> line
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        // Returns false so that a caller can set the error and leave in one statement; the helpers
        // below use it the same way.
        auto fail = [&](const QString& what) {
            *error = QStringLiteral("%1:%2: %3").arg(fileName).arg(lineNo).arg(what);
            return false;
        };
        QString line = lines.at(i);
        if (const qsizetype hash = line.indexOf(QLatin1Char('#')); hash >= 0) {
            line.truncate(hash);
        }
        // simplified() also removes the carriage return of a file with CRLF line ends and treats
        // tabs as spaces.
        const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty()) {
            continue;
        }
        int n = -1;
        const QString& who = words.constFirst();
        if (who.startsWith(QLatin1Char(':'))) {
            int port = 0;
            if (!number(who.mid(1), 1, 65535, &port)) {
                return fail(QStringLiteral("«%1»: ожидается :ПОРТ, порт от 1 до 65535").arg(who));
            }
            // Checked before the range: with firstPort 0 the range would be 0 to count − 1, and a
            // port would be taken for a panel number.
            if (firstPort == 0) {
                return fail(QStringLiteral("порт %1 указан, а порты выбирает имитатор (--listen с портом 0): "
                                           "укажите номер прибора от 0")
                                .arg(port));
            }
            // With firstPort 5000 and three panels, 5000 to 5002 are accepted and :5002 is panel
            // 2. The sums are done in int, so they do not wrap at 65536.
            if (port < firstPort || port >= firstPort + count) {
                return fail(QStringLiteral("порт %1 вне портов приборов %2–%3")
                                .arg(port)
                                .arg(firstPort)
                                .arg(firstPort + count - 1));
            }
            n = port - firstPort;
        } else if (!number(who, 0, count - 1, &n)) {
            return fail(QStringLiteral("«%1»: ожидается номер прибора от 0 до %2 или :ПОРТ").arg(who).arg(count - 1));
        }
        // Compared by panel number, not by the text, so "2" and ":5002" for the same panel are
        // found to be duplicates.
        if (const auto seen = seenAt.find(n); seen != seenAt.end()) {
            return fail(QStringLiteral("прибор %1 уже описан в строке %2").arg(n).arg(seen->second));
        }
        seenAt[n] = lineNo;
        RackPanelSetup& setup = (*setups)[static_cast<std::size_t>(n)];
        // Options are written straight into the setup, left to right: one given twice keeps its
        // last value, and those before a bad word stay applied.
        for (int w = 1; w < words.size(); ++w) {
            const QString& word = words.at(w);
            // A missing "=" (−1) is kept apart from an empty value: flag() refuses "silent=" as
            // well as "silent=1", and ranged() refuses both "slow" and "slow=".
            const qsizetype eq = word.indexOf(QLatin1Char('='));
            const QString key = eq < 0 ? word : word.left(eq);
            const QString value = eq < 0 ? QString() : word.mid(eq + 1);
            auto flag = [&](bool* out) {
                if (eq >= 0) {
                    return fail(QStringLiteral("«%1»: у %2 нет значения").arg(word, key));
                }
                *out = true;
                return true;
            };
            auto ranged = [&](int min, int max, int* out) {
                if (eq < 0 || !number(value, min, max, out)) {
                    return fail(QStringLiteral("«%1»: ожидается %2=число от %3 до %4").arg(word, key).arg(min).arg(max));
                }
                return true;
            };
            bool ok = true;
            if (key == QLatin1String("image")) {
                if (eq < 0 || !parseImageText(value, &setup.options.image)) {
                    return fail(QStringLiteral("«%1»: ожидается image=14 шестнадцатеричных цифр").arg(word));
                }
            } else if (key == QLatin1String("variant")) {
                ok = ranged(0, 1, &setup.options.variant);
            } else if (key == QLatin1String("silent")) {
                ok = flag(&setup.options.silent);
            } else if (key == QLatin1String("refuse-writes")) {
                ok = flag(&setup.options.refuseWrites);
            } else if (key == QLatin1String("slow")) {
                ok = ranged(0, 600000, &setup.slowMs);
            } else if (key == QLatin1String("period")) {
                ok = ranged(0, 60000, &setup.options.periodMs);
            } else if (key == QLatin1String("data-every")) {
                ok = ranged(0, 1000000, &setup.options.dataEvery);
            } else if (key == QLatin1String("key-delay")) {
                ok = ranged(0, 600000, &setup.options.keyDelayMs);
            } else if (key == QLatin1String("answer-timeout")) {
                ok = ranged(0, 600000, &setup.options.answerTimeoutMs);
            } else if (key == QLatin1String("garbage-every")) {
                ok = ranged(0, 1000000, &setup.options.garbageEvery);
            } else if (key == QLatin1String("corrupt-every")) {
                ok = ranged(0, 1000000, &setup.options.corruptEvery);
            } else {
                return fail(QStringLiteral("неизвестный параметр «%1»").arg(key));
            }
            // flag() or ranged() has already filled *error.
            if (!ok) {
                return false;
            }
        }
        // Worked out anew for each panel listed: image= with the common image takes away a mark
        // set by rackSetups(), while a line without image= keeps it.
        setup.changed = setup.options.image != commonImage;
    }
    return true;
}

PanelRack::PanelRack(QObject* parent) : QObject(parent) {}

PanelRack::~PanelRack() = default;

void PanelRack::closeAll() {
    for (auto& p : panels_) {
        p->close();
    }
}

bool PanelRack::listen(const QHostAddress& host, quint16 firstPort, const std::vector<RackPanelSetup>& setups,
                       QString* error) {
    const int n = static_cast<int>(setups.size());
    if (n < 1) {
        *error = QStringLiteral("нет приборов");
        return false;
    }
    // Kept with the same indexes as `panels_`; table() reads both by panel number.
    setups_ = setups;
    panels_.clear();
    panels_.reserve(setups.size());
    for (const RackPanelSetup& s : setups) {
        // Held by unique_ptr and also a child of the rack. The vector is destroyed before QObject
        // deletes children, and a destroyed panel leaves its parent's list, so it is deleted once.
        auto panel = std::make_unique<NetworkPanel>(s.options, this);
        panel->setSlowMs(s.slowMs);
        panels_.push_back(std::move(panel));
    }
    if (firstPort != 0) {
        // Without this check the cast below would wrap. From 65530 six panels end at 65535 and
        // fit; a seventh would get port 0, which asks the system for some other port.
        if (firstPort + n - 1 > 65535) {
            *error = QStringLiteral("порты %1–%2: последний больше 65535").arg(firstPort).arg(firstPort + n - 1);
            return false;
        }
        for (int i = 0; i < n; ++i) {
            const auto port = static_cast<quint16>(firstPort + i);
            if (!panels_[static_cast<std::size_t>(i)]->listen(host, port)) {
                *error = QStringLiteral("%1 порт %2: %3")
                             .arg(host.toString())
                             .arg(port)
                             .arg(panels_[static_cast<std::size_t>(i)]->listenError());
                closeAll();
                return false;
            }
        }
        return true;
    }
    // The first port from the system, the others after it; when one of them is taken, again from a
    // new first port. No other program can take a port between the choice and the listening.
    constexpr int Attempts = 200;
    QString last;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        NetworkPanel& first = *panels_.front();
        // A failure here ends the search: with port 0 the system picks the port, so another try
        // would not help against a bad address or a lack of descriptors.
        if (!first.listen(host, 0)) {
            *error = QStringLiteral("%1: %2").arg(host.toString(), first.listenError());
            return false;
        }
        const int base = first.port();
        // If the system picks 65530 for ten panels, the last would be 65539: the loop is skipped
        // and a new first port is tried.
        bool all = base + n - 1 <= 65535;
        for (int i = 1; all && i < n; ++i) {
            NetworkPanel& panel = *panels_[static_cast<std::size_t>(i)];
            all = panel.listen(host, static_cast<quint16>(base + i));
            // Only a port someone else has is worth another try; no descriptors left is not.
            if (!all && !panel.portWasTaken()) {
                *error = QStringLiteral("%1 порт %2: %3").arg(host.toString()).arg(base + i).arg(panel.listenError());
                closeAll();
                return false;
            }
        }
        if (all) {
            return true;
        }
        // The first panel is closed too, since a QTcpServer that is already listening cannot
        // listen again.
        closeAll();
    }
    *error = QStringLiteral("%1: не найдено %2 свободных портов подряд").arg(host.toString()).arg(n);
    return false;
}

void PanelRack::start() {
    for (auto& p : panels_) {
        p->start();
    }
}

void PanelRack::stop() {
    for (auto& p : panels_) {
        p->stop();
    }
}

void PanelRack::finish() {
    for (auto& p : panels_) {
        p->finish();
    }
}

QString PanelRack::summary() const {
    LinkFigures total;
    int images = 0;
    int keys = 0;
    int connections = 0;
    int refused = 0;
    int connected = 0;
    std::vector<AnswerCheck> wrong;
    for (const auto& p : panels_) {
        const LinkFigures& f = p->figures();
        total.framesSent += f.framesSent;
        total.pollFrames += f.pollFrames;
        total.dataFrames += f.dataFrames;
        for (int v = 0; v < VariantCount; ++v) {
            total.dataFramesByVariant[v] += f.dataFramesByVariant[v];
        }
        total.badFrames += f.badFrames;
        total.garbageRuns += f.garbageRuns;
        total.garbageBytes += f.garbageBytes;
        total.badFrameBytes += f.badFrameBytes;
        total.heldBack += f.heldBack;
        total.validAnswers += f.validAnswers;
        total.invalidAnswers += f.invalidAnswers;
        total.missingAnswers += f.missingAnswers;
        // The single latencies are joined rather than averaged per panel, so that figures over all
        // answers can still be drawn from them.
        total.latenciesNs.insert(total.latenciesNs.end(), f.latenciesNs.begin(), f.latenciesNs.end());
        images += p->panel().imagesWritten();
        keys += p->panel().keyCommandsTaken();
        connections += p->connections();
        refused += p->refusedClients();
        // Counts panels, not connections: one that was connected to three times adds 3 to
        // `connections` and 1 here.
        connected += p->connections() > 0 ? 1 : 0;
        for (const AnswerCheck& c : p->checker().checks()) {
            // At most ten examples for the whole rack, in panel order; the totals above are not
            // limited by this.
            if (!c.valid() && wrong.size() < 10) {
                wrong.push_back(c);
            }
        }
    }
    return QStringLiteral("Приборов: %1 (порты %2–%3); к ним подключались: %4, подключений: %5, "
                          "вторых клиентов закрыто: %6\n")
               .arg(count())
               .arg(firstPort())
               .arg(firstPort() + count() - 1)
               .arg(connected)
               .arg(connections)
               .arg(refused) +
           linkSummary(total, images, keys, wrong);
}

QString PanelRack::table() const {
    QString s = QStringLiteral("# прибор порт образ вариант признаки\n");
    for (int n = 0; n < count(); ++n) {
        // Image, variant and marks are those given to listen(); what later commands change in a
        // panel does not show in the table.
        const RackPanelSetup& sp = setups_[static_cast<std::size_t>(n)];
        QStringList marks;
        if (sp.options.silent) {
            marks << QStringLiteral("silent");
        }
        if (sp.changed) {
            marks << QStringLiteral("changed");
        }
        if (sp.options.refuseWrites) {
            marks << QStringLiteral("refuse-writes");
        }
        if (sp.slowMs > 0) {
            marks << QStringLiteral("slow=%1").arg(sp.slowMs);
        }
        const QByteArray image(reinterpret_cast<const char*>(sp.options.image.data()),
                               static_cast<qsizetype>(sp.options.image.size()));
        // The "-" for no marks keeps five columns in each row, so a reader can split on spaces.
        s += QStringLiteral("%1 %2 %3 %4 %5\n")
                 .arg(n)
                 .arg(panels_[static_cast<std::size_t>(n)]->port())
                 .arg(QString::fromLatin1(image.toHex().toUpper()))
                 .arg(sp.options.variant)
                 .arg(marks.isEmpty() ? QStringLiteral("-") : marks.join(QLatin1Char(',')));
    }
    return s;
}

QString runRackCommand(PanelRack& rack, const QString& line, bool* quit) {
    QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return {};
    }
    // The whole rack unless "panel K" narrows it.
    int first = 0;
    int last = rack.count() - 1;
    if (words.constFirst() == QLatin1String("panel")) {
        int n = -1;
        if (words.size() < 3 || !number(words.at(1), 0, rack.count() - 1, &n)) {
            return QStringLiteral("? panel K КОМАНДА: K — номер прибора от 0 до %1\n").arg(rack.count() - 1);
        }
        // "panel 3 summary" gives first = last = 3 and leaves "summary" as the command.
        first = last = n;
        words = words.mid(2);
    } else if (words.constFirst() == QLatin1String("summary") && words.size() == 1) {
        return rack.summary();
    }
    const QString& cmd = words.constFirst();
    // Tested after the prefix is removed, so "panel 3 unplug" is refused as well.
    if (cmd == QLatin1String("unplug") || cmd == QLatin1String("plug")) {
        return QStringLiteral("? unplug и plug — только для прибора на псевдотерминале\n");
    }
    // Ends the whole rack, also when written as "panel 3 quit".
    if (cmd == QLatin1String("quit")) {
        *quit = true;
        return {};
    }
    const QString command = words.join(QLatin1Char(' '));
    if (cmd == QLatin1String("summary")) {
        return QStringLiteral("Прибор %1, порт %2: подключений %3, вторых клиентов закрыто %4\n")
                   .arg(first)
                   .arg(rack.panel(first).port())
                   .arg(rack.panel(first).connections())
                   .arg(rack.panel(first).refusedClients()) +
               rack.panel(first).summary();
    }
    // Every panel takes the same command the same way: the reply of the first stands for all.
    QString reply;
    for (int n = first; n <= last; ++n) {
        // runSimCommand() wants a place for its quit flag, but "quit" has been dealt with above.
        bool ignored = false;
        const QString r = runSimCommand(rack.panel(n), command, &ignored);
        if (n == first) {
            reply = r;
        }
        // A reply starting with "?" is a refusal; the remaining panels would be given the same
        // words, so the loop stops.
        if (r.startsWith(QLatin1Char('?'))) {
            break;
        }
    }
    return reply;
}

} // namespace ppkop::sim
