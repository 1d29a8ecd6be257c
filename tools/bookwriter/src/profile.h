// The profile of a book: the key lines at the top of the header topic that
// the engine reads when a book is opened. Its read stops at the document
// number line, and what follows it (the contents, index and revision
// records) is left for the topic reader; without that line the records
// are swallowed by the profile and the contents are never found.
#pragma once

#include "bookwriter.h"

namespace lumeleaf::bookwriter {

// True for a line the engine keeps as a profile value ("CTITLE=...").
bool isProfileLine(const std::u16string& text);

// Puts the header topic in the order the engine needs: the profile lines,
// then a "CDOCNUM=" line (the description's own, or an empty one), then the
// other lines. Profile lines after an existing document number line stay
// where they are, since the engine ignores them there.
void endProfile(BookDescription& book);

}  // namespace lumeleaf::bookwriter
