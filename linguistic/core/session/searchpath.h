// Dictionary kinds, the search path, path resolution and discovery.
//
// For the dictionary side: resolveOnPath() (YvdSearchPath), findExtension()
// and addDefaultExtension() may be called; dictProbe() is the file probe
// that discovery calls, defined by the dictionary module.
#pragma once
#include <cstdint>
#include <string>

#include "nlp.h"

namespace yvd {

struct YvdSession;

int setDictDefs(YvdSession& s, const char* const* extensions);
int setSearchPath(YvdSession& s, const char* path);
// The default extensions of the 11 kind definitions.
extern const char* const kDefaultExtensions[11];

// YvdSearchPath: 73 with the full name in buffer (at most length bytes,
// always terminated), or 49.
int resolveOnPath(const char* path, const char* name, char* buffer, uint32_t length);

// Position of the extension's dot in name, or npos; a trailing dot is
// removed from name and reports no extension.
size_t findExtension(std::string& name);
// Appends "." and the first extension of `kind` when name has none:
// 0 when it appended one, 1 when name already had an extension, 2 when no
// definition has that kind (only the dot was appended).
int addDefaultExtension(std::string& name, uint16_t kind, const YvdSession& s);

int findDicts(YvdSession& s, int mode, char* buffer, uint32_t length, uint32_t* used, uint32_t* count);

// Identifies a dictionary file without rewriting anything: 73 with its kind,
// sub-kind, version and language id, else a failure code.
int dictProbe(YvdSession& s, const std::string& path, uint8_t& kind, uint8_t& subKind, uint8_t& version,
              uint16_t& languageId);

// The built-in table of dictionary files (157 entries).
const NlpDictFile* dictFileTable();
inline constexpr int kDictFileCount = 157;

}  // namespace yvd
