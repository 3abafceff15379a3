/*
 * Turns configuration images into reports: one image described option by option, two compared, or
 * one file judged fit to load. The builder functions near the end pair a command's texts, options
 * and argument names with a run function, which receives the parsed options and the positional
 * arguments. Describing and comparing get their bytes from imageFrom and hand them to
 * describeConfiguration, so a text report and a JSON report come from the same description. The
 * exit status carries the outcome as well, so a script need not parse what is printed.
 */
#include "cli/cli_command.h"
#include "cli/cli_output.h"
#include "cli/cli_texts.h"
#include "cli/configuration_report.h"
#include "cli/image_source.h"
#include "config/config_description.h"

#include <QDir>
#include <QJsonObject>

// ppkop-cli describe, diff and check: the images and files, without the panel.
namespace ppkop::cli {

namespace {

// The default "1" is what value() returns when the option is absent, so runDescribe needs no
// isSet() test.
const QCommandLineOption VariantOption(QStringLiteral("variant"),
                                       QStringLiteral("Вариант прошивки прибора: 0 или 1 (1); с вариантом 0 "
                                                      "страница «Параметры СПИ» скрыта."),
                                       QStringLiteral("В"), QStringLiteral("1"));

ExitCode runDescribe(const QCommandLineParser& p, const QStringList& args) {
    const QString v = p.value(VariantOption);
    // Compared as text, so "01" or " 1", which toInt() would accept, is refused too. After this
    // test toInt() below cannot fail.
    if (v != QLatin1String("0") && v != QLatin1String("1")) {
        throw UsageError{texts::BadVariant.arg(v)};
    }
    const std::optional<ImageBytes> image = imageFrom(args.at(0));
    if (!image) {
        return ExitCode::BadFile;
    }
    const ConfigDescription d = describeConfiguration(*image, v.toInt());
    if (p.isSet(jsonOption())) {
        printJson(describeJson(d));
    } else {
        printOut(describeText(d));
    }
    return ExitCode::Done;
}

ExitCode runDiff(const QCommandLineParser& p, const QStringList& args) {
    const std::optional<ImageBytes> a = imageFrom(args.at(0));
    if (!a) {
        return ExitCode::BadFile;
    }
    const std::optional<ImageBytes> b = imageFrom(args.at(1));
    if (!b) {
        return ExitCode::BadFile;
    }
    // Both sides are described with the same variant, so a difference comes from the bytes alone.
    // By the help of --variant, 0 would hide a page.
    const ConfigDescription here = describeConfiguration(*a, 1);
    const ConfigDescription there = describeConfiguration(*b, 1);
    const ConfigComparison c = compareConfigurations(here, there);
    if (p.isSet(jsonOption())) {
        printJson(comparisonJson(c, here, there));
    } else if (c.equal()) {
        printOut(texts::DiffEqual + QLatin1Char('\n'));
    } else {
        printOut(texts::DiffDifferent + QLatin1Char('\n') + comparisonText(c, here, there));
    }
    // Different is a result and not a failure: the comparison has been printed by now.
    return c.equal() ? ExitCode::Done : ExitCode::Different;
}

ExitCode runCheck(const QCommandLineParser& p, const QStringList& args) {
    const QString path = args.at(0);
    // The source is kept whole because its load part holds the fault, which both kinds of output
    // name; an optional image would lose it.
    const ImageSource source = readImageSource(path, true);
    const QString name = QDir::toNativeSeparators(path);
    if (p.isSet(jsonOption())) {
        // "file" repeats the path as typed, while the text messages use native separators. "fault"
        // is there for a good file too; after it comes either "image" or "reason".
        QJsonObject o{{QStringLiteral("file"), path},
                      {QStringLiteral("ok"), source.ok()},
                      {QStringLiteral("fault"), faultKey(source.load.fault)}};
        if (source.ok()) {
            o.insert(QStringLiteral("image"), imageHex(source.image));
        } else {
            o.insert(QStringLiteral("reason"), faultText(source.load));
        }
        printJson(o);
    } else if (source.ok()) {
        printOut(texts::FileOk.arg(imageHex(source.image)) + QLatin1Char('\n'));
    } else if (source.load.fault == ParameterFileFault::CannotRead) {
        // A file that could not be read has its own message, as nothing is known of its contents.
        // The exit status is the same as for a broken one.
        printOut(texts::FileUnreadable.arg(name, faultText(source.load)) + QLatin1Char('\n'));
    } else {
        printOut(texts::FileBroken.arg(name, faultText(source.load)) + QLatin1Char('\n'));
    }
    return source.ok() ? ExitCode::Done : ExitCode::BadFile;
}

} // namespace

// The values go in by position, so their order must follow that of Command.
Command describeCommand() {
    return {
        QStringLiteral("describe"),
        QStringLiteral("все опции образа словами и поля перемычек"),
        QStringLiteral("ФАЙЛ.vqd|ОБРАЗ [--variant 0|1] [--json]"),
        QStringLiteral("Печатает каждую опцию так, как её показывает вид опций (страница, группа, выбранный "
                       "пункт; «не действует» — опция недоступна, «—» — скрыта; * — не как в заводском "
                       "образе), и четырнадцать полей перемычек.\n"),
        {helpOption(), VariantOption, jsonOption()},
        {QStringLiteral("ФАЙЛ.vqd|ОБРАЗ")},
        false,
        runDescribe};
}

// Two argument names, since runDiff takes args.at(0) and args.at(1). There is no --variant here,
// as runDiff fixes it.
Command diffCommand() {
    return {
        QStringLiteral("diff"),
        QStringLiteral("различия двух образов"),
        QStringLiteral("A B [--json]"),
        QStringLiteral("Печатает опции и поля перемычек, которые различаются, в виде A → B. A и B — файлы "
                       "параметров или образы из 14 шестнадцатеричных цифр.\n"),
        {helpOption(), jsonOption()},
        {QStringLiteral("A"), QStringLiteral("B")},
        false,
        runDiff};
}

// The reasons for refusal are written out by hand in the help: a new ParameterFileFault does not
// appear there by itself.
Command checkCommand() {
    return {QStringLiteral("check"),
            QStringLiteral("проверить файл параметров"),
            QStringLiteral("ФАЙЛ.vqd [--json]"),
            QStringLiteral(
                "Проверяет файл так же, как загрузка в окне программы, и называет причину отказа: файл "
                "слишком велик, длина строки образа или контрольной суммы, не шестнадцатеричные "
                "цифры, контрольная сумма не совпадает, файл не читается.\n"),
            {helpOption(), jsonOption()},
            {QStringLiteral("ФАЙЛ.vqd")},
            false,
            runCheck};
}

} // namespace ppkop::cli
