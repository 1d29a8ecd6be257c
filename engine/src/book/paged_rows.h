// Tables of fixed-size rows on a chain of pages, each page's rows after a
// 4-byte head (row count, next page): the unit table and the topic and page
// number tables. Their rows are read where they lie in the book's mapping:
// a first search looks at a few rows, and a copy of a whole table would cost
// fresh heap pages. A table whose pages are not mapped, or not all full but
// the last, is copied into blocks of the same layout.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "session/bytes.h"
#include "session/fresh_pages.h"
#include "session/session.h"

namespace vmkwam {

template <uint32_t RowBytes>
class PagedRows {
 public:
  static constexpr uint32_t kHeadBytes = 4;
  static constexpr uint32_t kRowsPerPage = (kPageSize - kHeadBytes) / RowBytes;

  size_t size() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  [[gnu::always_inline]] const uint8_t* row(size_t i) const {
    return flat_ ? flat_.get() + RowBytes * i : pages_[i / kRowsPerPage] + RowBytes * (i % kRowsPerPage);
  }
  // The rows from row i on that follow it in memory, it included: up to its
  // page's end (a flat copy's rows in pieces of the same size).
  [[gnu::always_inline]] size_t onPageFrom(size_t i) const {
    return std::min(rows_ - i, size_t(kRowsPerPage) - i % kRowsPerPage);
  }
  // A copy whose rows follow one another: what later opens of a kept book
  // read, as their searches look up rows far more often than a first one.
  PagedRows flattened() const {
    PagedRows out;
    out.flat_ = std::make_unique_for_overwrite<uint8_t[]>(rows_ * RowBytes + 1);
    size_t i = 0;
    forEachRow([&](const uint8_t* r) { std::memcpy(out.flat_.get() + RowBytes * i++, r, RowBytes); });
    out.rows_ = rows_;
    return out;
  }
  // Whether rows are read from `mapping`.
  bool readsFrom(const FileMapping* mapping) const { return mapping && mapping_.get() == mapping; }
  // f(row) for every row in order, a page at a time.
  template <class F>
  void forEachRow(F f) const {
    if (flat_) {
      for (size_t i = 0; i < rows_; ++i) f(flat_.get() + RowBytes * i);
      return;
    }
    for (size_t k = 0, left = rows_; left; ++k) {
      const size_t n = left < kRowsPerPage ? left : kRowsPerPage;
      for (size_t j = 0; j < n; ++j) f(pages_[k] + RowBytes * j);
      left -= n;
    }
  }

  // f(first row, rows) for every run of consecutive rows, in order.
  template <class F>
  void forEachRun(F f) const {
    if (flat_) {
      if (rows_) f(flat_.get(), rows_);
      return;
    }
    for (size_t k = 0, left = rows_; left; ++k) {
      const size_t n = left < kRowsPerPage ? left : kRowsPerPage;
      f(pages_[k], n);
      left -= n;
    }
  }

  // Room for the pages of a table of about `rows` rows, taken at once.
  void expectRows(size_t rows) { pages_.reserve(rows / kRowsPerPage + 1); }

  // Adds the `count` rows at `rows` (at most kRowsPerPage); `mapping` holds
  // them for as long as the table lives (none: they are copied).
  void addRows(const uint8_t* rows, uint32_t count, const std::shared_ptr<const FileMapping>& mapping) {
    if (count == 0) return;
    // In place only while every page before is full: a row's page is then
    // its number divided by the rows of a page.
    if (copies_.empty() && mapping && (!mapping_ || mapping_ == mapping) && rows_ == pages_.size() * kRowsPerPage) {
      if (!mapping_) mapping_ = mapping;
      pages_.push_back(rows);
      rows_ += count;
      return;
    }
    if (copies_.empty()) startCopy();
    for (uint32_t i = 0; i < count; ++i) copyRow(rows + RowBytes * i);
  }

 private:
  void startCopy() {
    std::vector<const uint8_t*> inPlace;
    inPlace.swap(pages_);
    const size_t n = rows_;
    rows_ = 0;
    for (size_t i = 0; i < n; ++i) copyRow(inPlace[i / kRowsPerPage] + RowBytes * (i % kRowsPerPage));
    mapping_.reset();
  }
  void copyRow(const uint8_t* row) {
    if (rows_ == pages_.size() * kRowsPerPage) {
      copies_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size_t(kRowsPerPage) * RowBytes));
      pages_.push_back(copies_.back().get());
    }
    std::memcpy(copies_.back().get() + RowBytes * (rows_ % kRowsPerPage), row, RowBytes);
    ++rows_;
  }

  std::vector<const uint8_t*> pages_;  // each page's first row
  size_t rows_ = 0;
  std::shared_ptr<const FileMapping> mapping_;      // while rows are read in place
  std::vector<std::unique_ptr<uint8_t[]>> copies_;  // blocks of kRowsPerPage rows
  std::unique_ptr<uint8_t[]> flat_;                 // a flattened copy's rows
};

// The unit table: per record, the units after which its "ST", "SI" and
// text units begin (three big-endian u32 and four unused bytes a row).
class UnitTable : public PagedRows<16> {
 public:
  struct Row {
    const uint8_t* p;
    [[gnu::always_inline]] uint32_t operator[](size_t col) const { return be32(p + 4 * col); }
  };
  // Searches look rows up for every unit of a list: these stay inline.
  [[gnu::always_inline]] Row operator[](size_t i) const { return Row{row(i)}; }
  // In a column whose starts ascend, the first row from `i` on, on `i`'s
  // page, whose start is not below u, where every row before `i` starts
  // below u: steps that double from `i`, then halving. False when there is
  // none on the page, `i` then past its last row.
  bool firstNotBelowOnPage(size_t& i, size_t col, uint32_t u) const {
    if (i >= size()) return false;
    const size_t n = onPageFrom(i);
    const uint8_t* p = row(i) + 4 * col;
    // Row i + hi is not below u; the rows before i + lo are.
    size_t lo = 0, hi = 0, step = 1;
    while (be32(p + 16 * hi) < u) {
      lo = hi + 1;
      if (hi == n - 1) return i += n, false;
      hi = std::min(hi + step, n - 1), step *= 2;
    }
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (be32(p + 16 * mid) < u) lo = mid + 1;
      else hi = mid;
    }
    return i += lo, true;
  }
  // For each of the three columns, whether a row's start is below the
  // row's before (bit col), over the n rows at `rows` after `last`, which is
  // then their last row's.
  static uint32_t columnsGoingDown(const uint8_t* rows, size_t n, std::array<uint32_t, 3>& last);
  UnitTable flattened() const {
    UnitTable out;
    static_cast<PagedRows<16>&>(out) = PagedRows<16>::flattened();
    return out;
  }
};

// The first place of the ascending `v` (n numbers) whose number is above
// `key`, sought from `from` on (where v[from - 1] <= key) in steps that
// double, then between the last two steps: a walk whose keys ascend pays
// for the numbers it passes over, not for the whole table.
inline size_t upperBoundFrom(const uint16_t* v, size_t n, size_t from, uint32_t key) {
  if (from > n || (from > 0 && v[from - 1] > key)) from = 0;
  size_t step = 1;
  while (from + step <= n && v[from + step - 1] <= key) from += step, step *= 2;
  const size_t hi = std::min(from + step - 1, n);  // above `key` from here on, or the end
  return size_t(std::upper_bound(v + from, v + hi, key) - v);
}

// Whether the n u16 numbers at p ascend from `last` on (equal neighbours
// allowed), eight at a time; `last` is then their last. Big-endian as the
// file holds them, or in the machine's order as a flattened copy does.
template <bool BigEndian>
bool numbersAscend(const uint8_t* p, size_t n, uint16_t& last) {
  auto at = [p](size_t i) -> uint16_t {
    if constexpr (BigEndian) return be16(p + 2 * i);
    uint16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    return v;
  };
  if (!n) return true;
  bool ascends = at(0) >= last;
  size_t i = 1;
#if defined(__SSE2__)
  auto load = [p](size_t i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
    return BigEndian ? _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)) : x;
  };
  // A number above the next leaves a difference after the saturating subtraction.
  __m128i d = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) d = _mm_or_si128(d, _mm_subs_epu16(load(i - 1), load(i)));
  ascends &= _mm_movemask_epi8(_mm_cmpeq_epi16(d, _mm_setzero_si128())) == 0xFFFF;
#endif
  for (; i < n; ++i) ascends &= at(i) >= at(i - 1);
  last = at(n - 1);
  return ascends;
}

// A number table (the topics' and the text pages' first records): big-endian
// u16 numbers, the first run in the header page, the rest on pages of their own.
class NumberTable {
 public:
  static constexpr uint32_t kRowsPerPage = PagedRows<2>::kRowsPerPage;
  // Walks look a topic up at every hit: these stay inline.
  [[gnu::always_inline]] size_t size() const { return flat_.empty() ? first_.size() + rest_.size() : flat_.size(); }
  bool empty() const { return size() == 0; }
  [[gnu::always_inline]] uint16_t operator[](size_t i) const {
    if (!flat_.empty()) return flat_[i];
    return i < first_.size() ? be16(first_.data() + 2 * i) : be16(rest_.row(i - first_.size()));
  }
  uint16_t back() const { return (*this)[size() - 1]; }
  // A flattened table's numbers (nullptr for one read in place).
  const uint16_t* flatData() const { return flat_.empty() ? nullptr : flat_.data(); }
  // f(number) for every number in order.
  template <class F>
  void forEach(F f) const {
    for (uint16_t x : flat_) f(x);
    for (size_t i = 0; i < first_.size(); ++i) f(be16(first_.data() + 2 * i));
    rest_.forEachRow([&](const uint8_t* p) { f(be16(p)); });
  }
  friend bool ascending(const NumberTable& t) {
    if (!t.flat_.empty()) return t.ascends_;  // found when it was flattened
    // Run by run where they lie.
    uint16_t last = 0;
    bool ascends = numbersAscend<true>(t.first_.data(), t.first_.size(), last);
    t.rest_.forEachRun([&](const uint8_t* p, size_t n) { ascends &= numbersAscend<true>(p, n, last); });
    return ascends;
  }
  bool readsFrom(const FileMapping* mapping) const { return rest_.readsFrom(mapping) || first_.readsFrom(mapping); }

  // The numbers as numbers in one run (see PagedRows::flattened).
  NumberTable flattened() const {
    NumberTable out;
    reservePresent(out.flat_, size());
    out.flat_.resize(size());
    uint16_t* to = out.flat_.data();
    // A run at a time, byte-swapped eight numbers at once; then whether
    // they ascend, in one pass over the copy.
    auto run = [&](const uint8_t* p, size_t n) {
      size_t i = 0;
#if defined(__SSE2__)
      for (; i + 8 <= n; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)));
      }
#endif
      for (; i < n; ++i) to[i] = be16(p + 2 * i);
      to += n;
    };
    to = std::copy(flat_.begin(), flat_.end(), to);
    run(first_.data(), first_.size());
    rest_.forEachRun(run);
    uint16_t last = 0;
    out.ascends_ = numbersAscend<false>(reinterpret_cast<const uint8_t*>(out.flat_.data()), out.flat_.size(), last);
    return out;
  }

  // The run in the header page comes first.
  void addRows(const uint8_t* rows, uint32_t count, const std::shared_ptr<const FileMapping>& mapping) {
    if (first_.empty() && rest_.empty()) first_.set(rows, count, mapping);
    else rest_.addRows(rows, count, mapping);
  }

 private:
  // The header page's run: its entries fill less than a page of their own.
  struct FirstRun {
    const uint8_t* at = nullptr;
    size_t n = 0;
    std::shared_ptr<const FileMapping> mapping;
    std::vector<uint8_t> copy;
    void set(const uint8_t* rows, uint32_t count, const std::shared_ptr<const FileMapping>& m) {
      if (m) mapping = m, at = rows;
      else copy.assign(rows, rows + 2 * size_t(count)), at = copy.data();
      n = count;
    }
    const uint8_t* data() const { return at; }
    size_t size() const { return n; }
    bool empty() const { return n == 0; }
    bool readsFrom(const FileMapping* m) const { return m && mapping.get() == m; }
  };
  FirstRun first_;
  PagedRows<2> rest_;
  std::vector<uint16_t> flat_;  // a flattened table's numbers
  bool ascends_ = true;         // and whether they ascend
};

}  // namespace vmkwam
