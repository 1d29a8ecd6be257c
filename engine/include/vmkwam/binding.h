// C++ form of the engine binding used by the application's book and topic
// classes. The fields structs take the place of the classes' process-wide
// result fields. Strings in are UTF-8 (converted to the session code page
// inside; file names and the table pattern are used as they are); strings out
// are UTF-8 encodings of 8-bit text in which each byte b stands for U+00bb.
#ifndef VMKWAM_BINDING_H
#define VMKWAM_BINDING_H

#include <cstdint>
#include <optional>
#include <string>

#include "vmkwam/vmkwam.h"

namespace vmkwam {

struct BookFields {
  int stoken = 0, booktoken = 0, searchtoken = 0;
  std::optional<std::string> jLanguage, jVersion, jTitle, jStitle, jCopyright,
                             jSecurity, jDate, jAuthor, jDocnum, jBuildDate;
};
struct TopicFields {
  std::string BookLine, TableLine, jMask;
  // False: the line's host-byte form is not worked out and TableLine is
  // left empty (a reader outside a table has no use for it).
  bool tableLineWanted = true;
};

VRK_EXPORT short   Wrap_Vrk_Sopen(BookFields&, short cacheKB, short codePage, const std::string& tableSpec, short value, int ignored);
VRK_EXPORT short   Wrap_Vrk_Bopen(BookFields&, int session, const std::string& file, int ignored);
VRK_EXPORT int64_t Wrap_Vrk_Binfo(BookFields&, int book);
VRK_EXPORT short   Wrap_Vrk_Close(BookFields&, int book);
VRK_EXPORT int     Wrap_Vrk_Sclose(BookFields&, int session);
VRK_EXPORT short   Wrap_Vrk_Qrytopic(BookFields&, int book);
VRK_EXPORT int64_t Wrap_Vrk_Qryline(BookFields&, int book);
VRK_EXPORT short   Wrap_Vrk_Reflink(BookFields&, int session, int book, const std::string& reference);
VRK_EXPORT short   Wrap_Vrk_Loctopic(TopicFields&, int book, short topic);
VRK_EXPORT short   Wrap_Vrk_Xout_Getln(TopicFields&, int book, int search, short wordLimit);
VRK_EXPORT int     Wrap_Vrk_Settpcid(TopicFields&, int book, const std::string& id);

// Searches. Wrap_Vrk_Search returns the number of hit topics (0 for none),
// -1 for an empty request, a request of delimiters only or a session whose
// query symbols cannot be set, and a negative code for an error. A new
// search handle replaces `search` in searchtoken and releases it.
VRK_EXPORT int     Wrap_Vrk_Search(BookFields&, int session, int book, const std::string& request,
                                   char16_t queryOption, char16_t focus, short resultType, int search);
VRK_EXPORT int     Wrap_Vrk_Nxtht(BookFields&, int book, int search, short first);
VRK_EXPORT int     Wrap_Vrk_Nxthl(BookFields&, int book, int search, short thisTopicOnly);
VRK_EXPORT short   Wrap_Vrk_Htmsk(TopicFields&, int book, int search);

}  // namespace vmkwam

#endif
