// Code pages: the built-in tables, the per-session descriptors and the
// conversion between a caller's code page and the internal alphabet.
//
// For the dictionary side: builtinValues(), toInternal(), valueOf(),
// currentCodePage(), cpActivate() and the UCS-2 helpers may be called with a
// session; a descriptor's tables stay valid until the session closes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "alphabet.h"
#include "word_engine.h"

namespace yvd {

struct YvdSession;

inline constexpr int kCodePagesPerSession = 20;
inline constexpr uint32_t kCcsidUcs2 = 13488;

// Descriptor flag bits.
inline constexpr uint32_t kCpDoubleByte = 0x04;
inline constexpr uint32_t kCpShifted = 0x02;
inline constexpr uint32_t kCpEbcdic = 0x08;
inline constexpr uint32_t kCpMacintosh = 0x10;
inline constexpr uint32_t kCpIso = 0x20;
inline constexpr uint32_t kCpWindows = 0x40;

// The bytes that switch a shifted code page's text to double-byte and back.
inline constexpr uint8_t kShiftOut = 0x0E, kShiftIn = 0x0F;

// A two-level table of 16-bit codes: 256 pages of 256 values (0: none).
struct TwoLevelTable {
  const uint16_t* pages[256] = {};
  uint16_t at(uint32_t code) const {
    const uint16_t* p = code <= 0xFFFF ? pages[code >> 8] : nullptr;
    return p ? p[code & 0xFF] : 0;
  }
};

struct YvdCodePage {
  uint32_t flags = 0;
  std::array<uint16_t, 256> values{};    // value of each byte (single-byte half for DBCS)
  std::array<uint8_t, 256> classes{};    // class of each byte
  std::array<uint8_t, 256> toExternal{}; // internal code -> byte (0 when none)
  std::array<uint8_t, 256> toInternal{}; // byte -> internal code (0 when none)
  uint32_t ccsid = 0;                    // 0: empty descriptor
  // Double-byte characters to the codes the dictionaries use and back
  // (null: the page's own codes are those).
  const TwoLevelTable* dbcsToInternal = nullptr;
  const TwoLevelTable* internalToDbcs = nullptr;
  uint32_t group = 0, group2 = 0;        // double-byte group (1 for UCS-2)
  bool ucs2 = false;
  bool ucs2WordConverter = false;        // UCS-2: words convert character by character
  uint32_t languageGroup = 0;            // UCS-2: group of the tokenizer language
  const uint16_t* widen = nullptr;       // double-byte code of each single byte (0: none)
  std::shared_ptr<WideConverter> converter;  // double-byte pages and UCS-2

  bool doubleByte() const { return flags & kCpDoubleByte; }
};

// Values of a built-in single-byte code page (256 entries), or null.
const uint16_t* builtinValues(uint32_t ccsid);
// True when the CCSID is in one of the built-in tables.
bool builtinKnown(uint32_t ccsid);
// Code pages of the built-in lists that this build has no table for.
size_t missingCodePages(uint32_t* out, size_t max);

// Makes a CCSID the session's current code page: 73, 109 (unknown, 0, or no
// free descriptor; the current page stays), 60.
int cpActivate(YvdSession& s, uint32_t ccsid);
// Registers a caller's 256-value table for a CCSID and makes it current.
int cpRegister(YvdSession& s, uint32_t ccsid, const uint16_t* table);
// Index of the descriptor holding ccsid, else the first empty one; 20 when none.
int cpFindDescriptor(const YvdSession& s, uint32_t ccsid);
int cpLanguageGroup(uint16_t languageId);
// Installs a class table of the internal alphabet as the session's own copy
// and rebuilds the classes of every descriptor: 5 (null), 73.
int cpSetClassTable(YvdSession& s, const uint8_t* table, size_t size);

const YvdCodePage& currentCodePage(const YvdSession& s);
inline uint8_t toInternal(const YvdCodePage& cp, uint8_t byte) { return cp.toInternal[byte]; }
inline uint16_t valueOf(const YvdCodePage& cp, uint8_t byte) { return cp.values[byte]; }

// Value of a character code for a double-byte group (1: UCS-2).
uint16_t cpToInternalChar(uint32_t code, int group);
// UCS-2 code point of an internal code for the session's language group.
uint16_t cpInternalToUcs2(YvdSession& s, uint8_t code);
// Big-endian UCS-2 pairs to internal codes: 73, or 37 at a character that
// has no internal code (out then holds the codes before it; *outLength their count).
int cpUcs2ToInternal(const YvdSession& s, const uint8_t* pairs, size_t pairCount, uint8_t* out,
                     size_t* outLength);

// Class of a character of a double-byte group (1: UCS-2); 256 for groups
// above 14 and for characters without one.
uint16_t cpCharClass(const YvdSession& s, uint32_t code, int group);
// Writes each internal code of a word as a big-endian UCS-2 pair: the bytes written.
size_t cpWordToUcs2(uint8_t* out, const uint8_t* word, size_t length, YvdSession& s);
// Writes an internal word in the session code page at the engine's output
// position; a mixed page wraps it in shift-out and shift-in. 73, or 93 when
// it does not fit.
int cpPutWord(const uint8_t* word, size_t length, YvdSession& s, YvdWordArea& area);
// Chinese, Japanese and Korean: 32769 when exactly one of two UCS-2
// characters is a letter of the alphabet; else 73.
int cpSameLetterness(const YvdSession& s, uint32_t code1, uint32_t code2);
struct NlpToken;
// ORs into mask the entry of a 256-byte class table for the value of each
// word-class property (key 12356) of a token: 73 when the mask is not 0,
// else the result of the last property search (46).
int cpWordClassMask(YvdSession& s, NlpToken* token, const uint8_t* table, uint32_t& mask);
// Maps a double-byte text in place, two bytes at a time, through a
// two-level table (page codes to the base page of the language); a null
// table changes nothing. Status 73.
int YvdCpMapDbcs(uint8_t* text, const TwoLevelTable* table, size_t length, uint16_t* status);
// Installs the current page's converter into the engine's view.
void cpEngineView(YvdSession& s, CodePageView& view);

}  // namespace yvd
