#pragma once

#include <QString>

// Makes an existing folder refuse every change for as long as the object lives, for its owner and for
// root alike (tests run as root on the build machines, where a mode of 0555 stops nobody).
//
// As root the folder is bind-mounted over itself read-only, in a mount namespace of the test's own
// thread, so nothing outside the test sees the mount; the kernel then answers every write with
// "Read-only file system". Without root, the folder's mode becomes 0555, which binds an ordinary user.
// isValid() is false, with error() saying why, where neither can be had.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool isValid() const { return error_.isEmpty(); }
    QString error() const { return error_; }

private:
    enum class How { None, BindMount, Mode };
    QString path_;
    QString error_;
    How how_ = How::None;
};
