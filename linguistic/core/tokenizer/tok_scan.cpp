// The word scanner and the delimiter-table exports.
#include "tok_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "alphabet.h"
#include "codepage.h"
#include "module_iface.h"
#include "tok_cjk.h"
#include "token_arena.h"

namespace yvd {
namespace {

constexpr size_t kEntrySize = 16;
constexpr uint32_t kBlank = 9, kHardBreak = 10;
// No character here (end of input, a non-text entry): a neighbour reads as a blank.
constexpr uint32_t kNoChar = 0x10000;

const NlpWordEntry* entryAt(const Cursor& c) { return reinterpret_cast<const NlpWordEntry*>(c.segment); }

bool inText(const Cursor& c) {
  return c.segment < c.segmentsEnd && c.at && entryAt(c)->processed == 1;
}

bool thaiPage(const YvdCodePage& cp) {
  switch (cp.ccsid) {
    case 838: case 874: case 1160: case 1161: case 1162: return true;
  }
  return cp.ucs2 && cp.languageGroup == 5;
}

// Thai is written without blanks between words: the session's Thai table
// dictionary cuts a scanned run into the words of its reading with the
// fewest pieces. A run it cannot read as a whole stays one word.
int emitThai(YvdSession& s, TokState& st, Emitter& em, const Piece& p) {
  const YvdCodePage& cp = *s.codePage;
  const size_t width = cp.ucs2 ? 2 : 1;
  const size_t n = p.length / width;
  std::vector<uint8_t> letters(n);
  for (size_t i = 0; i < n; ++i) {
    if (cp.ucs2) {
      const uint16_t v = tokCharValue(s, uint32_t{p.text[2 * i]} << 8 | p.text[2 * i + 1], true);
      letters[i] = v < 256 ? uint8_t(v) : 0;
    } else {
      letters[i] = cp.toInternal[p.text[i]];
    }
  }
  std::vector<size_t> pieces;
  size_t total = 0;
  if (moduleSplitThai(s, letters.data(), n, pieces))
    for (size_t k : pieces) total += k;
  // A character without an internal letter ends the module's reading early.
  if (pieces.size() < 2 || total != n || std::find(pieces.begin(), pieces.end(), 0) != pieces.end())
    return em.emit(s, st, p);
  uint32_t from = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const bool last = i + 1 == pieces.size();
    const uint32_t to = last ? p.length : from + uint32_t(pieces[i] * width);
    Piece part = p;
    part.text = p.text + from;
    part.ref = p.ref ? p.ref + from : 0;
    part.length = static_cast<uint16_t>(to - from);
    part.trail = last ? p.trail : 0;
    part.terminator = last ? p.terminator
                           : width == 2 ? (uint32_t{p.text[to]} << 8 | p.text[to + 1]) : uint32_t{p.text[to]};
    int rc = em.emit(s, st, part);
    if (rc == 73 && !last) rc = em.newWord(s, st);
    if (rc != 73) return rc;
    from = to;
  }
  return 73;
}

}  // namespace

int Emitter::newWord(YvdSession&, TokState& st) {
  st.tokenEntry = nullptr;
  return 73;
}

int tokEmitPiece(YvdSession& s, TokState& st, Emitter& em, const Piece& p) {
  if (tokSegmentsCjk(s, st)) return YvdTokSegmentCjk(s, st, em, p);
  if (p.type == 1 && p.length && p.text && thaiPage(*s.codePage)) return emitThai(s, st, em, p);
  return em.emit(s, st, p);
}

TokState& tokState(YvdSession& s) {
  TokenTables& t = tokTables(s);
  if (!t.tokenizer) t.tokenizer = std::make_unique<TokState>();
  return static_cast<TokState&>(*t.tokenizer);
}

uint32_t tokEntryIndex(const Cursor& c) { return static_cast<uint32_t>((c.segment - c.first) / kEntrySize); }

int tokCharWidth(const Cursor& c) {
  if (!inText(c)) return 0;
  const NlpWordEntry* e = entryAt(c);
  size_t left = e->length - static_cast<size_t>(c.at - reinterpret_cast<const uint8_t*>(e->word));
  if (left == 0) return 0;
  uint8_t b = *c.at;
  int w;
  if (c.state & 2)
    w = (c.state & 1) && b != kShiftOut && b != kShiftIn ? 2 : 1;
  else
    w = c.classes && c.classes[b] == 0xFF ? 2 : 1;
  // A double-byte character cut off by the end of its entry is one byte.
  return static_cast<size_t>(w) > left ? static_cast<int>(left) : w;
}

bool tokOpenStream(YvdSession& s, TokState& st, const NlpWordEntry* list, uint32_t count) {
  Cursor* c = s.cursor->open(s, st.stream, list, count, 0);
  if (!c) return false;
  // Every UCS-2 character is two bytes.
  static const auto allDouble = [] {
    std::array<uint8_t, 256> a;
    a.fill(0xFF);
    return a;
  }();
  if (s.codePage->ucs2) c->classes = allDouble.data();
  st.stream = c;
  st.entries = list;
  st.entryCount = count;
  st.entryRefs.assign(count, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const NlpWordEntry& e = list[i];
    if (e.word && e.length)
      st.entryRefs[i] = tokTextRef(s, reinterpret_cast<const uint8_t*>(e.word), e.length);
  }
  // The first entry's flags give the initial shift state.
  if (count && (list[0].joining & 1) && (c->state & 2)) c->state |= 1;
  return true;
}

uint32_t tokRefAt(YvdSession& s, TokState& st, uint32_t entry, const uint8_t* text, uint32_t length) {
  if (!text) return 0;
  if (entry < st.entryCount && st.entryRefs[entry]) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(st.entries[entry].word);
    uint32_t ref = st.entryRefs[entry];
    if (text >= base && text + length <= base + st.entries[entry].length &&
        (ref & 0xFFFF) + static_cast<uint32_t>(text - base) + length <= 0x10000)
      return ref + static_cast<uint32_t>(text - base);
  }
  return tokTextRef(s, text, length);
}

uint16_t tokCharValue(const YvdSession& s, uint32_t ch, bool doubleByte) {
  const YvdCodePage& cp = *s.codePage;
  if (!doubleByte && ch < 256) return cp.values[ch];
  return cpToInternalChar(ch, static_cast<int>(cp.group));
}

bool tokMarkAfterKana(const YvdSession& s, uint32_t previous, uint32_t current) {
  constexpr uint16_t kSoundMark = 770, kKanaFirst = 771, kKanaLast = 828;
  if (previous == 0) return false;
  // The marks are single bytes, or U+FF9E and U+FF9F: other characters are
  // passed over before any conversion.
  const bool wide = s.codePage->ucs2;
  if (wide ? (current != 0xFF9E && current != 0xFF9F) : (current > 0xFF || s.codePage->values[current] != kSoundMark))
    return false;
  if (wide && tokCharValue(s, current, true) != kSoundMark) return false;
  const uint16_t p = tokCharValue(s, previous, wide || previous > 0xFF);
  return p >= kKanaFirst && p <= kKanaLast;
}

uint32_t tokCharClass(const YvdSession& s, uint32_t ch) {
  const YvdCodePage& cp = *s.codePage;
  if (ch < 256 && cp.classes[ch] != 0xFF) return cp.classes[ch];
  if (ch >= 256) {
    // Double-byte characters: the class rows of their page.
    const uint16_t c = cpCharClass(s, ch, static_cast<int>(cp.group));
    return c == 0xFF ? kClassUnknown : c;
  }
  uint16_t v = cp.values[ch];
  if (v < 256) return s.classTable[v];
  if (v == kNotInAlphabet || v == kValueLeadByte) return kClassUnknown;
  uint8_t c = classOfValue(v);
  return c == 0xFF ? kClassUnknown : c;
}

namespace {

// The scanner's view of the stream: the previous, current and next
// characters with their classes and widths.
struct Scan {
  YvdSession& s;
  TokState& st;
  TextCursorBlock& ops;
  Cursor& c;
  uint32_t P = 0, C = 0, N = 0;
  uint32_t cP = kBlank, cC = kNoChar, cN = kBlank;
  int wC = 0, wN = 0;
  int nStatus = 73;

  Scan(YvdSession& s, TokState& st) : s(s), st(st), ops(*s.cursor), c(*st.stream) {}

  uint32_t classOf(uint32_t ch, int width) const { return width == 0 ? kNoChar : tokCharClass(s, ch); }

  // The stream's step where it stays inside a text entry of an unshifted
  // page, taken here without its calls (every character of the text comes
  // this way): false when the step leaves the entry, for the stream to take.
  bool stepInEntry(uint32_t& ch) {
    if ((c.state & 2) || !c.at || c.segment >= c.segmentsEnd || st.generalScanOnly) return false;
    const NlpWordEntry* e = entryAt(c);
    if (e->processed != 1) return false;
    const uint8_t* at = c.at;
    const size_t left = e->length - static_cast<size_t>(at - reinterpret_cast<const uint8_t*>(e->word));
    const size_t width = c.classes && c.classes[at[0]] == 0xFF ? 2 : 1;
    if (left <= width) return false;
    c.previous = width == 2 ? uint32_t{at[0]} << 8 | at[1] : at[0];
    at += width;
    c.at = at;
    const size_t rest = left - width;
    const size_t next = c.classes && c.classes[at[0]] == 0xFF ? 2 : 1;
    ch = next == 2 && rest >= 2 ? uint32_t{at[0]} << 8 | at[1] : at[0];
    nStatus = next != width ? kCursorBoundary : 73;
    wN = static_cast<int>(next > rest ? rest : next);
    return true;
  }

  // N = advance; false when the stream reports an entry without text.
  bool advance() {
    uint32_t ch = 0;
    if (!stepInEntry(ch)) {
      nStatus = ops.next(c, ch);
      if (nStatus == 31) return false;
      wN = nStatus == 45 ? 0 : tokCharWidth(c);
    }
    N = wN ? ch : 0;
    cN = classOf(N, wN);
    // UCS-2 text is cut where it changes between the alphabet and other scripts.
    const YvdCodePage& cp = *s.codePage;
    if (cp.ucs2 && nStatus == 73 && wN && cp.languageGroup >= 8 && cp.languageGroup <= 11 && wC &&
        (tokCharValue(s, C, true) < 256) != (tokCharValue(s, N, true) < 256))
      nStatus = kWidthChange;
    return true;
  }
  void shift() {
    P = C;
    cP = cC;
    C = N;
    cC = cN;
    wC = wN;
  }
};

uint32_t asNeighbour(uint32_t cls) { return cls == kNoChar ? kBlank : cls; }

}  // namespace

// The same decisions over the bytes of one entry of a single-byte code
// page, without the stream's calls: -1 when the word or its blanks reach the
// end of the entry (the general scanner below then reads it).
int scanSingleByte(YvdSession& s, TokState& st, Emitter& em) {
  Cursor& c = *st.stream;
  const NlpWordEntry* e = entryAt(c);
  const auto* base = reinterpret_cast<const uint8_t*>(e->word);
  const uint8_t* end = base + e->length;
  const uint8_t* start = c.at;
  if (start < base || start >= end) return -1;
  const uint8_t* cls = s.codePage->classes.data();
  uint32_t P = c.previous;
  uint32_t cP = P ? tokCharClass(s, P) : kBlank;
  const uint8_t* q = start;
  uint32_t content = 0;
  bool first = true;
  for (;; ++q) {
    if (q + 1 >= end) return -1;
    const uint32_t C = *q, N = q[1], cC = cls[C], cN = cls[N];
    if (cC == 0xFF || cN == 0xFF) return -1;
    const bool f = first;
    first = false;
    bool keep;
    if (cC & 0x08) {
      keep = false;
      if (cC == kBlank || cC == kHardBreak) {
      } else if ((cC & 0x80) && ((f && C == N) || (!f && C == P))) {
        keep = true;
      } else if (((cC & 0x10) && cP <= 3 && cN <= 3) || ((cC & 0x20) && cP == 4 && cN == 4) ||
                 ((cC & 0x40) && cP != kClassUnknown && (cP & 0x08) && cN == 4)) {
        keep = true;
        if (cC & 0x80) first = true;
      } else if (!f && tokMarkAfterKana(s, P, C)) {
        keep = true;
      }
    } else if (cP == kClassUnknown) {
      keep = f;
    } else {
      keep = !(cP & 0x80) || f;
    }
    if (!keep) break;
    content |= cC;
    P = C;
    cP = cC;
  }
  Piece pc;
  pc.text = start;
  uint32_t length = static_cast<uint32_t>(q - start), trail = 0, terminator = *q;
  if (cls[*q] == kBlank) {
    trail = 1;
  } else if (length == 0) {
    // A character that cannot start a word is a word of its own.
    content = cls[*q];
    length = 1;
    terminator = q[1];
    ++q;
    if (cls[*q] == kBlank) trail = 1;
  }
  if (trail) {
    for (++q; q < end && cls[*q] == kBlank; ++q) ++trail;
    if (q == end || trail > 0xFFFF) return -1;
  }
  c.at = q;
  c.previous = q[-1];
  pc.type = 1;
  pc.trail = static_cast<uint16_t>(trail);
  pc.content = static_cast<uint16_t>(content);
  pc.length = static_cast<uint16_t>(length);
  pc.terminator = terminator;
  pc.flags = 0;
  pc.ref = tokRefAt(s, st, tokEntryIndex(c), start, length);
  return tokEmitPiece(s, st, em, pc);
}

int YvdTokScanWord(YvdSession& s, TokState& st, Emitter& em) {
  {
    // An empty text entry holds no word: step past it.
    const Cursor& c = *st.stream;
    if (!inText(c) && c.segment < c.segmentsEnd && entryAt(c)->processed == 1 && entryAt(c)->word &&
        entryAt(c)->length == 0) {
      uint32_t ch;
      int rc = s.cursor->next(*st.stream, ch);
      return rc == 31 ? 31 : kScanNothing;
    }
  }
  {
    const YvdCodePage& cp = *s.codePage;
    if (!st.shiftPage && !cp.doubleByte() && !(s.chineseLoaded & 3) && !st.generalScanOnly && inText(*st.stream)) {
      int rc = scanSingleByte(s, st, em);
      if (rc != -1) return rc;
    }
  }
  Scan sc(s, st);
  Cursor& c = sc.c;
  if (!inText(c)) return 31;
  const uint16_t W = st.shiftPage ? 0x42 : 0x02;
  // The start of the text, or of the text after a non-text entry, reads as a blank.
  sc.P = c.previous;
  sc.cP = sc.P ? tokCharClass(s, sc.P) : kBlank;
  sc.wC = tokCharWidth(c);
  sc.C = sc.wC ? sc.ops.value(c) : 0;
  sc.cC = sc.classOf(sc.C, sc.wC);

  Piece pc;
  pc.text = c.at;
  uint32_t startEntry = tokEntryIndex(c);
  pc.flags = sc.wC == 2 ? W : 0;
  if (!sc.advance()) return 31;

  uint32_t content = 0, length = 0;
  bool first = true, atEnd = false, emitted = false;
  // Where the cursor goes back to: a copy of it while it stands in a text
  // entry (what the stream's position would give back), else that position.
  Cursor savedCursor;
  CursorPosition saved;
  bool savedIsCopy = false;
  auto emit = [&](uint16_t trail, uint32_t terminator) {
    pc.type = 1;
    pc.trail = trail;
    pc.content = static_cast<uint16_t>(content);
    pc.length = static_cast<uint16_t>(length);
    pc.terminator = terminator;
    pc.ref = tokRefAt(s, st, startEntry, pc.text, length);
    emitted = true;
    // Chinese word lists and Thai runs: the dictionary cuts every piece.
    return tokEmitPiece(s, st, em, pc);
  };
  auto restart = [&]() {
    length = content = 0;
    pc.text = c.at;
    startEntry = tokEntryIndex(c);
  };

  for (;;) {
    const bool f = first;
    first = false;
    const uint32_t cP = asNeighbour(sc.cP), cC = sc.cC, cN = asNeighbour(sc.cN);
    bool keep = false;
    if (cC == kNoChar) {
      keep = false;
    } else if (cC & 0x08 && cC != kClassUnknown) {
      if (cC == kBlank || cC == kHardBreak) {
        keep = false;
      } else if ((cC & 0x80) && ((f && sc.C == sc.N) || (!f && sc.C == sc.P))) {
        keep = true;
      } else if (((cC & 0x10) && cP <= 3 && cN <= 3) || ((cC & 0x20) && cP == 4 && cN == 4) ||
                 ((cC & 0x40) && cP != kClassUnknown && (cP & 0x08) && cN == 4)) {
        keep = true;
        if (cC & 0x80) first = true;
      } else if (!f && tokMarkAfterKana(s, sc.P, sc.C)) {
        keep = true;
      }
    } else if (cC == kClassUnknown) {
      keep = cP == kClassUnknown || f || ((s.chineseLoaded & 3) && st.wordListMode && cP == 4);
    } else if (cP == kClassUnknown) {
      keep = f || (cC == 4 && (s.chineseLoaded & 3) && st.wordListMode);
    } else if (cP & 0x80) {
      keep = f;
    } else {
      keep = true;
    }

    if (keep) {
      if (cC != kClassUnknown) content |= cC;
      length += static_cast<uint32_t>(sc.wC);
      savedIsCopy = c.at && c.segment < c.segmentsEnd && !st.generalScanOnly;
      if (savedIsCopy)
        savedCursor = c;
      else
        sc.ops.getPosition(c, saved);
      atEnd = c.segment >= c.segmentsEnd;
      const int status = sc.nStatus;
      sc.shift();
      if (status == kWidthChange) {
        int rc = emit(0, sc.C);
        if (rc != 73 && rc != kWidthChange) return rc;
        restart();
        pc.flags = sc.wC == 2 ? W : 0;
      }
      if (!sc.advance()) return 31;
      continue;
    }

    bool toTrail = false;
    uint32_t terminator = sc.C;
    if (length == 0 && !emitted) {
      if (cC == kNoChar) return kScanNothing;
      if (st.shiftPage && sc.wC == 1 && (sc.C == kShiftOut || sc.C == kShiftIn)) {
        pc.type = 8;
        pc.trail = 0;
        pc.content = static_cast<uint16_t>(cC == kClassUnknown ? 0 : cC);
        pc.length = 1;
        pc.terminator = sc.C;
        pc.flags = 0;
        pc.ref = tokRefAt(s, st, startEntry, pc.text, 1);
        return em.emit(s, st, pc);
      }
      if (cC == kBlank) {
        toTrail = true;
      } else {
        // A character that cannot start a word is a word of its own.
        length = static_cast<uint32_t>(sc.wC);
        content = cC == kClassUnknown ? 0 : cC;
        terminator = sc.N;
        if (sc.wN && sc.cN == kBlank) {
          const int status = sc.nStatus;
          sc.shift();
          if (status == kWidthChange) {
            int rc = emit(0, sc.C);
            if (rc != 73 && rc != kWidthChange) return rc;
            restart();
            pc.flags = sc.wC == 2 ? W : 0;
          }
          if (!sc.advance()) return 31;
          toTrail = true;
        }
      }
    } else if (cC == kBlank) {
      toTrail = true;
    } else {
      if (!atEnd) {
        if (savedIsCopy)
          c = savedCursor;
        else
          sc.ops.setPosition(c, saved);
      }
      if (length == 0 && emitted) return 73;
      return emit(0, terminator);
    }
    if (!toTrail) return emit(0, terminator);

    // The blanks after the word are its trail.
    uint32_t trail = static_cast<uint32_t>(sc.wC ? sc.wC : 1);
    terminator = sc.C;
    while (sc.wN && sc.cN == kBlank) {
      if (sc.nStatus == kWidthChange) {
        int rc = emit(static_cast<uint16_t>(trail), terminator);
        if (rc != 73 && rc != kWidthChange) return rc;
        restart();
        pc.flags = 0;
        trail = static_cast<uint32_t>(sc.wN);
      } else {
        trail += static_cast<uint32_t>(sc.wN);
      }
      if (trail > 0xFFFF) trail = 0xFFFF;
      if (!sc.advance()) return 31;
    }
    return emit(static_cast<uint16_t>(trail), terminator);
  }
}

}  // namespace yvd

namespace yvd {

void tokNoteRead(TokState& st, uint16_t handle, const CursorPosition& from) {
  auto& v = st.readFrom[handle & 1];
  size_t i = handle >> 1;
  if (v.size() <= i) v.resize(std::min<size_t>(32768, std::max<size_t>(i + 1, v.size() * 2)));
  v[i] = from;
}

bool tokReadFrom(const TokState& st, uint16_t handle, CursorPosition& from) {
  const auto& v = st.readFrom[handle & 1];
  size_t i = handle >> 1;
  if (i >= v.size()) return false;
  from = v[i];
  return true;
}

}  // namespace yvd
