// The tokenizer choice: the tokenizer function, its per-language state and
// the small settings the tokenizer reads from the session.
#pragma once
#include <cstdint>

namespace yvd {

struct YvdSession;

inline constexpr uint32_t kTokenizerRows = 37;
extern const uint16_t kTokenizerRuleIds[kTokenizerRows];
extern const uint8_t kLatinWordRules[];

struct NlpToken;
struct TokRequest;
int tokJapanese(YvdSession&, NlpToken**, NlpToken**, const TokRequest&);
int tokChinese(YvdSession&, NlpToken**, NlpToken**, const TokRequest&);
struct SessionPart;
// The Chinese tokenizer's record (text buffers of 80 bytes, room for 160
// candidates); null when no memory is left.
SessionPart* newChineseState();

// YvdTokChoose: 73, or 60 when a tokenizer state cannot be allocated.
int chooseTokenizer(YvdSession& s, uint16_t languageId);

}  // namespace yvd
