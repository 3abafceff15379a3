// The jumper view inside the main window: the factory image, bad fields, the view switch, the
// defaults and the page tracking.
#include "app/main_window.h"
#include "modal_answerer.h"
#include "pty_pair.h"
#include "scoped_current_dir.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace ppkop;

// Builds a real TForm1 in each test, calls its click handlers directly and reads the results from
// its public members. QtTest runs init and cleanup around each test function and each data row, so
// the directory object outlives the form, which is local to the test.
class TestJumperView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { dir_ = std::make_unique<ScopedCurrentDir>(); }
    void cleanup() { dir_.reset(); }
    void factoryImageAtStartUp();
    void badFieldIsReportedAndFocused();
    void viewSwitchParsesAndRemembersThePage();
    void viewSwitchWithABadFieldStaysPut();
    void badFieldWhileTheViewIsHidden();
    void defaultsWithThePortClosedAndOpen();
    void pageChangeRefusedDuringAKeyOperation();
    void everyFieldTakesAClickOnItsWholeFace_data();
    void everyFieldTakesAClickOnItsWholeFace();

private:
    std::unique_ptr<ScopedCurrentDir> dir_;
};

// The form is never shown here: the image, the field texts and the hidden state of both views must
// be right from construction alone.
void TestJumperView::factoryImageAtStartUp() {
    TForm1 form;
    const ImageBytes factory{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01};
    QCOMPARE(form.Editor->Image, factory);
    QCOMPARE(form.Editor->DefaultImage, factory);
    QCOMPARE(form.Editor->JumperFields[0]->objectName(), QStringLiteral("Edit1"));
    QCOMPARE(form.Editor->JumperFields[13]->objectName(), QStringLiteral("Edit14"));
    // Index 3 is byte 1, upper nibble: the index is twice the byte number, plus one for the upper
    // nibble. Its text therefore starts with bit 4.
    QCOMPARE(form.Editor->JumperFields[3]->accessibleName(),
             QStringLiteral("Доп параметры, нижнее поле (П5 установлена)"));
    QCOMPARE(form.Editor->JumperFields[0]->text(), QStringLiteral("1011"));
    QCOMPARE(form.JumperViewShown, std::uint8_t(0));
    QCOMPARE(form.Editor->CurrentPage, 0);
    QVERIFY(!TForm1::shown(form.Editor->Panel1));
    QVERIFY(!TForm1::shown(form.PageControl1));
}

void TestJumperView::badFieldIsReportedAndFocused() {
    TForm1 form;
    form.show();
    form.Button2Click(); // into the jumper view
    QVERIFY(TForm1::shown(form.Editor->Panel1));
    form.Editor->JumperFields[2]->setText(QStringLiteral("0О00")); // Cyrillic О
    // A second bad field, later in order, shows that the parse reports one error and picks the
    // first.
    form.Editor->JumperFields[8]->setText(QStringLiteral("000"));
    // Seven distinct bytes that differ from what the fields say, so the comparison at the end
    // tells which bytes were written.
    form.Editor->Image = ImageBytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    // Focus starts on another field, so finding it on field 2 afterwards proves that the parse
    // moved it.
    form.Editor->JumperFields[0]->setFocus();
    ModalAnswerer answerer;
    QVERIFY(!form.Editor->ParseJumperFields());
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Ошибка в данных")});
    QCOMPARE(answerer.titles(), QStringList{QStringLiteral("Ошибка")});
    // Polls, because the focus may settle only after events are processed.
    QTRY_COMPARE(form.focusWidget(), form.Editor->JumperFields[2]);
    // Byte 0 comes from fields 0 and 1, which still hold the factory texts. Byte 1 starts with the
    // bad field 2, so 0x22 and all after it stay.
    QCOMPARE(form.Editor->Image, (ImageBytes{0xA2, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
}

void TestJumperView::viewSwitchParsesAndRemembersThePage() {
    TForm1 form;
    // Reveals the option pages, which are hidden at start-up.
    form.mDefaultClick();
    form.PageControl1->setCurrentIndex(2); // the installer picks the loops page
    QCOMPARE(form.Editor->CurrentPage, 2);

    form.Button2Click();
    QCOMPARE(form.JumperViewShown, std::uint8_t(1));
    QVERIFY(TForm1::shown(form.Editor->Panel1));
    QVERIFY(!TForm1::shown(form.PageControl1));

    // What is typed in the jumper view becomes the image on the way out.
    form.Editor->JumperFields[4]->setText(QStringLiteral("0000"));
    // Fields 4 and 5 make up byte 2: "0000" sets the low nibble to F and "1111" clears the high
    // one, giving 0x0F.
    form.Editor->JumperFields[5]->setText(QStringLiteral("1111"));
    form.Button2Click();
    QCOMPARE(form.JumperViewShown, std::uint8_t(0));
    QCOMPARE(form.Editor->Image[2], std::uint8_t(0x0F));
    QVERIFY(!TForm1::shown(form.Editor->Panel1));
    QVERIFY(TForm1::shown(form.PageControl1));
    QCOMPARE(form.PageControl1->currentIndex(), 2);
    QCOMPARE(form.Editor->CurrentPage, 2);
    // Rendering replaced the typed texts with the canonical ones of the new image.
    QCOMPARE(form.Editor->JumperFields[4]->text(), QStringLiteral("0000"));
}

void TestJumperView::viewSwitchWithABadFieldStaysPut() {
    TForm1 form;
    form.Button2Click();
    QCOMPARE(form.JumperViewShown, std::uint8_t(1));
    form.Editor->JumperFields[13]->setText(QStringLiteral("11 1"));
    ModalAnswerer answerer;
    // Leaving the jumper view has to parse first. The space in field 13 makes that fail, so the
    // switch is abandoned before anything is redrawn and the typed text stays as it was.
    form.Button2Click();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Ошибка в данных")});
    QCOMPARE(form.JumperViewShown, std::uint8_t(1));
    QVERIFY(TForm1::shown(form.Editor->Panel1));
    QVERIFY(!TForm1::shown(form.PageControl1));
    QCOMPARE(form.Editor->JumperFields[13]->text(), QStringLiteral("11 1"));
}

void TestJumperView::badFieldWhileTheViewIsHidden() {
    // Declared before the form, and so destroyed after it: the form may use the port for as long
    // as it lives.
    PtyPair pty;
    PortMap ports;
    ports.setOverride(1, pty.slavePath());
    TForm1 form(ports);
    form.show();
    form.Button1Click();
    form.Button2Click(); // jumper view
    form.Editor->JumperFields[6]->setText(QStringLiteral("2"));
    form.Button4Click(); // "Стоп" hides both views
    QVERIFY(!TForm1::shown(form.Editor->Panel1));

    ModalAnswerer answerer;
    // The switch goes by JumperViewShown, which is still 1, and not by what is visible. It
    // therefore parses, fails on field 6 and leaves the hidden view hidden.
    form.Button2Click();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Ошибка в данных")});
    QCOMPARE(form.JumperViewShown, std::uint8_t(1));
    QVERIFY(!TForm1::shown(form.Editor->Panel1));

    // The focus lands on the bad field once the view is back.
    form.mDefaultClick();
    QTRY_COMPARE(form.focusWidget(), form.Editor->JumperFields[6]);
}

void TestJumperView::defaultsWithThePortClosedAndOpen() {
    TForm1 form;
    // Differs from the default image in all seven bytes.
    form.Editor->Image = ImageBytes{1, 2, 3, 4, 5, 6, 7};
    form.mDefaultClick();
    QCOMPARE(form.Editor->Image, form.Editor->DefaultImage);
    QVERIFY(TForm1::shown(form.Editor->Panel1));
    QVERIFY(TForm1::shown(form.PageControl1));
    QVERIFY(form.mSave->isEnabled());
    // Saving needs just an image; writing also needs the open port that the second form below has.
    QVERIFY(!form.mWrite->isEnabled());
    QCOMPARE(form.Editor->JumperFields[12]->text(), QStringLiteral("0111"));
    // The stacking order is unchanged: the options view stays in front of the jumper view.
    const QObjectList& order = form.WorkArea->children();
    // Qt paints later children over earlier ones, so the higher index is the view in front.
    QVERIFY(order.indexOf(form.PageControl1) > order.indexOf(form.Editor->Panel1));

    PtyPair pty;
    PortMap ports;
    ports.setOverride(1, pty.slavePath());
    TForm1 linked(ports);
    linked.Button1Click();
    linked.mDefaultClick();
    QVERIFY(linked.mWrite->isEnabled());
    QVERIFY(linked.mSave->isEnabled());
}

void TestJumperView::pageChangeRefusedDuringAKeyOperation() {
    TForm1 form;
    form.show();
    form.mDefaultClick();
    form.PageControl1->tabBar()->setCurrentIndex(3);
    QCOMPARE(form.Editor->CurrentPage, 3);
    form.Keys->Panel4->show();
    // While this panel is shown a page change is refused; Panel4 alone does not block it, as the
    // second click below shows.
    form.Keys->Panel3->show(); // a key operation waits for the reader
    QTest::mouseClick(form.PageControl1->tabBar(), Qt::LeftButton, {},
                      form.PageControl1->tabBar()->tabRect(0).center());
    QCOMPARE(form.PageControl1->currentIndex(), 3);
    QCOMPARE(form.Editor->CurrentPage, 3);
    QVERIFY(form.Keys->Panel4->isVisibleTo(&form)); // nothing of a page change ran

    form.Keys->Panel3->hide();
    QTest::mouseClick(form.PageControl1->tabBar(), Qt::LeftButton, {},
                      form.PageControl1->tabBar()->tabRect(0).center());
    QCOMPARE(form.PageControl1->currentIndex(), 0);
    QCOMPARE(form.Editor->CurrentPage, 0);
    QVERIFY(!form.Keys->Panel4->isVisibleTo(&form));
}

void TestJumperView::everyFieldTakesAClickOnItsWholeFace_data() {
    QTest::addColumn<qreal>("scale"); // of the application font's size
    QTest::newRow("as installed") << 1.0;
    QTest::newRow("larger fonts") << 1.25;
    QTest::newRow("much larger fonts") << 1.5;
}

// Nothing of the view lies over a field: at either end of its face, in the middle of its height, a
// click lands on the field itself and gives it the focus.
void TestJumperView::everyFieldTakesAClickOnItsWholeFace() {
    QFETCH(qreal, scale);
    const QFont before = QApplication::font();
    // Runs on early returns as well, since a failed check leaves the function at once. It is
    // declared before the form, so the font is put back after the form is gone.
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    QFont font = before;
    font.setPointSizeF(before.pointSizeF() * scale);
    QApplication::setFont(font);

    TForm1 form;
    form.show();
    // The clicks below go through the native window, which must exist and be laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Button2Click();
    QVERIFY(TForm1::shown(form.Editor->Panel1));
    const QRect panel = form.Editor->Panel1->rect();
    for (QLineEdit* field : form.Editor->JumperFields) {
        const QByteArray name = field->objectName().toLatin1();
        const QRect face(field->mapTo(form.Editor->Panel1, QPoint()), field->size());
        QVERIFY2(panel.contains(face), name + " lies partly outside the view");
        // Two pixels in from either edge: the last column is width - 1, so width - 3 mirrors x =
        // 2.
        for (const int x : {2, field->width() - 3}) {
            const QPoint at = field->mapTo(&form, QPoint(x, field->height() / 2));
            const QByteArray where = name + " at x " + QByteArray::number(x);
            // childAt returns the topmost visible widget at the point, so a label or frame
            // overlapping the field would be returned instead.
            QVERIFY2(form.childAt(at) == field, where + " is covered");
            // A click through the window, which finds its widget as the installer's click would.
            form.Button2->setFocus();
            QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, at);
            QVERIFY2(form.focusWidget() == field, where);
        }
    }
}

QTEST_MAIN(TestJumperView)
#include "tst_jumper_view.moc"
