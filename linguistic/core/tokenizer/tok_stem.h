// Candidate lookup for the Japanese and Chinese segmenters: is a stretch of
// double-byte text a word of one dictionary, and what does it hold for it.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "session.h"
#include "word_engine.h"

namespace yvd {

// The code page whose codes the CJK dictionaries of a page's script keep
// (the page itself when it is no CJK page).
uint32_t tokStemBasePage(uint32_t ccsid, bool ucs2, uint32_t languageGroup);

// YvdTokLookupStem: 73 and the hits in the 1-based slot (the dictionary's
// words that begin the text; lengths in characters for main dictionaries), the
// engine's other codes, 109 when the base page is missing, 86 on an
// internal error. The session's page, table and engine flags are as before
// on every path.
int YvdTokLookupStem(YvdSession& s, uint8_t slot, const uint8_t* text, uint16_t length, uint32_t* hitCount,
                     const FoundWord** hits);

// The characters' codes a stem run (below) reads: a caller that makes many
// runs keeps them here, so that each run reuses the last one's storage.
struct TokStemCodes {
  std::vector<uint16_t> codes, coded;
};

// The stem look-ups at the places of one text (two bytes a character), one
// after the other: each answers as YvdTokLookupStem for the text from its
// place. The base page and the byte table the look-ups read through are set
// up by the first look-up and stay until putBack() or the end of the run,
// and the text's characters are read through the page once for all places.
// The engine flags are put back after each look-up. The text must stay
// unchanged while the run lasts.
class TokStemRun {
 public:
  // `keep`, when given, must outlive the run and serve one run at a time.
  TokStemRun(YvdSession& s, const uint8_t* text, uint16_t chars, TokStemCodes* keep = nullptr);
  ~TokStemRun() { putBack(); }
  TokStemRun(const TokStemRun&) = delete;
  TokStemRun& operator=(const TokStemRun&) = delete;

  // The words of `slot` that begin the text at character `place`, among its
  // `length` bytes from there (within the text).
  int lookup(uint8_t slot, uint16_t place, uint16_t length, uint32_t* hitCount, const FoundWord** hits);
  // The dictionary code of the character at `place` when the page reads it
  // as one double-byte character that has one; 0 when it does not, and
  // false when the run cannot tell (the page is not set up, or is one whose
  // characters it does not read ahead).
  bool codeAt(uint16_t place, uint16_t& code);
  // The codes of `count` characters from `place`, when the run has read
  // each as one double-byte character with a code; null when not.
  const uint16_t* codesAt(uint16_t place, uint16_t count);
  // Puts the session's table and page back, for other work on the session
  // between look-ups; the next look-up sets them up again.
  void putBack();

 private:
  int setUp();
  void read();

  YvdSession& s_;
  const uint8_t* text_;
  uint16_t chars_;
  // What putBack() restores: the page active before the run, and the byte
  // table of the page the look-ups use.
  uint32_t ccsid_ = 0;
  YvdCodePage* table_ = nullptr;
  std::array<uint8_t, 256> saved_{};
  enum class Reading { NotYet, Done, Cannot };
  Reading reading_ = Reading::NotYet;
  // codes: per character once Done; 0: not one double-byte character with a code.
  // coded: per character once Done: how many from it on have codes.
  TokStemCodes own_;
  std::vector<uint16_t>& codes_;
  std::vector<uint16_t>& coded_;
  uint8_t slot_ = 0;             // the engine's slot list while a look-up runs
  YvdWordRef word_{};
  uint8_t output_[256];
};

}  // namespace yvd
