// What the core's word engine and morphology ask of an Arabic dictionary:
// the check, the spelling aid's candidates and the analyses as a form list.
#pragma once

#include <cstdint>

namespace yvd {
struct YvdEngineState;
struct LoadedDic;
}

namespace yvd::ara {

// Whether the dictionary's tables read the engine's prepared word.
bool araCheckWord(const YvdEngineState& e, const LoadedDic& dic);
// Adds the module's candidates for the prepared word to the candidate list
// of the slot being searched, each ranked 100 below the one before.
void araAddSuggestions(YvdEngineState& e, const LoadedDic& dic);
// Code 17: the word's readings as a form list in `buffer`; 73 (`used` the
// bytes written), 87 no reading, 76 the buffer is too small.
int araExpandForms(const YvdEngineState& e, const LoadedDic& dic, uint8_t* buffer, uint32_t size, uint32_t& used);

}  // namespace yvd::ara
