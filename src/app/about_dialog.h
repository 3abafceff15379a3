#pragma once

#include <QDialog>

namespace ppkop {

// "О программе": the program's name, version and what it does.
class TAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit TAboutDlg(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace ppkop
