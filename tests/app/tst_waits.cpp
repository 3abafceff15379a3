// The window's waits for the panel, "X while Y", end to end: the main window, shown on the screen, and
// the panel simulator over a pseudo-terminal, with the real 20 ms timer. The simulator sends its frames at
// its own pace and is made silent and back, as a panel taken out of programming mode and put back. Every
// case starts a wait (a write, a key operation), does something while it is on, and then reads back what
// the panel holds and compares it with what the window reported: its boxes, the image on show, the keys
// in the user list. Success is said only for what the panel has.
#include "app/main_window.h"
#include "file_drag.h"
#include "files/parameter_file.h"
#include "files/recent_files.h"
#include "keys/user_table.h"
#include "link/connection_lost_dialog.h"
#include "modal_answerer.h"
#include "scoped_current_dir.h"
#include "sim/panel_simulator.h"
#include "ui/radio_group.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using namespace ppkop;
using namespace ppkop::sim;

namespace {

// Longer than the watchdog's two seconds, so that the panel can fall silent while the key is awaited,
// and short enough to wait past.
constexpr int KeyDelayMs = 4000;
// The key every key case enrols: user 1's arming key.
constexpr int KeyUser = 1;

const QString DataRead = QStringLiteral("Данные прочитаны из прибора");
const QString DataWritten = QStringLiteral("Данные записаны в прибор");
const QString ConnectionLost =
    QStringLiteral("Form2"); // the connection-lost dialog, as the answerer names it
const QString Retry = QStringLiteral("Повторить");
const QString PowerCycle = QStringLiteral("Выключите и включите блок связи");
const QString WriteEndedByVariantSwitch =
    QStringLiteral("Данные не записаны: прибор сменил вариант прошивки. Прочитайте данные из прибора, "
                   "проверьте их и запишите снова.");

bool menusEnabled(const TForm1& f) {
    return f.mFile->menuAction()->isEnabled() && f.mDevice->menuAction()->isEnabled() &&
           f.mHelp->menuAction()->isEnabled();
}

std::uint64_t keyBit(int slot) {
    return std::uint64_t{1} << slot;
}

// The keys the user list records, as the panel numbers its key positions.
std::uint64_t keysInList(const UserTable& users) {
    std::uint64_t keys = 0;
    for (int n = 0; n < UserCount; ++n) {
        const UserEntry& e = users.at(static_cast<std::size_t>(n));
        if (e.ArmKey) {
            keys |= keyBit(userListLine(n, RightsArm));
        }
        if (e.DisarmKey) {
            keys |= keyBit(userListLine(n, RightsDisarm));
        }
    }
    return keys;
}

// The window on the screen, with COM1 leading to the simulated panel.
struct WaitRig {
    WaitRig() : sim(simOptions()) {
        // COM1 is a link in the port folder, as a USB adapter named by its by-id path: a port that goes
        // away is looked for again there.
        const QString folder = QDir::current().filePath(QStringLiteral("ports"));
        QString error;
        if (!sim.linkAsPort(folder, 1, &error)) {
            qFatal("%s", qPrintable(error));
        }
        PortMap ports;
        ports.setPortFolder(folder);
        form = std::make_unique<TForm1>(ports);
        // The key-operation byte of every data answer, each value once as it first appears.
        QObject::connect(&sim, &PanelSimulator::answerChecked, &sim, [this](const AnswerCheck& check) {
            const QByteArray& a = check.answer;
            if (check.valid() && a.size() > 3 && std::uint8_t(a[1]) == DataAnswerType) {
                const int keyByte = std::uint8_t(a[a.size() - 3]);
                if (keyBytes.isEmpty() || keyBytes.last() != keyByte) {
                    keyBytes << keyByte;
                }
            }
        });
        form->show();
        sim.start();
    }

    static PanelSimOptions simOptions() {
        PanelSimOptions o;
        o.periodMs = 50;
        o.dataEvery = 2;
        o.keyDelayMs = KeyDelayMs;
        o.answerTimeoutMs = 1000;
        return o;
    }

    // "Пуск", as the installer presses it.
    bool start() {
        form->Button1->click();
        return form->Link->portOpen() && QTest::qWaitFor([&] { return sim.lineOpen(); });
    }
    // F5: the panel's image on show in both views.
    void read() { form->mRead->trigger(); }

    std::uint64_t panelKeys() const { return sim.panel().keys(sim.nowNs()); }

    // What "Сохранить в файл" would save now: the image the views show.
    LinkImage imageOnShow() {
        const bool parsed = form->Editor->ParseJumperFields();
        return parsed ? form->Editor->Image : LinkImage{};
    }

    ScopedCurrentDir dir;
    bool staysSilent = false; // the case brings the panel back itself
    QList<int> keyBytes;      // before the simulator, which may still report answers as it goes
    PanelSimulator sim;
    std::unique_ptr<TForm1> form;
    ModalAnswerer answerer;
};

// What a case waits for.
enum class Wait {
    Write,       // F4 with the panel silent: the write waits for its report
    KeyEnrolment // "Ввести ключ": the key operation waits for the panel's key reader
};

// What the panel must hold afterwards.
enum class PanelImage {
    AsRead,   // its image from before: nothing was written
    AsWritten // the image on show when the write began
};

// Something done while the wait is on (checks included).
using WhileWaiting = std::function<void(WaitRig&)>;

} // namespace

Q_DECLARE_METATYPE(Wait)
Q_DECLARE_METATYPE(PanelImage)
Q_DECLARE_METATYPE(WhileWaiting)

class TestWaits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void xWhileY_data();
    void xWhileY();
    void undoAroundWaits();
};

void TestWaits::xWhileY_data() {
    QTest::addColumn<Wait>("wait");
    QTest::addColumn<WhileWaiting>("whileWaiting");
    QTest::addColumn<QStringList>("boxes");     // every box the window showed once the wait began
    QTest::addColumn<PanelImage>("panelImage"); // what the panel holds afterwards
    QTest::addColumn<bool>("keyEnrolled");      // and whether it holds the key of the case

    // The image on show while the panel is written is the one it gets: the views can be looked at and
    // their pages switched, not changed.
    QTest::newRow("option chosen while a write waits") << Wait::Write << WhileWaiting([](WaitRig& r) {
        QTabWidget* pages = r.form->PageControl1;
        QVERIFY(pages->isTabEnabled(2));
        pages->setCurrentIndex(2);
        QCOMPARE(pages->currentIndex(), 2);
        pages->setCurrentIndex(0);
        r.form->Editor->RadioGroup1->button(3)->click(); // 60/120 c
    }) << QStringList{DataWritten} << PanelImage::AsWritten
                                                       << false;
    QTest::newRow("jumper field typed while a write waits") << Wait::Write << WhileWaiting([](WaitRig& r) {
        r.form->Button2->click(); // the jumper view in front
        QLineEdit* field = r.form->Editor->JumperFields[0];
        QVERIFY(field->isVisible());
        QString text = field->text();
        text[0] = text[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
        field->selectAll();
        QTest::keyClicks(field, text);
    }) << QStringList{DataWritten} << PanelImage::AsWritten << false;
    QTest::newRow("factory settings while a write waits")
        << Wait::Write << WhileWaiting([](WaitRig& r) { r.form->mDefault->trigger(); })
        << QStringList{DataWritten} << PanelImage::AsWritten << false;
    QTest::newRow("file loaded while a write waits") << Wait::Write << WhileWaiting([](WaitRig& r) {
        const QString path = QDir::current().filePath(QStringLiteral("other.vqd"));
        QVERIFY(saveParameterFile(path, LinkImage{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}).isEmpty());
        r.answerer.queueFile(path);
        r.form->mLoad->trigger();
    }) << QStringList{DataWritten} << PanelImage::AsWritten
                                                     << false;

    // A file dropped on the window, or chosen among the recent files, is refused as the load is.
    QTest::newRow("file dropped while a write waits") << Wait::Write << WhileWaiting([](WaitRig& r) {
        const QString path = QDir::current().filePath(QStringLiteral("dropped.vqd"));
        QVERIFY(saveParameterFile(path, LinkImage{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}).isEmpty());
        const auto data = dragOf({QUrl::fromLocalFile(path)});
        QCOMPARE(dragAndDrop(*r.form, data.get()), std::make_pair(true, false));
    }) << QStringList{DataWritten} << PanelImage::AsWritten
                                                      << false;
    QTest::newRow("recent file chosen while a write waits") << Wait::Write << WhileWaiting([](WaitRig& r) {
        const QString path = QDir::current().filePath(QStringLiteral("recent.vqd"));
        QVERIFY(saveParameterFile(path, LinkImage{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}).isEmpty());
        rememberParameterFile(path);
        Q_EMIT r.form->mFile->aboutToShow(); // the installer opens "Файл"
        QAction* top = r.form->mRecent->actions().constFirst();
        QCOMPARE(top->data().toString(), path);
        top->trigger();
    }) << QStringList{DataWritten} << PanelImage::AsWritten << false;
    // While a key operation waits the menus are locked, and a drop is not offered either.
    QTest::newRow("file dropped while a key operation waits")
        << Wait::KeyEnrolment << WhileWaiting([](WaitRig& r) {
               const LinkImage dropped{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
               const QString path = QDir::current().filePath(QStringLiteral("dropped.vqd"));
               QVERIFY(saveParameterFile(path, dropped).isEmpty());
               const auto data = dragOf({QUrl::fromLocalFile(path)});
               QCOMPARE(dragAndDrop(*r.form, data.get()), std::make_pair(false, false));
               QVERIFY(QTest::qWaitFor([&] { return !r.form->Keys->operationRunning(); }, 3 * KeyDelayMs));
               QVERIFY(r.imageOnShow() != dropped);
           })
        << QStringList{} << PanelImage::AsRead << true;

    // The panel stays silent through a whole round of the write; while the installer is asked whether
    // to try again it comes back and takes the image. The write is done: the question goes by itself and
    // success is said, for the image the panel has.
    QTest::newRow("write taken while its connection-lost question is up")
        << Wait::Write << WhileWaiting([](WaitRig& r) {
               TForm2* question = r.form->Form2;
               r.staysSilent = true; // until the question is up
               r.answerer.inspectWith([&r, question](QWidget* w) {
                   if (w == question) {
                       r.sim.setSilent(false);
                   }
               });
               // Nobody presses a button: the installer is still reading the question.
               r.answerer.holdWhile(
                   [&r, question](QWidget* w) { return w == question && r.form->Link->WritePending; });
           })
        << QStringList{ConnectionLost, DataWritten} << PanelImage::AsWritten << false;
    // The panel changes its firmware while the write waits: the image on show was made for the other
    // variant, so the write ends unconfirmed after the switch's message, and the panel gets none of it.
    QTest::newRow("variant switch while a write waits")
        << Wait::Write << WhileWaiting([](WaitRig& r) { r.sim.setVariant(0); })
        << QStringList{PowerCycle, WriteEndedByVariantSwitch} << PanelImage::AsRead << false;
    // The adapter is pulled out while the switch's message is up: the reopening fails and says so, and
    // the port is then looked for until it is back, so the link resumes without "Стоп" and "Пуск".
    QTest::newRow("port gone while the variant message is up") << Wait::Write << WhileWaiting([](WaitRig& r) {
        const auto unplugged = std::make_shared<bool>(false);
        r.answerer.inspectWith([&r, unplugged](QWidget* w) {
            const auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->text() == PowerCycle && !*unplugged) {
                r.sim.unplug(); // the port is closed while the message is up: only the device goes
                *unplugged = true;
            }
        });
        r.sim.setVariant(0);
        r.sim.setSilent(false);
        QVERIFY(QTest::qWaitFor([&] { return r.form->Link->state() == LinkState::PortGone; }, 10000));
        QVERIFY(r.form->Button4->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return r.sim.plugIn(); }));
        QVERIFY(QTest::qWaitFor([&] { return r.form->Link->state() == LinkState::PanelAnswering; }, 10000));
        QCOMPARE(r.form->Link->DeviceVariant, std::uint8_t(0));
    }) << QStringList{PowerCycle, QStringLiteral("Невозможно открыть COM1"), WriteEndedByVariantSwitch}
                                                               << PanelImage::AsRead << false;

    // "Стоп" ends the key operation as its "Отменить" does; the panel hears of it with the first answer
    // after "Пуск", before its key reader has taken anything.
    QTest::newRow("Стоп while a key operation waits") << Wait::KeyEnrolment << WhileWaiting([](WaitRig& r) {
        r.form->Button4->click();
        QCOMPARE(r.form->Link->KeyOp, std::uint8_t(1));
        // The window as after any "Стоп": the menus and "Пуск" are the installer's again.
        QVERIFY(menusEnabled(*r.form));
        QVERIFY(r.form->Button1->isEnabled());
        QVERIFY(!r.form->PageControl1->isVisible() && !r.form->Panel5->isVisible());
        const qsizetype answered = r.keyBytes.size();
        QVERIFY(r.start());
        r.read();
        // Back on show, the key page is unlocked and shows no operation.
        QVERIFY(r.form->Keys->isVisible());
        QVERIFY(!r.form->Keys->Panel3->isVisible());
        QVERIFY(r.form->Keys->Button3->isEnabled());
        QTest::qWait(KeyDelayMs + 500); // past the time the panel would have taken the key
        QVERIFY(!r.form->Keys->Panel4->isVisible());
        QCOMPARE(r.keyBytes.mid(answered), QList<int>{0x02});
    }) << QStringList{DataRead} << PanelImage::AsRead << false;
    // The panel falls silent while the key is awaited and comes back; it confirms the key while the
    // question is up, which then goes by itself.
    QTest::newRow("key confirmed while its connection-lost question is up")
        << Wait::KeyEnrolment << WhileWaiting([](WaitRig& r) {
               TForm2* question = r.form->Form2;
               const auto outlived = std::make_shared<bool>(false); // up with its operation over
               r.answerer.inspectWith([&r, question, outlived](QWidget* w) {
                   if (w == question) {
                       r.sim.setSilent(false);
                       *outlived = *outlived || !r.form->Keys->operationRunning();
                   }
               });
               // The installer leaves the question up while the operation runs.
               r.answerer.holdWhile(
                   [&r, question](QWidget* w) { return w == question && r.form->Keys->operationRunning(); });
               r.answerer.queueText(Retry);
               r.sim.setSilent(true);
               QVERIFY(QTest::qWaitFor([&] { return !r.form->Keys->operationRunning(); }, 3 * KeyDelayMs));
               QVERIFY(QTest::qWaitFor([&] { return !question->isVisible(); }));
               QVERIFY(!*outlived);
               QVERIFY(r.form->Keys->Panel4->isVisible());
               QVERIFY(!r.form->Link->LinkWatch);
               // Silent again for longer than the watchdog waits: nothing is running, nothing asks.
               r.sim.setSilent(true);
               QTest::qWait(3000);
               r.sim.setSilent(false);
           })
        << QStringList{ConnectionLost} << PanelImage::AsRead << true;
    // After "Отменить" on the key page the watchdog still watches (as the operation's own cancel
    // leaves it), and asks once the panel falls silent; "Повторить" then has nothing to watch.
    QTest::newRow("silence after a key operation was cancelled")
        << Wait::KeyEnrolment << WhileWaiting([](WaitRig& r) {
               r.form->Keys->Button6->click();
               // The panel hears of it before it falls silent.
               QVERIFY(QTest::qWaitFor([&] { return r.keyBytes.value(r.keyBytes.size() - 1) == 0x02; }));
               r.answerer.queueText(Retry);
               r.sim.setSilent(true);
               QTest::qWait(5500); // two of the watchdog's limits and more
               r.sim.setSilent(false);
               QVERIFY(r.form->Link->portOpen());
               QVERIFY(!r.form->Link->LinkWatch);
           })
        << QStringList{ConnectionLost} << PanelImage::AsRead << false;
}

void TestWaits::xWhileY() {
    QFETCH(Wait, wait);
    QFETCH(WhileWaiting, whileWaiting);
    QFETCH(QStringList, boxes);
    QFETCH(PanelImage, panelImage);
    QFETCH(bool, keyEnrolled);

    WaitRig r;
    QVERIFY(QTest::qWaitForWindowExposed(r.form.get()));
    QVERIFY(r.start());
    r.read();
    QCOMPARE(r.answerer.texts(), QStringList{DataRead});
    const LinkImage panelBefore = r.sim.panel().image();
    r.form->Editor->RadioGroup1->button(2)->click(); // 30/60 с
    const LinkImage toWrite = r.imageOnShow();
    QVERIFY(toWrite != panelBefore);
    r.answerer.clear();

    switch (wait) {
    case Wait::Write: {
        r.sim.setSilent(true);
        QTest::qWait(200); // no frame on its way
        QTimer::singleShot(300, r.form.get(), [&] {
            QVERIFY(r.form->Link->WritePending);
            whileWaiting(r);
            if (!r.staysSilent) {
                r.sim.setSilent(false);
            }
        });
        r.form->mWrite->trigger();
        QVERIFY(!r.form->Link->WritePending);
        break;
    }
    case Wait::KeyEnrolment: {
        r.form->PageControl1->setCurrentWidget(r.form->TabSheet3);
        r.form->Keys->ComboBox2->setCurrentIndex(KeyUser);
        Q_EMIT r.form->Keys->ComboBox2->activated(KeyUser);
        r.form->Keys->RadioGroup19->button(RightsArm)->click();
        r.form->Keys->Edit15->setText(QStringLiteral("Иванов"));
        r.form->Keys->Button3->click();
        QVERIFY(r.form->Keys->Panel3->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return r.sim.panel().keyCommandsTaken() == 1; }));
        whileWaiting(r);
        break;
    }
    }
    if (QTest::currentTestFailed()) {
        return;
    }

    // What the window reported.
    QCOMPARE(r.answerer.texts(), boxes);
    QVERIFY(r.form->PageControl1->isVisible() || r.form->Editor->Panel1->isVisible());
    QVERIFY(!r.form->Keys->Panel3->isVisible());
    QVERIFY(menusEnabled(*r.form));
    // Editing is back however the wait ended.
    QVERIFY(r.form->Editor->RadioGroup1->button(0)->isEnabled());
    QVERIFY(!r.form->Editor->JumperFields[0]->isReadOnly());
    QVERIFY(r.form->mDefault->isEnabled() && r.form->mLoad->isEnabled());

    // What the panel holds, against what the window says.
    const LinkImage held = r.sim.panel().image();
    QCOMPARE(held, panelImage == PanelImage::AsWritten ? toWrite : panelBefore);
    if (boxes.contains(DataWritten)) {
        QCOMPARE(r.imageOnShow(), held);
    }
    const std::uint64_t keys = r.panelKeys();
    QCOMPARE(keys, keyEnrolled ? keyBit(userListLine(KeyUser, RightsArm)) : 0);
    QCOMPARE(keysInList(r.form->Keys->Users), keys);
}

// A read from the panel is one step, taken back to the image before it. Undo and redo are off while a
// write waits for the panel and while a key operation waits for the key reader, and back after each.
void TestWaits::undoAroundWaits() {
    WaitRig r;
    QVERIFY(QTest::qWaitForWindowExposed(r.form.get()));
    QVERIFY(r.start());
    const LinkImage panel = r.sim.panel().image();
    r.form->mDefaultClick();
    for (int item : {3, 0}) {
        if (r.form->Editor->Image != panel) {
            break;
        }
        r.form->Editor->RadioGroup1->button(item)->click();
    }
    const LinkImage before = r.form->Editor->Image;
    QVERIFY(before != panel);

    r.read();
    QCOMPARE(r.answerer.texts(), QStringList{DataRead});
    QCOMPARE(r.form->Editor->Image, panel);
    QCOMPARE(r.form->Editor->mUndo->text(), QStringLiteral("Отменить «Чтение из прибора»"));
    r.form->Editor->mUndo->trigger();
    QCOMPARE(r.form->Editor->Image, before);
    for (int f = 0; f < JumperFieldCount; ++f) {
        QCOMPARE(r.form->Editor->JumperFields[static_cast<std::size_t>(f)]->text(),
                 renderJumperField(before, f));
    }
    r.form->Editor->mRedo->trigger();
    QCOMPARE(r.form->Editor->Image, panel);
    QCOMPARE(r.imageOnShow(), panel);

    // Something to take back and something to make again while the write waits.
    r.form->Editor->RadioGroup1->button(2)->click();
    r.form->Editor->RadioGroup1->button(r.form->Editor->Image == panel ? 1 : 0)->click();
    r.form->Editor->mUndo->trigger();
    QVERIFY(r.form->Editor->mUndo->isEnabled() && r.form->Editor->mRedo->isEnabled());
    const LinkImage toWrite = r.form->Editor->Image;
    r.answerer.clear();
    r.sim.setSilent(true);
    QTest::qWait(200); // no frame on its way
    bool looked = false;
    QTimer::singleShot(300, r.form.get(), [&] {
        looked = true;
        QVERIFY(r.form->Link->WritePending);
        QVERIFY(!r.form->Editor->mUndo->isEnabled() && !r.form->Editor->mRedo->isEnabled());
        r.sim.setSilent(false);
    });
    r.form->mWrite->trigger();
    QVERIFY(looked);
    QCOMPARE(r.answerer.texts(), QStringList{DataWritten});
    QCOMPARE(r.sim.panel().image(), toWrite);
    QVERIFY(r.form->Editor->mUndo->isEnabled() && r.form->Editor->mRedo->isEnabled());

    r.form->PageControl1->setCurrentWidget(r.form->TabSheet3);
    r.form->Keys->ComboBox2->setCurrentIndex(KeyUser);
    Q_EMIT r.form->Keys->ComboBox2->activated(KeyUser);
    r.form->Keys->RadioGroup19->button(RightsArm)->click();
    r.form->Keys->Button3->click();
    QVERIFY(r.form->Keys->operationRunning());
    QVERIFY(!r.form->Editor->mEdit->menuAction()->isEnabled());
    r.form->Keys->Button6->click();
    QVERIFY(QTest::qWaitFor([&] { return !r.form->Keys->operationRunning(); }));
    QVERIFY(r.form->Editor->mEdit->menuAction()->isEnabled());
    QVERIFY(r.form->Editor->mUndo->isEnabled() && r.form->Editor->mRedo->isEnabled());
}

QTEST_MAIN(TestWaits)
#include "tst_waits.moc"
