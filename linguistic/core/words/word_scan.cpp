// Scanning a dictionary's word data: letter range, block keys, skip points,
// and the verification and suggestion scans over the entries of a block.
#include "word_engine.h"
#include "module_iface.h"

#include "dic_paged.h"
#include "morph_tables.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace yvd {

namespace {

enum class ScanEnd { Continue, Stop };

// Compares the sort values of word letters [from, n) with the input's;
// <0 the word sorts before, >0 after, 0 equal.
int compareSorted(const WordData& wd, const uint8_t* word, const uint8_t* third, int from, int n) {
  for (int j = from; j < n; ++j) {
    int d = int(wd.collation[toLowerCode(word[j])]) - int(third[j]);
    if (d) return d;
  }
  return 0;
}

// The order check: Stop ends the search, false skips the word.
enum class Order { Pass, Skip, Stop };
Order orderCheck(const YvdEngineState& e, const WordData& wd, const uint8_t* word, int len) {
  const YvdWordArea& a = e.area;
  const int n = std::min({int(wd.keyLength) + 1, len, a.length});
  int c = compareSorted(wd, word, a.third, 1, n);
  if (c > 0) return Order::Stop;
  if (c == 0 && a.length <= n && len > a.length) return Order::Stop;
  if (c < 0 || len > a.length) return Order::Skip;
  return Order::Pass;
}

bool buildForm(const WordData& wd, const uint8_t* word, unsigned len, unsigned suffix, uint8_t* out,
               unsigned& outLen) {
  unsigned step, count;
  const uint8_t* chars;
  if (!wd.storedSuffix(suffix, step, chars, count)) return false;
  std::memcpy(out, word, len);
  outLen = len;
  return applySuffix(out, outLen, step, chars, count);
}

// Tries the derived forms of the current word with `judge`; the word is put
// back afterwards. `from`..`to` bound the form lengths judged, `stopAbove`
// ends the forms.
template <class Judge>
void tryForms(YvdEngineState& e, const WordData& wd, int minLen, int maxLen, int stopAbove, Judge judge) {
  YvdWordArea& a = e.area;
  unsigned n, least, greatest;
  const uint8_t* nums;
  if (a.curFormSet < 0 || !wd.formSet(unsigned(a.curFormSet), n, least, greatest, nums)) return;
  uint8_t saved[kMaxWord + 1];
  const unsigned savedLen = a.curLength;
  std::memcpy(saved, a.cur, savedLen);
  for (unsigned f = 0; f < n; ++f) {
    uint8_t form[kMaxWord + 1];
    unsigned formLen;
    if (!buildForm(wd, saved, savedLen, nums[f], form, formLen)) continue;
    if (int(formLen) > stopAbove) break;
    if (int(formLen) < minLen || int(formLen) > maxLen) continue;
    std::memcpy(a.cur, form, formLen);
    a.curLength = formLen;
    a.curForm = int(f) + 1;
    bool stop = judge();
    std::memcpy(a.cur, saved, savedLen);
    a.curLength = savedLen;
    a.curForm = 0;
    if (stop) return;
  }
}

bool formBounds(const YvdWordArea& a, const WordData& wd, unsigned& least, unsigned& greatest) {
  unsigned n;
  const uint8_t* nums;
  return a.curFormSet >= 0 && wd.formSet(unsigned(a.curFormSet), n, least, greatest, nums);
}

// Where the exact scan may end before its keys say so: from entry position
// `from` of the block on, a word whose sort values pass the input's before
// letter `below` ends it. The entries from there to the end of the scan sort
// in order, so every later word passes the input no later than that letter;
// a form keeps at least below letters of the input, so none can give it.
// `word`: the word read before the scan's first entry, when it starts
// after a mark.
struct EarlyEnd {
  unsigned from = ~0u;
  int below = 0;
  const uint8_t* word = nullptr;
  unsigned length = 0;
};

// Asks for every cache line of `bytes` bytes from `from`.
void prefetchSpan(const void* from, size_t bytes) {
  const uintptr_t end = reinterpret_cast<uintptr_t>(from) + bytes;
  for (uintptr_t line = reinterpret_cast<uintptr_t>(from) & ~uintptr_t(63); line < end; line += 64)
    __builtin_prefetch(reinterpret_cast<const void*>(line));
}

// Asks for the lines of block b's marks and of their letters, all at once.
void prefetchMarks(const ScanKeys& keys, unsigned b) {
  const uint32_t f = keys.markFrom[b], t = keys.markFrom[b + 1];
  if (f >= t) return;
  prefetchSpan(keys.marks.data() + f, (t - f) * sizeof(ScanKeys::Mark));
  prefetchSpan(keys.markLetters.data() + keys.lettersFrom[b], keys.lettersFrom[b + 1] - keys.lettersFrom[b]);
}

// Whether a word and every word sorting before it can neither be the input
// nor give it as a form: it sorts before the input and shares fewer than
// `below` letters with it.
bool passedBy(const WordData& wd, const uint8_t* third, int length, const uint8_t* w, int len, int below) {
  const int n = std::min(len, length);
  int j = 1;
  while (j < n && wd.collation[toLowerCode(w[j])] == third[j]) ++j;
  if (j < n) return wd.collation[toLowerCode(w[j])] < third[j] && j < below;
  return len < length && len < below;
}

// passedBy for the word of a mark, read from the values the mark keeps
// while they last.
bool markPassedBy(const WordData& wd, const ScanKeys& keys, const ScanKeys::Mark& m, const uint8_t* third,
                  int length, int below) {
  const int len = m.length;
  const int n = std::min(len, length);
  const int kept = std::min(n, int(ScanKeys::kMarkValues) + 1);
  int j = 1;
  while (j < kept && m.values[j - 1] == third[j]) ++j;
  if (j < kept) return m.values[j - 1] < third[j] && j < below;
  if (j < n) return passedBy(wd, third, length, keys.markLetters.data() + m.at + 1, len, below);
  return len < length && len < below;
}

ScanEnd scanExact(YvdEngineState& e, const WordData& wd, BlockReader& r, uint32_t wordNumber,
                  const EarlyEnd& early = {}) {
  YvdWordArea& a = e.area;
  a.status &= uint16_t(~kHitSkipForms);
  const bool collect = (a.mode & kModeCollect) != 0;
  a.curLength = early.length;
  if (early.length) std::memcpy(a.cur, early.word, early.length);
  Entry en;
  while (r.next(a.cur, a.curLength, en) == EntryKind::Word) {
    a.curWordNumber = wordNumber++;
    a.curFormSet = en.formSet;
    a.curForm = 0;
    // The order check and the early end compare the same letters from the
    // second on: one pass finds where the word first differs for both.
    const int wordLength = int(a.curLength);
    const int orderLetters = std::min({int(wd.keyLength) + 1, wordLength, a.length});
    const int earlyLetters = en.position >= early.from ? std::min(wordLength, early.below) : 0;
    const int compared = std::max(orderLetters, earlyLetters);
    int j = 1;
    while (j < compared && wd.collation[toLowerCode(a.cur[j])] == a.third[j]) ++j;
    const int d = j < compared ? int(wd.collation[toLowerCode(a.cur[j])]) - int(a.third[j]) : 0;
    const int order = j < orderLetters ? d : 0;
    if (order > 0 || (order == 0 && a.length <= orderLetters && wordLength > a.length)) return ScanEnd::Stop;
    if (j < earlyLetters && d > 0) return ScanEnd::Stop;
    if (order < 0 || wordLength > a.length) continue;
    if (collect) {
      if (YvdWrdMatchInitialCase(e, a.cur, int(a.curLength))) {
        YvdWrdInsertHit(e);
        a.status &= uint16_t(~kHitFound);
      }
    } else if (YvdWrdMatchCandidate(e, a.cur, int(a.curLength))) {
      return ScanEnd::Stop;
    }
    unsigned least, greatest;
    if (!(a.status & kHitSkipForms) && formBounds(a, wd, least, greatest)) {
      const int len = int(a.curLength);
      if (a.length >= len + int(least) && (collect || a.length <= len + int(greatest))) {
        bool found = false;
        tryForms(e, wd, collect ? 0 : a.length, a.length, a.length, [&] {
          if (collect) {
            if (YvdWrdMatchInitialCase(e, a.cur, int(a.curLength))) {
              YvdWrdInsertHit(e);
              a.status &= uint16_t(~kHitFound);
            }
            return false;
          }
          found = YvdWrdMatchCandidate(e, a.cur, int(a.curLength));
          return found;
        });
        if (found) return ScanEnd::Stop;
      }
    }
  }
  return ScanEnd::Continue;
}

// The first-letters filter of the suggestion scan.
void filterFirstLetters(YvdEngineState& e, const WordData& wd) {
  YvdWordArea& a = e.area;
  const int m = a.length > 3 ? 4 : 3;
  const int wl = int(a.curLength), il = a.length;
  auto w = [&](int i) { return i < wl ? int(wd.collation[toLowerCode(a.cur[i])]) : -1; };
  auto in = [&](int j) { return j < il ? int(a.third[j]) : -2; };
  int i = 1, j = 1, mismatches = 0;
  bool realigned = false;
  while (i < m && j < m && (i < wl || j < il)) {
    if (w(i) == in(j)) {
      ++i, ++j;
      continue;
    }
    ++mismatches;
    if (!realigned && w(i) == in(j + 1) && w(i + 1) == in(j)) {
      i += 2, j += 2, realigned = true;
    } else if (!realigned && w(i + 1) == in(j)) {
      ++i, realigned = true;
    } else if (!realigned && w(i) == in(j + 1)) {
      ++j, realigned = true;
    } else {
      ++i, ++j;
    }
  }
  if (mismatches > a.allowedMismatches) {
    a.prunePosition = 4;
    a.pruned = 1;
    a.status |= kHitPrune | kHitSkipForms;
  }
}

ScanEnd scanSuggest(YvdEngineState& e, const WordData& wd, BlockReader& r, uint32_t wordNumber, bool listing) {
  YvdWordArea& a = e.area;
  a.allowedMismatches = 1;
  a.status &= uint16_t(~kHitPrune);
  a.curLength = 0;
  const int T = a.tolerance;
  Entry en;
  for (;;) {
    EntryKind k = r.next(a.cur, a.curLength, en);
    if (k == EntryKind::End) return ScanEnd::Continue;
    if (k == EntryKind::Marker) {
      a.allowedMismatches = 2;
      a.status |= kHitMarker;
      continue;
    }
    a.curWordNumber = wordNumber++;
    a.curFormSet = en.formSet;
    a.curForm = 0;
    if ((a.status & kHitPrune) && en.prefix > a.prunePosition) continue;
    a.status &= uint16_t(~(kHitPrune | kHitSkipForms));
    a.pruned = 0;
    const int len = int(a.curLength);
    if (listing) {
      Order o = orderCheck(e, wd, a.cur, len);
      if (o == Order::Stop) return ScanEnd::Stop;
      if (o == Order::Skip) a.status |= kHitSkipForms;
      else YvdWrdAcceptHit(e);
    } else {
      bool lengthTest = true;
      if (len >= 4) {
        if (a.length > 3) {
          int j = 1;
          while (j < len && j < a.length && toLowerCode(a.cur[j]) == a.lower[j]) ++j;
          if (j < a.length) {
            filterFirstLetters(e, wd);
            lengthTest = !(a.status & kHitPrune);
          }
        } else if (a.length < 3) {
          a.prunePosition = 4;
          a.status |= kHitPrune | kHitSkipForms;
          lengthTest = false;
        } else {
          filterFirstLetters(e, wd);
          lengthTest = !(a.status & kHitPrune);
        }
      }
      if (lengthTest) {
        if (len > a.length + T) a.status |= kHitSkipForms;
        else if (len + T >= a.length && a.cur[len - 1] != 0x1B) YvdWrdMatchFirstLetter(e);
      }
    }
    unsigned least, greatest;
    if (!(a.status & kHitSkipForms) && formBounds(a, wd, least, greatest)) {
      if (listing) {
        if (a.length >= len + int(least))
          tryForms(e, wd, 0, a.length, a.length, [&] {
            YvdWrdAcceptHit(e);
            return false;
          });
      } else if (a.length >= len + int(least) - T && a.length <= len + int(greatest) + T) {
        tryForms(e, wd, a.length - T, a.length + T, a.length + T, [&] {
          if (a.cur[a.curLength - 1] != 0x1B) YvdWrdMatchFirstLetter(e);
          return false;
        });
      }
    }
    // A listing gathers every word that begins the input.
    if (!listing && (a.status & kHitFound)) return ScanEnd::Stop;
  }
}

// Compares a skip point's whole word with the input: <0 before, >0 after.
int compareSkipPoint(const YvdEngineState& e, const WordData& wd, const uint8_t* block, unsigned position) {
  BlockReader r(wd, block, position, wd.blockSize * 2);
  uint8_t word[kMaxWord + 1];
  unsigned len = 0;
  Entry en;
  if (r.next(word, len, en) != EntryKind::Word || en.prefix != 0) return 0;
  const int n = std::min({int(wd.keyLength) + 1, int(len), e.area.length});
  int c = compareSorted(wd, word, e.area.third, 0, n);
  if (c == 0 && e.area.length <= n && int(len) > e.area.length) return 1;
  return c;
}

// Sort order of two words given as sort values; a word that begins the
// other sorts first.
int compareValues(const uint8_t* x, unsigned xl, const uint8_t* y, unsigned yl) {
  if (const int c = std::memcmp(x, y, std::min(xl, yl))) return c;
  return int(xl) - int(yl);
}

// The letters a stored suffix puts after what it keeps of the word: a
// doubled or moved last letter counts as one.
unsigned lettersAdded(unsigned step, unsigned count) { return count + (step == 16 || step == 32 ? 1 : 0); }

constexpr unsigned kMarkEvery = 4;

// Reads the order of the entries of the word blocks, and the most letters
// any derived form adds, for the exact scan's early end.
void gatherOrder(const WordData& wd, ScanKeys& out) {
  // Entry positions are kept in 16 bits.
  if (wd.letterCount < 2 || wd.blockSize * 2 > 0xFFFF) return;
  unsigned from = ~0u, to = 0;
  for (unsigned k = 0; k + 1 < wd.letterCount; ++k) {
    const LetterBlocks b = wd.blocksOf(k);
    from = std::min(from, b.first);
    to = std::max(to, b.last);
  }
  out.orderBreak.assign(wd.blockCount, 0);
  out.followsBefore.assign(wd.blockCount, 0);
  out.markFrom.assign(size_t(wd.blockCount) + 1, 0);
  out.lettersFrom.assign(size_t(wd.blockCount) + 1, 0);
  bool numbered = true;  // the skip points number their words as the marks do
  std::vector<uint8_t> seenSet;
  uint8_t cur[kMaxWord + 1];
  unsigned beforeLen = 0;
  bool haveBefore = false;
  auto valuesAfterFirst = [&](const uint8_t* w, unsigned len, uint8_t* v) {
    for (unsigned j = 1; j < len; ++j) v[j - 1] = wd.collation[toLowerCode(w[j])];
    return len ? len - 1 : 0;
  };
  uint8_t beforeValues[kMaxWord + 1], curValues[kMaxWord + 1];
  for (unsigned b = 0; b < wd.blockCount; ++b) {
    out.markFrom[b] = uint32_t(out.marks.size());
    out.lettersFrom[b] = uint32_t(out.markLetters.size());
    if (b < from || b > to || !wd.block(b)) continue;
    BlockReader r(wd, wd.block(b), kEntryStart, wd.blockSize * 2);
    SkipPoint sp[3];
    const unsigned points = readSkipPoints(wd.block(b), wd.blockSize, sp);
    unsigned len = 0, words = 0;
    Entry en;
    bool first = true, marked = true;
    for (EntryKind k; (k = r.next(cur, len, en)) != EntryKind::End;) {
      if (k != EntryKind::Word) {
        marked = false;
        continue;
      }
      for (unsigned i = 0; i < points; ++i)
        if (sp[i].position == en.position && sp[i].wordOffset != words) numbered = false;
      ++words;
      if (marked && words % kMarkEvery == 0 && words < 0xFFFF) {
        ScanKeys::Mark m{uint16_t(r.position()), uint16_t(words), uint32_t(out.markLetters.size()), uint8_t(len)};
        for (unsigned j = 1; j < len && j <= ScanKeys::kMarkValues; ++j) m.values[j - 1] = wd.collation[toLowerCode(cur[j])];
        out.marks.push_back(m);
        out.markLetters.push_back(uint8_t(len));
        out.markLetters.insert(out.markLetters.end(), cur, cur + len);
      }
      const unsigned n = valuesAfterFirst(cur, len, curValues);
      const bool follows = !haveBefore || compareValues(beforeValues, beforeLen, curValues, n) <= 0;
      if (first) out.followsBefore[b] = follows;
      else if (!follows) out.orderBreak[b] = uint16_t(en.position);
      first = false;
      std::memcpy(beforeValues, curValues, n);
      beforeLen = n;
      haveBefore = true;
      if (en.formSet < 0) continue;
      if (size_t(en.formSet) >= seenSet.size()) seenSet.resize(size_t(en.formSet) + 1, 0);
      if (seenSet[size_t(en.formSet)]) continue;
      seenSet[size_t(en.formSet)] = 1;
      unsigned count, least, greatest;
      const uint8_t* nums;
      if (!wd.formSet(unsigned(en.formSet), count, least, greatest, nums)) continue;
      for (unsigned f = 0; f < count; ++f) {
        unsigned step, added;
        const uint8_t* chars;
        if (wd.storedSuffix(nums[f], step, chars, added))
          out.mostAdded = std::max(out.mostAdded, lettersAdded(step, added));
      }
    }
  }
  out.markFrom[wd.blockCount] = uint32_t(out.marks.size());
  out.lettersFrom[wd.blockCount] = uint32_t(out.markLetters.size());
  if (!numbered) {
    out.marks.clear();
    out.markFrom.assign(size_t(wd.blockCount) + 1, 0);
    out.lettersFrom.assign(size_t(wd.blockCount) + 1, 0);
  }
  out.orderRead = true;
}

// Reads what ScanKeys keeps. A block's key lies further on for a later
// block, so the blocks that have one are a run from the first word block.
// Skip points are read as compareSkipPoint reads them; a point whose entry
// is no whole word keeps length 0.
void gatherScanKeys(const WordData& wd, ScanKeys& out) {
  out.keyFrom = out.keyTo = wd.indexBlocks;
  out.keyBase = wd.key(out.keyFrom);
  while (out.keyTo < wd.blockCount && wd.key(out.keyTo)) ++out.keyTo;
  if (wd.keyLength >= 1 && wd.keyLength <= 7) {
    std::vector<uint64_t> packed(out.keyTo - out.keyFrom);
    for (unsigned b = out.keyFrom; b < out.keyTo; ++b) {
      const uint8_t* key = out.keyBase + size_t(b - out.keyFrom) * wd.keyLength;
      uint64_t v = uint64_t(key[0] & 0x7F) << 56;
      for (unsigned j = 1; j < wd.keyLength; ++j) v |= uint64_t(key[j]) << (56 - 8 * j);
      packed[b - out.keyFrom] = v;
    }
    out.packedKeys = std::move(packed);
  }
  if (!wd.collation) return;
  const unsigned letters = std::min(wd.keyLength + 1, unsigned(kMaxWord));
  const unsigned point = 5 + letters;
  out.letters = letters;
  out.stride = ScanKeys::kPointsAt + 3 * point;
  out.blocks.assign(size_t(wd.blockCount) * out.stride, 0);
  for (unsigned b = 0; b < wd.blockCount; ++b) {
    const uint8_t* blk = wd.block(b);
    if (!blk) continue;
    uint8_t* at = out.blocks.data() + size_t(b) * out.stride;
    SkipPoint sp[3];
    const unsigned n = readSkipPoints(blk, wd.blockSize, sp);
    at[0] = uint8_t(n);
    std::memcpy(at + 1, blk, 3);
    for (unsigned i = 0; i < n; ++i) {
      uint8_t* p = at + ScanKeys::kPointsAt + i * point;
      p[0] = uint8_t(sp[i].position), p[1] = uint8_t(sp[i].position >> 8);
      p[2] = uint8_t(sp[i].wordOffset), p[3] = uint8_t(sp[i].wordOffset >> 8);
      BlockReader r(wd, blk, sp[i].position, wd.blockSize * 2);
      uint8_t word[kMaxWord + 1];
      unsigned len = 0;
      Entry en;
      if (r.next(word, len, en) != EntryKind::Word || en.prefix != 0) continue;
      p[4] = uint8_t(len);
      for (unsigned j = 0; j < std::min(len, letters); ++j) p[5 + j] = wd.collation[toLowerCode(word[j])];
    }
  }
  out.pointsRead = true;
  gatherOrder(wd, out);
}

// Whether the keys are gathered, once the first `readFirst` asks (each
// counted) were answered without them: gathers them on the ask after.
[[gnu::noinline, gnu::cold]] bool gatheredNow(const LoadedDic& dic, ScanKeys& keys) {
  // Past the count it is only read: the asks that wait for the gathering
  // write nothing.
  if (keys.asked.load(std::memory_order_relaxed) < keys.readFirst &&
      keys.asked.fetch_add(1, std::memory_order_relaxed) < keys.readFirst)
    return false;
  std::call_once(keys.gathered, [&] {
    try {
      gatherScanKeys(dic.words, keys);
    } catch (const std::bad_alloc&) {
      keys.pointsRead = false;
      keys.blocks.clear();
    }
    keys.ready.store(true, std::memory_order_release);
  });
  return true;
}

// The scan keys of a single-byte dictionary's own word data; null for a
// double-byte one, when they could not be read, or while the first scans
// of the process read the blocks themselves.
const ScanKeys* scanKeysOf(const LoadedDic& dic) {
  if (!dic.scanKeys || isDbcsLanguage(dic.languageNumber)) return nullptr;
  ScanKeys& keys = *dic.scanKeys;
  // Every look-up asks: once read, without entering call_once.
  if (!keys.ready.load(std::memory_order_acquire) && !gatheredNow(dic, keys)) return nullptr;
  return &keys;
}

// Compares a skip point kept by scanKeysOf with the input, as
// compareSkipPoint compares its decoded word.
int compareSkipKey(const YvdEngineState& e, const ScanKeys& keys, const uint8_t* point) {
  const int len = point[4];
  if (len == 0) return 0;
  const YvdWordArea& a = e.area;
  const int n = std::min({int(keys.letters), len, a.length});
  int c = 0;
  for (int j = 0; j < n && c == 0; ++j) c = int(point[5 + j]) - int(a.third[j]);
  if (c == 0 && a.length <= n && len > a.length) return 1;
  return c;
}

// The blocks of letter entry k: from `first` (at `startPos`) to `last`.
void letterBlocks(const WordData& wd, unsigned k, unsigned& first, unsigned& last, unsigned& startPos,
                  uint32_t& wordNumber) {
  const LetterBlocks b = wd.blocksOf(k);
  first = b.first;
  last = b.last;
  startPos = b.startPos;
  wordNumber = b.wordNumber;
}

unsigned startDigest(const uint8_t* w) {
  return unsigned(w[0] & 15) << 12 | unsigned(w[1] & 15) << 8 | unsigned(w[2] & 15) << 4 | unsigned(w[3] & 15);
}

// Room for `n` elements of a table that is filled once and then only read.
// A large one asks for huge pages: each small page touched for the first
// time costs a fault, and a table of the whole dictionary touches
// thousands of them.
template <class T>
void reserveLarge(std::vector<T>& v, size_t n) {
  v.reserve(n);
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(v.data()) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(v.data()) + n * sizeof(T)) & ~(kHuge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Reads every entry a listing can meet, as the scan reads them: each block
// of a letter's range from its first entry, and a letter's first block from
// the letter's own start too.
// `letters`, `words`: at least the letters and the words of the entries
// read (a word of a letter's first block may be read twice).
void gatherStarts(const WordData& wd, WordStarts& out, size_t& letters, size_t& words) {
  std::vector<uint64_t> bits(65536 / 64, 0);
  bool usable = true;
  letters = words = 0;
  auto note = [&](const uint8_t* w, unsigned len) {
    if (len < 4) {
      usable = false;
      return;
    }
    const unsigned d = startDigest(w);
    bits[d >> 6] |= uint64_t(1) << (d & 63);
  };
  auto walk = [&](const uint8_t* blk, unsigned pos) {
    BlockReader r(wd, blk, pos, wd.blockSize * 2);
    uint8_t cur[kMaxWord + 1];
    unsigned len = 0;
    Entry en;
    for (EntryKind k; usable && (k = r.next(cur, len, en)) != EntryKind::End;) {
      if (k != EntryKind::Word) continue;
      note(cur, len);
      letters += len;
      ++words;
      unsigned n, least, greatest;
      const uint8_t* nums;
      if (en.formSet < 0 || !wd.formSet(unsigned(en.formSet), n, least, greatest, nums)) continue;
      for (unsigned f = 0; f < n; ++f) {
        uint8_t form[kMaxWord + 1];
        unsigned formLen;
        if (buildForm(wd, cur, len, nums[f], form, formLen)) note(form, formLen);
      }
    }
  };
  std::vector<bool> read(wd.blockCount, false);
  for (unsigned k = 0; usable && k + 1 < wd.letterCount; ++k) {
    unsigned first, last, startPos;
    uint32_t wordNumber;
    letterBlocks(wd, k, first, last, startPos, wordNumber);
    if (startPos > kEntryStart && wd.block(first)) walk(wd.block(first), startPos);
    for (unsigned b = first; usable && b <= last && wd.block(b); ++b)
      if (!read[b]) {
        read[b] = true;
        walk(wd.block(b), kEntryStart);
      }
  }
  out.usable = usable;
  if (usable) out.bits = std::move(bits);
}

// Every word of the blocks, in their order, as sort values; kept when no
// word has derived forms, each word sorts at or after the one before it and
// no two letters share a sort value (so a value gives its letter back).
// True when kept.
bool gatherWords(const WordData& wd, WordStarts& out) {
  if (!wd.collation || wd.letterCount < 2) return false;
  unsigned from = ~0u, to = 0;
  for (unsigned k = 0; k + 1 < wd.letterCount; ++k) {
    const LetterBlocks b = wd.blocksOf(k);
    from = std::min(from, b.first);
    to = std::max(to, b.last);
  }
  if (from > to) return false;
  std::vector<uint8_t> values;
  std::vector<uint32_t> ends;
  // Entries keep their letters as half-bytes after a shared beginning: a
  // block's units bound its new letters, and a word takes two units at
  // least. Room reserved is only touched as it is filled.
  const size_t units = size_t(to - from + 1) * wd.blockSize * 2;
  reserveLarge(values, 4 * units);
  reserveLarge(ends, units / 2);
  std::array<uint8_t, 256> letterOf{};
  std::array<bool, 256> seen{};
  uint8_t cur[kMaxWord + 1];
  uint32_t previous = 0;  // where the word before begins
  for (unsigned b = from; b <= to && wd.block(b); ++b) {
    BlockReader r(wd, wd.block(b), kEntryStart, wd.blockSize * 2);
    unsigned len = 0;
    Entry en;
    for (EntryKind k; (k = r.next(cur, len, en)) != EntryKind::End;) {
      if (k != EntryKind::Word) continue;
      if (en.formSet >= 0) return false;
      const uint32_t start = uint32_t(values.size());
      for (unsigned j = 0; j < len; ++j) {
        const uint8_t v = wd.collation[toLowerCode(cur[j])];
        if (seen[v] && letterOf[v] != cur[j]) return false;
        seen[v] = true;
        letterOf[v] = cur[j];
        values.push_back(v);
      }
      if (!ends.empty() && compareValues(values.data() + previous, start - previous, values.data() + start, len) > 0)
        return false;
      previous = start;
      ends.push_back(uint32_t(values.size()));
    }
  }
  out.values = std::move(values);
  out.ends = std::move(ends);
  out.letterOf = letterOf;
  out.sorted = true;
  return true;
}

// The starts of the entries from the gathered words, which are every entry
// of the word blocks when no word has derived forms: false (and nothing
// set) when a word has fewer than four letters.
bool startsOfWords(WordStarts& w) {
  std::vector<uint64_t> bits(65536 / 64, 0);
  uint32_t from = 0;
  for (const uint32_t end : w.ends) {
    if (end - from < 4) return false;
    uint8_t letters[4];
    for (unsigned j = 0; j < 4; ++j) letters[j] = w.letterOf[w.values[from + j]];
    const unsigned d = startDigest(letters);
    bits[d >> 6] |= uint64_t(1) << (d & 63);
    from = end;
  }
  w.bits = std::move(bits);
  w.usable = true;
  return true;
}

// The character of a word at `depth` as one key: its four sort values.
uint32_t characterKey(const uint8_t* v) {
  return uint32_t(v[0]) << 24 | uint32_t(v[1]) << 16 | uint32_t(v[2]) << 8 | v[3];
}

// A character's four letters as one number, when each is 1-16: -1 else.
int letterIndex(const WordStarts& w, uint32_t key) {
  int index = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const int letter = w.letterOf[(key >> shift) & 0xFF];
    if (letter < 1 || letter > 16) return -1;
    index = index << 4 | (letter - 1);
  }
  return index;
}

// Lays out the tree of the sorted words [0, count) (their sort values
// `values`, each ending where `ends` says) below node 0 of `nodes`, which
// holds them with `depth` characters in common: a node holds the words that
// share its characters, those of the same next character make one child.
// Each node's children are placed together, then each child's subtree in
// turn (the first child's whole subtree before the second's). A node's
// number is its place in `nodes` plus `base`. False when a word is not
// whole characters or comes twice.
bool layOut(const uint8_t* values, const uint32_t* ends, uint32_t count, unsigned depth, uint32_t base,
            std::vector<WordStarts::TreeNode>& nodes) {
  constexpr unsigned kChar = 4;
  using TreeNode = WordStarts::TreeNode;
  auto lengthOf = [ends](uint32_t i) { return ends[i] - (i ? ends[i - 1] : 0); };
  auto keyAt = [ends, values](uint32_t i, unsigned at) {
    return characterKey(values + (i ? ends[i - 1] : 0) + at * kChar);
  };
  // A node whose children are still to be placed: its words [from, to),
  // which have `depth` characters in common.
  struct Pending {
    uint32_t node, from, to, depth;
  };
  std::vector<Pending> pending{{0, 0, count, depth}};
  std::vector<Pending> children;
  while (!pending.empty()) {
    const Pending n = pending.back();
    pending.pop_back();
    const uint32_t head = uint32_t(nodes.size());
    if (uint64_t(head) + base >= WordStarts::kNodeIsWord) return false;
    uint32_t first = head + base;
    uint32_t i = n.from;
    if (i < n.to && lengthOf(i) == n.depth * kChar) {
      first |= WordStarts::kNodeIsWord;
      ++i;
    }
    children.clear();
    while (i < n.to) {
      const uint32_t len = lengthOf(i);
      if (len < (n.depth + 1) * kChar || len % kChar) return false;
      const uint32_t key = keyAt(i, n.depth);
      uint32_t j = i + 1;
      // The words after the first are longer than the node (sorted, none twice).
      while (j < n.to && lengthOf(j) >= (n.depth + 1) * kChar && keyAt(j, n.depth) == key) ++j;
      TreeNode child;
      child.key = key;
      children.push_back({uint32_t(nodes.size()), i, j, n.depth + 1});
      nodes.push_back(child);
      i = j;
    }
    nodes[n.node].first = first;
    nodes[n.node].count = uint32_t(children.size());
    // The first child is taken next.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return true;
}

// Builds the tree of the sorted words whole; left unbuilt when a word is not
// whole characters or comes twice.
void buildTree(WordStarts& w) {
  std::vector<WordStarts::TreeNode> nodes;
  // At most a node a character, and the root.
  reserveLarge(nodes, w.values.size() / 4 + 1);
  nodes.emplace_back();
  if (!layOut(w.values.data(), w.ends.data(), uint32_t(w.ends.size()), 0, 0, nodes)) return;
  // The root has a child for nearly every character in use: they are found
  // by their letters at once.
  std::vector<uint16_t> keyIndex(nodes.size(), 0);
  std::vector<uint32_t> rootChild(65536, 0);
  for (uint32_t n = 0; n < nodes.size() && !keyIndex.empty(); ++n) {
    const uint32_t first = nodes[n].firstChild(), end = first + nodes[n].count;
    for (uint32_t k = first; k < end; ++k) {
      const int index = letterIndex(w, nodes[k].key);
      if (index < 0 || (k > first && index <= keyIndex[k - 1])) {
        keyIndex.clear();
        rootChild.clear();
        break;
      }
      keyIndex[k] = uint16_t(index);
      if (n == 0) rootChild[size_t(index)] = k;
    }
  }
  w.keyIndex = std::move(keyIndex);
  w.rootChild = std::move(rootChild);
  w.nodes = std::move(nodes);
  w.tree = true;
}

// The entry of the letter in the letter index (see YvdWrdLetterRange).
bool letterRangeOf(const WordData& wd, uint8_t letter, LetterBlocks& out) {
  if (wd.lettersIndexed) {
    out = wd.byLetter[letter];
    return out.found;
  }
  auto take = [&](unsigned k) {
    out = wd.blocksOf(k);
    return true;
  };
  for (unsigned k = 0; k + 1 < wd.letterCount; ++k)
    if (wd.letterOf(k) == letter) return take(k);
  if (!wd.collation) return false;
  const uint8_t value = wd.collation[letter];
  if (value == 0) return false;
  for (unsigned k = 0; k + 1 < wd.letterCount; ++k) {
    const uint8_t other = wd.letterOf(k);
    if (other != 0 && wd.collation[other] == value) return take(k);
  }
  return false;
}

constexpr unsigned kBranchLetters = 16;

// Whether the list's tree may be built a branch at a time: its first
// letters are 1-16, which are their own lower case and sort in their order
// with values of their own, so that a character's four letters name its
// branch and a key's order is that of its letters. Sets the letters of
// those values.
bool branchesFit(const WordData& wd, WordStarts& w) {
  if (!wd.collation || wd.letterCount < 2 || wd.blockCount == 0) return false;
  for (unsigned k = 0; k + 1 < wd.letterCount; ++k)
    if (wd.letterOf(k) < 1 || wd.letterOf(k) > kBranchLetters) return false;
  std::array<uint8_t, 256> letterOf{};
  uint8_t before = 0;
  for (unsigned letter = 1; letter <= kBranchLetters; ++letter) {
    const uint8_t value = wd.collation[letter];
    if (toLowerCode(uint8_t(letter)) != letter || value <= before) return false;
    letterOf[value] = uint8_t(letter);
    before = value;
  }
  w.letterOf = letterOf;
  return true;
}

// Makes room for the branches. A node stands for a character that some
// entry brings in, and an entry brings in its new letters in a unit each
// after two units of its own: the blocks' units bound the nodes.
void prepareBranches(const WordData& wd, WordStarts& w) {
  const uint64_t units = uint64_t(wd.blockCount) * wd.blockSize * 2;
  const uint64_t room = std::min<uint64_t>(units / 4 + units / 2 + 2, WordStarts::kNodeIsWord);
  w.branchNodes = ZeroedArray<WordStarts::TreeNode>(size_t(room));
  w.branchKeys = ZeroedArray<uint16_t>(size_t(room));
  w.branchState = ZeroedArray<uint8_t>(65536);
  w.branchRoot = ZeroedArray<uint32_t>(65536);
  w.branches = true;
}

// The words that begin with the character of branch `index`, read from the
// blocks of its first letter that can hold them, laid out as a branch: the
// branch's state.
uint8_t buildBranch(const LoadedDic& dic, WordStarts& w, uint32_t index) {
  const WordData& wd = dic.words;
  uint8_t letters[4], wanted[4];
  for (unsigned j = 0; j < 4; ++j) {
    letters[j] = uint8_t(((index >> (12 - 4 * j)) & 15) + 1);
    wanted[j] = wd.collation[letters[j]];
  }
  LetterBlocks range;
  if (!letterRangeOf(wd, letters[0], range) || range.first > range.last) return WordStarts::kNoWord;
  // How a word's first four letters sort against the character's.
  auto against = [&](const uint8_t* word, unsigned len) {
    for (unsigned j = 0; j < 4 && j < len; ++j) {
      const int d = int(wd.collation[toLowerCode(word[j])]) - int(wanted[j]);
      if (d != 0) return d;
    }
    return len < 4 ? -1 : 0;
  };
  uint8_t cur[kMaxWord + 1];
  // How the first word of block b sorts against the character (a block
  // without one as after it).
  auto firstAgainst = [&](unsigned b) {
    if (!wd.block(b)) return 1;
    BlockReader r(wd, wd.block(b), kEntryStart, wd.blockSize * 2);
    unsigned len = 0;
    Entry en;
    for (EntryKind k; (k = r.next(cur, len, en)) != EntryKind::End;)
      if (k == EntryKind::Word) return against(cur, len);
    return 1;
  };
  // Every block of the range starts with a whole word, in sort order: the
  // character's words lie from the last block that starts before them up to
  // the first that starts after them.
  unsigned lo = range.first + 1, hi = range.last + 1;
  while (lo < hi) {
    const unsigned mid = lo + (hi - lo) / 2;
    if (firstAgainst(mid) > 0) hi = mid;
    else lo = mid + 1;
  }
  const unsigned end = lo;
  lo = range.first + 1;
  hi = end;
  while (lo < hi) {
    const unsigned mid = lo + (hi - lo) / 2;
    if (firstAgainst(mid) < 0) lo = mid + 1;
    else hi = mid;
  }
  std::vector<uint8_t> values;
  std::vector<uint32_t> ends;
  bool past = false;
  for (unsigned b = lo - 1; b < end && !past && wd.block(b); ++b) {
    BlockReader r(wd, wd.block(b), b == range.first ? range.startPos : kEntryStart, wd.blockSize * 2);
    unsigned len = 0;
    Entry en;
    for (EntryKind k; (k = r.next(cur, len, en)) != EntryKind::End;) {
      if (k != EntryKind::Word) continue;
      const int c = against(cur, len);
      if (c < 0) continue;
      if (c > 0) {
        past = true;
        break;
      }
      // What the whole tree would not hold is left to the scan.
      if (en.formSet >= 0 || len % 4) return WordStarts::kScanned;
      const uint32_t start = uint32_t(values.size());
      for (unsigned j = 0; j < len; ++j) {
        if (cur[j] < 1 || cur[j] > kBranchLetters) return WordStarts::kScanned;
        values.push_back(wd.collation[cur[j]]);
      }
      if (!ends.empty()) {
        const uint32_t previous = ends.size() > 1 ? ends[ends.size() - 2] : 0;
        if (compareValues(values.data() + previous, start - previous, values.data() + start, len) >= 0)
          return WordStarts::kScanned;
      }
      ends.push_back(uint32_t(values.size()));
    }
  }
  if (ends.empty()) return WordStarts::kNoWord;
  const uint32_t base = w.branchNodesUsed;
  std::vector<WordStarts::TreeNode> nodes(1);
  nodes[0].key = characterKey(values.data());
  if (!layOut(values.data(), ends.data(), uint32_t(ends.size()), 1, base, nodes) ||
      nodes.size() > w.branchNodes.size() - base)
    return WordStarts::kScanned;
  for (size_t n = 0; n < nodes.size(); ++n) {
    const int key = letterIndex(w, nodes[n].key);
    if (key < 0) return WordStarts::kScanned;
    w.branchKeys[base + n] = uint16_t(key);
    w.branchNodes[base + n] = nodes[n];
  }
  w.branchRoot[index] = base;
  w.branchNodesUsed = base + uint32_t(nodes.size());
  return WordStarts::kBuilt;
}

// The node of the branch of the character `index`, built when first asked
// for: 0 when no word begins with the character, -1 when only the engine's
// scan can say.
int64_t branchNode(const LoadedDic& dic, uint32_t index) {
  WordStarts& w = *dic.starts;
  std::atomic_ref<uint8_t> state(w.branchState[index]);
  uint8_t now = state.load(std::memory_order_acquire);
  if (now == WordStarts::kUnknown) {
    const std::lock_guard<std::mutex> hold(w.branchLock);
    now = state.load(std::memory_order_relaxed);
    if (now == WordStarts::kUnknown) {
      try {
        now = buildBranch(dic, w, index);
      } catch (const std::bad_alloc&) {
        now = WordStarts::kScanned;
      }
      state.store(now, std::memory_order_release);
    }
  }
  return now == WordStarts::kBuilt ? int64_t(w.branchRoot[index]) : now == WordStarts::kNoWord ? 0 : -1;
}

// False when no entry of the dictionary can begin the input, so that a
// listing, whose hits are entries that begin the input letter for letter,
// finds nothing. Only double-byte dictionaries are asked: their words are
// keys of four letters a character, so every entry has four letters.
bool mayBeginInput(const LoadedDic& dic, const YvdWordArea& a) { return YvdWrdDbcsKeyMayBegin(dic, a.lower, a.length); }

}  // namespace

namespace {

// The starts of a double-byte dictionary's entries, gathered on first use.
const WordStarts& gathered(const LoadedDic& dic) {
  WordStarts& starts = *dic.starts;
  // Every look-up asks: once gathered, without entering call_once.
  if (starts.ready.load(std::memory_order_acquire)) return starts;
  std::call_once(starts.gathered, [&] {
    try {
      if (isDbcsLanguage(dic.languageNumber) && branchesFit(dic.words, starts)) {
        prepareBranches(dic.words, starts);
        starts.ready.store(true, std::memory_order_release);
        return;
      }
    } catch (const std::bad_alloc&) {
      starts.branches = false;
    }
    try {
      // A double-byte list whose words were gathered has its entries' starts
      // in them: the blocks are read once.
      const bool gatheredWords = isDbcsLanguage(dic.languageNumber) && gatherWords(dic.words, starts);
      if (!gatheredWords || !startsOfWords(starts)) {
        // Without the starts of every entry no word is kept either.
        starts.sorted = false;
        std::vector<uint8_t>().swap(starts.values);
        std::vector<uint32_t>().swap(starts.ends);
        size_t letters = 0, words = 0;
        if (!gatheredWords) gatherStarts(dic.words, starts, letters, words);
      }
    } catch (const std::bad_alloc&) {
      starts.usable = false;
      starts.sorted = false;
    }
    // Without room for the tree a listing halves over the sorted words.
    try {
      if (starts.sorted) buildTree(starts);
    } catch (const std::bad_alloc&) {
      starts.tree = false;
    }
    starts.ready.store(true, std::memory_order_release);
  });
  return starts;
}

}  // namespace

bool YvdWrdDbcsKeyMayBegin(const LoadedDic& dic, const uint8_t* key, int keyLength) {
  if (!dic.starts || keyLength < 4 || !isDbcsLanguage(dic.languageNumber)) return true;
  const WordStarts& starts = gathered(dic);
  if (starts.branches) {
    uint32_t index = 0;
    for (int j = 0; j < 4; ++j) {
      if (key[j] < 1 || key[j] > kBranchLetters) return true;
      index = index << 4 | (key[j] - 1u);
    }
    return branchNode(dic, index) != 0;
  }
  if (!starts.usable) return true;
  const unsigned d = startDigest(key);
  return (starts.bits[d >> 6] >> (d & 63)) & 1;
}

// The entry of the word's first letter; without one, the entry of a letter
// of the same sort value, which holds the words of that letter where the
// dictionary files accented first letters with their base letter.
bool YvdWrdLetterRange(YvdEngineState&, const LoadedDic& dic, uint8_t letter, unsigned& first, unsigned& last,
                       unsigned& startPos, uint32_t& wordNumber) {
  LetterBlocks b;
  if (!letterRangeOf(dic.words, letter, b)) return false;
  first = b.first;
  last = b.last;
  startPos = b.startPos;
  wordNumber = b.wordNumber;
  return true;
}

// The keys sort with their blocks, so the first block whose key sorts after
// the input and the last one that sorts before it are found by halving; the
// result is that of comparing the keys one block after the other.
void YvdWrdNarrowBlocks(YvdEngineState& e, const LoadedDic& dic, unsigned& first, unsigned& last,
                        unsigned& startPos, int inputLength) {
  const WordData& wd = dic.words;
  int n = int(wd.keyLength);
  if ((e.area.status & kHitSpellAid) && n > 2) n = 2;
  n = std::min(n, inputLength - 1);
  if (n <= 0 || first >= last) return;
  const uint8_t* in = e.area.third + 1;
  const bool full = n == int(wd.keyLength);
  const ScanKeys* keys = scanKeysOf(dic);
  const unsigned keyFrom = keys ? keys->keyFrom : 0, keyed = keys ? keys->keyTo - keys->keyFrom : 0;
  const uint8_t* const keyBase = keys ? keys->keyBase : nullptr;
  const size_t keyLength = wd.keyLength;
  auto keyOf = [&](unsigned b) -> const uint8_t* {
    if (!keys) return wd.key(b);
    const unsigned k = b - keyFrom;
    return k < keyed ? keyBase + k * keyLength : nullptr;
  };
  auto cmp = [&](unsigned b) {
    const uint8_t* key = keyOf(b + 1);
    // A damaged index can leave a block without a key among keyed ones.
    if (!key) return 1;
    int c = int(key[0] & 0x7F) - int(in[0]);
    for (int j = 1; c == 0 && j < n; ++j) c = int(key[j]) - int(in[j]);
    return c;
  };
  // Blocks [first, end) have a key after them. From the first word block
  // on, the keyed blocks are one run and its end needs no search.
  unsigned lo = first, hi = last;
  if (keys && first + 1 >= keyFrom) {
    lo = unsigned(std::clamp(int64_t(keyFrom) + keyed - 1, int64_t(first), int64_t(last)));
  } else {
    while (lo < hi) {
      unsigned mid = lo + (hi - lo) / 2;
      if (keyOf(mid + 1)) lo = mid + 1;
      else hi = mid;
    }
  }
  const unsigned end = lo;
  // The keys of blocks first + 1 to end as numbers, when kept: the same
  // halving steps, each comparing two numbers without a branch.
  const bool packed = keys && first + 1 >= keyFrom && end > first && keys->packedKeys.size() == keyed;
  const uint64_t* const packedAt = packed ? keys->packedKeys.data() + (first + 1 - keyFrom) : nullptr;
  // Kept keys are at most 7 bytes, so n is too.
  const uint64_t mask = packed ? ~uint64_t(0) << (64 - 8 * n) : 0;
  uint64_t input = 0;
  for (int j = 0; packed && j < n; ++j) input |= uint64_t(in[j]) << (56 - 8 * j);
  auto after = [&](unsigned b) { return packed ? (packedAt[b - first] & mask) > input : cmp(b) > 0; };
  auto before = [&](unsigned b) { return packed ? (packedAt[b - first] & mask) < input : cmp(b) < 0; };
  // s: the first block whose following key sorts after the input.
  lo = first, hi = end;
  while (lo < hi) {
    const unsigned mid = lo + (hi - lo) / 2;
    const bool a = after(mid);
    hi = a ? mid : hi;
    lo = a ? lo : mid + 1;
  }
  const unsigned s = lo;
  // p: one past the last block whose following key sorts before the input.
  lo = first, hi = s;
  while (lo < hi) {
    const unsigned mid = lo + (hi - lo) / 2;
    const bool b = before(mid);
    lo = b ? mid + 1 : lo;
    hi = b ? hi : mid;
  }
  unsigned moveTo = lo;  // first = moveTo when a block before it moved the range
  if (full)
    for (unsigned b = s; b-- > lo;)
      if (!(keyOf(b + 1)[0] & 0x80)) {
        moveTo = b + 1;
        break;
      }
  if (moveTo > first) {
    first = moveTo;
    startPos = kEntryStart;
  }
  if (s < end) last = s;
}

namespace {

struct BlockRange {
  unsigned first, last, startPos;
  uint32_t wordNumber;
  int length;  // the beginning of the input this range was found for
};

// Listing: words that begin the input may lie before the range of the whole
// input; the ranges of shorter beginnings are added, each ending before the
// one found last, at most 7 in all.
int listingRanges(YvdEngineState& e, const LoadedDic& dic, BlockRange* ranges, const BlockRange& letter) {
  YvdWordArea& a = e.area;
  const WordData& wd = dic.words;
  int count = 1;
  if (letter.first >= letter.last) return count;
  const bool dbcs = isDbcsLanguage(dic.languageNumber);
  const int step = dbcs ? 4 : 1, least = dbcs ? 4 : 2;
  int length = a.length >= int(wd.keyLength) + 1 ? int(wd.keyLength) : a.length - step;
  if (dbcs) length = (int(wd.keyLength) / 4) * 4;
  if (length >= a.length) length = a.length - step;
  for (; length >= least && count < 7; length -= step) {
    BlockRange r = letter;
    r.length = length;
    const unsigned before = r.first;
    YvdWrdNarrowBlocks(e, dic, r.first, r.last, r.startPos, length);
    if (r.first != before) r.wordNumber = 0;
    const BlockRange& found = ranges[count - 1];
    if (r.first >= found.first) continue;
    // End before the range found last (its first block is shared when that
    // range starts inside it; the found-word list keeps a word once).
    r.last = found.startPos > kEntryStart ? found.first : found.first - 1;
    if (r.last < r.first) r.last = r.first;
    ranges[count++] = r;
  }
  return count;
}

// The child for a character's key among the children [first, first +
// count), 0 for none.
uint32_t childIn(const WordStarts& w, uint32_t firstChild, uint32_t count, uint32_t key) {
  using TreeNode = WordStarts::TreeNode;
  const TreeNode* const nodes = w.treeNodes();
  const uint16_t* const keys = w.treeKeys();
  if (count > 8 && keys) {
    // Halved over the children's two-byte keys: far fewer lines read.
    const int index = letterIndex(w, key);
    if (index < 0) return 0;
    const uint16_t* first = keys + firstChild;
    const uint16_t* last = first + count;
    const uint16_t* child = std::lower_bound(first, last, uint16_t(index));
    return child == last || *child != index ? 0 : uint32_t(child - keys);
  }
  const TreeNode* first = nodes + firstChild;
  const TreeNode* last = first + count;
  const TreeNode* child = first;
  if (count > 8)
    child = std::lower_bound(first, last, key, [](const TreeNode& x, uint32_t k) { return x.key < k; });
  else
    while (child != last && child->key < key) ++child;
  return child == last || child->key != key ? 0 : uint32_t(child - nodes);
}

// The child of a node below the root for a character's key, 0 for none.
uint32_t childOf(const WordStarts& w, uint32_t node, uint32_t key) {
  const WordStarts::TreeNode& n = w.treeNodes()[node];
  return childIn(w, n.firstChild(), n.count, key);
}

// The node of a word's first character (`key`, as sort values), 0 for
// none; -1 when only the engine's scan can say (a branch not built).
int64_t firstNode(const LoadedDic& dic, const WordStarts& w, uint32_t key) {
  if (w.branches) {
    const int index = letterIndex(w, key);
    return index < 0 ? -1 : branchNode(dic, uint32_t(index));
  }
  if (!w.rootChild.empty()) {
    // A sort value that no word holds has letter 0, and one letter each other value.
    const int index = letterIndex(w, key);
    return index < 0 ? 0 : w.rootChild[size_t(index)];
  }
  return childIn(w, w.nodes[0].firstChild(), w.nodes[0].count, key);
}

// A listing over the tree of the words: the node of the input's first
// characters, one more at each step (`keyOf(i)`: character i as sort
// values), while the node has children; `take(length, node)` for each node
// that is a word. The walk starts below the root: at `node`, reached by
// `length` letters.
template <class Key, class Take>
void walkTree(const WordStarts& w, int longest, Key keyOf, Take take, uint32_t node, int length) {
  const WordStarts::TreeNode* const nodes = w.treeNodes();
  for (length += 4; length <= longest; length += 4) {
    node = childOf(w, node, keyOf(length / 4 - 1));
    if (node == 0) break;
    if (nodes[node].isWord()) take(length, node);
    if (nodes[node].count == 0) break;
  }
}

// The same from the root: false (nothing taken) when only the engine's
// scan can say.
template <class Key, class Take>
bool walkFromRoot(const LoadedDic& dic, const WordStarts& w, int longest, Key keyOf, Take take) {
  if (longest < 4) return true;
  const int64_t node = firstNode(dic, w, keyOf(0));
  if (node <= 0) return node == 0;
  const WordStarts::TreeNode& first = w.treeNodes()[node];
  if (first.isWord()) take(4, uint32_t(node));
  if (first.count) walkTree(w, longest, keyOf, take, uint32_t(node), 4);
  return true;
}

bool listDbcsAlongTree(YvdEngineState& e, const LoadedDic& dic, const WordStarts& w) {
  YvdWordArea& a = e.area;
  auto keyOf = [&a](int character) { return characterKey(a.third + 4 * character); };
  return walkFromRoot(dic, w, std::min(a.length, int(dic.words.longest)), keyOf, [&](int length, uint32_t) {
    for (int j = 0; j < length; ++j) a.cur[j] = w.letterOf[a.third[j]];
    a.curLength = unsigned(length);
    a.curForm = 0;
    a.curFormSet = -1;
    YvdWrdAcceptHit(e);
  });
}

// A listing in a double-byte dictionary whose words were gathered in sort
// order: the words that begin the input are keys of whole characters (four
// letters each), each found by halving over the gathered words, from the
// first character on while some word goes on past the letters found so
// far. False when the words were not gathered.
bool listDbcsBeginnings(YvdEngineState& e, const LoadedDic& dic) {
  YvdWordArea& a = e.area;
  if (!dic.starts || !isDbcsLanguage(dic.languageNumber)) return false;
  const WordStarts& w = gathered(dic);
  if (w.branches) return listDbcsAlongTree(e, dic, w);
  if (!w.sorted) return false;
  if (w.tree) return listDbcsAlongTree(e, dic, w);
  const size_t count = w.ends.size();
  auto word = [&w](size_t i, unsigned& len) {
    const uint32_t from = i ? w.ends[i - 1] : 0;
    len = w.ends[i] - from;
    return w.values.data() + from;
  };
  const int longest = std::min(a.length, int(dic.words.longest));
  size_t lo = 0;
  for (int length = 4; length <= longest && lo < count; length += 4) {
    // The first word at or after the input's first `length` letters. Past
    // the first character it lies among the words that begin with the
    // letters found so far, just after them: steps that double bound it.
    auto before = [&](size_t i) {
      unsigned len;
      const uint8_t* x = word(i, len);
      return compareValues(x, len, a.third, unsigned(length)) < 0;
    };
    size_t hi = count;
    if (length > 4) {
      hi = lo;
      for (size_t step = 1; hi < count && before(hi); step *= 2) {
        lo = hi + 1;
        hi = std::min(count, lo + step);
      }
    }
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (before(mid)) lo = mid + 1;
      else hi = mid;
    }
    if (lo == count) break;
    unsigned len;
    const uint8_t* x = word(lo, len);
    if (int(len) == length && compareValues(x, len, a.third, unsigned(length)) == 0) {
      for (unsigned j = 0; j < len; ++j) a.cur[j] = w.letterOf[x[j]];
      a.curLength = len;
      a.curForm = 0;
      a.curFormSet = -1;
      YvdWrdAcceptHit(e);
      if (++lo == count) break;
      x = word(lo, len);
    }
    // No word goes on past these letters: no longer one begins the input.
    if (int(len) <= length || std::memcmp(x, a.third, size_t(length)) != 0) break;
  }
  return true;
}

}  // namespace

void YvdWrdScanWordData(YvdEngineState& e, const LoadedDic& dic) {
  YvdWordArea& a = e.area;
  const WordData& wd = dic.words;
  if (wd.letterCount < 2 || a.length == 0) return;
  const bool listing = (a.mode & kModeListing) != 0;
  const bool verify = (a.status & kHitVerify) != 0;
  if (listing && !verify && !(a.mode & kModeCollect) && !mayBeginInput(dic, a)) return;
  BlockRange letter{};
  if (!YvdWrdLetterRange(e, dic, a.lower[0], letter.first, letter.last, letter.startPos, letter.wordNumber)) return;
  letter.length = a.length;
  const bool aid = (a.status & kHitSpellAid) != 0;
  if (listing && isDbcsLanguage(dic.languageNumber) && a.length % 4 != 0) return;
  if (listing && !verify && !aid && !(a.mode & kModeCollect) && listDbcsBeginnings(e, dic)) return;
  BlockRange ranges[7];
  ranges[0] = letter;
  if (!aid || (a.aidFlags & 0x02)) {
    YvdWrdNarrowBlocks(e, dic, ranges[0].first, ranges[0].last, ranges[0].startPos, a.length);
    if (ranges[0].first != letter.first) ranges[0].wordNumber = 0;
  }
  // Collecting the words that begin the input (compound components) needs
  // the blocks of its shorter beginnings too, and no skip point may pass
  // over a shorter word.
  const bool collect = verify && (a.mode & kModeCollect);
  const int rangeCount = listing || collect ? listingRanges(e, dic, ranges, letter) : 1;
  const bool skipPoints = (dic.slotFlags & kSlotDated) && !aid && !listing && !collect;
  const ScanKeys* keys = skipPoints ? scanKeysOf(dic) : nullptr;
  if (keys && !keys->pointsRead) keys = nullptr;
  // The early end of the exact scan holds when a match has the sort values
  // of the input letter for letter: no letters matched without accents.
  const ScanKeys* order = verify && !collect && !listing && a.lackAccents == 0 ? scanKeysOf(dic) : nullptr;
  if (order && !order->orderRead) order = nullptr;
  const int fullLength = a.length;
  for (int k = 0; k < rangeCount; ++k) {
    const BlockRange& range = ranges[k];
    a.length = collect ? fullLength : range.length;
    bool stop = false;
    for (unsigned b = range.first; b <= range.last && !stop; ++b) {
      const uint8_t* blk = wd.block(b);
      if (!blk) break;
      // The block's marks and their letters, read one after the other by
      // the halving below, and the block itself, read after them, are
      // asked for now, so that they arrive together.
      if (order && b < order->orderBreak.size()) prefetchMarks(*order, b);
      prefetchSpan(blk, std::min(wd.blockSize, 512u));
      const uint8_t* kept = nullptr;  // the block's skip keys, when read
      if (keys && b < wd.blockCount) kept = keys->blocks.data() + size_t(b) * keys->stride;
      const uint8_t* head = kept ? kept + 1 : blk;
      const uint32_t blockNumber = unsigned(head[0]) << 16 | unsigned(head[1]) << 8 | head[2];
      unsigned pos = b == range.first ? range.startPos : kEntryStart;
      uint32_t wn = (pos <= kEntryStart || range.wordNumber == 0) ? blockNumber : range.wordNumber;
      if (pos < kEntryStart) pos = kEntryStart;
      unsigned end = wd.blockSize * 2;
      if (skipPoints) {
        SkipPoint sp[3];
        unsigned n;
        auto pointOf = [&](unsigned i) { return kept + ScanKeys::kPointsAt + i * (5 + keys->letters); };
        if (kept) {
          n = kept[0];
          for (unsigned i = 0; i < n; ++i) {
            const uint8_t* p = pointOf(i);
            sp[i].position = unsigned(p[0]) | unsigned(p[1]) << 8;
            sp[i].wordOffset = unsigned(p[2]) | unsigned(p[3]) << 8;
          }
        } else {
          n = readSkipPoints(blk, wd.blockSize, sp);
        }
        for (unsigned i = n; i-- > 0;) {
          if (sp[i].position <= pos || sp[i].position >= end) continue;
          const int c = kept ? compareSkipKey(e, *keys, pointOf(i))
                             : compareSkipPoint(e, wd, blk, sp[i].position);
          if (c > 0) {
            end = sp[i].position;
          } else if (c < 0) {
            pos = sp[i].position;
            wn = blockNumber + sp[i].wordOffset;
            break;
          }
        }
      }
      EarlyEnd early;
      if (order) {
        early.below = a.length - int(order->mostAdded);
        const unsigned read = unsigned(order->orderBreak.size());
        early.from = b < read ? order->orderBreak[b] : ~0u;
        for (unsigned later = b + 1; later <= range.last && early.from != ~0u; ++later)
          if (later >= read || !order->followsBefore[later] || order->orderBreak[later]) early.from = ~0u;
        // From an ordered stretch on, the scan starts after the last mark
        // that the input has passed by.
        if (b < read && pos >= order->orderBreak[b] && early.below > 1) {
          const auto* m = order->marks.data();
          const auto* f = m + order->markFrom[b];
          const auto* t = m + order->markFrom[b + 1];
          f = std::partition_point(f, t, [&](const ScanKeys::Mark& x) { return x.next <= pos; });
          t = std::partition_point(f, t, [&](const ScanKeys::Mark& x) { return x.next <= end; });
          uint32_t lo = uint32_t(f - m), hi = uint32_t(t - m);
          while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (markPassedBy(wd, *order, m[mid], a.third, a.length, early.below)) lo = mid + 1;
            else hi = mid;
          }
          if (lo > order->markFrom[b] && m[lo - 1].next > pos) {
            // The mark keeps the word's length too: the scan need not wait
            // for its letters before it asks for the block's entries.
            early.word = order->markLetters.data() + m[lo - 1].at + 1;
            early.length = m[lo - 1].length;
            pos = m[lo - 1].next;
            wn = blockNumber + m[lo - 1].words;
          }
        }
      }
      // A morphology look-up asks for the found word's readings next: the
      // line of their codes is on its way while the block is read.
      if (a.status & kHitCollectVariants) {
        morph::prefetchReadings(dic.morphCache.get(), wn);
        morph::prefetchReadings(dic.morphCache.get(), wn + 8);
      }
      BlockReader r(wd, blk, pos, end);
      stop = (verify ? scanExact(e, wd, r, wn, early) : scanSuggest(e, wd, r, wn, listing)) == ScanEnd::Stop;
    }
    if (!listing && !collect && (stop || (a.status & kHitFound))) break;
  }
  a.length = fullLength;
}

namespace {

// Scans for the key of a double-byte word; the word is put back afterwards.
void searchDbcsKey(YvdEngineState& e, const LoadedDic& dic) {
  YvdWordArea& a = e.area;
  uint8_t saved[kMaxWord + 1];
  const int savedLength = a.length;
  std::memcpy(saved, a.word, size_t(savedLength));
  uint8_t key[2 * kMaxWord + 2];
  int keyLength = 0;
  // A listing seeks the words that begin the text: none is longer than a
  // key, so only the text's first nine characters are spelled.
  const int spelled = (a.mode & kModeListing) ? std::min(savedLength, kDbcsKeyBytes) : savedLength;
  if (YvdWrdSpellDbcsKey(saved, spelled, key, keyLength) == 73 &&
      !((a.status & kHitVerify) && unsigned(keyLength) > dic.words.longest)) {
    std::memcpy(a.word, key, size_t(keyLength));
    std::memcpy(a.lower, key, size_t(keyLength));
    a.length = keyLength;
    a.word[keyLength] = a.lower[keyLength] = a.third[keyLength] = 0;
    if (dic.words.collation)
      for (int i = 0; i < keyLength; ++i) a.third[i] = dic.words.collation[key[i]];
    YvdWrdScanWordData(e, dic);
  }
  std::memcpy(a.word, saved, size_t(savedLength));
  std::memcpy(a.lower, saved, size_t(savedLength));
  a.length = savedLength;
  a.word[savedLength] = a.lower[savedLength] = a.third[savedLength] = 0;
}

}  // namespace

void YvdWrdSearchDict(YvdEngineState& e) {
  YvdWordArea& a = e.area;
  a.status &= uint16_t(~kHitFound);
  a.exactHit = 0;
  a.variantCount = 0;
  if (e.currentSlot >= e.slotCount) return;
  const uint8_t number = e.slotList[e.currentSlot];
  if (number < 1 || number > kSlotCount) return;
  YvdDictSlot& slot = e.slots[number - 1];
  if (a.singleSlot && slot.kind != 4 && slot.kind != 8) {
    e.status = kStSearchStopped;
    return;
  }
  a.languageNumber = slot.languageNumber;
  if (slot.kind == 4 || slot.kind == 5 || (slot.kind >= 8 && slot.kind <= 11)) {
    YvdAddLookupWord(e, slot);
    return;
  }
  if (slot.kind > 2 || !slot.data) return;
  if (e.searchSub && !slot.data->subDictionary) return;
  const LoadedDic& dic = e.searchSub ? *slot.data->subDictionary : *slot.data;
  if (e.searchSub) a.languageNumber = dic.languageNumber;
  // A dictionary with a language module: the module checks the word, or
  // in the spelling aid gives its own candidates.
  if (!e.searchSub && moduleAnswersChecks(dic)) {
    if ((a.status & kHitVerify) && moduleCheckWord(e, slot)) {
      a.status |= kHitFound;
      return;
    }
    if ((a.status & kHitSpellAid) && !(a.status & kHitVerify)) moduleAddSuggestions(e, slot);
  }
  // Double-byte words are only in the double-byte languages' dictionaries
  // (a word of those given as a key already is scanned as it stands).
  if (a.dbcsWord && !isDbcsLanguage(a.languageNumber)) return;
  // A Greek word typed in capitals may end in either sigma.
  if (a.languageNumber == 15 && !(a.caseFlags & kCaseLower) && a.length > 0 && a.lower[a.length - 1] == 0x62)
    a.lower[a.length - 1] = 0x63;
  if (a.dbcsWord) {
    searchDbcsKey(e, dic);
  } else {
    if ((a.status & kHitVerify) && !(a.mode & kModeCollect) && unsigned(a.length) > dic.words.longest) return;
    if (dic.words.collation)
      for (int i = 0; i < a.length; ++i) a.third[i] = dic.words.collation[a.lower[i]];
    YvdWrdScanWordData(e, dic);
  }
  if (a.status & kHitCollectVariants) {
    if (a.exactHit) {
      a.hitWordNumber = a.exact.entryData;
      a.hitForm = a.exact.value;
      a.status |= kHitFound;
    } else if (!(a.status & kHitFound) && a.variantCount > 0) {
      a.hitWordNumber = a.variants[0].entryData;
      a.hitForm = a.variants[0].value;
      a.variants[0].length = 0;
      for (int i = 1; i < a.variantCount; ++i) a.variants[i - 1] = a.variants[i];
      --a.variantCount;
      a.status |= kHitFound;
    }
  }
}

bool YvdWrdHasSubDict(const YvdDictSlot& slot) {
  return slot.inUse && slot.kind <= 2 && slot.data && (slot.slotFlags & kSlotSubHeader) && slot.data->subDictionary;
}

void YvdWrdSearchSubDict(YvdEngineState& e) {
  struct Reset {
    YvdEngineState& e;
    ~Reset() { e.searchSub = false; }
  } reset{e};
  e.searchSub = true;
  YvdWrdSearchDict(e);
}

int YvdWrdDbcsBeginnings(YvdEngineState& e, const LoadedDic& dic, const uint16_t* codes, int count,
                         DbcsBeginning* out, DbcsPairMemo* memo) {
  const WordData& wd = dic.words;
  if (!dic.starts || !isDbcsLanguage(dic.languageNumber) || !wd.collation || wd.letterCount < 2 || count < 1 ||
      2 * count > kMaxWord)
    return -1;
  const WordStarts& w = gathered(dic);
  if (!w.tree && !w.branches) return -1;
  // The key as the engine spells it for a listing (its first characters,
  // four letters each, the first two letters swapped), a character at a
  // time as the walk reaches it.
  const int keyLength = 2 * std::min(2 * count, kDbcsKeyBytes);
  auto lettersOf = [codes](int character, uint8_t letters[4]) {
    const uint16_t c = codes[character];
    letters[0] = uint8_t((c >> 12) + 1);
    letters[1] = uint8_t(((c >> 8) & 15) + 1);
    letters[2] = uint8_t(((c >> 4) & 15) + 1);
    letters[3] = uint8_t((c & 15) + 1);
    if (character == 0) std::swap(letters[0], letters[1]);
  };
  uint8_t first[4];
  lettersOf(0, first);
  unsigned from, last, startPos;
  uint32_t wordNumber;
  if (!YvdWrdLetterRange(e, dic, first[0], from, last, startPos, wordNumber)) return 0;
  // A hit is a word whose letters are the key's, not just their sort values.
  bool same = true;
  int sameUpTo = 0;  // characters
  auto keyOf = [&](int character) {
    uint8_t letters[4];
    lettersOf(character, letters);
    uint32_t key = 0;
    for (uint8_t letter : letters) {
      const uint8_t value = wd.collation[letter];
      key = key << 8 | value;
      same = same && w.letterOf[value] == letter;
    }
    if (same) sameUpTo = character + 1;
    return key;
  };
  int found = 0;
  auto take = [&](int length, uint32_t node) {
    if (length > 4 * sameUpTo || found >= kMaxDbcsBeginnings) return;
    out[found++] = {uint8_t(length / 4), node};
  };
  const int longest = std::min(keyLength, int(wd.longest));
  if (!memo || longest < 8) return walkFromRoot(dic, w, longest, keyOf, take) ? found : -1;
  if (memo->tree != &w) {
    memo->entries.assign(size_t(1) << DbcsPairMemo::kBits, DbcsPairMemo::Entry{});
    memo->tree = &w;
  }
  // Both keys first: a key's letters only ever end the run of same ones.
  const uint32_t key0 = keyOf(0), key1 = keyOf(1);
  const uint32_t pair = uint32_t(codes[0]) << 16 | codes[1];
  DbcsPairMemo::Entry& m = memo->entries[(pair * 0x9E3779B1u) >> (32 - DbcsPairMemo::kBits)];
  if (!m.kept || m.pair != pair) {
    const int64_t node = firstNode(dic, w, key0);
    if (node < 0) return -1;
    m = DbcsPairMemo::Entry{};
    m.pair = pair;
    m.kept = true;
    if ((m.node[0] = uint32_t(node)) != 0) {
      const WordStarts::TreeNode& one = w.treeNodes()[m.node[0]];
      m.word[0] = one.isWord();
      if (one.count && (m.node[1] = childIn(w, one.firstChild(), one.count, key1)) != 0) {
        const WordStarts::TreeNode& two = w.treeNodes()[m.node[1]];
        m.word[1] = two.isWord();
        m.first = two.firstChild();
        m.count = two.count;
      }
    }
  }
  if (m.node[0] == 0) return found;
  if (m.word[0]) take(4, m.node[0]);
  if (m.node[1] == 0) return found;
  if (m.word[1]) take(8, m.node[1]);
  if (m.count == 0 || longest < 12) return found;
  // The third step among the children the entry keeps, the rest as usual.
  const uint32_t node = childIn(w, m.first, m.count, keyOf(2));
  if (node == 0) return found;
  if (w.treeNodes()[node].isWord()) take(12, node);
  if (w.treeNodes()[node].count) walkTree(w, longest, keyOf, take, node, 12);
  return found;
}

bool YvdWrdFirstLetterIndexHas(const LoadedDic& dic, const uint8_t* lower, int length) {
  const auto& t = dic.data.firstLetterTable;
  if (t.size() < 32 || length <= 0 || unsigned(length) + 1 > dic.longestIndexRun) return false;
  const unsigned n = t[0];
  unsigned cls = lower[0] & 0x7F;
  if (cls > 31) cls = 31;
  if (cls == 0) return false;
  unsigned lo = t[cls] - 32, hi = cls < 31 ? unsigned(t[cls + 1]) - 32 : n;
  if (hi > n) hi = n;
  const uint8_t* img = dic.image.data();
  const size_t size = dic.image.size();
  while (lo < hi) {
    unsigned mid = (lo + hi) / 2;
    size_t at = t[32 + mid];
    int c = 0;
    int i = 0;
    for (; i <= length; ++i) {
      uint8_t x = at + size_t(i) < size ? img[at + size_t(i)] : 0;
      uint8_t y = i < length ? lower[i] : 0;
      if (x != y) {
        c = int(x) - int(y);
        break;
      }
    }
    if (c == 0) return true;
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  return false;
}

}  // namespace yvd
