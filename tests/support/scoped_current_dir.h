#pragma once

#include <QDir>
#include <QTemporaryDir>

// A fresh temporary folder as the process's current directory, for one test case: the program keeps
// "options.bin" there. The old directory comes back when the object goes.
class ScopedCurrentDir {
public:
    ScopedCurrentDir() : old_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~ScopedCurrentDir() { QDir::setCurrent(old_); }
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QString old_;
};
