/*
 * Turns a seven-byte configuration image into the text of a parameter file and back. Saving builds
 * the title and image lines in memory, hashes exactly those bytes, appends the digest line and
 * hands the finished bytes to the replacing save. Loading reads a bounded number of bytes, splits
 * them into lines, then checks line lengths, hexadecimal digits and digest in that order; the
 * first check to fail names the fault. Nothing is kept between calls.
 */
#include "files/parameter_file.h"

#include "common/regular_file.h"
#include "common/safe_save.h"
#include "files/files_texts.h"
#include "files/st_hash32.h"
#include "files/windows1251.h"

#include <algorithm>

namespace ppkop {

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char CtrlZ = '\x1A';
constexpr qsizetype MaxLineLength = 255;
constexpr qsizetype DigestDigits = 64;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Converts every pair of `digits` into `out`; false if any pair is not two hexadecimal digits.
bool decodeHex(QByteArrayView digits, std::uint8_t* out) {
    // `out` needs room for half as many bytes as there are digits, and an odd last digit is
    // ignored, so callers settle the length first. A bad pair leaves its byte as it was and
    // decoding goes on, so after false the output is only partly filled.
    bool ok = true;
    for (qsizetype i = 0; i + 1 < digits.size(); i += 2) {
        const int high = hexDigit(digits[i]);
        const int low = hexDigit(digits[i + 1]);
        if (high < 0 || low < 0) {
            ok = false;
            continue;
        }
        out[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return ok;
}

QByteArray upperHex(const std::uint8_t* bytes, qsizetype count) {
    return QByteArray(reinterpret_cast<const char*>(bytes), count).toHex().toUpper();
}

// The result is built afresh, so a refused file hands out a zero image and an empty title, not
// half-decoded data.
ParameterFileLoad refused(ParameterFileFault fault) {
    ParameterFileLoad result;
    result.fault = fault;
    return result;
}

} // namespace

std::optional<QByteArray> encodeParameterFile(const std::array<std::uint8_t, 7>& image,
                                              const QString& titleText) {
    std::optional<QByteArray> title =
        encodeWindows1251(titleText.isEmpty() ? texts::ParameterFileTitle : titleText);
    if (!title) {
        return std::nullopt;
    }
    QByteArray file = *std::move(title);
    file += "\r\n";
    file += upperHex(image.data(), static_cast<qsizetype>(image.size()));
    file += "\r\n";
    // The digest must be taken at this point, when `file` ends with the image line's CR LF. With
    // the standard title that is 26 + 2 + 14 + 2 = 44 bytes; the digest line adds 66 to make 110.
    Block256 digest{};
    ComputeDigest(reinterpret_cast<const std::uint8_t*>(file.constData()),
                  static_cast<std::int32_t>(file.size()), digest.data());
    file += upperHex(digest.data(), static_cast<qsizetype>(digest.size()));
    file += "\r\n";
    return file;
}

ParameterFileLoad decodeParameterFile(QByteArrayView bytes) {
    if (bytes.size() > MaxParameterFileSize) {
        return refused(ParameterFileFault::TooLarge);
    }

    // Walk the text line by line, keeping the last line and the one before it.
    const qsizetype ctrlZ = bytes.indexOf(CtrlZ);
    // Only the line walk stops at the Ctrl-Z. Bytes after it still count in `bytes.size()`, and so
    // in the digested length further down.
    const qsizetype textEnd = ctrlZ < 0 ? bytes.size() : ctrlZ;
    QByteArrayView first;
    QByteArrayView previous;
    QByteArrayView last;
    int lines = 0;
    qsizetype pos = 0;
    while (pos < textEnd) {
        const qsizetype cr = bytes.first(textEnd).indexOf(CR, pos);
        const qsizetype lineEnd = cr < 0 ? textEnd : cr;
        // The cut shortens only the line that is kept: `pos` moves to the real line end, so the
        // tail of a long line is dropped and does not turn into a line of its own.
        const QByteArrayView line = bytes.sliced(pos, std::min(lineEnd - pos, MaxLineLength));
        pos = lineEnd;
        if (pos < textEnd) {
            ++pos; // the CR
            if (pos < textEnd && bytes[pos] == LF) {
                ++pos;
            }
        }
        // Blank lines count too. One extra CR LF after the digest makes `last` empty and
        // `previous` the 64 digits, which is refused as ImageLineLength.
        if (lines++ == 0) {
            first = line;
        }
        previous = last;
        last = line;
    }

    // A text of fewer than two lines leaves `previous` empty and is refused here as well. The
    // limit of 14 digits also keeps decodeHex within the seven image bytes.
    if (previous.size() != 12 && previous.size() != 14) {
        return refused(ParameterFileFault::ImageLineLength);
    }
    if (last.size() != DigestDigits) {
        return refused(ParameterFileFault::DigestLineLength);
    }
    ParameterFileLoad result;
    Block256 stored{};
    const bool imageOk = decodeHex(previous, result.image.data()); // 12 digits leave byte 6 at 0
    const bool digestOk = decodeHex(last, stored.data());
    if (!imageOk || !digestOk) {
        return refused(ParameterFileFault::NotHexadecimal);
    }

    // The digest covers the file by size, not by lines: all but the digest line and one CR LF. The two
    // examined lines alone take at least 77 bytes, so the digested part is never negative here.
    const qsizetype digested = bytes.size() - DigestLineSize;
    // The size check at the top holds `digested` to at most 10001, so the cast to 32 bits loses
    // nothing.
    Block256 computed{};
    if (digested < 0 ||
        !ComputeDigest(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                       static_cast<std::int32_t>(digested), computed.data()) ||
        computed != stored) {
        return refused(ParameterFileFault::DigestMismatch);
    }
    // In a file of two lines `first` is the image line itself, so it must not be taken for a
    // title.
    if (lines > 2) {
        result.title = decodeWindows1251(first);
    }
    return result;
}

ParameterFileLoad loadParameterFile(const QString& path) {
    // One byte more than the largest acceptable file tells an oversized file apart without reading it all.
    const RegularFileRead file = readRegularFile(path, MaxParameterFileSize + 1);
    if (!file.ok()) {
        ParameterFileLoad failed = refused(ParameterFileFault::CannotRead);
        failed.systemError = file.error;
        return failed;
    }
    return decodeParameterFile(file.bytes);
}

// An empty title passes; encodeParameterFile puts the standard one in its place.
bool isValidParameterFileTitle(const QString& title) {
    return title.size() <= MaxTitleLength && std::none_of(title.begin(), title.end(), [](QChar c) {
               return c.unicode() < 0x20 || c.unicode() == 0x7F;
           });
}

QString saveParameterFile(const QString& path, const std::array<std::uint8_t, 7>& image,
                          const QString& title) {
    const std::optional<QByteArray> file = encodeParameterFile(image, title);
    if (!file) {
        return texts::TextConverterMissing;
    }
    return saveFileReplacing(path, *file);
}

QString parameterFileFormatMessage(const QString& fileName) {
    return texts::FileFormatBroken + fileName;
}

} // namespace ppkop
