// The table-driven language module (US English and Thai dictionaries): a
// finite-state lexicon of arcs with symbol-string labels, optionally with
// two-level rules and a table of forbidden tag sequences. It checks words,
// analyses them, and splits runs of Thai text into words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dic_file.h"

namespace yvd::tab {

// The dictionary's file image: the core holds the whole file in memory, so
// a seek is a position in it.
struct ModFile {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Limits of the search.
constexpr int kMaxRules = 31;
constexpr int kMaxInput = 2048;    // input codes, the end code included
constexpr int kMaxDepth = 2048;
constexpr int kStepLimit = 4096;
constexpr int kMaxResults = 20;
constexpr int kMaxText = 2048;     // analysis text
constexpr int kSymbols = 256;
constexpr uint32_t kNoSymbol = 256;  // input code of a character the dictionary has no code for

// Arc flags.
constexpr uint8_t kArcLast = 0x01, kArcDispatch = 0x02, kArcSingle = 0x04, kArcHighPool = 0x08;
// Symbol codes with a fixed meaning.
constexpr uint8_t kCodeEnd = 0, kCodeInputEnd = 2, kCodeBoundary = 4, kCodeSilent = 5;
// Symbol classes.
constexpr uint8_t kClsLexical = 0x01, kClsSplit = 0x02, kClsNamed = 0x04, kClsLetter = 0x08,
                  kClsFeature = 0x20, kClsCategory = 0x40;

// Counts of the section header, in their order.
enum Count : int {
  kSymbolCount, kArcCount, kPoolSize, kReserved3, kStartArc, kFinalArc, kDispatchRows, kReserved7,
  kReserved8, kNameWidth, kRuleCount, kList1Count, kList2Count, kPairColumns, kList1Width, kList2Width,
  kTagCount, kCountFields
};

struct TabDictionary : ModuleObject {
  char fileName[256] = {};
  std::array<uint32_t, kCountFields> counts{};
  std::vector<uint16_t> labelOffset, target, arcTag;
  std::vector<uint8_t> arcFlags;
  std::vector<uint8_t> pool;       // as loaded, with two ends after the last string
  std::vector<uint8_t> names;      // N entries of W bytes
  std::vector<uint8_t> dispatch;   // R rows of 256
  std::array<uint8_t, kSymbols> classes{};
  std::array<uint8_t, kSymbols> inputNoRules{}, inputRules{}, reservedMap{}, charToCode{}, outputMap{};
  std::vector<uint8_t> list1, list2;  // kept; nothing reads them
  std::vector<uint32_t> list1Values, list2Values;
  std::array<uint8_t, kSymbols> features{}, categories{};
  // Rules.
  uint32_t pairRowCount = 0, emptyColumn = 0;
  std::vector<uint8_t> transitions, stateCounts, ruleReserved;
  std::vector<std::vector<uint8_t>> accept;  // per rule, one byte per state
  std::vector<uint16_t> pairTable;           // N x C
  std::vector<uint16_t> pairRows;            // M x K
  // Tags.
  std::vector<std::vector<uint16_t>> tagPrev, tagNext;
  // Built at load: per arc, what the search reads of it, side by side, so
  // that it can step over the arcs a letter fails without reading their
  // labels. `letter`: the letter the label must match first when a
  // mismatch there fails the arc at once, the input end's code when the
  // label asks for the end of the input first, else 0. `run`: how many
  // arcs from this one on have such a letter, not falling, and arcs after
  // them (at most 255); the search halves them. `back`: how far the arc lies from
  // the first arc of its run (255: too far). A run of 16 arcs or more gets
  // a table of 256 entries in `below` (`belowAt` its first arc's offset + 1):
  // per input code, how many of the run's letters lie below it.
  struct SearchArc {
    uint32_t label = 0;  // pool offset
    uint16_t target = 0, tag = 0;
    uint8_t flags = 0, letter = 0, run = 0, back = 0;
  };
  std::vector<SearchArc> searchArcs;
  std::vector<uint32_t> belowAt;  // per arc: offset into `below` + 1, or 0
  std::vector<uint8_t> below;
  // Built at load where names are one byte: per symbol, the mapped byte a
  // split writes for it, or kNoSplitByte.
  static constexpr uint16_t kNoSplitByte = 0x100;
  std::array<uint16_t, kSymbols> splitByte{};

  uint32_t count(Count c) const { return counts[size_t(c)]; }
  bool tagged() const { return count(kTagCount) != 0; }
  // The label string at a pool offset (0 beyond the pool).
  uint8_t poolAt(size_t at) const { return at < pool.size() ? pool[at] : 0; }
};

// One depth of the search stack.
struct TabDepth {
  uint32_t arc = 0;
  uint8_t flags = 0;
  uint16_t parent = 0;
  uint32_t label = 0;
  uint16_t input = 0;
  uint8_t rules[kMaxRules] = {};
  uint16_t tagCount = 0;
  uint16_t pendingTag = 0;
};

// One recorded path: the label offsets and flags of its arcs.
struct TabPath {
  std::vector<uint32_t> labels;
  std::vector<uint8_t> flags;
};

struct TabWorkArea {
  uint32_t depthLimit = kMaxDepth;
  uint32_t reservedA = 4096, reservedB = 4096;
  uint32_t taggedDepthLimit = kMaxDepth;
  uint32_t stepLimit = kStepLimit;
  uint32_t found = 0, wanted = 0;
  uint32_t farthest = 0;
  std::vector<uint32_t> input;       // kMaxInput + 1 codes
  std::vector<TabPath> results;      // kMaxResults
  std::vector<TabDepth> stack;       // kMaxDepth + 1
  std::vector<uint16_t> tagStack;    // kMaxDepth + 1
  // Kept between splits, so that a run costs no allocation.
  std::string splitText;
  std::vector<uint8_t> splitWord, splitOut;
  std::vector<size_t> splitPieces;
};

// Reads split text byte by byte as the Thai split does: an analysis ends
// with the mapped carriage return (255), its parts are separated by the
// mapped space (191); keeps the part lengths of the analysis with the
// fewest parts (the first of equals) in `best`.
struct TabPieceReader {
  std::vector<size_t>& best;
  std::vector<size_t>& current;
  size_t length = 0;
  bool any = false;
  void start() {
    best.clear();
    current.clear();
    length = 0;
    any = false;
  }
  void put(uint8_t b) {
    if (b != 0xBF && b != 0xFF)
      ++length;
    else
      separator(b);
  }
  void separator(uint8_t b) {
    current.push_back(length);
    length = 0;
    if (b == 0xFF) {
      if (!any || current.size() < best.size()) best.swap(current);
      any = true;
      current.clear();
    }
  }
};

// Entries. Words are internal letters, NUL-terminated.
int YvdTabInitSession(std::unique_ptr<TabWorkArea>& area);
int YvdTabFreeSession(std::unique_ptr<TabWorkArea>& area);
// Loads the section at `offset` of the file: 73, 9 (damaged: a count, an
// offset or a target outside the section, or a wrong trailer), 58 (the
// offset lies outside the file), 47 (no memory).
int YvdTabLoad(const char* fileName, const ModFile& file, size_t offset, std::unique_ptr<ModuleObject>& out);
int YvdTabFree(std::unique_ptr<ModuleObject>& dict);
// Number of analyses of the whole word found (0 or 1).
uint32_t YvdTabCheckWord(const ModuleObject* dict, TabWorkArea* area, const uint8_t* word);
// Analyses into `buffer` (byte 0 the count, then per analysis {category,
// text length, text, feature count, features}): 2 whole word, 1 a prefix
// only, 0 none. Nothing is written past `bufferSize`.
int YvdTabAnalyse(const ModuleObject* dict, TabWorkArea* area, const uint8_t* word, int largest, uint8_t* buffer,
                  size_t bufferSize);
// Splits a word into text: each analysis ends with the mapped carriage
// return, its parts separated by the mapped space. The number of analyses
// used; `written` gets the bytes written (never past `outSize`).
int YvdTabSplitWord(const ModuleObject* dict, TabWorkArea* area, const uint8_t* word, int largest, uint8_t* out,
                    size_t outSize, size_t* written);
// The text YvdTabSplitWord would write into `outSize` bytes, given to
// `reader` without being written: false (nothing read) where the
// dictionary's names are longer than one byte.
bool YvdTabReadSplit(const ModuleObject* dict, TabWorkArea* area, const uint8_t* word, int largest, size_t outSize,
                     TabPieceReader& reader);

}  // namespace yvd::tab
