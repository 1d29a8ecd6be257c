// Writer of the Tamil module's dictionary section: the stem table with each
// stem's part of speech and class, and the suffix table with each suffix's
// code, as the scrambled records the module reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dictwriter.h"

namespace dictwriter {

// The module's scrambling value: every stored text byte is combined with it.
inline constexpr uint8_t kTamScramble = 0xA5;

struct TamStem {
  std::string stem;  // romanised
  std::string part;  // "pe" noun, "vi" verb
  std::string cls;   // conjugation class ("3/8"), may be empty
};

struct TamSuffix {
  std::string suffix;  // romanised, as it ends a word
  std::string code;    // two digits and more, or a text with "pe"
};

// One record: a length byte, the text and a line feed, all scrambled; an
// empty text is the single byte 0.
Bytes tamRecord(const std::string& text);

// The section: 9520 stem records (sorted; unused places are empty texts
// ahead of them), their parts and classes in the same order, then 2096
// suffixes (written reversed, sorted, empty places ahead) and their codes.
// Throws WriteError for more stems or suffixes than fit or a text of more
// than 254 bytes.
Bytes writeTamSection(std::vector<TamStem> stems, std::vector<TamSuffix> suffixes);

}  // namespace dictwriter
