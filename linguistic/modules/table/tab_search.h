// The searches over a table dictionary's arcs.
#pragma once

#include "tab_module.h"

namespace yvd::tab {

// Puts the word's codes into the area's input (ended by 0): false when the
// word is longer than the input holds.
bool encodeWord(const TabDictionary& d, TabWorkArea& w, const uint8_t* word);
// Cuts the input at a position.
inline void cutInput(TabWorkArea& w, uint32_t at) { w.input[at] = 0; }
// Searches for up to `largest` paths over the whole input; the number found.
uint32_t search(const TabDictionary& d, TabWorkArea& w, int largest);
// Whether the newest tag on the stack (count n) may follow the ones before.
bool tagsAllowed(const TabDictionary& d, const uint16_t* stack, int n);

}  // namespace yvd::tab
