#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// The code page of the program's text files. Qt's converter for it comes from the platform (ICU or
// the system's iconv), so a build may lack it; every writer asks here and refuses to write without it.
namespace ppkop {

// `text` in Windows-1251, a character the code page lacks written as "?". Empty when the converter
// cannot be made.
std::optional<QByteArray> encodeWindows1251(const QString& text);

// `bytes` read as Windows-1251; as Latin-1 when the converter cannot be made.
QString decodeWindows1251(QByteArrayView bytes);

// The codec name the converter is made from: "windows-1251", unless a test names one that does not
// exist to see the converter missing. Returns the name it replaces.
QByteArray setWindows1251CodecName(const QByteArray& name);

} // namespace ppkop
