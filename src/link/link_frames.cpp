#include "link/link_frames.h"

#include <algorithm>

namespace ppkop {

namespace {

// Drops the first byte, then every byte up to the next 0xFF: only 0xFF can start a candidate. The
// bytes kept are examined when the next byte arrives, not now.
void resynchronise(std::array<std::uint8_t, RxBufferSize>& buf, int& count, RxDropped* dropped,
                   bool badFrame) {
    const int before = count;
    if (dropped) {
        std::copy(buf.begin(), buf.begin() + count, dropped->bytes.begin());
        dropped->badFrame = badFrame;
    }
    do {
        std::copy(buf.begin() + 1, buf.begin() + count, buf.begin());
        --count;
    } while (count > 0 && buf[0] != FrameStart);
    if (dropped) {
        dropped->count = before - count;
    }
}

bool isVariant(int v) {
    return v == 0 || v == 1;
}

// The lengths at which a data candidate with tag byte `tag` is examined, in order; 0 ends the list.
std::array<int, 2> dataCuts(std::uint8_t tag, int variant) {
    if (tag != VariantTag[static_cast<std::size_t>(otherVariant(variant))]) {
        return {dataFrameLength(variant), 0};
    }
    // A panel that has changed firmware: its frames may already be of the new length, or still of the
    // old one with the new tag. Both lengths are tried, the shorter first, since the longer candidate
    // only exists once the shorter has been passed.
    const int a = dataFrameLength(0);
    const int b = dataFrameLength(1);
    return {std::min(a, b), std::max(a, b)};
}

} // namespace

bool LinkFrame::operator==(const LinkFrame& other) const {
    return size == other.size && std::equal(bytes.begin(), bytes.begin() + size, other.bytes.begin());
}

std::uint8_t xorOf(const std::uint8_t* bytes, int size, std::uint8_t seed) {
    for (int i = 0; i < size; ++i) {
        seed ^= bytes[i];
    }
    return seed;
}

RxEvent receiveFrameByte(std::array<std::uint8_t, RxBufferSize>& rxBuffer, int& rxCount, std::uint8_t byte,
                         int deviceVariant) {
    return receiveFrameByte(rxBuffer, rxCount, byte, deviceVariant, nullptr);
}

RxEvent receiveFrameByte(std::array<std::uint8_t, RxBufferSize>& rxBuffer, int& rxCount, std::uint8_t byte,
                         int deviceVariant, RxDropped* dropped) {
    if (rxCount < 0 || rxCount >= RxBufferSize) {
        // Only a caller that wrote into the state itself gets here; start afresh rather than write
        // past the buffer.
        rxCount = 0;
    }
    if (!isVariant(deviceVariant)) {
        deviceVariant = 1;
    }
    rxBuffer[static_cast<std::size_t>(rxCount)] = byte;
    if (rxCount == 0 && byte != FrameStart) {
        return RxEvent::NeedMore;
    }
    ++rxCount;
    if (rxCount <= 2) {
        return RxEvent::NeedMore;
    }

    switch (rxBuffer[1]) {
    case PollType:
        if (rxCount < PollFrameLength) {
            return RxEvent::NeedMore;
        }
        if (rxCount == PollFrameLength && rxBuffer[2] == 0 && xorOf(rxBuffer.data(), PollFrameLength) == 0) {
            return RxEvent::PollFrame;
        }
        // A bad poll frame, or one left longer than a poll frame by an earlier resynchronisation.
        resynchronise(rxBuffer, rxCount, dropped, rxCount == PollFrameLength);
        return RxEvent::Resynchronised;

    case DataType: {
        if (rxCount < 4) {
            return RxEvent::NeedMore; // the tag decides the length
        }
        const std::array<int, 2> cuts = dataCuts(rxBuffer[3], deviceVariant);
        const int last = cuts[1] != 0 ? cuts[1] : cuts[0];
        for (const int cut : cuts) {
            if (cut != 0 && rxCount == cut) {
                if (xorOf(rxBuffer.data(), cut) == 0) {
                    return RxEvent::DataFrame;
                }
                if (cut != last) {
                    return RxEvent::NeedMore; // one more byte may make it a frame of our length
                }
                resynchronise(rxBuffer, rxCount, dropped, true);
                return RxEvent::Resynchronised;
            }
        }
        if (rxCount > last) {
            resynchronise(rxBuffer, rxCount, dropped, false);
            return RxEvent::Resynchronised;
        }
        return RxEvent::NeedMore;
    }

    default:
        resynchronise(rxBuffer, rxCount, dropped, false);
        return RxEvent::Resynchronised;
    }
}

LinkFrame buildPollAnswer(int variant) {
    const auto n = static_cast<std::uint8_t>(VariantImageLength[static_cast<std::size_t>(variant)] + 2);
    LinkFrame f;
    f.bytes = {FrameStart, PollAnswerType, n, n};
    f.bytes[4] = xorOf(f.data(), 4);
    f.size = PollAnswerLength;
    return f;
}

LinkFrame buildDataAnswer(int variant, std::uint8_t imageFlag, const LinkImage& image,
                          std::uint8_t keyOperation) {
    const int l = VariantImageLength[static_cast<std::size_t>(variant)];
    LinkFrame f;
    f.bytes[0] = FrameStart;
    f.bytes[1] = DataAnswerType;
    f.bytes[2] = imageFlag;
    std::copy(image.begin(), image.begin() + l, f.bytes.begin() + 3);
    f.bytes[static_cast<std::size_t>(3 + l)] = keyOperation;
    // Check A covers the image and the key-operation byte, starting from FF; check B the whole answer.
    f.bytes[static_cast<std::size_t>(4 + l)] = xorOf(f.data() + 3, l + 1, 0xFF);
    f.bytes[static_cast<std::size_t>(5 + l)] = xorOf(f.data(), 5 + l);
    f.size = l + 6;
    return f;
}

LinkFrame buildPollFrame() {
    LinkFrame f;
    f.bytes = {FrameStart, PollType, 0x00};
    f.bytes[3] = xorOf(f.data(), 3);
    f.size = PollFrameLength;
    return f;
}

LinkFrame buildDataFrame(int imageLength, std::uint8_t imageFlag, std::uint8_t tag, const LinkImage& image,
                         std::uint8_t keyStatus) {
    const int l = std::clamp(imageLength, 0, 7);
    LinkFrame f;
    f.bytes[0] = FrameStart;
    f.bytes[1] = DataType;
    f.bytes[2] = imageFlag;
    f.bytes[3] = tag;
    std::copy(image.begin(), image.begin() + l, f.bytes.begin() + 4);
    f.bytes[static_cast<std::size_t>(4 + l)] = keyStatus;
    f.bytes[static_cast<std::size_t>(5 + l)] = xorOf(f.data(), 5 + l);
    f.size = l + 6;
    return f;
}

LinkFrame buildVariantDataFrame(int variant, std::uint8_t imageFlag, const LinkImage& image,
                                std::uint8_t keyStatus) {
    const auto v = static_cast<std::size_t>(variant);
    return buildDataFrame(VariantImageLength[v], imageFlag, VariantTag[v], image, keyStatus);
}

} // namespace ppkop
