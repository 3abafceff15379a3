// The user guide's pages: their links and pictures lead somewhere, and every caption they quote in «…»
// is one of the program's own texts. Small made-up guides show that each check catches its fault; the
// last case of each table is the real guide of the source tree.
#include "guide_check.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The literals are joined at compile time, so the build has to define PPKOP_SOURCE_DIR as a quoted
// string.
const QString SourceGuide = QStringLiteral(PPKOP_SOURCE_DIR "/docs/guide");
const QString SourceCode = QStringLiteral(PPKOP_SOURCE_DIR "/src");

using Files = QList<QPair<QString, QByteArray>>;

// Lays a made-up guide out on disk, one file per pair of name and content. An empty list writes
// nothing, which keeps the source tree untouched when its folder is passed.
void writeGuide(const QString& folder, const Files& files) {
    for (const auto& [name, content] : files) {
        // A name may hold a subfolder or lead out of the folder, as images/key.png and
        // ../outside.png do, and QFile does not create missing folders.
        QDir(folder).mkpath(QFileInfo(QDir(folder).filePath(name)).absolutePath());
        QFile f(QDir(folder).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
}

const QByteArray Index = "# Руководство\n\n- [Ключи](keys.md)\n";

} // namespace

class TestGuide : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void referencesResolve_data();
    void referencesResolve();
    void quotationsAreProgramTexts_data();
    void quotationsAreProgramTexts();
};

void TestGuide::referencesResolve_data() {
    QTest::addColumn<Files>("files"); // none: the source tree's guide
    QTest::addColumn<QStringList>("problems");
    // These few bytes pass for a picture in the first row, which would fail if the check began to
    // decode images.
    const QByteArray png = "\x89PNG";
    QTest::newRow("links, a web link and an image")
        << Files{{"index.md", Index},
                 {"keys.md", "# Ключи\n\nСм. [начало](index.md), [сайт](https://example.org) и "
                             "![ключ](images/key.png).\n"},
                 {"images/key.png", png}}
        << QStringList();
    QTest::newRow("a page that is not there")
        << Files{{"index.md", Index + "- [Связь](link.md)\n"}, {"keys.md", "# Ключи\n"}}
        << QStringList{"index.md:4: no page link.md"};
    QTest::newRow("an anchor the window cannot find")
        << Files{{"index.md", Index}, {"keys.md", "# Ключи\n\n[Ввод](index.md#vvod)\n"}}
        << QStringList{"keys.md:3: no anchor index.md#vvod"};
    // The second picture does exist on disk, one level above the guide, and is still expected as a
    // problem: a path that leaves the folder does not count.
    QTest::newRow("an image that is not there, one outside the guide")
        << Files{{"index.md", Index},
                 {"keys.md", "# Ключи\n![a](images/none.png)\n![b](../outside.png)\n"},
                 {"../outside.png", png}}
        << QStringList{"keys.md:2: no image images/none.png", "keys.md:3: no image ../outside.png"};
    QTest::newRow("a page the contents do not list")
        << Files{{"index.md", Index}, {"keys.md", "# Ключи\n"}, {"sites.md", "# Объекты\n"}}
        << QStringList{"index.md: the contents lack sites.md"};
    QTest::newRow("the guide") << Files() << QStringList();
}

void TestGuide::referencesResolve() {
    QFETCH(Files, files);
    QFETCH(QStringList, problems);
    QTemporaryDir dir;
    // The made-up guide sits one level down in the temporary folder, so ../outside.png still lands
    // inside that folder and is removed with it.
    const QString folder = files.isEmpty() ? SourceGuide : dir.filePath(QStringLiteral("guide"));
    writeGuide(folder, files);
    if (files.isEmpty()) {
        QVERIFY(QFile::exists(SourceGuide + QStringLiteral("/index.md")));
    }
    QCOMPARE(brokenGuideReferences(folder).join(QLatin1Char('\n')), problems.join(QLatin1Char('\n')));
}

void TestGuide::quotationsAreProgramTexts_data() {
    QTest::addColumn<QByteArray>("page"); // empty: the source tree's guide
    QTest::addColumn<QStringList>("problems");
    QTest::newRow("menu path, part of a hint, a filled-in placeholder, nested quotes")
        << QByteArray("# Файлы\n\n«Файл» → «Загрузить из файла»; «Назначить COM7»;\n"
                      "«Отменить «Параметры по умолчанию»».\n")
        << QStringList();
    QTest::newRow("a made-up caption, a caption changed by a letter")
        << QByteArray("# Файлы\n\n«Файл» → «Загрузить файл».\n\nКнопка «Пуcк» (латинская c).\n")
        << QStringList{"page.md:3: «Загрузить файл»", "page.md:5: «Пуcк»"};
    QTest::newRow("an unclosed quotation")
        << QByteArray("# Файлы\n\n«Файл\n") << QStringList{"page.md:3: an unclosed «"};
    QTest::newRow("the guide") << QByteArray() << QStringList();
}

void TestGuide::quotationsAreProgramTexts() {
    QFETCH(QByteArray, page);
    QFETCH(QStringList, problems);
    // Static, so the sources are read once and the later rows reuse the result.
    static const QStringList texts = programTexts(SourceCode);
    QTemporaryDir dir;
    if (!page.isEmpty()) {
        writeGuide(dir.path(), {{"page.md", page}});
    }
    const QStringList found = unknownQuotations(page.isEmpty() ? SourceGuide : dir.path(), texts);
    QCOMPARE(found.join(QLatin1Char('\n')), problems.join(QLatin1Char('\n')));
}

QTEST_MAIN(TestGuide)
#include "tst_guide.moc"
