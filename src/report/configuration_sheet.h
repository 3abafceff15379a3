#pragma once

#include "config/config_description.h"

#include <QDateTime>
#include <QString>

class QPagedPaintDevice;

namespace ppkop {

// What a configuration sheet shows: a title, when it was made and by which version of the program,
// every option the pages show with its value (the ones that differ from the factory settings marked),
// the fourteen jumper fields as digits and as a drawing of the jumper block, and the image in hex.
struct ConfigurationSheet {
    QString title;
    QString fileName; // the parameter file the configuration came from; empty for none
    QDateTime madeAt;
    QString version;
    ConfigDescription description;
    // The current site, from its card; all empty without one (the sheet then has no site lines).
    QString siteName;
    QString siteAddress;
    QString siteCustomer;
    QString printedBy; // "user@host", as the journal records who did an operation
    // The line that ties the sheet to the current site's journal (journalSealLine); empty for none.
    QString journalSeal;
};

// "Пломба журнала объекта «NAME»: 17:3F9A-C27B-11D0 от 16.12.2026 22:40", `at` shown as given.
QString journalSealLine(const QString& siteName, const QString& seal, const QDateTime& at);

// Lays the sheet out on the device's pages (A4 portrait takes one page) and paints it with QPainter,
// so a preview, a printer and a PDF get the same sheet. Returns the number of pages painted, 0 when
// the device cannot be painted on or the painting could not be finished.
int paintConfigurationSheet(QPagedPaintDevice& device, const ConfigurationSheet& sheet);

} // namespace ppkop
