// Code 17 for dictionaries with a language module: the module's
// analyses of the word, written as a form list (the same entry layout as
// the core's own morphology: 7 tag bytes, the general category, u16 0, u16
// identifier, form count and forms, value count and 32-bit values).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "arabic/ara_core.h"
#include "chinese/chn_forms.h"
#include "dic_slot.h"
#include "form_list_out.h"
#include "module_iface.h"
#include "module_session.h"
#include "table/tab_module.h"
#include "tamil/tam_module.h"
#include "tree/tre_module.h"
#include "hebrew/heb_module.h"
#include "word_engine.h"

namespace yvd {
namespace {

// Turns a language module's analyses of the current word into the form list that the core's own
// morphology produces. moduleExpandForms calls the module for the slot's language, with case
// retries where they apply, and passes the raw analyses to a writer for that family; Arabic and
// Chinese write the buffer themselves. The writers share one method: they write the word, keep a
// pointer to a count byte set to 0, and raise it after each entry that fits. A list that does not
// fit gives 76, and the total is set only for a complete one.
constexpr int kFound = 73, kUnknownWord = 87, kBufferShort = 76;

// A module's category index to the general category, per language.
struct CategoryPair {
  // The first number is the module's own index, the second the general category written to the
  // list. An index that has no pair gives 255.
  uint8_t index, general;
};
// The indexes have gaps (23 and 40 to 42, for example), so the table is searched by value and must
// not be indexed by position.
constexpr CategoryPair kThaiCategories[] = {
    {1, 4},   {2, 4},   {3, 4},   {4, 4},   {5, 4},   {6, 3},   {7, 4},   {8, 7},   {9, 1},   {10, 2},  {11, 2},
    {12, 2},  {13, 7},  {14, 1},  {15, 2},  {16, 3},  {17, 1},  {18, 3},  {19, 12}, {20, 12}, {21, 12}, {22, 12},
    {24, 6},  {25, 4},  {26, 12}, {27, 12}, {28, 12}, {29, 12}, {30, 4},  {31, 3},  {32, 7},  {33, 4},  {34, 3},
    {35, 3},  {36, 3},  {37, 4},  {38, 2},  {39, 3},  {43, 5},  {44, 1},  {45, 0},  {46, 0},  {47, 0},  {48, 0},
    {49, 3},  {50, 3},  {51, 3},  {52, 4},  {53, 4},  {54, 11}, {55, 11}, {56, 11}, {57, 11}, {58, 2},  {59, 11},
    {60, 11}, {61, 11}, {62, 11}, {63, 1}};
constexpr CategoryPair kTurkish[] = {{1, 2}, {2, 2}, {4, 3}, {5, 4}, {6, 7}, {7, 5}, {9, 6}, {10, 0}, {11, 1}};
constexpr CategoryPair kCzech[] = {{1, 2}, {2, 3}, {3, 0}, {4, 1}, {5, 3}, {6, 7}, {7, 4}, {8, 5}, {9, 6}, {11, 2}};
constexpr CategoryPair kHungarian[] = {{1, 2}, {2, 3}, {3, 1}, {4, 4}, {5, 4}, {6, 3}};
constexpr CategoryPair kFinnish[] = {{1, 2}, {2, 1}, {3, 3}, {4, 0}, {5, 3}, {6, 4}, {7, 5}, {8, 2}, {9, 7}};
constexpr CategoryPair kPolish[] = {{1, 0},  {2, 4},  {3, 5},  {4, 9},  {5, 8},  {6, 8},  {7, 8},  {8, 8},  {9, 14},
                                    {14, 3}, {15, 3}, {16, 3}, {17, 3}, {18, 3}, {19, 3}, {20, 3}, {21, 1}, {22, 3},
                                    {24, 0}, {25, 9}, {26, 14}, {27, 13}, {28, 3}, {29, 3}, {30, 1}, {31, 1}, {32, 1},
                                    {33, 1}, {34, 3}, {35, 3}};

// Mostly the identity, but 9 becomes 3 and 12 becomes 2; an index left out, such as 6, gives 255.
constexpr CategoryPair kHebrew[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {7, 7}, {9, 3}, {12, 2}};

template <size_t N>
uint8_t lookup(const CategoryPair (&t)[N], unsigned index) {
  for (const auto& p : t)
    if (p.index == index) return p.general;
  return 255;
}

// With language 31, index 4 gives 3, while index 3 has no pair and gives 255. Indexes from 64 up
// are turned away before any table is searched.
uint8_t generalCategory(int language, unsigned index) {
  if (index >= 64) return 255;
  switch (language) {
    case 34: return lookup(kThaiCategories, index);
    case 31: return lookup(kTurkish, index);
    case 33: return lookup(kCzech, index);
    case 32: return lookup(kHungarian, index);
    case 10: return lookup(kFinnish, index);
    case 26: return lookup(kPolish, index);
    case 17: return lookup(kHebrew, index);
    default: return 255;  // US English: every index
  }
}

struct Typed {
  // Zero-filled with room beyond kMaxWord, so the copy is terminated even at full length.
  uint8_t c[kMaxWord + 2] = {};
  Typed(const uint8_t* w, int n) {
    if (n < 0) n = 0;
    if (n > kMaxWord) n = kMaxWord;
    std::memcpy(c, w, size_t(n));
  }
};

// The word as typed; when unknown and written with capitals: all capitals
// again with only the first capital, then the lower-case form (a capital
// inside a word not wholly in capitals is not retried). Thai is not retried.
template <typename Analyse>
bool analyseWithRetries(const YvdWordArea& a, bool retry, Analyse&& analyse) {
  // The callback leaves its analyses in the caller's buffers. Stopping at the first success
  // matters for that reason: another call would overwrite the result the writer is about to read.
  if (analyse(Typed(a.word, a.length).c)) return true;
  if (!retry) return false;
  const uint16_t f = a.caseFlags;
  const bool allCapitals = (f & kCaseFirstCapital) && !(f & kCaseLower);
  if ((f & kCaseLaterCapital) && !allCapitals) return false;
  if (allCapitals && a.length > 0) {
    // Starts from the lower-case copy, so PARIS is asked as Paris here and as paris below.
    Typed w(a.lower, a.length);
    w.c[0] = toUpperCode(w.c[0]);
    if (analyse(w.c)) return true;
  }
  return analyse(Typed(a.lower, a.length).c);
}

// The block starts with the number of analyses. Each analysis is a category index, a form length,
// the form, a value count and one byte per value.
int writeTableForms(const YvdWordArea& a, int language, const uint8_t* analyses, FormListOut& out) {
  out.word(a.word, size_t(a.length));
  uint8_t* count = out.p;
  out.byte(0);
  // The analyses, then written from the last to the first.
  const uint8_t* starts[kMaxWord];
  int n = 0;
  const uint8_t* p = analyses + 1;
  for (int i = 0; i < analyses[0] && n < kMaxWord; ++i) {
    starts[n++] = p;
    // The first step lands on the value count, the second on the next analysis. A form of 4
    // letters with 2 values takes 2 + 4 and then 1 + 2, 9 bytes in all.
    p += 2 + p[1];
    p += 1 + p[0];
  }
  for (int i = n - 1; i >= 0 && out.ok; --i) {
    const uint8_t* r = starts[i];
    // These analyses carry no identifier of their own, so each entry gets 1.
    out.entryHead(generalCategory(language, r[0]), 1);
    out.byte(1);
    out.word(r + 2, r[1]);
    const uint8_t* values = r + 2 + r[1];
    out.byte(values[0]);
    // Each one-byte value is widened to the 32 bits the list layout asks for.
    for (int k = 0; k < values[0]; ++k) out.u32le(values[1 + k]);
    // The count goes up only after the whole entry has fitted, so it never covers a half-written
    // one.
    if (out.ok) ++*count;
  }
  return out.ok ? kFound : kBufferShort;
}

// Forms with the same identifier become one entry, its forms and masks in the same order. With
// identifiers 5, 7, 5 the first entry holds forms 2 and 0 under 5, the second holds form 1 under
// 7, and index 0 is skipped as already written. The forms and ids arrays are changed on the way
// and are of no use to the caller afterwards.
int writeTreeForms(const YvdWordArea& a, int language, int n, uint8_t* forms, const uint32_t* masks,
                   const uint8_t* categories, int16_t* ids, FormListOut& out) {
  // The forms, split at the separator.
  const uint8_t* form[tre::kMaxForms];
  size_t length[tre::kMaxForms];
  uint8_t* p = forms;
  for (int i = 0; i < n; ++i) {
    form[i] = p;
    while (*p && *p != 0xBF) ++p;
    length[i] = size_t(p - form[i]);
    // The separator is overwritten with zero and passed. At the final zero p stays put, so if n is
    // larger than the number of forms present, the rest come out empty.
    if (*p) *p++ = 0;
  }
  out.word(a.word, size_t(a.length));
  uint8_t* count = out.p;
  out.byte(0);
  // Marks stored over the identifiers: grouped while an entry is being put together, written once
  // its mask is out.
  constexpr int16_t kGrouped = -1, kWritten = -2;
  for (int k = n - 1; k >= 0 && out.ok; --k) {
    if (ids[k] == kWritten) continue;
    const int16_t id = ids[k];
    // The category comes from the last form of the group, the one that opens the entry; the
    // grouped forms' own categories are not written.
    out.entryHead(generalCategory(language, categories[k]), uint16_t(id));
    // The number of forms is not known yet, so the byte starts at 1 and is raised through this
    // pointer as matching forms are found.
    uint8_t* formCount = out.p;
    out.byte(1);
    out.word(form[k], length[k]);
    int grouped[tre::kMaxForms];
    int g = 0;
    for (int j = k - 1; j >= 0; --j)
      if (ids[j] == id) {
        ids[j] = kGrouped;
        grouped[g++] = j;
        if (out.ok) ++*formCount;
        out.word(form[j], length[j]);
      }
    // One mask per form: the opening form's first, then those of the grouped forms in the order
    // they were written above, so a reader can pair them by position.
    out.byte(uint8_t(1 + g));
    out.u32le(masks[k]);
    for (int i = 0; i < g; ++i) {
      out.u32le(masks[grouped[i]]);
      ids[grouped[i]] = kWritten;
    }
    ids[k] = kWritten;
    if (out.ok) ++*count;
  }
  return out.ok ? kFound : kBufferShort;
}

// The Tamil analyses block: entries up to the first empty one, each stem
// spelled in Tamil letters.
int writeTamilForms(const YvdWordArea& a, const uint8_t* block, FormListOut& out) {
  out.word(a.word, size_t(a.length));
  uint8_t* count = out.p;
  out.byte(0);
  for (size_t i = 0; i < tam::kEntries && out.ok; ++i) {
    // Byte 0 tells a used entry from an empty one, bytes 1 to 7 are the tag, 8 the general
    // category, 9 to 12 two little-endian 16-bit numbers, 14 the stem length and 15 onwards the
    // stem. The module supplies tag and category ready made, so the head is copied here and
    // generalCategory is not involved.
    const uint8_t* r = block + i * tam::kEntrySize;
    if (r[0] == 0) break;
    for (int k = 1; k <= 7; ++k) out.byte(r[k]);
    out.byte(r[8]);
    out.u16le(unsigned(r[9] | r[10] << 8));
    out.u16le(unsigned(r[11] | r[12] << 8));
    out.byte(1);
    // The stem in the entry has a length but no terminator; the zero-filled array provides one
    // after the clamped copy.
    char roman[tam::kFormArea + 1] = {};
    std::memcpy(roman, r + 15, std::min<size_t>(r[14], tam::kMaxStemInEntry));
    auto tamil = tam::YvdTamFromRoman(roman);
    out.word(tamil.get(), strnlen(reinterpret_cast<const char*>(tamil.get()), tam::kFormArea));
    out.byte(0);  // no values
    if (out.ok) ++*count;
  }
  return out.ok ? kFound : kBufferShort;
}

// The Hebrew module's 201-byte records: kind, lemma at 65 (module letters),
// identifier (the category) at 129, feature bits at 197. Grouped by
// identifier as the tree forms are, last record first.
int writeHebrewForms(const YvdWordArea& a, const uint16_t* forward, const uint8_t* records, uint32_t n,
                     FormListOut& out) {
  // The marks lie at the top of the 16-bit range. Identifiers are masked to 16 bits and the two
  // highest replaced by 0, so a real one is at most 0xFFFD.
  constexpr uint32_t kGrouped = 0xFFFF, kWritten = 0xFFFE;
  std::vector<uint32_t> ids(n), values(n);
  std::vector<std::vector<uint8_t>> forms(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* r = records + size_t(i) * heb::kAnalysisBytes;
    // Copied with memcpy because offsets 129 and 197 in a 201-byte record are not aligned for a
    // 32-bit read.
    std::memcpy(&ids[i], r + 129, 4);
    ids[i] &= 0xFFFF;
    if (ids[i] >= kWritten) ids[i] = 0;  // a category code never collides with the marks
    std::memcpy(&values[i], r + 197, 4);
    // The lemma field is 64 bytes, from 65 to 128, and may fill them without a zero byte, hence
    // the double condition.
    for (const uint8_t* p = r + 65; p < r + 129 && *p; ++p) forms[i].push_back(uint8_t(forward[*p]));
  }
  out.word(a.word, size_t(a.length));
  uint8_t* count = out.p;
  out.byte(0);
  for (int k = int(n) - 1; k >= 0 && out.ok; --k) {
    if (ids[size_t(k)] == kWritten) continue;
    const uint32_t id = ids[size_t(k)];
    const uint8_t* r = records + size_t(k) * heb::kAnalysisBytes;
    // The category is looked up from the kind in byte 0, while the number written as the
    // identifier comes from offset 129.
    out.entryHead(generalCategory(17, r[0]), id);
    uint8_t* formCount = out.p;
    out.byte(1);
    out.word(forms[size_t(k)].data(), forms[size_t(k)].size());
    std::vector<int> grouped;
    for (int j = k - 1; j >= 0; --j)
      if (ids[size_t(j)] == id) {
        ids[size_t(j)] = kGrouped;
        grouped.push_back(j);
        if (out.ok) ++*formCount;
        out.word(forms[size_t(j)].data(), forms[size_t(j)].size());
      }
    // Written after the forms and equal to their number; the values follow in the same order as
    // the forms.
    out.byte(uint8_t(1 + grouped.size()));
    out.u32le(values[size_t(k)]);
    for (int j : grouped) {
      out.u32le(values[size_t(j)]);
      ids[size_t(j)] = kWritten;
    }
    ids[size_t(k)] = kWritten;
    if (out.ok) ++*count;
  }
  return out.ok ? kFound : kBufferShort;
}

}  // namespace

// Returns 73 with total set to the bytes written, 87 when the word has no analysis or the slot has
// no usable module, or 76 when the buffer is too small. In the last two cases total stays 0.
int moduleExpandForms(YvdEngineState& e, const YvdDictSlot& slot, uint8_t* buffer, uint32_t size, uint32_t& total,
                      bool raw) {
  total = 0;
  if (!slot.data || !slot.data->module || !e.modules || !buffer) return kUnknownWord;
  // Raw lists: every writer converts through the view's table, so none is given.
  struct RawView {
    CodePageView& cp;
    const uint8_t* kept;
    // The destructor puts the code page table back on each way out, including the early returns
    // inside the switch.
    ~RawView() { cp.toExternal = kept; }
  } rawView{e.cp, e.cp.toExternal};
  // Has to come after the old pointer is kept and before out is built, since out takes its own
  // copy of the table pointer.
  if (raw) e.cp.toExternal = nullptr;
  const LoadedDic& dic = *slot.data;
  const YvdWordArea& a = e.area;
  const int language = dic.languageNumber;
  FormListOut out{buffer, size, e.cp.toExternal};
  int rc = kUnknownWord;
  switch (moduleFamilyOf(language)) {
    case ModuleFamily::Table: {
      if (!e.modules->tableArea) return kUnknownWord;
      uint8_t analyses[4096];
      // Thai (34) is analysed as typed only. The first byte of the block is the number of
      // analyses, so 0 means this form of the word is unknown.
      const bool found = analyseWithRetries(a, language != 34, [&](const uint8_t* w) {
        tab::YvdTabAnalyse(dic.module.get(), e.modules->tableArea.get(), w, 8, analyses, sizeof analyses);
        return analyses[0] != 0;
      });
      if (found) rc = writeTableForms(a, language, analyses, out);
      break;
    }
    case ModuleFamily::Tree: {
      if (!e.modules->treeArea) return kUnknownWord;
      uint8_t forms[1024];
      uint32_t masks[tre::kMaxForms] = {};
      uint8_t categories[tre::kMaxForms] = {};
      int16_t ids[tre::kMaxForms] = {};
      int n = 0;
      const bool found = analyseWithRetries(a, true, [&](const uint8_t* w) {
        // n is set outside the callback because the writer needs the number of forms from the
        // attempt that succeeded.
        n = tre::YvdTreAnalyse(dic.module.get(), e.modules->treeArea.get(), w, forms, sizeof forms, masks, categories,
                               ids, 1);
        return n > 0;
      });
      if (found) rc = writeTreeForms(a, language, n, forms, masks, categories, ids, out);
      break;
    }
    case ModuleFamily::Tamil: {
      ModuleSession& ms = *e.modules;
      if (!ms.tamilRecord || !ms.tamilInverse) return kUnknownWord;
      std::vector<uint8_t> block(tam::kBlockSize);
      // The word is converted to the module's letters and asked once; there are no case retries
      // here.
      const std::string w = tam::tamModuleWord(ms.tamilInverse.get(), a.word, size_t(a.length > 0 ? a.length : 0));
      if (tam::YvdTamAnalyse(block.data(), block.size(), dic.module.get(), ms.tamilRecord.get(), w.c_str()) ==
          tam::kKnown)
        rc = writeTamilForms(a, block.data(), out);
      break;
    }
    case ModuleFamily::Arabic: {
      uint32_t used = 0;
      rc = ara::araExpandForms(e, dic, buffer, size, used);
      // These writers fill the buffer directly and report the bytes used. Moving out.p there lets
      // the common line at the end compute the total for them too.
      out.p = buffer + used;
      break;
    }
    case ModuleFamily::Chinese: {
      uint32_t used = 0;
      rc = cdb::chnExpandForms(e, buffer, size, used);
      out.p = buffer + used;
      break;
    }
    case ModuleFamily::Hebrew: {
      const ModuleSession& ms = *e.modules;
      if (!ms.hebInverse || !ms.hebForward || a.length < 0 || a.length > kMaxWord) return kUnknownWord;
      uint8_t w[kMaxWord + 2] = {};
      for (int i = 0; i < a.length; ++i)
        if (!(w[i] = ms.hebInverse[a.word[i]])) return kUnknownWord;
      uint8_t records[heb::kMaxEngineRecords * heb::kAnalysisBytes];
      uint32_t n = 0;
      if (heb::YvdHebAnalyse(dic.module.get(), w, 10, ms.hebFrequencies.get(), &n, 1, records) == kFound && n > 0)
        rc = writeHebrewForms(a, ms.hebForward, records, n, out);
      break;
    }
    default: return kUnknownWord;
  }
  // Only a complete list gets a total; after a short buffer the caller sees 0 and not the size of
  // the part that fitted.
  if (rc == kFound) total = uint32_t(out.p - buffer);
  return rc;
}

}  // namespace yvd
