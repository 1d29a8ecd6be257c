/*
 * Finds the readings of Japanese, Korean and Chinese words and packs them into the caller's
 * buffer. YvdMorExpandDbcs tries a group of joined entries from the longest down; Korean words go
 * to the analyser, the others to YvdWrdFindInSlots, which asks the slots in turn through
 * YvdWrdLookupDbcs. Those results sit in one list owned by the session, so a new search overwrites
 * the last. The lookup borrows the engine's word area and has to put it back. Return codes steer
 * the flow: 73 is success, 87 a word not found.
 */
#include "dbcs_lookup.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

#include "chinese/chn_tokenize.h"
#include "codepage.h"
#include "korean/kor_core.h"
#include "dic_paged.h"
#include "morph_tables.h"
#include "nlp.h"
#include "session.h"
#include "userdict_requests.h"
#include "word_services.h"

namespace yvd {
namespace {

constexpr uint8_t kEbcdicZero = 0xF0, kEbcdicBlank = 0x40;

// EBCDIC letters lie in three runs with gaps between them, so each run has its own base: 'N' is
// 0xD1 + 4 = 0xD5, and 'S' starts again at 0xE2. A character not covered here becomes a blank.
uint8_t ebcdic(char c) {
  if (c >= '0' && c <= '9') return uint8_t(0xF0 + (c - '0'));
  if (c >= 'A' && c <= 'I') return uint8_t(0xC1 + (c - 'A'));
  if (c >= 'J' && c <= 'R') return uint8_t(0xD1 + (c - 'J'));
  if (c >= 'S' && c <= 'Z') return uint8_t(0xE2 + (c - 'S'));
  if (c == '_') return 0x6D;
  return kEbcdicBlank;
}

// The tag lists; a tag's number is its 1-based place.
const char* const kKoreanTags[] = {
    "NN",     "DIV",    "DTV",    "AVA",    "VIV",    "DDV",    "VTV",    "GEV",    "AJJ",    "DOV",
    "ETJ",    "NMN",    "AJ_RBJ", "XLI",    "SEV",    "VPV",    "VCV",    "PP",     "VITV",   "VT_RLV",
    "NXN",    "AJ_RHJ", "DKV",    "AJ_RLJ", "VI_RLV", "VI_RGV", "VXV",    "VI_RNV", "VT_RSV", "VT_RDV",
    "DJV",    "VT_RGV", "VI_RSV", "VT_RNV", "JXJ",    "VI_RDV", "VT_RBV", "AJ_RRJ", "VI_RBV", "VCIV",
    "DVV",    "VCTV",   "VI_RRV", "VT_RUV", "VXCV"};
const char* const kChineseTags[] = {
    "NN",    "NCN",   "NFN",   "NLN",   "NPN",   "MWN",   "MWNN",  "MWVN",  "SUFN",  "PNP",   "PNCP",  "PNIP",
    "INTP",  "VV",    "VIV",   "VTV",   "VAUXV", "VTAV",  "VTDV",  "VTEV",  "VTFV",  "VTIV",  "VTLV",  "AJ",
    "ACJ",   "ANPJ",  "NUMJ",  "NUMCJ", "NUMOJ", "PREFJ", "ADVA",  "ADVAA", "ADVDA", "ADVFA", "ADVLA", "ADVMA",
    "ADVNA", "ADVTA", "ONOMA", "CJC",   "CJSC",  "CJCC",  "INTJI", "PR",    "AWI",   "AWSI",  "AWTI",  "SI"};

// Category records pad their tags with blanks, the lists with zeros.
bool sameTag(const uint8_t tag[7], const char* name) {
  // "NN" becomes D5 D5 and five zeros; a record's D5 D5 and five blanks turns into the same. All 7
  // bytes are compared, so a tag that only begins like a listed one does not match.
  uint8_t want[7] = {}, have[7];
  for (size_t i = 0; name[i] && i < 7; ++i) want[i] = ebcdic(name[i]);
  for (size_t i = 0; i < 7; ++i) have[i] = tag[i] == kEbcdicBlank ? 0 : tag[i];
  return std::memcmp(have, want, 7) == 0;
}

int placeIn(const char* const* list, size_t n, const uint8_t tag[7], uint16_t& number) {
  for (size_t i = 0; i < n; ++i)
    if (sameTag(tag, list[i])) {
      number = uint16_t(i + 1);
      return 73;
    }
  return 9;
}

bool chinese(int id) { return id == 4029 || id == 4030; }

// The 7 bytes of a category record's tag as the records keep it: trailing
// blanks become zeros.
void recordTag(const uint8_t in[7], uint8_t out[8]) {
  // out has 8 bytes and at most 7 are copied, so the tag always ends in a zero.
  std::memset(out, 0, 8);
  int n = 7;
  while (n > 0 && (in[n - 1] == kEbcdicBlank || in[n - 1] == 0)) --n;
  std::memcpy(out, in, size_t(n));
}

// The Chinese form of a tag: up to an EBCDIC '0' at place i, the byte two
// places after it takes place i and the rest is cleared.
void chineseTag(const uint8_t in[7], uint8_t out[7]) {
  // Written as letters, "VT0XV" has its '0' at place 2; the V from place 4 moves there and the tag
  // becomes "VTV". A '0' at place 5 or 6 has no byte two places on, so the tag just ends before
  // it.
  std::memcpy(out, in, 7);
  for (int i = 0; i < 7; ++i)
    if (out[i] == kEbcdicZero) {
      const uint8_t moved = i + 2 < 7 ? out[i + 2] : 0;
      std::memset(out + i, 0, size_t(7 - i));
      out[i] = moved;
      break;
    }
}

// The record of a Chinese numeral word: NUMJ, category 3, tag number 27,
// identifier 1.
DbcsWorkRecord numeralRecord(const std::vector<uint8_t>& word) {
  // The fixed values must agree with the rest of the file: 27 is the place of NUMJ in
  // kChineseTags, and 3 is what dbcsWordClass gives for a final J. Reordering the list would break
  // the first.
  DbcsWorkRecord r;
  r.form = word;
  const uint8_t numj[4] = {0xD5, 0xE4, 0xD4, 0xD1};
  std::memcpy(r.tag, numj, sizeof numj);
  r.category = 3;
  r.tagNumber = 27;
  r.identifier = 1;
  return r;
}

bool numeralWord(const YvdCodePage& cp, const std::vector<uint8_t>& word) {
  const chn::ChnTables* t = chn::formTablesFor(cp.ccsid, cp.ucs2, int(cp.languageGroup));
  return t && chn::isNumeralWord(*t, word.data(), word.size());
}

// Keeps the word area across a lookup and puts it back, all but the
// spelling aid's candidate lists: the lookup only verifies, which never
// writes them, and they are most of the area, so copying them twice would
// cost more than the search itself.
class WordAreaKeep {
 public:
  explicit WordAreaKeep(const YvdWordArea& a) {
    std::memcpy(head_, bytes(a), sizeof head_);
    std::memcpy(tail_, bytes(a) + kTailAt, sizeof tail_);
  }
  void restore(YvdWordArea& a) const {
    std::memcpy(bytes(a), head_, sizeof head_);
    std::memcpy(bytes(a) + kTailAt, tail_, sizeof tail_);
  }

 private:
  // memcpy needs a trivially copyable type and offsetof a standard-layout one, so a member that
  // breaks either rule stops the build here.
  static_assert(std::is_trivially_copyable_v<YvdWordArea> && std::is_standard_layout_v<YvdWordArea>);
  static constexpr size_t kListsAt = offsetof(YvdWordArea, lists);
  static constexpr size_t kTailAt = kListsAt + sizeof(YvdWordArea::lists);
  static unsigned char* bytes(YvdWordArea& a) { return reinterpret_cast<unsigned char*>(&a); }
  static const unsigned char* bytes(const YvdWordArea& a) { return reinterpret_cast<const unsigned char*>(&a); }
  unsigned char head_[kListsAt];
  unsigned char tail_[sizeof(YvdWordArea) - kTailAt];
};

}  // namespace

// Korean tags are looked up as they are, Chinese ones after chineseTag, and Japanese ones are read
// as decimal digits: F1 F2 40 gives 12. A tag missing from its list gives 9 with number 0; any
// other language gives 73 with number 0.
int YvdMorCjkTagNumber(int languageId, const uint8_t tag[7], uint16_t& number) {
  number = 0;
  if (languageId == 11438) return placeIn(kKoreanTags, std::size(kKoreanTags), tag, number);
  if (chinese(languageId)) {
    uint8_t t[7];
    chineseTag(tag, t);
    return placeIn(kChineseTags, std::size(kChineseTags), t, number);
  }
  if (languageId == 10564) {
    unsigned v = 0;
    for (int i = 0; i < 7 && tag[i] >= kEbcdicZero && tag[i] <= kEbcdicZero + 9; ++i) v = v * 10 + (tag[i] - kEbcdicZero);
    number = uint16_t(v);
  }
  return 73;
}

// Only the last significant letter decides: "VTV" gives 1 and "NUMJ" gives 3. A blank tag or
// another final letter gives 255.
uint8_t dbcsWordClass(const uint8_t tag[8]) {
  int n = 7;
  while (n > 0 && (tag[n - 1] == 0 || tag[n - 1] == kEbcdicBlank)) --n;
  if (n == 0) return 255;
  switch (tag[n - 1]) {
    case 0xC1: return 4;  // A
    case 0xC3: return 7;  // C
    case 0xC9: return 6;  // I
    case 0xD1: return 3;  // J
    case 0xD5: return 2;  // N
    case 0xD7: return 0;  // P
    case 0xD9: return 5;  // R
    case 0xE5: return 1;  // V
  }
  return 255;
}

// Reads a user dictionary's records from the entry's value text; for other dictionaries it goes
// from word number to readings, classes and categories. With wordNumber 0 the word is searched for
// first and its number handed back; otherwise the search is skipped and form stays 0. An error can
// come after some records were counted, so callers must go by the return code and not by
// out.count.
int YvdWrdLookupDbcs(YvdSession& s, YvdEngineState& e, int slotNumber, const uint8_t* word, int length,
                     uint32_t& wordNumber, DbcsResultList& out) {
  out.count = 0;
  YvdDictSlot& slot = s.slots[size_t(slotNumber - 1)];
  const bool user = slot.kind == 4 || slot.kind == 5 || (slot.kind >= 8 && slot.kind <= 11);
  if (user) {
    // A user dictionary: the value text's numbers, one record each.
    YvdAddEntryDesc desc;
    std::string record;
    const uint16_t rc = YvdAddReadEntry(s, slot, std::string(reinterpret_cast<const char*>(word), size_t(length)),
                                        true, desc, record);
    if (rc != 73) return rc;
    if (desc.dataLength == 0) return 62;
    unsigned value = 0;
    bool any = false;
    auto flush = [&] {
      // A zero is kept only as the first record: "12,0,7" gives 12 and 7, while "0,5" gives 0 and
      // 5. An empty place between commas gives nothing.
      if (any && (out.count == 0 || value != 0) && out.count < DbcsResultList::kMaxRecords) {
        if (out.records.size() <= out.count) out.records.resize(size_t(out.count) + 1);
        // The vector keeps entries from earlier lookups and count tells how many are valid, so a
        // reused entry is cleared first.
        out.records[out.count] = DbcsRecord{};
        out.records[out.count].tagNumber = uint16_t(value);
        out.records[out.count].wordClass = 0;
        ++out.count;
      }
      value = 0;
      any = false;
    };
    for (uint16_t i = 0; i < desc.dataLength; ++i) {
      const uint8_t c = desc.data[i];
      if (c >= kDigit0 && c <= kDigit0 + 9) {
        value = value * 10 + unsigned(c - kDigit0);
        any = true;
      } else if (c == kComma) {
        flush();
      }
    }
    flush();
    return out.count ? 73 : 62;
  }
  if (!slot.data || slot.kind > 2) return 65;
  const LoadedDic& dic = *slot.data;
  if (!(slot.slotFlags & kSlotMorphology)) return 65;
  YvdWordArea& a = e.area;
  // The word area is put back afterwards.
  const WordAreaKeep saved(a);
  const uint8_t* savedList = e.slotList;
  const uint8_t savedCount = e.slotCount;
  const int savedSlot = e.currentSlot;
  const uint8_t one = uint8_t(slotNumber);
  // The search makes e.slotList point at the local variable one, so this has to run before the
  // function returns.
  auto restore = [&] {
    saved.restore(a);
    e.slotList = savedList;
    e.slotCount = savedCount;
    e.currentSlot = savedSlot;
  };
  uint16_t form = 0;
  if (wordNumber == 0) {
    uint8_t key[2 * kMaxWord + 2];
    int keyLength = 0;
    if (YvdWrdSpellDbcsKey(word, length, key, keyLength) != 73) return 87;
    e.slotList = &one;
    e.slotCount = 1;
    e.currentSlot = 0;
    a.length = length > kMaxWord ? kMaxWord : length;
    std::memcpy(a.word, word, size_t(a.length));
    std::memcpy(a.lower, word, size_t(a.length));
    a.word[a.length] = a.lower[a.length] = 0;
    a.dbcsWord = true;
    a.status = kHitVerify;
    YvdWrdSearchDict(e);
    // The hit fields are read before restore(), which overwrites them with the saved values.
    const bool found = a.status & kHitFound;
    const uint32_t number = a.hitWordNumber;
    form = a.hitForm;
    restore();
    if (!found) return 87;
    wordNumber = number;
  }
  morph::Tables t;
  if (!t.bind(dic)) return 65;
  std::vector<morph::Reading> readings;
  const int rc = t.readings(wordNumber, form, readings);
  if (rc != 73) return rc;
  if (readings.empty()) return 62;
  for (const morph::Reading& r : readings) {
    // Class 0 ends the readings; those beyond kMaxRecords are dropped without an error.
    if (r.cls == 0 || out.count >= DbcsResultList::kMaxRecords) break;
    morph::ClassData cls;
    if (int lrc = t.loadClass(r.cls, cls); lrc != 73) return lrc;
    morph::Category cat;
    if (!t.category(cls.category, cat)) return 86;
    if (out.records.size() <= out.count) out.records.resize(size_t(out.count) + 1);
    DbcsRecord& rec = out.records[out.count];
    rec = DbcsRecord{};
    recordTag(cat.tag, rec.tag);
    rec.wordClass = dbcsWordClass(rec.tag);
    rec.identifier = r.cls;
    YvdMorCjkTagNumber(slot.languageId, cat.tag, rec.tagNumber);
    ++out.count;
  }
  return out.count ? 73 : 62;
}

// Codes 87, 65 and 62 let the next slot be asked; any other code ends the search. If no slot
// answers, the last code stands, or 87 if none could be asked. The list behind out holds good
// until the next call.
int YvdWrdFindInSlots(YvdSession& s, YvdEngineState& e, const uint8_t* slotList, int slotCount, const uint8_t* word,
                      int length, DbcsResultList*& out) {
  if (!s.dbcsResults) s.dbcsResults = std::make_unique<DbcsResultList>();
  out = static_cast<DbcsResultList*>(s.dbcsResults.get());
  out->count = 0;
  out->slot = 0;
  out->held = 0;
  int rc = 87;
  for (int i = 0; i < slotCount && (rc == 87 || rc == 65 || rc == 62); ++i) {
    const uint8_t n = slotList[i];
    if (n < 1 || n > kSlotCount || !s.slots[n - 1].inUse) continue;
    // A slot may find the word, set its number and still return 62 for want of readings. Starting
    // from 0 makes the next dictionary search for itself instead of taking over that number.
    uint32_t number = 0;
    rc = YvdWrdLookupDbcs(s, e, n, word, length, number, *out);
    if (rc == 73) {
      out->slot = slotCount == 1 ? n : 0;
      out->held = n;
    }
  }
  if (rc == 73 && out->count > 0 && out->records[0].tagNumber == 0 && out->records[0].identifier == 0) rc = 87;
  return rc;
}

uint16_t YvdMorExpandDbcs(NlpRequest& rq, YvdSession& s, int languageId) {
  YvdEngineState& e = *s.engine;
  YvdWordArea& a = e.area;
  rq.answerSlot = 0;
  rq.bytesUsed = 0;
  const bool japanese = languageId == 10564, korean = languageId == 11438;
  if (!japanese && !korean && !chinese(languageId)) return 65;
  // The group: the first entry and the entries its 0x88 flags join to it.
  NlpWordEntry* list = rq.wordList;
  int last = 0;
  while (last + 1 < rq.wordCount && (list[last].joining & 0x88)) ++last;
  uint8_t saved[64];
  for (int i = 0; i <= last && i < 64; ++i) saved[i] = list[i].joining;
  int status = 87;
  cpEngineView(s, e.cp);
  // The longest group first.
  for (int g = last; g >= 0 && status == 87; --g) {
    // Without these flags entry g closes the group, so with g = 2 the first three entries form the
    // word. A shorter group is tried only while the status is 87; 62 or 65 ends the loop.
    list[g].joining &= uint8_t(~0x88);
    e.wordList = reinterpret_cast<YvdWordRef*>(rq.wordList);
    e.wordCount = uint16_t(g + 1);
    a.entryIndex = 1;
    try {
      YvdWrdPrepareWord(e);
    } catch (const EngineTrap& t) {
      status = YvdWrdStatusToRc(t.status);
      list[g].result = uint16_t(status);
      break;
    }
    if (!a.dbcsWord) continue;  // a word of the alphabet is none of these
    // YvdWrdLookupDbcs copies its word into a.word with memcpy, which must not be given
    // overlapping memory, so it gets a separate copy.
    const std::vector<uint8_t> word(a.word, a.word + a.length);
    std::vector<DbcsWorkRecord> records;
    uint8_t held = 0;
    if (korean) {
      // The analyser's stems; 75 (a Hanja stem) counts as found and stands.
      status = korAnalyseRecords(s, e, rq.slotList, rq.slotCount, word.data(), int(word.size()), records, held);
    } else {
      DbcsResultList* found = nullptr;
      status = YvdWrdFindInSlots(s, e, rq.slotList, rq.slotCount, word.data(), int(word.size()), found);
      if (status == 73) {
        held = found->held;
        for (uint16_t k = 0; k < found->count; ++k) {
          const DbcsRecord& r = found->records[k];
          DbcsWorkRecord w;
          w.form = word;
          std::memcpy(w.tag, r.tag, 7);
          w.tagNumber = r.tagNumber;
          w.category = r.wordClass;
          w.identifier = r.identifier;
          records.push_back(std::move(w));
        }
      }
      // A Chinese numeral is a word whether a dictionary holds it or not.
      if (chinese(languageId) && (status == 73 || status == 87 || status == 62 || status == 65) &&
          numeralWord(currentCodePage(s), word)) {
        records.push_back(numeralRecord(word));
        status = 73;
      }
    }
    if (status != 73 && status != 75) {
      list[g].result = uint16_t(status);
      continue;
    }
    // The list: the word, the entry count, one entry per reading.
    uint8_t* const buffer = static_cast<uint8_t*>(rq.dataBuffer);
    uint8_t* cursor = buffer;
    uint8_t* const end = buffer + rq.dataLength;
    // Writes a length byte and then the word. The byte is filled in last, from how far cpPutWord
    // moved outPos; a length over 255 does not fit it and fails like a full buffer.
    auto putWord = [&](const std::vector<uint8_t>& w) -> bool {
      if (end - cursor < 1) return false;
      a.outPos = cursor + 1;
      a.outEnd = end;
      if (cpPutWord(w.data(), w.size(), s, a) != 73 || a.outPos - cursor - 1 > 255) return false;
      *cursor = uint8_t(a.outPos - cursor - 1);
      cursor = a.outPos;
      return true;
    };
    const int found = status;
    if (!putWord(word) || end - cursor < 1) {
      status = 93;
      break;
    }
    *cursor++ = uint8_t(records.size());
    for (const DbcsWorkRecord& r : records) {
      // A reading takes 13 fixed bytes, its form with a length byte, and a closing zero; numbers
      // go low byte first, so 27 is 1B 00. A word written as 4 bytes with one reading of the same
      // form needs 5 + 1 + 13 + 5 + 1 = 25 bytes.
      if (end - cursor < 13) {
        status = 93;
        break;
      }
      uint8_t tag[7];
      std::memcpy(tag, r.tag, 7);
      if (rq.textFlag206 != 6 && chinese(languageId)) chineseTag(r.tag, tag);
      std::memcpy(cursor, tag, 7);
      cursor[7] = r.category;
      cursor[8] = uint8_t(r.tagNumber);
      cursor[9] = uint8_t(r.tagNumber >> 8);
      cursor[10] = uint8_t(r.identifier);
      cursor[11] = uint8_t(r.identifier >> 8);
      cursor[12] = 1;
      cursor += 13;
      if (!putWord(r.form) || end - cursor < 1) {
        status = 93;
        break;
      }
      *cursor++ = 0;
    }
    // A list that did not fit changed the status to 93, so bytesUsed and answerSlot stay 0 and the
    // part already written does not count.
    if (status == found) {
      rq.bytesUsed = uint32_t(cursor - buffer);
      rq.answerSlot = held;
    }
    list[g].result = uint16_t(status);
    list[0].result = uint16_t(status);
  }
  // Leaving the loop by break also leads here, so flags cleared for the shorter groups are put
  // back.
  for (int i = 0; i <= last && i < 64; ++i) {
    list[i].joining = saved[i];
    list[i].result = uint16_t(status);
  }
  e.wordList = reinterpret_cast<YvdWordRef*>(rq.wordList);
  e.wordCount = rq.wordCount;
  return uint16_t(status);
}

}  // namespace yvd
