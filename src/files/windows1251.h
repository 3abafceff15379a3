#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

// The code page of the program's text files. Qt's converter for it comes from the platform (ICU or
// the system's iconv), so a build may lack it; every writer asks here and refuses to write without it.
namespace ppkop {

// `text` in Windows-1251, a character the code page lacks written as "?". Empty when the converter
// cannot be made. `lost`, when given, receives the characters written as "?", each once, in the order
// they first appear, so that a writer can tell the installer before anything is substituted.
std::optional<QByteArray> encodeWindows1251(const QString& text, QList<char32_t>* lost = nullptr);

// The characters of `text` that Windows-1251 cannot keep, each once, in the order they first appear;
// none when the converter cannot be made (the write then fails for that reason of its own).
QList<char32_t> charactersOutsideWindows1251(const QString& text);

// The characters for a message, each with its code so that one that shows as nothing or as a box is
// still named: "Ł (U+0141), 日 (U+65E5)".
QString characterListText(const QList<char32_t>& characters);

// `bytes` read as Windows-1251; as Latin-1 when the converter cannot be made.
QString decodeWindows1251(QByteArrayView bytes);

// The codec name the converter is made from: "windows-1251", unless a test names one that does not
// exist to see the converter missing. Returns the name it replaces.
QByteArray setWindows1251CodecName(const QByteArray& name);

} // namespace ppkop
