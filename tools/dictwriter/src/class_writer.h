// The class sections of a main dictionary: the compound class of every
// word (section A and its code blocks) and the word classes of request
// code 26 (section F and its code blocks).
#pragma once

#include "dictwriter.h"

namespace dictwriter {

// Appends section A when the sub-kind has bit 0x10 and section F when it
// has bit 0x02, each an index followed by its code blocks, and fills the
// header fields 74-77 and 62-65. `order` is the word data's words by word
// number - 1.
void appendClasses(Bytes& file, const DictDescription& desc, const std::vector<Bytes>& order);

}  // namespace dictwriter
