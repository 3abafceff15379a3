/*
 * Converts the seven-byte image to and from fourteen four-character texts, and expands it into one
 * flag per jumper. Rendering and parsing use the same mapping, character p for bit p of the nibble
 * with a set bit written "0", so a text that parses renders back unchanged. Nothing but the
 * constant start texts is kept between calls.
 */
#include "config/image.h"

namespace ppkop {

const JumperTexts& initialJumperTexts() {
    static const JumperTexts texts = {
        QStringLiteral("1011"), QStringLiteral("1010"), // general
        QStringLiteral("0000"), QStringLiteral("1111"), // additional
        QStringLiteral("0111"), QStringLiteral("0100"), // ШС1
        QStringLiteral("0011"), QStringLiteral("0110"), // ШС2
        QStringLiteral("0011"), QStringLiteral("0100"), // ШС3
        QStringLiteral("1001"), QStringLiteral("1010"), // ШС4
        QStringLiteral("0111"), QStringLiteral("1111"), // transmission system
    };
    return texts;
}

QString jumperText(const ImageBytes& image, int byte, int bit) {
    return (image[static_cast<std::size_t>(byte)] >> bit) & 1 ? QStringLiteral("0") : QStringLiteral("1");
}

QString renderJumperField(const ImageBytes& image, int field) {
    const int byte = jumperFieldByte(field);
    const int first = jumperFieldIsHigh(field) ? 4 : 0;
    QString text;
    for (int bit = first; bit < first + 4; ++bit) {
        text += jumperText(image, byte, bit);
    }
    return text;
}

JumperTexts renderJumperFields(const ImageBytes& image) {
    JumperTexts texts;
    for (int f = 0; f < JumperFieldCount; ++f) {
        texts[static_cast<std::size_t>(f)] = renderJumperField(image, f);
    }
    return texts;
}

std::optional<std::uint8_t> parseJumperField(const QString& text) {
    if (text.size() != 4) {
        return std::nullopt;
    }
    std::uint8_t nibble = 0;
    for (int p = 0; p < 4; ++p) {
        const QChar c = text.at(p);
        if (c == QLatin1Char('0')) {
            // The leftmost character is the lowest bit, so "0111" gives 1, not 8.
            nibble |= static_cast<std::uint8_t>(1u << p); // a removed jumper is a set bit
        } else if (c != QLatin1Char('1')) {
            return std::nullopt;
        }
    }
    return nibble;
}

int parseJumperFields(const JumperTexts& texts, ImageBytes& image) {
    for (int b = 0; b < static_cast<int>(ImageSize); ++b) {
        const auto low = parseJumperField(texts[static_cast<std::size_t>(2 * b)]);
        if (!low) {
            return 2 * b;
        }
        const auto high = parseJumperField(texts[static_cast<std::size_t>(2 * b + 1)]);
        if (!high) {
            return 2 * b + 1;
        }
        // Stored only once both halves are good, so a byte never mixes old and new. The start
        // texts of ШС1, "0111" and "0100", give 1 and 13, hence 16 * 13 + 1 = 209.
        image[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(16 * *high + *low);
    }
    return -1;
}

ExpandedImage expandImage(const ImageBytes& image) {
    ExpandedImage e;
    for (std::size_t b = 0; b < ImageSize; ++b) {
        // The complement is computed as int, and the cast keeps its low byte: 209 becomes 46,
        // which sets flags 1, 2, 3 and 5 of that byte.
        e.inverted[b] = static_cast<std::uint8_t>(~image[b]);
        for (std::size_t k = 0; k < 8; ++k) {
            e.flags[8 * b + k] = (e.inverted[b] >> k) & 1;
        }
    }
    return e;
}

} // namespace ppkop
