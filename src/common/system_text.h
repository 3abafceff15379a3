#pragma once

#include <QString>

// What the system and Qt's own classes say about a file or a device comes in English (the C library
// speaks the locale's language only where its translations are installed; Qt's classes speak
// English without a translation loaded). The programs speak Russian: the messages met in practice
// are put into Russian here, once, before they are shown.
namespace ppkop {

// The error's text, as strerror() gives it, in Russian for the errors a file, a folder or a device
// meets; the system's own text for any other.
QString systemErrorText(int error);

// `text` with the English messages of the system and of Qt's file, save and serial port classes
// that it contains replaced by Russian ones; the rest as it is.
QString russianSystemText(QString text);

} // namespace ppkop
