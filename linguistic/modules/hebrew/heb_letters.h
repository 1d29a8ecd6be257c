// Letter classes and fixed tables of the Hebrew speller: proclitic letters,
// prefix clusters and the possessive suffix table.
#pragma once

#include <cstdint>
#include <string>

namespace yvd::heb::letters {

bool isProclitic(uint8_t c);  // bet, he, vav, yod, kaf, lamed, mem, shin
bool isStop(uint8_t c);       // letters that are never proclitics
// Whether a run of prefix letters is one of the accepted clusters; the
// short lists used by the category rules: 4, 6 or 10 clusters.
bool isCluster(const std::string& prefix);
bool inShortList(const std::string& prefix, int list);

constexpr int kSuffixRows = 4, kSuffixColumns = 10;
// The possessive suffix at a row and a column (module letters, regular forms).
const std::string& suffix(int row, int column);
// Number, gender and person of a column (column 10: none, "999").
const char* personCode(int column);
// The seven person codes of the person rule set.
const char* verbPersonCode(int index);

// The eight proclitic letters in page order (most significant bit first).
extern const uint8_t kPageLetters[8];

}  // namespace yvd::heb::letters
