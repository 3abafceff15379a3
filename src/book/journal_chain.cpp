/*
 * Turns journal entries into the exact texts the book stores, reads them back, and computes the
 * SHA-256 digests that tie an entry to the one before it. storedDigest() picks the content by the
 * row's layout: layout 1 is built from typed values, layout 2 from the stored texts together with
 * the rows stored with the entry. The converters at the end (times, images, changes) serve both
 * directions, and the fault checks compare a stored text with what reading and rewriting it gives.
 * Digests already stored depend on these spellings, so changing a converter, a tag or the order of
 * fields makes old entries stop matching.
 */
#include "book/journal_chain.h"

#include "config/config_description.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace ppkop::book {

namespace {

// The length counts UTF-8 bytes, not characters: "ab" gives "2:ab", "Да" gives "4:Да", an empty
// text "0:". Without it the neighbours "ab","c" and "a","bc" would lay out alike.
void field(QByteArray& out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    out += QByteArray::number(bytes.size());
    out += ':';
    out += bytes;
}

// Goes through the decimal text, so 12 gives "2:12", the same bytes as the text "12".
void field(QByteArray& out, qint64 number) {
    field(out, QString::number(number));
}

// Upper-case digits are refused because toHex() writes digests in lower case.
bool isLowerHex(const QString& text, int size) {
    if (text.size() != size) {
        return false;
    }
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')))) {
            return false;
        }
    }
    return true;
}

// A time column reads back to itself: the book's one spelling of a time.
bool timeHolds(const QString& text) {
    // An invalid time is written as empty text, so an empty column would pass the comparison by
    // itself and is ruled out first. "2026-12-16T22:40:01Z" is a readable time but comes back with
    // ".000Z", so it does not hold.
    return !text.isEmpty() && timeText(timeFromText(text)) == text;
}

bool imageHolds(const QString& text, bool mayBeEmpty) {
    // A non-empty text of the wrong length or with other characters reads as no image and comes
    // back empty, so it differs; lower-case digits read well but come back in upper case.
    return (mayBeEmpty && text.isEmpty()) || imageText(imageFromText(text)) == text;
}

QString quoted(const QString& text) {
    return QStringLiteral("«") + text + QStringLiteral("»");
}

} // namespace

QByteArray chainContent(const QString& siteUid, const JournalEntry& e) {
    QByteArray out("ppkop-journal-1;");
    field(out, siteUid);
    field(out, QString::number(e.seq));
    field(out, timeText(e.at));
    field(out, e.osUser);
    field(out, e.host);
    field(out, programKey(e.program));
    field(out, operationKey(e.operation));
    field(out, e.subject);
    field(out, e.port);
    field(out, e.device);
    field(out, resultKey(e.result));
    field(out, e.reason);
    field(out, imageText(e.before));
    field(out, imageText(e.after));
    field(out, QString::number(e.variant));
    field(out, changesText(e.changes));
    // Empty for the first entry, which adds "0:"; for later ones this is the link that makes the
    // digest depend on the whole chain before it.
    field(out, e.prevDigest);
    return out;
}

QString chainDigest(const QString& siteUid, const JournalEntry& entry) {
    return QString::fromLatin1(
        QCryptographicHash::hash(chainContent(siteUid, entry), QCryptographicHash::Sha256).toHex());
}

// The layout is left at StoredEntry's default, CurrentLayout, and the server's fields stay empty.
// A row meant for another layout needs it set before storedDigest() is called.
StoredEntry storedEntry(const JournalEntry& e) {
    StoredEntry s;
    s.seq = e.seq;
    s.at = timeText(e.at);
    s.osUser = e.osUser;
    s.host = e.host;
    s.program = programKey(e.program);
    s.operation = operationKey(e.operation);
    s.subject = e.subject;
    s.port = e.port;
    s.device = e.device;
    s.result = resultKey(e.result);
    s.reason = e.reason;
    s.before = imageText(e.before);
    s.after = imageText(e.after);
    s.variant = e.variant;
    s.changes = changesText(e.changes);
    s.uid = e.uid;
    s.prevDigest = e.prevDigest;
    s.digest = e.digest;
    return s;
}

JournalEntry entryFromStored(qint64 siteId, const StoredEntry& s) {
    JournalEntry e;
    e.siteId = siteId;
    e.seq = s.seq;
    e.at = timeFromText(s.at);
    e.osUser = s.osUser;
    e.host = s.host;
    // An unknown key still gives a readable entry through these fallbacks, but writing that entry
    // back would store another key. storedEntryFault() looks at the raw text and reports it.
    e.program = programFromKey(s.program).value_or(Program::Window);
    e.operation = operationFromKey(s.operation).value_or(Operation::Read);
    e.subject = s.subject;
    e.port = s.port;
    e.device = s.device;
    e.result = resultFromKey(s.result).value_or(Result::Error);
    e.reason = s.reason;
    e.before = imageFromText(s.before);
    e.after = imageFromText(s.after);
    e.variant = int(s.variant);
    e.changes = changesFromText(s.changes);
    e.prevDigest = s.prevDigest;
    e.digest = s.digest;
    e.uid = s.uid;
    return e;
}

QString storedEntryFault(const StoredEntry& s) {
    QStringList faults;
    auto column = [&](const char* name, const QString& text) {
        // The two-argument arg() replaces both places in one pass, so a "%1" or "%2" inside the
        // stored text is left as it is.
        faults << QStringLiteral("%1 %2").arg(QString::fromUtf8(name), quoted(text));
    };
    if (!timeHolds(s.at)) {
        column("время", s.at);
    }
    if (!programFromKey(s.program)) {
        column("программа", s.program);
    }
    if (!operationFromKey(s.operation)) {
        column("операция", s.operation);
    }
    if (!resultFromKey(s.result)) {
        column("результат", s.result);
    }
    if (!imageHolds(s.before, true)) {
        column("образ до", s.before);
    }
    if (!imageHolds(s.after, true)) {
        column("образ после", s.after);
    }
    // -1 is allowed here, as the entry's default when no variant is set; otherwise the value must
    // fit a byte. Snapshots below accept only 0 to 255.
    if (s.variant < -1 || s.variant > 0xFF) {
        column("вариант", QString::number(s.variant));
    }
    // Catches broken JSON, added spaces and another key order alike. "[]" is a fault too, since no
    // changes are written as empty text.
    if (changesText(changesFromText(s.changes)) != s.changes) {
        column("изменения", s.changes);
    }
    if (!(s.seq == 1 ? s.prevDigest.isEmpty() : isLowerHex(s.prevDigest, 64))) {
        column("предыдущая контрольная сумма", s.prevDigest);
    }
    if (!isLowerHex(s.digest, 64)) {
        column("контрольная сумма", s.digest);
    }
    return faults.isEmpty() ? QString()
                            : QStringLiteral("хранится не в том виде, в каком её записывает программа: ") +
                                  faults.join(QStringLiteral(", "));
}

QString storedRowsFault(const StoredRows& rows) {
    QStringList faults;
    for (const StoredSnapshot& n : rows.snapshots) {
        if (!timeHolds(n.takenAt) || !sourceFromKey(n.source) || !imageHolds(n.image, false) || n.variant < 0 ||
            n.variant > 0xFF) {
            faults << QStringLiteral("сохранённая конфигурация № %1").arg(n.id);
        }
    }
    for (const StoredPin& p : rows.pins) {
        if (!timeHolds(p.pinnedAt)) {
            faults << QStringLiteral("отметка «установлена» № %1").arg(p.id);
        }
    }
    for (const StoredKeyList& k : rows.keyLists) {
        // One bad holder flag or time marks the whole list, which is then named once, by its id.
        bool holds = timeHolds(k.savedAt);
        for (const StoredHolder& h : k.holders) {
            holds = holds && (h.armKey == 0 || h.armKey == 1) && (h.disarmKey == 0 || h.disarmKey == 1);
        }
        if (!holds) {
            faults << QStringLiteral("список ключей № %1").arg(k.id);
        }
    }
    return faults.isEmpty() ? QString()
                            : QStringLiteral("хранится не в том виде, в каком их записывает программа: ") +
                                  faults.join(QStringLiteral(", "));
}

// Rows are laid out in the order of their vectors, so the caller must supply them in the order
// StoredRows and StoredKeyList describe: the same rows in another order give another digest.
// Unlike layout 1, the entry's own uid is covered.
QByteArray chainContent2(const QString& siteUid, const StoredEntry& e, const StoredRows& rows) {
    QByteArray out("ppkop-journal-2;");
    field(out, siteUid);
    field(out, e.seq);
    field(out, e.at);
    field(out, e.osUser);
    field(out, e.host);
    field(out, e.program);
    field(out, e.operation);
    field(out, e.subject);
    field(out, e.port);
    field(out, e.device);
    field(out, e.result);
    field(out, e.reason);
    field(out, e.before);
    field(out, e.after);
    field(out, e.variant);
    field(out, e.changes);
    field(out, e.uid);
    field(out, e.prevDigest);
    // The tags and counts are written even when there are no rows, so such an entry ends with
    // "snapshots;1:0pins;1:0key_lists;1:0" and no row can pass for one of another kind.
    out += "snapshots;";
    field(out, qint64(rows.snapshots.size()));
    for (const StoredSnapshot& n : rows.snapshots) {
        field(out, n.id);
        field(out, n.takenAt);
        field(out, n.source);
        field(out, n.image);
        field(out, n.variant);
        field(out, n.title);
    }
    out += "pins;";
    field(out, qint64(rows.pins.size()));
    for (const StoredPin& p : rows.pins) {
        field(out, p.id);
        field(out, p.snapshotId);
        field(out, p.pinnedAt);
    }
    out += "key_lists;";
    field(out, qint64(rows.keyLists.size()));
    for (const StoredKeyList& k : rows.keyLists) {
        field(out, k.id);
        field(out, k.savedAt);
        // The count fixes where this list's holders end and the next list begins.
        field(out, qint64(k.holders.size()));
        for (const StoredHolder& h : k.holders) {
            field(out, h.userNumber);
            field(out, h.armKey);
            field(out, h.disarmKey);
            field(out, h.armName);
            field(out, h.disarmName);
        }
    }
    return out;
}

QString storedDigest(const QString& siteUid, const StoredEntry& entry, const StoredRows& rows) {
    QByteArray content;
    if (entry.layout == 1) {
        // The site id 0 is only a filler: chainContent() does not use siteId.
        content = chainContent(siteUid, entryFromStored(0, entry));
    } else if (entry.layout == 2) {
        content = chainContent2(siteUid, entry, rows);
    } else {
        // Empty text can't equal a 64-digit digest, so a caller can tell an unknown layout from a
        // mismatch.
        return {};
    }
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

std::vector<OptionChange> optionChanges(const ImageBytes& before, const ImageBytes& after, int variant) {
    std::vector<OptionChange> out;
    if (before == after) {
        return out;
    }
    // A negative variant is described as variant 1; both images get the same one, so the
    // differences come from the images alone.
    const int shownVariant = variant < 0 ? 1 : variant;
    const ConfigComparison cmp = compareConfigurations(describeConfiguration(before, shownVariant),
                                                       describeConfiguration(after, shownVariant));
    for (const OptionDifference& d : cmp.options) {
        QString option = d.here.caption;
        if (!d.here.group.isEmpty()) {
            option = d.here.group + QStringLiteral(" / ") + option;
        }
        // `here` is the image before and `there` the one after, following the order of the
        // arguments to compareConfigurations().
        out.push_back({optionPageTitle(d.here.page), option, d.here.shownText(), d.there.shownText()});
    }
    return out;
}

QString changesText(const std::vector<OptionChange>& changes) {
    if (changes.empty()) {
        return {};
    }
    QJsonArray list;
    for (const OptionChange& c : changes) {
        list.append(QJsonObject{{QStringLiteral("page"), c.page},
                                {QStringLiteral("option"), c.option},
                                {QStringLiteral("before"), c.before},
                                {QStringLiteral("after"), c.after}});
    }
    // QJsonObject keeps its keys sorted, so each object is written as after, before, option, page
    // whatever order they are inserted in. Compact form and this order are part of the digested
    // text.
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

std::vector<OptionChange> changesFromText(const QString& text) {
    std::vector<OptionChange> out;
    // Text that is not a JSON array gives an empty list, and a missing key an empty string;
    // neither is reported here.
    const QJsonArray list = QJsonDocument::fromJson(text.toUtf8()).array();
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        out.push_back(
            {o.value(QStringLiteral("page")).toString(), o.value(QStringLiteral("option")).toString(),
             o.value(QStringLiteral("before")).toString(), o.value(QStringLiteral("after")).toString()});
    }
    return out;
}

QString timeText(const QDateTime& time) {
    if (!time.isValid()) {
        return {};
    }
    // Converted to UTC first, so 01:40:01.123 on 17 December 2026 at +03:00 is stored as
    // "2026-12-16T22:40:01.123Z". Milliseconds are always written, even when zero.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QDateTime timeFromText(const QString& text) {
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    // A text without an offset is read as local time, then converted; an invalid one is returned
    // as it is, for the caller to check.
    if (t.isValid()) {
        t = t.toUTC();
    }
    return t;
}

QString imageText(const std::optional<ImageBytes>& image) {
    if (!image) {
        return {};
    }
    QString out;
    for (std::uint8_t b : *image) {
        // Two digits with a leading zero keep the length fixed: 10 becomes "0A", not "A".
        out += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

std::optional<ImageBytes> imageFromText(const QString& text) {
    if (text.size() != 2 * int(ImageSize)) {
        return std::nullopt;
    }
    ImageBytes image{};
    for (std::size_t i = 0; i < ImageSize; ++i) {
        bool ok = false;
        // Byte i comes from characters 2i and 2i+1, so byte 3 is read from characters 6 and 7.
        // Either letter case is accepted; one bad pair rejects the whole image.
        const uint v = text.mid(int(2 * i), 2).toUInt(&ok, 16);
        if (!ok) {
            return std::nullopt;
        }
        image[i] = std::uint8_t(v);
    }
    return image;
}

} // namespace ppkop::book
