// Reading a record's lines for a search: word kinds, the quick look that
// passes over lines without a code of interest, a record's lines as cells,
// the looks at a record's bytes that need no cells, and the lines' units
// kept for the book. It needs the book and the line kinds the search
// admits hits on (its focus), nothing else of the search.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "book/book.h"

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
  // Lines are turned into cells only where `interesting` (code bits of the
  // two-byte codes, `wide` for longer ones) marks one of their codes, and
  // the line after such a line; other lines keep no cells. `looked` is
  // `interesting` with the first two bytes of each code of `wide` as a
  // two-byte code: what the quick look passes lines over by.
  // The look stops after the line that follows a line of interest, short
  // of the record's end (`partial`); a call with `resume` goes on from there
  // and returns the number of lines of r so far.
  // `from` (0: the record's first line) is where the first line looked at
  // starts on the page: no match begins before it.
  // `everyCode` (a lone wildcard, which takes any word): every line that
  // holds a code is of interest, three-byte codes included.
  size_t recordLines(uint32_t r, int topic, RecordLines& out, const std::vector<uint8_t>& interesting,
                     const std::unordered_map<uint32_t, bool>& wide, const std::vector<uint8_t>& looked,
                     bool resume, uint32_t from = 0, bool everyCode = false);
  // The next recordLines looks at other codes, which may lie where the
  // last ones did: its quick look is set up anew.
  void forgetQuickLook() { quick_.interesting = nullptr; }

  // `interesting`: bits of the two-byte codes among those of `groupsOf`, which
  // other codes are not looked up in.
  uint64_t recordWords(uint32_t r, const std::unordered_map<uint32_t, uint64_t>& groupsOf,
                       const std::vector<uint8_t>& interesting, uint64_t wanted, uint64_t enough);

  // True when every line of record r admits hits and none starts with one
  // of the codes (bits of the two-byte codes, `wide` for longer ones): the
  // record then holds a word on a hit line exactly when the word index
  // lists the word for the record.
  bool plainRecord(uint32_t r, const std::vector<uint8_t>& codes, const std::unordered_map<uint32_t, bool>& wide,
                   const std::array<uint8_t, 256>& leads);
  // For plainRecord: what a line starting with each byte says of its
  // record (kLeadNotPlain, kLeadPlain, or kLeadDecode: a longer code, or a
  // one-byte code expandCode refuses, read as the line's first code).
  enum : uint8_t { kLeadNotPlain = 0, kLeadPlain = 1, kLeadDecode = 2 };
  void plainLeads(const std::vector<uint8_t>& codes, std::array<uint8_t, 256>& leads);

  // Format 3: the lines of record r with their units, kept for the book
  // (null: not kept yet, or the record's units cannot be told by line).
  const std::vector<LineUnit>* recordLineUnits(uint32_t r);

 private:
  uint8_t kindOf(const Code& c, uint32_t code);  // 1 significant, 2 glue, 0 other
  // A cell's kind, looked up when a match first asks for it: most cells of
  // the lines read for a sequence are never asked, and a word's kind not
  // known yet costs the decoding of its part of the dictionary.
  uint8_t codeKind(uint32_t code);
  // Counts the units of record r's lines as the writer numbers them; false
  // when the count does not end where the next record's units begin.
  bool countLineUnits(uint32_t r, std::vector<LineUnit>& lines);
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
  // `interesting` as recordLines' `looked`, with the three-byte codes `wide`.
  const QuickLook& quickLook(const std::vector<uint8_t>& interesting, const std::unordered_map<uint32_t, bool>& wide);
  // The first offset from `from` below `end` of page p where a code of
  // interest of the quick look may start: none before it (`end`: none).
  static uint32_t firstMaybe(const QuickLook& q, const uint8_t* p, uint32_t from, uint32_t end);
  template <bool thirds>
  static uint32_t firstMaybeOf(const QuickLook& q, const uint8_t* p, uint32_t from, uint32_t end);

  Book& b_;
  const uint8_t focus_;
  const KindTable& kinds_ = b_.lineKinds();  // by two-byte code: kind + 1, 0 not known yet
  const ListCache::WideKinds& wideKinds_ = b_.keptLists().wideKinds();  // three-byte codes' kinds
};

}  // namespace vmkwam
