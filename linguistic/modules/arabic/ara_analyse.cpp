// The Arabic analyser: every reading of a word as prefix + stem form +
// suffix that the tables allow, and the check and analyse entries over it.
// Pattern records are parsed with their bounds checked, so a damaged
// record only ends that pattern.
#include <cstring>
#include <string>
#include <string_view>

#include "ara_masks.h"
#include "ara_module.h"
#include "ara_text.h"

namespace yvd::ara {
namespace {

// A pattern record is a 10-byte head (text of 8, a flag byte, the group count) followed by its
// groups. A group has a 9-byte head (template of 8, the entry count) and then entries of 26 bytes
// each.
constexpr size_t kPatternHead = 10, kGroupHead = 9, kEntry = 26, kTemplate = 8, kStemText = 13;

// Low byte first, written bytewise because the fields of an analysis record lie at odd offsets.
void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// These four characters in a pattern stand for a letter of the core, and templates put that letter
// back; other characters stand for themselves.
bool isPlaceholder(uint8_t c) { return c == '$' || c == 'q' || c == 's' || c == 0xCF; }

Mask maskAt(const uint8_t* p) {
  Mask m;
  std::memcpy(m.data(), p, kMaskBytes);
  return m;
}

// Text of a fixed field: up to its NUL or its width.
std::string_view textAt(const uint8_t* p, size_t width) {
  return {reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), width)};
}

// Stem and jump texts compare byte by byte up to their NUL.
int compareStem(const uint8_t* rec, const uint8_t* key) {
  // Bytes compare unsigned. Both binary searches in lookup rely on the stem and jump tables being
  // sorted in this same order.
  for (size_t i = 0; i < kStemText; ++i) {
    if (rec[i] != key[i]) return rec[i] < key[i] ? -1 : 1;
    if (!rec[i]) return 0;
  }
  return 0;
}

// The packed word holds, from the low end, 3 bits of kind, 2 of agreement, 4 of feature, 2 of
// suffix rule and 5 of verb selector. The value 0x0A09 reads as kind 1, agreement 1, feature 0,
// suffix rule 1, selector 1.
struct Entry {
  uint16_t word = 0;
  uint8_t compat = 0;
  Mask mask{};
  uint16_t exclusion = 0;
  int kind() const { return word & 7; }
  int agreement() const { return word >> 3 & 3; }
  int feature() const { return word >> 5 & 15; }
  int suffixRule() const { return word >> 9 & 3; }
  int verbSelector() const { return word >> 11 & 31; }
};

Entry entryAt(const uint8_t* p) {
  Entry e;
  e.word = le16(p);
  e.compat = p[2];
  e.mask = maskAt(p + 3);
  // High byte first, unlike the word at the start of the entry, so suffix class 1 is the top bit
  // of byte 23.
  e.exclusion = uint16_t(p[23] << 8 | p[24]);
  return e;
}

// The equal stem records a lookup found: their indexes in the stem table.
struct Lookup {
  // The done flag tells a failed lookup from one not made yet, so a failure is not searched again
  // for the next entry of a group.
  bool done = false, found = false;
  uint32_t first = 0, last = 0, at = 0;  // the group's records, and the one found
};

// Selects how a pattern treats the core: Verb may demand equal letters at repeated placeholders,
// FinalLetter rebuilds just the end of the core, and Noun fills a template without the repeat
// test.
enum class Branch { Verb, FinalLetter, Noun };

// Finds the readings of one word. variant sets the prefix, suffix, their masks and the suffix
// class; matchCore then chooses patterns for what lies between, pattern builds stem forms and
// looks them up, and accept checks each stem found and emits a record. The affix fields are read
// far down that chain, so they must be set before matchCore or particle runs.
struct Analyser {
  Analyser(const AraTableSet& s, int lim, uint8_t* out) : set(s), g(*s.globals), limit(lim), block(out) {}
  const AraTableSet& set;
  const AraGlobals& g;
  int limit;
  uint8_t* block;
  int found = 0;
  // The reading being worked out.
  std::string_view prefix, suffix;
  uint8_t suffixClass = 0;
  Mask prefixMask{}, suffixMask{};

  // The loops poll this, so a limit of 1 ends the whole search at the first reading.
  bool full() const { return found >= limit; }

  const uint8_t* stem(uint32_t i) const { return set.stems.data() + size_t(i) * kStemRecord; }

  Lookup lookup(std::string_view form) const {
    Lookup l;
    l.done = true;
    // A form of 13 letters or more leaves no room for the closing NUL in the key and counts as not
    // found.
    if (form.empty() || form.size() >= kStemText || set.jumps.empty()) return l;
    uint8_t key[kStemText] = {};
    std::memcpy(key, form.data(), form.size());
    // The last group whose first key does not sort after the form.
    int grp = -1;
    // With first keys b, d and k, the form f lands in the group of d. A form sorting before the
    // first key leaves grp at -1.
    for (int lo = 0, hi = int(g.jumpCount) - 1; lo <= hi;) {
      const int mid = (lo + hi) / 2;
      if (compareStem(set.jumps.data() + size_t(mid) * kStemRecord, key) <= 0) {
        grp = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    if (grp < 0 || g.groupSize.empty()) return l;
    if (size_t(grp) >= g.groupSize.size()) grp = int(g.groupSize.size()) - 1;
    const uint32_t start = g.groupStart[size_t(grp)], size = g.groupSize[size_t(grp)];
    // The upper end is included, so size n covers n + 1 records and last is inclusive too. The
    // signed 64-bit bounds let hi fall to -1 when the form sorts before the first record.
    for (int64_t lo = 0, hi = size; lo <= hi;) {
      const int64_t mid = (lo + hi) / 2;
      const int c = compareStem(stem(start + uint32_t(mid)), key);
      if (c == 0) {
        l.found = true;
        l.first = start;
        l.last = start + size;
        l.at = start + uint32_t(mid);
        return l;
      }
      if (c < 0) lo = mid + 1;
      else hi = mid - 1;
    }
    return l;
  }

  // Class 1 tests bit 15 and class 16 tests bit 0, so class 3 looks at bit 13. Classes outside 1
  // to 16 are not excluded.
  bool excluded(const Entry& e) const {
    return suffixClass >= 1 && suffixClass <= 16 && (e.exclusion >> (16 - suffixClass) & 1);
  }

  // A row is a bit set over kRowPrefixes. Row 0 and rows past the table match no prefix, and
  // accept decides what that means for each kind.
  static bool inRow(unsigned row, std::string_view p) {
    if (row == 0 || row >= std::size(kPrefixRows)) return false;
    for (size_t n = 0; n < std::size(kRowPrefixes); ++n)
      if ((kPrefixRows[row] >> n & 1) && kRowPrefixes[n] == p) return true;
    return false;
  }

  // Decides whether one stem record agrees with the pattern entry and the current affixes, and
  // emits a single reading if so. The cheap comparisons of class bits come first, then the masks,
  // then the prefix rows.
  void accept(const uint8_t* s, const Entry& e, const Mask& m, std::string_view form) {
    // The stem's class word shares its low 9 bits with the entry's layout. Bits 9 to 12 are the
    // sub-kind, the verb or noun selector starts at bit 16, and the prefix row is in bits 22 to
    // 26.
    const uint32_t cls = le32(s + 16);
    const int kind = e.kind();
    if (kind != int(cls & 7) || e.compat != s[15]) return;
    const int agreement = cls >> 3 & 3, feature = cls >> 5 & 15, subKind = cls >> 9 & 15;
    if (kind == 1 && (agreement != e.agreement() || feature != e.feature())) return;
    if (kind == 2 && agreement != e.agreement()) return;
    Mask reading = m;
    unsigned code = 0;
    if (kind == 1) {
      // Keeps the forms that the pattern and the stem both allow: selector 01011 and stem bits
      // 11001 leave 01001, which is code 9. That code picks the verb mask.
      code = unsigned(e.verbSelector()) & (cls >> 16 & 31);
      if (code == 0) return;
      reading = m & g.verbMasks[code];
      if (empty(reading) || excluded(e)) return;
    } else if (kind == 2) {
      // The noun mask serves as a test here; the reading keeps the wider mask m.
      if (excluded(e) || empty(m & g.nounMasks[cls >> 16 & 63])) return;
    } else if (kind >= 3 && kind <= 5) {
      if (excluded(e) || !meets(m, kOther)) return;
    } else {
      return;
    }
    if (subKind == 1 && suffixClass != 1) return;
    bool flag1 = false, flag2 = false;
    if (kind == 1) {
      // Bits 0 and 3 of the code count for kV0 readings, bits 1 and 4 for kV1, and kV0 wins when
      // both apply. Code 9 under kV0 sets both flags.
      if (meets(reading, kV0)) {
        flag1 = code & 1;
        flag2 = code >> 3 & 1;
      } else if (meets(reading, kV1)) {
        flag1 = code >> 1 & 1;
        flag2 = code >> 4 & 1;
      }
      // The second flag survives with suffix class 1 alone, and for sub-kind 1 the reading must
      // also meet kV5. A verb left with neither flag is kept if it meets kV2.
      if (suffixClass != 1 || (subKind == 1 && !meets(reading, kV5))) flag2 = false;
      if (!flag1 && !flag2 && !meets(reading, kV2)) return;
    }
    const unsigned row = cls >> 22 & 31;
    // Row 0 means opposite things: for kind 2 it lifts the restriction, while for kinds 3 to 5 it
    // forbids a nonempty prefix. An empty prefix passes in both cases, and verbs are not checked
    // against rows.
    if (kind == 2 && row != 0 && !prefix.empty() && !inRow(row, prefix)) return;
    if (kind >= 3 && !prefix.empty() && (row == 0 || !inRow(row, prefix))) return;
    // Feature words of the reading.
    uint32_t a = 0, b = 0;
    const Mask* verbs[] = {&kV0, &kV1, &kV2, &kV3, &kV4, &kV5};
    if (kind == 1)
      for (int i = 0; i < 6; ++i) a |= uint32_t(meets(reading, *verbs[i])) << i;
    // The same mask can go to different bits by kind: kF8 is bit 8 for kind 2 and bit 9 for kind
    // 1. Readers of the record need the kind, stored from bit 18, to interpret the others.
    a |= uint32_t(meets(reading, kF6)) << 6 | uint32_t(meets(reading, kF7)) << 7;
    if (kind == 2) a |= uint32_t(meets(reading, kF8)) << 8;
    if (kind == 1) a |= uint32_t(meets(reading, kF8)) << 9;
    if (kind == 2) a |= uint32_t(meets(reading, kN10)) << 10 | uint32_t(meets(reading, kN11)) << 11;
    a |= uint32_t(meets(reading, kF12)) << 12 | uint32_t(meets(reading, kF13)) << 13 |
         uint32_t(meets(reading, kF14)) << 14;
    if (kind == 2) a |= uint32_t(meets(reading, kN15)) << 15;
    if (suffixClass >= 2) a |= 1u << 16;
    if (kind == 2 && e.agreement() == 1) a |= 1u << 17;
    a |= uint32_t(kind) << 18;
    // Adds 40 to tell stems of compat 90 and up apart: feature 5 with compat 92 is stored as 45.
    // The largest value, 55, fits the bits above 24.
    if (kind == 1) a |= uint32_t(e.feature() + (e.compat >= 90 ? 40 : 0)) << 24;
    if (kind == 2) b |= uint32_t(feature);
    if (kind == 3) b |= uint32_t(feature) << 8;
    if (kind == 1) b |= uint32_t(flag1) << 12 | uint32_t(flag2) << 13;
    emit(form, le16(s + 13), a, b);
  }

  void emit(std::string_view form, uint16_t number, uint32_t a, uint32_t b) {
    // Counted even when no record is written, since the check entry passes no block and needs just
    // the count.
    ++found;
    if (limit == 1 || !block || found > kMaxAnalyses) return;
    uint8_t* r = block + size_t(found - 1) * kAnalysisRecord;
    // The texts are copied without a NUL and at most one byte short of their fields, so this
    // clearing is what terminates them.
    std::memset(r, 0, kAnalysisRecord);
    prefix.copy(reinterpret_cast<char*>(r), 6);
    // A suffix consisting of X alone is left blank in the record, though its mask and class have
    // already taken part in the checks.
    if (suffix != "X") suffix.copy(reinterpret_cast<char*>(r + 7), 6);
    form.copy(reinterpret_cast<char*>(r + 14), 12);
    put16(r + 27, number);
    put32(r + 29, a);
    put32(r + 33, b);
  }

  // The equal records of a lookup: the one found, those before it nearest
  // first, then those after it.
  void acceptAll(const Lookup& l, const Entry& e, const Mask& m, std::string_view form) {
    if (!l.found) return;
    // The binary search may land anywhere in a run of equal texts, so both neighbours are walked
    // until the text changes or the group ends.
    accept(stem(l.at), e, m, form);
    for (uint32_t i = l.at; i > l.first && !full();) {
      --i;
      if (compareStem(stem(i), stem(l.at)) != 0) break;
      accept(stem(i), e, m, form);
    }
    for (uint32_t i = l.at + 1; i <= l.last && !full(); ++i) {
      if (compareStem(stem(i), stem(l.at)) != 0) break;
      accept(stem(i), e, m, form);
    }
  }

  // One pattern record: its groups and entries, the stem form of each
  // group looked up at most once.
  void pattern(const std::vector<uint8_t>& table, size_t at, Branch branch, std::string_view core,
               const Mask& m0) {
    // The first test keeps the subtraction in the second from wrapping when the offset lies past
    // the table.
    if (at > table.size() || table.size() - at < kPatternHead) return;
    const uint8_t* head = table.data() + at;
    const std::string_view pat = textAt(head, 8);
    // With the flag set, a repeated placeholder must meet the same letter each time: $q$ accepts
    // the core bdb and rejects bdr.
    if (branch == Branch::Verb && (head[8] & 1)) {
      for (size_t i = 0; i < pat.size() && i < core.size(); ++i)
        for (size_t k = i + 1; k < pat.size() && k < core.size(); ++k)
          if (pat[i] == pat[k] && isPlaceholder(uint8_t(pat[i])) && core[i] != core[k]) return;
    }
    // Which core letter stands at each placeholder.
    char letterOf[256] = {};
    // A later position overwrites an earlier one, so without the flag above $q$ over bdr gives r
    // for $.
    for (size_t i = 0; i < pat.size() && i < core.size(); ++i)
      if (isPlaceholder(uint8_t(pat[i]))) letterOf[uint8_t(pat[i])] = core[i];
    const int groups = head[9];
    size_t pos = at + kPatternHead;
    for (int grp = 0; grp < groups && !full(); ++grp) {
      // pos does not pass the end of the table, because each step forward is checked first; the
      // subtraction therefore cannot wrap.
      if (table.size() - pos < kGroupHead) return;
      const std::string_view tmpl = textAt(table.data() + pos, kTemplate);
      const size_t entries = table[pos + kTemplate];
      pos += kGroupHead;
      if ((table.size() - pos) / kEntry < entries) return;
      const size_t first = pos;
      pos += entries * kEntry;
      std::string form;
      if (branch == Branch::FinalLetter) {
        // Unless the pattern starts with s, the last letter is dropped and the template appended:
        // core bdr with template y gives bdy. The core is not empty here, since variant sends
        // empty cores to particle.
        form = pat.substr(0, 1) == "s" ? std::string(core) : std::string(core.substr(0, core.size() - 1));
        if (tmpl.substr(0, 1) != "s") form += tmpl;
      } else {
        // Pattern $Aq over bAd sets $ to b and q to d, so the template $q gives bd. A placeholder
        // that the pattern did not set is copied as it stands.
        for (char t : tmpl) form += isPlaceholder(uint8_t(t)) && letterOf[uint8_t(t)] ? letterOf[uint8_t(t)] : t;
      }
      const bool lil = branch == Branch::FinalLetter && listed(kLilPrefixes, prefix);
      Lookup plain, withLam;
      for (size_t k = 0; k < entries && !full(); ++k) {
        const Entry e = entryAt(table.data() + first + k * kEntry);
        // Prefix, suffix and entry must share at least one reading, otherwise the entry is skipped
        // without a lookup.
        const Mask m = m0 & e.mask;
        if (empty(m)) continue;
        // Rule 1 demands an empty suffix and rule 2 a nonempty one; the other two values accept
        // both.
        if ((e.suffixRule() == 1 && !suffix.empty()) || (e.suffixRule() == 2 && suffix.empty())) continue;
        if (lil && e.kind() == 2) {
          if (!form.empty() && form[0] == 'm') continue;
          // After these prefixes a noun is tried with an m in front before the bare form. Both
          // results are kept for the group's other entries.
          if (!withLam.done) withLam = lookup("m" + form);
          if (!plain.done) plain = lookup(form);
          // The form is the same for the whole group, so when both lookups have failed no later
          // entry can succeed.
          if (!withLam.found && !plain.found) break;
          acceptAll(withLam, e, m, "m" + form);
          if (!full()) acceptAll(plain, e, m, form);
          continue;
        }
        if (!plain.done) plain = lookup(form);
        if (!plain.found) break;
        acceptAll(plain, e, m, form);
      }
    }
  }

  // The pattern numbers of a bit matrix that the core's length and every
  // letter's class allow.
  template <size_t W>
  void candidates(const std::vector<uint8_t>& matrix, const std::array<uint16_t, kRowOffsets>& rows,
                  std::string_view core, uint8_t (&out)[W]) const {
    // Column 0 holds the rows by length and columns 1 to 7 those by letter position, eight per
    // class. A core of 3 starts from row 24, and a letter of class 5 at position 2 narrows it with
    // row 42. A core longer than 7 would run into the next class, so callers limit the length.
    std::memcpy(out, matrix.data() + rows[core.size() * 8], W);
    for (size_t c = 1; c <= core.size(); ++c) {
      const uint8_t* row = matrix.data() + rows[g.letterClass[uint8_t(core[c - 1])] * 8u + c];
      for (size_t i = 0; i < W; ++i) out[i] &= row[i];
    }
  }

  template <size_t W>
  void patterns(const uint8_t (&bitsOf)[W], const std::vector<uint16_t>& offsets,
                const std::vector<uint8_t>& table, Branch branch, std::string_view core, const Mask& m0) {
    for (size_t i = 0; i < W && !full(); ++i) {
      if (!bitsOf[i]) continue;
      for (size_t k = 0; k < 8 && !full(); ++k) {
        // Patterns are numbered from the high bit of each byte: 0x20 in byte 2 is pattern 18.
        // Numbers past the offset table are ignored.
        const size_t n = 8 * i + k;
        if ((bitsOf[i] >> (7 - k) & 1) && n < offsets.size()) pattern(table, offsets[n], branch, core, m0);
      }
    }
  }

  // Needs a nonempty core, because the noun step reads its last letter. Verb patterns are tried
  // first, so they come first in the block and use up the limit first.
  void matchCore(std::string_view core) {
    const Mask m0 = prefixMask & suffixMask;
    if (meets(m0, g.verbCategory) && core.size() <= 6) {
      uint8_t bitsOf[kVerbRow];
      candidates(set.verbMatrix, g.verbRows, core, bitsOf);
      patterns(bitsOf, g.verbOffsets, set.verbPatterns, Branch::Verb, core, m0);
    }
    if (!meets(m0, kNouns) || full()) return;
    uint8_t finals[kNoun1Row];
    // Treats the final letter as a core of length 1, so this step, unlike the two others, has no
    // limit on the core's length.
    std::memcpy(finals, set.noun1Matrix.data() + g.noun1Rows[1 * 8 + 0], kNoun1Row);
    const uint8_t* row = set.noun1Matrix.data() + g.noun1Rows[g.letterClass[uint8_t(core.back())] * 8u + 1];
    for (size_t i = 0; i < kNoun1Row; ++i) finals[i] &= row[i];
    patterns(finals, g.noun1Offsets, set.noun1Patterns, Branch::FinalLetter, core, m0);
    if (core.size() <= 7 && !full()) {
      uint8_t bitsOf[kNoun2Row];
      candidates(set.noun2Matrix, g.noun2Rows, core, bitsOf);
      patterns(bitsOf, g.noun2Offsets, set.noun2Patterns, Branch::Noun, core, m0);
    }
  }

  // Handles a word that prefix and suffix use up completely. The reading has no stem: an empty
  // form, number 0 and kind 4.
  void particle() {
    if (listed(kParticlePrefixes, prefix) && listed(kParticleSuffixes, suffix))
      emit({}, 0, uint32_t(suffixClass >= 2) << 16 | 4u << 18, 0);
  }

  // Affix candidates of a word: the matching records of its first (last)
  // letter's group in record order, then the empty affix (the last record).
  template <typename F>
  void eachPrefix(std::string_view w, F&& f) {
    const uint8_t first = g.prefixIndex[uint8_t(w[0])];
    const uint32_t empty = g.prefixCount - 1u;
    // The value 255 marks a letter that starts no prefix; the empty affix is still tried.
    if (first != 255)
      for (uint32_t r = first; r < empty && !full(); ++r) {
        const std::string_view t = textAt(set.prefixes.data() + size_t(r) * kPrefixRecord, 7);
        // Records with the same first letter stand together, so another letter ends the group.
        if (t.empty() || t[0] != w[0]) break;
        if (t.size() <= w.size() && w.substr(0, t.size()) == t) f(r);
      }
    f(empty);
  }
  template <typename F>
  void eachSuffix(std::string_view w, F&& f) {
    const uint8_t first = g.suffixIndex[uint8_t(w.back())];
    const uint32_t empty = g.suffixCount - 1u;
    if (first != 255)
      for (uint32_t r = first; r < empty && !full(); ++r) {
        const std::string_view t = textAt(set.suffixes.data() + size_t(r) * kSuffixRecord, 7);
        if (t.empty() || t.back() != w.back()) break;
        if (t.size() <= w.size() && w.substr(w.size() - t.size()) == t) f(r);
      }
    f(empty);
  }

  // Tries each matching prefix with each matching suffix and passes on what lies between them. The
  // word itself is not changed; spelling variants of the stem are separate copies.
  void variant(std::string_view w, bool strict) {
    eachPrefix(w, [&](uint32_t p) {
      if (full()) return;
      const uint8_t* pr = set.prefixes.data() + size_t(p) * kPrefixRecord;
      prefix = textAt(pr, 7);
      // eachPrefix hands over the last record without comparing it to the word, so the text is
      // tested again here.
      if (prefix.size() > w.size() || w.substr(0, prefix.size()) != prefix) return;
      prefixMask = maskAt(pr + 7);
      std::string stems[2] = {std::string(w.substr(prefix.size()))};
      int stemCount = 1;
      // Outside strict mode V and S at the start of the stem are interchangeable: after the
      // prefix, Vbd is also tried as Sbd.
      if (!strict && !stems[0].empty() && (stems[0][0] == 'V' || stems[0][0] == 'S')) {
        stems[1] = stems[0];
        stems[1][0] = stems[0][0] == 'V' ? 'S' : 'V';
        stemCount = 2;
      }
      for (int v = 0; v < stemCount; ++v)
        eachSuffix(w, [&](uint32_t s) {
          if (full()) return;
          const uint8_t* sr = set.suffixes.data() + size_t(s) * kSuffixRecord;
          suffix = textAt(sr, 7);
          if (suffix.size() > w.size() || w.substr(w.size() - suffix.size()) != suffix) return;
          // Prefix and suffix may each fit and still overlap: 3 and 3 letters in a word of 5 are
          // refused. Without this test the core length below would wrap around.
          if (prefix.size() + suffix.size() > w.size()) return;
          suffixMask = maskAt(sr + 7);
          suffixClass = sr[27];
          // Suffixes are matched on the original word but the core is cut from the variant; the
          // swap keeps the length, so the positions agree.
          const std::string_view core = std::string_view(stems[v]).substr(0, w.size() - prefix.size() - suffix.size());
          if (core.empty()) particle();
          else matchCore(core);
        });
    });
  }
};

}  // namespace

// Returns 1 with the count when a reading was found, 0 when there was none or nothing to analyse,
// else an error code. The block, if given, needs room for as many records as the limit allows.
int YvdAraAnalyseWord(const uint8_t* letters, int n, int strict, int limit, uint16_t* count, uint8_t* block,
                      const AraTableSet* set) {
  if (count) *count = 0;
  if (!set || !set->globals) return kAraNoTables;
  if (n > kMaxLetters) return kAraTooLong;
  if (n <= 0 || !letters || limit <= 0) return 0;
  if (limit > kMaxAnalyses) limit = kMaxAnalyses;
  Analyser an(*set, limit, block);
  std::string word(reinterpret_cast<const char*>(letters), size_t(n));
  std::string variants[2] = {word};
  int variantCount = 1;
  // Outside strict mode a final | is also tried as } and a final z as X, so bd| is followed by
  // bd}. The spelling as given goes first, and the second is skipped once the limit is reached.
  if (!strict && (word.back() == '|' || word.back() == 'z')) {
    variants[1] = word;
    variants[1].back() = word.back() == '|' ? '}' : 'X';
    variantCount = 2;
  }
  try {
    for (int v = 0; v < variantCount && !an.full(); ++v) an.variant(variants[v], strict != 0);
  } catch (const std::bad_alloc&) {
    return kAraNoMemory;
  }
  if (count) *count = uint16_t(an.found);
  return an.found > 0 ? 1 : 0;
}

namespace {

// What the check and analyse entries keep of a word: digits and letters;
// an alef maksura followed by hamza is yeh with hamza.
struct Filtered {
  std::string kept;
  bool digitsOnly = false;
};

Filtered filter(const YvdAraWordDesc& w) {
  Filtered f;
  for (uint32_t i = 0; i < w.length; ++i) {
    const uint8_t c = w.word[i];
    if (!isDigit(c) && !isLetter(c)) continue;
    // Joins the pair to one letter, so b|Q becomes bU. The raw neighbour is tested too, so a
    // dropped character between the two keeps them apart.
    if (c == 'Q' && i > 0 && w.word[i - 1] == '|' && !f.kept.empty() && f.kept.back() == '|') {
      f.kept.back() = 'U';
      continue;
    }
    f.kept += char(c);
  }
  // An empty result does not count as digits, so the callers can report it separately.
  f.digitsOnly = !f.kept.empty();
  for (char c : f.kept)
    if (!isDigit(uint8_t(c))) f.digitsOnly = false;
  return f;
}

}  // namespace

// The code starts as 1, unknown, and becomes 0 for a single character, a word of digits or a word
// with a reading. The return value tells whether the check could be made, not whether the word is
// known.
int YvdAraCheckWord(const YvdAraWordDesc* word, uint16_t* code, const ModuleObject* area) {
  if (code) *code = 1;
  // An area that is null or of another type gives a null pointer and is reported as missing
  // tables.
  const auto* set = dynamic_cast<const AraTableSet*>(area);
  if (!set || !set->globals) return kAraNoTables;
  if (!word || word->length == 0 || !word->word) return kAraEmpty;
  if (word->length == 1) {
    if (code) *code = 0;
    return kAraOk;
  }
  try {
    const Filtered f = filter(*word);
    if (f.digitsOnly) {
      if (code) *code = 0;
      return kAraOk;
    }
    // The limit applies to the raw length, so characters that the filter drops count as well.
    if (f.kept.empty() || word->length > uint32_t(kMaxLetters)) return kAraTooLong;
    uint16_t n = 0;
    // A limit of 1 and no block: the search stops at the first reading and writes no records.
    const int rc = YvdAraAnalyseWord(reinterpret_cast<const uint8_t*>(f.kept.data()), int(f.kept.size()),
                                     word->strict, 1, &n, nullptr, set);
    // Only a reading found makes the word known; a failure leaves it unknown.
    if (code) *code = rc == 1 ? 0 : 1;
  } catch (const std::bad_alloc&) {
    return kAraOk;
  }
  return kAraOk;
}

// Differs from the check entry in collecting up to kMaxAnalyses readings, in reporting digits with
// a code of their own and in sending single letters through the analysis.
int YvdAraAnalyse(const YvdAraWordDesc* word, uint16_t* count, uint8_t* block, const ModuleObject* area) {
  if (count) *count = 0;
  const auto* set = dynamic_cast<const AraTableSet*>(area);
  if (!set || !set->globals) return kAraNoTables;
  if (!word || word->length == 0 || !word->word) return kAraEmpty;
  try {
    const Filtered f = filter(*word);
    if (f.digitsOnly) return kAraDigits;
    if (f.kept.empty() || word->length > uint32_t(kMaxLetters)) return kAraTooLong;
    const int rc = YvdAraAnalyseWord(reinterpret_cast<const uint8_t*>(f.kept.data()), int(f.kept.size()),
                                     word->strict, kMaxAnalyses, count, block, set);
    if (rc == 1) return kAraOk;
    return rc == 0 ? kAraNoAnalysis : rc;
  } catch (const std::bad_alloc&) {
    return kAraNoMemory;
  }
}

}  // namespace yvd::ara
