// Johab syllables as the Korean analyser reads and rewrites them: bit 15
// set, the initial consonant in bits 14-10, the vowel in bits 9-5 and the
// final consonant in bits 4-0 (1: none).
#pragma once

#include <cstdint>

namespace yvd::kor {

constexpr bool isHangul(uint16_t c) { return (c & 0x8000) != 0; }
constexpr int initialOf(uint16_t c) { return (c >> 10) & 31; }
constexpr int vowelOf(uint16_t c) { return (c >> 5) & 31; }
constexpr int finalOf(uint16_t c) { return c & 31; }
constexpr uint16_t syllable(int i, int v, int f) { return uint16_t(0x8000 | i << 10 | v << 5 | f); }
constexpr uint16_t withFinal(uint16_t c, int f) { return uint16_t((c & ~31) | f); }
constexpr uint16_t withVowel(uint16_t c, int v) { return uint16_t((c & ~(31 << 5)) | v << 5); }
// A syllable with a final consonant (a lone consonant has none).
constexpr bool hasFinal(uint16_t c) { return isHangul(c) && finalOf(c) != 1; }

// Field values.
namespace ini {
constexpr int G = 2, GG = 3, N = 4, D = 5, DD = 6, R = 7, M = 8, B = 9, BB = 10, S = 11, SS = 12, O = 13, J = 14,
              K = 17, T = 18, P = 19, H = 20;
}
namespace vow {
constexpr int Fill = 2, A = 3, AE = 4, EO = 7, E = 10, YEO = 11, O = 13, WA = 14, WAE = 15, OE = 18, U = 20, WO = 21,
              I = 29;
}
namespace fin {
constexpr int None = 1, N = 5, D = 8, L = 9, M = 17, B = 19, S = 21, SS = 22;
}

// The Johab code of a Unicode syllable (U+AC00-U+D7A3).
constexpr uint16_t J(char32_t u) {
  constexpr uint8_t vowels[21] = {3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21, 22, 23, 26, 27, 28, 29};
  const uint32_t s = uint32_t(u) - 0xAC00, l = s / 588, v = s % 588 / 28, t = s % 28;
  const uint32_t f = t == 0 ? 1 : t <= 16 ? t + 1 : t + 2;
  return syllable(int(l + 2), vowels[v], int(f));
}

// A final consonant written alone (initial field, no vowel, no final).
constexpr uint16_t loneConsonant(int initial) { return syllable(initial, vow::Fill, fin::None); }

}  // namespace yvd::kor
