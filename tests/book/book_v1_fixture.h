#pragma once

#include "book/site_book.h"

#include <QString>
#include <array>

// What tests/book/fixtures/book_v1.sqlite holds: a book of the first schema version, kept so that every
// later migration is tested from it. It was made once with
//   ppkop-book-child --make-fixture tests/book/fixtures/book_v1.sqlite
// and committed; its content must not change with later versions of the program, so neither may this.
// book_v2.sqlite and book_v2.postgres.sql hold the same, made by the second schema version's program: the
// first with --make-fixture as above, the second on a server set up by `ppkop-cli site init-server`, then
// dumped with `pg_dump --no-owner --no-privileges --inserts` (psql's meta-commands and comments left out).
namespace ppkop::book::fixture {

inline const QString SchoolName = QStringLiteral("Школа № 5");
inline const QString SchoolAddress = QStringLiteral("ул. Ленина, 1");
inline const QString SchoolCustomer = QStringLiteral("Гороно");
inline const QString PharmacyName = QStringLiteral("Аптека «Здоровье»");
inline const QString PharmacyPhone = QStringLiteral("+7 900 000-00-00");

inline constexpr ImageBytes Factory{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01};
inline constexpr ImageBytes Installed{0xA3, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x05};
inline const QString ReadTitle = QStringLiteral("прочитана при приёмке");
inline const QString WriteTitle = QStringLiteral("записана при наладке");
inline const QString SavedPath = QStringLiteral("C:/Объекты/школа5.ppk");

// The school's journal, in order: created, read (snapshot), written (snapshot, pinned after), a key
// enrolled (key list), the configuration saved to a file, the pin.
inline constexpr std::array<Operation, 6> SchoolJournal{Operation::SiteAdded, Operation::Read,
                                                        Operation::Write,     Operation::KeyEnrol,
                                                        Operation::FileSave,  Operation::Pinned};
// The pharmacy's: created, a read the panel did not answer.
inline constexpr std::array<Operation, 2> PharmacyJournal{Operation::SiteAdded, Operation::Read};

inline const QString MasterKeyName = QStringLiteral("Иванов И. И.");
inline const QString User3ArmName = QStringLiteral("Сторож");

} // namespace ppkop::book::fixture
