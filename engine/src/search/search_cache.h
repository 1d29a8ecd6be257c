// Format 3: what the searches of one book file learn and keep for the
// searches after them, and the bytes all of it takes. This is its one
// owner: every piece is written here, by the stage named beside it, and
// read through the views below.
//
// Lifetime: one cache for each book file, made at the first asking (a
// search's stages, a walk's line reader) and held by the book
// (Book::searchKept), which
// the opens of the unchanged file share through its kept directory. It is
// let go whole, never in part: with the last open and the directory, or
// when the directories' budget lets go of a file that no open book holds
// (book_directory.cpp). Everything in it is keyed by what stays the same
// while it lives: a word group's first code, the first codes of a term's
// groups and a record's number, within the file it was made for. A group
// or term decoded for one search only (its list found no room) is never
// filed here, and leaves nothing behind.
//
// Budget: every byte kept is counted in bytes() (the containers by their
// capacity, each node and bucket at its size, a kept list with the block
// that shares it; the cache's own few hundred bytes aside) and added only
// after roomFor(): within
// kKeptListBytes for the book, and within keptListBudget() for every book
// open and every kept directory together (SearchKept::roomFor). The line
// units, the runs' starts and their lines are also within
// kKeptLineUnitBytes (session/kept_bounds.h). measuredBytes() recounts the
// same from the containers themselves.
//
// Threads: changed and read under the engine's mutex only.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "book/book.h"
#include "session/kept_bounds.h"

namespace vmkwam {

struct GroupRuns;

// A line of a record as a sequence search seeks the line of its first
// word: where it starts on the page, the kind of units its words take (0
// "SI", 1 "ST", 2 text, 3 none) and the last of them.
struct LineUnit {
  uint32_t last = 0;
  uint16_t offset = 0;
  uint8_t kind = 3;
};

// Where a sequence whose first word is a kept group's term looks in the
// record of one of the group's runs, as worked out from the record's kept
// line units and the run's first unit: the line that holds the unit (its
// offset), the record's place (at 0: not known then), where the look
// starts when that line does not settle the record (the first line that
// holds a code of the group; 0: not found yet), and where the line's bytes
// are kept, once read whole (length 0: not kept).
struct RunStart {
  enum : uint8_t { kUnknown, kLine, kNoLine };  // kNoLine: the look starts at the record's first line
  uint32_t page = 0;
  uint16_t from = 0, look = 0;
  uint16_t at = 0, line = 0, end = 0;  // the record's place
  uint8_t state = kUnknown;
  uint16_t lineLength = 0;
  uint32_t lineAt = 0;  // in RunStarts::lines
};
// The starts of one kept group's runs, one for each run of the group, and
// the bytes of the lines they start at, one after another.
struct RunStarts {
  std::vector<RunStart> starts;
  std::vector<uint8_t> lines;
};

class SearchCache final : public SearchLearnt {
 public:
  // The cache of book b's file, made empty at the first asking.
  static SearchCache& of(Book& b);
  // Of a book of `records` records, counted against `holder`'s budget.
  SearchCache(const SearchKept& holder, uint32_t records) : holder_(holder), records_(records) {}

  // ---- The tally.
  size_t bytes() const override { return bytes_; }
  // Of them, the line units, the runs' starts and their lines.
  size_t lineUnitBytes() const { return lineUnitBytes_; }
  // The same two recounted from the containers.
  size_t measuredBytes() const;
  size_t measuredLineUnitBytes() const;
  // Whether `more` bytes fit the book's bound and the budget of all books.
  bool roomFor(size_t more) const;

  // ---- Word groups' lists, by the group's first code. TermLists keeps a
  // group decoded within the budget and notes one decoded for one search
  // only, so that the next search keeps it.
  std::shared_ptr<const GroupRuns> group(uint32_t first) const {
    auto it = groups_.find(first);
    return it != groups_.end() ? it->second.runs : nullptr;
  }
  bool groupAsked(uint32_t first) const { return groups_.count(first) || decoded_.count(first); }
  // Keeps `runs` as group `first`'s list; false, keeping nothing, without
  // room for it (the list then serves one search only).
  bool keepGroup(uint32_t first, std::shared_ptr<const GroupRuns> runs);
  // Notes group `first` decoded once; false without room for the note.
  bool noteGroupDecoded(uint32_t first);
  // Notes the groups `firsts` decoded once; false when they find no room
  // (none is noted when all of them together find none).
  bool noteGroupsDecoded(const std::vector<uint32_t>& firsts);

  // ---- Terms of several groups (a wildcard's): one list for the term,
  // its groups' runs merged (TermLists), by the term's group first codes.
  std::shared_ptr<const GroupRuns> termList(const std::vector<uint32_t>& firsts) const {
    auto it = terms_.find(firsts);
    return it != terms_.end() ? it->second : nullptr;
  }
  // Keeps `runs` as the list of the term of groups `firsts`; false,
  // keeping nothing, without room for it (the list then serves one search
  // only).
  bool keepTermList(const std::vector<uint32_t>& firsts, std::shared_ptr<const GroupRuns> runs);

  // ---- Records read once and the line units of records read twice
  // (LineUnits, as sequence searches read records): by record number.
  // Notes record r read; whether it was noted before (false also without
  // room to note it).
  bool noteRead(uint32_t r);
  const std::vector<uint8_t>& recordsRead() const { return recordsRead_; }
  // The lines of record r as kept: an entry whose `last` holds their count,
  // the lines right after it (none: not kept; a count of 0: the record's
  // units could not be told line by line).
  const LineUnit* lineUnits(uint32_t r) const {
    return r < lineUnitAt_.size() && lineUnitAt_[r] ? &lineUnitPool_[lineUnitAt_[r] - 1] : nullptr;
  }
  // Asks the processor to start loading where record r's lines are kept.
  void prefetchLineUnits(uint32_t r) const {
    if (r < lineUnitAt_.size()) __builtin_prefetch(lineUnitAt_.data() + r);
  }
  // Keeps record r's lines; null, keeping nothing, without room for them.
  const LineUnit* keepLineUnits(uint32_t r, const std::vector<LineUnit>& lines);

  // ---- Where sequences start in the runs of kept groups (the sequence
  // search, Searcher::firstWordRuns and firstLineOf): kept in the group's
  // own entry and let go with it.
  // The starts of `runs`, one for each of its runs, made (every start
  // unknown) at the first asking; null when `runs` is not the list kept as
  // group `first` (a list decoded for one search only has none) or without
  // room for them.
  RunStarts* runStarts(uint32_t first, const GroupRuns& runs);
  // Keeps the n bytes of the line start s of `starts` starts at, read whole
  // and checked; false, keeping nothing, without room for them.
  bool keepRunLine(RunStarts& starts, RunStart& s, const uint8_t* line, size_t n);
  // Calls f(first, runs, starts) for each group whose starts are kept,
  // `runs` the list they were made for.
  template <class F>
  void eachRunStarts(F f) const {
    for (const auto& [first, g] : groups_)
      if (!g.starts.starts.empty()) f(first, g.runs.get(), g.starts);
  }

  // ---- The kinds of three-byte codes' words (LineReader's line check),
  // by the code's first two bytes (0xFF: not known yet; the two-byte codes'
  // are a table of the book's own).
  using WideChunk = std::array<uint8_t, 256>;
  using WideKinds = std::vector<std::unique_ptr<WideChunk>>;
  const WideKinds& wideKinds() const { return wideKinds_; }
  // Keeps the kind of three-byte code `code`; nothing without room.
  void learnWideKind(uint32_t code, uint8_t kind);

  // ---- What searches ran (Searcher). A search of the book ran before:
  // until the first ends, text pages are read (none is mapped in yet);
  // later searches, in this open or a later one, find the pages it touched
  // in the mapping.
  bool searched() const { return searched_; }
  void markSearched() { searched_ = true; }
  // A search asked for the book's line starts (Book::lineStarts) before:
  // the first asking reads only the records it judges, a later one reads
  // every line once for all the searches after it.
  bool lineStartsAsked() const { return lineStartsAsked_; }
  void noteLineStartsAsked() { lineStartsAsked_ = true; }

 private:
  // A kept group: its list and the starts of its runs.
  struct Group {
    std::shared_ptr<const GroupRuns> runs;
    RunStarts starts;
  };
  // A node of a hash container: a link and its value, in a whole number
  // of links; its buckets are a link each, but for the one it holds itself.
  template <class Value>
  static constexpr size_t kNodeBytes =
      (sizeof(void*) + sizeof(Value) + alignof(void*) - 1) / alignof(void*) * alignof(void*);
  static constexpr size_t kGroupNodeBytes = kNodeBytes<std::pair<const uint32_t, Group>>;
  // What a list made shared holds beside it: the link to what frees it and
  // its use and weak counts.
  static constexpr size_t kSharedBlockBytes = sizeof(void*) + 2 * sizeof(int);
  static constexpr size_t kDecodedNodeBytes = kNodeBytes<uint32_t>;
  // A kept term's key and list: the node with the key's codes and the
  // list's shared block.
  using FirstCodes = std::vector<uint32_t>;
  struct FirstCodesHash {
    size_t operator()(const FirstCodes& firsts) const noexcept;
  };
  using TermMap = std::unordered_map<FirstCodes, std::shared_ptr<const GroupRuns>, FirstCodesHash>;
  static constexpr size_t kTermNodeBytes = kNodeBytes<TermMap::value_type>;
  template <class Container>
  static size_t bucketBytes(const Container& c) {
    return c.bucket_count() > 1 ? c.bucket_count() * sizeof(void*) : 0;
  }
  // Adds an entry to `c` with `insert()`, its node `nodeBytes` large, and
  // counts it with the buckets it grows; false, adding nothing, without
  // room for them.
  template <class Container, class Insert>
  bool addEntry(Container& c, size_t nodeBytes, Insert insert);
  // Adds `more` bytes to the tally (`lineUnits`: to the line units' too).
  void count(size_t more, bool lineUnits = false) {
    bytes_ += more;
    if (lineUnits) lineUnitBytes_ += more;
  }
  // Room for `more` bytes of line units, starts or start lines as well.
  bool lineUnitRoomFor(size_t more) const {
    return lineUnitBytes_ + more <= kKeptLineUnitBytes && roomFor(more);
  }

  const SearchKept& holder_;  // for the budget of all books
  const uint32_t records_;
  size_t bytes_ = 0, lineUnitBytes_ = 0;
  // Kept groups by their first code.
  std::unordered_map<uint32_t, Group> groups_;
  // Kept terms of several groups by their groups' first codes.
  TermMap terms_;
  // Groups that a search decoded once without keeping them: terms of many
  // groups (wildcards), of which only the units are used and which are
  // mostly searched once, and groups of which only a few topics' units were
  // asked for. Kept on a second search.
  std::unordered_set<uint32_t> decoded_;
  // Records read once, as bits (0x80 >> r % 8 of byte r / 8).
  std::vector<uint8_t> recordsRead_;
  // The lines of records that sequence searches read more than once (none:
  // the record's units could not be told line by line), so that a later
  // search starts at the line of its first word instead of looking over the
  // lines before it. Made on a record's second reading: a record read once
  // costs no more than before. One array for all, and where each record's
  // begin, by record (plus 1; 0: not kept): a look-up touches two places,
  // which a search over many records asks to load ahead.
  std::vector<LineUnit> lineUnitPool_;
  std::vector<uint32_t> lineUnitAt_;
  WideKinds wideKinds_;
  bool lineStartsAsked_ = false, searched_ = false;
};

}  // namespace vmkwam
