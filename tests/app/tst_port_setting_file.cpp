// "options.bin": four bytes, the port index little-endian, read at start-up and written on a choice.
#include "app/port_setting_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace ppkop;

// Checks reading and writing of the port setting against real files: raw bytes and the index they
// give, the exact bytes a write leaves, and paths that hold a folder, a pipe or a link to a
// device. Qt Test runs a slot once for each row of the `_data` slot that shares its name. Each run
// makes its own temporary folder, so none depends on what another left. An empty error string
// means success on both the read and the write side.
class TestPortSettingFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void read_data();
    void read();
    void writeThenRead();
    void writeFailsWhereNoFileCanBe();
    void unreadableFileIsReported();
    void whatIsNoFileIsNoSetting_data();
    void whatIsNoFileIsNoSetting();
};

void TestPortSettingFile::read_data() {
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<uint>("index");
    QTest::addColumn<bool>("error");
    QTest::newRow("missing") << QByteArray() << 0u << false;
    QTest::newRow("COM1") << QByteArray::fromHex("00000000") << 0u << false;
    QTest::newRow("COM3") << QByteArray::fromHex("02000000") << 2u << false;
    QTest::newRow("COM256, FF 00 00 00") << QByteArray::fromHex("ff000000") << 255u << false;
    // Little-endian 00 01 00 00 is 256, one past the largest index, 255. Such a value falls back
    // to index 0 without an error.
    QTest::newRow("256 is out of range") << QByteArray::fromHex("00010000") << 0u << false;
    // These bytes are 0x80000005: a reader that took the low byte alone would return 5.
    QTest::newRow("high byte set") << QByteArray::fromHex("05000080") << 0u << false;
    QTest::newRow("longer file: first four bytes") << QByteArray::fromHex("0700000001020304") << 7u << false;
    // Fewer than four bytes is an error, unlike a complete value that is out of range.
    QTest::newRow("two bytes") << QByteArray::fromHex("0500") << 0u << true;
    // Empty but not null, so read() creates a zero-length file here, while the "missing" row
    // creates none.
    QTest::newRow("empty") << QByteArray("") << 0u << true;
}

void TestPortSettingFile::read() {
    QFETCH(QByteArray, content);
    QFETCH(uint, index);
    QFETCH(bool, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("options.bin"));
    if (!content.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file closes at the end of this block, which flushes the bytes before the read below.
        f.write(content);
    }
    const PortSettingRead r = readPortSetting(path);
    QCOMPARE(r.portIndex, index);
    QCOMPARE(!r.error.isEmpty(), error);
}

void TestPortSettingFile::writeThenRead() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("options.bin"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("0123456789"); // a longer old file is truncated
    // Flushes the ten old bytes now; left in the buffer, they could land after the new setting is
    // written.
    old.close();
    QVERIFY(writePortSetting(path, 2).isEmpty());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Compares the whole file, so any of the old ten bytes left after the first four would fail.
    QCOMPARE(f.readAll(), QByteArray::fromHex("02000000"));
    QVERIFY(writePortSetting(path, 255).isEmpty());
    QCOMPARE(readPortSetting(path).portIndex, 255u);
}

void TestPortSettingFile::writeFailsWhereNoFileCanBe() {
    // A folder where the file should be: no one, root included, can write it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("options.bin"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("options.bin")));
    QVERIFY(!writePortSetting(path, 3).isEmpty());
}

void TestPortSettingFile::unreadableFileIsReported() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("options.bin")));
    const PortSettingRead r = readPortSetting(dir.filePath(QStringLiteral("options.bin")));
    QCOMPARE(r.portIndex, 0u);
    QVERIFY(!r.error.isEmpty());
}

void TestPortSettingFile::whatIsNoFileIsNoSetting_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason"); // of the refused write
    // Without a writer, opening a pipe to read waits for good; without a reader, so does opening to write.
    QTest::newRow("a pipe") << QStringLiteral("fifo")
                            << QStringLiteral("Это не обычный файл, а именованный канал.");
    QTest::newRow("a link to a device")
        << QStringLiteral("device") << QStringLiteral("Это не обычный файл, а символьное устройство.");
}

// Start-up reads it as no file at all; a port choice does not write into it.
void TestPortSettingFile::whatIsNoFileIsNoSetting() {
    QFETCH(QString, what);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("options.bin"));
    if (what == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else {
        // The link itself sits at `path`. Reading zeros through it would also give index 0, so the
        // refused write is what shows the device was recognised.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    }
    const PortSettingRead r = readPortSetting(path);
    QCOMPARE(r.portIndex, 0u);
    QCOMPARE(r.error, QString());
    QCOMPARE(writePortSetting(path, 3), reason);
    // The refused write must not have put a regular file in place of the pipe or link; isFile()
    // follows the link to its device.
    QCOMPARE(QFileInfo(path).isFile(), false);
}

QTEST_GUILESS_MAIN(TestPortSettingFile)
#include "tst_port_setting_file.moc"
