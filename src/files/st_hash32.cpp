#include "files/st_hash32.h"

#include <algorithm>
#include <cstring>

namespace ppkop {

namespace {

Block256 xorBlocks(const Block256& a, const Block256& b) {
    Block256 r;
    for (std::size_t i = 0; i < r.size(); ++i) {
        r[i] = a[i] ^ b[i];
    }
    return r;
}

// A: drop the lowest 64-bit piece and put y1 XOR y2 on top.
Block256 transformA(const Block256& y) {
    Block256 r;
    std::copy(y.begin() + 8, y.end(), r.begin());
    for (std::size_t i = 0; i < 8; ++i) {
        r[24 + i] = y[i] ^ y[8 + i];
    }
    return r;
}

// P: byte k of the result is byte 8 (k mod 4) + k div 4.
Block256 transformP(const Block256& y) {
    Block256 r;
    for (std::size_t k = 0; k < r.size(); ++k) {
        r[k] = y[8 * (k % 4) + k / 4];
    }
    return r;
}

// psi^n: the 16-bit words run through a linear feedback register. Extending the word sequence by n
// feedback words and keeping the last sixteen applies psi n times without ever working in place.
Block256 psi(const Block256& y, std::size_t n) {
    std::array<std::uint16_t, 16 + 64> w{};
    for (std::size_t i = 0; i < 16; ++i) {
        w[i] = static_cast<std::uint16_t>(y[2 * i] | y[2 * i + 1] << 8);
    }
    for (std::size_t k = 0; k < n; ++k) {
        w[k + 16] = w[k] ^ w[k + 1] ^ w[k + 2] ^ w[k + 3] ^ w[k + 12] ^ w[k + 15];
    }
    Block256 r;
    for (std::size_t i = 0; i < 16; ++i) {
        r[2 * i] = static_cast<std::uint8_t>(w[n + i]);
        r[2 * i + 1] = static_cast<std::uint8_t>(w[n + i] >> 8);
    }
    return r;
}

// Sum = (Sum + M) mod 2^256, byte 0 upwards with the carry.
void addBlock(Block256& sum, const Block256& m) {
    unsigned carry = 0;
    for (std::size_t i = 0; i < sum.size(); ++i) {
        const unsigned s = sum[i] + m[i] + carry;
        sum[i] = static_cast<std::uint8_t>(s);
        carry = s >> 8;
    }
}

// The bit counter is added to in its low 32-bit word only; inputs are short enough never to carry out.
void addBits(Block256& count, std::uint32_t bits) {
    std::uint32_t low = std::uint32_t{count[0]} | std::uint32_t{count[1]} << 8 |
                        std::uint32_t{count[2]} << 16 | std::uint32_t{count[3]} << 24;
    low += bits;
    for (std::size_t i = 0; i < 4; ++i) {
        count[i] = static_cast<std::uint8_t>(low >> (8 * i));
    }
}

} // namespace

Block256 stHash32::HashStep(const Block256& H, const Block256& M) {
    Block256 u = H;
    Block256 v = M;
    Block256 s;
    for (std::size_t j = 0; j < 4; ++j) {
        if (j > 0) {
            u = transformA(u);
            if (j == 2) {
                u = xorBlocks(u, C3);
            }
            v = transformA(transformA(v));
        }
        cipher_.loadKey(transformP(xorBlocks(u, v)));
        cipher_.EncryptBlock(H.data() + 8 * j, s.data() + 8 * j);
    }
    cipher_.loadKey(DefaultKey);
    s = psi(s, 12);
    return psi(xorBlocks(H, psi(xorBlocks(M, s), 1)), 61);
}

bool stHash32::ComputeDigest(const std::uint8_t* data, std::int32_t length, std::uint8_t* digest) {
    if (data == nullptr || digest == nullptr || length < 0 || length > MaxDigestInput) {
        return false;
    }
    Block256 h{};
    Block256 sum{};
    Block256 bits{};
    Block256 m;
    std::size_t pos = 0;
    const auto total = static_cast<std::size_t>(length);
    // A last block of exactly 32 bytes is the final block: no empty block follows it.
    while (total - pos > m.size()) {
        std::memcpy(m.data(), data + pos, m.size());
        h = HashStep(h, m);
        addBits(bits, 8 * m.size());
        addBlock(sum, m);
        pos += m.size();
    }
    // The rest, 0 to 32 bytes, padded with zeros; an empty input still hashes one all-zero block.
    const std::size_t rest = total - pos;
    m.fill(0);
    if (rest > 0) {
        std::memcpy(m.data(), data + pos, rest);
    }
    addBits(bits, static_cast<std::uint32_t>(8 * rest));
    addBlock(sum, m);
    h = HashStep(h, m);
    h = HashStep(h, bits);
    h = HashStep(h, sum);
    std::memcpy(digest, h.data(), h.size());
    return true;
}

bool ComputeDigest(const std::uint8_t* data, std::int32_t length, std::uint8_t* digest) {
    return stHash32().ComputeDigest(data, length, digest);
}

} // namespace ppkop
