// The user-dictionary requests of the request entry: create (11), add
// (13), apply edited forms (20), delete (21), list (22), save (23) and
// query (24).
#pragma once

#include <cstdint>
#include <string>

#include "dict_entry.h"

struct NlpRequest;

namespace yvd {

struct YvdSession;
struct YvdDictSlot;

uint16_t YvdAddCreate(NlpRequest& rq, YvdSession& s);
uint16_t YvdAddUpdateWords(NlpRequest& rq, YvdSession& s, bool add);
uint16_t YvdAddApplyEdits(NlpRequest& rq, YvdSession& s);
uint16_t YvdAddListWords(NlpRequest& rq, YvdSession& s);
uint16_t YvdAddSave(NlpRequest& rq, YvdSession& s);
uint16_t YvdAddQueryWord(NlpRequest& rq, YvdSession& s);

// Reads a word's entry: 73 with the descriptor pointing into `record`; 87
// when absent or hidden; 58 read error; 86 internal error.
uint16_t YvdAddReadEntry(YvdSession& s, const YvdDictSlot& slot, const std::string& key, bool exact,
                         YvdAddEntryDesc& desc, std::string& record, std::string* foundKey = nullptr);

// The target kind of a save: format 0 keep, 1 compact, 2 text; type 0
// keep, 1 additions, 2 exclusions, 3 abbreviations. 0 when out of range.
uint8_t saveKind(uint8_t slotKind, int format, int type);

}  // namespace yvd
