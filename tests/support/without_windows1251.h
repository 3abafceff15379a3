#pragma once

#include "files/windows1251.h"

#include <QByteArray>

// The Windows-1251 converter missing for one test case, as on a Qt built without it; the real one is
// back when the object goes.
class WithoutWindows1251 {
public:
    WithoutWindows1251() : old_(ppkop::setWindows1251CodecName("no-such-code-page")) {}
    ~WithoutWindows1251() { ppkop::setWindows1251CodecName(old_); }
    WithoutWindows1251(const WithoutWindows1251&) = delete;
    WithoutWindows1251& operator=(const WithoutWindows1251&) = delete;

private:
    QByteArray old_;
};
