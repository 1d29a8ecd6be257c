// The Portuguese clitic rule: a verb with hyphenated pronouns (amá-lo,
// fá-lo-ei) is looked up as the verb form it stands for (amar, farei).
#pragma once
#include <cstdint>
#include <vector>

namespace yvd {

// Builds the word to look up from a lower-case internal word; false when
// the rule builds nothing.
bool portugueseClitic(const uint8_t* lower, int length, bool brazilian, std::vector<uint8_t>& out);

}  // namespace yvd
