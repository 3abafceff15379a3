// The image and its jumper fields: parsing, rendering and the expanded flags.
#include "config/image.h"

#include <QTest>

using namespace ppkop;

// QVariant must know this type before a data column can carry it and QFETCH can read it back; the
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ppkop::ImageBytes)

namespace {
// Turns a list into the fixed array the parser takes. value(i) yields an empty text past the end
// of a short list, which the parser then refuses.
JumperTexts textsOf(const QStringList& l) {
    JumperTexts t;
    for (int i = 0; i < JumperFieldCount; ++i) {
        t[static_cast<std::size_t>(i)] = l.value(i);
    }
    return t;
}
} // namespace

// Checks the conversions alone, without a window: texts to bytes, bytes to texts, and the
// expansion to one flag per jumper.
class TestImage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void renderAndParse_data();
    void renderAndParse();
    void everyByteRoundTrips();
    void badFields_data();
    void badFields();
    void firstBadFieldStopsTheParse();
    void expandedFlags();
};

void TestImage::renderAndParse_data() {
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<ImageBytes>("image");
    // Fields go in pairs, low nibble first. 0xA2 has low nibble 2, bits 0,1,0,0 from the lowest,
    // and an installed jumper is a 0 bit, so the text is "1011"; the high nibble A gives "1010".
    QTest::newRow("factory") << QStringList{"1011", "1010", "0000", "1111", "0111", "0100", "0011",
                                            "0110", "0011", "0100", "1001", "1010", "0111", "1111"}
                             << ImageBytes{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01};
    QTest::newRow("all removed is FF")
        << QStringList(14, QStringLiteral("0000")) << ImageBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    QTest::newRow("all installed is 00") << QStringList(14, QStringLiteral("1111")) << ImageBytes{};
    // Position p is bit p-1: the first character is the lowest bit of the nibble.
    QTest::newRow("bit order") << QStringList{"0111", "1110", "1111", "1111", "1111", "1111", "1111",
                                              "1111", "1111", "1111", "1111", "1111", "1111", "1011"}
                               << ImageBytes{0x81, 0, 0, 0, 0, 0, 0x20};
}

void TestImage::renderAndParse() {
    QFETCH(QStringList, fields);
    QFETCH(ImageBytes, image);
    // No expected image contains 0x55, so a byte the parser failed to write would show.
    ImageBytes parsed{0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
    // -1 means that all fields were good; otherwise the result is the index of the first bad one.
    QCOMPARE(parseJumperFields(textsOf(fields), parsed), -1);
    QCOMPARE(parsed, image);
    const JumperTexts rendered = renderJumperFields(image);
    QCOMPARE(QStringList(rendered.begin(), rendered.end()), fields);
}

void TestImage::everyByteRoundTrips() {
    for (int b = 0; b < static_cast<int>(ImageSize); ++b) {
        // A single byte varies while the other six stay 0, so a value that leaked into a
        // neighbouring byte would be caught too.
        for (int v = 0; v < 256; ++v) {
            ImageBytes image{};
            image[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v);
            ImageBytes back{};
            QCOMPARE(parseJumperFields(renderJumperFields(image), back), -1);
            QCOMPARE(back, image);
        }
    }
    // The arguments after the image are byte and bit: bit 0 of 0x01 is set, so the jumper reads as
    // removed.
    QCOMPARE(jumperText(ImageBytes{0x01}, 0, 0), QStringLiteral("0"));
    QCOMPARE(jumperText(ImageBytes{0x01}, 0, 1), QStringLiteral("1"));
}

void TestImage::badFields_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("three characters") << QStringLiteral("000");
    QTest::newRow("five characters") << QStringLiteral("00000");
    QTest::newRow("empty") << QString();
    QTest::newRow("a space") << QStringLiteral("0 00");
    QTest::newRow("trailing space") << QStringLiteral("0000 ");
    QTest::newRow("Latin O") << QStringLiteral("0O00");
    // Looks like a zero on screen but is another character, so it must be refused like the Latin
    // letter.
    QTest::newRow("Cyrillic О") << QStringLiteral("0О00");
    QTest::newRow("digit 2") << QStringLiteral("1201");
}

void TestImage::badFields() {
    QFETCH(QString, text);
    QVERIFY(!parseJumperField(text).has_value());
}

void TestImage::firstBadFieldStopsTheParse() {
    // Edit3 (byte 1, upper) and Edit9 (byte 4, upper) bad: only Edit3 counts, byte 0 is stored,
    // bytes 1 to 6 keep what they held.
    QStringList fields(14, QStringLiteral("1111"));
    fields[2] = QStringLiteral("12");
    fields[8] = QStringLiteral("x");
    ImageBytes image{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    QCOMPARE(parseJumperFields(textsOf(fields), image), 2);
    // Fields 0 and 1 are both "1111", which makes byte 0 0x00 before field 2 stops the parse.
    QCOMPARE(image, (ImageBytes{0x00, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));

    // A bad lower field: the upper field of the same byte is not stored either.
    fields = QStringList(14, QStringLiteral("0000"));
    fields[5] = QStringLiteral("0001x");
    image = ImageBytes{};
    QCOMPARE(parseJumperFields(textsOf(fields), image), 5);
    // Field 4 was good and alone would have given 0x0F in byte 2, yet the byte stays 0: a byte is
    // stored only when both of its fields are good.
    QCOMPARE(image, (ImageBytes{0xFF, 0xFF, 0, 0, 0, 0, 0}));
}

void TestImage::expandedFlags() {
    const ExpandedImage e = expandImage(ImageBytes{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01});
    QCOMPARE(e.inverted, (ImageBytes{0x5D, 0xF0, 0x2E, 0x6C, 0x2C, 0x59, 0xFE}));
    // Flag 8b+k is 1 where the jumper is installed, that is where the image bit is 0.
    QCOMPARE(e.flags[0], std::uint8_t(1)); // 0xA2 bit 0 is 0
    QCOMPARE(e.flags[1], std::uint8_t(0)); // bit 1 is 1
    // Byte 1 is 0x0F, whose bit 4 is 0, hence an installed jumper.
    QCOMPARE(e.flags[8 + 4], std::uint8_t(1));
    QCOMPARE(e.flags[48], std::uint8_t(0)); // 0x01 bit 0
    QCOMPARE(e.flags[55], std::uint8_t(1));
    int set = 0;
    for (auto f : e.flags) {
        QVERIFY(f == 0 || f == 1);
        set += f;
    }
    // The number of zero bits in each byte, from 5 in 0xA2 to 7 in 0x01: 31 installed jumpers in
    // all.
    QCOMPARE(set, 5 + 4 + 4 + 4 + 3 + 4 + 7);
}

QTEST_GUILESS_MAIN(TestImage)
#include "tst_image.moc"
