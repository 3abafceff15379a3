#include "ui/radio_group.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ppkop {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(8, 4, 8, 4);
    layout_->setSpacing(2);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        b->setAccessibleName(items[i]);
        group_->addButton(b, i);
        layout_->addWidget(b);
    }
    // The index follows the checked button however it got checked: a click, the keyboard, an
    // assistive tool's toggle or code. In an exclusive group the old button's toggled(false) comes
    // before the new one's toggled(true), so listening to the latter alone sees each change once.
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) {
            select(id);
        }
    });
}

void RadioGroup::setItemIndex(int index) {
    if (index < -1 || index >= count()) {
        index = -1;
    }
    if (index == -1) {
        // QButtonGroup cannot uncheck its checked button while exclusive.
        group_->setExclusive(false);
        if (auto* b = group_->checkedButton()) {
            b->setChecked(false);
        }
        group_->setExclusive(true);
    } else {
        group_->button(index)->setChecked(true);
    }
    select(index);
}

void RadioGroup::select(int index) {
    if (index == index_) {
        return;
    }
    index_ = index;
    Q_EMIT clicked();
}

int RadioGroup::count() const {
    return static_cast<int>(group_->buttons().size());
}

QRadioButton* RadioGroup::button(int index) const {
    return qobject_cast<QRadioButton*>(group_->button(index));
}

} // namespace ppkop
