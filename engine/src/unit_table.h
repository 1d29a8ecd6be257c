// The format-3 unit table: per record, the units after which its "ST", "SI"
// and text units begin, three big-endian u32 in a 16-byte row, 255 rows to
// a page after the page's row count and next page. Its rows are read where
// they lie in the book's mapping: a first search of a few words looks at a
// few rows, and a copy of the whole table would cost a fresh heap page for
// every 340 records. A table whose pages are not mapped, or not all full
// but the last, is copied into blocks of the same layout.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bytes.h"
#include "session.h"

namespace vmkwam {

class UnitTable {
 public:
  static constexpr uint32_t kHeadBytes = 4;  // u16 rows on the page, u16 next page
  static constexpr uint32_t kRowBytes = 16;  // "ST", "SI", text, 4 bytes unused
  static constexpr uint32_t kRowsPerPage = (kPageSize - kHeadBytes) / kRowBytes;

  struct Row {
    const uint8_t* p;
    uint32_t operator[](size_t col) const { return be32(p + 4 * col); }
  };

  size_t size() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  Row operator[](size_t i) const { return Row{pages_[i / kRowsPerPage] + kRowBytes * (i % kRowsPerPage)}; }
  // Whether its rows are read from `mapping`.
  bool readsFrom(const FileMapping* mapping) const { return mapping && mapping_.get() == mapping; }

  // Adds the `count` rows at `rows` (at most kRowsPerPage); `mapping` holds
  // them for as long as the table lives (none: they are copied).
  void addPage(const uint8_t* rows, uint32_t count, const std::shared_ptr<const FileMapping>& mapping);

 private:
  void startCopy();
  void copyRow(const uint8_t* row);

  std::vector<const uint8_t*> pages_;  // each page's first row
  size_t rows_ = 0;
  std::shared_ptr<const FileMapping> mapping_;  // while rows are read in place
  std::vector<std::unique_ptr<uint8_t[]>> copies_;  // blocks of kRowsPerPage rows
};

}  // namespace vmkwam
