/*
 * Turns an entry descriptor into the byte record kept as a word's data in the store, reads such
 * records back, and writes a word together with the forms derived from it. The word and its
 * derived forms go through the same write routine, which tries a plain insert and only for a
 * duplicate key reads the present record to choose between refusing, merging and replacing.
 * Parsing hands out pointers into the record, so the record has to outlive the descriptor filled
 * from it.
 */
#include "dict_entry.h"

#include <new>
#include <vector>

#include "store_format.h"

namespace yvd {

namespace {

constexpr const char* kDictEntryModule = "ukzmad0a";

// The first run of characters without a blank (leading blanks skipped),
// ending at a blank or a 0 byte.
std::string firstRun(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n && p[i] == kInternalBlank) ++i;
  std::string out;
  for (; i < n && p[i] != kInternalBlank && p[i] != 0; ++i) out += char(p[i]);
  return out;
}

// Leading blanks dropped; a blank dropped after a comma, at the end, or
// before another blank or a comma.
std::string normaliseList(const uint8_t* p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != kInternalBlank) { out += char(p[i]); continue; }
    if (out.empty()) continue;
    if (uint8_t(out.back()) == kInternalComma) continue;
    // Of a run of blanks only the last can survive: blank, a, blank, comma, blank, b, blank
    // becomes a, comma, b, while a, blank, blank, b keeps one blank.
    if (i + 1 == n || p[i + 1] == kInternalBlank || p[i + 1] == kInternalComma) continue;
    out += char(p[i]);
  }
  return out;
}

// A field is its 2-byte length and its bytes, with no tag of its own: the flag bit tells that it
// is there, and the order of the calls, which the table in YvdAddParseEntry repeats, tells which
// it is.
void appendField(std::string& rec, uint16_t& flags, uint16_t bit, const std::string& text) {
  if (text.empty()) return;
  flags |= bit;
  uint8_t len[2];
  addfmt::put16(len, uint32_t(text.size()));
  rec.append(reinterpret_cast<char*>(len), 2);
  rec += text;
}

// Returns the code so that callers can record and leave in one statement. The line is a fixed
// number passed in; 971 marks both a failed read and a record that does not parse.
uint16_t fail(YvdAddFault* fault, int line) {
  if (fault) *fault = {kDictEntryModule, line};
  return kEntryInternal;
}

bool isIoStatus(AddStatus s) { return s == kAddReadError || s == kAddWriteError; }

}  // namespace

uint16_t YvdAddBuildEntry(const YvdAddEntryDesc& d, bool hidden, bool raw, bool doubleByte,
                          std::string* record) {
  try {
    auto as = [](const uint8_t* p, uint16_t n) {
      return n && p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
    };
    const std::string first = raw ? as(d.firstList, d.firstListLength)
                                  : normaliseList(d.firstList, d.firstList ? d.firstListLength : 0);
    const std::string spelling = raw ? as(d.spelling, d.spellingLength)
                                     : firstRun(d.spelling, d.spelling ? d.spellingLength : 0);
    const std::string forms = raw ? as(d.forms, d.formsLength)
                                  : firstRun(d.forms, d.forms ? d.formsLength : 0);
    const std::string second = raw || doubleByte
                                   ? as(d.secondList, d.secondListLength)
                                   : normaliseList(d.secondList, d.secondList ? d.secondListLength : 0);
    const std::string data = as(d.data, d.dataLength);
    uint16_t flags = 0;
    std::string fields;
    appendField(fields, flags, kEntryFirstList, first);
    appendField(fields, flags, kEntrySpelling, spelling);
    appendField(fields, flags, kEntryForms, forms);
    appendField(fields, flags, kEntrySecondList, second);
    appendField(fields, flags, kEntryData, data);
    if (hidden) flags |= kEntryHidden;
    if (d.abbreviation == 1) flags |= kEntryAbbreviation;
    record->clear();
    // A hidden entry without fields has 0x0100 set here and is stored as 2 bytes.
    if (flags == 0) return kEntryOk;  // stored without data
    uint8_t head[2];
    addfmt::put16(head, flags);
    record->append(reinterpret_cast<char*>(head), 2);
    *record += fields;
    return kEntryOk;
  } catch (const std::bad_alloc&) {
    return kEntryNoMemory;
  }
}

uint16_t YvdAddEntryFlags(std::string_view record) {
  if (record.size() < 2) return 0;
  return addfmt::get16(reinterpret_cast<const uint8_t*>(record.data()));
}

uint16_t YvdAddParseEntry(YvdAddEntryDesc& d, std::string_view record) {
  if (record.empty()) return kEntryOk;
  if (record.size() < 2) return kEntryInternal;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(record.data());
  const uint16_t flags = addfmt::get16(p);
  size_t at = 2;
  struct Field {
    uint16_t bit;
    uint16_t* length;
    const uint8_t** text;
  } fields[] = {
      {kEntryFirstList, &d.firstListLength, &d.firstList},
      {kEntrySpelling, &d.spellingLength, &d.spelling},
      {kEntryForms, &d.formsLength, &d.forms},
      {kEntrySecondList, &d.secondListLength, &d.secondList},
      {kEntryData, &d.dataLength, &d.data},
  };
  for (const Field& f : fields) {
    if (!(flags & f.bit)) continue;
    if (record.size() - at < 2) return kEntryInternal;
    const uint16_t n = addfmt::get16(p + at);
    at += 2;
    if (record.size() - at < n) return kEntryInternal;
    // A field the caller already filled wins and the stored one is stepped over. The abbreviation
    // flag has no such rule: the stored value replaces the caller's.
    if (*f.length == 0) {
      *f.length = n;
      *f.text = p + at;
    }
    at += n;
  }
  d.abbreviation = (flags & kEntryAbbreviation) ? 1 : 0;
  return kEntryOk;
}

uint16_t YvdAddWriteEntry(YvdAddRegistry* reg, YvdAddHandle h, std::string_view key,
                          const YvdAddEntryDesc& desc, int16_t mode, bool raw, bool hidden,
                          bool doubleByte, YvdAddFault* fault) {
  std::string rec;
  uint16_t rc = YvdAddBuildEntry(desc, hidden, raw, doubleByte, &rec);
  if (rc != kEntryOk) return rc;
  AddStatus st = YvdAddInsert(reg, h, key, rec);
  if (st == kAddOk) return kEntryOk;
  if (isIoStatus(st)) return kEntryIoError;
  if (st == kAddNoMemory) return kEntryNoMemory;
  if (st != kAddDuplicate) return fail(fault, 869);
  if (hidden) return kEntryOk;  // a derived form never changes an entry

  uint32_t length = 0;
  // Find also makes the key the current position, which is what YvdAddReadData below reads; no
  // other store call may come between them.
  st = YvdAddFind(reg, h, AddMode::Exact, key, nullptr, nullptr, &length);
  if (isIoStatus(st)) return kEntryIoError;
  if (st != kAddOk) return fail(fault, 903);
  std::string existing;
  bool existingHidden = false;
  if (length == 1) {
    existingHidden = true;  // too short for a flag word
  } else if (length >= 2) {
    // A record of flags alone (2 bytes) is read too, so that an
    // abbreviation entry counts as the visible entry it is.
    uint32_t n = 0;
    st = YvdAddReadData(reg, h, nullptr, nullptr, &existing, &n);
    if (isIoStatus(st)) return kEntryIoError;
    if (st != kAddOk) return fail(fault, 971);
    existingHidden = (YvdAddEntryFlags(existing) & kEntryHidden) != 0;
  }
  // A hidden entry is replaced in every mode, so a word written in its own right takes the place
  // of a derived form. A record without data has no hidden flag and counts as visible.
  if (mode == kWriteAddOnly && !existingHidden) return kEntryExists;
  // After a merge this points into existing, which has to live until YvdAddBuildEntry has copied
  // the bytes into rec.
  YvdAddEntryDesc merged = desc;
  if (mode == kWriteMerge && !existingHidden && YvdAddParseEntry(merged, existing) != kEntryOk)
    return fail(fault, 971);
  rc = YvdAddBuildEntry(merged, false, raw, doubleByte, &rec);
  if (rc != kEntryOk) return rc;
  st = YvdAddReplace(reg, h, key, rec);
  if (st == kAddOk) return kEntryOk;
  if (isIoStatus(st)) return kEntryIoError;
  if (st == kAddNoMemory) return kEntryNoMemory;
  return fail(fault, 1018);
}

uint16_t YvdAddWriteWord(std::string_view key, int16_t mode, uint16_t languageId,
                         YvdAddRegistry* reg, YvdAddHandle h, const YvdAddEntryDesc& desc,
                         bool doubleByte, YvdAddFault* fault) {
  uint16_t rc = YvdAddWriteEntry(reg, h, key, desc, mode, false, false, doubleByte, fault);
  if (rc != kEntryOk) return rc;
  std::string word(key);
  // The size check leaves a letter to look at once the apostrophe is gone. A word ending in 0x0F
  // 0x1B is stored again ending in 0x26, one ending in 0x8F 0x1B ending in 0xA6. Any other last
  // letter stays, and the word without its apostrophe is still written as a hidden form.
  if (languageId == kItalian && word.size() >= 2 && uint8_t(word.back()) == kInternalApostrophe) {
    // An elided vowel written with an apostrophe is also found accented.
    word.pop_back();
    static const uint8_t plain[] = {0x01, 0x05, 0x09, 0x0F, 0x15};
    uint8_t& last = reinterpret_cast<uint8_t&>(word.back());
    for (int i = 0; i < 5; ++i) {
      if (last == plain[i]) { last = uint8_t(0x23 + i); break; }
      if (last == plain[i] + 0x80) { last = uint8_t(0xA3 + i); break; }
    }
    rc = YvdAddWriteEntry(reg, h, word, desc, mode, false, true, doubleByte, fault);
    if (rc != kEntryOk) return rc;
  }
  // Parts between full stops and slashes are found on their own.
  std::vector<std::string> parts;
  std::string part;
  bool split = false;
  for (char c : word) {
    if (uint8_t(c) == kInternalFullStop || uint8_t(c) == kInternalSlash) {
      split = true;
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  if (!split) return kEntryOk;
  // Parts are stored with no fields, only the hidden flag; a part that already has an entry leaves
  // it as it is, whatever the mode.
  const YvdAddEntryDesc empty;
  for (const std::string& p : parts) {
    // Two separators in a row or one at the end give empty parts, and single letters are left out
    // too: a.b. adds nothing.
    if (p.size() <= 1) continue;
    rc = YvdAddWriteEntry(reg, h, p, empty, mode, false, true, doubleByte, fault);
    if (rc != kEntryOk) return rc;
  }
  return kEntryOk;
}

}  // namespace yvd
