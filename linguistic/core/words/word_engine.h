// The word engine of a session: one prepared word at a time, looked up in
// the listed dictionary slots, results written back in the caller's code
// page.
#pragma once

#include "dic_slot.h"
#include "word_data.h"

#include <cstdint>

namespace yvd {

// Internal statuses of the word engine.
enum EngineStatus : int {
  kStOk = 0,
  kStNotFound = 256,
  kStNothingToGive = 258,
  kStSearchStopped = 261,
  kStInternal = 513,
  kStBadSlot = 514,
  kStNotWord = 515,
  kStContradiction = 516,
  kStOutputSmall = 518,
  kStNoSlot = 520,
  kStNoOutput = 69,
  kStNoConverter = 96,
};

// Leaves the engine through its error trap with the status already set.
struct EngineTrap {
  int status;
};

// A word of the caller's word list (16 bytes, as the request's word entries).
struct YvdWordRef {
  const uint8_t* text;
  uint16_t length;
  uint16_t rc;        // per-word status / return code
  uint8_t processed;
  uint8_t join;       // 0x80 continues, 0x20 hyphen join, 0x08 join without mark, 0x40 break mark, 0x10 no article
  uint8_t nextChar;   // the character after the word
  uint8_t result;
};
static_assert(sizeof(YvdWordRef) == 16);

// One character of a word-list entry in a double-byte code page or UCS-2.
struct CharUnit {
  uint16_t value = 256;  // internal code, 265 (underscore), or above 255: no code
  uint16_t dbcs = 0;     // dictionary code of the character as a double-byte one, 0 when none
  bool wide = false;     // the text holds it as a double-byte character
};

// Conversion of a code page whose characters are not single bytes.
class WideConverter {
 public:
  virtual ~WideConverter() = default;
  // Splits an entry's text into characters (at most `max`): their count,
  // or -1 when the text is cut inside a character or holds more than `max`.
  virtual int decode(const uint8_t* text, size_t length, bool shifted, CharUnit* out, int max) const = 0;
  // Writes an internal code in the code page: the bytes written (0 none).
  virtual int putChar(uint8_t code, uint8_t* out) const = 0;
  // Writes a dictionary code of a double-byte character: the bytes written.
  virtual int putDbcs(uint16_t code, uint8_t* out) const = 0;
  // Mixed pages wrap double-byte characters in shift-out and shift-in.
  virtual bool mixed() const = 0;
};

// The fields of the current code page the engine converts through.
struct CodePageView {
  const uint16_t* values = nullptr;      // 256 conversion values
  const uint8_t* toInternal = nullptr;   // 256
  const uint8_t* toExternal = nullptr;   // 256
  bool doubleByte = false;
  const WideConverter* wide = nullptr;   // double-byte pages and UCS-2; null: single bytes
  bool ucs2NoTables = false;             // UCS-2 whose words have neither converter nor tables
};

// Case of the internal alphabet.
bool isCasedLower(uint8_t c);
inline uint8_t toLowerCode(uint8_t c) { return c >= 0x80 && isCasedLower(uint8_t(c - 0x80)) ? uint8_t(c - 0x80) : c; }
inline uint8_t toUpperCode(uint8_t c) { return isCasedLower(c) ? uint8_t(c + 0x80) : c; }
inline bool isCapitalCode(uint8_t c) { return c >= 0x80 && isCasedLower(uint8_t(c - 0x80)); }

// Case flags of the prepared word.
constexpr uint16_t kCaseLower = 0x01, kCaseLaterCapital = 0x02, kCaseFirstCapital = 0x04,
                   kCaseAnyCapital = 0x08, kCaseApostrophe = 0x10, kCaseDigit = 0x20;
// Status-word bits.
constexpr uint16_t kHitHyphen = 0x0001, kHitCollectVariants = 0x0008, kHitAccents = 0x0040,
                   kHitMarker = 0x0100, kHitPrune = 0x0200, kHitSkipForms = 0x0400,
                   kHitSpellAid = 0x2000, kHitVerify = 0x4000, kHitFound = 0x8000;
// Mode-word bits.
constexpr uint16_t kModeGreekAccent = 0x0010, kModeListing = 0x0020, kModeCollect = 0x4000;

struct HitEntry {
  uint8_t length = 0;
  uint8_t dictIndex = 0;
  uint32_t entryData = 0;   // word number
  uint16_t value = 0;       // derived form number
  uint16_t innerType = 0;
  uint32_t value2 = 0;
  uint8_t word[kMaxWord + 1] = {};
  uint8_t capital = 0;
};

struct FoundWord {
  uint8_t length = 0;
  uint8_t word[kMaxWord + 1] = {};
};

// Candidate record of the spelling aid.
struct Candidate {
  int16_t distance = 0;
  uint32_t score = 0;        // weighted matches << 16 | positional matches
  int16_t setDistance = 0;
  uint32_t length = 0;
  uint8_t letters[70] = {};
};

struct CandidateList {
  int count = 0;
  int elided = 0;            // letters of an elided prefix left out
  uint16_t caseFlags = 0;    // case flags for writing this slot's words
  Candidate records[20];
};

struct YvdWordArea {
  // the prepared word
  uint8_t word[kMaxWord + 1] = {};   // as typed
  uint8_t lower[kMaxWord + 1] = {};  // lower-case form
  uint8_t third[kMaxWord + 1] = {};  // sort values of the current dictionary
  int length = 0;
  uint8_t breaks[16] = {};
  int breakCount = 0;
  uint16_t caseFlags = 0;
  uint16_t status = 0;               // status word
  uint16_t mode = 0;                 // mode word
  int entryIndex = 1;                // current word-list entry, 1-based
  uint8_t joinFlags = 0;
  int languageNumber = 0;
  uint16_t mixedCase = 0;
  bool dbcsWord = false;             // the word holds dictionary codes of double-byte characters
  const uint8_t* accentTable = nullptr;  // lower-case letter -> letter whose capital is written (status 0x0040)
  uint16_t greekAccent = 0;          // case flag 0x200 of a word whose last vowel takes the accent
  // output
  uint8_t* outPos = nullptr;
  uint8_t* outEnd = nullptr;
  int room = 0;
  // hit lists
  HitEntry hits[12];
  int hitCount = 0;
  FoundWord found[12];
  int foundCount = 0;
  // exact hit and case variants (collect variants mode)
  uint8_t exactHit = 0;
  HitEntry exact;
  HitEntry variants[3];
  int variantCount = 0;
  // the hit: word number and derived form of the last judged word
  uint32_t hitWordNumber = 0;
  uint16_t hitForm = 0;
  // scan state
  uint8_t cur[kMaxWord + 1] = {};    // current dictionary word
  unsigned curLength = 0;
  uint32_t curWordNumber = 0;
  int curFormSet = -1;
  int curForm = 0;
  unsigned prunePosition = 0;
  uint8_t pruned = 0;
  int allowedMismatches = 1;
  int tolerance = 0;                 // length tolerance of the suggestion scan
  // The language flags of the slot being searched in verification: the
  // language whose letter map lets capitals lack their accents (5 French,
  // 7 Italian, 15 Greek, 25 Russian; 0 none), and an Italian word before
  // an apostrophe whose last accent may be missing.
  int lackAccents = 0;
  bool elidedItalian = false;
  // elision
  int cutCount = 0;
  uint16_t restCase = 0;
  // spelling aid
  CandidateList lists[kSlotCount];
  int maxDiff = 0;                   // maximum differing letters
  uint32_t bestScore = 0;
  int bestSlot = -1;
  uint8_t aidInput[kMaxWord + 1] = {};  // the input through the letter-equivalence table
  int extraErrors = 0;               // errors the judge counts beyond the alignment's
  // A first-letter edit's word is being judged: it takes a place in the
  // list but leaves the best score alone; the edits' own best answers
  // only for the reported slot.
  bool judgingEdit = false;
  uint32_t editBestScore = 0;
  int editBestSlot = -1;
  int aidLength = 0;
  int currentList = 0;               // index of the slot being searched
  bool singleSlot = false;           // request code 1024
  int maxSetDistance = 0;
  uint32_t budget = 0;
  int caseRule = 0;                  // case rule of the word emitter in the spelling aid
  uint16_t aidFlags = 0;             // 0x02: the compound pass runs (block keys of 2 letters)
  uint8_t aidOptions = 0;            // 1: German compound suggestions, 2: class filter
  uint8_t classFilter = 0;           // class filter mode (0-3)
  // Sound-alike test of a slot whose dictionary has rewrite rules for the
  // spelling aid: the input as the rules rewrite it.
  const uint8_t* soundRules = nullptr;
  size_t soundRulesSize = 0;
  uint8_t soundInput[kMaxWord + 2] = {};
  int compoundPrefix = 0;            // letters the last compound search covered from the start
  int aidLanguage = -1;              // the class filter's language (0: none in the selection), -1 all
  int resultCount = 0;
};

struct ModuleSession;

struct YvdEngineState {
  uint8_t innerType = 0;             // 8 verify, 9 spelling aid, 10 hyphenate, 11 rejoin ...
  uint8_t slotCount = 0;
  uint16_t wordCount = 0;
  uint16_t outputSize = 0;
  int16_t status = 0;
  int16_t outBytes = 0;
  int16_t outCount = 0;
  uint8_t answerSlot = 0;
  YvdWordRef* wordList = nullptr;
  uint8_t* output = nullptr;
  const uint8_t* slotList = nullptr;
  YvdDictSlot* slots = nullptr;      // the session's 20 slots
  CodePageView cp;
  bool joiningOption = false;        // a hyphen join appends the hyphen
  bool collectErrors = false;
  bool compoundOption = false;
  bool selectionKept = false;        // the slot list stays bound between services
  int currentSlot = 0;               // index into slotList
  bool searchSub = false;            // the search asks the current slot's sub-dictionary
  ModuleSession* modules = nullptr;  // the session's language-module state, when made
  YvdWordArea area;
};

// Leaves the engine through its error trap with the status set.
[[noreturn]] inline void raiseEngine(YvdEngineState& e, int status) {
  e.status = int16_t(status);
  throw EngineTrap{status};
}

// Binds the engine to one request.
void YvdWrdBindState(YvdEngineState& e, uint8_t innerType, uint8_t* output, uint16_t outputSize,
                     YvdDictSlot* slots, uint8_t slotCount, const uint8_t* slotList, uint16_t mixedMode);
// Prepares the word at the current entry; throws EngineTrap for a
// rejected word. Returns its length.
int YvdWrdPrepareWord(YvdEngineState& e);
// Prepares the current entry as YvdWrdPrepareWord does when the page reads
// its text as `count` double-byte characters with these dictionary codes
// (none 0) and the entry does not continue in the next: a caller that has
// read the text already spares reading it again. Returns the length.
int YvdWrdPrepareDbcsCodes(YvdEngineState& e, const uint16_t* codes, int count);
// A word of a double-byte main dictionary that begins a text: its count of
// characters and its node in the tree of the dictionary's words.
struct DbcsBeginning {
  uint8_t chars = 0;
  uint32_t node = 0;
};
constexpr int kMaxDbcsBeginnings = 12;  // as many as a listing keeps
// The words of the dictionary that begin the text given as dictionary
// codes (none 0), shortest first: those a listing through the engine finds
// for the text as `count` double-byte characters, without preparing a word.
// The count of words written to `out` (room for kMaxDbcsBeginnings); -1
// when the dictionary keeps no tree of its words, so that only the engine
// can say.
// `memo`, when given, keeps the first two steps of the walks by the codes
// of their first two characters, for a caller that asks one dictionary
// again and again under the library's lock: a text repeats its pairs, and
// those steps read the widest nodes of the tree.
struct DbcsPairMemo {
  static constexpr unsigned kBits = 12;
  struct Entry {
    uint32_t pair = 0;              // the two codes, the first high
    uint32_t node[2] = {};          // the nodes of the first character and of both, 0 none
    uint32_t first = 0, count = 0;  // the children of the second
    bool word[2] = {};              // whether each node is a word
    bool kept = false;              // false: the entry holds no pair yet
  };
  const void* tree = nullptr;  // the tree the entries were read from
  std::vector<Entry> entries;
};
int YvdWrdDbcsBeginnings(YvdEngineState& e, const LoadedDic& dic, const uint16_t* codes, int count,
                         DbcsBeginning* out, DbcsPairMemo* memo = nullptr);
// Writes the lower-case form from `position` on and ends the buffers.
void YvdWrdFoldCase(int position, YvdWordArea& a);
void YvdWrdCaseShape(const uint8_t* word, int length, bool& firstCapital, bool& innerCapital, bool& hasLower);
void YvdWrdSetOutput(YvdEngineState& e);
void YvdWrdEmitWord(YvdEngineState& e, const uint8_t* word, int length, bool continueItem);
// Looks the prepared word up in a user dictionary's store.
void YvdAddLookupWord(YvdEngineState& e, YvdDictSlot& slot);
// Looks the prepared word up in the current slot (slotList[currentSlot]).
void YvdWrdSearchDict(YvdEngineState& e);
// Looks the prepared word up in the sub-dictionary of the current slot's
// main dictionary (none: not found).
void YvdWrdSearchSubDict(YvdEngineState& e);
// The current slot's main dictionary has a sub-dictionary to search.
bool YvdWrdHasSubDict(const YvdDictSlot& slot);
// Writes one internal code in the session code page: its width in bytes.
int YvdWrdPutChar(const YvdEngineState& e, uint8_t* out, uint8_t code);
// A Greek vowel with its accent (the letter itself when it takes none).
uint8_t YvdWrdGreekAccent(uint8_t lowerCode);
// Chinese, Japanese and Korean dictionaries store double-byte words as keys.
inline bool isDbcsLanguage(int languageNumber) { return languageNumber >= 27 && languageNumber <= 30; }
void YvdWrdAcceptHit(YvdEngineState& e);
void YvdWrdInsertHit(YvdEngineState& e);
int YvdWrdLanguageNumber(int languageId);

// Elided articles (French, Canadian French, Italian, Catalan): 0 the word
// starts with one (the cut count and the rest's case flags are set), 1 a
// letter that may not follow it, 2 the rest takes no article, 3 the
// article's case is mixed, 4 no apostrophe, 6 none of the language's forms.
int YvdWrdCheckElision(int language, YvdEngineState& e);
// Looks the rest of the word up after an elided article of the current
// dictionary's language; the cut count stays only when it was found.
void YvdWrdSearchElided(YvdEngineState& e);

// Hit judges.
bool YvdWrdMatchCandidate(YvdEngineState& e, const uint8_t* cand, int length);
bool YvdWrdMatchInitialCase(YvdEngineState& e, const uint8_t* cand, int length);

// Word-data scan.
bool YvdWrdLetterRange(YvdEngineState& e, const LoadedDic& dic, uint8_t letter, unsigned& first,
                       unsigned& last, unsigned& startPos, uint32_t& wordNumber);
void YvdWrdNarrowBlocks(YvdEngineState& e, const LoadedDic& dic, unsigned& first, unsigned& last,
                        unsigned& startPos, int inputLength);
void YvdWrdScanWordData(YvdEngineState& e, const LoadedDic& dic);

// The first-letter index of a main dictionary holds the lower-case word.
bool YvdWrdFirstLetterIndexHas(const LoadedDic& dic, const uint8_t* lower, int length);

// Spelling aid (codes 2 and 1024).
void YvdWrdSuggest(YvdEngineState& e);
void YvdWrdMatchFirstLetter(YvdEngineState& e);
int YvdWrdEditDistance(const uint8_t* a, const uint8_t* b, int limit);
void YvdWrdRankCandidates(Candidate* list, int& count, int keep, int capacity, bool reverse);

}  // namespace yvd
