// Candidates for a word (Chinese words and words of full-width Latin
// letters) and the words related to a word.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "cdb_state.h"

namespace yvd::cdb {
namespace {

using Text = std::string;

// The candidate list: at most 20, no word twice.
struct Candidates {
  std::vector<Text> list;
  bool full() const { return list.size() >= kMaxCandidates; }
  void add(const Text& w) {
    // Silently ignores what does not fit, so callers can add freely; the order of the calls
    // decides which words get the 20 places.
    if (full() || w.empty() || w.size() > kCandidateSize - 1) return;
    if (std::find(list.begin(), list.end(), w) == list.end()) list.push_back(w);
  }
};

// Records store only the text after the first character, so the first two bytes come from
// wordFirst, high byte first.
Text wordText(const CdbDictionary& d, uint32_t w) {
  Text t;
  t.push_back(char(d.wordFirst[w] >> 8));
  t.push_back(char(d.wordFirst[w] & 0xFF));
  t.append(reinterpret_cast<const char*>(d.wordText + d.wordOffsets[w]), d.restLength[w]);
  return t;
}

const uint8_t* bytes(const Text& t) { return reinterpret_cast<const uint8_t*>(t.data()); }

bool isWord(const CdbDictionary& d, const Text& t) {
  return t.size() >= 2 && findWord(d, bytes(t), uint32_t(t.size())) >= 0;
}

// Kinds up to 4 are left out, so an entry that only holds a correction for a misspelling is not
// offered as a word.
bool withProperties(const CdbDictionary& d, uint32_t w) {
  WordRecord r;
  return decodeWord(d, w, r) && r.kind > 4;
}

// The per-character list of a character: its members.
std::vector<Text> charList(const CdbDictionary& d, const uint8_t* c) {
  std::vector<Text> out;
  const int i = d.indexOf(c);
  // The offsets are empty when the dictionary has no lists, and each character then simply has no
  // members.
  if (i < 0 || d.charListOffsets.empty()) return out;
  const uint8_t* p = d.charLists + d.charListOffsets[size_t(i)];
  for (uint32_t k = 0; k < p[0]; ++k) out.emplace_back(reinterpret_cast<const char*>(p + 1 + 2 * k), 2);
  return out;
}

bool pairedInTail(const CdbDictionary& d, const Text& t) {
  // The entries may be longer than 4 bytes; only the first two characters of each are compared.
  const TailTable& tt = d.tails[kTailPairs];
  if (!tt.data || tt.size < 4 || t.size() != 4) return false;
  for (uint32_t i = 0; i < tt.count; ++i)
    if (std::memcmp(tt.data + size_t(i) * tt.size, t.data(), 4) == 0) return true;
  return false;
}

// Goes from the surest source to the loosest: stored corrections end the search, then come an
// inserted character, one different character, and replacements from the character lists. A single
// character has only its list.
void chineseCandidates(const CdbDictionary& d, const Text& word, Candidates& out) {
  const size_t chars = word.size() / 2;
  if (chars == 1) {
    for (const Text& c : charList(d, bytes(word))) out.add(c);
    return;
  }
  // Corrections stored with the word.
  uint32_t first, last;
  findWordRange(d, bytes(word), uint32_t(word.size()), first, last);
  for (uint32_t w = first; w < last; ++w) {
    WordRecord r;
    if (decodeWord(d, w, r) && r.kind == 1 && r.correctionLength <= 48)
      out.add(Text(reinterpret_cast<const char*>(r.correction), r.correctionLength));
  }
  if (!out.list.empty()) return;
  const int ci = d.indexOf(bytes(word));
  if (ci < 0) return;
  const uint32_t from = d.charFirst[size_t(ci)], to = d.charFirst[size_t(ci) + 1];
  // For a word ABC this is BC. The insertion step then accepts AXBC, whose stored rest XBC is two
  // bytes longer and equals BC from its second character on.
  const Text rest = word.substr(2);
  // (1) One character inserted after the first.
  for (uint32_t w = from; w < to && !out.full(); ++w)
    if (d.restLength[w] == rest.size() + 2 &&
        std::memcmp(d.wordText + d.wordOffsets[w] + 2, rest.data(), rest.size()) == 0 && withProperties(d, w))
      out.add(wordText(d, w));
  // (2) Same length and first character, one character different; those
  // whose different character is in the typed one's list first.
  if (chars >= 3) {
    std::vector<Text> preferred, others;
    for (uint32_t w = from; w < to; ++w) {
      // Only words with the same first character are visited, so a wrong first character is left
      // to the replacement step.
      if (d.restLength[w] != rest.size() || !withProperties(d, w)) continue;
      const uint8_t* r = d.wordText + d.wordOffsets[w];
      // Counts the differing characters and remembers the byte offset of the last one, which is
      // the only one when the count is 1.
      size_t differ = 0, at = 0;
      for (size_t k = 0; k < rest.size(); k += 2)
        if (std::memcmp(r + k, rest.data() + k, 2) != 0) ++differ, at = k;
      if (differ != 1) continue;
      const auto list = charList(d, bytes(rest) + at);
      const Text candidate = wordText(d, w);
      const bool inList = std::find(list.begin(), list.end(), Text(reinterpret_cast<const char*>(r + at), 2)) !=
                          list.end();
      (inList ? preferred : others).push_back(candidate);
    }
    // Adding the preferred words first means that the limit of 20 cuts off the others.
    for (const Text& t : preferred) out.add(t);
    for (const Text& t : others) out.add(t);
  }
  // (3) One character replaced by a member of its list.
  if (chars == 2 && word.compare(0, 2, word, 2, 2) == 0) return;
  // Weaker replacements wait here until the loop is done and get only the places that are left.
  std::vector<Text> behind;
  for (size_t i = 0; i < chars && !out.full(); ++i)
    for (const Text& m : charList(d, bytes(word) + 2 * i)) {
      Text t = word;
      t.replace(2 * i, 2, m);
      bool ok = isWord(d, t);
      // For three or more characters it is enough that the text without its first or its last
      // character is a word: with AXC, either XC or AX will do, and the whole AXC is offered.
      if (!ok && chars > 2) ok = isWord(d, t.substr(2)) || isWord(d, t.substr(0, t.size() - 2));
      if (!ok) continue;
      // Held back are pairs listed in the tail table and three-character words changed in the
      // middle.
      if ((chars == 2 && pairedInTail(d, t)) || (chars == 3 && i == 1)) behind.push_back(t);
      else out.add(t);
    }
  for (const Text& t : behind) out.add(t);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// An entry with a correction is a known misspelling, so being in the list is not enough.
bool knownLatin(const CdbDictionary& d, const Text& w) {
  const int32_t i = findLatin(d, bytes(w), uint32_t(w.size()));
  return i >= 0 && !d.latin[size_t(i)].correction;
}

// The number of adjacent letter pairs that must agree grows with the length of the typed word: 1
// for up to 3 letters, 4 for 6 to 8 letters.
size_t pairsNeeded(size_t n) {
  if (n <= 3) return 1;
  if (n == 4) return 2;
  if (n == 5) return 3;
  if (n <= 8) return 4;
  if (n <= 12) return 5;
  if (n <= 16) return 7;
  if (n <= 20) return 8;
  return 10;
}

// A known misspelling is never offered.
bool similar(const Text& word, const LatinWord& lw) {
  if (lw.correction) return false;
  const size_t n = word.size(), m = lw.length;
  // The lengths may differ by one letter at most.
  if ((n > m ? n - m : m - n) > 1) return false;
  Text c;
  for (uint32_t i = 0; i < m; ++i) c.push_back(lower(char(lw.text[i])));
  // The typed word must be in lower case already. For "adress" against "address" no letter is
  // missing and the pairs ad, dr, re, es and ss are found; 5 reach the 4 needed for six letters,
  // so it is similar.
  size_t missing = 0, pairs = 0;
  for (char ch : c)
    if (word.find(ch) == Text::npos) ++missing;
  for (size_t i = 0; i + 1 < c.size(); ++i)
    if (word.find(c.substr(i, 2)) != Text::npos) ++pairs;
  return missing <= 1 && pairs >= pairsNeeded(n);
}

Text toLatin(const CdbDictionary& d, const LatinWord& lw) {
  (void)d;
  Text t;
  for (uint32_t i = 0; i < lw.length; ++i) t.push_back(lower(char(lw.text[i])));
  return t;
}

void latinCandidates(const CdbDictionary& d, const Text& ascii, Candidates& out, uint32_t lastOptions) {
  // Option 0x1 of the last check or segmentation turns the Latin lists off, and the stored
  // correction is then not offered.
  if (!(lastOptions & 0x1)) {
    const int32_t i = findLatin(d, bytes(ascii), uint32_t(ascii.size()));
    if (i >= 0 && d.latin[size_t(i)].correction) {
      const LatinWord& lw = d.latin[size_t(i)];
      out.add(Text(reinterpret_cast<const char*>(lw.correction), lw.correctionLength));
    }
  }
  Text word;
  for (char c : ascii) word.push_back(lower(c));
  // A correctly spelled word is offered back as it is, and no similar words are searched.
  if (knownLatin(d, word)) {
    out.add(word);
    return;
  }
  // 24 letters fill the 48 bytes of a candidate once each becomes a two-byte letter.
  if (word.size() <= 24) {
    for (uint32_t i : d.linked)
      if (similar(word, d.latin[i])) out.add(toLatin(d, d.latin[i]));
    // The word consists of letters only and is in lower case, so this is 0 to 25.
    const size_t first = size_t(word[0] - 'a');
    if (first + 1 < d.latinFirst.size())
      for (uint32_t i = d.latinFirst[first]; i < d.latinFirst[first + 1] && i < d.latin.size(); ++i)
        if (similar(word, d.latin[i])) out.add(toLatin(d, d.latin[i]));
    if (word.size() >= 2)
      for (size_t k = 0; k < d.latinTwoKeys.size() && k + 1 < d.latinTwo.size(); ++k) {
        // The low byte is the first letter and the high byte the second: 0x6261 stands for "ab".
        const uint16_t key = d.latinTwoKeys[k];
        if (lower(char(key & 0xFF)) != word[0] || lower(char(key >> 8)) != word[1]) continue;
        for (uint32_t i = d.latinTwo[k]; i < d.latinTwo[k + 1] && i < d.latin.size(); ++i)
          if (similar(word, d.latin[i])) out.add(toLatin(d, d.latin[i]));
      }
  }
  const bool capital = ascii[0] >= 'A' && ascii[0] <= 'Z';
  // Tries all 26 letters in the first two positions. The typed letter itself yields nothing,
  // because the unchanged word was found not to be known above.
  for (size_t pos = 0; pos < 2 && pos < word.size(); ++pos)
    for (char c = 'a'; c <= 'z'; ++c) {
      Text t = word;
      t[pos] = c;
      if (!knownLatin(d, t)) continue;
      if (pos == 0 && capital) t[0] = char(t[0] - 32);
      out.add(t);
    }
}

Text toFullWidth(uint32_t codeSet, const Text& t) {
  // A Chinese candidate starts with a byte above 0x7F, so it passes through unchanged.
  if (t.empty() || !((t[0] | 0x20) >= 'a' && (t[0] | 0x20) <= 'z')) return t;
  Text out;
  for (char c : t) {
    uint16_t code;
    // In Big5 the small letters are split: v is 0xA2FE, the end of a row, and w goes on at 0xA340.
    // The other code sets have one run for capitals and one for small letters.
    if (c >= 'A' && c <= 'Z') code = codeSet == kBig5 ? uint16_t(0xA2CF + (c - 'A')) : uint16_t(0xA3C1 + (c - 'A'));
    else if (c >= 'a' && c <= 'z')
      code = codeSet == kBig5 ? (c <= 'v' ? uint16_t(0xA2E9 + (c - 'a')) : uint16_t(0xA340 + (c - 'w')))
                              : uint16_t(0xA3E1 + (c - 'a'));
    else {
      out.push_back(c);
      continue;
    }
    out.push_back(char(code >> 8));
    out.push_back(char(code & 0xFF));
  }
  return out;
}

// The ASCII letter of a full-width letter, 0 when none.
char asciiOf(uint32_t codeSet, uint8_t a, uint8_t b) {
  // This must stay the inverse of toFullWidth, including the split after v in Big5.
  const uint16_t c = uint16_t(a << 8 | b);
  if (codeSet == kBig5) {
    if (c >= 0xA2CF && c <= 0xA2E8) return char('A' + (c - 0xA2CF));
    if (c >= 0xA2E9 && c <= 0xA2FE) return char('a' + (c - 0xA2E9));
    if (c >= 0xA340 && c <= 0xA343) return char('w' + (c - 0xA340));
    return 0;
  }
  if (c >= 0xA3C1 && c <= 0xA3DA) return char('A' + (c - 0xA3C1));
  if (c >= 0xA3E1 && c <= 0xA3FA) return char('a' + (c - 0xA3E1));
  return 0;
}

}  // namespace

int YvdCdbSuggest(const uint8_t* text, uint32_t start, uint32_t length, uint8_t* block, uint32_t* count) {
  CdbState& st = cdbState();
  if (!st.open) return kCdbNotOpen;
  if (!text || !block || !count) return kCdbMissingArgument;
  *count = 0;
  const size_t textLength = std::strlen(reinterpret_cast<const char*>(text));
  // The sum is made in 64 bits so that a large start and length cannot wrap around to a small
  // value.
  if (uint64_t(start) + length > textLength) return kCdbOutsideText;
  if (length > 48) return kCdbWordTooLong;
  const CdbDictionary& d = st.dict;
  try {
    Text word;
    for (uint32_t i = start; i < start + length; ++i)
      if (text[i] != '\r' && text[i] != '\n') word.push_back(char(text[i]));
    // Both readings start out possible for an even, nonempty word, and each character can rule out
    // either of them.
    bool chinese = !word.empty() && word.size() % 2 == 0, latin = chinese;
    Text ascii;
    for (size_t i = 0; i + 1 < word.size(); i += 2) {
      const uint8_t* c = bytes(word) + i;
      if (d.indexOf(c) < 0) chinese = false;
      const char a = asciiOf(d.codeSet, c[0], c[1]);
      if (!a) latin = false;
      ascii.push_back(a);
    }
    Candidates out;
    // Big5 gives full-width letters character indexes too: letters first.
    if (latin) {
      latinCandidates(d, ascii, out, st.lastOptions);
    } else if (chinese) {
      chineseCandidates(d, word, out);
    } else {
      // The first byte decides the status: a lead byte means the word looked Chinese but has a
      // character outside the dictionary's range, or an odd length.
      return !word.empty() && isLeadByte(d.codeSet, uint8_t(word[0])) ? kCdbInvalidChars : kCdbNotChinese;
    }
    for (const Text& c : out.list) {
      const Text t = toFullWidth(d.codeSet, c);
      // Widening can double a candidate that passed the first length check; 30 letters become 60
      // bytes. Skipped ones are not counted, so the records stay without gaps.
      if (t.size() > kCandidateSize - 1) continue;
      // The caller's block must have room for 20 records of 49 bytes, 980 in all.
      uint8_t* rec = block + size_t(*count) * kCandidateSize;
      std::memset(rec, 0, kCandidateSize);
      std::memcpy(rec, t.data(), t.size());
      ++*count;
    }
  } catch (const std::bad_alloc&) {
    return kCdbNoMemory;
  }
  return *count ? kCdbCandidates : kCdbNoCandidates;
}

int YvdCdbRelatedWords(const uint8_t* word, uint32_t options, const uint8_t* const** list) {
  if (!word || !list) return kCdbMissingArgument;
  CdbState& st = cdbState();
  if (!st.open) return kCdbNoData;
  const CdbDictionary& d = st.dict;
  try {
    // Clearing the records ends the life of the list returned by the previous call.
    st.relatedRecords.clear();
    st.relatedList.clear();
    const int32_t w = findWord(d, word, uint32_t(std::strlen(reinterpret_cast<const char*>(word))));
    WordRecord r;
    // A word that is unknown or a dictionary without set 2 is not an error; the list then holds
    // only its closing null.
    if ((d.flags & kFlagSet2) && d.sets[1].present() && w >= 0 && decodeWord(d, uint32_t(w), r)) {
      std::vector<uint32_t> words;
      if (options & kRelatedWithWord) words.push_back(uint32_t(w));
      // The numbers of sets 4 and 1 come before those of set 2. With flag byte 0xC0 two are
      // skipped, so set 2 starts at byte 4.
      const uint32_t skip = ((r.flagByte & 0x40) ? 1 : 0) + ((r.flagByte & 0x80) ? 1 : 0);
      const RelationSet& s = d.sets[1];
      for (uint32_t k = 0; k < uint32_t(r.countByte & 0x0F); ++k) {
        const uint8_t* p = r.numbers + 2 * (skip + k);
        const uint32_t e = uint32_t(p[0] | p[1] << 8);
        // The entry number was checked against the offsets when the record was decoded, so e + 1
        // can be read here.
        for (uint32_t i = s.offsets[e]; i < s.offsets[e + 1]; ++i) {
          const uint32_t v = s.words[i];
          // Entries may contain the word itself. It is left out unless asked for, and in that case
          // it already stands first and the search below stops a repeat.
          if (v == uint32_t(w) && !(options & kRelatedWithWord)) continue;
          if (std::find(words.begin(), words.end(), v) == words.end()) words.push_back(v);
        }
      }
      for (uint32_t v : words) {
        const Text t = wordText(d, v);
        st.relatedRecords.emplace_back(t.begin(), t.end());
        st.relatedRecords.back().push_back(0);
      }
    }
    // Pointers are taken only now that each record has its final 0, since appending to a record
    // may move its bytes.
    for (const auto& rec : st.relatedRecords) st.relatedList.push_back(rec.data());
    st.relatedList.push_back(nullptr);
    *list = st.relatedList.data();
  } catch (const std::bad_alloc&) {
    return kCdbNoMemory;
  }
  return kCdbOk;
}

}  // namespace yvd::cdb
