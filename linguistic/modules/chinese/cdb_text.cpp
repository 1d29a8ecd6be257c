// Checking a text for unknown words and segmenting a string: both choose
// the cheapest path through the lattice of each piece of the text.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "cdb_lattice.h"

namespace yvd::cdb {

// Runs a text through the dictionary held in the shared state: cutUnits breaks it into pieces of
// units and bestPath picks one path through each. YvdCdbCheckText lists the words that
// unknownPiece reports as linked records, while YvdCdbSegment fills parallel arrays through
// addSegment, one entry per word. Both results point into the shared state, so the next call of
// the same function overwrites them. Both need an open dictionary and read the text up to its
// first zero byte.
int YvdCdbCheckText(const uint8_t* text, uint32_t options, CdbCheckResult** result) {
  CdbState& st = cdbState();
  if (!st.open) return kCdbNotOpen;
  if (!text || !result) return kCdbMissingArgument;
  st.lastOptions = options;
  try {
    const CdbDictionary& d = st.dict;
    std::vector<std::vector<Unit>> pieces;
    const bool over = cutUnits(d, text, uint32_t(std::strlen(reinterpret_cast<const char*>(text))), options, true,
                               kMaxUnits, pieces);
    st.checkRecords.clear();
    std::vector<PathPiece> path;
    for (const auto& units : pieces) {
      bestPath(d, text, units, options, true, path);
      for (const PathPiece& p : path)
        if (unknownPiece(d, units, p))
          st.checkRecords.push_back({text + units[p.from].offset, units[p.from].length, nullptr});
    }
    // Linked only after the last push_back, since a growing vector moves its records.
    for (size_t i = 0; i + 1 < st.checkRecords.size(); ++i) st.checkRecords[i].next = &st.checkRecords[i + 1];
    st.checkResult = {uint32_t(st.checkRecords.size()), st.checkRecords.empty() ? nullptr : st.checkRecords.data()};
    *result = &st.checkResult;
    if (over) return kCdbTooLong;
    return st.checkRecords.empty() ? kCdbAllKnown : kCdbUnknownFound;
  } catch (const std::bad_alloc&) {
    return kCdbNoMemory;
  }
}

namespace {

void addSegment(CdbState& st, const CdbDictionary& d, uint32_t offset, const Edge& e) {
  st.segStarts.push_back(offset);
  WordRecord r;
  const bool word = e.word >= 0 && decodeWord(d, uint32_t(e.word), r);
  st.segPos.push_back(word ? d.wordType[size_t(e.word)] : 18);
  st.segKinds.push_back(word ? r.kind : e.type == 0 ? 0 : 1);
  const bool tags = word && (d.flags & kFlagExtraBlock);
  // Each segment writes a count, even without classes: classes 70 and 18 give 2, 70, 18, and none
  // gives 0. Readers step through the list by these counts.
  st.segTags.push_back(tags ? r.extraLength : 0);
  if (tags)
    for (uint32_t i = 0; i < r.extraLength; ++i) st.segTags.push_back(r.extra[i]);
}

}  // namespace

int YvdCdbSegment(const uint8_t* text, uint32_t options, CdbSegmentResult* result) {
  // Cleared before the checks, so a failed call leaves no pointers from an earlier one.
  if (!result) return kCdbMissingArgument;
  *result = CdbSegmentResult{};
  CdbState& st = cdbState();
  if (!st.open) return kCdbNotOpen;
  if (!text) return kCdbMissingArgument;
  st.lastOptions = options;
  try {
    const CdbDictionary& d = st.dict;
    std::vector<std::vector<Unit>> pieces;
    cutUnits(d, text, uint32_t(std::strlen(reinterpret_cast<const char*>(text))), options, false, SIZE_MAX, pieces);
    st.segStarts.clear();
    st.segPos.clear();
    st.segTags.clear();
    st.segKinds.clear();
    std::vector<PathPiece> path;
    for (const auto& units : pieces) {
      // A long piece is segmented in windows of fewer than 512 units rather
      // than refused; a window's last word starts the next one, so no word
      // is cut where a window ends.
      for (size_t from = 0; from < units.size();) {
        const size_t to = std::min(units.size(), from + kMaxUnits - 1);
        const std::vector<Unit> window(units.begin() + long(from), units.begin() + long(to));
        bestPath(d, text, window, options, false, path);
        // The window's end may have cut the last word, so it is left to the next window. A lone
        // word is kept, or the next window would start at the same unit again.
        if (to < units.size() && path.size() > 1) path.pop_back();
        for (const PathPiece& p : path) addSegment(st, d, window[p.from].offset, p.edge);
        // Path positions count from the window's start: a last kept word at 507 of length 2 moves
        // the next window on by 509 units.
        from += path.empty() ? window.size() : path.back().from + path.back().edge.length;
      }
    }
    result->count = uint32_t(st.segStarts.size());
    result->starts = st.segStarts.data();
    if (options & kSegPartOfSpeech) result->partOfSpeech = st.segPos.data();
    if ((options & kSegTags) && (d.flags & kFlagExtraBlock)) result->tags = st.segTags.data();
    if (options & kSegKinds) result->kinds = st.segKinds.data();
    return kCdbOk;
  } catch (const std::bad_alloc&) {
    return kCdbNoMemory;
  }
}

}  // namespace yvd::cdb
