// The rules of the key page without widgets: the user list lines, what a selection shows, the
// key-operation state machine and the exported file's bytes.
#include "keys/key_operation.h"
#include "keys/user_list_file.h"
#include "keys/user_table.h"
#include "without_windows1251.h"

#include <QTest>

using namespace ppkop;

// Checks the key page's logic on plain data: how a user table becomes list lines, which user and
// rights a line stands for, which command byte starts a key operation and how panel statuses move
// it on, and which bytes the exported file holds. User number and rights (0 arming, 1 disarming, 2
// both) tie these together, since both the list line and the command byte follow from them. Slots
// ending in _data supply rows to the slot of the same name, while the shorter checks loop over
// local cases. Each test builds its own tables, so none relies on another having run.
Q_DECLARE_METATYPE(ppkop::UserTable)
Q_DECLARE_METATYPE(ppkop::KeyStepResult)

namespace {

// The initializer takes both flags first and then both texts, whereas the parameters keep each
// key's flag beside its text. Leaving out the last two arguments means the user has no disarming
// key.
UserEntry entry(bool arm, const QString& armName, bool disarm = false, const QString& disarmName = {}) {
    return {std::uint8_t(arm), std::uint8_t(disarm), armName, disarmName};
}

// Users that are not listed keep a value-initialized entry, which stands for neither key enrolled.
// Index 0 is the master and 1 to 24 are the ordinary users. The index is not range-checked, and a
// user listed twice keeps the later entry.
UserTable tableWith(std::initializer_list<std::pair<int, UserEntry>> entries) {
    UserTable t{};
    for (const auto& [user, e] : entries) {
        t[static_cast<std::size_t>(user)] = e;
    }
    return t;
}

// Windows-1251 bytes of the Cyrillic words the list uses, spelled out from the code page's table.
const QByteArray Master = QByteArray::fromHex("22CCE0F1F2E5F022");     // "Мастер" in quotation marks
const QByteArray Common = QByteArray::fromHex("EEE1F9E8E9");           // общий
const QByteArray Group = QByteArray::fromHex("E3F0F3EFEFE0");          // группа
const QByteArray Arming = QByteArray::fromHex("CFEEF1F2E0EDEEE2EAE0"); // Постановка
const QByteArray Disarming = QByteArray::fromHex("D1EDFFF2E8E5");      // Снятие
const QByteArray Ivanov = QByteArray::fromHex("C8E2E0EDEEE2");         // Иванов

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data, so such a pair
// must be renamed together. Each QFETCH has to name an existing column with exactly the type given
// to addColumn.
class TestUserTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listLines_data();
    void listLines();
    void userDataText_data();
    void userDataText();
    void lineForSelection();
    void selectionForLine_data();
    void selectionForLine();
    void firstCommands();
    void statusStep_data();
    void statusStep();
    void operationsFromStartToEnd();
    void recording_data();
    void recording();
    void exportedBytes();
    void oneLine_data();
    void oneLine();
    void exportKeepsItsLines();
};

void TestUserTable::listLines_data() {
    QTest::addColumn<UserTable>("users");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("text");
    const UserTable empty{};
    QTest::newRow("empty: master") << empty << 0 << QStringLiteral("\"Мастер\"                 -> -");
    QTest::newRow("empty: user 1 arming") << empty << 1 << QStringLiteral(" 1 (общий)    Постановка -> -");
    QTest::newRow("empty: user 24 disarming")
        << empty << 48 << QStringLiteral("24 (группа 2) Снятие     -> -");
    const UserTable master = tableWith({{0, entry(true, QStringLiteral("Главный"))}});
    QTest::newRow("master with text")
        << master << 0 << QStringLiteral("\"Мастер\"                 -> Главный");
    // An enrolled key with an empty text leaves nothing after the arrow, while a missing key gives
    // a dash. The flag decides this, not the text.
    const UserTable masterBlank = tableWith({{0, entry(true, {})}});
    QTest::newRow("master without text")
        << masterBlank << 0 << QStringLiteral("\"Мастер\"                 -> ");
    const UserTable user9 =
        tableWith({{9, entry(true, QStringLiteral("кв. 12"), true, QStringLiteral("Петров"))}});
    // Users 1 to 8 are common, 9 to 16 group 1 and 17 to 24 group 2, so user 9 is the first in a
    // group. Its arming line is 2 * 9 - 1 = 17.
    QTest::newRow("user 9 arming") << user9 << 17 << QStringLiteral(" 9 (группа 1) Постановка -> кв. 12");
    QTest::newRow("user 9 disarming") << user9 << 18 << QStringLiteral(" 9 (группа 1) Снятие     -> Петров");
    QTest::newRow("user 9 leaves user 10") << user9 << 19 << QStringLiteral("10 (группа 1) Постановка -> -");
    // The two keys of one user are independent: the arming line must still show a dash although
    // the disarming key exists.
    const UserTable disarmOnly = tableWith({{16, entry(false, {}, true, QStringLiteral("a / b"))}});
    QTest::newRow("disarming key only: arming")
        << disarmOnly << 31 << QStringLiteral("16 (группа 1) Постановка -> -");
    QTest::newRow("disarming key only")
        << disarmOnly << 32 << QStringLiteral("16 (группа 1) Снятие     -> a / b");
    const UserTable both =
        tableWith({{3, entry(true, QStringLiteral("Сидоров"), true, QStringLiteral("Сидоров"))}});
    QTest::newRow("rights 2, equal texts: arming")
        << both << 5 << QStringLiteral(" 3 (общий)    Постановка -> Сидоров");
    QTest::newRow("rights 2, equal texts: disarming")
        << both << 6 << QStringLiteral(" 3 (общий)    Снятие     -> Сидоров");
}

void TestUserTable::listLines() {
    QFETCH(UserTable, users);
    QFETCH(int, line);
    QFETCH(QString, text);
    const QStringList lines = userListLines(users);
    // One master line plus two for each of 24 users gives 49. A failing QCOMPARE leaves the slot,
    // so this check also keeps the lookup below within the list.
    QCOMPARE(lines.size(), 49);
    QCOMPARE(lines.at(line), text);
    for (const QString& l : lines) {
        QCOMPARE(l.mid(24, 4), QStringLiteral(" -> ")); // the arrows stand in one column
    }
}

void TestUserTable::userDataText_data() {
    QTest::addColumn<UserTable>("users");
    QTest::addColumn<int>("user");
    QTest::addColumn<int>("rights");
    QTest::addColumn<QString>("text");
    const QString a = QStringLiteral("Иванов");
    const QString b = QStringLiteral("Петров");
    const UserTable t = tableWith({{0, entry(true, a)},
                                   {1, entry(true, a, true, b)},
                                   {2, entry(true, a, true, a)},
                                   {3, entry(true, a)},
                                   {4, entry(false, {}, true, b)},
                                   {5, entry(true, {}, true, b)}});
    // The master has a single key, so asking for rights 1 still returns the text stored in the
    // arming field.
    QTest::newRow("master, rights ignored") << t << 0 << 1 << a;
    QTest::newRow("nobody") << UserTable{} << 7 << 2 << QString();
    QTest::newRow("arming key") << t << 1 << 0 << a;
    QTest::newRow("disarming key") << t << 1 << 1 << b;
    QTest::newRow("both, different texts") << t << 1 << 2 << QStringLiteral("Иванов / Петров");
    QTest::newRow("both, equal texts") << t << 2 << 2 << a;
    // With one of the two keys missing, the other text comes back alone, without the separator.
    QTest::newRow("both asked, arming only") << t << 3 << 2 << a;
    QTest::newRow("both asked, disarming only") << t << 4 << 2 << b;
    QTest::newRow("disarming asked, arming only") << t << 3 << 1 << QString();
    // Both keys are enrolled here, so the separator stays even though the arming text is empty.
    QTest::newRow("both, one text empty") << t << 5 << 2 << QStringLiteral(" / Петров");
}

void TestUserTable::userDataText() {
    QFETCH(UserTable, users);
    QFETCH(int, user);
    QFETCH(int, rights);
    QFETCH(QString, text);
    // The namespace is needed: inside the class the plain name finds the test slot first, which
    // takes no arguments.
    QCOMPARE(ppkop::userDataText(users, user, rights), text);
}

void TestUserTable::lineForSelection() {
    struct Case {
        int user, rights, line;
    };
    const Case cases[] = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0},   {1, 0, 1},
                          {1, 1, 2}, {1, 2, 1}, {24, 1, 48}, {24, 2, 47}};
    for (const Case& c : cases) {
        QCOMPARE(userListLine(c.user, c.rights), c.line);
    }
}

void TestUserTable::selectionForLine_data() {
    QTest::addColumn<UserTable>("users");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("user");
    QTest::addColumn<int>("rights"); // -1: the selector keeps its value
    // User 2 has equal texts and user 3 texts that differ only in case, which must count as
    // different.
    const UserTable t = tableWith({{2, entry(true, QStringLiteral("x"), true, QStringLiteral("x"))},
                                   {3, entry(true, QStringLiteral("x"), true, QStringLiteral("X"))}});
    QTest::newRow("master") << t << 0 << 0 << -1;
    // User 1 has no keys, so both texts are empty and equal, yet the answer is arming only. Equal
    // texts mean "both" only when the keys exist.
    QTest::newRow("arming line") << t << 1 << 1 << 0;
    QTest::newRow("disarming line") << t << 2 << 1 << 1;
    QTest::newRow("equal texts, arming line") << t << 3 << 2 << 2;
    // Either line of a pair with equal texts selects both keys; the user is (4 + 1) / 2 = 2 in
    // whole numbers.
    QTest::newRow("equal texts, disarming line") << t << 4 << 2 << 2;
    QTest::newRow("texts differ in case") << t << 6 << 3 << 1;
    QTest::newRow("last line") << t << 48 << 24 << 1;
}

void TestUserTable::selectionForLine() {
    QFETCH(UserTable, users);
    QFETCH(int, line);
    QFETCH(int, user);
    QFETCH(int, rights);
    const UserSelection s = userSelectionForLine(users, line);
    QCOMPARE(s.user, user);
    // The master's line carries no rights, and -1 lies outside 0 to 2, so it can stand for the
    // absent value in an int column.
    QCOMPARE(s.rights.value_or(-1), rights);
}

void TestUserTable::firstCommands() {
    struct Case {
        KeyOpKind kind;
        int user, rights;
        std::uint8_t keyOp;
    };
    const Case cases[] = {
        {KeyOpKind::Enrol, 0, 2, 0x80}, {KeyOpKind::Erase, 0, 1, 0x40},  {KeyOpKind::Enrol, 1, 0, 0x81},
        {KeyOpKind::Enrol, 1, 1, 0x82}, {KeyOpKind::Enrol, 24, 2, 0xAF}, {KeyOpKind::Erase, 24, 1, 0x70},
    };
    for (const Case& c : cases) {
        QCOMPARE(firstKeyCommand(c.kind, c.user, c.rights), c.keyOp);
    }
}

void TestUserTable::statusStep_data() {
    QTest::addColumn<int>("keyOp");
    QTest::addColumn<int>("rights");
    QTest::addColumn<int>("status");
    QTest::addColumn<KeyStepResult>("result");
    QTest::addColumn<int>("next");
    using R = KeyStepResult;
    // Bytes on the line are KeyOp + 1: 0x81 for the master's enrolment, confirmed by 0x41.
    QTest::newRow("master enrolled") << 0x80 << 0 << 0x41 << R::Done << 1;
    QTest::newRow("master erased") << 0x40 << 0 << 0xC1 << R::Done << 1;
    QTest::newRow("user 1 arming enrolled") << 0x81 << 0 << 0x42 << R::Done << 1;
    QTest::newRow("user 1 disarming enrolled") << 0x82 << 1 << 0x43 << R::Done << 1;
    // The line byte is 0xAF + 1 = 0xB0, whose low six bits are 0x30; with the enrolled mark 0x40
    // the expected status is 0x70. Rights 2 then moves on to the next position, 0xB0, instead of
    // ending.
    QTest::newRow("user 24 first of two") << 0xAF << 2 << 0x70 << R::SecondKey << 0xB0;
    QTest::newRow("user 24 second of two") << 0xB0 << 2 << 0x71 << R::Done << 1;
    QTest::newRow("user 24 disarming erased") << 0x70 << 1 << 0xF1 << R::Done << 1;
    // Erasing is confirmed with 0xC0 in the top bits: 0x45 + 1 = 0x46 has the low bits 0x06,
    // giving 0xC6.
    QTest::newRow("erase, first of two") << 0x45 << 2 << 0xC6 << R::SecondKey << 0x46;
    QTest::newRow("status with the command's own top bits") << 0x81 << 0 << 0x82 << R::Ignored << 0x81;
    // The position matches but the top bits report an erasure, so the operation keeps waiting with
    // its command unchanged.
    QTest::newRow("erased mark during an enrolment") << 0x81 << 0 << 0xC2 << R::Ignored << 0x81;
    QTest::newRow("another position") << 0x81 << 0 << 0x43 << R::Ignored << 0x81;
    QTest::newRow("enrolled mark during an erasure") << 0x41 << 0 << 0x42 << R::Ignored << 0x41;
    // The panel may repeat the first key's confirmation after the step to the second. It must not
    // count for the second key, which needs 0x71.
    QTest::newRow("the previous step's confirmation") << 0xB0 << 2 << 0x70 << R::Ignored << 0xB0;
    // The low bits would fit 0 + 1, as they would fit 1 + 1 in the next row. Neither value has a
    // command's top bits, so no status may start or finish anything.
    QTest::newRow("idle") << 0 << 0 << 0x41 << R::Ignored << 0;
    QTest::newRow("ended") << 1 << 0 << 0x42 << R::Ignored << 1;
}

void TestUserTable::statusStep() {
    QFETCH(int, keyOp);
    QFETCH(int, rights);
    QFETCH(int, status);
    QFETCH(KeyStepResult, result);
    QFETCH(int, next);
    const KeyStep step = keyStatusStep(std::uint8_t(keyOp), rights, std::uint8_t(status));
    QCOMPARE(step.result, result);
    // Both sides of QCOMPARE must have the same type, hence the conversion from the byte to int.
    QCOMPARE(int(step.keyOp), next);
}

// The panel's statuses one after another, as the ticks deliver them.
void TestUserTable::operationsFromStartToEnd() {
    // The two lists run in parallel: there must be a result for each status, because the loop
    // takes its bound from the statuses alone.
    struct Case {
        const char* name;
        KeyOpKind kind;
        int user, rights;
        std::vector<std::uint8_t> statuses;
        std::vector<KeyStepResult> results;
    };
    using R = KeyStepResult;
    const Case cases[] = {
        {"enrol one key", KeyOpKind::Enrol, 5, 1, {0x00, 0x4B, 0x4B}, {R::Ignored, R::Done, R::Ignored}},
        {"enrol both keys",
         KeyOpKind::Enrol,
         3,
         2,
         {0x00, 0x46, 0x46, 0x00, 0x47},
         {R::Ignored, R::SecondKey, R::Ignored, R::Ignored, R::Done}},
        {"erase both keys", KeyOpKind::Erase, 3, 2, {0xC6, 0xC7}, {R::SecondKey, R::Done}},
        {"erase the master", KeyOpKind::Erase, 0, 2, {0x41, 0xC1}, {R::Ignored, R::Done}},
    };
    for (const Case& c : cases) {
        std::uint8_t keyOp = firstKeyCommand(c.kind, c.user, c.rights);
        // The rights are normalized before stepping. The master case passes rights 2 but has one
        // key, and must end at its first confirmation instead of waiting for a second.
        const int rights = keyOperationRights(c.user, c.rights);
        for (std::size_t i = 0; i < c.statuses.size(); ++i) {
            const KeyStep step = keyStatusStep(keyOp, rights, c.statuses[i]);
            QVERIFY2(step.result == c.results[i], c.name);
            // The returned command is carried into the next step, so a repeated status is judged
            // against the new state. After Done, a further 0x4B is ignored.
            keyOp = step.keyOp;
        }
        QVERIFY2(keyOp == KeyOpEnded, c.name);
    }
}

void TestUserTable::recording_data() {
    QTest::addColumn<UserTable>("before");
    QTest::addColumn<bool>("enrol");
    QTest::addColumn<int>("user");
    QTest::addColumn<int>("rights");
    QTest::addColumn<UserEntry>("after");
    const QString n = QStringLiteral("Иванов");
    // User 7 starts with two different texts, so a change to the wrong key shows up in the
    // comparison.
    const UserTable full = tableWith({{0, entry(true, QStringLiteral("m"))},
                                      {7, entry(true, QStringLiteral("a"), true, QStringLiteral("d"))}});
    QTest::newRow("enrol master") << UserTable{} << true << 0 << 0 << entry(true, n);
    QTest::newRow("enrol arming") << UserTable{} << true << 7 << 0 << entry(true, n);
    QTest::newRow("enrol disarming over one")
        << full << true << 7 << 1 << entry(true, QStringLiteral("a"), true, n);
    QTest::newRow("enrol both") << full << true << 7 << 2 << entry(true, n, true, n);
    // Erasing clears the flag together with its text and leaves the other key alone. The name that
    // the test passes to every operation must not be stored here.
    QTest::newRow("erase arming") << full << false << 7 << 0 << entry(false, {}, true, QStringLiteral("d"));
    QTest::newRow("erase both") << full << false << 7 << 2 << UserEntry{};
    QTest::newRow("erase master") << full << false << 0 << 0 << UserEntry{};
}

void TestUserTable::recording() {
    QFETCH(UserTable, before);
    QFETCH(bool, enrol);
    QFETCH(int, user);
    QFETCH(int, rights);
    QFETCH(UserEntry, after);
    UserTable t = before;
    recordKeyOperation(t, enrol ? KeyOpKind::Enrol : KeyOpKind::Erase, user, rights,
                       QStringLiteral("Иванов"));
    QCOMPARE(t[static_cast<std::size_t>(user)], after);
    // An operation may touch the chosen user's entry only; all others are compared with the
    // untouched copy.
    for (int u = 0; u < UserCount; ++u) {
        if (u != user) {
            QCOMPARE(t[static_cast<std::size_t>(u)], before[static_cast<std::size_t>(u)]);
        }
    }
}

void TestUserTable::exportedBytes() {
    UserTable t{};
    t[0] = entry(true, QStringLiteral("Иванов"));
    // A disarming key with an empty text, so that the file shows a blank after the arrow for user
    // 9 where the others have a dash.
    t[9] = entry(false, {}, true, {});
    const QByteArray file = encodeUserListFile(QStringLiteral("Объект №5 ✓"), userListLines(t)).value();

    // The header: Объект, the sign №, and a character Windows-1251 lacks.
    QByteArray expected = QByteArray::fromHex("CEE1FAE5EAF220B935203F") + "\r\n\r\n";
    expected += Master + "                 -> " + Ivanov + "\r\n";
    // The expected lines are built here from bytes, not from userListLines, so an error there
    // cannot hide. Both forms of the item are 13 bytes wide, which keeps the arrows aligned.
    for (int n = 1; n <= 24; ++n) {
        const QByteArray item =
            n <= 8 ? " " + QByteArray::number(n) + " (" + Common + ")   "
                   : QByteArray::number(n).rightJustified(2, ' ') + " (" + Group + (n <= 16 ? " 1)" : " 2)");
        expected += item + " " + Arming + " -> -\r\n";
        expected += item + " " + Disarming + (n == 9 ? "     -> \r\n" : "     -> -\r\n");
    }
    QCOMPARE(file, expected);
    // One header line, one empty line and 49 user lines make 51 line ends, the last line included.
    QCOMPARE(file.count("\r\n"), 51);
    // With no title and no lines, the header's line end and the empty line remain.
    QCOMPARE(encodeUserListFile(QString(), {}).value(), QByteArray("\r\n\r\n"));
}

void TestUserTable::oneLine_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");

    // CR LF counts as one break and gives one space, whereas LF CR below is two breaks and gives
    // two.
    QTest::newRow("CR LF") << QStringLiteral("Иванов\r\nПётр") << QStringLiteral("Иванов Пётр");
    QTest::newRow("LF") << QStringLiteral("a\nb") << QStringLiteral("a b");
    QTest::newRow("CR") << QStringLiteral("a\rb") << QStringLiteral("a b");
    QTest::newRow("LF CR is two") << QStringLiteral("a\n\rb") << QStringLiteral("a  b");
    QTest::newRow("two CR LF") << QStringLiteral("a\r\n\r\nb") << QStringLiteral("a  b");
    // A break at the end also becomes a space; nothing is trimmed.
    QTest::newRow("CR at the end") << QStringLiteral("a\r") << QStringLiteral("a ");
    QTest::newRow("VT and FF") << QStringLiteral("a\vb\fc") << QStringLiteral("a b c");
    QTest::newRow("NEL") << QStringLiteral("a\u0085b") << QStringLiteral("a b");
    QTest::newRow("line and paragraph separators")
        << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("a b c");
    QTest::newRow("tab and Ctrl-Z stay") << QStringLiteral("a\tb\x1A") << QStringLiteral("a\tb\x1A");
    QTest::newRow("nothing to change") << QStringLiteral("кв. 7") << QStringLiteral("кв. 7");
}

void TestUserTable::oneLine() {
    QFETCH(QString, text);
    QFETCH(QString, line);
    QCOMPARE(ppkop::oneLine(text), line);
}

// Whatever text the caller hands over, the file has its header, its empty line and 49 user lines.
void TestUserTable::exportKeepsItsLines() {
    QStringList lines = userListLines(UserTable{});
    // The breaks are put in after the list was built, so the encoder itself has to remove them.
    lines[1] += QStringLiteral("Иванов\r\nПётр");
    lines[2] += QStringLiteral("a\nb\u2028c");
    const QByteArray file = encodeUserListFile(QStringLiteral("Объект\r5"), lines).value();
    QCOMPARE(file.count("\r\n"), 51);
    // Together with the count of pairs, equal counts of single CR and LF bytes prove that no stray
    // one is left outside a pair.
    QCOMPARE(file.count('\r'), 51);
    QCOMPARE(file.count('\n'), 51);
    QVERIFY(file.startsWith(QByteArray::fromHex("CEE1FAE5EAF220350D0A0D0A")));       // "Объект 5"
    QVERIFY(file.contains(Ivanov + " " + QByteArray::fromHex("CFB8F2F0") + "\r\n")); // "Иванов Пётр"
    QVERIFY(file.contains("-> -a b c\r\n"));

    // Without the converter there is nothing to write, not a file of bare line ends.
    const WithoutWindows1251 missing;
    // The object above must stay alive during this call, and the encodings that need the converter
    // have to come before it.
    QVERIFY(!encodeUserListFile(QStringLiteral("Объект"), lines).has_value());
}

// The guiless main creates a QCoreApplication, so the test needs no display. The moc output is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestUserTable)
#include "tst_user_table.moc"
