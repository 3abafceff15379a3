#pragma once

#include "link/link_frames.h"

#include <cstdint>

namespace ppkop::sim {

// The factory image a panel leaves the works with.
inline constexpr LinkImage FactoryImage = {0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01};

// What the simulated panel is and does, without the line: its firmware variant, its image, how it
// takes a written image and how it carries out key commands. Times are monotonic nanoseconds.
class PanelModel {
public:
    // How a panel shows a change of firmware variant in its data frames.
    enum class VariantChange {
        NewLength,      // at once: 12 bytes tagged 0x82, or 13 bytes tagged 0x84
        OldLengthFirst, // the first data frame has the new tag but still the old length
    };

    int variant() const { return variant_; }
    void setVariant(int variant, VariantChange change = VariantChange::NewLength);

    const LinkImage& image() const { return image_; }
    void setImage(const LinkImage& image) { image_ = image; }

    // A panel that does not take written images keeps reporting its own.
    bool refusesWrites() const { return refuseWrites_; }
    void setRefuseWrites(bool refuse) { refuseWrites_ = refuse; }

    // How long the panel takes to enrol or erase a key once it is asked to.
    std::int64_t keyDelayNs() const { return keyDelayNs_; }
    void setKeyDelayNs(std::int64_t ns) { keyDelayNs_ = ns; }

    LinkFrame pollFrame() const { return buildPollFrame(); }
    // A data frame reporting the current image and the key status at `nowNs`.
    LinkFrame dataFrame(std::int64_t nowNs) const;
    // A data frame went out on the line: a frame of the old length after a change goes out once.
    void dataFrameSent() { oldLength_ = 0; }

    // Takes a data answer that passed the line checks. An answer with image flag 0 and key-operation
    // byte 0 writes its image; a key-operation byte with a command starts that command (once: the
    // configurator repeats it in every answer until the panel confirms).
    void takeDataAnswer(const std::uint8_t* answer, int size, std::int64_t nowNs);

    // The key status byte at `nowNs`: 0 while idle or busy, then 0x40 (enrolled) or 0xC0 (erased)
    // with the position bits of the command, until the command changes.
    std::uint8_t keyStatus(std::int64_t nowNs) const;

    // Writes stored: one for each run of answers that carries an image, not one for each answer.
    int imagesWritten() const { return imagesWritten_; }
    int keyCommandsTaken() const { return keyCommandsTaken_; }

    // The key positions holding a key at `nowNs`: bit s for position s (0 the master key, 2n-1 and 2n
    // the arming and disarming keys of user n). A command has been carried out once its time has come,
    // whether or not its confirmation has reached anyone; one withdrawn before then has not.
    std::uint64_t keys(std::int64_t nowNs) const;

private:
    int variant_ = 1;
    int oldLength_ = 0; // image bytes of the next data frame while it keeps the old length; 0: own length
    LinkImage image_ = FactoryImage;
    bool refuseWrites_ = false;
    std::int64_t keyDelayNs_ = 500'000'000;
    std::uint8_t keyCommand_ = 0; // the key-operation byte being carried out, 0 for none
    std::int64_t keyDoneAtNs_ = 0;
    std::uint64_t keys_ = 0; // as of the last change of command
    bool writeRun_ = false;  // the last answer taken stored an image
    int imagesWritten_ = 0;
    int keyCommandsTaken_ = 0;
};

} // namespace ppkop::sim
