/*
 * Reorders the header topic of a book so that its profile lines come first, the document number
 * line next and the other lines last. endProfile sorts the lines into groups in one pass, adds a
 * build level or document number line where none was found, and joins the groups again. Within
 * each group the lines keep their order.
 */
#include "profile.h"

#include <string_view>

namespace lumeleaf::bookwriter {
namespace {

constexpr std::u16string_view kDocnum = u"CDOCNUM=";

}  // namespace

bool isProfileLine(const std::u16string& text) {
  static constexpr std::u16string_view kKeys[] = {u"CLANGUAGE=", u"CVERSION=",   u"CBLDVERS=",  u"CREFLOW=",
                                                  u"CTITLE=",    u"CSTITLE=",    u"CCOPYRIGHT=", u"CSECURITY=",
                                                  u"CDATE=",     u"CAUTHOR="};
  for (std::u16string_view key : kKeys)
    if (text.starts_with(key)) return true;
  return false;
}

void endProfile(BookDescription& book) {
  std::vector<BookLine> profile, records, after;
  std::optional<BookLine> docnum;
  for (BookLine& line : book.header) {
    // Tested first, so that after the first document number line even profile lines and a second
    // "CDOCNUM=" stay behind it.
    if (docnum) {
      after.push_back(std::move(line));
    } else if (line.text.starts_with(kDocnum)) {
      docnum = std::move(line);
    } else if (isProfileLine(line.text)) {
      profile.push_back(std::move(line));
    } else {
      records.push_back(std::move(line));
    }
  }
  bool versioned = false;
  // Looks at the profile group alone: a version line behind the document number does not count.
  for (const BookLine& line : profile)
    versioned = versioned || line.text.starts_with(u"CVERSION=") || line.text.starts_with(u"CBLDVERS=");
  if (!versioned) profile.push_back(BookLine::fromText(std::string("CBLDVERS=") + kWriterLevel));
  if (!docnum) docnum = BookLine::fromText("CDOCNUM=");
  std::vector<BookLine> header = std::move(profile);
  header.push_back(std::move(*docnum));
  for (auto* part : {&records, &after})
    for (BookLine& line : *part) header.push_back(std::move(line));
  book.header = std::move(header);
}

}  // namespace lumeleaf::bookwriter
