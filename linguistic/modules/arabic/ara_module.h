// The Arabic language module: a word is read as prefix + stem form +
// suffix, the letters between prefix and suffix matched against verb and
// noun patterns through bit matrices, and each stem form looked up in a
// sorted stem list. All of it is in the dictionary's module data
// (little-endian), read into one table set per dictionary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dic_file.h"

namespace yvd {
struct YvdSession;
}

namespace yvd::ara {

struct ModFile {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// The module file's numbers, least significant byte first.
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Sizes of the tables.
constexpr size_t kMaskBytes = 20;              // a category mask: 160 categories
constexpr size_t kRowOffsets = 36 * 8;         // row offsets: 36 indexes by 8 columns
constexpr size_t kVerbRow = 90, kNoun1Row = 2, kNoun2Row = 4;
constexpr size_t kVerbMatrix = 288 * kVerbRow, kNoun1Matrix = 288 * kNoun1Row, kNoun2Matrix = 288 * kNoun2Row;
constexpr size_t kVerbPatterns = 720, kNoun1Patterns = 20, kNoun2Patterns = 40;
constexpr size_t kPrefixRecord = 28, kSuffixRecord = 29, kStemRecord = 20;
constexpr size_t kNounMasks = 64, kVerbMasks = 32;
constexpr unsigned kMaxJumps = 20;
constexpr size_t kCandidateSlots = 250, kCandidateSlot = 17;

// Limits of words and results.
constexpr int kMaxLetters = 12;
constexpr int kMaxAnalyses = 10;
constexpr size_t kAnalysisRecord = 37;
constexpr size_t kAnalysisBlock = kMaxAnalyses * kAnalysisRecord;
constexpr int kMaxItems = 19;
constexpr size_t kCandidateItem = 19;
constexpr size_t kSuggestBlock = kMaxItems * kCandidateItem;

// Results of the entries.
constexpr int kAraOk = 0, kAraNoTables = 102, kAraEmpty = 103, kAraTooLong = 104, kAraNoAnalysis = 105,
              kAraDigits = 106, kAraNotLetters = 108, kAraEuropeanDigits = 5, kAraNoMemory = 47;

using Mask = std::array<uint8_t, kMaskBytes>;

// Counts, indexes and masks of one table set.
struct AraGlobals {
  uint16_t prefixCount = 0, suffixCount = 0;
  std::array<uint16_t, 256> letterClass{};
  std::vector<uint16_t> groupSize;   // records of group g: groupSize[g] + 1
  std::vector<uint32_t> groupStart;  // first record of group g in the stem records
  std::array<uint16_t, kRowOffsets> verbRows{}, noun1Rows{}, noun2Rows{};
  std::vector<uint16_t> verbOffsets, noun1Offsets, noun2Offsets;  // at most 720, 20, 40
  uint16_t jumpCount = 0;
  std::array<uint8_t, 256> prefixIndex{}, suffixIndex{};
  Mask verbCategory{};
  std::array<Mask, kNounMasks> nounMasks{};
  std::array<Mask, kVerbMasks> verbMasks{};
};

// One loaded dictionary's tables.
struct AraTableSet : ModuleObject {
  ~AraTableSet() override;
  std::vector<uint8_t> verbMatrix, noun1Matrix, noun2Matrix;  // DST_VERBS, DST_NOUNS1, DST_NOUNS2
  std::vector<uint8_t> verbPatterns, noun1Patterns, noun2Patterns;  // 1ST_VERB, 1ST_NOUN1, 1ST_NOUN2
  std::vector<uint8_t> candidates;                            // ARABIC_FIN_ARR: 250 slots of 17 bytes
  std::vector<uint8_t> prefixes, suffixes, stems, jumps;      // 1ST_PREF, 1ST_SUFF, 1STDAT, 1STJUMP
  std::unique_ptr<AraGlobals> globals;                        // ARABIC_GLOBALS
  bool counted = false;  // counted among the loaded sets
};

// The word as the core hands it over.
struct YvdAraWordDesc {
  const uint8_t* word = nullptr;
  uint32_t length = 0;
  uint16_t strict = 0;  // the core passes 0
  uint16_t unused = 2;
};

// Loads the module data at `offset`: 73, 9 (damaged: a count, an index, a
// row offset or a table that the data does not hold), 58 (the offset lies
// outside the file), 47 (no memory; what was made is released).
int YvdAraLoad(const ModFile& file, YvdSession* session, size_t offset, std::unique_ptr<ModuleObject>& area);
void YvdAraFree(YvdSession* session, void* extra, std::unique_ptr<ModuleObject>& area);

// 0 when the check ran, with code 0 known, 1 unknown; 102, 103, 104.
int YvdAraCheckWord(const YvdAraWordDesc* word, uint16_t* code, const ModuleObject* set);
// 0 with `count` records of 37 bytes in `block` (kAnalysisBlock bytes);
// 102, 103, 104, 105 none, 106 digits only, 47.
int YvdAraAnalyse(const YvdAraWordDesc* word, uint16_t* count, uint8_t* block, const ModuleObject* set);
// The analyser: 1 found, 0 none, 104 more than 12 letters, 47. With limit 1
// it only counts; otherwise it writes up to min(limit, 10) records.
int YvdAraAnalyseWord(const uint8_t* letters, int n, int strict, int limit, uint16_t* count, uint8_t* block,
                      const AraTableSet* set);
// 0 with `count` items of 19 bytes in `block` (kSuggestBlock bytes); 102,
// 103, 104, 47, 108 not letters, 5 European digits only.
int YvdAraSuggest(const YvdAraWordDesc* word, uint16_t* count, uint8_t* block, int extended, ModuleObject* set);

// How many table sets are loaded in the process.
int YvdAraLoadedSets();
// Tests: the table allocation named `tag` fails (null: none fails).
void YvdAraFailAllocation(const char* tag);

// The fixed letter class of an internal code.
uint16_t letterClassOf(uint8_t code);

}  // namespace yvd::ara
