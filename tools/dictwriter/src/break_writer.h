// The break sections of a main dictionary: the break positions of every
// word (section B) and the kinds of its breaks (section J).
#pragma once

#include "dictwriter.h"

namespace dictwriter {

// Appends sections B and J (J only when some break has a kind) at the end
// of `file` and fills header fields 50-53 and 100-103. `order` is the word
// data's words by word number - 1. Nothing when no word has a break. A
// break that lies before the next vowel cannot be stored: it is left out
// and `notes` (when given) receives a line naming the word.
void appendBreaks(Bytes& file, const DictDescription& desc, const std::vector<Bytes>& order,
                  std::vector<std::string>* notes = nullptr);

}  // namespace dictwriter
