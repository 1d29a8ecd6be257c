#include "bookwriter.h"

#include "bigendian.h"
#include "charset.h"
#include "compounds.h"
#include "fs/safereplace.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <map>
#include <functional>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <optional>
#include <span>
#include <unordered_map>

namespace lumeleaf::bookwriter {
namespace {

using Page = std::array<uint8_t, kPage>;

size_t prefixSize(size_t v) { return v < 0xF0 ? 1 : 2; }

// Pages of the book after the header page; book page numbers are 1-based
// and page 1 is the header page, which is built last. They are kept as the
// file's bytes, behind file page 0 and the header page, so that the file
// needs no second copy of them.
class PageSet {
 public:
  // Room for the pages the book is expected to take (at most the most pages
  // a book holds), so that the pages do not move as they are added: only
  // the pages written take memory. Not more: under AddressSanitizer a
  // reservation costs its whole size (256 MB for the most pages) in shadow
  // memory written at each allocation and free.
  explicit PageSet(size_t expectedPages) : file_(2 * kPage, 0) {
    file_.reserve((std::min(expectedPages, size_t(0x10000)) + 2) * kPage);
  }
  uint16_t add(const Page& p) {
    if (count() + 1 > 0xFFFF) throw BookError("book needs more than 65535 pages");
    file_.insert(file_.end(), p.begin(), p.end());
    return static_cast<uint16_t>(count());
  }
  uint16_t nextNumber() const { return static_cast<uint16_t>(count() + 1); }
  size_t count() const { return file_.size() / kPage - 1; }
  // The file: N = 1, the header page, the pages.
  std::vector<uint8_t> file(const Page& header) && {
    put16(file_.data(), 1);
    std::copy(header.begin(), header.end(), file_.begin() + kPage);
    return std::move(file_);
  }

 private:
  std::vector<uint8_t> file_;
};

// ---- dictionary --------------------------------------------------------

struct Group {
  Word base;
  std::vector<Word> variants;  // ascending by units
  std::u16string key;
};

struct Dictionary {
  std::vector<Group> groups;  // in key order
  std::unordered_map<Word, uint32_t> codeOf;  // two- or three-byte code of every word
  std::unordered_map<Word, uint32_t> groupOf;  // first code of the word's group
  std::vector<uint32_t> codeOfId, groupOfId;   // the same by word id
  int t1 = 0;
  std::vector<uint16_t> oneByte;  // two-byte code of each one-byte code
  std::unordered_map<uint32_t, uint8_t> oneByteOf;
  uint32_t wordCount = 0;
  // Format 3 past the two-byte codes: the groups from `firstThree` on have
  // the three-byte codes (t3, 0, 0) on.
  int t3 = 0;
  size_t firstThree = SIZE_MAX;
  uint32_t twoByteCount = 0, threeByteCount = 0;
  std::vector<uint32_t> groupFirst;  // first code of each group, ascending
};

// Words of the largest two-byte dictionary: lead bytes 1 to 255.
constexpr uint32_t kTwoByteCodes = kMaxTwoByteWords;
constexpr uint32_t kThreeByteLeadCodes = 0x10000;  // three-byte codes of one lead byte

bool keyLess(const std::u16string& a, const std::u16string& b) { return a < b; }

// A case variant of `base` that a run can hold: every unit that differs
// from the base is the upper-case form of the base's unit. Other spellings
// ("İ" over "i", a title-case digraph) are stored as words of their own.
bool isCaseVariant(const Word& base, const Word& w) {
  if (w.size() != base.size() || w == base) return false;
  for (size_t i = 0; i < w.size(); ++i)
    if (w[i] != base[i] && w[i] != upperUnit(base[i])) return false;
  return true;
}

// One item of a run: the word `next` after the word `cur`; `variant` says
// whether `next` is a case variant in cur's group.
bool appendItem(std::vector<uint8_t>& out, const Word& cur, const Word& next, bool variant, const BookCharset& cs) {
  const Word curLower = lowerWord(cur);
  if (variant) {
    // Case variant: kind 2 (lower, then upper-case listed positions) or
    // kind 0 (upper, then lower-case listed positions), whichever is shorter.
    std::vector<uint8_t> kind2, kind0;
    bool ok2 = true, ok0 = true;
    const Word curUpper = upperWord(cur);
    for (size_t i = 0; i < next.size(); ++i) {
      if (next[i] != curLower[i]) {
        ok2 = ok2 && upperUnit(curLower[i]) == next[i];
        kind2.push_back(static_cast<uint8_t>(i));
      }
      if (next[i] != curUpper[i]) {
        ok0 = ok0 && lowerUnit(curUpper[i]) == next[i];
        kind0.push_back(static_cast<uint8_t>(i));
      }
    }
    ok2 = ok2 && kind2.size() <= 63;
    ok0 = ok0 && kind0.size() <= 63;
    if (!ok2 && !ok0) throw BookError("case form cannot be stored: " + toUtf8(next));
    bool use0 = ok0 && (!ok2 || kind0.size() < kind2.size());
    const auto& pos = use0 ? kind0 : kind2;
    out.push_back(static_cast<uint8_t>((use0 ? 0x00 : 0x80) | pos.size()));
    out.insert(out.end(), pos.begin(), pos.end());
    return true;
  }
  size_t common = 0;
  while (common < curLower.size() && common < next.size() && curLower[common] == next[common]) ++common;
  size_t added = next.size() - common;
  if (common == curLower.size() && added >= 1 && added <= 63) {
    out.push_back(static_cast<uint8_t>(0xC0 | added));
  } else {
    common = std::min<size_t>(common, 63);
    added = next.size() - common;
    if (added > 63) return false;
    out.push_back(static_cast<uint8_t>(0x40 | common));
    out.push_back(static_cast<uint8_t>(added));
  }
  for (size_t i = common; i < next.size(); ++i) cs.append(out, next[i]);
  return true;
}

void appendCountedWord(std::vector<uint8_t>& out, const Word& w, const BookCharset& cs) {
  if (w.size() >= 128) throw BookError("word longer than 127 characters: " + toUtf8(w));
  out.push_back(static_cast<uint8_t>(w.size()));
  for (char16_t u : w) cs.append(out, u);
}

// Distinct words of the book, numbered in order of first use.
struct WordIds {
  std::unordered_map<Word, uint32_t> ids;
  std::vector<Word> words;
  std::vector<uint64_t> freq;
  uint32_t add(const Word& w) {
    auto [it, fresh] = ids.try_emplace(w, static_cast<uint32_t>(words.size()));
    if (fresh) {
      words.push_back(w);
      freq.push_back(0);
    }
    ++freq[it->second];
    return it->second;
  }
};

// Codes in key order: two-byte codes from T1 * 256 while they last (every
// two-byte lead below T3), then, in format 3, three-byte codes from
// (T3, 0, 0), starting at a group's base word, so that the word of that
// code divides the two dictionaries.
void assignCodes(Dictionary& d, int format, const WriterLimits& limits) {
  const uint32_t twoByteLimit =
      limits.maxTwoByteCodes > 0 ? std::min<uint32_t>(uint32_t(limits.maxTwoByteCodes), kTwoByteCodes) : kTwoByteCodes;
  if (d.wordCount <= twoByteLimit) {
    const uint32_t leads = (d.wordCount + 255) / 256;
    d.t1 = std::min<int>({limits.maxOneByteCodes, 192, static_cast<int>(256 - leads)});
    if (d.t1 < 1) throw BookError("too many distinct words for one-byte codes");
    d.twoByteCount = d.wordCount;
  } else {
    if (format != 3)
      throw BookError("too many distinct words: two-byte word codes hold at most 65,280 words (255 lead bytes of "
                      "256 codes), and only format 3 books give the others three-byte codes");
    d.t1 = std::max(1, std::min(limits.maxOneByteCodes, 192));
    // The fewest three-byte leads (from 255 down) that hold the words the
    // two-byte codes leave.
    for (d.t3 = 255; d.t3 > d.t1; --d.t3) {
      const uint32_t twoRoom = std::min<uint32_t>(twoByteLimit, uint32_t(d.t3 - d.t1) * 256);
      uint32_t two = 0;
      size_t g = 0;
      for (; g < d.groups.size(); ++g) {
        const uint32_t size = 1 + uint32_t(d.groups[g].variants.size());
        if (two + size > twoRoom) break;
        two += size;
      }
      if (g < 3) continue;  // the reserved words keep two-byte codes
      if (d.wordCount - two <= uint32_t(256 - d.t3) * kThreeByteLeadCodes) {
        d.firstThree = g, d.twoByteCount = two, d.threeByteCount = d.wordCount - two;
        break;
      }
    }
    if (d.t3 <= d.t1) throw BookError("too many distinct words for two- and three-byte word codes");
  }
  uint32_t code = static_cast<uint32_t>(d.t1) * 256;
  for (size_t gi = 0; gi < d.groups.size(); ++gi) {
    const Group& g = d.groups[gi];
    if (gi == d.firstThree) code = uint32_t(d.t3) << 16;
    const uint32_t first = code;
    d.groupFirst.push_back(first);
    d.codeOf[g.base] = code++;
    d.groupOf[g.base] = first;
    for (const Word& v : g.variants) {
      d.codeOf[v] = code++;
      d.groupOf[v] = first;
    }
  }
}

// The words of `used` and the reserved words, grouped by base word.
std::map<Word, Group> groupWords(const WordIds& used, const BookCharset& cs) {
  std::map<Word, Group> byBase;
  auto addWord = [&](const Word& w) {
    if (w.empty()) throw BookError("empty word");
    if (!caseStable(w)) throw BookError("word with case-mapped characters above U+2FFF: " + toUtf8(w));
    for (char16_t u : w)
      if (!cs.storable(u)) throw BookError("character cannot be stored in this book's code page: " + toUtf8(w));
    Word base = lowerWord(w);
    if (w != base && !isCaseVariant(base, w)) base = w;
    Group& g = byBase[base];
    g.base = base;
    if (w != base && std::find(g.variants.begin(), g.variants.end(), w) == g.variants.end()) g.variants.push_back(w);
  };
  addWord(kGlue);
  addWord(kBlankMark);
  addWord(kDoubleBlank);
  for (const Word& w : used.words) addWord(w);
  return byBase;
}

Dictionary buildDictionary(const WordIds& used, const BookCharset& cs, const WriterLimits& limits, int format) {
  Dictionary d;
  std::map<Word, Group> byBase = groupWords(used, cs);
  for (auto& [base, g] : byBase) {
    std::sort(g.variants.begin(), g.variants.end());
    g.key = cs.key(g.base);
    d.groups.push_back(std::move(g));
  }
  std::stable_sort(d.groups.begin(), d.groups.end(), [](const Group& a, const Group& b) { return keyLess(a.key, b.key); });
  for (size_t i = 1; i < d.groups.size(); ++i)
    if (d.groups[i].key == d.groups[i - 1].key)
      throw BookError("two words share one dictionary key: " + toUtf8(d.groups[i].base));
  for (const Group& g : d.groups) d.wordCount += 1 + static_cast<uint32_t>(g.variants.size());
  // Reserved words must be S0, S1, S2.
  if (d.groups.size() < 3 || d.groups[0].base != kGlue || d.groups[1].base != kBlankMark || d.groups[2].base != kDoubleBlank)
    throw BookError("a word sorts before the reserved words S0-S2");

  assignCodes(d, format, limits);
  for (const Word& w : used.words) {
    d.codeOfId.push_back(d.codeOf.at(w));
    d.groupOfId.push_back(d.groupOf.at(w));
  }
  // One-byte codes for the most frequent words of two-byte codes (the
  // one-byte table holds two-byte codes).
  std::vector<std::pair<uint64_t, uint16_t>> byFreq;
  for (size_t id = 0; id < used.words.size(); ++id)
    if (d.codeOfId[id] <= 0xFFFF) byFreq.push_back({used.freq[id], uint16_t(d.codeOfId[id])});
  std::sort(byFreq.begin(), byFreq.end(), [](auto& a, auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  for (size_t i = 0; i < byFreq.size() && static_cast<int>(i) < d.t1; ++i) {
    d.oneByteOf[byFreq[i].second] = static_cast<uint8_t>(i);
    d.oneByte.push_back(byFreq[i].second);
  }
  if (d.oneByte.empty()) {
    d.oneByte.push_back(d.codeOf.at(kGlue));
    d.oneByteOf[d.oneByte[0]] = 0;
  }
  return d;
}

// An entry of a dictionary node: its code, key and bytes (prefix, code,
// then a leaf's run or an index entry's key and page).
struct IndexEntry {
  uint32_t code;
  Word key;
  std::vector<uint8_t> bytes;
};
using LeafEntry = IndexEntry;

void putCode(std::vector<uint8_t>& out, uint32_t code, int width) {
  if (width == 3) out.push_back(static_cast<uint8_t>(code >> 16));
  put16(out, code & 0xFFFF);
}

// The leaf entries of the two-byte dictionary (three = false) or of the
// three-byte one.
std::vector<LeafEntry> buildLeafEntries(const Dictionary& d, const BookCharset& cs, const WriterLimits& limits,
                                        bool three) {
  std::vector<LeafEntry> entries;
  LeafEntry cur;
  std::vector<uint8_t> run;
  int words = 0;
  Word last;
  auto flush = [&] {
    if (run.empty()) return;
    std::vector<uint8_t> body;
    putCode(body, cur.code, three ? 3 : 2);
    body.insert(body.end(), run.begin(), run.end());
    if (body.size() > 4000) throw BookError("dictionary entry too long near " + toUtf8(cur.key));
    appendPrefix(cur.bytes, static_cast<uint32_t>(body.size()));
    cur.bytes.insert(cur.bytes.end(), body.begin(), body.end());
    entries.push_back(std::move(cur));
    cur = LeafEntry{};
    run.clear();
    words = 0;
  };
  const size_t from = three ? d.firstThree : 0, to = three ? d.groups.size() : std::min(d.firstThree, d.groups.size());
  for (size_t gi = from; gi < to; ++gi) {
    const Group& g = d.groups[gi];
    const int size = 1 + static_cast<int>(g.variants.size());
    std::vector<uint8_t> items;
    bool fits = !run.empty() && words + size <= limits.maxRunWords &&
                static_cast<int>(run.size()) < limits.maxRunBytes && appendItem(items, last, g.base, false, cs);
    if (!fits) {
      flush();
      cur.code = d.codeOf.at(g.base);
      cur.key = g.base;
      appendCountedWord(run, g.base, cs);
    } else {
      run.insert(run.end(), items.begin(), items.end());
    }
    last = g.base;
    for (const Word& v : g.variants) {
      appendItem(run, last, v, true, cs);
      last = v;
    }
    words += size;
  }
  flush();
  return entries;
}

// A node: level count, entry count, length, entries.
std::vector<uint8_t> makeNode(uint8_t level, const std::vector<const std::vector<uint8_t>*>& entries) {
  std::vector<uint8_t> node{level, static_cast<uint8_t>(std::min<size_t>(entries.size(), 255)), 0, 0};
  for (auto* e : entries) node.insert(node.end(), e->begin(), e->end());
  put16(node.data() + 2, static_cast<uint32_t>(node.size()));
  return node;
}

// Packs entries into pages holding one node each; returns the entries that
// point at those pages.
std::vector<IndexEntry> packIntoPages(const std::vector<IndexEntry>& entries, uint8_t level, PageSet& pages,
                                      const BookCharset& cs, size_t maxEntries, int codeWidth) {
  std::vector<IndexEntry> parents;
  size_t i = 0;
  while (i < entries.size()) {
    std::vector<const std::vector<uint8_t>*> chunk;
    size_t used = 4;
    while (i < entries.size() && used + entries[i].bytes.size() <= kPage && chunk.size() < maxEntries) {
      used += entries[i].bytes.size();
      chunk.push_back(&entries[i].bytes);
      ++i;
    }
    if (chunk.empty()) throw BookError("dictionary entry larger than a page");
    const IndexEntry& first = entries[i - chunk.size()];
    Page page{};
    auto node = makeNode(level, chunk);
    std::copy(node.begin(), node.end(), page.begin());
    uint16_t number = pages.add(page);
    IndexEntry parent{first.code, first.key, {}};
    std::vector<uint8_t> body;
    putCode(body, first.code, codeWidth);
    appendCountedWord(body, first.key, cs);
    put16(body, number);
    appendPrefix(parent.bytes, static_cast<uint32_t>(body.size()));
    parent.bytes.insert(parent.bytes.end(), body.begin(), body.end());
    parents.push_back(std::move(parent));
  }
  return parents;
}

// ---- text ---------------------------------------------------------------

// The book's lines as word ids, each topic's in a block of its own (small
// blocks take the room that released description lines leave): line k is
// the lineSize[k] ids from lineBegin[k]; topic t holds the lines from
// topicStart[t] (topic 0 is the header topic).
struct IdText {
  std::vector<std::vector<uint32_t>> blocks;
  std::vector<const uint32_t*> lineBegin;
  std::vector<uint8_t> lineSize;
  std::vector<uint32_t> topicStart;
  size_t topics() const { return topicStart.size(); }
  size_t topicEnd(size_t t) const { return t + 1 < topicStart.size() ? topicStart[t + 1] : lineSize.size(); }
  std::span<const uint32_t> line(size_t k) const { return {lineBegin[k], lineSize[k]}; }
  // Ends the topic whose ids `block` holds, line by line.
  void addTopic(std::vector<uint32_t> block, const std::vector<uint8_t>& sizes) {
    block.shrink_to_fit();
    topicStart.push_back(uint32_t(lineSize.size()));
    const uint32_t* p = block.data();
    for (uint8_t n : sizes) lineBegin.push_back(p), lineSize.push_back(n), p += n;
    blocks.push_back(std::move(block));  // a moved vector keeps its ids where they are
  }
};
using IdLine = std::span<const uint32_t>;

struct TextLayout {
  std::vector<uint32_t> pageFirstRecord;   // one per text page
  std::vector<uint32_t> topicFirstRecord;  // topics 1..n
  uint32_t recordCount = 0;
  std::map<uint32_t, std::vector<uint32_t>> postings;  // group code -> records (when kept)
  // Record r + 1 holds the lines recordFirstLine[r] up to recordFirstLine[r + 1].
  std::vector<uint32_t> recordFirstLine;
};

std::vector<uint8_t> encodeLine(IdLine words, const Dictionary& d) {
  std::vector<uint8_t> codes;
  for (uint32_t id : words) {
    const uint32_t code = d.codeOfId[id];
    auto one = d.oneByteOf.find(code);
    if (one != d.oneByteOf.end()) codes.push_back(one->second);
    else putCode(codes, code, code > 0xFFFF ? 3 : 2);
  }
  std::vector<uint8_t> line;
  appendPrefix(line, static_cast<uint32_t>(codes.size()));
  line.insert(line.end(), codes.begin(), codes.end());
  return line;
}

// `keepPostings`: whether the records of every group are gathered.
TextLayout layoutText(const IdText& topics, const Dictionary& d, PageSet& pages, const WriterLimits& limits,
                      bool keepPostings) {
  TextLayout t;
  Page page{};
  size_t used = 4;
  bool pageOpen = false;
  uint32_t pageFirst = 0;
  std::vector<uint8_t> body;
  std::vector<uint32_t> recordCodes;
  uint32_t recordFrom = 0;  // the current record's first line
  auto closePage = [&] {
    if (!pageOpen) return;
    put16(page.data() + 2, static_cast<uint32_t>(used));
    pages.add(page);
    t.pageFirstRecord.push_back(pageFirst);
    page = Page{};
    used = 4;
    pageOpen = false;
  };
  auto fitsOnPage = [&](size_t bodySize) { return used + prefixSize(bodySize) + bodySize <= kPage; };
  auto closeRecord = [&] {
    if (!fitsOnPage(body.size())) closePage();
    if (!pageOpen) {
      pageOpen = true;
      pageFirst = t.recordCount + 1;
    }
    std::vector<uint8_t> rec;
    appendPrefix(rec, static_cast<uint32_t>(body.size()));
    rec.insert(rec.end(), body.begin(), body.end());
    std::copy(rec.begin(), rec.end(), page.begin() + used);
    used += rec.size();
    ++t.recordCount;
    if (t.recordCount > 0xFFFF) throw BookError("book has more than 65535 records");
    std::sort(recordCodes.begin(), recordCodes.end());
    recordCodes.erase(std::unique(recordCodes.begin(), recordCodes.end()), recordCodes.end());
    for (uint32_t c : recordCodes) t.postings[c].push_back(t.recordCount);
    t.recordFirstLine.push_back(recordFrom);
    body.clear();
    recordCodes.clear();
  };
  const uint32_t reservedEnd = static_cast<uint32_t>(d.t1 * 256 + 3);
  for (size_t ti = 0; ti < topics.topics(); ++ti) {
    if (ti > 0) t.topicFirstRecord.push_back(t.recordCount + 1);
    for (uint32_t k = topics.topicStart[ti]; k < topics.topicEnd(ti); ++k) {
      const IdLine words = topics.line(k);
      auto line = encodeLine(words, d);
      const size_t grown = body.size() + line.size();
      const bool fits = fitsOnPage(grown) && prefixSize(grown) + grown <= static_cast<size_t>(limits.maxRecordBytes);
      if (!fits && !body.empty()) closeRecord(), recordFrom = k;
      if (!fitsOnPage(body.size() + line.size())) closePage();
      body.insert(body.end(), line.begin(), line.end());
      if (keepPostings)
        for (uint32_t id : words) {
          const uint32_t g = d.groupOfId[id];
          if (g >= reservedEnd) recordCodes.push_back(g);
        }
    }
    closeRecord();
    recordFrom = topics.topicEnd(ti);
  }
  closePage();
  t.recordFirstLine.push_back(recordFrom);
  return t;
}

// A number table: first list in the header page (returned), continuation
// lists on pages of their own.
std::vector<uint8_t> numberTable(const std::vector<uint32_t>& entries, size_t headerMax, PageSet& pages) {
  std::vector<std::vector<uint32_t>> lists;
  size_t i = 0;
  lists.push_back({});
  while (i < entries.size() && lists[0].size() < headerMax) lists[0].push_back(entries[i++]);
  while (i < entries.size()) {
    lists.push_back({});
    while (i < entries.size() && lists.back().size() < (kPage - 4) / 2) lists.back().push_back(entries[i++]);
  }
  // Continuation pages get consecutive numbers after the current ones.
  const uint16_t firstCont = pages.nextNumber();
  auto encode = [&](size_t li) {
    std::vector<uint8_t> out;
    put16(out, static_cast<uint32_t>(lists[li].size()));
    put16(out, li + 1 < lists.size() ? firstCont + li : 0);
    for (uint32_t v : lists[li]) put16(out, v);
    return out;
  };
  for (size_t li = 1; li < lists.size(); ++li) {
    Page p{};
    auto bytes = encode(li);
    std::copy(bytes.begin(), bytes.end(), p.begin());
    pages.add(p);
  }
  return encode(0);
}

struct Postings {
  std::vector<uint8_t> directory;  // count, two bytes, entries
};

// The format's own bounds of the record postings: one word's record within
// a page, and no more postings pages than one directory page lists.
constexpr size_t kMaxPostingsPages = (kPage - 4) / 5;
const char* const kPostingsTooLarge =
    "the word index does not fit the format: one word's postings must fit in a page and all postings in "
    "818 pages (format 3 books leave record postings out instead)";

// Lays the postings out into `pages`, or with no pages only checks that
// they fit; false when they do not.
bool layoutPostings(const TextLayout& t, PageSet* pages, Postings& out) {
  std::vector<std::array<uint16_t, 2>> dir;  // page, first code
  Page page{};
  size_t used = 4;
  uint16_t running = 0;
  bool open = false;
  auto close = [&] {
    if (!open) return;
    put16(page.data() + 2, static_cast<uint32_t>(used));
    dir.back()[0] = pages ? pages->add(page) : 0;
    page = Page{};
    used = 4;
    open = false;
  };
  for (auto& entry : t.postings) {
    // A named variable, not a structured binding: the lambda below captures it.
    const auto code = entry.first;
    auto content = postingsContent(entry.second, t.recordCount);
    auto recordFor = [&](uint16_t base) {
      std::vector<uint8_t> inner;
      appendPrefix(inner, code - base);
      inner.insert(inner.end(), content.begin(), content.end());
      if (inner.size() > 4095) return std::vector<uint8_t>(kPage, 0);  // never fits
      std::vector<uint8_t> rec;
      appendPrefix(rec, static_cast<uint32_t>(inner.size()));
      rec.insert(rec.end(), inner.begin(), inner.end());
      return rec;
    };
    auto rec = open ? recordFor(running) : std::vector<uint8_t>{};
    if (!open || used + rec.size() > kPage) {
      close();
      open = true;
      dir.push_back({0, static_cast<uint16_t>(code)});
      rec = recordFor(code);
      if (4 + rec.size() > kPage || dir.size() > kMaxPostingsPages) return false;
    }
    std::copy(rec.begin(), rec.end(), page.begin() + used);
    used += rec.size();
    running = static_cast<uint16_t>(code);
  }
  close();
  Postings p;
  put16(p.directory, static_cast<uint32_t>(dir.size()));
  put16(p.directory, 0);
  for (auto& [pg, first] : dir) {
    put16(p.directory, pg);
    put16(p.directory, first);
    p.directory.push_back(0);
  }
  out = std::move(p);
  return true;
}

// Record postings: format 3 searches through its occurrence lists and finds
// identifiers through its units, so a format-3 book whose record postings
// exceed the format, or that has three-byte codes (the directory holds
// 16-bit codes), keeps an empty postings directory; formats 1 and 2 need
// them and are refused before any page is laid out for them.
Postings layoutPostings(const TextLayout& t, PageSet& pages, int format, bool threeByteCodes) {
  Postings p;
  if (threeByteCodes || !layoutPostings(t, nullptr, p)) {
    if (format != 3) throw BookError(kPostingsTooLarge);
    p = Postings{};
    put16(p.directory, 0);
    put16(p.directory, 0);
    return p;
  }
  layoutPostings(t, &pages, p);
  return p;
}

// ---- format 3: units, unit table, occurrence lists -----------------------

struct Format3 {
  std::array<uint32_t, 10> ranges{};  // low and high code of " ", SI, ST, SR, SH
  uint32_t u1 = 0, u2 = 0, u3 = 0, u4 = 0;
  uint16_t unitTablePage = 0;
  std::vector<uint8_t> codeList;   // first list of the chain, for the header page
  uint16_t occurrenceBase = 0;     // first page of the occurrence entry pages
  std::vector<uint8_t> directory;  // the chain of 12-byte records, for the header page
};

// A number of the occurrence lists: 7 bits in one byte, 14 in two (0x80),
// 21 in three (0xC0; first byte below 0xE0, which marks bit items).
void appendOccurrenceNumber(std::vector<uint8_t>& out, uint32_t v) {
  if (v < 0x80) {
    out.push_back(static_cast<uint8_t>(v));
  } else if (v < 0x4000) {
    out.push_back(static_cast<uint8_t>(0x80 | (v >> 8)));
    out.push_back(static_cast<uint8_t>(v));
  } else if (v < 0x200000) {
    out.push_back(static_cast<uint8_t>(0xC0 | (v >> 16)));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  } else {
    throw BookError("occurrence number beyond 21 bits");
  }
}

Format3 layoutFormat3(const TextLayout& t, const IdText& text, const Dictionary& d, PageSet& pages) {
  Format3 f;
  // Prefix class ranges: the groups whose base word begins with the prefix.
  static const std::u16string kPrefixes[5] = {u" ", u"si", u"st", u"sr", u"sh"};
  for (int k = 0; k < 5; ++k) {
    uint32_t lo = 1, hi = 0;
    for (const Group& g : d.groups) {
      if (g.base.compare(0, kPrefixes[k].size(), kPrefixes[k]) != 0) continue;
      uint32_t first = d.codeOf.at(g.base);
      if (lo > hi) lo = first;
      hi = first + static_cast<uint32_t>(g.variants.size());
    }
    f.ranges[2 * k] = lo, f.ranges[2 * k + 1] = hi;
  }
  auto classOf = [&](uint32_t code) -> int {
    static const int kTypes[5] = {8, 1, 3, 12, 16};
    for (int k = 0; k < 5; ++k)
      if (code >= f.ranges[2 * k] && code <= f.ranges[2 * k + 1]) return kTypes[k];
    return 0;
  };
  const uint32_t s0 = static_cast<uint32_t>(d.t1) * 256, s1 = s0 + 2;
  std::vector<uint32_t> stops;
  for (const char16_t* w : {u".", u"?", u"!"}) {
    auto it = d.groupOf.find(w);
    if (it != d.groupOf.end()) stops.push_back(it->second);
  }
  // Pass 1 counts units per kind relative to the kind's range; pass 2 (the
  // same walk) records the unit of every word and the unit table entries.
  struct Counters {
    uint32_t si = 0, st = 0, tx = 0;
  };
  // The units of every group in one array, by group in code order: pass 1
  // counts them, pass 2 places them. A group's word again in the unit it
  // was just seen in is counted once.
  std::vector<uint32_t> groupIndex(d.groupOfId.size());
  for (size_t id = 0; id < groupIndex.size(); ++id)
    groupIndex[id] = uint32_t(std::lower_bound(d.groupFirst.begin(), d.groupFirst.end(), d.groupOfId[id]) -
                              d.groupFirst.begin());
  std::vector<uint32_t> unitStart(d.groups.size() + 1, 0), unitFill;
  std::vector<uint64_t> lastMark(d.groups.size(), UINT64_MAX);
  std::vector<uint32_t> units;
  std::vector<std::array<uint32_t, 3>> table;       // ST, SI, text
  auto walk = [&](bool record, uint32_t siBase, uint32_t stBase, uint32_t txBase) {
    Counters c;
    for (size_t r = 0; r + 1 < t.recordFirstLine.size(); ++r) {
      if (record) table.push_back({stBase + c.st, siBase + c.si, txBase + c.tx});
      for (uint32_t k = t.recordFirstLine[r]; k < t.recordFirstLine[r + 1]; ++k) {
        const IdLine words = text.line(k);
        const IdLine* line = &words;
        // An empty line is a text line without words: one text unit.
        if (line->empty()) {
          c.tx += 1;
          continue;
        }
        const int type = classOf(d.codeOfId[(*line)[0]]);
        auto mark = [&](uint32_t id, uint32_t unit, uint64_t kind) {
          if (d.groupOfId[id] < s0 + 3) return;
          const uint32_t gi = groupIndex[id];
          const uint64_t key = kind << 32 | unit;
          if (lastMark[gi] == key) return;
          lastMark[gi] = key;
          if (record) units[unitFill[gi]++] = unit;
          else ++unitStart[gi + 1];
        };
        if (type == 1) {
          c.si += 3;
          for (uint32_t id : *line) mark(id, siBase + c.si, 0);
        } else if (type == 3 || type == 16) {
          c.st += 3, c.tx += 2;
          for (uint32_t id : *line) mark(id, stBase + c.st, 1);
        } else if (type == 12) {
          c.tx += 3;
          for (uint32_t id : *line) mark(id, txBase + c.tx, 2);
        } else if (type == 8) {
          c.tx += 1;
          for (size_t i = 0; i < line->size(); ++i) {
            mark((*line)[i], txBase + c.tx, 2);
            const uint32_t code = d.codeOfId[(*line)[i]];
            if (i == 1 || (code != s1 && std::find(stops.begin(), stops.end(), code) == stops.end())) continue;
            if (i + 1 == line->size()) c.tx += 1;
            else if (d.codeOfId[(*line)[i + 1]] != s0) c.tx += 2;
          }
        }
      }
    }
    return c;
  };
  Counters total = walk(false, 0, 0, 0);
  f.u1 = 0;
  f.u2 = f.u1 + total.si;
  f.u3 = f.u2 + total.st;
  f.u4 = f.u3 + total.tx;
  if (f.u2 > 0xFFFF) throw BookError("more than 65535 indexed-word units");
  for (size_t gi = 0; gi < d.groups.size(); ++gi) unitStart[gi + 1] += unitStart[gi];
  units.resize(unitStart.back());
  unitFill.assign(unitStart.begin(), unitStart.end() - 1);
  std::fill(lastMark.begin(), lastMark.end(), UINT64_MAX);
  walk(true, f.u1, f.u2, f.u3);

  // Unit table: one 16-byte entry per record, 255 entries to a page.
  {
    std::vector<Page> chain;
    for (size_t i = 0; i < table.size(); i += 255) {
      Page p{};
      size_t n = std::min<size_t>(255, table.size() - i);
      put16(p.data(), static_cast<uint32_t>(n));
      for (size_t k = 0; k < n; ++k)
        for (int j = 0; j < 3; ++j) {
          uint32_t v = table[i + k][size_t(j)];
          uint8_t* e = p.data() + 4 + 16 * k + 4 * size_t(j);
          put16(e, v >> 16);
          put16(e + 2, v & 0xFFFF);
        }
      chain.push_back(p);
    }
    if (chain.empty()) chain.push_back(Page{});
    // Pages are numbered as they are added: each page names the next.
    uint16_t first = pages.nextNumber();
    for (size_t i = 0; i < chain.size(); ++i) {
      if (i + 1 < chain.size()) put16(chain[i].data() + 2, static_cast<uint32_t>(first + i + 1));
      pages.add(chain[i]);
    }
    f.unitTablePage = first;
  }

  // Occurrence data: for each code, the presence byte, the count and the
  // ascending units as deltas (each value is the previous one + delta + 1).
  // At most 4 bytes a group and 3 a unit: reserved at once, so that the
  // data never moves while the units are still held.
  std::vector<uint8_t> data;
  data.reserve(4 * d.groups.size() + 3 * units.size());
  struct Entry {
    uint32_t code, at;
  };
  std::vector<Entry> entries;
  for (size_t gi = 0; gi < d.groups.size(); ++gi) {
    const auto from = units.begin() + unitStart[gi], to = units.begin() + unitStart[gi + 1];
    if (from == to) continue;
    std::sort(from, to);  // units of the kinds interleave
    const auto end = std::unique(from, to);
    entries.push_back({d.groupFirst[gi], static_cast<uint32_t>(data.size())});
    data.push_back(0x80);
    appendOccurrenceNumber(data, static_cast<uint32_t>(end - from));
    uint32_t prev = 0;
    for (auto u = from; u != end; ++u) {
      appendOccurrenceNumber(data, *u - prev - 1);
      prev = *u;
    }
  }
  std::vector<uint32_t>().swap(units);
  const size_t perPage = 500;
  const size_t entryPages = std::max<size_t>(1, (entries.size() + perPage - 1) / perPage);
  f.occurrenceBase = pages.nextNumber();
  const uint32_t dataPage = f.occurrenceBase + static_cast<uint32_t>(entryPages);
  std::vector<uint32_t> firstCodes;
  for (size_t pg = 0; pg < entryPages; ++pg) {
    Page p{};
    size_t from = pg * perPage, n = std::min(perPage, entries.size() - std::min(entries.size(), from));
    put16(p.data(), static_cast<uint32_t>(n));
    for (size_t k = 0; k < n; ++k) {
      const Entry& e = entries[from + k];
      uint8_t* q = p.data() + 4 + 8 * k;
      q[0] = static_cast<uint8_t>(e.code >> 16), q[1] = static_cast<uint8_t>(e.code >> 8), q[2] = static_cast<uint8_t>(e.code);
      put16(q + 4, dataPage + e.at / kPage);
      put16(q + 6, e.at % kPage);
    }
    firstCodes.push_back(n ? entries[from].code : 0);
    pages.add(p);
  }
  for (size_t at = 0; at < data.size() || at == 0; at += kPage) {
    Page p{};
    std::copy(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + kPage)), p.begin());
    pages.add(p);
    if (data.empty()) break;
  }
  if (firstCodes.size() * 3 + 4 > 1024) throw BookError("occurrence code list larger than the header allows");
  put16(f.codeList, static_cast<uint32_t>(firstCodes.size()));
  put16(f.codeList, 0);
  for (uint32_t c : firstCodes) put24(f.codeList, c);
  // Directory: record 1 holds the unit limits of the identifier searches.
  put16(f.directory, 1);
  put16(f.directory, 0);
  put32(f.directory, 0);
  put32(f.directory, f.u4);
  put32(f.directory, f.u4);
  return f;
}

// The first code of the group of a word given in any case form.
uint32_t groupCodeOf(const Dictionary& dict, const std::string& utf8, const char* what) {
  const Word w = fromUtf8(utf8);
  auto it = dict.groupOf.find(w);
  if (it == dict.groupOf.end()) it = dict.groupOf.find(lowerWord(w));
  if (it == dict.groupOf.end()) throw BookError(std::string(what) + " not in the book: " + utf8);
  return uint32_t(it->second);
}

// Related-code list: entries of 6 bytes (the first code of the word's
// group, the first code of the related word's group), sorted and without
// repeats, 682 to a page, chained through each page's next-page number.
uint16_t layoutRelated(const std::vector<std::pair<std::string, std::string>>& pairs, const Dictionary& dict,
                       PageSet& pages) {
  auto groupCode = [&](const std::string& utf8) { return groupCodeOf(dict, utf8, "related word"); };
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  for (const auto& [word, other] : pairs) entries.emplace_back(groupCode(word), groupCode(other));
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  constexpr size_t perPage = (kPage - 4) / 6;
  const uint16_t first = pages.nextNumber();
  for (size_t i = 0; i < entries.size(); i += perPage) {
    Page p{};
    const size_t n = std::min(perPage, entries.size() - i);
    put16(p.data(), static_cast<uint32_t>(n));
    if (i + n < entries.size()) put16(p.data() + 2, static_cast<uint32_t>(pages.nextNumber() + 1));
    for (size_t k = 0; k < n; ++k) {
      uint8_t* e = p.data() + 4 + 6 * k;
      const auto [code, rel] = entries[i + k];
      e[0] = uint8_t(code >> 16), e[1] = uint8_t(code >> 8), e[2] = uint8_t(code);
      e[3] = uint8_t(rel >> 16), e[4] = uint8_t(rel >> 8), e[5] = uint8_t(rel);
    }
    pages.add(p);
  }
  return first;
}

std::vector<CompoundEntry> compoundEntries(const std::vector<std::pair<std::string, std::vector<std::string>>>& list,
                                           const Dictionary& dict) {
  auto groupCode = [&](const std::string& utf8) { return groupCodeOf(dict, utf8, "compound word"); };
  std::vector<CompoundEntry> out;
  for (const auto& [word, parts] : list) {
    CompoundEntry e{groupCode(word), {}};
    for (const auto& part : parts) e.parts.push_back(groupCode(part));
    out.push_back(std::move(e));
  }
  return out;
}

void putEbcdic(uint8_t* p, const std::string& text, char sep) {
  if (text.size() != 8 || text[2] != sep || text[5] != sep) throw BookError("bad date or time: " + text);
  for (size_t i = 0; i < 8; ++i) {
    char c = text[i];
    if (i == 2 || i == 5) p[i] = sep == '/' ? 0x61 : 0x7A;
    else if (c >= '0' && c <= '9') p[i] = static_cast<uint8_t>(0xF0 + (c - '0'));
    else if (c == ' ') p[i] = 0x40;
    else throw BookError("bad date or time: " + text);
  }
}

}  // namespace

BookLine BookLine::fromText(const std::string& utf8) { return BookLine{fromUtf8(utf8), nullptr}; }
BookLine BookLine::fromWords(std::vector<Word> words) {
  return BookLine{{}, std::make_shared<const std::vector<Word>>(std::move(words))};
}

void appendPrefix(std::vector<uint8_t>& out, uint32_t value) {
  if (value > 4095) throw BookError("length above 4095");
  if (value < 0xF0) {
    out.push_back(static_cast<uint8_t>(value));
  } else {
    out.push_back(static_cast<uint8_t>(0xF0 + value / 256));
    out.push_back(static_cast<uint8_t>(value % 256));
  }
}

void appendListNumber(std::vector<uint8_t>& out, uint32_t value) {
  while (value >= 3328) {
    out.push_back(0xFD);
    value -= 3328;
  }
  appendPrefix(out, value);
}

std::vector<uint8_t> postingsContent(const std::vector<uint32_t>& records, uint32_t recordCount) {
  std::vector<uint8_t> contains, excludes{0xFE}, bits{0xFF};
  uint32_t prev = 0;
  for (uint32_t r : records) {
    appendListNumber(contains, r - prev);
    prev = r;
  }
  // The excluded list walks from record 1.
  prev = 1;
  size_t k = 0;
  for (uint32_t r = 1; r <= recordCount; ++r) {
    if (k < records.size() && records[k] == r) {
      ++k;
      continue;
    }
    appendListNumber(excludes, r - prev);
    prev = r;
  }
  bits.resize(1 + (recordCount + 8) / 8, 0);
  for (uint32_t r : records) bits[1 + r / 8] |= static_cast<uint8_t>(0x80 >> (r % 8));
  if (contains.size() <= excludes.size() && contains.size() <= bits.size()) return contains;
  if (bits.size() <= excludes.size()) return bits;
  return excludes;
}

std::vector<uint8_t> encodeRun(const std::vector<Word>& words, int charsetCodePage) {
  BookCharset cs(charsetCodePage);
  std::vector<uint8_t> out;
  if (words.empty()) return out;
  appendCountedWord(out, words[0], cs);
  for (size_t i = 1; i < words.size(); ++i)
    if (!appendItem(out, words[i - 1], words[i], lowerWord(words[i]) == lowerWord(words[i - 1]), cs))
      throw BookError("word cannot follow in one run");
  return out;
}

constexpr size_t kMaxTopics = 0x7FFF;
// Readers descend at most five levels of nodes below a dictionary's root:
// limits that would need more write a book nobody opens.
constexpr int kMaxDictionaryLevels = 6;
const char* const kDictionaryTooDeep =
    "the dictionary needs more than 6 levels of nodes: raise maxRunWords or maxNodeEntries";

namespace {

// `release(t)`, when given, is called once topic t's lines are no longer needed.
std::vector<uint8_t> writeBook(const BookDescription& book, const WriterLimits& limits,
                               const std::function<void(size_t)>& release) {
  if (book.format < 1 || book.format > 3) throw BookError("format must be 1, 2 or 3");
  if (book.format == 3 && book.codePage != 1) throw BookError("format 3 books are UTF-16 (code page 1)");
  // Topic numbers cross the engine's entries as signed 16-bit values.
  if (book.topics.size() > kMaxTopics)
    throw BookError("book has " + std::to_string(book.topics.size()) +
                    " topics: the book format holds at most 32767 topics");
  BookCharset cs(book.codePage);

  // Lines as word ids; topic 0 is the header topic.
  WordIds used;
  IdText topics;
  std::vector<uint32_t> block;  // the current topic's ids
  std::vector<uint8_t> sizes;   // and its lines' word counts
  auto endTopic = [&] {
    topics.addTopic(std::move(block), sizes);
    block = {}, sizes.clear();
  };
  auto addLine = [&](const BookLine& line) {
    std::vector<Word> words;
    std::u16string assembled;
    if (line.words) {
      words = *line.words;
      assembled = assembleLine(words);
    } else {
      words = splitLine(line.text);
      assembled = assembleLine(words);
      std::u16string expect = line.text;
      while (!expect.empty() && expect.back() == u' ') expect.pop_back();
      if (assembled != expect) throw BookError("line does not read back as written: " + toUtf8(line.text));
    }
    if (words.size() > 254) throw BookError("line with more than 254 words: " + toUtf8(assembled));
    if (assembled.size() > 255) throw BookError("line longer than 255 characters: " + toUtf8(assembled));
    for (const Word& w : words) block.push_back(used.add(w));
    sizes.push_back(uint8_t(words.size()));
  };
  addLine(BookLine{fromUtf8("LANG" + book.language), nullptr});
  for (const BookLine& l : book.header) addLine(l);
  endTopic();
  for (size_t t = 0; t < book.topics.size(); ++t) {
    for (const BookLine& l : book.topics[t].lines) addLine(l);
    endTopic();
    if (release) {
      release(t);
#ifdef __GLIBC__
      // The released lines were many small blocks: hand their pages back
      // now and then, so that the word ids and the tables built next do
      // not come on top of them.
      if (t % 2048 == 2047 || t + 1 == book.topics.size()) malloc_trim(0);
#endif
    }
  }
  Dictionary dict = buildDictionary(used, cs, limits, book.format);

  // A generous bound on the pages: text, postings and occurrences take a
  // few bytes a word, the dictionary, related words and compounds some tens
  // of bytes an entry. More pages only move the ones written.
  size_t ids = 0;
  for (uint8_t n : topics.lineSize) ids += n;
  const size_t entries = dict.wordCount + book.related.size() + book.compounds.size();
  PageSet pages((8 * ids + 8 * topics.lineSize.size() + 96 * entries + 32 * topics.topics()) / kPage * 2 + 64);
  // Format 3 keeps record postings where they fit; three-byte codes have none.
  TextLayout text = layoutText(topics, dict, pages, limits, dict.threeByteCount == 0);
  const auto pageTable = numberTable(text.pageFirstRecord, limits.maxHeaderListEntries, pages);
  const auto topicTable = numberTable(text.topicFirstRecord, limits.maxHeaderListEntries, pages);
  Postings post = layoutPostings(text, pages, book.format, dict.threeByteCount > 0);
  std::optional<Format3> f3;
  if (book.format == 3) f3 = layoutFormat3(text, topics, dict, pages);
  if (!book.related.empty() && book.format != 3) throw BookError("related words need a format-3 book");
  const uint16_t relatedPage = book.related.empty() ? 0 : layoutRelated(book.related, dict, pages);
  const uint16_t compoundPage = pages.nextNumber();
  for (const auto& page : compoundPages(compoundEntries(book.compounds, dict), compoundPage)) pages.add(page);

  Page header{};
  uint8_t* h = header.data();
  size_t off = 0xC0;
  auto place = [&](const std::vector<uint8_t>& bytes) {
    if (off + bytes.size() > kPage) throw BookError("header page overflow");
    std::copy(bytes.begin(), bytes.end(), header.begin() + off);
    size_t at = off;
    off += bytes.size();
    off += off & 1;
    return static_cast<uint32_t>(at);
  };
  std::vector<uint8_t> oneByte;
  for (uint16_t c : dict.oneByte) put16(oneByte, c);
  put16(h + 0x22, place(oneByte));
  put16(h + 0x24, static_cast<uint32_t>(dict.oneByte.size() - 1));
  put16(h + 0x34, place(pageTable));
  put16(h + 0x3C, place(topicTable));
  if (post.directory.size() <= 1024) {
    put16(h + 0x1A, place(post.directory));
  } else {
    if (post.directory.size() > kPage) throw BookError(kPostingsTooLarge);
    Page p{};
    std::copy(post.directory.begin(), post.directory.end(), p.begin());
    put16(h + 0x1C, pages.add(p));
  }

  if (f3) {
    put16(h + 0x5E, place(f3->codeList));
    put16(h + 0x62, f3->occurrenceBase);
    put16(h + 0x5C, place(f3->directory));
  }

  // Dictionary: leaf entries in the header page when they fit, otherwise
  // leaf pages under one or more levels of index pages.
  auto leaves = buildLeafEntries(dict, cs, limits, false);
  auto nodeSize = [](const auto& entries) {
    size_t n = 4;
    for (auto& e : entries) n += e.bytes.size();
    return n;
  };
  auto placeRoot = [&](uint8_t level, const auto& entries) {
    std::vector<const std::vector<uint8_t>*> ptrs;
    for (auto& e : entries) ptrs.push_back(&e.bytes);
    put16(h + 0x26, place(makeNode(level, ptrs)));
  };
  const size_t maxEntries = limits.maxNodeEntries > 0 ? std::max<size_t>(2, limits.maxNodeEntries) : SIZE_MAX;
  auto fitsRoot = [&](const auto& entries) { return off + nodeSize(entries) <= kPage && entries.size() <= maxEntries; };
  if (fitsRoot(leaves)) {
    placeRoot(0, leaves);
  } else {
    auto index = packIntoPages(leaves, 0, pages, cs, maxEntries, 2);
    for (int levels = 2; !fitsRoot(index); ++levels) {
      if (levels == kMaxDictionaryLevels) throw BookError(kDictionaryTooDeep);
      index = packIntoPages(index, 3, pages, cs, maxEntries, 2);
    }
    placeRoot(3, index);
  }
  // The three-byte dictionary: its root node at the start of a page of its own.
  if (dict.threeByteCount) {
    auto entries = buildLeafEntries(dict, cs, limits, true);
    uint8_t level = 0;
    for (int levels = 1; nodeSize(entries) > kPage || entries.size() > maxEntries; ++levels) {
      if (levels == kMaxDictionaryLevels) throw BookError(kDictionaryTooDeep);
      entries = packIntoPages(entries, level, pages, cs, maxEntries, 3);
      level = 3;
    }
    std::vector<const std::vector<uint8_t>*> ptrs;
    for (auto& e : entries) ptrs.push_back(&e.bytes);
    const auto node = makeNode(level, ptrs);
    Page root{};
    std::copy(node.begin(), node.end(), root.begin());
    put16(h + 0x32, pages.add(root));
  }

  h[9] = 0;   // picture layout pair
  h[10] = 0;
  if (dict.threeByteCount) {
    // Bytes 9 and 10 are also the picture layout pair, which a picture
    // directory would overwrite.
    if (!book.pictures.empty()) throw BookError("a book with three-byte word codes cannot hold pictures");
    put32(h + 0x08, dict.threeByteCount);
    h[0x15] = static_cast<uint8_t>(dict.t3);
  }
  h[0x10] = 0x40;
  h[0x11] = 0xF1;
  h[0x12] = 0x4B;
  h[0x13] = book.format == 3 ? 0xF3 : book.format == 2 ? 0xF2 : (book.codePage == 351 ? 0xF0 : 0xF1);
  if (f3) {
    put16(h + 0x7A, f3->u1);
    put16(h + 0x7C, f3->u2);
    put16(h + 0x7E, f3->u3 >> 16), put16(h + 0x80, f3->u3 & 0xFFFF);
    put16(h + 0x82, f3->u4 >> 16), put16(h + 0x84, f3->u4 & 0xFFFF);
    put16(h + 0x8A, f3->unitTablePage);
    put16(h + 0xB4, relatedPage);
    for (int k = 0; k < 10; ++k) put16(h + 0x8C + 4 * k, f3->ranges[size_t(k)] >> 16), put16(h + 0x8E + 4 * k, f3->ranges[size_t(k)] & 0xFFFF);
  }
  if (!book.compounds.empty()) put16(h + 0x58, compoundPage), put16(h + 0x5A, uint32_t(book.compounds.size()));
  h[0x14] = static_cast<uint8_t>(dict.t1);
  put16(h + 0x16, static_cast<uint32_t>(pages.count()));
  put16(h + 0x2C, dict.twoByteCount);
  put16(h + 0x36, text.recordCount);
  put16(h + 0x38, static_cast<uint32_t>(text.pageFirstRecord.size()));
  put16(h + 0x3A, 2);
  put16(h + 0x3E, static_cast<uint32_t>(topics.topics() - 1));
  putEbcdic(h + 0x44, book.date, '/');
  put16(h + 0x4C, static_cast<uint32_t>(book.codePage));
  putEbcdic(h + 0x4E, book.time, ':');

  return withPictureDirectory(std::move(pages).file(header), book.pictures);
}

void replaceWithBook(const std::vector<uint8_t>& bytes, const std::string& path) {
  std::string error;
  if (!llfs::replaceFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error))
    throw BookError("cannot write " + path + ": " + error);
}

}  // namespace

std::vector<uint8_t> writeBook(const BookDescription& book, const WriterLimits& limits) {
  return writeBook(book, limits, nullptr);
}

uint32_t dictionaryWords(const BookDescription& book) {
  BookCharset cs(book.codePage);
  WordIds used;
  auto addLine = [&](const BookLine& line) {
    for (const Word& w : line.words ? *line.words : splitLine(line.text)) used.add(w);
  };
  addLine(BookLine{fromUtf8("LANG" + book.language), nullptr});
  for (const BookLine& l : book.header) addLine(l);
  for (const BookTopic& t : book.topics)
    for (const BookLine& l : t.lines) addLine(l);
  uint32_t words = 0;
  for (const auto& [base, g] : groupWords(used, cs)) words += 1 + uint32_t(g.variants.size());
  return words;
}

std::vector<uint8_t> writeBook(BookDescription&& book, const WriterLimits& limits) {
  return writeBook(book, limits, [&book](size_t t) { std::vector<BookLine>().swap(book.topics[t].lines); });
}

void writeBookFile(const BookDescription& book, const std::string& path, const WriterLimits& limits) {
  replaceWithBook(writeBook(book, limits), path);
}

void writeBookFile(BookDescription&& book, const std::string& path, const WriterLimits& limits) {
  replaceWithBook(writeBook(std::move(book), limits), path);
}

}  // namespace lumeleaf::bookwriter
