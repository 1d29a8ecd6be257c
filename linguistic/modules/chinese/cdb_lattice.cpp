// Units, the lattice's edges and its cheapest path.
#include "cdb_lattice.h"

#include <algorithm>
#include <cstring>

namespace yvd::cdb {
namespace {

// Cuts text into units, offers each unit position a few typed and priced edges, and finds the
// cheapest chain of edges through a piece. cutUnits comes first; its units hold offsets, so
// bestPath needs the same text buffer. bestPath goes from left to right, has Lattice::collect
// refill one edge list per position, keeps the cheapest arrival at each later position and walks
// back from the end. Prices make the choice: a whole symbol run costs 93, a dictionary word 167 or
// 204, and a unit that nothing else explains 324.
uint16_t code(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

uint16_t fullWidthSpace(uint32_t codeSet) { return codeSet == kBig5 ? 0xA140 : 0xA1A1; }

// The ASCII letter of a full-width Latin letter, 0 when it is none.
char fullWidthLetter(uint32_t codeSet, uint16_t c) {
  // In Big5 the small letters cross a row end: 0xA2FE is 'v' and the next letter, 'w', is 0xA340.
  // That is why they need two ranges.
  if (codeSet == kBig5) {
    if (c >= 0xA2CF && c <= 0xA2E8) return char('A' + (c - 0xA2CF));
    if (c >= 0xA2E9 && c <= 0xA2FE) return char('a' + (c - 0xA2E9));
    if (c >= 0xA340 && c <= 0xA343) return char('w' + (c - 0xA340));
    return 0;
  }
  if (c >= 0xA3C1 && c <= 0xA3DA) return char('A' + (c - 0xA3C1));
  if (c >= 0xA3E1 && c <= 0xA3FA) return char('a' + (c - 0xA3E1));
  return 0;
}

int8_t fullWidthDigit(uint32_t codeSet, uint16_t c) {
  const uint16_t zero = codeSet == kBig5 ? 0xA2AF : 0xA3B0;
  return c >= zero && c <= zero + 9 ? int8_t(c - zero) : int8_t(-1);
}

// Values of the numerals 零 一 二 ... 十 (10 stands for 十).
struct Numeral {
  uint16_t gb, big5;
  int8_t value;
};
constexpr Numeral kNumerals[] = {{0xC1E3, 0xB973, 0}, {0xD2BB, 0xA440, 1}, {0xB6FE, 0xA447, 2}, {0xC8FD, 0xA454, 3},
                                 {0xCBC4, 0xA57C, 4}, {0xCEE5, 0xA4AD, 5}, {0xC1F9, 0xA4BB, 6}, {0xC6DF, 0xA443, 7},
                                 {0xB0CB, 0xA44B, 8}, {0xBEC5, 0xA445, 9}, {0xCAAE, 0xA451, 10}};

int8_t numeralValue(uint32_t codeSet, uint16_t c) {
  // 0 is a real value here, so a character outside the table gives -1.
  for (const Numeral& n : kNumerals)
    if ((codeSet == kBig5 ? n.big5 : n.gb) == c) return n.value;
  return -1;
}

bool isBreak(uint8_t b) { return b == '\r' || b == '\n'; }

Unit makeUnit(const CdbDictionary& d, const uint8_t* text, uint32_t at, uint32_t length) {
  Unit u;
  u.offset = at;
  const uint8_t b = text[at];
  // A lead byte at the end of the text or before a zero byte is not paired. It becomes a one-byte
  // unit and, being neither digit nor letter, a symbol.
  if (b >= 0x81 && at + 1 < length && text[at + 1] != 0) {
    u.length = 2;
    u.kind = UnitKind::Wide;
    const uint16_t c = code(text + at);
    // A space keeps index -1 and is not Wide, so words, names and other character runs cannot
    // cross it.
    if (c == 0xFFFF || c == fullWidthSpace(d.codeSet)) {
      u.kind = UnitKind::Space;
      return u;
    }
    u.index = d.indexOf(text + at);
    u.letter = fullWidthLetter(d.codeSet, c);
    u.digit = fullWidthDigit(d.codeSet, c);
    const uint32_t prop = d.prop(u.index);
    // A numeral without a value of its own (百, 万 ...) still continues a number.
    if (u.digit < 0 && (prop & kPropNumeral)) {
      const int8_t v = numeralValue(d.codeSet, c);
      // 11 keeps the digit field at 0 or above, so the run goes on, while number() reports -1 as
      // the value of the whole run.
      u.digit = v < 0 ? int8_t(11) : v;
    }
    // A character without an index counts as a symbol too, unless it is a full-width letter or a
    // digit.
    u.symbol = !u.letter && u.digit < 0 &&
               (u.index < 0 || uint32_t(u.index) < d.firstIdeograph || (prop & kPropSymbol));
    if (u.digit >= 0 && !(prop & kPropNumeral)) u.symbol = false;
    return u;
  }
  // An ASCII letter gets neither digit, letter nor symbol, so collect() can give it only the
  // fallback edge. An ASCII blank is a symbol, not a Space.
  if (b >= '0' && b <= '9') u.digit = int8_t(b - '0');
  else if (!((b | 0x20) >= 'a' && (b | 0x20) <= 'z')) u.symbol = true;
  return u;
}

}  // namespace

bool cutUnits(const CdbDictionary& d, const uint8_t* text, uint32_t length, uint32_t options, bool limited,
              size_t maxUnits, std::vector<std::vector<Unit>>& pieces) {
  pieces.assign(1, {});
  size_t total = 0;
  uint32_t at = 0;
  while (at < length) {
    if (isBreak(text[at])) {
      // A run of line breaks: more than one ends the piece.
      uint32_t end = at, breaks = 0;
      while (end < length && isBreak(text[end])) {
        // CR LF counts as one break, so a single CR LF does not end a piece. It falls through and
        // becomes two symbol units.
        end += (text[end] == '\r' && end + 1 < length && text[end + 1] == '\n') ? 2 : 1;
        ++breaks;
      }
      if (breaks > 1) {
        // Without option 0x10 the text after the first run of several breaks is not cut at all.
        if (!(options & 0x10)) break;
        // Keeps breaks at the start of the text from leaving an empty piece.
        if (!pieces.back().empty()) pieces.emplace_back();
        at = end;
        continue;
      }
    }
    // Tested only while text remains, so a text of exactly maxUnits units returns false. Right
    // after a paragraph end the last piece can still be empty here, which bestPath accepts.
    if (limited && total == maxUnits) return true;
    if (!limited && pieces.back().size() == maxUnits) pieces.emplace_back();
    Unit u = makeUnit(d, text, at, length);
    pieces.back().push_back(u);
    ++total;
    at += u.length;
  }
  // Empty text therefore gives no pieces.
  if (pieces.back().empty()) pieces.pop_back();
  return false;
}

namespace {

struct Lattice {
  const CdbDictionary& d;
  const uint8_t* text;
  const std::vector<Unit>& units;
  uint32_t options;
  bool checking;
  std::vector<Edge> edges;  // of the current position

  // Once a position has kPerPosition edges, later ones are dropped silently, so the order of the
  // calls in collect() and within each method is a priority.
  void add(uint16_t length, uint8_t type, uint16_t cost, int32_t word = -1) {
    if (edges.size() < edge::kPerPosition && length > 0) edges.push_back({length, type, cost, word});
  }
  size_t n() const { return units.size(); }
  const uint8_t* at(size_t i) const { return text + units[i].offset; }
  bool wide(size_t i) const { return i < n() && units[i].kind == UnitKind::Wide; }
  // Gives 0 past the end and for units that are not Wide, so callers may test the unit after a run
  // without a bounds check.
  uint32_t prop(size_t i) const { return wide(i) ? d.prop(units[i].index) : 0; }
  // Byte length of units [i, i + k) when all are double-byte characters, else 0.
  uint32_t wideBytes(size_t i, size_t k) const {
    if (i + k > n()) return 0;
    for (size_t j = i; j < i + k; ++j)
      if (!wide(j)) return 0;
    // Wide units side by side in a piece are also side by side in the text, so this many bytes can
    // be read from at(i).
    return uint32_t(2 * k);
  }

  void symbols(size_t p) {
    if (!units[p].symbol) return;
    if (units[p].digit >= 0) return;
    add(1, edge::kSymbol, 278);
    size_t e = p;
    while (e < n() && units[e].symbol && units[e].digit < 0) ++e;
    // Only the full run is offered: five symbols cost 93 together but 5 * 278 = 1390 one by one.
    if (e - p > 1) add(uint16_t(e - p), edge::kSymbolRun, 93);
  }

  void latin(size_t p) {
    if (!units[p].letter) return;
    char letters[25];
    size_t e = p;
    while (e < n() && units[e].letter && e - p < 24) letters[e - p] = units[e].letter, ++e;
    // More than 24 letters: the buffer holds only a part, so no whole-run edge is given here. A
    // later position with 24 or fewer letters left gets one.
    const bool longer = e < n() && units[e].letter;
    const uint32_t k = uint32_t(e - p);
    if (k >= 2 && !longer) {
      const int32_t i = findLatin(d, reinterpret_cast<const uint8_t*>(letters), k);
      // An entry that carries a correction is a known misspelling, so the run counts as unknown.
      const bool known = i >= 0 && !d.latin[size_t(i)].correction;
      add(uint16_t(k), known ? edge::kLatin : edge::kLatinUnknown, 93);
    }
    // Option 0x1 turns off splitting a run into several dictionary words.
    if (options & 0x1) return;
    // Longest first, so the shortest parts are the ones lost when the position is full.
    for (uint32_t m = k; m >= 1; --m) {
      const int32_t i = findLatin(d, reinterpret_cast<const uint8_t*>(letters), m);
      if (i < 0) continue;
      if (!d.latin[size_t(i)].correction) add(uint16_t(m), edge::kLinked, 167);
      else if (checking) add(uint16_t(m), edge::kMisspelling, 176);
    }
  }

  void words(size_t p) {
    if (!wide(p)) return;
    // Carries the narrowed word range from one length to the next, so it starts fresh at each
    // position and k must grow by one.
    WordPrefix prefix;
    for (size_t k = 1; k <= 24 && p + k <= n(); ++k) {
      const uint32_t bytes = wideBytes(p, k);
      if (!bytes) break;
      const int32_t w = findWordGrowing(d, at(p), bytes, prefix);
      if (prefix.first == prefix.end) break;  // no longer text is a word
      // Not a word itself, but longer words begin with it.
      if (w < 0) continue;
      const uint8_t t = d.wordType[size_t(w)];
      // Types 16 to 19 are the number types and cost the same 204 that numbers() asks.
      add(uint16_t(k), t, t >= 16 && t <= 19 ? 204 : 167, w);
    }
  }

  bool inTail(int table, const uint8_t* s, uint32_t bytes) const {
    const TailTable& t = d.tails[size_t(table)];
    if (!t.data || t.size < bytes) return false;
    uint32_t lo = 0, hi = t.count;
    // Binary search, so entries must be sorted by byte value. Only the first `bytes` bytes of an
    // entry are compared.
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      const int c = std::memcmp(t.data + size_t(mid) * t.size, s, bytes);
      if (c == 0) return true;
      if (c < 0) lo = mid + 1;
      else hi = mid;
    }
    return false;
  }

  void tailSequences(size_t p) {
    if (d.flags & kFlagNoTailSearch) return;
    if (!wideBytes(p, 2)) return;
    // Only the lead bytes of the first two characters are tested; the later ones just have to be
    // Wide.
    const uint8_t lo = d.codeSet == kBig5 ? 0xA4 : 0xB0, hi = d.codeSet == kBig5 ? 0xC6 : 0xD7;
    const uint8_t a = at(p)[0], b = at(p + 1)[0];
    if (a < lo || a > hi || b < lo || b > hi) return;
    const struct {
      int table;
      size_t units;
      uint8_t type;
    } seqs[] = {{kTailSeqA, 4, edge::kTailA}, {kTailSeqB, 3, edge::kTailB}, {kTailSeqC, 4, edge::kTailC}};
    for (const auto& s : seqs)
      if (uint32_t bytes = wideBytes(p, s.units); bytes && inTail(s.table, at(p), bytes))
        add(uint16_t(s.units), s.type, 400);
  }

  // A number of digits or numerals at p: its length in units (0: none) and value (-1: none).
  size_t number(size_t p, int64_t& value) const {
    // `current` gathers plain digits and `value` the finished tens. For 二十三, 2 is gathered, 十
    // makes value 20 and clears current, and 3 gives 23. 十五 has nothing before 十, which then
    // counts as one ten: 15.
    value = 0;
    int64_t current = 0;
    bool valid = true;
    size_t e = p;
    while (e < n() && units[e].digit >= 0) {
      const int v = units[e].digit;
      if (v == 10) {
        value += (current == 0 ? 1 : current) * 10;
        current = 0;
      } else if (v > 10) {
        valid = false;
      } else {
        current = current * 10 + v;
      }
      if (current > 99999999) valid = false;
      ++e;
    }
    // An invalid run keeps its full length, so it still gets a number edge.
    value = valid ? value + current : -1;
    return e - p;
  }

  // 1 year, 2 month, 3 day character at i; 0 none.
  int dateChar(size_t i) const {
    const uint32_t pr = prop(i);
    return (pr & kPropYear) ? 1 : (pr & kPropMonth) ? 2 : (pr & kPropDay) ? 3 : 0;
  }

  void numbers(size_t p) {
    if (units[p].digit < 0) return;
    int64_t value;
    const size_t k = number(p, value);
    add(uint16_t(k), edge::kNumber, 204);
    // Relies on the year, month and day types following kNumber in this order: 16 + 2 is
    // kNumberMonth.
    if (const int c = dateChar(p + k)) add(uint16_t(k + 1), uint8_t(edge::kNumber + c), 204);
    if (options & 0x8) dates(p);
  }

  void dates(size_t p) {
    struct Part {
      int kind;
      int64_t value;
    } parts[3];
    size_t count = 0, e = p;
    while (count < 3 && e < n() && units[e].digit >= 0) {
      int64_t v;
      const size_t k = number(e, v);
      const int c = dateChar(e + k);
      // Kinds must rise from year to month to day. A part that breaks the order stays outside the
      // date, and e still points at its start.
      if (!c || (count && c <= parts[count - 1].kind)) break;
      parts[count++] = {c, v};
      e += k + 1;
      if (count == 1 && c == 3) break;
    }
    // A single part already has its edge from numbers().
    if (count < 2) return;
    const int first = parts[0].kind, last = parts[count - 1].kind;
    uint8_t type;
    if (first == 1 && last == 3 && count == 3) type = edge::kYearMonthDay;
    else if (first == 1 && last == 2) type = edge::kYearMonth;
    else if (first == 2 && last == 3) type = edge::kMonthDay;
    else return;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int64_t month = 0;
    bool valid = true;
    for (size_t i = 0; i < count; ++i) {
      const int64_t v = parts[i].value;
      if (parts[i].kind == 1) valid = valid && v >= 0 && v <= 9999;
      if (parts[i].kind == 2) valid = valid && v >= 1 && v <= 12, month = v;
      // The month range is tested before kDays is read. February allows 29 days in every year. For
      // 1998年2月30日 the day 30 is above kDays[1] = 29, so the edge becomes kBadDate at the same
      // cost.
      if (parts[i].kind == 3) valid = valid && v >= 1 && month >= 1 && month <= 12 && v <= kDays[month - 1];
    }
    add(uint16_t(e - p), valid ? type : edge::kBadDate, 167);
  }

  void doubling(size_t p) {
    if (!wideBytes(p, 2) || units[p].index < 0 || std::memcmp(at(p), at(p + 1), 2) != 0) return;
    add(2, (prop(p) & kPropDoubling) ? edge::kDoubleClass : edge::kDouble, 296);
  }

  // Tries a one-character surname by its property bits and a two-character one from the surname
  // table. Both can hold at once, and each then gets its own edges.
  void personNames(size_t p) {
    if (!(options & 0x2) || !wide(p)) return;
    struct Surname {
      size_t length;
      uint32_t score;
    } surnames[2];
    size_t count = 0;
    if (prop(p) & kPropSurname) surnames[count++] = {1, (prop(p) >> 13) & 3};
    if (wideBytes(p, 2)) {
      const TailTable& t = d.tails[kTailSurnames];
      if (t.data && t.size >= 5) {
        for (uint32_t i = 0; i < t.count; ++i) {
          const uint8_t* e = t.data + size_t(i) * t.size;
          if (std::memcmp(e, at(p), 4) == 0) {
            surnames[count++] = {2, e[4] & 3u};
            break;
          }
        }
      }
    }
    for (size_t i = 0; i < count; ++i) {
      const size_t g = p + surnames[i].length;
      const uint32_t s = surnames[i].score;
      if (!wide(g)) continue;
      // Scores run from 0 to 3. A surname of 2 with a single given character of 1 reaches 3 and
      // makes a two-unit edge.
      if (s + ((prop(g) >> 17) & 3) >= 3) add(uint16_t(surnames[i].length + 1), edge::kName1, 278);
      // With two given characters each adds its own score, and the three together must reach 4.
      if (wide(g + 1) && s + ((prop(g) >> 15) & 3) + ((prop(g + 1) >> 17) & 3) >= 4) {
        add(uint16_t(surnames[i].length + 2), edge::kName2, 352);
        add(uint16_t(surnames[i].length + 1), edge::kName2, 352);
      }
    }
  }

  void transliterations(size_t p) {
    if (!(options & 0x4) || !(prop(p) & kPropTranslitStart)) return;
    // 0 can mean "none" because an end character stands at p + 1 or later. A run may go on past
    // the last end character, but the edge stops there.
    size_t last = 0;
    for (size_t e = p + 1; e < n() && (prop(e) & (kPropTranslitMiddle | kPropTranslitEnd)); ++e) {
      if (prop(e) & kPropTranslitEnd) last = e;
      if (!(prop(e) & kPropTranslitMiddle)) break;
    }
    if (!last) return;
    const size_t k = last - p + 1;
    add(uint16_t(k), edge::kTranslit, k <= 2 ? 278 : 352);
  }

  // The order matters twice: early edges keep their place when the list is full, and bestPath
  // keeps the first of equally cheap ones.
  void collect(size_t p) {
    edges.clear();
    if (units[p].kind == UnitKind::Space) add(1, edge::kSpace, 278);
    symbols(p);
    latin(p);
    words(p);
    tailSequences(p);
    numbers(p);
    doubling(p);
    personNames(p);
    transliterations(p);
    // Gives every position a way forward, so the end of the piece can be reached.
    if (edges.empty()) add(1, edge::kNone, 324);
  }
};

}  // namespace

void bestPath(const CdbDictionary& d, const uint8_t* text, const std::vector<Unit>& units, uint32_t options,
              bool checking, std::vector<PathPiece>& path) {
  path.clear();
  const size_t n = units.size();
  if (n == 0) return;
  Lattice lat{d, text, units, options, checking, {}};
  // Totals must stay below kUnreached to be recorded. 513 fallback units cost 166212 and fit, but
  // 514 cost 166536, which limits how long a piece may be.
  std::vector<uint32_t> cost(n + 1, edge::kUnreached);
  std::vector<PathPiece> back(n + 1);
  cost[0] = 0;
  for (size_t p = 0; p < n; ++p) {
    lat.collect(p);
    for (const Edge& e : lat.edges) {
      const size_t q = p + e.length;
      if (q > n) continue;
      const uint32_t c = cost[p] + e.cost;
      // Edges only lead forward, so cost[p] is final when p is visited. On a tie the earlier
      // start, then the earlier edge, stays. A two-character word at 167 beats two one-character
      // words at 334.
      if (c < cost[q]) {
        cost[q] = c;
        back[q] = {uint32_t(p), e};
      }
    }
  }
  // Each step goes to a smaller position, so the walk ends at 0 with the pieces in reverse order.
  for (size_t q = n; q > 0;) {
    path.push_back(back[q]);
    q = back[q].from;
  }
  std::reverse(path.begin(), path.end());
}

// `units` must be the piece the path was made from, since p.from indexes it. Symbols, spaces and
// characters without an index are never reported as unknown.
bool unknownPiece(const CdbDictionary& d, const std::vector<Unit>& units, const PathPiece& p) {
  if (p.edge.length != 1) return false;
  const Unit& u = units[p.from];
  if (u.kind != UnitKind::Wide || u.index < 0 || uint32_t(u.index) < d.firstIdeograph) return false;
  return !(d.prop(u.index) & (kPropWord | kPropBound));
}

}  // namespace yvd::cdb
