// A dictionary's rewrite-rule section with one rule, for the tests: the
// given internal letter becomes itself followed by a hyphen (28).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> hyphenAfterLetterRules(uint8_t letter) {
  std::vector<uint8_t> s(20, 0);
  s[0] = 0xE5, s[1] = 0xF1, s[2] = 0x4B, s[3] = 0xF0;  // "V1.0"
  s[6] = 3, s[7] = 0xFF, s[8] = 0xFF, s[9] = 0xFF;      // one pass from set 3
  s[13] = 20;                                           // class table at 20
  s.insert(s.end(), {0, 22, 1, 1, 1, 0});
  // The rule {length - 1, set 0, no switch, no contexts, 0 letters, 0 right,
  // 0 left, replacement: the letter and the hyphen}.
  const std::vector<uint8_t> rule = {9, 0, 0xFF, 0, 0, 0, 0, 2, letter, 28};
  const size_t at = s.size();
  s.insert(s.end(), rule.begin(), rule.end());
  const size_t end = s.size();
  const size_t index = s.size();
  s[16] = uint8_t(index >> 8), s[17] = uint8_t(index);
  s[11] = 1;
  s.insert(s.end(), {letter, uint8_t(at >> 16), uint8_t(at >> 8), uint8_t(at)});
  s.insert(s.end(), {0, uint8_t(end >> 16), uint8_t(end >> 8), uint8_t(end)});
  return s;
}
