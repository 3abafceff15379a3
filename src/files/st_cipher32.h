#pragma once

#include <array>
#include <bit>
#include <cstdint>

// The block cipher under the file digest: 32 rounds of the GOST 28147-89 Feistel network in simple
// substitution mode. Every multi-byte value is little-endian: subkey K[j] is key bytes 4j to 4j+3, and a
// block holds N1 in bytes 0-3 and N2 in bytes 4-7.
namespace ppkop {

// Eight rows of sixteen 4-bit entries, row r in bytes 16r to 16r+15. Row i substitutes 4-bit group i of
// the round value, group 0 being the least significant. Only the low four bits of an entry count.
using SubstitutionBox = std::array<std::uint8_t, 128>;
using CipherKey256 = std::array<std::uint8_t, 32>;
using CipherBlock = std::array<std::uint8_t, 8>;

// The program's own table. Every parameter file ever saved carries a digest made with it, so it must never
// change: a build with another table refuses all existing files.
//
// How it was chosen (once): SplitMix64 seeded with 0x2B992DDFA23249D6; for each row in order, start from
// 0, 1, ... 15 and shuffle with Fisher-Yates from the last position down, swapping position i (15 down to
// 1) with position (next output mod (i + 1)). The test of the digest re-derives it this way.
inline constexpr SubstitutionBox DigestSBox = {
    15, 7,  10, 8,  0,  9,  4,  13, 12, 1,  6,  11, 14, 3,  5,  2,  //
    13, 4,  0,  6,  3,  10, 2,  15, 14, 8,  11, 1,  5,  7,  12, 9,  //
    14, 7,  4,  9,  15, 0,  10, 3,  8,  12, 1,  2,  6,  11, 5,  13, //
    1,  8,  11, 10, 13, 0,  3,  12, 14, 2,  15, 7,  6,  4,  9,  5,  //
    10, 9,  5,  14, 15, 4,  6,  13, 2,  11, 12, 0,  8,  1,  3,  7,  //
    12, 13, 0,  3,  2,  10, 6,  7,  11, 14, 5,  1,  4,  15, 8,  9,  //
    13, 12, 3,  2,  14, 1,  4,  0,  7,  15, 10, 6,  11, 5,  8,  9,  //
    1,  7,  11, 5,  3,  2,  4,  6,  8,  14, 12, 13, 9,  0,  15, 10, //
};

// The key the cipher holds between digest steps. Every encryption of a digest runs under a key generated
// from the data, so no digest depends on this value; it only keeps the cipher from ever running under
// leftovers of the previous step. (The next four SplitMix64 outputs after the table, little-endian.)
inline constexpr CipherKey256 DefaultKey = {
    0x05, 0x64, 0x95, 0x95, 0x67, 0x42, 0x6F, 0xD5, 0x8C, 0xDC, 0x3B, 0x6A, 0xA5, 0xC9, 0x9F, 0x80,
    0x08, 0x24, 0x2E, 0x6E, 0x3D, 0xB2, 0xF9, 0x21, 0x5A, 0x9E, 0x8B, 0x20, 0x7B, 0x41, 0x94, 0x3D,
};

// Subkey used in each of the 32 rounds: 0..7 three times, then 7..0.
inline constexpr std::array<std::uint8_t, 32> KeyOrder = [] {
    std::array<std::uint8_t, 32> order{};
    for (std::size_t r = 0; r < 24; ++r) {
        order[r] = static_cast<std::uint8_t>(r % 8);
    }
    for (std::size_t r = 24; r < 32; ++r) {
        order[r] = static_cast<std::uint8_t>(31 - r);
    }
    return order;
}();

// A substitution box widened to four byte tables, so that a round substitutes a byte with one look-up:
// entry x of table t is row 2t+1 at the high nibble of x, shifted up, over row 2t at its low nibble.
//
// The round tables go one step further for speed: entry x of round table t is byte table t at x, moved to
// byte t of a 32-bit word and rotated left by 11, so that the substitution and the rotation of a round
// are four look-ups XOR-ed together. (Each table fills its own byte before the rotation, so XOR is the
// same as OR-ing the bytes and rotating the word.) Always built by expandSBox.
struct ExpandedSBox {
    std::array<std::array<std::uint8_t, 256>, 4> table{};
    std::array<std::array<std::uint32_t, 256>, 4> round{};
};

constexpr ExpandedSBox expandSBox(const SubstitutionBox& box) {
    ExpandedSBox expanded;
    for (std::size_t t = 0; t < 4; ++t) {
        for (std::size_t x = 0; x < 256; ++x) {
            const unsigned low = box[16 * (2 * t) + (x & 15)] & 15u;
            const unsigned high = box[16 * (2 * t + 1) + (x >> 4)] & 15u;
            expanded.table[t][x] = static_cast<std::uint8_t>(high << 4 | low);
            expanded.round[t][x] = std::rotl(std::uint32_t{expanded.table[t][x]} << (8 * t), 11);
        }
    }
    return expanded;
}

// Built once, at compile time, and shared read-only by every digest.
inline constexpr ExpandedSBox DigestTables = expandSBox(DigestSBox);

// The eight 32-bit subkeys of a key, K[0] first.
using Subkeys = std::array<std::uint32_t, 8>;

// One cipher: the substitution tables it was made with and the key it currently holds. A digest owns one
// for its duration, so digests never share a key and can run anywhere.
class stCipher32 {
public:
    explicit stCipher32(const ExpandedSBox& tables = DigestTables);

    void loadKey(const CipherKey256& key);
    CipherKey256 CipherKey() const;

    // Encrypts one block under the key held. `in` and `out` may be the same block.
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    CipherBlock EncryptBlock(const CipherBlock& in) const;
    // The same on the block read as a little-endian 64-bit word: N1 in the low half, N2 in the high half.
    std::uint64_t EncryptBlock(std::uint64_t in) const;

    // Encrypts four blocks, block j under keys[j], and leaves the key held as it was. Each round of a
    // block waits for the table look-ups of the round before; four independent blocks run their rounds
    // side by side, so the processor overlaps their look-ups. This is how the digest encrypts.
    std::array<std::uint64_t, 4> EncryptBlocks(const std::array<Subkeys, 4>& keys,
                                               const std::array<std::uint64_t, 4>& in) const;

private:
    const ExpandedSBox* tables_;
    Subkeys subkeys_{};
};

} // namespace ppkop
