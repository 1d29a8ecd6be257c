// Candidate lookup for the Japanese and Chinese segmenters: is a stretch of
// double-byte text a word of one dictionary, and what does it hold for it.
#pragma once
#include <cstdint>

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

}  // namespace yvd
