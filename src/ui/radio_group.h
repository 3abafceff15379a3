#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;
class QVBoxLayout;

namespace ppkop {

// A captioned group of radio buttons with one index, as the configuration views rely on:
// itemIndex() is -1 while nothing is selected, and `clicked` is raised whenever the index changes,
// from code or from the user, and never when it does not. A button checked directly (button(i)) or by
// an assistive tool counts as a change too: the index always names the button the installer sees.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit RadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    int itemIndex() const { return index_; }
    void setItemIndex(int index);
    int count() const;
    QRadioButton* button(int index) const;

Q_SIGNALS:
    void clicked();

private:
    void select(int index);

    QButtonGroup* group_;
    QVBoxLayout* layout_;
    int index_ = -1;
};

} // namespace ppkop
