#pragma once

#include "files/st_cipher32.h"

#include <array>
#include <cstdint>

// The file digest: a 256-bit hash with the structure of GOST R 34.11-94 (zero initial value, step function
// over the block cipher, bit counter and control sum in three final steps), run with a chosen
// substitution box. A 256-bit value is 32 bytes, byte 0 the least significant.
namespace ppkop {

using Block256 = std::array<std::uint8_t, 32>;
// The same value as four 64-bit pieces, y1 (bytes 0-7, little-endian) first: the form the digest works in.
using Words256 = std::array<std::uint64_t, 4>;

// Longest input a digest accepts. The bit counter is kept in 32 bits, which this bound keeps exact.
inline constexpr std::int32_t MaxDigestInput = 32768;

// The standard's constant C3, written there most significant byte first as
// ff00ffff 000000ff ff0000ff 00ffff00 00ff00ff 00ff00ff ff00ff00 ff00ff00; held here byte 0 first.
inline constexpr Block256 C3 = {
    0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
    0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF,
};

// One digest computation with its own cipher; the hash state lives only inside ComputeDigest.
class stHash32 {
public:
    explicit stHash32(const ExpandedSBox& tables = DigestTables) : cipher_(tables) {}

    // The step function: the new hash value from hash value H and message block M.
    Block256 HashStep(const Block256& H, const Block256& M);

    // Writes the 32-byte digest of `length` bytes at `data` to `digest` and returns true. Returns false
    // and writes nothing when `data` or `digest` is null or `length` is outside 0..MaxDigestInput.
    bool ComputeDigest(const std::uint8_t* data, std::int32_t length, std::uint8_t* digest);

private:
    Words256 step(const Words256& H, const Words256& M);

    stCipher32 cipher_;
};

// The digest of parameter files: ComputeDigest with DigestSBox.
bool ComputeDigest(const std::uint8_t* data, std::int32_t length, std::uint8_t* digest);

} // namespace ppkop
