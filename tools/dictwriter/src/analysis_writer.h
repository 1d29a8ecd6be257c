// The analysis stream of a main dictionary (section E): per word and form,
// entries of a general category whose items name related words, letter
// strings and the ends of groups and entries.
#pragma once

#include "dictwriter.h"
#include "morph_writer.h"

namespace dictwriter {

// Appends section E (its index, then the stream blocks) when the
// description has analyses, fills the header fields 58-61 and sets the
// sub-kind bit 0x04. `order` and `places` are the word data's words by
// word number - 1 and where each lies; `letters` the letter code's table.
void appendAnalyses(Bytes& file, const DictDescription& desc, const std::vector<Bytes>& order,
                    const std::vector<WordPlace>& places, const LetterTable& letters);

}  // namespace dictwriter
