/*
 * Turns the bytes of a code page into internal alphabet values and back, and keeps a fixed number
 * of page descriptors per session, one of them current. A page comes in through buildDescriptor,
 * which fills a slot from a built-in row or a caller's table, and through select, which makes it
 * current, picks the UCS-2 tables and refreshes the class table. Built-in rows and the reverse
 * UCS-2 map are shared by the process. Double-byte text goes through a converter that the
 * descriptor owns. Status results use 73 for success.
 */
#include "codepage.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "codepage_list.h"
#include "cptables.h"
#include "cursor.h"
#include "dbcs_tables.h"
#include "token_arena.h"
#include "session.h"

namespace yvd {
namespace {

struct BuiltinRow {
  uint32_t ccsid;
  uint32_t flags;
  std::array<uint16_t, 256> values;
};

// `mbcs` decides what a lead byte becomes: 542 in a double-byte page, 256 in a single-byte one.
void fillRow(BuiltinRow& row, const CpByteRow& bytes, Script script, bool mbcs) {
  // The whole page is searched first because the underscore's value depends on it: 0x70 if the
  // page has no U+00AD, otherwise 265, which leaves 0x70 free.
  bool softHyphen = std::find(std::begin(bytes.unicode), std::end(bytes.unicode), 0x00AD) !=
                    std::end(bytes.unicode);
  for (int b = 0; b < 256; ++b) {
    uint16_t u = bytes.unicode[b];
    uint16_t v;
    // Bytes 1 to 3 get fixed values whatever the page's table holds, so this test must stay ahead
    // of the others.
    if (b >= 1 && b <= 3)
      v = b == 1 ? 0xFE : b == 2 ? 0xFF : 0xFD;
    else if (mbcs && u == kByteLead)
      v = kValueLeadByte;
    else if (u == kByteUndefined || u == kByteLead)
      v = kNotInAlphabet;
    else if (u == '_')
      v = softHyphen ? kValueUnderscore : kSoftHyphen;
    else
      v = unicodeValue(u, script);
    row.values[b] = v;
  }
}

// Single-byte rows, each made when its page is first asked for: a session
// uses one or two of them, and making every page's row costs more than the
// rest of opening the session.
struct LazySbcsRow {
  std::once_flag once;
  std::optional<BuiltinRow> row;
};

std::map<uint32_t, LazySbcsRow>& sbcsPages() {
  // Its keys never change once made; each row is made under its flag.
  static std::map<uint32_t, LazySbcsRow> pages = [] {
    std::map<uint32_t, LazySbcsRow> out;
    // operator[] builds the entry inside the map; a once_flag can be neither copied nor moved, so
    // an entry could not be inserted by value.
    for (int i = 0; i < kSbcsListCount; ++i) out[kSbcsList[i].ccsid];
    return out;
  }();
  return pages;
}

// The page's first row in the lists' order.
void makeSbcsRow(uint32_t ccsid, std::optional<BuiltinRow>& out) {
  // A listed page without a byte table leaves `out` empty. findSbcs then returns null for it and
  // missingCodePages reports it.
  for (int i = 0; i < kSbcsListCount; ++i) {
    const SbcsInfo& info = kSbcsList[i];
    if (info.ccsid != ccsid) continue;
    for (int k = 0; k < kSbcsByteCount; ++k)
      if (kSbcsBytes[k].ccsid == info.ccsid) {
        BuiltinRow row{info.ccsid, info.family, {}};
        fillRow(row, kSbcsBytes[k], info.script, false);
        out = row;
        return;
      }
  }
}

// Double-byte rows: the single-byte half; UCS-2 takes Unicode page 0.
struct DbcsRow {
  const DbcsInfo* info;
  std::array<uint16_t, 256> values;
};

// The rows are all built on first use and are const from then on, so pointers returned by findDbcs
// stay valid.
const std::vector<DbcsRow>& dbcsRows() {
  static const std::vector<DbcsRow> rows = [] {
    std::vector<DbcsRow> out;
    for (int i = 0; i < kDbcsListCount; ++i) {
      const DbcsInfo& info = kDbcsList[i];
      DbcsRow row{&info, {}};
      if (info.ccsid == kCcsidUcs2) {
        for (int b = 0; b < 256; ++b) row.values[b] = cpToInternalChar(static_cast<uint32_t>(b), 1);
        out.push_back(row);
        continue;
      }
      for (int k = 0; k < kMbcsByteCount; ++k)
        if (kMbcsBytes[k].ccsid == info.ccsid) {
          // Just the values of this temporary row are kept; the flags of a double-byte page are
          // worked out in buildDescriptor and select.
          BuiltinRow tmp{info.ccsid, 0, {}};
          fillRow(tmp, kMbcsBytes[k], Script::Japanese, true);
          row.values = tmp.values;
          out.push_back(row);
        }
    }
    return out;
  }();
  return rows;
}

const BuiltinRow* findSbcs(uint32_t ccsid) {
  auto& pages = sbcsPages();
  const auto it = pages.find(ccsid);
  if (it == pages.end()) return nullptr;
  LazySbcsRow& page = it->second;
  // Simultaneous first requests for a page wait here until one of them has made the row. It does
  // not change afterwards, so callers may keep the pointer.
  std::call_once(page.once, [&] { makeSbcsRow(ccsid, page.row); });
  return page.row ? &*page.row : nullptr;
}

const DbcsRow* findDbcs(uint32_t ccsid) {
  for (const auto& r : dbcsRows())
    if (r.info->ccsid == ccsid) return &r;
  return nullptr;
}

// Double-byte punctuation (values 513-539) by their UCS-2 code points.
struct SpecialChar {
  uint16_t value;
  char16_t ucs2;
};
constexpr SpecialChar kSpecial[] = {
    {513, 0x3002}, {514, 0x300C}, {515, 0x300D}, {516, 0x300E}, {517, 0x300F}, {518, 0xFF08},
    {519, 0xFF09}, {520, 0x3000}, {521, 0xFF01}, {522, 0x201C}, {523, 0x2018}, {524, 0xFF0E},
    {525, 0xFF1F}, {526, 0x2019}, {527, 0x201D}, {528, 0xFE35}, {529, 0xFE36}, {530, 0xFE37},
    {531, 0xFE38}, {532, 0xFE39}, {533, 0xFE3A}, {534, 0xFE3B}, {535, 0xFE3C}, {536, 0xFE3D},
    {537, 0xFE3E}, {538, 0xFE3F}, {539, 0xFE40},
};

// `page` is the high byte of a code point. U+3002 lies on page 0x30, which is absent here, and
// gets its value from kSpecial instead.
bool unicodePagePresent(uint32_t page) {
  switch (page) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06:
    case 0x09: case 0x0B: case 0x0E: case 0x20: case 0x24: case 0xFE: case 0xFF:
      return true;
  }
  return false;
}

bool isHebrewPage(uint32_t c) {
  return c == 424 || c == 803 || c == 862 || c == 867 || c == 916 || c == 1255;
}
bool isThaiPage(uint32_t c) { return c == 838 || c == 874 || c == 1160 || c == 1161 || c == 1162; }

// A character that the alphabet lacks (half-width katakana) is taken as
// its full-width form; the underscore and the quotation mark read as the
// alphabet's.
bool outsideAlphabet(uint16_t value) { return value > 255 && value != kValueUnderscore && value != kValueRightQuote; }

// UCS-2: big-endian pairs; characters of the double-byte languages go
// through the language group's tables.
class Ucs2Converter : public WideConverter {
 public:
  Ucs2Converter(YvdSession& s, const YvdCodePage& d) : s_(s), d_(d) {}
  // Returns the number of units written, or -1 for an odd byte count or more than `max`
  // characters. Both are checked before anything is written.
  int decode(const uint8_t* text, size_t length, bool, CharUnit* out, int max) const override {
    if (length % 2) return -1;
    const size_t n = length / 2;
    if (n > size_t(max)) return -1;
    const bool turkish = d_.languageGroup == 2;
    for (size_t i = 0; i < n; ++i) {
      const uint16_t u = uint16_t(text[2 * i] << 8 | text[2 * i + 1]);
      CharUnit& c = out[i];
      c = CharUnit{};
      if (turkish && (u == u'Ş' || u == u'ş' || u == u'I' || u == u'i'))
        c.value = u == u'Ş' ? 0xD4 : u == u'ş' ? 0x54 : u == u'I' ? 0xD2 : 0x53;
      else
        c.value = cpToInternalChar(u, 1);
      if (const TwoLevelTable* t = d_.dbcsToInternal) {
        // A character with an internal code is not looked up directly. It can still get a `dbcs`
        // code from its widened form below, but stays narrow because outsideAlphabet is false for
        // it.
        uint16_t dict = c.value > 255 ? t->at(u) : 0;
        if (dict) {
          c.wide = true;
          c.dbcs = dict;
        } else if (uint16_t w = ucs2Widen(u)) {
          c.dbcs = t->at(w);
          c.wide = c.dbcs != 0 && outsideAlphabet(c.value);
        }
      }
    }
    return int(n);
  }
  int putChar(uint8_t code, uint8_t* out) const override {
    // Code point 0 means that the current group has no character for this code; nothing is written
    // and the length is 0.
    uint16_t u = cpInternalToUcs2(s_, code);
    if (u == 0) return 0;
    out[0] = uint8_t(u >> 8);
    out[1] = uint8_t(u);
    return 2;
  }
  int putDbcs(uint16_t code, uint8_t* out) const override {
    uint16_t u = d_.internalToDbcs ? d_.internalToDbcs->at(code) : 0;
    if (u == 0) return 0;
    out[0] = uint8_t(u >> 8);
    out[1] = uint8_t(u);
    return 2;
  }
  bool mixed() const override { return false; }

 private:
  // The converter refers to the session and to the descriptor slot that owns it. It reads the
  // tables at each call, so chooseUcs2Tables can swap them without a new converter.
  YvdSession& s_;
  const YvdCodePage& d_;
};

// Double-byte pages: lead bytes (or, in mixed pages, shift-out and
// shift-in) mark the double-byte characters.
class DbcsConverter : public WideConverter {
 public:
  explicit DbcsConverter(const YvdCodePage& d) : d_(d) {}
  // Returns the number of units, or -1 when `out` is full or a double-byte character is cut off.
  // `shifted` tells a mixed page that the text starts after a shift-out.
  int decode(const uint8_t* text, size_t length, bool shifted, CharUnit* out, int max) const override {
    const bool mix = mixed();
    bool so = mix && shifted;
    int n = 0;
    for (size_t i = 0; i < length;) {
      const uint8_t b = text[i];
      // Shift bytes change the state and produce no unit, so they do not count against `max`. In a
      // mixed page 0E 41 42 0F gives one wide unit with code 0x4142 before toDict.
      if (mix && (b == 0x0E || b == 0x0F)) {
        so = b == 0x0E;
        ++i;
        continue;
      }
      if (n >= max) return -1;
      CharUnit& c = out[n++];
      c = CharUnit{};
      // In a mixed page the shift state alone decides; a value of 542 marks a lead byte just in
      // pages without shifts.
      if (so || (!mix && d_.values[b] == kValueLeadByte)) {
        if (i + 1 >= length) return -1;
        const uint16_t code = uint16_t(b << 8 | text[i + 1]);
        i += 2;
        c.wide = true;
        c.dbcs = toDict(code);
        continue;
      }
      c.value = d_.values[b];
      if (d_.widen && d_.widen[b]) c.dbcs = toDict(d_.widen[b]);
      // A byte can have a widened code and still be narrow: `wide` also requires that the alphabet
      // lacks the character.
      c.wide = c.dbcs != 0 && outsideAlphabet(c.value);
      ++i;
    }
    return n;
  }
  int putChar(uint8_t code, uint8_t* out) const override {
    out[0] = d_.toExternal[code];
    return 1;
  }
  int putDbcs(uint16_t code, uint8_t* out) const override {
    // Without a table the dictionary code is already the page's own code and is written unchanged,
    // the mirror of toDict.
    uint16_t c = d_.internalToDbcs ? d_.internalToDbcs->at(code) : code;
    if (c == 0) return 0;
    out[0] = uint8_t(c >> 8);
    out[1] = uint8_t(c);
    return 2;
  }
  bool mixed() const override { return (d_.flags & kCpShifted) != 0; }

 private:
  uint16_t toDict(uint16_t code) const { return d_.dbcsToInternal ? d_.dbcsToInternal->at(code) : code; }
  const YvdCodePage& d_;
};

// UCS-2 takes the tables of its language group: the double-byte languages
// have them, and Korean words go through them alone.
void chooseUcs2Tables(YvdCodePage& d) {
  const int group = int(d.languageGroup);
  d.dbcsToInternal = ucs2ToDict(group);
  d.internalToDbcs = ucs2FromDict(group);
  // Group 11 is the exception that cpEngineView tests: without a dictionary table it has no way to
  // convert words.
  d.ucs2WordConverter = group != 11;
}

// Must be run again whenever the page's values or the session's class table change, since the
// result is a copy of both. `s.classTable` must be set.
void buildClasses(const YvdSession& s, YvdCodePage& d) {
  for (int b = 0; b < 256; ++b) {
    uint16_t v = d.values[b];
    d.classes[b] = v < 256 ? s.classTable[v] : classOfValue(v);
  }
}

// Fills the slot of `ccsid`, or a free one, and returns 109 if there is none. `tmpl` is null for
// single-byte pages. An existing descriptor is overwritten in place, so `s.codePage` keeps
// pointing at a valid slot.
int buildDescriptor(YvdSession& s, uint32_t ccsid, const uint16_t* table, const DbcsInfo* tmpl,
                    uint32_t flagBits) {
  int idx = cpFindDescriptor(s, ccsid);
  if (idx >= kCodePagesPerSession) return 109;
  YvdCodePage& d = s.codePages[idx];
  // The reset comes before the copy below, so `table` must not point into this slot's own values.
  d = YvdCodePage();
  if (tmpl) {
    d.flags = kCpDoubleByte | (tmpl->kind == 6 ? kCpShifted : 0);
    d.group = d.group2 = tmpl->group;
    d.ucs2 = tmpl->ccsid == kCcsidUcs2;
    if (d.ucs2) {
      d.ucs2WordConverter = true;
      d.converter = std::make_shared<Ucs2Converter>(s, d);
    } else {
      d.dbcsToInternal = dbcsToDict(ccsid);
      d.internalToDbcs = dbcsFromDict(ccsid);
      d.widen = dbcsWiden(ccsid);
      d.converter = std::make_shared<DbcsConverter>(d);
    }
  }
  d.flags |= flagBits;
  d.ccsid = ccsid;
  std::copy(table, table + 256, d.values.begin());
  for (int b = 0; b < 256; ++b) {
    uint16_t v = d.values[b];
    // When several bytes share a value, the highest byte wins the way back.
    if (v < 256) d.toExternal[v] = static_cast<uint8_t>(b);
    // The right quotation mark is read as an apostrophe, and its byte also replaces an apostrophe
    // byte met earlier in the loop. Other values above 255 become 0 in toInternal.
    if (v == kValueRightQuote) d.toExternal[kApostrophe] = static_cast<uint8_t>(b);
    d.toInternal[b] = v < 256 ? static_cast<uint8_t>(v) : v == kValueRightQuote ? kApostrophe : 0;
  }
  // Runs after the loop so that code 0 is written as the page's space, whatever byte the loop had
  // put there.
  d.toExternal[0] = d.toExternal[kSpace];
  buildClasses(s, d);
  return 73;
}

// Hebrew, Thai and some UCS-2 texts read a few characters differently: the
// current page's class table is the session's base table with its
// changes, so that they end when another page becomes current.
void installClassTable(YvdSession& s, const YvdCodePage* d) {
  // Built on the stack: a page switched to and back mostly leaves the table as it is.
  std::array<uint8_t, 256> copy;
  // Starting from the base table rather than the current one drops the changes made for the
  // previous page.
  const uint8_t* base = s.baseClassTable ? s.baseClassTable.get() : kBuiltinClassTable;
  std::copy(base, base + 256, copy.begin());
  if (d) {
    const int group = d->ucs2 ? cpLanguageGroup(s.tokenizerLanguage) : 0;
    const bool hebrew = isHebrewPage(d->ccsid) || (d->ucs2 && group == 6);
    const bool thai = isThaiPage(d->ccsid) || (d->ucs2 && group == 5);
    auto letters = [&](int a, int b) {
      for (int c = a; c <= b; ++c) copy[size_t(c)] = kClassLower;
    };
    if (hebrew) copy[kQuotationMark] = 0x18;
    if (thai) {
      copy[kQuotationMark] = copy[kFullStop] = copy[kComma] = kClassLower;
      letters(0x51, 0x6F);
      letters(0x78, 0x7D);
      letters(0xD1, 0xEF);
      letters(0xF8, 0xFC);
      letters(0xF0, 0xF2);
    }
    if (d->ucs2 && group == 8) {
      letters(0x51, 0x6F);
      letters(0x78, 0x7D);
      letters(0xD1, 0xDB);
    }
  }
  // Equal contents mean that the classes already built for the pages still hold, so the rebuild is
  // skipped.
  if (s.classTable && std::equal(copy.begin(), copy.end(), s.classTable)) return;
  s.ownClassTable = std::make_unique<uint8_t[]>(256);
  std::copy(copy.begin(), copy.end(), s.ownClassTable.get());
  s.classTable = s.ownClassTable.get();
  // Each page in use holds classes derived from the old table, so the pages that are not current
  // need the rebuild too.
  for (auto& page : s.codePages)
    if (page.ccsid != 0) buildClasses(s, page);
}

// Callers must reject ccsid 0, because it would match an empty slot. A descriptor already in a
// slot is used before the built-in rows, so a registered table takes precedence over a built-in
// page of the same number.
int select(YvdSession& s, uint32_t ccsid) {
  int idx = -1;
  for (int i = 0; i < kCodePagesPerSession; ++i)
    if (s.codePages[i].ccsid == ccsid) idx = i;
  if (idx < 0) {
    int rc;
    if (const BuiltinRow* r = findSbcs(ccsid))
      rc = buildDescriptor(s, ccsid, r->values.data(), nullptr, r->flags);
    else if (const DbcsRow* r = findDbcs(ccsid))
      rc = buildDescriptor(s, ccsid, r->values.data(), r->info, r->info->ebcdic ? kCpEbcdic : 0);
    else
      return 109;
    if (rc != 73) return rc;
    idx = cpFindDescriptor(s, ccsid);
    if (idx >= kCodePagesPerSession || s.codePages[idx].ccsid != ccsid) return 109;
  }
  YvdCodePage& d = s.codePages[idx];
  s.codePage = &d;
  if (d.ucs2) {
    // The group has to be set before chooseUcs2Tables reads it, and the page must be current
    // before the cursor follows it.
    d.languageGroup = static_cast<uint32_t>(cpLanguageGroup(s.tokenizerLanguage));
    chooseUcs2Tables(d);
  }
  installClassTable(s, &d);
  cursorFollowCodePage(s);
  return 73;
}

// The process-wide UCS-2 cache: internal code -> code point for one group.
struct Ucs2Cache {
  std::array<uint16_t, 256> map{};
  // -1 matches no language group, so the first lookup builds the map.
  int group = -1;
};
Ucs2Cache& ucs2Cache() {
  static Ucs2Cache cache;
  return cache;
}

// Inverts cpToInternalChar over Unicode page 0 and, for groups 1 to 8, one more page. Group 3, for
// example, adds U+0400 to U+04FF. Codes that no character reaches stay 0.
void buildUcs2Cache(int group) {
  Ucs2Cache& c = ucs2Cache();
  c.map.fill(0);
  static constexpr uint32_t extra[] = {0, 0x01, 0x01, 0x04, 0x03, 0x0E, 0x05, 0x06, 0x0B};
  std::vector<uint32_t> pages{0};
  if (group >= 1 && group <= 8) pages.push_back(extra[group]);
  // The extra page comes second, so its characters replace those of page 0 that have the same
  // internal code.
  for (uint32_t page : pages)
    for (uint32_t cp = page << 8; cp < ((page + 1) << 8); ++cp) {
      uint16_t v = cpToInternalChar(cp, 1);
      if (v < 256) c.map[v] = static_cast<uint16_t>(cp);
    }
  // Written last to override the scan; the entries for I, i, Ş and ş must agree with the Turkish
  // cases in the two decoders.
  if (group == 2) {
    c.map[0x51] = u'ğ';
    c.map[0xD1] = u'Ğ';
    c.map[0x52] = u'ı';
    c.map[0xD2] = u'I';
    c.map[0x53] = u'i';
    c.map[0xD3] = u'İ';
    c.map[0x54] = u'ş';
    c.map[0xD4] = u'Ş';
  }
  c.group = group;
}

}  // namespace

// Covers single-byte pages; a double-byte or unknown page gives null.
const uint16_t* builtinValues(uint32_t ccsid) {
  const BuiltinRow* r = findSbcs(ccsid);
  return r ? r->values.data() : nullptr;
}

bool builtinKnown(uint32_t ccsid) { return findSbcs(ccsid) || findDbcs(ccsid); }

// Lists pages that have an entry but no byte table, and returns how many were written, at most
// `max`. Checking them makes every single-byte row.
size_t missingCodePages(uint32_t* out, size_t max) {
  size_t n = 0;
  for (int i = 0; i < kSbcsListCount; ++i)
    if (!findSbcs(kSbcsList[i].ccsid) && n < max) out[n++] = kSbcsList[i].ccsid;
  for (int i = 0; i < kDbcsListCount; ++i)
    if (!findDbcs(kDbcsList[i].ccsid) && n < max) out[n++] = kDbcsList[i].ccsid;
  return n;
}

// Returns the slot holding `ccsid`, else the first free slot, else kCodePagesPerSession. A caller
// that needs an existing page must compare the slot's ccsid itself.
int cpFindDescriptor(const YvdSession& s, uint32_t ccsid) {
  if (ccsid == 0) return kCodePagesPerSession;
  for (int i = 0; i < kCodePagesPerSession; ++i)
    if (s.codePages[i].ccsid == ccsid) return i;
  for (int i = 0; i < kCodePagesPerSession; ++i)
    if (s.codePages[i].ccsid == 0) return i;
  return kCodePagesPerSession;
}

// The checks come before select, so an unknown page or a full session gives 109 and leaves the
// current page as it was.
int cpActivate(YvdSession& s, uint32_t ccsid) {
  if (ccsid == 0) return 109;
  // Asking for the current page changes nothing; its language group and class table are not worked
  // out again.
  if (s.codePage && s.codePage->ccsid == ccsid) return 73;
  bool registered = false;
  for (const auto& d : s.codePages)
    if (d.ccsid == ccsid) registered = true;
  if (!registered && !builtinKnown(ccsid)) return 109;
  if (cpFindDescriptor(s, ccsid) >= kCodePagesPerSession) return 109;
  return select(s, ccsid);
}

// `table` must hold 256 values. The page is built as single-byte with no flags and replaces a
// descriptor of the same number.
int cpRegister(YvdSession& s, uint32_t ccsid, const uint16_t* table) {
  if (!table) return 25;
  if (ccsid == 0) return 109;
  int rc = buildDescriptor(s, ccsid, table, nullptr, 0);
  if (rc != 73) return rc;
  // The descriptor is built; making it current can still fail and is reported.
  return select(s, ccsid);
}

// Unlisted ids give group 0, which has no extra Unicode page. Elsewhere group 2 brings the Turkish
// letters, 5 and 6 the Thai and Hebrew class changes, and 8 to 11 the separate handling in
// cpCharClass and cpSameLetterness.
int cpLanguageGroup(uint16_t id) {
  switch (id) {
    case 4365: case 8914: case 15840: return 1;
    case 19621: return 2;
    case 17919: return 3;
    case 5942: return 4;
    case 19311: return 5;
    case 8422: return 6;
    case 2511: return 7;
    case 4029: case 19124: return 8;
    case 4030: return 9;
    case 10564: return 10;
    case 11438: return 11;
  }
  return 0;
}

// A short table replaces just the first classes: with size 10, codes 0 to 9 change and 10 to 255
// keep the present base. Successive calls therefore add up.
int cpSetClassTable(YvdSession& s, const uint8_t* table, size_t size) {
  if (!table) return 5;
  auto copy = std::make_unique<uint8_t[]>(256);
  const uint8_t* base = s.baseClassTable ? s.baseClassTable.get() : kBuiltinClassTable;
  std::copy(base, base + 256, copy.get());
  std::copy(table, table + std::min<size_t>(size, 256), copy.get());
  s.baseClassTable = std::move(copy);
  installClassTable(s, s.codePage);
  return 73;
}

const YvdCodePage& currentCodePage(const YvdSession& s) { return *s.codePage; }

// Accepts group 1 alone; other groups give 256. kSpecial goes first, so U+3002 gives 513 although
// its page is not present, and U+2019 gives 526 without asking unicodeValue.
uint16_t cpToInternalChar(uint32_t code, int group) {
  if (group == 1)
    for (const auto& sc : kSpecial)
      if (sc.ucs2 == code) return sc.value;
  if (group != 1) return kNotInAlphabet;
  if (code > 0xFFFF || !unicodePagePresent(code >> 8)) return kNotInAlphabet;
  return unicodeValue(code, Script::Any);
}

uint16_t cpInternalToUcs2(YvdSession& s, uint8_t code) {
  int group = s.codePage && s.codePage->ucs2 ? static_cast<int>(s.codePage->languageGroup)
                                             : cpLanguageGroup(s.tokenizerLanguage);
  // The map holds one group at a time, so a different group costs a full rebuild.
  if (ucs2Cache().group != group) buildUcs2Cache(group);
  return ucs2Cache().map[code];
}

// Stops with 37 at the first character without an internal code. If the second of three pairs is
// U+3002, `outLength` is 1. `out` needs room for `pairCount` bytes.
int cpUcs2ToInternal(const YvdSession& s, const uint8_t* pairs, size_t pairCount, uint8_t* out,
                     size_t* outLength) {
  bool turkish = s.codePage && s.codePage->languageGroup == 2;
  size_t n = 0;
  for (size_t i = 0; i < pairCount; ++i) {
    uint16_t u = static_cast<uint16_t>(pairs[2 * i] << 8 | pairs[2 * i + 1]);
    uint16_t v;
    if (turkish && (u == u'Ş' || u == u'ş' || u == u'I' || u == u'i'))
      v = u == u'Ş' ? 0xD4 : u == u'ş' ? 0x54 : u == u'I' ? 0xD2 : 0x53;
    else
      v = cpToInternalChar(u, 1);
    if (v > 255) {
      if (outLength) *outLength = n;
      return 37;
    }
    out[n++] = static_cast<uint8_t>(v);
  }
  if (outLength) *outLength = n;
  return 73;
}

}  // namespace yvd

namespace yvd {

// Looks in the double-byte class table first, then, for group 1, in the alphabet. 256 means that
// no class was found.
uint16_t cpCharClass(const YvdSession& s, uint32_t code, int group) {
  if (group < 1 || group > 14) return 256;
  int column;
  uint16_t fallback = 256;
  int languageGroup = 0;
  if (group == 1) {
    languageGroup = s.codePage && s.codePage->ucs2 ? int(s.codePage->languageGroup)
                                                   : cpLanguageGroup(s.tokenizerLanguage);
    column = languageGroup == 10 ? 2 : 1;
    // Outside language groups 8 to 11 an unclassified character counts as a delimiter. U+3002
    // without a usable row has value 513, matches no case below, and gives 8 for group 1 but 256
    // for group 9.
    if (languageGroup < 8 || languageGroup > 11) fallback = 8;
  } else {
    column = group + 1;
  }
  // Rows of 256 or 8 are passed over so that the alphabet can give a more exact class.
  if (const uint16_t cls = dbcsClassRowOf(column, code); cls != kNoClassRow && cls != 256 && cls != 8) return cls;
  if (group != 1) return fallback;
  const uint16_t v = cpToInternalChar(code, 1);
  if (v < 256) return s.classTable[v];
  switch (v) {
    case 262: case 770: return 24;
    case 263: case 264: case 266: case 268: case 543: return 72;
    case 540: case 541: return 11;
    case 542: return 255;
  }
  if (v >= 771 && v <= 781) return 1;
  if (v >= 782 && v <= 828) return 2;
  return fallback;
}

// `out` needs two bytes per code. A code without a character is written as a zero pair, unlike
// Ucs2Converter::putChar, which writes nothing.
size_t cpWordToUcs2(uint8_t* out, const uint8_t* word, size_t length, YvdSession& s) {
  for (size_t i = 0; i < length; ++i) {
    const uint16_t u = cpInternalToUcs2(s, word[i]);
    out[2 * i] = uint8_t(u >> 8);
    out[2 * i + 1] = uint8_t(u);
  }
  return 2 * length;
}

// Returns 86 without a current page or output area or for an overlong word, and 93 when the area
// is too small.
int cpPutWord(const uint8_t* word, size_t length, YvdSession& s, YvdWordArea& area) {
  if (!s.codePage || !area.outPos || length > 2 * kMaxWord) return 86;
  const YvdCodePage& d = *s.codePage;
  // The longest accepted word, 2 * kMaxWord bytes, doubles in UCS-2; the spare four bytes leave
  // room for the two shift bytes.
  uint8_t buffer[4 * kMaxWord + 4];
  size_t w = 0;
  const bool mixed = (d.flags & kCpShifted) != 0;
  if (mixed) buffer[w++] = 0x0E;
  if (d.internalToDbcs) {
    // With a table the word is a row of big-endian two-byte dictionary codes; an odd last byte is
    // left out.
    for (size_t i = 0; i + 1 < length; i += 2) {
      const uint16_t c = d.internalToDbcs->at(uint16_t(word[i] << 8 | word[i + 1]));
      buffer[w++] = uint8_t(c >> 8);
      buffer[w++] = uint8_t(c);
    }
  } else if (d.ucs2) {
    w += cpWordToUcs2(buffer + w, word, length, s);
  } else {
    std::copy(word, word + length, buffer + w);
    w += length;
  }
  if (mixed) buffer[w++] = 0x0F;
  // The word is complete in the buffer before this test, so on 93 the area is untouched.
  if (area.outEnd - area.outPos < std::ptrdiff_t(w)) return 93;
  std::copy(buffer, buffer + w, area.outPos);
  area.outPos += w;
  area.room = int(area.outEnd - area.outPos);
  return 73;
}

// Compares characters just for UCS-2 with groups 8 to 11. Having an internal code counts as being
// a letter here; one with and one without gives 32769.
int cpSameLetterness(const YvdSession& s, uint32_t code1, uint32_t code2) {
  const int group = s.codePage && s.codePage->ucs2 ? int(s.codePage->languageGroup) : 0;
  if (group < 8 || group > 11) return 73;
  const bool letter1 = cpToInternalChar(code1, 1) < 256;
  const bool letter2 = cpToInternalChar(code2, 1) < 256;
  return letter1 != letter2 ? 32769 : 73;
}

// Adds bits to `mask` without clearing it, so the caller must initialise it; bits set beforehand
// also make the result 73. With no bits the last lookup's status is returned.
int cpWordClassMask(YvdSession& s, NlpToken* token, const uint8_t* table, uint32_t& mask) {
  constexpr uint16_t kWordClassKey = 12356;
  NlpProperty* p = nullptr;
  int rc = YvdTokFirstProperty(s, token, kWordClassKey, &p);
  while (rc == 73 && p) {
    uint16_t key = 0;
    uint32_t value = 0;
    YvdTokPropertyValue(p, &key, &value);
    if (table && value < 256) mask |= table[value];
    rc = YvdTokNextProperty(s, p, kWordClassKey, &p);
  }
  return mask != 0 ? 73 : rc;
}

// Needs a current page. The view points into its descriptor, so it must be taken again after the
// page is rebuilt, which replaces the converter.
void cpEngineView(YvdSession& s, CodePageView& view) {
  YvdCodePage& d = *s.codePage;
  view.values = d.values.data();
  view.toInternal = d.toInternal.data();
  view.toExternal = d.toExternal.data();
  view.doubleByte = d.doubleByte();
  view.wide = nullptr;
  view.ucs2NoTables = false;
  if (!d.doubleByte()) return;
  if (d.ucs2) {
    // The tokenizer language may have changed the group since activation.
    chooseUcs2Tables(d);
    // Reached by group 11 without a dictionary table; `wide` stays null and the flag tells the
    // engine why.
    if (!d.ucs2WordConverter && !d.dbcsToInternal) {
      view.ucs2NoTables = true;
      return;
    }
  }
  view.wide = d.converter.get();
}

}  // namespace yvd
