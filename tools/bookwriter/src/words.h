// Book lines as words: how a text or control line is cut into dictionary
// words, and how the engine puts the words of a line back together.
#pragma once

#include <string>
#include <vector>

namespace lumeleaf::bookwriter {

using Word = std::u16string;

// The three reserved words at codes S0, S1, S2 (T1 * 256 + 0, 1, 2).
extern const Word kGlue;         // S0: join cell 1 alone
extern const Word kBlankMark;    // S1: join cell 1 and a blank
extern const Word kDoubleBlank;  // S2: join cell 1 and two blanks

// Words of one book line (trailing blanks dropped; docs/formats.md, "Words,
// punctuation and join cells"). Throws BookError for tabs and controls.
std::vector<Word> splitLine(const std::u16string& line);

// The engine's line assembly (join modes, blanks), without the upper-casing
// of control names.
std::u16string assembleLine(const std::vector<Word>& words);

// Case maps of book words: single units, below U+3000 only.
char16_t lowerUnit(char16_t u);
char16_t upperUnit(char16_t u);
Word lowerWord(const Word& w);
Word upperWord(const Word& w);
// True when every unit at or above U+3000 maps to itself in both cases, so
// that every session reads the word's case variants alike.
bool caseStable(const Word& w);

std::u16string fromUtf8(const std::string& s);  // throws BookError when invalid
std::string toUtf8(const std::u16string& s);

}  // namespace lumeleaf::bookwriter
