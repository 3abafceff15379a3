// Parameter files: the exact bytes a save writes, what a load accepts and refuses, the path entry points,
// and that a failed save never damages the file it was to replace.
#include "files/files_texts.h"
#include "files/parameter_file.h"
#include "files/st_hash32.h"
#include "files/windows1251.h"
#include "without_windows1251.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace ppkop;

using Image = std::array<std::uint8_t, 7>;
// The macro takes one argument, so the alias is needed: the comma in the array's template list
// would split it in two. The declaration lets an image be a test data column, fetched again with
// QFETCH.
Q_DECLARE_METATYPE(Image)

namespace {

// Written as hexadecimal from byte 0 on, this is the A20FD193D3A601 of FactoryFile's second line.
constexpr Image FactoryImage = {0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01};

// "Параметры программирования" in Windows-1251.
const QByteArray TitleBytes = QByteArray::fromHex("CFE0F0E0ECE5F2F0FB20EFF0EEE3F0E0ECECE8F0EEE2E0EDE8FF");

// The file saved for the factory image by the first build of this program. Every saved file carries a
// digest made with the program's substitution box, so these bytes must never change.
const QByteArray FactoryFile = TitleBytes + "\r\nA20FD193D3A601\r\n" +
                               "98FED5B4547875807E979FA3425B323BF5F97E34ED54741FBD392BB9D359D8E2" + "\r\n";

// `digested` followed by its correct digest line.
QByteArray withDigest(const QByteArray& digested) {
    // The digest covers every byte passed in, including the CR LF that ends the image line, so a
    // caller must pass complete lines. A test can thus build a file that is wrong in one respect
    // only, without the digest failing too.
    Block256 d{};
    ComputeDigest(reinterpret_cast<const std::uint8_t*>(digested.constData()),
                  static_cast<std::int32_t>(digested.size()), d.data());
    return digested + QByteArray(reinterpret_cast<const char*>(d.data()), 32).toHex().toUpper() + "\r\n";
}

// The array comes in by value, so the caller's copy keeps its bytes and many rows can start from
// the same saved file. `at` must lie inside the array.
QByteArray replaced(QByteArray bytes, qsizetype at, char c) {
    bytes[at] = c;
    return bytes;
}

// A file that cannot be opened gives the same empty result as an empty one. Where the difference
// matters, the test has to check for existence itself.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QFile buffers what it is given, so a full count from write() does not yet mean the system took
// the bytes; flush() brings such a failure out here. Opening for writing alone also empties an
// existing file.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

} // namespace

// Qt Test finds the slots through the meta-object and runs a slot once for each row of its `_data`
// partner. The class has no fields: a test that needs the disk makes its own temporary folder, so
// rows cannot affect one another.
class TestParameterFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void savedBytes();
    void decode_data();
    void decode();
    void titleIsTheFirstLine_data();
    void titleIsTheFirstLine();
    void charactersTheTitleCannotKeep_data();
    void charactersTheTitleCannotKeep();
    void loadFromPath_data();
    void loadFromPath();
    void saveReplacesTheFile();
    void failedSaveKeepsTheOldFile_data();
    void failedSaveKeepsTheOldFile();
    void failedSaveOnFullDisk();
    void saveWithoutTheConverter_data();
    void saveWithoutTheConverter();
};

void TestParameterFile::savedBytes() {
    const QByteArray file = encodeParameterFile(FactoryImage).value();
    // 110 bytes: 26 of title, 14 image digits and 64 digest digits, each line with its CR LF. The
    // image digits therefore take offsets 28 to 41 and the digest digits 44 to 107, which the
    // edits by offset in decode_data() rely on.
    QCOMPARE(file.size(), ParameterFileSize);
    QCOMPARE(file, FactoryFile);
    // Upper-case digits, high digit first, all seven bytes.
    QCOMPARE(encodeParameterFile({0x00, 0xFF, 0x0A, 0xB0, 0x12, 0xCD, 0xEF}).value().mid(28, 16),
             QByteArray("00FF0AB012CDEF\r\n"));
    // The function itself puts a lone CR before the path, whereas the window's tests expect a line
    // feed in the box that is shown. The two texts are not interchangeable.
    QCOMPARE(parameterFileFormatMessage(QStringLiteral("C:/x.vqd")),
             QStringLiteral("Нарушен формат файла \rC:/x.vqd"));
}

void TestParameterFile::decode_data() {
    QTest::addColumn<QByteArray>("bytes");
    // The fault travels as an int, so the enumeration need not be declared as a meta-type.
    QTest::addColumn<int>("fault");
    QTest::addColumn<Image>("image"); // when accepted

    const int ok = int(ParameterFileFault::None);
    const QByteArray body = TitleBytes + "\r\nA20FD193D3A601\r\n";
    const QByteArray saved = withDigest(body);

    QTest::newRow("saved file") << saved << ok << FactoryImage;
    // An image line may have 12 or 14 digits. The short form holds six bytes, and the seventh must
    // come out as 0, not as a leftover.
    QTest::newRow("12 digits: byte 6 is 0") << withDigest(TitleBytes + "\r\nA20FD193D3A6\r\n") << ok
                                            << Image{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x00};
    // toLower() runs after the digest is computed, so the digested part must hold no capital ASCII
    // letters or the digest would no longer fit. The title bytes are a space or lie above 0x7F,
    // and the image digits are lower case already, so only the digest digits change.
    QTest::newRow("lower case") << withDigest(TitleBytes + "\r\na20fd193d3a6ff\r\n").toLower() << ok
                                << Image{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0xFF};
    // The image and digest lines are found from the end of the file, but the digest still covers
    // the lines before them.
    QTest::newRow("extra lines before") << withDigest("first\r\n\r\nsecond\r\n" + body) << ok << FactoryImage;
    QTest::newRow("no title line") << withDigest("00112233445566\r\n") << ok
                                   << Image{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    QTest::newRow("CR-only line ends before the digest line")
        << withDigest(TitleBytes + "\rA20FD193D3A601\r") << ok << FactoryImage;
    QTest::newRow("LF inside the title is text")
        << withDigest("Para\nmetry\r\nA20FD193D3A601\r\n") << ok << FactoryImage;
    // Offset 109 is the final LF. Ctrl-Z ends the text there, and the CR before it has already
    // closed the digest line.
    QTest::newRow("Ctrl-Z in place of the last LF") << replaced(saved, 109, '\x1A') << ok << FactoryImage;
    // Offset 108 is the CR after the last digest digit. The line still has its 64 digits, and the
    // file keeps its length of 110 bytes.
    QTest::newRow("Ctrl-Z right after the digest digits")
        << replaced(saved, 108, '\x1A') << ok << FactoryImage;

    // Only fills the column in refused rows; decode() compares the image only after a successful
    // load.
    const Image none{};
    QTest::newRow("empty file") << QByteArray() << int(ParameterFileFault::ImageLineLength) << none;
    // The last 66 bytes are the digest line alone, so no image line stands before it.
    QTest::newRow("one line") << saved.right(66) << int(ParameterFileFault::ImageLineLength) << none;
    QTest::newRow("13 digits") << withDigest(TitleBytes + "\r\nA20FD193D3A60\r\n")
                               << int(ParameterFileFault::ImageLineLength) << none;
    QTest::newRow("LF-only line ends: one line")
        << QByteArray(saved).replace("\r\n", "\n") << int(ParameterFileFault::ImageLineLength) << none;
    // The extra LF becomes the first character of the image line, which then has 15 characters
    // instead of 14.
    QTest::newRow("second LF after CR LF is text") << withDigest(TitleBytes + "\r\n\nA20FD193D3A601\r\n")
                                                   << int(ParameterFileFault::ImageLineLength) << none;
    // The last line is then empty, and the one before it the digest line.
    QTest::newRow("empty line after the digest line") << saved + "\r\n"
                                                      << int(ParameterFileFault::ImageLineLength) << none;
    // The digest starts at offset 44, so a text end at 100 leaves 56 of its 64 digits. The image
    // line is whole, which lets the digest line's length be the fault reported.
    QTest::newRow("Ctrl-Z inside the digest line")
        << replaced(saved, 100, '\x1A') << int(ParameterFileFault::DigestLineLength) << none;
    // The digest could not match here either, so this row also fixes the order: bad digits are
    // reported before a mismatch.
    QTest::newRow("non-hex in the digest line")
        << replaced(saved, 60, 'G') << int(ParameterFileFault::NotHexadecimal) << none;
    // The space stands in for one digit and keeps the line at 14 characters, so the length check
    // passes. With a matching digest, the bad character is the only fault left to find.
    QTest::newRow("non-hex in the image line, digest sound")
        << withDigest(TitleBytes + "\r\nA20FD193D3A6 1\r\n") << int(ParameterFileFault::NotHexadecimal)
        << none;
    // Both lines keep their right lengths, yet the file is refused. Less a 66-byte digest line,
    // 108 bytes leave 42 to digest instead of the 44 that were digested when saving.
    QTest::newRow("final CR LF stripped")
        << saved.chopped(2) << int(ParameterFileFault::DigestMismatch) << none;
    // Offset 41 is the last image digit, 1 in the saved file. The result is still a well-formed
    // image line, so nothing but the digest can catch the change.
    QTest::newRow("changed image digit")
        << replaced(saved, 41, '0') << int(ParameterFileFault::DigestMismatch) << none;
    QTest::newRow("changed title character")
        << replaced(saved, 3, 'x') << int(ParameterFileFault::DigestMismatch) << none;
    // The replacement depends on the digit present, so the byte is sure to differ whatever the
    // digest ends in.
    QTest::newRow("changed digest digit") << replaced(saved, 107, saved[107] == '0' ? '1' : '0')
                                          << int(ParameterFileFault::DigestMismatch) << none;
    // Ctrl-Z hides the tail from the line reading, but the seven added bytes still count in the
    // file's length, so the digest no longer fits.
    QTest::newRow("Ctrl-Z then text after the file") << saved + "\x1A" + "tail\r\n"
                                                     << int(ParameterFileFault::DigestMismatch) << none;

    // The digested part fills its 10001-byte buffer exactly; one byte more is refused unread.
    const QByteArray filler(DigestedPartCapacity - body.size() - 2, 'F'); // one long line, cut at 255
    // The filler is 10001 - 44 - 2 = 9955 bytes. With its CR LF and the 44-byte body it makes
    // 10001, and the digest line brings the file to 10067.
    const QByteArray largest = withDigest(filler + "\r\n" + body);
    QCOMPARE(largest.size(), MaxParameterFileSize);
    QTest::newRow("10067 bytes") << largest << ok << FactoryImage;
    // The digest is correct for the longer text too, so size is the only reason to refuse it.
    QTest::newRow("10068 bytes") << withDigest(filler + "F\r\n" + body) << int(ParameterFileFault::TooLarge)
                                 << none;
}

void TestParameterFile::decode() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, fault);
    QFETCH(Image, image);
    const ParameterFileLoad r = decodeParameterFile(bytes);
    QCOMPARE(int(r.fault), fault);
    QCOMPARE(r.ok(), fault == int(ParameterFileFault::None));
    // Whatever is wrong with the bytes counts as a format fault. CannotRead, which is about the
    // path and not the content, does not occur in these rows.
    QCOMPARE(r.isFormatFault(), !r.ok());
    if (r.ok()) {
        QCOMPARE(r.image, image);
    }
}

// The title a loaded file brings: its first line when more lines come before the two examined ones.
void TestParameterFile::titleIsTheFirstLine_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("title");
    QTest::newRow("saved file") << FactoryFile << QStringLiteral("Параметры программирования");
    QTest::newRow("extra lines") << withDigest("first\r\n\r\nsecond\r\nA20FD193D3A601\r\n")
                                 << QStringLiteral("first");
    // The first line here is the image line itself. Its digits must not be taken for a title, so
    // the title stays empty.
    QTest::newRow("no title line") << withDigest("00112233445566\r\n") << QString();
}

void TestParameterFile::titleIsTheFirstLine() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, title);
    const ParameterFileLoad r = decodeParameterFile(bytes);
    QVERIFY(r.ok());
    QCOMPARE(r.title, title);
}

void TestParameterFile::charactersTheTitleCannotKeep_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("line"); // the file's first line as saved, without its CR LF
    QTest::addColumn<QString>("named");   // the characters written as "?", as a message names them

    QTest::newRow("Cyrillic, № and € are kept")
        << QStringLiteral("Объект №5 €") << QByteArray::fromHex("CEE1FAE5EAF220B9352088") << QString();
    // One "?" stands for each lost character, so the line keeps the title's length: seven
    // characters in, seven bytes out.
    QTest::newRow("Polish and Japanese")
        << QStringLiteral("Łódź 日本") << QByteArray("??d? ??")
        << QStringLiteral("Ł (U+0141), ó (U+00F3), ź (U+017A), 日 (U+65E5), 本 (U+672C)");
    QTest::newRow("each once, in the order they first appear")
        << QStringLiteral("日aŁ日b日") << QByteArray("?a??b?") << QStringLiteral("日 (U+65E5), Ł (U+0141)");
    QTest::newRow("beyond 16 bits, one character")
        << QStringLiteral("\U0001F600x") << QByteArray("?x") << QStringLiteral("\U0001F600 (U+1F600)");
    // The converter drops such a character without a trace; it is named like any other.
    QTest::newRow("a character the converter drops")
        << QStringLiteral("a\u200Bb") << QByteArray("a?b") << QStringLiteral("\u200B (U+200B)");
}

void TestParameterFile::charactersTheTitleCannotKeep() {
    QFETCH(QString, title);
    QFETCH(QByteArray, line);
    QFETCH(QString, named);
    QCOMPARE(characterListText(charactersOutsideWindows1251(title)), named);
    // A title that loses characters is still encoded. The loss has to be learned from
    // charactersOutsideWindows1251(), not from a missing result.
    const QByteArray file = encodeParameterFile(FactoryImage, title).value();
    QCOMPARE(file.left(file.indexOf("\r\n")), line);
    const ParameterFileLoad loaded = decodeParameterFile(file);
    QVERIFY(loaded.ok());
    // What comes back is the title as written, question marks included; the lost characters cannot
    // be recovered from the file.
    QCOMPARE(loaded.title, decodeWindows1251(line));
}

void TestParameterFile::loadFromPath_data() {
    QTest::addColumn<QByteArray>("bytes"); // null: no file at all
    QTest::addColumn<QString>("instead");  // "folder", "fifo": that in place of the file
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("reason"); // of CannotRead, when it is ours and not the system's
    QTest::newRow("saved file") << FactoryFile << QString() << int(ParameterFileFault::None) << QString();
    // Offset 30 is the third image digit: A20F becomes A25F, still valid hexadecimal.
    QTest::newRow("damaged file") << replaced(FactoryFile, 30, '5') << QString()
                                  << int(ParameterFileFault::DigestMismatch) << QString();
    // Each of the 1048576 CRs ends an empty line, and a sound file follows them. The size must be
    // what refuses it, ahead of any look at the lines or the digest.
    QTest::newRow("1 MB file") << QByteArray(1 << 20, '\r') + FactoryFile << QString()
                               << int(ParameterFileFault::TooLarge) << QString();
    // The explanation comes from the system and varies, so the reason is left empty and
    // loadFromPath() only checks that there is some text.
    QTest::newRow("missing") << QByteArray() << QString() << int(ParameterFileFault::CannotRead) << QString();
    QTest::newRow("folder") << QByteArray() << QStringLiteral("folder") << int(ParameterFileFault::CannotRead)
                            << QStringLiteral("Это не обычный файл, а папка.");
    // Without a writer, a blocking open would wait for good: the test's time limit fails that.
    QTest::newRow("a pipe") << QByteArray() << QStringLiteral("fifo") << int(ParameterFileFault::CannotRead)
                            << QStringLiteral("Это не обычный файл, а именованный канал.");
}

void TestParameterFile::loadFromPath() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, instead);
    QFETCH(int, fault);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("настройки.vqd"));
    if (instead == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("настройки.vqd")));
    } else if (instead == QLatin1String("fifo")) {
        // mkfifo() is a system call wrapper and wants the name in the file system's own encoding,
        // which matters for this Cyrillic name.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (!bytes.isNull()) {
        QVERIFY(writeFile(path, bytes));
    }
    const ParameterFileLoad r = loadParameterFile(path);
    QCOMPARE(int(r.fault), fault);
    // The text is present exactly when the file could not be read; a format fault must leave it
    // empty.
    QCOMPARE(!r.systemError.isEmpty(), r.fault == ParameterFileFault::CannotRead);
    if (!reason.isEmpty()) {
        QCOMPARE(r.systemError, reason);
    }
    if (r.ok()) {
        QCOMPARE(r.image, FactoryImage);
    }
}

void TestParameterFile::saveReplacesTheFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.vqd"));
    QVERIFY(writeFile(path, QByteArray(500, 'z'))); // a longer old file leaves nothing behind
    const Image image{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD};
    // An empty string means success; any other result is the error text.
    QCOMPARE(saveParameterFile(path, image), QString());
    QCOMPARE(readAll(path), encodeParameterFile(image).value());
    // Hidden files are listed as well, so a temporary file left under a dot name would show up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.vqd")});
    const ParameterFileLoad back = loadParameterFile(path);
    QVERIFY(back.ok());
    QCOMPARE(back.image, image);
}

void TestParameterFile::failedSaveKeepsTheOldFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("removeFolder");
    // The old name fits, but a temporary name beside it does not (names are at most 255 bytes).
    QTest::newRow("no room for a temporary name") << QString(250, QLatin1Char('p')) << false;
    // The medium or folder is gone: nothing may be created anywhere else instead.
    QTest::newRow("folder vanished") << QStringLiteral("a.vqd") << true;
}

// The 250-character name is within the limit but leaves only five bytes for anything a temporary
// name adds. In both rows the old file is written first, so the failure comes from the save and
// not from the setup.
void TestParameterFile::failedSaveKeepsTheOldFile() {
    QFETCH(QString, name);
    QFETCH(bool, removeFolder);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("sub"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QLatin1Char('/') + name;
    const QByteArray old = encodeParameterFile(FactoryImage).value();
    QVERIFY(writeFile(path, old));
    if (removeFolder) {
        QVERIFY(QDir(folder).removeRecursively());
    }

    const QString error = saveParameterFile(path, {1, 2, 3, 4, 5, 6, 7});
    QVERIFY(!error.isEmpty());
    if (removeFolder) {
        // The save must not bring the missing folder back by creating the path to it.
        QVERIFY(!QFileInfo::exists(folder));
    } else {
        QCOMPARE(readAll(path), old);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }
}

// A full disk, as root sees it too: a tiny tmpfs filled to the last block.
void TestParameterFile::failedSaveOnFullDisk() {
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    // Mounting needs privileges that a test run often lacks, so a refusal skips the test instead
    // of failing it.
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k,nr_inodes=64") != 0) {
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") +
                         QString::fromLocal8Bit(std::strerror(errno))));
    }
    // A failed check returns from the function early, and the guard unmounts even then. It is
    // declared after `dir` and so runs before the folder is removed; detaching works even if
    // something is still in use.
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });

    const QString path = dir.filePath(QStringLiteral("a.vqd"));
    const QByteArray old = encodeParameterFile(FactoryImage).value();
    // The old file has to be in place before the filler takes the remaining space.
    QVERIFY(writeFile(path, old));
    {
        QFile filler(dir.filePath(QStringLiteral("filler")));
        // Unbuffered, so each write meets the file system at once and the loop stops at the first
        // short or failed one. The filler stays after it is closed and keeps the disk full during
        // the save.
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
    }

    QVERIFY(!saveParameterFile(path, {1, 2, 3, 4, 5, 6, 7}).isEmpty());
    QCOMPARE(readAll(path), old);
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    // A third name here would be a temporary file the failed save left behind, still holding space
    // on a full disk.
    QCOMPARE(left, (QStringList{QStringLiteral("a.vqd"), QStringLiteral("filler")}));
}

void TestParameterFile::saveWithoutTheConverter_data() {
    QTest::addColumn<QByteArray>("old"); // the target's bytes before the save; null for no file
    QTest::newRow("over a saved file") << FactoryFile;
    QTest::newRow("over some other file") << QByteArray("keep me\r\n");
    QTest::newRow("new file") << QByteArray();
}

// A Qt without the Windows-1251 converter cannot write the title: the save is refused before anything
// touches the disk, instead of writing a file with an empty title.
void TestParameterFile::saveWithoutTheConverter() {
    QFETCH(QByteArray, old);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.vqd"));
    if (!old.isNull()) {
        QVERIFY(writeFile(path, old));
    }
    // Must live until the end of the function: both the encoding and the save below have to run
    // while the converter is missing.
    const WithoutWindows1251 missing;
    QVERIFY(!encodeParameterFile(FactoryImage).has_value());
    QCOMPARE(
        saveParameterFile(path, {1, 2, 3, 4, 5, 6, 7}),
        QStringLiteral("Файл не записан: в системе нет преобразователя текста в кодировку Windows-1251."));
    // Checked apart from the bytes, because readAll() gives an empty array for a missing file too.
    // A refused save must not even create an empty one.
    QCOMPARE(QFileInfo::exists(path), !old.isNull());
    QCOMPARE(readAll(path), old.isNull() ? QByteArray() : old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), old.isNull() ? 0 : 1);
}

// No widgets are used, so the test runs with a core application and needs no display.
QTEST_GUILESS_MAIN(TestParameterFile)
#include "tst_parameter_file.moc"
