// The program's own words: every text in the `*_texts.h` files is read from the source tree and held to
// one vocabulary. In Russian text the quotation marks are «…», never straight ones; no word mixes Latin
// and Cyrillic letters (a Latin "c" after a number is not the Russian "с" for seconds); and a term the
// table below lists is spelt one way. Texts that the window's design quotes exactly keep their wording:
// they are named in `Quoted`, and only they may break a rule.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// The tree to check: this build's own, or another checkout named by PPKOP_TEXTS_TREE.
QString sourceTree() {
    const QString other = qEnvironmentVariable("PPKOP_TEXTS_TREE");
    return other.isEmpty() ? QStringLiteral(PPKOP_SOURCE_DIR) : other;
}

struct Literal {
    QString name; // the constant (or function) it belongs to
    int line = 0;
    QString raw; // as written between the quotes, escapes included
};

// The string literals of a header with the constant each belongs to; comments and character literals
// are skipped.
QList<Literal> literalsOf(const QString& source) {
    static const QRegularExpression declaration(
        QStringLiteral(R"((?:inline\s+const\s+[\w:<>]+\s+(\w+)\s*=)|(?:inline\s+[\w:<>]+\s+(\w+)\s*\())"));
    QList<Literal> out;
    QString name;
    int line = 1;
    qsizetype codeStart = 0;
    auto scanCode = [&](qsizetype end) {
        QRegularExpressionMatchIterator it = declaration.globalMatch(source.mid(codeStart, end - codeStart));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            name = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        }
    };
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source.at(i);
        if (c == QLatin1Char('\n')) {
            ++line;
        } else if (c == QLatin1Char('/') && source.mid(i, 2) == QLatin1String("//")) {
            scanCode(i);
            while (i < source.size() && source.at(i) != QLatin1Char('\n')) {
                ++i;
            }
            --i;
            codeStart = i + 1;
        } else if (c == QLatin1Char('\'')) {
            i += source.at(i + 1) == QLatin1Char('\\') ? 3 : 2;
        } else if (c == QLatin1Char('"')) {
            scanCode(i);
            Literal lit;
            lit.name = name;
            lit.line = line;
            for (++i; i < source.size() && source.at(i) != QLatin1Char('"'); ++i) {
                if (source.at(i) == QLatin1Char('\\')) {
                    lit.raw += source.at(i++);
                }
                lit.raw += source.at(i);
            }
            codeStart = i + 1;
            out << lit;
        }
    }
    return out;
}

// Texts the window's design quotes word for word (captions, the notice, the option items, the hints,
// the file dialogs' filter): they keep their own quotation marks and spellings.
const QStringList Quoted = {
    QStringLiteral("app_texts.h:MainCaption"),
    QStringLiteral("app_texts.h:Notice"),
    QStringLiteral("app_texts.h:NoticeRedNotes"),
    QStringLiteral("app_texts.h:PortHint"),
    QStringLiteral("app_texts.h:AboutProduct"),
    QStringLiteral("config_texts.h:JumperExplanation"),
    QStringLiteral("config_texts.h:EntryDelayItems"),
    QStringLiteral("files_texts.h:parameterFileNameFilters"),
};

struct Term {
    QString preferred;
    QRegularExpression avoided;
};

// One spelling per term in the program's own texts.
// \w is any language's letter or digit here, not only ASCII.
QRegularExpression words(const QString& pattern) {
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

const QList<Term> Terms = {
    {QStringLiteral("Изготовитель"), words(QStringLiteral("[Пп]роизводител"))},
    {QStringLiteral("USB-адаптер"), words(QStringLiteral("[Пп]ереходник"))},
    {QStringLiteral("USB VID:PID"), words(QStringLiteral("(?<!USB )VID:PID"))},
    {QStringLiteral("подключён"), words(QStringLiteral("(?<!\\w)подключен(?!\\w)"))},
    // The journal's seal is a "пломба": "печать" is printing.
    {QStringLiteral("пломба"),
     words(QStringLiteral("[Пп]ечат(ь|и|ью)(?= журнала| записи| вида| %\\d|: %\\d)|[,—] печать"))},
};

QStringList faultsOf(const Literal& lit) {
    static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
    static const QRegularExpression escape(QStringLiteral(R"(\\.)"));
    static const QRegularExpression mixed =
        words(QStringLiteral("\\w*([А-Яа-яЁё][A-Za-z]|[A-Za-z][А-Яа-яЁё])\\w*"));
    static const QRegularExpression latinSeconds = words(QStringLiteral("\\d c(?!\\w)"));
    QStringList faults;
    if (!cyrillic.match(lit.raw).hasMatch()) {
        return faults;
    }
    if (lit.raw.contains(QLatin1String("\\\""))) {
        faults << QStringLiteral("straight quotation marks");
    }
    QString text = lit.raw;
    text.replace(escape, QStringLiteral(" "));
    if (const QRegularExpressionMatch m = mixed.match(text); m.hasMatch()) {
        faults << QStringLiteral("Latin and Cyrillic letters in one word: ") + m.captured(0);
    }
    if (latinSeconds.match(text).hasMatch()) {
        faults << QStringLiteral("a Latin \"c\" for seconds");
    }
    for (const Term& t : Terms) {
        if (const QRegularExpressionMatch m = t.avoided.match(text); m.hasMatch()) {
            faults << QStringLiteral("\"%1\" where the program says \"%2\"").arg(m.captured(0), t.preferred);
        }
    }
    return faults;
}

} // namespace

class TestVocabulary : public QObject {
    Q_OBJECT
private slots:
    void ownTextsSpeakOneVocabulary_data();
    void ownTextsSpeakOneVocabulary();
    void theRulesCatchWhatTheyAreFor_data();
    void theRulesCatchWhatTheyAreFor();
};

void TestVocabulary::ownTextsSpeakOneVocabulary_data() {
    QTest::addColumn<QString>("path");
    QDirIterator it(sourceTree() + QStringLiteral("/src"), {QStringLiteral("*_texts.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) {
        files << it.next();
    }
    files.sort();
    QVERIFY2(files.size() >= 10, qPrintable(sourceTree())); // the tree is there, not an empty folder
    for (const QString& f : std::as_const(files)) {
        QTest::newRow(qPrintable(QFileInfo(f).fileName())) << f;
    }
}

void TestVocabulary::ownTextsSpeakOneVocabulary() {
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString fileName = QFileInfo(path).fileName();
    // Every text of the hints is quoted by the design.
    if (fileName == QLatin1String("hint_texts.h")) {
        QSKIP("the hints are quoted word for word");
    }
    QStringList found;
    const QList<Literal> literals = literalsOf(QString::fromUtf8(file.readAll()));
    QVERIFY(!literals.isEmpty());
    for (const Literal& lit : literals) {
        if (Quoted.contains(fileName + QLatin1Char(':') + lit.name)) {
            continue;
        }
        for (const QString& fault : faultsOf(lit)) {
            found << QStringLiteral("%1:%2 %3: %4 in \"%5\"")
                         .arg(fileName)
                         .arg(lit.line)
                         .arg(lit.name, fault, lit.raw.left(80));
        }
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

// Each rule on a made-up header: what it must find, and the like of it that it must let pass.
void TestVocabulary::theRulesCatchWhatTheyAreFor_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("faulty");
    QTest::newRow("straight quotes") << R"(inline const QString A = QStringLiteral("Нажмите \"Пуск\"");)"
                                     << true;
    QTest::newRow("guillemets") << R"(inline const QString A = QStringLiteral("Нажмите «Пуск»");)" << false;
    QTest::newRow("quotes in Latin text")
        << R"(inline const QString A = QStringLiteral("\"tcp\"");)" << false;
    QTest::newRow("quotes in a comment")
        << "// \"Пуск\" here\ninline const QString A = QStringLiteral(\"Пуск\");" << false;
    QTest::newRow("Latin o in a word") << "inline const QString A = QStringLiteral(\"прибoр\");" << true;
    QTest::newRow("a line break before a word")
        << R"(inline const QString A = QStringLiteral("одна\rвторая\nтретья");)" << false;
    QTest::newRow("Latin c for seconds") << "inline const QString A = QStringLiteral(\"за 5 c\");" << true;
    QTest::newRow("Cyrillic с for seconds")
        << "inline const QString A = QStringLiteral(\"за 5 с\");" << false;
    QTest::newRow("another maker's word")
        << "inline const QString A = QStringLiteral(\"Производитель\");" << true;
    QTest::newRow("VID:PID alone") << "inline const QStringList A = {QStringLiteral(\"VID:PID\"), "
                                      "QStringLiteral(\"Серийный номер\")};"
                                   << false; // Latin text alone is not Russian text
    QTest::newRow("VID:PID in Russian")
        << "inline const QString A = QStringLiteral(\"Код VID:PID\");" << true;
    QTest::newRow("USB VID:PID in Russian")
        << "inline const QString A = QStringLiteral(\"Код USB VID:PID\");" << false;
    QTest::newRow("подключен") << "inline const QString A = QStringLiteral(\"прибор подключен\");" << true;
    QTest::newRow("подключено") << "inline const QString A = QStringLiteral(\"не подключено\");" << false;
    QTest::newRow("the seal as печать")
        << "inline const QString A = QStringLiteral(\"Журнал цел: %1, печать %2\");" << true;
    QTest::newRow("printing") << "inline const QString A = QStringLiteral(\"Печать…\");" << false;
}

void TestVocabulary::theRulesCatchWhatTheyAreFor() {
    QFETCH(QString, source);
    QFETCH(bool, faulty);
    QStringList faults;
    for (const Literal& lit : literalsOf(source)) {
        QCOMPARE(lit.name, QStringLiteral("A"));
        faults << faultsOf(lit);
    }
    QVERIFY2(faults.isEmpty() != faulty, qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestVocabulary)
#include "tst_vocabulary.moc"
