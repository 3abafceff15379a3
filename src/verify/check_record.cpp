/*
 * Turns the result of one site's check into a journal entry and finds the run's id again in a
 * stored entry. checkRecord puts the id into the subject text and runIdOf looks for it only at the
 * end of that subject, so the subject text must end with the id.
 */
#include "verify/check_record.h"

#include "verify/verify_texts.h"

#include <QRegularExpression>
#include <QUuid>

namespace ppkop::verify {

QString newRunId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

book::BookRecord checkRecord(const VerifyTarget& target, const VerifyResult& result, const QString& runId,
                             book::Program program) {
    book::BookRecord record;
    book::JournalEntry& e = record.entry;
    e = book::newEntry(program, book::Operation::PanelCheck);
    e.siteId = target.siteId;
    e.subject = texts::VerifySubject.arg(verdictName(result.verdict), expectationName(target.expectation), runId);
    // As a read's entry: a COM number's name and its device; a network address as the device alone (the
    // site's last port stays as it was).
    const QString address = target.panelAddress.trimmed();
    if (address.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        e.port = address.toUpper();
        e.device = result.device;
    } else {
        // An address that could not be resolved has no device in the result; the address as
        // entered is recorded instead.
        e.device = result.device.isEmpty() ? address : result.device;
    }
    if (target.expectation != Expectation::None) {
        e.before = target.expected;
    }
    e.after = result.panelImage;
    // -1 stands for no report, as 0 is a variant of its own.
    e.variant = result.panelImage ? result.panelVariant : -1;
    e.changes = result.changes;
    switch (result.verdict) {
    case Verdict::Matches:
    case Verdict::Differs:
    case Verdict::NothingToCompare:
        // Done says that the check ran to its end, not that the panel agreed: a difference shows
        // in the subject's verdict and in the changes.
        e.result = book::Result::Done;
        break;
    case Verdict::Unreachable:
        e.result = book::Result::NoAnswer;
        e.reason = result.reason;
        break;
    case Verdict::NoAddress:
        e.result = book::Result::Error;
        e.reason = texts::VerifyNoAddressReason;
        break;
    case Verdict::Skipped:
        e.result = book::Result::Error;
        e.reason = result.reason;
        break;
    }
    return record;
}

QString runIdOf(const book::JournalEntry& entry) {
    if (entry.operation != book::Operation::PanelCheck) {
        return {};
    }
    // Lower-case hex only, as QUuid writes it; the pattern is built once and shared by later
    // calls.
    static const QRegularExpression id(
        QStringLiteral("([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})$"));
    const QRegularExpressionMatch m = id.match(entry.subject);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace ppkop::verify
