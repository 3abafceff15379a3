#pragma once

// Configuration images for tests that try many: the same seed gives the same images.
#include "config/image.h"

#include <cstdint>

inline ppkop::ImageBytes randomImage(std::uint32_t& seed) {
    ppkop::ImageBytes img;
    for (auto& b : img) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return img;
}
