// The Tamil module (language number 36): recognises a romanised Tamil word
// as a stem of the dictionary's stem table followed by a suffix of its
// suffix table, undoing the changes joining makes at the boundary, and
// converts between Tamil letters and the romanisation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dic_file.h"

namespace yvd::tam {

// The dictionary's file image (the core holds the whole file in memory).
struct ModFile {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Every stored text byte is combined with this value (the writer uses it too).
constexpr uint8_t kScramble = 0xA5;

// The table of texts and its parts.
constexpr size_t kTextCount = 32752;
constexpr size_t kStemCount = 9520;
constexpr size_t kSuffixCount = 2096;
constexpr size_t kStemsAt = 0, kPartsAt = 9520, kClassesAt = 19040, kSuffixesAt = 28560, kCodesAt = 30656;

// Results.
constexpr int kKnown = 73, kUnknown = 87, kRefused = 86;

// Words longer than the analysis record's word field are not recognised.
constexpr size_t kMaxWord = 79;
// The vowels of the romanised letters.
constexpr const char* kVowels = "aAiIuUeEYoOW";
// Romanised and Tamil-letter results are built in areas of this size, NUL included.
constexpr size_t kFormArea = 64;

// The analyses block: entries of 84 bytes; the first 100 are the ones the
// form writer reads, the 101st takes stems with a numeric class.
constexpr size_t kEntrySize = 84;
constexpr size_t kEntries = 100;
constexpr size_t kBlockSize = (kEntries + 1) * kEntrySize;
constexpr size_t kMaxStemInEntry = 64;

struct TamDictionary : ModuleObject {
  std::vector<std::string> texts;  // kTextCount, trimmed; missing ones empty
  const std::string& stem(size_t i) const { return texts[kStemsAt + i]; }
  const std::string& part(size_t i) const { return texts[kPartsAt + i]; }
  const std::string& cls(size_t i) const { return texts[kClassesAt + i]; }
  const std::string& suffix(size_t i) const { return texts[kSuffixesAt + i]; }
  const std::string& code(size_t i) const { return texts[kCodesAt + i]; }
};

// What the last recognition found (`YvdTamAnalysis`, kept in the session).
struct YvdTamAnalysis {
  std::string word;
  char prefix = 0;          // letter removed in front of a doubled consonant
  std::string stem, part, cls, suffix, code;
  int32_t position = -1;    // the stem's place in the stem table, -1 for none
};

// Reads the texts from `offset` to the end of the file (or 32752 of them)
// and makes the session's analysis record. A second Tamil dictionary in the
// session would take over the first one's record: it is refused (86).
int YvdTamLoad(std::unique_ptr<YvdTamAnalysis>& sessionRecord, const ModFile& file, size_t offset,
               std::unique_ptr<ModuleObject>& area, uint32_t& slotFlags);
void YvdTamFree(std::unique_ptr<YvdTamAnalysis>& sessionRecord, std::unique_ptr<ModuleObject>& area);

// A romanised word in module letters, NUL-terminated: 73 known, 87 not.
int YvdTamCheckWord(const ModuleObject* area, YvdTamAnalysis* record, const char* word);
// Fills the analyses block (`size` bytes; entries past it are not written):
// 73 with analyses, 87 none.
int YvdTamAnalyse(uint8_t* block, size_t size, const ModuleObject* area, YvdTamAnalysis* record, const char* word);

// A word in Tamil letters (internal codes, NUL-terminated) as a 64-byte
// zero-filled string of the romanisation in internal letters; a group that
// would not fit is left out with everything after it.
std::unique_ptr<uint8_t[]> YvdTamToRoman(const uint8_t* word);
// A romanised form in module letters (at most 64 bytes read) as a 64-byte
// zero-filled string in Tamil letters, cut the same way.
std::unique_ptr<uint8_t[]> YvdTamFromRoman(const char* form);

// The word the core hands the module: a word beginning with a Tamil letter
// is romanised first; then every letter goes through the inverse letter
// table (internal letter to module letter), a letter without one ending it.
std::string tamModuleWord(const uint8_t* inverse, const uint8_t* word, size_t length);

// The fixed table of module letters to internal letters (256 or more: none).
const std::array<uint16_t, 256>& tamilLetterTable();
// Whether the core reads a word beginning with this internal letter as
// written in Tamil letters.
inline bool startsTamilLetters(uint8_t c) {
  return (c >= 0x51 && c <= 0x6F) || (c >= 0x78 && c <= 0x7D) || (c >= 0xD1 && c <= 0xEF) || (c >= 0xF8 && c <= 0xFC);
}

}  // namespace yvd::tam
