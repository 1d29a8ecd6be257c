// Reading a record's lines for a search: word kinds, the quick look that
// passes over lines without a code of interest, a record's lines as cells,
// and the looks at a record's bytes that need no cells. It needs the book
// and the line kinds the search admits hits on (its focus), nothing else of
// the search.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "book/book.h"
#include "book/cursor.h"
#include "search/search_cache.h"

namespace vmkwam {

// One cell of a line read for the sequence check: a word's code and its kind.
struct LineCell {
  uint32_t code;
  bool significant;  // holds a letter or digit
  bool glue;         // a join word with nothing to show, or blanks only
  // False: the two above not looked up yet (see LineReader::significant() and glue()).
  bool known;
};

// A line's first cell gives its type ("SHSOIL", " ", "CTOCE") and is
// never part of a hit: it matches no term.
inline constexpr LineCell kLineTypeCell{0xFFFFFFFF, false, false, true};

// The two-byte code a one-byte code stands for, looked up once for the
// book; longer codes as they are.
inline uint32_t fullCode(Book& b, const Code& c) {
  if (c.width != 1) return c.value;
  return b.expandOneByte(uint8_t(c.value));
}

// The codes a leaf's lines are looked at for: its terms' two-byte codes as
// bits (a one-byte code is looked up as the two-byte code it stands for)
// and its wide codes, or every code (a lone wildcard, which takes any
// word: every line that holds a code is of interest).
// Made once for the leaf; the line reader's quick look is set up for one
// at a time (LineReader::forgetQuickLook).
class SoughtCodes {
 public:
  SoughtCodes() = default;
  SoughtCodes(const SoughtCodes&) = delete;
  SoughtCodes& operator=(const SoughtCodes&) = delete;

  // No code yet, or every code (to which add adds nothing).
  void reset(bool every) {
    every_ = every;
    bits_.assign(0x10000 / 8, every ? 0xFF : 0);
    wide_.clear(), prefixes_.clear();
  }
  void add(uint32_t code) {
    if (every_) return;
    if (code < 0x10000) bits_[code / 8] |= uint8_t(1 << (code % 8));
    else wide_[code] = true;
  }
  // After the last add: what the quick look passes lines over by.
  void settle() {
    if (wide_.empty()) return;
    prefixes_ = bits_;
    for (const auto& wide : wide_) {
      const uint32_t lead = (wide.first >> 8) & 0xFFFF;
      prefixes_[lead / 8] |= uint8_t(1 << (lead % 8));
    }
  }

  bool every() const { return every_; }
  // Whether two-byte code `code` (below 0x10000) is sought.
  bool twoByte(uint32_t code) const { return (bits_[code / 8] >> (code % 8)) & 1; }
  // Whether code `code` of any width is sought (every code: each two-byte
  // code, no wide one; recordLines takes a line's wide codes itself).
  bool holds(uint32_t code) const { return code < 0x10000 ? twoByte(code) : wide_.count(code) > 0; }
  // Whether the cells from `from` up to `to` hold a sought code.
  bool anyIn(const std::vector<LineCell>& cells, size_t from, size_t to) const {
    if (every_) return true;
    for (size_t k = from; k < to; ++k)
      if (holds(cells[k].code)) return true;
    return false;
  }

  const std::vector<uint8_t>& bits() const { return bits_; }  // bit c % 8 of byte c / 8: code c
  const std::unordered_map<uint32_t, bool>& wide() const { return wide_; }
  // What the quick look passes lines over by: the bits, with the first two
  // bytes of each wide code as a two-byte code.
  const std::vector<uint8_t>& prefixes() const { return wide_.empty() ? bits_ : prefixes_; }

 private:
  bool every_ = false;
  std::vector<uint8_t> bits_;
  std::unordered_map<uint32_t, bool> wide_;
  std::vector<uint8_t> prefixes_;  // made by settle() when there are wide codes
};

// The lines of a record read by LineReader::recordLines.
struct RecordLines {
  std::vector<LineCell> cells;  // kinds not looked up
  std::vector<size_t> starts;  // first cell of each line, then the end
  std::vector<uint8_t> types;
  bool partial = false;   // the record's lines go on from `resumeAt`
  uint32_t resumeAt = 0;  // offset on the record's page
};

class LineReader {
 public:
  // `focus`: the search's bits of the line kinds that admit hits.
  LineReader(Book& b, uint8_t focus) : b_(b), focus_(focus) {}
  // The record reads' text pages come through `run` while it is on.
  void readThrough(PageRun* run) { at_.readThrough(run); }

  bool admitted(uint8_t type) const {
    switch (type) {
      case kControl: return false;  // control lines hold no hits
      case kSI: return focus_ & 2;
      case kST: return focus_ & 4;
      case kText:
      case kSR: return focus_ & 8;
      default: return true;
    }
  }

  // The kinds of cells the sequence check asks for (sequence_match.h).
  bool significant(const LineCell& c) { return c.known ? c.significant : codeKind(c.code) == 1; }
  bool glue(const LineCell& c) { return c.known ? c.glue : codeKind(c.code) == 2; }

  // A line read by the book as line cells, their kinds looked up.
  void toLineCells(const std::vector<Cell>& cells, std::vector<LineCell>& out);

  // Lines of record r, then the first line of the next record of the
  // topic; returns the number of lines of r itself.
  // Lines are turned into cells only where one of their codes is sought,
  // and the line after such a line; other lines keep no cells.
  // The look stops after the line that follows a line of interest, short
  // of the record's end (`partial`); a call with `resume` goes on from there
  // and returns the number of lines of r so far.
  // `from` (0: the record's first line) is where the first line looked at
  // starts on the page: no match begins before it.
  size_t recordLines(uint32_t r, int topic, RecordLines& out, const SoughtCodes& sought, bool resume,
                     uint32_t from = 0);
  // The offset of record r's first line, up to the one at `upTo`
  // (excluded), that holds a code of `codes` on its page; `upTo` when none
  // does, the record's first line when `upTo` is no line's offset of it.
  // Every code is looked at as recordLines looks at it, the line's first
  // too: none that it would find is passed over.
  uint32_t firstLineHolding(uint32_t r, int topic, const SoughtCodes& codes, uint32_t upTo);
  // The offset of record r's first line of each kind that holds a code of
  // `codes` (by the units a line takes: 0 "SI", 1 "ST" and "SH", 2 text
  // and "SR"), looked for as firstLineHolding looks, for the kinds of the
  // bits of `kinds` (offset 0: no such line); `line` receives the bytes of
  // the first of them, its length first.
  void firstLinesOfKinds(uint32_t r, const SoughtCodes& codes, uint8_t kinds, std::array<uint32_t, 3>& first,
                         std::vector<uint8_t>& line);
  // The next recordLines looks at other codes, which may lie where the
  // last ones did: its quick look is set up anew.
  void forgetQuickLook() { quick_.interesting = nullptr; }

  // `sought`: the codes of `groupsOf`; two-byte codes it does not hold
  // are not looked up in `groupsOf`.
  uint64_t recordWords(uint32_t r, const std::unordered_map<uint32_t, uint64_t>& groupsOf,
                       const SoughtCodes& sought, uint64_t wanted, uint64_t enough);

  // True when every line of record r admits hits and none starts with a
  // sought code: the record then holds a word on a hit line exactly when
  // the word index lists the word for the record.
  bool plainRecord(uint32_t r, const SoughtCodes& sought, const std::array<uint8_t, 256>& leads);
  // For plainRecord: what a line starting with each byte says of its
  // record (kLeadNotPlain, kLeadPlain, or kLeadDecode: a longer code, or a
  // one-byte code expandCode refuses, read as the line's first code).
  enum : uint8_t { kLeadNotPlain = 0, kLeadPlain = 1, kLeadDecode = 2 };
  void plainLeads(const SoughtCodes& sought, std::array<uint8_t, 256>& leads);

 private:
  uint8_t kindOf(const Code& c, uint32_t code);  // 1 significant, 2 glue, 0 other
  // A cell's kind, looked up when a match first asks for it: most cells of
  // the lines read for a sequence are never asked, and a word's kind not
  // known yet costs the decoding of its part of the dictionary.
  uint8_t codeKind(uint32_t code);
  // A quick look at a line for the codes of interest of recordLines: every
  // byte as a one-byte code and every byte pair as a two-byte code, so no
  // code of interest is missed; set up for one `interesting` at a time.
  struct QuickLook {
    const std::vector<uint8_t>* interesting = nullptr;
    bool usable = false;  // false: one-byte codes that cannot be expanded
    uint8_t oneByte[256];  // filled when `interesting` is set: a search's walk steps build no table
    // A one-byte code of interest or the first byte of a two-byte one: a
    // line without such a byte needs no closer look.
    uint8_t maybe[256];
    // When at most four bytes may: each repeated over a word (none: 0).
    uint8_t fewBytes = 0;
    std::array<uint64_t, 4> byteWords{};
    // The few two-byte codes and one-byte codes of interest, for a look
    // over the rest of a record at once (pairs 0: too many, not used).
    static constexpr size_t kScanCodes = 8;
    // Filled when `interesting` is set: a walk's step, which builds a
    // LineReader each time, clears none of them.
    // A pair may stand for the first two bytes of a three-byte code, whose
    // third byte it then also compares (pairAny 0; 0xFF: any third byte).
    uint8_t pairs = 0, singles = 0;
    bool thirds = false;  // some pair compares a third byte
    std::array<uint8_t, kScanCodes> pairHigh, pairLow, pairThird, pairAny, single;
    // Each of those bytes sixteen times, as the look compares them.
    using Lanes = std::array<uint8_t, 16>;
    std::array<Lanes, kScanCodes> highLanes, lowLanes, thirdLanes, anyLanes, singleLanes;
  };
  QuickLook quick_;
  // The quick look for the sought codes' prefixes.
  const QuickLook& quickLook(const SoughtCodes& sought);
  // recordLines' steps: what it looks at the lines with (line_reader.cpp);
  // the lines from `first` to the record's end on page p (k 0), or the
  // first line of the next record (k 1), true when the look stopped after
  // the line that follows a line of interest; the lines wholly before the
  // place the quick look found next, passed over; whether the exact look
  // from `at` finds a code of interest on the line; whether the byte look
  // finds a byte that may start one.
  struct LineLook;
  bool readLines(LineLook& look, const uint8_t* p, int k, uint32_t first, RecordLines& out);
  void passLinesBefore(const LineLook& look, const uint8_t* p, uint32_t& i, uint32_t recordEnd, uint32_t maybeAt,
                       RecordLines& out);
  bool exactLook(LineLook& look, const uint8_t* p, uint32_t at, uint32_t end, size_t count);
  static bool bytesMayHold(const QuickLook& quick, const uint8_t* p, uint32_t at, uint32_t end,
                           const std::vector<uint8_t>& looked);
  // The first offset from `from` below `end` of page p where a code of
  // interest of the quick look may start: none before it (`end`: none).
  static uint32_t firstMaybe(const QuickLook& q, const uint8_t* p, uint32_t from, uint32_t end);
  template <bool thirds>
  static uint32_t firstMaybeOf(const QuickLook& q, const uint8_t* p, uint32_t from, uint32_t end);

  Book& b_;
  Cursor at_{b_};  // where the record reads stand
  const uint8_t focus_;
  const KindTable& kinds_ = b_.lineKinds();  // by two-byte code: kind + 1, 0 not known yet
  SearchCache& kept_ = SearchCache::of(b_);  // where three-byte codes' kinds are kept
  const SearchCache::WideKinds& wideKinds_ = kept_.wideKinds();
};

}  // namespace vmkwam
