// Occurrence lists, the directory of 12-byte records and the related-code
// list: the index structures of format-3 books (and, later, shelf indexes).
#include <algorithm>
#include <bit>
#include <cstring>

#include "book.h"
#include "bytes.h"
#include "errors.h"
#include "pageref.h"

namespace vmkwam {

namespace {
constexpr int kNoCodeList = 12200;
constexpr int kDirectoryBeyond = 12217;
constexpr int kDirectoryNoPage = 12221;
}  // namespace

// Reads bytes from a position on, running over page ends into the next page.
class Book::ByteCursor {
 public:
  ByteCursor(Book& b, uint32_t page, uint32_t offset) : b_(b), page_(page), off_(offset) {
    if (off_ >= kPageSize) raise(kRecordBeyondPage);
  }
  uint8_t byte() {
    if (off_ == kPageSize) ++page_, off_ = 0;
    // The page stays reserved while it is read: fetched once, not per byte.
    if (page_ != fetched_ || !data_) data_ = b_.s_.fetchPage(b_.file_, page_, kReservedPage), fetched_ = page_;
    return data_[off_++];
  }
  // The bytes left on the current page from the cursor on (the next page's
  // when this one is used up); `advance` moves past those taken.
  size_t contiguous(const uint8_t*& p) {
    if (off_ == kPageSize) ++page_, off_ = 0;
    if (page_ != fetched_ || !data_) data_ = b_.s_.fetchPage(b_.file_, page_, kReservedPage), fetched_ = page_;
    p = data_ + off_;
    return kPageSize - off_;
  }
  void advance(size_t n) { off_ += uint32_t(n); }
  // 1 byte below 0x80 (7 bits), 2 bytes from 0x80 (14 bits), 3 bytes from 0xC0 (22 bits).
  uint32_t number(uint8_t first) {
    if (first < 0x80) return first;
    if (first < 0xC0) return uint32_t(first & 0x3F) << 8 | byte();
    uint32_t v = uint32_t(first & 0x3F) << 16;
    v |= uint32_t(byte()) << 8;
    return v | byte();
  }

 private:
  Book& b_;
  uint32_t page_, off_;
  uint32_t fetched_ = 0;
  const uint8_t* data_ = nullptr;
};

// Entries of the chain of 16-bit-count lists whose first list lies in the
// header page at `offset`; each entry is `width` bytes. Calls f(entry bytes,
// ordinal) until it returns true.
template <class F>
void Book::walkChain(uint16_t offset, uint32_t width, F f) {
  if (uint32_t(offset) + 4 > kPageSize) raise(kNumberTable);
  std::vector<uint8_t> list(hp_.begin() + offset, hp_.end());
  uint32_t ordinal = 0;
  for (uint32_t hops = 0;; ++hops) {
    uint32_t count = be16(list.data());
    uint16_t next = be16(list.data() + 2);
    if (4 + uint64_t(count) * width > list.size()) raise(kNumberTable);
    for (uint32_t i = 0; i < count; ++i, ++ordinal)
      if (f(list.data() + 4 + i * width, ordinal)) return;
    if (!next || hops > file_.pageCount) return;
    PageRef page(s_, file_, next, kTextPage);
    list.assign(page.data(), page.data() + kPageSize);
  }
}

std::optional<std::pair<uint32_t, uint32_t>> Book::occurrenceEntry(uint32_t code) {
  const uint16_t listAt = hdr16(boo::header::kOccurrenceList);
  if (listAt == 0) raise(kNoCodeList);
  std::optional<uint32_t> ordinal;
  walkChain(listAt, 3, [&](const uint8_t* e, uint32_t n) {
    if (be24(e) > code) return true;
    ordinal = n;
    return false;
  });
  if (!ordinal) return std::nullopt;
  PageRef page(s_, file_, hdr16(boo::header::kOccurrencePages) + *ordinal, kTextPage);
  const uint8_t* p = page.data();
  uint32_t count = std::min<uint32_t>(be16(p), (kPageSize - 4) / 8);
  const uint8_t* e = findCodeEntry(p, count, code);
  if (!e) return std::nullopt;
  return std::make_pair(uint32_t(be16(e + 4)), uint32_t(be16(e + 6)));
}

std::vector<uint32_t> Book::occurrences(uint32_t code, uint32_t* countOut) {
  std::vector<uint32_t> values;
  appendOccurrences(code, values, countOut);
  return values;
}

void Book::appendOccurrences(uint32_t code, std::vector<uint32_t>& out, uint32_t* countOut) {
  if (countOut) *countOut = 0;
  auto at = occurrenceEntry(code);
  if (!at) return;
  ByteCursor cur(*this, at->first, at->second);
  const uint32_t books = 1;  // a book's presence array has one bit
  std::vector<uint8_t> presence(books / 8 + 1);
  for (auto& b : presence) b = cur.byte();
  uint32_t total = 0;
  for (uint32_t k = 0; k < books; ++k)
    if (presence[k / 8] & (0x80 >> (k % 8))) total += cur.number(cur.byte());
  if (countOut) *countOut = total;
  // Each value takes a bit of the file at least: a damaged total reserves no more.
  const size_t base = out.size(), end = base + size_t(std::min<uint64_t>(total, file_.size * 8));
  out.reserve(end);
  uint32_t value = 0;
  size_t have = 0;
  // The longest entry: a run of 32 bytes of bits after its lead byte.
  constexpr size_t kLongestEntry = 33;
  while (have < total) {
    const uint8_t* p = nullptr;
    const size_t avail = cur.contiguous(p);
    if (avail > kLongestEntry) {
      // Whole entries on this page: read straight from it.
      const uint8_t* q = p;
      const uint8_t* const stop = p + avail - kLongestEntry;
      while (q < stop && have < total) {
        const uint8_t b = *q++;
        if (b < 0x80) {
          value += uint32_t(b) + 1;
        } else if (b < 0xC0) {
          value += (uint32_t(b & 0x3F) << 8 | q[0]) + 1, q += 1;
        } else if (b < 0xE0) {
          value += (uint32_t(b & 0x3F) << 16 | uint32_t(q[0]) << 8 | q[1]) + 1, q += 2;
        } else {
          for (uint32_t k = 0, n = uint32_t(b - 0xE0) + 1; k < n; ++k, value += 8) {
            for (uint32_t bits = *q++; bits && have < total;) {
              const int at = std::countl_zero(uint8_t(bits));  // bit 0x80 is the first value
              out.push_back(value + uint32_t(at) + 1), ++have;
              bits &= ~(0x80u >> at);
            }
          }
          continue;
        }
        out.push_back(value), ++have;
      }
      cur.advance(size_t(q - p));
      continue;
    }
    // Near the page's end an entry may run on into the next page.
    uint8_t b = cur.byte();
    if (b < 0xE0) {
      value += cur.number(b) + 1;
      out.push_back(value), ++have;
      continue;
    }
    for (uint32_t k = 0, n = uint32_t(b - 0xE0) + 1; k < n; ++k) {
      uint8_t bits = cur.byte();
      for (int bit = 0; bit < 8; ++bit) {
        ++value;
        if (bits & (0x80 >> bit) && have < total) out.push_back(value), ++have;
      }
    }
  }
}

uint32_t Book::occurrenceCount(uint32_t code) {
  auto at = occurrenceEntry(code);
  if (!at) return 0;
  ByteCursor cur(*this, at->first, at->second);
  uint8_t presence = cur.byte();
  return (presence & 0x80) ? cur.number(cur.byte()) : 0;
}

std::array<uint8_t, 12> Book::directoryRecord(uint32_t index) {
  std::array<uint8_t, 12> rec{};
  bool found = false;
  const uint16_t at = hdr16(boo::header::kDirectory);
  if (index == 0) raise(kDirectoryBeyond);
  walkChain(at, 12, [&](const uint8_t* e, uint32_t n) {
    if (n + 1 != index) return false;
    std::memcpy(rec.data(), e, 12);
    return found = true;
  });
  if (!found) raise(index == 1 ? kDirectoryNoPage : kDirectoryBeyond);
  return rec;
}

std::vector<uint32_t> Book::relatedCodes(uint32_t code, size_t n) {
  std::vector<uint32_t> out;
  const uint16_t first = hdr16(boo::header::kRelated);
  if (format_ != 3 || first == 0) return out;
  uint32_t page = first;
  for (uint32_t hops = 0; page && hops <= file_.pageCount && out.size() < n; ++hops) {
    PageRef ref(s_, file_, page, kTextPage);
    const uint8_t* p = ref.data();
    uint32_t count = std::min<uint32_t>(be16(p), (kPageSize - 4) / 6);
    uint32_t next = be16(p + 2);
    // Pages whose last code is below the sought one are passed over.
    if (count == 0 || be24(p + 4 + 6 * (count - 1)) < code) {
      page = next;
      continue;
    }
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (be24(p + 4 + 6 * mid) < code) lo = mid + 1;
      else hi = mid;
    }
    for (uint32_t i = lo; i < count && be24(p + 4 + 6 * i) == code && out.size() < n; ++i)
      out.push_back(be24(p + 4 + 6 * i + 3));
    if (lo < count && be24(p + 4 + 6 * (count - 1)) != code) break;
    page = next;
  }
  return out;
}

}  // namespace vmkwam
