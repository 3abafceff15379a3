#pragma once

#include <QDialogButtonBox>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <utility>

// Answers the modal boxes that the code under test shows: every few milliseconds it looks for the
// active modal window and presses the button with the next wanted role (or text). It records the text
// and title of every box it answered, in order.
class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    explicit ModalAnswerer(QObject* parent = nullptr);

    // Answers to give, in order; when they run out, `fallback` is pressed.
    void queue(QDialogButtonBox::StandardButton button) { answers_.append(button); }
    void setFallback(QDialogButtonBox::StandardButton button) { fallback_ = button; }
    // Presses a button by its text (custom dialogs); tried before the queue when set.
    void queueText(const QString& text) { textAnswers_.append(text); }
    // Answers the next file dialog with this file; an empty name cancels it.
    void queueFile(const QString& path) { fileAnswers_.append(path); }

    // Called with every modal window before it is answered, to look inside it.
    void inspectWith(std::function<void(QWidget*)> inspect) { inspect_ = std::move(inspect); }
    // A modal window for which `hold` says true is left open, and recorded once, until it says false
    // (then it is answered) or the code under test closes the window itself.
    void holdWhile(std::function<bool(QWidget*)> hold) { hold_ = std::move(hold); }

    QStringList texts() const { return texts_; }
    QStringList titles() const { return titles_; }
    int count() const { return static_cast<int>(texts_.size()); }
    void clear() {
        texts_.clear();
        titles_.clear();
    }

private:
    void poll();

    QTimer timer_;
    QList<QDialogButtonBox::StandardButton> answers_;
    QStringList textAnswers_;
    QStringList fileAnswers_;
    QDialogButtonBox::StandardButton fallback_ = QDialogButtonBox::Ok;
    QStringList texts_;
    QStringList titles_;
    std::function<void(QWidget*)> inspect_;
    std::function<bool(QWidget*)> hold_;
    QWidget* held_ = nullptr; // the window left open at the last look, already recorded
};
