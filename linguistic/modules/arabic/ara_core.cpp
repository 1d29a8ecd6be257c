// The core's side of the Arabic module: the word engine's prepared word
// handed over as a word descriptor, and the module's results put where
// the engine and the form-list writer expect them.
#include "ara_core.h"

#include <cstring>
#include <iterator>

#include "ara_module.h"
#include "dic_slot.h"
#include "word_engine.h"

namespace yvd::ara {
namespace {

constexpr int kFound = 73, kUnknownWord = 87, kBufferShort = 76;

YvdAraWordDesc descriptorOf(const YvdWordArea& a) {
  YvdAraWordDesc d;
  d.word = a.word;
  d.length = a.length > 0 ? uint32_t(a.length) : 0;
  return d;
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Writes into the caller's buffer; every write is checked.
struct Out {
  uint8_t* p;
  uint32_t left;
  const uint8_t* toExternal;
  bool ok = true;
  void byte(uint8_t b) {
    if (left < 1) {
      ok = false;
      return;
    }
    *p++ = b;
    --left;
  }
  void u16le(unsigned v) {
    byte(uint8_t(v));
    byte(uint8_t(v >> 8));
  }
  void u32le(uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(uint8_t(v >> (8 * i)));
  }
  uint8_t external(uint8_t c) const { return toExternal ? toExternal[c] : c; }
  void text(const uint8_t* w, size_t width) {
    const size_t n = strnlen(reinterpret_cast<const char*>(w), width);
    byte(uint8_t(n));
    for (size_t i = 0; i < n; ++i) byte(external(w[i]));
  }
};

}  // namespace

bool araCheckWord(const YvdEngineState& e, const LoadedDic& dic) {
  const YvdAraWordDesc d = descriptorOf(e.area);
  uint16_t code = 1;
  return YvdAraCheckWord(&d, &code, dic.module.get()) == kAraOk && code == 0;
}

void araAddSuggestions(YvdEngineState& e, const LoadedDic& dic) {
  YvdWordArea& a = e.area;
  const YvdAraWordDesc d = descriptorOf(a);
  uint8_t items[kSuggestBlock] = {};
  uint16_t n = 0;
  if (YvdAraSuggest(&d, &n, items, 1, dic.module.get()) != kAraOk || n == 0) return;
  CandidateList& list = a.lists[a.currentList];
  uint32_t base = a.bestSlot >= 0 ? a.bestScore : uint32_t(2 * a.length) << 16 | uint32_t(2 * (a.length - 1));
  if (a.bestSlot < 0 || int32_t(base) > int32_t(a.bestScore)) {
    a.bestScore = base;
    a.bestSlot = a.currentList;
  }
  for (int i = 0; i < n && i < kMaxItems && list.count < int(std::size(list.records)); ++i) {
    const uint8_t* item = items + size_t(i) * kCandidateItem;
    const uint32_t len = le32(item + 15);
    if (len == 0 || len > 14) continue;
    Candidate& c = list.records[list.count++];
    c = Candidate{};
    c.length = len;
    std::memcpy(c.letters, item, len);
    c.score = base - uint32_t(100 * i);
  }
}

// Each reading, from the last to the first: the prefix in the 7 tag bytes,
// the entry kind as the category, the stem number as the identifier, two
// forms (the stem form, the suffix) and two values (feature words A, B).
int araExpandForms(const YvdEngineState& e, const LoadedDic& dic, uint8_t* buffer, uint32_t size, uint32_t& used) {
  used = 0;
  const YvdWordArea& a = e.area;
  const YvdAraWordDesc d = descriptorOf(a);
  uint8_t records[kAnalysisBlock] = {};
  uint16_t n = 0;
  if (YvdAraAnalyse(&d, &n, records, dic.module.get()) != kAraOk || n == 0) return kUnknownWord;
  if (n > kMaxAnalyses) n = kMaxAnalyses;
  Out out{buffer, size, e.cp.toExternal};
  out.byte(uint8_t(a.length));
  for (int i = 0; i < a.length; ++i) out.byte(out.external(a.word[i]));
  uint8_t* count = out.p;
  out.byte(0);
  for (int i = n - 1; i >= 0 && out.ok; --i) {
    const uint8_t* r = records + size_t(i) * kAnalysisRecord;
    const size_t prefix = strnlen(reinterpret_cast<const char*>(r), 7);
    for (size_t k = 0; k < 7; ++k) out.byte(k < prefix ? out.external(r[k]) : 0);
    const uint32_t wordA = le32(r + 29);
    out.byte(uint8_t(wordA >> 18 & 7));
    out.u16le(0);
    out.u16le(unsigned(r[27] | r[28] << 8));
    out.byte(2);
    out.text(r + 14, 13);
    out.text(r + 7, 7);
    out.byte(2);
    out.u32le(wordA);
    out.u32le(le32(r + 33));
    if (out.ok) ++*count;
  }
  if (!out.ok) return kBufferShort;
  used = uint32_t(out.p - buffer);
  return kFound;
}

}  // namespace yvd::ara
