// The tree module (Finnish, Polish, Turkish, Hungarian and Czech
// dictionaries): a two-level morphology whose lexicon is a letter tree
// continuing through tails into continuation classes, with rule automata
// that run in parallel over pairs of lexical and surface symbols.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dic_file.h"

namespace yvd::tre {

struct ModFile {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Limits of the data.
constexpr uint32_t kMaxNodes = 180000;
constexpr uint32_t kMaxAutomata = 60;
constexpr uint32_t kMaxClasses = 512;
constexpr uint32_t kMaxE4Size = 2048;
constexpr uint32_t kMaxIndirect = 32000;
// Limits of the walk.
constexpr int kMaxPath = 255;
constexpr int kMaxWord = 255;
constexpr int kMaxRecorded = 6;
constexpr int kRecordBytes = 512;
constexpr int kMaxForms = 8;
constexpr int kCandidateBuffer = 152;
constexpr int kMaxCandidates = 6;
constexpr uint32_t kStepCap = 200000;  // steps of one walk

// Node flags.
constexpr uint8_t kNodeLast = 0x01, kNodeLeaf = 0x02, kNodeIndirect = 0x04, kNodeHigh = 0x08, kNodeUpper = 0x10;
// Path entry types.
constexpr uint8_t kEntLetter = 1, kEntClass = 2, kEntGloss = 3, kEntUpperClass = 4;
// Module letters the module writes and reads.
constexpr uint8_t kBlank = 0x20, kPlus = 0x2B, kUnderscore = 0x5F, kEquals = 0x3D;

struct TreHeader {
  char name[12] = {};
  uint32_t a = 0, nodes = 0, aux = 0;
  uint16_t automata = 0, transitionSize = 0, finalSize = 0, pairCodes = 0, r2Count = 0, sSize = 0;
  uint16_t surface = 0, lexical = 0, classes = 0, k2Size = 0, endingSize = 0, tailSize = 0, e6Size = 0,
           glossSize = 0, e1Count = 0, e1Size = 0, ruleCount = 0, ruleTextSize = 0, e3Size = 0, e4Count = 0,
           categoryCount = 0, b = 0, e4Size = 0, e5Size = 0, indirect = 0, rootClass = 0, endClass = 0;
  uint8_t nullSurface = 0, freeLexical = 0, endSurface = 0, endLexical = 0;
  uint8_t boundary[3] = {};
};

struct TreDictionary : ModuleObject {
  TreHeader h;
  std::vector<uint16_t> automatonArrays[3], finalOffsets, pairTable, altOffsets, r2, e1Offsets, ruleOffsets,
      e4Array, indirectTags, indirectOffsets, classArray1, citationEndings, columns, aux16;
  std::vector<uint32_t> classStarts, classStarts2, aux37, aux38;
  std::vector<uint8_t> transitions, finals, initial, alternatives, spelling, symbols1, symbols2, sBytes;
  std::array<uint8_t, 256> output{}, input{}, surfaceOf{};
  std::vector<uint8_t> nodeFlags, nodeLetter, nodeHigh, nodeLow, tails, glosses;
  std::vector<uint8_t> e6, e1Text, ruleText, e3Text, e4Text, e5Text, k2Text;
  std::vector<uint8_t> classFlags, classTags, citationCut, endingText;

  bool isBoundary(uint8_t l) const { return l == h.boundary[0] || l == h.boundary[1] || l == h.boundary[2]; }
  uint16_t pair(uint8_t lexical, uint8_t surface) const {
    size_t at = size_t(lexical) * h.surface + surface;
    return lexical < h.lexical && surface < h.surface && at < pairTable.size() ? pairTable[at] : 0;
  }
};

// One entry of a walk path.
struct PathEntry {
  uint8_t lexical = 0;  // letter, class byte; a gloss marker's tag high byte
  uint8_t surface = 0;  // letter's surface symbol; a gloss marker's tag low byte
  uint8_t type = 0;
};

struct TreWorkArea {
  uint8_t inputCopy[kMaxWord + 1] = {};
  uint8_t surfaceInput[kMaxWord + 1] = {};
  int inputLength = 0;
  PathEntry path[kMaxPath + 1];
  int pathLength = 0;
  // Recorded analyses.
  std::vector<PathEntry> recorded[kMaxRecorded];
  int recordedCount = 0;
  int recordedBytes = 0;
  int wanted = 0;
  uint32_t steps = 0;
  int firstVariant = -1;  // surface symbol of the first letter in the other case
  // A state vector per path depth (the frames' own vectors).
  std::vector<uint8_t> states;  // (kMaxPath + 2) x kMaxAutomata
  uint8_t* stateAt(int depth) { return states.data() + size_t(depth) * kMaxAutomata; }
};

// Entries. `mode` 1: the word is in internal letters and results leave in
// internal letters; 0: module letters both ways. Words are NUL-terminated.
int YvdTreInitSession(std::unique_ptr<TreWorkArea>& area);
int YvdTreFreeSession(std::unique_ptr<TreWorkArea>& area);
// 73; 9 (wrong version, a limit passed, a table or target outside the
// section, wrong trailer), 58 (offset outside the file), 47 (no memory).
int YvdTreLoad(const char* path, const ModFile& file, size_t offset, std::unique_ptr<ModuleObject>& out);
int YvdTreFree(std::unique_ptr<ModuleObject>& dict);
// 1 when the word has an analysis, else 0.
int YvdTreCheckWord(const ModuleObject* dict, TreWorkArea* area, const uint8_t* word, int mode);
// Candidates written to `out` (at most `outSize` bytes, NUL-terminated),
// each followed by the blank (through the output table in mode 1): their number.
int YvdTreSuggest(const ModuleObject* dict, TreWorkArea* area, const uint8_t* word, uint8_t* out, size_t outSize,
                  int mode);
// Base forms, blank-separated, into `forms`; per form a category mask, a
// tag byte and a class number. The number of forms (0: the word is copied).
int YvdTreAnalyse(const ModuleObject* dict, TreWorkArea* area, const uint8_t* word, uint8_t* forms, size_t formsSize,
                  uint32_t* masks, uint8_t* tags, int16_t* classes, int mode);
// 73 with '+' before every component after the first; 256 unknown; 86 a
// letter outside the alphabet (out holds the word unchanged).
int YvdTreMarkComponents(const ModuleObject* dict, TreWorkArea* area, const uint8_t* word, uint8_t* out,
                         size_t outSize, int mode);
// 73 with the word itself (the module reports no breaks); 86 as above.
int YvdTreMarkBreaks(const ModuleObject* dict, TreWorkArea* area, const uint8_t* word, uint8_t* out, size_t outSize,
                     int mode);

}  // namespace yvd::tre
