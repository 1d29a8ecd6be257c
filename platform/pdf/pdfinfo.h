// Reads one entry of a PDF file's document information dictionary (Title,
// Subject, ModDate ...). A damaged file or one that needs a password is a
// failure the caller can tell apart from an entry the file does not hold.
#pragma once

#include <string>

namespace llpdf {

enum class InfoStatus {
  Found,       // value holds the entry's text
  Missing,     // the document has no such entry
  Unreadable,  // no file, not a PDF, or damaged beyond repair
  Locked,      // needs a password (an empty user password is tried)
};

struct InfoEntry {
  InfoStatus status = InfoStatus::Unreadable;
  std::string value;  // UTF-8; text strings in UTF-16 are converted
};

// key is the entry name as the PDF standard spells it, without the slash.
InfoEntry readInfoEntry(const std::string& path, const std::string& key);

}  // namespace llpdf
