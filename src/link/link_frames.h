#pragma once

#include "config/image.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The frames of the panel link and the receiver that cuts them out of the byte stream.
//
// Panel to configurator:  poll frame  FF 00 00 FF
//                         data frame  FF 01 flag tag image[L] keyStatus check   (L + 6 bytes)
// Configurator to panel:  poll answer FF 80 L+2 L+2 7F
//                         data answer FF 81 flag image[L] keyOp checkA checkB   (L + 6 bytes)
// L is 6 or 7 image bytes, by the panel's firmware variant. All fields are single bytes.
namespace ppkop {

// A configuration image as the link carries it: 7 bytes, of which the first L are exchanged.
using LinkImage = ImageBytes;

inline constexpr int VariantCount = 2;
// Indexed by the firmware variant (0 or 1): image bytes exchanged, and the tag of the panel's data frames.
inline constexpr std::array<int, VariantCount> VariantImageLength = {6, 7};
inline constexpr std::array<std::uint8_t, VariantCount> VariantTag = {0x82, 0x84};

inline constexpr std::uint8_t FrameStart = 0xFF;
inline constexpr std::uint8_t PollType = 0x00;
inline constexpr std::uint8_t DataType = 0x01;
inline constexpr std::uint8_t PollAnswerType = 0x80;
inline constexpr std::uint8_t DataAnswerType = 0x81;

inline constexpr int PollFrameLength = 4;
inline constexpr int PollAnswerLength = 5;
inline constexpr int MaxFrameLength = 13;
inline constexpr int RxBufferSize = 17;

// A data frame or a data answer of `variant` is this long.
constexpr int dataFrameLength(int variant) {
    return VariantImageLength[static_cast<std::size_t>(variant)] + 6;
}
constexpr int otherVariant(int variant) {
    return 1 - variant;
}

// A frame of at most 13 bytes, as built for the line.
struct LinkFrame {
    std::array<std::uint8_t, MaxFrameLength> bytes{};
    int size = 0;

    const std::uint8_t* data() const { return bytes.data(); }
    std::uint8_t operator[](int i) const { return bytes[static_cast<std::size_t>(i)]; }
    bool operator==(const LinkFrame& other) const;
};

// XOR of `size` bytes, starting from `seed`.
std::uint8_t xorOf(const std::uint8_t* bytes, int size, std::uint8_t seed = 0);

// --- Receiver ------------------------------------------------------------------------------------

enum class RxEvent {
    NeedMore,       // the candidate is incomplete (or the byte was garbage before any candidate)
    PollFrame,      // RxBuffer[0..3] holds a valid poll frame
    DataFrame,      // RxBuffer[0..RxCount-1] holds a valid data frame
    Resynchronised, // the candidate was bad and has been dropped up to the next 0xFF
};

// Feeds one byte to the receiver whose state is `rxBuffer` and `rxCount`, assuming the firmware
// variant `deviceVariant`. After a PollFrame or DataFrame the caller handles the frame and empties
// the buffer (rxCount = 0); a reported data frame is rxCount bytes long.
//
// A candidate is examined only when its length reaches exactly one of the lengths at which it can
// be a frame: 4 for a poll frame; L + 6 of the current variant for a data frame. A data frame
// tagged for the other variant is examined at both data lengths, 12 and then 13 bytes, and is a
// frame at the first whose check passes: a panel that has changed firmware is recognised whether its
// frames already have the new length or still the old one. A failure at the last length
// resynchronises.
//
// A candidate that has grown past the last length at which it would be examined can never become
// a frame (a resynchronisation can leave one behind: a bad data frame holding FF 00 four or more
// bytes before its end leaves a poll candidate already too long to be examined): it is
// resynchronised as a bad frame would be. So rxCount never exceeds 13 and the 17-byte buffer
// cannot overflow.
RxEvent receiveFrameByte(std::array<std::uint8_t, RxBufferSize>& rxBuffer, int& rxCount, std::uint8_t byte,
                         int deviceVariant);

// What a resynchronisation dropped, for the link's diagnostics.
struct RxDropped {
    std::array<std::uint8_t, RxBufferSize> bytes{};
    int count = 0;
    // The candidate was examined as a frame at one of its lengths and failed (a check byte, or a poll
    // frame's byte 2); otherwise its type byte was unknown or it had grown too long.
    bool badFrame = false;
};

// The same, and on a resynchronisation `dropped` (when not null) tells what was dropped. Filled only
// then: the bytes that pass cost nothing more.
RxEvent receiveFrameByte(std::array<std::uint8_t, RxBufferSize>& rxBuffer, int& rxCount, std::uint8_t byte,
                         int deviceVariant, RxDropped* dropped);

// --- Builders ------------------------------------------------------------------------------------

// The configurator's answers.
LinkFrame buildPollAnswer(int variant);
// `image` supplies the first L bytes; `keyOperation` is the byte sent, not the KeyOp state.
LinkFrame buildDataAnswer(int variant, std::uint8_t imageFlag, const LinkImage& image,
                          std::uint8_t keyOperation);

// The panel's frames (the simulator, the tests). A data frame carries `imageLength` image bytes and
// `tag`, which real panels keep consistent and tests deliberately do not.
LinkFrame buildPollFrame();
LinkFrame buildDataFrame(int imageLength, std::uint8_t imageFlag, std::uint8_t tag, const LinkImage& image,
                         std::uint8_t keyStatus);
// A real panel of `variant`: its length and its tag.
LinkFrame buildVariantDataFrame(int variant, std::uint8_t imageFlag, const LinkImage& image,
                                std::uint8_t keyStatus);

} // namespace ppkop
