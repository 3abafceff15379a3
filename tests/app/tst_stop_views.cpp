// "Стоп" takes the views off the screen and keeps the configuration: undo and redo, a file or the
// factory settings bring them back, as the guide tells the installer.
#include "app/main_window.h"
#include "config/config_editor.h"
#include "scoped_current_dir.h"
#include "ui/radio_group.h"

#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

using namespace ppkop;

class TestStopViews : public QObject {
    Q_OBJECT
private slots:
    void stopHidesTheViewsAndUndoBringsThemBack();
};

void TestStopViews::stopHidesTheViewsAndUndoBringsThemBack() {
    const ScopedCurrentDir dir;
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.mDefaultClick();
    QVERIFY(form.PageControl1->isVisible());
    const ImageBytes defaults = form.Editor->Image;
    form.Editor->RadioGroup1->button(3)->click(); // 60/120 c: one step
    const ImageBytes chosen = form.Editor->Image;
    QVERIFY(chosen != defaults);

    form.Button4Click(); // "Стоп"
    QVERIFY(!form.PageControl1->isVisible());
    QVERIFY(!form.Editor->Panel1->isVisible());
    QCOMPARE(form.Editor->Image, chosen); // kept, only off the screen

    // Ctrl+Z, then Ctrl+Y: the views again, with the configuration that was on show.
    QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(form.PageControl1->isVisible());
    QCOMPARE(form.Editor->Image, defaults);
    QTest::keyClick(&form, Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(form.PageControl1->isVisible());
    QCOMPARE(form.Editor->Image, chosen);

    // The factory settings bring them back too.
    form.Button4Click();
    QVERIFY(!form.PageControl1->isVisible());
    form.mDefaultClick();
    QVERIFY(form.PageControl1->isVisible());
}

QTEST_MAIN(TestStopViews)
#include "tst_stop_views.moc"
