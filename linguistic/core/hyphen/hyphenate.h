// Hyphenation of one word (request code 3): the break points of the
// dictionaries, user dictionaries and rewrite rules, the spelling at a
// break, and the choice of the break within a line's room.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NlpRequest;

namespace yvd {

struct YvdSession;

// Break mark kinds, weakest first.
enum class BreakMark : uint8_t { Soft = 0, Equals = 1, Comma = 2, Compound = 3, Hyphen = 4 };

// One break of the typed word: the typed letters before it, its mark, and
// the spelling change when the word is broken there (letters of the first
// part replaced at its end, letters of the second part replaced at its
// start).
struct WordBreak {
  int position = 0;
  BreakMark mark = BreakMark::Hyphen;
  bool ownHyphen = false;            // the hyphen of the word itself
  int dropBefore = 0, dropAfter = 0;
  std::vector<uint8_t> addBefore, addAfter;
  bool changes() const { return dropBefore || dropAfter || !addBefore.empty() || !addAfter.empty(); }
};

struct ChosenBreak {
  int position = 0;                  // letters on the first line, 0 none
  bool changed = false;
  std::vector<uint8_t> word;         // the word as written when broken there
};

// Chooses the best break at or before `limit` (letters before the break)
// with at least `minBefore` letters before it; with preferStrong a later
// break within `window` letters replaces an earlier one only when its mark
// is at least as strong.
ChosenBreak YvdWrdChooseBreak(const std::vector<uint8_t>& typed, const std::vector<WordBreak>& breaks, int limit,
                              int minBefore, bool preferStrong, int window);

// The word with every break marked: a plain break (and, unless keepKinds,
// every '+', ',' and '=' when `strongAsHyphen`) as a hyphen, the others as
// soft hyphens (or as found with keepKinds).
std::vector<uint8_t> YvdWrdMarkedWord(const std::vector<uint8_t>& typed, const std::vector<WordBreak>& breaks,
                                      bool keepKinds, bool strongAsHyphen);

// Request code 3.
uint16_t YvdWrdHyphenate(NlpRequest& rq, YvdSession& s);

}  // namespace yvd
