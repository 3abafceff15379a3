/*
 * Turns a configuration description, or a comparison of two, into indented text for people and
 * into JSON for programs. The text and JSON forms draw on the same option lines and jumper fields,
 * and two local helpers name or serialise one option for both kinds of report. Nothing is decoded
 * or compared here: the caller brings finished descriptions, and a comparison must come from the
 * same two that are passed beside it. Page and field numbers are used directly as indexes, so they
 * must lie within the arrays of the description.
 */
#include "cli/configuration_report.h"

#include "cli/cli_texts.h"
#include "cli/image_source.h"

#include <QJsonArray>

namespace ppkop::cli {

namespace {

// "Группа / подпись", or the caption alone.
QString optionName(const OptionLine& line) {
    // Trimming drops the padding around a caption; the group is taken as it is. Group "A" with
    // caption " b " gives "A / b", and an empty group gives just "b", without a stray slash.
    return line.group.isEmpty() ? line.caption.trimmed()
                                : line.group + QStringLiteral(" / ") + line.caption.trimmed();
}

// comparisonJson starts from this object too and removes the keys that describe one side only, so
// a new key here also appears in comparisons unless it is removed there.
QJsonObject optionJson(const OptionLine& line) {
    return {
        {QStringLiteral("page"), optionPageTitle(line.page)},
        {QStringLiteral("group"), line.group},
        {QStringLiteral("caption"), line.caption.trimmed()},
        {QStringLiteral("control"), QString::fromLatin1(line.control.data(), qsizetype(line.control.size()))},
        {QStringLiteral("shown"), line.shownText()},
        {QStringLiteral("value"), line.value ? QJsonValue(*line.value) : QJsonValue()},
        {QStringLiteral("visible"), line.visible},
        {QStringLiteral("enabled"), line.enabled},
        {QStringLiteral("factory"), line.factory},
    };
}

} // namespace

QString describeText(const ConfigDescription& d) {
    QString out = texts::DescribeHeading.arg(imageHex(d.image)).arg(d.variant) + QLatin1Char('\n');
    // -1 matches no page, so the first option prints its page heading as well.
    int page = -1;
    for (const OptionLine& line : d.options) {
        // A heading is printed on each change of page, so options must arrive grouped by page: the
        // order 0, 1, 0 would print page 0 twice. A page without options gets no heading.
        if (line.page != page) {
            page = line.page;
            out += QLatin1Char('\n') + optionPageTitle(page) + QLatin1Char('\n');
            if (!d.pageShown[static_cast<std::size_t>(page)]) {
                out += texts::PageHidden + QLatin1Char('\n');
            }
        }
        // Skips the options of a hidden page, which leaves its heading and the single note above.
        if (!d.pageShown[static_cast<std::size_t>(page)]) {
            continue;
        }
        // A trailing star marks a setting that differs from the factory one. The three strings go
        // into one arg call, so a percent sign inside a caption is not taken for a slot.
        out += QStringLiteral("  %1: %2%3\n")
                   .arg(optionName(line), line.shownText(), line.factory ? QString() : QStringLiteral("  *"));
    }
    out += QLatin1Char('\n') + texts::JumpersHeading + QLatin1Char('\n');
    for (int f = 0; f < JumperFieldCount; ++f) {
        out +=
            QStringLiteral("  %1: %2\n").arg(jumperFieldName(f), d.jumperFields[static_cast<std::size_t>(f)]);
    }
    return out;
}

QJsonObject describeJson(const ConfigDescription& d) {
    QJsonArray pages;
    for (int p = 0; p < OptionPageCount; ++p) {
        pages.append(QJsonObject{{QStringLiteral("title"), optionPageTitle(p)},
                                 {QStringLiteral("shown"), d.pageShown[static_cast<std::size_t>(p)]}});
    }
    // Unlike the text report, this keeps the options of hidden pages; a consumer must check
    // "shown" of the page with the same title.
    QJsonArray options;
    for (const OptionLine& line : d.options) {
        options.append(optionJson(line));
    }
    QJsonArray fields;
    for (int f = 0; f < JumperFieldCount; ++f) {
        fields.append(QJsonObject{{QStringLiteral("name"), jumperFieldName(f)},
                                  {QStringLiteral("text"), d.jumperFields[static_cast<std::size_t>(f)]}});
    }
    return {{QStringLiteral("image"), imageHex(d.image)},
            {QStringLiteral("variant"), d.variant},
            {QStringLiteral("pages"), pages},
            {QStringLiteral("options"), options},
            {QStringLiteral("jumperFields"), fields}};
}

// The first line with both images is printed even when nothing differs. "here" is the left side of
// every arrow and must match the caller's heading.
QString comparisonText(const ConfigComparison& c, const ConfigDescription& here,
                       const ConfigDescription& there) {
    QString out = QStringLiteral("  %1 → %2\n").arg(imageHex(here.image), imageHex(there.image));
    for (const OptionDifference& d : c.options) {
        out += QStringLiteral("  %1 / %2: %3 → %4\n")
                   .arg(optionPageTitle(d.here.page), optionName(d.here), d.here.shownText(),
                        d.there.shownText());
    }
    // c.fields holds indexes, not texts, so both wordings are looked up in the two descriptions.
    for (int f : c.fields) {
        out += QStringLiteral("  %1 / %2: %3 → %4\n")
                   .arg(texts::JumpersHeading, jumperFieldName(f),
                        here.jumperFields[static_cast<std::size_t>(f)],
                        there.jumperFields[static_cast<std::size_t>(f)]);
    }
    return out;
}

QJsonObject comparisonJson(const ConfigComparison& c, const ConfigDescription& here,
                           const ConfigDescription& there) {
    QJsonArray options;
    for (const OptionDifference& d : c.options) {
        QJsonObject o = optionJson(d.here);
        // These five values belong to "here" alone and would mislead in a pair; "a" and "b" carry
        // the shown text of both sides instead. Page, group, caption and control remain to
        // identify the option.
        o.remove(QStringLiteral("shown"));
        o.remove(QStringLiteral("value"));
        o.remove(QStringLiteral("visible"));
        o.remove(QStringLiteral("enabled"));
        o.remove(QStringLiteral("factory"));
        o.insert(QStringLiteral("a"), d.here.shownText());
        o.insert(QStringLiteral("b"), d.there.shownText());
        options.append(o);
    }
    QJsonArray fields;
    for (int f : c.fields) {
        fields.append(QJsonObject{{QStringLiteral("name"), jumperFieldName(f)},
                                  {QStringLiteral("a"), here.jumperFields[static_cast<std::size_t>(f)]},
                                  {QStringLiteral("b"), there.jumperFields[static_cast<std::size_t>(f)]}});
    }
    // QJsonObject sorts its keys, so the order written here does not reach the output; the arrays
    // do keep theirs.
    return {{QStringLiteral("a"), imageHex(here.image)},
            {QStringLiteral("b"), imageHex(there.image)},
            {QStringLiteral("equal"), c.equal()},
            {QStringLiteral("options"), options},
            {QStringLiteral("jumperFields"), fields}};
}

} // namespace ppkop::cli
