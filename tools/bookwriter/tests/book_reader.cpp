/*
 * Reads a finished book back from its bytes so that tests can compare text, words and postings
 * with what went in. The constructor checks the size and marks and picks the byte-to-unit table;
 * after that the public methods are const and start again from the header page. Text goes from
 * topic to records to lines of codes, then each code through the word index to its spelling, and
 * assembleLine joins the words. Look-up by word walks the same index by key instead of by code.
 */
#include "book_reader.h"

#include "charset.h"
#include "words.h"

#include <algorithm>

namespace lumeleaf::bookwriter::testing {
namespace {

// Values below 0xF0 take one byte, others two, up to 4095: F1 2C is 1 * 256 + 44 = 300. p is left
// behind the prefix, and a length counts from there.
uint32_t prefix(const uint8_t*& p) {
  uint32_t v = *p++;
  if (v >= 0xF0) v = (v - 0xF0) * 256 + *p++;
  return v;
}

}  // namespace

BookReader::BookReader(std::vector<uint8_t> file, const std::vector<uint8_t>& table850)
    : file_(std::move(file)), table_(table850) {
  if (file_.size() < 2 * 4096) throw ReadError("file too short");
  // n_ must be set before pageCount() is called, since page() uses it to find the header behind
  // the N leading file pages.
  n_ = (file_[0] << 8) | file_[1];
  if (file_.size() != (n_ + pageCount()) * 4096) throw ReadError("file size is not (N + M) * 4096");
  if (h(0x10) != 0x40 || h(0x11) != 0xF1 || h(0x12) != 0x4B) throw ReadError("no level mark");
  if (h(0x46) != 0x61 || h(0x49) != 0x61) throw ReadError("no date marks");
  auto table = codePage() == 351 ? tableB() : tableA();
  std::copy(table.begin(), table.end(), inFile_);
}

int BookReader::codePage() const {
  switch (level()) {
    case 0xF0: return 351;
    case 0xF1: return get16(header() + 0x4C) ? get16(header() + 0x4C) : 351;
    case 0xF2: return get16(header() + 0x4C);
    default: throw ReadError("bad level");
  }
}

std::string BookReader::date() const {
  std::string s;
  for (size_t i = 0; i < 8; ++i) s += static_cast<char>(inFile_[h(0x44 + i)]);
  s += ' ';
  for (size_t i = 0; i < 8; ++i) s += static_cast<char>(inFile_[h(0x4E + i)]);
  return s;
}

const uint8_t* BookReader::page(uint32_t bookPage) const {
  // Page 1 is let through before pageCount() is asked, because pageCount() reads the header
  // through page(1) and would recurse without end.
  if (bookPage == 0 || (bookPage > 1 && bookPage > pageCount())) throw ReadError("page out of range");
  return file_.data() + (n_ + bookPage - 1) * 4096;
}

char16_t BookReader::unitAt(const uint8_t*& p) const {
  if (codePage() == 1) {
    char16_t u = static_cast<char16_t>((p[0] << 8) | p[1]);
    p += 2;
    return u;
  }
  return inFile_[*p++];
}

std::u16string BookReader::lowerOf(const std::u16string& w) const {
  std::u16string r = w;
  // The lower-case map starts at the table file's 19th page with two bytes for each unit below
  // U+3000, which is six pages; the upper-case map fills the six before it, from page 13. The
  // entry for 'a' (0x61) is read at 18 * 4096 + 194.
  for (auto& u : r)
    if (u < 0x3000) u = static_cast<char16_t>(get16(table_.data() + (19 - 1) * 4096 + u * 2));
  return r;
}

std::u16string BookReader::upperOf(const std::u16string& w) const {
  std::u16string r = w;
  for (auto& u : r)
    if (u < 0x3000 && u != 0xDF) u = static_cast<char16_t>(get16(table_.data() + (13 - 1) * 4096 + u * 2));
  return r;
}

std::u16string BookReader::keyOf(const std::u16string& w) const {
  if (codePage() == 1) return w;
  return BookCharset(codePage()).key(w);
}

int BookReader::compareKeys(const std::u16string& a, const std::u16string& b) const {
  auto ka = keyOf(a), kb = keyOf(b);
  return ka < kb ? -1 : (ka == kb ? 0 : 1);
}

std::u16string BookReader::wordOfCode(uint32_t code, bool oneByte) const {
  if (oneByte) {
    // 0x24 holds the last index of the one-byte table, not its size, so a code equal to it is
    // valid.
    if (code > get16(header() + 0x24)) throw ReadError("one-byte code above the table");
    code = get16(header() + get16(header() + 0x22) + code * 2);
    if ((code >> 8) < static_cast<uint32_t>(t1())) throw ReadError("one-byte table entry is not a two-byte code");
  }
  if (code > lastTwoByteCode()) throw ReadError("code above the last two-byte code");
  const uint8_t* node = header() + get16(header() + 0x26);
  for (int depth = 0; depth < 10; ++depth) {
    int level = node[0];
    if (level > 5) throw ReadError("node too deep");
    const uint8_t* p = node + 4;
    const uint8_t* end = node + get16(node + 2);
    const uint8_t* chosen = nullptr;
    const uint8_t* chosenEnd = nullptr;
    while (p < end) {
      uint32_t len = prefix(p);
      uint32_t c = get16(p);
      if (c > code) break;
      chosen = p;
      chosenEnd = p + len;
      p += len;
    }
    if (!chosen) throw ReadError("code not in the index");
    const uint8_t* q = chosen;
    uint32_t entryCode = get16(q);
    q += 2;
    if (level == 3) {
      uint32_t w = *q++;
      for (uint32_t i = 0; i < w; ++i) unitAt(q);
      node = page(get16(q));
      continue;
    }
    if (level != 0) throw ReadError("inline levels are not written by the writer");
    // Leaf: the run.
    uint32_t count = *q++;
    if (count >= 128) throw ReadError("bad word length");
    std::u16string cur;
    for (uint32_t i = 0; i < count; ++i) cur += unitAt(q);
    // The run stores its first word whole and each later code as a change to the word before, so
    // all steps up to the code must be replayed.
    for (uint32_t c = entryCode; c < code; ++c) {
      if (q >= chosenEnd) throw ReadError("code past the end of its run");
      uint8_t v = *q++;
      int kind = v >> 6, n = v & 0x3F;
      // Kinds 0 and 2 recase the whole word and then flip n listed positions: after "ledger", 81
      // 00 gives "Ledger", and 00 then gives "LEDGER".
      if (kind == 0 || kind == 2) {
        cur = kind == 0 ? upperOf(cur) : lowerOf(cur);
        for (int i = 0; i < n; ++i) {
          uint8_t pos = *q++;
          std::u16string one(1, cur.at(pos));
          cur[pos] = (kind == 0 ? lowerOf(one) : upperOf(one))[0];
        }
      } else {
        // Kinds 1 and 3 start from the lower-cased word. Kind 3 appends n units to all of it; kind
        // 1 keeps n units and reads the number to add, so 42 03 and "gal" turn "ledgers" into
        // "legal".
        std::u16string base = lowerOf(cur);
        int added = n;
        if (kind == 1) {
          base = base.substr(0, n);
          added = *q++ & 0x3F;
        }
        for (int i = 0; i < added; ++i) base += unitAt(q);
        cur = base;
      }
    }
    return cur;
  }
  throw ReadError("index too deep");
}

uint32_t BookReader::groupOf(const std::u16string& word) const {
  const std::u16string w = lowerOf(word);
  const uint8_t* node = header() + get16(header() + 0x26);
  for (int depth = 0; depth < 10; ++depth) {
    int level = node[0];
    const uint8_t* p = node + 4;
    const uint8_t* end = node + get16(node + 2);
    const uint8_t* chosen = nullptr;
    while (p < end) {
      uint32_t len = prefix(p);
      const uint8_t* q = p + 2;
      uint32_t count = *q++;
      std::u16string key;
      for (uint32_t i = 0; i < count; ++i) key += unitAt(q);
      if (compareKeys(key, w) > 0) break;
      chosen = p;
      p += len;
    }
    // Unlike a code that is not in the index, a word that sorts before the first key is an
    // ordinary miss and no error.
    if (!chosen) return 0;
    if (level == 3) {
      const uint8_t* q = chosen + 2;
      uint32_t count = *q++;
      for (uint32_t i = 0; i < count; ++i) unitAt(q);
      node = page(get16(q));
      continue;
    }
    // Walk the run's base words.
    uint32_t code = get16(chosen);
    // Each code is decoded again from the root. A group begins with its lower-case word, so
    // equality with w gives the group's first code.
    for (uint32_t c = code;; ++c) {
      std::u16string cur = wordOfCode(c, false);
      if (cur == w) return c;
      if (c >= lastTwoByteCode()) return 0;
      // Stop once the run has passed the word.
      std::u16string next = wordOfCode(c + 1, false);
      // Case forms follow their lower-case word and not key order, so comparing one could end the
      // walk too soon.
      if (lowerOf(next) != next) continue;  // a case variant
      if (compareKeys(next, w) > 0) return 0;
    }
  }
  return 0;
}

int BookReader::indexDepth() const {
  const uint8_t* node = header() + get16(header() + 0x26);
  int depth = 1;
  // Only the first entry of each node is followed; its key has to be stepped over to reach the
  // page number.
  while (node[0] == 3 && depth < 10) {
    uint32_t len = node[4] < 0xF0 ? node[4] : (node[4] - 0xF0) * 256 + node[5];
    const uint8_t* q = node + 4 + (node[4] < 0xF0 ? 1 : 2) + 2;
    q += 1 + q[0] * (codePage() == 1 ? 2 : 1);
    (void)len;
    node = page(get16(q));
    ++depth;
  }
  return depth;
}

uint32_t BookReader::numberCount(uint32_t listOffset) const {
  uint32_t total = 0;
  const uint8_t* list = header() + listOffset;
  // The first list lies in the header and each later one at the start of its own page: count, next
  // page or 0, then the entries.
  for (int guard = 0; guard < 1000; ++guard) {
    total += get16(list);
    uint32_t next = get16(list + 2);
    if (!next) return total;
    list = page(next);
  }
  throw ReadError("number table loops");
}

uint32_t BookReader::numberEntry(uint32_t listOffset, uint32_t i) const {
  if (i == 0) throw ReadError("entry 0");
  const uint8_t* list = header() + listOffset;
  for (int guard = 0; guard < 1000; ++guard) {
    uint32_t count = get16(list);
    if (i <= count) return get16(list + 4 + (i - 1) * 2);
    // With 5 entries in the first list, entry 7 becomes entry 2 of the next, at offset 6.
    i -= count;
    uint32_t next = get16(list + 2);
    if (!next) throw ReadError("entry beyond the chain");
    list = page(next);
  }
  throw ReadError("number table loops");
}

std::vector<std::pair<uint32_t, std::vector<BookReader::Line>>> BookReader::topicRecords(uint32_t topic) const {
  // Topic 0 has no entry in the topic table, since it starts at record 1; the last topic runs to
  // the last record.
  const uint32_t first = topic == 0 ? 1 : numberEntry(get16(header() + 0x3C), topic);
  const uint32_t next = topic >= lastTopic() ? recordCount() + 1 : numberEntry(get16(header() + 0x3C), topic + 1);
  const uint32_t pageTable = get16(header() + 0x34);
  const uint32_t pages = numberCount(pageTable);
  if (pages != get16(header() + 0x38)) throw ReadError("page table count differs from 0x38");
  std::vector<std::pair<uint32_t, std::vector<Line>>> out;
  for (uint32_t r = first; r < next; ++r) {
    // The page table holds the first record number of each text page, so the right page is the
    // last that starts at or before r.
    uint32_t i = 1;
    while (i < pages && numberEntry(pageTable, i + 1) <= r) ++i;
    const uint8_t* pg = page(i + get16(header() + 0x3A) - 1);
    const uint32_t used = get16(pg + 2);
    if (used > 4096) throw ReadError("page length");
    const uint8_t* p = pg + 4;
    uint32_t rec = numberEntry(pageTable, i);
    for (;;) {
      if (p >= pg + used) throw ReadError("record beyond its page");
      uint32_t len = prefix(p);
      if (p + len > pg + used) throw ReadError("record past the page end");
      if (rec == r) {
        std::vector<Line> lines;
        const uint8_t* end = p + len;
        while (p < end) {
          uint32_t n = prefix(p);
          const uint8_t* lineEnd = p + n;
          if (lineEnd > end) throw ReadError("line past its record");
          Line line;
          while (p < lineEnd) {
            // A byte below T1 is a whole code; from T1 on it leads a two-byte one. With T1 = 0xC0,
            // 03 C0 07 reads as codes 3 and 0xC007.
            if (*p < t1()) line.push_back({*p++, true});
            else line.push_back({get16(p), false}), p += 2;
          }
          lines.push_back(line);
        }
        out.push_back({r, lines});
        break;
      }
      p += len;
      ++rec;
    }
  }
  return out;
}

std::vector<std::u16string> BookReader::topicText(uint32_t topic) const {
  std::vector<std::u16string> text;
  for (auto& [r, lines] : topicRecords(topic))
    for (auto& line : lines) {
      std::vector<std::u16string> words;
      for (auto& c : line) words.push_back(wordOfCode(c.value, c.oneByte));
      text.push_back(assembleLine(words));
    }
  return text;
}

std::vector<uint32_t> BookReader::postingsCodes() const {
  const uint8_t* dir = get16(header() + 0x1C) ? page(get16(header() + 0x1C)) : header() + get16(header() + 0x1A);
  std::vector<uint32_t> codes;
  uint32_t count = get16(dir);
  for (uint32_t e = 0; e < count; ++e) {
    const uint8_t* pg = page(get16(dir + 4 + e * 5));
    uint32_t code = get16(dir + 4 + e * 5 + 2);
    const uint8_t* p = pg + 4;
    const uint8_t* end = pg + get16(pg + 2);
    while (p < end) {
      uint32_t len = prefix(p);
      const uint8_t* next = p + len;
      // The directory's code is a starting value for its page, and each record adds its difference
      // to the code before.
      code += prefix(p);
      codes.push_back(code);
      p = next;
    }
  }
  return codes;
}

std::set<uint32_t> BookReader::postings(uint32_t code) const {
  const uint8_t* dir = get16(header() + 0x1C) ? page(get16(header() + 0x1C)) : header() + get16(header() + 0x1A);
  uint32_t count = get16(dir);
  int chosen = -1;
  // The last entry not above the code wins, which needs the directory sorted by code.
  for (uint32_t e = 0; e < count; ++e)
    if (get16(dir + 4 + e * 5 + 2) <= code) chosen = static_cast<int>(e);
  std::set<uint32_t> out;
  if (chosen < 0) return out;
  const uint8_t* pg = page(get16(dir + 4 + chosen * 5));
  uint32_t running = get16(dir + 4 + chosen * 5 + 2);
  const uint8_t* p = pg + 4;
  const uint8_t* end = pg + get16(pg + 2);
  const uint32_t t = recordCount();
  while (p < end) {
    uint32_t len = prefix(p);
    const uint8_t* recEnd = p + len;
    running += prefix(p);
    if (running > code) return out;
    if (running < code) {
      p = recEnd;
      continue;
    }
    auto number = [&]() {
      // Each FD byte adds 3328, one more than the largest prefix that starts with FC, so FD need
      // not start a prefix here: FD F6 88 is 3328 + 1672 = 5000.
      uint32_t v = 0;
      while (*p == 0xFD) v += 3328, ++p;
      return v + prefix(p);
    };
    if (*p == 0xFF) {
      ++p;
      // Bit 0 stands for no record, so t records need t + 1 bits: 14 records take 2 bytes, and
      // record 9 is bit 0x40 of the second.
      if (recEnd - p != static_cast<long>((t + 8) / 8)) throw ReadError("bit array length");
      for (uint32_t r = 1; r <= t; ++r)
        if (p[r / 8] & (0x80 >> (r % 8))) out.insert(r);
    } else if (*p == 0xFE) {
      ++p;
      std::set<uint32_t> excluded;
      // Differences count from 1 here but from 0 in the plain list below: excluding records 2 and
      // 7 is stored as 1 and 5, while holding records 3, 10 and 250 is stored as 3, 7 and 240.
      uint32_t prev = 1;
      while (p < recEnd) excluded.insert(prev += number());
      for (uint32_t r = 1; r <= t; ++r)
        if (!excluded.count(r)) out.insert(r);
    } else {
      uint32_t prev = 0;
      while (p < recEnd) out.insert(prev += number());
    }
    return out;
  }
  return out;
}

}  // namespace lumeleaf::bookwriter::testing
