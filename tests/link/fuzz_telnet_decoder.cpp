// libFuzzer target for the Telnet decoder of network ports: any stream, fed in pieces of sizes the
// first byte picks. Aborts when a subnegotiation outgrows the limit, when the pieces give another result
// than the stream in one piece, or when the line's bytes differ from a plain reading of the stream
// written afresh here, or when the negotiation answers with anything but one command.
#include "link/telnet_codec.h"

#include <cstdlib>
#include <vector>

using namespace ppkop::telnet;

namespace {

// The line's bytes of a whole stream, read straight from the rules: IAC IAC is one 0xFF; IAC and a
// verb take an option byte; IAC SB runs to IAC SE, and any other IAC command inside ends it and is
// read as a command; any other IAC command is two bytes; a stream may end anywhere.
std::vector<std::uint8_t> referenceLine(const std::uint8_t* s, std::size_t n) {
    std::vector<std::uint8_t> line;
    std::size_t i = 0;
    while (i < n) {
        if (s[i] != IAC) {
            line.push_back(s[i++]);
            continue;
        }
        if (i + 1 >= n) {
            break;
        }
        const std::uint8_t c = s[i + 1];
        if (c == IAC) {
            line.push_back(IAC);
            i += 2;
        } else if (c >= WILL) {
            i += 3;
        } else if (c != SB) {
            i += 2;
        } else {
            std::size_t j = i + 3; // past the option
            i = n;
            while (j < n) {
                if (s[j] != IAC) {
                    ++j;
                } else if (j + 1 >= n) {
                    break;
                } else if (s[j + 1] == IAC) {
                    j += 2;
                } else if (s[j + 1] == SE) {
                    i = j + 2;
                    break;
                } else {
                    i = j; // the command that cut it short, read as one
                    break;
                }
            }
        }
    }
    return line;
}

bool sameEvents(const std::vector<Event>& a, const std::vector<Event>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].code != b[i].code || a[i].data != b[i].data ||
            a[i].truncated != b[i].truncated) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::uint32_t cuts = data[0] * 2654435761U + 1; // the first byte seeds the piece sizes
    const std::uint8_t* stream = data + 1;
    const std::size_t n = size - 1;

    Decoder whole;
    std::vector<std::uint8_t> wholeLine;
    std::vector<Event> wholeEvents;
    whole.feed(stream, n, wholeLine, wholeEvents);

    Decoder pieces;
    std::vector<std::uint8_t> piecesLine;
    std::vector<Event> piecesEvents;
    for (std::size_t at = 0; at < n;) {
        cuts = cuts * 1103515245U + 12345U;
        const std::size_t piece = std::min<std::size_t>((cuts >> 16) % 9, n - at); // empty pieces too
        pieces.feed(stream + at, piece, piecesLine, piecesEvents);
        at += piece;
    }

    if (piecesLine != wholeLine || !sameEvents(piecesEvents, wholeEvents) ||
        wholeLine != referenceLine(stream, n)) {
        std::abort();
    }
    Negotiation negotiation(data[0] & 1);
    negotiation.start();
    for (const Event& e : wholeEvents) {
        if (e.kind == Event::Kind::Subnegotiation &&
            (static_cast<std::size_t>(e.data.size()) > Decoder::MaxSubnegotiation ||
             (e.truncated && static_cast<std::size_t>(e.data.size()) != Decoder::MaxSubnegotiation))) {
            std::abort();
        }
        const QByteArray reply = negotiation.answer(e);
        if (!reply.isEmpty() && (reply.size() != 3 || static_cast<std::uint8_t>(reply[0]) != IAC ||
                                 static_cast<std::uint8_t>(reply[1]) < WILL || reply[2] != char(e.code))) {
            std::abort();
        }
    }
    return 0;
}
