// The tokenizer's per-session state: the input stream over the caller's
// word entries, the continuation flags and the word-list emitter's cursor.
#pragma once
#include <cstdint>
#include <vector>

#include "cursor.h"
#include "nlp.h"
#include "session.h"

namespace yvd {

struct NlpToken;
struct CjkSegmenter;

inline constexpr int kWidthChange = 0x8001;

struct TokState : SessionPart {
  CursorPosition save;          // end of the last complete step
  bool resetPending = false;
  bool continuation = false;    // the previous call stopped with more to come
  bool shiftPage = false;       // shift-out/shift-in code page
  Cursor* stream = nullptr;
  const NlpWordEntry* entries = nullptr;
  uint32_t entryCount = 0;
  std::vector<uint32_t> entryRefs;  // text reference of each entry's first byte
  // Word-list output.
  NlpWordEntry* out = nullptr;
  NlpWordEntry* last = nullptr;
  NlpWordEntry* tokenEntry = nullptr;  // entry of the word being scanned
  uint32_t capacity = 0, count = 0;
  uint16_t lastTrail = 0;
  int hyphen = 0;
  bool punctuationSeen = false;
  bool wordListMode = false;
  bool generalScanOnly = false;  // tests: every step through the stream's calls, no fast path
  CjkSegmenter* cjk = nullptr;   // the Chinese module (null: the built-in stand-in)
  // Where each token read from the input began, by handle: a call that
  // stops after read-ahead goes back to the first token it drops.
  std::vector<CursorPosition> readFrom[2];
  // The request in progress (continuation checks).
  uint16_t savedCode = 0;
  uint8_t savedMode = 0, saved211 = 0, saved194 = 0;

  ~TokState() override { cursorFree(stream); }
};

TokState& tokState(YvdSession& s);

void tokNoteRead(TokState& st, uint16_t handle, const CursorPosition& from);
// Where a token began in the input; false for a token not read from it.
bool tokReadFrom(const TokState& st, uint16_t handle, CursorPosition& from);

// Opens the stream over a word list and registers the entries' texts.
bool tokOpenStream(YvdSession& s, TokState& st, const NlpWordEntry* list, uint32_t count);
// Text reference of bytes of the entry the stream is in (or was in).
uint32_t tokRefAt(YvdSession& s, TokState& st, uint32_t entry, const uint8_t* text, uint32_t length);
uint32_t tokEntryIndex(const Cursor& c);
// Byte width of the character under the cursor (0 when there is none).
int tokCharWidth(const Cursor& c);

}  // namespace yvd
