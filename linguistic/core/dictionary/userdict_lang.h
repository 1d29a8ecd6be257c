// Languages of user dictionaries: the names text dictionaries carry in
// their first line, and the collation a new dictionary of a language gets.
#pragma once

#include <cstdint>
#include <string>

#include "compact_store.h"

namespace yvd {

constexpr int kLanguageRows = 37;  // row 36 is "no language" (id 0)

// The name of a row, in ASCII (at most 19 characters).
const char* languageNameOfRow(int row);
uint16_t languageIdOfRow(int row);

// With a non-empty name (internal codes): the id of the first of rows 0-35
// whose name equals it, case ignored, else 0. With an empty name: fills
// name with the internal codes of the id's name (aliases taken as their
// main id; row 36's name when no row has it). Returns 73.
int YvdAddLanguageName(uint16_t& languageId, std::string& name);

// The creation descriptor of a store for a language: the weight table,
// alphabet and rules, CCSID and language id. kind is the store kind.
struct LanguageCollation {
  std::string weights, alphabet, rules;
  uint16_t ccsid = 999;
};
LanguageCollation collationForLanguage(uint16_t languageId);
YvdAddStoreDesc storeDescFor(const LanguageCollation& c, uint8_t kind, uint16_t languageId);

// The seven weight tables by name, for tests: "default", "greek",
// "cyrillic", "turkish", "icelandic", "finnish-swedish", "central".
const LanguageCollation& namedCollation(const std::string& name);

}  // namespace yvd
