#pragma once

#include "link/port_assignment.h"
#include "link/port_map.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace ppkop {

// What the installer chose in the port list; the window carries it out.
struct PortListChoice {
    enum class Action { None, Assign, Remove };
    Action action = Action::None;
    QString target; // Assign: the path COMn is to lead to, or a network port's address
};

// The serial ports of the system and the devices the port folder assigns, for one COM number: the
// installer picks a port to assign to that number, or gives a network port (host, port, protocol),
// or removes its assignment. The dialog changes
// nothing itself; "Отменить" leaves choice() at None.
class PortListDialog : public QDialog {
    Q_OBJECT
public:
    PortListDialog(const PortMap& ports, int number, const QList<PortListRow>& rows,
                   QWidget* parent = nullptr);

    PortListChoice choice() const { return choice_; }

    QLabel* Heading = nullptr;
    QTreeWidget* PortList = nullptr;
    QLabel* TargetLabel = nullptr;
    QPushButton* AssignButton = nullptr;
    QPushButton* RemoveButton = nullptr;
    QPushButton* CancelButton = nullptr;
    // The network port: filled in from COMn's address when it has one.
    QLineEdit* NetworkHost = nullptr;
    QLineEdit* NetworkPortNumber = nullptr;
    QComboBox* NetworkProtocol = nullptr; // TCP, RFC 2217: in the order of NetworkAddress::Protocol
    QPushButton* AssignNetworkButton = nullptr;
    QLabel* NetworkError = nullptr; // why the address given is refused; the dialog stays open

    // Column of the COM numbers assigned to a row's device.
    static constexpr int AssignedColumn = 5;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectionChanged();
    void assignSelected();
    void assignNetwork();

    QList<PortListRow> rows_;
    PortListChoice choice_;
};

// The message for a failed change of the port folder: what failed, why, and that the old assignment
// of `number` is as it was.
QString portFolderFailureText(int number, bool removing, const PortFolderResult& result);

} // namespace ppkop
