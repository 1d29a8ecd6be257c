// Opening and closing the sub-dictionary: the header's consistency rules,
// the data block's sections in their order, and every offset, word record
// and Latin record checked before any operation may index them.
#include <algorithm>
#include <cstring>
#include <new>

#include "cdb_state.h"
#include "mod_reader.h"

namespace yvd::cdb {

// Fixed by us; the dictionary writer uses the same bytes.
const uint8_t kScrambleKey[kKeySize] = {0x5A, 0x13, 0xC7, 0x2E, 0x91, 0x64, 0x0B, 0xD8, 0x3F, 0xA2, 0x76, 0x1D,
                                        0xE9, 0x48, 0xB5, 0x02, 0x6C, 0xF3, 0x27, 0x8A, 0x51, 0xBE, 0x09, 0x94};

// The state is a function-local static, built on the first call and shared by every operation, so
// the results of one call stay readable after it returns.
CdbState& cdbState() {
  static CdbState state;
  return state;
}

bool cdbIsOpen() { return cdbState().open; }

// Numbers the characters row by row, one row for each lead byte: the row number times the row
// length, plus the position in the row. charOfIndex is the inverse, so the two must change
// together.
int charIndex(uint32_t codeSet, uint8_t lead, uint8_t trail) {
  switch (codeSet) {
    case kGb2312:
      if (lead < 0xB0 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE) return -1;
      // A row holds 94 trail bytes: 0xB0 0xA1 is index 0, and 0xB1 0xA3 is 94 + 2 = 96.
      return (lead - 0xB0) * 94 + (trail - 0xA1);
    case kGbk:
      if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail == 0x7F || trail > 0xFE) return -1;
      // Trail byte 0x7F is left out, so those above it move down by one: 0x7E is position 62 and
      // 0x80 is position 63, which makes rows of 190.
      return (lead - 0x81) * 190 + (trail - 0x40) - (trail >= 0x80 ? 1 : 0);
    case kBig5:
      if (lead < 0xA1 || lead > 0xF9) return -1;
      if (trail >= 0x40 && trail <= 0x7E) return (lead - 0xA1) * 157 + (trail - 0x40);
      // The second trail range continues the first: 0x7E is position 62 and 0xA1 - 0x62 gives 63,
      // so a row has 63 + 94 = 157 positions.
      if (trail >= 0xA1 && trail <= 0xFE) return (lead - 0xA1) * 157 + (trail - 0x62);
      return -1;
  }
  return -1;
}

// Each limit is the number of lead bytes times the row length, for example 72 lead bytes from 0xB0
// to 0xF7 with 94 characters each.
uint16_t charOfIndex(uint32_t codeSet, uint32_t i) {
  switch (codeSet) {
    case kGb2312:
      if (i >= 72 * 94) return 0;
      return uint16_t((0xB0 + i / 94) << 8 | (0xA1 + i % 94));
    case kGbk: {
      if (i >= 126 * 190) return 0;
      const uint32_t r = i % 190;
      // Position 63 has to give 0x80 and not 0x7F, hence the base 0x41 from there on.
      return uint16_t((0x81 + i / 190) << 8 | (r < 63 ? 0x40 + r : 0x41 + r));
    }
    case kBig5: {
      if (i >= 89 * 157) return 0;
      const uint32_t r = i % 157;
      return uint16_t((0xA1 + i / 157) << 8 | (r < 63 ? 0x40 + r : 0x62 + r));
    }
  }
  return 0;
}

bool isLeadByte(uint32_t codeSet, uint8_t b) {
  switch (codeSet) {
    case kGb2312: return b >= 0xB0 && b <= 0xF7;
    case kGbk: return b >= 0x81 && b <= 0xFE;
    case kBig5: return b >= 0xA1 && b <= 0xF9;
  }
  return false;
}

// Folds the statuses into a few return codes: a text with all words known and a filled candidate
// list both give 73, while 86 takes whatever is not listed, such as kCdbNotOpen.
int YvdCdbMapStatus(int status) {
  switch (status) {
    case 16000: case 16017: case 16021: return 73;
    case 16001: case 16002: case 16003: return 50;
    case 16004: return 60;
    case 16016: case 16020: return 87;
    case 16018: case 16019: case 16022: case 16023: return 37;
  }
  return 86;
}

namespace {

using mod::ModReader;

// Relation set k (1-4): its flag and the header fields of its counts.
uint32_t setFlag(int k) { return k == 1 ? kFlagSet1 : k == 2 ? kFlagSet2 : k == 3 ? kFlagSet3 : kFlagSet4; }
// Set 4 takes the first slot and sets 1 to 3 follow it, so set 1 is at 0x1AC; the index count of a
// set lies 0x10 bytes behind its entry count.
size_t setEntryField(int k) { return k == 4 ? hdr::kSetEntries : hdr::kSetEntries + 4 * size_t(k); }
size_t setIndexField(int k) { return setEntryField(k) + 0x10; }

// Byte size of a table of v offsets and one closing offset: 3 entries take 16 bytes, and a table
// without entries takes none, not even the closing offset.
uint64_t plusOneWords(uint32_t v) { return v ? uint64_t(v) * 4 + 4 : 0; }

// Compares the header fields with each other before any section is read. They are widened to 64
// bits so that sums and products of large values cannot wrap around and match by accident.
bool headerConsistent(const CdbDictionary& d, size_t available) {
  auto f = [&](size_t o) { return uint64_t(d.field(o)); };
  const uint64_t C = f(hdr::kCharCount), D = f(hdr::kDataSize), W = f(hdr::kWordCount);
  if (f(hdr::kCodeSet) > 2) return false;
  if (f(hdr::kTotalSize) != D + kHeaderSize || D + kHeaderSize > available) return false;
  if (C < 127 || C > 65534) return false;
  // The character index is C + 1 first-word numbers and C property words, so 2 * C * 4 + 4 bytes,
  // with another C + 1 words when there is extra text.
  if (f(hdr::kCharIndexSize) != ((f(hdr::kExtraText) ? C + 1 : 0) + 2 * C) * 4 + 4) return false;
  // This ties the two fields together, so both are zero or neither is; layOut can then test the
  // extra count alone to know whether the range table exists.
  if (f(hdr::kExtraText) != 3 * f(hdr::kExtraCount)) return false;
  if (W == 0 || f(hdr::kWordOffsets) != W * 4 + 4) return false;
  const uint32_t flags = d.field(hdr::kFlags);
  if ((flags & kFlagWordFlags) && !(flags & kFlagFlagsTable)) return false;
  uint64_t indexWords = 0, setWords = 0;
  for (int k = 1; k <= 4; ++k) {
    const uint32_t e = d.field(setEntryField(k)), n = d.field(setIndexField(k));
    const bool present = e != 0 && n != 0;
    // A relation set has entries and indexes or neither, and its flag must say the same. Later
    // code may therefore test either the flag or the set.
    if ((e != 0) != (n != 0) || present != ((flags & setFlag(k)) != 0)) return false;
    indexWords += n;
    // Despite its name this sum is in bytes already, while indexWords counts words and is
    // multiplied by 4 below.
    setWords += plusOneWords(e);
  }
  const uint32_t lf = d.field(hdr::kLatinFirst), l2 = d.field(hdr::kLatinTwo), lc = d.field(hdr::kLatinCount),
                 lt = d.field(hdr::kLatinText);
  const bool latinNone = !lf && !l2 && !lc && !lt;
  // Latin data is absent as a whole, or has the words, their text and at least one of the two
  // indexes. A nonzero index size thus implies a nonzero word count.
  if (!latinNone && !((lf || l2) && lc && lt)) return false;
  uint64_t sum = f(hdr::kWordText) + f(hdr::kCharIndexSize) + f(hdr::kExtraText) + f(hdr::kTailSize) +
                 f(hdr::kLatinText) + f(hdr::kWordOffsets) + f(hdr::kCharLists) + 2 * uint64_t(l2) +
                 4 * indexWords + setWords + plusOneWords(lf) + plusOneWords(l2) + plusOneWords(lc) +
                 (f(hdr::kCharLists) ? C * 4 : 0);
  // The sections must add up to the data size exactly, which is also why layOut expects no bytes
  // left over at its end.
  if (sum != D) return false;
  uint64_t tails = 0;
  for (int i = 0; i < 13; ++i) {
    const uint32_t t = d.field(hdr::kTailTables + 4 * size_t(i));
    // A descriptor packs the entry count in its low 10 bits and the entry size in its top 14:
    // 0x00100005 means 5 entries of 4 bytes, 20 bytes in all.
    tails += uint64_t(t & 0x3FF) * (t >> 18);
  }
  return tails == f(hdr::kTailSize);
}

// Non-decreasing values, each at most `limit`.
bool ascending(const std::vector<uint32_t>& v, uint64_t limit) {
  // Equal neighbours pass, since they stand for an empty range, such as a character that starts no
  // word.
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] > limit || (i && v[i] < v[i - 1])) return false;
  return true;
}

// Reads the sections in their stored order, so no step can be moved or left out without shifting
// those after it. Number tables are copied into vectors, while texts, lists and tail tables stay
// as pointers into d.data, which must not be resized afterwards.
bool layOut(CdbDictionary& d) {
  const uint32_t C = d.charCount, W = d.wordCount;
  ModReader r(d.data.data(), d.data.size());
  if (!r.le32s(d.wordOffsets, uint64_t(W) + 1) || !r.le32s(d.charFirst, uint64_t(C) + 1) ||
      !r.le32s(d.charProps, C))
    return false;
  if (d.field(hdr::kExtraCount) && !r.skip(uint64_t(C + 1) * 4)) return false;  // ranges into the extra text
  for (int k = 1; k <= 4; ++k) {
    const uint32_t e = d.field(setEntryField(k)), n = d.field(setIndexField(k));
    RelationSet& s = d.sets[k - 1];
    // The offsets stay empty for an absent set, and that is what present() tests.
    if (!e) continue;
    if (!r.le32s(s.offsets, uint64_t(e) + 1) || !r.le32s(s.words, n)) return false;
    if (!ascending(s.offsets, n)) return false;
    // Relation sets hold word numbers that later index the per-word arrays directly, so one number
    // past the word count rejects the dictionary.
    for (uint32_t w : s.words)
      if (w >= W) return false;
  }
  const uint32_t listSize = d.field(hdr::kCharLists);
  if (listSize && !r.le32s(d.charListOffsets, C)) return false;
  const uint32_t lf = d.field(hdr::kLatinFirst), l2 = d.field(hdr::kLatinTwo), lc = d.field(hdr::kLatinCount),
                 lt = d.field(hdr::kLatinText);
  std::vector<uint32_t> latinOffsets;
  if (lf && !r.le32s(d.latinFirst, uint64_t(lf) + 1)) return false;
  if (l2 && !r.le32s(d.latinTwo, uint64_t(l2) + 1)) return false;
  if (lc && !r.le32s(latinOffsets, uint64_t(lc) + 1)) return false;
  d.wordText = r.take(d.field(hdr::kWordText));
  if (!d.wordText || !r.skip(d.field(hdr::kExtraText))) return false;
  d.charLists = listSize ? r.take(listSize) : nullptr;
  d.charListsSize = listSize;
  if (!r.le16s(d.latinTwoKeys, l2)) return false;
  const uint8_t* latinText = lt ? r.take(lt) : nullptr;
  if (!r.ok()) return false;
  for (int i = 0; i < 13; ++i) {
    const uint32_t t = d.field(hdr::kTailTables + 4 * size_t(i));
    TailTable& tt = d.tails[size_t(i)];
    tt.count = t & 0x3FF;
    tt.size = t >> 18;
    tt.data = r.take(uint64_t(tt.count) * tt.size);
    // An empty table may come back as null; null is a failure only where bytes were expected.
    if (!tt.data && uint64_t(tt.count) * tt.size != 0) return false;
  }
  if (!r.ok() || r.remaining() != 0) return false;

  // Word offsets: from 0, strictly increasing, ending at the word text's end.
  if (d.wordOffsets[0] != 0 || d.wordOffsets[W] != d.field(hdr::kWordText)) return false;
  // Strict growth gives each record at least one byte, so no record is empty.
  for (uint32_t w = 0; w < W; ++w)
    if (d.wordOffsets[w + 1] <= d.wordOffsets[w]) return false;
  // Every word has a first character.
  if (d.charFirst[0] != 0 || d.charFirst[C] != W || !ascending(d.charFirst, W)) return false;
  // A list is a count byte and two bytes for each member: at offset 10 with count 3 it needs 1 + 6
  // bytes, so the lists must be at least 17 bytes long.
  for (uint32_t o : d.charListOffsets)
    if (o >= listSize || uint64_t(o) + 1 + 2 * uint64_t(d.charLists[o]) > listSize) return false;
  // Latin words.
  if (lc) {
    if (latinOffsets[0] != 0 || latinOffsets[lc] != lt || !ascending(latinOffsets, lt)) return false;
    d.latin.reserve(lc);
    // A Latin record is the word and a 0, optionally followed by the byte 1, the correction and
    // another 0. For "teh", 0, 1, "the", 0 the record has 9 bytes, the word 3, and 5 remain after
    // its 0. An empty record has no 0 and is rejected.
    for (uint32_t i = 0; i < lc; ++i) {
      const uint8_t* p = latinText + latinOffsets[i];
      const uint32_t n = latinOffsets[i + 1] - latinOffsets[i];
      const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p, 0, n));
      if (!z) return false;
      LatinWord lw{p, uint32_t(z - p), nullptr, 0};
      const uint32_t after = n - lw.length - 1;
      if (after && z[1] == 1) {
        const uint8_t* c = z + 2;
        // With only the marker byte left there is no room for a correction, and the record is
        // rejected.
        const uint8_t* cz = after > 1 ? static_cast<const uint8_t*>(std::memchr(c, 0, after - 1)) : nullptr;
        if (!cz) return false;
        lw.correction = c;
        lw.correctionLength = uint32_t(cz - c);
      }
      d.latin.push_back(lw);
    }
    if (!ascending(d.latinFirst, lc) || !ascending(d.latinTwo, lc)) return false;
  }
  return true;
}

// Fills the per-word arrays and decodes each record once, so a damaged one stops the opening
// instead of a later lookup.
bool derive(CdbDictionary& d) {
  const uint32_t W = d.wordCount;
  d.wordFirst.assign(W, 0);
  d.restLength.assign(W, 0);
  // Type 3 and flag 1 are what words keep when the dictionary has no types or word flags.
  d.wordType.assign(W, 3);
  d.wordFlag.assign(W, 1);
  for (uint32_t i = 0; i < d.charCount; ++i)
    for (uint32_t w = d.charFirst[i]; w < d.charFirst[i + 1]; ++w) d.wordFirst[w] = charOfIndex(d.codeSet, i);
  for (uint32_t w = 0; w < W; ++w) {
    const uint8_t* p = d.wordText + d.wordOffsets[w];
    const uint32_t n = d.wordOffsets[w + 1] - d.wordOffsets[w];
    const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p, 0, n));
    if (!z || z - p > 0xFFFF) return false;
    // This must come before decodeWord, which takes the length from this array to find the kind
    // byte.
    d.restLength[w] = uint16_t(z - p);
    WordRecord r;
    if (!decodeWord(d, w, r)) return false;
    // Records of kind 4 and below carry no flag byte, so they get the fixed type 17; the others
    // have their type in its low five bits.
    if (d.flags & kFlagTypes) d.wordType[w] = r.kind < 5 ? 17 : (r.flagByte & 0x1F);
    if (d.flags & kFlagWordFlags) d.wordFlag[w] = r.kind > 4 && (r.flagByte & 0x20) ? 1 : 0;
  }
  return true;
}

// Bits above 0x8 name no feature and make the request fail. Bit 0x8 asks for relation set 2, the
// one YvdCdbRelatedWords reads.
bool hasFeatures(const CdbDictionary& d, int32_t mask) {
  if (mask == 0 || mask == -1) return true;
  const uint32_t m = uint32_t(mask);
  if (m & ~0xFu) return false;
  if ((m & 0x1) && !d.field(hdr::kFeatureA)) return false;
  if ((m & 0x2) && !d.field(hdr::kFeatureB)) return false;
  if ((m & 0x4) && d.latin.empty()) return false;
  if ((m & 0x8) && !d.sets[1].present()) return false;
  return true;
}

char lowerAscii(uint8_t c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); }

// Ignores case and puts a prefix first, so "an" comes before "Ant". The sort at open and the
// search in findLatin must both use this order.
bool latinLess(const LatinWord& a, const LatinWord& b) {
  const uint32_t n = std::min(a.length, b.length);
  for (uint32_t i = 0; i < n; ++i) {
    const char x = lowerAscii(a.text[i]), y = lowerAscii(b.text[i]);
    if (x != y) return x < y;
  }
  return a.length < b.length;
}

}  // namespace

// A record is the rest of the word, a 0, a kind byte and then a body that depends on the kind.
// Each form must end exactly at the next record's offset.
bool decodeWord(const CdbDictionary& d, uint32_t w, WordRecord& r) {
  if (w >= d.wordCount) return false;
  const uint8_t* p = d.wordText + d.wordOffsets[w];
  const uint8_t* end = d.wordText + d.wordOffsets[w + 1];
  r = WordRecord{};
  r.rest = p;
  r.restLength = d.restLength[w];
  p += r.restLength + 1;
  if (p >= end) return false;
  r.kind = *p++;
  if (r.kind == 1) {
    const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p, 0, size_t(end - p)));
    if (!z) return false;
    r.correction = p;
    r.correctionLength = uint32_t(z - p);
    return z + 1 == end;
  }
  // Kind 1 has been handled above; the other kinds up to 4 have no body.
  if (r.kind <= 4) return p == end;
  const uint32_t fl = d.flags;
  if (fl & kFlagExtraBlock) {
    if (p >= end || end - p < 1 + *p) return false;
    r.extraLength = *p;
    r.extra = p + 1;
    p += 1 + *p;
  }
  // The flag byte exists when any of these four features is on, because types, word flags and the
  // bits for sets 4 and 1 share it.
  if (fl & (kFlagTypes | kFlagWordFlags | kFlagSet4 | kFlagSet1)) {
    if (p >= end) return false;
    r.flagByte = *p++;
  }
  if (fl & (kFlagSet2 | kFlagSet3)) {
    if (p >= end) return false;
    r.countByte = *p++;
  }
  // Sets 4 and 1 have at most one number each, sets 2 and 3 up to 15. Flag byte 0xC0 with count
  // byte 0x21 gives 1 + 1 + 1 + 2 = 5 numbers, so exactly 10 bytes must remain.
  const uint32_t n4 = (r.flagByte & 0x40) ? 1 : 0, n1 = (r.flagByte & 0x80) ? 1 : 0, n2 = r.countByte & 0x0F,
                 n3 = r.countByte >> 4;
  r.numberCount = n4 + n1 + n2 + n3;
  if (uint64_t(end - p) != 2 * uint64_t(r.numberCount)) return false;
  r.numbers = p;
  auto number = [&](uint32_t i) { return uint32_t(p[2 * i] | p[2 * i + 1] << 8); };
  // An entry runs from its own offset to the next one, so number + 1 must be a valid position too.
  // Callers then read both without a check.
  auto within = [&](int set, uint32_t from, uint32_t count) {
    const RelationSet& s = d.sets[set - 1];
    for (uint32_t i = from; i < from + count; ++i)
      if (!s.present() || number(i) + 1 >= s.offsets.size()) return false;
    return true;
  };
  return within(4, 0, n4) && within(1, n4, n1) && within(2, n4 + n1, n2) && within(3, n4 + n1 + n2, n3);
}

namespace {

// Orders by bytes, then shorter before longer. The binary searches below depend on the words of
// one character being stored in this order.
int compareRest(const CdbDictionary& d, uint32_t w, const uint8_t* rest, uint32_t n) {
  const uint8_t* p = d.wordText + d.wordOffsets[w];
  const uint32_t m = d.restLength[w];
  const int c = std::memcmp(p, rest, std::min(m, n));
  if (c) return c;
  return m < n ? -1 : m > n ? 1 : 0;
}

// The first word of the text's first character not below the text, and
// the end of that character's words: false when the character has none.
bool lowerWord(const CdbDictionary& d, const uint8_t* text, uint32_t length, uint32_t& first, uint32_t& end) {
  // Characters are two bytes, so a text of odd length cannot be a word.
  if (length < 2 || length % 2) return false;
  const int ci = d.indexOf(text);
  if (ci < 0) return false;
  uint32_t lo = d.charFirst[size_t(ci)], hi = d.charFirst[size_t(ci) + 1];
  end = hi;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (compareRest(d, mid, text + 2, length - 2) < 0) lo = mid + 1;
    else hi = mid;
  }
  first = lo;
  return true;
}

}  // namespace

void findWordRange(const CdbDictionary& d, const uint8_t* text, uint32_t length, uint32_t& first, uint32_t& last) {
  first = last = 0;
  uint32_t end = 0;
  if (!lowerWord(d, text, length, first, end)) return;
  // Equal words lie next to each other, so the range grows from the first one until the text
  // differs.
  last = first;
  while (last < end && compareRest(d, last, text + 2, length - 2) == 0) ++last;
}

// The same text can have several entries, for example one holding a correction and one with
// properties. The first entry of a kind above 4 wins, otherwise the first of all.
int32_t findWord(const CdbDictionary& d, const uint8_t* text, uint32_t length) {
  uint32_t first, last;
  findWordRange(d, text, length, first, last);
  if (first == last) return -1;
  for (uint32_t w = first; w < last; ++w) {
    WordRecord r;
    if (decodeWord(d, w, r) && r.kind > 4) return int32_t(w);
  }
  return int32_t(first);
}

// Narrows the range left by the previous call instead of searching all words of the character
// again, so calls must go from length 2 upwards in steps of 2 with the same prefix.
int32_t findWordGrowing(const CdbDictionary& d, const uint8_t* text, uint32_t length, WordPrefix& prefix) {
  if (length == 2) {
    prefix = {};
    const int ci = d.indexOf(text);
    if (ci < 0) return -1;
    prefix = {d.charFirst[size_t(ci)], d.charFirst[size_t(ci) + 1]};
  } else if (length < 2 || length % 2) {
    prefix = {};
    return -1;
  }
  // The words starting with the shorter text hold every word not below the
  // text that starts with it, and those come first among them.
  const uint8_t* rest = text + 2;
  const uint32_t n = length - 2;
  uint32_t lo = prefix.first, hi = prefix.end;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (compareRest(d, mid, rest, n) < 0) lo = mid + 1;
    else hi = mid;
  }
  const uint32_t first = lo;
  // The second search starts at the first match and finds where words stop beginning with the
  // text.
  hi = prefix.end;
  while (lo < hi) {  // the first that does not start with the text
    const uint32_t mid = lo + (hi - lo) / 2;
    if (d.restLength[mid] >= n && std::memcmp(d.wordText + d.wordOffsets[mid], rest, n) == 0) lo = mid + 1;
    else hi = mid;
  }
  prefix = {first, lo};
  uint32_t last = first;
  while (last < prefix.end && d.restLength[last] == n) ++last;  // equal to the text: the shortest come first
  // No word equals the text, but prefix may still hold longer words, so a caller may go on.
  if (first == last) return -1;
  for (uint32_t w = first; w < last; ++w) {
    WordRecord r;
    if (decodeWord(d, w, r) && r.kind > 4) return int32_t(w);
  }
  return int32_t(first);
}

// The lower bound is only the first word not below the letters, so a second comparison confirms
// that it is equal. Of words differing only in case, the earliest stored one is returned.
int32_t findLatin(const CdbDictionary& d, const uint8_t* letters, uint32_t length) {
  LatinWord key{letters, length, nullptr, 0};
  auto it = std::lower_bound(d.linked.begin(), d.linked.end(), key,
                             [&](uint32_t i, const LatinWord& k) { return latinLess(d.latin[i], k); });
  if (it == d.linked.end() || latinLess(key, d.latin[*it])) return -1;
  return int32_t(*it);
}

// Everything is built in a local dictionary and moved into the state only after all checks, so a
// failed opening leaves the module closed.
int YvdCdbOpen(const uint8_t* header, size_t size, int32_t featureMask) {
  CdbState& st = cdbState();
  if (st.open) return kCdbNotOpen;
  if (!header || size < kHeaderSize) return kCdbInvalid;
  CdbDictionary d;
  ModReader hr(header, kHeaderSize);
  for (auto& v : d.h) v = hr.le32();
  const bool current = std::memcmp(header, "3308", 4) == 0;
  // The older form passes on to no opening at all.
  if (!current) return kCdbInvalid;
  if (!headerConsistent(d, size)) return kCdbInvalid;
  d.codeSet = d.field(hdr::kCodeSet);
  d.charCount = d.field(hdr::kCharCount);
  d.firstIdeograph = d.field(hdr::kFirstIdeograph);
  d.flags = d.field(hdr::kFlags);
  d.wordCount = d.field(hdr::kWordCount);
  try {
    const size_t D = d.field(hdr::kDataSize);
    // The block is copied, so the XOR below leaves the caller's bytes unchanged and they are not
    // needed after opening.
    d.data.assign(header + kHeaderSize, header + kHeaderSize + D);
    if (!(d.flags & kFlagPlain))
      for (size_t i = 0; i < D; ++i) d.data[i] ^= kScrambleKey[i % kKeySize];
    if (!layOut(d) || !derive(d)) return kCdbInvalid;
    // The order is kept in a separate list of indexes because latinFirst and latinTwo refer to the
    // words in their stored order.
    d.linked.resize(d.latin.size());
    for (uint32_t i = 0; i < d.linked.size(); ++i) d.linked[i] = i;
    std::stable_sort(d.linked.begin(), d.linked.end(),
                     [&](uint32_t a, uint32_t b) { return latinLess(d.latin[a], d.latin[b]); });
    if (!hasFeatures(d, featureMask)) return kCdbLacksFeature;
    // Moving hands over the buffer of d.data, so the pointers into it stay valid; a copy would
    // leave them pointing at the local dictionary's block.
    st.dict = std::move(d);
  } catch (const std::bad_alloc&) {
    return kCdbNoMemory;
  }
  st.open = true;
  st.lastOptions = 0;
  return kCdbOk;
}

int YvdCdbFree() {
  CdbState& st = cdbState();
  // Resetting the state also drops the result vectors, so pointers handed out by earlier calls end
  // here.
  if (!st.open) return kCdbNotOpen;
  // Word lists are kept in memory only: nothing is written back.
  st = CdbState{};
  return kCdbOk;
}

}  // namespace yvd::cdb
