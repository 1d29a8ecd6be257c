// Segmenting Japanese text: pieces, word candidates, the cheapest path over
// the lattice of (position, state) nodes, and the words the path spells.
#include <algorithm>
#include <utility>

#include "jpn_module.h"

namespace yvd::jpn {
namespace {

constexpr int kTooMany = -1;  // the piece holds more candidates than it may
constexpr size_t kMaxSpareWords = 4096;
constexpr uint16_t kBreaks[] = {0x8141, 0xA4,   0x2C,   0x8143, 0xA3, 0x8176, 0x29,  0x816A,
                                0x8178, 0x22,   0x8168, 0xFA57, 0x27, 0x8166, 0xFA56};

bool doubleByte(uint16_t c) { return (c >> 8) >= 0x81; }

// jpnCharClass, inline for the loop over a piece's characters.
inline int charClass(uint16_t c) {
  if ((c >= 0x8340 && c <= 0x8396) || c == 0x815B) return 1;
  if (c >= 0x829F && c <= 0x82F1) return 2;
  if (c >= 0x889F && c <= 0xFFFC) return 3;
  if ((c >= 0x8260 && c <= 0x8279) || (c >= 0x8281 && c <= 0x829A) || c == 0x8151) return 4;
  if ((c >= 0x824F && c <= 0x8258) || c == 0x815E) return 5;
  if (c >= 0xA1 && c <= 0xDF) return 10;
  if (c >= 0x80) return 6;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 7;
  if (c >= '0' && c <= '9') return 8;
  return 9;
}

// The words of a segmentation: the first `used` of `words`. Those after
// them are the last segmentation's, whose buffers the next words take.
struct WordSink {
  std::vector<JpnWord>& words;
  size_t used = 0;
};

struct Piece {
  YvdJpnArea& a;
  size_t n = 0;

  void reset(const uint16_t* chars, size_t count) {
    a.piece.assign(chars, chars + count);
    n = count;
    a.candidates.clear();
    a.endHeads.assign(n + 1, -1);
  }

  // 86 for a candidate of 40 characters or more, kTooMany past the store's size.
  [[gnu::always_inline]] int add(size_t start, size_t length, uint32_t category) {
    if (length >= kRows) return kInternal;
    if (a.candidates.size() >= kMaxCandidates) return kTooMany;
    Candidate c;
    c.length = uint8_t(length);
    c.category = uint8_t(category);
    if (category == 51) c.extra = uint32_t(2000 * length + (length == 1 ? 3000 : 0));
    else if (length == 1 && (category == 19 || category == 26 || (category >= 34 && category <= 39))) c.extra = 1000;
    const size_t end = start + length;
    c.next = a.endHeads[end];
    a.endHeads[end] = int32_t(a.candidates.size());
    a.candidates.push_back(c);
    return kOk;
  }

  // The words of the dictionaries at every place of each stretch of
  // double-byte characters, the stretch read once for all of its places.
  int dictionaryWords(JpnLexicon* lexicon) {
    if (!lexicon) return kOk;
    for (size_t i = 0; i < n;) {
      const uint16_t c = a.piece[i];
      if (!doubleByte(c)) {
        ++i;
        continue;
      }
      if ((c & 0xFF) == 0) return kInternal;  // a lead byte followed by 0
      size_t end = i;
      while (end < n && doubleByte(a.piece[end]) && (a.piece[end] & 0xFF)) ++end;
      const size_t from = i;
      const int rc = lexicon->wordsAlong(&a.piece[from], end - from, [&](size_t place, const std::vector<JpnHit>& hits) {
        const size_t run = std::min(end - from - place, kMaxRun);
        for (const JpnHit& h : hits) {
          if (h.length == 0 || h.length > run) continue;
          for (uint32_t v : h.values) {
            if (v < 1 || v > 50) continue;
            if (const int added = add(from + place, h.length, v); added != kOk) return added;
          }
        }
        return kOk;
      });
      if (rc != kOk) return rc;
      i = end;
    }
    return kOk;
  }

  int unknownWords() {
    // Each character's class, and where the run of its class ends: a word
    // from every place of a run reaches the run's end (or kRows - 1).
    std::vector<uint8_t>& classes = a.classes;
    std::vector<uint16_t>& runEnd = a.runEnd;
    classes.resize(n);
    runEnd.resize(n);
    for (size_t i = 0; i < n; ++i) classes[i] = uint8_t(charClass(a.piece[i]));
    for (size_t i = n; i-- > 0;)
      runEnd[i] = uint16_t(i + 1 < n && classes[i + 1] == classes[i] ? runEnd[i + 1] : i + 1);
    for (size_t i = 0; i < n; ++i) {
      const int cls = classes[i];
      int rc;
      if (cls == 6) {
        rc = add(i, 1, 57);
        if (rc == kOk) rc = add(i, 1, 19);
      } else {
        const size_t len = std::min<size_t>(runEnd[i] - i, kRows - 1);
        rc = add(i, len, cls >= 7 ? 26 : 51);
      }
      if (rc != kOk) return rc;
    }
    return kOk;
  }

  // --- the lattice ---
  // Row p % kRows of the cells, S + 1 states one after the other.
  int32_t* row(size_t p) { return a.rows.data() + (p % kRows) * (size_t(a.stateCount) + 1); }
  int32_t& rowHead(size_t p) { return a.rowHeads[p % kRows]; }
  // Only the states the row's nodes hold are set: those are put back, so
  // that a row costs its nodes rather than every state.
  void clearRow(size_t p) { clearRow(row(p), rowHead(p)); }
  void clearRow(int32_t* cells, int32_t& head) {
    for (int32_t k = head; k >= 0; k = a.pool[size_t(k)].nextInRow) cells[a.pool[size_t(k)].state] = -1;
    head = -1;
  }
  // `cells` and `head`: row p's. Inline: the search's inner loop is mostly this.
  [[gnu::always_inline]] void relax(int32_t* cells, int32_t& head, size_t p, uint16_t state, uint64_t cost,
                                    int32_t back, uint32_t info) {
    int32_t& at = cells[state];
    if (at >= 0) {
      Node& node = a.pool[size_t(at)];
      if (cost < node.cost) {
        node.cost = cost;
        node.back = back;
        node.info = info;
      }
      return;
    }
    Node node;
    node.position = uint16_t(p);
    node.state = state;
    node.cost = cost;
    node.back = back;
    node.info = info;
    node.nextInRow = head;
    const int32_t index = int32_t(a.pool.size());
    a.pool.push_back(node);  // first: a row names only nodes the pool holds
    at = index;
    head = index;
  }
  // The rules run for the nodes the row holds when they start: new nodes
  // go before the row's head, so the list from the old head is those.
  void stateRules(size_t p) {
    int32_t* cells = row(p);
    int32_t& head = rowHead(p);
    for (int32_t k = head; k >= 0; k = a.pool[size_t(k)].nextInRow) {
      const auto [first, count] = a.stateFirst[a.pool[size_t(k)].state];
      for (uint32_t r = first; r < uint32_t(first) + count; ++r) {
        const StateRule& sr = a.stateRules[r];
        relax(cells, head, p, sr.next, a.pool[size_t(k)].cost + sr.cost, k, sr.info);
      }
    }
  }

  // False when no path can reach the piece's end: the candidates alone,
  // their states aside, do not chain from its start to its end, so the
  // search would find nothing. Patterns bridge characters too: with any,
  // only the search can tell.
  bool mayReachEnd() {
    if (a.nodes.size() > 1) return true;
    std::vector<uint8_t>& reach = a.reach;
    reach.assign(n + 1, 0);
    reach[0] = 1;
    for (size_t p = 1; p <= n; ++p)
      for (int32_t k = a.endHeads[p]; k >= 0 && !reach[p]; k = a.candidates[size_t(k)].next)
        reach[p] = reach[p - a.candidates[size_t(k)].length];
    return reach[n];
  }

  // YvdJpnFindPath: the end node, or -1.
  int32_t findPath() {
    // Through the last search's nodes. The pool holds them in the order of
    // their places, so its last node's place bounds the rows they are in.
    const size_t used = a.pool.empty() ? 0 : std::min<size_t>(a.pool.back().position + 1u, kRows);
    for (size_t r = 0; r < used; ++r) clearRow(r);
    a.pool.clear();
    uint32_t node = 0;  // the automaton's current node
    relax(row(0), rowHead(0), 0, a.startState, 0, -1, 0);
    // Without state rules or patterns their steps change nothing.
    const bool anyStateRules = !a.stateRules.empty();
    const bool anyPatterns = !a.nodes.empty() && !a.nodes[0].children.empty();
    if (anyStateRules) stateRules(0);
    const size_t categories = a.categoryFirst.size();
    const uint32_t* chainStart = a.chainStart.data();
    const WordRule* chains = a.chains.data();
    // Each place's row, found once rather than for every candidate ending
    // there (a piece has fewer than kMaxPieceBytes / 2 characters).
    int32_t* rowAt[kMaxPieceBytes / 2];
    int32_t* headAt[kMaxPieceBytes / 2];
    const size_t stride = size_t(a.stateCount) + 1;
    for (size_t p = 0, r = 0; p <= n; ++p, r = r + 1 == kRows ? 0 : r + 1) {
      rowAt[p] = a.rows.data() + r * stride;
      headAt[p] = &a.rowHeads[r];
    }
    for (size_t p = 1; p <= n; ++p) {
      int32_t* cells = rowAt[p];
      int32_t& head = *headAt[p];
      clearRow(cells, head);
      for (int32_t k = a.endHeads[p]; k >= 0; k = a.candidates[size_t(k)].next) {
        const Candidate& c = a.candidates[size_t(k)];
        if (c.category >= categories) continue;
        const int32_t* start = rowAt[p - c.length];
        for (uint32_t w = chainStart[c.category]; w < chainStart[c.category + 1u]; ++w) {
          const WordRule& rule = chains[w];
          const int32_t before = start[rule.prev];
          if (before >= 0)
            relax(cells, head, p, rule.next, a.pool[size_t(before)].cost + rule.cost + c.extra, before, rule.info);
        }
      }
      if (anyPatterns) patterns(p, node);
      if (anyStateRules) stateRules(p);
    }
    return rowAt[n][a.endState];
  }

  void patterns(size_t p, uint32_t& node) {
    const uint16_t ch = a.piece[p - 1];
    auto child = [&](uint32_t at) -> int64_t {
      const auto& kids = a.nodes[at].children;
      auto it = std::lower_bound(kids.begin(), kids.end(), std::make_pair(ch, uint32_t(0)));
      return it != kids.end() && it->first == ch ? int64_t(it->second) : -1;
    };
    int64_t next = child(node);
    while (next < 0 && node != 0) {
      node = a.nodes[node].failure;
      next = child(node);
    }
    if (next < 0) return;  // at the root with no child
    node = uint32_t(next);
    for (uint32_t at = node; at != 0; at = a.nodes[at].failure) {
      const AutomatonNode& x = a.nodes[at];
      if (x.patternLength > p) continue;
      for (const PatternOutput& o : x.outputs) {
        const int32_t before = row(p - x.patternLength)[o.prev];
        if (before >= 0) relax(row(p), rowHead(p), p, o.next, a.pool[size_t(before)].cost + o.cost, before, o.info);
      }
    }
  }

  // YvdJpnEmitPath.
  void emit(int32_t end, WordSink& out) {
    std::vector<int32_t>& path = a.path;  // last node first
    path.clear();
    for (int32_t k = end; k >= 0; k = a.pool[size_t(k)].back) path.push_back(k);
    // The word being built: its characters gather here and go to its place
    // among the output words at once, with the string and class of the
    // information that gave them (the tables outlive the segmentation).
    std::vector<uint16_t>& text = a.wordText;
    text.clear();
    const std::string* string = nullptr;
    const std::string* cls = nullptr;
    uint16_t flag = 0;
    // A word with no text or no string is not ended: what it holds stays
    // for the word that goes on.
    auto finish = [&] {
      if (text.empty() || !string) return;
      uint32_t v = 0;
      if (cls)
        for (char c : *cls) {
          if (c < '0' || c > '9') break;
          v = v * 10 + uint32_t(c - '0');
        }
      if (out.used == out.words.size()) out.words.push_back(spareWord());
      // An earlier word's place lends its buffers to the next word.
      JpnWord& w = out.words[out.used++];
      w.text.assign(text.begin(), text.end());
      w.string.assign(*string);
      w.cls = uint16_t(v);
      w.flag = flag;
      text.clear();
      string = cls = nullptr;
      flag = 0;
    };
    for (size_t i = path.size() - 1; i-- > 0;) {
      const Node& from = a.pool[size_t(path[i + 1])];
      const Node& to = a.pool[size_t(path[i])];
      static const Information none;  // a number no line of the data gave
      const Information& inf = to.info < a.info.size() ? a.info[to.info] : none;
      if (inf.hasString || inf.flag == '*') finish();
      for (size_t c = from.position; c < to.position; ++c) {
        // A word may not pass its room: what it holds is ended first.
        if ((text.size() + 1) * 2 > kMaxWordBytes) {
          finish();
          if ((text.size() + 1) * 2 > kMaxWordBytes) text.clear();
        }
        text.push_back(a.piece[c]);
      }
      if (inf.hasString) string = &inf.string;
      if (inf.hasClass) cls = &inf.cls;
      if (inf.flag == '*') flag = 1;
      if (a.wordEnd[to.state]) finish();
    }
    finish();
  }

  // A word for the output, with the buffers of one that an earlier
  // segmentation gave; the caller writes every field.
  JpnWord spareWord() {
    if (a.spareWords.empty()) return JpnWord{};
    JpnWord w = std::move(a.spareWords.back());
    a.spareWords.pop_back();
    return w;
  }

  // YvdJpnSegmentPiece: 73 with the words, 86, or kTooMany.
  int segment(const uint16_t* chars, size_t count, JpnLexicon* lexicon, WordSink& out) {
    if (count * 2 >= kMaxPieceBytes) return kInternal;
    reset(chars, count);
    int rc = dictionaryWords(lexicon);
    if (rc != kOk) return rc;
    int32_t end = mayReachEnd() ? findPath() : -1;
    if (end < 0) {
      rc = unknownWords();
      if (rc != kOk) return rc;
      end = findPath();
    }
    if (end >= 0) emit(end, out);
    return kOk;
  }
};

int segmentRange(YvdJpnArea& a, const uint16_t* chars, size_t count, JpnLexicon* lexicon, WordSink& out,
                 bool& nothing) {
  Piece piece{a};
  // A piece's words go straight to the output: a piece that fails emits none.
  const size_t before = out.used;
  const int rc = piece.segment(chars, count, lexicon, out);
  if (rc == kTooMany && count > 1) {
    // Too many candidates for one piece: each half on its own.
    const size_t half = count / 2;
    const int first = segmentRange(a, chars, half, lexicon, out, nothing);
    if (first != kOk || nothing) return first;
    return segmentRange(a, chars + half, count - half, lexicon, out, nothing);
  }
  if (rc == kTooMany) return kInternal;
  if (rc != kOk) return rc;
  if (out.used == before) nothing = true;
  return kOk;
}

}  // namespace

int JpnLexicon::wordsAlong(const uint16_t* chars, size_t count, JpnTakeHits take) {
  std::vector<JpnHit> hits;
  for (size_t place = 0; place < count; ++place) {
    hits.clear();
    if (const int rc = wordsAt(chars + place, std::min(count - place, kMaxRun), hits); rc != kOk) return rc;
    if (const int rc = take(place, hits); rc != kOk) return rc;
  }
  return kOk;
}

int jpnCharClass(uint16_t c) { return charClass(c); }

std::vector<size_t> jpnPieces(const std::vector<uint16_t>& text) {
  std::vector<size_t> pieces;
  size_t at = 0;
  while (at < text.size()) {
    const size_t left = text.size() - at;
    if (left * 2 < kOnePieceBytes) {
      pieces.push_back(left);
      break;
    }
    size_t length = kCutAt + 1;
    bool found = false;
    for (uint16_t b : kBreaks) {
      for (size_t i = kCutAt + 1; i-- > 0;)
        if (text[at + i] == b) {
          length = i + 1;
          found = true;
          break;
        }
      if (found) break;
    }
    pieces.push_back(length);
    at += length;
  }
  return pieces;
}

int jpnSegmentText(YvdJpnArea& area, const std::vector<uint16_t>& text, JpnLexicon* lexicon,
                   std::vector<JpnWord>& words) {
  // The last segmentation's words lend their buffers to this one's in
  // place; those left over go to the spares, which never outnumber the
  // words of the largest text segmented.
  WordSink sink{words};
  int rc = kOk;
  size_t at = 0;
  for (size_t length : jpnPieces(text)) {
    bool nothing = false;
    rc = segmentRange(area, text.data() + at, length, lexicon, sink, nothing);
    if (rc != kOk || nothing) {
      sink.used = 0;
      break;
    }
    at += length;
  }
  for (size_t i = sink.used; i < words.size(); ++i)
    if (area.spareWords.size() < kMaxSpareWords) area.spareWords.push_back(std::move(words[i]));
  words.resize(sink.used);
  return rc;
}

}  // namespace yvd::jpn
