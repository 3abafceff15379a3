#pragma once

#include "book/book_types.h"

#include <QDateTime>
#include <QString>
#include <functional>

class QPagedPaintDevice;

namespace ppkop::book {

// The journal on paper, in the configuration sheet's style: the site's card and the chain's verdict with
// its latest seal at the top, then every entry from the first, with what it changed.
struct JournalSheet {
    SiteCard card;
    ChainCheck chain;
    QDateTime madeAt;
    QString version;
};

// Walks the journal from its first entry, calling `visit` with each (as SiteBook::forEachEntry does).
using JournalWalk = std::function<BookError(const std::function<bool(const JournalEntry&)>& visit)>;

// The chain's verdict in the installer's words: intact with its seal, or where and why it breaks.
QString chainVerdict(const ChainCheck& chain);

// Lays the journal out on the device's pages and paints it; the journal is walked twice (to count the
// pages, then to paint them), never held whole. Returns the number of pages painted, 0 when the device
// cannot be painted on, the walk failed (*error says why) or the painting could not be finished.
int paintJournalSheet(QPagedPaintDevice& device, const JournalSheet& sheet, const JournalWalk& walk,
                      BookError* error = nullptr);

} // namespace ppkop::book
