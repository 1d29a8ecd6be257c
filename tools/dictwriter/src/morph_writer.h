// The morphology sections of a main dictionary: the word-reading stream
// (section G), the category table with its class directory (section H) and
// the inflection classes behind it.
#pragma once

#include "dictwriter.h"

#include <array>

namespace dictwriter {

// The word data's two 15-letter tables, which the ending strings share.
struct LetterTable {
  std::array<uint8_t, 15> first{}, second{};
  int firstN = 0, secondN = 0;
};

// All forms of the families, as words for the word data.
std::vector<WordEntry> familyWords(const DictDescription& desc);

// Appends the sections at the end of `file` (whole blocks) and fills the
// header fields 78-85. `order` is the word data's words by word number - 1.
void appendMorphology(Bytes& file, const DictDescription& desc, const std::vector<Bytes>& order,
                      const LetterTable& letters);

// EBCDIC of a tag character (letters, digits, blank).
uint8_t ebcdicChar(char c);

}  // namespace dictwriter
