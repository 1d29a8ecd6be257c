// Where in a catalog file a value the parser refused lies.
#pragma once
#include <cstdint>
#include <string>

namespace com_kwd_tessel_quillan_qdx {

// The attribute whose value holds the byte at offset, as "ELEMENT NAME=";
// empty when the byte is not inside an attribute value (a text, say). The
// file is UTF-16 with its byte-order mark or a code page that keeps ASCII;
// the tag is looked for at most maxBack bytes before the offset.
std::string QDX_attributeAt(const char* file, uint64_t offset, uint64_t maxBack);

}  // namespace com_kwd_tessel_quillan_qdx
