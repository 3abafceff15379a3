// A writer in a process of its own, for the stress tests of the site book:
//
//   ppkop-book-child BOOK SITE COUNT     appends COUNT entries to SITE's journal as fast as it can and
//                                        prints each entry's seq on a line once it is stored (committed);
//                                        BOOK is a file or a server's address
//   ppkop-book-child --make-fixture BOOK makes the first schema version's fixture (book_v1_fixture.h)
//   ppkop-book-child --team-queue ADDRESS SITE_ID COUNT
//                                        opens a team's book whose server cannot be reached, hands COUNT
//                                        records over to its outbox, prints each one's uid once it is
//                                        queued, then "ready", and waits to be killed
//
// It writes through a BookWriter, as the window and ppkop-cli do: records are handed over ahead of time and
// the writer's thread stores them one transaction each, so the process is in the middle of a commit most
// of the time it runs. A seq is printed only after stored() has said so, hence every printed seq was
// committed. Exit code 0 when all were stored, 1 when one was not (why on standard error), 2 for a book
// or site that cannot be used.
#include "book/book_writer.h"
#include "book/journal_chain.h"
#include "book_v1_fixture.h"

#include <QCoreApplication>
#include <cstdio>

using namespace ppkop;
using namespace ppkop::book;

namespace {

int failed(const QString& why) {
    std::fprintf(stderr, "ppkop-book-child: %s\n", qPrintable(why));
    return 2;
}

JournalEntry entry(qint64 siteId, Operation op, Result result = Result::Done) {
    JournalEntry e = newEntry(Program::CommandLine, op);
    e.siteId = siteId;
    e.result = result;
    e.port = QStringLiteral("COM3");
    e.device = QStringLiteral("/dev/ttyUSB0");
    e.variant = 1;
    return e;
}

int makeFixture(const QString& path) {
    using namespace fixture;
    SiteBook book;
    if (const BookError e = book.open(path)) {
        return failed(e.text);
    }
    SiteCard school;
    school.name = SchoolName;
    school.address = SchoolAddress;
    school.customer = SchoolCustomer;
    SiteCard pharmacy;
    pharmacy.name = PharmacyName;
    pharmacy.phone = PharmacyPhone;
    if (const BookError e = book.addSite(school, entry(0, Operation::SiteAdded))) {
        return failed(e.text);
    }
    if (const BookError e = book.addSite(pharmacy, entry(0, Operation::SiteAdded))) {
        return failed(e.text);
    }

    BookRecord read{
        entry(school.id, Operation::Read), SnapshotDraft{SnapshotSource::PanelRead, ReadTitle}, {}};
    read.entry.after = Factory;
    BookRecord write{
        entry(school.id, Operation::Write), SnapshotDraft{SnapshotSource::PanelWrite, WriteTitle}, {}};
    write.entry.before = Factory;
    write.entry.after = Installed;
    write.entry.changes = optionChanges(Factory, Installed, 1);
    UserTable users;
    clearUserTable(users);
    users[0].ArmKey = 1;
    users[0].ArmName = MasterKeyName;
    users[3].ArmKey = 1;
    users[3].ArmName = User3ArmName;
    BookRecord enrol{entry(school.id, Operation::KeyEnrol), {}, users};
    enrol.entry.subject = QStringLiteral("Пользователь 3, ключ постановки");
    BookRecord save{entry(school.id, Operation::FileSave), {}, {}};
    save.entry.subject = SavedPath;
    save.entry.after = Installed;
    save.entry.port.clear();
    save.entry.device.clear();
    BookRecord silent{entry(pharmacy.id, Operation::Read, Result::NoAnswer), {}, {}};
    silent.entry.port = QStringLiteral("COM4");
    silent.entry.reason = QStringLiteral("прибор не отвечает");
    qint64 written = 0;
    for (BookRecord* r : {&read, &write, &enrol, &save, &silent}) {
        qint64 shot = 0;
        if (const BookError e = book.append(*r, &shot)) {
            return failed(e.text);
        }
        if (r == &write) {
            written = shot;
        }
    }
    if (const BookError e = book.pin(school.id, written, entry(school.id, Operation::Pinned))) {
        return failed(e.text);
    }
    return 0;
}

// Every record must land in the outbox: stored on the server or refused means the test set it up wrong.
int queueForTeam(QCoreApplication& app, const QString& address, qint64 siteId, int count) {
    BookWriter writer;
    if (const BookError e = writer.open(address)) {
        return failed(e.text);
    }
    if (writer.teamState().online) {
        return failed(QStringLiteral("the server answers"));
    }
    int answered = 0;
    QObject::connect(&writer, &BookWriter::queued, &app, [&](quint64, const JournalEntry& e, qint64) {
        std::printf("%s\n", qPrintable(e.uid));
        if (++answered == count) {
            std::printf("ready\n");
        }
        std::fflush(stdout);
    });
    QObject::connect(&writer, &BookWriter::stored, &app, [&](quint64, const JournalEntry&, qint64) {
        app.exit(failed(QStringLiteral("stored on the server")));
    });
    QObject::connect(&writer, &BookWriter::notStored, &app,
                     [&](quint64, const JournalEntry&, const BookError& e) { app.exit(failed(e.text)); });
    for (int i = 0; i < count; ++i) {
        BookRecord r{entry(siteId, Operation::Read), {}, {}};
        r.entry.subject = QStringLiteral("k%1").arg(i);
        writer.submit(std::move(r));
    }
    return app.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--make-fixture")) {
        return makeFixture(args[1]);
    }
    if (args.size() == 4 && args[0] == QLatin1String("--team-queue")) {
        return queueForTeam(app, args[1], args[2].toLongLong(), args[3].toInt());
    }
    bool countOk = false;
    const int count = args.size() == 3 ? args[2].toInt(&countOk) : 0;
    if (!countOk || count <= 0) {
        return failed(QStringLiteral("usage: ppkop-book-child BOOK SITE COUNT | --make-fixture BOOK"));
    }
    BookWriter writer;
    if (const BookError e = writer.open(args[0])) {
        return failed(e.text);
    }
    const std::optional<SiteCard> site = writer.call([&](SiteBook& book) { return book.site(args[1]); });
    if (!site) {
        return failed(QStringLiteral("no site ") + args[1]);
    }

    // Realistic records: an image written over the one read, a few options changed, now and then the
    // configuration stored and the key holders' list with it. A few are kept in hand at a time, so the
    // writer is never idle and the first seqs are printed at once, however many are asked for.
    UserTable users;
    clearUserTable(users);
    int submitted = 0;
    auto submitNext = [&] {
        if (submitted == count) {
            return;
        }
        const int i = submitted++;
        BookRecord r{entry(site->id, Operation::Write), {}, {}};
        ImageBytes after = fixture::Factory;
        after[static_cast<std::size_t>(i % 7)] ^= static_cast<std::uint8_t>(1u << (i % 3));
        after[static_cast<std::size_t>((i + 3) % 7)] ^= 0x10;
        r.entry.before = fixture::Factory;
        r.entry.after = after;
        if (i % 5 == 0) {
            r.snapshot = SnapshotDraft{SnapshotSource::PanelWrite, QStringLiteral("запись %1").arg(i)};
        }
        if (i % 7 == 0) {
            users[static_cast<std::size_t>(1 + i % 24)].ArmKey = 1;
            r.keyHolders = users;
        }
        writer.submit(std::move(r));
    };

    int answered = 0;
    int exitCode = 0;
    QObject::connect(&writer, &BookWriter::stored, &app, [&](quint64, const JournalEntry& e, qint64) {
        std::printf("%lld\n", static_cast<long long>(e.seq));
        if (std::fflush(stdout) != 0) {
            exitCode = 2;
        }
        if (++answered == count) {
            app.exit(exitCode);
        }
        submitNext();
    });
    QObject::connect(&writer, &BookWriter::notStored, &app,
                     [&](quint64, const JournalEntry&, const BookError& error) {
                         std::fprintf(stderr, "ppkop-book-child: not stored (%d): %s\n", int(error.kind),
                                      qPrintable(error.text));
                         exitCode = 1;
                         if (++answered == count) {
                             app.exit(exitCode);
                         }
                         submitNext();
                     });
    // A team book keeps a record in its outbox when the server does not take it: not stored either.
    QObject::connect(&writer, &BookWriter::queued, &app, [&](quint64, const JournalEntry&, qint64 waiting) {
        std::fprintf(stderr, "ppkop-book-child: queued in the outbox (%lld waiting): %s\n",
                     static_cast<long long>(waiting), qPrintable(writer.teamState().reason));
        exitCode = 1;
        if (++answered == count) {
            app.exit(exitCode);
        }
        submitNext();
    });
    for (int i = 0; i < 16; ++i) {
        submitNext();
    }
    return app.exec();
}
