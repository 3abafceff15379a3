// Where the file dialogs open when the program starts: its own folder only where the installer can write
// to it and it is not among the system's programs (the package's /usr/bin, writable to root); otherwise the
// user's documents folder, or his home folder without one. The program's folder is given to the check,
// so a folder of the test stands for /usr/bin.
#include "files/file_commands.h"
#include "read_only_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace ppkop;

namespace {

// Where the program lies, as the test makes it.
enum class Program { Writable, ReadOnly, WritableSystemFolder, Gone };
// Where the answer must be.
enum class Expect { ProgramFolder, Documents, Home };

} // namespace

Q_DECLARE_METATYPE(Program)
Q_DECLARE_METATYPE(Expect)

class TestDialogFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startFolder_data();
    void startFolder();
};

void TestDialogFolder::startFolder_data() {
    QTest::addColumn<Program>("program");
    QTest::addColumn<bool>("documents"); // the user has a documents folder
    QTest::addColumn<Expect>("expect");

    QTest::newRow("a copy in a folder of its own") << Program::Writable << true << Expect::ProgramFolder;
    QTest::newRow("installed, read-only folder") << Program::ReadOnly << true << Expect::Documents;
    QTest::newRow("installed, no documents folder") << Program::ReadOnly << false << Expect::Home;
    QTest::newRow("installed, run as root: the system's folder")
        << Program::WritableSystemFolder << true << Expect::Documents;
    QTest::newRow("program folder gone") << Program::Gone << true << Expect::Documents;
}

void TestDialogFolder::startFolder() {
    QFETCH(Program, program);
    QFETCH(bool, documents);
    QFETCH(Expect, expect);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    if (documents) {
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    }

    QTemporaryDir installed;
    const QString folder = installed.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(folder));
    std::unique_ptr<ReadOnlyFolder> readOnly;
    QStringList systemFolders{QStringLiteral("/usr/bin")};
    switch (program) {
    case Program::Writable:
        break;
    case Program::ReadOnly:
        readOnly = std::make_unique<ReadOnlyFolder>(folder);
        if (!readOnly->isValid()) {
            QSKIP(qPrintable(readOnly->error()));
        }
        break;
    case Program::WritableSystemFolder:
        systemFolders << installed.filePath(QStringLiteral("./bin/"));
        break;
    case Program::Gone:
        QVERIFY(QDir(folder).removeRecursively());
        break;
    }

    const QString start = dialogStartFolder(folder, systemFolders);
    switch (expect) {
    case Expect::ProgramFolder:
        QCOMPARE(start, QFileInfo(folder).canonicalFilePath());
        break;
    case Expect::Documents:
        QCOMPARE(start, home.filePath(QStringLiteral("Documents")));
        break;
    case Expect::Home:
        QCOMPARE(start, QDir::homePath());
        QCOMPARE(QDir(start), QDir(home.path()));
        break;
    }
}

QTEST_MAIN(TestDialogFolder)
#include "tst_dialog_folder.moc"
