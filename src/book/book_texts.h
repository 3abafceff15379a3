/*
 * Holds the Russian wording for the site book: menu items, journal vocabulary, failure reasons,
 * chain-check verdicts, table headings and dialog labels, as constants with no logic. The
 * templates carry numbered markers for QString::arg, and some are built to nest: a chain verdict
 * fills %2 of JournalBroken, and a row's name fills %1 of ChainRowWithoutEntry. An inner text
 * therefore has its own markers filled before it goes into the outer one. Sentence fragments start
 * in lower case and leave the final stop to the template around them. The constants are inline, so
 * every source file that includes the header shares one object for each.
 */
#pragma once

#include <QString>
#include <QStringList>

// The site book's texts, exactly as the installer sees them.
namespace ppkop::texts {

// The "Объекты" menu.
inline const QString MenuSites = QStringLiteral("Объекты");
inline const QString MenuSiteChoose = QStringLiteral("Выбрать объект…");
inline const QString MenuSiteNew = QStringLiteral("Новый объект…");
inline const QString MenuSiteCard = QStringLiteral("Карточка объекта…");
inline const QString MenuSiteJournal = QStringLiteral("Журнал объекта…");
inline const QString MenuSiteVerify = QStringLiteral("Проверка объектов…");
// StoreTitleCaption repeats this wording for the dialog that asks for the configuration's title;
// the two are separate constants, so a change to one needs the same change in the other.
inline const QString MenuSiteStore = QStringLiteral("Сохранить конфигурацию в объекте");
// SiteNoneButton has the same words for the site chooser; keep the two alike, or one choice
// appears under two names.
inline const QString MenuSiteNone = QStringLiteral("Без объекта");
inline const QString MenuSiteBook = QStringLiteral("Книга объектов…");

// Operation names, worded to stand alone in the journal's "Операция" column. The schema has no
// statement that updates a journal row, so a wording once stored in an entry stays there when the
// constant changes: old and new entries would then show different names for one operation, and a
// comparison with the constant would miss the old ones.
inline const QString OpRead = QStringLiteral("Чтение из прибора");
inline const QString OpWrite = QStringLiteral("Запись в прибор");
inline const QString OpVerify = QStringLiteral("Сравнение прибора с файлом");
inline const QString OpFileLoad = QStringLiteral("Загрузка из файла");
inline const QString OpFileSave = QStringLiteral("Сохранение в файл");
inline const QString OpDefaults = QStringLiteral("Параметры по умолчанию");
inline const QString OpKeyEnrol = QStringLiteral("Ввод ключа");
inline const QString OpKeyErase = QStringLiteral("Стирание ключа");
inline const QString OpUsersExported = QStringLiteral("Вывод списка пользователей в файл");
inline const QString OpStored = QStringLiteral("Конфигурация сохранена в объекте");
// Feminine, because the thing marked is a configuration; what was marked has to come from the
// entry's other columns.
inline const QString OpPinned = QStringLiteral("Отмечена как установленная");
inline const QString OpSiteAdded = QStringLiteral("Объект создан");
inline const QString OpCardEdited = QStringLiteral("Карточка объекта изменена");
// A book's upgrade is journalled in each of its sites (sql::SiteUids lists them), so upgrading a
// book of three sites adds three entries under this name, one to each chain.
inline const QString OpBookUpgraded = QStringLiteral("Книга объектов обновлена");
// The subject of the entry that journals a book's upgrade: %1 the schema version before, %2 after.
inline const QString BookUpgradedSubject =
    QStringLiteral("версия схемы %1 → %2; конфигурации, отметки и списки ключей, сохранённые до неё, "
                   "вошли в цепочку журнала с этой записью");
// The receipt spoken of here is the pair server_role and received_at that sql::ServerReceipts
// reads. The text promises that existing entries are unchanged, so it suits a step that leaves
// their digested content alone.
inline const QString BookUpgradedReceiptsSubject =
    QStringLiteral("версия схемы %1 → %2; записи журнала не изменены, у записей книги команды хранится, кто "
                   "сохранил их на сервере и когда сервер их получил");
// Goes with the step to schema version 4, from which installers append through the functions in
// InstallersFunctions. With 3 and 4 filled in it opens "версия схемы 3 → 4".
inline const QString BookUpgradedServerSubject =
    QStringLiteral("версия схемы %1 → %2; записи журнала не изменены, установщики добавляют записи только "
                   "через функции владельца книги, у каждой записи — роль на сервере и время получения");
// The address is the panel_address column of sites. It belongs to the card and not to the journal
// rows, which is why the text can say the entries are unchanged.
inline const QString BookUpgradedPanelSubject =
    QStringLiteral("версия схемы %1 → %2; записи журнала не изменены, в карточке объекта — адрес прибора");
inline const QString OpOutsideChange = QStringLiteral("Конфигурация прибора изменена вне журнала");
inline const QString OpPanelCheck = QStringLiteral("Проверка прибора");

// The outcome alone, kept short because the journal has a separate reason column: the explanation
// of a refusal or an error goes there and is not appended to these words.
inline const QString ResultDone = QStringLiteral("выполнено");
inline const QString ResultRefused = QStringLiteral("отказ");
inline const QString ResultNoAnswer = QStringLiteral("нет ответа");
inline const QString ResultCancelled = QStringLiteral("отменено");
inline const QString ResultError = QStringLiteral("ошибка");

// The two ways an entry can come about, from the window or from the command line, as the journal's
// "Программа" column names them.
inline const QString ProgramWindow = QStringLiteral("окно программы");
inline const QString ProgramCommandLine = QStringLiteral("командная строка");

// Where a saved configuration came from, for the source column of snapshots. The participles are
// feminine to agree with "конфигурация"; a new source should be worded the same way to read
// properly under the "Источник" heading.
inline const QString SourcePanelRead = QStringLiteral("прочитана из прибора");
inline const QString SourcePanelWrite = QStringLiteral("записана в прибор");
inline const QString SourceFileLoad = QStringLiteral("загружена из файла");
inline const QString SourceFileSave = QStringLiteral("сохранена в файл");
inline const QString SourceByHand = QStringLiteral("введена вручную");

// Why the book cannot be used or written.
inline const QString BookNotABook =
    QStringLiteral("Файл «%1» — не книга объектов программы: %2. Он не изменён.");
// This and the next text fit %2 of BookNotABook, which adds its own full stop and "Он не изменён."
// after the reason. A reason that ended in a stop would give two in a row.
inline const QString BookNotSqlite = QStringLiteral("это не база данных SQLite");
inline const QString BookForeignDatabase = QStringLiteral("это база данных другой программы");
inline const QString BookDamaged = QStringLiteral("Книга объектов «%1» повреждена: %2. Файл не изменён.");
// A reason for %2 of BookDamaged: the header of an SQLite file records the database's size in
// pages, so a file shorter than that has lost its end.
inline const QString BookTruncated = QStringLiteral("файл короче, чем записано в его заголовке (обрезан)");
// Markers in order: the book, the schema version found in it, the newest version this program
// knows. With CurrentSchemaVersion at 5, a book of version 6 reads "версия схемы 6, эта программа
// знает до 5".
inline const QString BookNewer = QStringLiteral(
    "Книга объектов «%1» создана более новой версией программы (версия схемы %2, эта программа знает до %3). "
    "Файл не изменён.");
// Ends in the bare reason, without a stop after %2, so what is put there closes the message. A
// reason with a marker of its own, such as BookLocked or BookFailed, is filled first.
inline const QString BookCannotOpen = QStringLiteral("Не удаётся открыть книгу объектов «%1»: %2");
inline const QString BookReadOnly = QStringLiteral("книга открыта только для чтения");
// %1 is in whole seconds, as the "с" after it says; a timeout kept in milliseconds has to be
// divided first, so 5000 ms is passed as 5.
inline const QString BookLocked = QStringLiteral("книга занята другой программой дольше %1 с");
inline const QString BookDiskFull = QStringLiteral("на диске нет места");
inline const QString BookFailed = QStringLiteral("ошибка базы данных: %1");
// %1 is the log file beside the book, not the book itself. In SQLite's write-ahead mode, committed
// changes stay in that log until they are moved into the main file, and reading it needs the -shm
// index. Where the folder cannot be written, a lacking index cannot be created, and opening the
// main file alone would show an older state without saying so.
inline const QString BookLogUnreadable = QStringLiteral(
    "рядом с книгой лежит журнал её последних записей «%1», а в папке, куда нельзя писать, его не прочитать "
    "(нет файла его указателя -shm); без него книга была бы неполной");
// %1 the copy's file, %2 why.
inline const QString BackupNotMade = QStringLiteral("Копия книги в «%1» не сохранена: %2.");
// Fits %2 of BackupNotMade, which supplies the final stop.
inline const QString BackupTemporaryReplaced =
    QStringLiteral("временный файл копии подменили, пока она делалась");
// Qt loads its database drivers as plugins, so the program can start without this one and fail
// only on opening a book. The package name follows the Debian scheme.
inline const QString BookNoSqliteDriver =
    QStringLiteral("в системе нет драйвера SQLite для Qt (пакет libqt6sql6-sqlite)");

// A team's book on a server.
inline const QString BookNoPostgresDriver =
    QStringLiteral("в системе нет драйвера PostgreSQL для Qt (пакет libqt6sql6-psql)");
// %1 names the server and %2 the reason; the lower-case phrases that follow are worded to go
// there. Those with their own %1, such as the role or the host name, are filled before being
// inserted.
inline const QString ServerUnreachable = QStringLiteral("Сервер книги объектов %1 недоступен: %2");
inline const QString ServerPasswordRefused =
    QStringLiteral("сервер не принял пароль роли «%1» (пароль берётся из ~/.pgpass или файла PGPASSFILE)");
// Differs from ServerPasswordRefused in that no password was found to offer. libpq skips a
// ~/.pgpass that group or others can read, so a line for the role may be present and still not
// count.
inline const QString ServerNoPassword =
    QStringLiteral("для роли «%1» нет пароля в ~/.pgpass (или в файле PGPASSFILE)");
inline const QString ServerNoAnswer = QStringLiteral("сервер не ответил вовремя");
inline const QString ServerRefused =
    QStringLiteral("сервер не принимает соединений (не запущен или не тот порт)");
inline const QString ServerUnknownHost = QStringLiteral("имя сервера «%1» не найдено");
inline const QString ServerNoSuchDatabase = QStringLiteral("на сервере нет такой базы данных или роли");
inline const QString ServerSsl = QStringLiteral("защищённое соединение (SSL) не установлено");
// Speaks of a connection that existed and broke off, where ServerUnreachable speaks of one that
// was not made.
inline const QString ServerLost = QStringLiteral("связь с сервером книги объектов потеряна: %1");
// As in BookLocked, %1 is a number of seconds.
inline const QString ServerSilent = QStringLiteral("сервер не отвечает дольше %1 с");
inline const QString ServerWaitCancelled = QStringLiteral("ожидание ответа сервера прервано");
inline const QString ServerNoRight = QStringLiteral("у вашей роли на сервере нет на это права: %1");
inline const QString ServerDiskFull = QStringLiteral("на сервере нет места");
// For a database that has tables, but not the book's. One with no book yet has its own text,
// ServerNotSetUp, which tells the reader how to create it; that advice would be wrong here.
inline const QString ServerForeign =
    QStringLiteral("Книга объектов %1: в этой базе данных таблицы другой программы. Ничего не изменено.");
inline const QString ServerNotSetUp =
    QStringLiteral("На сервере %1 ещё нет книги объектов: её создаёт владелец базы данных командой "
                   "«ppkop-cli site init-server».");
// Gives the same command as ServerNotSetUp, because init-server both creates a book and brings an
// older one up to date; ServerSchemaMade, ServerSchemaUpgraded and ServerSchemaKept are its three
// outcomes.
inline const QString ServerOlder = QStringLiteral(
    "Книга объектов на сервере %1 старой версии (версия схемы %2): владелец базы данных обновляет её "
    "командой «ppkop-cli site init-server».");
// The last marker is the server's own limit, ServerSchemaVersion, kept apart from
// CurrentSchemaVersion for files. Both are 5 here, but currentSchemaVersion(Engine::Postgres) is
// the one that stays right if they part.
inline const QString ServerNewer = QStringLiteral(
    "Книга объектов на сервере %1 создана более новой версией программы (версия схемы %2, эта программа "
    "знает до %3). Ничего не изменено.");
// The rule in words. PostgreSQL folds unquoted names to lower case and cuts them at 63 bytes; with
// Latin letters, digits and "_" one character is one byte, so the count of characters is exact.
// For example, "montazh_2" fits, while "2montazh" starts with a digit and does not.
inline const QString ServerRoleName = QStringLiteral(
    "Имя роли «%1» не подходит: строчные латинские буквы, цифры и «_», не с цифры, до 63 знаков.");
// %1 is the installers' role given to the command; in ServerNotOwner it is the role that is
// connected. The two are easily swapped, as both end in the same advice.
inline const QString ServerOwnerIsInstaller = QStringLiteral(
    "Книгу создаёт владелец базы данных, а не роль монтажников «%1»: подключитесь под владельцем.");
// The case that sql::BookTableNotOwned finds. Its test is pg_has_role with 'USAGE', so a role that
// inherits the owner's rights passes too and need not be the owner itself.
inline const QString ServerNotOwner = QStringLiteral(
    "Книгу объектов на сервере настраивает владелец её таблиц, а не роль «%1»: подключитесь под владельцем "
    "базы данных.");
inline const QString ServerSchemaMade = QStringLiteral("Книга объектов создана (версия схемы %1).");
inline const QString ServerSchemaUpgraded =
    QStringLiteral("Книга объектов обновлена с версии схемы %1 до %2.");
inline const QString ServerSchemaKept = QStringLiteral("Книга объектов уже есть (версия схемы %1).");
// "Без входа" means a role nobody connects as: its rights reach people through membership, each of
// them logging in under a role of their own.
inline const QString ServerRoleMade = QStringLiteral("Роль монтажников «%1» создана (без входа).");
inline const QString ServerRoleKept = QStringLiteral("Роль монтажников «%1» уже есть.");
// Has to agree with the rights really granted. Its additions and card changes match
// InstallersFunctions: book_append for entries and the configurations stored with them,
// book_add_site for sites, book_save_card for cards. A change to that list calls for a change
// here.
inline const QString ServerRightsGiven = QStringLiteral(
    "Права роли «%1»: чтение книги, добавление объектов, записей журнала и конфигураций, изменение "
    "карточек; изменять и удалять записи журнала и конфигурации она не может.");
// The outbox is read in id order, the order in which entries were made, so one refused entry holds
// back the later ones and the text says they wait. %3 is a reason without its stop, such as
// OutboxSiteGone.
inline const QString OutboxStuck =
    QStringLiteral("Запись «%1» от %2 не принята сервером: %3. Записи после неё ждут отправки.");
inline const QString OutboxSiteGone =
    QStringLiteral("на сервере нет этого объекта (книгу объектов на сервере могли создать заново)");
// While the server cannot be reached.
inline const QString CopyStandsIn = QStringLiteral(
    "нет связи с сервером книги объектов (%1): объекты и карточки меняются только при связи с ним");

// sql::SiteNameTaken is the query behind the same name: it leaves out the site's own id, so saving
// a card under its unchanged name is no clash. Code that uses both namespaces has to qualify the
// name.
inline const QString SiteNameTaken = QStringLiteral("Объект «%1» уже есть в книге.");
inline const QString SiteNameEmpty = QStringLiteral("У объекта должно быть название.");
// A card's field with a control character in it; %1 the field's label.
inline const QString SiteFieldControl =
    QStringLiteral("%1: без управляющих символов (перевод строки, Ctrl+Z и т. п.)");
// For a field that may run over several lines; SiteFieldControl rejects line breaks as well.
inline const QString SiteFieldControlLines =
    QStringLiteral("%1: без управляющих символов (Esc, Ctrl+Z и т. п.; перевод строки можно)");
// Labels without a colon, since they fill %1 of the two templates above, which add it: "Адрес: без
// управляющих символов…". The form's own labels, SiteFieldName and those after it, include the
// colon and would double it here.
inline const QString SiteFieldLabelName = QStringLiteral("Название объекта");
inline const QString SiteFieldLabelAddress = QStringLiteral("Адрес");
inline const QString SiteFieldLabelCustomer = QStringLiteral("Заказчик");
inline const QString SiteFieldLabelPhone = QStringLiteral("Телефон");
inline const QString SiteFieldLabelNotes = QStringLiteral("Примечания");
inline const QString SiteFieldLabelPanel = QStringLiteral("Адрес прибора");
// A panel address the link's parsers do not take; %1 their words.
inline const QString SiteFieldPanelBad = QStringLiteral("Адрес прибора: %1");
inline const QString SiteNotFound = QStringLiteral("Объекта «%1» нет в книге.");
// sql::SiteUpdateCard changes a row only while its revision is still the one that was read. If two
// windows read revision 4 and the first saves, the row moves to 5, and the second's update, still
// asking for 4, changes nothing. sql::SiteUpdateLastSeen leaves the revision alone, so noting a
// port does not cause this.
inline const QString SiteChangedMeanwhile =
    QStringLiteral("Карточку объекта «%1» за это время изменили (в другом окне или программе).");
// Snapshot ids run through the whole book and sql::SnapshotOne looks up by id alone, so a number
// may exist and still belong to another site; the text denies it for this site only.
inline const QString SnapshotNotFound = QStringLiteral("Сохранённой конфигурации № %1 у объекта нет.");

// The chain check.
inline const QString ChainMissing = QStringLiteral("запись № %1 отсутствует (удалена или переставлена)");
// Each entry holds the digest of the one before it, so this fault shows one entry late. If entry 6
// is replaced and its own digest recomputed, 6 agrees with itself, but 7 still holds the old
// digest of 6 and is the number reported.
inline const QString ChainPrevMismatch =
    QStringLiteral("запись № %1 не ссылается на предыдущую (удалена, вставлена или переставлена запись)");
inline const QString ChainDigestMismatch =
    QStringLiteral("содержимое записи № %1 не совпадает с её контрольной суммой (запись изменена)");
// A layout 2 entry: what it stored with it is digested too.
inline const QString ChainDigestMismatchWithRows = QStringLiteral(
    "содержимое записи № %1 или сохранённого с ней (конфигурация, отметка «установлена», список ключей) не "
    "совпадает с её контрольной суммой (запись изменена, или сохранённое с ней изменено, удалено или "
    "добавлено)");
// %1 the entry's number, %2 what does not read back (journal_chain.h's storedEntryFault).
inline const QString ChainNotAsStored = QStringLiteral("запись № %1 %2");
// %2 is the layout value found in the entry. Without knowing the layout the check cannot tell what
// was digested, so this is a different verdict from a digest that does not match.
inline const QString ChainUnknownLayout = QStringLiteral("запись № %1 сделана в неизвестном виде (%2)");
// Layouts may rise along the journal but not fall: in a run of 1, 1, 2, 1 the fourth entry is the
// one reported, even if its own digest agrees with its content.
inline const QString ChainLayoutBack =
    QStringLiteral("запись № %1 сделана в прежнем виде после записей в новом (вставлена)");
// %1 what (ChainRowSnapshot, …), %2 the entry it names.
inline const QString ChainRowWithoutEntry = QStringLiteral(
    "%1 относится к записи № %2, которой в журнале нет (запись удалена, или это добавлено без записи)");
// These three name a row by its id and go into %1 of ChainRowWithoutEntry after their own number
// is filled. Pin 4 that points to entry 12 gives "отметка «установлена» № 4 относится к записи №
// 12, которой в журнале нет…".
inline const QString ChainRowSnapshot = QStringLiteral("конфигурация № %1");
inline const QString ChainRowPin = QStringLiteral("отметка «установлена» № %1");
inline const QString ChainRowKeyList = QStringLiteral("список ключей № %1");
inline const QString ChainUnreadable = QStringLiteral("запись № %1 не читается: %2");

// --- The journal's exports and its window ----------------------------------------------------------
inline const QStringList JournalCsvColumns = {QStringLiteral("№"),
                                              QStringLiteral("Время (UTC)"),
                                              QStringLiteral("Пользователь"),
                                              QStringLiteral("Компьютер"),
                                              QStringLiteral("Программа"),
                                              QStringLiteral("Операция"),
                                              QStringLiteral("Касается"),
                                              QStringLiteral("Порт"),
                                              QStringLiteral("Устройство"),
                                              QStringLiteral("Результат"),
                                              QStringLiteral("Причина"),
                                              QStringLiteral("Вариант прошивки"),
                                              QStringLiteral("Образ до"),
                                              QStringLiteral("Образ после"),
                                              QStringLiteral("Изменения"),
                                              QStringLiteral("Предыдущая контрольная сумма"),
                                              QStringLiteral("Контрольная сумма"),
                                              QStringLiteral("Роль на сервере"),
                                              QStringLiteral("Получена сервером (UTC)"),
                                              QStringLiteral("Примечание")};
// Who stored an entry on a team book's server, and when the server received it.
inline const QString JournalServerReceipt = QStringLiteral("На сервере: %1, получена %2");
// An entry whose own time is earlier than that of the entry before it (see outOfOrderNote()).
inline const QString JournalSentLater =
    QStringLiteral("Сделана раньше записи № %1: ждала отправки в очереди и отправлена позже (сделана %2, "
                   "получена сервером %3). Журнал идёт по номерам записей — в порядке, в каком книга их "
                   "приняла.");
// The markers do not stand in reading order: %1 is the number of the entry before, %2 this entry's
// time, %3 the time of the entry before. JournalSentLater blames the queue and gives the time of
// receipt; this one can point only to the clocks of the computers.
inline const QString JournalMadeEarlier =
    QStringLiteral("Время записи (%2) раньше, чем у записи № %1 (%3). Журнал идёт по номерам записей — в "
                   "порядке, в каком книга их приняла; время записи — по часам компьютера, на котором она "
                   "сделана.");
// The time column of such an entry: made, then received.
inline const QString JournalMadeReceived = QStringLiteral("%1 (получена %2)");
// One changed option: page / option: before → after.
inline const QString JournalChange = QStringLiteral("%1 / %2: %3 → %4");

inline const QString JournalWindowTitle = QStringLiteral("Журнал объекта «%1»");
// %1 the number of entries with its word (JournalEntriesWord), %2 the latest seal.
inline const QString JournalIntact = QStringLiteral("Журнал цел: %1, пломба %2");
// A text of its own because JournalIntact needs a latest seal, and a journal with no entries has
// none.
inline const QString JournalEmpty = QStringLiteral("Журнал пуст");
// %1 the entry's number, %2 why (ChainMissing, ChainDigestMismatch, …).
inline const QString JournalBroken = QStringLiteral("Журнал нарушен на записи № %1: %2");
// After JournalBroken: the seal of the last entry before the break.
inline const QString JournalSealBeforeBreak = QStringLiteral("; последняя целая запись — пломба %1");
// The check could not be carried out, which says nothing about the journal; it must not be shown
// as JournalBroken, which reports a finding.
inline const QString JournalNotChecked = QStringLiteral("Журнал не удалось проверить: %1");
// 1 запись, 2 записи, 5 записей.
inline const QStringList JournalEntriesWord = {QStringLiteral("%1 запись"), QStringLiteral("%1 записи"),
                                               QStringLiteral("%1 записей")};
inline const QString JournalEntriesTab = QStringLiteral("Записи");
inline const QString JournalConfigurationsTab = QStringLiteral("Сохранённые конфигурации");
// The headings go by position, so an insertion in the middle shifts the ones after it and whatever
// fills the cells must move with them. Port and device share one column here, while
// JournalCsvColumns keeps them apart. sql::JournalColumns is an unrelated list of database
// columns.
inline const QStringList JournalColumns = {QStringLiteral("№"),
                                           QStringLiteral("Время"),
                                           QStringLiteral("Кто"),
                                           QStringLiteral("Программа"),
                                           QStringLiteral("Операция"),
                                           QStringLiteral("Касается"),
                                           QStringLiteral("Порт / устройство"),
                                           QStringLiteral("Результат")};
// The same four parts, in the same order, as the markers of JournalChange: page, option, before,
// after.
inline const QStringList JournalChangeColumns = {QStringLiteral("Страница"), QStringLiteral("Параметр"),
                                                 QStringLiteral("Было"), QStringLiteral("Стало")};
inline const QStringList JournalSnapshotColumns = {QStringLiteral("№"),        QStringLiteral("Время"),
                                                   QStringLiteral("Источник"), QStringLiteral("Название"),
                                                   QStringLiteral("Образ"),    QStringLiteral("Установлена")};
// sql::PinLatest takes a site's pin with the highest id, so a newer pin supersedes the earlier
// ones, which stay in the table as history.
inline const QString JournalInstalledMark = QStringLiteral("установлена");
// Pages run from the newest entry back: sql::JournalPage takes entries below :before, so the next
// page starts from the lowest number already shown. With 250 entries and pages of 100, the first
// holds 250 to 151, the next asks for those before 151 and gets 150 to 51, and the last holds 50
// to 1.
inline const QString JournalMore = QStringLiteral("Ещё");
inline const QString JournalOpenInEditor = QStringLiteral("Открыть в редакторе");
inline const QString JournalCompareWithEditor = QStringLiteral("Сравнить с редактором");
inline const QString JournalPin = QStringLiteral("Отметить как установленную");
inline const QString JournalExportCsv = QStringLiteral("Экспорт в CSV…");
inline const QString JournalExportPdf = QStringLiteral("Экспорт в PDF…");
inline const QString JournalClose = QStringLiteral("Закрыть");
inline const QString JournalCsvDialogTitle = QStringLiteral("Экспорт журнала в CSV");
inline const QString JournalCsvFilter = QStringLiteral("Таблицы CSV (*.csv)");
inline const QString JournalPdfDialogTitle = QStringLiteral("Экспорт журнала в PDF");
inline const QString JournalPdfFilter = QStringLiteral("Документы PDF (*.pdf)");
inline const QString JournalNotRead = QStringLiteral("Не удалось прочитать журнал: %1");
inline const QString JournalNotWritten = QStringLiteral("Не удалось записать файл %1: %2");
// Has no place for a reason, unlike JournalNotWritten: QPainter reports a failure as a plain
// false, with no words to pass on.
inline const QString JournalPdfNotPainted = QStringLiteral("Не удалось записать файл %1");
inline const QString JournalNotPinned =
    QStringLiteral("Не удалось отметить конфигурацию как установленную: %1");
// The selected entry's details.
inline const QString JournalNoChanges = QStringLiteral("Параметры не изменились.");
inline const QString JournalImageBefore = QStringLiteral("Образ до: %1");
inline const QString JournalImageAfter = QStringLiteral("Образ после: %1");
// Fills %1 of the two lines above when there is no image. JournalImageUnknown is kept separate, so
// that an image that was not reported is not taken for one that does not exist.
inline const QString JournalNoImage = QStringLiteral("нет");
// A write's image before it, when the panel had reported none in that session.
inline const QString JournalImageUnknown = QStringLiteral("неизвестно");
inline const QString JournalDigest = QStringLiteral("Контрольная сумма: %1");
inline const QString JournalSeal = QStringLiteral("Пломба: %1");
inline const QString JournalEntryTitle = QStringLiteral("%1, запись № %2 журнала объекта «%3»");
// The printed journal.
inline const QString JournalSheetTitle = QStringLiteral("Журнал объекта «%1»");
inline const QString JournalSheetAddress = QStringLiteral("Адрес: %1");
inline const QString JournalSheetCustomer = QStringLiteral("Заказчик: %1");
inline const QString JournalSheetPhone = QStringLiteral("Телефон: %1");
inline const QString JournalSheetNotes = QStringLiteral("Примечания: %1");
inline const QString JournalSheetPanel = QStringLiteral("Адрес прибора: %1");
inline const QString JournalSheetPrinted = QStringLiteral("Дата и время: %1");
inline const QString JournalSheetProgram = QStringLiteral("Программа конфигурирования ППКОП, версия %1");
// The total stands on each sheet, the first included, so the number of sheets has to be known
// before the first one is finished.
inline const QString JournalSheetPage = QStringLiteral("Лист %1 из %2");

// The window's site book: the menu's dialogs, the status line, the journal's subjects.
inline const QString SiteStatus = QStringLiteral("Объект: %1");
inline const QString SiteChooserTitle = QStringLiteral("Выбор объекта");
inline const QString SiteSearchLabel = QStringLiteral("Поиск:");
// Names the fields the search covers. The telephone is among them but has no column in the list,
// so a row found by its number shows no visible match.
inline const QString SiteSearchHint = QStringLiteral("Часть названия, адреса, заказчика или телефона");
inline const QString SiteListName = QStringLiteral("Объекты книги");
inline const QString SiteColumnName = QStringLiteral("Объект");
inline const QString SiteColumnAddress = QStringLiteral("Адрес");
inline const QString SiteColumnCustomer = QStringLiteral("Заказчик");
// sql::SiteList supplies the time of the entry with the highest number, not the greatest time: an
// entry that waited in the outbox can be last and carry an earlier time. A site with no entries
// gives NULL here.
inline const QString SiteColumnLastActivity = QStringLiteral("Последняя работа");
inline const QString SiteNoneButton = QStringLiteral("Без объекта");
inline const QString SiteNewTitle = QStringLiteral("Новый объект");
inline const QString SiteCardTitle = QStringLiteral("Карточка объекта «%1»");
inline const QString SiteFieldName = QStringLiteral("Название:");
inline const QString SiteFieldAddress = QStringLiteral("Адрес:");
inline const QString SiteFieldCustomer = QStringLiteral("Заказчик:");
inline const QString SiteFieldPhone = QStringLiteral("Телефон:");
inline const QString SiteFieldNotes = QStringLiteral("Примечания:");
inline const QString SiteFieldPanel = QStringLiteral("Адрес прибора:");
// Three forms of address: a local serial port, a raw TCP connection, and a serial port behind a
// server that speaks RFC 2217, which also carries the line settings.
inline const QString SiteFieldPanelHint =
    QStringLiteral("COM3, tcp://10.0.0.7:4001 или rfc2217://10.0.0.7:4001");
// %1 is a whole sentence with its stop, such as SiteChangedMeanwhile; %2 and %3 are two cards laid
// out alike with SiteCardLines, so the reader can compare them line by line.
inline const QString SiteCardConflict =
    QStringLiteral("%1 Ваши изменения не сохранены, сохранённая карточка не изменена.\n\nВаша версия:\n%2\n\n"
                   "Сохранённая версия:\n%3");
// The values are typed by people and may contain a "%" with a digit. With chained arg calls a name
// "Цех %2" would have its own "%2" replaced by the address as well; one call with all six strings
// fills the markers in a single pass. Notes come last because they may run over several lines.
inline const QString SiteCardLines = QStringLiteral("Название: %1\nАдрес: %2\nЗаказчик: %3\nТелефон: %4\n"
                                                    "Адрес прибора: %5\nПримечания: %6");
inline const QString StoreTitleCaption = QStringLiteral("Сохранить конфигурацию в объекте");
inline const QString StoreTitleLabel = QStringLiteral("Название конфигурации:");
inline const QString StoreTitleDefault = QStringLiteral("Конфигурация от %1");
inline const QString EntryNotStored = QStringLiteral("Запись в журнал объекта не сохранена: %1");
inline const QString ReplaceKeyHoldersQuestion =
    QStringLiteral("Заменить список пользователей на странице ключей списком, сохранённым для объекта «%1»?");
inline const QString SubjectMasterKey = QStringLiteral("Мастер-ключ");
inline const QString SubjectArmKey = QStringLiteral("Пользователь %1, ключ постановки");
inline const QString SubjectDisarmKey = QStringLiteral("Пользователь %1, ключ снятия");
inline const QString SubjectBothKeys = QStringLiteral("Пользователь %1, ключи постановки и снятия");

// The window's choice of the book ("Книга объектов…"), and a team book's state in the status line.
inline const QString BookDialogTitle = QStringLiteral("Книга объектов");
inline const QString BookOnThisComputer = QStringLiteral("Файл на этом компьютере");
inline const QString BookOnServer = QStringLiteral("Сервер PostgreSQL");
inline const QString BookFileLabel = QStringLiteral("Файл:");
inline const QString BookBrowse = QStringLiteral("Обзор…");
inline const QString BookBrowseTitle = QStringLiteral("Файл книги объектов");
// QFileDialog reads this string: ";;" separates the filters and the patterns stand in the
// parentheses, so a change of wording must leave both intact.
inline const QString BookBrowseFilter = QStringLiteral("Книги объектов (*.sqlite);;Все файлы (*)");
inline const QString BookServerLabel = QStringLiteral("Адрес:");
// The pattern has no place for a password between the user and the host; BookPasswordNote tells
// where it is taken from.
inline const QString BookServerHint = QStringLiteral("postgresql://пользователь@сервер:5432/база");
inline const QString BookPasswordNote = QStringLiteral(
    "Пароль здесь не вводится: он берётся из файла ~/.pgpass (или из файла, указанного в PGPASSFILE).");
inline const QString BookServerRefused = QStringLiteral("Адрес сервера не принят: %1.");
inline const QString TeamOffline = QStringLiteral("сервер недоступен");
inline const QString TeamWaiting = QStringLiteral("в очереди: %1");
// %1 is the line for the current site, %2 the state of the team book: "Объект: Склад (сервер
// недоступен)". With no site chosen TeamStatusNoSite takes its place: "Книга объектов: сервер
// недоступен".
inline const QString TeamStatusWithSite = QStringLiteral("%1 (%2)");
inline const QString TeamStatusNoSite = QStringLiteral("Книга объектов: %1");
inline const QString TeamTipCopy = QStringLiteral("Копия книги с сервера от %1.");
inline const QString TeamTipNoCopy = QStringLiteral("Копии книги с сервера на этом компьютере ещё нет.");
inline const QString TeamTipWaiting = QStringLiteral("Ждут отправки на сервер %1: %2.");
// A wait for the book longer than a moment.
inline const QString BookWaitTitle = QStringLiteral("Книга объектов");
// Quotes the button by its label, so the word in the quotation marks must stay equal to
// BookWaitCancel. The text also says what cancelling means: the work goes on with the local copy
// and new entries stay queued.
inline const QString BookWaitServer = QStringLiteral(
    "Ожидание ответа сервера книги объектов %1…\n\n«Отменить» — не ждать: работать с копией книги на этом "
    "компьютере, записи журнала останутся в очереди до связи с сервером.");
// Promises no copy to fall back on, unlike BookWaitServer: the local copy and its outbox belong to
// a server's book, so a busy file can only be waited for.
inline const QString BookWaitFile = QStringLiteral("Книга объектов занята другой программой, ожидание…");
inline const QString BookWaitCancelling = QStringLiteral("Сервер не ждём: ответ из копии книги…");
inline const QString BookWaitCancel = QStringLiteral("Отменить");

// A server's book that digests an entry otherwise than this program does.
inline const QString ServerDigestDiffers = QStringLiteral(
    "сервер записал запись № %1 с контрольной суммой, которая не совпадает с вычисленной программой; "
    "запись не сохранена");

} // namespace ppkop::texts
