// The port row's device line and the assignment of a COM number to a serial port of the system: the
// list behind "…", the offer of the one USB adapter plugged in, and what becomes of the choice.
#include "app/main_window.h"
#include "app/port_list_dialog.h"
#include "app/port_texts.h"
#include "ui/message_box.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace ppkop {

void TForm1::addPortAssignment(QHBoxLayout* row) {
    if (!portListing_) {
        portListing_ = [] { return systemSerialPorts(); };
    }
    PortListButton = new QToolButton(PortDeviceLabel->parentWidget());
    PortListButton->setObjectName(QStringLiteral("PortListButton"));
    PortListButton->setText(texts::PortListButton);
    PortListButton->setAccessibleName(texts::PortListButtonName);
    PortListButton->setAccessibleDescription(texts::PortListHint);
    PortListButton->setToolTip(texts::PortListHint);
    PortListButton->setFocusPolicy(Qt::StrongFocus);
    PortOfferButton = new QPushButton(PortDeviceLabel->parentWidget());
    PortOfferButton->setObjectName(QStringLiteral("PortOfferButton"));
    PortOfferButton->hide();
    // The device line can be long (a /dev/serial/by-id name): it wraps rather than widen the window.
    PortDeviceLabel->setWordWrap(true);
    row->addWidget(PortListButton);
    row->addWidget(PortDeviceLabel, 1);
    row->addWidget(PortOfferButton);
#ifdef Q_OS_WIN
    // COMn is the port itself there: nothing to assign.
    PortListButton->hide();
#endif
    connect(PortListButton, &QToolButton::clicked, this, &TForm1::PortListButtonClick);
    connect(PortOfferButton, &QPushButton::clicked, this, &TForm1::PortOfferButtonClick);
}

void TForm1::updatePortDeviceLabel() {
    const int number = ComboBox1->currentIndex() + 1;
    const PortMap& ports = Link->ports();
    const QString device = ports.deviceFor(number);
    const QString name = PortMap::portName(number);
    // The link stays on the port it opened until the next "Пуск" (a variant switch reopens that one).
    const bool choicePending = portChoicePending();
    PortDeviceLabel->setProperty(ShowsPendingChoice, choicePending);
    const QString pendingNote = choicePending ? texts::PortChoicePending.arg(Link->openPortName()) : QString();
    if (device == name) {
        PortDeviceLabel->setText(pendingNote.trimmed());
        PortDeviceLabel->setToolTip(QString());
        offeredAdapter_.reset();
        PortOfferButton->hide();
        return;
    }
    PortDeviceStatus status;
    status.present = true; // until it has been looked at
    if (!deviceCheckDeferred_) {
        status = portDeviceStatus(ports, number, portListing_);
    }
    offeredAdapter_ = status.offer;
    // A link in the port folder is shown by what it leads to.
    const QFileInfo entry(device);
    const PortMap::Source source = ports.sourceFor(number);
    const QString shown =
        source == PortMap::Source::PortFolder && entry.isSymLink() ? entry.symLinkTarget() : device;
    QString text;
    if (source == PortMap::Source::CommandLine) {
        const QFileInfo folderEntry(ports.folderEntry(number));
        text = (folderEntry.isSymLink() || folderEntry.exists() ? texts::PortDeviceCommandLineOverFolder
                                                                : texts::PortDeviceCommandLine)
                   .arg(shown);
    } else if (offeredAdapter_) {
        text = texts::PortDeviceMissingOneAdapter.arg(shown, offeredAdapter_->device);
    } else if (!status.present) {
        text = texts::PortDeviceMissing.arg(shown);
    } else {
        text = texts::PortDevice.arg(shown);
    }
    text += pendingNote;
    PortDeviceLabel->setText(text);
    PortDeviceLabel->setToolTip(shown == device
                                    ? name + QStringLiteral(" → ") + device
                                    : name + QStringLiteral(" → ") + device + QStringLiteral(" → ") + shown);
    PortDeviceLabel->setAccessibleDescription(text);
    PortOfferButton->setText(texts::PortOfferButton.arg(name));
    PortOfferButton->setAccessibleName(texts::PortOfferButton.arg(name));
    if (offeredAdapter_) {
        QString adapter = offeredAdapter_->device;
        if (!offeredAdapter_->description.isEmpty()) {
            adapter = offeredAdapter_->description + QStringLiteral(" (") + adapter + QLatin1Char(')');
        }
        PortOfferButton->setToolTip(texts::PortOfferHint.arg(name, adapter));
        PortOfferButton->setAccessibleDescription(texts::PortOfferHint.arg(name, adapter));
    }
    PortOfferButton->setVisible(offeredAdapter_.has_value());
}

bool TForm1::portChoicePending() const {
    return Link->portOpen() && Link->openPortName() != PortMap::portName(ComboBox1->currentIndex() + 1);
}

void TForm1::PortListButtonClick() {
    const int number = ComboBox1->currentIndex() + 1;
    const PortMap& ports = Link->ports();
    PortListDialog dialog(ports, number,
                          portListRows(portListing_(), readPortAssignments(ports.portFolder())), this);
    if (dialog.exec() == QDialog::Accepted) {
        applyPortChoice(dialog.choice());
    }
    updatePortDeviceLabel();
}

void TForm1::PortOfferButtonClick() {
    if (offeredAdapter_) {
        applyPortChoice({PortListChoice::Action::Assign, offeredAdapter_->assignmentTarget()});
    }
    updatePortDeviceLabel();
}

void TForm1::applyPortChoice(const PortListChoice& choice) {
    // The assignment takes effect at the next opening of the port, as a new choice in the list does.
    const int number = ComboBox1->currentIndex() + 1;
    const QString folder = Link->ports().portFolder();
    PortFolderResult result;
    switch (choice.action) {
    case PortListChoice::Action::None:
        return;
    case PortListChoice::Action::Assign:
        result = assignPort(folder, number, choice.target);
        break;
    case PortListChoice::Action::Remove:
        result = removePortAssignment(folder, number);
        break;
    }
    if (!result.ok()) {
        showErrorBox(this,
                     portFolderFailureText(number, choice.action == PortListChoice::Action::Remove, result));
    }
}

} // namespace ppkop
