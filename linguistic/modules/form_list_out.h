// Writing a form list (code 17) into the caller's buffer: the word, then
// entries of 7 tag bytes, the general category, u16 0, u16 identifier,
// counted forms and 32-bit values. Every write is checked against the room
// left; a write that does not fit clears `ok` and stores nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace yvd {

struct FormListOut {
  uint8_t* p;
  uint32_t left;
  const uint8_t* toExternal;  // internal code to the session's code page; null: as they are
  bool ok = true;

  void byte(uint8_t b) {
    if (left < 1) {
      ok = false;
      return;
    }
    *p++ = b;
    --left;
  }
  void u16le(unsigned v) {
    byte(uint8_t(v));
    byte(uint8_t(v >> 8));
  }
  void u32le(uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(uint8_t(v >> (8 * i)));
  }
  uint8_t external(uint8_t c) const { return toExternal ? toExternal[c] : c; }
  // A length byte (at most 255) and the letters in the session's code page.
  void word(const uint8_t* w, size_t n) {
    if (n > 255) n = 255;
    byte(uint8_t(n));
    for (size_t i = 0; i < n; ++i) byte(external(w[i]));
  }
  // The same for a NUL-terminated text in a field of `width` bytes.
  void text(const uint8_t* w, size_t width) { word(w, strnlen(reinterpret_cast<const char*>(w), width)); }
  // An entry's head: 7 zero tag bytes, the general category, u16 0, u16 id.
  void entryHead(uint8_t category, unsigned id) {
    for (int k = 0; k < 7; ++k) byte(0);
    byte(category);
    u16le(0);
    u16le(id);
  }
};

}  // namespace yvd
