// The depth-first walk over the lexicon tree and the rule automata.
#pragma once

#include "tre_module.h"

namespace yvd::tre {

const TreDictionary* dictOf(const ModuleObject* m);

// Prepares a word: mode 1 through the input table into module letters,
// then into surface symbols. 0 ready; 1 a letter outside the alphabet
// (mode 1 input table); 2 unknown otherwise (no surface symbol, too long).
int prepareWord(const TreDictionary& d, TreWorkArea& w, const uint8_t* word, int mode);
// Walks the prepared input, recording analyses until `wanted` are found:
// the number recorded.
int walk(const TreDictionary& d, TreWorkArea& w, int wanted);
// One rule step: false when an automaton rejects.
bool ruleStep(const TreDictionary& d, const uint8_t* from, uint8_t* to, uint16_t pairCode);
bool statesFinal(const TreDictionary& d, const uint8_t* states);
// A class number of a path entry (type 2 or 4).
inline int classOf(const PathEntry& e) { return e.type == kEntUpperClass ? 256 + e.lexical : e.lexical; }

}  // namespace yvd::tre
