// An independent reader of compact store files that checks every page
// against the file format: header, descriptive records, tree nodes, leaf
// records, overflow chains and the free list, and that every page from 2 to
// the next new page is used exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace yvdtest {

struct CheckedRecord {
  std::string key;
  bool overflow = false;
  uint32_t dataLength = 0;
  std::string storedData;  // plain data (packed bytes when the file packs)
};

struct CheckResult {
  std::vector<std::string> errors;
  std::vector<CheckedRecord> records;  // in tree order
  uint16_t height = 0, nextNew = 0, freeHead = 0;
  uint8_t flags = 0;
  bool packed = false;
  std::vector<uint16_t> freePages;
  bool ok() const { return errors.empty(); }
  std::string report() const;
};

// less(a, b): the file's exact key order; by default weights, then length,
// then alphabet positions, read from the file's own records.
CheckResult checkStoreFile(const std::string& path,
                           std::function<bool(const std::string&, const std::string&)> less = {});

}  // namespace yvdtest
