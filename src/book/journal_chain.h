#pragma once

#include "book/book_types.h"

#include <QByteArray>

// The journal's chain: every entry's digest covers its own content and the digest of the entry before
// it, so an entry edited, removed, inserted or moved breaks the chain from that entry on. The content is
// laid out field by field, each with its length in front, so no two different entries lay out alike.
namespace ppkop::book {

// The bytes the digest covers: the site's uid, then every field of the entry but its own digest, the
// previous entry's digest last.
QByteArray chainContent(const QString& siteUid, const JournalEntry& entry);
// SHA-256 of chainContent, 64 lower-case hex digits.
QString chainDigest(const QString& siteUid, const JournalEntry& entry);

// The options shown differently for the two images, in the pages' words.
std::vector<OptionChange> optionChanges(const ImageBytes& before, const ImageBytes& after, int variant);

// Changes as stored (a JSON array of {page, option, before, after}) and back; empty text for none.
QString changesText(const std::vector<OptionChange>& changes);
std::vector<OptionChange> changesFromText(const QString& text);

// Times as the book keeps them: UTC, to the millisecond, "2026-12-16T22:40:01.123Z".
QString timeText(const QDateTime& time);
QDateTime timeFromText(const QString& text);

QString imageText(const std::optional<ImageBytes>& image); // 14 upper-case hex digits, or empty
std::optional<ImageBytes> imageFromText(const QString& text);

} // namespace ppkop::book
