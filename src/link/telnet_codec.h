#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <vector>

// Telnet as a serial-to-Ethernet converter speaks it with the COM port option (RFC 854, RFC 2217): the
// line's bytes with IAC (0xFF) doubled, option negotiation, and the option's subnegotiations that set
// the far line. No sockets here: bytes in, bytes and events out.
namespace ppkop::telnet {

inline constexpr std::uint8_t SE = 240;
inline constexpr std::uint8_t NOP = 241;
inline constexpr std::uint8_t SB = 250;
inline constexpr std::uint8_t WILL = 251;
inline constexpr std::uint8_t WONT = 252;
inline constexpr std::uint8_t DO = 253;
inline constexpr std::uint8_t DONT = 254;
inline constexpr std::uint8_t IAC = 255;

inline constexpr std::uint8_t OptBinary = 0;
inline constexpr std::uint8_t OptEcho = 1;
inline constexpr std::uint8_t OptSuppressGoAhead = 3;
inline constexpr std::uint8_t OptComPort = 44;

// The COM port option's commands as the client sends them; the server answers with the same command
// plus ServerOffset.
namespace comport {
inline constexpr std::uint8_t SetBaudRate = 1;
inline constexpr std::uint8_t SetDataSize = 2;
inline constexpr std::uint8_t SetParity = 3;
inline constexpr std::uint8_t SetStopSize = 4;
inline constexpr std::uint8_t SetControl = 5;
inline constexpr std::uint8_t NotifyLineState = 6;
inline constexpr std::uint8_t NotifyModemState = 7;
inline constexpr std::uint8_t ServerOffset = 100;

inline constexpr std::uint8_t ParityNone = 1;
inline constexpr std::uint8_t StopBitsOne = 1;
inline constexpr std::uint8_t ControlNoFlowControl = 1;
inline constexpr std::uint8_t ControlDtrOn = 8;
inline constexpr std::uint8_t ControlDtrOff = 9;
inline constexpr std::uint8_t ControlRtsOn = 11;
inline constexpr std::uint8_t ControlRtsOff = 12;
} // namespace comport

// The line's bytes for the connection: every IAC doubled.
void appendEscaped(QByteArray& out, const std::uint8_t* data, std::size_t size);
// IAC <verb> <option>.
QByteArray command(std::uint8_t verb, std::uint8_t option);
// IAC SB COM-PORT-OPTION <command> <value, IAC doubled> IAC SE.
QByteArray comPortCommand(std::uint8_t command, const QByteArray& value);
// The commands that give the far line the panel's settings: `baudRate` baud, 8 data bits, no parity,
// one stop bit, no flow control, DTR off, RTS on; in that order.
QByteArray lineSettingsCommands(int baudRate);
// What each of those commands must be answered with (command + ServerOffset, value), in order.
struct ComPortSetting {
    std::uint8_t command = 0;
    QByteArray value;
};
std::vector<ComPortSetting> lineSettings(int baudRate);

// One thing the far side said besides the line's bytes.
struct Event {
    enum class Kind { Will, Wont, Do, Dont, Subnegotiation, Command };
    Kind kind = Kind::Command;
    std::uint8_t code = 0;  // the option (negotiation, subnegotiation) or the command (NOP, GA, ...)
    QByteArray data;        // a subnegotiation's bytes after the option, IAC undoubled
    bool truncated = false; // the subnegotiation was longer than MaxSubnegotiation: the rest was dropped
};

// Splits what arrives from the connection into the line's bytes and Telnet's events. Any byte stream
// is accepted; the state carries over from one feed to the next, so an IAC pair or a subnegotiation
// may be cut anywhere.
class Decoder {
public:
    static constexpr std::size_t MaxSubnegotiation = 64;

    void feed(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& line,
              std::vector<Event>& events);
    void reset() { *this = Decoder(); }

private:
    enum class State { Data, Iac, Verb, Sb, SbOption, SbIac };
    void afterIac(std::uint8_t b, std::vector<std::uint8_t>& line, std::vector<Event>& events);
    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    Event sb_;
};

// Which options this side wants: BINARY both ways (no CR/NUL rewriting of the line), the COM port
// option from us, SUPPRESS-GO-AHEAD both ways; anything else refused. A request is answered only when
// it changes the option's state (RFC 1143): an agreed option asked again, or an unwanted one asked
// again after its refusal, gets no answer, so two sides cannot loop and a far side that repeats a
// request gets one answer in all. Each answer counts; a far side that keeps turning an option on and
// off is the caller's to stop (answersGiven()).
class Negotiation {
public:
    enum class ComPort { Pending, Agreed, Refused };

    explicit Negotiation(bool wantComPort) : wantComPort_(wantComPort) {}
    // Our opening offers.
    QByteArray start();
    // The reply to a negotiation event (empty when none is due); other events get none.
    QByteArray answer(const Event& event);
    ComPort comPort() const { return comPort_; }
    // Answers given so far: each one a change of an option's state the far side asked for.
    int answersGiven() const { return answers_; }

private:
    QByteArray reactTo(const Event& event);
    bool weWill(std::uint8_t option) const;
    bool theyMay(std::uint8_t option) const;

    bool wantComPort_;
    ComPort comPort_ = ComPort::Pending;
    // What has been said for each option, so that a request already agreed gets no second answer.
    bool usEnabled_[256] = {};   // we said WILL and were not refused
    bool themEnabled_[256] = {}; // we said DO and were not refused
    bool usAsked_[256] = {};
    bool themAsked_[256] = {};
    // Unwanted options refused once already: asked again, they stay refused without a word.
    bool usRefused_[256] = {};
    bool themRefused_[256] = {};
    int answers_ = 0;
};

} // namespace ppkop::telnet
