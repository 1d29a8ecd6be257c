// Topics, records and lines: finding a topic, reading and assembling its
// lines, control and prefix lines, topic identifiers and reference links.
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <optional>

#include "book/book.h"
#include "book/cursor.h"
#include "session/bytes.h"
#include "session/errors.h"
#include "session/fresh_pages.h"
#include "session/pageref.h"

namespace vmkwam {

namespace {
constexpr size_t kMaxCells = 254;
constexpr size_t kMaxLine = 255;
constexpr size_t kMaxIdentifier = 60;
constexpr uint8_t kRangeClass[5] = {kText, kSI, kST, kSR, kSH};

bool startsWithIgnoringCase(CodeTable& t, const std::u16string& word, const std::u16string& lowered) {
  if (word.size() < lowered.size()) return false;
  for (size_t i = 0; i < lowered.size(); ++i)
    if (t.lower(word[i]) != lowered[i]) return false;
  return true;
}

std::u16string lowered(CodeTable& t, std::u16string s) {
  for (auto& u : s) u = t.lower(u);
  return s;
}
}  // namespace

void Book::readPrefixClasses() {
  const uint32_t s0 = uint32_t(h_.t1) * 256;
  uint32_t s1 = s0 + 1, s2 = s0 + 2;
  if (format_ == 3) {
    std::swap(s1, s2);
    for (int k = 0; k < 5; ++k) {
      const uint32_t at = boo::header::kPrefixRanges + boo::header::kPrefixRangeSize * k;
      prefixRanges_[k] = Range{hdr32(at), hdr32(at + 4)};
    }
  } else {
    // The prefixes are characters: written in the session's code page, so
    // that an EBCDIC session (939) finds them too.
    static const char16_t* const kPrefixes[5] = {u" ", u"SI", u"ST", u"SR", u"SH"};
    std::string host;
    for (int k = 0; k < 5; ++k) {
      s_.table().toHost(kPrefixes[k], host);
      auto r = codeRange(host);
      prefixRanges_[k] = r ? Range{r->first, r->second} : Range{};
    }
  }
  static const char16_t* const kStops[3] = {u".", u"?", u"!"};
  for (int k = 0; k < 3; ++k) {
    std::string host;
    s_.table().toHost(kStops[k], host);
    sentenceEnd_[k] = singleWordCode(host);
  }
  for (uint32_t c = 0; c < h_.t1 && c < 256; ++c) {
    uint32_t at = uint32_t(h_.oneByteTable) + 2 * c;
    if (c > h_.oneByteHigh || at + 2 > kPageSize) continue;
    uint32_t e = be16(hp_.data() + at);
    uint8_t cls = 0;
    if (e == s0) cls = 255;
    else if (e == s1) cls = 254;
    else if (e == s2) cls = 253;
    else if (e && (e == sentenceEnd_[0] || e == sentenceEnd_[1] || e == sentenceEnd_[2])) cls = 252;
    else cls = classOf(Code{e, 2});
    classTable_[c] = cls;
  }
}

uint8_t Book::classOf(const Code& c) const {
  if (c.width == 1) return classTable_[c.value & 0xFF];
  for (int k = 0; k < 5; ++k)
    if (c.value >= prefixRanges_[k].lo && c.value <= prefixRanges_[k].hi) return kRangeClass[k];
  return kControl;
}

void Book::mapAhead(uint32_t first, uint32_t count) const {
  if (!file_.mapping || first == 0 || count == 0) return;
  const uint64_t from = file_.offsetOf(first);
  const uint64_t to = std::min(from + uint64_t(count) * kPageSize, file_.mapping->length);
  if (from >= to) return;
#ifdef MADV_POPULATE_READ
  advisePages(file_.mapping->data + from, size_t(to - from), MADV_POPULATE_READ);
#endif
}

const uint8_t* Book::runPage(PageRun& run, uint32_t page) {
  if (!run.on || file_.fd < 0 || page == 0 || page > file_.pageCount) return nullptr;
  if (page >= run.first && page - run.first < run.count) return run.bytes.get() + size_t(page - run.first) * kPageSize;
  if (!run.bytes) {
    run.bytes = std::make_unique_for_overwrite<uint8_t[]>(size_t(PageRun::kPages) * kPageSize);
    presentPages(run.bytes.get(), size_t(PageRun::kPages) * kPageSize);  // runs fill it
  }
  uint32_t pages = PageRun::kPages;
  if (!run.plan.empty()) {
    // A page outside the plan is read alone.
    pages = 1;
    for (uint32_t q = page + 1, last = page; q - page < PageRun::kPages && q - last <= PageRun::kGap + 1; ++q)
      if (run.planned(q)) last = q, pages = q - page + 1;
  }
  const size_t want = size_t(std::min<uint32_t>(pages, file_.pageCount - page + 1)) * kPageSize;
  const uint64_t off = file_.offsetOf(page);
  size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(file_.fd, run.bytes.get() + got, want - got, off_t(off + got));
    if (n <= 0) break;
    got += size_t(n);
  }
  // Whole pages only; none (a short file): the page is read as before.
  run.first = page, run.count = uint32_t(got / kPageSize);
  return run.count ? run.bytes.get() : nullptr;
}

void Book::planRuns(PageRun& run, const std::vector<uint8_t>& records) {
  run.plan.clear();
  const auto& table = flatTable(pageTable_, pageLoaded_, h_.pageTable, h_.pageTableCount);
  const uint16_t* pageFirstRecords = table.flatData();
  if (!pageFirstRecords) return;
  run.plan = pagesOfRecords(records, pageFirstRecords, table.size(), h_.p0, file_.pageCount);
}

std::vector<uint8_t> Book::pagesOfRecords(const std::vector<uint8_t>& records, const uint16_t* pageFirstRecords, size_t n,
                                          uint64_t p0, uint32_t pageCount) {
  std::vector<uint8_t> plan(size_t(pageCount) / 8 + 1, 0);
  if (n == 0) return plan;
  // Page i holds the records from pageFirstRecords[i] to below `next`, its next
  // page's first: the pages between two records are passed over in steps.
  size_t i = 0;
  uint32_t next = 0;
  for (size_t at = 0; at < records.size(); ++at) {
    for (uint32_t bits = records[at]; bits;) {
      const int k = std::countl_zero(uint8_t(bits));  // bit 0x80 is the byte's first record
      bits &= ~(0x80u >> k);
      const uint32_t r = uint32_t(at) * 8 + uint32_t(k);
      if (r < pageFirstRecords[0]) continue;  // before the first page's first record
      if (r >= next) {
        i = upperBoundFrom(pageFirstRecords, n, i + 1, r) - 1;
        next = i + 1 < n ? pageFirstRecords[i + 1] : UINT32_MAX;
      }
      const uint64_t page = uint64_t(i) + p0;
      if (page / 8 < plan.size()) plan[page / 8] |= uint8_t(1 << (page % 8));
    }
  }
  return plan;
}

void Book::makeRecordOffsets(PageRun* run) {
  // Every page is read, in whole runs whatever a search planned.
  PageRun none;
  PageRun& pages = run ? *run : none;
  std::vector<uint8_t> keptPlan = std::move(pages.plan);
  pages.plan.clear();
  struct Restore {
    std::vector<uint8_t>& plan;
    std::vector<uint8_t>& kept;
    ~Restore() { plan = std::move(kept); }
  } restore{pages.plan, keptPlan};
  Cursor reading(*this);
  reading.readThrough(&pages);
  const auto& table = numberTable(pageTable_, pageLoaded_, h_.pageTable, h_.pageTableCount);
  auto offsets = std::make_shared<std::vector<RecordPlace>>();
  reservePresent(*offsets, size_t(h_.records) + 1);  // every entry is written: its pages at once
  offsets->resize(size_t(h_.records) + 1);
  if (!pages.on) mapAhead(h_.p0, uint32_t(table.size()));
  for (size_t i = 0; i < table.size(); ++i) {
    const uint32_t first = table[i];
    try {
      const Cursor::TextPage page(reading, uint32_t(i) + h_.p0);
      const uint8_t* p = page.p;
      const uint32_t used = be16(p + 2);
      if (used > kPageSize) continue;
      if (!pageChecked(i)) checkPageRecords(i, p, table);
      uint32_t off = 4;
      for (uint32_t rec = first; off < used && rec < offsets->size(); ++rec) {
        const uint32_t at = off;
        const uint32_t len = prefixNumber(p, off, used, kRecordBeyondPage);
        (*offsets)[rec] = RecordPlace{uint32_t(i) + h_.p0, uint16_t(at), uint16_t(off), uint16_t(off + len)};
        off += len;
      }
    } catch (const EngineError&) {
      // A page that cannot be read, or does not hold the records the page
      // table gives it, keeps its records unknown: they are walked to, and
      // the walk fails alike.
    }
  }
  recordOffsets_ = std::move(offsets);
}

void Book::prefetchRecord(uint32_t r, uint32_t line) const {
  if (!recordOffsets_ || r >= recordOffsets_->size()) return;
  const RecordPlace& at = (*recordOffsets_)[r];
  prefetchText(at.page, at.at, at.end, line);
}

void Book::prefetchText(uint32_t page, uint32_t at, uint32_t recordEnd, uint32_t line) const {
  if (!at || page == 0 || page > file_.pageCount || !file_.mapping || file_.slotOf(page)) return;
  const uint8_t* p = file_.mapped(page);
  if (!p) return;
  __builtin_prefetch(p);  // the page's used length
  // A record's look mostly stops within its first lines, or within the
  // few from the line it starts at.
  constexpr uint32_t kLine = 64, kLines = 24, kLinesFromLine = 4;
  const uint32_t from = line > at && line < recordEnd ? line : at;
  const uint32_t end = std::min<uint32_t>(recordEnd, from + (from == at ? kLines : kLinesFromLine) * kLine);
  for (uint32_t i = from & ~(kLine - 1); i < end; i += kLine) __builtin_prefetch(p + i);
}

void Book::checkPageRecords(size_t i, const uint8_t* p, const NumberTable& table) {
  const uint32_t used = be16(p + 2);
  const uint64_t first = table[i];
  const uint64_t end = i + 1 < table.size() ? table[i + 1] : uint64_t(h_.records) + 1;
  uint64_t held = 0;
  for (uint32_t off = 4; off < used; ++held) {
    const uint32_t len = prefixNumber(p, off, used, kRecordBeyondPage);
    if (off + len > used) raise(kRecordPastPage);
    off += len;
  }
  // The last page may hold fewer: the header's record count bounds it.
  if (i + 1 < table.size() ? first + held != end : first + held > end) raise(kNumberTable);
  std::vector<uint8_t>& bits = checks_->textPagesChecked;
  if (bits.empty()) bits.assign(table.size() / 8 + 1, 0);
  if (i / 8 < bits.size()) bits[i / 8] |= uint8_t(1 << (i % 8));
}

void Cursor::positionAtRecordSlow(uint32_t r) {
  if (!b_->recordOffsets_ && b_->recordSteps_ > uint64_t(b_->h_.records) + 256) b_->makeRecordOffsets(run_);
  if (b_->recordOffsets_ && r < b_->recordOffsets_->size() && (*b_->recordOffsets_)[r].at) {
    // Its page was read whole when the table was made: nothing to read now.
    const Book::RecordPlace& at = (*b_->recordOffsets_)[r];
    at_.pos.record = r, at_.pos.page = at.page, at_.pos.nextLine = at.line, at_.pos.recordEnd = at.end;
    seek_ = RecordSeek{r, at.page, at.at};
    return;
  }
  const auto& table = b_->numberTable(b_->pageTable_, b_->pageLoaded_, b_->h_.pageTable, b_->h_.pageTableCount);
  size_t lo = 0, hi = table.size();
  // Records are mostly sought in ascending order, many on the page of the
  // one found last: that page is tried before the search of the table.
  if (const size_t last = size_t(seek_.page) - b_->h_.p0;
      seek_.page >= b_->h_.p0 && r > seek_.record && last < table.size() && (last + 1 == table.size() || r < table[last + 1]))
    lo = hi = last + 1;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (table[mid] <= r) lo = mid + 1;
    else hi = mid;
  }
  if (lo == 0) raise(kRecordBeyondPage);
  uint32_t page = uint32_t(lo) + b_->h_.p0 - 1;
  const TextPage text(*this, page);
  const uint8_t* p = text.p;
  uint32_t used = be16(p + 2);
  if (used > kPageSize) raise(kBadTextPage);
  if (!b_->pageChecked(lo - 1)) b_->checkPageRecords(lo - 1, p, table);
  uint32_t rec = table[lo - 1], off = 4;
  if (seek_.page == page && seek_.record >= rec && seek_.record <= r && seek_.offset < used) {
    // Records are mostly sought in ascending order: go on from the last one
    // found on this page instead of from the page's first record.
    rec = seek_.record, off = seek_.offset;
  }
  b_->recordSteps_ += r - rec;
  for (;; ++rec) {
    if (off >= used) raise(kRecordBeyondPage);
    const uint32_t at = off;
    uint32_t len = prefixNumber(p, off, used, kRecordBeyondPage);
    if (off + len > used) raise(kRecordPastPage);
    if (rec == r) {
      at_.pos.record = r, at_.pos.page = page, at_.pos.nextLine = off, at_.pos.recordEnd = off + len;
      seek_ = RecordSeek{r, page, at};
      return;
    }
    off += len;
  }
}

uint8_t Book::classBit(uint8_t type) {
  switch (type) {
    case kControl: return 0x01;
    case kSI: return 0x02;
    case kST: return 0x04;
    case kText: return 0x08;
    case kSR: return 0x10;
    case kSH: return 0x20;
    default: return 0x40;
  }
}

const Book::LineStarts& Book::lineStarts() {
  if (lineStarts_) return *lineStarts_;
  auto out = std::make_shared<LineStarts>();
  const uint32_t T = h_.records;
  out->classes.assign(size_t(T) + 1, kLinesUnread);
  std::vector<uint8_t> seen(0x10000 / 8, 0);
  std::vector<uint32_t> wide;
  // Every line of the book is looked at: a one-byte lead's class comes
  // from a table made once (a lead past the header's table raises, as
  // expandCode does) and the codes of the leads used are added at the end,
  // so that a line costs a few reads.
  const uint8_t t1 = h_.t1;
  const LineCodes codes = lineCodes();
  // A one-byte lead's class bit (0: outside the table), kLongerLead for
  // the lead byte of a longer code; whether a line started with it.
  constexpr uint8_t kLongerLead = 0x80;
  std::array<uint8_t, 256> leadClass{}, leadUsed{};
  for (uint32_t b = 0; b < 256; ++b)
    if (b >= t1) leadClass[b] = kLongerLead;
    else if (b <= h_.oneByteHigh && uint32_t(h_.oneByteTable) + 2 * b + 2 <= kPageSize)
      leadClass[b] = classBit(classTable_[b]);
  Cursor reading(*this);
  // Every record is visited: their places first, and each page is
  // fetched once for all its records.
  if (!recordOffsets_) {
    try {
      makeRecordOffsets();
    } catch (const EngineError&) {
      // A page table that cannot be read: each record is sought, and fails, alone.
    }
  }
  std::optional<PageRef> ref;
  for (uint32_t r = 1; r <= T; ++r) {
    uint8_t classes = 0;
    try {
      reading.positionAtRecord(r);
      const Position& pos = reading.position();
      if (!ref || ref->page() != pos.page) ref.emplace(s_, file_, pos.page, kTextPage);
      const uint8_t* p = ref->data();
      const uint32_t used = be16(p + 2);
      const uint32_t recordEnd = pos.recordEnd;
      if (used > kPageSize || recordEnd > used) continue;
      bool whole = true;
      // Most lines start with a one-byte code: their step is a length, a
      // lead and its class, read in place.
      for (uint32_t i = pos.nextLine; i < recordEnd;) {
        const uint32_t len = prefixNumber(p, i, recordEnd, kLinePastRecord);
        const uint32_t end = i + len;
        if (end > recordEnd) {
          whole = false;
          break;
        }
        if (len == 0) continue;
        const uint8_t lead = p[i];
        const uint8_t leadBit = leadClass[lead];
        if (leadBit != kLongerLead) {
          if (!leadBit) raise(kOneByteAbove);
          classes |= leadBit;
          leadUsed[lead] = 1;
          i = end;
          continue;
        }
        const Code c = codes.next(p, i, end);
        const uint32_t code = c.value;
        classes |= classBit(classOf(c));
        if (code < 0x10000) seen[code / 8] |= uint8_t(1 << (code % 8));
        else wide.push_back(code);
        i = end;
      }
      if (whole) out->classes[r] = classes;
    } catch (const EngineError&) {
      // A record that cannot be read stays unread: a search reads it itself.
    }
  }
  for (uint32_t b = 0; b < t1; ++b)
    if (leadUsed[b]) {
      const uint32_t code = be16(hp_.data() + h_.oneByteTable + 2 * b);  // as expandCode reads it
      seen[code / 8] |= uint8_t(1 << (code % 8));
    }
  for (uint32_t at = 0; at < seen.size(); ++at)
    for (uint32_t bits = seen[at]; bits; bits &= bits - 1) out->codes.push_back(at * 8 + uint32_t(std::countr_zero(bits)));
  std::sort(wide.begin(), wide.end());
  wide.erase(std::unique(wide.begin(), wide.end()), wide.end());
  out->codes.insert(out->codes.end(), wide.begin(), wide.end());
  lineStarts_ = std::move(out);
  return *lineStarts_;
}

bool Cursor::nextRecord() {
  if (at_.pos.record + 1 >= b_->topicFirstRecord(at_.pos.topic + 1)) return false;
  settlePlace();
  {
    const TextPage text(*this, at_.pos.page);
    const uint8_t* p = text.p;
    uint32_t used = be16(p + 2);
    if (used > kPageSize) raise(kBadTextPage);
    uint32_t off = at_.pos.recordEnd;
    if (off < used) {
      uint32_t len = prefixNumber(p, off, used, kRecordBeyondPage);
      if (off + len > used) raise(kRecordPastPage);
      ++at_.pos.record, at_.pos.nextLine = off, at_.pos.recordEnd = off + len;
      return true;
    }
  }
  positionAtRecord(at_.pos.record + 1);
  return true;
}

bool Cursor::makeCurrent(int t, bool force) {
  if (!force && at_.pos.topic == t && at_.pos.line == 1) return true;
  if (t < 0 || t > b_->h_.lastTopic) return false;
  // The position changes only once nothing can raise any more: a failure
  // leaves it as it was. A record is positioned first, which sets its place
  // only.
  const uint32_t first = b_->topicFirstRecord(t);
  // An empty topic has no record of its own to read.
  const bool own = first >= 1 && first <= b_->h_.records && first < b_->topicFirstRecord(t + 1);
  if (own) positionAtRecord(first);
  const Position at = at_.pos;
  at_.pos = Position{};
  at_.pos.topic = t;
  if (own) at_.pos.record = at.record, at_.pos.page = at.page, at_.pos.nextLine = at.nextLine, at_.pos.recordEnd = at.recordEnd;
  return true;
}

int Cursor::locateTopic(int t) { return makeCurrent(t, false) ? 0 : 1; }

int Cursor::readCells(std::vector<Cell>& cells) {
  cells.clear();
  if (at_.pos.record == 0) return -1;
  settlePlace();
  {
    PageRef ref(b_->s_, b_->file_, at_.pos.page, kTextPage);
    const uint8_t* p = ref.data();
    uint32_t used = be16(p + 2);
    if (used > kPageSize) raise(kBadTextPage);
    if (at_.pos.recordEnd > used) raise(kRecordPastPage);
    if (at_.pos.nextLine >= at_.pos.recordEnd) return -1;
    uint32_t i = at_.pos.nextLine;
    uint32_t len = prefixNumber(p, i, at_.pos.recordEnd, kLinePastRecord);
    uint32_t end = i + len;
    if (end > at_.pos.recordEnd) raise(kLinePastRecord);
    const LineCodes codes = b_->lineCodes();
    while (i < end) {
      if (cells.size() == kMaxCells) raise(kTooManyWords);
      Cell cell;
      cell.code = codes.next(p, i, end);
      cells.push_back(cell);
    }
    at_.pos.nextLine = end;
  }
  at_.pos.type = cells.empty() ? uint8_t(kText) : b_->classOf(cells[0].code);
  ++at_.pos.line;
  if (at_.pos.type == kControl) {
    for (const Cell& c : cells) {
      const std::u16string_view w = b_->wordOf(c.code);
      if (w.size() >= 2 && b_->s_.table().lower(w[0]) == u's' && b_->s_.table().lower(w[1]) == u'h') {
        at_.lastSH = at_.pos;
        break;
      }
    }
  }
  return int(cells.size());
}

int Cursor::readLine(std::vector<Cell>& cells) {
  if (at_.pos.topic < 0 || at_.pos.record == 0) return 1;
  for (;;) {
    if (readCells(cells) >= 0) return 0;
    if (!nextRecord()) return 1;
  }
}

void Cursor::assemble(std::vector<Cell>& cells, int wordLimit, std::u16string& out) {
  out.clear();
  size_t n = cells.size();
  if (wordLimit > 0 && size_t(wordLimit) < n) n = size_t(wordLimit);
  int lastMode = 2;
  for (size_t k = 0; k < n; ++k) {
    std::u16string_view w = b_->wordOf(cells[k].code);
    int m = 3;
    if (!w.empty() && w[0] < 4) m = w[0], w.remove_prefix(1);
    if (!out.empty()) {
      if (m == 1 || m == 0) {
        if (out.back() == u' ') out.pop_back();
        if (m == 0 || w.empty()) m = 2;
      }
    }
    if (out.size() + w.size() > kMaxLine) raise(kLineTooLong);
    cells[k].column = uint16_t(out.size());
    cells[k].length = uint16_t(w.size());
    size_t start = out.size();
    out.append(w);
    if (b_->format_ == 3 && k == 0 && w.size() > 2 && out.compare(start, 3, u"sh.") == 0) {
      out.erase(start + 2, 1);
      cells[k].length = uint16_t(w.size() - 1);
    }
    if (!w.empty() && w.back() == u' ') m = 2;
    else if (m != 2) out.push_back(u' ');
    lastMode = m;
  }
  if (out.size() > 1 && lastMode != 2 && out.back() == u' ') out.pop_back();
  at_.lastLength = out.size();
  if (out.empty() || out[0] == u' ') {
    at_.pos.type = kText;
    ++at_.pos.textLines;
  } else if (out[0] == u'S') {
    if (out.size() > 1 && out[1] == u'T') at_.pos.type = kST;
    else if (out.size() > 1 && out[1] == u'I') at_.pos.type = kSI;
  } else {
    for (auto& u : out) {
      if (u == u'=' || u == u' ') break;
      u = b_->s_.table().upper(u);
    }
    at_.pos.type = kControl;
  }
}

int Cursor::getLine(std::u16string& text, int wordLimit) {
  if (readLine(at_.cells) != 0) return 1;
  assemble(at_.cells, wordLimit, text);
  return 0;
}

bool Cursor::stepLine() {
  if (readLine(at_.cells) != 0) return false;
  if (at_.pos.type == kText) ++at_.pos.textLines;
  return true;
}

int Cursor::setLine(int n) {
  if (n <= 0 || at_.pos.topic < 0) return 1;
  Position entry = at_.pos;
  if (uint32_t(n) < at_.pos.line) makeCurrent(at_.pos.topic, true);
  while (at_.pos.line < uint32_t(n)) {
    if (!stepLine()) {
      at_.pos = entry;
      return 1;
    }
  }
  Position before = at_.pos;
  if (!stepLine()) {
    at_.pos = entry;
    return 1;
  }
  at_.pos = before;
  return 0;
}

// Walks from the current position to the first line whose first word
// begins with `lowered` (ignoring case) and leaves the position before it.
// False at the end of the topic or, with stopAtText, once a text line has
// been read.
bool Cursor::seekPrefixLine(const std::u16string& lowered, bool stopAtText) {
  CodeTable& t = b_->s_.table();
  const uint32_t startText = at_.pos.textLines;
  std::u16string word;
  for (;;) {
    Position before = at_.pos;
    if (getLine(word, 1) != 0) return false;
    if (stopAtText && at_.pos.textLines != startText) return false;
    if (startsWithIgnoringCase(t, word, lowered)) {
      at_.pos = before;
      return true;
    }
  }
}

// The rest of the line after a prefix found by seekPrefixLine.
void Cursor::restAfterPrefix(size_t prefixLength, std::u16string& text) {
  std::u16string line;
  getLine(line, 0);
  text = line.substr(std::min(prefixLength, line.size()));
}

int Cursor::findControl(std::u16string name, std::u16string& value) {
  if (at_.pos.topic < 0) return 1;
  name = lowered(b_->s_.table(), name);
  Position kept = at_.pos;
  makeCurrent(at_.pos.topic, true);
  if (!seekPrefixLine(name, true)) {
    at_.pos = kept;
    return 1;
  }
  restAfterPrefix(name.size(), value);
  return 0;
}

int Cursor::findPrefix(std::u16string prefix, std::u16string& text, bool stopAtText) {
  if (at_.pos.topic < 0) return 1;
  prefix = lowered(b_->s_.table(), prefix);
  Position kept = at_.pos;
  if (!seekPrefixLine(prefix, stopAtText)) {
    at_.pos = kept;
    return 1;
  }
  restAfterPrefix(prefix.size(), text);
  return 0;
}

int Cursor::topicId(std::u16string& id) {
  if (at_.pos.topic == 0) {
    id = u"HEADER";
    return 0;
  }
  Position kept = at_.pos;
  int r = findControl(u"SH", id);
  at_.pos = kept;
  return r;
}

int Cursor::searchTopicForPrefix(int t, const std::u16string& text, bool stopAtText) {
  makeCurrent(t, true);
  return seekPrefixLine(lowered(b_->s_.table(), text), stopAtText) ? 1 : 0;
}

// The topic holding the "SH" (kind 'H') or "SR" (kind 'R') line of an
// identifier, found through the postings of the identifier's word, with
// the position before that line; -1 when there is none, the position kept.
int Cursor::findIdentifier(char16_t kind, std::u16string id, bool stopAtText) {
  if (id.size() > kMaxIdentifier) id.resize(kMaxIdentifier);
  std::u16string text = std::u16string(u"S") + kind + id;
  if (b_->format_ == 3) return findIdentifierByUnits(kind, id, text, stopAtText);
  auto group = b_->groupOf(text);
  if (!group) return -1;
  Position kept = at_.pos;
  std::vector<uint8_t> bits;
  uint32_t n = b_->postings(group->first, bits);
  if (n == 0) {
    if (kind == u'H')
      for (int t = 1; t <= b_->h_.lastTopic; ++t)
        if (searchTopicForPrefix(t, text, stopAtText)) return t;
  } else {
    int tried = -1;
    for (uint32_t r = 1; r <= b_->h_.records; ++r) {
      if (!((bits[r / 8] >> (7 - r % 8)) & 1)) continue;
      int t = b_->topicOfRecord(r);
      if (t == 0 || t == tried) continue;
      tried = t;
      if (searchTopicForPrefix(t, text, stopAtText)) return t;
    }
  }
  at_.pos = kept;
  return -1;
}

int Cursor::setTopicById(std::u16string id) {
  if (id.empty()) return 1;
  CodeTable& t = b_->s_.table();
  std::u16string low = lowered(t, id);
  int topic;
  if (low == u"header") topic = 0;
  else if (low == u"first") topic = 1;
  else if (low == u"last") topic = b_->h_.lastTopic;
  else topic = findIdentifier(u'H', id, true);
  if (topic < 0 || topic > 32767) return 1;
  return makeCurrent(topic, true) ? 0 : 1;
}

int Cursor::referenceLink(std::u16string ref) {
  return findIdentifier(u'R', std::move(ref), false) < 0 ? 1 : 0;
}

}  // namespace vmkwam
