#pragma once

#include "config/image.h"
#include "files/parameter_file.h"

#include <QString>

namespace ppkop::cli {

// An image named on the command line: a parameter file, or the image itself as 14 hexadecimal digits
// (spaces between the bytes allowed: "A20FD193D3A601", "A2 0F D1 93 D3 A6 01"). A name that reads as
// such digits is taken as the image; "./A20FD193D3A601" names a file of that name.
struct ImageSource {
    QString argument;
    bool fromFile = false;
    ParameterFileLoad load; // fault None for an image given in hexadecimal
    ImageBytes image{};

    bool ok() const { return load.ok(); }
};

// The image as 14 digits, or nothing.
std::optional<ImageBytes> parseImageHex(const QString& text);
// 14 upper-case digits, as a parameter file's image line has them.
QString imageHex(const ImageBytes& image);

// Reads the argument: a file goes through the same checks as the configurator's load.
ImageSource readImageSource(const QString& argument, bool fileOnly = false);

// The typed reason of a refused file, in words, and as a short key for scripts.
QString faultText(const ParameterFileLoad& load);
QString faultKey(ParameterFileFault fault);

} // namespace ppkop::cli
