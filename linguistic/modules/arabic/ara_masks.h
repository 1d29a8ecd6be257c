// The Arabic module's fixed masks and lists: the feature masks the
// analysis record is worked out from, the prefix rows a stem names, and
// the particle prefixes and suffixes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "ara_module.h"

namespace yvd::ara {

// Holds the fixed 20-byte category masks, built from hex text at compile time, and the small
// operations and affix lists used with them. A mask is a bit set: meets() asks whether two share a
// bit, operator& gives the shared bits and empty() tests a result, so meets(a, b) equals !empty(a
// & b). Prefix rows are bit sets too, but over positions in kRowPrefixes, while listed() searches
// the particle and lil lists by text.
constexpr Mask maskOf(std::string_view hex) {
  Mask m{};
  // Handles digits and lowercase letters only, 'c' giving 12; each mask needs 40 such characters.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; i < kMaskBytes; ++i) m[i] = uint8_t(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  return m;
}

inline constexpr Mask kV0 = maskOf("fffc000000000000000000000000000000000000");
inline constexpr Mask kV1 = maskOf("00007fffffffffe0000000000ff8000000000000");
inline constexpr Mask kV2 = maskOf("00000000000000000000000000000000001f8000");
inline constexpr Mask kV3 = maskOf("c0007fc000000000000000000000000000000000");
inline constexpr Mask kV4 = maskOf("3e00003fff800000000000000e000000001f8000");
inline constexpr Mask kV5 = maskOf("0100000000700000000000000000000000000000");
inline constexpr Mask kN10 = maskOf("000000000000001ffffc00000c00000000000000");
inline constexpr Mask kN11 = maskOf("00000000000000000030ffff0007ff803f000000");
inline constexpr Mask kF12 = maskOf("b180fe3f007e001fc003f0000007e00000180000");
inline constexpr Mask kF13 = maskOf("08640000e0018f003f000fc0cff81f8000048000");
inline constexpr Mask kF14 = maskOf("461801c01f8007e000fc003f000000003f030000");
inline constexpr Mask kN15 = maskOf("0000000000000001c71c71c74000e381c7000000");
// kF6, kF7 and kF8 have no bit in common: their byte 2 is 49, 24 and 12 hex, together 7f. Changing
// one of them can put a category into two masks at once.
inline constexpr Mask kF6 = maskOf("000049249249248924924924c924920924000000");
inline constexpr Mask kF7 = maskOf("0000249249249254924924920492491492000000");
inline constexpr Mask kF8 = maskOf("00001249249249224924924902492482491f8000");
inline constexpr Mask kNouns = maskOf("000000000000001fffffffffc007ffdfff000000");
inline constexpr Mask kOther = maskOf("000000000000000fc00000000000004000000000");

inline bool meets(const Mask& a, const Mask& b) {
  for (size_t i = 0; i < kMaskBytes; ++i)
    if (a[i] & b[i]) return true;
  return false;
}
// Mask is a std::array, so argument-dependent lookup does not search this namespace; code outside
// it must bring the operator into scope itself.
inline Mask operator&(const Mask& a, const Mask& b) {
  Mask m{};
  for (size_t i = 0; i < kMaskBytes; ++i) m[i] = uint8_t(a[i] & b[i]);
  return m;
}
inline bool empty(const Mask& m) {
  for (uint8_t b : m)
    if (b) return false;
  return true;
}

// The prefixes a stem's prefix row may name, by number.
inline constexpr std::string_view kRowPrefixes[] = {
    "j",   "{",   "W",    "l",    "m",    "{W", "{l", "{m",  "Vm",   "lVm",  "WVm", "mm",
    "{Vm", "{lVm", "{WVm", "{mm", "jW",   "jl", "jm", "jVm", "jWVm", "jlVm", "jmm"};

// Rows 1-17: bit n set when prefix n is accepted.
inline constexpr uint32_t bits(std::initializer_list<int> ns) {
  uint32_t v = 0;
  // Each number must be from 0 to 31 to fit the word; bits({0, 1, 2, 5}) is 1 + 2 + 4 + 32 = 39.
  for (int n : ns) v |= 1u << n;
  return v;
}
// The numbers are positions in kRowPrefixes, so inserting or reordering a prefix there changes the
// meaning of every row here. Row 9, for example, accepts "j", "{", "W" and "{W"; row 0 accepts
// none.
inline constexpr uint32_t kPrefixRows[18] = {
    0,
    bits({0, 1, 8, 10, 12, 14, 19, 20}),
    bits({8, 11, 12, 15, 19, 22}),
    bits({0, 1, 2, 4, 5, 7, 16}),
    bits({0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18}),
    bits({0, 1, 2, 3, 5, 6, 11, 15, 16, 17, 22}),
    bits({0, 1, 2, 3, 5, 6, 16, 17}),
    bits({0, 1, 2, 4, 5, 7, 16, 18}),
    bits({0, 1, 2, 5, 11, 15, 16, 22}),
    bits({0, 1, 2, 5}),
    bits({0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18}),
    bits({2, 3, 5, 6, 16, 17}),
    bits({1, 2, 4, 5, 7, 16, 18}),
    bits({0, 1, 4, 7, 18}),
    bits({8, 9, 10, 11, 12, 13, 14, 15, 19, 22}),
    bits({0, 1, 11, 15, 22}),
    bits({0, 1}),
    bits({1}),
};

inline constexpr std::string_view kParticlePrefixes[] = {"W", "m", "{W", "{m", "jW", "jm"};
inline constexpr std::string_view kParticleSuffixes[] = {"}", "oV", "l", "lnV", "ln", "lo",
                                                         "z", "zV", "znV", "zn", "zo"};
// Prefixes whose noun readings go by the lil rule.
inline constexpr std::string_view kLilPrefixes[] = {"mm", "{mm", "jmm"};

// N is taken from the array, so a list can grow without a count to update. The whole string must
// match: "jW" is in kParticlePrefixes, but "j" alone is not.
template <size_t N>
bool listed(const std::string_view (&list)[N], std::string_view s) {
  for (auto x : list)
    if (x == s) return true;
  return false;
}

}  // namespace yvd::ara
