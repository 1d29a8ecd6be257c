#include "searchform.h"

#include <algorithm>
#include <map>

#include "bigendian.h"
#include "charset.h"
#include "cptable.h"
#include "error.h"

namespace lumeleaf::bkiwriter {

using bookwriter::BookCharset;
using bookwriter::BookError;
using bookwriter::BookLine;
using bookwriter::kPage;
using bookwriter::put16;
using bookwriter::put24;
using bookwriter::put32;

namespace {
constexpr uint32_t kFirstCode = 0x800000;  // three-byte codes: first byte 128 and above
constexpr size_t kRunWords = 32;           // words per leaf entry
constexpr int kMaxDictionaryLevels = 5;    // below the root, as readers descend
constexpr size_t kMaxWordUnits = 63;       // a run item keeps at most 63 units
constexpr size_t kRangesPerPage = (kPage - 4) / 12;
constexpr size_t kEntriesPerPage = (kPage - 4) / 8;

// Entry length prefix: one byte below 0xF0, else (first - 0xF0) * 256 + second.
void pushLength(std::vector<uint8_t>& o, size_t n) {
  if (n < 0xF0) {
    o.push_back(uint8_t(n));
  } else {
    if (n > 0x0FFF) throw BookError("dictionary entry too long");
    o.push_back(uint8_t(0xF0 + (n >> 8)));
    o.push_back(uint8_t(n));
  }
}
// Occurrence numbers: 7 bits in one byte, 14 in two (0x80), 22 in three (0xC0).
void pushNumber(std::vector<uint8_t>& o, uint32_t v) {
  if (v < 0x80) {
    o.push_back(uint8_t(v));
  } else if (v < 0x4000) {
    o.push_back(uint8_t(0x80 | (v >> 8)));
    o.push_back(uint8_t(v));
  } else if (v < 0x200000) {  // the first byte stays below 0xE0, which marks bit items
    o.push_back(uint8_t(0xC0 | (v >> 16)));
    put16(o, v & 0xFFFF);
  } else {
    throw BookError("occurrence number beyond 21 bits");
  }
}

// Appends pages to the file; returns the index page number of the first.
struct Pages {
  std::vector<uint8_t>& file;
  uint32_t n, m;
  uint32_t add(const std::vector<uint8_t>& bytes) {
    size_t count = std::max<size_t>(1, (bytes.size() + kPage - 1) / kPage);
    if (m + count > 0xFFFF) throw BookError("shelf index beyond 65535 pages");
    uint32_t first = m + 1;
    file.insert(file.end(), count * kPage, 0);
    std::copy(bytes.begin(), bytes.end(), file.end() - std::ptrdiff_t(count * kPage));
    m += uint32_t(count);
    return first;
  }
};

// A chain of lists {count, next page, count entries} starting on fresh
// pages; the header keeps a head {0, first page}.
uint32_t addChain(Pages& pages, const std::vector<std::vector<uint8_t>>& entries, size_t perPage) {
  size_t lists = std::max<size_t>(1, (entries.size() + perPage - 1) / perPage);
  uint32_t first = pages.m + 1;
  for (size_t l = 0; l < lists; ++l) {
    std::vector<uint8_t> page;
    size_t from = l * perPage, to = std::min(entries.size(), from + perPage);
    put16(page, uint32_t(to - from));
    put16(page, l + 1 < lists ? first + uint32_t(l) + 1 : 0);
    for (size_t i = from; i < to; ++i) page.insert(page.end(), entries[i].begin(), entries[i].end());
    pages.add(page);
  }
  return first;
}

void pushChars(std::vector<uint8_t>& o, const BookCharset& cs, const std::u16string& w, size_t from) {
  for (size_t i = from; i < w.size(); ++i) cs.append(o, w[i]);
}

// Leaf entries of the dictionary: runs of up to kRunWords words, front coded.
std::vector<std::vector<uint8_t>> leafEntries(const std::vector<std::u16string>& words, const BookCharset& cs) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t at = 0; at < words.size(); at += kRunWords) {
    std::vector<uint8_t> body;
    put24(body, kFirstCode + uint32_t(at));
    body.push_back(uint8_t(words[at].size()));
    pushChars(body, cs, words[at], 0);
    for (size_t i = at + 1; i < std::min(words.size(), at + kRunWords); ++i) {
      const std::u16string &prev = words[i - 1], &w = words[i];
      size_t keep = 0;
      while (keep < prev.size() && keep < w.size() && prev[keep] == w[keep]) ++keep;
      body.push_back(uint8_t(0x40 | keep));  // kind 1: a new base word
      body.push_back(uint8_t(w.size() - keep));
      pushChars(body, cs, w, keep);
    }
    std::vector<uint8_t> entry;
    pushLength(entry, body.size());
    entry.insert(entry.end(), body.begin(), body.end());
    out.push_back(std::move(entry));
  }
  return out;
}

// A node: level count, one byte, 16-bit length, entries.
std::vector<uint8_t> node(uint8_t level, const std::vector<std::vector<uint8_t>>& entries, size_t from, size_t to) {
  std::vector<uint8_t> n{level, 0, 0, 0};
  for (size_t i = from; i < to; ++i) n.insert(n.end(), entries[i].begin(), entries[i].end());
  if (n.size() > kPage) throw BookError("dictionary node beyond a page");
  put16(n.data() + 2, uint32_t(n.size()));
  return n;
}

// An index entry pointing to a child node on `page`: the child's first
// code and key, then the page.
std::vector<uint8_t> indexEntry(const std::vector<uint8_t>& firstLeaf, uint32_t page, const BookCharset& cs) {
  size_t skip = firstLeaf[0] < 0xF0 ? 1 : 2;
  size_t keyLen = 3 + 1 + size_t(firstLeaf[skip + 3]) * size_t(cs.unitSize());
  std::vector<uint8_t> body(firstLeaf.begin() + std::ptrdiff_t(skip), firstLeaf.begin() + std::ptrdiff_t(skip + keyLen));
  put16(body, page);
  std::vector<uint8_t> e;
  pushLength(e, body.size());
  e.insert(e.end(), body.begin(), body.end());
  return e;
}
}  // namespace

std::vector<IndexWord> wordsOf(const BookLine& line) {
  std::vector<IndexWord> out;
  for (const bookwriter::Word& w : line.words ? *line.words : bookwriter::splitLine(line.text)) {
    // A word behind a join cell is only glue (or not a word a request can name).
    if (w.empty() || w[0] < 4 || w.find_first_not_of(u' ') == std::u16string::npos) continue;
    IndexWord iw{bookwriter::lowerWord(w), false};
    for (char16_t u : w) iw.significant |= (cptable::classOf(u) & (cptable::kClassLetter | cptable::kClassDigit)) != 0;
    out.push_back(std::move(iw));
  }
  return out;
}

BookPositions positionsOf(const IndexedBook& b) {
  BookPositions p;
  // A blank in front makes the name a text line: cut into words, none of
  // them taken as a line prefix.
  if (!b.name.empty()) p.name = wordsOf(BookLine::fromText(" " + b.name));
  auto prefixed = [](const std::u16string& first, char a, char b) {
    return first.size() >= 2 && bookwriter::lowerUnit(first[0]) == a && bookwriter::lowerUnit(first[1]) == b;
  };
  for (const auto& t : b.book.topics)
    for (const BookLine& l : t.lines) {
      // The line's kind comes from its first word, as the engine reads it.
      const std::u16string first = l.words ? (l.words->empty() ? u"" : l.words->front()) : l.text;
      if (first.empty()) continue;
      // Control lines and a line's first word (its type: "SHT00001", "ST")
      // hold no hits in a book, so the index leaves them out too.
      const bool text = first[0] == u' ';
      if (!text && !prefixed(first, 's', 'i') && !prefixed(first, 's', 't') && !prefixed(first, 's', 'r') &&
          !prefixed(first, 's', 'h'))
        continue;
      std::vector<IndexWord> words = wordsOf(l);
      if (!text && !words.empty()) words.erase(words.begin());
      if (words.empty()) continue;
      std::vector<IndexWord>& into = prefixed(first, 's', 'i')   ? p.indexed
                                     : prefixed(first, 's', 't') ? p.title
                                                                 : p.text;
      into.insert(into.end(), words.begin(), words.end());
    }
  return p;
}

void appendSearchForm(std::vector<uint8_t>& file, const std::vector<BookPositions>& books, int codePage) {
  BookCharset cs(codePage);
  uint8_t* h = file.data() + kPage;
  const uint32_t m0 = uint32_t(h[bki::kPages]) << 8 | h[bki::kPages + 1];
  Pages pages{file, 1, m0};

  // Every word with its positions per book (book numbers from 1).
  std::map<std::u16string, std::map<uint32_t, std::vector<uint32_t>>> words;  // by sort key
  std::map<std::u16string, std::u16string> wordOfKey;
  std::vector<std::vector<uint8_t>> ranges(1, std::vector<uint8_t>(12, 0));  // record 0 unused
  for (size_t b = 0; b < books.size(); ++b) {
    // Significant word k of the book is at position 2k; punctuation after
    // it at 2k + 1, so a search can tell how many words lie between two
    // positions. A class starting with punctuation right after a class that
    // ended with it skips a slot, so that classes never share a position.
    uint32_t sig = 0, last = 0;
    uint32_t limits[4];
    int cls = 0;
    for (const auto* list : {&books[b].name, &books[b].indexed, &books[b].title, &books[b].text}) {
      for (size_t i = 0; i < list->size(); ++i) {
        const IndexWord& w = (*list)[i];
        if (w.word.size() > kMaxWordUnits) throw BookError("word longer than 63 characters in a shelf index");
        if (w.significant) ++sig;
        else if (i == 0 && 2 * sig + 1 == last && cls > 0) ++sig;
        const uint32_t pos = w.significant ? 2 * sig : 2 * sig + 1;
        std::u16string key = cs.key(w.word);
        wordOfKey.emplace(key, w.word);
        std::vector<uint32_t>& at = words[key][uint32_t(b + 1)];
        if (at.empty() || at.back() != pos) at.push_back(pos);  // one slot may hold the same punctuation twice
        last = pos;
      }
      limits[cls++] = last;
    }
    if (limits[1] > 0xFFFF) throw BookError("book name and indexed words beyond 65535 positions");
    std::vector<uint8_t> r;
    put16(r, limits[0]);
    put16(r, limits[1]);
    put32(r, limits[2]);
    put32(r, limits[3]);
    ranges.push_back(std::move(r));
  }
  if (words.size() > 0x7FFFFF) throw BookError("too many words for three-byte codes");

  // Dictionary: leaf pages under one index page; the header root points to it.
  std::vector<std::u16string> sorted;
  for (const auto& [key, at] : words) sorted.push_back(wordOfKey.at(key));
  if (sorted.empty()) sorted.push_back(u"");  // a dictionary with one empty word
  auto leaves = leafEntries(sorted, cs);
  // Nodes of `level` filling pages; returns the entries that point at them.
  auto packIntoPages = [&](const std::vector<std::vector<uint8_t>>& entries, uint8_t level) {
    std::vector<std::vector<uint8_t>> parents;
    for (size_t i = 0; i < entries.size();) {
      size_t size = 4, j = i;
      while (j < entries.size() && size + entries[j].size() <= kPage) size += entries[j++].size();
      if (j == i) throw BookError("dictionary entry beyond a page");
      parents.push_back(indexEntry(entries[i], pages.add(node(level, entries, i, j)), cs));
      i = j;
    }
    return parents;
  };
  // Index pages above the leaf pages, as many levels as one page at the
  // top needs (a shelf of many books has more words than one page of
  // index entries names); readers descend at most five levels.
  std::vector<std::vector<uint8_t>> index = packIntoPages(leaves, 0);
  auto nodeSize = [](const std::vector<std::vector<uint8_t>>& entries) {
    size_t n = 4;
    for (const auto& e : entries) n += e.size();
    return n;
  };
  for (int levels = 2; nodeSize(index) > kPage; ++levels) {
    if (levels == kMaxDictionaryLevels) throw BookError("the dictionary needs more than 4 levels of index pages");
    index = packIntoPages(index, 3);
  }
  const uint32_t indexPage = pages.add(node(3, index, 0, index.size()));
  std::vector<std::vector<uint8_t>> rootEntry{indexEntry(leaves[0], indexPage, cs)};
  std::vector<uint8_t> root = node(3, rootEntry, 0, 1);

  // Occurrence data: presence bits, counts, then each present book's
  // positions as deltas from the previous one (from 0 for every book).
  const size_t presenceBytes = books.size() / 8 + 1;
  std::vector<uint8_t> data;
  std::vector<std::pair<uint32_t, uint32_t>> at;  // code -> data offset
  uint32_t code = kFirstCode;
  for (const auto& [key, byBook] : words) {
    at.emplace_back(code++, uint32_t(data.size()));
    std::vector<uint8_t> presence(presenceBytes, 0);
    for (const auto& [b, list] : byBook) presence[(b - 1) / 8] |= uint8_t(0x80 >> ((b - 1) % 8));
    data.insert(data.end(), presence.begin(), presence.end());
    for (const auto& [b, list] : byBook) pushNumber(data, uint32_t(list.size()));
    for (const auto& [b, list] : byBook) {
      uint32_t prev = 0;
      for (uint32_t p : list) pushNumber(data, p - prev - 1), prev = p;
    }
  }
  const uint32_t entryPages = uint32_t((at.size() + kEntriesPerPage - 1) / kEntriesPerPage);
  const uint32_t base = pages.m + 1;
  const uint32_t dataPage = base + entryPages;
  std::vector<std::vector<uint8_t>> firstCodes;
  for (uint32_t e = 0; e < entryPages; ++e) {
    std::vector<uint8_t> page;
    size_t from = e * kEntriesPerPage, to = std::min(at.size(), from + kEntriesPerPage);
    put16(page, uint32_t(to - from));
    put16(page, 0);
    for (size_t i = from; i < to; ++i) {
      put24(page, at[i].first);
      page.push_back(0);
      put16(page, dataPage + at[i].second / kPage);
      put16(page, at[i].second % kPage);
    }
    std::vector<uint8_t> c;
    put24(c, at[from].first);
    firstCodes.push_back(std::move(c));
    pages.add(page);
  }
  if (!data.empty()) pages.add(data);
  const uint32_t codeList = addChain(pages, firstCodes, (kPage - 4) / 3);
  const uint32_t rangeChain = addChain(pages, ranges, kRangesPerPage);

  // Header: the root node and the two chain heads after the list form's
  // structures (its dictionary root is placed last).
  h = file.data() + kPage;
  const uint32_t listRoot = uint32_t(h[bki::kDictRoot]) << 8 | h[bki::kDictRoot + 1];
  uint32_t off = listRoot + (uint32_t(h[listRoot + 2]) << 8 | h[listRoot + 3]);
  off += off & 1;
  if (off + root.size() + 8 + 1 > kPage) throw BookError("search form does not fit the header page");
  std::copy(root.begin(), root.end(), h + off);
  put16(h + bki::kSearchRoot, off);
  off += uint32_t(root.size());
  off += off & 1;
  put16(h + off, 0), put16(h + off + 2, rangeChain), put16(h + bki::kBookRanges, off);
  off += 4;
  put16(h + off, 0), put16(h + off + 2, codeList), put16(h + bki::kOccurrences, off);
  put16(h + bki::kOccurrencePages, base);
  put16(h + bki::kPages, pages.m);
}

}  // namespace lumeleaf::bkiwriter
