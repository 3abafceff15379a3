// The options view decoded from images: every control's item or mark, visibility and enabling.
// Expectations are worked out by hand from the jumper flags (J = 1 where an image bit is 0).
#include "config/option_map.h"

#include <QTest>

using namespace ppkop;

namespace {

// Bytes not listed stay 0, and a 0 bit means an installed jumper, so image({0, 0, 0xFD}) describes
// an image whose bytes 3 to 6 have every jumper in. The list must not be longer than ImageBytes,
// because the index is not checked.
ImageBytes image(std::initializer_list<int> bytes) {
    ImageBytes b{};
    std::size_t i = 0;
    for (int v : bytes) {
        b[i++] = static_cast<std::uint8_t>(v);
    }
    return b;
}

// One expectation: "Name" (the refresh leaves the value alone), "Name=3" (item or mark 3), then
// optionally ":" and letters: v shown, h hidden, e enabled, d disabled. Letters not given mean the
// refresh must leave that property alone.
struct Expectation {
    QString name;
    std::optional<int> value;
    std::optional<bool> visible;
    std::optional<bool> enabled;
};

// Splits one token from right to left. "CheckBox15=1:ve" first loses "ve", then "1", and what is
// left is the name. The flags have to go first: toInt() on "1:ve" would fail and give 0. Letters
// other than v, h, e and d are skipped, and if two letters of one pair are given, the last wins.
Expectation parse(const QString& token) {
    Expectation e;
    QString rest = token;
    QString flags;
    if (const qsizetype colon = rest.indexOf(QLatin1Char(':')); colon >= 0) {
        flags = rest.mid(colon + 1);
        rest = rest.left(colon);
    }
    if (const qsizetype eq = rest.indexOf(QLatin1Char('=')); eq >= 0) {
        e.value = rest.mid(eq + 1).toInt();
        rest = rest.left(eq);
    }
    e.name = rest;
    for (QChar c : flags) {
        if (c == QLatin1Char('v') || c == QLatin1Char('h')) {
            e.visible = c == QLatin1Char('v');
        } else if (c == QLatin1Char('e') || c == QLatin1Char('d')) {
            e.enabled = c == QLatin1Char('e');
        }
    }
    return e;
}

// An absent value prints as "-", so a property the refresh leaves alone can't be mistaken for item
// 0 or for false.
QString describe(const std::optional<int>& v) {
    return v ? QString::number(*v) : QStringLiteral("-");
}
QString describe(const std::optional<bool>& v) {
    return v ? (*v ? QStringLiteral("1") : QStringLiteral("0")) : QStringLiteral("-");
}

} // namespace

// Qt Test calls pages_data() once and then runs pages() for each row it added. It pairs the two by
// the _data suffix, so they must be renamed together.
class TestOptionMap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pages_data();
    void pages();
    void everyPageSetsTheSameControlsWhateverTheImage();
    void decisions();
};

// A row may name just some of the controls, in any order. Controls it leaves out are not compared
// at all, whereas a bare name such as "ComboBox3" does assert that all three properties are left
// alone.
void TestOptionMap::pages_data() {
    QTest::addColumn<ImageBytes>("img");
    QTest::addColumn<QString>("expected");

    // Byte n + 1 holds loop n. Byte 5 is 0xA6, with bit 0 clear and bit 1 set, so J5.0 = 1, J5.1 =
    // 0 and loop 4 shows item 1 in RadioGroup25. Byte 2 is 0xD1, with bit 0 set and bit 1 clear,
    // so loop 1 stays a guard loop, RadioGroup12=0. Byte 6 is exactly 01, which selects
    // RadioGroup27=0 and leaves the settings of the other variants untouched.
    QTest::newRow("factory image")
        << image({0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01})
        << "RadioGroup1=1 RadioGroup2=3 RadioGroup3=1:e RadioGroup4:d RadioGroup5=0 RadioGroup6=1 "
           "RadioGroup7=0 "
           "RadioGroup8=0 RadioGroup9=0 RadioGroup10=0 RadioGroup11=0 GroupBox3:v Panel2:h CheckBox1 "
           "CheckBox2 "
           "CheckBox3 CheckBox4 CheckBox5=1 CheckBox6=1 CheckBox7=1 CheckBox8=1 "
           "RadioGroup27=0 GroupBox12:h GroupBox13:h ComboBox3 ComboBox4 RadioGroup30 RadioGroup29 "
           "RadioGroup12=0 RadioGroup13=1:e RadioGroup14=1:v RadioGroup15:h RadioGroup16=1 CheckBox9=0 "
           "CheckBox10=1 CheckBox11=0:h "
           "RadioGroup17=0 RadioGroup18=1:e RadioGroup20=1 CheckBox12=0 CheckBox13=1 CheckBox14:h "
           "CheckBox15=1:ve "
           "RadioGroup21=0 RadioGroup22:h RadioGroup23=1:v RadioGroup24=1 CheckBox18=0 CheckBox19=1 "
           "CheckBox16:h "
           "CheckBox17=0:ve "
           "RadioGroup25=1 RadioGroup26=0:h RadioGroup28=1 CheckBox20=1 CheckBox21=0 CheckBox22=1:v "
           "CheckBox23:h";

    // With both type jumpers at 1, loops 1 and 4 show item 2 but loops 2 and 3 show item 3, since
    // the latter pair has a panic item in between. All loops are fire loops here, so the two-loop
    // choice is displayed as 1 and RadioGroup3, not RadioGroup4, is the enabled group. Byte 6 has
    // bits 0 and 1 clear, hence RadioGroup27=3.
    QTest::newRow("every jumper installed")
        << image({0, 0, 0, 0, 0, 0, 0})
        << "RadioGroup1=3 RadioGroup2=3 RadioGroup3=1:e RadioGroup4:d RadioGroup5=1 RadioGroup6=1 "
           "RadioGroup7=1 "
           "RadioGroup8=1 RadioGroup9=1 RadioGroup10=1 RadioGroup11=1 GroupBox3:v Panel2:h CheckBox1 "
           "CheckBox2 "
           "CheckBox3 CheckBox4 CheckBox5=1 CheckBox6=1 CheckBox7=1 CheckBox8=1 "
           "RadioGroup27=3 GroupBox12:h GroupBox13:v ComboBox3 ComboBox4 RadioGroup30=1 RadioGroup29=3 "
           "RadioGroup12=2 RadioGroup13=1:d RadioGroup14:h RadioGroup15=1:v RadioGroup16=1 CheckBox9=1 "
           "CheckBox10=1 CheckBox11=1:v "
           "RadioGroup17=3 RadioGroup18=1:d RadioGroup20=1 CheckBox12=1 CheckBox13=1 CheckBox14=1:v "
           "CheckBox15:h "
           "RadioGroup21=3 RadioGroup22=1:v RadioGroup23:h RadioGroup24=1 CheckBox18=1 CheckBox19=1 "
           "CheckBox16=1:v CheckBox17:h "
           "RadioGroup25=2 RadioGroup26=1:h RadioGroup28=1 CheckBox20=1 CheckBox21=1 CheckBox22=1:v "
           "CheckBox23:h";

    // All flags are 0: four guard loops and nothing on ПЦН1, so RadioGroup4 is the enabled group.
    // RadioGroup2=0 hides both loop sets, which is why CheckBox1 to CheckBox8 carry no mark. Byte
    // 6 is not 01 but has bit 0 set, giving RadioGroup27=2 with both combo boxes at 0.
    QTest::newRow("every jumper removed")
        << image({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})
        << "RadioGroup1=0 RadioGroup2=0 RadioGroup3:d RadioGroup4=0:e RadioGroup5=0 RadioGroup6=0 "
           "RadioGroup7=0 "
           "RadioGroup8=0 RadioGroup9=0 RadioGroup10=0 RadioGroup11=0 GroupBox3:h Panel2:h CheckBox1 "
           "CheckBox2 "
           "CheckBox3 CheckBox4 CheckBox5 CheckBox6 CheckBox7 CheckBox8 "
           "RadioGroup27=2 GroupBox12:v GroupBox13:h ComboBox3=0 ComboBox4=0 RadioGroup30 RadioGroup29 "
           "RadioGroup12=0 RadioGroup13=0:e RadioGroup14=0:v RadioGroup15:h RadioGroup16=0 CheckBox9=0 "
           "CheckBox10=0 CheckBox11=0:h "
           "RadioGroup17=0 RadioGroup18=0:e RadioGroup20=0 CheckBox12=0 CheckBox13=0 CheckBox14:h "
           "CheckBox15=0:ve "
           "RadioGroup21=0 RadioGroup22:h RadioGroup23=0:v RadioGroup24=0 CheckBox18=0 CheckBox19=0 "
           "CheckBox16:h "
           "CheckBox17=0:ve "
           "RadioGroup25=0 RadioGroup26=0:v RadioGroup28=0 CheckBox20=0 CheckBox21=0 CheckBox22:h "
           "CheckBox23=0:v";

    // Control mode 2: the key groups show the loop set; guard loops with the remaining senses.
    QTest::newRow("electronic keys")
        << image({0xF7, 0xA5, 0xFF, 0xFF, 0xBF, 0xBB, 0x01})
        << "RadioGroup1=0 RadioGroup2=2 GroupBox3:h Panel2:v CheckBox1=1 CheckBox2=0 CheckBox3=1 CheckBox4=0 "
           "CheckBox5 CheckBox6 CheckBox7 CheckBox8 RadioGroup8=0 RadioGroup9=1 RadioGroup10=0 "
           "RadioGroup11=1 "
           "RadioGroup4=0:e RadioGroup3:d "
           "RadioGroup21=0 CheckBox17=1:ve CheckBox16:h "
           "RadioGroup25=0 RadioGroup26=1:v RadioGroup28=0 CheckBox20=0 CheckBox21=0 CheckBox22:h "
           "CheckBox23=1:v";
    // 0xFB clears only bit 2 of byte 0, so RadioGroup2=1. Byte 1 is 0 on purpose: its jumpers
    // would mark boxes if either loop set were shown, so the bare names prove that hidden sets
    // keep their old marks.
    QTest::newRow("external key hides both loop sets")
        << image({0xFB, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})
        << "RadioGroup2=1 GroupBox3:h Panel2:h CheckBox1 CheckBox4 CheckBox5 CheckBox8";

    // ПЦН1: a guard loop on it, a panic loop on it, only fire loops on it.
    QTest::newRow("ПЦН1 with a guard and a fire loop")
        << image({0xEF, 0, 0xEF, 0xFF, 0xFF, 0xEE, 0x01}) << "RadioGroup4=1:e RadioGroup3:d";
    // 0xED clears bits 1 and 4 of loop 2's byte: bit 1 makes it a panic loop and bit 4 puts it on
    // ПЦН1. A panic loop counts like a guard loop here, so RadioGroup4 is still the one enabled.
    QTest::newRow("ПЦН1 with a panic loop")
        << image({0xFF, 0, 0xFF, 0xED, 0xFF, 0xFF, 0x01}) << "RadioGroup4=0:e RadioGroup3:d RadioGroup17=1";
    // 0xEE clears bits 0 and 4 of loop 3's byte, a fire loop on ПЦН1. With no other loop on that
    // output, the enabled group switches to RadioGroup3.
    QTest::newRow("ПЦН1 with one fire loop")
        << image({0xFF, 0, 0xFF, 0xFF, 0xEE, 0xFF, 0x01}) << "RadioGroup3=0:e RadioGroup4:d";

    // Fire by two loops needs the partner to be a fire loop: shown as fire by one loop otherwise.
    QTest::newRow("fire loops 1 and 3, guard partners")
        << image({0xFF, 0, 0xF8, 0xFF, 0xF8, 0xFF, 0x01})
        << "RadioGroup12=2 RadioGroup13=1:d RadioGroup14:h RadioGroup15=0:v RadioGroup16=0 CheckBox11=0:v "
           "RadioGroup21=3 RadioGroup22=0:v RadioGroup23:h CheckBox16=0:v CheckBox17:h "
           "RadioGroup25=0 RadioGroup26=0:v CheckBox23=0:v CheckBox22:h";
    // Loops 1 and 2 are both fire loops, but 0xFE leaves bit 2 set, so the choice shows 0 because
    // of the jumper itself. In the row before, 0xF8 clears bit 2 and the 0 comes from the guard
    // partner.
    QTest::newRow("smoke loops, fire by one loop")
        << image({0xFF, 0, 0xFE, 0xFE, 0xFF, 0xFE, 0x01})
        << "RadioGroup12=1 RadioGroup13=0:d RadioGroup15=0:v RadioGroup17=2 RadioGroup18=0:d CheckBox14=0:v "
           "CheckBox15:h RadioGroup25=1 RadioGroup26=0:h CheckBox22=0:v CheckBox23:h";

    // Panic loops freeze "Блокировка на вход/выход": shown, disabled, its mark left alone.
    QTest::newRow("panic loops 2 and 3")
        << image({0xFF, 0, 0xFF, 0xBD, 0xFD, 0xFF, 0x01})
        << "RadioGroup17=1 RadioGroup18=0:e CheckBox14:h CheckBox15:vd "
           "RadioGroup21=1 RadioGroup22:h RadioGroup23=0:v CheckBox16:h CheckBox17:vd";

    // The transmission system: the variant decoded from byte 6, first match wins.
    QTest::newRow("КАЛИПС-3 type 7 code 14")
        << image({0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x81})
        << "RadioGroup27=2 GroupBox12:v GroupBox13:h ComboBox3=7 ComboBox4=14 RadioGroup30 RadioGroup29";
    // Both numbers take their lowest jumper as the heaviest. 0x65 has bits 0, 2, 5 and 6 set, so
    // J6.1 = J6.3 = 1 gives type 4 + 1 = 5, and J6.4 = J6.7 = 1 gives code 8 + 1 = 9.
    QTest::newRow("КАЛИПС-3 type 5 code 9")
        << image({0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x65}) << "RadioGroup27=2 ComboBox3=5 ComboBox4=9";
    // Bits 0 and 1 are both set, and bit 0 decides the variant. Bit 1 then only lowers the type:
    // J6.1 = 0, J6.2 = J6.3 = 1, so 2 + 1 = 3.
    QTest::newRow("КАЛИПС-3 type 3 code 15")
        << image({0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x03}) << "RadioGroup27=2 ComboBox3=3 ComboBox4=15";
    QTest::newRow("ОРБИС-20")
        << image({0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x02})
        << "RadioGroup27=1 GroupBox12:h GroupBox13:h ComboBox3 ComboBox4 RadioGroup30 RadioGroup29";
    // Same variant as 0x02: once bit 0 is clear and bit 1 set, bits 2 to 7 make no difference.
    QTest::newRow("ОРБИС-20, free bits set")
        << image({0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}) << "RadioGroup27=1 GroupBox12:h GroupBox13:h";
    // 0x64 is the type 5 code 9 byte without bit 0. With bits 0 and 1 both clear the last variant
    // applies, and the combo boxes must keep whatever they held.
    QTest::newRow("ОРБИС-6 after КАЛИПС-3")
        << image({0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x64})
        << "RadioGroup27=3 GroupBox12:h GroupBox13:v ComboBox3 ComboBox4 RadioGroup30=1 RadioGroup29=1";
    // RadioGroup29 holds an item index, not a loop number: item 2 stands for the row's loop 4.
    QTest::newRow("ОРБИС-6 key 1 loop 4")
        << image({0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC}) << "RadioGroup27=3 RadioGroup30=0 RadioGroup29=2";
}

// Builds all three pages from one set of flags, then checks each token against the single page
// that sets the control. The comparison is done on a joined text, for example "1/1/1" for
// "CheckBox15=1:ve" and "-/0/-" for "RadioGroup15:h", so a property set when it should be left
// alone fails too. The first mismatch ends the row.
void TestOptionMap::pages() {
    QFETCH(ImageBytes, img);
    QFETCH(QString, expected);
    const JumperFlagArray flags = expandImage(img).flags;
    const std::array<PageView, 3> pages = {generalPageView(flags), transmissionPageView(flags),
                                           loopsPageView(flags)};
    for (const QString& token : expected.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const Expectation e = parse(token);
        const QByteArray name = e.name.toLatin1();
        const ControlView* c = nullptr;
        for (const PageView& page : pages) {
            if (const ControlView* found =
                    findControl(page, std::string_view(name.constData(), name.size()))) {
                // A control set by two pages fails here, as the later page would otherwise
                // silently replace the earlier match.
                QVERIFY2(!c, name.constData());
                c = found;
            }
        }
        QVERIFY2(c, qPrintable(QStringLiteral("%1 is not set by any page").arg(e.name)));
        const QString got = describe(c->value) + QLatin1Char('/') + describe(c->visible) + QLatin1Char('/') +
                            describe(c->enabled);
        const QString want = describe(e.value) + QLatin1Char('/') + describe(e.visible) + QLatin1Char('/') +
                             describe(e.enabled);
        QVERIFY2(
            got == want,
            qPrintable(QStringLiteral("%1: value/visible/enabled %2, expected %3").arg(e.name, got, want)));
    }
}

// A refresh that a nested refresh interrupts goes on by position: the pages must list the same
// controls in the same order for every image.
void TestOptionMap::everyPageSetsTheSameControlsWhateverTheImage() {
    // The length is passed explicitly because a string view need not end in a zero byte.
    auto names = [](const PageView& v) {
        QStringList n;
        for (const ControlView& c : v) {
            n << QString::fromLatin1(c.name.data(), static_cast<qsizetype>(c.name.size()));
        }
        return n;
    };
    // The all-zero image is the reference that the lists of all later images are compared with.
    const JumperFlagArray first = expandImage(ImageBytes{}).flags;
    const QStringList general = names(generalPageView(first));
    const QStringList transmission = names(transmissionPageView(first));
    const QStringList loops = names(loopsPageView(first));
    // Fixed counts catch a control that is dropped for every image alike, which comparing the
    // lists with each other would not notice.
    QCOMPARE(general.size(), 21);
    QCOMPARE(transmission.size(), 7);
    QCOMPARE(loops.size(), 30);
    // The guarded groups come first on their pages, before any control whose handler can re-enter.
    QCOMPARE(general.mid(0, 2), (QStringList{QStringLiteral("RadioGroup1"), QStringLiteral("RadioGroup2")}));
    QCOMPARE(transmission.first(), QStringLiteral("RadioGroup27"));
    // A fixed seed gives the same 200 images on every run, so a failure can be repeated. The
    // unsigned multiplication wraps by design, and the bytes are taken from bit 16 upwards because
    // the low bits of such a generator repeat after very short cycles.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 200; ++i) {
        ImageBytes img;
        for (auto& b : img) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(seed >> 16);
        }
        const JumperFlagArray flags = expandImage(img).flags;
        QCOMPARE(names(generalPageView(flags)), general);
        QCOMPARE(names(transmissionPageView(flags)), transmission);
        QCOMPARE(names(loopsPageView(flags)), loops);
    }
}

void TestOptionMap::decisions() {
    // Short lists are padded with zero bytes, meaning installed jumpers, so each check below
    // spells out the bytes only up to the last one that matters to it.
    auto flags = [](std::initializer_list<int> bytes) { return expandImage(image(bytes)).flags; };
    // Loop types: loops 1 and 4 ignore bit 1 for a guard loop; loops 2 and 3 read both bits.
    QCOMPARE(loopTypeItem(flags({0, 0, 0xFD}), 1), 0); // J2.0 = 0, J2.1 = 1: still a guard loop
    // The same J.0 = 1, J.1 = 0 gives item 1 for loop 4 but item 2 for loop 3 below, where item 1
    // is the panic loop.
    QCOMPARE(loopTypeItem(flags({0, 0, 0, 0, 0, 0xFE}), 4), 1);
    QCOMPARE(loopTypeItem(flags({0, 0, 0, 0xFD}), 2), 1);
    QCOMPARE(loopTypeItem(flags({0, 0, 0, 0, 0xFE}), 3), 2);
    QVERIFY(!isFireLoop(flags({0, 0, 0, 0xFD}), 2)); // a panic loop is not a fire loop
    QVERIFY(isFireLoop(flags({0, 0, 0, 0, 0, 0xFE}), 4));
    // ПЦН1 carrying nothing is edited as a disarmed output, like one carrying a guard loop.
    QVERIFY(!pcn1CarriesOnlyFireLoops(flags({0, 0, 0xFF, 0xFF, 0xFF, 0xFF})));
    // Loops 1, 2 and 4 are fire loops on ПЦН1, but 0xEF puts loop 3 there as a guard loop, and one
    // such loop is enough for false.
    QVERIFY(!pcn1CarriesOnlyFireLoops(flags({0, 0, 0xEE, 0xEE, 0xEF, 0xEE})));
    // Only loops 1 and 4 have bit 4 clear. Loop 2 is a guard loop and loop 3 a fire loop, but both
    // are off ПЦН1 and don't count.
    QVERIFY(pcn1CarriesOnlyFireLoops(flags({0, 0, 0xEE, 0xFF, 0xFE, 0xEE})));
    // Byte 6 equal to 01 is the direct variant even though bit 0 alone would say КАЛИПС-3.
    QCOMPARE(transmissionVariant(flags({0, 0, 0, 0, 0, 0, 0x01})), 0);
    // 0x11 differs from 01 only in bit 4, which shows that the direct variant needs the whole byte
    // to match.
    QCOMPARE(transmissionVariant(flags({0, 0, 0, 0, 0, 0, 0x11})), 2);
    QCOMPARE(transmissionVariant(flags({0, 0, 0, 0, 0, 0, 0xF2})), 1);
    QCOMPARE(transmissionVariant(flags({0, 0, 0, 0, 0, 0, 0xF8})), 3);
}

// Runs with a QCoreApplication and no GUI, which suffices because the page views are checked as
// data, without widgets.
QTEST_GUILESS_MAIN(TestOptionMap)
#include "tst_option_map.moc"
