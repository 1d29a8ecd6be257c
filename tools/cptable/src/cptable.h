// Builds the code-page tables QOVW<cp>.TAB that the engine reads: 4096-byte
// pages of 2048 big-endian 16-bit entries, one block of pages per map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumeleaf::cptable {

// Page numbers (1-based) where each map starts.
struct Layout {
  int unicodeToHost;
  int hostToUnicode;
  int upper;
  int lower;
  int charClass;
  int narrow;  // 0 in single-byte files
  int pageCount;
};

inline constexpr Layout kSbcsLayout{1, 7, 13, 19, 25, 0, 31};
inline constexpr Layout kDbcsLayout{1, 33, 65, 97, 129, 161, 192};

// Class word bits (docs/formats.md, "Code-page tables").
inline constexpr uint16_t kClassUpper = 0x0001;
inline constexpr uint16_t kClassLetter = 0x0002;
inline constexpr uint16_t kClassDigit = 0x0004;
inline constexpr uint16_t kClassSeparator = 0x0008;
inline constexpr uint16_t kClassOther = 0x0010;
// Double-byte files only: a letter the code page stores as a double-byte code.
inline constexpr uint16_t kClassDbcsLetter = 0x0020;

// Unicode-to-host entry of a unit the code page cannot show, in single-byte
// files: the engine replaces the byte 0x1A by its substitution byte.
inline constexpr uint16_t kSbcsUnmapped = 0x001A;

enum class Kind { SingleByte, LeadByte, ShiftCoded };

Kind kindOf(int codePage);
bool isDbcs(int codePage);

// The ICU converter name used for a code page.
std::string icuName(int codePage);

// The whole file for a code page; throws std::runtime_error when ICU has no
// converter for it.
std::vector<uint8_t> buildTable(int codePage);

// Maps shared by every table, exposed for the book writer and the tests.
uint16_t upperOf(uint16_t u);
uint16_t lowerOf(uint16_t u);
uint16_t classOf(uint16_t u);
uint16_t narrowOf(uint16_t u);
// True for an ICU letter (Lu, Ll, Lt, Lm, Lo) whose host code is double-byte.
bool isDbcsLetter(uint16_t u, bool doubleByte);

}  // namespace lumeleaf::cptable
