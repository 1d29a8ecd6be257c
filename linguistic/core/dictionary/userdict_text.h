// The text form of user dictionaries: one entry per line, a word followed
// by tagged fields, read into a compact store and written back from one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dict_entry.h"

namespace yvd {

struct YvdSession;
struct YvdCodePage;

// The seven tags of the text form, in the internal alphabet.
enum class TextTag { None, Abbreviation, FirstList, Spelling, Forms, SecondList, Data, Continuation };
// The tag whose keyword the internal text names (case ignored); None when unknown.
TextTag textTagOf(std::string_view internalKeyword);
// A tag's keyword in ASCII, without the angle brackets.
const char* textTagKeyword(TextTag tag);

// Prepares a typed word (session code page) as a key through the word
// engine, for the dictionary in slot `number`: 73, 37 not a word, 86.
uint16_t YvdWrdToInternal(YvdSession& s, int number, const uint8_t* text, size_t length, std::string& key);

// Reads a text dictionary's body (the bytes after its first line) into the
// store of slot `number`: 73; 37 when some entry was rejected; 100 when
// some word existed already; else the code that stopped the import.
uint16_t YvdAddReadTextEntries(YvdSession& s, std::string_view body, int number, uint16_t languageId,
                               YvdAddFault* fault);

// Appends the text lines (session code page, no line ends) of one entry.
void YvdAddFormatEntry(const YvdCodePage& cp, std::string_view key, const YvdAddEntryDesc& d,
                       std::vector<std::string>& lines);

}  // namespace yvd
