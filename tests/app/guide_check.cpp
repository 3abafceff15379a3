/*
 * Checks a folder of Markdown pages against itself and against the string literals of C++ headers,
 * and gathers the faults as lines of text. One check follows the links and images of the pages.
 * Another takes two calls: the literals are first collected by a small scanner of C++ source, and
 * that list is then passed in to be compared with the pages' quotations. The functions share no
 * state apart from constant patterns, and each reads its files anew.
 */
#include "guide_check.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <functional>

namespace {

// A file that can't be opened reads as an empty string, the same as an empty file: without an
// index.md, each other page is reported as lacking from the contents.
QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Only the folder itself is listed, not its subfolders; sorting by name keeps the order of the
// reports the same from run to run.
QStringList pages(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
}

int lineAt(const QString& text, qsizetype offset) {
    return static_cast<int>(text.left(offset).count(QLatin1Char('\n'))) + 1;
}

// The anchors the help window can scroll to in a page, as Qt reads its Markdown.
QSet<QString> anchorsOf(const QString& markdown) {
    QTextDocument doc;
    doc.setMarkdown(markdown);
    QSet<QString> names;
    // Anchor names belong to the character formats, so each fragment of each block has to be
    // visited.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            for (const QString& name : it.fragment().charFormat().anchorNames()) {
                names.insert(name);
            }
        }
    }
    return names;
}

} // namespace

QStringList brokenGuideReferences(const QString& guideFolder) {
    QStringList problems;
    const QDir dir(guideFolder);
    const QString root = dir.canonicalPath();
    const QStringList all = pages(guideFolder);
    // Group 1 is "!" for an image and empty for a link; group 2 is the target without its angle
    // brackets or title. `![Окно](img/a.png "Окно")` gives "!" and "img/a.png".
    static const QRegularExpression reference(
        QStringLiteral("(!?)\\[[^\\]]*\\]\\(\\s*<?([^)\\s>]+)>?[^)]*\\)"));
    for (const QString& page : all) {
        const QString text = readText(dir.filePath(page));
        for (auto it = reference.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const bool image = !m.captured(1).isEmpty();
            const QUrl url(m.captured(2));
            const QString where = QStringLiteral("%1:%2: ").arg(page).arg(lineAt(text, m.capturedStart()));
            // Web and mail links are not followed. An image gets no such exemption: one with a web
            // address goes on to the scheme test below and is reported.
            if (!image && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https") ||
                           url.scheme() == QLatin1String("mailto"))) {
                continue;
            }
            const QString target = url.path();
            // A link such as "#ports" has an empty path and means the page it stands on.
            const QFileInfo file(dir.filePath(target.isEmpty() ? page : target));
            // Canonical paths resolve ".." and symbolic links, so a link can't lead out of the
            // folder unnoticed. The added "/" keeps a neighbour such as "guide-old" from passing
            // as inside "guide".
            const bool inside = file.exists() && file.canonicalFilePath().startsWith(root + QLatin1Char('/'));
            if (!url.scheme().isEmpty() || !file.isFile() || !inside) {
                problems.append(where + (image ? QStringLiteral("no image ") : QStringLiteral("no page ")) +
                                m.captured(2));
                continue;
            }
            if (image) {
                continue;
            }
            if (file.absolutePath() != dir.absolutePath() || file.suffix() != QLatin1String("md")) {
                problems.append(where + QStringLiteral("not a page of the guide: ") + m.captured(2));
            } else if (url.hasFragment() && !anchorsOf(readText(file.filePath())).contains(url.fragment())) {
                problems.append(where + QStringLiteral("no anchor ") + m.captured(2));
            }
        }
    }
    const QString index = readText(dir.filePath(QStringLiteral("index.md")));
    for (const QString& page : all) {
        // The contents must hold the plain form "](page.md)": a link there with an anchor or a
        // title after the name does not count as listing the page.
        if (page != QLatin1String("index.md") && !index.contains(QStringLiteral("](%1)").arg(page))) {
            problems.append(QStringLiteral("index.md: the contents lack ") + page);
        }
    }
    return problems;
}

QStringList programTexts(const QString& sourceFolder) {
    QStringList texts;
    QDirIterator files(sourceFolder, {QStringLiteral("*_texts.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString code = readText(files.next());
        QString current;
        bool open = false; // a literal ended and only blanks or comments followed so far
        for (qsizetype i = 0; i < code.size(); ++i) {
            const QChar c = code[i];
            if (c == QLatin1Char('/') && code.mid(i, 2) == QLatin1String("//")) {
                // Lands on the line break, which the loop's own step then passes. `open` is left
                // as it is, so literals with a comment between them still join.
                i = code.indexOf(QLatin1Char('\n'), i);
                if (i < 0) {
                    break;
                }
                continue;
            }
            if (c == QLatin1Char('/') && code.mid(i, 2) == QLatin1String("/*")) {
                i = code.indexOf(QLatin1String("*/"), i);
                if (i < 0) {
                    break;
                }
                ++i;
                continue;
            }
            // Skipped whole, since a quotation mark inside, as in '"', would otherwise begin a
            // string.
            if (c == QLatin1Char('\'')) { // a character literal
                for (++i; i < code.size() && code[i] != QLatin1Char('\''); ++i) {
                    if (code[i] == QLatin1Char('\\')) {
                        ++i;
                    }
                }
                continue;
            }
            if (c == QLatin1Char('"')) {
                for (++i; i < code.size() && code[i] != QLatin1Char('"'); ++i) {
                    if (code[i] == QLatin1Char('\\') && i + 1 < code.size()) {
                        const QChar e = code[++i];
                        // Other escapes stand for the character after the backslash, which covers
                        // \" and \\.
                        current += e == QLatin1Char('n')   ? QChar(u'\n')
                                   : e == QLatin1Char('r') ? QChar(u'\r')
                                   : e == QLatin1Char('t') ? QChar(u'\t')
                                                           : e;
                    } else {
                        current += code[i];
                    }
                }
                open = true;
                continue;
            }
            // Anything but white space ends the text: `("a" "b")` gives "ab" at the bracket, while
            // `"a", "b"` gives two texts because of the comma.
            if (open && !c.isSpace()) {
                texts.append(current);
                current.clear();
                open = false;
            }
        }
        // Stores a text that nothing but blanks or comments followed up to the end of the file.
        if (open) {
            texts.append(current);
        }
    }
    return texts;
}

QStringList unknownQuotations(const QString& guideFolder, const QStringList& programTexts) {
    // A quotation may be wrapped over two lines of a page, and a text may hold a double space: both are
    // compared with their runs of white space as one space.
    QStringList texts;
    for (const QString& t : programTexts) {
        texts.append(t.simplified());
    }
    // A text with placeholders matches a quotation that fills them in, each with a value (a number, a
    // port, a file's name: no Cyrillic letters) or with another of the program's texts: "Отменить «%1»"
    // takes «Отменить «Параметры по умолчанию»», and "П%1" does not take a misspelt «Пуcк».
    QList<QRegularExpression> patterns;
    static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    for (const QString& t : texts) {
        if (t.contains(placeholder)) {
            QStringList parts;
            // The fixed parts are escaped because captions hold brackets: "Проверить все (%1)"
            // becomes a pattern that takes "Проверить все (12)" and captures "12".
            for (const QString& part : t.split(placeholder)) {
                parts.append(QRegularExpression::escape(part));
            }
            patterns.append(
                QRegularExpression(QRegularExpression::anchoredPattern(parts.join(QStringLiteral("(.*)"))),
                                   QRegularExpression::DotMatchesEverythingOption));
        }
    }
    // Tries the quotation as part of a text first, then as a filled-in pattern, calling itself for
    // captured values with Cyrillic letters. `depth` limits that nesting: a text that is only a
    // placeholder captures the whole quotation again, and the calls would not end without it.
    std::function<bool(const QString&, int)> known = [&](const QString& quote, int depth) {
        for (const QString& t : texts) {
            if (t.contains(quote)) {
                return true;
            }
        }
        if (depth == 0) {
            return false;
        }
        for (const QRegularExpression& p : patterns) {
            const QRegularExpressionMatch m = p.match(quote);
            bool filled = m.hasMatch();
            for (int i = 1; filled && i <= m.lastCapturedIndex(); ++i) {
                const QString value = m.captured(i);
                filled = !value.contains(cyrillic) || known(value, depth - 1);
            }
            if (filled) {
                return true;
            }
        }
        return false;
    };
    QStringList problems;
    const QDir dir(guideFolder);
    for (const QString& page : pages(guideFolder)) {
        const QString text = readText(dir.filePath(page));
        // Quotations nest: «Отменить «Параметры по умолчанию»» is one caption.
        int depth = 0;
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // Only the outermost mark sets `start`, so inner quotations stay within the caption
            // being compared.
            if (text[i] == QChar(u'«')) {
                if (depth++ == 0) {
                    start = i;
                }
            } else if (text[i] == QChar(u'»') && depth > 0 && --depth == 0) {
                const QString quote = text.mid(start + 1, i - start - 1).simplified();
                if (!known(quote, 2)) {
                    problems.append(
                        QStringLiteral("%1:%2: «%3»").arg(page).arg(lineAt(text, start)).arg(quote));
                }
            }
        }
        // With a mark left open the depth does not return to zero, so quotations after it are not
        // compared on their own; the line given is that of the outermost open mark.
        if (depth > 0) {
            problems.append(QStringLiteral("%1:%2: an unclosed «").arg(page).arg(lineAt(text, start)));
        }
    }
    return problems;
}
