#pragma once

#include "book/site_book.h"
#include "verify/site_verifier.h"

#include <vector>

// What a site's panel is expected to hold, taken from its book: the site's pinned "as installed"
// configuration, else the last panel image its journal (or its records still waiting in a team book's
// outbox) recorded, else nothing.
namespace ppkop::verify {

// `waiting`: the site's records in a team book's outbox, oldest first (none for a book file). A journal
// that cannot be read gives *error.
VerifyTarget targetOf(book::SiteBook& book, const book::SiteCard& site,
                      const std::vector<book::JournalEntry>& waiting = {}, book::BookError* error = nullptr);

} // namespace ppkop::verify
