// Token lists: the text cut into token records in the session's arena, one
// token (257) or one sentence (258, 259) per step, continued over calls.
#include <cstring>

#include "codepage.h"
#include "tok_driver.h"
#include "tok_scan.h"

namespace yvd {
namespace {

// Cuts the text into a list of tokens in the current arena, step by step, and lets a later call go
// on where this one stopped. YvdTokTokenize resets the arena and repeats step, which reads one
// token or groups one sentence and moves StepState::current to the last token of the finished
// step. Tokens behind current are unfinished or read ahead: they are dropped, and the cursor
// returns to the position in TokState::save so that they are read again. TokState::continuation
// decides whether a later call with cont 1 is accepted.
constexpr const char* kTokenizeModule = "ukzmtm0a";

// Makes the scanned pieces of one word into one token (a composite when the
// word was cut at a change of width or entry).
struct TokenEmitter : Emitter {
  NlpToken* token = nullptr;
  const CursorPosition* from = nullptr;  // where the scanned run began
  // A run cut into words: the word so far is listed as a token of its own.
  int newWord(YvdSession& s, TokState& st) override {
    // No piece has been emitted since the last cut, so there is no word to close.
    if (!token) return 73;
    YvdTokAppend(s, token);
    if (from) tokNoteRead(st, YvdTokHandle(token, s), *from);
    token = nullptr;
    return 73;
  }
  int emit(YvdSession& s, TokState&, const Piece& p) override {
    NlpToken* t = nullptr;
    if (YvdTokNew(s, p.type, p.trail, static_cast<uint8_t>(p.flags), p.ref, p.length, p.content & 0x0F, &t) !=
        73)
      return 76;
    if (!token) {
      token = t;
      return 73;
    }
    // A failed join leaves both tokens as they were. Here t is deleted, while the token built so
    // far stays in `token` for scanToken to delete.
    NlpToken* joined = nullptr;
    int rc = YvdTokJoin(s, token, t, &joined);
    if (rc != 73) {
      YvdTokDelete(s, t);
      return rc;
    }
    token = joined;
    return 73;
  }
};

void deleteLoose(YvdSession& s, NlpToken* t) {
  if (t) YvdTokDelete(s, t);
}

int scanToken(YvdSession& s, TokState& st, NlpToken** out, const CursorPosition* from = nullptr) {
  TokenEmitter em;
  em.from = from;
  int rc;
  rc = YvdTokScanWord(s, st, em);
  // Running out of text after a piece, or meeting a change of width, ends the word normally. Other
  // codes return the loose token to its pool and give the caller null.
  if (rc == kScanNothing && em.token) rc = 73;
  if (rc == kWidthChange) rc = 73;
  if (rc != 73) {
    deleteLoose(s, em.token);
    em.token = nullptr;
  }
  *out = em.token;
  return rc;
}

// Deletes every token after t.
int dropTail(YvdSession& s, NlpToken* t) {
  NlpToken* sen = YvdTokSentinel(s);
  // A token record takes 20 bytes, so a list longer than this bound is a damaged one that misses
  // the sentinel. It ends as internal error 86 instead of looping.
  for (uint32_t n = 0; n < kArenaCap / 20 + 2; ++n) {
    NlpToken* next = tokenAt(s, t->next);
    if (!next) {
      recordInternalError(s, kTokenizeModule, 913);
      return 86;
    }
    if (next == sen) return 73;
    // Unlinking comes first because YvdTokDelete frees the record without mending the neighbours'
    // links.
    YvdTokUnlink(s, next);
    YvdTokDelete(s, next);
  }
  recordInternalError(s, kTokenizeModule, 913);
  return 86;
}

// Codes that step hands to the caller unchanged. A code that neither this list nor step itself
// knows is recorded and becomes 86.
bool passedUp(int rc) {
  switch (rc) {
    case 11: case 13: case 15: case 19: case 22: case 31: case 35: case 45: case 60: case 62: case 93:
    case 109: case 124: case 126:
      return true;
  }
  return false;
}

}  // namespace

void tokSavePosition(YvdSession& s, TokState& st) { s.cursor->getPosition(*st.stream, st.save); }

int YvdTokReadToken(YvdSession& s, TokState& st, NlpToken** out) {
  TextCursorBlock& ops = *s.cursor;
  Cursor& c = *st.stream;
  *out = nullptr;
  CursorPosition before;
  uint8_t kind;
  NlpToken* tok = nullptr;
  int rc;
  // Empty text entries give nothing: the next entry is read instead.
  do {
    ops.getPosition(c, before);
    if (ops.atEnd(c)) return 45;
    kind = ops.segmentType(c);
    rc = kScanNothing;
    if (kind == 1) {
      st.wordListMode = false;
      rc = scanToken(s, st, &tok, &before);
    }
  } while (kind == 1 && rc == kScanNothing);
  if (kind == 1) {
  } else if (kind >= 2 && kind <= 6) {
    const uint32_t index = tokEntryIndex(c);
    const NlpWordEntry& e = st.entries[index];
    const auto* text = reinterpret_cast<const uint8_t*>(e.word);
    rc = YvdTokNew(s, kind, 0, 0, tokRefAt(s, st, index, text, text ? e.length : 0), text ? e.length : 0, 0,
                   &tok);
    if (rc == 73) {
      uint32_t ch;
      int nrc = ops.next(c, ch);
      // Blanks right after a mark become its trail.
      if ((nrc == 73 || nrc == kWidthChange) && tokCharWidth(c) && tokCharClass(s, ops.value(c)) == 9) {
        NlpToken* blanks = nullptr;
        if (scanToken(s, st, &blanks) == 73 && blanks) {
          NlpToken* joined = nullptr;
          if (YvdTokJoin(s, tok, blanks, &joined) == 73)
            tok = joined;
          else
            YvdTokDelete(s, blanks);
        }
      }
    }
  } else {
    rc = 15;
  }
  if (rc == 73 && tok) {
    YvdTokAppend(s, tok);
    tokNoteRead(st, YvdTokHandle(tok, s), before);
    *out = tok;
    return 73;
  }
  // A failure puts the cursor back to where this token began, so that it can be read again.
  // Success without a token is reported as 45, like the end of the text.
  ops.setPosition(c, before);
  deleteLoose(s, tok);
  return rc == 73 ? 45 : rc;
}

namespace {

// current starts as the sentinel and moves only when a step completes, so whatever follows it in
// the list may be dropped.
struct StepState {
  NlpToken* current;
  uint32_t limit;  // steps left when limited
  bool limited;
  uint32_t count = 0;
  uint32_t readAhead = 0;
};

// The end of a complete step: where the first token read ahead began, or
// the stream's position when nothing was read ahead.
void saveStepEnd(YvdSession& s, TokState& st, NlpToken* last) {
  NlpToken* next = tokenAt(s, last->next);
  CursorPosition from;
  if (next && next != YvdTokSentinel(s) && tokReadFrom(st, YvdTokHandle(next, s), from))
    st.save = from;
  else
    tokSavePosition(s, st);
}

int step(YvdSession& s, TokState& st, const TokRequest& rq, StepState& ss) {
  int rc;
  NlpToken* lastProduced = nullptr;
  if (rq.code == 257) {
    rc = YvdTokReadToken(s, st, &lastProduced);
  } else {
    NlpToken *first = nullptr, *last = nullptr;
    rc = YvdTokGroupSentence(s, ss.current, rq, st, ss.readAhead, &first, &last);
    if (rc == 73 && rq.code == 259) {
      // The tokenizer is a hook of the session: code 259 gives 22 without one. The hook may
      // replace first and last, and its answer 64 counts as success.
      if (!s.tokenizer)
        rc = 22;
      else
        rc = s.tokenizer(s, &first, &last, rq);
      if (rc == 64) rc = 73;
    }
    lastProduced = last;
  }
  if (rc == 73 || rc == 74) {
    if (lastProduced) ss.current = lastProduced;
    saveStepEnd(s, st, ss.current);
    // With limit 3 and steps that return 73, the first two leave 2 and 1, and the third turns into
    // 71, which ends the loop and allows a continuation.
    if (ss.limited && --ss.limit == 0 && rc == 73) rc = 71;
  }
  if (rc == 71) {
    ++ss.count;
    st.continuation = true;
  } else if (rc == 73 || rc == 74) {
    ++ss.count;
    st.continuation = false;
  } else if (rc == 76) {
    // The arena is full. The steps finished before this one remain valid, and the text of this one
    // is read again by the next call.
    st.resetPending = true;
    st.continuation = true;
  } else if (passedUp(rc)) {
    st.continuation = false;
  } else if (rc != 86) {
    recordInternalError(s, kTokenizeModule, 865);
    rc = 86;
  }
  return rc;
}

}  // namespace

TokResult YvdTokTokenize(YvdSession& s, const TokRequest& rq, uint16_t cont, uint32_t limit,
                         const NlpWordEntry* list, uint16_t count) {
  TokState& st = tokState(s);
  TokResult r;
  st.shiftPage = s.codePage->flags & kCpShifted;
  int rc = 73;
  if (cont != 1) {
    if (!list || count == 0) {
      r.rc = 13;
      return r;
    }
    st.continuation = false;
    st.resetPending = false;
    tokClearInputs(s);
    tokClearAddresses(s);
    if (!tokOpenStream(s, st, list, count)) {
      r.rc = 60;
      return r;
    }
    tokSavePosition(s, st);
    // The reset empties the token list, so the caller must be done with the tokens of the previous
    // call before asking again.
    rc = YvdTokResetArena(s);
    if (rc == 93) st.continuation = true;
  } else {
    // A continuation needs a stream left open by an earlier call that ended with more to do;
    // otherwise the answer is 27.
    if (!st.continuation || !st.stream) {
      r.rc = 27;
      return r;
    }
    st.continuation = false;
    st.resetPending = false;
    tokClearAddresses(s);
    rc = YvdTokResetArena(s);
    if (rc == 93) st.continuation = true;
  }
  if (rc == 73) {
    StepState ss{YvdTokSentinel(s), limit, limit != 0};
    NlpToken* start = ss.current;
    do {
      rc = step(s, st, rq, ss);
    } while (rc == 73 || rc == 74);
    // Tokens of an unfinished step, or read ahead, are read again next time.
    NlpToken* after = tokenAt(s, ss.current->next);
    if (after && after != YvdTokSentinel(s)) s.cursor->setPosition(*st.stream, st.save);
    int drop = dropTail(s, ss.current);
    if (drop != 73) rc = drop;
    r.count = ss.count;
    if (ss.count > 0) {
      // start is the sentinel, so its next is the first token of this call. A counted step with an
      // empty list is an internal error.
      NlpToken* first = tokenAt(s, start->next);
      if (!first || first == YvdTokSentinel(s)) {
        recordInternalError(s, kTokenizeModule, 618);
        rc = 86;
      } else {
        r.first = first;
      }
    } else if (rc == 76) {
      // Not even one step fitted into an empty arena, so repeating the call with the same arena
      // cannot help: 93 says so where 76 would mean "take these and continue".
      rc = 93;
      st.continuation = true;
    }
  }
  if (rc == 71 || rc == 76 || rc == 93) {
    r.more = true;
    st.continuation = true;
    const Cursor& c = *st.stream;
    // Where reading would go on; the entry is null once the cursor has passed the last one.
    r.resumeEntry = c.segment < c.segmentsEnd ? c.segment : nullptr;
    r.resumeText = c.at;
  } else {
    st.continuation = false;
  }
  r.rc = static_cast<uint16_t>(rc);
  return r;
}

}  // namespace yvd
