// The profile of a book: the key lines at the top of the header topic that
// the engine reads when a book is opened. Its read stops at the document
// number line, and what follows it (the contents, index and revision
// records) is left for the topic reader; without that line the records
// are swallowed by the profile and the contents are never found.
#pragma once

#include "bookwriter.h"

namespace lumeleaf::bookwriter {

// The build level stamped on a book whose description names none. The
// reader shows books of levels below "1.3.1" (and books without a level) as
// old books, whose pages are preformatted throughout.
inline constexpr const char* kWriterLevel = "2.1.0";

// True for a line the engine keeps as a profile value ("CTITLE=...").
bool isProfileLine(const std::u16string& text);

// Puts the header topic in the order the engine needs: the profile lines
// (with "CBLDVERS=" and the writer's level when no version line is among
// them), then a "CDOCNUM=" line (the description's own, or an empty one),
// then the other lines. Profile lines after an existing document number
// line stay where they are, since the engine ignores them there.
void endProfile(BookDescription& book);

}  // namespace lumeleaf::bookwriter
