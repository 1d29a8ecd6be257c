// Sentence grouping (codes 258, 259): each step reads tokens until a
// sentence is complete, marks its start with a type-3 token and decides
// where it ends.
#include <cstring>
#include <vector>

#include "alphabet.h"
#include "codepage.h"
#include "tok_driver.h"
#include "tok_scan.h"
#include "tok_sentence.h"
#include "word_services.h"

namespace yvd {
namespace {

constexpr const char* kSentenceModule = "ukzmts0a";
constexpr int kSentenceEnd = 52;
// Results used inside the grouping only steer control: kMarkMet says a backward search ran into a
// type-3 token, and kFinal and kFinalCloser tell endCheck() whether a closing character directly
// follows the final mark. kCandidate also comes from the abbreviation look-up.
constexpr int kMarkMet = 0x8006;
constexpr int kCandidate = 0x8007;
constexpr int kFinal = 0x8008, kFinalCloser = 0x8009;
constexpr uint16_t kInvertedQuestion = 186, kInvertedExclamation = 185;
constexpr uint16_t kExclamation = 207, kRightGuillemet = 258;

bool cjkLanguage(uint16_t id) { return id == 10564 || id == 11438 || id == 4029 || id == 4030; }

// Does not return, so callers may use the pointer they have just tested without another check.
[[noreturn]] void broken(YvdSession& s, uint32_t line) {
  recordInternalError(s, kSentenceModule, line);
  throwInternal(kSentenceModule, line);
}

// Groups one sentence. group() finds or inserts the type-3 token, then walks forward with fetch()
// and asks endCheck() or markBoundary() about each token that could end the sentence. Both take
// the token by reference and may move it, and group() takes the moved token as the last one. In
// these tests 73 means the sentence goes on and kSentenceEnd that it stops; 45 means the input has
// ended.
struct Grouper {
  YvdSession& s;
  TokState& st;
  const TokRequest& rq;
  uint32_t& readAhead;
  NlpToken* last = nullptr;  // the sentence's last token so far
  // Shared by the main loop and the closer loop of endCheck(), one unit a step, so a text without
  // any end mark still gives a bounded sentence.
  uint32_t budget = 256;

  // The next token after t of the filter's type (0 any), type-8 tokens
  // skipped; at the end of the list one more is read from the input.
  int fetch(NlpToken* t, uint16_t filter, NlpToken** out, uint32_t* visited = nullptr, uint32_t* read = nullptr) {
    *out = nullptr;
    NlpToken* sen = YvdTokSentinel(s);
    NlpToken* cur = t;
    // The bound turns a chain of links that runs in a circle into an internal error instead of an
    // endless walk.
    for (uint32_t n = 0; n < kArenaCap / 20 + 2; ++n) {
      NlpToken* next = tokenAt(s, cur->next);
      if (!next) broken(s, 1076);
      if (next == sen) {
        // A result other than 73 goes to the caller as it is; most callers handle 45, the end of
        // the input, apart from failures.
        int rc = YvdTokReadToken(s, st, &next);
        if (rc != 73) return rc;
        if (read) ++*read;
      }
      // Counts every token stepped over, also shift tokens and those the filter rejects, while
      // `read` counts just the ones newly taken from the input.
      if (visited) ++*visited;
      if (next->type != kTypeShift && (filter == 0 || next->type == filter)) {
        *out = next;
        return 73;
      }
      cur = next;
    }
    broken(s, 1076);
  }

  // Stops at zero because a walk may also visit tokens that were never counted as read ahead: with
  // 1 read ahead and 2 visited the result is 0, not a wrapped huge number.
  void consumed(uint32_t visited) { readAhead = readAhead > visited ? readAhead - visited : 0; }

  // Searches backward without reading input. The type-3 test comes before the filter, so a search
  // never leaves the current sentence; 86 means the front of the list was reached. Unlike fetch(),
  // it does not skip shift tokens when the filter is 0.
  int findBack(NlpToken* t, uint16_t filter, NlpToken** out) {
    NlpToken* cur = t;
    for (uint32_t n = 0; n < kArenaCap / 20 + 2; ++n) {
      NlpToken* prev = tokenAt(s, cur->prev);
      if (!prev || prev->type == kTypeSentinel) break;
      if (prev->type == kTypeMark) {
        *out = prev;
        return kMarkMet;
      }
      if (filter == 0 || prev->type == filter) {
        *out = prev;
        return 73;
      }
      cur = prev;
    }
    *out = nullptr;
    return 86;
  }

  uint16_t code(const NlpToken* t) const { return tokFirstCode(s, t); }

  bool closer(NlpToken* t) {
    if (t->type != kTypeWord) return false;
    uint16_t c = code(t);
    if (c == kApostrophe || c == kRightParenthesis || c == kRightGuillemet || (c >= 517 && c <= 529)) return true;
    // The same character opens and closes a quotation, so it counts as closing only when no trail
    // separates it from the token before it.
    if (c == kQuotationMark) {
      NlpToken* prev = tokenAt(s, t->prev);
      return prev && prev->type != kTypeSentinel && prev->trail == 0;
    }
    return false;
  }

  bool finalCode(uint16_t c) const {
    return c == kFullStop || c == kExclamation || c == s.questionMark || (c >= 513 && c <= 516);
  }

  // Answers 73 when the token does not end the sentence, else kFinal or kFinalCloser. It may read
  // one token from the input to see what follows.
  int finalMark(NlpToken* t) {
    uint16_t c = code(t);
    if (!finalCode(c)) return 73;
    if ((c == kFullStop && t->length == 3) || (c == 513 && t->length == 6)) return 73;  // an ellipsis
    // A trail after the mark settles it without reading on; closers after the trail are still
    // collected by endCheck().
    if (t->trail != 0) return kFinal;
    NlpToken* next = nullptr;
    uint32_t read = 0;
    int rc = fetch(t, 0, &next, nullptr, &read);
    readAhead += read;
    if (rc != 73) return kFinal;
    if (next->type == kTypeWord && closer(next)) return kFinalCloser;
    // Text in these languages needs no space after a mark, so a directly following word does not
    // keep the sentence open. In a run of final marks each one defers to the next, and the last
    // decides.
    if (cjkLanguage(s.tokenizerLanguage)) return next->type == kTypeWord && finalCode(code(next)) ? 73 : kFinal;
    // Elsewhere a word directly after the mark, with no trail between them, keeps the sentence
    // open.
    return next->type == kTypeWord ? 73 : kFinal;
  }

  int abbreviation(NlpToken* p);
  int abbrevFollower(NlpToken* p);

  int endCheck(NlpToken*& t) {
    int rc = finalMark(t);
    if (rc != kFinal && rc != kFinalCloser) return 73;
    uint16_t c = code(t);
    // Only a full stop can belong to an abbreviation. One with a closer directly behind it skips
    // that test and is final.
    if ((c == kFullStop || c == 513) && rc != kFinalCloser) {
      rc = abbreviation(t);
      if (rc != kSentenceEnd) return rc;
    }
    // The closers after the mark belong to the sentence.
    for (;;) {
      if (budget == 0) return kSentenceEnd;
      --budget;
      NlpToken* next = nullptr;
      uint32_t visited = 0;
      rc = fetch(t, 0, &next, &visited);
      // Kept apart from an ordinary end, because group() then takes in the tokens that trail the
      // last one.
      if (rc == 45) return 45;
      if (rc != 73) return rc;
      if (!closer(next)) {
        readAhead += 1;
        return kSentenceEnd;
      }
      t = next;
      readAhead = 0;
    }
  }

  // Line breaks and marks inside a sentence.
  int markBoundary(NlpToken*& t, bool& incomplete) {
    if (t->type == kTypeLineBreak) {
      NlpToken* prev = tokenAt(s, t->prev);
      // One line break does not end a sentence; a second one directly after it does, and the loop
      // below takes in any further breaks.
      if (!prev || prev->type != kTypeLineBreak) return 73;
      for (;;) {
        NlpToken* next = nullptr;
        int rc = fetch(t, 0, &next);
        if (rc == 45) break;
        if (rc != 73) return rc;
        if (next->type != kTypeLineBreak) {
          readAhead = 1;
          break;
        }
        t = next;
      }
      incomplete = true;
      return kSentenceEnd;
    }
    if (t->type == kTypeMark || t->type == kTypeParagraph) {
      // The mark begins the next sentence.
      t = tokenAt(s, t->prev);
      // The caller's token moves back by one, so the sentence ends before the mark and the next
      // call finds the mark still in the list.
      if (!t) broken(s, 386);
      incomplete = true;
      return kSentenceEnd;
    }
    return 73;
  }

  int sentenceStart(NlpToken* before, NlpToken** first, NlpToken** mark);
  int group(NlpToken* before, NlpToken** first, NlpToken** lastOut);
};

// Accepts an optional paragraph token and then a type-3 token. An existing type-3 token is reused;
// otherwise a new one goes in after the paragraph, or after `before`.
int Grouper::sentenceStart(NlpToken* before, NlpToken** first, NlpToken** mark) {
  *first = *mark = nullptr;
  NlpToken* t = nullptr;
  uint32_t visited = 0;
  int rc = fetch(before, 0, &t, &visited);
  if (rc != 73 && rc != 45) return rc;
  NlpToken* para = nullptr;
  if (rc == 73 && t->type == kTypeParagraph) {
    para = t;
    rc = fetch(para, 0, &t, &visited);
    if (rc != 73 && rc != 45) return rc;
  }
  consumed(visited);
  // With nothing left there is no sentence to open, but a paragraph at the very end still gets its
  // type-3 token.
  if (rc == 45 && !para) return 45;
  if (rc == 73 && t->type == kTypeMark) {
    *mark = t;
    *first = para ? para : t;
    return 73;
  }
  NlpToken* m = nullptr;
  if (YvdTokNew(s, kTypeMark, 0, 0, 0, 0, 0, &m) != 73) return 76;
  YvdTokInsertAfter(s, para ? para : before, m);
  *mark = m;
  *first = para ? para : m;
  return 73;
}

int Grouper::group(NlpToken* before, NlpToken** firstOut, NlpToken** lastOut) {
  // Where the sentence begins in the caller's text.
  const NlpWordEntry* entry = nullptr;
  {
    // This must come before sentenceStart(), whose reading moves the stream. A token already in
    // the list gives the place noted when it was read; otherwise the stream's current entry is the
    // start.
    NlpToken* next = tokenAt(s, before->next);
    CursorPosition from;
    if (next && next != YvdTokSentinel(s) && tokReadFrom(st, YvdTokHandle(next, s), from))
      entry = from.segment < st.entryCount ? st.entries + from.segment : nullptr;
    else if (st.stream->segment < st.stream->segmentsEnd)
      entry = reinterpret_cast<const NlpWordEntry*>(st.stream->segment);
  }
  NlpToken *first = nullptr, *mark = nullptr;
  int rc = sentenceStart(before, &first, &mark);
  if (rc != 73) return rc;
  *firstOut = first;
  last = mark;
  bool incomplete = false;

  NlpToken* t = nullptr;
  uint32_t visited = 0;
  rc = fetch(mark, kTypeWord, &t, &visited);
  consumed(visited);
  if (rc == 45) {
    // No word before the end: the remaining tokens close the sentence.
    NlpToken* sen = YvdTokSentinel(s);
    for (NlpToken* n = tokenAt(s, last->next); n && n != sen; n = tokenAt(s, n->next)) last = n;
    incomplete = true;
  } else if (rc != 73) {
    return rc;
  } else {
    for (;;) {
      last = t;
      // The token just fetched is already the last one here, so it still belongs to the cut
      // sentence.
      if (budget == 0) {
        incomplete = true;
        break;
      }
      // Words with any other content value pass without an end test.
      if (t->type == kTypeWord && t->content == 8)
        rc = endCheck(t);
      else if (t->type != kTypeWord)
        rc = markBoundary(t, incomplete);
      else
        rc = 73;
      last = t;
      if (rc != 73) break;
      if (budget == 0) {
        incomplete = true;
        break;
      }
      --budget;
      NlpToken* next = nullptr;
      visited = 0;
      rc = fetch(t, 0, &next, &visited);
      consumed(visited);
      if (rc == 45) {
        incomplete = true;
        break;
      }
      if (rc != 73) return rc;
      t = next;
    }
    if (rc == 45) {
      // The input ended inside an end test: what trails the last token joins it.
      NlpToken* sen = YvdTokSentinel(s);
      for (NlpToken* n = tokenAt(s, last->next); n && n != sen; n = tokenAt(s, n->next)) {
        if (n->type != kTypeShift && n->type != 5 && n->type != 6) break;
        last = n;
      }
      readAhead = 0;
    } else if (rc != 73 && rc != kSentenceEnd) {
      // On this path the caller has the first token, but the last one stays null.
      return rc;
    }
  }
  *lastOut = last;
  if (entry) {
    uint32_t index = tokStoreAddress(s, const_cast<NlpWordEntry*>(entry), false);
    if ((rc = YvdTokAddProperty(s, mark, kKeySentenceStart, index, 2)) != 73) return rc;
  }
  // Set when a line break, a mark, the end of the input or the budget stopped the sentence. Input
  // that ends while closers are sought after a final mark does not set it.
  if (incomplete && (rc = YvdTokAddProperty(s, mark, kKeyNoFinalMark, 0, 2)) != 73) return rc;
  return 73;
}

// What the word before a full stop says about the sentence's end.
int Grouper::abbreviation(NlpToken* p) {
  NlpToken* w = nullptr;
  int rc = findBack(p, 0, &w);
  // group() has put a type-3 token before every sentence, so reaching the front of the list means
  // the list is broken.
  if (rc == 86) broken(s, 743);
  if (rc == kMarkMet) return kSentenceEnd;
  if (cjkLanguage(s.tokenizerLanguage)) return (w->content & 7) ? 73 : kSentenceEnd;
  const bool ucs2 = s.codePage->ucs2;
  // An abbreviation touches its full stop: a word with a trail before the stop, as in "etc .", is
  // not tested further.
  if (w->type != kTypeWord || w->trail != 0 || (w->content & 8) || ((w->flags & kFlagDbcs) && !ucs2))
    return kSentenceEnd;
  NlpToken* before = nullptr;
  if (findBack(w, kTypeWord, &before) == 73) {
    uint16_t c = code(before);
    if (c == kHyphen || c == kSoftHyphen) return kSentenceEnd;
  }
  // u is the byte width of one character, so the limits below count characters: L == u is a single
  // character, and L < 7 * u is at most six.
  const uint32_t L = YvdTokLength(s, w, 1), u = ucs2 ? 2 : 1;
  std::vector<uint8_t> word(L + 8);
  YvdTokCopyString(s, w, word.data(), static_cast<uint16_t>(word.size()), 1);
  rc = kCandidate;
  NlpToken* decided = nullptr;
  bool unknown = false;
  if (L > u && rq.abbrevCount > 0) {
    // The full stop's text completes the word for the abbreviation lists.
    std::vector<uint8_t> full(word.begin(), word.begin() + L);
    if (const uint8_t* dot = tokText(s, p->text, p->length)) full.insert(full.end(), dot, dot + p->length);
    int q = tokQueryAbbreviation(s, rq, full.data(), static_cast<uint32_t>(full.size()));
    // 73 means a listed abbreviation, after which the sentence goes on. kCandidate leaves the
    // choice to abbrevFollower(). For the word "etc" the text looked up is "etc.".
    if (q == 73 || q == kCandidate) {
      decided = p;
      rc = q;
    } else if (q != 87 && q != 37) {
      return q;
    }
  }
  if (!decided) {
    // A single character with its stop is taken as an initial: with u = 1, "J. Smith" has L = 1
    // and a trail of 1, below 2, so the sentence goes on.
    if (L == u && p->trail < 2 * u) {
      rc = 73;
      // A short word the dictionaries do not know may be an unlisted abbreviation, so what follows
      // decides; a word they know ends the sentence.
      decided = p;
    } else if (L < 7 * u && rq.slotCount > 0 && rq.abbrevCount > 0) {
      int v = tokVerifyWord(s, rq, word.data(), L);
      if (v == 87 || v == 37) {
        rc = kCandidate;
        decided = p;
        unknown = true;
      } else if (v == 73) {
        return kSentenceEnd;
      } else {
        return v;
      }
    } else {
      return kSentenceEnd;
    }
  }
  if (rc == kCandidate) rc = abbrevFollower(p);
  if (decided && rc == 73) {
    // Word and full stop are both marked, but only once the sentence is known to go on; the value
    // on the word tells an unlisted guess from the other cases.
    if ((rc = YvdTokAddProperty(s, w, kKeyAbbreviation, unknown ? 4352 : 0, 2)) != 73) return rc;
    if ((rc = YvdTokAddProperty(s, p, kKeyAbbreviation, 0, 2)) != 73) return rc;
    return 73;
  }
  return rc;
}

// Looks past the full stop for signs of a new sentence and answers 73 when there are none.
int Grouper::abbrevFollower(NlpToken* p) {
  NlpToken *next = nullptr, *word = nullptr, *after = nullptr;
  uint32_t read = 0;
  int rc = fetch(p, 0, &next, nullptr, &read);
  if (rc != 73 && rc != 45) return rc;
  if (rc == 73) {
    // Starts again from the full stop, but tokens the first call read are now in the list, so
    // `read` does not count them twice.
    rc = fetch(p, kTypeWord, &word, nullptr, &read);
    if (rc != 73 && rc != 45) return rc;
    if (next->type == kTypeLineBreak) {
      rc = fetch(next, 0, &after, nullptr, &read);
      if (rc != 73 && rc != 45) return rc;
    }
  }
  readAhead += read;
  if (!next) return kSentenceEnd;
  if (p->trail != 0 || next->type != kTypeWord) {
    if (word) {
      uint16_t c = code(word);
      // After a trail or a token that is no word, only a lower-case start keeps the sentence open:
      // "approx. five" goes on, "approx. Five" ends. The range test keeps double-byte values from
      // indexing past the table.
      if (!(c < 256 && s.classTable[c] == kClassLower)) return kSentenceEnd;
    }
  }
  if (next->type == kTypeMark || next->type == kTypeParagraph) return kSentenceEnd;
  // Two line breaks in a row end the sentence here just as they do in markBoundary().
  if (next->type == kTypeLineBreak && after && after->type == kTypeLineBreak) return kSentenceEnd;
  if (word) {
    uint16_t c = code(word);
    if (c == kInvertedQuestion || c == kInvertedExclamation || closer(word)) return kSentenceEnd;
  }
  return 73;
}

}  // namespace

uint16_t tokFirstCode(const YvdSession& s, const NlpToken* t) {
  if (!t->text || !t->length) return 0;
  const bool dbcs = t->flags & kFlagDbcs;
  const uint8_t* text = tokText(s, t->text, dbcs ? 2 : 1);
  if (!text || (dbcs && t->length < 2)) return 0;
  // A single byte goes through the page's value table; a double-byte character is put together
  // high byte first, so 0x01 0x5E becomes 0x015E.
  if (!dbcs) return s.codePage->values[text[0]];
  uint16_t ch = static_cast<uint16_t>(text[0] << 8 | text[1]);
  // These four letters get fixed values in this language group, ahead of the general conversion
  // below.
  if (s.codePage->ucs2 && s.codePage->languageGroup == 2) {
    if (ch == 0x015E) return 212;
    if (ch == 0x015F) return 84;
    if (ch == 0x0049) return 210;
    if (ch == 0x0069) return 82;
  }
  return cpToInternalChar(ch, static_cast<int>(s.codePage->group));
}

int YvdTokGroupSentence(YvdSession& s, NlpToken* before, const TokRequest& rq, TokState& st, uint32_t& readAhead,
                        NlpToken** first, NlpToken** last) {
  // A new Grouper for each call starts with a full budget, while readAhead is the caller's own
  // counter and carries over from one sentence to the next.
  Grouper g{s, st, rq, readAhead};
  *first = *last = nullptr;
  return g.group(before, first, last);
}

}  // namespace yvd
