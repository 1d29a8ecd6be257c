// Word-form expansion (function code 17): every form of a word that the
// listed dictionaries know, as an NlpFormList in the data buffer.
#pragma once

#include <cstdint>
#include <functional>

#include "morph_stem.h"
#include "word_engine.h"

struct NlpRequest;

namespace yvd {

struct YvdSession;

// Code 17. `capitals` is the request's option byte at offset 209.
uint16_t YvdMorExpandForms(NlpRequest& rq, YvdSession& s, uint8_t capitals);
// Code 18: the forms of the word's paradigm slots, with the request's filters.
uint16_t YvdMorGenerateWords(NlpRequest& rq, YvdSession& s, uint8_t capitals);
// Code 25: the second word inflected like each analysis of the first.
uint16_t YvdMorRelatedWords(NlpRequest& rq, YvdSession& s);
// Code 5: typed analysis records. Mode 1 leaves out the word's own forms.
uint16_t YvdMorAnalyse(NlpRequest& rq, YvdSession& s, int mode, uint8_t capitals);

namespace morph {

// The English dictionaries' language numbers.
inline bool englishLanguage(int id) { return id == 5991 || id == 5997 || id == 6011; }

// Appends one counted word (u8 length + bytes in the session's code page)
// with the capitalisation of `caseFlags`: 73, or 93 when it does not fit.
int putWord(uint8_t*& cursor, uint32_t& remaining, const uint8_t* word, int length, const uint8_t* toExternal,
            uint16_t caseFlags, int languageNumber);

// The dictionary lookup every morphology path starts from, with the English
// possessive rule: 73 found (the hit's word, number and form noted), 87 not.
struct BaseHit {
  Letters stored;          // the dictionary's form of the word
  uint32_t wordNumber = 0;
  uint16_t subPosition = 0;
};
// With `moduleCheck` the dictionary's language module is asked first, as
// the word services ask it; a word only the module knows is a hit without
// word number, its stored form the lower-case word.
int lookupBase(YvdEngineState& e, int slotIndex, int& possessive, BaseHit hits[4], int& hitCount,
               bool moduleCheck = false);

// The morphology's lookup of one word: the word with its case flags put in
// the engine's word area, then `lookupBase` in the listed slot.
struct BaseLookup {
  int possessive = 0;
  BaseHit hits[4];
  int count = 0;
};
void setWord(YvdWordArea& a, const Letters& word, uint16_t caseFlags);
int lookupWord(YvdEngineState& e, int slotIndex, const Letters& word, uint16_t caseFlags, BaseLookup& out,
               bool moduleCheck = false);

// The code-17 writer of the table morphology for one looked-up word.
struct ExpandInput {
  const LoadedDic* dic = nullptr;
  const BaseHit* hits = nullptr;
  int hitCount = 0;
  const Letters* keptAside = nullptr;  // the request's first word when a second word was looked up
  const Letters* written = nullptr;    // the word as typed (head of the list)
  uint16_t caseFlags = 0;
  bool capitals = false;
  int possessive = 0;
  int restrict = 0;
  const uint8_t* toExternal = nullptr;
};
int tableExpand(const ExpandInput& in, uint8_t* buffer, uint32_t size, uint32_t& total);

// The code-18 writer: the entries of the word's readings that pass the
// filters, one group per paradigm slot with forms. 73, 106 nothing written.
struct GenerateInput : ExpandInput {
  std::vector<uint32_t> filter;  // feature values wanted (empty: none)
  unsigned slot = 0;             // 0: every slot
  unsigned classFilter = 0;
  uint8_t tagFilter[7] = {};
  uint8_t categoryFilter = 0;
};
int generateTable(const GenerateInput& in, uint8_t* buffer, uint32_t size, uint32_t& total);

// The dictionary's substitution pairs (empty without a substitution class).
SubstitutionPairs substitutionPairs(const LoadedDic& dic, const Tables& t);

// A form list read back (codes 5 and 25): per entry its general category,
// its first form and its values. False when the list runs past `used`.
struct FormEntry {
  uint8_t category = 255;
  std::vector<uint8_t> first;
  std::vector<uint32_t> values;
};
bool readFormList(const uint8_t* p, uint32_t used, std::vector<FormEntry>& out);
// Adds the forms of a generation list (code 18) that `forms` lacks.
bool readGenerationForms(const uint8_t* p, uint32_t used, std::vector<std::vector<uint8_t>>& forms);

// A bounded writer over the caller's buffer.
struct ListCursor {
  uint8_t* p;
  uint32_t left;
  bool byte(uint8_t b) {
    if (left < 1) return false;
    *p++ = b;
    --left;
    return true;
  }
  bool u16le(unsigned v) { return byte(uint8_t(v)) && byte(uint8_t(v >> 8)); }
  bool u32le(uint32_t v) { return u16le(v & 0xFFFF) && u16le(v >> 16); }
};

// A reading's inflection class (the dictionary's own copy, else loaded into
// `scratch`) and that class's category: 73, the class's failure, or 86 when
// the category is not there.
int readingClass(const Tables& t, const Reading& r, ClassData& scratch, const ClassData*& cls, Category& cat);
// The 13-byte head of a list entry: the category's tag and general
// category, u16 0, the class number and a count byte of 0, whose place is
// returned; null when the head does not fit.
uint8_t* putEntryHead(ListCursor& out, const Category& cat, unsigned classNumber);

// The list both codes write: the word as typed, an entry count, then the
// entries `writeEntries` adds for each looked-up variant. 73 or the first
// failure; `entries` counts what was written.
using EntryWriter = std::function<int(const Tables&, const SubstitutionPairs&, const BaseHit&, ListCursor&, int&)>;
int writeFormList(const ExpandInput& in, uint8_t* buffer, uint32_t size, uint32_t& total, int& entries,
                  const EntryWriter& writeEntries);

// The request checks and the word preparation that codes 17 and 18 share.
struct Prepared {
  Letters typed, keptAside;
  bool second = false;
  bool dbcsWord = false;  // `typed` holds the dictionary codes of double-byte characters
  uint16_t caseFlags = 0;
  uint8_t capitals = 0;
};
// What a request does with words under a double-byte code page: refuse
// them (109), hand them to code 17's own path, or prepare them as any word.
enum class DoubleBytePage { Refuse, OwnPath, Prepare };
// 0 to go on, else the request's return code; code 17's double-byte words
// take their own path.
constexpr uint16_t kTakeDoubleBytePath = 0xFFFF;
uint16_t prepareRequest(NlpRequest& rq, YvdSession& s, uint8_t capitals, DoubleBytePage page, Prepared& out);

// The writer's input for the prepared word found by `found` in `dic`; the
// caller sets the byte table.
ExpandInput expandInput(const LoadedDic* dic, const BaseLookup& found, const Prepared& pr);

}  // namespace morph
}  // namespace yvd
