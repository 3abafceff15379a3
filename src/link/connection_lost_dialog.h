#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

namespace ppkop {

class LinkSession;

// "Нет связи с прибором !": how to put the panel into programming mode, with "Повторить" and
// "Отменить". The read and write procedures and the link watchdog show it; the link keeps being
// served while it is open.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    static constexpr int DismissedResult = 0; // closed by the program: neither button was pressed
    static constexpr int RetryResult = 1;     // "Повторить"
    static constexpr int CancelResult = 2;    // "Отменить"

    // `abortLink` stops the link for "Отменить" (in the window: a key operation cancelled, then "Стоп").
    TForm2(LinkSession* link, std::function<void()> abortLink, QWidget* parent = nullptr);

    // Empties Label7, shows the dialog modally and returns how it was closed.
    int ShowModal();
    // Closes the dialog, if it is up, as if neither button had been pressed: what it asked about has
    // ended by itself. The link is left as it is.
    void dismiss();

    // Asked by "Повторить": the watchdog is armed again only while the operation it watches runs (a
    // read or write that asked disarms it afterwards anyway). Unset, "Повторить" always arms it.
    std::function<bool()> watchedOperationRunning;

    void Button1Click(); // "Повторить"
    void Button2Click(); // "Отменить"

    QLabel* Label7 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

public Q_SLOTS:
    // Only the two buttons close the dialog: Escape does not.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    LinkSession* link_;
    std::function<void()> abortLink_;
};

} // namespace ppkop
