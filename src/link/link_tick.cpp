/*
 * Stateless decisions for the link: the caller owns the watchdog flag, tick counter and current
 * variant, passes them in and acts on the result.
 */
#include "link/link_tick.h"

namespace ppkop {

bool countLinkWatchTick(bool& linkWatch, int& linkWatchTicks) {
    if (!linkWatch) {
        return false;
    }
    ++linkWatchTicks;
    if (linkWatchTicks <= LinkWatchLimit) {
        return false;
    }
    // The count stays at 101, so re-arming without zeroing it would fire on the very next tick.
    linkWatch = false;
    return true;
}

LinkState linkState(bool portOpen, bool portHungUp, int ticksSinceFrame) {
    if (!portOpen) {
        return LinkState::PortClosed;
    }
    if (portHungUp) {
        return LinkState::PortGone;
    }
    return ticksSinceFrame <= PanelSilenceTicks ? LinkState::PanelAnswering : LinkState::WaitingForPanel;
}

DataFrameAction classifyDataFrame(std::uint8_t imageFlag, std::uint8_t tag, int deviceVariant) {
    // Tested before the tag, so a flagged frame can never switch the variant.
    if (imageFlag != 0) {
        return DataFrameAction::AnswerOnly;
    }
    if (tag == VariantTag[static_cast<std::size_t>(deviceVariant)]) {
        return DataFrameAction::Accept;
    }
    if (tag == VariantTag[static_cast<std::size_t>(otherVariant(deviceVariant))]) {
        return DataFrameAction::SwitchVariant;
    }
    return DataFrameAction::AnswerOnly;
}

std::uint8_t keyOperationByte(std::uint8_t keyOp) {
    // 1 goes out as 2; 255 would wrap to 0 and read as no operation.
    return keyOp == 0 ? std::uint8_t(0) : static_cast<std::uint8_t>(keyOp + 1);
}

LinkFrame buildLinkDataAnswer(int deviceVariant, bool writePending, std::uint8_t keyOp,
                              const LinkImage& pendingImage) {
    // One condition picks both flag and image, so they cannot disagree.
    const bool carriesImage = writePending || keyOp != 0;
    return buildDataAnswer(deviceVariant, carriesImage ? 0 : 1, carriesImage ? pendingImage : LinkImage{},
                           keyOperationByte(keyOp));
}

} // namespace ppkop
