// The Hebrew module (language number 17): a speller engine over letters of
// code page 862. Its lexicon pages, affix tables, stem blocks and a table
// of analysis frequencies lie in the dictionary's module data; the engine
// keeps the data block in memory and reads lexicon pages and stem blocks
// from the dictionary file when a word needs them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dic_file.h"

namespace yvd::heb {

// The dictionary file: the core holds it whole in memory, so a positioned
// read is a checked copy out of it.
struct ModFile {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Module letters.
constexpr uint8_t kAlef = 0x80, kBet = 0x81, kGimel = 0x82, kDalet = 0x83, kHe = 0x84, kVav = 0x85, kZayin = 0x86,
                  kHet = 0x87, kTet = 0x88, kYod = 0x89, kFinalKaf = 0x8A, kKaf = 0x8B, kLamed = 0x8C,
                  kFinalMem = 0x8D, kMem = 0x8E, kFinalNun = 0x8F, kNun = 0x90, kSamekh = 0x91, kAyin = 0x92,
                  kFinalPe = 0x93, kPe = 0x94, kFinalTsadi = 0x95, kTsadi = 0x96, kQof = 0x97, kResh = 0x98,
                  kShin = 0x99, kTav = 0x9A, kGershayim = 0x22, kGeresh = 0x27;

// Engine results.
constexpr int kFound = 0, kVariant = 72, kUnknown = 87;
constexpr int kSeekFailed = 5, kShortRead = 58, kNoMemory = 60, kNotOpen = 65, kOpenAlready = 11,
              kNoSuggestion = 62, kTooMany = 28, kBadOperation = 27;
// Word-list results.
constexpr int kNoSuchList = 58, kListOpenAlready = 92, kListsFull = 93, kListCannotOpen = 91, kListNoHeader = 94,
              kListBadHeader = 95, kListLongWord = 96, kListFileFull = 97, kListFull = 107, kListEmpty = 210,
              kListCannotCreate = 122, kListWriteError = 123, kListCloseError = 121, kListBeforeStart = 131,
              kListPastEnd = 132, kListBadDirection = 133;
// Entry results.
constexpr int kOk = 73, kBadLength = 37, kInternal = 86, kEntryNoMemory = 47, kNoFile = 9;

constexpr int kDirectoryEntries = 26, kDirectoryEntryBytes = 26, kSections = 22;
constexpr uint32_t kDirectoryBytes = kDirectoryEntries * kDirectoryEntryBytes;  // 676
constexpr uint32_t kMaxBlock = 65535;
constexpr int kFrequencySlots = 2501;
constexpr int kMaxEngineRecords = 13;
constexpr int kAnalysisBytes = 201;
constexpr int kMaxCandidates = 16, kCandidateBytes = 20;
constexpr int kWordBytes = 20;  // request word, NUL included
constexpr int kText = 64;       // text fields of the records
constexpr int kWordLists = 5, kListWords = 500, kListPool = 4000, kListPoolLimit = 3998, kListPathBytes = 50;
constexpr int kListToken = 63;  // a token of a list file, read at most this long

// One reading as the engine writes it (the 277-byte engine record).
struct EngineRecord {
  std::string surface;   // the stem with its final letter restored
  uint8_t kind = 0;      // 1 analyser/exact form, 2 possessive, 3 person, 5 particle, 9 fixed, 12 ...
  std::string prefix;    // prefix letters taken
  std::string lemma;
  char g = '9', n = '9', r = '9', s = '9', t = '9', flag = '9';
  char suffix[3] = {'9', '9', '9'};  // number, gender, person of a possessive suffix
  std::string written;   // the standard spelling of a variant reading
  uint8_t variant = 0;   // 72 when the reading rests on a spelling variant
  char affix[5] = {};    // analyser readings: the combination's affix code
  uint32_t category = 0;
};

// Frequency table: 2501 {key, count}; an empty slot has key 0xFFFFFFFF.
struct HebFrequencies {
  std::array<uint32_t, kFrequencySlots> key{};
  std::array<uint32_t, kFrequencySlots> count{};
  // The count of a key, 0 when it is not in the table.
  uint32_t countOf(uint32_t k) const;
};

// Affix table entry (prefixes, endings): letters and a 16-bit value.
struct Affix {
  std::string letters;
  uint16_t value = 0;
};

// Stem index entry: skeleton letters and the stem block's offset.
struct StemIndexEntry {
  std::string skeleton;
  uint16_t offset = 0;
};

// Lexicon-page entry of a resident page (section 16).
struct ResidentPage {
  uint16_t size = 0;
  char key[3] = {};
  uint32_t offset = 0;
  const uint8_t* page = nullptr;  // inside the data block
  size_t available = 0;           // bytes of the section that holds it
};

// A word list: sorted words, each with its extra character, in a text pool.
struct YvdHebWordList {
  uint16_t cursor = 0;
  uint16_t used = 0;   // bytes of the pool taken (words and their NULs)
  uint16_t count = 0;
  char path[kListPathBytes] = {};
  uint16_t offsets[kListWords] = {};  // where each word begins in the pool, in list order
  char pool[kListPool] = {};
  std::string_view word(int i) const { return pool + offsets[i]; }
};

// The speller area: one per loaded dictionary.
struct YvdHebArea : ModuleObject {
  bool open = false;
  ModFile file;
  size_t moduleOffset = 0;
  uint32_t d = 0, x = 0, y = 0;
  std::vector<uint8_t> block;
  uint32_t sectionAt[kSections] = {};
  uint32_t sectionEnd[kSections] = {};  // where the next section (or the block) begins
  // Decoded sections.
  std::vector<Affix> prefixes[7], shortEndings[3], longEndings[5];  // by length
  std::vector<StemIndexEntry> stemIndex[5];                          // by skeleton length, end entry included
  std::vector<StemIndexEntry> residentStems;                         // three-letter skeletons, end entry included
  uint16_t categories[10] = {};
  std::vector<std::array<char, 5>> affixCodes;
  std::vector<std::array<char, 3>> endingCodes;
  uint32_t stemBase[5] = {};
  std::vector<std::array<uint8_t, 7>> combinations;
  std::vector<std::array<char, 4>> combinationCodes;
  std::vector<uint16_t> combinationIndex;  // 980
  ResidentPage resident[3];
  uint16_t keyCount = 0;
  std::vector<std::array<uint8_t, 3>> keys;
  std::vector<uint16_t> keyOffsets;
  std::string letterList;
  uint32_t letterBase[26] = {};
  // Per-call scratch.
  std::vector<uint8_t> page;  // the lexicon page read for the current key
  std::vector<uint8_t> stemBlock;
  EngineRecord records[kMaxEngineRecords];
  uint16_t recordCount = 0;
  int operation = 0;
  std::unique_ptr<YvdHebWordList> lists[kWordLists];
};

// Request block handed to the service routine. The word-list operations
// read its first 24 bytes as their own fields (bytes()): operation 10 the
// word at 0, the list number (u16) at 20 and the extra character at 22;
// operations 12 and 14 the list number at 0; operation 13 the list number
// at 0 and the direction at 2. A list file's path is longer than those
// bytes, so operation 9 takes it from `listPath`.
struct HebRequest {
  uint8_t b0 = 0, b1 = 0;
  uint8_t word[kWordBytes] = {};
  uint16_t mode = 0;  // operations 3, 4: the mode; operation 6: the candidate limit
  uint16_t zero = 0;
  void* callback = nullptr;
  char listPath[kListPathBytes] = {};  // operation 9, NUL-terminated
  uint8_t* bytes() { return &b0; }
};

// Result array: element 0 the result, then what the operation returns
// (operation 6: the count, then the candidates, 20 bytes each).
// Operation 9 gives the list number in `count`; operation 13 the word (and
// two NULs) in the bytes after `code` (text()).
struct HebResult {
  uint16_t code = 0;
  uint16_t count = 0;
  uint8_t candidates[kMaxCandidates][kCandidateBytes] = {};
  uint8_t* text() { return reinterpret_cast<uint8_t*>(&count); }
  static constexpr size_t kTextBytes = sizeof(uint16_t) + kMaxCandidates * kCandidateBytes;
};

// The service routine: every operation but 1 needs an open area (65).
int YvdHebService(YvdHebArea* area, int operation, HebRequest& request, HebResult& result);

// Entries.
int YvdHebLoad(const ModFile& file, size_t offset, std::unique_ptr<ModuleObject>& area,
               std::unique_ptr<HebFrequencies>& frequencies, uint32_t* flagWord);
void YvdHebFree(std::unique_ptr<ModuleObject>& area, std::unique_ptr<HebFrequencies>& frequencies);
// 73 when the check ran, with *code 73 known, 72 known through a variant
// (only outside the core's mode letter 'a'), 87 unknown.
int YvdHebCheckWord(ModuleObject* area, const uint8_t* word, char modeLetter, uint16_t* code);
// 73 with *count candidates of 20 bytes in `block` (320 bytes).
int YvdHebSuggest(ModuleObject* area, const uint8_t* word, uint16_t* count, uint8_t* block);
// 73 with *count 201-byte analysis records in `block` (room for 13).
int YvdHebAnalyse(ModuleObject* area, const uint8_t* word, int threshold, const HebFrequencies* frequencies,
                  uint32_t* count, int flag, uint8_t* block);

// The module's letter table: module letter to internal letter (256: none).
const std::array<uint16_t, 256>& hebrewLetterTable();

// Pieces the operations share.
namespace detail {
bool endsWord(uint8_t c);
uint8_t regularOf(uint8_t c);  // a final form's regular form (others unchanged)
uint8_t finalOf(uint8_t c);    // a regular form's final form (others unchanged)
// The word with its last letter in its final form.
inline std::string finished(std::string s) {
  if (!s.empty()) s.back() = char(finalOf(uint8_t(s.back())));
  return s;
}
bool isFinalForm(uint8_t c);
// Reads `n` bytes at module-data-relative position `at` of the file.
int readModule(const YvdHebArea& a, uint64_t at, size_t n, std::vector<uint8_t>& out);
// The word's readings: operations 3 (records written) and 4.
int lookupWord(YvdHebArea& a, const std::string& word, int mode, int operation);
int lexiconLookup(YvdHebArea& a, const std::string& word, bool endingValid, int mode);
int analyseWord(YvdHebArea& a, const std::string& word, int mode);
void addRecord(YvdHebArea& a, const EngineRecord& r);
int suggest(YvdHebArea& a, const std::string& word, HebResult& result);
// The word-list operations 9-14.
int wordListOperation(YvdHebArea& a, int operation, HebRequest& request, HebResult& result);
// The raw candidates of the edits, in the order they enter the pool.
std::vector<std::string> rawCandidates(const std::string& word);
// A found candidate's score from its first reading (lower is better).
uint8_t suggestionScore(const EngineRecord& r, const std::string& word, const std::string& candidate);
// How many of a best list (scores in order) are returned.
size_t keptSuggestions(const std::vector<uint8_t>& scores);
uint32_t featureBits(const EngineRecord& r);
uint32_t frequencyKey(uint8_t kind, const std::string& prefix, uint32_t category, uint32_t features);
}  // namespace detail

// The analyse entry's filtering over engine records, written as 201-byte
// records; the number written.
uint32_t YvdHebCollectAnalyses(const std::string& word, const EngineRecord* records, int count, int threshold,
                               const HebFrequencies* frequencies, int flag, uint8_t* out);

}  // namespace yvd::heb
