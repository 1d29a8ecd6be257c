// YvdJpnTokenize: the tokenizer for language id 10564. After the default
// splitter has grouped a sentence, the span's text is segmented by the
// Japanese module of the request's Japanese dictionary, and the tokens are
// split and joined to the words, which give them their class, string and
// flag.
#include <algorithm>
#include <cstring>
#include <new>
#include <memory>
#include <vector>

#include "dbcs_tables.h"
#include "codepage.h"
#include "dic_slot.h"
#include "japanese/jpn_lexicon.h"
#include "japanese/jpn_module.h"
#include "session.h"
#include "tok_driver.h"
#include "tok_ucs2.h"
#include "token_arena.h"
#include "tokenizer_choice.h"

namespace yvd {
namespace jpn {
namespace {

constexpr uint16_t kKeyClass = 12356, kKeyString = 12357, kKeyFlag = 12358, kKeyNotWord = 12322;
constexpr uint16_t kFlagNotWord = 0x08;
constexpr uint32_t kModuleLine = 412;
constexpr const char* kModuleName = "yvdjpnt0";

bool japanesePage(const YvdCodePage& cp) {
  if (cp.ucs2) return cp.languageGroup == 10;
  switch (cp.ccsid) {
    case 930: case 932: case 939: case 942: case 943: case 1390: case 1399: return true;
    default: return false;
  }
}

NlpToken* following(YvdSession& s, NlpToken* t) {
  NlpToken* n = tokenAt(s, t->next);
  return n && n != YvdTokSentinel(s) ? n : nullptr;
}

// A token's length as UCS-2. A token without properties (so without
// components) is measured on its own text: most of a run's tokens, asked
// again after each split.
uint32_t ucs2Length(YvdSession& s, NlpToken* t) {
  if (!(t->flags & kFlagComposite) && t->props == 0) return tokPlainUcs2Length(s, t);
  return YvdTokUcs2Length(s, t, 0);
}

uint32_t charsOf(YvdSession& s, NlpToken* t) { return ucs2Length(s, t) / 2; }

// The span as two-byte characters of the dictionaries' page: double-byte
// text through the page's table (none: its codes are those), single-byte
// text (read as UCS-2, half-width kana widened) through the Japanese UCS-2
// table.
bool spanText(YvdSession& s, NlpToken* first, NlpToken* last, std::vector<uint16_t>& text,
              std::vector<uint8_t>& buffer) {
  const YvdCodePage& cp = *s.codePage;
  const TwoLevelTable* wide = ucs2ToDict(10);
  size_t steps = 0;
  for (NlpToken* t = first; t; t = t == last ? nullptr : following(s, t)) {
    if (++steps > kArenaCap) return false;  // a damaged list
    const TwoLevelTable* map = (cp.ucs2 || (t->flags & kFlagDbcs)) ? cp.dbcsToInternal : wide;
    if (!(t->flags & kFlagComposite) && t->props == 0) {
      // Most tokens: their own text, without measuring it first.
      const size_t at = text.size();
      text.resize(at + t->length);
      uint16_t* units = text.data() + at;
      const uint32_t count = tokPlainUcs2(s, t, units);
      for (uint32_t i = 0; i < count; ++i) {
        const uint16_t d = map ? map->at(units[i]) : 0;
        if (d) units[i] = d;
      }
      text.resize(at + count);
      continue;
    }
    const uint32_t n = ucs2Length(s, t);
    if (buffer.size() < n + 2) buffer.resize(n + 2);
    const uint32_t written = tokToUcs2(s, t, 0, buffer.data(), n + 2, n);
    for (uint32_t i = 0; i + 1 < written; i += 2) {
      const uint16_t u = uint16_t(buffer[i] << 8 | buffer[i + 1]);
      const uint16_t d = map ? map->at(u) : 0;
      text.push_back(d ? d : u);
    }
  }
  // Full-width lower-case Latin letters read as capitals.
  for (uint16_t& c : text)
    if (c >= 0x8281 && c <= 0x829A) c = uint16_t(c - 33);
  return true;
}

int addProperties(YvdSession& s, NlpToken* t, const JpnWord& w) {
  // Kept by the session until its next request: no allocation per word.
  char* copy = tokKeepString(s, w.string.c_str(), w.string.size() + 1);
  if (!copy) return 60;
  const uint32_t index = tokStoreAddress(s, copy, false);
  // Appended after the list's end, found once rather than at each property.
  NlpProperty* lastProperty = YvdTokLastProperty(s, t);
  int rc = YvdTokAppendProperty(s, t, lastProperty, kKeyClass, w.cls);
  if (rc == 73) rc = YvdTokAppendProperty(s, t, lastProperty, kKeyString, index);
  if (rc == 73) rc = YvdTokAppendProperty(s, t, lastProperty, kKeyFlag, w.flag);
  if (rc == 73 && (t->type == kTypeShift || w.cls == 100)) {
    rc = YvdTokAppendProperty(s, t, lastProperty, kKeyNotWord, 0);
    t->flags |= kFlagNotWord;
  }
  return rc;
}

// Where the first `chars` characters of a composite token end, in the
// composite's bytes: its components in order, each with the blanks after
// it (read as characters of the span, as its UCS-2 text holds them).
uint32_t compositeOffset(YvdSession& s, NlpToken* t, uint32_t chars) {
  uint32_t n = 0, at = 0;
  YvdTokCountComponents(s, t, &n);
  for (uint32_t i = 1; i <= n && chars > 0; ++i) {
    NlpToken* c = YvdTokNthComponent(s, t, i);
    if (!c) continue;
    const uint32_t have = charsOf(s, c);
    if (chars < have) return at + tokUcs2Offset(s, c, chars);
    at += c->length;
    chars -= have;
    const uint32_t blanks = std::min<uint32_t>(chars, (c->flags & kFlagDbcs) ? c->trail / 2u : c->trail);
    at += (c->flags & kFlagDbcs) ? 2 * blanks : blanks;
    chars -= blanks;
  }
  return at;
}

// The plain token whose content class a split left unset, if any: it is
// set before the token is used for anything but another split.
struct StaleClass {
  YvdSession& s;
  NlpToken* token = nullptr;
  void settle() {
    if (token) token->content = YvdTokContentClass(s, token);
    token = nullptr;
  }
  ~StaleClass() { settle(); }
};

// Splits a token after its first `chars` characters; a composite one (a
// run cut where the text changed width, such as before a blank) between
// or inside its components.
int splitAfter(YvdSession& s, NlpToken* t, uint32_t chars, NlpToken*& last, StaleClass& stale) {
  const bool composite = t->flags & kFlagComposite;
  const uint32_t at = composite ? compositeOffset(s, t, chars) : tokUcs2Offset(s, t, chars);
  if (at == 0 || at >= t->length) return 73;
  // Splitting the stale token sets its class: it keeps the first part.
  if (stale.token != t) stale.settle();
  stale.token = nullptr;
  NlpToken* second = nullptr;
  const int rc = composite ? YvdTokSplit(s, t, uint16_t(at), 255, &second) : YvdTokSplitHead(s, t, uint16_t(at), &second);
  if (rc == 73 && !composite) stale.token = second;
  if (rc == 73 && t == last) last = second;
  return rc;
}

// YvdJpnApplyWords.
int applyWords(YvdSession& s, NlpToken* first, NlpToken*& last, const std::vector<JpnWord>& words) {
  // A run cut into words leaves its rest's class unset at each cut: only
  // the last rest's is read.
  StaleClass stale{s};
  NlpToken* t = first;
  for (const JpnWord& w : words) {
    uint32_t have = 0;
    while (t && (have = charsOf(s, t)) == 0) t = t == last ? nullptr : following(s, t);
    if (!t) break;
    const uint32_t want = uint32_t(w.text.size());
    if (stale.token && (stale.token != t || want >= have)) stale.settle();
    int rc = 73;
    if (want < have) rc = splitAfter(s, t, want, last, stale);
    while (rc == 73 && have < want && t != last) {
      NlpToken* next = following(s, t);
      if (!next) break;
      const uint32_t more = charsOf(s, next);
      if (have + more > want) rc = splitAfter(s, next, want - have, last, stale);
      if (rc != 73) break;
      if (stale.token == t || stale.token == next) stale.settle();
      const bool wasLast = next == last;
      NlpToken* joined = nullptr;
      rc = YvdTokJoin(s, t, next, &joined);
      if (rc != 73) break;
      t = joined;
      if (wasLast) last = t;
      have = charsOf(s, t);
    }
    if (rc != 73) return rc;
    rc = addProperties(s, t, w);
    if (rc != 73) return rc;
    t = t == last ? nullptr : following(s, t);
  }
  return 73;
}

// Segments the tokens first..last and applies the words to them; `last`
// becomes the run's last token after splits and joins.
int segmentRun(YvdSession& s, YvdJpnArea& area, JpnDictLexicon& lexicon, NlpToken* first, NlpToken*& last) {
  // The area's work space: the segmenter runs under the library's lock.
  std::vector<uint16_t>& text = area.spanChars;
  std::vector<JpnWord>& words = area.spanWords;
  text.clear();
  try {
    if (!spanText(s, first, last, text, area.tokenUcs2)) return 73;
    const int rc = jpnSegmentText(area, text, &lexicon, words);
    lexicon.putBackPage();  // the words are applied to the tokens under the session's own page
    if (rc == kInternal) recordInternalError(s, kModuleName, kModuleLine);
    if (rc != kOk) return rc;
  } catch (const std::bad_alloc&) {
    return 60;
  }
  if (words.empty()) return 73;
  return applyWords(s, first, last, words);
}

}  // namespace

int YvdJpnTokenize(YvdSession& s, NlpToken** first, NlpToken** last, const TokRequest& rq) {
  if (!s.codePage || !japanesePage(*s.codePage)) return 109;
  if (rq.slotCount == 0 || !rq.slotList) return 62;
  YvdJpnArea* area = nullptr;
  for (uint16_t i = 0; i < rq.slotCount; ++i) {
    const uint8_t n = rq.slotList[i];
    if (n < 1 || n > kSlotCount || !s.slots[n - 1].inUse) return 11;
    const YvdDictSlot& slot = s.slots[n - 1];
    if (slot.kind == 0 && slot.languageId == kJapanese && slot.data && slot.data->module)
      if (auto* a = dynamic_cast<YvdJpnArea*>(slot.data->module.get())) area = a;
  }
  if (!area) return 62;
  if (!first || !*first) return 17;
  if (!last || !*last) return 23;
  // One lexicon serves every run of the request; the area keeps it, with
  // its buffers, for the next request.
  JpnDictLexicon* lexicon = nullptr;
  try {
    if (!area->lexicon) area->lexicon = std::make_unique<JpnDictLexicon>(s, rq.slotList, rq.slotCount, area);
    else static_cast<JpnDictLexicon&>(*area->lexicon).bind(s, rq.slotList, rq.slotCount);
    lexicon = static_cast<JpnDictLexicon*>(area->lexicon.get());
  } catch (const std::bad_alloc&) {
    return 60;
  }
  // The session's page is back and the request's values let go on every path.
  struct Finish {
    JpnDictLexicon& lexicon;
    ~Finish() { lexicon.finish(); }
  } finish{*lexicon};
  // A blank ends a word: the tokens up to each blank are segmented apart.
  NlpToken* from = *first;
  size_t steps = 0;
  while (from && ++steps <= kArenaCap) {  // a damaged list ends too
    NlpToken* to = from;
    while (to != *last && to->trail == 0 && ++steps <= kArenaCap) {
      NlpToken* n = following(s, to);
      if (!n) break;
      to = n;
    }
    const bool spanEnd = to == *last;
    NlpToken* after = spanEnd ? nullptr : following(s, to);
    const int rc = segmentRun(s, *area, *lexicon, from, to);
    if (rc != 73) return rc;
    if (spanEnd) *last = to;
    from = after;
  }
  return 73;
}

}  // namespace jpn

int tokJapanese(YvdSession& s, NlpToken** first, NlpToken** last, const TokRequest& rq) {
  return jpn::YvdJpnTokenize(s, first, last, rq);
}

}  // namespace yvd
