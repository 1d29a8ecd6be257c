// Word lists: text cut into NlpWordEntry records in the request's data
// buffer (code 256), then verified (code 1) or checked (code 26).
#include <cstring>

#include "alphabet.h"
#include "codepage.h"
#include "tok_driver.h"
#include "tok_scan.h"
#include "token_arena.h"
#include "word_services.h"

namespace yvd {
namespace {

// Cuts text into an array of NlpWordEntry records at the start of the caller's buffer and, for
// function codes other than 256, runs a word service over them. scanWordList drives the cursor and
// the word scanner, which hands its pieces to WordEntryEmitter; the emitter writes entries and
// tracks hyphens in TokState, so that a word is marked when the next one belongs to it. When the
// buffer is full, the scan returns to the last point outside a hyphenated word, and a continued
// call goes on from there.
constexpr uint16_t kPortuguese = 16077;

// The hyphen state runs 1 (the last entry is followed by a hyphen or soft hyphen), then 2 or 3
// (that soft hyphen or hyphen came as a piece), then 4 or 5 (a segment of type 2 followed). The
// next word turns it into flags on the previous entry. For "well", "-", "known" without blanks,
// the state goes 1, 3, and "well" receives 0xA0.
struct WordEntryEmitter : Emitter {
  int emit(YvdSession& s, TokState& st, const Piece& p) override {
    if (st.count == st.capacity) {
      st.lastTrail = p.trail;
      return 76;
    }
    const YvdCodePage& cp = *s.codePage;
    const bool dbcsPage = cp.doubleByte();
    const uint32_t w = dbcsPage ? 2 : 1;
    const bool dbcsPiece = p.flags & 0x02;
    // Pieces with none of the content bits 1, 2 and 4 become no entry, unless the Chinese data is
    // loaded and the content is 0.
    if (!(p.content & 7) && !((s.chineseLoaded & 3) && p.content == 0)) {
      // Punctuation gives no entry but steers the hyphen state.
      if (p.type == 1 && p.length > 0) st.punctuationSeen = true;
      // 0xFFFF matches neither hyphen, so a piece longer than one character resets the state to 0.
      uint16_t v = 0xFFFF;
      if (p.length > 0 && p.length <= w && p.text)
        v = tokCharValue(s, dbcsPiece && p.length == 2 ? (uint32_t{p.text[0]} << 8 | p.text[1]) : p.text[0],
                         dbcsPiece && p.length == 2);
      if (v == kHyphen) {
        if ((st.hyphen == 1 || st.hyphen == 2) && st.lastTrail == 0)
          st.hyphen = 3;
        else if (st.hyphen == 4 && s.tokenizerLanguage == kPortuguese)
          st.hyphen = 6;
        else
          st.hyphen = 0;
      } else if (v == kSoftHyphen) {
        st.hyphen = st.hyphen == 1 && st.lastTrail == 0 ? 2 : 0;
      } else {
        st.hyphen = 0;
      }
      st.lastTrail = p.trail;
      return 73;
    }
    // tokenEntry is cleared before each word scan, so this marks an earlier entry of the same scan
    // as continued by the one now written.
    if (st.tokenEntry) st.tokenEntry->joining |= 0x80;
    if (st.last) {
      const bool joined = st.lastTrail == 0;
      uint8_t flags = 0;
      switch (st.hyphen) {
        case 2: flags = joined ? 0x80 : 0; break;
        case 3: flags = joined ? 0xA0 : 0; break;
        case 4: flags = 0xC0; break;
        case 5: flags = 0xE0; break;
        case 6: flags = joined ? 0xA0 : 0; break;
      }
      st.last->joining |= flags;
    }
    NlpWordEntry* e = st.out;
    e->word = reinterpret_cast<const char*>(p.text);
    e->length = p.length;
    e->result = 0;
    e->joining = st.punctuationSeen ? 0x10 : 0;
    e->following = (s.chineseLoaded & 3) && dbcsPiece ? 0 : static_cast<uint8_t>(p.terminator & 0xFF);
    e->resultByte = 0;
    const uint32_t t = p.terminator;
    uint16_t tv = t == 0 ? 0xFFFF : tokCharValue(s, t, t > 0xFF);
    // The character after the word is looked at before its own piece arrives; the hyphen piece
    // then finds state 1 and moves it on.
    st.hyphen = tv == kHyphen || tv == kSoftHyphen ? 1 : 0;
    st.last = st.tokenEntry = e;
    ++st.out;
    ++st.count;
    st.punctuationSeen = false;
    st.lastTrail = p.trail;
    return 73;
  }
};

struct CleanPoint {
  CursorPosition pos;
  uint32_t count = 0;
  int hyphen = 0;
  bool punctuation = false;
  NlpWordEntry* out = nullptr;
  NlpWordEntry* last = nullptr;
};

int scanWordList(YvdSession& s, TokState& st, bool cont, const NlpWordEntry* list, uint16_t count, uint32_t size,
                 uint8_t* buffer, bool keep, uint32_t* outCount) {
  TextCursorBlock& ops = *s.cursor;
  if (!cont) {
    tokClearInputs(s);
    if (!tokOpenStream(s, st, list, count)) return 60;
    if (!keep) {
      st.hyphen = 0;
      st.punctuationSeen = false;
    }
  }
  st.out = reinterpret_cast<NlpWordEntry*>(buffer);
  st.capacity = size / sizeof(NlpWordEntry);
  st.count = 0;
  st.last = nullptr;
  WordEntryEmitter em;
  CleanPoint clean;
  int rc;
  for (;;) {
    // A position is clean only while no hyphen is pending. After a full buffer everything from
    // there on is read again, entries included.
    if (st.hyphen == 0) {
      ops.getPosition(*st.stream, clean.pos);
      clean = {clean.pos, st.count, st.hyphen, st.punctuationSeen, st.out, st.last};
    }
    if (ops.atEnd(*st.stream)) {
      rc = 45;
      break;
    }
    switch (ops.segmentType(*st.stream)) {
      case 1:
        st.wordListMode = true;
        st.tokenEntry = nullptr;
        rc = YvdTokScanWord(s, st, em);
        if (rc == kScanNothing) rc = 73;
        break;
      case 2: {
        st.hyphen = st.hyphen == 2 ? 4 : st.hyphen == 3 ? 5 : 0;
        uint32_t ch;
        rc = ops.next(*st.stream, ch);
        break;
      }
      case 3: case 4: case 5: case 6: {
        uint32_t ch;
        rc = ops.next(*st.stream, ch);
        break;
      }
      default:
        rc = 15;
    }
    if (rc == 73 || rc == kWidthChange) continue;
    if (rc == 45 && ops.atEnd(*st.stream)) break;
    if (rc == 76) {
      // Back to the last clean point: a hyphenated word is never split over calls.
      ops.setPosition(*st.stream, clean.pos);
      st.count = clean.count;
      st.hyphen = clean.hyphen;
      st.punctuationSeen = clean.punctuation;
      st.out = clean.out;
      st.last = clean.last;
    }
    break;
  }
  *outCount = st.count;
  return rc;
}

}  // namespace

uint16_t YvdTokWordListRequest(NlpRequest& rq, YvdSession& s) {
  TokState& st = tokState(s);
  st.shiftPage = s.codePage->flags & kCpShifted;
  uint16_t rc = rq.dataBuffer ? 73 : 69;
  rq.bytesUsed = 0;
  rq.itemCount = 0;
  const bool cont = rq.continueFlag == 1;
  if (!cont) {
    st.savedMode = rq.listMode;
    st.saved211 = rq.verifyOption2;
    st.saved194 = rq.verifyOption1;
    st.savedCode = rq.functionCode;
  } else if (st.savedCode != 256) {
    if (rq.verifyOption2 != st.saved211) rc = 83;
    if (rq.verifyOption1 != st.saved194) rc = 2;
  }
  // Without an open stream there is nothing to continue, and 27 replaces an earlier option
  // mismatch (83 or 2).
  if (cont && !st.stream) rc = 27;
  const bool keep = cont ? true : rq.verifyOption3 != 0;
  if (rc != 73) return rc;

  // The word-list pass proper.
  if (!rq.wordList || rq.wordCount == 0) return 13;
  uint32_t count = 0;
  int scan = scanWordList(s, st, cont, rq.wordList, rq.wordCount, rq.dataLength,
                          static_cast<uint8_t*>(rq.dataBuffer), keep, &count);
  rq.itemCount = count;
  // An entry takes 16 bytes here, while the capacity comes from sizeof(NlpWordEntry); the two must
  // agree.
  rq.bytesUsed = 16 * count;
  rq.moreData = 0;
  if (scan == 45) {
    rc = 73;
  } else if (scan == 76) {
    rq.moreData = 1;
    // A full buffer with entries in it is a success with moreData set. With no entry at all the
    // buffer is too small for the next word, which gives 93.
    rc = count > 0 ? 73 : 93;
  } else {
    rc = static_cast<uint16_t>(scan);
  }
  if (rc != 73 || count == 0 || rq.functionCode == 256) return rc;

  // Codes 1 and 26 run their word service over the entries just written;
  // its output goes behind them, so the entries survive.
  NlpRequest inner = rq;
  inner.wordList = static_cast<NlpWordEntry*>(rq.dataBuffer);
  inner.wordCount = static_cast<uint16_t>(count);
  inner.listMode = 1;
  inner.continueFlag = 0;
  // With 1000 bytes and 10 entries, the service writes from byte 160 and has 840 bytes. Of its
  // results, the answer slot is copied back to rq.
  inner.dataBuffer = static_cast<uint8_t*>(rq.dataBuffer) + 16 * count;
  inner.dataLength = rq.dataLength - 16 * count;
  uint16_t wrc = rq.functionCode == 1 ? YvdWrdVerifyList(inner, s) : tokWordCheckList(inner, s);
  rq.answerSlot = inner.answerSlot;
  return wrc;
}

}  // namespace yvd
