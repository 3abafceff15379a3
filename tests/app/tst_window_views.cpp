// The two views of the configuration in the window, against the simulated panel: the view the installer
// chose stays the one on show whatever brings a new image into it (a read, a file, undo, the factory
// settings, a configuration from the site's journal), and a jumper field typed in but not left yet
// becomes a step of its own before a command takes the image from the fields, so that undo and redo go
// through the images the installer saw and the panel or the file got.
#include "app/main_window.h"
#include "book/site_part.h"
#include "files/parameter_file.h"
#include "modal_answerer.h"
#include "ping_pong_panel.h"
#include "report/compare_dialog.h"

#include <QAction>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QUndoStack>
#include <functional>

using namespace ppkop;
using ppkop::sim::FactoryImage;

namespace {

LinkImage changed(LinkImage image, std::size_t byte, std::uint8_t mask) {
    image[byte] ^= mask;
    return image;
}
const LinkImage PanelImage = changed(FactoryImage, 0, 0x04); // what the simulated panel holds
const LinkImage FileImage = changed(FactoryImage, 3, 0x30);

// `image` with one jumper field typed as `text`.
LinkImage withField(LinkImage image, int field, const QString& text) {
    JumperTexts fields = renderJumperFields(image);
    fields[static_cast<std::size_t>(field)] = text;
    if (parseJumperFields(fields, image) >= 0) {
        qFatal("bad jumper text %s", qPrintable(text));
    }
    return image;
}

// The window on the screen, COM1 the simulated panel, the link started and the panel read.
struct ViewRig : PingPongPanel {
    ViewRig() : PingPongPanel(simOptions()) {
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()) || !start()) {
            qFatal("the window or the link did not come up");
        }
        form->mRead->trigger();
        answerer.clear(); // "Данные прочитаны из прибора"
    }
    static ppkop::sim::PanelSimOptions simOptions() {
        ppkop::sim::PanelSimOptions o = options(1, 1, 0);
        o.image = PanelImage;
        return o;
    }

    // What the installer sees in the work area: the widget on top at `p`.
    QWidget* topAt(QPoint p) const { return form->WorkArea->childAt(p); }
    static bool inside(const QWidget* w, const QWidget* container) {
        return w && (w == container || container->isAncestorOf(w));
    }
    // The jumper view alone, nothing of the option pages around it; or the option pages over it.
    bool jumperViewOnShow() const {
        const QRect area = form->WorkArea->rect();
        return TForm1::shown(form->Editor->Panel1) && !TForm1::shown(form->PageControl1) &&
               inside(topAt(area.center()), form->Editor->Panel1) &&
               !inside(topAt(area.topLeft() + QPoint(4, 4)), form->PageControl1) &&
               !inside(topAt(area.bottomRight() - QPoint(4, 4)), form->PageControl1);
    }
    bool optionsViewOnShow() const {
        const QRect area = form->WorkArea->rect();
        return TForm1::shown(form->PageControl1) && inside(topAt(area.center()), form->PageControl1) &&
               inside(topAt(area.topLeft() + QPoint(4, 4)), form->PageControl1);
    }

    ModalAnswerer answerer; // "Данные прочитаны из прибора" and the like: OK
};

using NewImage = std::function<void(ViewRig&)>;

} // namespace

Q_DECLARE_METATYPE(NewImage)

class TestWindowViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chosenViewStays_data();
    void chosenViewStays();
    void typedFieldBecomesAStepFirst_data();
    void typedFieldBecomesAStepFirst();
};

void TestWindowViews::chosenViewStays_data() {
    QTest::addColumn<bool>("jumperView"); // the view chosen before the image changes
    QTest::addColumn<NewImage>("newImage");
    QTest::addColumn<LinkImage>("imageAfter");

    const QList<std::pair<const char*, std::pair<NewImage, LinkImage>>> ways = {
        {"read (F5)", {[](ViewRig& r) { r.form->mRead->trigger(); }, PanelImage}},
        {"undo (Ctrl+Z)",
         {[](ViewRig& r) {
              QVERIFY(r.form->Editor->mUndo->isEnabled());
              r.form->Editor->mUndo->trigger();
          },
          FactoryImage}},
        {"undo and redo",
         {[](ViewRig& r) {
              r.form->Editor->mUndo->trigger();
              QVERIFY(r.form->Editor->mRedo->isEnabled());
              r.form->Editor->mRedo->trigger();
          },
          PanelImage}},
        {"file loaded",
         {[](ViewRig& r) {
              const QString path = QDir::current().filePath(QStringLiteral("loaded.vqd"));
              QVERIFY(saveParameterFile(path, FileImage).isEmpty());
              QVERIFY(r.form->Files->loadImageFrom(path));
          },
          FileImage}},
        {"factory settings", {[](ViewRig& r) { r.form->mDefault->trigger(); }, FactoryImage}},
        {"configuration from the journal",
         {[](ViewRig& r) { Q_EMIT r.form->Sites->openInEditor(FileImage, 1, QStringLiteral("Сдано")); },
          FileImage}},
    };
    for (const auto& [name, way] : ways) {
        for (const bool jumpers : {false, true}) {
            QTest::addRow("%s, %s", name, jumpers ? "jumper view" : "options view")
                << jumpers << way.first << way.second;
        }
    }
}

void TestWindowViews::chosenViewStays() {
    QFETCH(bool, jumperView);
    QFETCH(NewImage, newImage);
    QFETCH(LinkImage, imageAfter);

    ViewRig rig;
    QCOMPARE(rig.form->Editor->Image, PanelImage);
    QCOMPARE(rig.form->Editor->DefaultImage, FactoryImage);
    QVERIFY(rig.optionsViewOnShow());
    if (jumperView) {
        rig.form->Button2->click();
        QVERIFY(rig.jumperViewOnShow());
    }
    newImage(rig);
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(rig.form->Editor->Image, imageAfter);
    QCOMPARE(rig.form->Editor->JumperFields[0]->text(), renderJumperField(imageAfter, 0));
    QVERIFY(rig.form->mSave->isEnabled() && rig.form->mWrite->isEnabled());
    QVERIFY(jumperView ? rig.jumperViewOnShow() : rig.optionsViewOnShow());
    // The view switch goes on from there.
    rig.form->Button2->click();
    QVERIFY(jumperView ? rig.optionsViewOnShow() : rig.jumperViewOnShow());
    rig.form->Button2->click();
    QVERIFY(jumperView ? rig.jumperViewOnShow() : rig.optionsViewOnShow());
}

using Command = std::function<void(ViewRig&)>;

void TestWindowViews::typedFieldBecomesAStepFirst_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("file"); // the file the command saved, or empty
    QTest::addColumn<bool>("written"); // the panel got the image on show

    QTest::newRow("write (F4)") << Command([](ViewRig& r) { r.form->mWrite->trigger(); }) << QString()
                                << true;
    QTest::newRow("save (F2)") << Command([](ViewRig& r) {
        r.answerer.queueFile(QDir::current().filePath(QStringLiteral("saved.vqd")));
        r.form->mSave->trigger();
    }) << QStringLiteral("saved.vqd")
                               << false;
    QTest::newRow("view switch") << Command([](ViewRig& r) {
        r.form->Button2->click();
        QVERIFY(r.optionsViewOnShow());
    }) << QString() << false;
    QTest::newRow("compared with the factory settings") << Command([](ViewRig& r) {
        int dialogs = 0;
        r.answerer.inspectWith(
            [&dialogs](QWidget* w) { dialogs += qobject_cast<CompareDialog*>(w) ? 1 : 0; });
        r.form->Reports->mCompareDefault->trigger();
        r.answerer.inspectWith({});
        QCOMPARE(dialogs, 1);
    }) << QString() << false;
}

// «Доп параметры, верхнее поле» typed and Enter (a step), «ШС1, верхнее поле» typed and not left, then a
// command that takes the image from the fields: the second field is a step of its own, undo takes the
// two back one at a time, and redo makes again exactly the image the command took.
void TestWindowViews::typedFieldBecomesAStepFirst() {
    QFETCH(Command, command);
    QFETCH(QString, file);
    QFETCH(bool, written);

    ViewRig rig;
    rig.form->Button2->click();
    QVERIFY(rig.jumperViewOnShow());
    constexpr int Extra = 2; // «Доп параметры», upper field
    constexpr int Loop1 = 4; // «ШС1», upper field
    const LinkImage first = withField(PanelImage, Extra, QStringLiteral("1000"));
    const LinkImage both = withField(first, Loop1, QStringLiteral("1111"));
    QVERIFY(first != PanelImage && both != first);

    QLineEdit* extra = rig.form->Editor->JumperFields[Extra];
    extra->setFocus();
    extra->selectAll();
    QTest::keyClicks(extra, QStringLiteral("1000"));
    QTest::keyClick(extra, Qt::Key_Return);
    QCOMPARE(rig.form->Editor->Image, first);
    QLineEdit* loop = rig.form->Editor->JumperFields[Loop1];
    loop->setFocus();
    loop->selectAll();
    QTest::keyClicks(loop, QStringLiteral("1111"));
    QCOMPARE(rig.form->Editor->Image, first); // typed, not left

    const int stepsBefore = rig.form->Editor->undoStack()->count();
    command(rig);
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(rig.form->Editor->Image, both);
    if (written) {
        QTRY_COMPARE(rig.answerer.texts(), QStringList{QStringLiteral("Данные записаны в прибор")});
        QCOMPARE(rig.sim.panel().image(), both);
    }
    if (!file.isEmpty()) {
        const ParameterFileLoad saved = loadParameterFile(QDir::current().filePath(file));
        QVERIFY(saved.ok());
        QCOMPARE(saved.image, both);
    }
    QCOMPARE(rig.form->Editor->undoStack()->count(), stepsBefore + 1);
    QVERIFY2(rig.form->Editor->mUndo->text().contains(QStringLiteral("ШС1")), qPrintable(rig.form->Editor->mUndo->text()));

    rig.form->Editor->mUndo->trigger();
    QCOMPARE(rig.form->Editor->Image, first);
    QCOMPARE(loop->text(), renderJumperField(first, Loop1));
    rig.form->Editor->mUndo->trigger();
    QCOMPARE(rig.form->Editor->Image, PanelImage);
    rig.form->Editor->mRedo->trigger();
    QCOMPARE(rig.form->Editor->Image, first);
    rig.form->Editor->mRedo->trigger();
    QCOMPARE(rig.form->Editor->Image, both);
    QVERIFY(!rig.form->Editor->mRedo->isEnabled());
}

QTEST_MAIN(TestWindowViews)
#include "tst_window_views.moc"
