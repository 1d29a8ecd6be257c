// YvdChnTokenize: runs of double-byte word tokens are gathered, their text
// cut into words, and the tokens re-cut to match.
#include "chn_tokenize.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "chinese/cdb_module.h"
#include "codepage.h"
#include "dbcs_lookup.h"
#include "session.h"
#include "tok_driver.h"
#include "tok_stem.h"
#include "token_arena.h"
#include "tokenizer_choice.h"

namespace yvd {
namespace chn {
namespace {

// Gathers the text of neighbouring double-byte word tokens in the session's ChnState, finds the
// word starts in it, then joins those tokens into one and splits it again at the starts. With a
// Chinese dictionary loaded its segmenter gives the starts; otherwise candidates from the
// request's slots are collected, numerals are marked and a lookahead of up to three words chooses.
// tokChinese must create the state, select the tables and clear the run before Tokenizer::run
// walks the chain. Status 73 means success throughout, and the caller's first and last pointers
// follow the joins and splits.
constexpr uint16_t kTypeSkipA = 2;
constexpr uint16_t kKeyInnerWord = 12350;
// In bytes, so one look-up is offered at most 32 double-byte characters.
constexpr uint32_t kStemLimit = 64;

// The session's tokenizer record.
struct ChnState : SessionPart {
  // The text capacity counts bytes and includes two spare ones, so that cutRun can put a zero byte
  // after the gathered text.
  uint16_t textCapacity = 80, candidateCapacity = 160;
  std::vector<uint8_t> text, second;
  std::vector<Candidate> candidates;
  uint32_t used = 0;
  uint32_t ccsid = 0;
  // Set when the gathered text must go through the code page's map before the tables and
  // dictionaries can read it.
  bool mapping = false;
  const ChnTables* tables = nullptr;
  // The run's tokens: the first, the last, and whether the last appended
  // one had trailing blanks.
  NlpToken* runFirst = nullptr;
  NlpToken* runLast = nullptr;
  DbcsResultList entry;  // the grade step's look-ups

  // `length` is the whole run so far, not the addition: 78 bytes fit the first capacity of 80, 79
  // make it grow to 81. Resizing keeps the bytes already gathered. Lengths that need more than
  // 0xFFFF are refused, as capacities and candidate starts are 16-bit.
  bool reserve(uint32_t length) {
    if (length + 2 <= textCapacity) return true;
    if (length + 2 > 0xFFFF) return false;
    try {
      text.resize(length + 2);
      second.resize(length + 2);
      candidates.reserve(size_t(2) * (length + 2));
    } catch (const std::bad_alloc&) {
      return false;
    }
    // Raised only after all three allocations succeeded, so the recorded capacity is never more
    // than the buffers hold.
    textCapacity = uint16_t(length + 2);
    candidateCapacity = uint16_t(std::min<uint32_t>(0xFFFF, 2 * (length + 2)));
    return true;
  }
};

// The tables and mapping a session's code page asks for; a page not named
// keeps what an earlier call set.
void selectTables(ChnState& st, const YvdCodePage& cp) {
  const uint32_t ccsid = cp.ccsid;
  st.ccsid = ccsid;
  if (cp.ucs2) {
    st.mapping = true;
    if (cp.languageGroup == 8) st.tables = &simplifiedTables();
    if (cp.languageGroup == 9) st.tables = &traditionalTables();
    return;
  }
  switch (ccsid) {
    case 950: st.tables = &traditionalTables(), st.mapping = false; break;
    case 937: case 948: case 1370: case 1371: st.tables = &traditionalTables(), st.mapping = true; break;
    case 1381: st.tables = &simplifiedTables(), st.mapping = false; break;
    case 935: case 1386: case 1388: st.tables = &simplifiedTables(), st.mapping = true; break;
    default: break;
  }
}

// The work of one call: the span and the run being gathered.
class Tokenizer {
 public:
  Tokenizer(YvdSession& s, ChnState& st, NlpToken** first, NlpToken** last, const TokRequest& rq)
      : s_(s), st_(st), first_(first), last_(last), rq_(rq) {}

  // Appends each double-byte word token to the run and cuts the run at the first token that can't
  // belong to it. Tokens of type kTypeSkipA or kTypeShift neither extend nor end a run; those
  // lying between two of its tokens are swallowed when it is joined.
  int run() {
    NlpToken* t = *first_;
    bool afterBlanks = false;
    for (uint32_t guard = 0; t && guard < kArenaCap; ++guard) {
      // Both the end test and the successor are taken before cut() can join and split tokens and
      // move *last_.
      const bool isLast = t == *last_;
      NlpToken* next = nullptr;
      if (!isLast && YvdTokNext(s_, t, &next) != 73) next = nullptr;
      int rc = 73;
      if (t->type == kTypeWord && (t->flags & kFlagDbcs) && t->content == 0) {
        // Trailing blanks separate words, so the token after them starts a new run.
        if (afterBlanks) rc = cut();
        if (rc == 73) rc = append(t);
        afterBlanks = t->trail != 0;
      } else if (t->type != kTypeSkipA && t->type != kTypeShift) {
        rc = cut();
        afterBlanks = false;
      }
      if (rc != 73) return rc;
      if (isLast || !next) break;
      t = next;
    }
    // A run that reaches the end of the span has met no token to end it.
    const int rc = cut();
    if (rc != 73) return rc;
    joinSurrogates();
    return 73;
  }

 private:
  int append(NlpToken* t) {
    // An empty token adds no text but still belongs to the run and is joined with it.
    const uint16_t n = YvdTokLength(s_, t, 254);
    if (!st_.reserve(st_.used + n)) return 60;
    if (n) YvdTokCopyString(s_, t, st_.text.data() + st_.used, n, 254);
    st_.used += n;
    if (!st_.runFirst) st_.runFirst = t;
    st_.runLast = t;
    return 73;
  }

  // Joins the run's tokens (and what lies between them) into one.
  int joinRun(NlpToken*& joined) {
    joined = st_.runFirst;
    // Noted before the joins, because each join gives back a token that takes the place of the
    // caller's pointer.
    const bool hadFirst = joined == *first_, hadLast = st_.runLast == *last_;
    for (uint32_t guard = 0; joined != st_.runLast && guard < kArenaCap; ++guard) {
      NlpToken* next = nullptr;
      if (YvdTokNext(s_, joined, &next) != 73 || !next) return 86;
      // Must be asked before the join: afterwards the run's last token is the joined one, and the
      // loop ends only when runLast is set to it.
      const bool nextIsLast = next == st_.runLast;
      NlpToken* out = nullptr;
      const int rc = YvdTokJoin(s_, joined, next, &out);
      if (rc != 73) return rc;
      joined = out;
      if (nextIsLast) st_.runLast = joined;
    }
    if (hadFirst) *first_ = joined;
    if (hadLast) *last_ = joined;
    return 73;
  }

  // Splits the joined token at the given starts (after the first).
  int splitAt(NlpToken* joined, const std::vector<uint32_t>& starts, std::vector<NlpToken*>* pieces) {
    const bool hadLast = joined == *last_;
    NlpToken* cur = joined;
    uint32_t at = 0;
    if (pieces) pieces->push_back(cur);
    for (uint32_t start : starts) {
      // Starts that don't move forward or lie at or past the end of the text would give an empty
      // piece.
      if (start <= at || start >= st_.used) continue;
      NlpToken* n = nullptr;
      // Starts count from the run's beginning, but a split counts from the current piece: starts 4
      // and 10 split at 4 and then at 6.
      const int rc = YvdTokSplit(s_, cur, uint16_t(start - at), 254, &n);
      if (rc != 73) return rc;
      cur = n;
      at = start;
      if (pieces) pieces->push_back(cur);
    }
    if (hadLast) *last_ = cur;
    return 73;
  }

  // Does nothing without a run, so run() may call it at any boundary. The run is forgotten even
  // when cutting fails.
  int cut() {
    if (!st_.runFirst) return 73;
    int rc = cutRun();
    st_.used = 0;
    st_.runFirst = st_.runLast = nullptr;
    st_.candidates.clear();
    return rc;
  }

  int cutRun() {
    if (st_.used == 0) return 73;
    // Only the gathered copy is mapped. Status 96 is accepted like 73; any other ends the call.
    if (st_.mapping && s_.codePage && s_.codePage->dbcsToInternal) {
      uint16_t status = 73;
      YvdCpMapDbcs(st_.text.data(), s_.codePage->dbcsToInternal, st_.used, &status);
      if (status != 73 && status != 96) return status;
    }
    // The segmenter finds the end of the text by this zero byte.
    st_.text[st_.used] = 0;
    return (s_.chineseLoaded & 3) ? byModule() : byCandidates();
  }

  // A Chinese dictionary is loaded: its segmentation cuts the run.
  int byModule() {
    cdb::CdbSegmentResult r;
    const int status = cdb::YvdCdbSegment(st_.text.data(), cdb::kSegPartOfSpeech, &r);
    const int rc = cdb::YvdCdbMapStatus(status);
    if (rc != 73) return rc;
    std::vector<uint32_t> starts;
    bool absorbing = false;
    auto privateStart = [&](uint32_t at) {
      if (at + 1 >= st_.used) return false;
      const uint8_t a = st_.text[at], b = st_.text[at + 1];
      // True for a segment whose first character is 0xC8FE or 0xFEFE. Of several such segments in
      // a row only the first gives a start, and the next ordinary segment gives one again.
      return (a == 0xC8 || a == 0xFE) && b == 0xFE;
    };
    for (uint32_t i = 0; i < r.count; ++i) {
      const uint32_t at = r.starts[i];
      if (at >= st_.used) continue;
      // A run of segments that begin with these bytes stays one piece.
      const bool p = privateStart(at);
      if (absorbing && p) continue;
      absorbing = p;
      if (i > 0) starts.push_back(at);
    }
    NlpToken* joined = nullptr;
    // Joined only after the segmentation succeeded, so a failure there leaves the tokens as they
    // were.
    if (const int j = joinRun(joined); j != 73) return j;
    return splitAt(joined, starts, nullptr);
  }

  // No Chinese dictionary: candidates from the listed dictionaries.
  int byCandidates() {
    // The order matters: numerals are marked on the collected candidates, the choice reads both,
    // and inner words can be attached only once the pieces exist.
    if (const int rc = collect(); rc != 73) return rc;
    markNumerals();
    NlpToken* joined = nullptr;
    if (const int rc = joinRun(joined); rc != 73) return rc;
    std::vector<uint32_t> starts;
    choose(starts);
    std::vector<NlpToken*> pieces;
    if (const int rc = splitAt(joined, starts, &pieces); rc != 73) return rc;
    return recordOtherWords(starts, pieces);
  }

  // Inserts a candidate among those of its start, in order of length; a
  // length already there is not added again.
  Candidate* insert(uint16_t start, uint16_t length, uint8_t mark) {
    auto& c = st_.candidates;
    auto it = std::lower_bound(c.begin(), c.end(), Candidate{start, length, 0, 0}, [](const Candidate& a, const Candidate& b) {
      return a.start != b.start ? a.start < b.start : a.length < b.length;
    });
    // The existing candidate keeps its mark, so a caller that wants another must set it. The
    // pointer returned holds only until the next insertion.
    if (it != c.end() && it->start == start && it->length == length) return &*it;
    return &*c.insert(it, Candidate{start, length, mark, 0});
  }

  int collect() {
    try {
      for (uint32_t p = 0; p + 1 < st_.used; p += 2) {
        // Every character becomes a candidate, so the choice can always move on even where no
        // dictionary knows a word.
        insert(uint16_t(p), 2, kSingle);
        for (uint16_t i = 0; i < rq_.slotCount && rq_.slotList; ++i) {
          uint32_t count = 0;
          const FoundWord* hits = nullptr;
          const uint16_t n = uint16_t(std::min(kStemLimit, st_.used - p));
          const int rc = YvdTokLookupStem(s_, rq_.slotList[i], st_.text.data() + p, n, &count, &hits);
          // 87 means that this dictionary has no hit here, and the next slot is asked; other
          // failures end the collection.
          if (rc == 87) continue;
          if (rc != 73) return rc;
          for (uint32_t k = 0; k < count; ++k) {
            const uint32_t h = hits[k].length;
            if (h < 2 || h % 2 || p + h > st_.used) continue;
            Candidate* c = insert(uint16_t(p), uint16_t(h), kWord);
            // The single-character candidate is already there, so insert() left its mark at
            // kSingle.
            if (h == 2) c->mark = kWord;
          }
        }
      }
    } catch (const std::bad_alloc&) {
      return 60;
    }
    return 73;
  }

  int numeralClass(uint32_t at) const {
    if (!st_.tables || at + 1 >= st_.used) return 0;
    return st_.tables->numeralClass(st_.text[at], st_.text[at + 1]);
  }

  void markNumerals() {
    for (uint32_t p = 0; p + 1 < st_.used;) {
      const int c = numeralClass(p);
      if (c != 1 && c != 2) {
        p += 2;
        continue;
      }
      // An ordinal prefix can open a numeral but not continue one, so a second prefix starts a
      // numeral of its own.
      uint32_t e = p + 2;
      while (e + 1 < st_.used && numeralClass(e) == 1) e += 2;
      bool covered = false;
      for (Candidate& k : st_.candidates) {
        // The new mark also keeps parts of a numeral from being attached later as inner words.
        if (k.start >= p && k.start + k.length <= e) k.mark = kNumeral;
        if (k.start == p && k.start + k.length >= e) covered = true;
      }
      // Four numerals at offset 0 add a candidate of length 8, unless one of at least that length
      // starts there. It is inserted after the loop because inserting can move the array being
      // walked.
      if (!covered) insert(uint16_t(p), uint16_t(e - p), kNumeral);
      p = e;
    }
  }

  // Candidates starting at an offset: [begin, end) of the sorted array.
  std::pair<size_t, size_t> at(uint32_t offset) const {
    const auto& c = st_.candidates;
    auto lo = std::lower_bound(c.begin(), c.end(), offset, [](const Candidate& a, uint32_t o) { return a.start < o; });
    auto hi = std::upper_bound(c.begin(), c.end(), offset, [](uint32_t o, const Candidate& a) { return o < a.start; });
    return {size_t(lo - c.begin()), size_t(hi - c.begin())};
  }
  uint32_t longestAt(uint32_t offset) const {
    auto [b, e] = at(offset);
    // Candidates of one start are sorted by length, so the last is the longest.
    return b < e ? st_.candidates[e - 1].length : 0;
  }

  struct Combination {
    size_t a;  // candidate index of the first word
    uint32_t lengths[3];
    int count;
  };

  // Fixes one word at a time: the lookahead weighs combinations, but only the first word of the
  // winner is taken, and the next word is weighed afresh from its end. The starts come out
  // strictly rising and below the end of the text.
  void choose(std::vector<uint32_t>& starts) {
    const uint32_t R = st_.used;
    for (uint32_t o = 0; o < R;) {
      auto [b, e] = at(o);
      if (b == e) {  // cannot happen: every even offset has its single character
        o += 2;
        continue;
      }
      Candidate& longest = st_.candidates[e - 1];
      size_t chosen = e - 1;
      uint8_t mark = kOnly;
      // The longest candidate wins outright when it is the only one, has three characters or more,
      // reaches the end, or belongs to the last start in the array. A lookahead is thus left only
      // for one character against two.
      if (!(e == st_.candidates.size() || e - b == 1 || longest.length > 5 || o + longest.length >= R)) {
        std::vector<Combination> best = lookahead(b, e, o);
        mark = kLookahead;
        // For the same total the smallest sum of squares is the most even division: 4, 4, 4 gives
        // 48 and beats 2, 4, 6 with 56.
        if (best.size() > 1) best = keep(best, [](const Combination& c) {
          uint32_t sum = 0;
          for (int i = 0; i < c.count; ++i) sum += c.lengths[i] * c.lengths[i];
          return -int64_t(sum);
        }), mark = kEven;
        if (best.size() > 1) {
          std::vector<Combination> listed;
          for (const Combination& c : best) {
            const uint8_t* a = st_.text.data() + o;
            // Prefers a listed single-character word as the first word, or as the second after a
            // longer first. If no combination has one, all stay in the contest.
            const bool aSingle = c.lengths[0] == 2 && st_.tables && st_.tables->singleWord(a);
            const bool bSingle = c.lengths[0] > 2 && c.count > 1 && c.lengths[1] == 2 && st_.tables &&
                                 st_.tables->singleWord(a + c.lengths[0]);
            if (aSingle || bSingle) listed.push_back(c);
          }
          if (!listed.empty()) best = listed;
          mark = kSingleList;
        }
        if (best.size() > 1) {
          mark = keepHighestGrade(o, best) && best.size() == 1 ? kGrade : kFirstOfTie;
        }
        // Each step keeps the lookahead's order, longest first word first, so a remaining tie goes
        // to the longer word.
        if (!best.empty()) chosen = best.front().a;
      }
      st_.candidates[chosen].mark = mark;
      o += st_.candidates[chosen].length;
      if (o < R) starts.push_back(o);
    }
  }

  // Keeps the combinations whose first word has the highest grade in the
  // session's first slot; false when a look-up fails, which leaves the list
  // as it was.
  bool keepHighestGrade(uint32_t o, std::vector<Combination>& best) {
    std::vector<uint32_t> grades;
    for (const Combination& c : best) {
      const int64_t g = grade(st_.text.data() + o, c.lengths[0]);
      if (g < 0) return false;
      grades.push_back(uint32_t(g));
    }
    const uint32_t top = *std::max_element(grades.begin(), grades.end());
    std::vector<Combination> kept;
    for (size_t i = 0; i < best.size(); ++i)
      if (grades[i] == top) kept.push_back(best[i]);
    // Replaced only after all the look-ups succeeded, which is what keeps the list intact on
    // failure.
    best = std::move(kept);
    return true;
  }

  // A word's grade: the highest, over its readings' tags, of the tag's last
  // byte read so that the EBCDIC digits give 0-9 (other bytes wrap round
  // as unsigned 16-bit numbers); 0 for a word the slot does not know or
  // knows without readings; -1 when the look-up fails or the slot holds no
  // double-byte readings.
  int64_t grade(const uint8_t* word, uint32_t length) {
    constexpr int kGradeSlot = 1;
    if (!s_.engine || !s_.slots[kGradeSlot - 1].inUse) return -1;
    uint32_t wordNumber = 0;
    const int rc = YvdWrdLookupDbcs(s_, *s_.engine, kGradeSlot, word, int(length), wordNumber, st_.entry);
    if (rc == 87 || rc == 62) return 0;
    if (rc != 73) return -1;
    uint16_t top = 0;
    for (uint16_t r = 0; r < st_.entry.count; ++r) {
      const uint8_t* tag = st_.entry.records[r].tag;
      size_t n = 0;
      while (n < 7 && tag[n]) ++n;
      if (n == 0) continue;  // a user dictionary's number: no string
      // The digit byte 0xF5 gives 0x35, or 53, and so grade 5; the letter byte 0xC1 gives 1 - 48,
      // which wraps to 65489.
      top = std::max(top, uint16_t(((tag[n - 1] + 64) & 0xFF) - 48));
    }
    return top;
  }

  // Scores a combination by its bytes less two per word, which favours long words and few of them.
  // Expects that no first word reaches the end of the text, as choose() makes sure; such a word
  // would have no second to pair with and would not be offered.
  std::vector<Combination> lookahead(size_t b, size_t e, uint32_t o) const {
    const uint32_t R = st_.used;
    std::vector<Combination> best;
    int64_t bestScore = INT64_MIN;
    // Of equal scores with the same first word only the earliest is kept, so several results
    // always mean that the first words differ.
    auto offer = [&](const Combination& c, int64_t score) {
      if (score > bestScore) {
        best.assign(1, c);
        bestScore = score;
      } else if (score == bestScore && best.back().lengths[0] != c.lengths[0]) {
        best.push_back(c);
      }
    };
    for (size_t ai = e; ai-- > b;) {
      const uint32_t A = st_.candidates[ai].length;
      auto [bb, be] = at(o + A);
      for (size_t bi = be; bi-- > bb;) {
        const uint32_t B = st_.candidates[bi].length;
        if (o + A + B >= R) {
          // At the end of the text 4 + 4 scores 4, while 4 + 2 + 2 scores only 2.
          offer({ai, {A, B, 0}, 2}, int64_t(A) + B - 4);
          if (bi == be - 1) break;  // the longest reaches the end: taken as such
          continue;
        }
        const uint32_t C = longestAt(o + A + B);
        offer({ai, {A, B, C}, C ? 3 : 2}, int64_t(A) + B + C - 6);
      }
    }
    return best;
  }

  // Keeps the input's order, on which choose() relies for its last tie. A list that isn't empty
  // never comes out empty.
  template <typename Score>
  static std::vector<Combination> keep(const std::vector<Combination>& in, Score score) {
    int64_t top = INT64_MIN;
    for (const Combination& c : in) top = std::max<int64_t>(top, score(c));
    std::vector<Combination> out;
    for (const Combination& c : in)
      if (score(c) == top) out.push_back(c);
    return out;
  }

  // Dictionary words inside a resulting token, other than the token itself,
  // are attached to it.
  int recordOtherWords(const std::vector<uint32_t>& starts, const std::vector<NlpToken*>& pieces) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      // Piece i runs from start i - 1 to start i. This matches because choose() gives no start
      // that splitAt() would skip.
      const uint32_t from = i == 0 ? 0 : starts[i - 1], to = i < starts.size() ? starts[i] : st_.used;
      for (Candidate& c : st_.candidates) {
        if (c.mark != kWord || c.start < from || c.start >= to) continue;
        if (c.start == from && c.start + c.length == to) continue;
        // The length goes in the upper 16 bits and the offset within the token in the lower: four
        // bytes at offset 2 give 0x00040002.
        const int rc = YvdTokAddProperty(s_, pieces[i], kKeyInnerWord, uint32_t(c.length) << 16 | (c.start - from), 0);
        if (rc != 73) return rc;
        c.mark = kRecorded;
      }
    }
    return 73;
  }

  bool surrogateStart(NlpToken* t) {
    uint8_t b[4] = {};
    if (YvdTokLength(s_, t, 254) < 2) return false;
    YvdTokCopyString(s_, t, b, 2, 254);
    const uint16_t u = uint16_t(b[0] << 8 | b[1]);
    // Covers both halves of a surrogate pair, high and low alike.
    return u >= 0xD800 && u <= 0xDFFF;
  }

  // Runs after the last cut, which works on two-byte characters and may have parted a pair. A
  // failed join or step just ends the pass, and the call still succeeds.
  void joinSurrogates() {
    NlpToken* t = *first_;
    for (uint32_t guard = 0; t && t != *last_ && guard < kArenaCap; ++guard) {
      NlpToken* next = nullptr;
      if (YvdTokNext(s_, t, &next) != 73 || !next) return;
      if (surrogateStart(t) && surrogateStart(next)) {
        const bool nextIsLast = next == *last_, tIsFirst = t == *first_;
        NlpToken* out = nullptr;
        if (YvdTokJoin(s_, t, next, &out) != 73 || !out) return;
        if (tIsFirst) *first_ = out;
        if (nextIsLast) *last_ = out;
        // The joined token is tested again, so a further surrogate token after it is joined as
        // well.
        t = out;
        continue;
      }
      t = next;
    }
  }

  YvdSession& s_;
  ChnState& st_;
  NlpToken** first_;
  NlpToken** last_;
  const TokRequest& rq_;
};

}  // namespace
}  // namespace chn

// The buffers get the sizes that the capacity fields already state, which reserve() takes on
// trust. The caller owns the result; null means no memory.
SessionPart* newChineseState() {
  auto* st = new (std::nothrow) chn::ChnState;
  if (!st) return nullptr;
  try {
    st->text.resize(st->textCapacity);
    st->second.resize(st->textCapacity);
    st->candidates.reserve(st->candidateCapacity);
  } catch (const std::bad_alloc&) {
    delete st;
    return nullptr;
  }
  return st;
}

int tokChinese(YvdSession& s, NlpToken** first, NlpToken** last, const TokRequest& rq) {
  if (!first || !*first) return 17;
  if (!last || !*last) return 23;
  auto* st = dynamic_cast<chn::ChnState*>(s.chineseState.get());
  if (!st) {
    s.chineseState.reset(newChineseState());
    st = dynamic_cast<chn::ChnState*>(s.chineseState.get());
    if (!st) return 60;
  }
  if (s.codePage) chn::selectTables(*st, *s.codePage);
  // An exception in an earlier call skips the clean-up in cut(), so leftovers of its run are
  // cleared here.
  st->used = 0;
  st->runFirst = st->runLast = nullptr;
  st->candidates.clear();
  try {
    return chn::Tokenizer(s, *st, first, last, rq).run();
  } catch (const std::bad_alloc&) {
    return 60;
  }
}

}  // namespace yvd
