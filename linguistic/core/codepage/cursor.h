// The text cursor: walks the caller's text segments character by character,
// one or two bytes per character, with or without shift-out/shift-in.
#pragma once
#include <cstdint>
#include <memory>

namespace yvd {

struct YvdSession;
struct YvdCodePage;

// Segment records are laid out like NlpWordEntry: text, length, type byte 1.
struct CursorPosition {
  uint32_t segment = 0;
  uint32_t offset = 0;
  uint32_t state = 0;
  uint32_t previous = 0;
};

struct Cursor {
  const uint8_t* classes = nullptr;
  const uint8_t* segmentsEnd = nullptr;  // end of the segment array
  const uint8_t* first = nullptr;        // first segment record
  const uint8_t* segment = nullptr;      // current segment record
  const uint8_t* at = nullptr;           // current character
  uint32_t state = 0;                    // bit 0 shifted out, bit 1 shifted code page
  uint32_t previous = 0;
};

inline constexpr int kCursorEnd = 45;
inline constexpr int kCursorBoundary = 32769;
inline constexpr int kCursorNoText = 31;

// The session's cursor block: the code-page flags and the kind-2 functions.
struct TextCursorBlock {
  std::unique_ptr<uint8_t[]> buffer;
  bool mixed = false;
  uint32_t cpFlags = 0;
  Cursor* (*open)(YvdSession&, Cursor*, const void*, uint32_t, uint32_t) = nullptr;
  void (*getPosition)(const Cursor&, CursorPosition&) = nullptr;
  void (*setPosition)(Cursor&, const CursorPosition&) = nullptr;
  int (*next)(Cursor&, uint32_t&) = nullptr;
  bool (*atEnd)(const Cursor&) = nullptr;
  uint32_t (*previousValue)(const Cursor&) = nullptr;
  const uint8_t* (*current)(const Cursor&) = nullptr;
  uint8_t (*segmentType)(const Cursor&) = nullptr;
  uint32_t (*value)(const Cursor&) = nullptr;
};

// Installs the kind-2 functions in the session's cursor block.
void cursorInstall(YvdSession& s);
// Takes the current code page's flags into the cursor block.
void cursorFollowCodePage(YvdSession& s);
// Frees a cursor made by the open function.
void cursorFree(Cursor* c);

}  // namespace yvd
