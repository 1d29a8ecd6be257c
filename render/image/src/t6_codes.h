// Code tables of two-dimensional (group 4) facsimile coding: the mode codes
// and the white and black run-length codes, looked up by the next bits of
// the stream.
#pragma once

#include <cstdint>

namespace vmkimage::t6 {

enum class Mode : uint8_t {
  Invalid,    // no code starts with these bits
  Pass,
  Horizontal,
  Vertical,   // offset in Entry::value, -3 to +3
  ZeroPrefix, // seven zero bits: an end-of-line code or nothing valid
};

struct ModeEntry {
  Mode mode;
  int8_t offset;   // vertical modes: a1 - b1
  uint8_t length;  // bits of the code
};

// Indexed by the next 7 bits (most significant first).
inline constexpr int kModeBits = 7;
const ModeEntry* modeTable();

struct RunEntry {
  int16_t run;     // run length; -1 when no code starts with these bits
  uint8_t length;  // bits of the code
};

// Indexed by the next 13 bits. Runs of 64 and more are make-up codes; a run
// ends with a terminating code (below 64).
inline constexpr int kRunBits = 13;
const RunEntry* whiteTable();
const RunEntry* blackTable();

// The end-of-line code, 000000000001.
inline constexpr uint32_t kEol = 0x001;
inline constexpr int kEolBits = 12;

}  // namespace vmkimage::t6
