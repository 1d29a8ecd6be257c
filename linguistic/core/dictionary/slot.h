// Opening and closing dictionary slots (function codes 9 and 10).
#pragma once
#include <cstddef>
#include <cstdint>

#include "dic_slot.h"

namespace yvd {

struct YvdSession;

// The longest dictionary name a request may give.
inline constexpr size_t kMaxDictionaryName = 256;

// Closes slot `number` (1-20) by its kind: 73 clears the slot; any other
// result leaves it as it is.
int closeSlot(YvdSession& s, int number);

// Code 9: opens the named dictionary into the first free slot and writes
// NlpDictInfo at the start of the buffer.
int openDictionary(YvdSession& s, uint8_t* buffer, uint32_t length, uint32_t& bytesUsed, const char* name,
                   uint8_t openOption);
// Code 10: closes the dictionary whose number is the first of the list.
int closeDictionary(YvdSession& s, uint16_t count, const uint8_t* list);

// Test seam: when set, called with a dictionary file's path just before the
// file is opened to be identified. Never set in the library.
inline void (*dictionaryOpenSeam)(const char* path) = nullptr;

}  // namespace yvd
