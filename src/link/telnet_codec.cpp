/*
 * Wraps a serial line's bytes in Telnet framing, unwraps what comes back, and decides the replies
 * to option negotiation. Outgoing values are escaped by appendEscaped(). Incoming bytes go through
 * Decoder::feed(), a state machine that sorts them into line bytes and events; a negotiation event
 * given to Negotiation::answer() yields the bytes to send back, if any. Negotiation::start() marks
 * its offers as asked, so it has to run before the far side's replies are answered, or an
 * agreement to one of them would draw a second command.
 */
#include "link/telnet_codec.h"

namespace ppkop::telnet {

// A lone IAC would be read at the far end as the start of a command. The bytes 41 FF 42 go out as
// 41 FF FF 42; a size of zero appends nothing.
void appendEscaped(QByteArray& out, const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        out.append(static_cast<char>(data[i]));
        if (data[i] == IAC) {
            out.append(static_cast<char>(IAC));
        }
    }
}

QByteArray command(std::uint8_t verb, std::uint8_t option) {
    QByteArray out;
    out.append(static_cast<char>(IAC));
    out.append(static_cast<char>(verb));
    out.append(static_cast<char>(option));
    return out;
}

// Only the value is escaped: the IACs that open and close the subnegotiation must stay single to
// be seen as commands. Setting 2400 baud gives FF FA 2C 01 00 00 09 60 FF F0.
QByteArray comPortCommand(std::uint8_t cmd, const QByteArray& value) {
    QByteArray out;
    out.append(static_cast<char>(IAC));
    out.append(static_cast<char>(SB));
    out.append(static_cast<char>(OptComPort));
    out.append(static_cast<char>(cmd));
    appendEscaped(out, reinterpret_cast<const std::uint8_t*>(value.constData()),
                  static_cast<std::size_t>(value.size()));
    out.append(static_cast<char>(IAC));
    out.append(static_cast<char>(SE));
    return out;
}

std::vector<ComPortSetting> lineSettings(int baudRate) {
    // The rate travels as four bytes, highest first: 2400 is 0x960, so 00 00 09 60. The unsigned
    // type keeps the shifts free of sign extension.
    const auto baud = static_cast<std::uint32_t>(baudRate);
    QByteArray be;
    be.append(static_cast<char>((baud >> 24) & 0xFF));
    be.append(static_cast<char>((baud >> 16) & 0xFF));
    be.append(static_cast<char>((baud >> 8) & 0xFF));
    be.append(static_cast<char>(baud & 0xFF));
    const auto one = [](std::uint8_t v) { return QByteArray(1, static_cast<char>(v)); };
    // Three entries share SetControl and differ only in their value, so an answer can be matched
    // to its entry only by command and value together.
    return {
        {comport::SetBaudRate, be},
        {comport::SetDataSize, one(8)},
        {comport::SetParity, one(comport::ParityNone)},
        {comport::SetStopSize, one(comport::StopBitsOne)},
        {comport::SetControl, one(comport::ControlNoFlowControl)},
        {comport::SetControl, one(comport::ControlDtrOff)},
        {comport::SetControl, one(comport::ControlRtsOn)},
    };
}

// Built from lineSettings(), so the commands sent and the answers expected come from one list and
// stay in the same order.
QByteArray lineSettingsCommands(int baudRate) {
    QByteArray out;
    for (const ComPortSetting& s : lineSettings(baudRate)) {
        out += comPortCommand(s.command, s.value);
    }
    return out;
}

// Handles the byte after an IAC and leaves state_ at Data, Verb or SbOption, never at Iac. feed()
// also relies on this when a command breaks into a subnegotiation.
void Decoder::afterIac(std::uint8_t b, std::vector<std::uint8_t>& line, std::vector<Event>& events) {
    if (b == IAC) {
        line.push_back(IAC);
        state_ = State::Data;
    } else if (b >= WILL) {
        // IAC was taken above, so b is 251 to 254 here: WILL, WONT, DO or DONT. The option comes
        // with the next byte, perhaps in a later feed, so the verb is kept.
        verb_ = b;
        state_ = State::Verb;
    } else if (b == SB) {
        state_ = State::SbOption;
    } else {
        // NOP, GA, DM, BRK, ... and a stray SE: no line byte, nothing to answer.
        events.push_back(Event{Event::Kind::Command, b, {}, false});
        state_ = State::Data;
    }
}

// Appends to `line` and `events` without clearing them. As they are separate lists, the order
// between a line byte and an event is not kept.
void Decoder::feed(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& line,
                   std::vector<Event>& events) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        switch (state_) {
        case State::Data:
            if (b == IAC) {
                state_ = State::Iac;
            } else {
                line.push_back(b);
            }
            break;
        case State::Iac:
            afterIac(b, line, events);
            break;
        case State::Verb: {
            Event e;
            // afterIac() stores only the four negotiation verbs, so what is left after the three
            // tests is DONT.
            e.kind = verb_ == WILL   ? Event::Kind::Will
                     : verb_ == WONT ? Event::Kind::Wont
                     : verb_ == DO   ? Event::Kind::Do
                                     : Event::Kind::Dont;
            e.code = b;
            events.push_back(e);
            state_ = State::Data;
            break;
        }
        case State::SbOption:
            sb_ = Event{Event::Kind::Subnegotiation, b, {}, false};
            state_ = State::Sb;
            break;
        case State::Sb:
            if (b == IAC) {
                // This may be half of a doubled IAC or the start of the closing IAC SE; the next
                // byte decides.
                state_ = State::SbIac;
            } else if (static_cast<std::size_t>(sb_.data.size()) < MaxSubnegotiation) {
                sb_.data.append(static_cast<char>(b));
            } else {
                // Past 64 undoubled bytes the data is dropped, but the state stays in the
                // subnegotiation until its end, so the tail cannot spill into the line's bytes.
                sb_.truncated = true;
            }
            break;
        case State::SbIac:
            if (b == IAC) {
                if (static_cast<std::size_t>(sb_.data.size()) < MaxSubnegotiation) {
                    sb_.data.append(static_cast<char>(IAC));
                } else {
                    sb_.truncated = true;
                }
                state_ = State::Sb;
            } else if (b == SE) {
                events.push_back(sb_);
                sb_ = Event{};
                state_ = State::Data;
            } else {
                // IAC and anything else inside a subnegotiation: the subnegotiation was cut short by a
                // command (a broken peer). It ends here, and the command is taken as one.
                events.push_back(sb_);
                // For FF FA 2C 01 FF FB 00 this reports option 44 with data 01, then WILL for
                // option 0. The truncated flag is not raised here: it marks only excess length.
                sb_ = Event{};
                state_ = State::Iac;
                afterIac(b, line, events);
            }
            break;
        }
    }
}

bool Negotiation::weWill(std::uint8_t option) const {
    return option == OptBinary || option == OptSuppressGoAhead || (option == OptComPort && wantComPort_);
}

// The COM port option is left out: this side performs it as the client, so a far side that offers
// it with WILL is refused with DONT.
bool Negotiation::theyMay(std::uint8_t option) const {
    return option == OptBinary || option == OptSuppressGoAhead;
}

// Sends five commands when the COM port option is wanted, else four. They do not count in
// answersGiven(), which only answer() raises.
QByteArray Negotiation::start() {
    QByteArray out;
    const auto offer = [&](std::uint8_t verb, std::uint8_t option) {
        out += command(verb, option);
        (verb == WILL ? usAsked_ : themAsked_)[option] = true;
    };
    if (wantComPort_) {
        offer(WILL, OptComPort);
    }
    offer(WILL, OptBinary);
    offer(DO, OptBinary);
    offer(WILL, OptSuppressGoAhead);
    offer(DO, OptSuppressGoAhead);
    return out;
}

QByteArray Negotiation::answer(const Event& e) {
    QByteArray reply = reactTo(e);
    if (!reply.isEmpty()) {
        ++answers_;
    }
    return reply;
}

QByteArray Negotiation::reactTo(const Event& e) {
    const std::uint8_t o = e.code;
    switch (e.kind) {
    case Event::Kind::Do:
        if (o == OptComPort && wantComPort_) {
            // Recorded ahead of the reply logic, so that an agreement to our own offer, which gets
            // no reply, still counts. A later DONT turns it to Refused.
            comPort_ = ComPort::Agreed;
        }
        if (weWill(o)) {
            // After start(), the first DO for BINARY only confirms our offer and gets no reply. If
            // a DONT then turns the option off, a new DO finds it neither enabled nor asked and
            // gets WILL.
            const bool reply = !usEnabled_[o] && !usAsked_[o];
            usEnabled_[o] = true;
            usAsked_[o] = false;
            return reply ? command(WILL, o) : QByteArray();
        }
        if (usRefused_[o]) {
            return {};
        }
        usRefused_[o] = true;
        return command(WONT, o);
    case Event::Kind::Dont: {
        if (o == OptComPort && wantComPort_) {
            comPort_ = ComPort::Refused;
        }
        const bool reply = usEnabled_[o]; // an option in force is turned off with an acknowledgement
        usEnabled_[o] = false;
        usAsked_[o] = false;
        return reply ? command(WONT, o) : QByteArray();
    }
    case Event::Kind::Will:
        if (theyMay(o)) {
            const bool reply = !themEnabled_[o] && !themAsked_[o];
            themEnabled_[o] = true;
            themAsked_[o] = false;
            return reply ? command(DO, o) : QByteArray();
        }
        if (themRefused_[o]) {
            return {};
        }
        themRefused_[o] = true;
        return command(DONT, o);
    case Event::Kind::Wont: {
        // Mirrors the Dont case: a WONT that merely declines our DO finds the option not enabled
        // and gets no reply.
        const bool reply = themEnabled_[o];
        themEnabled_[o] = false;
        themAsked_[o] = false;
        return reply ? command(DONT, o) : QByteArray();
    }
    case Event::Kind::Subnegotiation:
    case Event::Kind::Command:
        break;
    }
    return {};
}

} // namespace ppkop::telnet
