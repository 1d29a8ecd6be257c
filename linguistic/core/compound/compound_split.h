// The compound check that hyphenation asks for a word no dictionary holds:
// the first decomposition that verification would accept.
#pragma once

#include <cstdint>
#include <vector>

#include "word_engine.h"

namespace yvd {

struct SlotSelection;

struct CompoundPart {
  std::vector<uint8_t> letters;  // internal codes, as in the word
  int start = 0;                 // its first letter in the word
  bool shared = false;           // it begins with the last letter of the part before
  int slotIndex = 0;             // index into the slot list of the dictionary that holds it (-1 none)
};

// Decomposes the prepared word as verification does (compound.cpp); false
// when no decomposition is accepted.
bool YvdWrdFirstDecomposition(YvdEngineState& e, const SlotSelection& sel, std::vector<CompoundPart>& parts);

}  // namespace yvd
