/*
 * Turns text into simulator settings, once at the start and then line by line while it runs.
 * parseSimCommandLine() declares its options, builds the help text and then checks the values in a
 * fixed order, returning at the first fault with error set and later fields not filled in. Options
 * for a pseudo-terminal panel and those for panels behind --listen shut each other out.
 * runSimCommand() applies one line to a live simulator and answers with text. Both use the same
 * helpers for numbers and images, which write their result only on success.
 */
#include "sim/sim_command_line.h"

#include "common/command_line_text.h"
#include "link/port_map.h"

#include <QCommandLineParser>
#include <QHostAddress>

namespace ppkop::sim {

bool parseImageText(const QString& text, LinkImage* image) {
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    // fromHex() passes over characters that are not hex digits, so the length of the text is
    // checked along with the number of bytes: "A2 0F D1 93 D3 A6 01" gives 7 bytes but is refused
    // for its 20 characters.
    if (bytes.size() != 7 || text.size() != 14) {
        return false;
    }
    for (int i = 0; i < 7; ++i) {
        (*image)[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bytes.at(i));
    }
    return true;
}

namespace {

bool parseImage(const QString& text, LinkImage* image) {
    return parseImageText(text, image);
}

// Both bounds are included. Empty text, trailing letters and numbers too big for long long fail in
// toLongLong(), and *out is left as it was on failure.
bool parseCount(const QString& text, long long min, long long max, long long* out) {
    bool ok = false;
    const long long v = text.toLongLong(&ok);
    if (!ok || v < min || v > max) {
        return false;
    }
    *out = v;
    return true;
}

// Held as UTF-8 bytes, hence fromUtf8() at both uses: the --help text and the reply to a line
// runSimCommand() cannot take.
constexpr const char* CommandHelp =
    "Команды (по одной в строке): silent on|off, variant 0|1 [old], refuse on|off, garbage N, corrupt N,\n"
    "period МС, image 14_ШЕСТНАДЦАТЕРИЧНЫХ_ЦИФР, unplug, plug, summary, quit\n";

} // namespace

// A result with error, showHelp or showVersion set is cut short: the fields that would have been
// filled after that point are not, so look at these three first.
SimStartOptions parseSimCommandLine(const QStringList& arguments) {
    SimStartOptions r;
    QCommandLineParser p;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Эта справка."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Версия программы."));
    // The default texts given here go through the same range checks as typed values and agree with
    // the defaults in PanelSimOptions; a change in one place needs the other, and the number in
    // the description, changed too.
    const QCommandLineOption variant(QStringLiteral("variant"),
                                     QStringLiteral("Вариант прошивки: 0 или 1 (1)."), QStringLiteral("В"),
                                     QStringLiteral("1"));
    const QCommandLineOption period(QStringLiteral("period"),
                                    QStringLiteral("Период кадров, мс (100); 0 — кадры только по команде."),
                                    QStringLiteral("МС"), QStringLiteral("100"));
    const QCommandLineOption dataEvery(
        QStringLiteral("data-every"), QStringLiteral("Каждый N-й кадр — кадр данных, остальные — опрос (2)."),
        QStringLiteral("N"), QStringLiteral("2"));
    const QCommandLineOption image(
        QStringLiteral("image"), QStringLiteral("Образ прибора, 14 шестнадцатеричных цифр (A20FD193D3A601)."),
        QStringLiteral("HEX"));
    const QCommandLineOption keyDelay(QStringLiteral("key-delay"),
                                      QStringLiteral("Задержка подтверждения команды ключа, мс (500)."),
                                      QStringLiteral("МС"), QStringLiteral("500"));
    const QCommandLineOption answerTimeout(
        QStringLiteral("answer-timeout"),
        QStringLiteral("Кадр без ответа дольше этого считается неотвеченным, мс (период)."),
        QStringLiteral("МС"), QStringLiteral("0"));
    const QCommandLineOption garbage(QStringLiteral("garbage-every"),
                                     QStringLiteral("Мусор перед каждым N-м кадром (0 — никогда)."),
                                     QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption corrupt(
        QStringLiteral("corrupt-every"),
        QStringLiteral("Каждый N-й кадр с неверным контрольным байтом (0 — никогда)."), QStringLiteral("N"),
        QStringLiteral("0"));
    const QCommandLineOption refuse(QStringLiteral("refuse-writes"),
                                    QStringLiteral("Не принимать запись образа."));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Начать молча (без кадров)."));
    const QCommandLineOption switchAfter(QStringLiteral("switch-variant-after"),
                                         QStringLiteral("Сменить вариант прошивки после N кадров."),
                                         QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption oldLengthFirst(
        QStringLiteral("old-length-first"),
        QStringLiteral("При смене варианта первый кадр данных — с новой меткой, но прежней длины."));
    const QCommandLineOption frames(QStringLiteral("frames"),
                                    QStringLiteral("Завершить после N кадров (0 — по команде или сигналу)."),
                                    QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption duration(QStringLiteral("duration"), QStringLiteral("Завершить через N секунд."),
                                      QStringLiteral("С"), QStringLiteral("0"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Поставить ссылку COMn на псевдотерминал в папку портов."),
                                  QStringLiteral("N"));
    const QCommandLineOption portDir(QStringLiteral("port-dir"),
                                     QStringLiteral("Папка портов (по умолчанию $PPKOP_PORT_DIR или ") +
                                         PortMap::defaultPortFolder() + QStringLiteral(")."),
                                     QStringLiteral("ПАПКА"));
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Приборы за преобразователями TCP — последовательная линия (tcp://) на портах ПОРТ, "
                       "ПОРТ+1, …: у каждого объекта свой адрес преобразователя; ПОРТ 0 — свободные порты "
                       "подряд выбирает имитатор. Вместо псевдотерминала."),
        QStringLiteral("АДРЕС:ПОРТ"));
    const QCommandLineOption panels(QStringLiteral("panels"),
                                    QStringLiteral("Число приборов для --listen (1)."), QStringLiteral("N"),
                                    QStringLiteral("1"));
    const QCommandLineOption panelsFile(
        QStringLiteral("panels-file"),
        QStringLiteral("Свои параметры приборов: строка на прибор — номер от 0 или :ПОРТ, затем image=HEX "
                       "variant=В silent refuse-writes slow=МС period=МС data-every=N key-delay=МС "
                       "answer-timeout=МС garbage-every=N corrupt-every=N; # — примечание."),
        QStringLiteral("ФАЙЛ"));
    const QCommandLineOption silentEvery(
        QStringLiteral("silent-every"),
        QStringLiteral("Молчит каждый K-й прибор (номера K−1, 2K−1, …, считая от 0)."), QStringLiteral("K"),
        QStringLiteral("0"));
    const QCommandLineOption changedEvery(
        QStringLiteral("changed-every"),
        QStringLiteral("Каждый K-й прибор (номера (K−1)/2, (K−1)/2+K, …) с изменённым образом: другой тип "
                       "одного из шлейфов."),
        QStringLiteral("K"), QStringLiteral("0"));
    const QCommandLineOption panelsOut(
        QStringLiteral("panels-out"),
        QStringLiteral("Записать в файл строку на прибор: номер, порт, образ, вариант, признаки (silent, "
                       "changed, refuse-writes, slow=МС или -)."),
        QStringLiteral("ФАЙЛ"));
    // The same list feeds the parser and the help text. An option declared but left out here would
    // be unknown to the parser: typing it would be an error, and p.value() would give empty text
    // in place of the default.
    const QList<QCommandLineOption> options{
        help,    version, variant, period,      dataEvery,      image,  keyDelay, answerTimeout, garbage,
        corrupt, refuse,  silent,  switchAfter, oldLengthFirst, frames, duration, port,          portDir,
        listen,  panels,  panelsFile, silentEvery, changedEvery, panelsOut};
    p.addOptions(options);
    r.helpText = programHelpText(
        QStringLiteral("ppkop-panel-sim"), QStringLiteral("[ПАРАМЕТРЫ]"),
        QStringLiteral(
            "Имитатор прибора: ведёт обмен с программой конфигурирования через псевдотерминал.\n"
            "Печатает путь псевдотерминала первой строкой; по завершении печатает сводку обмена.\n"
            "С --listen ведёт N приборов за преобразователями: байты соединения с портом прибора — байты его\n"
            "линии. Первая строка: адрес первого прибора (tcp://АДРЕС:ПОРТ) и число приборов. Прибор\n"
            "шлёт кадры, только пока к нему подключён клиент; второго клиента, пока подключён первый,\n"
            "преобразователь сразу отключает. Команды — всем приборам или одному: panel K КОМАНДА.\n") +
            QString::fromUtf8(CommandHelp),
        options);
    // parse() reports back, where process() would print and end the program by itself.
    if (!p.parse(arguments)) {
        r.error = commandLineErrorText(p);
        return r;
    }
    // Help and version come before the checks of values, so --help together with --period abc
    // still shows the help.
    if (p.isSet(help)) {
        r.showHelp = true;
        return r;
    }
    if (p.isSet(version)) {
        r.showVersion = true;
        return r;
    }
    if (!p.positionalArguments().isEmpty()) {
        r.error = QStringLiteral("лишний аргумент: ") + p.positionalArguments().constFirst();
        return r;
    }
    // Reads an option's value, typed or default, and on failure leaves a message naming the option
    // and its range: --period 70000 ends in an error about --period and the numbers 0 to 60000.
    // The upper limits used for r.panel, at most 1000000, keep the later casts to int exact.
    auto number = [&](const QCommandLineOption& o, long long min, long long max, long long* out) {
        if (!parseCount(p.value(o), min, max, out)) {
            r.error = QStringLiteral("--%1: ожидается число от %2 до %3")
                          .arg(o.names().constFirst())
                          .arg(min)
                          .arg(max);
            return false;
        }
        return true;
    };
    long long v = 0;
    if (!number(variant, 0, 1, &v)) {
        return r;
    }
    r.panel.variant = static_cast<int>(v);
    if (!number(period, 0, 60000, &v)) {
        return r;
    }
    r.panel.periodMs = static_cast<int>(v);
    if (!number(dataEvery, 0, 1000000, &v)) {
        return r;
    }
    r.panel.dataEvery = static_cast<int>(v);
    if (!number(keyDelay, 0, 600000, &v)) {
        return r;
    }
    r.panel.keyDelayMs = static_cast<int>(v);
    if (!number(answerTimeout, 0, 600000, &v)) {
        return r;
    }
    r.panel.answerTimeoutMs = static_cast<int>(v);
    if (!number(garbage, 0, 1000000, &v)) {
        return r;
    }
    r.panel.garbageEvery = static_cast<int>(v);
    if (!number(corrupt, 0, 1000000, &v)) {
        return r;
    }
    r.panel.corruptEvery = static_cast<int>(v);
    // These two counts are stored as long long and may go up to 2^40. The || stops at the first
    // failure, so its message is the one that stays.
    if (!number(switchAfter, 0, 1LL << 40, &r.switchVariantAfter) ||
        !number(frames, 0, 1LL << 40, &r.frames)) {
        return r;
    }
    bool ok = false;
    // Fractions of a second are accepted: 0.5 is half a second.
    r.durationS = p.value(duration).toDouble(&ok);
    if (!ok || r.durationS < 0) {
        r.error = QStringLiteral("--duration: ожидается число секунд");
        return r;
    }
    if (p.isSet(image) && !parseImage(p.value(image), &r.panel.image)) {
        r.error = QStringLiteral("--image: ожидается 14 шестнадцатеричных цифр");
        return r;
    }
    r.panel.refuseWrites = p.isSet(refuse);
    r.panel.silent = p.isSet(silent);
    r.switchVariantOldLengthFirst = p.isSet(oldLengthFirst);
    if (p.isSet(port)) {
        if (!number(port, PortMap::FirstPort, PortMap::LastPort, &v)) {
            return r;
        }
        r.portNumber = static_cast<int>(v);
    }
    r.portFolder = p.isSet(portDir) ? p.value(portDir) : PortMap::defaultPortFolder();

    // What counts is whether the option was typed, not its value: --panels 1 without --listen is
    // refused although 1 is the default.
    const QList<const QCommandLineOption*> rackOnly{&panels, &panelsFile, &silentEvery, &changedEvery, &panelsOut};
    if (!p.isSet(listen)) {
        for (const QCommandLineOption* o : rackOnly) {
            if (p.isSet(*o)) {
                r.error = QStringLiteral("--%1: только вместе с --listen").arg(o->names().constFirst());
                return r;
            }
        }
        return r;
    }
    for (const QCommandLineOption* o : {&port, &portDir, &frames, &switchAfter, &oldLengthFirst}) {
        if (p.isSet(*o)) {
            r.error = QStringLiteral("--%1: только для прибора на псевдотерминале, не с --listen")
                          .arg(o->names().constFirst());
            return r;
        }
    }
    r.listen = true;
    const QString address = p.value(listen);
    // The last colon parts address and port, since an IPv6 address has colons of its own.
    // [::1]:4001 splits into [::1] and 4001 and then loses its brackets; a bare ::1:4001 leaves
    // ::1, where the cut is ambiguous, and the host is cleared to fail below. Without a colon, or
    // with nothing before it, the host is empty as well.
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    QString host = colon > 0 ? address.left(colon) : QString();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    } else if (host.contains(QLatin1Char(':'))) {
        host.clear(); // an IPv6 address goes in brackets
    }
    if (host.isEmpty() || !parseCount(address.mid(colon + 1), 0, 65535, &v)) {
        r.error = QStringLiteral("--listen: ожидается АДРЕС:ПОРТ (127.0.0.1:4001, [::1]:4001), порт от 0 до 65535");
        return r;
    }
    // Only a numeric address passes; a name such as localhost gives a null QHostAddress, as no
    // lookup is done.
    if (QHostAddress(host).isNull()) {
        r.error = QStringLiteral("--listen: «%1» — не адрес IPv4 или IPv6").arg(host);
        return r;
    }
    r.listenHost = host;
    r.listenPort = static_cast<int>(v);
    if (!number(panels, 1, 10000, &v)) {
        return r;
    }
    r.panels = static_cast<int>(v);
    // Panels take consecutive ports from listenPort up: 65530 with 6 panels ends at 65535 and
    // passes, with 7 it ends at 65536 and is refused. Port 0 leaves the choice for later, so there
    // is nothing to add up yet.
    if (r.listenPort > 0 && r.listenPort + r.panels - 1 > 65535) {
        r.error = QStringLiteral("--listen: порты %1–%2 — последний больше 65535")
                      .arg(r.listenPort)
                      .arg(r.listenPort + r.panels - 1);
        return r;
    }
    if (!number(silentEvery, 0, 10000, &v)) {
        return r;
    }
    r.silentEvery = static_cast<int>(v);
    if (!number(changedEvery, 0, 10000, &v)) {
        return r;
    }
    r.changedEvery = static_cast<int>(v);
    r.panelsFile = p.value(panelsFile);
    r.panelsOut = p.value(panelsOut);
    return r;
}

// The reply begins with "ok" when the line was carried out and with "?" when it was not; summary
// gives its own text, and a blank line or quit gives none. *quit is written only by quit, so the
// caller must set it to false beforehand. A known command with a bad argument fails its condition
// and falls through to the help at the end, having changed nothing.
QString runSimCommand(PanelSimulator& sim, const QString& line, bool* quit) {
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return {};
    }
    const QString cmd = words.at(0);
    const QString arg = words.value(1);
    auto onOff = [&](bool* out) {
        if (arg == QLatin1String("on") || arg == QLatin1String("off")) {
            *out = arg == QLatin1String("on");
            return true;
        }
        return false;
    };
    bool flag = false;
    long long n = 0;
    if (cmd == QLatin1String("quit")) {
        *quit = true;
        return {};
    }
    if (cmd == QLatin1String("summary")) {
        return sim.summary();
    }
    // With a further word unplug and plug are not recognised, so "unplug now" pulls nothing out
    // and gets the help.
    if (cmd == QLatin1String("unplug") && words.size() == 1) {
        sim.unplug();
        return QStringLiteral("ok\n");
    }
    if (cmd == QLatin1String("plug") && words.size() == 1) {
        // The path is reported because the new pseudo-terminal may have another name than the one
        // before.
        return sim.plugIn() ? QStringLiteral("ok: %1\n").arg(sim.slavePath())
                            : QStringLiteral("? %1\n").arg(sim.errorString());
    }
    if (cmd == QLatin1String("silent") && onOff(&flag)) {
        sim.setSilent(flag);
        return QStringLiteral("ok\n");
    }
    if (cmd == QLatin1String("refuse") && onOff(&flag)) {
        sim.setRefuseWrites(flag);
        return QStringLiteral("ok\n");
    }
    // "variant 0" switches at once; "variant 0 old" gives the first data frame the new tag and the
    // old length, provided the variant really changes. Any other third word gets the help.
    if (cmd == QLatin1String("variant") && parseCount(arg, 0, 1, &n) &&
        (words.size() == 2 || (words.size() == 3 && words.at(2) == QLatin1String("old")))) {
        sim.setVariant(static_cast<int>(n), words.size() == 3 ? PanelModel::VariantChange::OldLengthFirst
                                                              : PanelModel::VariantChange::NewLength);
        return QStringLiteral("ok\n");
    }
    if (cmd == QLatin1String("garbage") && parseCount(arg, 0, 1000000, &n)) {
        sim.setGarbageEvery(static_cast<int>(n));
        return QStringLiteral("ok\n");
    }
    if (cmd == QLatin1String("corrupt") && parseCount(arg, 0, 1000000, &n)) {
        sim.setCorruptEvery(static_cast<int>(n));
        return QStringLiteral("ok\n");
    }
    // 0 ends the paced frames; a later nonzero period brings them back if the simulator was
    // started.
    if (cmd == QLatin1String("period") && parseCount(arg, 0, 60000, &n)) {
        sim.setPeriodMs(static_cast<int>(n));
        return QStringLiteral("ok\n");
    }
    LinkImage image{};
    // Replaces the panel's image directly, not as a write: imagesWritten() does not rise, and
    // refusing writes does not stand in its way.
    if (cmd == QLatin1String("image") && parseImage(arg, &image)) {
        sim.panel().setImage(image);
        return QStringLiteral("ok\n");
    }
    return QStringLiteral("? ") + QString::fromUtf8(CommandHelp);
}

} // namespace ppkop::sim
