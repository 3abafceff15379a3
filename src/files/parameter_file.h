#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// Parameter files: one configuration image on disk with a digest that refuses damaged or hand-edited files.
//
// As saved, three lines of Windows-1251 text, each ended by CR LF, 110 bytes in all: the title, the seven
// image bytes as 14 upper-case hexadecimal digits, and the 64-digit digest (bytes 0 to 31) of everything
// before the digest line. Loading accepts more than saving writes; see decodeParameterFile().
namespace ppkop {

inline constexpr qsizetype ParameterFileSize = 110;
// The digested part is read into a buffer of this size; the digest line and its CR LF are the rest.
inline constexpr qsizetype DigestedPartCapacity = 10001;
inline constexpr qsizetype DigestLineSize = 66;
inline constexpr qsizetype MaxParameterFileSize = DigestedPartCapacity + DigestLineSize; // 10067

// Why a file was refused. Every reason but CannotRead is a fault of the file's contents, which the user
// is shown as the one format message; CannotRead carries the reason instead: the system's message, or
// that the path names no regular file.
enum class ParameterFileFault {
    None,
    TooLarge,         // more than MaxParameterFileSize bytes
    ImageLineLength,  // the line before the last is not 12 or 14 characters long
    DigestLineLength, // the last line is not 64 characters long
    NotHexadecimal,   // a pair of characters in either line is not two hexadecimal digits
    DigestMismatch,   // the digest line does not match the rest of the file
    CannotRead,       // the file could not be opened or read, or is no regular file
};

struct ParameterFileLoad {
    ParameterFileFault fault = ParameterFileFault::None;
    std::array<std::uint8_t, 7> image{}; // valid only when fault is None
    QString systemError;                 // the reason when fault is CannotRead
    // The file's first line when lines come before the two examined ones (a saved file's title), as
    // Windows-1251 text; empty otherwise. Valid only when fault is None.
    QString title;

    bool ok() const { return fault == ParameterFileFault::None; }
    bool isFormatFault() const { return !ok() && fault != ParameterFileFault::CannotRead; }
};

// The exact bytes a save writes for `image`; empty when the Windows-1251 converter is missing. The
// title line is `title`, or the standard one when that is empty.
std::optional<QByteArray> encodeParameterFile(const std::array<std::uint8_t, 7>& image,
                                              const QString& title = QString());

// A title of one's own must stay one line that every load reads past: no control characters (a CR or
// LF would start a line, a Ctrl-Z would end the text before the image), at most 255 characters.
inline constexpr qsizetype MaxTitleLength = 255;
bool isValidParameterFileTitle(const QString& title);

// Reads a file's bytes as load does. Lines end at a CR, and an LF right after a CR belongs to that line
// end (an LF elsewhere is an ordinary character); a Ctrl-Z ends the text; a line counts as at most its
// first 255 characters. Only the last two lines are examined: 12 or 14 hexadecimal digits (12 give image
// byte 6 = 0), then 64; either case. The digest covers all but the last 66 bytes of the file.
ParameterFileLoad decodeParameterFile(QByteArrayView bytes);

// Reads at most MaxParameterFileSize + 1 bytes, so a file that is too large is refused without reading it
// all, then decodes them. A read-only file loads like any other. A path that names no regular file (a
// pipe, a device, a folder) is CannotRead with the reason, and is never waited on.
ParameterFileLoad loadParameterFile(const QString& path);

// Writes the file through a temporary file in the same folder that replaces the target only when it is
// complete, so a failure never leaves a damaged file in place of an existing one. Returns an empty
// string on success, otherwise the system's message, or the missing converter's before anything is
// written.
QString saveParameterFile(const QString& path, const std::array<std::uint8_t, 7>& image,
                          const QString& title = QString());

// The format message for a refused file, as the load command shows it.
QString parameterFileFormatMessage(const QString& fileName);

} // namespace ppkop
