// libFuzzer target for the frame receiver: any byte stream, with the variant switched as the link
// tick switches it. Aborts when the buffer outgrows the longest frame or a reported frame breaks the
// frame rules.
#include "link/link_frames.h"
#include "link/link_tick.h"

#include <cstdlib>

using namespace ppkop;

namespace {

bool valid(const std::uint8_t* f, int n, int variant) {
    if (n == PollFrameLength) {
        return f[0] == 0xFF && f[1] == 0x00 && f[2] == 0x00 && f[3] == 0xFF;
    }
    if (f[0] != 0xFF || f[1] != 0x01 || xorOf(f, n) != 0) {
        return false;
    }
    const int ours = dataFrameLength(variant);
    const int theirs = dataFrameLength(otherVariant(variant));
    return n == ours || (f[3] == VariantTag[static_cast<std::size_t>(otherVariant(variant))] && n == theirs);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::array<std::uint8_t, RxBufferSize> buf{};
    int count = 0;
    int variant = data[0] & 1; // the first byte picks the starting variant
    for (std::size_t i = 1; i < size; ++i) {
        const RxEvent e = receiveFrameByte(buf, count, data[i], variant);
        if (count < 0 || count > MaxFrameLength) {
            std::abort();
        }
        if (e == RxEvent::PollFrame || e == RxEvent::DataFrame) {
            if (!valid(buf.data(), count, variant) ||
                (e == RxEvent::PollFrame) != (count == PollFrameLength)) {
                std::abort();
            }
            if (e == RxEvent::DataFrame &&
                classifyDataFrame(buf[2], buf[3], variant) == DataFrameAction::SwitchVariant) {
                variant = otherVariant(variant);
            }
            count = 0;
        }
    }
    return 0;
}
