/*
 * Decides whether a program can take its command line as UTF-8 text and, when it can't, composes
 * the refusal. unreadableCommandLine() checks the locale's character set first and looks at the
 * arguments only when that passes. They are examined as raw bytes, since conversion to QString
 * would already have replaced the bad ones.
 */
#include "common/argument_encoding.h"

#include "common/common_texts.h"

#include <QByteArrayView>
#include <QStringEncoder>
#include <algorithm>
#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace ppkop {

namespace {

QString escaped(uint code) {
    // Padded to two digits: code 10 gives \x0A, not \xA.
    return QStringLiteral("\\x") + QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// The bytes as a reader can see them: valid UTF-8 as text, every other byte (and a control character)
// as \xHH.
QString shownBytes(QByteArrayView bytes) {
    QString out;
    qsizetype i = 0;
    while (i < bytes.size()) {
        // The longest valid sequence from here: a character is at most 4 bytes.
        qsizetype n = std::min<qsizetype>(4, bytes.size() - i);
        // The window shrinks until it ends on a character boundary, and may hold several
        // characters. For the bytes 41 FF 42 it goes from 3 to 1 and yields "A"; FF then leaves n
        // at 0 and is escaped alone; "B" follows.
        while (n > 0 && !bytes.sliced(i, n).isValidUtf8()) {
            --n;
        }
        if (n == 0) {
            out += escaped(static_cast<unsigned char>(bytes.at(i)));
            ++i;
            continue;
        }
        for (const QChar c : QString::fromUtf8(bytes.sliced(i, n))) {
            out += c.unicode() < 0x20 || c.unicode() == 0x7f ? escaped(c.unicode()) : QString(c);
        }
        i += n;
    }
    return out;
}

} // namespace

QString undecodableArgument(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView bytes(argv[i], static_cast<qsizetype>(std::strlen(argv[i])));
        if (bytes.isValidUtf8()) {
            continue;
        }
        const QByteArrayView before =
            i > 1 ? QByteArrayView(argv[i - 1], static_cast<qsizetype>(std::strlen(argv[i - 1])))
                  : QByteArrayView();
        // An argument such as --name=value already has its value, so what follows it is named by
        // its number only. For i = 1 `before` is empty and the test is false.
        const bool optionValue = before.startsWith('-') && !before.contains('=') && before.isValidUtf8();
        const QString which = optionValue ? texts::ArgumentOfOption.arg(i).arg(QString::fromUtf8(before))
                                          : texts::ArgumentNumber.arg(i);
        return texts::ArgumentNotUtf8.arg(which, shownBytes(bytes));
    }
    return {};
}

QByteArray nonUtf8Codeset() {
    // nl_langinfo() answers for the current locale, so the environment's is set first. The name is
    // copied before LC_CTYPE goes back to "C", as that call may overwrite it. The setting is
    // process-wide, so no other thread should depend on it meanwhile.
    std::setlocale(LC_CTYPE, "");
    const QByteArray codeset(nl_langinfo(CODESET));
    std::setlocale(LC_CTYPE, "C");
    if (codeset.isEmpty() || codeset.compare("UTF-8", Qt::CaseInsensitive) == 0 ||
        codeset.compare("utf8", Qt::CaseInsensitive) == 0 || codeset == "ANSI_X3.4-1968" ||
        codeset == "US-ASCII") {
        return {};
    }
    return codeset;
}

QString nonUtf8LocaleText(const QString& program, const QByteArray& codeset) {
    return texts::LocaleNotUtf8.arg(program, QString::fromLatin1(codeset));
}

QByteArray inLocaleEncoding(const QString& text, const QByteArray& codeset) {
    QStringEncoder encoder(codeset.constData());
    if (!encoder.isValid()) {
        return text.toUtf8();
    }
    QByteArray out = encoder.encode(text);
    // One character the codeset lacks turns the whole text to UTF-8, so the encodings are not
    // mixed and no letter is lost.
    return encoder.hasError() ? text.toUtf8() : out;
}

CommandLineRefusal unreadableCommandLine(const QString& program, int argc, const char* const* argv) {
    CommandLineRefusal r;
    if (const QByteArray codeset = nonUtf8Codeset(); !codeset.isEmpty()) {
        r.text = nonUtf8LocaleText(program, codeset);
        r.bytes = inLocaleEncoding(program + QStringLiteral(": ") + r.text + QLatin1Char('\n'), codeset);
        return r;
    }
    r.text = undecodableArgument(argc, argv);
    if (!r.text.isEmpty()) {
        r.bytes = (program + QStringLiteral(": ") + r.text + QLatin1Char('\n')).toUtf8();
    }
    return r;
}

} // namespace ppkop
