// An open book: its file in the session pool, the header values, the
// dictionary, the reading position and the profile.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct stat;

#include "book/book_directory.h"
#include "session/errors.h"
#include "session/pageref.h"
#include "session/session.h"
#include "session/write_watch.h"
#include "book/paged_rows.h"
#include "vmkwam/bookformat.h"
#include "vmkwam/vmkwam.h"

namespace vmkwam {

static_assert(kPageSize == boo::kPageSize, "the session pool holds book pages");

// A word code: 1, 2 or 3 bytes, compared by its big-endian value.
struct Code {
  uint32_t value = 0;
  uint8_t width = 0;
};

// The codes of a book's lines: a byte below t1 is a one-byte code, a byte
// from t3 on starts a three-byte code (format 3 with three-byte words; 0x100
// in other books), any other byte a two-byte code.
struct LineCodes {
  uint32_t t1 = 0, t3 = 0x100;
  // The code at p[i], i left after it; raises kLinePastRecord when the code
  // runs past `end`.
  [[gnu::always_inline]] Code next(const uint8_t* p, uint32_t& i, uint32_t end) const {
    const uint32_t b0 = p[i];
    if (b0 < t1) return ++i, Code{b0, 1};
    if (b0 < t3) {
      if (i + 2 > end) raise(kLinePastRecord);
      i += 2;
      return Code{b0 << 8 | p[i - 1], 2};
    }
    if (i + 3 > end) raise(kLinePastRecord);
    i += 3;
    return Code{b0 << 16 | uint32_t(p[i - 2]) << 8 | p[i - 1], 3};
  }
};

// One word of a line as read from the book.
struct Cell {
  Code code;
  uint16_t column = 0;
  int16_t term = -1;   // hit term index, -1 = none
  uint16_t length = 0;
  uint8_t flag = 0xFF;
};

// Line types.
enum LineType : uint8_t { kControl = 0, kSI = 1, kST = 3, kText = 8, kSR = 12, kSH = 16 };

struct Position {
  int32_t topic = -1;
  uint32_t line = 1;
  uint32_t textLines = 1;
  uint8_t type = 0;
  uint32_t unit = 0;
  uint32_t record = 0;   // 0 = no record positioned
  uint32_t page = 0;
  uint32_t nextLine = 0;
  uint32_t recordEnd = 0;
};

// Where a reader stands and what it read last: the position, the last
// "SH" line, the cells of the line being read, the units of the line last
// assembled and how many of its cells a search marked. A cursor
// (cursor.h) holds one; the book keeps only where its open left it.
struct ReadingState {
  Position pos;
  Position lastSH;
  std::vector<Cell> cells;
  size_t lastLength = 0;
  uint16_t hitWords = 0;
};

class Cursor;
struct PageRun;

// The kind of each two-byte code's word for the searches' line checks:
// kind + 1, 0 while not known. Made in chunks of 256 codes as their codes
// are asked about, so that a search that asks about a few codes clears no
// fresh pages for the others.
class KindTable {
 public:
  static constexpr size_t kSize = 0x10000;
  KindTable() = default;
  KindTable(const KindTable& o) { *this = o; }
  KindTable& operator=(const KindTable& o) {
    if (this == &o) return *this;
    chunks_.reset();
    if (!o.chunks_) return *this;
    start();
    for (size_t c = 0; c < kChunks; ++c)
      if (const auto& from = (*o.chunks_)[c]) (*chunks_)[c] = std::make_unique<Chunk>(*from);
    return *this;
  }
  KindTable(KindTable&&) noexcept = default;
  KindTable& operator=(KindTable&&) noexcept = default;
  bool empty() const { return !chunks_; }
  size_t size() const { return chunks_ ? kSize : 0; }
  void start() { chunks_ = std::make_unique<Chunks>(); }
  // The entry of code i (below size()) as read: 0 while its chunk is not made.
  uint8_t at(size_t i) const {
    const auto& chunk = (*chunks_)[i >> 8];
    return chunk ? (*chunk)[i & 0xFF] : uint8_t(0);
  }
  uint8_t& operator[](size_t i) {
    auto& chunk = (*chunks_)[i >> 8];
    if (!chunk) chunk = std::make_unique<Chunk>();
    return (*chunk)[i & 0xFF];
  }

 private:
  static constexpr size_t kChunks = kSize / 256;
  using Chunk = std::array<uint8_t, 256>;
  using Chunks = std::array<std::unique_ptr<Chunk>, kChunks>;
  std::unique_ptr<Chunks> chunks_;
};

// A decoded leaf of the dictionary: the words of consecutive codes, end to
// end in one buffer (a string of its own for each word would be an
// allocation for each of the thousands of words a shelf index's entries
// name).
struct Leaf {
  uint32_t firstCode = 0;
  std::u16string text;
  std::vector<uint32_t> ends;  // word k is text[ends[k - 1], ends[k]), from 0
  std::vector<uint8_t> isBase;
  size_t size() const { return ends.size(); }
  std::u16string_view word(size_t k) const {
    const uint32_t from = k ? ends[k - 1] : 0;
    return std::u16string_view(text).substr(from, ends[k] - from);
  }
};

// The decoded leaves of one book file and the words of its two-byte codes
// by code (in chunks of 256 codes, made as leaves are decoded: an open
// touches a few leaves only). The opens of an unchanged file share them
// through its directory, under the engine's mutex.
struct WordCache {
  std::map<uint32_t, Leaf> leaves;
  size_t units = 0;  // held by the leaves, each word counting 8 more
  std::array<std::unique_ptr<std::array<const Leaf*, 256>>, 256> byCode;  // the leaf of each code
  // Index nodes whose entries were found to ascend (Book::IndexWalk): the
  // two-byte root, and the nodes at the start of a page, by page (bits).
  bool rootChecked = false;
  std::vector<uint8_t> nodePagesChecked;
  bool nodePageChecked(uint32_t page) const {
    return page / 8 < nodePagesChecked.size() && (nodePagesChecked[page / 8] >> (page % 8)) & 1;
  }
  void noteNodePageChecked(uint32_t page) {
    if (page / 8 >= nodePagesChecked.size()) nodePagesChecked.resize(page / 8 + 1, 0);
    nodePagesChecked[page / 8] |= uint8_t(1 << (page % 8));
  }
};

// What the searches of a book file learnt, as the book sees it: its size
// in bytes. Its one kind, SearchCache (search/search_cache.h), holds the
// decoded occurrence lists and the rest, and says who changes each piece.
class SearchLearnt {
 public:
  virtual ~SearchLearnt() = default;
  virtual size_t bytes() const = 0;
};

// Where a book file's searches keep what they learnt beyond one open,
// shared by the opens of the unchanged file through its kept directory:
// made empty with the book, given what its searches learnt by the first
// search that asks for it (SearchCache::of). Every one alive is counted, so
// that what all of them keep together stays within keptListBudget().
class SearchKept {
 public:
  SearchKept();
  ~SearchKept();
  SearchKept(const SearchKept&) = delete;
  SearchKept& operator=(const SearchKept&) = delete;
  // True when `more` bytes may be added to all books' bytes now; what is
  // kept only for later opens of other books is let go, used longest ago
  // first, to make room. Asked before every addition.
  bool roomFor(size_t more) const;
  size_t bytes() const { return learnt_ ? learnt_->bytes() : 0; }
  SearchLearnt* learnt() const { return learnt_.get(); }
  // Once, by the first search that asks for it.
  SearchLearnt& keep(std::unique_ptr<SearchLearnt> learnt) {
    learnt_ = std::move(learnt);
    return *learnt_;
  }

 private:
  std::unique_ptr<SearchLearnt> learnt_;
};

// What the file's checks found sound, so that later opens do not check it
// again (Book::codeList, Book::checkEntryPage, Book::checkPageRecords): the
// occurrence code list, its entry pages and the text pages against the
// page table, as bits by the list's entry and by page-table entry. Shared
// by the opens of the unchanged file; written by the book alone.
struct FileChecks {
  std::shared_ptr<const std::vector<uint32_t>> codeList;
  std::vector<uint8_t> entryPagesChecked, textPagesChecked;
};

// A dictionary group: a base word and its case variants.
struct Group {
  uint32_t first = 0, exact = 0, count = 0;
};

// True when `word` matches `pattern` (U+E800 any run of units, U+E801
// exactly one unit), comparing key bytes in books of a one-byte code page;
// `usedWildcard` is set when the match needed a wildcard. Book words and
// shelf-index words are matched alike.
bool wildcardMatches(std::u16string_view word, const std::u16string& pattern, int codePage, bool& usedWildcard);

// The state of a walk over the dictionary with a wildcard pattern
// (U+E800 any run of units, U+E801 exactly one unit); kept by the caller
// between calls.
struct PatternWalk {
  std::u16string pattern;   // as given
  std::u16string lowered;   // lower-cased except the wildcard marks
  std::u16string literal;   // key units before the first wildcard
  uint32_t next = 0;        // code to look at next
  bool started = false, done = false;
  bool wildcard = false;    // set when a match needed a wildcard
};

struct Header {
  uint8_t level = 0, t1 = 0, t3 = 0;
  uint32_t threeByteWords = 0;
  uint16_t pages = 0;
  uint16_t postingsOffset = 0, postingsPage = 0;
  uint16_t oneByteTable = 0, oneByteHigh = 0;
  uint16_t dictRoot = 0, c2 = 0, dict3Page = 0;
  uint16_t pageTable = 0, records = 0, pageTableCount = 0, p0 = 0;
  uint16_t topicTable = 0, lastTopic = 0;
  uint16_t codePage = 0;
};

// What an open reads from the book file (the header page and values, the
// code page, the line classes, the profile and language) and where it
// leaves the reading position. A book's directory keeps it, and a later
// open of the same unchanged file takes it, whole: a field added here goes
// with the rest.
struct OpenedBook {
  struct Range { uint32_t lo = 1, hi = 0; };
  std::array<uint8_t, kPageSize> hp_{};  // the header page
  Header h_;
  int format_ = 1;
  int bookCp_ = 351;
  const uint16_t* inFile_ = nullptr;
  std::u16string boundaryKey_;
  // Line classes.
  std::array<Range, 5> prefixRanges_{};  // " ", SI, ST, SR, SH
  std::array<uint8_t, 256> classTable_{};
  uint32_t sentenceEnd_[3] = {0, 0, 0};
  std::array<std::optional<std::string>, VRK_PROFILE_VALUES> profile_;
  std::string languageTag;
  bool reflow = false;
  ReadingState openedAt_;  // where the open's reads left off
};

class Book : private OpenedBook {
 public:
  Book(Session& s, std::string file, const int32_t* embedding);
  ~Book();
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;

  void open();  // header, prefix classes, profile
  // Where the open left the reading position: every handle's cursor
  // starts there.
  const ReadingState& openedAt() const { return openedAt_; }

  // The open and header values.
  Session& session() { return s_; }
  const Header& header() const { return h_; }
  int format() const { return format_; }
  int codePage() const { return bookCp_; }
  uint32_t recordCount() const { return h_.records; }
  int lastTopic() const { return h_.lastTopic; }
  // The header page, and its big-endian values at `off`.
  const uint8_t* headerPage() const { return hp_.data(); }
  uint16_t hdr16(uint32_t off) const;
  uint32_t hdr32(uint32_t off) const;

  // Profile.
  std::u16string datetime();
  const char* const* profile() const { return profilePtrs_.data(); }
  std::string workDir;
  using OpenedBook::languageTag;
  using OpenedBook::reflow;

  // A container whose header page has a layout of its own (a shelf index,
  // ShelfIndex) is opened with openContainer instead of open(): its file
  // opened (kCannotOpen), the page count at `pagesAt` of its header page
  // read and checked against the file's size (kBadHeader), its identity
  // taken, its header page read and pinned and given to `decode`, whose
  // values it takes, and its line classes read.
  struct ContainerHeader {
    Header h;
    int format = 2;
    int codePage = 500;
  };
  void openContainer(uint32_t pagesAt, const std::function<ContainerHeader(const uint8_t* headerPage)>& decode);
  // A container's dictionary read from the root at `root` with one-byte
  // codes below `t1` (a shelf index's search form).
  void useDictionaryRoot(uint16_t root, uint8_t t1);
  // `n` characters of the header page from `off`, as the date and time
  // are read (a zero byte a blank).
  std::u16string headerChars(uint32_t off, uint32_t n) const;
  // Where a container's reads left the reading position after its open:
  // its handles' cursors start there.
  void keepOpenedAt(const ReadingState& at) { openedAt_ = at; }
  // Raises kShortRead when the file is no longer as its open found it.
  void compareFile() { compareIdentity(); }

  // Before an entry's reads: raises kShortRead once the file was found
  // changed, or when it is now shorter than its mapping (a read of the
  // mapping's last byte, no system call).
  void checkFile() {
    if (!fileWhole()) raise(kShortRead);
  }
  // Whether checkFile lets an entry read, without raising: a walk's later
  // step that reads nothing asks this once, in place of checkFile and
  // checkReads.
  bool fileWhole() const {
    if (fileChanged_) return false;
    const FileMapping* m = file_.mapping.get();
    return !m || m->stillWhole();
  }
  // What an entry's check after its reads compares besides the mapping.
  enum IdentityCheck : uint8_t {
    kNoIdentity,     // nothing more
    kIdentity,       // the file's identity, once a millisecond has passed
    kIdentityLines,  // the same, the clock read at every eighth line read
  };
  // After an entry's reads, also when they raised: raises kShortRead when
  // the file is now shorter than its mapping or a read of the mapping found
  // it so (and read zeros): what the entry read is no answer. With
  // kIdentity, also when the file's device, inode, size or times differ
  // from the open's, compared (one fstat) once a millisecond has passed
  // since the last comparison: a system call at every entry cost a line
  // read half again or more. The time is the fine monotonic clock's: the
  // coarse one is cheaper but moves in ticks of several milliseconds (4 ms
  // here), which let a rewrite go unseen for as long. A line read
  // (kIdentityLines) reads the clock at every eighth line only: at every
  // line it cost reading a book's lines a few per cent.
  void checkReads(IdentityCheck check = kNoIdentity) {
    const FileMapping* m = file_.mapping.get();
    if (m && !m->stillWhole()) raise(kShortRead);
    if (check == kNoIdentity || (check == kIdentityLines && ++linesUnclocked_ < kLinesPerClock)) return;
    linesUnclocked_ = 0;
    if (identityClockNanoseconds() - identityComparedAt_ >= kIdentityInterval) compareIdentity();
  }
  // The file this book opened, as its open found it: the same for every
  // open of the unchanged file.
  const std::optional<FileIdentity>& fileIdentity() const { return opened_; }
  // Where the writes to the file stood when the open took its identity.
  const WriteMark& writeMark() const { return writeMark_; }
  // Tells this open from every other of the process.
  uint64_t openSerial() const { return openSerial_; }

  // Dictionary.
  std::u16string_view wordOf(Code c);
  bool isBaseWord(uint32_t code);
  std::optional<Group> groupOf(const std::u16string& word);
  uint32_t singleWordCode(std::string_view host);
  std::optional<std::pair<uint32_t, uint32_t>> codeRange(std::string_view host);
  uint32_t postings(uint32_t code, std::vector<uint8_t>& bits);
  // Format-3 index structures.
  uint32_t occurrenceCount(uint32_t code);
  std::vector<uint32_t> occurrences(uint32_t code, uint32_t* count = nullptr);  // ascending
  void appendOccurrences(uint32_t code, std::vector<uint32_t>& out, uint32_t* count = nullptr);
  std::array<uint8_t, 12> directoryRecord(uint32_t index);                     // 1-based
  std::vector<uint32_t> relatedCodes(uint32_t code, size_t n);
  // The next group whose base word matches the walk's pattern (a new
  // pattern starts the walk again); nullopt when none is left. With
  // `exactCase` the group's exact code is its first form matching the
  // pattern as given (0 when none), else the group's first code.
  std::optional<Group> matchNext(PatternWalk& walk, const std::u16string* pattern, bool exactCase);
  bool matches(std::u16string_view word, const std::u16string& pattern, bool& usedWildcard);
  // The two-byte code a one-byte code stands for; other codes as they are.
  uint32_t expandCode(const Code& c);
  // Format 3: the values of the occurrence list of `code` as they are
  // decoded (`total` first, with their count).
  template <class Total, class Value>
  void readOccurrences(uint32_t code, uint32_t* countOut, Total&& total, Value&& value);
  // Format-3 units (units.cpp): the ranges U1..U4, the record of a unit
  // (0 when none) and the unit after which a record's units of a kind
  // (kSI, kST, kText) begin (-1 for a record beyond the table).
  struct UnitRanges { uint32_t u1 = 0, u2 = 0, u3 = 0, u4 = 0; };
  const UnitRanges& unitRanges();
  uint32_t recordOfUnit(uint32_t u);
  // The same for units taken in ascending order: `hints` (three zeros at
  // the start) keeps where each kind's search left off.
  uint32_t recordOfUnit(uint32_t u, std::array<size_t, 3>& hints);
  int64_t firstUnitOf(uint32_t record, uint8_t kind);
  // Whether the starts of column col ascend (found once, on first need),
  // whether that is known already (without finding it), and a note of a
  // look-up in column col, which makes its buckets once they pay (both
  // asked by the searches' unit look-ups, TermLists and unitsOfTopics).
  bool unitColumnAscends(size_t col) const;
  bool unitColumnKnownToAscend(size_t col) const {
    return unitIndex_ && (*unitIndex_)[col].order == UnitColumnIndex::kAscends;
  }
  void noteUnitLookup(size_t col);

  // Topics and lines: a Cursor (cursor.h) moves a reading position over
  // them; the book answers what every cursor asks.
  uint8_t classOf(const Code& c) const;  // line type of a line starting with c
  // The first record of topic t, and the topic of record r.
  [[gnu::always_inline]] uint32_t topicFirstRecord(int t) {
    // Walks ask for it at every topic: the loaded table is read in place.
    if (topicLoaded_ && t > 0 && t <= h_.lastTopic && size_t(t) <= topicTable_->size()) return (*topicTable_)[size_t(t) - 1];
    return topicFirstRecordSlow(t);
  }
  uint32_t topicFirstRecordSlow(int t);
  [[gnu::always_inline]] int topicOfRecord(uint32_t r) {
    if (recordTopics_ && r < recordTopics_->size()) return (*recordTopics_)[r];  // made already
    // The topic found last again.
    if (const size_t c = topicCursor_; topicFirsts_ && c > 0 && c <= topicCount_ && topicFirsts_[c - 1] <= r &&
                                       (c == topicCount_ || r < topicFirsts_[c]))
      return int(c);
    return topicOfRecordSlow(r);
  }
  // Makes topicFirsts_ when the topic table ascends; whether there is one
  // (TermLists, before it walks a list's topics in the table).
  bool flatTopicFirsts();
  bool topicsInRecordOrder();  // the topic table ascends: a topic's records are one span
  // The pages holding the records set in `records` (bit r: 0x80 >> r % 8 of
  // byte r / 8) become the run's plan; no plan when the page table does not
  // ascend. Searcher, for a first search's candidates.
  void planRuns(PageRun& run, const std::vector<uint8_t>& records);
  // Asks the processor to start loading record r's first bytes, or those
  // from the line at offset `line` of its page on, where the file is mapped
  // and the record's place is known; reads nothing itself.
  void prefetchRecord(uint32_t r, uint32_t line = 0) const;
  void prefetchText(uint32_t page, uint32_t at, uint32_t recordEnd, uint32_t line) const;
  // Asks the processor to start loading where record r lies, for a
  // prefetchRecord soon after.
  void prefetchPlace(uint32_t r) const {
    if (recordOffsets_ && r < recordOffsets_->size()) __builtin_prefetch(recordOffsets_->data() + r);
  }
  // The pages holding the records set in `records` (bit r: 0x80 >> r % 8
  // of byte r / 8), as bits by page number below `pageCount` (bit p: 1 <<
  // p % 8 of byte p / 8): the text pages from `p0` on, whose first records
  // are the `n` ascending `pageFirstRecords`.
  static std::vector<uint8_t> pagesOfRecords(const std::vector<uint8_t>& records, const uint16_t* pageFirstRecords, size_t n,
                                             uint64_t p0, uint32_t pageCount);
  // The decoder of this book's line codes.
  LineCodes lineCodes() const {
    return LineCodes{h_.t1, format_ == 3 && h_.threeByteWords ? std::max<uint32_t>(h_.t3, h_.t1) : 0x100};
  }
  // Reads where each record lies, page by page (recordPlacesKnown after):
  // Searcher, before a search that reads many records; kept for later opens.
  // Pages come through `run` when it is on.
  void makeRecordOffsets(PageRun* run = nullptr);

  // What the lines of each record start with, read once for the book: the
  // classes of its lines (a bit for each of kControl, kSI, kST, kText, kSR,
  // kSH and any other class; kLinesUnread when the record could not be
  // read) and every code that starts a line (one-byte codes as the codes
  // they stand for), sorted.
  static constexpr uint8_t kLinesUnread = 0x80;
  struct LineStarts {
    std::vector<uint8_t> classes;  // by record
    std::vector<uint32_t> codes;
  };
  static uint8_t classBit(uint8_t type);
  const LineStarts& lineStarts();
  bool lineStartsKnown() const { return lineStarts_ != nullptr; }

  // What the search's stages (search/) read of the book: const views.
  // Where the file's searches keep what they learnt (SearchCache::of),
  // shared by the opens of the unchanged file.
  SearchKept& searchKept() const { return *searchKept_; }
  const FileBlock& file() const { return file_; }
  const uint32_t* sentenceEnds() const { return sentenceEnd_; }
  bool recordPlacesKnown() const { return recordOffsets_ != nullptr; }
  bool recordTopicsMade() const { return recordTopics_ != nullptr; }
  // Each record's topic once made, as topicOfRecord gives it (else null).
  const std::vector<uint16_t>* recordTopics() const { return recordTopics_.get(); }
  // The topic table's first records in one ascending run (after
  // flatTopicFirsts), and their count.
  const uint16_t* topicFirsts() const { return topicFirsts_; }
  size_t topicCount() const { return topicCount_; }
  // The line check's kinds of the two-byte codes' words.
  const KindTable& lineKinds() const { return lineKinds_; }
  // Format 3: the unit table once loaded, and whether it is loaded.
  using UnitTable = vmkwam::UnitTable;
  const UnitTable& unitTable() const { return *unitTable_; }
  bool unitsLoaded() const { return unitsLoaded_; }
  // Whether the table's column order is tracked (a table was loaded) and
  // whether column col has its buckets.
  bool unitColumnsIndexed() const { return unitIndex_ != nullptr; }
  bool unitColumnHasBuckets(size_t col) const { return unitIndex_ && !(*unitIndex_)[col].first.empty(); }

  // The few writers the search's stages use; the book's other state is
  // its own.
  // A page of the book's file from the pool or the mapping, never the run:
  // the compound reads' chains and the line units (LineUnits) of a search.
  PageRef pageRef(uint32_t page, uint8_t kind) { return PageRef(s_, file_, page, kind); }
  // Searcher::evaluate: whether the last search of this book was not its
  // file's first.
  void setLaterSearch(bool later) { laterSearch_ = later; }
  // LineReader's line check, as it looks up a word's kind: the kind of a
  // two-byte code, counted so that the book's directory keeps it for later
  // opens (a three-byte code's is kept with what the searches learnt).
  void learnLineKind(uint32_t code, uint8_t kind) {
    lineKinds_[code] = uint8_t(kind + 1);
    ++kindsLearnt_;
  }
  // The searches' line reads (fullCode): the two-byte code one-byte code c
  // stands for, looked up once for the book.
  uint32_t expandOneByte(uint8_t c) {
    uint32_t& e = expandedOneByte_[c];
    if (!e) e = expandCode(Code{c, 1});
    return e;
  }
  // LineReader, before its line check: the kinds start from those earlier
  // opens learnt.
  void startLineKinds() {
    if (!lineKinds_.empty()) return;
    if (keptKinds_) lineKinds_ = *keptKinds_;
    else lineKinds_.start();
  }

 private:
  friend class Cursor;
  class ByteCursor;
  template <class F>
  void walkChain(uint16_t offset, uint32_t width, F f);
  std::optional<std::pair<uint32_t, uint32_t>> occurrenceEntry(uint32_t code);
  // Format 3: the occurrence code list, read and checked at its first use
  // (kNoCodeList when there is none or it breaks what it promises), and
  // the check of entry page k (`p`) against it at the page's first use:
  // entries ascending from the list's code for the page, below the next
  // page's. A code moved in either would send a look-up to a page that
  // lacks it, and the word would be taken as occurring nowhere.
  const std::vector<uint32_t>& codeList();
  void checkEntryPage(size_t k, const uint8_t* p);
  bool entryPageChecked(size_t k) const {
    const std::vector<uint8_t>& bits = checks_->entryPagesChecked;
    return k / 8 < bits.size() && (bits[k / 8] >> (k % 8)) & 1;
  }

  // Header and number tables.
  void readHeader();

  // Shared with the book's directory: a later open takes them without a copy.
  using NumberTableRef = std::shared_ptr<const NumberTable>;
  const NumberTable& numberTable(NumberTableRef& cache, bool& loaded, uint16_t offset, uint32_t needed);

  int topicOfRecordSlow(uint32_t r);
  // Dictionary internals.
  const Leaf& leafForCode(uint32_t code);
  const Leaf& leafForKey(const std::u16string& word, bool threeByte, bool asKeys = false);
  // Decodes the run at [begin, end) whose first code is `firstCode`; its
  // codes must lie below `limit` (the next index entry's code).
  const Leaf& decodeLeaf(const uint8_t* p, uint32_t begin, uint32_t end, uint32_t firstCode, uint64_t limit);
  struct IndexEntry;
  class IndexWalk;
  // Two keys of the index as they are stored (count and characters).
  int compareKeys(const uint8_t* a, uint32_t wa, const uint8_t* b, uint32_t wb) const;
  // The root node of the two-byte dictionary, checked as the book opens.
  void checkDictionaryRoot();
  // A descent from the root of the two-byte or three-byte dictionary.
  void startAtRoot(IndexWalk& walk, bool three) const;
  // Whether the entries of the node at `page` (0: the two-byte root at
  // depth 0, or a node inside an entry; UINT32_MAX: inside an entry) are
  // known to ascend; a node at a page's start is checked whole at its
  // first descent (kIndexDamaged).
  bool nodeChecked(uint32_t page, int depth, const uint8_t* p, uint32_t begin, uint32_t end, uint32_t codeWidth);

  std::u16string keyUnits(std::u16string_view w) const;
  int compareKey(const uint8_t* key, uint32_t w, const std::u16string& word, bool asKeys = false) const;
  char16_t fileChar(uint8_t b, bool first) const;
  bool threeByteDict(uint32_t code) const;
  uint32_t lastWordCode() const;                          // the dictionary's last code
  uint32_t wordCodeFrom(uint32_t code) const;             // past the two-byte codes: (T3, 0, 0)
  bool inThreeByteDict(const std::u16string& lowered) const;  // sought among the three-byte words

  // Page-table entry i against its text page (`p`): the page holds the
  // records from its entry up to the next entry, no more and no fewer (the
  // last page: none past the book's last record); raises kNumberTable when it
  // does not, kRecordPastPage when a record runs past the page's used
  // length. Checked at a page's first use for a record's place: an entry
  // moved by one, still ascending, would place the records of two pages
  // one off and answer by which of them a look-up met first.
  void checkPageRecords(size_t i, const uint8_t* p, const NumberTable& table);
  bool pageChecked(size_t i) const {
    const std::vector<uint8_t>& bits = checks_->textPagesChecked;
    return i / 8 < bits.size() && (bits[i / 8] >> (i % 8)) & 1;
  }

  // Asks the system to map `count` pages from page `first` of a mapped
  // file at once, ahead of a read of all of them.
  void mapAhead(uint32_t first, uint32_t count) const;
  // Page `page` from `run`, read now when the run lacks it; null when the
  // run is off or cannot hold it (the pool's or mapping's read reports why).
  // A page is good until the next call.
  const uint8_t* runPage(PageRun& run, uint32_t page);

  // Open steps.
  void readPrefixClasses();
  void readProfile();

  Session& s_;
  FileBlock file_;
  std::optional<FileIdentity> opened_;  // the file as the open found it
  // Compares the file with opened_ now; raises kShortRead (and keeps
  // raising it at every entry) when it differs in anything but its change
  // time, or in that with a write reported since the open (or none can be
  // told).
  void compareIdentity();
  static constexpr int64_t kIdentityInterval = 1'000'000;  // ns
  static constexpr uint8_t kLinesPerClock = 8;
  int64_t identityComparedAt_ = 0;  // coarse clock
  uint8_t linesUnclocked_ = 0;      // line reads since the clock was read
  bool fileChanged_ = false;
  uint64_t openSerial_ = 0;
  int blockSlot_ = 0;
  bool headerPinned_ = false;

  NumberTableRef topicTable_, pageTable_;
  bool topicLoaded_ = false, pageLoaded_ = false;

  // Dictionary caches.
  // The words of the one-byte codes met so far; made with the first of
  // them, so that an open whose lines use none clears no fresh memory.
  std::unique_ptr<std::array<std::optional<std::u16string>, 256>> oneByte_;
  // The two-byte codes the one-byte codes stand for (0: not looked up
  // yet), kept with the book so that each hit walk's step starts no table.
  std::array<uint32_t, 256> expandedOneByte_{};
  // The searches' line check: the kind of each two-byte code's word,
  // kept for the book so that a line read with a search does not start
  // the table anew.
  KindTable lineKinds_;
  // The kinds earlier opens of the file learnt; this open's count of new ones.
  std::shared_ptr<const KindTable> keptKinds_;
  uint32_t kindsLearnt_ = 0;

  uint32_t oneByteUsed_ = 514;
  std::shared_ptr<WordCache> words_ = std::make_shared<WordCache>();
  std::shared_ptr<SearchKept> searchKept_ = std::make_shared<SearchKept>();
  std::shared_ptr<FileChecks> checks_ = std::make_shared<FileChecks>();
  std::u16string scratchWord_;

  // Format-3 unit table: per record, the units after which its "ST", "SI"
  // and text units begin.
  bool unitsLoaded_ = false;  // kept for later opens
  UnitRanges units_;
  std::shared_ptr<const UnitTable> unitTable_;
  // For each column whose starts ascend: the record of the first unit of
  // every bucket of 2^shift units, so that a unit's record is sought among
  // the few records of its bucket only (an empty `first`: no buckets, made
  // only once the look-ups of the book pay for them).
  struct UnitColumnIndex {
    // Whether the column's starts ascend: found by one pass over the table
    // the first time a look-up relies on it (a first search mostly never
    // does), and kept here for every open that shares the index; the
    // engine mutex is held whenever it is set. Until it is found, every
    // look-up halves the whole column, as in one that goes back.
    enum Order : uint8_t { kUnknown, kAscends, kNotAscending };
    mutable Order order = kNotAscending;
    uint32_t base = 0, shift = 0;  // units from base + 1 on
    std::vector<uint32_t> first;   // one more entry than buckets
  };
  using UnitIndex = std::array<UnitColumnIndex, 3>;
  std::shared_ptr<const UnitIndex> unitIndex_;
  std::array<uint64_t, 3> unitLookups_{};  // by column, searched without buckets
  void loadUnits();
  void makeUnitBuckets(size_t col);
  // Gives `kept` (a directory's index) the buckets this open made that it lacks.
  void keepUnitBuckets(std::shared_ptr<const UnitIndex>& kept) const;

  // The record of unit u (within the ranges) in column col of the table.
  uint32_t unitRow(uint32_t u, size_t col, size_t lo) const;
  // Topic of each record, made from the topic table once the look-ups
  // have cost as much as making it (none when the table does not ascend:
  // the binary search decides then). Until then the table is searched
  // from the topic found last on (`topicCursor_`).
  std::shared_ptr<const std::vector<uint16_t>> recordTopics_;
  bool recordTopicsMade_ = false;
  uint64_t topicLookups_ = 0;
  size_t topicCursor_ = 0;
  bool laterSearch_ = false;  // the last search here was not the file's first
  // The flattened table that ascends, once sought that way.
  std::shared_ptr<const NumberTable> topicFirstsOwner_;
  const uint16_t* topicFirsts_ = nullptr;
  size_t topicCount_ = 0;
  std::optional<bool> topicsAscend_;

  // A number table, its numbers made one run (flattened) on first use here.
  const NumberTable& flatTable(NumberTableRef& cache, bool& loaded, uint16_t offset, uint32_t needed);

  std::shared_ptr<const LineStarts> lineStarts_;

 public:
  // A record's page, the offset of its length, of its first line and of
  // its end (at 0: not known). Positioning by it touches no text page.
  struct RecordPlace {
    uint32_t page = 0;
    uint16_t at = 0, line = 0, end = 0;
  };
  // Record r's place where it is known (else null).
  const RecordPlace* recordPlace(uint32_t r) const {
    return recordOffsets_ && r < recordOffsets_->size() && (*recordOffsets_)[r].at ? &(*recordOffsets_)[r] : nullptr;
  }
  // The book's directory, kept for later opens of the same unchanged file
  // (book_directory.cpp).
  struct Directory {
    uint32_t firstPage = 0;  // where the book lies in its file
    uint64_t fileSize = 0;
    OpenedBook opened;
    std::shared_ptr<WordCache> words;
    std::shared_ptr<SearchKept> searchKept;
    std::shared_ptr<FileChecks> checks;
    NumberTableRef topicTable, pageTable;
    bool topicLoaded = false, pageLoaded = false;
    bool topicFlat = false, pageFlat = false, unitsFlat = false;  // flattened for later opens
    std::optional<bool> topicsAscend;
    bool unitsLoaded = false;
    UnitRanges units;
    std::shared_ptr<const UnitTable> unitTable;
    std::shared_ptr<const UnitIndex> unitIndex;
    bool recordTopicsMade = false;
    std::shared_ptr<const std::vector<uint16_t>> recordTopics;
    std::shared_ptr<const LineStarts> lineStarts;
    std::shared_ptr<const KindTable> lineKinds;
    std::shared_ptr<const std::vector<RecordPlace>> recordOffsets;
    uint64_t recordSteps = 0;  // of the opens closed so far
    // The file mapped for page reads (none when it could not be mapped).
    std::shared_ptr<const FileMapping> mapping;
  };
  struct DirectoryKey {
    std::string path, tableFile;
    FileIdentity file;
    uint64_t embedOffset = 0;
    int codePage = 0;
    bool operator<(const DirectoryKey& o) const;
  };

 private:
  std::optional<DirectoryKey> directoryKey(const struct stat& st) const;
  bool takeDirectory();
  void keepDirectory();
  void publishDirectory() noexcept;
  // Calls f(mine, mineLoaded, dir, dirLoaded) for each table an open
  // loads only when first asked: this book's beside the directory `d`'s.
  template <class F>
  void eachLazyTable(Directory& d, F f);
  std::optional<DirectoryKey> directoryKey_;
  std::shared_ptr<Directory> directory_;

  // Where each record lies, made once the walks to records have taken as
  // many steps as the book has records.
  std::shared_ptr<const std::vector<RecordPlace>> recordOffsets_;
  uint64_t recordSteps_ = 0, recordStepsTaken_ = 0;  // walked; of them, taken from the directory

  std::array<const char*, VRK_PROFILE_VALUES> profilePtrs_{};

  // Read only when the file is compared: kept apart from what each entry reads.
  WriteMark writeMark_;  // the writes to the file reported when the open took opened_
  // A later identity of the file that differs from opened_ in its change
  // time alone, its bytes not written since the open: the same file.
  std::optional<FileIdentity> vouched_;
};

}  // namespace vmkwam
