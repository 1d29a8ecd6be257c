// A small reader of formats 1 and 2 for the writer's tests: it walks the
// bytes the way the engine does (nodes by code and by key, runs, number
// tables, records, postings), with the case maps of a QOVW table file.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumeleaf::bookwriter::testing {

struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class BookReader {
 public:
  BookReader(std::vector<uint8_t> file, const std::vector<uint8_t>& table850);

  int level() const { return h(0x13); }
  int codePage() const;
  int t1() const { return h(0x14); }
  uint32_t pageCount() const { return get16(header() + 0x16); }
  uint32_t recordCount() const { return get16(header() + 0x36); }
  uint32_t lastTopic() const { return get16(header() + 0x3E); }
  uint32_t lastTwoByteCode() const { return get16(header() + 0x2C) + t1() * 256 - 1; }
  std::string date() const;
  int rootLevel() const { return header()[get16(header() + 0x26)]; }
  // Pages between the root and the leaves, plus one.
  int indexDepth() const;  // "MM/DD/YY HH:MM:SS" through the book's table

  // Word of a one-, two-byte code (value) as stored (join cell included).
  std::u16string wordOfCode(uint32_t code, bool oneByte) const;
  // First code of the group of `word` (lower-cased search), 0 when absent.
  uint32_t groupOf(const std::u16string& word) const;
  // The records of a topic, each a list of lines, each a list of codes.
  struct Code {
    uint32_t value;
    bool oneByte;
  };
  using Line = std::vector<Code>;
  uint32_t twoByteCode(Code c) const {
    return c.oneByte ? get16(header() + get16(header() + 0x22) + c.value * 2) : c.value;
  }
  std::vector<std::pair<uint32_t, std::vector<Line>>> topicRecords(uint32_t topic) const;
  std::vector<std::u16string> topicText(uint32_t topic) const;
  std::set<uint32_t> postings(uint32_t code) const;
  // Every two-byte code of the postings directory, in order.
  std::vector<uint32_t> postingsCodes() const;

 private:
  const uint8_t* page(uint32_t bookPage) const;
  const uint8_t* header() const { return page(1); }
  uint8_t h(size_t off) const { return header()[off]; }
  static uint32_t get16(const uint8_t* p) { return (p[0] << 8) | p[1]; }
  uint32_t numberEntry(uint32_t listOffset, uint32_t i) const;
  uint32_t numberCount(uint32_t listOffset) const;
  char16_t unitAt(const uint8_t*& p) const;
  std::u16string lowerOf(const std::u16string& w) const;
  std::u16string upperOf(const std::u16string& w) const;
  int compareKeys(const std::u16string& a, const std::u16string& b) const;
  std::u16string keyOf(const std::u16string& w) const;

  std::vector<uint8_t> file_;
  std::vector<uint8_t> table_;
  uint32_t n_ = 0;
  char16_t inFile_[256]{};
};

}  // namespace lumeleaf::bookwriter::testing
