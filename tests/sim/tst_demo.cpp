// Demonstration mode: "--demo" puts a simulated panel on COM1, and "Пуск" is all it takes.
#include "app/command_line.h"
#include "app/main_window.h"
#include "config/config_editor.h"
#include "modal_answerer.h"
#include "scoped_current_dir.h"
#include "sim/demo_panel.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace ppkop;

class TestDemo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startButtonBringsTheLinkUp();
    void eachWriteCountsOneImage();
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

// "Записать в прибор" against the demonstration panel: the link carries the image in every answer
// until the panel reports it back, the answer to that report included; the panel's summary counts the
// writes it stored, not the answers.
void TestDemo::eachWriteCountsOneImage() {
    ScopedCurrentDir dir;
    PortMap ports;
    QString error;
    auto panel = sim::startDemoPanel(ports, &error);
    QVERIFY2(panel, qPrintable(error));
    TForm1 form(ports);
    form.Button1->click();
    QVERIFY(form.Link->portOpen());
    QTRY_VERIFY_WITH_TIMEOUT(form.Link->ImageReceived, 20000);
    ModalAnswerer answerer;
    form.mDefaultClick();
    // Each write changes byte 6, so that the panel reports the old image first and the new one after.
    const QStringList byte6High = {QStringLiteral("0000"), QStringLiteral("0101")};
    for (int writes = 1; writes <= 2; ++writes) {
        answerer.clear();
        const LinkImage before = panel->panel().image();
        form.Editor->JumperFields[13]->setText(byte6High.at(writes - 1));
        form.mWrite->trigger();
        QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Данные записаны в прибор")});
        QCOMPARE(panel->panel().image(), form.Link->PendingImage);
        QVERIFY(panel->panel().image() != before);
        // The answers that follow the confirmation, the last one carrying the image among them.
        const int answered = panel->figures().validAnswers;
        QTRY_VERIFY_WITH_TIMEOUT(panel->figures().validAnswers >= answered + 4, 20000);
        const QString summary = panel->summary();
        QVERIFY2(summary.contains(QStringLiteral("Записано образов: %1;").arg(writes)), qPrintable(summary));
    }
    form.Button4->click();
    panel->finish();
    QCOMPARE(panel->figures().invalidAnswers, 0);
}

QTEST_MAIN(TestDemo)
#include "tst_demo.moc"
