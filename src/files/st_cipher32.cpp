#include "files/st_cipher32.h"

#include <bit>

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

} // namespace

stCipher32::stCipher32(const ExpandedSBox& tables) : tables_(&tables) {
    loadKey(DefaultKey);
}

void stCipher32::loadKey(const CipherKey256& key) {
    key_ = key;
    for (std::size_t j = 0; j < subkeys_.size(); ++j) {
        subkeys_[j] = loadLe32(key.data() + 4 * j);
    }
}

std::uint32_t stCipher32::substitute(std::uint32_t x) const {
    const auto& t = tables_->table;
    return std::uint32_t{t[0][x & 0xFF]} | std::uint32_t{t[1][(x >> 8) & 0xFF]} << 8 |
           std::uint32_t{t[2][(x >> 16) & 0xFF]} << 16 | std::uint32_t{t[3][x >> 24]} << 24;
}

void stCipher32::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
    std::uint32_t n1 = loadLe32(in);
    std::uint32_t n2 = loadLe32(in + 4);
    for (std::size_t r = 0; r < 31; ++r) {
        const std::uint32_t x = std::rotl(substitute(n1 + subkeys_[KeyOrder[r]]), 11) ^ n2;
        n2 = n1;
        n1 = x;
    }
    // The last round leaves N1 in place and writes its result to N2.
    n2 ^= std::rotl(substitute(n1 + subkeys_[KeyOrder[31]]), 11);
    storeLe32(n1, out);
    storeLe32(n2, out + 4);
}

CipherBlock stCipher32::EncryptBlock(const CipherBlock& in) const {
    CipherBlock out;
    EncryptBlock(in.data(), out.data());
    return out;
}

} // namespace ppkop
