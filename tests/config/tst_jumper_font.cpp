// The jumper view's fixed-pitch font: the window starts with the view hidden and takes the font when the
// view is first shown; the fields then show their digits in it, whole, at any size of the system's font.
#include "app/main_window.h"
#include "scoped_current_dir.h"

#include <QApplication>
#include <QFontInfo>
#include <QFrame>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>

using namespace ppkop;

class TestJumperFont : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fieldsFixedPitchWhenShown_data() {
        QTest::addColumn<qreal>("scale"); // of the application font's size
        QTest::newRow("the system's font") << 1.0;
        QTest::newRow("much larger fonts") << 1.5;
    }
    void fieldsFixedPitchWhenShown() {
        QFETCH(qreal, scale);
        const ScopedCurrentDir dir;
        const QFont before = QApplication::font();
        const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        QFont font = before;
        font.setPointSizeF(before.pointSizeF() * scale);
        QApplication::setFont(font);

        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (int round = 0; round < 2; ++round) { // shown, hidden and shown again: the font stays
            form.Button2Click();
            QVERIFY(TForm1::shown(form.Editor->Panel1));
            for (QLineEdit* field : form.Editor->JumperFields) {
                const QByteArray name = field->objectName().toLatin1();
                QVERIFY2(QFontInfo(field->font()).fixedPitch(), name);
                QCOMPARE(field->font().pointSizeF(), font.pointSizeF());
                const int digits = QFontMetrics(field->font()).horizontalAdvance(field->text());
                QVERIFY2(field->width() > digits, name + " is narrower than its digits");
            }
            form.Button2Click();
            QVERIFY(!TForm1::shown(form.Editor->Panel1));
        }
    }
};

QTEST_MAIN(TestJumperFont)
#include "tst_jumper_font.moc"
