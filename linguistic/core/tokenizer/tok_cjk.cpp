/*
 * Cuts a piece of Chinese double-byte text into words and passes each one to the emitter. The
 * piece is first mapped to the code the dictionary module reads; the module then reports the
 * stretches it does not know and splits the text between them. Offsets found in the mapped copy
 * are applied to the original text, so the emitted words keep the session's code page. A short
 * punctuation piece gives no word and only leaves its ASCII form on an entry.
 */
#include "tok_cjk.h"

#include <algorithm>

#include "codepage.h"

namespace yvd {
namespace {

constexpr int kUnknownStretches = 16016;

bool chinesePage(const YvdCodePage& cp) {
  switch (cp.ccsid) {
    case 935: case 937: case 948: case 950: case 1370: case 1371: case 1381: case 1386: case 1388: return true;
  }
  // A UCS-2 page serves many languages, so here the language group decides.
  return cp.ucs2 && (cp.languageGroup == 8 || cp.languageGroup == 9);
}

// Without the Chinese module every text is known and is one word.
struct WholeText : CjkSegmenter {
  int check(const uint8_t*, uint32_t, std::vector<Stretch>& unknown) override {
    unknown.clear();
    return 16017;
  }
  int segment(const uint8_t*, uint32_t, std::vector<uint32_t>& starts) override {
    starts.assign(1, 0);
    return 73;
  }
};

struct Mark {
  uint16_t code;
  char ascii;
};
constexpr Mark k1381[] = {
    {41379, '.'}, {41380, '.'}, {41382, '<'}, {41394, '<'}, {41396, '<'}, {41383, '>'}, {41395, '>'},
    {41397, '>'}, {41388, '['}, {41400, '['}, {41402, '['}, {41390, '\''}, {41391, '\''}, {41392, '"'},
    {41393, '"'}, {41890, '"'}, {41401, ']'}, {41403, ']'}, {41405, ']'}, {41407, ']'}, {41889, '!'},
    {41900, ','}, {41914, ':'}, {41915, ';'}, {41919, '?'}};
constexpr Mark k950[] = {
    {41281, ','}, {41283, '.'}, {41285, '.'}, {41286, ';'}, {41287, ':'}, {41299, '?'}, {41300, '!'},
    {41309, '('}, {41317, '('}, {41341, '('}, {41377, '('}, {41379, '('}, {41310, ')'}, {41318, ')'},
    {41342, ')'}, {41378, ')'}, {41380, ')'}, {41313, '{'}, {41314, '}'}, {41321, '['}, {41333, '['},
    {41337, '['}, {41322, ']'}, {41334, ']'}, {41338, ']'}, {41325, '<'}, {41329, '<'}, {41326, '>'},
    {41330, '>'}, {41381, '\''}, {41382, '\''}, {41387, '\''}, {41388, '\''}, {41383, '"'}, {41384, '"'},
    {41385, '"'}, {41386, '"'}};

template <size_t N>
uint8_t lookUp(const Mark (&table)[N], uint32_t code) {
  for (const Mark& m : table)
    if (m.code == code) return static_cast<uint8_t>(m.ascii);
  // A code outside the table gives its low byte, so a single-byte mark such as 0x2E comes back as
  // itself.
  return static_cast<uint8_t>(code & 0xFF);
}

}  // namespace

CjkSegmenter& tokCjkSegmenter(TokState& st) {
  // It has no fields, so one instance can serve every session.
  static WholeText whole;
  if (st.cjk) return *st.cjk;
  if (CjkSegmenter* module = chineseModuleSegmenter()) return *module;
  return whole;
}

bool tokSegmentsCjk(const YvdSession& s, const TokState& st) {
  return (s.chineseLoaded & 3) && st.wordListMode && chinesePage(*s.codePage);
}

uint8_t YvdTokCjkPunctuation(const YvdSession& s, uint32_t code) {
  switch (s.codePage->ccsid) {
    case 1381: return lookUp(k1381, code);
    case 950: return lookUp(k950, code);
  }
  return 0;
}

int YvdTokSegmentCjk(YvdSession& s, TokState& st, Emitter& em, const Piece& p) {
  if (!chinesePage(*s.codePage)) return 109;
  if (p.length == 0) return 73;
  if ((p.content == 8 || p.content == 136 || p.content == 232) && p.length <= 2 && p.text) {
    // A punctuation mark gives no word; its ASCII form follows the word before it.
    const uint32_t code = p.length == 2 ? (uint32_t{p.text[0]} << 8 | p.text[1]) : p.text[0];
    // Before the first word the mark goes into the entry at st.out, if there is room, without
    // raising the count. With no word and no room it is dropped.
    NlpWordEntry* e = st.last ? st.last : (st.count < st.capacity ? st.out : nullptr);
    if (e) e->following = YvdTokCjkPunctuation(s, code);
    return 73;
  }
  // Mapping happens in place, so it works on a copy with six zero bytes after the text; p.text
  // stays as it was for emitPart.
  std::vector<uint8_t> text(p.length + 6, 0);
  std::copy(p.text, p.text + p.length, text.begin());
  // The dictionary module reads the base page of the language (GB 2312 or Big5).
  uint16_t mapStatus = 73;
  YvdCpMapDbcs(text.data(), s.codePage->dbcsToInternal, p.length, &mapStatus);
  CjkSegmenter& module = tokCjkSegmenter(st);
  std::vector<CjkSegmenter::Stretch> unknown;
  // Any answer other than 16016 means there are no unknown stretches, and the whole piece goes
  // through segment.
  if (module.check(text.data(), p.length, unknown) != kUnknownStretches) unknown.clear();

  // Emits [from, to) of the piece; the last piece keeps the word's trail.
  auto emitPart = [&](uint32_t from, uint32_t to) {
    Piece part = p;
    part.text = p.text + from;
    part.ref = p.ref ? p.ref + from : 0;
    part.length = static_cast<uint16_t>(to - from);
    part.trail = to == p.length ? p.trail : 0;
    part.terminator = to == p.length ? p.terminator : 0;
    // Each segment is a word of its own, not a part of the one before.
    st.tokenEntry = nullptr;
    return em.emit(s, st, part);
  };
  // Start offsets count from the beginning of the part, not of the piece. With from 4, to 10 and
  // starts 0 and 2, the words are [4,6) and [6,10).
  auto known = [&](uint32_t from, uint32_t to) {
    if (from >= to) return 73;
    std::vector<uint32_t> starts;
    int rc = module.segment(text.data() + from, to - from, starts);
    if (rc != 73) return rc;
    // Text before the first reported start would otherwise be lost.
    if (starts.empty() || starts[0] != 0) starts.insert(starts.begin(), 0);
    for (size_t i = 0; i < starts.size(); ++i) {
      uint32_t a = from + starts[i];
      uint32_t b = i + 1 < starts.size() ? from + starts[i + 1] : to;
      if (a >= b || b > to) continue;
      if ((rc = emitPart(a, b)) != 73) return rc;
    }
    return 73;
  };
  uint32_t at = 0;
  for (const CjkSegmenter::Stretch& u : unknown) {
    // A stretch that overlaps the one before, passes the end or is empty is ignored. Since at does
    // not move, its bytes are segmented as known text.
    if (u.offset < at || u.offset + u.length > p.length || u.length == 0) continue;
    int rc = known(at, u.offset);
    if (rc != 73) return rc;
    const uint32_t before = st.count;
    if ((rc = emitPart(u.offset, u.offset + u.length)) != 73) return rc;
    // Only an entry added by this call gets 87; without the count check an earlier word could be
    // marked.
    if (st.count > before && st.last) st.last->result = 87;
    at = u.offset + u.length;
  }
  // Covers the rest after the last unknown stretch, or the whole piece when there was none. With
  // length 10 and a stretch at 4 of length 2, this is [6,10).
  return known(at, p.length);
}

}  // namespace yvd
