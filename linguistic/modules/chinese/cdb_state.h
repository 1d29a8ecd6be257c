// The open sub-dictionary as the module's operations see it: the data
// block (unscrambled copy) laid out in its sections, every offset checked
// at open, and the work areas shared by all calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cdb_module.h"

namespace yvd::cdb {

struct TailTable {
  const uint8_t* data = nullptr;
  uint32_t count = 0, size = 0;
};

struct RelationSet {
  std::vector<uint32_t> offsets;  // entry count + 1
  std::vector<uint32_t> words;    // index count
  bool present() const { return !offsets.empty(); }
};

struct LatinWord {
  const uint8_t* text;     // ASCII letters
  uint32_t length;
  const uint8_t* correction;  // null when the word is no known misspelling
  uint32_t correctionLength;
};

struct CdbDictionary {
  std::array<uint32_t, 128> h{};  // the header as 32-bit fields
  uint32_t codeSet = 0, charCount = 0, firstIdeograph = 0, flags = 0, wordCount = 0;
  std::vector<uint8_t> data;
  std::vector<uint32_t> wordOffsets, charFirst, charProps, charListOffsets;
  const uint8_t* wordText = nullptr;
  const uint8_t* charLists = nullptr;
  uint32_t charListsSize = 0;
  RelationSet sets[4];  // sets 1, 2, 3, 4
  std::array<TailTable, 13> tails{};
  // Latin words, in the stored order, and the first-letter and two-letter
  // indexes into them.
  std::vector<LatinWord> latin;
  std::vector<uint32_t> latinFirst, latinTwo;
  std::vector<uint16_t> latinTwoKeys;
  // The linked word list: the Latin words sorted without regard to case.
  std::vector<uint32_t> linked;
  // Derived per word.
  std::vector<uint16_t> wordFirst, restLength;
  std::vector<uint8_t> wordType, wordFlag;

  uint32_t field(size_t offset) const { return h[offset / 4]; }
  uint32_t prop(int index) const {
    return index >= 0 && uint32_t(index) < charCount ? charProps[size_t(index)] : 0;
  }
  int indexOf(const uint8_t* c) const {
    int i = charIndex(codeSet, c[0], c[1]);
    return i >= 0 && uint32_t(i) < charCount ? i : -1;
  }
};

// One word record, decoded (its offsets were checked at open).
struct WordRecord {
  const uint8_t* rest = nullptr;  // the text after the first character
  uint32_t restLength = 0;
  uint8_t kind = 0;
  const uint8_t* correction = nullptr;
  uint32_t correctionLength = 0;
  const uint8_t* extra = nullptr;
  uint32_t extraLength = 0;
  uint8_t flagByte = 0, countByte = 0;
  const uint8_t* numbers = nullptr;  // little-endian 16-bit entry numbers: set 4, set 1, set 2..., set 3...
  uint32_t numberCount = 0;
};

// Decodes word w's record; false when it is damaged.
bool decodeWord(const CdbDictionary& d, uint32_t w, WordRecord& r);

struct CdbState {
  bool open = false;
  CdbDictionary dict;
  uint32_t lastOptions = 0;  // options of the last check or segmentation
  // Results.
  std::vector<CdbSegmentRecord> checkRecords;
  CdbCheckResult checkResult{};
  std::vector<uint32_t> segStarts, segPos, segTags;
  std::vector<uint8_t> segKinds;
  std::vector<std::vector<uint8_t>> relatedRecords;
  std::vector<const uint8_t*> relatedList;
};

CdbState& cdbState();

// Dictionary word lookup: the number of the word (its first character and
// rest), preferring an entry with properties among equals; -1 when unknown.
int32_t findWord(const CdbDictionary& d, const uint8_t* text, uint32_t length);
// Every entry equal to the word: [first, last).
void findWordRange(const CdbDictionary& d, const uint8_t* text, uint32_t length, uint32_t& first, uint32_t& last);
// The words whose text starts with a text, as the text grows one character
// at a time: [first, end) of the sorted words.
struct WordPrefix {
  uint32_t first = 0, end = 0;
};
// findWord for text[0, length) when `prefix` holds the words starting with
// text[0, length - 2) (anything at the first character); `prefix` becomes
// those starting with the whole text. Once it is empty, no longer text is
// a word either.
int32_t findWordGrowing(const CdbDictionary& d, const uint8_t* text, uint32_t length, WordPrefix& prefix);
// Index of a Latin word (ASCII letters, any case) among the Latin words, -1 when none.
int32_t findLatin(const CdbDictionary& d, const uint8_t* letters, uint32_t length);

}  // namespace yvd::cdb
