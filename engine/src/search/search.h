// A search over one book: the parsed request, the codes of its terms, the
// ranked hit topics and the record set, and their evaluation (the walks
// over them are in walks.h).
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "book/book.h"
#include "book/cursor.h"
#include "search/line_reader.h"
#include "search/line_units.h"
#include "search/query.h"
#include "search/spare_lists.h"
#include "search/term_lists.h"

namespace vmkwam {

constexpr uint32_t kSearchMagic = 0xFEDCBA98;
constexpr size_t kMaxRankedHits = 400;

// The window of a sequence's words for a query option (3 and 4 widen it);
// a book's search and a shelf index's search use the same.
inline uint32_t windowOf(uint8_t option) { return option == 3 ? 5 : option == 4 ? 4096 : 1; }

enum SearchCode : int {
  kHitNotVerified = 12202,
  kHitLimit = 12215,
  kHitTopicLost = 12218,
  kSizeFactorZero = 12222,
  kUnitNotFound = 12216,
  kRecordNotReachable = 12219,
  kUnitFirstRange = 433,
  kTooManyComponents = 12206,
};

// Compound-word table (header 0x58): at most this many component words.
constexpr size_t kMaxCompoundParts = 10;

// One ranked hit topic.
struct Hit {
  uint32_t topic = 0;
  uint32_t position = 0;  // the hit record of the topic; format 3, ranked: its first unit (0: none known)
  uint16_t weight = 0x7FFF;
  uint16_t score = 0;
};

// One entry of a search's code list: a code marked for a term.
struct MarkedCode {
  uint32_t code = 0;
  uint8_t term = 0;   // the term's number in the query, from 1
  uint8_t flags = 0;  // 0x80 looked up in the postings, 0x01 exact case
  std::u16string word;
};

// The codes a term matches on a line, and how it is looked up.
struct TermCodes {
  bool any = false;            // a lone wildcard: any word
  std::vector<uint32_t> codes; // sorted, two- and three-byte values
  std::vector<uint32_t> firsts;  // group first codes whose postings count
  bool wholeGroups = true;       // every code of those groups is in `codes`
};

// The resolved form of a leaf: its terms' codes and its groups.
struct LeafPlan {
  std::vector<TermCodes> terms;             // parallel to the leaf's terms
  std::vector<uint8_t> termFlags;           // the parser's flags of each term
  std::vector<std::vector<size_t>> groups;  // term indexes of each group, in order
  std::vector<uint8_t> groupWeight;         // L(T / candidate records); format 3: from the word counts
};

struct NodeResult {
  NodeResult() = default;
  NodeResult(NodeResult&&) = default;
  NodeResult& operator=(NodeResult&&) = default;
  ~NodeResult() { returnList(hits); }
  std::vector<Hit> hits;         // in topic order
  std::vector<uint8_t> records;  // record bit set
};

class Search {
 public:
  ~Search();
  uint32_t magic = kSearchMagic;
  // The book file searched: its name, where the book lies in it, and the
  // file as the open that searched it found it (none for a shelf index).
  std::string bookFile;
  uint64_t embedOffset = 0;
  std::optional<FileIdentity> fileIdentity;
  uint64_t checkedOpen = 0;  // the open last found to be of that file unchanged
  Query query;
  uint8_t option = 3, focus = 0xFF, rank = 1, setAlgebra = 1, stopWords = 0;
  std::vector<LeafPlan> plans;  // by node index (empty for operators)
  std::vector<MarkedCode> codeList;
  std::vector<uint8_t> records;  // record bit set of the whole search
  std::vector<Hit> hits;
  // The walks' stops: the hit topics in the walk's order (rank order, or
  // topic order as the record set gives them), each with its own first
  // record (0: none of its own) or lost (past the book's topics), listed
  // once at the walk's first step (HitWalk::listStops) so that a step
  // hands out the next; `walkAt` is the next.
  struct WalkStop {
    uint16_t topic = 0;
    bool lost = false;
    uint32_t first = 0;
  };
  std::vector<WalkStop> stops;
  bool stopsListed = false;
  size_t walkAt = 0;
  bool hitLine = false;
  std::vector<std::pair<uint32_t, uint16_t>> codeIndex;  // code list by code, built on first use
  // Topic restriction: only topics below `restrictCount` whose bit is set.
  uint16_t restrictCount = 0;
  std::vector<uint8_t> restrictTopics;
  int32_t hitLimit = 0;      // 0: none
  int32_t limitCount = 0;    // the candidate count that passed the limit
  bool dbcsSplit = false;    // DBCS words of the request were split
  WriteMark writeMark;       // the writes to the file searched reported when its open took fileIdentity

  bool recordSet(uint32_t r) const { return r / 8 < records.size() && (records[r / 8] >> (7 - r % 8)) & 1; }
  // Ties the search to the book file it searched.
  void searchedIn(Book& b) {
    bookFile = b.file().name, embedOffset = b.file().embedOffset, fileIdentity = b.fileIdentity();
    writeMark = b.writeMark();
    checkedOpen = b.openSerial();
  }
  // Whether it was made on the file this book opened, as the book found it
  // (kThis: also when the two differ in the file's change time alone and
  // no write was reported since either took it); on the same file (its
  // name or its device and inode) in another state (kChanged): its topics
  // are no hits of the file as it is now; or on another book (kOther).
  enum FileOf { kThis, kChanged, kOther };
  FileOf fileOf(Book& b) {
    // A walk asks at every step, mostly of the open it asked before.
    if (checkedOpen == b.openSerial()) [[likely]]
      return kThis;
    return fileOfAnotherOpen(b);
  }

 private:
  FileOf fileOfAnotherOpen(Book& b);  // search_entries.cpp
};

// What a sequence check keeps between its calls: the cells of the match
// found, and the (term, cell) pairs from which no match of the group's
// later terms follows. A pair is looked at once for each group on a line,
// however many ways lead to it: without them the check took time
// exponential in the number of terms (each term's word may stand at
// several cells within the window of the one before), holding the engine
// for minutes on a line of two words repeated and a request of twenty.
// With them a group of k terms on n cells takes at most k * n pairs, each
// looking at the cells up to the window's end, at most n, and each of the
// first count's cells that begins a match walks its path (k pairs) once:
// at most 2 * k * n * n cells looked at.
struct SequenceScratch {
  std::vector<size_t> path;
  // failed[k * cells + at] == stamp: terms k on follow no cell at `at`.
  std::vector<uint32_t> failed;
  uint32_t stamp = 0;
  size_t cells = 0;

  // A new group or a new line: no pair is known to fail.
  void start(size_t terms, size_t cellCount) {
    cells = cellCount;
    const size_t need = terms * cellCount;
    if (failed.size() < need) failed.resize(need, 0);
    if (++stamp == 0) std::fill(failed.begin(), failed.end(), 0), stamp = 1;
  }
  bool knownToFail(size_t k, size_t at) const { return failed[k * cells + at] == stamp; }
  void noteFailed(size_t k, size_t at) { failed[k * cells + at] = stamp; }
};

// Bit length: 1 below 2, else one more than the halvings down to 1.
inline uint32_t bitLength(uint32_t x) { return x < 2 ? 1 : uint32_t(std::bit_width(x)); }

// Thrown out of evaluation when a leaf passes the search's hit limit.
struct LimitExceeded {
  int32_t count;
};

// What the steps of a leaf's evaluation hold (search_leaf.h).
struct FirstRuns;
struct LineStart;
struct LineJudging;
struct SequenceLook;

// The evaluation of a search on an open book. Its stages read with
// cursors of their own, which read text pages through the search's run:
// no reader's position moves.
class Searcher {
 public:
  Searcher(Book& b, Search& s) : b_(b), s_(s) {
    reading_.readThrough(&run_);
    lines_.readThrough(&run_);
    firstWords_.readThrough(&run_);
    lineUnits_.readThrough(&run_);
    startLines_.readThrough(&run_);
  }
  Book& book() { return b_; }

  void evaluate();                    // hits and records of the root

 private:
  // A leaf of at most 64 groups of one word each (no lone wildcard).
  static bool oneWordGroups(const LeafPlan& plan);
  NodeResult evalNode(int16_t node);
  // Node evaluated for the topics of `topics` only (within_), as operands are.
  NodeResult evalWithin(int16_t node, const std::vector<uint8_t>& topics);
  // Format 3: the topics that hold a word of leaf `node` (bits by topic),
  // from its lists kept for the book; false when some list is not kept or
  // the node is no leaf. The leaf's hits lie in these topics.
  bool leafTopics(int16_t node, std::vector<uint8_t>& topics);
  // The topics an AND's left side is verified in: those of its right side's
  // words (leafTopics), or, where the right side's lists were never asked for
  // and are much longer than the left side's, those of its words within the
  // left side's topics, decoded for those topics only.
  bool andTopics(int16_t left, int16_t right, std::vector<uint8_t>& topics);
  NodeResult evalLeaf(int16_t node);
  // The steps of evalLeaf: the leaf's plan and the state each step owns
  // (search_leaf.h).
  struct LeafWork;
  // Each group's candidate records and rank weight, and the hit limit;
  // false when no group has a candidate.
  bool leafCandidates(LeafWork& w);
  // Whether the leaf's records are judged on their words or on line cells.
  void leafCodes(LeafWork& w);
  // The codes the leaf's lines are looked over for, as bits and by group.
  void leafLineCodes(LeafWork& w);
  // The book's line starts, when they are worth reading to tell plain records.
  void plainLineStarts(LeafWork& w);
  // Format 3: whether the units that gave the leaf's candidates say alone
  // that each of them holds a group on a line that admits hits.
  bool unitsTellHits(const LeafWork& w);
  // The walk of a leaf whose records are told by their units (format 3,
  // every candidate a hit) over every topic, no operand's alone, once the
  // records' topics are made from the flat topic table: a candidate's
  // topic is a hit, its first candidate the hit record and its candidates
  // its records, as verifyTopic takes them. False, having walked nothing,
  // before they are made.
  bool toldHits(LeafWork& w, NodeResult& out);
  // Keeps a leaf's hit topic, found at hitRecord, in `hits`: ranked, weighed
  // by its `topicRecords` records first and placed only if it can be kept.
  void keepLeafHit(LeafWork& w, std::vector<Hit>& hits, int topic, uint32_t hitRecord, uint32_t topicRecords,
                   bool ranked);
  // Room in `hits` for the leaf's hits.
  void reserveHits(const LeafWork& w, std::vector<Hit>& hits);
  // Format 3, sequences: the stretches of each group's first word's runs.
  void firstWordRuns(LeafWork& w);
  // Format 3, sequences: before the first start a search works out on a
  // record's lines, the pages of the candidates read before and not told
  // by kept line units are read a run at a time (the first search read them
  // so); the looks at records go on through the mapping.
  void learnStartsInRuns(LeafWork& w);
  bool learningInRuns_ = false;  // the leaf's run is on for it
  // Where record r's first line that may begin a match starts (from 0: its
  // first); without first runs, notes r read when the look asks it to.
  LineStart firstLineOf(LeafWork& w, uint32_t r);
  // firstLineOf for a leaf of one whole group whose runs' starts are kept:
  // at record r's second reading the starts of the runs of the kinds of
  // `least` are found on its lines and kept, with the first start's line.
  LineStart startsOnLines(LeafWork& w, uint32_t r, const std::array<uint32_t, 3>& least,
                          const std::array<RunStart*, 3>& leastStart, const std::array<RunStarts*, 3>& leastKept);
  // The codes of the leaf's groups' first words (SequenceLook::firstCodes).
  const SoughtCodes& firstWordCodes(LeafWork& w);
  // firstLineOf for candidate r, found with those of the next candidates.
  LineStart startOf(LeafWork& w, uint32_t r);
  // Judges the candidate records of a topic from r, its first candidate,
  // on, short of `end` (r is left after the last one judged); sets the hit
  // records in `records` and returns the first of them (0: none).
  uint32_t verifyTopic(LeafWork& w, uint32_t& r, uint32_t end, int topic, std::vector<uint8_t>& records);
  // Whether record r holds a group of a leaf of one-word groups; counts the
  // groups it holds.
  bool wordRecord(LeafWork& w, uint32_t r);
  // plainRecord, answered from the line starts when they tell it.
  bool leafRecordPlain(LineJudging& j, uint32_t r);
  // Whether record r holds a group's sequence; counts the groups it holds.
  bool sequenceRecord(LeafWork& w, uint32_t r, int topic);
  // Reads record r's lines from `from` on until they settle the record.
  void judgeRecordLines(const LeafPlan& plan, SequenceLook& q, const SoughtCodes& sought, uint32_t r, int topic,
                        uint32_t from);
  // Whether line i of the lines read settles the record (every group found,
  // or unranked any); notes the groups found.
  bool lineSettles(const LeafPlan& plan, SequenceLook& q, const SoughtCodes& sought, size_t i);
  // The candidate records of group g (candidates.h), its terms read here;
  // `positions` receives the number of occurrences of the group's terms.
  std::vector<uint8_t> groupCandidates(const LeafPlan& plan, size_t g, uint32_t& count, uint32_t& weighed,
                                       uint32_t& rarest, uint64_t& positions);
  // Matches of group g of a leaf starting in the first `firstCount` cells
  // of `cells`; marks the cells of each match when `marks` is given.
  int groupMatches(const LeafPlan& plan, size_t g, const std::vector<LineCell>& cells, size_t firstCount,
                   std::vector<uint8_t>* marks);
  SequenceScratch sequence_;  // groupMatches' cells of a match and the pairs that failed
  // Format 3, sequences: whether the line starting at `from` on record r's
  // page settles the record as the look would at that line, from the
  // groups whose words follow one another there (set in `inRecord`). Only
  // such a match is sought, which needs no word kinds; false leaves the
  // record to the look, which then reads it as before (a line that cannot
  // be read, admits no hits or holds no such match).
  bool firstLineSettles(uint32_t r, int topic, const LineStart& at, const LeafPlan& plan,
                        std::vector<uint8_t>& inRecord);
  // Where the look of record r starts when the line `at` does not settle
  // it: the first line before it that holds a code of a group's first
  // word, or that line (no match begins before either); 0 (the record's
  // first line) when the record cannot be read so far.
  uint32_t lookStart(LeafWork& w, uint32_t r, int topic, const LineStart& at);

  Book& b_;
  Search& s_;
  SearchCache& kept_ = SearchCache::of(b_);  // what the book's searches learnt
  PageRun run_;          // text pages read a run at a time while on
  Cursor reading_{b_};   // firstLineSettles' reads
  TermLists lists_{b_};  // format 3: the terms' occurrence lists
  const std::vector<uint8_t>* within_ = nullptr;  // topic bits an operand is limited to
  // A leaf of this search read every text page in runs to place the
  // records: the later leaves read theirs in runs too (evalLeaf).
  bool pagesReadInRuns_ = false;
  // A ranked search whose request is one leaf keeps only the hits that come
  // first in rank order: the leaf need not keep the others (0: all hits).
  size_t keepBest_ = 0;
  // Reads the records' lines; the kinds groupMatches asks for are its own.
  LineReader lines_{b_, s_.focus};
  LineReader firstWords_{b_, s_.focus};  // looks over a record for sequences' first words (lookStart)
  LineUnits lineUnits_{b_};  // format 3: where a sequence's look starts (firstLineOf)
  LineReader startLines_{b_, s_.focus};  // finds the starts on a record's lines (startsOnLines)
  std::vector<uint8_t> startLine_;  // the bytes of the first start line found
};

// Evaluates a whole request over a book; 0 or a parse or search code.
int runSearch(Book& b, Search& s, int hitLimit);

}  // namespace vmkwam
