// Link frames and the receiver: the byte-exact layouts, the receiver on hand-made streams, and a
// million random and mutated bytes checked against an independent reading of the frame rules.
#include "link/link_frames.h"
#include "link/link_tick.h"

#include <QTest>
#include <random>
#include <vector>

using namespace ppkop;

namespace {

QByteArray toBytes(const LinkFrame& f) {
    return QByteArray(reinterpret_cast<const char*>(f.data()), f.size);
}

QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

constexpr LinkImage Factory = {0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01};

// A receiver as the link tick drives it: each reported frame is taken out, and with `follow` a data
// frame naming the other variant switches the assumed variant, as the tick does.
struct Receiver {
    std::array<std::uint8_t, RxBufferSize> buf{};
    int count = 0;
    int variant = 1;
    bool follow = false;
    // What was dropped on the way: "garbage 12", "bad ff 00 01 fe", "skip ff" (resynchronised).
    QStringList drops;

    // "poll", "data12", "data13" for each reported frame.
    QStringList feed(const QByteArray& bytes) {
        QStringList events;
        for (const char c : bytes) {
            const bool empty = count == 0;
            RxDropped dropped;
            const RxEvent e = receiveFrameByte(buf, count, static_cast<std::uint8_t>(c), variant, &dropped);
            if (e == RxEvent::Resynchronised) {
                drops << (dropped.badFrame ? QStringLiteral("bad ") : QStringLiteral("skip ")) +
                             QString::fromLatin1(
                                 QByteArray(reinterpret_cast<const char*>(dropped.bytes.data()),
                                            dropped.count)
                                     .toHex(' '));
            } else if (e == RxEvent::NeedMore && empty && count == 0) {
                drops << QStringLiteral("garbage ") + QString::fromLatin1(QByteArray(1, c).toHex());
            }
            if (e == RxEvent::PollFrame) {
                events << QStringLiteral("poll");
                count = 0;
            } else if (e == RxEvent::DataFrame) {
                events << QStringLiteral("data%1").arg(count);
                if (follow && classifyDataFrame(buf[2], buf[3], variant) == DataFrameAction::SwitchVariant) {
                    variant = otherVariant(variant);
                }
                count = 0;
            }
        }
        return events;
    }
    QByteArray held() const { return QByteArray(reinterpret_cast<const char*>(buf.data()), count); }
};

// What a valid frame is, written out afresh from the layouts rather than from the receiver's code.
bool independentlyValid(const std::uint8_t* f, int n, int variant) {
    if (n == 4) {
        return f[0] == 0xFF && f[1] == 0x00 && f[2] == 0x00 && f[3] == 0xFF;
    }
    if ((n != 12 && n != 13) || f[0] != 0xFF || f[1] != 0x01) {
        return false;
    }
    std::uint8_t x = 0;
    for (int i = 0; i < n; ++i) {
        x ^= f[i];
    }
    if (x != 0) {
        return false;
    }
    const int ours = variant == 0 ? 12 : 13;
    const std::uint8_t theirTag = variant == 0 ? 0x84 : 0x82;
    // Cut at our length, or, for the other variant's tag, at either data length.
    return n == ours || (f[3] == theirTag && (n == 12 || n == 13));
}

} // namespace

class TestLinkFrames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void knownFrames_data();
    void knownFrames();
    void receiverStreams_data();
    void receiverStreams();
    void resynchronisationReports_data();
    void resynchronisationReports();
    void randomAndMutatedStreams();
    void cleanStreamsLoseNoFrame();
    void watchdogCount();
    void dataFrameDecisions_data();
    void dataFrameDecisions();
    void dataAnswerContent_data();
    void dataAnswerContent();
};

void TestLinkFrames::knownFrames_data() {
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");
    const LinkImage zeros{};
    // Worked examples of the panel's link documentation, byte for byte.
    QTest::newRow("poll answer L=6") << toBytes(buildPollAnswer(0)) << hex("FF 80 08 08 7F");
    QTest::newRow("poll answer L=7") << toBytes(buildPollAnswer(1)) << hex("FF 80 09 09 7F");
    QTest::newRow("poll frame") << toBytes(buildPollFrame()) << hex("FF 00 00 FF");
    QTest::newRow("data answer L=7, zero image")
        << toBytes(buildDataAnswer(1, 0, zeros, 0)) << hex("FF 81 00 00 00 00 00 00 00 00 00 FF 81");
    QTest::newRow("data frame L=7, factory image")
        << toBytes(buildVariantDataFrame(1, 0, Factory, 0)) << hex("FF 01 00 84 A2 0F D1 93 D3 A6 01 00 E1");
    QTest::newRow("data answer L=7, factory image")
        << toBytes(buildDataAnswer(1, 0, Factory, 0)) << hex("FF 81 00 A2 0F D1 93 D3 A6 01 00 64 81");
    QTest::newRow("data frame L=6, factory image")
        << toBytes(buildVariantDataFrame(0, 0, Factory, 0)) << hex("FF 01 00 82 A2 0F D1 93 D3 A6 00 E6");
    QTest::newRow("data answer L=6, factory image")
        << toBytes(buildDataAnswer(0, 0, Factory, 0)) << hex("FF 81 00 A2 0F D1 93 D3 A6 00 65 81");
    // Check B is 81 XOR the image flag whatever the image and key byte; check A covers both.
    QTest::newRow("data answer L=6, flag 1, key 0x83")
        << toBytes(buildDataAnswer(0, 1, Factory, 0x83)) << hex("FF 81 01 A2 0F D1 93 D3 A6 83 E6 80");
}

void TestLinkFrames::knownFrames() {
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    QCOMPARE(built.toHex(' '), expected.toHex(' '));
}

void TestLinkFrames::receiverStreams_data() {
    QTest::addColumn<int>("variant");
    QTest::addColumn<bool>("follow");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QByteArray>("held"); // what the buffer holds afterwards

    const QByteArray v1Frame = hex("FF 01 00 84 A2 0F D1 93 D3 A6 01 00 E1");
    const QByteArray v0Frame = hex("FF 01 00 82 A2 0F D1 93 D3 A6 00 E6");
    const QByteArray poll = hex("FF 00 00 FF");
    const QStringList none;

    QTest::newRow("garbage before a poll frame")
        << 1 << false << hex("12 34 FF 00 00 FF") << QStringList{"poll"} << QByteArray();
    QTest::newRow("type FF resynchronises to the second FF")
        << 1 << false << hex("FF FF 00 00 FF") << QStringList{"poll"} << QByteArray();
    QTest::newRow("poll with byte 2 set: nothing, buffer empty")
        << 1 << false << hex("FF 00 01 FE") << none << QByteArray();
    QTest::newRow("unknown type") << 1 << false << hex("FF 05 00 FA") << none << QByteArray();
    QTest::newRow("data frame L=7") << 1 << false << v1Frame << QStringList{"data13"} << QByteArray();
    QTest::newRow("data frame L=6") << 0 << false << v0Frame << QStringList{"data12"} << QByteArray();
    QTest::newRow("13 bytes tagged 0x82 at L=7 is a frame")
        << 1 << false << toBytes(buildDataFrame(7, 0, 0x82, Factory, 0)) << QStringList{"data13"}
        << QByteArray();
    QTest::newRow("13 bytes tagged 0x83 at L=7")
        << 1 << false << toBytes(buildDataFrame(7, 0, 0x83, Factory, 0)) << QStringList{"data13"}
        << QByteArray();
    QTest::newRow("12 bytes tagged 0x83 at L=6")
        << 0 << false << toBytes(buildDataFrame(6, 0, 0x83, Factory, 0)) << QStringList{"data12"}
        << QByteArray();

    // A bad check: the candidate after resynchronisation starts at the FF among the image bytes,
    // and the next frame still comes through.
    QByteArray bad = hex("FF 01 00 84 A2 FF D1 93 D3 A6 01 00 E1");
    QTest::newRow("bad check with an FF inside")
        << 1 << false << bad << none << hex("FF D1 93 D3 A6 01 00 E1");
    QTest::newRow("bad check, then a poll frame")
        << 1 << false << bad + poll << QStringList{"poll"} << QByteArray();

    // A bad frame that holds FF 00 well before its end leaves a poll candidate that is already too
    // long to be examined: it is dropped at the next byte, and the poll frame after it is received.
    QByteArray trap = hex("FF 01 00 84 FF 00 A1 A2 A3 A4 A5 00 00");
    QTest::newRow("candidate that cannot complete")
        << 1 << false << trap << none << hex("FF 00 A1 A2 A3 A4 A5 00 00");
    QTest::newRow("candidate that cannot complete, then poll")
        << 1 << false << trap + poll << QStringList{"poll"} << QByteArray();

    // A real panel of the other firmware variant is recognised from either side, and the link then
    // cuts its frames at their own length.
    QTest::newRow("variant 0 panel seen from variant 1")
        << 1 << true << poll + v0Frame + poll + v0Frame + v0Frame
        << QStringList{"poll", "data12", "poll", "data12", "data12"} << QByteArray();
    QTest::newRow("variant 1 panel seen from variant 0")
        << 0 << true << poll + v1Frame + poll + v1Frame << QStringList{"poll", "data13", "poll", "data13"}
        << QByteArray();
    // A panel that changes firmware may first send the new tag at the old length; the frame is cut
    // there and switches the link, and the frames of the new length that follow are received.
    const QByteArray v1TagAt12 = toBytes(buildDataFrame(6, 0, 0x84, Factory, 0));
    const QByteArray v0TagAt13 = toBytes(buildDataFrame(7, 0, 0x82, Factory, 0));
    QTest::newRow("new tag at the old length, 0 to 1")
        << 0 << true << poll + v1TagAt12 + poll + v1Frame << QStringList{"poll", "data12", "poll", "data13"}
        << QByteArray();
    QTest::newRow("new tag at the old length, 1 to 0")
        << 1 << true << poll + v0TagAt13 + poll + v0Frame << QStringList{"poll", "data13", "poll", "data12"}
        << QByteArray();
    // Without following, a 12-byte frame of our own tag at L=7 is not a frame: it waits for a 13th byte.
    QTest::newRow("12 bytes tagged 0x84 at L=7 waits")
        << 1 << false << toBytes(buildDataFrame(6, 0, 0x84, Factory, 0)) << none
        << toBytes(buildDataFrame(6, 0, 0x84, Factory, 0));
}

void TestLinkFrames::receiverStreams() {
    QFETCH(int, variant);
    QFETCH(bool, follow);
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, events);
    QFETCH(QByteArray, held);
    Receiver r;
    r.variant = variant;
    r.follow = follow;
    QCOMPARE(r.feed(stream), events);
    QCOMPARE(r.held().toHex(' '), held.toHex(' '));
}

void TestLinkFrames::resynchronisationReports_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("drops");
    const QStringList none;
    QTest::newRow("garbage") << hex("12 34 FF 00 00 FF") << QStringList{"poll"}
                             << QStringList{"garbage 12", "garbage 34"};
    QTest::newRow("bad poll frame") << hex("FF 00 01 FE") << none << QStringList{"bad ff 00 01 fe"};
    QTest::newRow("poll frame with a wrong check")
        << hex("FF 00 00 A5") << none << QStringList{"bad ff 00 00 a5"};
    QTest::newRow("type FF") << hex("FF FF 00 00 FF") << QStringList{"poll"} << QStringList{"skip ff"};
    QTest::newRow("unknown type") << hex("FF 05 00 FA") << none << QStringList{"skip ff 05 00", "garbage fa"};
    QTest::newRow("bad data frame with an FF inside")
        << hex("FF 01 00 84 A2 FF D1 93 D3 A6 01 00 E1") << none << QStringList{"bad ff 01 00 84 a2"};
    // The rest of a bad frame is a poll candidate too long to be examined: skipped, not a bad frame.
    QTest::newRow("candidate that cannot complete, then poll")
        << hex("FF 01 00 84 FF 00 A1 A2 A3 A4 A5 00 00 FF 00 00 FF") << QStringList{"poll"}
        << QStringList{"bad ff 01 00 84", "skip ff 00 a1 a2 a3 a4 a5 00 00"};
    QTest::newRow("data frame tagged 0x82 at L=7 with a wrong check: examined at 12 and 13")
        << hex("FF 01 00 82 A2 0F D1 93 D3 A6 00 E7 00") << none
        << QStringList{"bad ff 01 00 82 a2 0f d1 93 d3 a6 00 e7 00"};
}

void TestLinkFrames::resynchronisationReports() {
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, events);
    QFETCH(QStringList, drops);
    Receiver r;
    QCOMPARE(r.feed(stream), events);
    QCOMPARE(r.drops, drops);
}

void TestLinkFrames::randomAndMutatedStreams() {
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto randomImage = [&] {
        LinkImage img{};
        for (auto& b : img) {
            b = static_cast<std::uint8_t>(pick(8) == 0 ? 0xFF : pick(256));
        }
        return img;
    };

    Receiver r;
    r.follow = true;
    long long fed = 0;
    int frames = 0;
    int polls = 0;
    int data = 0;
    int maxCount = 0;
    long long accounted = 0; // bytes in frames, dropped as garbage, dropped by resynchronisations
    while (fed < 1'200'000) {
        // A piece of the stream: a frame, a mutated frame or plain garbage.
        QByteArray piece;
        const int kind = pick(10);
        if (kind < 3) {
            piece = toBytes(buildPollFrame());
        } else if (kind < 6) {
            const std::uint8_t tags[] = {0x82, 0x84, 0x83, static_cast<std::uint8_t>(pick(256))};
            piece = toBytes(buildDataFrame(6 + pick(2), static_cast<std::uint8_t>(pick(3)), tags[pick(4)],
                                           randomImage(), static_cast<std::uint8_t>(pick(256))));
        } else {
            for (int i = 0, n = 1 + pick(20); i < n; ++i) {
                piece.append(static_cast<char>(pick(4) == 0 ? 0xFF : pick(256)));
            }
        }
        if (kind >= 3 && kind < 9 && !piece.isEmpty()) {
            switch (pick(5)) {
            case 0:
                piece[pick(piece.size())] = static_cast<char>(piece[pick(piece.size())] ^ (1 << pick(8)));
                break;
            case 1:
                piece.remove(pick(piece.size()), 1);
                break;
            case 2:
                piece.insert(pick(piece.size() + 1), static_cast<char>(0xFF));
                break;
            case 3:
                piece.truncate(pick(piece.size()));
                break;
            default:
                break;
            }
        }
        for (const char c : piece) {
            const int before = r.variant;
            const int held = r.count;
            RxDropped dropped;
            const RxEvent e =
                receiveFrameByte(r.buf, r.count, static_cast<std::uint8_t>(c), r.variant, &dropped);
            ++fed;
            if (e == RxEvent::Resynchronised) {
                // What was dropped is exactly what left the candidate, and it started a candidate.
                if (dropped.count != held + 1 - r.count || dropped.bytes[0] != FrameStart) {
                    QFAIL(qPrintable(QStringLiteral("dropped %1 of %2 bytes, %3 kept (seed %4)")
                                         .arg(dropped.count)
                                         .arg(held + 1)
                                         .arg(r.count)
                                         .arg(seed)));
                }
                accounted += dropped.count;
            } else if (e == RxEvent::NeedMore && held == 0 && r.count == 0) {
                ++accounted;
            }
            if (r.count < 0 || r.count > MaxFrameLength) {
                QFAIL(qPrintable(QStringLiteral("buffer holds %1 bytes (seed %2)").arg(r.count).arg(seed)));
            }
            maxCount = std::max(maxCount, r.count);
            if (e == RxEvent::PollFrame || e == RxEvent::DataFrame) {
                if (!independentlyValid(r.buf.data(), r.count, before) ||
                    (e == RxEvent::PollFrame) != (r.count == 4)) {
                    QFAIL(qPrintable(QStringLiteral("bad frame %1 at variant %2 (seed %3)")
                                         .arg(QString::fromLatin1(r.held().toHex(' ')))
                                         .arg(before)
                                         .arg(seed)));
                }
                ++frames;
                accounted += r.count;
                (e == RxEvent::PollFrame ? polls : data)++;
                if (e == RxEvent::DataFrame &&
                    classifyDataFrame(r.buf[2], r.buf[3], r.variant) == DataFrameAction::SwitchVariant) {
                    r.variant = otherVariant(r.variant);
                }
                r.count = 0;
            }
        }
    }
    qInfo("fed %lld bytes, %d frames (%d poll, %d data), longest candidate %d bytes, seed %u", fed, frames,
          polls, data, maxCount, seed);
    QVERIFY(polls > 1000);
    QVERIFY(data > 1000);
    QCOMPARE(accounted + r.count, fed); // no byte is lost to the count, none counted twice
}

void TestLinkFrames::cleanStreamsLoseNoFrame() {
    // Frames of a panel that changes firmware variant now and then, separated by garbage that holds
    // no FF: every frame arrives, in order, at its own length.
    std::mt19937 rng(12345);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Receiver r;
    r.follow = true;
    int panelVariant = 1;
    QByteArray stream;
    QStringList sent;
    for (int i = 0; i < 20000; ++i) {
        for (int g = pick(4); g > 0; --g) {
            stream.append(static_cast<char>(pick(255)));
        }
        LinkImage img{};
        for (auto& b : img) {
            b = static_cast<std::uint8_t>(pick(256));
        }
        const int kind = pick(12);
        LinkFrame f;
        if (kind == 0) {
            // A variant change shows first in a data frame with the new tag, at the new length or
            // still at the old one.
            const int oldLength = VariantImageLength[panelVariant];
            panelVariant = otherVariant(panelVariant);
            const int length = pick(2) == 0 ? oldLength : VariantImageLength[panelVariant];
            f = buildDataFrame(length, 0, VariantTag[panelVariant], img,
                               static_cast<std::uint8_t>(pick(256)));
            stream += toBytes(f);
            // A 13-byte frame whose check byte is 0 already checks at 12 bytes, where it is cut; its
            // last byte is then garbage before the next frame.
            sent << QStringLiteral("data%1").arg(f.size == 13 && f[12] == 0 ? 12 : f.size);
            continue;
        } else if (kind < 6) {
            f = buildPollFrame();
        } else if (kind < 10) {
            f = buildVariantDataFrame(panelVariant, static_cast<std::uint8_t>(pick(2)), img,
                                      static_cast<std::uint8_t>(pick(256)));
        } else {
            f = buildDataFrame(VariantImageLength[panelVariant], 0, 0x83, img, 0);
        }
        stream += toBytes(f);
        sent << (f.size == 4 ? QStringLiteral("poll") : QStringLiteral("data%1").arg(f.size));
    }
    QCOMPARE(r.feed(stream), sent);
}

void TestLinkFrames::watchdogCount() {
    bool armed = false;
    int ticks = 7;
    QVERIFY(!countLinkWatchTick(armed, ticks));
    QCOMPARE(ticks, 7); // disarmed: not counted

    armed = true;
    ticks = 0;
    for (int i = 1; i <= 100; ++i) {
        QVERIFY2(!countLinkWatchTick(armed, ticks), qPrintable(QString::number(i)));
    }
    QVERIFY(countLinkWatchTick(armed, ticks)); // the 101st
    QCOMPARE(ticks, 101);
    QVERIFY(!armed);
    QVERIFY(!countLinkWatchTick(armed, ticks));
}

void TestLinkFrames::dataFrameDecisions_data() {
    QTest::addColumn<int>("flag");
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("action");
    const int answer = int(DataFrameAction::AnswerOnly);
    const int accept = int(DataFrameAction::Accept);
    const int sw = int(DataFrameAction::SwitchVariant);
    QTest::newRow("0x84 at 1") << 0 << 0x84 << 1 << accept;
    QTest::newRow("0x82 at 0") << 0 << 0x82 << 0 << accept;
    QTest::newRow("0x82 at 1") << 0 << 0x82 << 1 << sw;
    QTest::newRow("0x84 at 0") << 0 << 0x84 << 0 << sw;
    QTest::newRow("0x83 at 1") << 0 << 0x83 << 1 << answer;
    QTest::newRow("0x83 at 0") << 0 << 0x83 << 0 << answer;
    QTest::newRow("flag 1, own tag") << 1 << 0x84 << 1 << answer;
    QTest::newRow("flag 2, other tag") << 2 << 0x82 << 1 << answer;
}

void TestLinkFrames::dataFrameDecisions() {
    QFETCH(int, flag);
    QFETCH(int, tag);
    QFETCH(int, variant);
    QFETCH(int, action);
    QCOMPARE(int(classifyDataFrame(std::uint8_t(flag), std::uint8_t(tag), variant)), action);
}

void TestLinkFrames::dataAnswerContent_data() {
    QTest::addColumn<int>("variant");
    QTest::addColumn<bool>("writePending");
    QTest::addColumn<int>("keyOp");
    QTest::addColumn<QByteArray>("expected");
    // Pending image 11 22 33 44 55 66 77.
    QTest::newRow("idle: no image") << 1 << false << 0 << hex("FF 81 01 00 00 00 00 00 00 00 00 FF 80");
    QTest::newRow("idle at L=6") << 0 << false << 0 << hex("FF 81 01 00 00 00 00 00 00 00 FF 80");
    QTest::newRow("write") << 1 << true << 0 << hex("FF 81 00 11 22 33 44 55 66 77 00 FF 81");
    QTest::newRow("write at L=6") << 0 << true << 0 << hex("FF 81 00 11 22 33 44 55 66 00 88 81");
    QTest::newRow("enrol master") << 1 << false << 0x80 << hex("FF 81 00 11 22 33 44 55 66 77 81 7E 81");
    QTest::newRow("erase user 24 disarming key")
        << 1 << false << 0x70 << hex("FF 81 00 11 22 33 44 55 66 77 71 8E 81");
    QTest::newRow("operation ended") << 1 << false << 1 << hex("FF 81 00 11 22 33 44 55 66 77 02 FD 81");
}

void TestLinkFrames::dataAnswerContent() {
    QFETCH(int, variant);
    QFETCH(bool, writePending);
    QFETCH(int, keyOp);
    QFETCH(QByteArray, expected);
    const LinkImage pending = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    QCOMPARE(toBytes(buildLinkDataAnswer(variant, writePending, std::uint8_t(keyOp), pending)).toHex(' '),
             expected.toHex(' '));
}

QTEST_APPLESS_MAIN(TestLinkFrames)
#include "tst_link_frames.moc"
