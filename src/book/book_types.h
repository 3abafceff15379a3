#pragma once

#include "config/image.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

// What the site book holds: sites, the configurations stored for them, their key holders and the journal
// of every operation on their panels and files. Plain values, the same whichever engine stores them.
namespace ppkop::book {

// The card of a site. `revision` grows with every saved change, so that a save over a card someone else
// changed meanwhile can be told from a save over the card one was shown.
struct SiteCard {
    qint64 id = 0;
    QString uid; // stays with the site whatever its name becomes; seeds its journal's chain
    QString name;
    QString address;
    QString customer;
    QString phone;
    QString notes;
    QString lastPort;     // "COM3"
    QString lastDevice;   // "/dev/ttyUSB0", "rfc2217://10.0.0.7:4001"
    int lastVariant = -1; // the panel's firmware variant last seen, -1 while none was
    QDateTime createdAt;
    QDateTime changedAt;
    qint64 revision = 0;
    // Where the panel is reached from the office: "COM3", "tcp://10.0.0.7:4001", "rfc2217://…"; empty
    // for none. Stored only as panelAddressFrom() gives it.
    QString panelAddress;
};

// A card's panel address as the installer typed it, read by the link's own parsers (a COM number, a
// network address) and given in the form the card stores: "COM3", "tcp://10.0.0.7:4001"; empty for
// none. On a bad address returns nothing and sets *error, the parser's words.
std::optional<QString> panelAddressFrom(const QString& text, QString* error = nullptr);

// Where a stored configuration came from.
enum class SnapshotSource { PanelRead, PanelWrite, FileLoad, FileSave, ByHand };

struct Snapshot {
    qint64 id = 0;
    qint64 siteId = 0;
    QDateTime takenAt;
    SnapshotSource source = SnapshotSource::ByHand;
    ImageBytes image{};
    int variant = 1;
    QString title;
    qint64 journalSeq = 0;  // the journal entry that stored it; 0 for none
    bool installed = false; // pinned "as installed": the configuration handed over to the customer
};

enum class Operation {
    Read,
    Write,
    Verify,
    FileLoad,
    FileSave,
    Defaults,
    KeyEnrol,
    KeyErase,
    UsersExported,
    Stored, // the editor's configuration stored by hand
    Pinned, // a stored configuration pinned as installed
    SiteAdded,
    CardEdited,
    BookUpgraded, // the book brought to a new schema: what was stored before it enters the chain here
    // The panel reported a configuration other than the one the site's journal last recorded for it:
    // changed by a jumper, another program or someone else since. Journalled just before the read or
    // write that found it, its before the journal's last image and its after the panel's report.
    OutsideChange,
    // A check of the panel against the site's record (ppkop-cli site verify, the window's check of
    // sites): its before what was expected, its after the panel's report, its changes the options that
    // differ, its subject the verdict, where the expectation came from and the run's id.
    PanelCheck,
};

enum class Program { Window, CommandLine };

enum class Result { Done, Refused, NoAnswer, Cancelled, Error };

// One option shown differently after the operation than before it.
struct OptionChange {
    QString page;
    QString option;
    QString before;
    QString after;

    bool operator==(const OptionChange&) const = default;
};

struct JournalEntry {
    qint64 siteId = 0;
    qint64 seq = 0; // 1, 2, … within the site
    QDateTime at;   // UTC
    QString osUser;
    QString host;
    Program program = Program::Window;
    Operation operation = Operation::Read;
    QString subject; // what the operation concerned: a file, "пользователь 3, ключ постановки", …
    QString port;
    QString device;
    Result result = Result::Done;
    QString reason; // why not done, in words
    std::optional<ImageBytes> before;
    std::optional<ImageBytes> after;
    int variant = -1;
    std::vector<OptionChange> changes;
    QString prevDigest; // hex, lower case; empty before the first entry
    QString digest;
    // Names the entry wherever it is stored: an entry made while the server could not be reached is
    // sent later, and a second sending of it (the answer to the first one lost) is recognised by it.
    // Not part of the chain.
    QString uid;
    // On a server's book: the role that stored the entry and when the server received it, as the server
    // recorded them (the installer's own word is osUser, host and at). Empty elsewhere; not in the chain.
    QString serverRole;
    QDateTime receivedAt;

    bool operator==(const JournalEntry&) const = default;
};

// The images of the panel's own operations (a read, a write, a change found outside the journal) and
// the configurations stored from them hold what the panel reported or took: all seven bytes with
// variant 1, six with variant 0, whose panel neither reports nor takes byte 6 (the transmission system).
// There byte 6 is the factory image's, never the panel's; the variant stored with the image says so.
ImageBytes panelBytes(const ImageBytes& image, int variant);
// Whether two images of the panel differ in what a panel of `variant` holds.
bool panelImagesDiffer(const ImageBytes& a, const ImageBytes& b, int variant);

// A configuration to store with an entry: the entry's after-image, under a title.
struct SnapshotDraft {
    SnapshotSource source = SnapshotSource::ByHand;
    QString title;
};

// A short, printable form of an entry's digest with its number and time: written on paper (the
// configuration sheet) it anchors the journal outside the book.
struct Seal {
    qint64 seq = 0;
    QString code; // the digest's first 12 hex digits, upper case
    QDateTime at;

    // "17:3F9A-C27B-11D0"
    QString text() const;
    bool isNull() const { return seq == 0; }
};
std::optional<Seal> parseSeal(const QString& text); // the time is not part of the text

// The result of checking a site's chain from its first entry.
struct ChainCheck {
    bool intact = true;
    qint64 entries = 0;
    qint64 brokenSeq = 0; // the first entry whose place in the chain does not hold
    QString why;          // what is wrong with it
    Seal latest;          // the last entry's seal (when intact, or before the break)
};

// Why the book could not do what was asked.
struct BookError {
    enum Kind {
        None,
        NotABook,     // a file that is not a site book (another program's database, any other file)
        Damaged,      // a site book that cannot be read as one
        NewerVersion, // written by a later version of the program
        CannotOpen,   // no access, no folder, …
        ReadOnly,     // the book may be read but not written
        Locked,       // another program held the book past the wait
        DiskFull,
        Conflict, // the card was changed by someone else meanwhile, or a name is taken
        NotFound,
        Unreachable, // the book's server cannot be reached (no answer, refused, gone, login refused)
        Failed,      // any other failure of the database
    };
    Kind kind = None;
    QString text; // the installer's words, the database's own message included where it helps

    explicit operator bool() const { return kind != None; }
};

// Stable keys of the values above, as they are stored and as --json prints them.
QString operationKey(Operation op);
std::optional<Operation> operationFromKey(const QString& key);
QString resultKey(Result r);
std::optional<Result> resultFromKey(const QString& key);
QString programKey(Program p);
std::optional<Program> programFromKey(const QString& key);
QString sourceKey(SnapshotSource s);
std::optional<SnapshotSource> sourceFromKey(const QString& key);

// The same in the installer's words.
QString operationName(Operation op);
QString resultName(Result r);
QString programName(Program p);
QString sourceName(SnapshotSource s);

} // namespace ppkop::book
