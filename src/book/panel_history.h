#pragma once

#include "book/site_book.h"

#include <optional>
#include <vector>

// What the site's journal knows of its panel's configuration, and the journal noticing that the panel
// holds another one: changed by a jumper, another program or someone else since the journal last saw it.
namespace ppkop::book {

// The panel's configuration as an entry recorded it: the panel's report or what it took.
struct PanelImage {
    ImageBytes image{};
    int variant = 1;
};

// What the entry says the panel held when it ended: a confirmed read's or write's after-image, or that
// of a change found outside the journal. Nothing for any other entry.
std::optional<PanelImage> panelImageOf(const JournalEntry& e);

// The site's last recorded panel image: the newest such entry of the records still waiting in a team
// book's outbox (`waiting`, oldest first), else of the journal. A journal that cannot be read knows
// none (*error says why).
std::optional<PanelImage> lastPanelImage(SiteBook& journal, qint64 siteId,
                                         const std::vector<JournalEntry>& waiting,
                                         BookError* error = nullptr);

// A read's or a write's record about to be stored, its images the panel's (a read's after its report, a
// write's before the image the panel reported before the write, none when it reported none). A read
// without a before gets the site's last recorded panel image as its before. When the panel's report
// differs from that image in what the panel holds, returns the entry to store just before the record's
// own: the change made outside the journal, from the last recorded image to the panel's report.
std::optional<BookRecord> outsideChange(BookRecord& record, const std::optional<PanelImage>& last);

} // namespace ppkop::book
