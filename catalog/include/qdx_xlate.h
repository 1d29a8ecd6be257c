// Code-page conversion between the API code page and UTF-16 (ICU converters).
#pragma once
#include <cstdint>
#include <unicode/ucnv.h>
#include <xercesc/util/XercesDefs.hpp>

namespace com_kwd_tessel_quillan_qdx {

// One open converter; every block stays on the converter list until
// xlat_terminateAndFreeAllCDs.
struct Xlat_info_structure {
  Xlat_info_structure* next;  // older blocks
  UConverter* converter;      // null when the open failed
  int16_t maxCharSize;        // widest character in bytes
};

// The library's one conversion status; reset it to 0 before each conversion.
extern int32_t Xrc;

constexpr int32_t XLAT_RC_NOSTORAGE = 524300;      // 0x8000C
constexpr int32_t XLAT_RC_BADCAPACITY = 524310;    // 0x80016

// Throws a QDX_Oops* (class ICU or QDXAPI 1); never returns null.
Xlat_info_structure* xlat_open(const char* codePageName, int32_t& status);
int16_t xlat_getMaxCharSize(Xlat_info_structure* cd);
// A null *dest makes the function allocate (malloc) the result, which the
// caller frees also when the result is false. Capacity -1: not given.
bool xlat_fromUTF16(Xlat_info_structure* cd, char** dest, int32_t destCapacity,
                    const XMLCh* src, int32_t srcLength, int32_t& status);
bool xlat_toUTF16(Xlat_info_structure* cd, XMLCh** dest, int32_t destCapacity,
                  const char* src, int32_t srcLength, int32_t& status);
// Closes every converter opened; ICU's process data is left alone, because
// the parser and the application share ICU in the same process.
void xlat_terminateAndFreeAllCDs();

}  // namespace com_kwd_tessel_quillan_qdx
