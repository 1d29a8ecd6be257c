/*
 * Turns lists of Arabic patterns, affixes and stems into one binary section. buildAraSection does
 * the arranging: it fills bit matrices that tell which patterns allow a given length or letter
 * class, packs the pattern records with their offsets, and sorts affixes and stems.
 * writeAraSection then puts out the finished AraSection in a fixed order. A pattern's place in its
 * input list is its number both as matrix bit and as offset index, so the two must be built from
 * the same order.
 */
#include "ara_writer.h"

#include <algorithm>
#include <cstring>

namespace dictwriter {
namespace {

// Zero-padded field. A text as long as the field is refused, so at least one zero byte ends it:
// width 8 takes up to 7 bytes.
void text(Bytes& b, const std::string& s, size_t width) {
  if (s.size() >= width) throw WriteError("Arabic text too long: " + s);
  for (size_t i = 0; i < width; ++i) b.push_back(i < s.size() ? uint8_t(s[i]) : 0);
}
void mask(Bytes& b, const AraMask& m) { b.insert(b.end(), m.begin(), m.end()); }

void stem(Bytes& b, const AraStem& s) {
  text(b, s.text, 13);
  le16(b, s.number);
  b.push_back(s.compat);
  le32(b, s.cls);
}

bool placeholder(char c) { return c == '$' || c == 'q' || c == 's' || uint8_t(c) == 0xCF; }

// Bits run from the high end of each byte: n = 10 is bit 0x20 of the row's byte 1. A row has room
// for width * 8 patterns, so 720, 32 or 16 for the widths 90, 4 and 2. The matrix must already
// have its full size.
void setBit(Bytes& matrix, size_t row, size_t width, size_t n) {
  matrix[row * width + n / 8] |= uint8_t(0x80 >> (n % 8));
}

// Rows are laid out as the row-offset table: index * 8 + column.
void identityRows(std::array<uint16_t, 288>& rows, size_t width) {
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint16_t(i * width);
}

// Column 0: the pattern's length; columns 1-7: the classes the letter at
// that position may have (any, for a placeholder or past the pattern).
void lengthAndLetters(Bytes& matrix, size_t width, const std::vector<AraPattern>& ps) {
  // For "$b" this sets row 16 (length 2), column 1 for all 36 classes, column 2 for class 26 alone
  // (row 26 * 8 + 2 = 210), and columns 3 to 7 for all classes.
  for (size_t n = 0; n < ps.size(); ++n) {
    const std::string& t = ps[n].text;
    setBit(matrix, t.size() * 8, width, n);
    for (size_t c = 1; c <= 7; ++c)
      for (int k = 0; k < 36; ++k)
        if (c > t.size() || placeholder(t[c - 1]) || araLetterClass(uint8_t(t[c - 1])) == k)
          setBit(matrix, size_t(k) * 8 + c, width, n);
  }
}

void records(const std::vector<AraPattern>& ps, Bytes& out, std::vector<uint16_t>& offsets) {
  for (const auto& p : ps) {
    offsets.push_back(uint16_t(out.size()));
    Bytes r = araPatternRecord(p);
    out.insert(out.end(), r.begin(), r.end());
  }
  // Checking once at the end is enough: every offset is below the final size, so none was cut to
  // 16 bits if this passes.
  if (out.size() > 0xFFFF) throw WriteError("Arabic pattern records over 65535 bytes");
}

// Affixes grouped by the letter `key` picks, the empty one last; the index
// names each letter's first record.
void affixes(std::vector<AraAffix> in, std::vector<AraAffix>& out, std::array<uint8_t, 256>& index,
             bool byLast) {
  // 256 is above any byte value, which sorts the empty affix behind all letters.
  auto key = [&](const AraAffix& a) { return a.text.empty() ? 256 : int(uint8_t(byLast ? a.text.back() : a.text[0])); };
  std::stable_sort(in.begin(), in.end(), [&](const AraAffix& a, const AraAffix& b) { return key(a) < key(b); });
  index.fill(255);
  // 255 stays for a letter without affixes. By first letter, "b", "", "ab", "a" become "ab", "a",
  // "b", "", with index 0 for 'a' and 2 for 'b'.
  for (size_t i = 0; i < in.size(); ++i)
    if (!in[i].text.empty() && index[size_t(key(in[i]))] == 255) index[size_t(key(in[i]))] = uint8_t(i);
  out = std::move(in);
}

}  // namespace

AraMask araMask(std::initializer_list<int> categories) {
  AraMask m{};
  for (int k : categories) m[size_t(k / 8)] |= uint8_t(0x80 >> (k % 8));
  return m;
}

// The parts are not masked, so a value too big would spill into its neighbour: kind has 3 bits,
// agreement 2, feature 4, suffixRule 2 and verbSelector the top 5.
uint16_t araClassWord(int kind, int agreement, int feature, int suffixRule, int verbSelector) {
  return uint16_t(kind | agreement << 3 | feature << 5 | suffixRule << 9 | verbSelector << 11);
}

// Same low 9 bits as araClassWord; above them subKind has 7 bits, maskIndex 6 and prefixRow 10.
uint32_t araStemClass(int kind, int agreement, int feature, int subKind, int maskIndex, int prefixRow) {
  return uint32_t(kind) | uint32_t(agreement) << 3 | uint32_t(feature) << 5 | uint32_t(subKind) << 9 |
         uint32_t(maskIndex) << 16 | uint32_t(prefixRow) << 22;
}

// Bytes without a class of their own share 11. Classes 0 and 12 to 14 are not returned, so a
// pattern letter cannot select them.
int araLetterClass(uint8_t c) {
  if (c >= 1 && c <= 10) return c;
  switch (c) {
    case 'Q': return 15; case 'R': return 16; case 'S': return 17; case 'T': return 18; case 'U': return 19;
    case 'V': return 20; case 'X': return 21; case 'Y': return 22; case '^': return 23; case '_': return 24;
    case '`': return 25; case 'b': return 26; case 'e': return 27; case 'f': return 28; case 'm': return 29;
    case 'n': return 30; case 'o': return 31; case 'z': return 32; case '{': return 33; case '|': return 34;
    case '}': return 35;
    default: return 11;
  }
}

// Records vary in length, so a reader finds the next group or entry through the one-byte counts.
// The exclusion goes high byte first, unlike the class word.
Bytes araPatternRecord(const AraPattern& p) {
  Bytes b;
  text(b, p.text, 8);
  b.push_back(p.flags);
  b.push_back(uint8_t(p.groups.size()));
  for (const auto& g : p.groups) {
    text(b, g.tmpl, 8);
    b.push_back(uint8_t(g.entries.size()));
    for (const auto& e : g.entries) {
      le16(b, e.classWord);
      b.push_back(e.compat);
      mask(b, e.mask);
      b.push_back(uint8_t(e.exclusion >> 8));
      b.push_back(uint8_t(e.exclusion));
      b.push_back(e.flag);
    }
  }
  return b;
}

Bytes writeAraSection(const AraSection& s) {
  Bytes b;
  auto rowsAndMatrix = [&](const std::array<uint16_t, 288>& rows, const Bytes& m) {
    for (uint16_t r : rows) le16(b, r);
    b.insert(b.end(), m.begin(), m.end());
  };
  rowsAndMatrix(s.verbRows, s.verbMatrix);
  rowsAndMatrix(s.noun1Rows, s.noun1Matrix);
  rowsAndMatrix(s.noun2Rows, s.noun2Matrix);
  le16(b, unsigned(s.prefixes.size()));
  for (const auto& p : s.prefixes) {
    text(b, p.text, 7);
    mask(b, p.mask);
    b.push_back(uint8_t(p.text.size()));
  }
  b.insert(b.end(), s.prefixIndex.begin(), s.prefixIndex.end());
  le16(b, unsigned(s.suffixes.size()));
  for (const auto& x : s.suffixes) {
    text(b, x.text, 7);
    mask(b, x.mask);
    b.push_back(x.cls);
    b.push_back(uint8_t(x.text.size()));
  }
  b.insert(b.end(), s.suffixIndex.begin(), s.suffixIndex.end());
  for (const auto* offs : {&s.verbOffsets, &s.noun1Offsets, &s.noun2Offsets}) {
    le16(b, unsigned(offs->size()));
    for (uint16_t o : *offs) le16(b, o);
  }
  for (const auto* r : {&s.verbRecords, &s.noun1Records, &s.noun2Records}) {
    le32(b, uint32_t(r->size()));
    b.insert(b.end(), r->begin(), r->end());
  }
  for (const auto& m : s.nounMasks) mask(b, m);
  for (const auto& m : s.verbMasks) mask(b, m);
  le16(b, unsigned(s.groupStarts.size()));
  for (uint16_t g : s.groupStarts) le16(b, g);
  // Jumps and stems carry no count. With n group starts, buildAraSection makes n jumps, and as
  // many stems as the last start plus n - 1.
  for (const auto& j : s.jumps) stem(b, j);
  le16(b, 0);
  for (const auto& st : s.stems) stem(b, st);
  return b;
}

AraSection buildAraSection(const AraTables& t) {
  AraSection s;
  identityRows(s.verbRows, 90);
  identityRows(s.noun1Rows, 2);
  identityRows(s.noun2Rows, 4);
  lengthAndLetters(s.verbMatrix, 90, t.verbs);
  lengthAndLetters(s.noun2Matrix, 4, t.nouns);
  // Final-letter patterns: column 0 of index 1 holds them all; column 1 the
  // class of the word's last letter, which a pattern beginning with "s"
  // leaves open and any other names by its first letter.
  for (size_t n = 0; n < t.finalLetterNouns.size(); ++n) {
    // Here just a leading 's' is open; '$' or 'q' would count as class 11.
    const std::string& p = t.finalLetterNouns[n].text;
    setBit(s.noun1Matrix, 1 * 8 + 0, 2, n);
    for (int k = 0; k < 36; ++k)
      if (p.empty() || p[0] == 's' || araLetterClass(uint8_t(p[0])) == k) setBit(s.noun1Matrix, size_t(k) * 8 + 1, 2, n);
  }
  affixes(t.prefixes, s.prefixes, s.prefixIndex, false);
  affixes(t.suffixes, s.suffixes, s.suffixIndex, true);
  records(t.verbs, s.verbRecords, s.verbOffsets);
  records(t.finalLetterNouns, s.noun1Records, s.noun1Offsets);
  records(t.nouns, s.noun2Records, s.noun2Offsets);
  s.nounMasks = t.nounMasks;
  s.verbMasks = t.verbMasks;
  std::vector<AraStem> stems = t.stems;
  // Compared as unsigned bytes, so letters from 0x80 up follow ASCII and the 0xFF closing record
  // comes last. Equal texts keep their given order.
  std::stable_sort(stems.begin(), stems.end(), [](const AraStem& a, const AraStem& b) {
    return std::lexicographical_compare(a.text.begin(), a.text.end(), b.text.begin(), b.text.end(),
                                        [](char x, char y) { return uint8_t(x) < uint8_t(y); });
  });
  // Group boundaries, never between equal texts.
  std::vector<size_t> starts = {0};
  // Group size 0 means one single group, as the first step already passes the end.
  const size_t size = t.groupSize ? t.groupSize : stems.size() + 1;
  // With size 2, the texts a b b c d give starts 0, 3, 5: the cut at 2 would part the two b's and
  // moves on.
  for (size_t i = size; i < stems.size();) {
    while (i < stems.size() && stems[i].text == stems[i - 1].text) ++i;
    if (i >= stems.size()) break;
    starts.push_back(i);
    i += size;
  }
  // Without stems the starts are just the closing 0, so there is no group and the jumps hold the
  // closing record alone.
  if (stems.empty()) starts.clear();
  starts.push_back(stems.size());
  const AraStem last{std::string(12, '\xFF'), 0, 0, 0};
  for (size_t g = 0; g + 1 < starts.size(); ++g) {
    s.jumps.push_back(stems[starts[g]]);
    for (size_t i = starts[g]; i < starts[g + 1]; ++i) s.stems.push_back(stems[i]);
    // Each group ends with a copy of the next group's first stem, or the closing record. The
    // starts don't count these copies: group g begins at its start plus g among the written stems.
    s.stems.push_back(starts[g + 1] < stems.size() ? stems[starts[g + 1]] : last);
  }
  s.jumps.push_back(last);
  for (size_t v : starts) s.groupStarts.push_back(uint16_t(v));
  // The closing start counts too, which leaves at most 19 groups.
  if (s.groupStarts.size() > 20) throw WriteError("more than 20 Arabic stem group starts");
  return s;
}

}  // namespace dictwriter
