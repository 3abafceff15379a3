#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace ppkop {

// What a path names, links followed. A name the installer or anyone else chose may name a pipe, a
// device, a folder or a socket where a file is meant; opening one of those for reading can wait
// forever (a pipe without a writer) or act on the device.
enum class FileKind {
    Missing, // nothing there, or a link that leads nowhere
    Unknown, // could not be looked at (no permission on a folder on the way, a loop of links)
    Regular,
    Directory,
    Fifo,
    CharDevice,
    BlockDevice,
    Socket,
    Other,
};

FileKind fileKindAt(const QString& path);

// Something is there and it is not a regular file: what neither a read nor a save may open or replace.
// (Missing and Unknown say nothing is known to be in the way; the opening itself then tells.)
inline bool isOtherThanAFile(FileKind kind) {
    return kind != FileKind::Missing && kind != FileKind::Unknown && kind != FileKind::Regular;
}

// What is there, in a word or two ("именованный канал"), for any kind but Missing and Unknown.
QString fileKindName(FileKind kind);

// Why a path that is not a regular file was refused, for reading and for a save: a sentence that names
// what is there instead.
QString notRegularFileReason(FileKind kind);
QString notReplacedReason(FileKind kind);

struct RegularFileRead {
    FileKind kind = FileKind::Missing; // what was found; Regular whenever bytes were read
    QByteArray bytes;                  // at most the bound the caller gave
    QString error;                     // empty when read; otherwise why not, in words
    // The file as last looked at (also when it exists but could not be opened): for a caller that
    // judges a file by its age or asks the system about locks on it.
    QDateTime lastModified;
    quint64 device = 0;
    quint64 inode = 0;

    bool ok() const { return error.isEmpty(); }
};

// Reads at most `maxBytes` bytes from the start of `path`, which must be a regular file (a link to one
// will do). Anything else is refused before it is opened, and again after opening by a look at what
// was opened, so a pipe or a device put there meanwhile is never read: the opening itself never waits
// (no blocking open, no controlling terminal). A file longer than the bound yields its first `maxBytes`
// bytes; a caller that must tell a longer file apart asks for one byte more than it accepts.
RegularFileRead readRegularFile(const QString& path, qsizetype maxBytes);

} // namespace ppkop
