/*
 * Holds the wording of the configuration views as inline constants, one shared object per text for
 * the whole program. Strings with %1 to %4 are templates filled through QString::arg(), so their
 * markers must stay in step with the calls that fill them. Some lists are read by position: the
 * jumper view takes JumperGroups by image byte and describeOption() takes LoopNames by loop box,
 * so the order and number of their entries matter as much as the words. Undo step names are put
 * together from the step templates and the texts the controls show.
 */
#pragma once

#include <QString>
#include <QStringList>

// Texts of the configuration views, exactly as the installer sees them.
namespace ppkop::texts {

// "Правка": undo and redo of the image.
inline const QString MenuEdit = QStringLiteral("Правка");
// Also what updateUndoActions() falls back to when there is no step to name.
inline const QString MenuUndo = QStringLiteral("Отменить");
inline const QString MenuRedo = QStringLiteral("Повторить");
// The same, naming the step they would take back or make again.
inline const QString MenuUndoStep = QStringLiteral("Отменить «%1»");
// The step's name goes in with each "&" doubled, so that the menu shows the character instead of
// underlining a letter.
inline const QString MenuRedoStep = QStringLiteral("Повторить «%1»");

// The jumper view's accessible name.
inline const QString JumperViewName = QStringLiteral("Перемычки");
// ParseJumperFields() shows this same text whichever field is bad; the focus tells the installer
// which one it is.
inline const QString DataError = QStringLiteral("Ошибка в данных");

// Group labels of the jumper view, one per image byte.
inline const QStringList JumperGroups = {
    QStringLiteral("Общие параметры"),
    QStringLiteral("Доп параметры"),
    QStringLiteral("ШС1"),
    QStringLiteral("ШС2"),
    QStringLiteral("ШС3"),
    QStringLiteral("ШС4"),
    QStringLiteral("Параметры СПИ"),
};
// Each entry becomes a label of its own, top to bottom, and the sentences run on from one entry to
// the next, so neither the order nor the breaks can change alone.
inline const QStringList JumperExplanation = {
    QStringLiteral("Каждое поле ввода  представляет набор установленных перемычек  П1-П4"),
    QStringLiteral("при автономном программировании прибора в соответствие с руководством по "),
    QStringLiteral("эксплуатации. Установленной перемычке соответствует \"1\", снятой - \"0\"."),
    QStringLiteral("Верхнее поле в каждой группе соответствует снятой перемычке П5, "),
    QStringLiteral("нижнее - установленной."),
};
// Accessible names of the jumper fields: the group label, then the row.
inline const QString UpperFieldName = QStringLiteral("%1, верхнее поле (П5 снята)");
// Odd fields take this one, with %1 the group of their byte: field 5 is byte 2, which gives "ШС1,
// нижнее поле (П5 установлена)".
inline const QString LowerFieldName = QStringLiteral("%1, нижнее поле (П5 установлена)");

// The captions of the three option pages' tabs.
inline const QString PageGeneral = QStringLiteral("Общие и дополнительные параметры");
// Goes with CurrentPage 1, the page RefreshTransmissionPage() fills.
inline const QString PageTransmission = QStringLiteral("Параметры СПИ");
inline const QString PageLoops = QStringLiteral("Параметры ШС1..ШС4");

// Page 0: general and additional parameters.
inline const QString EntryDelayCaption = QStringLiteral("Задержка на вход/выход");
// The last letter is the Latin c in three items and the Cyrillic с in one, as the panel's manual has it.
inline const QStringList EntryDelayItems = {QStringLiteral("0/5 c"), QStringLiteral("15/30 c"),
                                            QStringLiteral("30/60 с"), QStringLiteral("60/120 c")};
// describeOption() reads a radio group's title and its chosen item, so a group with this title on
// its first item names its step "Управление — Кнопкой ОХРАНА".
inline const QString ControlCaption = QStringLiteral("Управление");
inline const QStringList ControlItems = {QStringLiteral("Кнопкой ОХРАНА"), QStringLiteral("Внешним ключом"),
                                         QStringLiteral("Электронными ключами"),
                                         QStringLiteral("Электронными ключами и кнопкой ОХРАНА")};
inline const QString Pcn1FireCaption = QStringLiteral("Состояние ПЦН1 в норме (если ПЦН1 только с пож. ШС)");
inline const QStringList Pcn1FireItems = {QStringLiteral("Замкнут"), QStringLiteral("Разомкнут")};
inline const QString Pcn1DisarmedCaption = QStringLiteral("Состояние ПЦН1 в СНЯТ (с охр. ШС или без ШС)");
// Differs from the ПЦН1 caption only in the output's number, which is all that tells the two
// settings apart.
inline const QString Pcn2DisarmedCaption = QStringLiteral("Состояние ПЦН2 в СНЯТ (с охр. ШС или без ШС)");
// The items name no output, so the same pair fits both captions above.
inline const QStringList AlarmNormalItems = {QStringLiteral("Тревога"), QStringLiteral("Норма")};
inline const QString RestoreCaption = QStringLiteral("Автоматическое перевзятие ПЦН");
// The first item ends in a space. describeOption() simplifies the item's text, so a step name
// shows "Нет" without it.
inline const QStringList RestoreItems = {QStringLiteral("Нет "), QStringLiteral("Есть")};
inline const QString IndicatorsCaption = QStringLiteral("Индикаторы ШС прибора в режиме ВЗЯТ");
inline const QStringList IndicatorsItems = {QStringLiteral("Выключены"), QStringLiteral("Включены")};
inline const QString SounderDelayCaption = QStringLiteral("Задержка включения ЗО при пожаре");
inline const QStringList SounderDelayItems = {QStringLiteral("Без задержки"),
                                              QStringLiteral("С задержкой 35 с")};
inline const QString SounderArmingCaption = QStringLiteral("Сигнал ЗО при взятии/снятии");
// The same words as RestoreItems but without the trailing space, so the two lists do not compare
// equal.
inline const QStringList NoYesItems = {QStringLiteral("Нет"), QStringLiteral("Есть")};
inline const QString Pcn1ModeCaption = QStringLiteral("Режим работы ПЦН1 (если ПЦН1 без ШС)");
inline const QStringList Pcn1ModeItems = {QStringLiteral("Обычная работа (ВЗЯТ- замкнут)"),
                                          QStringLiteral("Инверсная работа (ВЗЯТ-разомкнут)")};
inline const QString EntryOutputsCaption = QStringLiteral("Сост. ПЦН1 и ПЦН2 во время задержки на вход");
// The loop names repeat from group to group. describeOption() therefore puts the title of the
// enclosing box first: ШС2 ticked in a box with this title reads "Состав группы 1: ШС2 — да".
inline const QString KeyGroup1Caption = QStringLiteral("Состав группы 1");
inline const QString KeyGroup2Caption = QStringLiteral("Состав группы 2");
inline const QString ButtonLoopsCaption = QStringLiteral("ШС, управляемые кнопкой ОХРАНА");
inline const QString KeyGroupsName = QStringLiteral("Состав групп электронных ключей");
// describeOption() indexes this with 0 to 3 for GroupBox4 to GroupBox7, so it needs four entries
// in the order of those boxes.
inline const QStringList LoopNames = {QStringLiteral("ШС1"), QStringLiteral("ШС2"), QStringLiteral("ШС3"),
                                      QStringLiteral("ШС4")};
// Accessible names of controls whose caption repeats: the caption, then where it belongs.
inline const QString InGroupName = QStringLiteral("%1 (%2)");

// Page 1: the transmission system.
inline const QString VariantCaption = QStringLiteral("Вариант СПИ");
inline const QStringList VariantItems = {QStringLiteral("Без ВЧ уплотнения или ОРБИС-3"),
                                         QStringLiteral("ОРБИС-20"), QStringLiteral("КАЛИПС-3"),
                                         QStringLiteral("ОРБИС-6")};
inline const QString KalipsCaption = QStringLiteral("Параметры для КАЛИПС-3");
// A combo box has no title, so describeOption() names it by its accessible name; a label beside it
// does not reach the step name by itself.
inline const QString DeviceTypeLabel = QStringLiteral("Тип устройства");
inline const QString DirectionCodeLabel = QStringLiteral("Код направления");
inline const QString Orbis6Caption = QStringLiteral("Параметры для ОРБИС-6");
inline const QString Orbis6KeysCaption = QStringLiteral("Соответствие ШС ключам ОРБИС-6");
// The filler grows as the text for key 1 gets shorter (4 spaces after three loops, 23 after one),
// to bring the key 2 parts roughly under each other in a proportional font. In a step name
// simplified() shrinks it to one space: "Ключ 1: ШС4 Ключ 2: ШС3".
inline const QStringList Orbis6KeysItems = {
    QStringLiteral("Ключ 1: ШС1, ШС2") + QString(14, QLatin1Char(' ')) + QStringLiteral("Ключ 2: ШС3, ШС4"),
    QStringLiteral("Ключ 1: ШС1, ШС2, ШС4") + QString(4, QLatin1Char(' ')) + QStringLiteral("Ключ 2: ШС3"),
    QStringLiteral("Ключ 1: ШС4") + QString(23, QLatin1Char(' ')) + QStringLiteral("Ключ 2: ШС3"),
    QStringLiteral("Ключ 1: ШС1, ШС2") + QString(14, QLatin1Char(' ')) + QStringLiteral("Ключ 2: ШС3"),
};
inline const QString KeyAlarmCaption = QStringLiteral("Режим тревоги по ключам");
inline const QStringList KeyAlarmItems = {
    QStringLiteral("Ключ в тревоге - только при тревогах и неисправностях ШС данного ключа"),
    QStringLiteral("Ключ в тревоге - при тревогах, неисправностях и снятии любого ШС данного ключа"),
};

// Page 2: the loops.
inline const QStringList LoopBoxCaptions = {
    QStringLiteral(" Параметры ШС 1 "), QStringLiteral(" Параметры ШС 2 "),
    QStringLiteral(" Параметры ШС 3 "), QStringLiteral(" Параметры ШС 4 ")};
// The same word for every loop; describeOption() adds the loop's name, as in "ШС3: Тип — Охранный"
// for a group inside GroupBox6.
inline const QString LoopTypeCaption = QStringLiteral("Тип");
inline const QStringList ThreeLoopTypes = {QStringLiteral("Охранный"), QStringLiteral("Пожарный дымовой"),
                                           QStringLiteral("Пожарный тепловой")};
// "Тревожный" at position 1 moves the fire types down by one: "Пожарный дымовой" is item 2 here
// but item 1 in ThreeLoopTypes. An item index from one list must not be used with the other.
inline const QStringList FourLoopTypes = {QStringLiteral("Охранный"), QStringLiteral("Тревожный"),
                                          QStringLiteral("Пожарный дымовой"),
                                          QStringLiteral("Пожарный тепловой")};
inline const QString EntrySoundCaption = QStringLiteral("Звук на вход");
inline const QString AlarmSoundCaption = QStringLiteral("Звук в тревоге");
inline const QString FireStateCaption = QStringLiteral("Состояние ПОЖАР");
inline const QStringList FireByLoops12 = {QStringLiteral("Пожар по ШС1"),
                                          QStringLiteral("Пожар по ШС1 и ШС2")};
// Positions match FireByLoops12: item 0 is the single loop, item 1 the pair.
inline const QStringList FireByLoops34 = {QStringLiteral("Пожар по ШС3"),
                                          QStringLiteral("Пожар по ШС3 и ШС4")};
inline const QString SounderOnCaption = QStringLiteral("Включение ЗО");
// As the title of a box inside a loop box it gives a step name two places: ПЦН2 ticked there for
// the first loop reads "ШС1: Вывод на ПЦН: ПЦН2 — да".
inline const QString OutputsCaption = QStringLiteral("Вывод на ПЦН");
inline const QString Pcn1 = QStringLiteral("ПЦН1");
inline const QString Pcn2 = QStringLiteral("ПЦН2");
inline const QString FireRecheck = QStringLiteral("Перепроверка пожарного");
inline const QString EntryExitLock = QStringLiteral("Блокировка на вход/выход");

// How a description of the configuration shows a check box's mark, and an option the pages do not
// show for the image, or show frozen.
inline const QString MarkSet = QStringLiteral("да");
// The mark is read after the click, so a step that unticks a box ends in this word.
inline const QString MarkClear = QStringLiteral("нет");
inline const QString OptionNotShown = QStringLiteral("—");
inline const QString OptionFrozen = QStringLiteral("не действует");
inline const QString OutputCaption = QStringLiteral("%1: %2");

// The names of undo steps: an option and its new item or mark, where it lies, a jumper field's edit.
inline const QString StepOption = QStringLiteral("%1 — %2");
// Can be applied twice to one name, first with the enclosing box and then with the loop, so the
// loop ends up in front.
inline const QString StepPlace = QStringLiteral("%1: %2");
// Filled by a single arg() call with the group, the row, the old text and the typed one:
// "Перемычки ШС1, П5 снята: 0111 → 0011".
inline const QString StepJumperField = QStringLiteral("Перемычки %1, %2: %3 → %4");
inline const QString StepUpperField = QStringLiteral("П5 снята");
// Chosen for odd fields, which hold the high four bits of their byte.
inline const QString StepLowerField = QStringLiteral("П5 установлена");

} // namespace ppkop::texts
