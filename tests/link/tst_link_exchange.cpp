// The link exchange end to end: the main window answers the panel simulator over a pseudo-terminal.
// Ticks are driven by hand where their count matters; the simulator's own checks judge every answer.
#include "app/main_window.h"
#include "link/connection_lost_dialog.h"
#include "link/link_frames.h"
#include "modal_answerer.h"
#include "scoped_current_dir.h"
#include "sim/panel_simulator.h"
#include "ui/mnemonics.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sys/resource.h>

using namespace ppkop;
using namespace ppkop::sim;

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

constexpr LinkImage Pending = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};

// Lets bytes written on one side of the terminal reach the other side's reader.
void settle() {
    QTest::qWait(60);
}

// A main window whose COM1 is the simulated panel, with the link started and the timer held, so
// that the test decides when a tick runs.
struct Rig {
    explicit Rig(PanelSimOptions options = unpaced()) : sim(options) {
        QDir::setCurrent(dir.path()); // "options.bin" goes here
        PortMap ports;
        ports.setOverride(1, sim.slavePath());
        form = std::make_unique<TForm1>(ports);
    }
    ~Rig() { QDir::setCurrent(QDir::tempPath()); }

    static PanelSimOptions unpaced() {
        PanelSimOptions o;
        o.periodMs = 0;
        o.keyDelayMs = 0;
        o.answerTimeoutMs = 30000; // the test takes its time between a frame and the tick
        return o;
    }

    bool start(bool holdTimer = true) {
        form->Button1Click();
        if (holdTimer) {
            form->Link->Timer1->stop();
        }
        return form->Link->portOpen() && QTest::qWaitFor([&] { return sim.lineOpen(); });
    }

    // The answers the simulator has judged, from the `from`-th on.
    QList<QByteArray> answers(int from = 0) const {
        QList<QByteArray> out;
        const auto& checks = sim.checker().checks();
        for (std::size_t i = std::size_t(from); i < checks.size(); ++i) {
            out << checks[i].answer;
        }
        return out;
    }
    int judged() const { return int(sim.checker().checks().size()); }

    QTemporaryDir dir;
    PanelSimulator sim;
    std::unique_ptr<TForm1> form;
};

QString indicator(const TForm1& f) {
    return f.LinkIndicator->accessibleDescription();
}

// CPU time of this process, user and system, in milliseconds.
double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

int tabSheet4Index(const TForm1& f) {
    return f.PageControl1->indexOf(f.Editor->TabSheet4);
}

} // namespace

class TestLinkExchange : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void framesOfOneTickAreAllAnsweredInOrder();
    void dataAnswersCarryWhatIsPending_data();
    void dataAnswersCarryWhatIsPending();
    void dataFrameEffects_data();
    void dataFrameEffects();
    void variantSwitchesBothWays_data();
    void variantSwitchesBothWays();
    void switchReopensThePortThatWasOpen();
    void watchdogFiresAtThe101stSilentTick();
    void pollFrameRestartsTheWatchdogCount();
    void noSecondDialogWhileOneIsOpen();
    void dialogKeepsTheLinkServedAndRetryRearms();
    void runningLinkAnswersEveryGoodFrame();
    void connectionLostDialog();
    void linkIndicatorFollowsWhatTheLinkSees();
    void goneDeviceIsReopenedWhenItIsBack();
};

void TestLinkExchange::framesOfOneTickAreAllAnsweredInOrder() {
    Rig rig;
    QVERIFY(rig.start());
    QVERIFY(rig.sim.sendPoll());
    QVERIFY(rig.sim.sendGarbage(5));
    QVERIFY(rig.sim.sendData());
    QVERIFY(rig.sim.sendCorrupted());
    QVERIFY(rig.sim.sendPoll());
    QVERIFY(rig.sim.sendData());
    settle();
    const int ticks = rig.form->Link->TickCount;
    rig.form->Link->Timer1Timer();
    QCOMPARE(rig.form->Link->TickCount, ticks + 1);
    QTRY_COMPARE(rig.judged(), 4);
    const QByteArray idle = hex("FF 81 01 00 00 00 00 00 00 00 00 FF 80");
    const QByteArray poll = hex("FF 80 09 09 7F");
    QCOMPARE(rig.answers(), (QList<QByteArray>{poll, idle, poll, idle}));
    const LinkFigures& f = rig.sim.figures();
    QCOMPARE(f.validAnswers, 4);
    QCOMPARE(f.invalidAnswers, 0); // the corrupted frame got no answer
    QCOMPARE(rig.form->Link->RxCount, 0);
    QVERIFY(rig.form->Link->ImageReceived);
    QCOMPARE(rig.form->Link->DeviceImage, FactoryImage);

    // A tick with nothing received only counts.
    rig.form->Link->LinkWatch = true;
    rig.form->Link->LinkWatchTicks = 3;
    rig.form->Link->Timer1Timer();
    QCOMPARE(rig.form->Link->TickCount, ticks + 2);
    QCOMPARE(rig.form->Link->LinkWatchTicks, 4);
    settle();
    QCOMPARE(rig.judged(), 4);
}

void TestLinkExchange::dataAnswersCarryWhatIsPending_data() {
    QTest::addColumn<bool>("writePending");
    QTest::addColumn<int>("keyOp");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("reported"); // the image in the panel's next data frame
    const QByteArray factory = hex("A2 0F D1 93 D3 A6 01");
    QTest::newRow("idle") << false << 0 << hex("FF 81 01 00 00 00 00 00 00 00 00 FF 80") << factory;
    QTest::newRow("write") << true << 0 << hex("FF 81 00 11 22 33 44 55 66 77 00 FF 81")
                           << hex("11 22 33 44 55 66 77");
    QTest::newRow("enrol master") << false << 0x80 << hex("FF 81 00 11 22 33 44 55 66 77 81 7E 81")
                                  << factory;
    QTest::newRow("key operation ended")
        << false << 1 << hex("FF 81 00 11 22 33 44 55 66 77 02 FD 81") << factory;
}

void TestLinkExchange::dataAnswersCarryWhatIsPending() {
    QFETCH(bool, writePending);
    QFETCH(int, keyOp);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, reported);
    Rig rig;
    QVERIFY(rig.start());
    rig.form->Link->PendingImage = Pending;
    rig.form->Link->WritePending = writePending;
    rig.form->Link->KeyOp = std::uint8_t(keyOp);
    QVERIFY(rig.sim.sendData());
    settle();
    rig.form->Link->Timer1Timer();
    QTRY_COMPARE(rig.judged(), 1);
    QCOMPARE(rig.answers().constFirst().toHex(' '), answer.toHex(' '));
    QVERIFY(rig.sim.checker().checks().front().valid());

    // The panel reports what it now holds; the link takes it into DeviceImage.
    rig.form->Link->ImageReceived = false;
    QVERIFY(rig.sim.sendData());
    settle();
    rig.form->Link->Timer1Timer();
    QTRY_COMPARE(rig.judged(), 2);
    QVERIFY(rig.form->Link->ImageReceived);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(rig.form->Link->DeviceImage.data()), 7).toHex(' '),
             reported.toHex(' '));
}

void TestLinkExchange::dataFrameEffects_data() {
    QTest::addColumn<int>("flag");
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("own tag, image") << 0 << 0x84 << true;
    QTest::newRow("image flag 1") << 1 << 0x84 << false;
    QTest::newRow("image flag 2, other tag") << 2 << 0x82 << false;
    QTest::newRow("tag 0x83") << 0 << 0x83 << false;
}

void TestLinkExchange::dataFrameEffects() {
    QFETCH(int, flag);
    QFETCH(int, tag);
    QFETCH(bool, accepted);
    Rig rig;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    rig.form->Link->LinkWatch = true;
    rig.form->Link->LinkWatchTicks = 5;
    const LinkFrame frame = buildDataFrame(7, std::uint8_t(flag), std::uint8_t(tag), FactoryImage, 0);
    QVERIFY(rig.sim.sendFrame(frame, true));
    settle();
    rig.form->Link->Timer1Timer();
    QTRY_COMPARE(rig.judged(), 1);
    // Answered for the current variant in every case; nothing else unless accepted.
    QVERIFY(rig.sim.checker().checks().front().valid());
    QCOMPARE(rig.answers().constFirst().size(), 13);
    QCOMPARE(rig.form->Link->DeviceVariant, std::uint8_t(1));
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(rig.form->Link->ImageReceived, accepted);
    QCOMPARE(rig.form->Link->DeviceImage, accepted ? FactoryImage : LinkImage{});
    QCOMPARE(rig.form->Link->LinkWatchTicks, accepted ? 0 : 6);
}

void TestLinkExchange::variantSwitchesBothWays_data() {
    QTest::addColumn<bool>("oldLengthFirst");
    // A panel shows its new firmware in a data frame of the new length, or first with the new tag at
    // the old length; both are recognised in both directions.
    QTest::newRow("new tag, new length") << false;
    QTest::newRow("new tag at the old length first") << true;
}

void TestLinkExchange::variantSwitchesBothWays() {
    QFETCH(bool, oldLengthFirst);
    Rig rig;
    QVERIFY(rig.start());
    TForm1& form = *rig.form;
    rig.form->PageControl1->show();
    QVERIFY(form.PageControl1->isTabVisible(tabSheet4Index(form)));

    // The installer reads the message and presses OK; meanwhile there is no timer and no port.
    QStringList texts;
    QStringList titles;
    QStringList during;
    QTimer installer;
    QObject::connect(&installer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            return;
        }
        during << QStringLiteral("timer %1 port %2")
                      .arg(form.Link->Timer1->isActive())
                      .arg(form.Link->portOpen());
        texts << box->text();
        titles << box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    installer.start(2);

    struct Step {
        int to;
        QByteArray pollAnswer;
    };
    const Step steps[] = {{0, hex("FF 80 08 08 7F")}, {1, hex("FF 80 09 09 7F")}};
    for (const Step& step : steps) {
        rig.sim.setVariant(step.to, oldLengthFirst ? PanelModel::VariantChange::OldLengthFirst
                                                   : PanelModel::VariantChange::NewLength);
        const int before = rig.judged();
        const int switchingLength = oldLengthFirst ? dataFrameLength(1 - step.to) : dataFrameLength(step.to);
        QCOMPARE(rig.sim.panel().dataFrame(0).size, switchingLength);
        QVERIFY(rig.sim.sendData());
        settle();
        texts.clear();
        titles.clear();
        during.clear();
        form.Link->Timer1Timer();
        QCOMPARE(texts, QStringList{QStringLiteral("Выключите и включите блок связи")});
        QCOMPARE(titles, QStringList{QStringLiteral("Программа конфигурирования ППКОП")});
        QCOMPARE(during, QStringList{QStringLiteral("timer 0 port 0")});
        QCOMPARE(form.Link->DeviceVariant, std::uint8_t(step.to));
        QCOMPARE(form.PageControl1->isTabVisible(tabSheet4Index(form)), step.to == 1);
        QVERIFY(form.Link->portOpen());
        QVERIFY(form.Link->Timer1->isActive());
        form.Link->Timer1->stop();
        // The frame that caused the switch is answered for the new variant, and nothing is taken from it.
        QTRY_COMPARE(rig.judged(), before + 1);
        QVERIFY2(rig.sim.checker().checks().back().valid(),
                 qPrintable(rig.sim.checker().checks().back().problem));
        QCOMPARE(rig.answers(before).constFirst().size(), dataFrameLength(step.to));
        QVERIFY(!form.Link->ImageReceived);

        // Later frames are cut and answered at the new length.
        QTRY_VERIFY(rig.sim.lineOpen());
        QVERIFY(rig.sim.sendPoll());
        QVERIFY(rig.sim.sendData());
        settle();
        form.Link->Timer1Timer();
        QTRY_COMPARE(rig.judged(), before + 3);
        QCOMPARE(rig.answers(before + 1).constFirst(), step.pollAnswer);
        QCOMPARE(rig.answers(before + 2).constFirst().size(), dataFrameLength(step.to));
        QVERIFY(form.Link->ImageReceived);
        form.Link->ImageReceived = false;
        QCOMPARE(indicator(form), QStringLiteral("COM1: прибор на связи (вариант прошивки %1)").arg(step.to));
    }
    QCOMPARE(rig.sim.figures().invalidAnswers, 0);
}

void TestLinkExchange::switchReopensThePortThatWasOpen() {
    PanelSimulator second(Rig::unpaced());
    Rig rig;
    PortMap ports;
    ports.setOverride(1, rig.sim.slavePath());
    ports.setOverride(2, second.slavePath());
    rig.form = std::make_unique<TForm1>(ports);
    QVERIFY(rig.start());
    ModalAnswerer answerer;

    // Choosing COM2 does not move the running link, and the device line says when it will.
    rig.form->ComboBox1->setCurrentIndex(1);
    rig.form->ComboBox1Change();
    QCOMPARE(rig.form->Link->PortIndex, 1u);
    QVERIFY2(rig.form->PortDeviceLabel->text().contains(QStringLiteral("связь идёт через COM1")),
             qPrintable(rig.form->PortDeviceLabel->text()));
    QVERIFY(rig.sim.sendPoll());
    settle();
    rig.form->Link->Timer1Timer();
    QTRY_COMPARE(rig.sim.figures().validAnswers, 1);
    QVERIFY(!second.lineOpen());

    // A variant switch reopens the device that was open: the panel being talked to keeps the link, and
    // the answer to the switching frame goes back to it, not to whatever sits on COM2.
    rig.sim.setVariant(0);
    QVERIFY(rig.sim.sendData());
    settle();
    rig.form->Link->Timer1Timer();
    rig.form->Link->Timer1->stop();
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(rig.form->Link->openPortName(), QStringLiteral("COM1"));
    QTRY_COMPARE(rig.sim.figures().validAnswers, 2);
    QVERIFY(!second.lineOpen());
    QVERIFY(second.received().isEmpty());

    // The choice takes effect at the next "Пуск".
    rig.form->Button4Click();
    QVERIFY(!rig.form->PortDeviceLabel->text().contains(QStringLiteral("связь идёт через")));
    rig.form->Button1Click();
    QCOMPARE(rig.form->Link->openPortName(), QStringLiteral("COM2"));
    QVERIFY(second.lineOpen());
    QVERIFY(!rig.form->PortDeviceLabel->text().contains(QStringLiteral("связь идёт через")));
}

void TestLinkExchange::watchdogFiresAtThe101stSilentTick() {
    Rig rig;
    QVERIFY(rig.start());
    TForm1& form = *rig.form;
    ModalAnswerer answerer;
    answerer.queueText(QStringLiteral("Отменить"));
    form.Link->LinkWatch = true;
    form.Link->LinkWatchTicks = 0;
    for (int i = 0; i < 100; ++i) {
        form.Link->Timer1Timer();
    }
    settle();
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(form.Link->LinkWatchTicks, 100);
    QVERIFY(form.Link->LinkWatch);

    form.Link->Timer1Timer();
    QVERIFY(!form.Link->LinkWatch); // disarmed before the dialog shows
    QTRY_COMPARE(answerer.count(), 1);
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Form2")});
    QCOMPARE(answerer.titles(), QStringList{QStringLiteral("Ошибка")});
    // "Отменить" stopped the link.
    QTRY_VERIFY(!form.Link->portOpen());
    QVERIFY(form.Button1->isEnabled());
    QVERIFY(!form.Button4->isEnabled());
    QVERIFY(!form.Link->Timer1->isActive());
    QVERIFY(!form.Link->LinkWatch);
    QCOMPARE(form.Link->LinkWatchTicks, 0);
}

void TestLinkExchange::pollFrameRestartsTheWatchdogCount() {
    Rig rig;
    QVERIFY(rig.start());
    TForm1& form = *rig.form;
    ModalAnswerer answerer;
    answerer.queueText(QStringLiteral("Повторить"));
    form.Keys->Button3->click(); // a key operation waits for the panel: the watchdog watches it
    QVERIFY(form.Link->LinkWatch);
    QCOMPARE(form.Link->LinkWatchTicks, 0);
    for (int i = 0; i < 60; ++i) {
        form.Link->Timer1Timer();
    }
    QVERIFY(rig.sim.sendPoll());
    settle();
    form.Link->Timer1Timer(); // the 61st tick brings the poll frame
    QCOMPARE(form.Link->LinkWatchTicks, 0);
    for (int i = 0; i < 100; ++i) {
        form.Link->Timer1Timer();
    }
    settle();
    QCOMPARE(answerer.count(), 0);
    form.Link->Timer1Timer();
    QTRY_COMPARE(answerer.count(), 1);
    // "Повторить" rearms the watchdog with a fresh count and keeps the link running.
    QVERIFY(form.Link->LinkWatch);
    QCOMPARE(form.Link->LinkWatchTicks, 0);
    QVERIFY(form.Link->Timer1->isActive());
    QVERIFY(form.Link->portOpen());
}

void TestLinkExchange::noSecondDialogWhileOneIsOpen() {
    Rig rig;
    QVERIFY(rig.start());
    TForm1& form = *rig.form;
    form.Link->LinkWatch = true; // left set, as cancelling a key operation leaves it
    form.Link->LinkWatchTicks = 100;
    QVERIFY(rig.sim.sendPoll());
    settle();

    // A procedure shows the dialog; inside it, the tick at which the watchdog fires.
    bool firedInside = false;
    QTimer::singleShot(0, &form, [&] {
        form.Link->Timer1Timer();
        firedInside = !form.Link->LinkWatch;
        form.Form2->Button1->click();
    });
    QCOMPARE(form.Form2->ShowModal(), TForm2::RetryResult);
    QVERIFY(firedInside);
    // That tick still served the panel.
    QTRY_COMPARE(rig.sim.figures().validAnswers, 1);
    // And no second dialog follows.
    ModalAnswerer answerer;
    settle();
    QCOMPARE(answerer.count(), 0);
}

void TestLinkExchange::dialogKeepsTheLinkServedAndRetryRearms() {
    PanelSimOptions o;
    o.periodMs = 25;
    o.answerTimeoutMs = 2000;
    o.silent = true;
    o.keyDelayMs = 60000; // nobody holds a key to the reader
    Rig rig(o);
    QVERIFY(rig.start(false)); // the real 20 ms timer runs
    rig.sim.start();
    TForm1& form = *rig.form;
    form.Keys->Button3->click(); // the watchdog watches the key operation
    form.Link->LinkWatchTicks = 95;

    // The panel is silent until the dialog shows, then talks; the installer retries once it has
    // seen the link answered while the dialog was open.
    int answeredBefore = -1;
    int answeredWhileOpen = 0;
    bool retried = false;
    QElapsedTimer open;
    QTimer installer;
    QObject::connect(&installer, &QTimer::timeout, [&] {
        if (!form.Form2->isVisible()) {
            return;
        }
        if (answeredBefore < 0) {
            answeredBefore = rig.sim.figures().validAnswers;
            rig.sim.setSilent(false);
            open.start();
        } else if (open.hasExpired(10000)) {
            form.Form2->Button1->click(); // the link was not served: give up, the checks below fail
            retried = true;
        } else if (rig.sim.figures().validAnswers >= answeredBefore + 5) {
            answeredWhileOpen = rig.sim.figures().validAnswers - answeredBefore;
            form.Form2->Button1->click();
            retried = true;
        }
    });
    installer.start(5);
    QTRY_VERIFY_WITH_TIMEOUT(retried, 20000);
    QVERIFY(answeredWhileOpen >= 5);
    QVERIFY(form.Link->LinkWatch);
    QVERIFY(form.Link->LinkWatchTicks < 50); // fresh count, kept low by the panel's frames
    QVERIFY(form.Link->Timer1->isActive());
    rig.sim.finish();
    QCOMPARE(rig.sim.figures().invalidAnswers, 0);
}

void TestLinkExchange::runningLinkAnswersEveryGoodFrame() {
    PanelSimOptions o;
    o.periodMs = 40;
    o.answerTimeoutMs = 1000;
    o.garbageEvery = 3;
    o.corruptEvery = 5;
    Rig rig(o);
    QVERIFY(rig.start(false));
    rig.sim.start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.sim.figures().validAnswers >= 40, 30000);
    rig.sim.stop();
    QTest::qWait(200);
    rig.sim.finish();
    const LinkFigures& f = rig.sim.figures();
    QVERIFY2(f.invalidAnswers == 0 && f.missingAnswers == 0, qPrintable(rig.sim.summary()));
    QVERIFY(f.badFrames > 0 && f.garbageRuns > 0);
    QCOMPARE(f.validAnswers, f.framesSent - f.badFrames);
    QVERIFY(rig.form->Link->ImageReceived);
}

void TestLinkExchange::connectionLostDialog() {
    TForm1 form;
    TForm2* d = form.Form2;
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), QStringLiteral("Ошибка"));
    QCOMPARE(d->size(), QSize(527, 292));
    QCOMPARE(withoutMnemonic(d->Button1->text()), QStringLiteral("Повторить"));
    QCOMPARE(withoutMnemonic(d->Button2->text()), QStringLiteral("Отменить"));
    QStringList labels;
    for (const QLabel* l : d->findChildren<QLabel*>()) {
        if (l != d->Label7) {
            labels << l->text();
        }
    }
    QCOMPARE(labels,
             (QStringList{QStringLiteral("Нет связи с прибором !"),
                          QStringLiteral("Для ввода прибора в режим программирования от ПК необходимо:"),
                          QStringLiteral("Выключить прибор."), QStringLiteral("Нарушить датчик вскрытия."),
                          QStringLiteral("Нажать кнопку ОХРАНА."), QStringLiteral("Установить перемычку П6."),
                          QStringLiteral("Снять перемычки П1-П5."), QStringLiteral("Включить прибор.")}));

    // Every showing empties Label7; Escape does not close it, its buttons do.
    d->Label7->setText(QStringLiteral("x"));
    QString label7;
    QTimer::singleShot(0, d, [&] {
        label7 = d->Label7->text();
        QTest::keyClick(d, Qt::Key_Escape);
        QTimer::singleShot(20, d, [&] { d->Button2->click(); });
    });
    form.Link->LinkWatch = true;
    form.Link->LinkWatchTicks = 40;
    QCOMPARE(d->ShowModal(), TForm2::CancelResult);
    QCOMPARE(label7, QString());
    QVERIFY(!form.Link->LinkWatch);
    QCOMPARE(form.Link->LinkWatchTicks, 0);
}

void TestLinkExchange::linkIndicatorFollowsWhatTheLinkSees() {
    Rig rig;
    TForm1& form = *rig.form;
    const QString closed = QStringLiteral("Порт закрыт");
    const QString waiting = QStringLiteral("COM1: ожидание прибора");
    const QString answering = QStringLiteral("COM1: прибор на связи (вариант прошивки 1)");
    QCOMPARE(indicator(form), closed);
    QVERIFY(rig.start());
    QCOMPARE(indicator(form), waiting);
    QVERIFY(rig.sim.sendPoll());
    settle();
    form.Link->Timer1Timer();
    QCOMPARE(indicator(form), answering);
    // A panel that falls silent while the link is idle shows once it has been quiet for as long as
    // the watchdog would tolerate.
    for (int i = 0; i < PanelSilenceTicks; ++i) {
        form.Link->Timer1Timer();
    }
    QCOMPARE(indicator(form), answering);
    form.Link->Timer1Timer();
    QCOMPARE(indicator(form), waiting);
    // Any valid frame counts, a data frame that carries no image too.
    QVERIFY(rig.sim.sendFrame(buildDataFrame(7, 1, 0x84, FactoryImage, 0), true));
    settle();
    form.Link->Timer1Timer();
    QCOMPARE(indicator(form), answering);
    form.Button4Click();
    QCOMPARE(indicator(form), closed);
    QVERIFY(!form.LinkIndicator->accessibleName().isEmpty());
    QVERIFY(!form.LinkIndicator->toolTip().isEmpty());
}

void TestLinkExchange::goneDeviceIsReopenedWhenItIsBack() {
    // The panel hangs on a USB adapter named by a link in the port folder; the adapter is pulled out
    // and plugged in again while the link runs, its timer for real.
    ScopedCurrentDir dir;
    PanelSimulator sim(Rig::unpaced());
    const QString folder = dir.filePath(QStringLiteral("ports"));
    QString error;
    QVERIFY2(sim.linkAsPort(folder, 1, &error), qPrintable(error));
    PortMap ports;
    ports.setPortFolder(folder);
    TForm1 form(ports);
    form.Button1Click();
    QVERIFY(form.Link->portOpen());
    QTRY_VERIFY(sim.lineOpen());
    QVERIFY(sim.sendPoll());
    QTRY_COMPARE(sim.figures().validAnswers, 1);

    sim.unplug();
    QTRY_VERIFY(form.Link->PortHandle->hungUp());
    QTRY_COMPARE(indicator(form), QStringLiteral("COM1: порт отключён, ожидание его возвращения"));
    // To the installer the link still runs, with nobody answering: "Стоп" stays the way out.
    QVERIFY(form.Link->portOpen());
    QVERIFY(form.Link->Timer1->isActive());
    QVERIFY(form.Button4->isEnabled());
    const double before = cpuMs();
    QTest::qWait(2000);
    qInfo("CPU with the link running and its port gone: %.1f %% of a core", (cpuMs() - before) / 20.0);
    QVERIFY(form.Link->PortHandle->hungUp());

    QVERIFY2(sim.plugIn(), qPrintable(sim.errorString()));
    QTRY_VERIFY(sim.lineOpen()); // reopened by itself
    QVERIFY(!form.Link->PortHandle->hungUp());
    QVERIFY(sim.sendPoll());
    QVERIFY(sim.sendData());
    QTRY_COMPARE(sim.figures().validAnswers, 3);
    QCOMPARE(sim.figures().invalidAnswers, 0);
    QTRY_COMPARE(indicator(form), QStringLiteral("COM1: прибор на связи (вариант прошивки 1)"));
    form.Button4Click();
    QVERIFY(!sim.lineOpen() || QTest::qWaitFor([&] { return !sim.lineOpen(); }));
}

QTEST_MAIN(TestLinkExchange)
#include "tst_link_exchange.moc"
