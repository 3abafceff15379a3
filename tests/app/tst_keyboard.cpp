// The window with the keyboard alone: Alt letters on every menu and button, unique where they answer
// together, the captions otherwise as they were; Tab through every window and dialog visits each
// control the installer can use once, in reading order, and never a control hidden under another;
// Esc and Ctrl+W close the windows that are not dialogs.
#include "app/about_dialog.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "app/port_list_dialog.h"
#include "book/site_dialogs.h"
#include "config/config_description.h"
#include "link/connection_lost_dialog.h"
#include "link/link_diagnostics_window.h"
#include "modal_answerer.h"
#include "report/compare_dialog.h"
#include "ui/mnemonics.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <memory>

using namespace ppkop;

namespace {

// Two controls whose tops differ by no more than this lie in one row (buttons and fields of one row
// differ in height and are centred on it).
constexpr int RowTolerance = 8;

// The one ancestor of `w` (or `w` itself) that is a direct child of `common`.
const QWidget* childOf(const QWidget* common, const QWidget* w) {
    while (w->parentWidget() != common) {
        w = w->parentWidget();
    }
    return w;
}

const QWidget* commonAncestor(const QWidget* a, const QWidget* b) {
    for (const QWidget* p = a->parentWidget(); p; p = p->parentWidget()) {
        if (p->isAncestorOf(b)) {
            return p;
        }
    }
    return nullptr;
}

// Whether `b` comes after `a` in reading order: the parts of the window holding them, side by side
// under their common container, are read top to bottom, a row left to right, and columns as a page of
// a newspaper (the next column starts at its top); a group is read whole before the one beside it.
bool readsAfter(const QWidget* a, const QWidget* b, QString* why) {
    const QWidget* common = commonAncestor(a, b);
    if (!common) {
        return true;
    }
    const QRect ra = childOf(common, a)->geometry();
    const QRect rb = childOf(common, b)->geometry();
    bool ok = true;
    if (qAbs(ra.top() - rb.top()) <= RowTolerance) {
        ok = rb.left() >= ra.left(); // along a row
    } else if (rb.top() < ra.top()) {
        ok = rb.left() >= ra.right() - RowTolerance; // up only to the top of the next column
    }
    if (!ok) {
        *why = QStringLiteral("%1 at %2,%3 then %4 at %5,%6 (in %7)")
                   .arg(a->objectName() + QLatin1Char(':') + QLatin1String(a->metaObject()->className()))
                   .arg(ra.left())
                   .arg(ra.top())
                   .arg(b->objectName() + QLatin1Char(':') + QLatin1String(b->metaObject()->className()))
                   .arg(rb.left())
                   .arg(rb.top())
                   .arg(common->objectName() + QLatin1Char(':') +
                        QLatin1String(common->metaObject()->className()));
    }
    return ok;
}

QString describe(const QWidget* w) {
    QString name = w->objectName();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        name += QLatin1Char('"') + withoutMnemonic(b->text()) + QLatin1Char('"');
    }
    return name + QLatin1Char(':') + QLatin1String(w->metaObject()->className());
}

// Whether `w` is covered at its centre by a sibling of one of its ancestors (a view under another).
bool covered(const QWidget* w, const QWidget* window) {
    const QPoint centre = w->mapTo(window, w->rect().center());
    const QWidget* top = window->childAt(centre);
    return top && top != w && !w->isAncestorOf(top) && !top->isAncestorOf(w) &&
           // Not the window's own frame of a part of `w` (a combo box's inner field).
           !(w->focusProxy() && (top == w->focusProxy() || w->focusProxy()->isAncestorOf(top)));
}

// The controls Tab should reach in `window`: enabled, on show and not under another, taking the focus
// by Tab. Of the radio buttons of one group only the checked one (arrows move inside the group).
QList<QWidget*> reachable(QWidget* window) {
    QList<QWidget*> list;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisible() || !w->isEnabled() || w->focusProxy() ||
            (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) {
            continue;
        }
        if (const auto* r = qobject_cast<QRadioButton*>(w); r && r->autoExclusive() && !r->isChecked()) {
            continue;
        }
        list.append(w);
    }
    return list;
}

// Presses Tab from the first control until the focus comes back to it. A control that keeps Tab for
// its own items (the links of a text) counts once.
QList<QWidget*> tabWalk(QWidget* window, QString* trouble) {
    QList<QWidget*> visited;
    QWidget* first = QApplication::focusWidget();
    if (!first || first->window() != window) {
        const QList<QWidget*> controls = reachable(window);
        for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
            if (controls.contains(w)) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
        first = QApplication::focusWidget();
    }
    if (!first) {
        *trouble = QStringLiteral("nothing takes the focus");
        return visited;
    }
    visited.append(first);
    for (int presses = 0; presses < 400; ++presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now) {
            *trouble = QStringLiteral("the focus is lost after ") + describe(visited.last());
            return visited;
        }
        if (now == first) {
            return visited;
        }
        if (now != visited.last()) {
            visited.append(now);
        }
    }
    *trouble = QStringLiteral("Tab never comes back to ") + describe(first) + QStringLiteral(", held by ") +
               describe(visited.last());
    return visited;
}

// The checks of one window: each reachable control once, in reading order, none hidden under another.
void checkTabOrder(QWidget* window) {
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QString trouble;
    QList<QWidget*> visited = tabWalk(window, &trouble);
    QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
    // The round is read from the control at the top left of the window, wherever the walk began.
    const auto place = [window](const QWidget* w) {
        const QPoint p = w->mapTo(window, QPoint(0, 0));
        return std::pair(p.y() / RowTolerance, p.x());
    };
    const auto first = std::min_element(visited.begin(), visited.end(),
                                        [&](const QWidget* a, const QWidget* b) { return place(a) < place(b); });
    std::rotate(visited.begin(), first, visited.end());
    QStringList seen;
    for (const QWidget* w : visited) {
        seen << describe(w);
    }
    for (QWidget* w : visited) {
        QVERIFY2(visited.count(w) == 1, qPrintable(describe(w) + QStringLiteral(" twice: ") + seen.join(u", ")));
        QVERIFY2(w->isVisible() && !covered(w, window),
                 qPrintable(QStringLiteral("Tab reaches a control not on show: ") + describe(w)));
    }
    for (QWidget* w : reachable(window)) {
        if (!covered(w, window)) {
            QVERIFY2(visited.contains(w),
                     qPrintable(QStringLiteral("Tab never reaches ") + describe(w) + QStringLiteral(": ") +
                                seen.join(u", ")));
        }
    }
    for (qsizetype i = 1; i < visited.size(); ++i) {
        QString why;
        QVERIFY2(readsAfter(visited[i - 1], visited[i], &why),
                 qPrintable(QStringLiteral("against reading order: ") + why));
    }
}

// The tab widget page of `w` in `tabs`, or -1.
int pageIn(const QTabWidget* tabs, const QWidget* w) {
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i) == w || tabs->widget(i)->isAncestorOf(w)) {
            return i;
        }
    }
    return -1;
}

// Every button with a letter or digit in its caption has an Alt letter; no two that can be on show
// together (not on two pages of one tab widget) share one, nor one with a menu of the window's bar.
void checkButtonLetters(QWidget* window) {
    addMnemonics(window); // as the window's showing does (already shown: nothing changes)
    QStringList bar;
    for (QMenuBar* b : window->findChildren<QMenuBar*>()) {
        for (const QAction* a : b->actions()) {
            bar << a->text();
        }
    }
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        const QString caption = b->text();
        const bool lettered =
            std::any_of(caption.begin(), caption.end(), [](QChar c) { return c.isLetterOrNumber(); });
        if (b->window() == window && lettered && (qobject_cast<QPushButton*>(b) || qobject_cast<QToolButton*>(b))) {
            buttons << b;
            QVERIFY2(!mnemonicOf(b->text()).isNull(), qPrintable(QStringLiteral("no letter: ") + b->text()));
        }
    }
    const QList<QTabWidget*> tabWidgets = window->findChildren<QTabWidget*>();
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        for (const QString& menu : bar) {
            QVERIFY2(mnemonicOf(menu) != mnemonicOf(buttons[i]->text()),
                     qPrintable(menu + QStringLiteral(" and ") + buttons[i]->text()));
        }
        for (qsizetype j = i + 1; j < buttons.size(); ++j) {
            const bool apart = std::any_of(tabWidgets.begin(), tabWidgets.end(), [&](const QTabWidget* t) {
                const int a = pageIn(t, buttons[i]);
                const int b = pageIn(t, buttons[j]);
                return a >= 0 && b >= 0 && a != b;
            });
            QVERIFY2(apart || mnemonicOf(buttons[i]->text()) != mnemonicOf(buttons[j]->text()),
                     qPrintable(buttons[i]->text() + QStringLiteral(" and ") + buttons[j]->text()));
        }
    }
}

// Every item of `menu` and of its submenus has its own letter in its menu.
void checkMenuLetters(QMenu* menu) {
    Q_EMIT menu->aboutToShow(); // items named as they open ("Отменить «…»", the recent files)
    QMap<QChar, QString> taken;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible()) {
            continue;
        }
        const QChar letter = mnemonicOf(a->text());
        QVERIFY2(!letter.isNull(), qPrintable(menu->title() + QStringLiteral(": no letter: ") + a->text()));
        QVERIFY2(!taken.contains(letter), qPrintable(QStringLiteral("%1: %2 and %3 share %4")
                                                         .arg(menu->title(), taken.value(letter), a->text(), letter)));
        taken.insert(letter, a->text());
        if (a->menu()) {
            checkMenuLetters(a->menu());
        }
    }
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lettersChosen_data();
    void lettersChosen();
    void captionsKeepTheirWords();
    void mainWindow();
    void dialogs_data();
    void dialogs();
    void closeKeys_data();
    void closeKeys();
    void f10OpensTheMenus();
};

void TestKeyboard::lettersChosen_data() {
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("marked");
    QTest::newRow("first letters") << QStringList{u"Файл"_qs, u"Справка"_qs} << QStringList{u"&Файл"_qs, u"&Справка"_qs};
    // Another word's first letter before a letter inside the first word.
    QTest::newRow("taken: next word") << QStringList{u"Сохранить"_qs, u"Сравнить с файлом"_qs}
                                      << QStringList{u"&Сохранить"_qs, u"Сравнить с &файлом"_qs};
    QTest::newRow("taken: inside the word") << QStringList{u"Правка"_qs, u"Прибор"_qs}
                                            << QStringList{u"&Правка"_qs, u"П&рибор"_qs};
    // Upper and lower case are one letter.
    QTest::newRow("case") << QStringList{u"Отменить"_qs, u"отчёт"_qs} << QStringList{u"&Отменить"_qs, u"о&тчёт"_qs};
    // A caption's own mark is kept, and its letter is not given to another before it.
    QTest::newRow("own mark kept") << QStringList{u"Выход"_qs, u"&Выбрать"_qs}
                                   << QStringList{u"В&ыход"_qs, u"&Выбрать"_qs};
    // A doubled ampersand is a shown one, never the mark, and stays doubled.
    QTest::newRow("shown ampersand") << QStringList{u"&&Tom"_qs, u"T&&J"_qs}
                                     << QStringList{u"&&&Tom"_qs, u"T&&&J"_qs};
    // Nothing left to mark: the caption stays as it is.
    QTest::newRow("no free letter") << QStringList{u"А"_qs, u"а"_qs, u"…"_qs}
                                    << QStringList{u"&А"_qs, u"а"_qs, u"…"_qs};
}

void TestKeyboard::lettersChosen() {
    QFETCH(QStringList, captions);
    QFETCH(QStringList, marked);
    QMenu menu;
    for (const QString& c : captions) {
        menu.addAction(c);
    }
    addMnemonics(&menu);
    QStringList got;
    for (const QAction* a : menu.actions()) {
        got << a->text();
    }
    QCOMPARE(got, marked);
    for (qsizetype i = 0; i < captions.size(); ++i) {
        QCOMPARE(withoutMnemonic(got[i]), withoutMnemonic(captions[i]));
    }
    // Marking again changes nothing.
    addMnemonics(&menu);
    for (qsizetype i = 0; i < captions.size(); ++i) {
        QCOMPARE(menu.actions().at(i)->text(), marked[i]);
    }
}

void TestKeyboard::captionsKeepTheirWords() {
    // A button whose caption is set anew (it names a state) gets its letter back as Alt goes down.
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(!mnemonicOf(form.Button8->text()).isNull());
    form.Button8Click(); // "Включить подсказки"
    QCOMPARE(withoutMnemonic(form.Button8->text()), QStringLiteral("Включить подсказки"));
    // Alt goes down, its letter is typed, Alt comes up: the button is pressed.
    QTest::keyPress(form.ComboBox1, Qt::Key_Alt, Qt::AltModifier);
    QVERIFY2(!mnemonicOf(form.Button8->text()).isNull(), qPrintable(form.Button8->text()));
    QCOMPARE(withoutMnemonic(form.Button8->text()), QStringLiteral("Включить подсказки"));
    const QChar letter = mnemonicOf(form.Button8->text());
    QTest::sendKeyEvent(QTest::Click, form.ComboBox1, Qt::Key(letter.unicode()), QString(letter.toLower()),
                        Qt::AltModifier);
    QTest::keyRelease(form.ComboBox1, Qt::Key_Alt, Qt::AltModifier);
    // A button pressed by its letter is drawn pressed for a moment first.
    QTRY_COMPARE(withoutMnemonic(form.Button8->text()), QStringLiteral("Выключить подсказки"));
}

void TestKeyboard::mainWindow() {
    ModalAnswerer answerer;
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    checkButtonLetters(&form);
    if (QTest::currentTestFailed()) {
        return;
    }
    for (const QAction* a : form.menuBar()->actions()) {
        checkMenuLetters(a->menu());
        if (QTest::currentTestFailed()) {
            return;
        }
    }
    // The notice alone, then each page of the options view over the jumper view, then the jumper view
    // alone.
    checkTabOrder(&form);
    if (QTest::currentTestFailed()) {
        return;
    }
    form.mDefault->trigger();
    for (int page = 0; page < form.PageControl1->count(); ++page) {
        form.PageControl1->setCurrentIndex(page);
        form.PageControl1->tabBar()->setFocus(Qt::TabFocusReason);
        checkTabOrder(&form);
        if (QTest::currentTestFailed()) {
            qWarning("on page %d", page);
            return;
        }
    }
    form.Button2Click();
    QVERIFY(!TForm1::shown(form.PageControl1));
    checkTabOrder(&form);
}

void TestKeyboard::dialogs_data() {
    QTest::addColumn<std::function<QWidget*(TForm1&)>>("make");
    const auto add = [](const char* name, std::function<QWidget*(TForm1&)> make) {
        QTest::newRow(name) << make;
    };
    add("about", [](TForm1& f) -> QWidget* { return f.aboutDialog(); });
    add("connection lost", [](TForm1& f) -> QWidget* { return f.Form2; });
    add("port list", [](TForm1&) -> QWidget* {
        PortListRow row;
        row.port.device = QStringLiteral("/dev/ttyUSB0");
        row.listed = row.present = true;
        return new PortListDialog(PortMap(), 1, {row});
    });
    add("site chooser", [](TForm1&) -> QWidget* {
        book::SiteCard card;
        card.name = QStringLiteral("Школа № 5");
        return new SiteChooserDialog({card}, {QDateTime()}, QString());
    });
    add("site card", [](TForm1&) -> QWidget* {
        return new SiteCardDialog(book::SiteCard(), QStringLiteral("Новый объект"));
    });
    add("book location", [](TForm1&) -> QWidget* { return new BookLocationDialog(QString()); });
    add("compare", [](TForm1& f) -> QWidget* {
        ImageBytes other = f.Editor->DefaultImage;
        other[0] ^= 0x04;
        return new CompareDialog(describeConfiguration(f.Editor->DefaultImage, 1),
                                 describeConfiguration(other, 1), QStringLiteral("В файле"),
                                 {QStringLiteral("Здесь"), QStringLiteral("Там")});
    });
    add("link diagnostics", [](TForm1& f) -> QWidget* { return new LinkDiagnosticsWindow(f.Link); });
    add("help", [](TForm1&) -> QWidget* { return new HelpWindow(findGuideFolder(guideFolders())); });
}

void TestKeyboard::dialogs() {
    QFETCH(std::function<QWidget*(TForm1&)>, make);
    TForm1 form;
    QWidget* window = make(form);
    std::unique_ptr<QWidget> owned(window->parent() ? nullptr : window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    checkButtonLetters(window);
    if (QTest::currentTestFailed()) {
        return;
    }
    checkTabOrder(window);
    window->hide();
}

void TestKeyboard::closeKeys_data() {
    QTest::addColumn<bool>("help");
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("help, Esc") << true << QKeySequence(Qt::Key_Escape);
    QTest::newRow("help, Ctrl+W") << true << QKeySequence(Qt::CTRL | Qt::Key_W);
    QTest::newRow("diagnostics, Esc") << false << QKeySequence(Qt::Key_Escape);
    QTest::newRow("diagnostics, Ctrl+W") << false << QKeySequence(Qt::CTRL | Qt::Key_W);
}

void TestKeyboard::closeKeys() {
    QFETCH(bool, help);
    QFETCH(QKeySequence, key);
    TForm1 form;
    std::unique_ptr<QWidget> window(help ? static_cast<QWidget*>(new HelpWindow(findGuideFolder(guideFolders())))
                                         : new LinkDiagnosticsWindow(form.Link));
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // From whichever control has the focus, the search field included.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus && focus->window() == window.get());
    QTest::keySequence(focus, key);
    QTRY_VERIFY(!window->isVisible());
}

void TestKeyboard::f10OpensTheMenus() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(!form.mFile->isVisible());
    QTest::keyClick(form.ComboBox1, Qt::Key_F10);
    QTRY_VERIFY(form.mFile->isVisible());
    QTest::keyClick(form.mFile, Qt::Key_Escape);
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
