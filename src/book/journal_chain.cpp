#include "book/journal_chain.h"

#include "config/config_description.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace ppkop::book {

namespace {

void field(QByteArray& out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    out += QByteArray::number(bytes.size());
    out += ':';
    out += bytes;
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
    field(out, e.prevDigest);
    return out;
}

QString chainDigest(const QString& siteUid, const JournalEntry& entry) {
    return QString::fromLatin1(
        QCryptographicHash::hash(chainContent(siteUid, entry), QCryptographicHash::Sha256).toHex());
}

std::vector<OptionChange> optionChanges(const ImageBytes& before, const ImageBytes& after, int variant) {
    std::vector<OptionChange> out;
    if (before == after) {
        return out;
    }
    const int shownVariant = variant < 0 ? 1 : variant;
    const ConfigComparison cmp = compareConfigurations(describeConfiguration(before, shownVariant),
                                                       describeConfiguration(after, shownVariant));
    for (const OptionDifference& d : cmp.options) {
        QString option = d.here.caption;
        if (!d.here.group.isEmpty()) {
            option = d.here.group + QStringLiteral(" / ") + option;
        }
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
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

std::vector<OptionChange> changesFromText(const QString& text) {
    std::vector<OptionChange> out;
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
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QDateTime timeFromText(const QString& text) {
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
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
        const uint v = text.mid(int(2 * i), 2).toUInt(&ok, 16);
        if (!ok) {
            return std::nullopt;
        }
        image[i] = std::uint8_t(v);
    }
    return image;
}

} // namespace ppkop::book
