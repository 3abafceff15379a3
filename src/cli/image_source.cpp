/*
 * Turns a command-line argument into an image and puts a refused parameter file into words.
 * readImageSource tries the argument as digits first and goes to the file loader when they do not
 * match or fileOnly is set. The load's fault then becomes text for a person or a fixed key for a
 * script.
 */
#include "cli/image_source.h"

#include "cli/cli_texts.h"

#include <QRegularExpression>

namespace ppkop::cli {

std::optional<ImageBytes> parseImageHex(const QString& text) {
    // Whitespace may stand between bytes but not inside one: "A2 0F D1 93 D3 A6 01" matches, "A
    // 20F D1 93 D3 A6 01" does not.
    static const QRegularExpression form(QStringLiteral("^\\s*[0-9A-Fa-f]{2}(\\s*[0-9A-Fa-f]{2}){6}\\s*$"));
    if (!form.match(text).hasMatch()) {
        return std::nullopt;
    }
    // fromHex skips the whitespace; the match above guarantees seven bytes, which the unbounded
    // copy below relies on.
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    ImageBytes image{};
    std::copy(bytes.begin(), bytes.end(), image.begin());
    return image;
}

QString imageHex(const ImageBytes& image) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(image.data()), ImageSize).toHex().toUpper());
}

ImageSource readImageSource(const QString& argument, bool fileOnly) {
    ImageSource source;
    source.argument = argument;
    if (!fileOnly) {
        if (const auto image = parseImageHex(argument)) {
            source.image = *image;
            return source;
        }
    }
    source.fromFile = true;
    source.load = loadParameterFile(argument);
    // Copied whatever the outcome of the load, so ok() has to be asked before the image is used.
    source.image = source.load.image;
    return source;
}

QString faultText(const ParameterFileLoad& load) {
    switch (load.fault) {
    case ParameterFileFault::None:
        return {};
    case ParameterFileFault::TooLarge:
        return texts::FaultTooLarge;
    case ParameterFileFault::ImageLineLength:
        return texts::FaultImageLine;
    case ParameterFileFault::DigestLineLength:
        return texts::FaultDigestLine;
    case ParameterFileFault::NotHexadecimal:
        return texts::FaultNotHex;
    case ParameterFileFault::DigestMismatch:
        return texts::FaultDigest;
    case ParameterFileFault::CannotRead:
        return load.systemError;
    }
    return {};
}

QString faultKey(ParameterFileFault fault) {
    // With no default label the compiler can warn when a new fault has no key.
    switch (fault) {
    case ParameterFileFault::None:
        return QStringLiteral("none");
    case ParameterFileFault::TooLarge:
        return QStringLiteral("too-large");
    case ParameterFileFault::ImageLineLength:
        return QStringLiteral("image-line-length");
    case ParameterFileFault::DigestLineLength:
        return QStringLiteral("digest-line-length");
    case ParameterFileFault::NotHexadecimal:
        return QStringLiteral("not-hexadecimal");
    case ParameterFileFault::DigestMismatch:
        return QStringLiteral("digest-mismatch");
    case ParameterFileFault::CannotRead:
        return QStringLiteral("cannot-read");
    }
    return {};
}

} // namespace ppkop::cli
