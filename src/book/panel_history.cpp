/*
 * Finds the newest panel image a site's records hold and turns a mismatch with a fresh report into
 * an extra entry. lastPanelImage() tries panelImageOf() on entries from newest to oldest and stops
 * at the first image; outsideChange() takes such an image as `last`. Nothing is stored here:
 * outsideChange() may edit the caller's record and hands back the new entry.
 */
#include "book/panel_history.h"

#include "book/journal_chain.h"

namespace ppkop::book {

std::optional<PanelImage> panelImageOf(const JournalEntry& e) {
    if (!e.after) {
        return std::nullopt;
    }
    switch (e.operation) {
    case Operation::Read:
    case Operation::Write:
        // Without a Done result the after-image is no proof of what the panel holds, so the search
        // moves on to older entries.
        if (e.result != Result::Done) {
            return std::nullopt;
        }
        break;
    case Operation::OutsideChange:
        break;
    default:
        return std::nullopt;
    }
    // A negative variant counts as 1: -1 becomes 1, while 0 stays 0.
    return PanelImage{*e.after, e.variant < 0 ? 1 : e.variant};
}

std::optional<PanelImage> lastPanelImage(SiteBook& journal, qint64 siteId,
                                         const std::vector<JournalEntry>& waiting, BookError* error) {
    for (auto e = waiting.rbegin(); e != waiting.rend(); ++e) {
        if (const std::optional<PanelImage> found = panelImageOf(*e)) {
            return found;
        }
    }
    // Newest first, a page at a time: the last read or write is normally among the last few entries.
    constexpr int Page = 50;
    qint64 before = 0;
    for (;;) {
        BookError e;
        const std::vector<JournalEntry> page = journal.journalPage(siteId, before, Page, &e);
        if (e) {
            if (error) {
                *error = e;
            }
            return std::nullopt;
        }
        for (const JournalEntry& entry : page) {
            if (const std::optional<PanelImage> found = panelImageOf(entry)) {
                return found;
            }
        }
        // The size test comes first, so back() is never called on an empty page. A full page
        // ending at seq 51 continues with before = 51; a page of 20 ends the search.
        if (page.size() < static_cast<std::size_t>(Page) || page.back().seq <= 1) {
            return std::nullopt;
        }
        before = page.back().seq;
    }
}

std::optional<BookRecord> outsideChange(BookRecord& record, const std::optional<PanelImage>& last) {
    JournalEntry& e = record.entry;
    std::optional<ImageBytes> report;
    if (e.operation == Operation::Read) {
        // This stays in the caller's record even when no outside change is returned.
        if (!e.before && last) {
            e.before = last->image;
        }
        report = e.after;
    } else if (e.operation == Operation::Write) {
        // A write's after-image differs by its own doing, so only its before can reveal an outside
        // change.
        report = e.before;
    }
    if (!report || !last) {
        return std::nullopt;
    }
    // A panel of variant 0 holds no byte 6: only what both images hold of the panel is compared.
    const int variant = e.variant == 0 || last->variant == 0 ? 0 : 1;
    if (!panelImagesDiffer(last->image, *report, variant)) {
        return std::nullopt;
    }
    BookRecord out;
    out.entry = e; // the same time, person, program, port and device
    out.entry.operation = Operation::OutsideChange;
    out.entry.result = Result::Done;
    out.entry.reason.clear();
    out.entry.subject.clear();
    out.entry.uid.clear();
    // The number and digests belong to the copied entry, not to this one.
    out.entry.seq = 0;
    out.entry.prevDigest.clear();
    out.entry.digest.clear();
    out.entry.before = last->image;
    out.entry.after = *report;
    out.entry.changes = optionChanges(last->image, *report, variant);
    return out;
}

} // namespace ppkop::book
