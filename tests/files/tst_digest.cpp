// The file digest: the cipher and hash structure against the published vectors of GOST R 34.11-94, the
// block structure of short inputs, and the program's own substitution box.
#include "files/st_hash32.h"

#include <QByteArray>
#include <QTest>
#include <cstring>

using namespace ppkop;

namespace {

// The test parameter set of GOST R 34.11-94 (the same box as in the examples of GOST 28147-89; RFC 4357
// id-GostR3411-94-TestParamSet), row 0 substituting the least significant 4-bit group.
constexpr SubstitutionBox PublishedTestSBox = {
    4,  10, 9,  2,  13, 8,  0,  14, 6,  11, 1,  12, 7,  15, 5,  3,  //
    14, 11, 4,  12, 6,  13, 15, 10, 2,  3,  8,  1,  0,  7,  5,  9,  //
    5,  8,  1,  13, 10, 3,  4,  2,  14, 15, 12, 7,  6,  0,  9,  11, //
    7,  13, 10, 1,  0,  8,  9,  15, 14, 4,  6,  12, 11, 2,  5,  3,  //
    6,  12, 7,  1,  5,  15, 13, 8,  4,  10, 9,  14, 0,  3,  11, 2,  //
    4,  11, 10, 0,  7,  2,  1,  13, 3,  6,  8,  5,  9,  12, 15, 14, //
    13, 11, 4,  1,  3,  15, 5,  9,  0,  10, 14, 7,  6,  8,  2,  12, //
    1,  15, 13, 0,  5,  7,  10, 4,  9,  2,  3,  14, 6,  11, 8,  12, //
};
constexpr ExpandedSBox PublishedTestTables = expandSBox(PublishedTestSBox);

QByteArray digestOf(stHash32& hash, const QByteArray& data) {
    Block256 d{};
    const bool ok = hash.ComputeDigest(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                       static_cast<std::int32_t>(data.size()), d.data());
    return ok ? QByteArray(reinterpret_cast<const char*>(d.data()), 32) : QByteArray();
}

Block256 blockAt(const QByteArray& data, qsizetype pos, qsizetype count) {
    Block256 m{};
    std::memcpy(m.data(), data.constData() + pos, static_cast<std::size_t>(count));
    return m;
}

} // namespace

class TestDigest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void publishedVectors_data();
    void publishedVectors();
    void blockStructure_data();
    void blockStructure();
    void sameBytesSameDigest();
    void refusedArgumentsWriteNothing();
    void oneBlockAsInFourSideBySide();
    void digestSBoxIsTheSeededShuffle();
};

void TestDigest::publishedVectors_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("digest"); // byte 0 first
    // The two example messages of GOST R 34.11-94, appendix A.
    QTest::newRow("32 bytes") << QByteArray("This is message, length=32 bytes")
                              << QByteArray(
                                     "B1C466D37519B82E8319819FF32595E047A28CB6F83EFF1C6916A815A637FFFA");
    QTest::newRow("50 bytes") << QByteArray("Suppose the original message has length = 50 bytes")
                              << QByteArray(
                                     "471ABA57A60A770D3A76130635C1FBEA4EF14DE51F78B4AE57DD893B62F55208");
    // The empty input hashes one all-zero block before the counter and the sum. Implementations that skip
    // that block (and give CE85B99C...) are not this digest.
    QTest::newRow("empty") << QByteArray("")
                           << QByteArray("891D358A84C6033CF17BAC82D77BB5D6791695A08FFCE3768D39FBCACF8B29BD");
}

void TestDigest::publishedVectors() {
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, digest);
    stHash32 published(PublishedTestTables);
    const QByteArray got = digestOf(published, message);
    QCOMPARE(got.toHex().toUpper(), digest);
    // The program's own box is a different function of the same bytes.
    stHash32 own;
    QVERIFY(digestOf(own, message) != got);
}

void TestDigest::blockStructure_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("fullBlocks"); // hashed before the final block
    QTest::addColumn<int>("finalBytes"); // of the final block, padded with zeros to 32
    QTest::newRow("0: one zero block") << 0 << 0 << 0;
    QTest::newRow("1") << 1 << 0 << 1;
    QTest::newRow("32: one final block, no empty block") << 32 << 0 << 32;
    QTest::newRow("33: 32 + 1") << 33 << 1 << 1;
    QTest::newRow("44: digested part of a saved file") << 44 << 1 << 12;
    QTest::newRow("64: 32 + final 32") << 64 << 1 << 32;
    QTest::newRow("97: 32 + 32 + 32 + 1") << 97 << 3 << 1;
}

// The digest of n bytes, assembled here from the step function alone: the full blocks, the padded final
// block, then the bit count and the control sum. The bytes are large enough that the sum carries.
void TestDigest::blockStructure() {
    QFETCH(int, length);
    QFETCH(int, fullBlocks);
    QFETCH(int, finalBytes);
    QByteArray data(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i) {
        data[i] = static_cast<char>(0xF7 - 3 * i);
    }

    for (const ExpandedSBox* tables : {&PublishedTestTables, &DigestTables}) {
        stHash32 hash(*tables);
        Block256 h{};
        Block256 sum{};
        auto addToSum = [&sum](const Block256& m) {
            unsigned carry = 0;
            for (std::size_t i = 0; i < 32; ++i) {
                carry += sum[i] + m[i];
                sum[i] = static_cast<std::uint8_t>(carry);
                carry >>= 8;
            }
        };
        for (int b = 0; b < fullBlocks; ++b) {
            const Block256 m = blockAt(data, 32 * b, 32);
            h = hash.HashStep(h, m);
            addToSum(m);
        }
        const Block256 last = blockAt(data, 32 * fullBlocks, finalBytes);
        addToSum(last);
        h = hash.HashStep(h, last);
        Block256 bits{};
        const quint32 bitCount = 8u * static_cast<quint32>(length);
        bits[0] = static_cast<std::uint8_t>(bitCount);
        bits[1] = static_cast<std::uint8_t>(bitCount >> 8);
        bits[2] = static_cast<std::uint8_t>(bitCount >> 16);
        h = hash.HashStep(h, bits);
        h = hash.HashStep(h, sum);

        const QByteArray got = digestOf(hash, data);
        QCOMPARE(got.toHex(), QByteArray(reinterpret_cast<const char*>(h.data()), 32).toHex());
    }
}

void TestDigest::sameBytesSameDigest() {
    const QByteArray a("Параметры программирования\r\nA20FD193D3A601\r\n");
    const QByteArray b(10001, '\xA5');
    stHash32 hash;
    const QByteArray first = digestOf(hash, a);
    QVERIFY(!digestOf(hash, b).isEmpty());
    QVERIFY(!digestOf(hash, QByteArray(32768, '\0')).isEmpty());
    stHash32 published(PublishedTestTables);
    QVERIFY(!digestOf(published, a).isEmpty());
    QCOMPARE(digestOf(hash, a), first);

    // The free function is the same digest with the program's own box.
    Block256 d{};
    QVERIFY(ComputeDigest(reinterpret_cast<const std::uint8_t*>(a.constData()),
                          static_cast<std::int32_t>(a.size()), d.data()));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(d.data()), 32), first);
}

void TestDigest::refusedArgumentsWriteNothing() {
    const QByteArray data(40000, 'x');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    Block256 d;
    d.fill(0xAA);
    const Block256 untouched = d;
    QVERIFY(!ComputeDigest(nullptr, 0, d.data()));
    QVERIFY(!ComputeDigest(nullptr, 10, d.data()));
    QVERIFY(!ComputeDigest(bytes, -1, d.data()));
    QVERIFY(!ComputeDigest(bytes, MaxDigestInput + 1, d.data()));
    QVERIFY(!ComputeDigest(bytes, 10, nullptr));
    QCOMPARE(d, untouched);
    QVERIFY(ComputeDigest(bytes, MaxDigestInput, d.data()));
    QVERIFY(d != untouched);
}

// The digest encrypts its four blocks side by side (EncryptBlocks), which the published vectors pin; one
// block under the key held must give the same, in both its forms, and the four-block form must leave the
// held key alone.
void TestDigest::oneBlockAsInFourSideBySide() {
    std::array<Subkeys, 4> keys{};
    std::array<std::uint64_t, 4> blocks{};
    std::uint32_t x = 0x9E3779B9u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (std::size_t j = 0; j < 4; ++j) {
        for (auto& k : keys[j]) {
            k = next();
        }
        blocks[j] = std::uint64_t{next()} | std::uint64_t{next()} << 32;
    }
    for (const ExpandedSBox* tables : {&PublishedTestTables, &DigestTables}) {
        stCipher32 cipher(*tables);
        const std::array<std::uint64_t, 4> four = cipher.EncryptBlocks(keys, blocks);
        QCOMPARE(cipher.CipherKey(), DefaultKey);
        for (std::size_t j = 0; j < 4; ++j) {
            CipherKey256 key;
            CipherBlock in;
            CipherBlock expected;
            for (std::size_t b = 0; b < 32; ++b) {
                key[b] = static_cast<std::uint8_t>(keys[j][b / 4] >> (8 * (b % 4)));
            }
            for (std::size_t b = 0; b < 8; ++b) {
                in[b] = static_cast<std::uint8_t>(blocks[j] >> (8 * b));
                expected[b] = static_cast<std::uint8_t>(four[j] >> (8 * b));
            }
            cipher.loadKey(key);
            QCOMPARE(cipher.CipherKey(), key);
            QCOMPARE(cipher.EncryptBlock(in), expected);
            QCOMPARE(cipher.EncryptBlock(blocks[j]), four[j]);
        }
    }
}

// The box was drawn once from a seeded generator and is fixed for good; this re-draws it, which pins every
// entry (a changed table would refuse every file already saved) and shows each row is a permutation.
void TestDigest::digestSBoxIsTheSeededShuffle() {
    quint64 state = 0x2B992DDFA23249D6ull;
    auto next = [&state] {
        state += 0x9E3779B97F4A7C15ull;
        quint64 z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    SubstitutionBox drawn{};
    for (std::size_t r = 0; r < 8; ++r) {
        std::array<std::uint8_t, 16> row{};
        for (std::uint8_t v = 0; v < 16; ++v) {
            row[v] = v;
        }
        for (std::size_t i = 15; i > 0; --i) {
            std::swap(row[i], row[next() % (i + 1)]);
        }
        std::copy(row.begin(), row.end(), drawn.begin() + static_cast<std::ptrdiff_t>(16 * r));
    }
    QCOMPARE(DigestSBox, drawn);
}

QTEST_GUILESS_MAIN(TestDigest)
#include "tst_digest.moc"
