#include "shelf/shelf_searchform.h"

#include <unistd.h>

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
}

const uint8_t* IndexSearchForm::page(uint32_t k) {
  if (k == 0 || k > m_) raise(kPageBeyond);
  auto it = pages_.find(k);
  if (it != pages_.end()) return it->second.data();
  std::vector<uint8_t> bytes(kPage);
  if (::pread(fd_, bytes.data(), kPage, off_t(uint64_t(n_ + k - 1) * kPage)) != off_t(kPage)) raise(kShortRead);
  return pages_.emplace(k, std::move(bytes)).first->second.data();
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

template <class NotAbove>
const IndexSearchForm::Leaf* IndexSearchForm::leafWhere(NotAbove notAbove) {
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
    if (!found) return nullptr;
    uint32_t rest = bestKey + 1 + p[bestKey] * cw;
    if (level == 3) {
      if (rest + 2 > bestEnd) raise(kCodeNotInIndex);
      pageNo = be16(p + rest);
      p = page(pageNo);
      at = 0;
      continue;
    }
    if (level != 0) raise(kCodeNotInIndex);
    return &decodeLeaf(pageNo, p, bestKey, bestEnd, bestCode);
  }
}

// The run: the first word, then kind-1 items (keep n units, add new ones).
const IndexSearchForm::Leaf& IndexSearchForm::decodeLeaf(uint32_t pageNo, const uint8_t* p, uint32_t key,
                                                         uint32_t end, uint32_t code) {
  const uint64_t id = uint64_t(pageNo) << 16 | key;
  if (auto it = leaves_.find(id); it != leaves_.end()) return it->second;
  const uint32_t cw = cp_ == 1 ? 2 : 1;
  Leaf leaf;
  leaf.firstCode = code;
  std::u16string cur;
  for (uint32_t j = 0; j < p[key]; ++j) cur.push_back(unitAt(p + key + 1 + j * cw));
  for (uint32_t i = key + 1 + p[key] * cw;;) {
    leaf.words.push_back(cur);
    if (i >= end) break;
    uint8_t v = p[i++];
    if ((v >> 6) != 1 || (v & 0x3F) > cur.size() || i >= end) raise(kBadLeafWord);
    cur.resize(v & 0x3F);
    uint32_t added = p[i++] & 0x3F;
    if (i + added * cw > end) raise(kBadLeafWord);
    for (uint32_t j = 0; j < added; ++j, i += cw) cur.push_back(unitAt(p + i));
  }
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

std::optional<std::pair<uint32_t, uint32_t>> IndexSearchForm::entryOf(uint32_t code) {
  // The code list: the ordinal of the last first-code not above the code.
  const uint8_t* p = page(1);
  uint32_t at = be16(p + bki::kOccurrences);
  std::optional<uint32_t> ordinal;
  uint32_t n = 0;
  for (uint32_t hops = 0;; ++hops) {
    if (at + 4 > kPage || hops > m_) raise(kNumberTable);
    uint32_t count = be16(p + at), next = be16(p + at + 2);
    if (at + 4 + count * 3 > kPage) raise(kNumberTable);
    bool beyond = false;
    for (uint32_t i = 0; i < count && !beyond; ++i, ++n) {
      if (be24(p + at + 4 + 3 * i) > code) beyond = true;
      else ordinal = n;
    }
    if (beyond || !next) break;
    p = page(next);
    at = 0;
  }
  if (!ordinal) return std::nullopt;
  p = page(be16(page(1) + bki::kOccurrencePages) + *ordinal);
  uint32_t count = be16(p);
  if (4 + count * 8 > kPage) raise(kNumberTable);
  const uint8_t* e = findCodeEntry(p, count, code);
  if (!e) return std::nullopt;
  if (be16(e + 6) >= kPage) raise(kRecordBeyondPage);
  return std::make_pair(uint32_t(be16(e + 4)), uint32_t(be16(e + 6)));
}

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
  auto number = [&](uint8_t first) -> uint32_t {
    if (first < 0x80) return first;
    if (first < 0xC0) return uint32_t(first & 0x3F) << 8 | byte();
    uint32_t v = uint32_t(first & 0x3F) << 16;
    v |= uint32_t(byte()) << 8;
    return v | byte();
  };
  std::vector<uint8_t> presence(books_ / 8 + 1);
  for (auto& b : presence) b = byte();
  std::vector<std::pair<uint32_t, uint32_t>> counts;
  for (uint32_t k = 0; k < books_; ++k)
    if (presence[k / 8] & (0x80 >> (k % 8))) counts.emplace_back(k + 1, number(byte()));
  for (const auto& [book, count] : counts) {
    std::vector<uint32_t>& values = out[book];
    uint32_t value = 0;
    while (values.size() < count) {
      uint8_t b = byte();
      if (b < 0xE0) {
        value += number(b) + 1;
        values.push_back(value);
        continue;
      }
      for (uint32_t k = 0, n = uint32_t(b - 0xE0) + 1; k < n; ++k) {
        uint8_t bits = byte();
        for (int bit = 0; bit < 8; ++bit) {
          ++value;
          if (bits & (0x80 >> bit) && values.size() < count) values.push_back(value);
        }
      }
    }
  }
  return out;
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
