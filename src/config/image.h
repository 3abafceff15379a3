#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace ppkop {

// The configuration image: seven bytes of inverted jumper flags, exactly as the panel and parameter
// files hold them. A bit is 0 when its jumper is installed and 1 when it is removed.
// Byte 0 general, 1 additional, 2..5 loops ШС1..ШС4, 6 transmission system.
inline constexpr std::size_t ImageSize = 7;
using ImageBytes = std::array<std::uint8_t, ImageSize>;

// Fourteen jumper fields: field 2b holds the low four bits of byte b (the setting made with jumper П5
// removed, shown upper), field 2b+1 the high four bits (П5 installed, shown lower).
inline constexpr int JumperFieldCount = 14;
using JumperTexts = std::array<QString, JumperFieldCount>;

constexpr int jumperFieldByte(int field) {
    return field / 2;
}
constexpr bool jumperFieldIsHigh(int field) {
    return field % 2 == 1;
}

// The texts the fields hold when the program starts; parsed, they give the factory image.
const JumperTexts& initialJumperTexts();

// "1" when the jumper of that bit is installed (the bit is 0), "0" when it is removed.
QString jumperText(const ImageBytes& image, int byte, int bit);

// Four characters, position p standing for jumper Пp and bit p-1 of the nibble.
QString renderJumperField(const ImageBytes& image, int field);
JumperTexts renderJumperFields(const ImageBytes& image);

// The nibble of one field, or nothing unless the text is exactly four characters of "0" and "1".
std::optional<std::uint8_t> parseJumperField(const QString& text);

// Parses the fields byte by byte, low field first. Stops at the first bad field and returns its index;
// the bytes before the failing pair have been stored, the rest of `image` is untouched.
// Returns -1 when all seven bytes were stored.
int parseJumperFields(const JumperTexts& texts, ImageBytes& image);

// The complement of every byte, and the 56 jumper flags (entry 8b+k is 1 when bit k of byte b is 0),
// which the option pages read.
struct ExpandedImage {
    ImageBytes inverted{};
    std::array<std::uint8_t, ImageSize * 8> flags{};
};
ExpandedImage expandImage(const ImageBytes& image);

} // namespace ppkop
