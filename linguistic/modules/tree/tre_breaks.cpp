// The hyphenation's side of the tree module: the break and component
// marks of the engine's prepared word, with the core's case retries.
#include <cstring>

#include "dic_slot.h"
#include "module_iface.h"
#include "module_session.h"
#include "tree/tre_module.h"
#include "word_engine.h"

namespace yvd {

int moduleMarkBreaks(YvdEngineState& e, const YvdDictSlot& slot, bool componentsOnly, std::vector<uint8_t>& marked) {
  constexpr int kMarked = 73, kNotKnown = 87;
  marked.clear();
  if (!slot.data || !slot.data->module || moduleFamilyOf(slot.data->languageNumber) != ModuleFamily::Tree ||
      !e.modules || !e.modules->treeArea)
    return kNotKnown;
  const ModuleObject* dict = slot.data->module.get();
  tre::TreWorkArea* area = e.modules->treeArea.get();
  const YvdWordArea& a = e.area;
  if (a.length <= 0 || a.length > kMaxWord) return kNotKnown;
  // The component walk tells whether the module knows the word at all.
  auto mark = [&](const uint8_t* letters) {
    uint8_t word[kMaxWord + 2] = {};
    std::memcpy(word, letters, size_t(a.length));
    uint8_t out[2 * (kMaxWord + 1) + 1] = {};
    int rc = tre::YvdTreMarkComponents(dict, area, word, out, sizeof out, 1);
    if (rc == kMarked && !componentsOnly) rc = tre::YvdTreMarkBreaks(dict, area, word, out, sizeof out, 1);
    if (rc != kMarked) return false;
    marked.assign(out, out + strnlen(reinterpret_cast<const char*>(out), sizeof out));
    return true;
  };
  if (mark(a.word)) return kMarked;
  if (a.caseFlags & kCaseFirstCapital) {
    uint8_t capitalised[kMaxWord + 1];
    std::memcpy(capitalised, a.lower, size_t(a.length));
    capitalised[0] = toUpperCode(capitalised[0]);
    if (mark(capitalised)) return kMarked;
  }
  return mark(a.lower) ? kMarked : kNotKnown;
}

}  // namespace yvd
