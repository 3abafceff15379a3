// The serial port of the main window: opening with the panel's line settings, closing, and the two
// raw operations of the link exchange.
#include "app/main_window.h"
#include "app/message_box.h"
#include "link/link_log.h"
#include "link/link_texts.h"

namespace ppkop {

bool TForm1::OpenPort(int baudRate) {
    const int number = static_cast<int>(PortIndex) + 1;
    const QString name = PortMap::portName(number);
    ClosePort();
    auto port = createSerialPort();
    if (!port->open(ports_.deviceFor(number), LineSettings{baudRate})) {
        qCDebug(lcLink) << "cannot open" << name << ports_.deviceFor(number) << port->errorString();
        // The installer's box names the port only; the reason goes to the debug log.
        showMessageBox(this, texts::CannotOpenPort + name, QString(), BoxButtons::OkCancel, BoxIcon::Error);
        return false;
    }
    PortHandle = std::move(port);
    openPortName_ = name;
    return true;
}

void TForm1::ClosePort() {
    if (PortHandle) {
        PortHandle->close();
    }
    PortHandle.reset();
}

std::optional<std::uint8_t> TForm1::ReadPortByte() {
    return PortHandle ? PortHandle->readByte() : std::nullopt;
}

void TForm1::WritePortFrame(const std::uint8_t* data, std::size_t size) {
    if (PortHandle) {
        PortHandle->writeFrame(data, size);
    }
}

} // namespace ppkop
