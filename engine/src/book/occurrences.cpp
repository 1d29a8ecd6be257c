// Occurrence lists, the directory of 12-byte records and the related-code
// list: the index structures of format-3 books (and, later, shelf indexes).
#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "book/book.h"
#include "session/bytes.h"
#include "session/errors.h"
#include "book/occurrence_reader.h"
#include "session/pageref.h"

namespace vmkwam {

namespace {
constexpr int kNoCodeList = 12200;
constexpr int kDirectoryBeyond = 12217;
constexpr int kDirectoryNoPage = 12221;
}  // namespace

// Entries of the chain of 16-bit-count lists whose first list lies in the
// header page at `offset`; each entry is `width` bytes. Calls f(entry bytes,
// ordinal) until it returns true.
template <class F>
void Book::walkChain(uint16_t offset, uint32_t width, F f) {
  if (uint32_t(offset) + 4 > kPageSize) raise(kNumberTable);
  // Each list is read where it lies: the header page, then each page of the
  // chain, held until the next one is fetched (f reads no pages).
  const uint8_t* list = hp_.data() + offset;
  size_t size = kPageSize - offset;
  std::optional<PageRef> page;
  uint32_t ordinal = 0;
  for (uint32_t hops = 0;; ++hops) {
    uint32_t count = be16(list);
    uint16_t next = be16(list + 2);
    if (4 + uint64_t(count) * width > size) raise(kNumberTable);
    for (uint32_t i = 0; i < count; ++i, ++ordinal)
      if (f(list + 4 + i * width, ordinal)) return;
    if (!next || hops > file_.pageCount) return;
    page.emplace(s_, file_, next, kTextPage);
    list = page->data(), size = kPageSize;
  }
}

const std::vector<uint32_t>& Book::codeList() {
  if (checks_->codeList) return *checks_->codeList;
  const uint16_t listAt = hdr16(boo::header::kOccurrenceList);
  if (listAt == 0) raise(kNoCodeList);
  // Read whole and checked once: its codes ascend, the chain ends, and each
  // code's entry page lies in the file. A list that breaks this is no code
  // list; it is not kept, so every look-up meets it alike.
  auto list = std::make_shared<std::vector<uint32_t>>();
  const uint16_t firstPage = hdr16(boo::header::kOccurrencePages);
  if (uint32_t(listAt) + 4 > kPageSize) raise(kNoCodeList);
  const uint8_t* at = hp_.data() + listAt;
  size_t size = kPageSize - listAt;
  std::optional<PageRef> page;
  for (uint32_t hops = 0;; ++hops) {
    const uint32_t count = be16(at);
    const uint16_t next = be16(at + 2);
    if (4 + uint64_t(count) * 3 > size) raise(kNoCodeList);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t c = be24(at + 4 + 3 * i);
      if (!list->empty() && c <= list->back()) raise(kNoCodeList);
      list->push_back(c);
    }
    if (!next) break;
    if (hops >= file_.pageCount) raise(kNoCodeList);
    page.emplace(s_, file_, next, kTextPage);
    at = page->data(), size = kPageSize;
  }
  if (!list->empty() && uint64_t(firstPage) + list->size() - 1 > file_.pageCount) raise(kNoCodeList);
  checks_->codeList = std::move(list);
  return *checks_->codeList;
}

void Book::checkEntryPage(size_t k, const uint8_t* p) {
  const std::vector<uint32_t>& list = *checks_->codeList;
  const uint32_t count = be16(p);
  // Its entries ascend from the list's code for it, below the next page's.
  if (count == 0 || count > (kPageSize - 4) / 8) raise(kNoCodeList);
  if (be24(p + 4) != list[k]) raise(kNoCodeList);
  for (uint32_t i = 1; i < count; ++i)
    if (be24(p + 4 + 8 * i) <= be24(p + 4 + 8 * (i - 1))) raise(kNoCodeList);
  if (k + 1 < list.size() && be24(p + 4 + 8 * (count - 1)) >= list[k + 1]) raise(kNoCodeList);
  std::vector<uint8_t>& bits = checks_->entryPagesChecked;
  if (bits.empty()) bits.assign(list.size() / 8 + 1, 0);
  bits[k / 8] |= uint8_t(1 << (k % 8));
}

std::optional<std::pair<uint32_t, uint32_t>> Book::occurrenceEntry(uint32_t code) {
  const std::vector<uint32_t>& list = codeList();
  // The entry page of the last code not above the sought one.
  const auto it = std::upper_bound(list.begin(), list.end(), code);
  if (it == list.begin()) return std::nullopt;
  const size_t k = size_t(it - list.begin()) - 1;
  const uint16_t firstPage = hdr16(boo::header::kOccurrencePages);
  auto checked = [&](size_t i, const PageRef& page) {
    if (!entryPageChecked(i)) checkEntryPage(i, page.data());
  };
  PageRef page(s_, file_, uint32_t(firstPage + k), kTextPage);
  checked(k, page);
  const uint8_t* p = page.data();
  const uint32_t count = be16(p);
  const uint8_t* e = findCodeEntry(p, count, code);
  if (!e) {
    // Past the page's last entry, the next page's first code holds as the
    // list gives it: the code has no entry.
    if (k + 1 < list.size() && code > be24(p + 4 + 8 * (count - 1)))
      checked(k + 1, PageRef(s_, file_, uint32_t(firstPage + k + 1), kTextPage));
    return std::nullopt;
  }
  return std::make_pair(uint32_t(be16(e + 4)), uint32_t(be16(e + 6)));
}

std::vector<uint32_t> Book::occurrences(uint32_t code, uint32_t* countOut) {
  std::vector<uint32_t> values;
  appendOccurrences(code, values, countOut);
  return values;
}

void Book::appendOccurrences(uint32_t code, std::vector<uint32_t>& out, uint32_t* countOut) {
  readOccurrences(
      code, countOut,
      [&](uint32_t total) {
        // Each value takes a bit of the file at least: a damaged total reserves no more.
        out.reserve(out.size() + size_t(std::min<uint64_t>(total, file_.size * 8)));
      },
      [&](uint32_t value, uint32_t) {
        out.push_back(value);
        return uint32_t(0);  // every value, each in its turn
      });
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
