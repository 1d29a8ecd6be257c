// Small text helpers shared by the library's sources (not installed).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <xercesc/util/XercesDefs.hpp>

#include "qdx_globals.h"
#include "qdx_xlate.h"

namespace com_kwd_tessel_quillan_qdx {

// A null or empty text: a setter given one removes its attribute.
inline bool qdxIsNull(const char* text) { return !text || !*text; }

// Heap copy of a text; null or empty gives empty_string (never freed).
inline char* qdxCopyOrEmpty(const char* text) {
  if (!text || !*text) return empty_string;
  char* copy = strdup(text);
  return copy ? copy : empty_string;
}

// snprintf(to, size, "%s", text) without the format machinery: a text
// longer than the field is cut, and the copy always ends with a zero.
inline void qdxCopyText(char* to, size_t size, const char* text) {
  if (size == 0) return;
  if (!text) text = "(null)";
  const size_t n = strnlen(text, size - 1);
  std::memcpy(to, text, n);
  to[n] = 0;
}

inline void qdxFreeText(char*& text) {
  if (text && text != empty_string) std::free(text);
  text = empty_string;
}

// Converts a UTF-16 text with the converter into a new heap text; null on
// failure, with the converter's status in rc.
inline char* qdxFromUTF16(Xlat_info_structure* cd, const XMLCh* text, int32_t& rc) {
  rc = 0;
  if (!cd) {
    rc = -1;
    return nullptr;
  }
  char* out = nullptr;
  if (!xlat_fromUTF16(cd, &out, -1, text, -1, rc)) {
    std::free(out);
    return nullptr;
  }
  return out;
}

// A 64-bit file location narrowed to the 32-bit fields of an error object.
inline int32_t qdxNarrowLocation(uint64_t value) {
  return value > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(value);
}

std::string qdxFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The tests of the portable file name and time stamp checkers without an
// error object, so that a reader builds the error's context only when the
// value is bad.
bool qdxPortableFilenameOK(const char* name);
bool qdxDatetimeOK(const char* text);

// "<context> <label> [<n>]": the numbered contexts of documents and instances.
inline std::string qdxNumbered(const char* context, const char* label, int n) {
  std::string out = context ? context : "";
  out += label;
  out += " [";
  out += std::to_string(n);
  out += ']';
  return out;
}

}  // namespace com_kwd_tessel_quillan_qdx
