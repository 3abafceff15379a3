// Demonstration mode: "--demo" puts a simulated panel on COM1, and "Пуск" is all it takes.
#include "app/command_line.h"
#include "app/main_window.h"
#include "sim/demo_panel.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace ppkop;

class TestDemo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startButtonBringsTheLinkUp();
};

void TestDemo::startButtonBringsTheLinkUp() {
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    StartOptions options = parseCommandLine({QStringLiteral("ppkop-config"), QStringLiteral("--demo")});
    QVERIFY(options.error.isEmpty());
    QVERIFY(options.demo);
    QVERIFY(!parseCommandLine({QStringLiteral("ppkop-config")}).demo);

    QString error;
    auto panel = sim::startDemoPanel(options.ports, &error);
    QVERIFY2(panel, qPrintable(error));
    QCOMPARE(options.ports.deviceFor(1), panel->slavePath());
    QVERIFY(panel->running());

    TForm1 form(options.ports);
    QCOMPARE(form.Link->PortIndex, 0u);
    form.Button1->click();
    QVERIFY(form.Link->portOpen());
    // The panel's frames are answered by the running link, and its image arrives.
    QTRY_VERIFY_WITH_TIMEOUT(panel->figures().validAnswers >= 6, 20000);
    QTRY_VERIFY(form.Link->ImageReceived);
    QCOMPARE(form.Link->DeviceImage, sim::FactoryImage);
    form.Button4->click();
    panel->finish();
    QCOMPARE(panel->figures().invalidAnswers, 0);
    QDir::setCurrent(QDir::tempPath());
}

QTEST_MAIN(TestDemo)
#include "tst_demo.moc"
