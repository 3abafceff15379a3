#pragma once

#include "book/site_book.h"
#include "verify/site_verifier.h"

#include <QString>
#include <optional>

// A site's check as its journal keeps it: one «Проверка прибора» entry for each site of a run, whatever
// came of it, with the run's id in its subject so that a run's entries can be found again.
namespace ppkop::verify {

// A new run's id: a UUID without braces.
QString newRunId();

// The record of `result` (of `target`) in run `runId`: before the image expected (none when nothing was),
// after the panel's report (when one came) with its variant, changes the options that differ; a panel
// out of reach «нет ответа» with the link's verdict as the reason; a site without an address or skipped
// «ошибка» with why. The subject says the verdict, where the expectation came from and the run.
book::BookRecord checkRecord(const VerifyTarget& target, const VerifyResult& result, const QString& runId,
                             book::Program program);

// The run id in a check entry's subject; empty for any other entry.
QString runIdOf(const book::JournalEntry& entry);

} // namespace ppkop::verify
