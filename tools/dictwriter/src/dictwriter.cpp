/*
 * Turns the text description of a dictionary into one binary image made of blocks of equal size.
 * parseDescription reads settings and bracketed sections into a DictDescription, with the words
 * already in a one-byte internal alphabet. writeDictionary passes the words to buildWordData,
 * which sorts them, packs them into blocks of 4-bit units and puts a header and index area in
 * front. That main list has to come first: the stop-word, sub-dictionary, first-letter and module
 * parts go behind it and enter their block numbers in its header, and its word order, places and
 * letter tables feed the later section writers. Bad input ends in a WriteError, which
 * parseDescription prefixes with the line number.
 */
#include "dictwriter.h"
#include "class_writer.h"
#include "break_writer.h"
#include "morph_writer.h"
#include "analysis_writer.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <map>
#include <sstream>
#include <tuple>

namespace dictwriter {
namespace {

// ---- internal alphabet (the writer's own copy) ----

struct CodeOf {
  char32_t ch;
  uint8_t code;
};

// Lower-case letters and punctuation a word may hold; cased letters get
// their capitals at code + 0x80.
constexpr CodeOf kLower[] = {
    {U'\'', 0x1B}, {U'-', 0x1C}, {U'á', 0x1D}, {U'é', 0x1E}, {U'í', 0x1F}, {U'ó', 0x20},
    {U'ú', 0x21},  {U'ý', 0x22}, {U'à', 0x23}, {U'è', 0x24}, {U'ì', 0x25}, {U'ò', 0x26},
    {U'ù', 0x27},  {U'â', 0x28}, {U'ê', 0x29}, {U'î', 0x2A}, {U'ô', 0x2B}, {U'û', 0x2C},
    {U'ä', 0x2D},  {U'ë', 0x2E}, {U'ï', 0x2F}, {U'ö', 0x30}, {U'ü', 0x31}, {U'ÿ', 0x32},
    {U'ç', 0x33},  {U'ã', 0x34}, {U'ñ', 0x35}, {U'õ', 0x36}, {U'å', 0x37}, {U'æ', 0x38},
    {U'ı', 0x39},  {U'ß', 0x3A}, {U'ø', 0x3B}, {U'ð', 0x3C}, {U'þ', 0x3D}, {U'·', 0x3E},
    {U'.', 0x3F},  {U'&', 0x80}, {U'/', 0xBE},
};
// Each code here is the lower-case code plus 0x80, for example Á 0x9D for á 0x1D. lower() relies
// on that distance, so a new pair must also fall inside a range of isCasedLower.
constexpr CodeOf kUpper[] = {
    {U'Á', 0x9D}, {U'É', 0x9E}, {U'Í', 0x9F}, {U'Ó', 0xA0}, {U'Ú', 0xA1}, {U'Ý', 0xA2},
    {U'À', 0xA3}, {U'È', 0xA4}, {U'Ì', 0xA5}, {U'Ò', 0xA6}, {U'Ù', 0xA7}, {U'Â', 0xA8},
    {U'Ê', 0xA9}, {U'Î', 0xAA}, {U'Ô', 0xAB}, {U'Û', 0xAC}, {U'Ä', 0xAD}, {U'Ë', 0xAE},
    {U'Ï', 0xAF}, {U'Ö', 0xB0}, {U'Ü', 0xB1}, {U'Ÿ', 0xB2}, {U'Ç', 0xB3}, {U'Ã', 0xB4},
    {U'Ñ', 0xB5}, {U'Õ', 0xB6}, {U'Å', 0xB7}, {U'Æ', 0xB8}, {U'Ø', 0xBB}, {U'Ð', 0xBC},
    {U'Þ', 0xBD},
};

// Tells whether a code has a capital at code + 0x80. The gaps matter: 0x39 (ı) and 0x3A (ß) have
// none, and 0x00 and 0x3E are left out because 0x80 and 0xBE are the codes of & and /, not
// capitals.
bool isCasedLower(uint8_t c) {
  return (c >= 0x01 && c <= 0x1A) || (c >= 0x1D && c <= 0x38) || (c >= 0x3B && c <= 0x3D) ||
         (c >= 0x51 && c <= 0x6F) || (c >= 0x78 && c <= 0x7D);
}
// Maps a capital to its small letter and returns any other code unchanged: 0x9D becomes 0x1D,
// while 0x80 (&) stays as it is because 0x00 is not a cased letter.
uint8_t lower(uint8_t c) {
  return (c >= 0x80 && isCasedLower(uint8_t(c - 0x80))) ? uint8_t(c - 0x80) : c;
}

// Gives the internal code of a character, or -1 when the alphabet has none. Callers must test for
// -1 before narrowing the result to a byte; toInternal turns it into an error.
int codeOf(char32_t ch) {
  if (ch >= U'a' && ch <= U'z') return 0x01 + (ch - U'a');
  if (ch >= U'A' && ch <= U'Z') return 0x81 + (ch - U'A');
  if (ch >= U'0' && ch <= U'9') return 0x40 + (ch - U'0');
  for (auto& e : kLower)
    if (e.ch == ch) return e.code;
  for (auto& e : kUpper)
    if (e.ch == ch) return e.code;
  return -1;
}

// Sort order of the lower-case codes: punctuation and digits, then each
// letter with its accented forms. A letter's accented forms share its sort
// value, so that a word and its forms with or without accents lie together
// (a capital typed without its accent reaches the accented word), and the
// letter index holds one entry per sort value. Letters of the shared script
// range are those of the dictionary's language. Values 1-127 (block keys
// use bit 0x80).
struct Collation {
  std::array<uint8_t, 256> value{};  // sort value of each code
  std::array<uint8_t, 256> base{};   // the letter that stands for a sort value in the letter index
};

// Numbers the codes in three passes that depend on each other: first the groups of kOrder, then
// the remaining codes below 0x80, then the codes that borrow the value of another. Capitals come
// last because they copy the finished value of their small letter.
Collation collation(int language) {
  // Groups separated by spaces: the codes of one group share a sort value.
  static const char32_t* kOrder =
      U"' - . · 0 1 2 3 4 5 6 7 8 9 aáàâäãå æ b cç d ð eéèêë f g h iíìîïı j k l m nñ oóòôöõø p q r s ß t þ "
      U"uúùûü v w x yýÿ z";
  // Greek (15): the vowels with tonos or dialytika beside their plain vowel;
  // Russian (25): ё beside е. Internal codes of the shared script range.
  static const uint8_t kGreek[][2] = {{0x6A, 0x51}, {0x6B, 0x55}, {0x6C, 0x57}, {0x6D, 0x59}, {0x6E, 0x59}, {0x6F, 0x5F},
                                      {0x78, 0x59}, {0x79, 0x65}, {0x7A, 0x65}, {0x7B, 0x65}, {0x7C, 0x69}};
  static const uint8_t kRussian[][2] = {{0x57, 0x56}};
  Collation t;
  uint8_t next = 0;
  bool group = false;
  for (const char32_t* p = kOrder; *p; ++p) {
    if (*p == U' ') {
      group = false;
      continue;
    }
    const uint8_t c = uint8_t(codeOf(*p));
    // Only the first letter of a group takes a new value. The apostrophe gets 1, the digits 5-14,
    // the whole group of a 15, æ 16 and b 17.
    if (!group) ++next;
    t.value[c] = next;
    // Later members copy the base of the character before them, so the first letter of the group
    // passes down the chain: á takes a from its neighbour, and à takes it from á.
    t.base[c] = group ? t.base[uint8_t(codeOf(p[-1]))] : c;
    group = true;
  }
  std::array<uint8_t, 256> sameAs{};
  if (language == 15)
    for (auto& m : kGreek) sameAs[m[0]] = m[1];
  if (language == 25)
    for (auto& m : kRussian) sameAs[m[0]] = m[1];
  // Codes that kOrder does not name follow in code order. Codes with an entry in sameAs wait for
  // the next loop, since the value they share may not be assigned yet.
  for (int c = 1; c < 0x80; ++c)
    if (!t.value[c] && !sameAs[c]) {
      t.value[c] = ++next;
      t.base[c] = uint8_t(c);
    }
  for (int c = 1; c < 0x80; ++c)
    if (sameAs[c]) {
      t.value[c] = t.value[sameAs[c]];
      t.base[c] = sameAs[c];
    }
  // Codes from 0x80 without a small letter, such as & and /, all share 127, the highest value that
  // leaves bit 0x80 free. The numbering above cannot reach it, because the shared groups use up
  // fewer values than there are codes.
  for (int c = 0x80; c < 256; ++c) {
    const bool cased = lower(uint8_t(c)) != c;
    t.value[c] = cased ? t.value[lower(uint8_t(c))] : 127;
    t.base[c] = cased ? t.base[lower(uint8_t(c))] : uint8_t(c);
  }
  return t;
}

// ---- bytes ----

void put24(Bytes& b, size_t at, unsigned v) {
  // The highest byte goes first. The three bytes must already exist in the buffer, as nothing is
  // appended here.
  b[at] = uint8_t(v >> 16);
  b[at + 1] = uint8_t(v >> 8);
  b[at + 2] = uint8_t(v);
}

// Translates the header texts to EBCDIC. Only digits, capitals, the slash and the full stop have a
// translation; anything else, small letters included, becomes 0x40, the EBCDIC space.
uint8_t ebcdic(char c) {
  if (c >= '0' && c <= '9') return uint8_t(0xF0 + (c - '0'));
  if (c >= 'A' && c <= 'I') return uint8_t(0xC1 + (c - 'A'));
  if (c >= 'J' && c <= 'R') return uint8_t(0xD1 + (c - 'J'));
  if (c >= 'S' && c <= 'Z') return uint8_t(0xE2 + (c - 'S'));
  if (c == '/') return 0x61;
  if (c == '.') return 0x4B;
  return 0x40;
}

// The length is repeated as a literal in the copy loop of buildWordData, which writes the text at
// byte 132. It must end before kHeaderBytes, where the character tables begin.
constexpr const char* kSignature = "LUMELEAF WORD DATA V1.0";  // 23 characters
constexpr size_t kHeaderBytes = 160;
constexpr int kFirstPos = 6;  // entries start at byte 3 of a block

// ---- 4-bit units ----

using Units = std::vector<uint8_t>;

// Writes a count whose first unit also carries a flag: values 0-6 fit in the low three bits beside
// mark, which is 0 or 8. From 7 on, the first unit holds 7 and the rest follows in units of 15
// closed by a smaller one. With mark 8, a value of 25 gives 15, 15, 3.
void putCount(Units& u, unsigned value, uint8_t mark) {
  if (value < 7) {
    u.push_back(uint8_t(value + mark));
    return;
  }
  u.push_back(uint8_t(7 + mark));
  value -= 7;
  while (value >= 15) {
    u.push_back(15);
    value -= 15;
  }
  // The closing unit is written even when it is 0, because a unit of 15 means that another
  // follows: 22 with mark 0 becomes 7, 15, 0.
  u.push_back(uint8_t(value));
}

// The same open-ended form without a flag unit: 14 takes one unit, and 15 takes two, 15 and 0.
void putExtra(Units& u, unsigned value) {
  while (value >= 15) {
    u.push_back(15);
    value -= 15;
  }
  u.push_back(uint8_t(value));
}

// Two tables of up to 15 characters that shorten the common letters. Indexes run from 0 to 14,
// which leaves 15 free as the escape to the next level.
struct CharTables {
  std::array<uint8_t, 15> first{}, second{};
  int firstN = 0, secondN = 0;
  void putChar(Units& u, uint8_t c) const {
    // A character costs one unit when it is in the first table and two when it is in the second.
    // Any other code takes four: two escapes and the two halves of the code itself, so every code
    // can be written.
    for (int i = 0; i < firstN; ++i)
      if (first[i] == c) return u.push_back(uint8_t(i));
    for (int i = 0; i < secondN; ++i)
      if (second[i] == c) {
        u.push_back(15);
        u.push_back(uint8_t(i));
        return;
      }
    u.insert(u.end(), {15, 15, uint8_t(c >> 4), uint8_t(c & 15)});
  }
};

// Ranks the codes by how often they occur in the words and gives the 15 most frequent to the first
// table and the next 15 to the second. The map hands the codes over in ascending order and the
// sort is stable, so ties fall to the lower code and the output is repeatable.
CharTables chooseTables(const std::vector<WordEntry>& words) {
  std::map<uint8_t, size_t> freq;
  for (auto& w : words)
    for (uint8_t c : w.codes) ++freq[c];
  std::vector<std::pair<size_t, uint8_t>> order;
  for (auto& [c, n] : freq) order.push_back({n, c});
  std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first > b.first; });
  CharTables t;
  for (auto& [n, c] : order) {
    if (t.firstN < 15)
      t.first[t.firstN++] = c;
    else if (t.secondN < 15)
      t.second[t.secondN++] = c;
  }
  return t;
}

// ---- word data ----

struct Sorted {
  // The word as spelled, capitals included. The key beside it decides the order, and formSet is
  // the word's index in FormTables::sets, or -1 when it has no derived forms.
  Bytes codes;
  Bytes key;  // sort values of the lower-case word
  int formSet = -1;
};

// Where the words of one first sort value begin. The block is counted from the first word block,
// pos is in 4-bit units from the start of that block, and wordNo starts at 1.
struct LetterEntry {
  uint8_t letter;
  unsigned block, pos, wordNo;
};

// Result of layBlocks. firstWords and lastWords run parallel to blocks and exist for the block
// keys, which compare the end of one block with the start of the next.
struct Layout {
  std::vector<Bytes> blocks;
  std::vector<WordPlace> places;  // per word: its block and entry
  std::vector<Bytes> firstWords, lastWords;  // per block
  std::vector<LetterEntry> letters;
  unsigned wordCount = 0;
};

// Length of the common beginning, compared by exact code: a capital and its small letter do not
// match here although they sort alike.
unsigned shared(const Bytes& a, const Bytes& b) {
  unsigned n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

void writeUnits(Bytes& block, unsigned& pos, const Units& u) {
  // An even position is the high half of a byte and overwrites it whole, an odd one is added to
  // the low half. Units must therefore be written in ascending order without gaps, and pos is
  // moved on for the caller.
  for (uint8_t v : u) {
    if (pos % 2 == 0)
      block[pos / 2] = uint8_t(v << 4);
    else
      block[pos / 2] |= v;
    ++pos;
  }
}

Layout layBlocks(const std::vector<Sorted>& words, const CharTables& tables, int blockSize,
                 bool skipPoints, const Collation& coll) {
  // Packs the sorted words, each storing only what differs from the word before it. A block's
  // first word and the word at each skip point are stored in full, so that reading can begin there
  // without earlier words.
  Layout l;
  // Counted in 4-bit units: nine bytes hold three skip points of three bytes, and one byte stays
  // 0. A block of 128 bytes gives 236 units.
  const unsigned limit = unsigned(blockSize - 9 - 1) * 2;  // room for the end units and skip points
  Bytes block;
  unsigned pos = 0, blockWord = 0;
  std::vector<std::pair<unsigned, unsigned>> skips;
  const Bytes* prev = nullptr;
  auto finish = [&] {
    // Skip points fill the block from its end backwards, the first one in the last three bytes.
    // Each packs the word's offset in the block into the upper 12 bits and its unit position into
    // the lower 12: offset 20 at position 63 is stored as 0x01403F.
    for (size_t i = 0; i < skips.size(); ++i)
      put24(block, size_t(blockSize) - 3 * (i + 1), (skips[i].first << 12) | skips[i].second);
    l.blocks.push_back(block);
  };
  // Opens an empty block with its first word's number in bytes 0-2. Clearing prev matters, because
  // a shared beginning must not reach back into the block before.
  auto start = [&](unsigned wordNo) {
    block.assign(size_t(blockSize), 0);
    put24(block, 0, wordNo);
    pos = kFirstPos;
    blockWord = wordNo;
    skips.clear();
    prev = nullptr;
  };
  // An entry is the count of letters shared with the previous word, the count of new letters, the
  // form-set number if there is one, then the new letters. Mark 8 on the first count announces the
  // form set; on the second count it is always set.
  auto encode = [&](const Sorted& w, unsigned prefix) {
    Units u;
    const bool extra = w.formSet >= 0;
    putCount(u, prefix, extra ? 8 : 0);
    putCount(u, unsigned(w.codes.size()) - prefix, 8);
    if (extra) putExtra(u, unsigned(w.formSet));
    for (size_t i = prefix; i < w.codes.size(); ++i) tables.putChar(u, w.codes[i]);
    return u;
  };
  int lastLetter = -1;
  for (size_t i = 0; i < words.size(); ++i) {
    const Sorted& w = words[i];
    const unsigned wordNo = unsigned(i) + 1;
    if (i == 0) start(wordNo);
    bool skip = false;
    // Skip points are due near each quarter of the usable space. With 236 units and entries from
    // position 6, the thresholds are 63, 121 and 178, and the first word starting at or after one
    // of them takes it.
    auto wantSkip = [&] {
      return skipPoints && skips.size() < 3 &&
             pos >= kFirstPos + (skips.size() + 1) * (limit - kFirstPos) / 4;
    };
    skip = wantSkip();
    unsigned prefix = (prev && !skip) ? shared(*prev, w.codes) : 0;
    // At least one letter is always left to write, so the second count is never 0.
    if (prefix >= w.codes.size()) prefix = unsigned(w.codes.size()) - 1;
    Units u = encode(w, prefix);
    if (pos + u.size() > limit) {
      l.lastWords.push_back(*prev);
      finish();
      // The word moves to a new block and is encoded again with no shared letters, because the
      // units made above may refer to a word in the finished block. The skip point is dropped too,
      // as the start of a block needs none.
      start(wordNo);
      skip = false;
      u = encode(w, 0);
      if (pos + u.size() > limit) throw WriteError("a word does not fit one block");
    }
    if (pos == kFirstPos) l.firstWords.push_back(w.codes);
    // One letter-index entry per first sort value, named by its base letter.
    if (int(coll.value[w.codes[0]]) != lastLetter) {
      lastLetter = coll.value[w.codes[0]];
      // Taken before the entry is written, so pos is where it begins. The first letter differs
      // from that of the previous word here, which means the entry shares nothing and can be read
      // without its predecessor.
      l.letters.push_back({coll.base[w.codes[0]], unsigned(l.blocks.size()), pos, wordNo});
    }
    // Both values describe this word before it is written: its distance from the block's first
    // word and the position of its first unit.
    if (skip) skips.push_back({wordNo - blockWord, pos});
    l.places.push_back({unsigned(l.blocks.size()), wordNo - blockWord});
    writeUnits(block, pos, u);
    prev = &w.codes;
  }
  if (!words.empty()) {
    l.lastWords.push_back(*prev);
    finish();
  }
  l.wordCount = unsigned(words.size());
  return l;
}

// The key leaves out the first letter, which the letter index already covers, and holds the sort
// values of the letters after it, filled up with 0. With length 3, "bacon" gives 15, 18, 31 and
// "be" gives 21, 0, 0.
Bytes blockKey(const Bytes& word, int keyLength, const std::array<uint8_t, 256>& coll) {
  Bytes k(size_t(keyLength), 0);
  for (int i = 0; i < keyLength && size_t(i) + 1 < word.size(); ++i)
    k[size_t(i)] = coll[lower(word[size_t(i) + 1])];
  return k;
}

// Derived forms of one word list. A suffix is stored once and the sets refer to it by its index,
// so an entry must not move after it has been added.
struct FormTables {
  std::vector<Suffix> suffixes;
  std::vector<Bytes> sets;  // record bytes of each derived-form set
};

// Change in length from the word to its derived form. Normally the step is taken off the number of
// suffix letters, so step 1 with three letters adds 2; steps 16 and 32 instead count as one letter
// more and one letter less.
int addedLetters(size_t wordLen, const Suffix& s) {
  if (s.step == 16) return 1 + int(s.chars.size());
  if (s.step == 32) return -1 + int(s.chars.size());
  return int(s.chars.size()) - int(s.step);
}

// One word list (a main dictionary's own words or an embedded list) from
// its header block on; block numbers are counted from that header.
Bytes buildWordData(const DictDescription& desc, const std::vector<WordEntry>& input, int kind,
                    std::vector<Bytes>* order = nullptr, LetterTable* letters = nullptr,
                    std::vector<WordPlace>* places = nullptr) {
  if (desc.blockSize < 128 || desc.blockSize > 512) throw WriteError("block size must be 128-512");
  if (desc.keyLength < 1 || desc.keyLength > 8) throw WriteError("key length must be 1-8");
  const Collation collTables = collation(desc.language);
  const auto& coll = collTables.value;
  FormTables forms;
  std::vector<Sorted> words;
  size_t longest = 0;
  for (auto& w : input) {
    if (w.codes.empty() || w.codes.size() > 64) throw WriteError("a word must have 1-64 characters");
    Sorted s{w.codes, {}, -1};
    for (uint8_t c : w.codes) s.key.push_back(coll[lower(c)]);
    if (!w.forms.empty()) {
      if (w.forms.size() > 255) throw WriteError("too many derived forms");
      // Shortest forms first: a scan stops at the first form longer than its word.
      std::vector<Suffix> ordered = w.forms;
      std::stable_sort(ordered.begin(), ordered.end(), [&](const Suffix& x, const Suffix& y) {
        return addedLetters(w.codes.size(), x) < addedLetters(w.codes.size(), y);
      });
      // A set starts with the number of forms and the smallest and largest number of added
      // letters, followed by suffix indexes. For a first word "make/1:ing,0:s" the shorter form
      // comes first, so s is suffix 0, ing is suffix 1 and the record is 2, 1, 2, 0, 1.
      Bytes set{uint8_t(w.forms.size()), 255, 0};
      for (auto& f : ordered) {
        int add = addedLetters(w.codes.size(), f);
        if (add < 0) throw WriteError("a derived form may not be shorter than its word");
        set[1] = uint8_t(std::min<int>(set[1], add));
        set[2] = uint8_t(std::max<int>(set[2], add));
        auto it = std::find_if(forms.suffixes.begin(), forms.suffixes.end(), [&](const Suffix& x) {
          return x.step == f.step && x.chars == f.chars;
        });
        if (it == forms.suffixes.end()) {
          // Suffix indexes are stored in one byte, and a suffix counts once however many words use
          // it.
          if (forms.suffixes.size() == 255) throw WriteError("too many stored suffixes");
          forms.suffixes.push_back(f);
          it = forms.suffixes.end() - 1;
        }
        set.push_back(uint8_t(it - forms.suffixes.begin()));
        longest = std::max(longest, w.codes.size() + size_t(add));
      }
      s.formSet = int(forms.sets.size());
      forms.sets.push_back(set);
    }
    longest = std::max(longest, w.codes.size());
    words.push_back(std::move(s));
  }
  // Words that differ only in case or accents have equal keys, so the codes settle their order.
  // That makes exact duplicates neighbours, which the unique call below depends on.
  std::sort(words.begin(), words.end(), [](const Sorted& a, const Sorted& b) {
    return a.key != b.key ? a.key < b.key : a.codes < b.codes;
  });
  words.erase(std::unique(words.begin(), words.end(),
                          [](const Sorted& a, const Sorted& b) { return a.codes == b.codes; }),
              words.end());
  std::vector<WordEntry> all;
  // The tables are chosen after duplicates are gone, so a word that is both listed and produced by
  // a family counts once in the letter frequencies.
  for (auto& w : words) all.push_back({w.codes, {}, {}});
  const CharTables tables = chooseTables(all);
  Layout lay = layBlocks(words, tables, desc.blockSize, desc.skipPoints, collTables);
  if (order)
    for (auto& w : words) order->push_back(w.codes);
  if (places) *places = lay.places;
  if (letters) *letters = LetterTable{tables.first, tables.second, tables.firstN, tables.secondN};

  // Index area: header, character tables, collation, letter index, block
  // keys, stored suffixes, derived-form sets, first-letter index.
  Bytes area(kHeaderBytes, 0);
  auto at = [&] { return unsigned(area.size()); };
  const unsigned tablesAt = at();
  area.insert(area.end(), tables.first.begin(), tables.first.end());
  area.insert(area.end(), tables.second.begin(), tables.second.end());
  const unsigned collAt = at();
  area.insert(area.end(), coll.begin(), coll.end());
  const unsigned lettersAt = at();
  // Eight bytes for each letter and one closing entry are only reserved here. They are filled
  // further down, because their block numbers need the final size of the index area.
  area.resize(area.size() + 8 * (lay.letters.size() + 1));
  const unsigned keysAt = at();
  for (size_t j = 0; j < lay.blocks.size(); ++j) {
    Bytes k = blockKey(lay.firstWords[j], desc.keyLength, coll);
    // Marks a block whose key equals that of the last word before it, so that words with this key
    // begin in an earlier block. Sort values stay below 128, which keeps the bit free for this.
    if (j > 0 && blockKey(lay.lastWords[j - 1], desc.keyLength, coll) == k) k[0] |= 0x80;
    area.insert(area.end(), k.begin(), k.end());
  }
  const unsigned suffixesAt = at();
  // A table of 2-byte offsets comes first, and the records follow it in the same order. Each
  // offset is entered just before its record is appended, when the end of the area is the record's
  // start.
  area.resize(area.size() + 2 * forms.suffixes.size());
  for (size_t n = 0; n < forms.suffixes.size(); ++n) {
    put16(area, suffixesAt + 2 * n, at());
    area.push_back(uint8_t(forms.suffixes[n].chars.size()));
    area.push_back(forms.suffixes[n].step);
    area.insert(area.end(), forms.suffixes[n].chars.begin(), forms.suffixes[n].chars.end());
  }
  const unsigned setsAt = at();
  area.resize(area.size() + 2 * forms.sets.size());
  for (size_t v = 0; v < forms.sets.size(); ++v) {
    put16(area, setsAt + 2 * v, at());
    area.insert(area.end(), forms.sets[v].begin(), forms.sets[v].end());
  }
  // First-letter index: plain lower-case words, shortest first within the budget.
  std::vector<Bytes> indexWords;
  if (desc.indexMaxLength > 0) {
    for (auto& w : words) {
      bool plain = w.codes.size() <= size_t(desc.indexMaxLength) &&
                   std::all_of(w.codes.begin(), w.codes.end(), [](uint8_t c) { return c < 0x80; });
      if (plain) indexWords.push_back(w.codes);
    }
    std::stable_sort(indexWords.begin(), indexWords.end(),
                     [](const Bytes& a, const Bytes& b) { return a.size() < b.size(); });
    // Each word costs its letters plus a closing 0, and the first one over the budget ends the
    // selection. With a budget of 10 and words of 1, 3 and 4 letters, the first two use 2 + 4 and
    // the third would make 11.
    size_t used = 0, n = 0;
    while (n < indexWords.size() && used + indexWords[n].size() + 1 <= size_t(desc.indexBudget))
      used += indexWords[n++].size() + 1;
    indexWords.resize(n);
    // The chosen words are put in order of their raw codes, not of the sort values used for the
    // blocks.
    std::sort(indexWords.begin(), indexWords.end());
  }
  const unsigned indexAt = at();
  size_t indexRun = 0;
  for (auto& w : indexWords) {
    area.insert(area.end(), w.begin(), w.end());
    area.push_back(0);
    indexRun = std::max(indexRun, w.size() + 1);
  }
  if (!indexWords.empty()) area.push_back(0xFF);  // ends the last entry's run
  // Positions inside the index area are stored as 16-bit numbers in the header and the offset
  // tables, so the area has to stay within that range.
  if (area.size() > 0xFFFF) throw WriteError("the index area exceeds 64 KB");
  const unsigned bs = unsigned(desc.blockSize);
  const unsigned indexBlocks = unsigned((area.size() + bs - 1) / bs);
  area.resize(size_t(indexBlocks) * bs, 0);
  // The extra last entry has letter 0 and points just past the last word: one block after the end
  // and word number count + 1. It gives the last real letter an end like the others, and an empty
  // list still gets this entry.
  for (size_t k = 0; k <= lay.letters.size(); ++k) {
    LetterEntry e = k < lay.letters.size()
                        ? lay.letters[k]
                        : LetterEntry{0, unsigned(lay.blocks.size()), kFirstPos, lay.wordCount + 1};
    size_t p = lettersAt + 8 * k;
    area[p] = e.letter;
    // Word blocks follow the index area, so their numbers are shifted by its length in blocks. An
    // entry is one byte of letter, two of block, two of position and three of word number.
    put16(area, p + 1, indexBlocks + e.block);
    put16(area, p + 3, e.pos);
    put24(area, p + 5, e.wordNo);
  }
  // Header.
  Bytes& h = area;
  h[0] = uint8_t(kind);
  h[1] = uint8_t(desc.subKind);
  h[2] = uint8_t(desc.version);
  h[3] = uint8_t(desc.language);
  // An empty list is marked by key length 0, since it has no block keys.
  put16(h, 4, words.empty() ? 0 : unsigned(desc.keyLength));
  put16(h, 10, unsigned(longest));
  put16(h, 14, bs);
  put16(h, 16, indexBlocks);
  put16(h, 20, tablesAt);
  put16(h, 22, collAt);
  put16(h, 28, lettersAt);
  put16(h, 30, unsigned(lay.letters.size() + 1));
  put16(h, 32, keysAt);
  put16(h, 38, suffixesAt);
  put16(h, 42, setsAt);
  // Without index words the three fields keep the 0 from the header's initial fill.
  if (!indexWords.empty()) {
    put16(h, 68, indexAt);
    put16(h, 70, unsigned(indexWords.size()));
    put16(h, 72, unsigned(indexRun));
  }
  if (desc.date.size() != 8) throw WriteError("the date must be MMDDYYYY or MM/DD/YY");
  for (int i = 0; i < 8; ++i) h[112 + size_t(i)] = ebcdic(desc.date[size_t(i)]);
  for (int i = 0; i < 23; ++i) h[132 + size_t(i)] = ebcdic(kSignature[i]);
  for (auto& b : lay.blocks) area.insert(area.end(), b.begin(), b.end());
  return area;
}

// ---- description ----

std::u32string decodeUtf8(const std::string& s) {
  // Decodes one character per round: n is the number of continuation bytes announced by the lead
  // byte, or -1 for a byte that cannot lead. For é, the bytes C3 A9 give n = 1 and 3 * 64 + 0x29 =
  // 0xE9.
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = uint8_t(s[i]);
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0 || i + size_t(n) >= s.size() + (n == 0 ? 1 : 0)) {
      if (n != 0) throw WriteError("bad UTF-8");
    }
    // The mask keeps the payload bits of the lead byte: 5 for one continuation byte, 4 for two and
    // 3 for three.
    char32_t cp = n == 0 ? c : c & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
      if (i + size_t(k) >= s.size() || (uint8_t(s[i + size_t(k)]) >> 6) != 2)
        throw WriteError("bad UTF-8");
      cp = (cp << 6) | (uint8_t(s[i + size_t(k)]) & 0x3F);
    }
    out.push_back(cp);
    i += size_t(n) + 1;
  }
  return out;
}

std::string encodeUtf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xF0 | (c >> 18));
    s += char(0x80 | ((c >> 12) & 0x3F));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
  return s;
}

WordEntry parseWord(const std::string& text, bool breakMarks = false) {
  // Reads "letters/step:letters,step:letters", where the part from the slash on is optional. With
  // breakMarks set, the characters _ = + and , before the slash are break marks and not letters.
  WordEntry w;
  auto slash = text.find('/');
  std::string letters = text.substr(0, slash);
  if (breakMarks) {
    std::string plain;
    static const std::string kMarks = "_=+,";
    for (char32_t ch : decodeUtf8(letters)) {
      const size_t kind = ch < 0x80 ? kMarks.find(char(ch)) : std::string::npos;
      if (kind == std::string::npos) {
        plain += encodeUtf8(ch);
        continue;
      }
      // The position is the number of letters before the mark, and the kind is the mark's index in
      // kMarks. "hy_phen=ate" gives the word hyphenate with breaks {2, 0} and {6, 1}.
      const size_t at = decodeUtf8(plain).size();
      if (at == 0 || at > 255) throw WriteError("a break mark must follow a letter");
      w.breaks.push_back({uint8_t(at), uint8_t(kind)});
    }
    letters = plain;
  }
  w.codes = toInternal(letters);
  // Positions count characters, and toInternal makes exactly one code per character, so the two
  // can be compared directly. Marks are collected in ascending order, which makes the last one
  // enough to test.
  if (!w.breaks.empty() && w.breaks.back().first >= w.codes.size())
    throw WriteError("a break mark must stand before a letter");
  if (slash == std::string::npos) return w;
  std::stringstream forms(text.substr(slash + 1));
  std::string f;
  while (std::getline(forms, f, ',')) {
    auto colon = f.find(':');
    if (colon == std::string::npos) throw WriteError("a derived form is step:letters");
    Suffix s;
    // A step that is not a number makes stoi throw a standard logic error, which parseDescription
    // reports with the line number.
    s.step = uint8_t(std::stoi(f.substr(0, colon)));
    s.chars = f.size() > colon + 1 ? toInternal(f.substr(colon + 1)) : Bytes{};
    w.forms.push_back(s);
  }
  return w;
}

Family parseFamily(const std::string& line, const std::vector<Category>& categories) {
  std::stringstream ss(line);
  std::string tag, slot;
  ss >> tag;
  Family f;
  // The tag is looked up among the categories read so far, so [categories] has to stand before
  // [families] in the description.
  auto it = std::find_if(categories.begin(), categories.end(), [&](const Category& c) { return c.tag == tag; });
  if (it == categories.end()) throw WriteError("unknown category " + tag);
  f.category = int(it - categories.begin());
  while (ss >> slot) {
    std::vector<Bytes> forms;
    // A lone "-" is an empty slot. It is still added, because the slots after it are told apart by
    // their position.
    if (slot != "-") {
      std::stringstream parts(slot);
      std::string form;
      while (std::getline(parts, form, ','))
        if (!form.empty()) forms.push_back(toInternal(form));
    }
    f.slots.push_back(forms);
  }
  if (f.slots.empty()) throw WriteError("a family needs at least one slot");
  return f;
}

}  // namespace

// Spells a double-byte word in the letters a to p so that the ordinary word code can store it:
// each character's two code bytes become four letters, one per half byte. The first two letters
// are then exchanged, so the single code 0x45C1 turns from "efmb" into "femb".
std::string dbcsKeyText(const std::string& utf8, const std::string& charset) {
  iconv_t cd = iconv_open(charset.c_str(), "UTF-8");
  if (cd == iconv_t(-1)) throw WriteError("no converter for " + charset);
  std::string key;
  for (char32_t ch : decodeUtf8(utf8)) {
    std::string one = encodeUtf8(ch);
    char out[8];
    char* in = one.data();
    char* o = out;
    size_t inLeft = one.size(), outLeft = sizeof out;
    size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    // A page with shift codes (IBM933 for Korean) frames each character
    // with shift-out and shift-in: the dictionaries store the code between.
    if (rc != size_t(-1)) rc = iconv(cd, nullptr, nullptr, &o, &outLeft);
    // Four bytes framed by 0x0E and 0x0F are reduced to the two between them. Whatever does not
    // come to exactly two bytes after this, a single-byte character for instance, is refused
    // below.
    if (o - out == 4 && uint8_t(out[0]) == 0x0E && uint8_t(out[3]) == 0x0F) {
      out[0] = out[1];
      out[1] = out[2];
      o = out + 2;
    }
    if (rc == size_t(-1) || inLeft != 0 || o - out != 2) {
      iconv_close(cd);
      throw WriteError("no double-byte code for a character of \"" + utf8 + "\"");
    }
    for (int i = 0; i < 2; ++i) {
      key += char('a' + (uint8_t(out[i]) >> 4));
      key += char('a' + (uint8_t(out[i]) & 15));
    }
  }
  iconv_close(cd);
  if (key.size() >= 2) std::swap(key[0], key[1]);
  if (key.empty() || key.size() > 36) throw WriteError("a double-byte word has 1-9 characters");
  return key;
}

namespace {

// A line of a double-byte dictionary's words or families with its words
// turned into keys.
std::string dbcsLine(const std::string& line, const std::string& section, const std::string& charset) {
  // In the word list the whole line is the word, with no derived forms split off.
  if (section == "[words]") return dbcsKeyText(line, charset);
  if (section != "[families]") throw WriteError(section + " is not written for double-byte dictionaries");
  std::stringstream ss(line);
  std::string tag, slot, out;
  ss >> tag;
  out = tag;
  while (ss >> slot) {
    out += ' ';
    // The empty-slot mark passes through unconverted, because parseFamily reads the rebuilt line
    // afterwards and has to recognise it.
    if (slot == "-") {
      out += slot;
      continue;
    }
    std::stringstream parts(slot);
    std::string form;
    bool first = true;
    while (std::getline(parts, form, ',')) {
      if (form.empty()) continue;
      if (!first) out += ',';
      out += dbcsKeyText(form, charset);
      first = false;
    }
  }
  return out;
}

}  // namespace

// "word[/n]": the word and its number after the slash (0 without).
std::pair<Bytes, unsigned> wordAndNumber(const std::string& text);

// Reads a word with an optional number, a category and then items told apart by their first
// character. "run/2 5 =walk/1 |" gives the word run at position 2 in category 5, with a ClassRef
// to walk of form 1 and a GroupEnd.
AnalysisEntry parseAnalysis(const std::string& line) {
  std::stringstream ss(line);
  std::string head, item;
  AnalysisEntry e;
  int category = -1;
  ss >> head >> category;
  if (head.empty() || category < 0 || category > 22) throw WriteError("an analysis is a word and a category 0-22");
  std::tie(e.word, e.position) = wordAndNumber(head);
  e.category = unsigned(category);
  while (ss >> item) {
    AnalysisItem it;
    const std::string rest = item.substr(1);
    switch (item[0]) {
      case '=': case '@':
        it.kind = item[0] == '=' ? AnalysisItem::ClassRef : AnalysisItem::WordRef;
        std::tie(it.word, it.form) = wordAndNumber(rest);
        if (it.kind == AnalysisItem::ClassRef && it.form > 3) throw WriteError("a class code is 0-3");
        break;
      case '~': case '+':
        it.kind = item[0] == '~' ? AnalysisItem::Letters : AnalysisItem::CompoundPart;
        it.word = toInternal(rest);
        if (it.word.empty() || it.word.size() > 64) throw WriteError("a letter string has 1-64 letters");
        break;
      case '|':
        it.kind = AnalysisItem::GroupEnd;
        break;
      case '.':
        it.kind = AnalysisItem::EntryEnd;
        break;
      default:
        throw WriteError("unknown analysis item " + item);
    }
    e.items.push_back(std::move(it));
  }
  if (e.items.empty()) throw WriteError("an analysis has at least one item");
  return e;
}

// Splits at the first slash. A number that cannot be read raises a standard exception from stoul,
// which reaches parseDescription like the other input errors.
std::pair<Bytes, unsigned> wordAndNumber(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return {toInternal(text), 0};
  return {toInternal(text.substr(0, slash)), unsigned(std::stoul(text.substr(slash + 1)))};
}

// Makes one code per character and refuses the whole text when one is missing from the alphabet,
// so positions in the text stay valid in the result.
Bytes toInternal(const std::string& utf8) {
  Bytes out;
  for (char32_t ch : decodeUtf8(utf8)) {
    int c = codeOf(ch);
    if (c < 0) throw WriteError("no internal code for a character of \"" + utf8 + "\"");
    out.push_back(uint8_t(c));
  }
  return out;
}

// Reverse of toInternal for messages and notes: codes without a character in the tables, such as
// the shared script range from 0x51, come out as a question mark.
std::string toUtf8(const Bytes& codes) {
  std::string s;
  for (uint8_t c : codes) {
    char32_t ch = U'?';
    if (c >= 0x01 && c <= 0x1A) ch = U'a' + (c - 0x01);
    else if (c >= 0x81 && c <= 0x9A) ch = U'A' + (c - 0x81);
    else if (c >= 0x40 && c <= 0x49) ch = U'0' + (c - 0x40);
    else {
      for (auto& e : kLower)
        if (e.code == c) ch = e.ch;
      for (auto& e : kUpper)
        if (e.code == c) ch = e.ch;
    }
    s += encodeUtf8(ch);
  }
  return s;
}

// Settings are read only until the first section heading, since a section lasts until the next
// heading and nothing leads back. The settings dbcs and breaks are therefore known before the
// first word is parsed.
DictDescription parseDescription(std::istream& in) {
  DictDescription desc;
  std::string line, section;
  int lineNo = 0;
  try {
    while (std::getline(in, line)) {
      // Blank lines and comments are counted as well, so that the number in an error message
      // matches the input.
      ++lineNo;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      if (line == "[words]" || line == "[stopwords]" || line == "[subwords]" || line == "[categories]" ||
          line == "[families]" || line == "[compoundclasses]" || line == "[wordclasses]" || line == "[subwordclasses]" ||
          line == "[analyses]" || line == "[firstletters]" || line == "[breaks]") {
        section = line;
        continue;
      }
      // Conversion comes before the parsers below, which then see ordinary letters. Stop words and
      // analyses are sent there too, so that dbcsLine rejects them for double-byte dictionaries.
      if (!desc.dbcsCharset.empty() && (section == "[words]" || section == "[families]" || section == "[analyses]" ||
                                        section == "[stopwords]"))
        line = dbcsLine(line, section, desc.dbcsCharset);
      if (section == "[words]") {
        desc.words.push_back(parseWord(line, desc.breakMarks));
        continue;
      }
      if (section == "[stopwords]") {
        desc.stopWords.push_back(parseWord(line));
        continue;
      }
      if (section == "[subwords]") {
        desc.subWords.push_back(parseWord(line));
        continue;
      }
      if (section == "[categories]") {
        std::stringstream ss(line);
        Category c;
        ss >> c.tag >> c.general;
        if (!ss || c.tag.empty() || c.tag.size() > 6 || c.general < 0 || c.general > 255)
          throw WriteError("a category is a tag of 1-6 characters and a number 0-255");
        desc.categories.push_back(c);
        continue;
      }
      if (section == "[families]") {
        desc.families.push_back(parseFamily(line, desc.categories));
        continue;
      }
      if (section == "[analyses]") {
        desc.analyses.push_back(parseAnalysis(line));
        continue;
      }
      if (section == "[breaks]") {
        WordEntry w = parseWord(line, true);
        if (!w.forms.empty()) throw WriteError("a break line is a marked word");
        // Lines without a mark add nothing, and a repeated word replaces its earlier breaks.
        if (!w.breaks.empty()) desc.wordBreaks[w.codes] = w.breaks;
        continue;
      }
      if (section == "[firstletters]") {
        std::stringstream ss(line);
        std::string letter, others;
        ss >> letter >> others;
        const Bytes l = toInternal(letter), o = toInternal(others);
        if (l.size() != 1 || o.empty() || o.size() > 3) throw WriteError("a first letter and 1-3 alternatives");
        desc.firstLetters.push_back({l, o});
        continue;
      }
      if (section == "[compoundclasses]" || section == "[wordclasses]" || section == "[subwordclasses]") {
        std::stringstream ss(line);
        std::string word;
        ss >> word;
        std::vector<int> numbers;
        for (int n; ss >> n;) numbers.push_back(n);
        if (numbers.empty()) throw WriteError("a class line is a word and its numbers");
        auto& map = section == "[wordclasses]"      ? desc.wordClasses
                    : section == "[subwordclasses]" ? desc.subWordClasses
                                                    : desc.compoundClasses;
        // A word listed twice keeps the numbers of its last line.
        map[toInternal(word)] = numbers;
        continue;
      }
      std::stringstream ss(line);
      std::string key, value;
      ss >> key >> value;
      if (key == "language") desc.language = std::stoi(value);
      else if (key == "subkind") desc.subKind = std::stoi(value);
      else if (key == "version") desc.version = std::stoi(value);
      else if (key == "date") desc.date = value;
      else if (key == "blocksize") desc.blockSize = std::stoi(value);
      else if (key == "keylength") desc.keyLength = std::stoi(value);
      else if (key == "skippoints") desc.skipPoints = value != "0";
      else if (key == "index") desc.indexMaxLength = std::stoi(value);
      else if (key == "indexbudget") desc.indexBudget = std::stoi(value);
      else if (key == "defaultclass") desc.defaultClass = std::stoi(value);
      else if (key == "breaks") desc.breakMarks = value != "0";
      else if (key == "dbcs") desc.dbcsCharset = value;
      else throw WriteError("unknown setting " + key);
    }
  } catch (const std::logic_error& e) {
    // Number conversions such as stoi throw types derived from logic_error. They are turned into
    // WriteError here so that callers meet one kind of input error.
    throw WriteError("line " + std::to_string(lineNo) + ": " + e.what());
  } catch (const WriteError& e) {
    throw WriteError("line " + std::to_string(lineNo) + ": " + e.what());
  }
  return desc;
}

namespace {

// The module header block, then the module data from the next block on.
void appendModule(Bytes& file, const DictDescription& desc) {
  if (desc.moduleData.empty()) return;
  const size_t bs = size_t(desc.blockSize);
  // Fills the last block, because the header fields hold block numbers and a part can begin only
  // on a block boundary.
  file.resize((file.size() + bs - 1) / bs * bs, 0);
  const size_t block = file.size() / bs;
  if (block + 1 > 0xFFFF) throw WriteError("the dictionary is too large for module data");
  Bytes head(bs, 0);
  std::copy(std::begin(kModuleTag), std::end(kModuleTag), head.begin());
  put16(head, 4, 1);                  // data: one block after this header
  put16(head, 22, unsigned(block + 1));  // data: its block in the file
  put16(head, 24, 1);                 // data present: the module is loaded
  put16(file, 106, unsigned(block));
  file.insert(file.end(), head.begin(), head.end());
  file.insert(file.end(), desc.moduleData.begin(), desc.moduleData.end());
  file.resize((file.size() + bs - 1) / bs * bs, 0);
}

// Section I: 4-byte entries {first letter, up to three alternatives, 0 for
// none} in the order of their letters; the block's rest is 0.
void appendFirstLetters(Bytes& file, const DictDescription& desc) {
  if (desc.firstLetters.empty()) return;
  const size_t bs = size_t(desc.blockSize);
  file.resize((file.size() + bs - 1) / bs * bs, 0);
  // The map puts the letters in ascending code order and exposes a letter that is listed twice.
  std::map<uint8_t, Bytes> sorted;
  for (auto& [letter, others] : desc.firstLetters)
    if (!sorted.emplace(letter[0], others).second) throw WriteError("a first letter is listed twice");
  Bytes table;
  for (auto& [letter, others] : sorted) {
    table.push_back(letter);
    for (size_t i = 0; i < 3; ++i) table.push_back(i < others.size() ? others[i] : 0);
  }
  // Adding 1 instead of rounding up covers a table that fills its blocks exactly: 32 entries in
  // blocks of 128 bytes take 128 bytes and get a second block of zeros.
  const size_t blocks = table.size() / bs + 1;  // a 0 entry always ends it
  if (file.size() / bs + blocks > 0xFFFF) throw WriteError("the dictionary exceeds 65535 blocks");
  put16(file, 88, unsigned(file.size() / bs));
  put16(file, 90, unsigned(blocks));
  table.resize(blocks * bs, 0);
  file.insert(file.end(), table.begin(), table.end());
}

}  // namespace

Bytes writeDictionary(const DictDescription& desc, std::vector<std::string>* notes) {
  if (desc.version < 21 || desc.version > 23) throw WriteError("version must be 21-23");
  // Words listed directly and words produced by the families form one list; a word in both is
  // stored once, as buildWordData drops duplicates.
  std::vector<WordEntry> words = desc.words;
  for (auto& w : familyWords(desc)) words.push_back(w);
  std::vector<Bytes> order;
  LetterTable letters;
  std::vector<WordPlace> places;
  Bytes file = buildWordData(desc, words, 0, &order, &letters, &places);
  if (!desc.stopWords.empty()) {
    // The division leaves no remainder, since buildWordData returns whole blocks.
    const unsigned block = unsigned(file.size() / size_t(desc.blockSize));
    if (block > 0xFFFF) throw WriteError("the dictionary is too large for a stop-word list");
    // The stop words form a complete word list with its own header, marked by kind 5. Block
    // numbers inside it count from that header.
    Bytes list = buildWordData(desc, desc.stopWords, 5);
    put16(file, 104, block);
    file.insert(file.end(), list.begin(), list.end());
  }
  if (!desc.subWords.empty()) {
    const unsigned block = unsigned(file.size() / size_t(desc.blockSize));
    if (block > 0xFFFF) throw WriteError("the dictionary is too large for a sub-dictionary");
    std::vector<Bytes> subOrder;
    Bytes list = buildWordData(desc, desc.subWords, 0, &subOrder);
    // buildWordData copied the main dictionary's sub-kind, which would announce sections this list
    // does not carry.
    list[1] = 0;  // the sub-dictionary's own classes, when it has any
    if (!desc.subWordClasses.empty()) {
      // Section F behind the sub-dictionary's word data, its blocks counted
      // from the sub-header's.
      DictDescription sub;
      // Only the block size, the sub-kind and the classes are set, and subOrder supplies the word
      // numbers of this list instead of those of the main one.
      sub.blockSize = desc.blockSize;
      sub.subKind = 0x02;
      sub.wordClasses = desc.subWordClasses;
      appendClasses(list, sub, subOrder);
      list[1] = 0x02;
    }
    put16(file, 46, block);
    put16(file, 48, 1);
    file.insert(file.end(), list.begin(), list.end());
  }
  // From here on each call appends to the end of the file, so their order fixes the order of the
  // sections. The word order, places and letter tables must be those of the main list, because the
  // sections refer to its words.
  appendMorphology(file, desc, order, letters);
  appendAnalyses(file, desc, order, places, letters);
  appendClasses(file, desc, order);
  appendBreaks(file, desc, order, notes);
  appendFirstLetters(file, desc);
  appendModule(file, desc);
  return file;
}

}  // namespace dictwriter
