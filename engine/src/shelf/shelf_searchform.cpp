#include "shelf/shelf_searchform.h"

#include <unistd.h>

#include <bit>

#include "session/bytes.h"
#include "session/codetable.h"
#include "session/infile_tables.h"
#include "book/book.h"
#include "search/query.h"
#include "shelf/shelf_index.h"

namespace vmkwam {

namespace {
constexpr uint32_t kPage = 4096;
constexpr int kMaxLevels = 5;
}  // namespace

IndexSearchForm::IndexSearchForm(int fd, uint32_t firstPage, int codePage) : fd_(fd), cp_(codePage), n_(firstPage) {
  m_ = 1;
  const uint8_t* h = page(1);
  m_ = be16(h + bki::kPages);
  books_ = be16(h + bki::kBooksPlusOne);
  if (books_ == 0) raise(kBadHeader);
  --books_;
  checkIndexOffsets(h, true);
  if (be16(h + bki::kOccurrencePages) == 0) raise(kBadHeader);
  checkBookRanges();
}

// A head read where the chain is not (zero bytes, another structure)
// holds another number of records than the header's book count: the
// books' classes would come from bytes that are not theirs.
void IndexSearchForm::checkBookRanges() {
  const uint8_t* p = page(1);
  uint32_t at = be16(p + bki::kBookRanges);
  uint64_t records = 0;
  for (uint32_t hops = 0;; ++hops) {
    if (at + 4 > kPage || hops > m_) raise(kNumberTable);
    const uint32_t count = be16(p + at), next = be16(p + at + 2);
    if (at + 4 + count * 12 > kPage) raise(kNumberTable);
    records += count;
    if (!next) break;
    p = page(next);
    at = 0;
  }
  // Record 0 is not a book's.
  if (records != uint64_t(books_) + 1) raise(kNumberTable);
}

const uint8_t* IndexSearchForm::page(uint32_t k) {
  if (k == 0 || k > m_) raise(kPageBeyond);
  auto it = pages_.find(k);
  if (it != pages_.end()) return it->second.data();
  std::vector<uint8_t> bytes(kPage);
  if (::pread(fd_, bytes.data(), kPage, off_t(uint64_t(n_ + k - 1) * kPage)) != off_t(kPage)) raise(kShortRead);
  return pages_.emplace(k, std::move(bytes)).first->second.data();
}

const uint8_t* IndexSearchForm::pageRead(uint32_t k) {
  // Before the slots: an unused one holds page 0 and no bytes.
  if (k == 0 || k > m_) raise(kPageBeyond);
  if (auto it = pages_.find(k); it != pages_.end()) return it->second.data();
  Scratch* oldest = &scratch_[0];
  for (Scratch& at : scratch_) {
    if (at.page == k) return at.bytes.data();
    if (at.read < oldest->read) oldest = &at;
  }
  oldest->page = 0;
  oldest->bytes.resize(kPage);
  if (::pread(fd_, oldest->bytes.data(), kPage, off_t(uint64_t(n_ + k - 1) * kPage)) != off_t(kPage)) raise(kShortRead);
  oldest->page = k, oldest->read = ++reads_;
  return oldest->bytes.data();
}

char16_t IndexSearchForm::unitAt(const uint8_t* p) const { return cp_ == 1 ? char16_t(be16(p)) : char16_t(kTableA[*p]); }

// Keys compare by UTF-16 unit (code page 1) or by key byte.
int IndexSearchForm::compare(const uint8_t* key, uint32_t w, const std::u16string& word) const {
  const uint32_t cw = cp_ == 1 ? 2 : 1;
  for (uint32_t j = 0; j < w; ++j) {
    if (j >= word.size()) return 1;
    uint32_t a = cp_ == 1 ? be16(key + cw * j) : keyByte(cp_, unitAt(key + j));
    uint32_t b = cp_ == 1 ? word[j] : keyByte(cp_, word[j]);
    if (a != b) return a < b ? -1 : 1;
  }
  return w < word.size() ? -1 : 0;
}

std::u16string IndexSearchForm::keyOf(const std::u16string& word) const {
  if (cp_ == 1) return word;
  std::u16string k;
  for (char16_t u : word) k.push_back(char16_t(keyByte(cp_, u)));
  return k;
}

template <class NotAbove, class PageOf>
std::optional<IndexSearchForm::LeafSpot> IndexSearchForm::descend(NotAbove notAbove, PageOf pageOf) {
  const uint32_t cw = cp_ == 1 ? 2 : 1;
  uint32_t pageNo = 1;
  const uint8_t* p = page(1);
  uint32_t at = be16(p + bki::kSearchRoot);
  for (int depth = 0;; ++depth) {
    if (depth > kMaxLevels || at + 4 > kPage) raise(kDictTooDeep);
    const uint32_t level = p[at], end = at + be16(p + at + 2);
    if (level > kMaxLevels || end > kPage || end < at + 4) raise(kCodeNotInIndex);
    uint32_t bestKey = 0, bestEnd = 0, bestCode = 0;
    bool found = false;
    for (uint32_t i = at + 4; i < end;) {
      uint32_t len = prefixNumber(p, i, end, kCodeNotInIndex);
      uint32_t body = i, bodyEnd = i + len;
      if (bodyEnd > end || len < 4) raise(kCodeNotInIndex);
      uint32_t w = p[body + 3];
      if (body + 4 + w * cw > bodyEnd) raise(kCodeNotInIndex);
      if (found && !notAbove(be24(p + body), p + body + 4, w)) break;
      found = true, bestKey = body + 3, bestEnd = bodyEnd, bestCode = be24(p + body);
      i = bodyEnd;
    }
    // A node of no entry holds no word: an empty dictionary, unless the
    // code list names codes, whose words it would have lost.
    if (!found) {
      if (!listedCodes().empty()) raise(kCodeNotInIndex);
      return std::nullopt;
    }
    uint32_t rest = bestKey + 1 + p[bestKey] * cw;
    if (level == 3) {
      if (rest + 2 > bestEnd) raise(kCodeNotInIndex);
      pageNo = be16(p + rest);
      p = pageOf(pageNo);
      at = 0;
      continue;
    }
    if (level != 0) raise(kCodeNotInIndex);
    return LeafSpot{pageNo, p, bestKey, bestEnd, bestCode};
  }
}

template <class NotAbove>
const IndexSearchForm::Leaf* IndexSearchForm::leafWhere(NotAbove notAbove) {
  const auto at = descend(notAbove, [this](uint32_t k) { return page(k); });
  return at ? &decodeLeaf(*at) : nullptr;
}

// The run: the first word, then kind-1 items (keep n units, add new ones).
template <class F>
void IndexSearchForm::forEachWord(const LeafSpot& at, F f) {
  const uint32_t cw = cp_ == 1 ? 2 : 1;
  const uint8_t* p = at.p;
  const uint32_t key = at.key, end = at.end;
  std::u16string cur;
  for (uint32_t j = 0; j < p[key]; ++j) cur.push_back(unitAt(p + key + 1 + j * cw));
  for (uint32_t i = key + 1 + p[key] * cw, n = 0;; ++n) {
    if (!f(cur, n) || i >= end) return;
    uint8_t v = p[i++];
    if ((v >> 6) != 1 || (v & 0x3F) > cur.size() || i >= end) raise(kBadLeafWord);
    cur.resize(v & 0x3F);
    uint32_t added = p[i++] & 0x3F;
    if (i + added * cw > end) raise(kBadLeafWord);
    for (uint32_t j = 0; j < added; ++j, i += cw) cur.push_back(unitAt(p + i));
  }
}

const IndexSearchForm::Leaf& IndexSearchForm::decodeLeaf(const LeafSpot& at) {
  const uint64_t id = uint64_t(at.pageNo) << 16 | at.key;
  if (auto it = leaves_.find(id); it != leaves_.end()) return it->second;
  Leaf leaf;
  leaf.firstCode = at.code;
  forEachWord(at, [&](const std::u16string& word, uint32_t) {
    leaf.words.push_back(word);
    return true;
  });
  return leaves_.emplace(id, std::move(leaf)).first->second;
}

std::optional<uint32_t> IndexSearchForm::codeOf(const std::u16string& word) {
  const Leaf* leaf = leafWhere([&](uint32_t, const uint8_t* key, uint32_t w) { return compare(key, w, word) <= 0; });
  if (!leaf) return std::nullopt;
  for (size_t i = 0; i < leaf->words.size(); ++i)
    if (leaf->words[i] == word) return leaf->firstCode + uint32_t(i);
  return std::nullopt;
}

std::vector<uint32_t> IndexSearchForm::matchPattern(const std::u16string& pattern) {
  std::u16string literal;
  for (char16_t u : pattern) {
    if (u == kAnyRunMark || u == kAnyOneMark) break;
    literal.push_back(u);
  }
  const std::u16string literalKey = keyOf(literal);
  std::vector<uint32_t> codes;
  const Leaf* leaf = leafWhere([&](uint32_t, const uint8_t* key, uint32_t w) {
    return !literal.empty() && compare(key, w, literal) <= 0;
  });
  size_t i = 0;
  if (leaf && !literal.empty())
    while (i < leaf->words.size() && keyOf(leaf->words[i]) < literalKey) ++i;
  while (leaf) {
    for (; i < leaf->words.size(); ++i) {
      const std::u16string& word = leaf->words[i];
      if (!literal.empty()) {
        const std::u16string key = keyOf(word);
        if (key.compare(0, literalKey.size(), literalKey) != 0 && key > literalKey) return codes;
      }
      bool wild = false;
      if (wildcardMatches(word, pattern, cp_, wild)) codes.push_back(leaf->firstCode + uint32_t(i));
    }
    // The next run starts at the code after this one's last word.
    const uint32_t next = leaf->firstCode + uint32_t(leaf->words.size());
    leaf = leafWhere([&](uint32_t code, const uint8_t*, uint32_t) { return code <= next; });
    if (!leaf || leaf->firstCode != next) break;
    i = 0;
  }
  return codes;
}

const std::vector<uint32_t>& IndexSearchForm::listedCodes() {
  if (listedCodes_) return *listedCodes_;
  std::vector<uint32_t> codes;
  const uint8_t* p = page(1);
  uint32_t at = be16(p + bki::kOccurrences);
  for (uint32_t hops = 0;; ++hops) {
    if (at + 4 > kPage || hops > m_) raise(kNumberTable);
    const uint32_t count = be16(p + at), next = be16(p + at + 2);
    if (at + 4 + count * 3 > kPage) raise(kNumberTable);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t code = be24(p + at + 4 + 3 * i);
      // Each entry page holds the codes from its own up to the next one's.
      if (!codes.empty() && code <= codes.back()) raise(kNoCodeList);
      codes.push_back(code);
    }
    if (!next) break;
    p = page(next);
    at = 0;
  }
  listedCodes_ = std::move(codes);
  return *listedCodes_;
}

const std::vector<uint32_t>& IndexSearchForm::firstCodes() {
  if (firstCodesChecked_) return *listedCodes_;
  const std::vector<uint32_t>& codes = listedCodes();
  // A head of zero bytes (one read in the header's fields, say) names no
  // list: no code could be told to have no occurrences.
  if (codes.empty()) raise(kNoCodeList);
  // Nor could the codes of the words before the list's first code.
  const auto first = descend([](uint32_t, const uint8_t*, uint32_t) { return false; },
                             [this](uint32_t k) { return pageRead(k); });
  if (first && codes.front() > first->code) raise(kNoCodeList);
  firstCodesChecked_ = true;
  return codes;
}

std::optional<size_t> IndexSearchForm::ordinalOf(uint32_t code) {
  // The last first code not above the code.
  const std::vector<uint32_t>& codes = firstCodes();
  size_t after = 0;
  while (after < codes.size() && codes[after] <= code) ++after;
  if (after == 0) return std::nullopt;
  return after - 1;
}

void IndexSearchForm::checkEntryPage(const uint8_t* p, size_t ordinal) {
  if (ordinal < entryPagesChecked_.size() && entryPagesChecked_[ordinal]) return;
  const std::vector<uint32_t>& codes = firstCodes();
  const uint32_t count = be16(p);
  if (4 + count * 8 > kPage) raise(kNumberTable);
  // The entry page starts with the code the list gives it, whose data
  // lies on a page of the index: a base page that names another page (the
  // code list's own, say) does not. Its entries ascend, below the next
  // page's first code: a count raised over zero bytes, or a code changed
  // out of its place, would leave codes without the entry they have.
  // Damage to the list, as a book's.
  if (count == 0 || be24(p + 4) != codes[ordinal] || be16(p + 8) == 0 || be16(p + 8) > m_) raise(kNoCodeList);
  for (uint32_t i = 1; i < count; ++i)
    if (be24(p + 4 + 8 * i) <= be24(p + 4 + 8 * (i - 1))) raise(kNoCodeList);
  if (ordinal + 1 < codes.size() && be24(p + 4 + 8 * (count - 1)) >= codes[ordinal + 1]) raise(kNoCodeList);
  if (entryPagesChecked_.size() <= ordinal) entryPagesChecked_.resize(ordinal + 1);
  entryPagesChecked_[ordinal] = true;
}

template <class PageOf>
std::optional<std::pair<uint32_t, uint32_t>> IndexSearchForm::entryOn(size_t ordinal, uint32_t code, PageOf pageOf) {
  const uint32_t base = be16(page(1) + bki::kOccurrencePages);
  const uint8_t* p = pageOf(base + uint32_t(ordinal));
  checkEntryPage(p, ordinal);
  // Read again, maybe from a page read again: bounded again.
  const uint32_t count = be16(p);
  if (4 + count * 8 > kPage) raise(kNumberTable);
  // On a sound list a code without an entry has no occurrences.
  const uint8_t* e = findCodeEntry(p, count, code);
  if (!e) {
    // Past the page's last entry, the next page begins with the code the
    // list gives it: a list code raised past that page's entries would
    // leave their codes sought here.
    if (count && ordinal + 1 < firstCodes().size() && code > be24(p + 4 + 8 * (count - 1)))
      checkEntryPage(pageOf(base + uint32_t(ordinal) + 1), ordinal + 1);
    return std::nullopt;
  }
  // The data of the entry found lies on a page of the index, as the first
  // entry's.
  if (be16(e + 4) == 0 || be16(e + 4) > m_) raise(kNoCodeList);
  if (be16(e + 6) >= kPage) raise(kRecordBeyondPage);
  return std::make_pair(uint32_t(be16(e + 4)), uint32_t(be16(e + 6)));
}

std::optional<std::pair<uint32_t, uint32_t>> IndexSearchForm::entryOf(uint32_t code) {
  const std::optional<size_t> ordinal = ordinalOf(code);
  if (!ordinal) return std::nullopt;
  return entryOn(*ordinal, code, [this](uint32_t k) { return page(k); });
}

namespace {
// Occurrence numbers: one byte below 0x80, two (14 bits) below 0xC0, else
// three (22 bits); `byte()` gives the next byte.
template <class Byte>
uint32_t occurrenceNumber(uint8_t first, Byte& byte) {
  if (first < 0x80) return first;
  if (first < 0xC0) return uint32_t(first & 0x3F) << 8 | byte();
  uint32_t v = uint32_t(first & 0x3F) << 16;
  v |= uint32_t(byte()) << 8;
  return v | byte();
}

// One book's `count` values, each to `f`: items of a number (the value
// grows by it + 1), or 0xE0 + k - 1 and k bytes of bits, a bit for each
// next value, set where it occurs.
template <class Byte, class F>
void occurrenceValues(uint32_t count, Byte& byte, F f) {
  uint32_t value = 0, given = 0;
  while (given < count) {
    uint8_t b = byte();
    if (b < 0xE0) {
      value += occurrenceNumber(b, byte) + 1;
      f(value), ++given;
      continue;
    }
    for (uint32_t k = 0, n = uint32_t(b - 0xE0) + 1; k < n; ++k) {
      uint8_t bits = byte();
      for (int bit = 0; bit < 8; ++bit) {
        ++value;
        if (bits & (0x80 >> bit) && given < count) f(value), ++given;
      }
    }
  }
}
}  // namespace

std::map<uint32_t, std::vector<uint32_t>> IndexSearchForm::occurrences(uint32_t code) {
  std::map<uint32_t, std::vector<uint32_t>> out;
  auto at = entryOf(code);
  if (!at) return out;
  uint32_t pg = at->first, off = at->second;
  const uint8_t* data = page(pg);  // data may run on into the next pages
  auto byte = [&]() {
    if (off == kPage) data = page(++pg), off = 0;
    return data[off++];
  };
  std::vector<uint8_t> presence(books_ / 8 + 1);
  for (auto& b : presence) b = byte();
  std::vector<std::pair<uint32_t, uint32_t>> counts;
  for (uint32_t k = 0; k < books_; ++k)
    if (presence[k / 8] & (0x80 >> (k % 8))) counts.emplace_back(k + 1, occurrenceNumber(byte(), byte));
  for (const auto& [book, count] : counts) {
    std::vector<uint32_t>& values = out[book];
    occurrenceValues(count, byte, [&](uint32_t v) { values.push_back(v); });
  }
  return out;
}

bool IndexSearchForm::holds(const std::u16string& word, uint32_t book, uint32_t position) {
  auto pageOf = [this](uint32_t k) { return pageRead(k); };
  const auto spot = descend([&](uint32_t, const uint8_t* key, uint32_t w) { return compare(key, w, word) <= 0; }, pageOf);
  if (!spot) return false;
  std::optional<uint32_t> code;
  forEachWord(*spot, [&](const std::u16string& w, uint32_t i) {
    if (w == word) code = spot->code + i;
    return !code;
  });
  if (!code) return false;
  const std::optional<size_t> ordinal = ordinalOf(*code);
  if (!ordinal) return false;
  const auto at = entryOn(*ordinal, *code, pageOf);
  if (!at || book == 0 || book > books_) return false;
  // The data, read a page at a time.
  uint32_t pg = at->first, off = at->second;
  const uint8_t* data = pageOf(pg);
  auto byte = [&]() {
    if (off == kPage) data = pageOf(++pg), off = 0;
    return data[off++];
  };
  // The presence bits: the books present before this one, and all of them.
  uint32_t before = 0, present = 0;
  bool held = false;
  for (uint32_t i = 0, bytes = books_ / 8 + 1; i < bytes; ++i) {
    const uint8_t bits = byte();
    if (i == (book - 1) / 8) {
      const uint32_t bit = (book - 1) % 8;
      held = bits & (0x80 >> bit);
      before = present + uint32_t(std::popcount(uint8_t(bits & ~(0xFF >> bit))));
    }
    present += uint32_t(std::popcount(bits));
  }
  if (!held) return false;
  counts_.clear();
  for (uint32_t i = 0; i < present; ++i) counts_.push_back(occurrenceNumber(byte(), byte));
  for (uint32_t i = 0; i < before; ++i) occurrenceValues(counts_[i], byte, [](uint32_t) {});
  bool there = false;
  occurrenceValues(counts_[before], byte, [&](uint32_t v) { there = there || v == position; });
  return there;
}

std::array<uint32_t, 4> IndexSearchForm::limits(uint32_t book) {
  const uint8_t* p = page(1);
  uint32_t at = be16(p + bki::kBookRanges), b = book;
  for (uint32_t hops = 0;; ++hops) {
    if (at + 4 > kPage || hops > m_) raise(kNumberTable);
    uint32_t count = be16(p + at), next = be16(p + at + 2);
    if (b < count) {
      if (at + 4 + (b + 1) * 12 > kPage) raise(kNumberTable);
      const uint8_t* r = p + at + 4 + b * 12;
      return {be16(r), be16(r + 2), be32(r + 4), be32(r + 8)};
    }
    if (!next) raise(kBookRangeBeyond);
    b -= count;
    p = page(next);
    at = 0;
  }
}

}  // namespace vmkwam
