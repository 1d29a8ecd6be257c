/*
 * Prepares a session to tokenize one language by setting its tokenizer function, question mark
 * code, word rules and rule row. chooseTokenizer first puts general defaults in place, then
 * overrides them for Chinese, Japanese, Greek and the Latin-script languages. The Chinese and
 * Japanese working states are allocated on first use and stay in the session, so a later switch
 * back finds them ready.
 */
#include "tokenizer_choice.h"

#include <memory>
#include <new>

#include "codepage.h"
#include "session.h"
#include "tok_driver.h"

namespace yvd {
namespace {

constexpr uint16_t kQuestionMarkCode = 117;
constexpr uint16_t kGreekQuestionMark = 80;

// The capacity must agree with the byte count that chooseTokenizer allocates for the buffer, 128
// in both places.
struct JapaneseState : SessionPart {
  uint32_t capacity = 128;
  std::unique_ptr<uint8_t[]> buffer;
};

// Id 0 counts as Latin too. Id 5942 is not listed because chooseTokenizer gives it the same word
// rules in a branch of its own.
bool latinLanguage(uint16_t id) {
  static constexpr uint16_t ids[] = {0,     2168,  3820,  4365,  4714,  4839,  4841,  5991,
                                     5992,  5997,  6009,  6011,  6153,  6156,  7011,  7012,
                                     7013,  7029,  8914,  9771,  9789,  14032, 14034, 14122,
                                     14134, 14138, 15840, 16072, 16077, 17919, 18835, 19621};
  for (uint16_t i : ids)
    if (i == id) return true;
  return false;
}

}  // namespace

// Languages with their own row of the tokenizer's rules; the closing row 37.
const uint16_t kTokenizerRuleIds[kTokenizerRows] = {
    6011,  2511,  5997,  4841, 14034, 7011,  7013,  9771,  6156,  18835, 6754,  4714,  14122,
    16077, 9752,  5942,  2168, 8422,  3820,  16072, 4839,  14134, 5991,  17919, 15840, 11438,
    4029,  4030,  10564, 19621, 8914, 4365,  19311, 19124, 7012,  9789,  37};

// Placeholder rules of the Latin-script tokenizer; the tokenizer fills them in.
const uint8_t kLatinWordRules[] = {0};

// The Japanese and Chinese tokenizers come with their language modules
// (tokJapanese, tokChinese).

int chooseTokenizer(YvdSession& s, uint16_t languageId) {
  // Both tests are needed: a call that ended in 60 has already stored its language but left
  // tokenizerChosen false, so repeating it tries the allocation again.
  if (s.tokenizerChosen && s.tokenizerLanguage == languageId) return 73;
  s.tokenizerChosen = false;
  s.tokenizerLanguage = languageId;
  s.wordRules = nullptr;
  if (s.codePage && s.codePage->ucs2) {
    // The UCS-2 tables follow the new language group.
    s.codePage->languageGroup = static_cast<uint32_t>(cpLanguageGroup(languageId));
  }
  s.questionMark = kQuestionMarkCode;
  s.tokenizer = YvdTokAnalyse;
  if (languageId == 4029 || languageId == 4030) {
    if (!s.chineseState) {
      s.chineseState.reset(newChineseState());
      if (!s.chineseState) return 60;
    }
    s.tokenizer = tokChinese;
  } else if (languageId == 10564) {
    if (!s.japaneseState) {
      // The record moves into the session only once its buffer exists, so a japaneseState set here
      // never lacks one.
      auto st = std::unique_ptr<JapaneseState>(new (std::nothrow) JapaneseState);
      if (!st) return 60;
      st->buffer.reset(new (std::nothrow) uint8_t[128]());
      if (!st->buffer) return 60;
      s.japaneseState = std::move(st);
    }
    s.tokenizer = tokJapanese;
  } else if (languageId == 5942) {
    s.questionMark = kGreekQuestionMark;
    s.wordRules = kLatinWordRules;
  } else if (latinLanguage(languageId)) {
    s.wordRules = kLatinWordRules;
  }
  // The closing row is the fallback, and the loop stops short of it. Language 5997 gets index 2,
  // while 5992 has no row and keeps 36.
  s.tokenizerRuleIndex = kTokenizerRows - 1;
  for (uint32_t i = 0; i + 1 < kTokenizerRows; ++i)
    if (kTokenizerRuleIds[i] == languageId) {
      s.tokenizerRuleIndex = i;
      break;
    }
  s.tokenizerChosen = true;
  return 73;
}

}  // namespace yvd
