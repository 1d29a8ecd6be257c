// The analyser: a word is split into a prefix, a stem and an ending by
// longest match against the affix tables; the stem's skeleton leads to a
// block of stem entries in the module data's middle region, and each entry
// whose ending classes and affix code agree with an admissible combination
// gives a reading.
#include <algorithm>
#include <cstring>

#include "heb_module.h"

namespace yvd::heb {
namespace {

// One table value carries both ending fields: the low byte is the class and the rest the code, so
// 0x0503 gives class 3 and code 5. When no affix is found the classes stay 0, which combine()
// looks up like any other class.
struct Split {
  std::string prefix, stem, ending;
  uint16_t prefixClass = 0;
  uint8_t endingClass = 0;
  int endingCode = -1;  // index into the ending codes; -1: none
};

// A binary search, so each group must be sorted by letters in std::string order, which compares
// bytes as unsigned. The result points into the table itself and is null when the letters are not
// in it.
const Affix* findAffix(const std::vector<Affix>& group, const std::string& letters) {
  auto it = std::lower_bound(group.begin(), group.end(), letters,
                             [](const Affix& a, const std::string& s) { return a.letters < s; });
  return it != group.end() && it->letters == letters ? &*it : nullptr;
}

// The longest ending (at most `maxEnding` letters), then the longest prefix
// of what is left (at most 6); the stem lies between.
Split splitWord(const YvdHebArea& a, const std::string& w, const std::vector<Affix>* endings, int maxEnding) {
  Split s;
  size_t end = w.size();
  // Groups are indexed by length, so `endings` needs one for each length up to maxEnding. Stopping
  // at size - 1 leaves the stem at least one letter; a word of one letter or none gets no ending.
  for (int n = std::min<int>(maxEnding, int(w.size()) - 1); n >= 1; --n) {
    if (const Affix* e = findAffix(endings[n], w.substr(w.size() - size_t(n)))) {
      s.ending = e->letters;
      s.endingClass = uint8_t(e->value & 0xFF);
      s.endingCode = e->value >> 8;
      end = w.size() - size_t(n);
      break;
    }
  }
  size_t start = 0;
  // The prefix sees only what the ending left. In a six-letter word with a two-letter ending, end
  // is 4 and prefixes of 3, 2 and 1 letters are tried.
  for (int n = std::min<int>(6, int(end) - 1); n >= 1; --n) {
    if (const Affix* p = findAffix(a.prefixes[n], w.substr(0, size_t(n)))) {
      s.prefix = p->letters;
      s.prefixClass = p->value;
      start = size_t(n);
      break;
    }
  }
  s.stem = w.substr(start, end - start);
  return s;
}

// Stems that differ only in their vavs and yods get the same skeleton and so reach the same block
// of entries. A stem with no other letters becomes a single vav, so the key is never empty.
std::string skeletonOf(const std::string& stem) {
  std::string k;
  for (char c : stem)
    if (uint8_t(c) != kVav && uint8_t(c) != kYod) k.push_back(c);
  if (k.empty()) k.push_back(char(kVav));
  return k;
}

// The letters written between a skeleton's letters.
const char* gapLetters(int code) {
  static const char* const gaps[7] = {"", "\x85", "\x89", "\x85\x85", "\x89\x89", "\x85\x89", "\x89\x85"};
  return code >= 0 && code < 7 ? gaps[code] : "";
}

struct StemEntry {
  std::string stored;  // the stem as the lexicon writes it
  std::string lemma;
  uint32_t endingClasses = 0;
  uint8_t affixCode = 0;
};

// Unpacks a 7-byte entry. Gap i goes before letter i and the last one used follows the final
// letter, so a three-letter skeleton uses gaps 0 to 3. Five gaps are enough because match()
// refuses skeletons of more than four letters.
StemEntry decodeStem(const std::string& skeleton, const uint8_t* e) {
  StemEntry s;
  const int gap[5] = {e[0] >> 4, e[0] & 15, e[1] >> 4, e[1] & 15, e[2] & 15};
  for (size_t i = 0; i <= skeleton.size(); ++i) {
    if (i < 5) s.stored += gapLetters(gap[i]);
    if (i < skeleton.size()) s.stored.push_back(skeleton[i]);
  }
  static const char* const endings[4] = {"", "\x84", "\x9A", "\x89"};
  s.lemma = s.stored + endings[(e[2] >> 4) & 3];
  // Three bytes, highest first, form a mask in which bit n admits ending class n: 00 00 05 admits
  // classes 0 and 2.
  s.endingClasses = uint32_t(e[3]) << 16 | uint32_t(e[4]) << 8 | e[5];
  s.affixCode = e[6];
  return s;
}

// The closing entry is left out of the search but must exist, because match() reads the offset of
// the entry after the one found to learn where the block ends.
const StemIndexEntry* findStem(const std::vector<StemIndexEntry>& list, const std::string& skeleton) {
  if (list.empty()) return nullptr;
  // The last entry only ends the blocks.
  auto end = list.end() - 1;
  auto it = std::lower_bound(list.begin(), end, skeleton,
                             [](const StemIndexEntry& e, const std::string& s) { return e.skeleton < s; });
  return it != end && it->skeleton == skeleton ? &*it : nullptr;
}

class Analyser {
 public:
  Analyser(YvdHebArea& a, const std::string& word, int mode) : a_(a), word_(word), mode_(mode) {}

  // Runs the searches from the most direct to the least, asking stopped() between them. Steps 2, 4
  // and 5 build on the split of step 1, and step 5 has work only if the VavYod pass of step 1 ran.
  // A failure code replaces any result found before it.
  int run() {
    // 1. Short endings; the stem as split, then its vav and yod written otherwise.
    const Split s1 = splitWord(a_, word_, a_.shortEndings, 2);
    match(s1, s1.stem, Strategy::Exact);
    if (!stopped()) match(s1, s1.stem, Strategy::VavYod);
    // 2. An assimilated tav, or a doubled letter written once.
    if (!stopped()) {
      std::string withTav;
      if (assimilatedTav(s1, withTav)) match(s1, withTav, Strategy::Exact);
      else doubled(s1);
    }
    // 3. Long endings.
    if (!stopped()) {
      const Split s3 = splitWord(a_, word_, a_.longEndings, 4);
      match(s3, s3.stem, Strategy::Exact);
    }
    // 4. An infixed tav put back before the sibilant.
    if (!stopped()) {
      std::string restored;
      if (metathesis(s1.stem, restored)) {
        match(s1, restored, Strategy::Exact);
        if (!stopped()) doubled(s1, &restored);
      }
    }
    // 5. The splits that step 1's variant search asked for.
    for (size_t i = 0; i < secondForms_.size() && !stopped(); ++i) secondSplit(s1, secondForms_[i]);
    return failure_ ? failure_ : result_;
  }

 private:
  enum class Strategy { Exact, VavYod, Doubled };

  // Mode 1 is content with any reading and mode 2 only with an exact one; any other mode runs
  // through all the searches. A failure stops every mode.
  bool stopped() const {
    if (failure_) return true;
    return (mode_ == 1 && result_ != kUnknown) || (mode_ == 2 && result_ == kFound);
  }

  // A leading yod is skipped, and it then serves as the letter before. Otherwise that letter is
  // the last of the prefix, and with no prefix the test fails. For example, yod-dalet-X becomes
  // yod-tav-dalet-X.
  bool assimilatedTav(const Split& s, std::string& out) const {
    const std::string& st = s.stem;
    const size_t p = !st.empty() && uint8_t(st[0]) == kYod ? 1 : 0;
    if (p >= st.size() || (uint8_t(st[p]) != kDalet && uint8_t(st[p]) != kTet)) return false;
    const uint8_t before = p == 1 ? kYod : s.prefix.empty() ? 0 : uint8_t(s.prefix.back());
    if (before != kNun && before != kTav && before != kYod && before != kAlef && before != kHe && before != kMem)
      return false;
    out = st;
    out.insert(out.begin() + long(p), char(kTav));
    return true;
  }

  static bool metathesis(const std::string& st, std::string& out) {
    const size_t p = !st.empty() && uint8_t(st[0]) == kYod ? 1 : 0;
    if (p + 1 >= st.size()) return false;
    const uint8_t x = uint8_t(st[p]), y = uint8_t(st[p + 1]);
    const bool swap = (x == kZayin && y == kDalet) || (x == kSamekh && y == kTav) || (x == kTsadi && y == kTet) ||
                      (x == kShin && y == kTav);
    if (!swap) return false;
    out = st;
    // Both letters are rewritten and the length stays the same: the tav comes first and the
    // sibilant second. Zayin-dalet thus becomes tav-zayin, with the dalet turned back into tav.
    out[p] = char(kTav);
    out[p + 1] = char(x);
    return true;
  }

  // The second form of the long-ending split: the stem ends where the stored
  // spelling met by step 1's variant search ends, and the letters after it,
  // vavs and yods first, must be an ending of the long table. A split that
  // step 3 already made is not matched twice.
  void secondSplit(const Split& s1, const std::string& stored) {
    const size_t at = s1.prefix.size() + stored.size();
    const size_t n = word_.size() - at;
    // The subtraction above wraps when `at` passes the end of the word, so `at` is tested before n
    // is trusted. From here n is 1 to 4, a valid group of the long table.
    if (at >= word_.size() || n > 4) return;
    const Affix* e = findAffix(a_.longEndings[n], word_.substr(at));
    if (!e) return;
    const Split s3 = splitWord(a_, word_, a_.longEndings, 4);
    if (s3.prefix == s1.prefix && s3.ending == e->letters) return;
    Split s = s1;
    s.stem = stored;
    s.ending = e->letters;
    s.endingClass = uint8_t(e->value & 0xFF);
    s.endingCode = e->value >> 8;
    match(s, stored, Strategy::Exact);
  }

  // Each doubled letter of the stem written once.
  void doubled(const Split& s, const std::string* stem = nullptr) {
    // Step 4 passes its restored stem here, while the affixes still come from the split. For a
    // stem "abbc" the candidate tried is "abc".
    const std::string& st = stem ? *stem : s.stem;
    for (size_t i = 0; i + 1 < st.size() && !stopped(); ++i)
      if (st[i] == st[i + 1]) match(s, st.substr(0, i) + st.substr(i + 1), Strategy::Doubled);
  }

  // Looks up the stem's skeleton, reads its block of entries from the module and hands those that
  // suit the strategy to combine(). An unknown skeleton is no failure and leaves the result as it
  // was.
  void match(const Split& s, const std::string& stem, Strategy strategy) {
    if (stem.empty()) return;
    const std::string skeleton = skeletonOf(stem);
    if (skeleton.size() > 4) return;
    const StemIndexEntry* e = nullptr;
    const std::vector<StemIndexEntry>* list = nullptr;
    // Three-letter skeletons are tried in the resident list first and then in the index for their
    // length. Both lists share one stemBase below, so their offsets must count from the same
    // point.
    if (skeleton.size() == 3 && (e = findStem(a_.residentStems, skeleton))) list = &a_.residentStems;
    if (!e && (e = findStem(a_.stemIndex[skeleton.size()], skeleton))) list = &a_.stemIndex[skeleton.size()];
    if (!e) return;
    const uint16_t next = (e + 1)->offset;
    // A block must be a whole number of 7-byte entries and must not run backwards; otherwise the
    // index is treated as a failed read.
    if (next < e->offset || (next - e->offset) % 7 != 0) {
      failure_ = kShortRead;
      return;
    }
    (void)list;
    const int rc = detail::readModule(a_, 12 + uint64_t(a_.d) + a_.stemBase[skeleton.size()] + e->offset,
                                      size_t(next - e->offset), a_.stemBlock);
    if (rc != kFound) {
      failure_ = rc;
      return;
    }
    // The loop walks a copy, so its entries stay unchanged even if the shared a_.stemBlock is
    // filled again meanwhile.
    const std::vector<uint8_t> block = a_.stemBlock;
    for (size_t at = 0; at + 7 <= block.size() && !stopped(); at += 7) {
      const StemEntry st = decodeStem(skeleton, block.data() + at);
      bool variant;
      // Exact and VavYod divide the block between them: spellings equal to the stem go to the
      // first, all others to the second, so no entry is reported by both. Each `continue` moves
      // the for loop to the next entry.
      switch (strategy) {
        case Strategy::Exact: if (st.stored != stem) continue; variant = false; break;
        case Strategy::VavYod:
          if (st.stored == stem) continue;
          askSecondSplit(stem, st.stored);
          variant = true;
          break;
        case Strategy::Doubled: if (st.stored != stem) continue; variant = true; break;
      }
      combine(s, st, variant);
    }
  }

  // The admissible combinations of the index cell whose affix code agrees
  // with the stem's.
  void combine(const Split& s, const StemEntry& st, bool variant) {
    // The range test comes first because it keeps the shift below 32 bits and the cell number
    // within 7 prefix classes by 20 ending classes.
    if (s.endingClass >= 20 || s.prefixClass >= 7 || !(st.endingClasses & (1u << s.endingClass))) return;
    if (st.affixCode >= a_.affixCodes.size()) return;
    const auto& code = a_.affixCodes[st.affixCode];
    const size_t position = std::min<size_t>(skeletonOf(st.stored).size(), 6);
    // Prefix class 2, ending class 3 and a three-letter skeleton give (2 * 20 + 3) * 7 + 3 = cell
    // 304. The index must hold 980 cells.
    const size_t cell = (size_t(s.prefixClass) * 20 + s.endingClass) * 7 + position;
    const uint16_t first = a_.combinationIndex[cell];
    if (first >= 30000) return;
    size_t last = a_.combinations.size();
    // A value of 30000 or more marks an empty cell. The list of a filled cell therefore ends where
    // the next filled cell begins, or at the end of the table.
    for (size_t c = cell + 1; c < a_.combinationIndex.size(); ++c)
      if (a_.combinationIndex[c] < 30000) {
        last = a_.combinationIndex[c];
        break;
      }
    for (size_t i = first; i < last && i < a_.combinations.size(); ++i) {
      const auto& comb = a_.combinations[i];
      bool agrees = true;
      // The first five bytes are a pattern over the stem's affix code, where '*' agrees with
      // anything. Bytes 5 and 6 take no part here and go into the record in write().
      for (int k = 0; k < 5; ++k)
        if (comb[size_t(k)] != '*' && comb[size_t(k)] != uint8_t(code[size_t(k)])) agrees = false;
      if (!agrees) continue;
      const int rc = variant ? kVariant : kFound;
      // Keeping the smaller code lets an exact reading outrank a variant only as long as kFound is
      // below kVariant and both are below kUnknown.
      result_ = std::min(result_, rc);
      if (a_.operation == 3) write(s, st, i, variant);
      if (stopped()) return;
    }
  }

  void write(const Split& s, const StemEntry& st, size_t i, bool variant) {
    EngineRecord r;
    r.surface = detail::finished(st.stored);
    r.kind = 1;
    r.prefix = s.prefix;
    r.lemma = detail::finished(st.lemma);
    const auto& digits = a_.combinationCodes[i];
    r.g = digits[0];
    r.n = digits[1];
    r.s = digits[2];
    r.t = digits[3];
    r.r = char(a_.combinations[i][5]);
    r.flag = char(a_.combinations[i][6]);
    if (s.endingCode >= 0 && size_t(s.endingCode) < a_.endingCodes.size())
      std::memcpy(r.suffix, a_.endingCodes[size_t(s.endingCode)].data(), 3);
    // `written` is the whole word respelled with the stored stem. YvdHebCollectAnalyses() later
    // recognises variant readings by this text being non-empty.
    if (variant) {
      r.written = detail::finished(s.prefix + st.stored + s.ending);
      r.variant = kVariant;
    }
    std::memcpy(r.affix, a_.combinations[i].data(), 5);
    const uint8_t cls = uint8_t(a_.affixCodes[st.affixCode][0]);
    r.category = cls >= '0' && cls <= '9' ? a_.categories[cls - '0'] : 0;
    detail::addRecord(a_, r);
  }

  // A stem that is a stored spelling followed by vavs and yods only may have
  // taken the first letters of a longer ending: step 5 splits it again there.
  void askSecondSplit(const std::string& stem, const std::string& stored) {
    if (stem.size() <= stored.size() || stem.compare(0, stored.size(), stored) != 0) return;
    for (size_t i = stored.size(); i < stem.size(); ++i)
      if (uint8_t(stem[i]) != kVav && uint8_t(stem[i]) != kYod) return;
    // Several entries can share a spelling; listing it once keeps step 5 from reporting the same
    // split again.
    if (std::find(secondForms_.begin(), secondForms_.end(), stored) == secondForms_.end())
      secondForms_.push_back(stored);
  }

  YvdHebArea& a_;
  // Held by reference, so the caller's string must outlive the run.
  const std::string& word_;
  int mode_;
  int result_ = kUnknown;
  int failure_ = 0;
  std::vector<std::string> secondForms_;  // stored spellings step 5 splits at
};

}  // namespace

namespace detail {

int analyseWord(YvdHebArea& a, const std::string& word, int mode) { return Analyser(a, word, mode).run(); }

// Each digit selects a value from its list, and a character outside the list, such as '9', adds no
// bits. With g '1', n '2', s '0' and r '0' the last line gives 0x8000 | 2 | 0x60 | 4 = 0x8066.
uint32_t featureBits(const EngineRecord& r) {
  auto pick = [](char c, std::initializer_list<uint32_t> values) -> uint32_t {
    const int i = c - '0';
    return i >= 0 && size_t(i) < values.size() ? values.begin()[i] : 0;
  };
  uint32_t f = pick(r.suffix[0], {0x600000, 0x200000, 0x400000}) | pick(r.suffix[1], {0x2000, 0x4000, 0x6000}) |
               pick(r.suffix[2], {0x1800, 0x1000, 0x800, 0x400}) | pick(r.t, {0x280, 0x80, 0x100, 0x180, 0x200});
  // This case returns before g, n, s and r are added, and 0x800000 is set nowhere else, so
  // removeDuplicates() can test for it.
  if (r.t == '4' && r.g == '9') return f | 0x800000;
  return f | pick(r.g, {0x18000, 0x8000, 0x10000}) | pick(r.n, {3, 1, 2}) | pick(r.s, {0x60, 0x20, 0x40}) |
         pick(r.r, {4, 8, 0x10, 0x18});
}

// Only the last prefix letter counts, and its position lands in bits 28 to 30 for either form of
// key. Kind 1 with category 0x300 after mem gives (3 + 8) << 25 | 0x200000 = 0x16200000.
uint32_t frequencyKey(uint8_t kind, const std::string& prefix, uint32_t category, uint32_t features) {
  static const uint8_t order[7] = {kMem, kShin, kHe, kVav, kKaf, kLamed, kBet};
  uint32_t position = 0;
  if (!prefix.empty())
    for (uint32_t i = 0; i < 7; ++i)
      if (uint8_t(prefix.back()) == order[i]) position = i + 1;
  const uint32_t key = kind == 1 ? ((category / 256 + position * 8) << 25) | 0x200000 : (kind + position * 128) << 21;
  // The features are added, not or-ed: a 0x200000 in both parts carries into the next bit. Using |
  // here would yield different keys.
  return key + features;
}

}  // namespace detail

namespace {

struct Analysis {
  uint8_t kind = 0;
  std::string prefix, lemma, written;
  uint32_t category = 0, features = 0;
  char t = '9';
  bool kept = true;
};

std::string regularForms(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = char(detail::regularOf(uint8_t(c)));
  return r;
}

// Readings are only marked, in passes whose order matters, since a reading already dropped no
// longer displaces others in the first and third. A lone reading is left alone even if it is a
// variant.
void removeDuplicates(const std::string& word, std::vector<Analysis>& v) {
  if (v.size() < 2) return;
  for (size_t i = 0; i < v.size(); ++i) {
    Analysis& x = v[i];
    for (size_t j = 0; j < i && x.kept; ++j) {
      const Analysis& y = v[j];
      if (!y.kept || y.kind != x.kind) continue;
      // The earlier of two equal readings stays. What counts as equal depends on the kind: for
      // kind 1 the lemma and the low category byte, for kind 9 the lemma alone, while kind 3 is
      // never dropped here.
      if (x.kind == 1) x.kept = !(y.lemma == x.lemma && (y.category & 0xFF) == (x.category & 0xFF));
      else if (x.kind == 9) x.kept = y.lemma != x.lemma;
      else if (x.kind != 3) x.kept = !(y.lemma == x.lemma && y.category == x.category);
    }
  }
  // An infinitive after lamed leaves no possessive or person reading.
  const bool lamed = (!word.empty() && uint8_t(word[0]) == kLamed);
  for (const Analysis& x : v) {
    const bool lamedHere = lamed || (!x.prefix.empty() && uint8_t(x.prefix.back()) == kLamed);
    if (x.kept && x.kind == 1 && x.t == '4' && (x.features & 0x800000) && x.written.empty() && lamedHere) {
      for (Analysis& y : v)
        if (&y != &x && (y.kind == 2 || y.kind == 3)) y.kept = false;
      break;
    }
  }
  for (Analysis& x : v) {
    if (!x.kept || x.kind != 3) continue;
    // A kind 3 reading gives way to a kind 2 reading whose lemma begins with its own and whose low
    // five feature bits agree; those bits come from the n and r digits.
    for (const Analysis& y : v)
      if (y.kept && y.kind == 2 && y.category > 1 && (y.features & 0x1F) == (x.features & 0x1F) &&
          regularForms(y.lemma).compare(0, x.lemma.size(), regularForms(x.lemma)) == 0) {
        x.kept = false;
        break;
      }
  }
  // Variants go last, and go even when no other reading is left.
  for (Analysis& x : v)
    if (!x.written.empty()) x.kept = false;
}

// Longer text is cut to kText - 1 bytes to leave room for the NUL. The fields at 1, 65 and 133 are
// 64 bytes apart from what follows, so kText must not exceed 64.
void put(uint8_t* rec, size_t at, const std::string& s) {
  const size_t n = std::min<size_t>(s.size(), kText - 1);
  std::memcpy(rec + at, s.data(), n);
  rec[at + n] = 0;
}

}  // namespace

// Turns engine records into fixed-size analyses: convert, drop duplicates, filter by frequency,
// write. `out` needs room for `count` records of kAnalysisBytes in the worst case. The number
// written is returned, and it is 0 when nothing was kept.
uint32_t YvdHebCollectAnalyses(const std::string& word, const EngineRecord* records, int count, int threshold,
                               const HebFrequencies* frequencies, int flag, uint8_t* out) {
  std::vector<Analysis> v;
  for (int i = 0; i < count; ++i) {
    const EngineRecord& r = records[i];
    Analysis x;
    x.kind = r.kind;
    x.prefix = r.prefix;
    // With flag 0 the affix code takes the lemma's place for kind 1, so the duplicate test
    // compares that code as well.
    x.lemma = (r.kind == 1 && flag == 0) ? std::string(r.affix, r.affix + 5) : r.lemma;
    x.category = r.category;
    x.written = r.variant ? r.written : std::string();
    x.features = detail::featureBits(r);
    x.t = r.t;
    v.push_back(x);
  }
  removeDuplicates(word, v);
  std::vector<Analysis> kept;
  for (const auto& x : v)
    if (x.kept) kept.push_back(x);
  std::vector<Analysis> output;
  if (kept.size() == 1) {
    output = kept;
  } else if (!kept.empty()) {
    std::vector<uint32_t> counts;
    uint64_t sum = 0;
    for (const auto& x : kept) {
      const uint32_t c =
          frequencies ? frequencies->countOf(detail::frequencyKey(x.kind, x.prefix, x.category, x.features)) : 0;
      counts.push_back(c);
      sum += c;
    }
    // `threshold` is a percentage of the summed counts. With counts 60, 30 and 10 and a threshold
    // of 20, the first two pass. A sum of 0, as without a frequency table, lets all pass.
    for (size_t i = 0; i < kept.size(); ++i)
      if (sum == 0 || uint64_t(counts[i]) * 100 >= uint64_t(threshold) * sum) output.push_back(kept[i]);
    // When no reading reaches its share, as with 40, 30 and 30 against 50, the most frequent one
    // is written; on a tie the earliest wins.
    if (output.empty()) {
      size_t top = 0;
      for (size_t i = 1; i < kept.size(); ++i)
        if (counts[i] > counts[top]) top = i;
      output.push_back(kept[top]);
    }
  }
  for (size_t i = 0; i < output.size(); ++i) {
    uint8_t* rec = out + i * kAnalysisBytes;
    std::memset(rec, 0, kAnalysisBytes);
    const Analysis& x = output[i];
    rec[0] = x.kind;
    put(rec, 1, x.prefix);
    put(rec, 65, x.lemma);
    // Offset 129 is not aligned for a 32-bit value, hence the memcpy; the bytes are in the
    // machine's own order.
    std::memcpy(rec + 129, &x.category, 4);
    put(rec, 133, x.written);
    std::memcpy(rec + 197, &x.features, 4);
  }
  return uint32_t(output.size());
}

}  // namespace yvd::heb
