#include "files/st_hash32.h"

#include <cstring>

namespace ppkop {

namespace {

// The digest works on 64-bit pieces; these read and write them little-endian whatever the machine.
constexpr std::uint64_t loadLe64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        v |= std::uint64_t{p[i]} << (8 * i);
    }
    return v;
}

void storeLe64(std::uint64_t v, std::uint8_t* p) {
    for (std::size_t i = 0; i < 8; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

constexpr Words256 toWords(const std::uint8_t* bytes) {
    return {loadLe64(bytes), loadLe64(bytes + 8), loadLe64(bytes + 16), loadLe64(bytes + 24)};
}

Block256 toBytes(const Words256& w) {
    Block256 b;
    for (std::size_t i = 0; i < w.size(); ++i) {
        storeLe64(w[i], b.data() + 8 * i);
    }
    return b;
}

constexpr Words256 C3Words = toWords(C3.data());

Words256 operator^(const Words256& a, const Words256& b) {
    return {a[0] ^ b[0], a[1] ^ b[1], a[2] ^ b[2], a[3] ^ b[3]};
}

// A: drop the lowest 64-bit piece and put y1 XOR y2 on top.
Words256 transformA(const Words256& y) {
    return {y[1], y[2], y[3], y[0] ^ y[1]};
}

// P: byte k of the result is byte 8 (k mod 4) + k div 4. Read as a cipher key, subkey K[i] (result bytes
// 4i to 4i+3) is byte i of each of the four pieces, y1 lowest: a transpose of 4 x 8 bytes, done here in
// two interleaving passes on whole words instead of byte by byte.
Subkeys transformP(const Words256& y) {
    constexpr std::uint64_t evenBytes = 0x00FF00FF00FF00FFu;
    constexpr std::uint64_t evenPairs = 0x0000FFFF0000FFFFu;
    // Pass 1: the bytes of y1 and y2 (and of y3 and y4) paired up. 16-bit lane n of `even12` is byte 2n
    // of y1 under byte 2n of y2; `odd12` holds the odd bytes 2n+1 the same way.
    const std::uint64_t even12 = (y[0] & evenBytes) | (y[1] & evenBytes) << 8;
    const std::uint64_t odd12 = (y[0] >> 8 & evenBytes) | (y[1] & ~evenBytes);
    const std::uint64_t even34 = (y[2] & evenBytes) | (y[3] & evenBytes) << 8;
    const std::uint64_t odd34 = (y[2] >> 8 & evenBytes) | (y[3] & ~evenBytes);
    // Pass 2: a pair of y1, y2 under the pair of y3, y4 from the same byte is a whole subkey, two to a
    // word. `k04` holds K[0] and K[4] (bytes 0 and 4: the even lanes of the even pairs), `k26` K[2] and
    // K[6] (their odd lanes), and `k15`, `k37` the same from the odd pairs.
    const std::uint64_t k04 = (even12 & evenPairs) | (even34 & evenPairs) << 16;
    const std::uint64_t k26 = (even12 >> 16 & evenPairs) | (even34 & ~evenPairs);
    const std::uint64_t k15 = (odd12 & evenPairs) | (odd34 & evenPairs) << 16;
    const std::uint64_t k37 = (odd12 >> 16 & evenPairs) | (odd34 & ~evenPairs);
    auto low = [](std::uint64_t v) { return static_cast<std::uint32_t>(v); };
    auto high = [](std::uint64_t v) { return static_cast<std::uint32_t>(v >> 32); };
    return {low(k04), low(k15), low(k26), low(k37), high(k04), high(k15), high(k26), high(k37)};
}

// psi once: the sixteen 16-bit words move down one place (w0 drops out) and the feedback word
// w0 ^ w1 ^ w2 ^ w3 ^ w12 ^ w15 enters as w15. The four words of a piece are its 16-bit lanes.
Words256 psi1(const Words256& y) {
    const std::uint64_t feedback = (y[0] ^ y[0] >> 16 ^ y[0] >> 32 ^ y[0] >> 48 ^ y[3] ^ y[3] >> 48) & 0xFFFF;
    return {y[0] >> 16 | y[1] << 48, y[1] >> 16 | y[2] << 48, y[2] >> 16 | y[3] << 48,
            y[3] >> 16 | feedback << 48};
}

// psi four times: the pieces move down one place and the four feedback words w16 to w19 make the top one.
// Feedback word 16 + i is w[i] ^ w[i+1] ^ w[i+2] ^ w[i+3] ^ w[i+12] ^ w[i+15]; all but the last term are
// at hand for the four lanes at once. The last is w15 for lane 0 and the feedback word just before for the
// others, so a running XOR across the lanes finishes them.
Words256 psi4(const Words256& y) {
    std::uint64_t t = y[0] ^ (y[0] >> 16 | y[1] << 48) ^ (y[0] >> 32 | y[1] << 32) ^
                      (y[0] >> 48 | y[1] << 16) ^ y[3] ^ y[3] >> 48;
    t ^= t << 16;
    t ^= t << 32;
    return {y[1], y[2], y[3], t};
}

// psi^n. Each application makes a new value, so psi never works in place.
template <unsigned n> Words256 psi(Words256 y) {
    for (unsigned i = 0; i < n / 4; ++i) {
        y = psi4(y);
    }
    for (unsigned i = 0; i < n % 4; ++i) {
        y = psi1(y);
    }
    return y;
}

// Sum = (Sum + M) mod 2^256, piece y1 upwards with the carry.
void addBlock(Words256& sum, const Words256& m) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < sum.size(); ++i) {
        const std::uint64_t withCarry = sum[i] + carry;
        carry = withCarry < carry ? 1 : 0;
        sum[i] = withCarry + m[i];
        carry += sum[i] < withCarry ? 1 : 0;
    }
}

// The bit counter is added to in its low 32-bit word only; inputs are short enough never to carry out.
void addBits(Words256& count, std::uint32_t bits) {
    const std::uint32_t low = static_cast<std::uint32_t>(count[0]) + bits;
    count[0] = (count[0] & 0xFFFFFFFF00000000u) | low;
}

} // namespace

Words256 stHash32::step(const Words256& H, const Words256& M) {
    // Keys first: they come from H and M alone, so the four encryptions can then run side by side.
    std::array<Subkeys, 4> keys;
    Words256 u = H;
    Words256 v = M;
    for (std::size_t j = 0; j < 4; ++j) {
        if (j > 0) {
            u = transformA(u);
            if (j == 2) {
                u = u ^ C3Words;
            }
            v = transformA(transformA(v));
        }
        keys[j] = transformP(u ^ v);
    }
    // Piece j of H under key j. The keys go with the blocks and the key the cipher holds is not used, so
    // nothing of one step's keys stays behind for the next.
    Words256 s = cipher_.EncryptBlocks(keys, H);
    s = psi<12>(s);
    return psi<61>(H ^ psi<1>(M ^ s));
}

Block256 stHash32::HashStep(const Block256& H, const Block256& M) {
    return toBytes(step(toWords(H.data()), toWords(M.data())));
}

bool stHash32::ComputeDigest(const std::uint8_t* data, std::int32_t length, std::uint8_t* digest) {
    if (data == nullptr || digest == nullptr || length < 0 || length > MaxDigestInput) {
        return false;
    }
    constexpr std::size_t blockSize = sizeof(Block256);
    Words256 h{};
    Words256 sum{};
    Words256 bits{};
    std::size_t pos = 0;
    const auto total = static_cast<std::size_t>(length);
    // A last block of exactly 32 bytes is the final block: no empty block follows it.
    while (total - pos > blockSize) {
        const Words256 m = toWords(data + pos);
        h = step(h, m);
        addBits(bits, 8 * blockSize);
        addBlock(sum, m);
        pos += blockSize;
    }
    // The rest, 0 to 32 bytes, padded with zeros; an empty input still hashes one all-zero block.
    const std::size_t rest = total - pos;
    Block256 last{};
    if (rest > 0) {
        std::memcpy(last.data(), data + pos, rest);
    }
    const Words256 m = toWords(last.data());
    addBits(bits, static_cast<std::uint32_t>(8 * rest));
    addBlock(sum, m);
    h = step(h, m);
    h = step(h, bits);
    h = step(h, sum);
    const Block256 out = toBytes(h);
    std::memcpy(digest, out.data(), out.size());
    return true;
}

bool ComputeDigest(const std::uint8_t* data, std::int32_t length, std::uint8_t* digest) {
    return stHash32().ComputeDigest(data, length, digest);
}

} // namespace ppkop
