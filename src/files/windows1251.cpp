#include "files/windows1251.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <utility>

namespace ppkop {

namespace {

QByteArray& codecName() {
    static QByteArray name = QByteArrayLiteral("windows-1251");
    return name;
}

} // namespace

std::optional<QByteArray> encodeWindows1251(const QString& text, QList<char32_t>* lost) {
    QStringEncoder encoder(codecName().constData());
    QStringDecoder decoder(codecName().constData());
    if (!encoder.isValid() || !decoder.isValid()) {
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        const QByteArray encoded = encoder.encode(one);
        // The converter marks a character the code page lacks with SUB (Ctrl-Z), which ends the text for
        // readers of such files, and may write a look-alike ("best fit") for others. A character is kept
        // only when its bytes read back as itself; "?" stands for any other, as Windows' own conversion
        // writes.
        if (decoder.decode(encoded) == one) {
            bytes += encoded;
            continue;
        }
        bytes += '?';
        if (lost && !lost->contains(c)) {
            lost->append(c);
        }
    }
    return bytes;
}

QList<char32_t> charactersOutsideWindows1251(const QString& text) {
    QList<char32_t> lost;
    encodeWindows1251(text, &lost);
    return lost;
}

QString characterListText(const QList<char32_t>& characters) {
    QStringList names;
    names.reserve(characters.size());
    for (const char32_t c : characters) {
        names << QStringLiteral("%1 (U+%2)")
                     .arg(QString::fromUcs4(&c, 1),
                          QStringLiteral("%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper());
    }
    return names.join(QStringLiteral(", "));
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
