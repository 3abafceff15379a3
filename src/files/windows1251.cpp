#include "files/windows1251.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>
#include <utility>

namespace ppkop {

namespace {

QByteArray& codecName() {
    static QByteArray name = QByteArrayLiteral("windows-1251");
    return name;
}

} // namespace

std::optional<QByteArray> encodeWindows1251(const QString& text) {
    QStringEncoder encoder(codecName().constData());
    if (!encoder.isValid()) {
        return std::nullopt;
    }
    // The converter marks a character the code page lacks with SUB (Ctrl-Z), which ends the text for
    // readers of such files; "?" stands for it instead, as Windows' own conversion writes.
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const QByteArray one = encoder.encode(QString::fromUcs4(&c, 1));
        bytes += (one == "\x1A" && c != U'\x1A') ? QByteArray("?") : one;
    }
    return bytes;
}

QString decodeWindows1251(QByteArrayView bytes) {
    QStringDecoder decoder(codecName().constData());
    if (!decoder.isValid()) {
        return QString::fromLatin1(bytes);
    }
    return decoder.decode(bytes);
}

QByteArray setWindows1251CodecName(const QByteArray& name) {
    return std::exchange(codecName(), name);
}

} // namespace ppkop
