// The word dictionary: code -> word through the index of front-coded runs,
// word -> group, prefix ranges, and the postings of a code.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "book/book.h"
#include "session/bytes.h"
#include "session/errors.h"
#include "session/pageref.h"

namespace vmkwam {

namespace {
constexpr int kMaxDepth = 5;
constexpr size_t kMaxWord = 255;
// Decoded leaves kept, counted in units (each word counts 8 more): about 16 MB.
constexpr size_t kLeafCacheUnits = 2000000;

// One level of index entries: [begin, end) of page bytes with its remaining level count.
struct Level {
  const uint8_t* p;
  uint32_t begin, end;
  int count;
};

Level nodeAt(const uint8_t* p, uint32_t off) {
  if (off + 4 > kPageSize) raise(kCodeNotInIndex);
  uint32_t g = be16(p + off + 2);
  if (g < 4 || off + g > kPageSize) raise(kCodeNotInIndex);
  return Level{p, off + 4, off + g, p[off]};
}
}  // namespace

char16_t Book::fileChar(uint8_t b, bool first) const {
  // A leading byte below 4 is the word's join cell, kept as it stands.
  if (first && b < 4) return b;
  return char16_t(inFile_[b]);
}

bool Book::threeByteDict(uint32_t code) const { return format_ == 3 && h_.threeByteWords && code > 0xFFFF; }

const Leaf& Book::decodeLeaf(const uint8_t* page, uint32_t begin, uint32_t end, uint32_t firstCode, uint64_t limit) {
  WordCache& cache = *words_;
  auto found = cache.leaves.find(firstCode);
  if (found != cache.leaves.end()) return found->second;
  // Case maps may fetch table pages while the run is decoded: a run in a
  // pool page is copied first; the mapping and the header page stay.
  const FileMapping* m = file_.mapping.get();
  const uintptr_t at = uintptr_t(page), from = m ? uintptr_t(m->data) : 0;
  const bool stays = (m && at >= from && at - from < m->length) || page == hp_.data();
  std::vector<uint8_t> run;
  if (!stays) run.assign(page + begin, page + end);
  const uint8_t* p = stays ? page + begin : run.data();
  const uint32_t n = end - begin;
  const uint32_t cw = bookCp_ == 1 ? 2 : 1;
  CodeTable& t = s_.table();
  uint32_t i = 0;
  auto readChars = [&](std::u16string& w, uint32_t count) {
    if (i + count * cw > n || w.size() + count > kMaxWord) raise(kBadLeafWord);
    const size_t at = w.size();
    w.resize(at + count);
    if (cw == 2) {
      for (uint32_t k = 0; k < count; ++k, i += 2) w[at + k] = char16_t(be16(p + i));
    } else {
      for (uint32_t k = 0; k < count; ++k, ++i) w[at + k] = fileChar(p[i], at + k == 0);
    }
  };
  Leaf leaf;
  leaf.firstCode = firstCode;
  // The run's words and their units, counted first so that the leaf is
  // made at its size (a word's length follows from its entry alone; the
  // decoding below refuses a run whose lengths do not hold).
  size_t words = 0, textUnits = 0;
  if (n > 0 && p[0] < 128) {
    words = 1;
    size_t length = p[0];
    textUnits = length;
    for (uint32_t j = 1 + p[0] * cw; j < n; ++words) {
      const uint32_t kind = p[j] >> 6, count = p[j] & 0x3F;
      ++j;
      if (kind == 0 || kind == 2) {
        j += count;
      } else if (kind == 1) {
        length = count + (j < n ? p[j] & 0x3F : 0);
        j += j < n ? 1 + (p[j] & 0x3F) * cw : 1;
      } else {
        length += count;
        j += count * cw;
      }
      length = std::min(length, kMaxWord);
      textUnits += length;
    }
  }
  // The run's codes stop short of the next entry's: a longer run would
  // give codes that the index leads elsewhere.
  if (words > limit - firstCode) raise(kIndexDamaged);
  leaf.ends.reserve(words);
  leaf.isBase.reserve(words);
  leaf.text.reserve(textUnits);
  if (i >= n || p[i] >= 128) raise(kBadLeafWord);
  std::u16string cur;
  // The word's first `lowered` units are their own lower case: lowering the
  // word again leaves them as they are. A run's words share their fronts,
  // so each unit is lowered about once instead of once for each word.
  size_t lowered = 0;
  auto lowerCur = [&] {
    for (size_t j = lowered; j < cur.size(); ++j) cur[j] = t.lowerMap(cur[j]);
    while (lowered < cur.size() && t.ownLower(cur[lowered])) ++lowered;
  };
  auto keep = [&](bool base) {
    leaf.text.append(cur);
    leaf.ends.push_back(uint32_t(leaf.text.size()));
    leaf.isBase.push_back(base);
  };
  uint32_t first = p[i++];
  readChars(cur, first);
  keep(true);
  while (i < n) {
    uint8_t v = p[i++];
    uint32_t kind = v >> 6, count = v & 0x3F;
    bool base = kind == 1 || kind == 3;
    if (kind == 0 || kind == 2) {
      if (i + count > n) raise(kBadLeafWord);
      if (kind == 0) t.upperCounted(cur);
      else lowerCur();
      lowered = 0;
      for (uint32_t k = 0; k < count; ++k) {
        uint8_t at = p[i++];
        if (at < cur.size()) cur[at] = kind == 0 ? t.lowerMap(cur[at]) : t.upperMap(cur[at]);
      }
    } else if (kind == 1) {
      lowerCur();
      if (count > cur.size() || i >= n) raise(kBadLeafWord);
      cur.resize(count);
      lowered = std::min<size_t>(lowered, count);
      readChars(cur, p[i++] & 0x3F);
    } else {
      lowerCur();
      readChars(cur, count);
    }
    keep(base);
  }
  const size_t units = leaf.text.size() + 8 * leaf.size();
  if (cache.units + units > kLeafCacheUnits) {
    cache.leaves.clear();
    for (auto& chunk : cache.byCode) chunk.reset();
    cache.units = 0;
  }
  cache.units += units;
  const Leaf& kept = cache.leaves.emplace(firstCode, std::move(leaf)).first->second;
  const size_t twoByteEnd = std::min<size_t>(0x10000, size_t(h_.c2) + size_t(h_.t1) * 256);
  for (size_t k = 0; k < kept.size() && firstCode + k < twoByteEnd; ++k) {
    auto& chunk = cache.byCode[(firstCode + k) >> 8];
    if (!chunk) chunk = std::make_unique<std::array<const Leaf*, 256>>();
    (*chunk)[(firstCode + k) & 0xFF] = &kept;
  }
  return kept;
}

int Book::compareKeys(const uint8_t* a, uint32_t wa, const uint8_t* b, uint32_t wb) const {
  const uint32_t charw = bookCp_ == 1 ? 2 : 1;
  for (uint32_t j = 0; j < wa && j < wb; ++j) {
    const uint32_t x = charw == 2 ? be16(a + 2 * j) : a[j], y = charw == 2 ? be16(b + 2 * j) : b[j];
    if (x != y) return x < y ? -1 : 1;
  }
  return wa < wb ? -1 : wa > wb ? 1 : 0;
}

// One entry of an index node as a descent meets it: its code, its key and
// where its rest (run, page number or child entries) lies.
struct Book::IndexEntry {
  uint32_t body = 0, end = 0, code = 0, keyAt = 0, keyLength = 0, rest = 0;
};

// The entries of a node in order, each checked against the one before it
// and against the entry that led to the node: codes and keys ascend, the
// first equals the leading entry (an interior entry's code and key are its
// child's first), every code lies below the leading entry's next one. A
// descent checks the entries it passes, so that what it finds does not
// depend on which look-ups came before: an index whose entries break this
// sends a look-up by code and one by word to different leaves.
class Book::IndexWalk {
 public:
  IndexWalk(const Book& b, uint32_t codeWidth) : b_(b), cw_(codeWidth), charw_(b.bookCp_ == 1 ? 2 : 1) {}
  // The root of a dictionary whose codes run from `first` to below `end`:
  // its first entry is the first code's, and no run goes past the last.
  void root(uint32_t first, uint32_t end) { rootFirst_ = first, below_ = end, atRoot_ = true; }
  // Starts a node whose entries lie in [begin, end) of `p`; `ascends`: its
  // entries were found to ascend before (a node checked whole), so that
  // only what leads to it is checked.
  void node(const uint8_t* p, uint32_t begin, uint32_t end, bool ascends = false) {
    p_ = p, at_ = begin, end_ = end, count_ = 0, ascends_ = ascends;
  }
  // The next entry, checked; false at the node's end.
  bool next(IndexEntry& e) {
    if (at_ >= end_) return false;
    uint32_t i = at_;
    const uint32_t len = prefixNumber(p_, i, end_, kCodeNotInIndex);
    e.body = i, e.end = i + len;
    if (e.end > end_ || len < cw_ + 1) raise(kCodeNotInIndex);
    e.code = cw_ == 3 ? uint32_t(p_[i]) << 16 | be16(p_ + i + 1) : be16(p_ + i);
    e.keyAt = i + cw_ + 1, e.keyLength = p_[i + cw_];
    e.rest = e.keyAt + e.keyLength * charw_;
    if (e.rest > e.end) raise(kCodeNotInIndex);
    const uint8_t* key = p_ + e.keyAt;
    if (count_ == 0 ? (led_ && (e.code != ledCode_ || b_.compareKeys(key, e.keyLength, ledKey_.data(), ledKeyLength_) != 0)) ||
                          (atRoot_ && e.code != rootFirst_)
                    : !ascends_ && (e.code <= lastCode_ || b_.compareKeys(key, e.keyLength, lastKey_, lastKeyLength_) <= 0))
      raise(kIndexDamaged);
    if (e.code >= below_) raise(kIndexDamaged);
    lastCode_ = e.code, lastKey_ = key, lastKeyLength_ = e.keyLength;
    at_ = e.end, ++count_;
    return true;
  }
  // The node of entry `e` comes next: its codes lie below `next`, the code
  // of the entry after `e` (or what bounded e), and a child page's first
  // entry is `e`'s own.
  void lead(const IndexEntry& e, uint32_t next, bool childPage) {
    atRoot_ = false;
    led_ = childPage, ledCode_ = e.code, below_ = next;
    ledKeyLength_ = e.keyLength;
    std::memcpy(ledKey_.data(), p_ + e.keyAt, e.keyLength * charw_);  // at most 255 characters of 2 bytes
  }
  uint32_t below() const { return below_; }
  const uint8_t* page() const { return p_; }

 private:
  const Book& b_;
  const uint32_t cw_, charw_;
  const uint8_t* p_ = nullptr;
  uint32_t at_ = 0, end_ = 0, count_ = 0;
  uint32_t lastCode_ = 0, lastKeyLength_ = 0;
  const uint8_t* lastKey_ = nullptr;
  bool led_ = false, atRoot_ = false, ascends_ = false;
  uint32_t rootFirst_ = 0, ledCode_ = 0, ledKeyLength_ = 0, below_ = UINT32_MAX;
  std::array<uint8_t, 2 * 255> ledKey_;
};

bool Book::nodeChecked(uint32_t page, int depth, const uint8_t* p, uint32_t begin, uint32_t end, uint32_t codeWidth) {
  WordCache& cache = *words_;
  if (depth == 0 && page == 0) return cache.rootChecked;  // checked as the book opened
  if (page == UINT32_MAX || page == 0) return false;
  if (cache.nodePageChecked(page)) return true;
  // A node at a page's start is checked whole once for the file: each
  // descent after it checks only what leads to the node.
  IndexWalk whole(*this, codeWidth);
  whole.node(p, begin, end);
  IndexEntry e;
  while (whole.next(e)) {}
  cache.noteNodePageChecked(page);
  return true;
}

void Book::startAtRoot(IndexWalk& walk, bool three) const {
  const uint32_t twoByteFirst = uint32_t(h_.t1) << 8;
  if (three) walk.root(uint32_t(h_.t3) << 16, (uint32_t(h_.t3) << 16) + h_.threeByteWords);
  else walk.root(twoByteFirst, twoByteFirst + h_.c2);
}

void Book::checkDictionaryRoot() {
  // The root lies in the header page: every entry is checked as the book
  // opens, and a root whose entries do not ascend refuses the book.
  const Level lv = nodeAt(hp_.data(), h_.dictRoot);
  if (lv.count > kMaxDepth) raise(kDictTooDeep);
  IndexWalk walk(*this, 2);
  startAtRoot(walk, false);
  walk.node(lv.p, lv.begin, lv.end);
  IndexEntry e;
  while (walk.next(e))
    if (lv.count == 3 && (e.rest + 2 > e.end || be16(lv.p + e.rest) == 0 || be16(lv.p + e.rest) > file_.pageCount))
      raise(kIndexDamaged);
  words_->rootChecked = true;
}

// Descends the index to the leaf whose entry is the last one not above
// `code` (by code) or `word` (by key).
const Leaf& Book::leafForCode(uint32_t code) {
  const auto& leaves = words_->leaves;
  auto it = leaves.upper_bound(code);
  if (it != leaves.begin()) {
    --it;
    if (code - it->first < it->second.size()) return it->second;
  }
  const bool three = threeByteDict(code);
  const uint32_t cw = three ? 3 : 2;
  IndexWalk walk(*this, cw);
  startAtRoot(walk, three);
  Level lv = three ? nodeAt(s_.fetchPage(file_, h_.dict3Page, kReservedPage), 0) : nodeAt(hp_.data(), h_.dictRoot);
  // The node's page (0: the two-byte root, or a node inside an entry).
  uint32_t page = three ? h_.dict3Page : 0;
  for (int depth = 0;; ++depth) {
    if (lv.count > kMaxDepth || depth > kMaxDepth) raise(kDictTooDeep);
    walk.node(lv.p, lv.begin, lv.end, nodeChecked(page, depth, lv.p, lv.begin, lv.end, cw));
    IndexEntry best, e;
    bool found = false;
    uint32_t next = walk.below();
    while (walk.next(e)) {
      if (e.code > code) {
        next = e.code;
        break;
      }
      found = true, best = e;
    }
    if (!found) raise(kCodeNotInIndex);
    if (lv.count == 0) {
      // A leaf entry's key is the first word of its run.
      const Leaf& leaf = decodeLeaf(lv.p, best.keyAt - 1, best.end, best.code, next);
      if (code - leaf.firstCode >= leaf.size()) raise(kCodeNotInLeaf);
      return leaf;
    }
    walk.lead(best, next, lv.count == 3);
    if (lv.count == 3) {
      if (best.rest + 2 > best.end) raise(kCodeNotInIndex);
      page = be16(lv.p + best.rest);
      lv = nodeAt(s_.fetchPage(file_, page, kReservedPage), 0);
    } else {
      page = UINT32_MAX;  // inside an entry: checked as it is walked
      lv = Level{lv.p, best.rest, best.end, lv.count - 1};
    }
  }
}

int Book::compareKey(const uint8_t* key, uint32_t w, const std::u16string& word, bool asKeys) const {
  for (uint32_t j = 0; j < w; ++j) {
    if (j >= word.size()) return 1;
    uint32_t a = bookCp_ == 1 ? be16(key + 2 * j) : key[j];
    uint32_t b = bookCp_ == 1 || asKeys ? word[j] : keyByte(bookCp_, word[j]);
    if (a != b) return a < b ? -1 : 1;
  }
  return w < word.size() ? -1 : 0;
}

const Leaf& Book::leafForKey(const std::u16string& word, bool three, bool asKeys) {
  const uint32_t cw = three ? 3 : 2;
  IndexWalk walk(*this, cw);
  startAtRoot(walk, three);
  Level lv = three ? nodeAt(s_.fetchPage(file_, h_.dict3Page, kReservedPage), 0) : nodeAt(hp_.data(), h_.dictRoot);
  uint32_t page = three ? h_.dict3Page : 0;
  for (int depth = 0;; ++depth) {
    if (lv.count > kMaxDepth || depth > kMaxDepth) raise(kDictTooDeep);
    walk.node(lv.p, lv.begin, lv.end, nodeChecked(page, depth, lv.p, lv.begin, lv.end, cw));
    IndexEntry best, e;
    bool found = false;
    uint32_t next = walk.below();
    while (walk.next(e)) {
      // Words below the first key are sought in the first entry.
      if (found && compareKey(lv.p + e.keyAt, e.keyLength, word, asKeys) > 0) {
        next = e.code;
        break;
      }
      found = true, best = e;
    }
    if (!found) raise(kCodeNotInIndex);
    if (lv.count == 0) return decodeLeaf(lv.p, best.keyAt - 1, best.end, best.code, next);
    walk.lead(best, next, lv.count == 3);
    if (lv.count == 3) {
      if (best.rest + 2 > best.end) raise(kCodeNotInIndex);
      page = be16(lv.p + best.rest);
      lv = nodeAt(s_.fetchPage(file_, page, kReservedPage), 0);
    } else {
      page = UINT32_MAX;  // inside an entry: checked as it is walked
      lv = Level{lv.p, best.rest, best.end, lv.count - 1};
    }
  }
}

std::u16string_view Book::wordOf(Code c) {
  if (c.width == 1) {
    if (!oneByte_) oneByte_ = std::make_unique<std::array<std::optional<std::u16string>, 256>>();
    auto& cached = (*oneByte_)[c.value & 0xFF];
    if (cached) return *cached;
    if (c.value > h_.oneByteHigh) raise(kOneByteAbove);
    uint32_t at = uint32_t(h_.oneByteTable) + 2 * c.value;
    if (at + 2 > kPageSize) raise(kOneByteAbove);
    uint16_t e = be16(hp_.data() + at);
    if ((e >> 8) < h_.t1) raise(kOneByteNotMulti);
    const std::u16string_view w = wordOf(Code{e, 2});
    // Cached while it fits in the 4096-byte cache page.
    if (4093 - 2 * int(w.size()) >= int(oneByteUsed_)) {
      oneByteUsed_ += 2 + 2 * uint32_t(w.size());
      cached = w;
      return *cached;
    }
    scratchWord_ = w;
    return scratchWord_;
  }
  if (c.width == 2 && format_ == 2 && c.value > uint32_t(h_.c2) + uint32_t(h_.t1) * 256 - 1) raise(kCodeNotInIndex);
  if (c.value < 0x10000)
    if (const auto& chunk = words_->byCode[c.value >> 8])
      if (const Leaf* leaf = (*chunk)[c.value & 0xFF]) return leaf->word(c.value - leaf->firstCode);
  const Leaf& leaf = leafForCode(c.value);
  return leaf.word(c.value - leaf.firstCode);
}

uint32_t Book::expandCode(const Code& c) {
  if (c.width != 1) return c.value;
  if (c.value > h_.oneByteHigh) raise(kOneByteAbove);
  uint32_t at = uint32_t(h_.oneByteTable) + 2 * c.value;
  if (at + 2 > kPageSize) raise(kOneByteAbove);
  return be16(hp_.data() + at);
}

bool Book::isBaseWord(uint32_t code) {
  const Leaf& leaf = leafForCode(code);
  return leaf.isBase[code - leaf.firstCode];
}

std::optional<Group> Book::groupOf(const std::u16string& word) {
  std::u16string lw = word;
  s_.table().lowerCounted(lw);
  const bool three = inThreeByteDict(lw);
  const Leaf* leaf;
  try {
    leaf = &leafForKey(lw, three);
  } catch (const EngineError& e) {
    if (e.code == kCodeNotInIndex) return std::nullopt;
    throw;
  }
  for (size_t i = 0; i < leaf->size(); ++i) {
    if (!leaf->isBase[i] || leaf->word(i) != lw) continue;
    Group g;
    g.first = leaf->firstCode + uint32_t(i);
    size_t j = i;
    do {
      if (!g.exact && leaf->word(j) == word) g.exact = leaf->firstCode + uint32_t(j);
      ++j;
    } while (j < leaf->size() && !leaf->isBase[j]);
    g.count = uint32_t(j - i);
    return g;
  }
  return std::nullopt;
}

namespace {
std::u16string hostWord(CodeTable& t, std::string_view host) {
  std::u16string w;
  size_t skip = 0;
  if (!host.empty() && uint8_t(host[0]) < 4) skip = 1;
  t.toUnicode(host.substr(skip), w);
  if (skip) w.insert(w.begin(), char16_t(uint8_t(host[0])));
  return w;
}
}  // namespace

uint32_t Book::singleWordCode(std::string_view host) {
  auto g = groupOf(hostWord(s_.table(), host));
  return g ? g->first : 0;
}

// The codes of all groups whose words begin with the given word: from the
// first such group's first code to the last code of the last such group.
// Both ends are found by key: the prefix itself, and the prefix with its
// last key unit raised by one, below which every word with the prefix sorts.
std::optional<std::pair<uint32_t, uint32_t>> Book::codeRange(std::string_view host) {
  std::u16string prefix = hostWord(s_.table(), host);
  s_.table().lowerCounted(prefix);
  if (prefix.empty()) return std::nullopt;
  std::u16string kp;
  for (char16_t u : prefix) kp.push_back(bookCp_ == 1 ? u : char16_t(keyByte(bookCp_, u)));
  const uint16_t keyMax = bookCp_ == 1 ? 0xFFFF : 0xFF;
  const uint32_t lastCode = uint32_t(h_.c2) + uint32_t(h_.t1) * 256 - 1;
  auto keyOf = [&](std::u16string_view w) {
    std::u16string k;
    for (char16_t u : w) k.push_back(bookCp_ == 1 ? u : char16_t(keyByte(bookCp_, u)));
    return k;
  };
  // The code of the first base word whose key is not below `key`, or one
  // past the dictionary when there is none.
  auto firstNotBelow = [&](const std::u16string& key) -> uint32_t {
    const Leaf* leaf = &leafForKey(key, false, true);
    for (;;) {
      for (size_t i = 0; i < leaf->size(); ++i)
        if (leaf->isBase[i] && keyOf(leaf->word(i)) >= key) return leaf->firstCode + uint32_t(i);
      uint32_t next = leaf->firstCode + uint32_t(leaf->size());
      if (next > lastCode) return lastCode + 1;
      leaf = &leafForCode(next);
    }
  };
  try {
    uint32_t first = firstNotBelow(kp);
    if (first > lastCode) return std::nullopt;
    std::u16string k = keyOf(wordOf(Code{first, 2}));
    if (k.compare(0, kp.size(), kp) != 0) return std::nullopt;
    std::u16string above = kp;
    while (!above.empty() && above.back() == keyMax) above.pop_back();
    if (above.empty()) return std::make_pair(first, lastCode);
    ++above.back();
    uint32_t end = firstNotBelow(above);
    return std::make_pair(first, end - 1);
  } catch (const EngineError& e) {
    if (e.code == kCodeNotInIndex || e.code == kCodeNotInLeaf) return std::nullopt;
    throw;
  }
}

std::u16string Book::keyUnits(std::u16string_view w) const {
  if (bookCp_ == 1) return std::u16string(w);
  std::u16string k;
  for (char16_t u : w) k.push_back(char16_t(keyByte(bookCp_, u)));
  return k;
}

namespace {
constexpr char16_t kAnyRun = 0xE800, kAnyOne = 0xE801;
}

// Units are compared one by one (as key bytes in one-byte books); after a
// failure the match resumes behind the most recent run wildcard, which
// takes one more unit of the word.
bool wildcardMatches(std::u16string_view word, const std::u16string& pattern, int codePage, bool& usedWildcard) {
  std::u16string w(word), p = pattern;
  if (codePage != 1) {
    for (auto& u : w) u = char16_t(keyByte(codePage, u));
    for (auto& u : p)
      if (u != kAnyRun && u != kAnyOne) u = char16_t(keyByte(codePage, u));
  }
  size_t wi = 0, pi = 0, starP = std::u16string::npos, starW = 0;
  bool wild = false;
  while (wi < w.size()) {
    if (pi < p.size() && p[pi] == kAnyRun) {
      starP = pi++, starW = wi, wild = true;
    } else if (pi < p.size() && (p[pi] == kAnyOne || p[pi] == w[wi])) {
      if (p[pi] == kAnyOne) wild = true;
      ++pi, ++wi;
    } else if (starP != std::u16string::npos) {
      pi = starP + 1, wi = ++starW;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == kAnyRun) ++pi, wild = true;
  if (pi != p.size()) return false;
  usedWildcard = usedWildcard || wild;
  return true;
}

bool Book::matches(std::u16string_view word, const std::u16string& pattern, bool& usedWildcard) {
  return wildcardMatches(word, pattern, bookCp_, usedWildcard);
}

// The dictionary in key order: the two-byte codes, then in format 3 the
// three-byte ones from (T3, 0, 0).
uint32_t Book::lastWordCode() const {
  const uint32_t lastTwo = uint32_t(h_.c2) + uint32_t(h_.t1) * 256 - 1;
  return threeByteDict(0x10000) ? (uint32_t(h_.t3) << 16) + h_.threeByteWords - 1 : lastTwo;
}

uint32_t Book::wordCodeFrom(uint32_t code) const {
  const uint32_t lastTwo = uint32_t(h_.c2) + uint32_t(h_.t1) * 256 - 1;
  return code == lastTwo + 1 && threeByteDict(0x10000) ? uint32_t(h_.t3) << 16 : code;
}

bool Book::inThreeByteDict(const std::u16string& lowered) const {
  return threeByteDict(0x10000) && !boundaryKey_.empty() && lowered >= boundaryKey_;
}

std::optional<Group> Book::matchNext(PatternWalk& walk, const std::u16string* pattern, bool exactCase) {
  const uint32_t lastCode = lastWordCode();
  if (pattern) {
    walk = PatternWalk{};
    walk.pattern = *pattern;
    for (char16_t u : *pattern) walk.lowered.push_back(u == kAnyRun || u == kAnyOne ? u : s_.table().lowerMap(u));
    for (char16_t u : walk.lowered) {
      if (u == kAnyRun || u == kAnyOne) break;
      walk.literal.push_back(u);
    }
  }
  if (walk.done) return std::nullopt;
  // Every code up to the dictionary's last leads to a word: a look-up that
  // finds none meets a damaged index, and says so rather than ending the
  // walk early (which answered with fewer groups and no error).
  {
    if (!walk.started) {
      walk.started = true;
      walk.next = uint32_t(h_.t1) * 256;
      if (!walk.literal.empty()) {
        const Leaf& leaf = leafForKey(walk.literal, inThreeByteDict(walk.literal));
        const std::u16string key = keyUnits(walk.literal);
        walk.next = leaf.firstCode + uint32_t(leaf.size());
        for (size_t i = 0; i < leaf.size(); ++i)
          if (leaf.isBase[i] && keyUnits(leaf.word(i)) >= key) {
            walk.next = leaf.firstCode + uint32_t(i);
            break;
          }
      }
    }
    const std::u16string literalKey = keyUnits(walk.literal);
    for (uint32_t code = wordCodeFrom(walk.next); code <= lastCode;) {
      const Leaf& leaf = leafForCode(code);
      size_t i = code - leaf.firstCode;
      size_t end = i + 1;
      while (end < leaf.size() && !leaf.isBase[end]) ++end;
      const uint32_t count = uint32_t(end - i);
      walk.next = code + count;
      const std::u16string_view base = leaf.word(i);
      if (!walk.literal.empty()) {
        std::u16string key = keyUnits(base);
        if (key.compare(0, literalKey.size(), literalKey) != 0 && key > literalKey) break;
      }
      if (matches(base, walk.lowered, walk.wildcard)) {
        Group g{code, code, count};
        if (exactCase) {
          g.exact = 0;
          bool unused = false;
          for (size_t k = i; k < end; ++k)
            if (matches(leaf.word(k), walk.pattern, unused)) {
              g.exact = leaf.firstCode + uint32_t(k);
              break;
            }
        }
        return g;
      }
      code = wordCodeFrom(walk.next);
    }
  }
  walk.done = true;
  return std::nullopt;
}

uint32_t Book::postings(uint32_t code, std::vector<uint8_t>& bits) {
  const uint32_t T = h_.records;
  bits.resize((T + 8) / 8);
  auto setBit = [&](uint32_t r) {
    if (r >= 1 && r <= T) bits[r / 8] |= uint8_t(0x80 >> (r % 8));
  };
  // The directory: in the header page or at the start of its own page.
  std::optional<PageRef> dirPage;
  const uint8_t* d;
  uint32_t at;
  if (h_.postingsPage) {
    dirPage.emplace(s_, file_, h_.postingsPage, kReservedPage);
    d = dirPage->data(), at = 0;
  } else {
    d = hp_.data(), at = h_.postingsOffset;
  }
  if (at + 4 > kPageSize) return 0;
  uint32_t count = be16(d + at);
  if (at + 4 + count * 5 > kPageSize) count = (kPageSize - at - 4) / 5;
  uint32_t page = 0, firstCode = 0;
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = d + at + 4 + 5 * i;
    uint32_t fc = be16(e + 2);
    if (fc <= code && (!found || fc >= firstCode)) found = true, page = be16(e), firstCode = fc;
  }
  dirPage.reset();
  if (!found || page == 0) return 0;
  const uint8_t* p = s_.fetchPage(file_, page, kReservedPage);
  uint32_t used = be16(p + 2);
  if (used > kPageSize) raise(kBadTextPage);
  std::vector<uint8_t> data(p, p + used);
  p = data.data();
  uint32_t running = firstCode;
  for (uint32_t i = 4; i < used;) {
    uint32_t len = prefixNumber(p, i, used, kBadTextPage);
    uint32_t end = i + len;
    if (end > used) raise(kBadTextPage);
    running += prefixNumber(p, i, end, kBadTextPage);
    if (running > code) return 0;
    if (running < code) { i = end; continue; }
    if (i >= end) return 0;
    uint8_t kind = p[i];
    // Records 1..T of a bit array: bit 0 and the bits after T are not records.
    auto countRecords = [&](const std::vector<uint8_t>& v) {
      uint32_t n = 0;
      for (uint8_t byte : v) n += uint32_t(std::popcount(byte));
      if (!v.empty()) n -= v[0] >> 7;
      const uint32_t tail = 7 - T % 8;  // bits of the last byte beyond T
      if (!v.empty() && tail) n -= uint32_t(std::popcount(uint8_t(v.back() & ((1u << tail) - 1))));
      return n;
    };
    if (kind == 0xFF) {
      ++i;
      for (uint32_t b = 0; i < end && b < bits.size(); ++i, ++b) bits[b] |= p[i];
      return countRecords(bits);
    }
    bool excluding = kind == 0xFE;
    if (excluding) ++i;
    uint32_t rec = excluding ? 1 : 0;
    uint32_t n = 0;
    std::vector<uint8_t> listed;
    if (excluding) listed.assign((T + 8) / 8, 0);
    uint32_t last = 0;  // a containing list's last record taken
    while (i < end) {
      uint32_t sum = 0;
      while (i < end && p[i] == 0xFD) sum += 3328, ++i;
      if (i >= end) break;
      sum += prefixNumber(p, i, end, kBadTextPage);
      rec += sum;
      if (rec > T) break;
      if (excluding) {
        listed[rec / 8] |= uint8_t(0x80 >> (rec % 8));
      } else if (rec >= 1 && rec != last) {  // ascending: a repeat follows its first
        setBit(rec), ++n, last = rec;
      }
    }
    if (excluding) {
      // Every record from 1 to T that the list leaves out, a byte at a time.
      listed[0] |= 0x80;  // record 0 is none
      const uint32_t tail = 7 - T % 8;
      if (tail) listed.back() |= uint8_t((1u << tail) - 1);
      for (size_t b = 0; b < listed.size(); ++b) {
        const uint8_t in = uint8_t(~listed[b]);
        bits[b] |= in;
        n += uint32_t(std::popcount(in));
      }
    }
    return n;
  }
  return 0;
}

}  // namespace vmkwam
