// User-dictionary entries: the record stored as a word's data in the
// compact store, the descriptor callers exchange entries through, and the
// writing of a word's entry with its derived forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compact_store.h"

namespace yvd {

// Return codes of the entry services.
constexpr uint16_t kEntryOk = 73;          // 'I'
constexpr uint16_t kEntryExists = 100;     // 'd': a visible entry exists (mode 0)
constexpr uint16_t kEntryIoError = 58;     // ':'
constexpr uint16_t kEntryNoMemory = 60;    // '<'
constexpr uint16_t kEntryInternal = 86;    // 'V'

// Flag word of an entry record.
constexpr uint16_t kEntryFirstList = 0x4000;
constexpr uint16_t kEntrySpelling = 0x1000;
constexpr uint16_t kEntryForms = 0x0400;
constexpr uint16_t kEntryHidden = 0x0100;   // a derived form: not listed, not found
constexpr uint16_t kEntrySecondList = 0x0040;
constexpr uint16_t kEntryData = 0x0010;
constexpr uint16_t kEntryAbbreviation = 0x0004;  // may end a sentence

// Internal letters the entry services look at.
constexpr uint8_t kInternalBlank = 0xBF;
constexpr uint8_t kInternalComma = 0x9B;
constexpr uint8_t kInternalApostrophe = 0x1B;
constexpr uint8_t kInternalFullStop = 0x3F;
constexpr uint8_t kInternalSlash = 0xBE;
constexpr uint8_t kInternalHyphenMark = 0x70;

constexpr uint16_t kItalian = 9771;

// Write modes (request field 114): 0 add only, 2 merge, any other overwrite.
constexpr int16_t kWriteAddOnly = 0;
constexpr int16_t kWriteMerge = 2;

// The 32-byte descriptor of the design, in process form: a length of 0
// means the field is absent.
struct YvdAddEntryDesc {
  uint16_t abbreviation = 0;  // 1 = set
  uint16_t spellingLength = 0;
  const uint8_t* spelling = nullptr;
  uint16_t formsLength = 0;
  const uint8_t* forms = nullptr;
  uint16_t firstListLength = 0;
  const uint8_t* firstList = nullptr;
  uint16_t secondListLength = 0;
  const uint8_t* secondList = nullptr;
  uint16_t dataLength = 0;
  const uint8_t* data = nullptr;
};

// Where an internal error arose (module name and source line), for the
// session to record.
struct YvdAddFault {
  const char* module = nullptr;
  int line = 0;
};

// Builds the record of an entry. Unless raw, spelling and forms keep their
// first blank-free run and the lists are normalised (the second list only
// when the session's code page is single-byte). kEntryOk or kEntryNoMemory.
uint16_t YvdAddBuildEntry(const YvdAddEntryDesc& desc, bool hidden, bool raw, bool doubleByte,
                          std::string* record);

// Fills the descriptor's empty fields from a record (pointers into it) and
// takes its abbreviation flag. kEntryOk, or kEntryInternal when a field
// runs past the record.
uint16_t YvdAddParseEntry(YvdAddEntryDesc& desc, std::string_view record);

// The flag word of a record (0 for a record without data).
uint16_t YvdAddEntryFlags(std::string_view record);

// Writes one entry under key. Returns kEntryOk; kEntryExists when a
// visible entry exists and mode is 0; kEntryIoError; kEntryNoMemory;
// kEntryInternal with fault set.
uint16_t YvdAddWriteEntry(YvdAddRegistry* reg, YvdAddHandle h, std::string_view key,
                          const YvdAddEntryDesc& desc, int16_t mode, bool raw, bool hidden,
                          bool doubleByte, YvdAddFault* fault);

// Writes a word's entry and its derived forms (the Italian elided vowel,
// the parts between full stops and slashes). The first code other than
// kEntryOk ends the word and is returned.
uint16_t YvdAddWriteWord(std::string_view key, int16_t mode, uint16_t languageId,
                         YvdAddRegistry* reg, YvdAddHandle h, const YvdAddEntryDesc& desc,
                         bool doubleByte, YvdAddFault* fault);

}  // namespace yvd
