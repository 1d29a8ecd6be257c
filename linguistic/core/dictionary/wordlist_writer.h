// The text word-list writer: the binary word data of a dictionary (its
// embedded stop-word list, or its own words) as a text word list, one word
// per line with its break marks.
#pragma once

#include "codepage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace yvd {

// Writes the word list of the binary file `file` into `out`: 73 every word
// written; 37 words left out (a character without an external form) or
// break data that does not fit a word (writing stops there); 58 the file
// cannot be read as described; 9 block size above 512, or after an entry
// with derived forms (writing stops there); 65 an empty list; 25 Russian
// or Turkish. The first line names the dictionary's language as the
// user dictionaries name it, in the code page (nothing for a language
// without a name).
int YvdWordListWrite(std::string& out, const std::vector<uint8_t>& file, const YvdCodePage& cp);

struct YvdSession;

// Opening a stop-word list (kind 5) by a name that only exists as the main
// dictionary it is embedded in (x.stw from x.dic): the list is written
// beside the dictionary as text, never over an existing file, and `path`
// receives the name of the written list. 73, 49 when there is nothing to
// convert, else the writer's or the save's failure (58).
int convertStopList(YvdSession& s, const char* name, std::string& path);

// Opening a word list stored in binary form (kind 4 or 5): it is written as
// a text word list named after it with the kind's extension, saved as
// above, and `path` receives the name of the written list; `isPrivate`
// tells that it went to a private temporary file, which the caller removes.
// 73, else the writer's or the save's failure.
int convertBinaryList(YvdSession& s, const std::string& source, uint8_t kind, std::string& path, bool& isPrivate);

// Letter class of an internal code in the standard table: 4 vowels, 1 other
// letters, 0 everything else.
uint8_t standardLetterClass(uint8_t code);
// The letter class in the table of a dictionary's language number: Greek
// (15) has its own (its vowels with and without accents are class 4).
uint8_t letterClassOf(int language, uint8_t code);

}  // namespace yvd
