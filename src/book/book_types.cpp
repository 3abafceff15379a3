/*
 * Turns the book's enums, seals and panel addresses into text and back, and settles which bytes of
 * a panel image count for a firmware variant. Each enum has one table, read in one direction by
 * keyOf and in the other by valueOf, so that a stored key and its value cannot drift apart.
 * Display names come from the texts instead and have no way back. The readers of typed or stored
 * text answer with an empty optional when they cannot accept it. Nothing here keeps state between
 * calls.
 */
#include "book/book_types.h"

#include "book/book_texts.h"
#include "config/config_description.h"
#include "link/network_address.h"
#include "link/port_map.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <utility>

namespace ppkop::book {

namespace {

// Walks the table and takes the first match. A value without a row gives a null string rather than
// an error, so a new enumerator needs its row before anything stores it.
template <typename E, std::size_t N>
QString keyOf(const std::array<std::pair<E, const char*>, N>& table, E value) {
    for (const auto& [v, key] : table) {
        if (v == value) {
            return QString::fromLatin1(key);
        }
    }
    return {};
}

// The comparison is exact and case-sensitive: "file-load" is found, "File-Load" is not. An unknown
// key gives nullopt, which a caller can tell from the first enumerator.
template <typename E, std::size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, const char*>, N>& table, const QString& key) {
    for (const auto& [v, k] : table) {
        if (key == QLatin1String(k)) {
            return v;
        }
    }
    return std::nullopt;
}

// The keys are stored in books and digested into their chains: never change one.
constexpr std::array<std::pair<Operation, const char*>, 16> OperationKeys{{
    {Operation::Read, "read"},
    {Operation::Write, "write"},
    {Operation::Verify, "verify"},
    {Operation::FileLoad, "file-load"},
    {Operation::FileSave, "file-save"},
    {Operation::Defaults, "defaults"},
    {Operation::KeyEnrol, "key-enrol"},
    {Operation::KeyErase, "key-erase"},
    {Operation::UsersExported, "users-export"},
    {Operation::Stored, "store"},
    {Operation::Pinned, "pin"},
    {Operation::SiteAdded, "site-add"},
    {Operation::CardEdited, "site-edit"},
    {Operation::BookUpgraded, "book-upgrade"},
    {Operation::OutsideChange, "outside-change"},
    {Operation::PanelCheck, "panel-check"},
}};
// The count in the type goes with the rows: a row too many does not compile, while a count too
// high leaves a zeroed pair with a null key at the end.
constexpr std::array<std::pair<Result, const char*>, 5> ResultKeys{{
    {Result::Done, "done"},
    {Result::Refused, "refused"},
    {Result::NoAnswer, "no-answer"},
    {Result::Cancelled, "cancelled"},
    {Result::Error, "error"},
}};
constexpr std::array<std::pair<Program, const char*>, 2> ProgramKeys{{
    {Program::Window, "window"},
    {Program::CommandLine, "cli"},
}};
// Some keys, "read" and "file-load" among them, also stand in the operations' table, so a key has
// a meaning only together with its enum.
constexpr std::array<std::pair<SnapshotSource, const char*>, 5> SourceKeys{{
    {SnapshotSource::PanelRead, "read"},
    {SnapshotSource::PanelWrite, "write"},
    {SnapshotSource::FileLoad, "file-load"},
    {SnapshotSource::FileSave, "file-save"},
    {SnapshotSource::ByHand, "by-hand"},
}};

} // namespace

QString operationKey(Operation op) {
    return keyOf(OperationKeys, op);
}
std::optional<Operation> operationFromKey(const QString& key) {
    return valueOf(OperationKeys, key);
}
QString resultKey(Result r) {
    return keyOf(ResultKeys, r);
}
std::optional<Result> resultFromKey(const QString& key) {
    return valueOf(ResultKeys, key);
}
QString programKey(Program p) {
    return keyOf(ProgramKeys, p);
}
std::optional<Program> programFromKey(const QString& key) {
    return valueOf(ProgramKeys, key);
}
QString sourceKey(SnapshotSource s) {
    return keyOf(SourceKeys, s);
}
std::optional<SnapshotSource> sourceFromKey(const QString& key) {
    return valueOf(SourceKeys, key);
}

QString operationName(Operation op) {
    // There is no default branch, so a compiler that checks switches over enums can point out an
    // enumerator added without a name. The empty return below the switch serves only values
    // outside the enum.
    switch (op) {
    case Operation::Read:
        return texts::OpRead;
    case Operation::Write:
        return texts::OpWrite;
    case Operation::Verify:
        return texts::OpVerify;
    case Operation::FileLoad:
        return texts::OpFileLoad;
    case Operation::FileSave:
        return texts::OpFileSave;
    case Operation::Defaults:
        return texts::OpDefaults;
    case Operation::KeyEnrol:
        return texts::OpKeyEnrol;
    case Operation::KeyErase:
        return texts::OpKeyErase;
    case Operation::UsersExported:
        return texts::OpUsersExported;
    case Operation::Stored:
        return texts::OpStored;
    case Operation::Pinned:
        return texts::OpPinned;
    case Operation::SiteAdded:
        return texts::OpSiteAdded;
    case Operation::CardEdited:
        return texts::OpCardEdited;
    case Operation::BookUpgraded:
        return texts::OpBookUpgraded;
    case Operation::OutsideChange:
        return texts::OpOutsideChange;
    case Operation::PanelCheck:
        return texts::OpPanelCheck;
    }
    return {};
}

QString resultName(Result r) {
    switch (r) {
    case Result::Done:
        return texts::ResultDone;
    case Result::Refused:
        return texts::ResultRefused;
    case Result::NoAnswer:
        return texts::ResultNoAnswer;
    case Result::Cancelled:
        return texts::ResultCancelled;
    case Result::Error:
        return texts::ResultError;
    }
    return {};
}

QString programName(Program p) {
    // Unlike the other names, this one is never left to an empty fallback: whatever is not Window
    // reads as the command line.
    return p == Program::Window ? texts::ProgramWindow : texts::ProgramCommandLine;
}

QString sourceName(SnapshotSource s) {
    switch (s) {
    case SnapshotSource::PanelRead:
        return texts::SourcePanelRead;
    case SnapshotSource::PanelWrite:
        return texts::SourcePanelWrite;
    case SnapshotSource::FileLoad:
        return texts::SourceFileLoad;
    case SnapshotSource::FileSave:
        return texts::SourceFileSave;
    case SnapshotSource::ByHand:
        return texts::SourceByHand;
    }
    return {};
}

// Only variant 0 has its last byte replaced; any other value, the -1 of an unknown variant
// included, returns the image as it came. Applying it twice changes nothing more.
ImageBytes panelBytes(const ImageBytes& image, int variant) {
    ImageBytes out = image;
    if (variant == 0) {
        out[ImageSize - 1] = factoryImage()[ImageSize - 1];
    }
    return out;
}

// Images that differ in their last byte alone are equal for variant 0 and different for any other
// variant, -1 included. The images need not go through panelBytes first.
bool panelImagesDiffer(const ImageBytes& a, const ImageBytes& b, int variant) {
    // Variant 0 exchanges the first six bytes only.
    const auto l = static_cast<std::ptrdiff_t>(variant == 0 ? ImageSize - 1 : ImageSize);
    return !std::equal(a.begin(), a.begin() + l, b.begin());
}

// Number 17 with code 3F9AC27B11D0 gives "17:3F9A-C27B-11D0", which parseSeal reads back. The
// three groups go in with a single arg call after the number has taken its place.
QString Seal::text() const {
    return QStringLiteral("%1:%2-%3-%4").arg(seq).arg(code.mid(0, 4), code.mid(4, 4), code.mid(8, 4));
}

std::optional<Seal> parseSeal(const QString& text) {
    // "17:3F9A-C27B-11D0", spaces or dashes anywhere in the code, either case.
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,18})\\s*[:№#]\\s*([0-9A-Fa-f\\s-]+)$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    QString code = m.captured(2);
    code.remove(QLatin1Char(' ')).remove(QLatin1Char('-')).remove(QLatin1Char('\t'));
    // Counted after the separators are gone, so grouping does not matter: "17:3f9a c27b 11d0"
    // leaves twelve characters and passes, "17:3F9A-C27B" leaves eight and is refused.
    if (code.size() != 12) {
        return std::nullopt;
    }
    Seal seal;
    // Cannot overflow: the pattern admits at most 18 digits, and a qint64 holds any number of that
    // length.
    seal.seq = m.captured(1).toLongLong();
    seal.code = code.toUpper();
    // Entries count from 1 and a zero number marks a null seal, so "0:" before a well-formed code
    // is refused too.
    if (seal.seq <= 0) {
        return std::nullopt;
    }
    return seal;
}

std::optional<QString> panelAddressFrom(const QString& text, QString* error) {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        // An engaged optional holding an empty string: no address is a valid answer, unlike the
        // nullopt of a bad one, and *error is left alone.
        return QString();
    }
    // A number, with or without "COM", is read as a COM port; everything else as a network address,
    // whose parser names what is wrong with it (a missing scheme too).
    static const QRegularExpression comLike(QStringLiteral("^(?:COM.*|[0-9]+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (!isNetworkPortName(t) && comLike.match(t).hasMatch()) {
        const std::optional<int> number = PortMap::parsePortName(t, error);
        // The name is built anew from the parsed number, so different spellings of one port are
        // stored alike.
        return number ? std::optional(PortMap::portName(*number)) : std::nullopt;
    }
    const std::optional<NetworkAddress> address = parseNetworkAddress(t, error);
    return address ? std::optional(address->text()) : std::nullopt;
}

} // namespace ppkop::book
