// The Japanese module (language number 30): the tables of a cheapest-path
// word segmenter read from a Japanese main dictionary. Text is cut into
// pieces, each piece into a lattice of word candidates (from the
// dictionaries, and for unknown stretches by character class), and the
// cheapest path through word, pattern and state rules gives the words with
// their class, string and flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "dic_file.h"
#include "word_engine.h"

namespace yvd::jpn {

constexpr int kOk = 73, kNoMemory = 47, kDamaged = 9, kInternal = 86;
// The language number of Japanese.
constexpr uint16_t kJapanese = 10564;

constexpr uint32_t kInfoCount = 16500;
constexpr size_t kMaxLine = 510;
constexpr size_t kRows = 40;            // lattice rows kept; nothing reaches back further
constexpr size_t kMaxCandidates = 1152;  // per piece
constexpr size_t kMaxPieceBytes = 768;
constexpr size_t kOnePieceBytes = 758;   // shorter texts are one piece
constexpr size_t kCutAt = 377;           // a longer text is cut at a break before this character
constexpr size_t kMaxWordBytes = 383;
constexpr size_t kMaxRun = 32;           // characters of a dictionary look-up (64 bytes)

struct WordRule {
  uint16_t prev = 0, next = 0;
  uint32_t info = 0, cost = 0;
  int16_t nextRule = -1;
};
struct StateRule {
  uint16_t next = 0;
  uint32_t info = 0, cost = 0;
};
struct PatternOutput {
  uint16_t prev = 0, next = 0;
  uint32_t info = 0, cost = 0;
};
struct AutomatonNode {
  uint16_t patternLength = 0;
  uint32_t failure = 0;  // node index
  std::vector<PatternOutput> outputs;
  std::vector<std::pair<uint16_t, uint32_t>> children;  // character, node index; ascending
};
struct Information {
  bool hasString = false, hasClass = false;
  std::string string, cls;
  char flag = 0;
};

// One output word.
struct JpnWord {
  std::vector<uint16_t> text;  // characters (two bytes each)
  uint16_t cls = 0;            // decimal value of the class string
  std::string string;
  uint16_t flag = 0;
};

// A word of the dictionaries that begins at a place of the text: its length
// in characters and the values of its entry. The values belong to the
// lexicon and stay valid until its next look-up.
struct JpnHit {
  uint32_t length = 0;
  std::span<const uint32_t> values;
};
// The function a walk over a stretch hands each place's hits to, borrowed
// for the walk: unlike std::function it never copies the caller's function
// to the heap.
class JpnTakeHits {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, JpnTakeHits>>>
  JpnTakeHits(F&& f)  // implicit: it stands for the function it borrows
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, size_t place, const std::vector<JpnHit>& hits) {
          return (*static_cast<std::remove_reference_t<F>*>(o))(place, hits);
        }) {}
  int operator()(size_t place, const std::vector<JpnHit>& hits) const { return call_(object_, place, hits); }

 private:
  void* object_;
  int (*call_)(void*, size_t, const std::vector<JpnHit>&);
};

// The core's look-up of the words that begin a run of double-byte
// characters: 73 with the hits (none is no error), else the code that ends
// the segmentation.
class JpnLexicon {
 public:
  virtual int wordsAt(const uint16_t* run, size_t count, std::vector<JpnHit>& hits) = 0;
  // The hits at every place of a stretch of double-byte characters, in
  // order, each place asked with the characters from it to the stretch's
  // end (at most kMaxRun): `take` gets the place and its hits, valid until
  // it returns, and a code other than 73 from it or from a look-up ends the
  // walk and is handed back. By default each place is asked on its own; a
  // lexicon may read the stretch once for all of its places.
  virtual int wordsAlong(const uint16_t* chars, size_t count, JpnTakeHits take);
  virtual ~JpnLexicon() = default;
};

struct Candidate {
  uint8_t length = 0, category = 0;
  int32_t next = -1;  // next candidate with the same end
  uint32_t extra = 0;
};
struct Node {
  uint16_t position = 0, state = 0;
  uint64_t cost = 0;
  int32_t nextInRow = -1, back = -1;
  uint32_t info = 0;
};

// `YvdJpnArea`: the tables, and the work space of one piece (reused).
struct YvdJpnArea : ModuleObject {
  uint16_t startState = 0, endState = 0;
  uint32_t stateCount = 0, wordBlock = 0, stateBlock = 0, smallValue = 0;
  std::vector<int16_t> categoryFirst;  // index 0: category 0 (none)
  std::vector<WordRule> wordRules;
  // Each category's chain of word rules in its order, one chain after the
  // other: category c's are [chainStart[c], chainStart[c + 1]) of chains,
  // so that the search reads them in a row rather than link by link.
  std::vector<uint32_t> chainStart;
  std::vector<WordRule> chains;
  std::vector<std::pair<uint16_t, uint16_t>> stateFirst;  // index state (1..S): first rule, count
  std::vector<StateRule> stateRules;
  std::vector<AutomatonNode> nodes;  // 0: the root
  std::vector<uint8_t> wordEnd;      // per state
  std::vector<Information> info;     // up to the highest number given (below kInfoCount)

  // Work space.
  std::vector<uint16_t> piece;
  std::vector<Candidate> candidates;
  std::vector<int32_t> endHeads;     // per end position
  std::vector<Node> pool;
  std::vector<int32_t> rows;               // kRows rows of S + 1 cells, one after the other
  std::vector<int32_t> rowHeads;           // per row: its node list
  std::vector<int32_t> path;               // the cheapest path's nodes, last to first
  std::vector<uint8_t> reach;              // per position: some candidates chain to it from the start
  std::vector<uint8_t> classes;            // per character: its class for unknown words
  std::vector<uint16_t> runEnd;            // per character: where the run of its class ends
  std::vector<uint16_t> wordText;          // the characters of the word being emitted
  // Words of earlier segmentations, kept with their buffers so that a new
  // word reuses one rather than allocating its own.
  std::vector<JpnWord> spareWords;
  // A request's span: its characters, one token's UCS-2 text and its words.
  std::vector<uint16_t> spanChars;
  std::vector<uint8_t> tokenUcs2;
  std::vector<JpnWord> spanWords;
  // The look-up of the last request, kept with its buffers for the next
  // (a JpnDictLexicon, made by the tokenizer).
  std::unique_ptr<JpnLexicon> lexicon;
  // The first steps of the dictionary's word tree, by the pairs of
  // characters that begin a look-up.
  DbcsPairMemo pairs;
};

// Reads the module data (`size` bytes from the module data address): 73;
// 86 for a value at bytes 28-31 of 40 or more, a state number of the first
// text block outside 1..S, a line of the second longer than 510 characters
// or an information number above 16499; 9 for a table, rule, state or
// automaton node outside the data, a pattern of 0 or 40 and more
// characters, a failure link that does not lead to a shorter pattern, or
// children out of order; 47 no memory.
int YvdJpnLoad(const uint8_t* data, size_t size, std::unique_ptr<ModuleObject>& area);
void YvdJpnFree(std::unique_ptr<ModuleObject>& area);

// Segments a span's text (two-byte characters): 73 with the words (none
// when a piece yields none), 86 for a lead byte followed by 0, or the
// look-up's own code. A piece with
// more candidates than a piece holds is cut in two and each half segmented.
int jpnSegmentText(YvdJpnArea& area, const std::vector<uint16_t>& text, JpnLexicon* lexicon,
                   std::vector<JpnWord>& words);

// The pieces a text is cut into: their lengths in characters.
std::vector<size_t> jpnPieces(const std::vector<uint16_t>& text);

// The class of a character for unknown words (1-10).
int jpnCharClass(uint16_t c);

}  // namespace yvd::jpn
