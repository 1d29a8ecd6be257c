// Writes the tree module's data: a header, then every array in file order
// (numbers big-endian; node, tail and gloss arrays in whole 4-byte units).
#include "tre_writer.h"

#include <algorithm>
#include <map>
#include <memory>

namespace dictwriter {
namespace {

void put(Bytes& b, const Bytes& a) { b.insert(b.end(), a.begin(), a.end()); }
void put16s(Bytes& b, const std::vector<uint16_t>& a) {
  for (uint16_t v : a) be16(b, v);
}
// Pads with zeros to the next multiple of 4, and by a whole unit when the size is one already: 5
// bytes become 8, 8 become 12, none become 4.
void units(Bytes& b, const Bytes& a) {
  Bytes c = a;
  c.resize(4 * (a.size() / 4 + 1), 0);
  put(b, c);
}

}  // namespace

// The order of the writes is the format: the header gives counts, not positions, so moving one
// array shifts those behind it. The caller must keep parallel arrays equally long, since
// nodeCount() looks at nodeFlags alone and classCount() at classStarts alone.
Bytes writeTreSection(const TreSection& s) {
  Bytes out;
  std::string name = s.name;
  // A longer name is cut to 12 bytes, a shorter one filled with zeros, so the fields behind it
  // stay in place.
  name.resize(12, '\0');
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), s.version.begin(), s.version.end());
  out.push_back(0);
  be32(out, 0);              // a
  be32(out, s.nodeCount());  // N
  be32(out, 0);              // X: no auxiliary arrays
  const uint16_t K = s.classCount();
  const uint16_t fields[] = {s.automata, uint16_t(s.transitions.size()), uint16_t(s.finals.size()), s.pairCodes,
                             0 /*R2*/, 0 /*S*/, s.surface, s.lexical, K, 0 /*K2*/, uint16_t(s.endingText.size()),
                             uint16_t(s.tails.size()), 0 /*E6*/, uint16_t(s.glosses.size()), 0, 0 /*E1*/,
                             uint16_t(s.ruleOffsets.size()), uint16_t(s.ruleText.size()), 0 /*E3*/, 0 /*E4 count*/,
                             s.categoryCount, 0 /*b*/, 0 /*E4 size*/, 0 /*E5*/, uint16_t(s.indirectTags.size()),
                             s.rootClass, s.endClass};
  for (uint16_t f : fields) be16(out, f);
  for (uint8_t b : {s.nullSurface, s.freeLexical, s.endSurface, s.endLexical, s.boundary[0], s.boundary[1],
                    s.boundary[2]})
    out.push_back(b);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < s.automata; ++k) be16(out, 0);  // per-automaton arrays 1-3
  put16s(out, s.finalOffsets);
  put16s(out, s.pairTable);
  put16s(out, s.altOffsets);
  put16s(out, s.ruleOffsets);
  put16s(out, s.indirectTags);
  put16s(out, s.indirectOffsets);
  for (int k = 0; k < K; ++k) be16(out, 0);  // class array 1
  put16s(out, s.citationEndings);
  put16s(out, s.columns);
  for (uint32_t v : s.classStarts) be32(out, v);
  put(out, s.transitions);
  put(out, s.finals);
  put(out, s.initial);
  put(out, s.alternatives);
  put(out, s.output);
  put(out, s.input);
  put(out, s.spelling);
  out.insert(out.end(), s.surface, 0);  // symbol table 26
  out.insert(out.end(), s.lexical, 0);  // symbol table 27
  put(out, s.surfaceOf);
  for (const Bytes* a : {&s.nodeFlags, &s.nodeLetter, &s.nodeHigh, &s.nodeLow, &s.tails, &s.glosses}) units(out, *a);
  put(out, s.ruleText);
  put(out, s.classFlags);
  put(out, s.classTags);
  put(out, s.citationCut);
  put(out, s.endingText);
  put(out, s.trailer);
  return out;
}

namespace {

// Symbols of the builder: surface 0 null, 1 end, 2.. letters; lexical 0
// end, 1-3 boundaries, 4 free, 5.. letters (letter i is surface 2+i, lexical 5+i).
constexpr uint8_t kSurfNull = 0, kSurfEnd = 1, kLexEnd = 0, kLexB1 = 1, kLexB2 = 2, kLexB3 = 3, kLexFree = 4;

// Decodes sequences of one to three bytes; C3 A4 gives 3 << 6 | 0x24 = 0xE4, the letter ä. The
// bound in the inner loop stops at the end of a text that is cut short.
std::u32string utf32(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = uint8_t(s[i]);
    char32_t ch;
    int n;
    if (c < 0x80) ch = c, n = 1;
    else if ((c & 0xE0) == 0xC0) ch = c & 0x1F, n = 2;
    else ch = c & 0x0F, n = 3;
    for (int k = 1; k < n && i + size_t(k) < s.size(); ++k) ch = ch << 6 | (uint8_t(s[i + size_t(k)]) & 0x3F);
    out.push_back(ch);
    i += size_t(n);
  }
  return out;
}

// Entries with the same letters share a node and stay separate in its ends, in list order. The
// pointers refer to the class list being built, which must outlive the trie; the map keeps
// children in ascending symbol order, which becomes their order in the file.
struct TrieNode {
  std::map<uint8_t, std::unique_ptr<TrieNode>> children;  // by lexical symbol
  std::vector<const TreEntry*> ends;
};

// Fills one section in two steps, first the symbol pairs and then the class tries. It keeps a
// reference to the lexicon and moves the section out at the end, so a builder serves for one
// build.
class TreBuilder {
 public:
  explicit TreBuilder(const TreLexicon& lex) : lex_(lex) {}

  TreSection build() {
    const std::u32string letters = U"abcdefghijklmnopqrstuvwxyzäö";
    // Must be set before pairs() and classes(), which look up letter numbers in it through
    // lexicalOf().
    letters_ = letters;
    // With 28 letters there are 30 surface and 33 lexical symbols.
    const uint16_t P = uint16_t(2 + letters.size()), Q = uint16_t(5 + letters.size());
    s_.surface = P;
    s_.lexical = Q;
    s_.nullSurface = kSurfNull;
    s_.endSurface = kSurfEnd;
    s_.endLexical = kLexEnd;
    s_.freeLexical = kLexFree;
    s_.boundary[0] = kLexB1, s_.boundary[1] = kLexB2, s_.boundary[2] = kLexB3;
    s_.categoryCount = lex_.categoryCount;
    s_.output.assign(256, 0);
    s_.input.assign(256, 0);
    s_.surfaceOf.assign(256, 0);
    s_.spelling.assign(P, 0);
    for (size_t i = 0; i < letters.size(); ++i) {
      const uint8_t m = moduleLetter(letters[i]);
      const uint8_t internal = toInternal(toUtf8(letters[i]))[0];
      // The input map leads from the internal code to the module letter and the output map back
      // again; surfaceOf and spelling do the same between module letter and surface symbol. For c
      // (i = 2) the module letter is 0x63 and the surface symbol 4.
      s_.input[internal] = m;
      s_.output[m] = internal;
      s_.surfaceOf[m] = uint8_t(2 + i);
      s_.spelling[2 + i] = m;
    }
    s_.output[0x20] = 0xBF;  // the blank between list items
    s_.output[0x2B] = 0x4D;  // '+'
    s_.output[0x5F] = 0x4E;  // '_'
    pairs(P, Q);
    classes();
    return std::move(s_);
  }

 private:
  static std::string toUtf8(char32_t c) {
    std::string s;
    if (c < 0x80) s += char(c);
    else {
      s += char(0xC0 | (c >> 6));
      s += char(0x80 | (c & 0x3F));
    }
    return s;
  }
  static uint8_t moduleLetter(char32_t c) { return uint8_t(c); }  // ASCII and Latin-1
  // The position in the alphabet plus 5: a is 5, ä is 31. Capitals are not in the alphabet and
  // throw too.
  uint8_t lexicalOf(char32_t c) const {
    size_t i = letters_.find(c);
    if (i == std::u32string::npos) throw WriteError("letter outside the tree builder's alphabet");
    return uint8_t(5 + i);
  }
  Bytes lexicalString(const std::string& utf8) const {
    Bytes b;
    for (char32_t c : utf32(utf8)) b.push_back(lexicalOf(c));
    return b;
  }

  // One automaton with one state that takes every feasible pair.
  void pairs(uint16_t P, uint16_t Q) {
    s_.pairTable.assign(size_t(P) * Q, 0);
    uint16_t code = 0;
    std::vector<std::vector<uint8_t>> alts(Q);
    // Numbers the pairs from 1 in the order of the calls, so 0 in the table is left to mean "not
    // feasible". Rows are lexical symbols, each P wide.
    auto feasible = [&](uint8_t l, uint8_t s) {
      s_.pairTable[size_t(l) * P + s] = ++code;
      alts[l].push_back(s);
    };
    for (size_t i = 0; i < letters_.size(); ++i) feasible(uint8_t(5 + i), uint8_t(2 + i));
    for (char32_t c : utf32(lex_.deletable)) feasible(lexicalOf(c), kSurfNull);
    feasible(kLexEnd, kSurfEnd);
    feasible(kLexFree, kSurfNull);
    s_.automata = 1;
    s_.pairCodes = uint16_t(code + 1);  // code 0 (not feasible) counts
    s_.transitions = {1};  // state 1, column 1 -> state 1
    s_.finals = {1};
    s_.finalOffsets = {1};
    s_.initial = {1};
    // Every feasible pair falls into column 1, whose single transition stays in the final state 1;
    // code 0 gets column 0, which has no transition.
    s_.columns.assign(size_t(code + 1), 1);
    s_.columns[0] = 0;
    // Alternatives: per lexical symbol a 0-terminated list; surface 0 (the
    // null symbol) cannot stand in such a list, so it is left out.
    s_.alternatives.clear();
    for (uint16_t l = 0; l < Q; ++l) {
      s_.altOffsets.push_back(uint16_t(s_.alternatives.size()));
      for (uint8_t sym : alts[l])
        if (sym != kSurfNull) s_.alternatives.push_back(sym);
      s_.alternatives.push_back(0);
    }
    // The header has no length for this array, so it is filled up to a size derived from two
    // counts that are there. The lists lack the null pairs, and code 0 is counted too: without
    // deletable letters they take 33 + 29 = 62 bytes, and the size is 33 + 31 = 64.
    s_.alternatives.resize(size_t(Q) + s_.pairCodes, 0);
    for (const auto& rule : lex_.rules) {
      s_.ruleOffsets.push_back(uint16_t(s_.ruleText.size()));
      for (char32_t c : utf32(rule)) s_.ruleText.push_back(c == U'=' ? 0x3D : moduleLetter(c));
      s_.ruleText.push_back(0);
    }
  }

  void classes() {
    // A copy, because the root's entries and the flags of class 1 are changed below; the tries
    // point into it.
    std::vector<TreClass> cls = lex_.classes;
    if (cls.size() < 2) throw WriteError("a tree lexicon needs the root class and the stem class");
    // Replaces whatever entries the caller gave the root: one entry without letters that continues
    // in class 1.
    cls[0].entries = {TreEntry{"", 1, {}, 0}};
    cls[1].flags |= 0x01;
    for (size_t c = 0; c < cls.size(); ++c) {
      // A placeholder for every class, so that the count is right and the end class, which gets no
      // run, keeps 0.
      s_.classStarts.push_back(0);
      s_.classFlags.push_back(cls[c].flags);
      s_.classTags.push_back(cls[c].tag);
      s_.citationCut.push_back(cls[c].cut);
      if (cls[c].noForms) {
        // 0xFFFF marks a class without forms; an empty ending is different and gets a real offset
        // to a lone 0.
        s_.citationEndings.push_back(0xFFFF);
      } else {
        s_.citationEndings.push_back(uint16_t(s_.endingText.size()));
        Bytes e = lexicalString(cls[c].ending);
        s_.endingText.insert(s_.endingText.end(), e.begin(), e.end());
        s_.endingText.push_back(0);
      }
    }
    s_.rootClass = 0;
    s_.endClass = uint16_t(lex_.end);
    for (size_t c = 0; c < cls.size(); ++c) {
      // The end class has no entries to write, and emitRun() would throw on an empty one. Any
      // other class without entries does throw.
      if (int(c) == lex_.end) continue;
      TrieNode root;
      for (const TreEntry& e : cls[c].entries) {
        TrieNode* n = &root;
        for (uint8_t l : lexicalString(e.letters)) {
          auto& child = n->children[l];
          if (!child) child = std::make_unique<TrieNode>();
          n = child.get();
        }
        n->ends.push_back(&e);
      }
      s_.classStarts[c] = emitRun(root);
    }
  }

  // Writes a node's run (its ends as leaves under the third boundary, then
  // its letters) and then the children's runs: the run's first position.
  uint32_t emitRun(const TrieNode& n) {
    // The whole run is reserved before any child is written, so siblings lie side by side and a
    // child's run always starts further on. For ab and ac in the first run, a is at 0, b and c at
    // 1 and 2, their leaves at 3 and 4; a gets offset 1, b and c get 2.
    const uint32_t first = uint32_t(s_.nodeFlags.size());
    const size_t count = n.ends.size() + n.children.size();
    if (count == 0) throw WriteError("an empty class or node in the tree lexicon");
    s_.nodeFlags.resize(first + count, 0);
    s_.nodeLetter.resize(first + count, 0);
    s_.nodeHigh.resize(first + count, 0);
    s_.nodeLow.resize(first + count, 0);
    size_t k = 0;
    for (const TreEntry* e : n.ends) {
      const uint32_t at = first + uint32_t(k++);
      uint32_t tail = uint32_t(s_.tails.size());
      const int next = e->next;
      // The tail holds the low byte of the next class and flag 0x10 adds 256: class 300 is 0x2C
      // with the flag. Class numbers must therefore stay below 512.
      s_.tails.push_back(uint8_t(next & 0xFF));
      s_.tails.push_back(0);
      uint8_t flags = 0x02 | (next >= 256 ? 0x10 : 0);
      uint32_t off = tail;
      // With a gloss the leaf's offset is an index into two parallel arrays, one with the gloss
      // position and one with the tail position; without one it is the tail position itself. Kind
      // 3 with categories 5 and 6 gives the gloss 1 3 5 6 0. Categories of an entry of kind 0 are
      // not written.
      if (e->kind != 0) {
        flags |= 0x04;
        off = uint32_t(s_.indirectTags.size());
        s_.indirectTags.push_back(uint16_t(s_.glosses.size()));
        s_.indirectOffsets.push_back(uint16_t(tail));
        s_.glosses.push_back(1);  // length: the kind byte, no text
        s_.glosses.push_back(e->kind);
        for (uint8_t c : e->categories) s_.glosses.push_back(c);
        s_.glosses.push_back(0);
      }
      s_.nodeFlags[at] = flags;
      s_.nodeLetter[at] = kLexB3;
      setOffset(at, off);
    }
    std::vector<std::pair<uint32_t, const TrieNode*>> later;
    for (const auto& [l, child] : n.children) {
      const uint32_t at = first + uint32_t(k++);
      s_.nodeLetter[at] = l;
      later.push_back({at, child.get()});
    }
    // Marks the end of the run. It is or-ed in because the last node may be a leaf whose flags are
    // already set.
    s_.nodeFlags[first + count - 1] |= 0x01;
    for (const auto& [at, child] : later) {
      const uint32_t start = emitRun(*child);
      // Letter nodes store the distance from themselves to the child's run, unlike leaves, whose
      // offsets count from the start of an array. Positions are used here, not references, since
      // the recursion resizes the node arrays.
      setOffset(at, start - at);
    }
    return first;
  }

  // Stores 16 bits, with flag 0x08 adding 65535: 65535 is stored as it is, 65536 as 1 with the
  // flag, and 131070 is the highest that fits. It only adds to the flags, so they must be assigned
  // before the call.
  void setOffset(uint32_t at, uint32_t off) {
    if (off >= 65535 + 65536) throw WriteError("a tree offset beyond the format's reach");
    if (off > 0xFFFF) {
      s_.nodeFlags[at] |= 0x08;
      off -= 65535;
    }
    s_.nodeHigh[at] = uint8_t(off >> 8);
    s_.nodeLow[at] = uint8_t(off);
  }

  const TreLexicon& lex_;
  TreSection s_;
  std::u32string letters_;
};

}  // namespace

TreSection buildTreLexicon(const TreLexicon& lex) { return TreBuilder(lex).build(); }

}  // namespace dictwriter
