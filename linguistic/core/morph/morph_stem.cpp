/*
 * Takes words apart and puts them together again by the ending strings of a class. An ending is
 * parsed into its plain letters and the positions of its operators, and matching and building both
 * work from that parse, with direction 0 undoing and 1 applying. matchEndings leaves the stem and
 * the captured letters in the ClassArea and buildForms reads them there, so the match has to come
 * first. The insertion and split positions come from the same area, as the caller set them.
 */
#include "morph_stem.h"

#include <cstring>

namespace yvd::morph {
namespace {

// The first of these codes closes the plain letters of an ending. kEnd, the hyphen and the
// placeholders are not among them and count as plain.
bool isOperator(uint8_t c) {
  switch (c) {
    case op::kInfixGe: case op::kInfixZu: case op::kMoveFront: case op::kDouble: case op::kOperandEnd:
    case op::kLetterOp: case op::kInfixAdjust: case op::kStrings: case op::kAccent:
      return true;
  }
  return false;
}

// Index of a placeholder code among the captured letters, or -1.
int placeholder(uint8_t c) {
  switch (c) {
    case 114: return 0;
    case 77: return 1;
    case 78: return 2;
    case 113: return 3;
    case 115: return 4;
    case 116: return 5;
  }
  return -1;
}

bool isDigit(uint8_t c) { return c >= 65 && c <= 73; }

const uint8_t kInfixes[2][2] = {{7, 5}, {26, 21}};  // g e, z u

// Tries one ending string on a word; advances the counter of fitting strings.
void matchEnding(const std::vector<uint8_t>& s, const EndingParse& p, const Letters& word, ClassArea& a,
                 int& counter, const SubstitutionPairs& subst) {
  if (!a.found) std::memset(a.captured, 0, sizeof a.captured);
  a.stem = Letters{};
  const int plain = p.plain;
  if (plain > word.n) return;
  // The last letters differ: the ending does not fit (what the first step
  // of the walk below finds, the ending unread).
  if (plain > 0 && p.lastLetter != word.c[word.n - 1] && p.lastLetter != op::kEnd && placeholder(p.lastLetter) < 0)
    return;
  int consumed = 0;
  for (; consumed < plain; ++consumed) {
    const uint8_t c = s[size_t(p.lastPlain - consumed)], w = word.c[word.n - 1 - consumed];
    if (c == op::kEnd) continue;
    // The first sight of a placeholder captures the word's letter, a later one has to meet the
    // same letter: 114 5 114 fits a word ending in 14 5 14 but not one in 20 5 14.
    if (int k = placeholder(c); k >= 0) {
      if (a.captured[k] != 0 && a.captured[k] != w) break;
      a.captured[k] = w;
      continue;
    }
    if (c != w) break;
  }
  if (consumed != plain) return;
  // Fitting endings are counted down, so ordinal 2 takes the third: 2 to 1, 1 to 0, 0 to -1. The
  // count moves before the operators are undone; if they refuse this ending, the counter is past
  // its mark and no later ending is taken.
  if (--counter != -1) return;
  a.stem = word;
  a.stem.n = word.n - plain;
  std::memset(a.stem.c + a.stem.n, 0, size_t(kMaxLetters - a.stem.n));
  a.found = true;
  // Undo the operators on the stem: the recorded ones from the last.
  const int ins = a.insertion;
  // Building applies the recorded operators from first to last, after doubling and the letter
  // operator, so undoing runs the other way and leaves those two for the end.
  for (int r = p.count - 1; r >= 0 && a.found; --r) {
    const int i = p.positions[r];
    const uint8_t c = s[size_t(i)];
    if (c == op::kInfixGe || c == op::kInfixZu || c == op::kInfixAdjust) {
      if (ins < 1) continue;  // no insertion position: the operator is refused
      a.infixKind = c == op::kInfixZu ? 1 : 0;
      // Done while the infix still stands, because the letter to restore is looked for two places
      // behind the insertion point.
      if (c == op::kInfixAdjust) adjustAfterInfix(subst, ins - 1, a.stem, 0);
      const uint8_t* infix = kInfixes[a.infixKind];
      // With insertion 1 the letters 7 5 13 1 3 8 lose 7 5 and leave 13 1 3 8; without the infix
      // at that place the ending is refused.
      if (a.stem.n < 2 || ins - 1 + 2 > a.stem.n || a.stem.c[ins - 1] != infix[0] || a.stem.c[ins] != infix[1]) {
        a.found = false;
        break;
      }
      a.stem.erase(ins - 1, 2);
    } else if (c == op::kStrings) {
      const int count = i + 1 < int(s.size()) ? s[size_t(i) + 1] : 0;
      const int len = std::min(1 + 2 * count, int(s.size()) - i - 1);
      int stemLength = a.stem.n;
      applyStringOp(subst, s.data() + i + 1, len, a.stem, stemLength, 0);
      a.stem.n = stemLength;
    } else if (c == op::kAccent) {
      if (i + 1 < int(s.size())) applyAccentOp(s[size_t(i) + 1], a.stem, a.stem.n, 0);
    }
  }
  // With insertion 4, "running" has lost the plain letters "ing" and stands at "runn"; its third
  // and fourth letters agree and one goes, which leaves "run".
  if (a.found && p.doubled && ins >= 2) {
    if (ins > a.stem.n || a.stem.c[ins - 2] != a.stem.c[ins - 1]) a.found = false;
    else a.stem.erase(ins - 1);
  }
  if (a.found && p.letterOp) {
    bool ok = true;
    applyLetterOp(a.stem, s.data(), p, 0, ok);
    if (!ok) a.found = false;
  }
}

}  // namespace

bool Letters::insert(int at, uint8_t x) {
  if (n >= kMaxLetters || at < 0 || at > n) return false;
  std::memmove(c + at + 1, c + at, size_t(n - at));
  c[at] = x;
  ++n;
  return true;
}

void Letters::erase(int at, int count) {
  if (at < 0 || at >= n) return;
  if (count > n - at) count = n - at;
  std::memmove(c + at, c + at + count, size_t(n - at - count));
  n -= count;
  std::memset(c + n, 0, size_t(kMaxLetters - n));
}

bool Letters::operator==(const Letters& o) const { return n == o.n && std::memcmp(c, o.c, size_t(n)) == 0; }

const EndingParse& ClassData::parseOf(size_t e, std::unique_ptr<EndingParse>& scratch) const {
  // Without kept parses the result lives in scratch and is overwritten by the next call, so the
  // reference must be used up before another ending is asked for.
  if (e < parses.size()) return parses[e];
  if (!scratch) scratch = std::make_unique<EndingParse>();
  return *scratch = parseEnding(endings[e].data(), int(endings[e].size()));
}

int EndingParse::plainCount(const uint8_t* s) const {
  if (lastPlain == 0 && s[0] == op::kEnd) return 0;  // the empty ending
  return lastPlain + 1;
}

namespace {

EndingParse parseOperators(const uint8_t* s, int length) {
  EndingParse p;
  p.length = length;
  p.lastPlain = length - 1;
  int i = 0;
  while (i < length && !isOperator(s[i])) ++i;
  if (i == length) return p;
  p.firstOp = i;
  p.lastPlain = i - 1;
  const uint8_t code = s[i];
  p.doubled = code == op::kDouble;
  p.letterOp = code == op::kLetterOp;
  p.moved = code == op::kMoveFront;
  int record = i;
  if (code == op::kLetterOp) {
    // The letter before the operator is not part of the plain ending: 5 14 117 65 has the single
    // plain letter 5.
    --p.lastPlain;  // the letter operand
    int j = length - 1;
    while (j > i && s[j] != op::kLetterOp && s[j] != op::kOperandEnd) --j;
    // The last operator or separator inside the operand is followed by its closing digit, and
    // other operators are recorded from behind that digit. With none, the whole rest of the string
    // is the operand.
    if (j > i) {
      p.operandEnd = j + 1;
      record = j + 2 < length ? j + 2 : length;
    } else {
      p.operandEnd = length - 1;
      record = length;
    }
  }
  for (int k = record; k < length; ++k) {
    const uint8_t c = s[k];
    if (c == op::kInfixGe || c == op::kInfixZu || c == op::kInfixAdjust || c == op::kMoveFront ||
        c == op::kDouble || c == op::kStrings || c == op::kAccent) {
      if (p.count < kMaxLetters) p.positions[p.count++] = k;
      if (c == op::kMoveFront) p.moved = true;
      if (c == op::kDouble) p.doubled = true;
      // Operands are stepped over so that a byte in them equal to an operator code is not
      // recorded. A count of 2 skips five bytes: the count itself and two pairs.
      if (c == op::kStrings) k += 1 + 2 * (k + 1 < length ? s[k + 1] : 0);
      if (c == op::kAccent) k += 1;
    }
  }
  return p;
}

}  // namespace

EndingParse parseEnding(const uint8_t* s, int length) {
  EndingParse p = parseOperators(s, length);
  p.plain = length > 0 ? p.plainCount(s) : 0;
  if (p.plain > 0) p.lastLetter = s[p.lastPlain];
  return p;
}

// The lookup word, if there is one, chooses the ending, which must then fit the match word too.
// kOk does not mean success: when no ending fits, found stays false and the caller has to test it.
int matchEndings(const ClassData& cls, ClassArea& a, const SubstitutionPairs& subst) {
  a.found = false;
  int counter = a.ordinal;
  std::unique_ptr<EndingParse> scratch;  // made only for a class that keeps no parses
  for (size_t e = 0; e < cls.endings.size() && !a.found; ++e) {
    const EndingParse& parse = cls.parseOf(e, scratch);
    if (a.lookup.n > 0) {
      const int before = counter;
      matchEnding(cls.endings[e], parse, a.lookup, a, counter, subst);
      if (a.found) {
        a.found = false;
        // The first try used up the count; put back, it lets the same ending be accepted for the
        // match word.
        counter = before;
        matchEnding(cls.endings[e], parse, a.match, a, counter, subst);
        if (!a.found) return kNoClass;
      }
    } else {
      matchEnding(cls.endings[e], parse, a.match, a, counter, subst);
    }
  }
  for (int k = 0; k < 6; ++k)
    if (a.captured[k]) a.placeholders = true;
  return kOk;
}

int buildForms(const ClassData& cls, ClassArea& a, unsigned k, const SubstitutionPairs& subst) {
  a.forms.clear();
  if (k < 1 || k > cls.slots.size()) return kOk;
  // Zero-based here; an unset position becomes -1, which switches off infixes, doubling and
  // moving.
  const int p = a.insertion - 1, q = a.split - 1;
  std::vector<uint8_t> changed;
  std::unique_ptr<EndingParse> scratch;  // made only for a class that keeps no parses
  for (uint16_t index : cls.slots[k - 1]) {
    if (index < 1 || index > cls.endings.size()) return kNoClass;
    // The ending is copied only where placeholders change its letters.
    const std::vector<uint8_t>& ending = cls.endings[index - 1];
    const size_t size = ending.size();
    const uint8_t* s = ending.data();
    const EndingParse& parse = cls.parseOf(index - 1, scratch);
    const int plain = parse.plainCount(s);
    // Built where it is kept, and taken back when it does not fit.
    Letters& form = a.forms.emplace_back(a.stem);
    if (a.placeholders) {
      // Letters are exchanged one for one, so the positions in the parse still hold for the
      // changed copy.
      changed.assign(ending.begin(), ending.end());
      for (int i = 0; i < plain; ++i)
        if (int c = placeholder(changed[size_t(i)]); c >= 0 && a.captured[c]) changed[size_t(i)] = a.captured[c];
      s = changed.data();
    }
    bool fits = true;
    // A leading hyphen makes the whole form a single hyphen, which generateEntries passes over.
    if (size != 0 && s[0] == op::kHyphen) {
      form = Letters{};
      form.push(op::kHyphen);
    } else {
      for (int i = 0; i < plain && fits; ++i) fits = form.push(s[i]);
      if (parse.firstOp >= 0 && fits) {
        if (parse.letterOp) {
          bool ok = true;
          applyLetterOp(form, s, parse, 1, ok);
        } else if (parse.doubled && p >= 1 && p <= form.n) {
          fits = form.insert(p, form.c[p - 1]);
        }
        for (int r = 0; r < parse.count && fits; ++r) {
          const int i = parse.positions[r];
          const uint8_t c = s[i];
          if (c == op::kInfixGe || c == op::kInfixZu || c == op::kInfixAdjust) {
            if (p < 0 || p > form.n) continue;  // no insertion position
            a.infixKind = c == op::kInfixZu ? 1 : 0;
            fits = form.insert(p, kInfixes[a.infixKind][1]) && form.insert(p, kInfixes[a.infixKind][0]);
            if (fits && c == op::kInfixAdjust) adjustAfterInfix(subst, p, form, 1);
          } else if (c == op::kStrings) {
            const int count = i + 1 < int(size) ? s[i + 1] : 0;
            const int len = std::min(1 + 2 * count, int(size) - i - 1);
            int stemLength = a.stem.n;
            Letters stemPart = form;
            stemPart.n = a.stem.n;
            applyStringOp(subst, s + i + 1, len, stemPart, stemLength, 1);
            if (stemLength != a.stem.n) {
              // The plain letters follow the changed stem again.
              Letters rebuilt;
              for (int x = 0; x < stemLength; ++x) rebuilt.push(stemPart.c[x]);
              for (int x = a.stem.n; x < form.n && fits; ++x) fits = rebuilt.push(form.c[x]);
              form = rebuilt;
            } else {
              std::memcpy(form.c, stemPart.c, size_t(stemLength));
            }
          } else if (c == op::kAccent) {
            if (i + 1 < int(size)) applyAccentOp(s[i + 1], form, a.stem.n, 1);
          }
        }
        // The letters from p on come to the front, with kEnd as divider: insertion 3 turns
        // "anrufe" into "rufe", kEnd, "an". A split position inside the part put behind adds
        // another kEnd there.
        if (fits && parse.moved && p >= 1 && p <= form.n) {
          Letters moved;
          for (int x = p; x < form.n; ++x) moved.push(form.c[x]);
          fits = moved.push(op::kEnd);
          for (int x = 0; x < p && fits; ++x) {
            fits = moved.push(form.c[x]);
            if (fits && q >= 1 && x + 1 == q && x + 1 < p) fits = moved.push(op::kEnd);
          }
          form = moved;
        }
      }
    }
    if (!fits) {
      a.forms.pop_back();  // a form past 64 letters is left out
      continue;
    }
    if (form.n > 0 && form.c[form.n - 1] == op::kEnd) --form.n;
  }
  return kOk;
}

// A digit says where the letter last named goes: the closing digit means the end of the form,
// another digit d the place before the d-th hyphen. So 14 117 65 66 turns 1, hyphen, 2 into 1 14,
// hyphen, 2 14.
void applyLetterOp(Letters& form, const uint8_t* s, const EndingParse& p, int direction, bool& ok) {
  ok = true;
  if (p.firstOp < 1) return;
  const int end = p.operandEnd < p.length ? p.operandEnd : p.length - 1;
  const int lastDigit = isDigit(s[end]) ? s[end] - 64 : 0;
  uint8_t y = s[p.firstOp - 1];
  for (int i = p.firstOp - 1; i <= end && ok; ++i) {
    const uint8_t c = s[i];
    if (c == op::kLetterOp || c == op::kOperandEnd) continue;
    if (!isDigit(c)) {
      y = c;
      continue;
    }
    const int d = c - 64;
    int place = 0;
    if (d == lastDigit) {
      place = form.n;
    } else {
      int seen = 0;
      for (int x = 0; x < form.n; ++x)
        if (form.c[x] == op::kHyphen && ++seen == d) {
          place = x;
          break;
        }
    }
    if (direction == 1) {
      form.insert(place, y);
    } else if (place > 0 && form.c[place - 1] == y) {
      form.erase(place - 1);
    } else {
      ok = false;
    }
  }
}

void adjustAfterInfix(const SubstitutionPairs& subst, int p, Letters& form, int direction) {
  const int place = p + 2;
  if (place >= form.n) return;
  for (const auto& [from, to] : subst.pairs) {
    if (!from.empty() && from[0] == op::kFullStop) return;
    const std::vector<uint8_t>& want = direction == 1 ? from : to;
    const std::vector<uint8_t>& give = direction == 1 ? to : from;
    const int n = int(want.size());
    if (n == 0 || give.empty() || place + n > form.n) continue;
    if (std::memcmp(form.c + place, want.data(), size_t(n)) != 0) continue;
    // The whole string has to match, but only its first letter is replaced, and the first fitting
    // pair ends the search.
    form.c[place] = give[0];
    return;
  }
}

void applyStringOp(const SubstitutionPairs& subst, const uint8_t* operand, int operandLength, Letters& form,
                   int& stemLength, int direction) {
  if (operandLength < 1) return;
  const int count = operand[0];
  for (int i = 0; i < count && 2 + 2 * i < operandLength + 0; ++i) {
    const int x = operand[1 + 2 * i];
    const int pos = operand[2 + 2 * i];
    if (x < 1 || size_t((x - 1) / 2) >= subst.pairs.size()) return;
    const auto& pr = subst.pairs[size_t((x - 1) / 2)];
    std::vector<uint8_t> want = direction == 1 ? pr.first : pr.second;
    std::vector<uint8_t> give = direction == 1 ? pr.second : pr.first;
    // A string that starts with kEnd counts as empty, so a pair can purely insert or purely
    // remove.
    if (!want.empty() && want[0] == op::kEnd) want.clear();
    if (!give.empty() && give[0] == op::kEnd) give.clear();
    const int n = int(want.size());
    // Places above 128 count back from the stem's end. With a stem of 5 letters and 255, one
    // wanted letter gives 5 - 1 - 1 + 1 = 4, the last letter, and an empty string gives 5, right
    // behind the stem.
    const int at = pos <= 128 ? pos : stemLength - (256 - pos) - n + 1;
    // A substitution that does not apply ends the operator silently; those already made stay.
    if (at < 0 || at + n > stemLength) return;
    if (n && std::memcmp(form.c + at, want.data(), size_t(n)) != 0) return;
    const int grow = int(give.size()) - n;
    if (form.n + grow > kMaxLetters) return;
    std::memmove(form.c + at + give.size(), form.c + at + n, size_t(form.n - at - n));
    if (!give.empty()) std::memcpy(form.c + at, give.data(), give.size());
    form.n += grow;
    stemLength += grow;
    std::memset(form.c + form.n, 0, size_t(kMaxLetters - form.n));
  }
}

void applyAccentOp(uint8_t position, Letters& form, int stemLength, int direction) {
  const int at = position <= 128 ? position : stemLength - (256 - position);
  if (at < 0 || at >= form.n) return;
  const uint8_t c = form.c[at];
  // Capitals are the small letters plus 0x80; the mark is taken off for the tables and put back on
  // the result, so 0xA4 becomes 0x85.
  const uint8_t capital = c >= 0x80 ? 0x80 : 0;
  const uint8_t lower = uint8_t(c - capital);
  // Latin vowels with an acute, grave or circumflex accent lose it either way.
  static const uint8_t kPlain[] = {1, 5, 9, 15, 21};
  for (uint8_t base : {uint8_t(0x1D), uint8_t(0x23), uint8_t(0x28)})
    if (lower >= base && lower < base + 5) {
      form.c[at] = uint8_t(kPlain[lower - base] + capital);
      return;
    }
  // Greek vowels: α ε η ι ο υ ω ϊ ϋ and their tonos forms ά έ ή ί ό ύ ώ ΐ ΰ.
  static const uint8_t kGreek[][2] = {{0x51, 0x6A}, {0x55, 0x6B}, {0x57, 0x6C}, {0x59, 0x6E}, {0x5F, 0x6F},
                                      {0x65, 0x7A}, {0x69, 0x7C}, {0x6D, 0x78}, {0x7B, 0x79}};
  // Building reads the pairs from left to right and adds the accent, matching reads them back:
  // 0x51 becomes 0x6A, and 0x6A becomes 0x51.
  const int from = direction == 1 ? 0 : 1;
  for (const auto& pair : kGreek)
    if (pair[from] == lower) {
      // ΐ and ΰ have no capitals: a capital Ϊ or Ϋ keeps its form.
      if (capital && (pair[1] == 0x78 || pair[1] == 0x79)) return;
      form.c[at] = uint8_t(pair[1 - from] + capital);
      return;
    }
}

}  // namespace yvd::morph
