#pragma once

#include <QObject>
#include <QString>
#include <vector>

class QWidget;

namespace ppkop {

class TForm1;

// One control that explains itself: the control's object name, for a radio group the item (0 = the
// first; -1 for any other control) and the text, whose lines break with a single CR.
struct HintRow {
    QString control;
    int item = -1;
    QString text;
};

constexpr int HintRowCount = 82;

// Every hint of the options view and the key page. Rows that show the same text share one string.
const std::vector<HintRow>& hintTable();

// A hint text as a tooltip shows it: a CR breaks the line.
QString hintDisplayText(const QString& text);

// The widget a row's hint goes to: the control itself, or the radio button of the row's item. Null when
// the form has no such control or item.
QWidget* hintTarget(const QWidget& form, const HintRow& row);

// Attaches every hint of the table to the form's controls and switches hints on for the application.
// A radio group's own frame gets no hint; a control with no hint of its own inside one with a hint (the
// loop check boxes of the key groups and of the ОХРАНА button) shows that one.
void attachHints(TForm1& form);

// The application's hint settings: whether hints show at all, how soon and for how long. One per
// application, created on first use: it watches every tooltip request of the application and sets the
// delay before a hint through the application style.
class ApplicationHints : public QObject {
public:
    static constexpr int HintPause = 250;       // ms the mouse rests before a hint shows
    static constexpr int HintHidePause = 60000; // ms a hint stays while the mouse rests

    static ApplicationHints& instance();

    bool showHint() const { return showHint_; }
    void setShowHint(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ApplicationHints(QObject* parent);

    bool showHint_ = true;
};

} // namespace ppkop
