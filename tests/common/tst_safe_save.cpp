// The one save every file the program writes goes through: what it does to what is already there.
#include "common/safe_save.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace ppkop;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

struct Node {
    bool exists = false;
    mode_t mode = 0;
    dev_t rdev = 0;
    ino_t inode = 0;
    bool operator==(const Node&) const = default;
};

Node lookAt(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return {};
    }
    return {true, st.st_mode, st.st_rdev, st.st_ino};
}

// Every entry of a folder as the system has it: a file put in place of a node has another inode.
QMap<QString, Node> snapshot(const QString& folder) {
    QMap<QString, Node> nodes;
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        nodes.insert(name, lookAt(folder + QLatin1Char('/') + name));
    }
    return nodes;
}

} // namespace

class TestSafeSave : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whatIsNoFileIsNeverReplaced_data();
    void whatIsNoFileIsNeverReplaced();
    void aLinkToAFileIsWrittenThrough();
};

void TestSafeSave::whatIsNoFileIsNeverReplaced_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a pipe") << QStringLiteral("fifo")
                            << QStringLiteral("Это не обычный файл, а именованный канал: он не заменён.");
    QTest::newRow("a link to a pipe")
        << QStringLiteral("link to fifo")
        << QStringLiteral("Это не обычный файл, а именованный канал: он не заменён.");
    QTest::newRow("a folder") << QStringLiteral("folder")
                              << QStringLiteral("Это не обычный файл, а папка: он не заменён.");
    // mknod c 1 3: a node of the system's /dev/null; only root may make one.
    QTest::newRow("a character device")
        << QStringLiteral("null")
        << QStringLiteral("Это не обычный файл, а символьное устройство: он не заменён.");
}

void TestSafeSave::whatIsNoFileIsNeverReplaced() {
    QFETCH(QString, what);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("target"));
    const QByteArray native = QFile::encodeName(path);
    if (what == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
    } else if (what == QLatin1String("link to fifo")) {
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600) == 0);
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("pipe")), path));
    } else if (what == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        QSKIP("making a device node needs root");
    }
    const QMap<QString, Node> before = snapshot(dir.path());

    QCOMPARE(saveFileReplacing(path, QByteArray(110, 'x')), reason);
    // The same nodes: nothing replaced, no temporary file left.
    QVERIFY(snapshot(dir.path()) == before);
}

// The link stays a link and the file it leads to gets the new contents, as QSaveFile has always done.
void TestSafeSave::aLinkToAFileIsWrittenThrough() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("file"));
    const QString link = dir.filePath(QStringLiteral("link"));
    QVERIFY(writeFile(file, "old"));
    QVERIFY(QFile::link(file, link));
    QCOMPARE(saveFileReplacing(link, "new"), QString());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(file), QByteArray("new"));
}

QTEST_GUILESS_MAIN(TestSafeSave)
#include "tst_safe_save.moc"
