// Compounds: splitting a word into dictionary components of the
// selection's compound languages (verification, request code 8), and the
// word classes of request code 26.
#pragma once

#include "word_engine.h"

#include <vector>

namespace yvd {

struct SlotSelection;

// The linking class of a compound language: 1 German and Swiss German, 2
// Swedish and Norwegian, 3 Afrikaans, 9 the others.
int YvdWrdLinkingClass(int language);

// The compound check of verification: true (and the found bit set) when
// the prepared word of at least 5 letters splits into components, also in
// the forms the Dutch, Afrikaans and Swiss German rules write (unless the
// word was already changed by an earlier rule). Mixed case never splits.
bool YvdWrdCheckCompound(YvdEngineState& e, const SlotSelection& sel, bool wordChanged);

// The spelling aid's compound pass, in one language. SplitPrefixes: true
// when the whole prepared word splits; otherwise ends[p] (p = 0..length)
// holds the least number of components of a chain from the first letter
// that stops before letter p, 0 where none stops. SplitSuffix: the number
// of components the letters from `start` on split into as the end of a
// compound, 0 when they do not. SplitsIn: the word is a compound of the
// language as verification accepts it.
bool YvdWrdSplitPrefixes(YvdEngineState& e, int language, std::vector<int>& ends);
int YvdWrdSplitSuffix(YvdEngineState& e, int language, int start);
bool YvdWrdSplitsIn(YvdEngineState& e, int language);

// Request code 8: writes the decompositions of the first word of the list
// (filtered: a decomposition that only splits the components of one
// already written is left out).
void YvdWrdDecomposeWord(YvdEngineState& e, const SlotSelection& sel, bool filtered);

// Request code 26: the class byte of every word of the list.
void YvdWrdClassifyList(YvdEngineState& e);

// The compound class of the word last found in the current slot (0-7), by
// the dictionary's class data or, without it, by the word's length.
int YvdWrdFoundClass(YvdEngineState& e, int slotIndex, uint32_t wordNumber, uint16_t form, int length);

// The character after the prepared word in the text, as an internal code
// (0 when there is none); a hyphen there lets a first component stand.
uint8_t YvdWrdFollowingCode(const YvdEngineState& e);
inline bool YvdWrdFollowedByHyphen(const YvdEngineState& e) { return YvdWrdFollowingCode(e) == 0x1C; }

}  // namespace yvd
