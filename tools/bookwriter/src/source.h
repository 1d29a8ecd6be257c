// The text description that llbookw reads (UTF-8, one book line per line):
//
//   # comment                      (only in column 1)
//   .format 2                      1 or 2
//   .codepage 1                    1, 351 or 500
//   .language US                   header topic's first line "LANGUS"
//   .date 12/13/26                 build date MM/DD/YY
//   .time 09:30:00                 build time HH:MM:SS
//   .topic ID LEVEL Title text     new topic: lines "SHID" and "ST Title text";
//                                  LEVEL is its contents level, or "-"
//   .contents ID Title text        a contents topic here: "CCONTENTS=ID" in
//                                  the header topic and one "CTOCE n level id
//                                  title" line per topic that has a level
//   .ref NAME                      a reference line "SRNAME"
//   .picture NAME FILE [W H]       a picture of the book's picture directory:
//                                  FILE (relative to this file) is a .mmr
//                                  bi-level picture or a .png/.gif web image
//                                  (W and H: its size, "120" or "50%");
//                                  topics show it through "CSELECT ... PICNAME"
//   ..text                         a book line that starts with "."
//   anything else                  the book line as it is: text lines start
//                                  with a blank, other lines are control or
//                                  prefix lines; an empty line is an empty line
//
// Lines before the first .topic or .contents belong to the header topic.
// The profile lines among them come first and end with a "CDOCNUM=" line
// (added when the description has none), so that the control records
// after it are found (see profile.h). A paragraph of text lines after an
// empty line starts with "CZ FLOW P" (see flow.h); the first one of a topic
// starts so when the description says "CZ FLOW P" before it.
#pragma once

#include "bookwriter.h"

#include <istream>
#include <string>

namespace lumeleaf::bookwriter {

// Throws BookError with the line number on a bad directive.
// Picture files are found relative to baseDir.
BookDescription parseSource(std::istream& in, const std::string& baseDir = ".");
BookDescription parseSourceFile(const std::string& path);

// A generated book of `topics` topics with about `linesPerTopic` lines each,
// the same for the same seed: a contents topic, headings, references and
// pseudo-words. Used by the build's large sample and by benchmarks.
BookDescription generateSampleBook(int topics, int linesPerTopic, uint32_t seed);

}  // namespace lumeleaf::bookwriter
