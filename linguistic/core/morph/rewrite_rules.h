// The rewrite rules of a main dictionary: context-sensitive replacements
// over a word in the internal alphabet, applied in up to four rule sets.
#pragma once

#include <cstdint>
#include <vector>

#include "dic_format.h"

namespace yvd {

// Longest word a pass reads or writes; longer output is cut there.
constexpr size_t kRewriteMaxLetters = 135;

// Rewrites a word with the section's rule sets. Empty when there is no
// usable section (none, or not tagged "V1.0").
std::vector<uint8_t> YvdWrdRewriteWord(ByteView section, const std::vector<uint8_t>& word);
// One pass of one rule set.
std::vector<uint8_t> YvdWrdApplyRuleSet(ByteView section, int set, const std::vector<uint8_t>& word);

}  // namespace yvd
