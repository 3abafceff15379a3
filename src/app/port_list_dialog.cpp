/*
 * Shows the serial ports for one COM number and turns the installer's pick into a PortListChoice,
 * without touching the port folder itself. The constructor builds the widgets from the PortMap and
 * the rows, preselects a row and connects the signals. Three routes then end the dialog with a
 * choice: a row of the list, a network address, or removal; each fills choice_ before it calls
 * accept(). The list and rows_ share one order, so an item's index finds its row. The caller reads
 * choice() after exec(), carries it out, and has portFolderFailureText() word a failure.
 */
#include "app/port_list_dialog.h"

#include "app/port_texts.h"
#include "link/link_texts.h"
#include "link/network_address.h"
#include "ui/mnemonics.h"
#include "ui/screen_fit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ppkop {

namespace {

// Keeps the order of the list given: 4 and 3 give "COM4, COM3". An empty list gives an empty cell.
QString numbersText(const QList<int>& numbers) {
    QStringList names;
    for (int n : numbers) {
        names << PortMap::portName(n);
    }
    return names.join(QStringLiteral(", "));
}

// The heading follows the source that decides the device at present, so a number set on the
// command line is described that way even when the port folder holds an entry for it.
QString headingText(const PortMap& ports, int number) {
    const QString name = PortMap::portName(number);
    switch (ports.sourceFor(number)) {
    case PortMap::Source::CommandLine:
        // Both values go into one arg() call: chained calls would take a "%2" inside the first
        // value for a placeholder.
        return texts::PortListCommandLine.arg(name, ports.deviceFor(number));
    case PortMap::Source::PortFolder: {
        const QFileInfo entry(ports.folderEntry(number));
        // A network address is tested for first and shown as it stands; the link test below is
        // about entries that lead to a device path.
        if (const QString device = ports.deviceFor(number); isNetworkPortName(device)) {
            return texts::PortListAssigned.arg(name, device);
        }
        // An entry that is no link is named by its own path, since there is no target to show.
        return entry.isSymLink() ? texts::PortListAssigned.arg(name, entry.symLinkTarget())
                                 : texts::PortListNotALink.arg(name, entry.filePath());
    }
    case PortMap::Source::MachinePort:
        break;
    }
    return texts::PortListMachinePort.arg(name, ports.deviceFor(number));
}

} // namespace

// The rows are copied into rows_, so the dialog does not depend on the caller's list afterwards.
// `ports` is read only while the widgets are being built.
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
    // One top-level item per row, in the order of rows_. selectionChanged() and assignSelected()
    // use the item's index as the index into rows_, so sorting the tree or skipping a row here
    // would make them act on the wrong port.
    for (const PortListRow& row : rows_) {
        const SerialPortEntry& p = row.port;
        // A port's own description is used for listed and network rows. Otherwise the text tells
        // why the row is here: present but not listed by the system, or not present at all.
        const QString description = row.listed || row.network
                                        ? p.description
                                        : (row.present ? texts::PortListUnlisted : texts::PortListAbsent);
        // The cells follow the order of texts::PortListColumns; the assigned numbers come sixth,
        // which is AssignedColumn (5).
        auto* item = new QTreeWidgetItem(PortList, {p.device, description, p.manufacturer, p.usbId(),
                                                    p.serialNumber, numbersText(row.assignedTo)});
        item->setToolTip(0, p.assignmentTarget());
        // The row is only greyed, not disabled: it can still be selected to see its target, while
        // selectionChanged() keeps the assign button off.
        if (!row.present) {
            item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
        }
        // If several rows carry this number, the last one is kept; for the USB adapter below it is
        // the first.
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

    auto* network = new QGroupBox(texts::NetworkGroup, this);
    auto* networkColumn = new QVBoxLayout(network);
    auto* networkIntro = new QLabel(texts::NetworkIntro.arg(name), network);
    networkIntro->setWordWrap(true);
    networkColumn->addWidget(networkIntro);
    auto* networkRow = new QHBoxLayout;
    NetworkHost = new QLineEdit(network);
    NetworkHost->setObjectName(QStringLiteral("NetworkHost"));
    NetworkHost->setAccessibleName(texts::NetworkHostName);
    NetworkHost->setPlaceholderText(texts::NetworkHostPlaceholder);
    keepPlaceholderWhole(NetworkHost);
    NetworkPortNumber = new QLineEdit(network);
    NetworkPortNumber->setObjectName(QStringLiteral("NetworkPortNumber"));
    NetworkPortNumber->setAccessibleName(texts::NetworkPortName);
    // Digits only; the range is parseNetworkAddress's to judge, with its reason.
    NetworkPortNumber->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), NetworkPortNumber));
    // Room for six digits and 16 pixels more, though the validator stops at five digits.
    NetworkPortNumber->setMaximumWidth(
        NetworkPortNumber->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    NetworkProtocol = new QComboBox(network);
    NetworkProtocol->setObjectName(QStringLiteral("NetworkProtocol"));
    NetworkProtocol->setAccessibleName(texts::NetworkProtocolName);
    NetworkProtocol->addItems({texts::NetProtocolRawTcp, texts::NetProtocolRfc2217});
    // networkRow is captured by reference: once it is pointed at the second layout below, the same
    // lambda fills that one. A capture by value would put the protocol field on the first row.
    const auto labelled = [&](const QString& text, QWidget* field) {
        auto* label = new QLabel(text, network);
        label->setBuddy(field);
        networkRow->addWidget(label);
        networkRow->addWidget(field);
    };
    labelled(texts::NetworkHostLabel, NetworkHost);
    labelled(texts::NetworkPortLabel, NetworkPortNumber);
    networkRow->setStretchFactor(NetworkHost, 1);
    networkColumn->addLayout(networkRow);
    // The protocol and the button on a row of their own: on one row with the address they would make
    // the dialog wider than a small screen.
    networkRow = new QHBoxLayout;
    labelled(texts::NetworkProtocolLabel, NetworkProtocol);
    networkRow->addStretch(1);
    AssignNetworkButton = new QPushButton(texts::NetworkAssign.arg(name), network);
    AssignNetworkButton->setObjectName(QStringLiteral("AssignNetworkButton"));
    networkRow->addWidget(AssignNetworkButton);
    networkColumn->addLayout(networkRow);
    NetworkError = new QLabel(network);
    NetworkError->setObjectName(QStringLiteral("NetworkError"));
    NetworkError->setWordWrap(true);
    NetworkError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    NetworkError->hide();
    networkColumn->addWidget(NetworkError);
    column->addWidget(network);
    // COMn's own address, to be corrected rather than typed again.
    const std::optional<NetworkAddress> assigned = isNetworkPortName(ports.deviceFor(number))
                                                       ? parseNetworkAddress(ports.deviceFor(number))
                                                       : std::nullopt;
    // An address that does not parse leaves the fields blank and the protocol at its first entry.
    // Index 1 stands for RFC 2217 by the order of addItems() above, and assignNetwork() relies on
    // the same order.
    if (assigned) {
        NetworkHost->setText(assigned->host);
        NetworkPortNumber->setText(QString::number(assigned->port));
        NetworkProtocol->setCurrentIndex(assigned->protocol == NetworkAddress::Protocol::Rfc2217 ? 1 : 0);
    }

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
    // exists() follows a link and is false when the target is gone, so isSymLink() is asked too:
    // the assignment of an unplugged adapter can still be removed. A plain file also enables the
    // button; the refusal then comes back as NotALink.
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
    // No target is needed for a removal: the caller goes by the COM number.
    connect(RemoveButton, &QPushButton::clicked, this, [this] {
        choice_ = {PortListChoice::Action::Remove, {}};
        accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(AssignNetworkButton, &QPushButton::clicked, this, &PortListDialog::assignNetwork);
    // Enter in the network fields assigns the network port, not the row chosen in the list: a line
    // edit passes Enter on to the dialog's default button.
    NetworkHost->installEventFilter(this);
    NetworkPortNumber->installEventFilter(this);

    // The row already assigned to this number comes first, then the first USB adapter; with
    // neither, the current item is null.
    PortList->setCurrentItem(current ? current : firstAdapter);
    // Called directly because setting a null current item emits no change signal, and the button
    // and the target line would keep their initial state.
    selectionChanged();

    // Wide enough for every column, as far as the screen allows.
    int width = 0;
    for (int c = 0; c < PortList->columnCount(); ++c) {
        width += PortList->header()->sectionSize(c);
    }
    // The dialog's own margins and the window's frame take the rest of a small screen's width.
    const int screenRoom = availableArea(this).isEmpty() ? 960 : availableArea(this).width() - 96;
    PortList->setMinimumWidth(qMin(width + 2 * PortList->frameWidth() + 24, qMin(960, screenRoom)));
    PortList->setFocus();
    keepMnemonics(this);
}

// With no current item the index is −1, which clears the target line and disables the button.
void PortListDialog::selectionChanged() {
    const int index = PortList->indexOfTopLevelItem(PortList->currentItem());
    const PortListRow* row = index >= 0 ? &rows_.at(index) : nullptr;
    AssignButton->setEnabled(row && row->present);
    TargetLabel->setText(row ? texts::PortListTarget.arg(row->port.assignmentTarget()) : QString());
}

void PortListDialog::assignSelected() {
    const int index = PortList->indexOfTopLevelItem(PortList->currentItem());
    // The check is repeated here because activating a row, by a double click for instance, arrives
    // without passing the assign button, even when that is disabled.
    if (index < 0 || !rows_.at(index).present) {
        return;
    }
    choice_ = {PortListChoice::Action::Assign, rows_.at(index).port.assignmentTarget()};
    accept();
}

bool PortListDialog::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == NetworkHost || watched == NetworkPortNumber) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            assignNetwork();
            // Returning true ends the key press here; passed on, it would reach the default button
            // and assign the row of the list as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Needs no row selected in the list. A refused address leaves choice_ as it was and the dialog
// open for another try.
void PortListDialog::assignNetwork() {
    QString host = NetworkHost->text().trimmed();
    // An IPv6 address is written in brackets in an address; typed with them or without, it is the same.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))) {
        // Without brackets the colons of the host could not be told from the one before the port
        // number: a::b becomes [a::b], and a host typed with its bracket is left alone.
        host = QLatin1Char('[') + host + QLatin1Char(']');
    }
    // The address goes through the parser as text, so the dialog takes exactly what --port takes and
    // says why it does not.
    const QString text =
        (NetworkProtocol->currentIndex() == 1 ? QStringLiteral("rfc2217://") : QStringLiteral("tcp://")) +
        host + QLatin1Char(':') + NetworkPortNumber->text().trimmed();
    QString why;
    // The validator lets an empty port number, 0 and 99999 through, so they get this far and are
    // the parser's to judge.
    const std::optional<NetworkAddress> address = parseNetworkAddress(text, &why);
    if (!address) {
        NetworkError->setText(why);
        NetworkError->show();
        return;
    }
    // The target is the parsed address written out again, not the text as typed.
    choice_ = {PortListChoice::Action::Assign, address->text()};
    accept();
}

// Gives an empty string when nothing failed. For COM3, an assignment without a port folder reads:
// PortAssignFailed for COM3, PortNoFolder, PortAssignmentKept for COM3, joined by spaces.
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
        // The same obstacle has two wordings: an assignment would have to replace the file, a
        // removal would have to delete it.
        reason = (removing ? texts::PortNotALinkNotRemoved : texts::PortNotALinkKept).arg(result.path);
        break;
    case F::NotWritten:
        reason = texts::PortFolderNotWritten.arg(result.path, result.reason);
        break;
    case F::NotRemoved:
        reason = texts::PortLinkNotRemoved.arg(result.path, result.reason);
        break;
    case F::BadAddress:
        reason = texts::PortBadNetworkAddress.arg(result.reason);
        break;
    }
    return (removing ? texts::PortRemoveFailed : texts::PortAssignFailed).arg(name) + QLatin1Char(' ') +
           reason + QLatin1Char(' ') + texts::PortAssignmentKept.arg(name);
}

} // namespace ppkop
