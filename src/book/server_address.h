#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// A team book's address: libpq's connection URI, postgresql://USER@HOST[:PORT]/DB[?PARAM=VALUE&…].
// The password is never part of it: the address is shown, remembered in the settings and written to
// the journal's exports, so the password comes from libpq's own means (~/.pgpass, PGPASSFILE, a
// service file), as the server's administrator set them up.
namespace ppkop::book {

struct ServerAddress {
    QString user;
    QString host; // a name, an address, or a socket folder (from ?host=/path)
    int port = -1;
    QString database;
    // libpq's parameters from the query, each "name='value'", as the driver passes them on.
    QStringList options;
    // The address as given, for showing and remembering.
    QString text;

    // "ivanov@db.example:5432/book": the name a local copy of the book is kept under.
    QString shortName() const;
};

// Whether `location` names a server rather than a file.
bool isServerAddress(const QString& location);

// The address as it may be shown: a password written into it (which parseServerAddress refuses) is
// left out, so that a refusal never repeats it.
QString shownAddress(const QString& location);

// Parses a server address. Refused, with the installer's reason in *why: a password in it, a parameter
// libpq does not take from us, a missing database name, a value that would change the other settings.
std::optional<ServerAddress> parseServerAddress(const QString& location, QString* why);

} // namespace ppkop::book
