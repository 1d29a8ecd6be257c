// Class codes a main dictionary keeps for its words: the compound class
// (where a word may stand in a compound) in section A, and the word class
// that request code 26 reports in section F.
#pragma once

#include "dic_file.h"

#include <cstdint>

namespace yvd {

constexpr int kClassNone = -1;     // the dictionary keeps no such codes
constexpr int kClassDamaged = -2;  // the codes lie outside the image or run out

// Compound class (0-7) of a word number: the code at place `form` of the
// word's codes, or the reading table's entry `reading` when the codes end
// before that place.
int YvdWrdReadClass(const LoadedDic& dic, uint32_t wordNumber, unsigned form, unsigned reading);

// Class byte of code 26: the code of reading `reading` (the first when 0 or
// beyond the word's readings) plus 1, except that code 1 gives 0. With
// `subDictionary` the word number is one of the sub-dictionary's, whose
// section F its sub-header names.
int YvdWrdWordClass(const LoadedDic& dic, uint32_t wordNumber, unsigned reading, bool subDictionary = false);

}  // namespace yvd
