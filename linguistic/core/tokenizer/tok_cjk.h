// Chinese word lists: a scanned piece of double-byte text is cut into words
// by the Chinese dictionary module, and CJK punctuation is noted on the
// word before it.
#pragma once
#include <cstdint>
#include <vector>

#include "tok_scan.h"

namespace yvd {

// The Chinese dictionary module as the tokenizer uses it.
struct CjkSegmenter {
  struct Stretch {
    uint32_t offset, length;
  };
  // 16016 with the stretches it does not know, 16017 when it knows them all.
  virtual int check(const uint8_t* text, uint32_t length, std::vector<Stretch>& unknown) = 0;
  // 73 and the start offsets of the words of a known text.
  virtual int segment(const uint8_t* text, uint32_t length, std::vector<uint32_t>& starts) = 0;
  virtual ~CjkSegmenter() = default;
};

// The session's module: the open Chinese sub-dictionary; without one, a
// stand-in that knows every text and keeps it whole.
CjkSegmenter& tokCjkSegmenter(TokState& st);
// The Chinese dictionary module while a sub-dictionary is open, else null.
CjkSegmenter* chineseModuleSegmenter();

// True when a finished piece goes to the segmentation instead of the emitter.
bool tokSegmentsCjk(const YvdSession& s, const TokState& st);
// YvdTokSegmentCjk: 73, 109 (not a Chinese code page) or the emitter's result.
int YvdTokSegmentCjk(YvdSession& s, TokState& st, Emitter& em, const Piece& p);
// The ASCII equivalent of a CJK punctuation mark (a big-endian double-byte code).
uint8_t YvdTokCjkPunctuation(const YvdSession& s, uint32_t code);

}  // namespace yvd
