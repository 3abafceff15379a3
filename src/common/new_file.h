#pragma once

#include <QString>

namespace ppkop {

// What is at a path itself, a link not followed: empty when nothing is there, otherwise a sentence for
// the installer that names what is there ("a file", "a link to …", "a folder"). A target that must not
// exist yet is refused with it: a link that leads nowhere is something there too, since a file made
// at its name would be made wherever it points.
QString whatIsInTheWay(const QString& path);

// Makes a new, empty file that its owner alone may read and write (0600 from the start, whatever the
// umask), and only where nothing is: never over a file, never through a link (O_CREAT | O_EXCL).
// Returns the open descriptor, or -1 with *error set to why not.
int createPrivateFile(const QString& path, QString* error);

void closeFile(int fd);

// A file made to be renamed over `target` once whole is named `target.part-` and eight hex digits, and
// is held locked (an advisory lock, for nothing but this) by the process making it. A process killed in
// the middle leaves it, with SQLite's -journal beside it: the next one for that target removes them.
bool lockAsInTheMaking(int fd);
void removeAbandonedParts(const QString& target);

// Whether `path` itself (a link not followed) is the file open as `fd`.
bool isSameFile(int fd, const QString& path);

// Moves `from` to `to` only if nothing is at `to` (a dangling link counts), in one step of the file
// system: never replacing, never following a link, never falling back to a copy. Both must be on one
// file system. Returns an empty string when done, otherwise why not.
QString renameNoReplace(const QString& from, const QString& to);

} // namespace ppkop
