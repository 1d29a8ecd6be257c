// Main-dictionary writer: turns a text description (settings and a word
// list, UTF-8) into a binary main dictionary (.dic). Written apart from the
// library's reader so that the two do not share a misreading of the layout.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace dictwriter {

using Bytes = std::vector<uint8_t>;

struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One derived form: the word with a stored suffix applied.
struct Suffix {
  uint8_t step = 0;  // 16 repeat the last letter, 32 replace the one before it, else letters dropped
  Bytes chars;       // internal codes appended
};

struct WordEntry {
  Bytes codes;                 // the word in internal codes
  std::vector<Suffix> forms;   // its derived forms (none for full-form lists)
  // Break points: letters before the break and its kind (0 plain, 1 '=',
  // 2 '+', 3 ',').
  std::vector<std::pair<uint8_t, uint8_t>> breaks;
};

// A class tag of the morphology: the category record's tag and the general
// category written for its forms (1 verb, 2 noun, 3 adjective, 255 none).
struct Category {
  std::string tag;  // at most 6 characters
  int general = 255;
};

// A word family: its category and the forms of each paradigm slot (an
// empty slot has no form). Each form becomes a word of the word data with
// a reading of the family's inflection class.
struct Family {
  int category = 0;  // index into DictDescription::categories
  std::vector<std::vector<Bytes>> slots;
};

// One item of an analysis entry (section E).
struct AnalysisItem {
  enum Kind { ClassRef, WordRef, Letters, CompoundPart, GroupEnd, EntryEnd } kind = Letters;
  Bytes word;          // references: the word named; letter strings: the letters
  unsigned form = 0;   // references: the word's derived form (0 the word itself)
};

// An analysis entry: for a word and one of its forms (0 the word itself),
// a general category (0-22) and its items. Entries of the same word and
// form follow one another in the order given.
struct AnalysisEntry {
  Bytes word;
  unsigned position = 0;
  unsigned category = 0;
  std::vector<AnalysisItem> items;
};

// Where a word of the word data lies: its word block (0 the first after
// the index area) and its entry's place in that block (0 the first).
struct WordPlace {
  unsigned block = 0, entry = 0;
};

struct DictDescription {
  int language = 1;       // language number (header byte 3)
  int subKind = 0;
  int version = 23;
  std::string date = "01011995";  // MMDDYYYY or MM/DD/YY
  int blockSize = 512;
  int keyLength = 3;
  bool skipPoints = true;
  int indexMaxLength = 0;  // lower-case words up to this length go into the first-letter index
  int indexBudget = 48000; // bytes of the index area the first-letter index may take
  bool breakMarks = false; // words carry break marks: _ plain, = , + compound, ',' spelling change
  // A double-byte dictionary: the iconv name of the page whose codes its
  // words are stored in (CP932 for Japanese, IBM933 for Korean: its shift
  // codes are dropped); words are written as keys.
  std::string dbcsCharset;
  std::vector<WordEntry> words;
  // Break points given apart from the words ("[breaks]": marked words);
  // they go to the word of the same letters, a word not listed gets none.
  std::map<Bytes, std::vector<std::pair<uint8_t, uint8_t>>> wordBreaks;
  std::vector<WordEntry> stopWords;  // embedded stop-word list (none when empty)
  std::vector<WordEntry> subWords;   // the sub-dictionary's words (none when empty)
  std::vector<Category> categories;  // morphology: class tags
  std::vector<Family> families;      // morphology: word families
  std::vector<AnalysisEntry> analyses;  // the analysis stream (section E, sub-kind bit 0x04)
  // Compound classes (section A, written with sub-kind bit 0x10): a word's
  // class (0-7) and those of its derived forms, shortest form first; words
  // not listed, and forms beyond the list, have `defaultClass`.
  std::map<Bytes, std::vector<int>> compoundClasses;
  int defaultClass = 3;
  // Word classes of request code 26 (section F, sub-kind bit 0x02): the
  // codes (0-15) of a word's readings; words not listed have code 1.
  std::map<Bytes, std::vector<int>> wordClasses;
  // Word classes of the sub-dictionary's words (its own section F, with
  // sub-kind bit 0x02 in its sub-header); none when empty.
  std::map<Bytes, std::vector<int>> subWordClasses;
  // Alternative first letters of the spelling aid (section I): a first
  // letter and up to three letters to search from as well.
  std::vector<std::pair<Bytes, Bytes>> firstLetters;
  // Language-module data (a section a module writer made); empty: none.
  // It follows its module header block, which names it with bytes 4-5
  // (distance 1), 22-23 (its block in the file) and 24-25 (present).
  Bytes moduleData;
};

// The files' numbers, most significant byte first: written at an offset,
// or appended.
inline void put16(Bytes& b, size_t at, unsigned v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}
inline void be16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void be32(Bytes& b, uint32_t v) {
  be16(b, v >> 16);
  be16(b, v & 0xFFFF);
}
// The language modules' numbers, least significant byte first, appended.
inline void le16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void le32(Bytes& b, uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}

// The module header block's tag: "NLP" in EBCDIC and 0x01.
inline constexpr uint8_t kModuleTag[4] = {0xD5, 0xD3, 0xD7, 0x01};

// UTF-8 word to internal codes; throws WriteError for a character the
// internal alphabet lacks.
Bytes toInternal(const std::string& utf8);
// Internal codes back to UTF-8 (for messages; '?' for a code without one).
std::string toUtf8(const Bytes& codes);

// Reads a description: "key value" settings, then "[words]" and optionally
// "[stopwords]" and "[subwords]" (the sub-dictionary) sections with one word
// per line. A word may carry derived
// forms after '/': step:chars pairs separated by ',' (stop/16:ed,16:ing).
// With "breaks 1" a word marks its break points after the letter before
// each: '_' plain, '=', '+' (compound) and ',' (spelling change).
// Morphology: "[categories]" lines "TAG general", "[families]" lines
// "TAG slot1 slot2 ..." whose slots join several forms with ',' and mark
// an empty slot with '-'. "[compoundclasses]", "[wordclasses]" and
// "[subwordclasses]" (the sub-dictionary's words) lines
// are a word followed by its numbers. "[analyses]" lines are
// "word[/form] category item ...": "=word[/form]" names a word through its
// block and place, "@word[/form]" through its number, "~letters" and
// "+letters" (a compound part) are letter strings, "|" ends a group and
// "." the entry. "[breaks]" lines are marked words (as with "breaks 1")
// whose break points go to the listed word of the same letters.
// "[firstletters]" lines are a letter and the 1-3 letters
// the spelling aid searches from as well when a word begins with it.
DictDescription parseDescription(std::istream& in);

// A double-byte word (UTF-8) as the key a double-byte dictionary stores:
// each character's two-byte code in `charset`, every 4 bits a letter 1-16,
// the first two letters exchanged; as the letters a-p. Throws WriteError
// for a character without a two-byte code or a key over 36 letters.
std::string dbcsKeyText(const std::string& utf8, const std::string& charset);

// The whole .dic file. A break the format cannot store (one that lies
// before the next vowel) is left out, and `notes` (when given) receives a
// line naming its word.
Bytes writeDictionary(const DictDescription& desc, std::vector<std::string>* notes = nullptr);

}  // namespace dictwriter
