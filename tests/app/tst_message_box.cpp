// The message boxes' titles: a box given none is titled with the program's name, not the executable's.
#include "modal_answerer.h"
#include "ui/message_box.h"

#include <QTest>
#include <QWidget>

using namespace ppkop;

// Each data row shows one box over a parent window that has a title of its own, so a box that
// borrowed its parent's title would fail. ModalAnswerer must exist before a box opens, because the
// call blocks until the box is answered; it then holds the titles and texts to compare.
class TestMessageBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void titles_data();
    void titles();
};

void TestMessageBox::titles_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");

    QTest::newRow("none") << QString() << QStringLiteral("Программа конфигурирования ППКОП");
    // A literal "" is empty but not null, so a test by isNull() alone would let it through as a
    // title.
    QTest::newRow("empty, not null") << QStringLiteral("")
                                     << QStringLiteral("Программа конфигурирования ППКОП");
    QTest::newRow("its own") << QStringLiteral("Подтверждение") << QStringLiteral("Подтверждение");
    QTest::newRow("error") << QStringLiteral("Ошибка") << QStringLiteral("Ошибка");
}

void TestMessageBox::titles() {
    QFETCH(QString, title);
    QFETCH(QString, shown);
    QWidget parent;
    parent.setWindowTitle(QStringLiteral("Окно"));
    parent.show();
    ModalAnswerer answerer;
    QVERIFY(showMessageBox(&parent, QStringLiteral("Данные записаны в прибор"), title));
    QCOMPARE(answerer.titles(), QStringList{shown});
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Данные записаны в прибор")});
    QCOMPARE(parent.windowTitle(), QStringLiteral("Окно"));

    // Drops the first box's title, or the one-element comparison below would fail.
    answerer.clear();
    showErrorBox(&parent, QStringLiteral("Нет места"));
    QCOMPARE(answerer.titles(), QStringList{QStringLiteral("Ошибка")});
}

QTEST_MAIN(TestMessageBox)
#include "tst_message_box.moc"
