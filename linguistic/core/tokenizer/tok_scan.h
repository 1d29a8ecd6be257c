// The word scanner: cuts the input stream into words by the classes of the
// session's delimiter table and hands every piece to an emitter.
#pragma once
#include <cstdint>

#include "tok_state.h"

namespace yvd {

// One scanned piece of a word (a word is cut into pieces where the
// character width or the input entry changes).
struct Piece {
  uint16_t type = 1;  // 1 word, 8 shift byte
  uint16_t trail = 0;
  const uint8_t* text = nullptr;
  uint32_t ref = 0;   // text reference of `text`
  uint16_t content = 0;
  uint16_t length = 0;
  uint32_t terminator = 0;  // the character that ended the word
  uint16_t flags = 0;       // 0, or 0x02 / 0x42 for double-byte pieces
};

struct Emitter {
  virtual int emit(YvdSession& s, TokState& st, const Piece& p) = 0;
  // A scanned run cut into several words: the next piece begins a word of
  // its own (a new entry, or a new token after the current one is listed).
  virtual int newWord(YvdSession& s, TokState& st);
  virtual ~Emitter() = default;
};

inline constexpr int kScanNothing = 0;  // the scan stepped over an empty entry
inline constexpr uint32_t kClassUnknown = 256;

// Class of an external character (a byte, or a double-byte value).
uint32_t tokCharClass(const YvdSession& s, uint32_t ch);
// Internal value of an external character.
uint16_t tokCharValue(const YvdSession& s, uint32_t ch, bool doubleByte);
// A half-width voiced or semi-voiced sound mark right after a half-width
// katakana letter: it belongs to that letter, also at the end of a word.
bool tokMarkAfterKana(const YvdSession& s, uint32_t previous, uint32_t current);

// Hands a scanned piece on: Chinese word lists and Thai runs are first cut
// into words by the session's dictionary.
int tokEmitPiece(YvdSession& s, TokState& st, Emitter& em, const Piece& p);

// Reads one word: the emitter's result, 31 (no text), or kScanNothing.
int YvdTokScanWord(YvdSession& s, TokState& st, Emitter& emitter);

}  // namespace yvd
