// Closing the window while a network port is being connected: the close request arrives as the window
// manager sends it (queued by the platform, as input is), half a second into an opening that would wait
// its full three seconds for a converter whose accept queue is full. The opening ends, no "cannot open"
// box is shown, the window closes and the application's loop returns as at any close.
#include "app/main_window.h"
#include "link/link_session.h"
#include "modal_answerer.h"
#include "scoped_current_dir.h"
#include "silent_listener.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// The platform's entry for a window system's close request (WM_DELETE_WINDOW on X11): the request is
// queued among the window system's events, where a loop that excludes user input leaves it. Exported by
// QtGui; its header ships only with Qt's private development files.
class QWindowSystemInterface {
public:
    struct AsynchronousDelivery {};
    template <typename Delivery> static bool handleCloseEvent(QWindow* window);
};

using namespace ppkop;

namespace {

// COM1 of a port folder in a folder of the test's own is a converter that never takes the connection.
struct SilentConverter {
    const SilentListener listener;
    const ScopedCurrentDir dir;
    PortMap ports;

    SilentConverter() {
        ports.setPortFolder(QDir::current().filePath(QStringLiteral("ports")));
        ports.setOverride(1, QStringLiteral("tcp://127.0.0.1:%1").arg(listener.port));
    }
};

} // namespace

class TestCloseWhileOpening : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void closeEndsTheOpening();
    void inputWaitsAndBoxesTakeTheirs();
};

void TestCloseWhileOpening::closeEndsTheOpening() {
    const SilentConverter converter;
    if (!converter.listener.full) {
        QSKIP("the kernel keeps taking connections into a full accept queue here");
    }
    TForm1 form(converter.ports);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ModalAnswerer answerer; // a "cannot open" box would be answered, and recorded
    QSignalSpy opening(form.Link, &LinkSession::portOpening);
    QSignalSpy ended(form.Link, &LinkSession::portOpeningEnded);

    bool closeSent = false;
    QTimer::singleShot(0, form.Button1, &QPushButton::click);
    QTimer::singleShot(500, &form, [&] {
        closeSent = form.Link->openingUnderWay();
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            form.windowHandle());
    });
    // A close that is lost leaves the window up and the loop running: ended here, far past the opening's
    // own three seconds.
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(99); });
    const int status = QApplication::exec();

    QVERIFY2(closeSent, "the close was sent outside the opening");
    QCOMPARE(status, 0);
    QVERIFY(!form.isVisible());
    QCOMPARE(answerer.texts(), QStringList());
    QCOMPARE(opening.count(), 1);
    QCOMPARE(ended.count(), 1);
    QVERIFY(!form.Link->openingUnderWay());
    QVERIFY(!form.Link->portOpen());
    QVERIFY(!form.Link->Timer1->isActive());
}

// What the opening's wait still keeps out: the installer's typing goes nowhere meanwhile, while a box
// shown from a timer during the wait takes its typing (its own loop is deeper than the wait's).
void TestCloseWhileOpening::inputWaitsAndBoxesTakeTheirs() {
    const SilentConverter converter;
    if (!converter.listener.full) {
        QSKIP("the kernel keeps taking connections into a full accept queue here");
    }
    TForm1 form(converter.ports);
    QLineEdit field(&form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ModalAnswerer answerer; // answers "cannot open" at the end of the wait, and leaves the typing box be
    answerer.holdWhile([](QWidget* w) { return w->objectName() == QLatin1String("typing box"); });

    bool typedDuring = false;
    QString typedInBox;
    QTimer::singleShot(300, &form, [&] {
        typedDuring = form.Link->openingUnderWay();
        QTest::keyClicks(&field, QStringLiteral("abc"));
    });
    QTimer::singleShot(600, &form, [&] {
        QDialog box(&form);
        box.setObjectName(QStringLiteral("typing box"));
        QLineEdit inBox(&box);
        QTimer::singleShot(100, &box, [&] {
            QTest::keyClicks(&inBox, QStringLiteral("xyz"));
            box.accept();
        });
        box.exec();
        typedInBox = form.Link->openingUnderWay() ? inBox.text() : QStringLiteral("(after the opening)");
    });
    form.Button1->click();

    QVERIFY(typedDuring);
    QCOMPARE(field.text(), QString());
    QCOMPARE(typedInBox, QStringLiteral("xyz"));
    QVERIFY2(answerer.texts().size() == 2 && answerer.texts().last().contains(QStringLiteral("COM1")),
             qPrintable(answerer.texts().join(QLatin1Char('|'))));
    QVERIFY(form.isVisible());
}

QTEST_MAIN(TestCloseWhileOpening)
#include "tst_close_while_opening.moc"
