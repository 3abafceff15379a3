#include "ui/mnemonics.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <algorithm>

namespace ppkop {

namespace {

constexpr char KeptProperty[] = "ppkopKeepsMnemonics";

// Where the caption marks its letter: the index of the '&' before it, or -1.
qsizetype markAt(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (text[i + 1] == QLatin1Char('&')) {
                ++i; // a literal '&'
                continue;
            }
            return i;
        }
    }
    return -1;
}

bool usable(QChar c) {
    return c.isLetterOrNumber();
}

// The caption with a free letter marked, or as it was when it has its own or no letter is free. The
// letter taken is added to `used`.
QString marked(const QString& text, QSet<QChar>& used) {
    if (text.isEmpty() || markAt(text) >= 0) {
        return text;
    }
    QList<qsizetype> wordStarts;
    QList<qsizetype> others;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!usable(text[i])) {
            continue;
        }
        const bool starts = i == 0 || !usable(text[i - 1]);
        (starts ? wordStarts : others).append(i);
    }
    for (const QList<qsizetype>& candidates : {wordStarts, others}) {
        for (const qsizetype i : candidates) {
            const QChar letter = text[i].toUpper();
            if (used.contains(letter)) {
                continue;
            }
            used.insert(letter);
            // A caption without a mark holds an ampersand only doubled ("&&", shown as one), which
            // stays as it is.
            QString result = text;
            result.insert(i, QLatin1Char('&'));
            return result;
        }
    }
    return text;
}

void markActions(const QList<QAction*>& actions, QSet<QChar> used) {
    for (QAction* a : actions) {
        if (!a->isSeparator()) {
            if (const QChar own = mnemonicOf(a->text()); !own.isNull()) {
                used.insert(own);
            }
        }
    }
    for (QAction* a : actions) {
        if (a->isSeparator()) {
            continue;
        }
        const QString text = marked(a->text(), used);
        if (text != a->text()) {
            a->setText(text);
        }
        if (QMenu* sub = a->menu()) {
            addMnemonics(sub);
        }
    }
}

// The window's own buttons with a caption, in the order they were made.
QList<QAbstractButton*> windowButtons(QWidget* window) {
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (b->window() != window || b->text().isEmpty()) {
            continue;
        }
        if (qobject_cast<QPushButton*>(b) || qobject_cast<QToolButton*>(b)) {
            buttons.append(b);
        }
    }
    return buttons;
}

// Marks a kept window as it is shown, and the active one as Alt goes down, whichever of its widgets
// has the focus.
class MnemonicKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow() && w->property(KeptProperty).toBool()) {
                addMnemonics(w);
            }
        } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt) {
            if (QWidget* w = QApplication::activeWindow(); w && w->property(KeptProperty).toBool()) {
                addMnemonics(w);
            }
        }
        return false;
    }
};

} // namespace

QString withoutMnemonic(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                plain.append(QLatin1Char('&'));
                ++i;
            }
            continue;
        }
        plain.append(text[i]);
    }
    return plain;
}

QChar mnemonicOf(const QString& text) {
    const qsizetype at = markAt(text);
    return at < 0 ? QChar() : text[at + 1].toUpper();
}

void addMnemonics(QMenu* menu) {
    markActions(menu->actions(), {});
}

void addMnemonics(QMenuBar* bar) {
    markActions(bar->actions(), {});
}

void addMnemonics(QWidget* window) {
    QSet<QChar> shared;
    // The menu bar's letters and the labels' own answer Alt anywhere in the window.
    for (QMenuBar* bar : window->findChildren<QMenuBar*>()) {
        if (bar->window() == window) {
            addMnemonics(bar);
            for (QAction* a : bar->actions()) {
                if (const QChar own = mnemonicOf(a->text()); !own.isNull()) {
                    shared.insert(own);
                }
            }
        }
    }
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->window() == window && label->buddy() && label->textFormat() != Qt::RichText) {
            if (const QChar own = mnemonicOf(label->text()); !own.isNull()) {
                shared.insert(own);
            }
        }
    }
    // Buttons that are never on show together (on two pages of one tab widget) may share a letter: Alt
    // answers only the one on show. Buttons marked by their own caption are counted first.
    const QList<QAbstractButton*> buttons = windowButtons(window);
    QList<QAbstractButton*> marked_;
    for (QAbstractButton* b : buttons) {
        if (!mnemonicOf(b->text()).isNull()) {
            marked_.append(b);
        }
    }
    // The captions with the fewest letters choose first ("ОК" has two, a long caption many).
    QList<QAbstractButton*> unmarked;
    for (QAbstractButton* b : buttons) {
        if (mnemonicOf(b->text()).isNull()) {
            unmarked.append(b);
        }
    }
    const auto letters = [](const QAbstractButton* b) {
        QSet<QChar> set;
        for (const QChar c : b->text()) {
            if (usable(c)) {
                set.insert(c.toUpper());
            }
        }
        return set.size();
    };
    std::stable_sort(unmarked.begin(), unmarked.end(),
                     [&](const QAbstractButton* x, const QAbstractButton* y) { return letters(x) < letters(y); });
    for (QAbstractButton* b : unmarked) {
        QSet<QChar> used = shared;
        for (const QAbstractButton* other : marked_) {
            if (mayShowTogether(b, other)) {
                used.insert(mnemonicOf(other->text()));
            }
        }
        const QString text = marked(b->text(), used);
        if (text != b->text()) {
            b->setText(text);
            marked_.append(b);
        }
    }
}

bool mayShowTogether(const QWidget* a, const QWidget* b) {
    for (const QWidget* p = a->parentWidget(); p; p = p->parentWidget()) {
        const auto* stack = qobject_cast<const QStackedWidget*>(p);
        if (!stack || !stack->isAncestorOf(b)) {
            continue;
        }
        // The pages of this stack that hold them.
        const auto pageOf = [stack](const QWidget* w) {
            while (w->parentWidget() != stack) {
                w = w->parentWidget();
            }
            return w;
        };
        if (pageOf(a) != pageOf(b)) {
            return false;
        }
    }
    return true;
}

void keepMnemonics(QWidget* window) {
    // One keeper for the application, whatever number of windows it keeps.
    constexpr char KeeperName[] = "mnemonicKeeper";
    if (!qApp->findChild<QObject*>(QLatin1String(KeeperName), Qt::FindDirectChildrenOnly)) {
        auto* keeper = new MnemonicKeeper(qApp);
        keeper->setObjectName(QLatin1String(KeeperName));
        qApp->installEventFilter(keeper);
    }
    window->setProperty(KeptProperty, true);
    addMnemonics(window);
}

void keepMnemonics(QMenu* menu) {
    addMnemonics(menu);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { addMnemonics(menu); });
    for (QAction* a : menu->actions()) {
        if (QMenu* sub = a->menu()) {
            keepMnemonics(sub);
        }
    }
}

void keepMnemonics(QMenuBar* bar) {
    addMnemonics(bar);
    for (QAction* a : bar->actions()) {
        if (QMenu* menu = a->menu()) {
            keepMnemonics(menu);
        }
    }
}

} // namespace ppkop
