// The Korean analyser as the core's double-byte morphology calls it: stems
// are looked up over the request's slots, and each analysis becomes one
// work record of the double-byte form list.
#pragma once

#include <cstdint>
#include <vector>

namespace yvd {

struct YvdSession;
struct YvdEngineState;
struct DbcsWorkRecord;

// Analyses the word (dictionary codes) with mode 1 and limit 3 into the
// session's analysis record, and gives one work record per analysis: the
// stem as form, the tag, the final byte as category, the stem kind as tag
// number and the class value as identifier. 73 or 75 with records, 87
// none, 60 when no memory is left for the record. `held` is the slot that
// knew the first analysis's stem (else the first slot that knew a looked-up
// part, else the first listed slot: built-in analyses of Latin and Hanja).
int korAnalyseRecords(YvdSession& s, YvdEngineState& e, const uint8_t* slotList, int slotCount, const uint8_t* word,
                      int length, std::vector<DbcsWorkRecord>& out, uint8_t& held);

}  // namespace yvd
