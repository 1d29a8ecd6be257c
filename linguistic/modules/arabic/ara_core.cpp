// The core's side of the Arabic module: the word engine's prepared word
// handed over as a word descriptor, and the module's results put where
// the engine and the form-list writer expect them.
#include "ara_core.h"

#include <cstring>
#include <iterator>

#include "ara_module.h"
#include "dic_slot.h"
#include "form_list_out.h"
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

// The general category of a reading's kind (bits 18-20 of feature word A).
uint8_t generalCategory(uint32_t wordA) {
  switch (wordA >> 18 & 7) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 6;
    case 4: return 5;
    case 5: return 0;
    default: return 255;
  }
}

// The one feature value of a reading: bits 31-14 are bits 0-17 of word A
// (bit 31 = bit 0), bits 13-8 its bits 29-24, bits 7-4 bits 11-8 of word B,
// bit 3 its bit 12 and bit 2 its bit 13.
uint32_t featureValue(uint32_t a, uint32_t b) {
  uint32_t v = 0;
  for (int i = 0; i <= 17; ++i) v |= (a >> i & 1) << (31 - i);
  v |= (a >> 24 & 0x3F) << 8;
  v |= (b >> 8 & 0xF) << 4;
  v |= (b >> 12 & 1) << 3;
  v |= (b >> 13 & 1) << 2;
  return v;
}

// One entry per reading, the last first: 7 zero bytes, the general
// category, u16 0, the stem number, one form (the stem form) and one
// feature value, most significant byte first.
int araExpandForms(const YvdEngineState& e, const LoadedDic& dic, uint8_t* buffer, uint32_t size, uint32_t& used) {
  used = 0;
  const YvdWordArea& a = e.area;
  const YvdAraWordDesc d = descriptorOf(a);
  uint8_t records[kAnalysisBlock] = {};
  uint16_t n = 0;
  if (YvdAraAnalyse(&d, &n, records, dic.module.get()) != kAraOk || n == 0) return kUnknownWord;
  if (n > kMaxAnalyses) n = kMaxAnalyses;
  FormListOut out{buffer, size, e.cp.toExternal};
  out.word(a.word, size_t(a.length > 0 ? a.length : 0));
  uint8_t* count = out.p;
  out.byte(0);
  for (int i = n - 1; i >= 0 && out.ok; --i) {
    const uint8_t* r = records + size_t(i) * kAnalysisRecord;
    const uint32_t wordA = le32(r + 29), wordB = le32(r + 33);
    out.entryHead(generalCategory(wordA), unsigned(r[27] | r[28] << 8));
    out.byte(1);
    out.text(r + 14, 13);
    out.byte(1);
    const uint32_t v = featureValue(wordA, wordB);
    for (int k = 3; k >= 0; --k) out.byte(uint8_t(v >> (8 * k)));
    if (out.ok) ++*count;
  }
  if (!out.ok) return kBufferShort;
  used = uint32_t(out.p - buffer);
  return kFound;
}

}  // namespace yvd::ara
