#include "files/st_cipher32.h"

#include <utility>

namespace ppkop {

namespace {

std::uint32_t loadLe32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

void storeLe32(std::uint32_t v, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The 32 rounds on N blocks side by side, block i under keys[i]; a block is N1 in its low half and N2 in
// its high half. The lanes are spelt out by a fold over 0..N-1, so every round is straight code for all of
// them and the rounds of different blocks can overlap.
template <std::size_t N>
std::array<std::uint64_t, N> encryptSideBySide(const ExpandedSBox& tables,
                                               const std::array<const Subkeys*, N>& keys,
                                               const std::array<std::uint64_t, N>& in) {
    const auto& t = tables.round;
    // One round's substitution and rotation by 11: a look-up per byte of the round value.
    auto f = [&t](std::uint32_t x) {
        return t[0][x & 0xFF] ^ t[1][(x >> 8) & 0xFF] ^ t[2][(x >> 16) & 0xFF] ^ t[3][x >> 24];
    };
    std::array<std::uint32_t, N> n1;
    std::array<std::uint32_t, N> n2;
    std::array<std::uint64_t, N> out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((n1[I] = static_cast<std::uint32_t>(in[I]), n2[I] = static_cast<std::uint32_t>(in[I] >> 32)), ...);
        // Two rounds at a time, with the halves taking turns instead of being swapped after every
        // round: the odd round writes its result over N2, the even one over N1.
        for (std::size_t r = 0; r < KeyOrder.size(); r += 2) {
            ((n2[I] ^= f(n1[I] + (*keys[I])[KeyOrder[r]])), ...);
            ((n1[I] ^= f(n2[I] + (*keys[I])[KeyOrder[r + 1]])), ...);
        }
        // After the 32nd round the halves would be swapped once more; the last round does not swap, so
        // the block leaves with the two turned round.
        ((out[I] = std::uint64_t{n2[I]} | std::uint64_t{n1[I]} << 32), ...);
    }
    (std::make_index_sequence<N>{});
    return out;
}

} // namespace

stCipher32::stCipher32(const ExpandedSBox& tables) : tables_(&tables) {
    loadKey(DefaultKey);
}

void stCipher32::loadKey(const CipherKey256& key) {
    for (std::size_t j = 0; j < subkeys_.size(); ++j) {
        subkeys_[j] = loadLe32(key.data() + 4 * j);
    }
}

CipherKey256 stCipher32::CipherKey() const {
    CipherKey256 key;
    for (std::size_t j = 0; j < subkeys_.size(); ++j) {
        storeLe32(subkeys_[j], key.data() + 4 * j);
    }
    return key;
}

std::uint64_t stCipher32::EncryptBlock(std::uint64_t in) const {
    return encryptSideBySide<1>(*tables_, {&subkeys_}, {in})[0];
}

std::array<std::uint64_t, 4> stCipher32::EncryptBlocks(const std::array<Subkeys, 4>& keys,
                                                       const std::array<std::uint64_t, 4>& in) const {
    return encryptSideBySide<4>(*tables_, {&keys[0], &keys[1], &keys[2], &keys[3]}, in);
}

void stCipher32::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
    const std::uint64_t block = std::uint64_t{loadLe32(in)} | std::uint64_t{loadLe32(in + 4)} << 32;
    const std::uint64_t result = EncryptBlock(block);
    storeLe32(static_cast<std::uint32_t>(result), out);
    storeLe32(static_cast<std::uint32_t>(result >> 32), out + 4);
}

CipherBlock stCipher32::EncryptBlock(const CipherBlock& in) const {
    CipherBlock out;
    EncryptBlock(in.data(), out.data());
    return out;
}

} // namespace ppkop
