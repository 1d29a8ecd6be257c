// Built-in collation data of user dictionaries, in the internal alphabet:
// the default weight table and alphabet (Latin letters, Spanish digraph
// letters at 0xC1-0xC9) and the Spanish rewrite rules.
#pragma once

#include <string>

namespace yvd {

const std::string& defaultWeights();   // 256 bytes
const std::string& defaultAlphabet();  // 124 characters
const std::string& spanishRules();     // nine unanchored rules, delimiter 0xBE

}  // namespace yvd
