/*
 * Turns one site card into the target a check compares with, trying the sources in order and
 * stopping at the first that has something. The card's id, name and address are copied first, so
 * they're filled in even when reading the book fails.
 */
#include "verify/verify_targets.h"

#include "book/panel_history.h"

namespace ppkop::verify {

VerifyTarget targetOf(book::SiteBook& book, const book::SiteCard& site,
                      const std::vector<book::JournalEntry>& waiting, book::BookError* error) {
    VerifyTarget t;
    t.siteId = site.id;
    t.name = site.name;
    t.panelAddress = site.panelAddress;
    book::BookError e;
    // The newest pin counts: snapshots come oldest first.
    const std::vector<book::Snapshot> stored = book.snapshots(site.id, &e);
    // A failed snapshot read skips the journal as well, so the target keeps Expectation::None.
    if (!e) {
        for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
            if (it->installed) {
                t.expectation = Expectation::Installed;
                t.expected = it->image;
                t.variant = it->variant;
                return t;
            }
        }
        if (const std::optional<book::PanelImage> last = book::lastPanelImage(book, site.id, waiting, &e)) {
            t.expectation = Expectation::LastPanelImage;
            t.expected = last->image;
            t.variant = last->variant;
        }
    }
    if (error) {
        *error = e;
    }
    // None here means either nothing recorded or a failed read; only *error tells them apart.
    return t;
}

} // namespace ppkop::verify
