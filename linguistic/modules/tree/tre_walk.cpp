// The walk: every sibling run of the lexicon tree is tried in position
// order against the surface input, each letter either as the pair with the
// current input symbol or as realised by nothing; tails lead into the
// continuation classes, and the end class closes a word. Paths of at most
// 255 entries, at most 6 recorded analyses in 512 bytes, and a step cap.
#include "tre_walk.h"

#include <cstring>

namespace yvd::tre {

const TreDictionary* dictOf(const ModuleObject* m) { return dynamic_cast<const TreDictionary*>(m); }

// Positions in the transition and final-state tables are counted from 1.
bool ruleStep(const TreDictionary& d, const uint8_t* from, uint8_t* to, uint16_t pairCode) {
  if (pairCode == 0 || pairCode >= d.h.pairCodes) return false;
  const size_t R = d.h.automata;
  for (size_t i = 0; i < R; ++i) {
    const size_t at = size_t(pairCode) * R + i;
    const size_t col = at < d.columns.size() ? d.columns[at] : 0;
    if (col == 0 || from[i] == 0) return false;
    const size_t pos = size_t(from[i]) + col - 1;  // from 1
    if (pos - 1 >= d.transitions.size()) return false;
    to[i] = d.transitions[pos - 1];
    if (to[i] == 0) return false;
  }
  return true;
}

bool statesFinal(const TreDictionary& d, const uint8_t* states) {
  for (size_t i = 0; i < d.h.automata; ++i) {
    if (states[i] == 0) return false;
    const size_t pos = size_t(d.finalOffsets[i]) + states[i] - 1;  // from 1
    if (pos - 1 >= d.finals.size() || d.finals[pos - 1] == 0) return false;
  }
  return true;
}

int prepareWord(const TreDictionary& d, TreWorkArea& w, const uint8_t* word, int mode) {
  w.inputLength = 0;
  size_t n = 0;
  for (; word[n] != 0; ++n) {
    if (n >= size_t(kMaxWord)) return 2;
    uint8_t m = mode == 1 ? d.input[word[n]] : word[n];
    if (m == 0) return 1;
    w.inputCopy[n] = m;
  }
  w.inputCopy[n] = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t s = d.surfaceOf[w.inputCopy[i]];
    if (s == 0 || s >= d.h.surface) return 2;
    w.surfaceInput[i] = s;
  }
  w.inputLength = int(n);
  return 0;
}

namespace {

struct Node {
  uint8_t flags = 0, letter = 0;
  uint32_t offset = 0;
  uint16_t tag = 0;
  bool indirect = false;
};

class Walker {
 public:
  Walker(const TreDictionary& d, TreWorkArea& w) : d_(d), w_(w) {}

  void run() {
    uint8_t* start = w_.stateAt(0);
    for (size_t i = 0; i < d_.h.automata; ++i) start[i] = d_.initial[i];
    w_.pathLength = 0;
    walkRun(d_.classStarts[d_.h.rootClass], 0, 0);
  }

 private:
  bool stop() const { return w_.recordedCount >= w_.wanted || w_.steps >= kStepCap; }

  Node read(uint32_t n) const {
    Node x;
    x.flags = d_.nodeFlags[n];
    x.letter = d_.nodeLetter[n];
    x.offset = uint32_t(d_.nodeHigh[n]) << 8 | d_.nodeLow[n];
    if (x.flags & kNodeHigh) x.offset += 65535;
    if (x.flags & kNodeIndirect) {
      x.indirect = true;
      x.tag = d_.indirectTags[x.offset];
      x.offset = d_.indirectOffsets[x.offset];
    }
    return x;
  }

  bool push(uint8_t lexical, uint8_t surface, uint8_t type) {
    if (w_.pathLength >= kMaxPath) return false;
    w_.path[w_.pathLength++] = {lexical, surface, type};
    return true;
  }

  // Tries one lexical symbol at input position `pos` with the state vector
  // of path depth `sd`, continuing with `next` (pos, states depth) on success.
  template <typename Next>
  void letter(uint8_t l, int pos, int sd, bool freeCase, Next&& next) {
    if (!push(l, d_.h.nullSurface, kEntLetter)) return;
    const int depth = w_.pathLength;
    const uint8_t* from = w_.stateAt(sd);
    if (d_.isBoundary(l)) {
      next(pos, sd);
    } else {
      const int before = w_.recordedCount;
      if (pos < w_.inputLength) {
        const uint8_t s = w_.surfaceInput[pos];
        uint8_t* to = w_.stateAt(depth);
        if (ruleStep(d_, from, to, d_.pair(l, s))) {
          w_.path[depth - 1].surface = s;
          next(pos + 1, depth);
        }
      }
      if (w_.recordedCount == before && !stop()) {
        w_.path[depth - 1].surface = d_.h.nullSurface;
        const uint16_t code = d_.pair(l, d_.h.nullSurface);
        if (code != 0) {
          if (freeCase && l == d_.h.freeLexical) {
            next(pos, sd);
          } else {
            uint8_t* to = w_.stateAt(depth);
            if (ruleStep(d_, from, to, code)) next(pos, depth);
          }
        }
      }
    }
    w_.pathLength = depth - 1;
  }

  void walkRun(uint32_t n, int pos, int sd) {
    for (;; ++n) {
      if (n >= d_.h.nodes || stop()) return;
      ++w_.steps;
      const Node x = read(n);
      letter(x.letter, pos, sd, true, [&](int p, int s) { goDown(n, x, p, s); });
      if (stop() || (x.flags & kNodeLast)) return;
    }
  }

  void goDown(uint32_t n, const Node& x, int pos, int sd) {
    if (!(x.flags & kNodeLeaf)) {
      walkRun(n + x.offset, pos, sd);
      return;
    }
    const int depth = w_.pathLength;
    if (x.indirect && !push(uint8_t(x.tag >> 8), uint8_t(x.tag), kEntGloss)) return;
    walkTail(x.offset, pos, sd, (x.flags & kNodeUpper) != 0);
    w_.pathLength = depth;
  }

  void walkTail(uint32_t t, int pos, int sd) = delete;
  void walkTail(uint32_t t, int pos, int sd, bool upper) {
    if (stop() || t + 1 >= d_.tails.size()) return;
    ++w_.steps;
    const uint8_t sym = d_.tails[t];
    if (d_.tails[t + 1] == 0) {
      enterClass(sym, pos, sd, upper);
      return;
    }
    if (sym == 0) return;
    letter(sym, pos, sd, false, [&](int p, int s) { walkTail(t + 1, p, s, upper); });
  }

  void enterClass(uint8_t byte, int pos, int sd, bool upper) {
    const int cls = upper ? 256 + byte : byte;
    if (cls >= d_.h.classes) return;
    if (!push(byte, 0, upper ? kEntUpperClass : kEntClass)) return;
    const int depth = w_.pathLength;
    if (cls != d_.h.endClass) {
      walkRun(d_.classStarts[size_t(cls)], pos, sd);
    } else if (pos == w_.inputLength) {
      uint8_t* to = w_.stateAt(depth);
      if (ruleStep(d_, w_.stateAt(sd), to, d_.pair(d_.h.endLexical, d_.h.endSurface)) && statesFinal(d_, to))
        record();
    }
    w_.pathLength = depth - 1;
  }

  void record() {
    if (w_.recordedCount >= kMaxRecorded || w_.recordedBytes + w_.pathLength >= kRecordBytes) return;
    auto& rec = w_.recorded[w_.recordedCount++];
    rec.assign(w_.path, w_.path + w_.pathLength);
    w_.recordedBytes += w_.pathLength;
  }

  const TreDictionary& d_;
  TreWorkArea& w_;
};

}  // namespace

int walk(const TreDictionary& d, TreWorkArea& w, int wanted) {
  w.wanted = wanted;
  w.recordedCount = 0;
  w.recordedBytes = 0;
  w.steps = 0;
  Walker(d, w).run();
  return w.recordedCount;
}

int YvdTreCheckWord(const ModuleObject* m, TreWorkArea* area, const uint8_t* word, int mode) {
  const TreDictionary* d = dictOf(m);
  if (!d || !area || !word || prepareWord(*d, *area, word, mode) != 0) return 0;
  return walk(*d, *area, 1) > 0 ? 1 : 0;
}

namespace {

// Writes `text` (module letters) through the output table in mode 1.
bool writeOut(const TreDictionary& d, const uint8_t* text, size_t n, uint8_t* out, size_t outSize, int mode) {
  if (n + 1 > outSize) return false;
  for (size_t i = 0; i < n; ++i) out[i] = mode == 1 ? d.output[text[i]] : text[i];
  out[n] = 0;
  return true;
}

}  // namespace

namespace {

// Break flags of the letters along the first recorded path: 4 a component
// starts at the letter (a class flagged 0x01 or the end lexical symbol
// before it), 2 a class flagged 0x02 before it, 8 the third boundary
// symbol before it. The first letter starts a component.
constexpr uint8_t kFlagSecond = 0x02, kFlagComponent = 0x04, kFlagThird = 0x08;

void pathFlags(const TreDictionary& d, const TreWorkArea& area, uint8_t* flags) {
  flags[0] = kFlagComponent;
  int pos = 0;
  for (const PathEntry& e : area.recorded[0]) {
    if (pos >= area.inputLength) break;
    if (e.type == kEntClass || e.type == kEntUpperClass) {
      const int cls = classOf(e);
      if (cls >= d.h.classes) continue;
      if (d.classFlags[size_t(cls)] & 0x01) flags[pos] |= kFlagComponent;
      if (d.classFlags[size_t(cls)] & 0x02) flags[pos] |= kFlagSecond;
    } else if (e.type == kEntLetter) {
      if (e.lexical == d.h.boundary[2]) flags[pos] |= kFlagThird;
      if (e.lexical == d.h.endLexical) flags[pos] |= kFlagComponent;
      if (e.surface == area.surfaceInput[pos] && e.surface != d.h.nullSurface) ++pos;
    }
  }
}

// Prepares and walks the word for one analysis: 0 with the letters' flags,
// 86 a letter outside the alphabet, 256 no analysis.
int markWalk(const TreDictionary& d, TreWorkArea& area, const uint8_t* word, int mode, uint8_t* flags) {
  const int prep = prepareWord(d, area, word, mode);
  if (prep == 1) return 86;
  if (prep != 0 || walk(d, area, 1) == 0) return 256;
  pathFlags(d, area, flags);
  return 0;
}

// The word as it came, cut to the buffer; answers `rc`.
int copyUnchanged(const uint8_t* word, uint8_t* out, size_t outSize, int rc) {
  const size_t n = std::strlen(reinterpret_cast<const char*>(word));
  const size_t k = n < outSize ? n : outSize - 1;
  std::memcpy(out, word, k);
  out[k] = 0;
  return rc;
}

}  // namespace

int YvdTreMarkComponents(const ModuleObject* m, TreWorkArea* area, const uint8_t* word, uint8_t* out,
                         size_t outSize, int mode) {
  const TreDictionary* d = dictOf(m);
  if (!d || !area || !word || !out || outSize == 0) return 86;
  auto unchanged = [&](int rc) { return copyUnchanged(word, out, outSize, rc); };
  uint8_t flags[kMaxWord + 1] = {};
  if (int rc = markWalk(*d, *area, word, mode, flags)) return unchanged(rc);
  uint8_t marked[2 * (kMaxWord + 1)];
  size_t k = 0;
  for (int i = 0; i < area->inputLength; ++i) {
    if (i > 0 && (flags[i] & kFlagComponent)) marked[k++] = kPlus;
    marked[k++] = area->inputCopy[i];
  }
  return writeOut(*d, marked, k, out, outSize, mode) ? 73 : unchanged(86);
}

// The breaks come from the same walk as the component marks: '+' before a
// component, '_' before a letter that follows the third boundary symbol.
// A word without an analysis comes back unmarked.
int YvdTreMarkBreaks(const ModuleObject* m, TreWorkArea* area, const uint8_t* word, uint8_t* out, size_t outSize,
                     int mode) {
  const TreDictionary* d = dictOf(m);
  if (!d || !area || !word || !out || outSize == 0) return 86;
  auto unchanged = [&](int rc) { return copyUnchanged(word, out, outSize, rc); };
  uint8_t flags[kMaxWord + 1] = {};
  const int rc = markWalk(*d, *area, word, mode, flags);
  if (rc == 86) return unchanged(86);
  if (rc != 0) return unchanged(73);
  uint8_t marked[2 * (kMaxWord + 1)];
  size_t k = 0;
  for (int i = 0; i < area->inputLength; ++i) {
    if (flags[i] & 0x10) continue;
    if (i > 0 && (flags[i] & kFlagComponent))
      marked[k++] = kPlus;
    else if (i > 0 && (flags[i] & (kFlagThird | 0x01)))
      marked[k++] = kUnderscore;
    marked[k++] = area->inputCopy[i];
  }
  return writeOut(*d, marked, k, out, outSize, mode) ? 73 : unchanged(86);
}

}  // namespace yvd::tre
