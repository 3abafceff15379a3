// What the first picture does not need waits for it: the steps given to afterFirstPaint(), and what
// startWindow() and the main window leave until then (the port's device looked up, the named file).
#include "app/command_line.h"
#include "app/first_paint.h"
#include "app/main_window.h"
#include "files/parameter_file.h"
#include "scoped_current_dir.h"

#include <QEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <memory>

using namespace ppkop;

namespace {

// Counts the paint events a widget is given.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

} // namespace

class TestFirstPaint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stepsRunAfterTheFirstPaintInOrder();
    void aWindowNotShownDoesNotHoldTheStepsBack();
    void nothingRunsOnceTheWindowIsGone();
    void startUpWorkWaitsForTheMainWindowsFirstPaint();
};

void TestFirstPaint::stepsRunAfterTheFirstPaintInOrder() {
    QWidget window;
    window.resize(200, 100);
    PaintCounter counter(&window);
    QList<int> ran;
    QList<int> paintsSeen;
    afterFirstPaint(&window, [&] {
        ran << 1;
        paintsSeen << counter.paints;
        // Given while the steps run: it waits for the event loop, behind the others.
        afterFirstPaint(&window, [&] {
            ran << 3;
            paintsSeen << counter.paints;
        });
    });
    afterFirstPaint(&window, [&] {
        ran << 2;
        paintsSeen << counter.paints;
    });
    window.show();
    QTRY_COMPARE(ran, QList<int>({1, 2, 3}));
    for (int paints : paintsSeen) {
        QVERIFY(paints > 0);
    }
    // Once painted, a later step is not held back.
    bool later = false;
    afterFirstPaint(&window, [&] { later = true; });
    QVERIFY(!later); // not inside the call
    QTRY_VERIFY(later);
}

void TestFirstPaint::aWindowNotShownDoesNotHoldTheStepsBack() {
    QWidget window;
    PaintCounter counter(&window);
    bool ran = false;
    afterFirstPaint(&window, [&] { ran = true; });
    QVERIFY(!ran);
    QCoreApplication::processEvents();
    QVERIFY(ran);
    QCOMPARE(counter.paints, 0);
}

void TestFirstPaint::nothingRunsOnceTheWindowIsGone() {
    bool ran = false;
    for (bool shown : {false, true}) {
        auto window = std::make_unique<QWidget>();
        afterFirstPaint(window.get(), [&] { ran = true; });
        if (shown) {
            window->show();
        }
        window.reset();
        QTest::qWait(50);
        QVERIFY2(!ran, shown ? "shown" : "not shown");
    }
    // A step that ends the window: the steps after it do not run.
    QPointer<QWidget> window = new QWidget;
    bool second = false;
    afterFirstPaint(window, [&] { delete window.data(); });
    afterFirstPaint(window, [&] { second = true; });
    window->show();
    QTRY_VERIFY(!window);
    QTest::qWait(50);
    QVERIFY(!second);
}

// The main window as the program starts it, with a file named on the command line: at its first paint
// the port's device has not been looked up nor the file loaded; both are done soon after.
void TestFirstPaint::startUpWorkWaitsForTheMainWindowsFirstPaint() {
    ScopedCurrentDir cwd;
    const ImageBytes fileImage{0xA2, 0x0E, 0xD1, 0x93, 0xD3, 0xA6, 0x01};
    const QString file = cwd.filePath(QStringLiteral("named.vqd"));
    QVERIFY(saveParameterFile(file, fileImage).isEmpty());

    TForm1 form;
    QVERIFY(form.Editor->Image != fileImage);
    struct FirstPaint : QObject {
        TForm1* form = nullptr;
        bool seen = false, deviceChecked = false, fileLoaded = false;
        ImageBytes fileImage;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && !seen) {
                seen = true;
                deviceChecked = form->deviceLineChecked();
                fileLoaded = form->Editor->Image == fileImage;
            }
            return false;
        }
    } firstPaint;
    firstPaint.form = &form;
    firstPaint.fileImage = fileImage;
    form.installEventFilter(&firstPaint);

    StartOptions options;
    options.file = file;
    startWindow(form, options);
    QTRY_COMPARE(form.Editor->Image, fileImage);
    QVERIFY(form.deviceLineChecked());
    QVERIFY(firstPaint.seen);
    QVERIFY(!firstPaint.deviceChecked);
    QVERIFY(!firstPaint.fileLoaded);
}

QTEST_MAIN(TestFirstPaint)
#include "tst_first_paint.moc"
