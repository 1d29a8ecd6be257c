/*
 * Gives tests a small engine of their own: the constructor builds a Latin-1 code page, open loads
 * dictionary images into slots, and verify, prepare and suggest run words through the engine.
 * These three bind the shared state e afresh and turn an EngineTrap into a status in their result.
 * Slot numbers count from 1, in open's result as in the lists passed in.
 */
#include "engine_harness.h"

#include "dictwriter.h"

#include <cstring>

namespace yvdtest {

std::string latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = uint8_t(utf8[i]);
    if (c < 0x80) out += char(c);
    else if (i + 1 < utf8.size()) {
      // Joins the low bits of a two-byte sequence: C3 A9 becomes E9.
      out += char(((c & 0x1F) << 6) | (uint8_t(utf8[i + 1]) & 0x3F));
      ++i;
    }
  }
  return out;
}

Harness::Harness() {
  for (int b = 0; b < 256; ++b) {
    // 256 lies outside the byte range and marks a character without an internal code; it stays
    // where dictwriter throws or gives more than one code.
    values[b] = 256;
    std::string u;
    if (b < 0x80) u = std::string(1, char(b));
    else u = {char(0xC0 | (b >> 6)), char(0x80 | (b & 0x3F))};
    try {
      auto c = dictwriter::toInternal(u);
      if (c.size() == 1) values[b] = c[0];
    } catch (const dictwriter::WriteError&) {
    }
  }
  const char* punct = "<(>+]:;#$%[?*@";
  for (int i = 0; punct[i]; ++i) values[uint8_t(punct[i])] = uint16_t(i < 7 ? 0x4A + i : 0x71 + (i - 7));
  values['"'] = 0x7F;
  values[','] = 0x9B;
  values[')'] = 0x9C;
  values['\\'] = 0xCC;
  values['~'] = 0xCD;
  values['='] = 0xCE;
  values['!'] = 0xCF;
  values[' '] = 0xBF;
  values['_'] = 265;
  values[0xAD] = 0x70;  // soft hyphen
  std::memset(toExternal, 0, sizeof toExternal);
  for (int b = 0; b < 256; ++b) {
    toInternal[b] = values[b] < 256 ? uint8_t(values[b]) : 0;
    if (values[b] < 256) toExternal[values[b]] = uint8_t(b);
  }
  // Must follow the loop, which could set this element itself: code 0 comes out as a space.
  toExternal[0] = toExternal[0xBF];
  // The engine keeps pointers to this object's own tables, so they hold only while the harness
  // stays in place.
  e.cp.values = values;
  e.cp.toInternal = toInternal;
  e.cp.toExternal = toExternal;
}

int Harness::open(std::vector<uint8_t> image) {
  for (int i = 0; i < yvd::kSlotCount; ++i) {
    if (slots[i].inUse) continue;
    auto dic = std::make_unique<yvd::LoadedDic>();
    if (yvd::loadMainImage(std::move(image), false, *dic) != yvd::kRcOk) return 0;
    slots[i].install(std::move(dic));
    return i + 1;
  }
  return 0;
}

// Returns the number of the slot that has the word, 0 if none has it, or the negated status of a
// trap.
int Harness::verify(const std::string& word, const std::vector<uint8_t>& list) {
  yvd::YvdWordRef ref{reinterpret_cast<const uint8_t*>(word.data()), uint16_t(word.size()), 0, 0, 0, 0, 0};
  yvd::YvdWrdBindState(e, 8, nullptr, 0, slots, uint8_t(list.size()), list.data(), 0);
  e.wordList = &ref;
  e.wordCount = 1;
  // Has to follow YvdWrdBindState, which clears the status.
  e.area.status = yvd::kHitVerify;
  try {
    yvd::YvdWrdPrepareWord(e);
  } catch (const yvd::EngineTrap& t) {
    return -t.status;
  }
  auto& a = e.area;
  // The first-letter index is asked with folded letters, so a word with later capitals goes
  // straight to the full search.
  const bool laterCapital = a.caseFlags & yvd::kCaseLaterCapital;
  for (size_t i = 0; i < list.size(); ++i) {
    auto& slot = slots[list[i] - 1];
    if (!laterCapital && (slot.slotFlags & yvd::kSlotFirstLetterIndex) &&
        yvd::YvdWrdFirstLetterIndexHas(*slot.data, a.lower, a.length))
      return list[i];
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (!(slots[list[i] - 1].slotFlags & yvd::kSlotWordIndex)) continue;
    // The engine takes the position in the list here, not the slot number.
    e.currentSlot = int(i);
    yvd::YvdWrdSearchDict(e);
    if (a.status & yvd::kHitFound) return list[i];
  }
  return 0;
}

int Harness::prepare(std::vector<std::string> words, std::vector<uint8_t> joins, uint8_t innerType, bool joining) {
  // Static because e.wordList still points at these after the return; the next call replaces them.
  // keep must be filled before refs takes its addresses.
  static std::vector<std::string> keep;
  keep = words;
  static std::vector<yvd::YvdWordRef> refs;
  refs.clear();
  for (size_t i = 0; i < keep.size(); ++i)
    refs.push_back({reinterpret_cast<const uint8_t*>(keep[i].data()), uint16_t(keep[i].size()), 0, 0,
                    i < joins.size() ? joins[i] : uint8_t(0), 0, 0});
  static const uint8_t none[1] = {0};
  yvd::YvdWrdBindState(e, innerType, nullptr, 0, slots, 0, none, 0);
  e.wordList = refs.data();
  e.wordCount = uint16_t(refs.size());
  e.joiningOption = joining;
  try {
    return yvd::YvdWrdPrepareWord(e);
  } catch (const yvd::EngineTrap& t) {
    return -t.status;
  }
}

Suggestions Harness::suggest(const std::string& word, const std::vector<uint8_t>& list, int outputSize,
                             uint8_t following) {
  Suggestions s;
  // A nonzero filler keeps untouched bytes apart from the zero that ends the groups.
  std::vector<uint8_t> out(size_t(outputSize), 0xEE);
  yvd::YvdWordRef ref{reinterpret_cast<const uint8_t*>(word.data()), uint16_t(word.size()), 0, 0, 0, following, 0};
  yvd::YvdWrdBindState(e, 9, out.data(), uint16_t(outputSize), slots, uint8_t(list.size()), list.data(), 0);
  e.wordList = &ref;
  e.wordCount = 1;
  try {
    yvd::YvdWrdSuggest(e);
  } catch (const yvd::EngineTrap& t) {
    s.status = t.status;
    return s;
  }
  s.status = e.status;
  s.bytesUsed = e.outBytes;
  s.itemCount = e.outCount;
  if (s.bytesUsed == 0) return s;
  size_t p = 0;
  s.input.assign(reinterpret_cast<char*>(&out[1]), out[0]);
  p = 1 + out[0];
  // The counted input word comes first, then the groups: a slot byte, three bytes passed over
  // here, a word count and that many counted words. A zero in place of the slot byte ends them.
  while (p + 5 <= out.size() && out[p] != 0) {
    s.groupSlots.push_back(out[p]);
    int n = out[p + 4];
    p += 5;
    for (int i = 0; i < n; ++i) {
      s.words.emplace_back(reinterpret_cast<char*>(&out[p + 1]), out[p]);
      p += 1 + out[p];
    }
  }
  return s;
}

}  // namespace yvdtest
