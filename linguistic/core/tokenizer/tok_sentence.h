// Helpers shared by the sentence grouping and the language rules.
#pragma once
#include <cstdint>

#include "tok_driver.h"

namespace yvd {

// Property keys of the grouping.
inline constexpr uint16_t kKeyAbbreviation = 8193;
inline constexpr uint16_t kKeyNoFinalMark = 8241;
inline constexpr uint16_t kKeySentenceStart = 12306;

// The code page's value of a token's first character; 0 without text.
uint16_t tokFirstCode(const YvdSession& s, const NlpToken* t);
// The value of ')' that the grouping and the rules look for.
inline constexpr uint16_t kRightParenthesis = 156;
// A word verified in the request's dictionary slots: 73, 87/37 unknown, or a failure.
int tokVerifyWord(YvdSession& s, const TokRequest& rq, const uint8_t* word, uint32_t length);
// A word (with its full stop) looked up in the request's abbreviation
// dictionaries: 73 held, 0x8007 held as one that may end a sentence, 87/37
// not held, or a failure.
int tokQueryAbbreviation(YvdSession& s, const TokRequest& rq, const uint8_t* word, uint32_t length);

}  // namespace yvd
