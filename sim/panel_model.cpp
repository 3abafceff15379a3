#include "sim/panel_model.h"

#include <algorithm>

namespace ppkop::sim {

namespace {
constexpr std::uint8_t CommandBits = 0xC0;
constexpr std::uint8_t EnrolCommand = 0x80;
constexpr std::uint8_t EraseCommand = 0x40;
constexpr std::uint8_t PositionBits = 0x3F;

// The key positions after `command` (0 for none) has been carried out, from `keys`. The command names
// position s as s + 1.
std::uint64_t afterKeyCommand(std::uint64_t keys, std::uint8_t command) {
    const int position = (command & PositionBits) - 1;
    if (position < 0) {
        return keys;
    }
    const std::uint64_t bit = std::uint64_t{1} << position;
    return (command & CommandBits) == EnrolCommand ? keys | bit : keys & ~bit;
}
} // namespace

void PanelModel::setVariant(int variant, VariantChange change) {
    const int previousLength = VariantImageLength[static_cast<std::size_t>(variant_)];
    variant_ = variant == 0 ? 0 : 1;
    const bool changed = VariantImageLength[static_cast<std::size_t>(variant_)] != previousLength;
    oldLength_ = changed && change == VariantChange::OldLengthFirst ? previousLength : 0;
}

LinkFrame PanelModel::dataFrame(std::int64_t nowNs) const {
    if (oldLength_ != 0) {
        return buildDataFrame(oldLength_, 0, VariantTag[static_cast<std::size_t>(variant_)], image_,
                              keyStatus(nowNs));
    }
    return buildVariantDataFrame(variant_, 0, image_, keyStatus(nowNs));
}

void PanelModel::takeDataAnswer(const std::uint8_t* answer, int size, std::int64_t nowNs) {
    const int l = VariantImageLength[static_cast<std::size_t>(variant_)];
    if (size != l + 6 || answer[1] != DataAnswerType) {
        return; // not an answer this firmware understands
    }
    const std::uint8_t flag = answer[2];
    const std::uint8_t key = answer[3 + l];
    keys_ = keys(nowNs); // whatever the answer changes, the command in force until now is settled
    if (flag == 0 && key == 0) {
        if (!refuseWrites_) {
            // The configurator repeats a write's image in every answer until the panel reports it back:
            // the answers of one run carrying the same image are one write.
            const bool sameWrite = writeRun_ && std::equal(answer + 3, answer + 3 + l, image_.begin());
            // With six bytes exchanged the seventh stays as it was.
            std::copy(answer + 3, answer + 3 + l, image_.begin());
            if (!sameWrite) {
                ++imagesWritten_;
            }
            writeRun_ = true;
        }
        keyCommand_ = 0;
        return;
    }
    writeRun_ = false;
    const std::uint8_t command = key & CommandBits;
    if (command == EnrolCommand || command == EraseCommand) {
        if (key != keyCommand_) {
            keyCommand_ = key;
            keyDoneAtNs_ = nowNs + keyDelayNs_;
            ++keyCommandsTaken_;
        }
    } else {
        keyCommand_ = 0;
    }
}

std::uint64_t PanelModel::keys(std::int64_t nowNs) const {
    return keyStatus(nowNs) == 0 ? keys_ : afterKeyCommand(keys_, keyCommand_);
}

std::uint8_t PanelModel::keyStatus(std::int64_t nowNs) const {
    if (keyCommand_ == 0 || nowNs < keyDoneAtNs_) {
        return 0;
    }
    const std::uint8_t done = (keyCommand_ & CommandBits) == EnrolCommand ? 0x40 : 0xC0;
    return static_cast<std::uint8_t>(done | (keyCommand_ & PositionBits));
}

} // namespace ppkop::sim
