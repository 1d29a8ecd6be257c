// A token's text as big-endian UCS-2.
#pragma once
#include <cstdint>

#include "token_arena.h"

namespace yvd {

// Bytes the text of the token's components of the filter's type (0: all)
// takes as UCS-2, the trails between them included.
uint32_t YvdTokUcs2Length(YvdSession& s, NlpToken* t, uint16_t filter);
// Writes that text and a zero unit; size is the buffer's size in bytes.
// Returns the bytes written before the zero unit.
uint32_t YvdTokToUcs2(YvdSession& s, NlpToken* t, uint16_t filter, uint8_t* buffer, uint32_t size);
// The same, for a caller that has just asked YvdTokUcs2Length (`length`)
// of the token and filter: the text is not measured again.
uint32_t tokToUcs2(YvdSession& s, NlpToken* t, uint16_t filter, uint8_t* buffer, uint32_t size, uint32_t length);

// The UCS-2 units of a token without components or properties (as
// YvdTokToUcs2 gives them with filter 0), at most `t->length` of them, to
// `out`; their count. Callers converting a run token by token skip the
// measuring and the byte buffer.
uint32_t tokPlainUcs2(YvdSession& s, const NlpToken* t, uint16_t* out);
// YvdTokUcs2Length with filter 0 of such a token.
uint32_t tokPlainUcs2Length(YvdSession& s, const NlpToken* t);

// The bytes of a plain token's text that its first `chars` UCS-2
// characters take (a mark joined to its kana goes with it).
uint32_t tokUcs2Offset(YvdSession& s, NlpToken* t, uint32_t chars);

// Full-width form of a half-width katakana (U+FF61-U+FF9F); other units as they are.
uint16_t tokFullWidth(uint16_t unit);

}  // namespace yvd
