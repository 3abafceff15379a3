#include "app/port_list_dialog.h"

#include "app/port_texts.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ppkop {

namespace {

QString numbersText(const QList<int>& numbers) {
    QStringList names;
    for (int n : numbers) {
        names << PortMap::portName(n);
    }
    return names.join(QStringLiteral(", "));
}

QString headingText(const PortMap& ports, int number) {
    const QString name = PortMap::portName(number);
    switch (ports.sourceFor(number)) {
    case PortMap::Source::CommandLine:
        return texts::PortListCommandLine.arg(name, ports.deviceFor(number));
    case PortMap::Source::PortFolder: {
        const QFileInfo entry(ports.folderEntry(number));
        return entry.isSymLink() ? texts::PortListAssigned.arg(name, entry.symLinkTarget())
                                 : texts::PortListNotALink.arg(name, entry.filePath());
    }
    case PortMap::Source::MachinePort:
        break;
    }
    return texts::PortListMachinePort.arg(name, ports.deviceFor(number));
}

} // namespace

PortListDialog::PortListDialog(const PortMap& ports, int number, const QList<PortListRow>& rows,
                               QWidget* parent)
    : QDialog(parent), rows_(rows) {
    setObjectName(QStringLiteral("PortListDialog"));
    setWindowTitle(texts::PortListCaption);
    const QString name = PortMap::portName(number);
    auto* column = new QVBoxLayout(this);

    Heading = new QLabel(headingText(ports, number), this);
    Heading->setObjectName(QStringLiteral("Heading"));
    Heading->setWordWrap(true);
    QFont bold = Heading->font();
    bold.setBold(true);
    Heading->setFont(bold);
    Heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(Heading);

    auto* intro = new QLabel(texts::PortListIntro.arg(name), this);
    intro->setWordWrap(true);
    column->addWidget(intro);

    PortList = new QTreeWidget(this);
    PortList->setObjectName(QStringLiteral("PortList"));
    PortList->setAccessibleName(texts::SerialPortsName);
    PortList->setRootIsDecorated(false);
    PortList->setUniformRowHeights(true);
    PortList->setAllColumnsShowFocus(true);
    PortList->setHeaderLabels(texts::PortListColumns);
    QTreeWidgetItem* current = nullptr;
    QTreeWidgetItem* firstAdapter = nullptr;
    for (const PortListRow& row : rows_) {
        const SerialPortEntry& p = row.port;
        const QString description =
            row.listed ? p.description : (row.present ? texts::PortListUnlisted : texts::PortListAbsent);
        auto* item = new QTreeWidgetItem(PortList, {p.device, description, p.manufacturer, p.usbId(),
                                                    p.serialNumber, numbersText(row.assignedTo)});
        item->setToolTip(0, p.assignmentTarget());
        if (!row.present) {
            item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
        }
        if (row.assignedTo.contains(number)) {
            current = item;
        }
        if (!firstAdapter && p.isUsb()) {
            firstAdapter = item;
        }
    }
    PortList->header()->setStretchLastSection(true);
    PortList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    column->addWidget(PortList, 1);

    TargetLabel = new QLabel(this);
    TargetLabel->setObjectName(QStringLiteral("TargetLabel"));
    TargetLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(TargetLabel);
    auto* folder = new QLabel(ports.portFolder().isEmpty() ? texts::PortListNoFolder
                                                           : texts::PortListFolder.arg(ports.portFolder()),
                              this);
    folder->setObjectName(QStringLiteral("FolderLabel"));
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(folder);

    auto* buttons = new QDialogButtonBox(this);
    RemoveButton = buttons->addButton(texts::PortListRemove.arg(name), QDialogButtonBox::DestructiveRole);
    RemoveButton->setObjectName(QStringLiteral("RemoveButton"));
    const QFileInfo entry(ports.folderEntry(number));
    RemoveButton->setEnabled(!entry.filePath().isEmpty() && (entry.isSymLink() || entry.exists()));
    AssignButton = buttons->addButton(texts::PortListAssign.arg(name), QDialogButtonBox::AcceptRole);
    AssignButton->setObjectName(QStringLiteral("AssignButton"));
    AssignButton->setDefault(true);
    CancelButton = buttons->addButton(texts::PortListCancel, QDialogButtonBox::RejectRole);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    column->addWidget(buttons);

    connect(PortList, &QTreeWidget::currentItemChanged, this, &PortListDialog::selectionChanged);
    connect(PortList, &QTreeWidget::itemActivated, this, &PortListDialog::assignSelected);
    connect(AssignButton, &QPushButton::clicked, this, &PortListDialog::assignSelected);
    connect(RemoveButton, &QPushButton::clicked, this, [this] {
        choice_ = {PortListChoice::Action::Remove, {}};
        accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    PortList->setCurrentItem(current ? current : firstAdapter);
    selectionChanged();

    // Wide enough for every column, as far as the screen allows.
    int width = 0;
    for (int c = 0; c < PortList->columnCount(); ++c) {
        width += PortList->header()->sectionSize(c);
    }
    PortList->setMinimumWidth(qMin(width + 2 * PortList->frameWidth() + 24, 960));
    PortList->setFocus();
}

void PortListDialog::selectionChanged() {
    const int index = PortList->indexOfTopLevelItem(PortList->currentItem());
    const PortListRow* row = index >= 0 ? &rows_.at(index) : nullptr;
    AssignButton->setEnabled(row && row->present);
    TargetLabel->setText(row ? texts::PortListTarget.arg(row->port.assignmentTarget()) : QString());
}

void PortListDialog::assignSelected() {
    const int index = PortList->indexOfTopLevelItem(PortList->currentItem());
    if (index < 0 || !rows_.at(index).present) {
        return;
    }
    choice_ = {PortListChoice::Action::Assign, rows_.at(index).port.assignmentTarget()};
    accept();
}

QString portFolderFailureText(int number, bool removing, const PortFolderResult& result) {
    using F = PortFolderResult::Failure;
    const QString name = PortMap::portName(number);
    QString reason;
    switch (result.failure) {
    case F::None:
        return {};
    case F::NoFolder:
        reason = texts::PortNoFolder;
        break;
    case F::FolderNotCreated:
        reason = texts::PortFolderNotCreated.arg(result.path, result.reason);
        break;
    case F::NotALink:
        reason = (removing ? texts::PortNotALinkNotRemoved : texts::PortNotALinkKept).arg(result.path);
        break;
    case F::NotWritten:
        reason = texts::PortFolderNotWritten.arg(result.path, result.reason);
        break;
    case F::NotRemoved:
        reason = texts::PortLinkNotRemoved.arg(result.path, result.reason);
        break;
    }
    return (removing ? texts::PortRemoveFailed : texts::PortAssignFailed).arg(name) + QLatin1Char(' ') +
           reason + QLatin1Char(' ') + texts::PortAssignmentKept.arg(name);
}

} // namespace ppkop
