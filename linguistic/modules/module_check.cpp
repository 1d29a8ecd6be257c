// The word engine's side of the language modules: which module serves a
// language number, and the module check with the core's case retries.
#include <cstring>
#include <iterator>
#include <vector>

#include "arabic/ara_core.h"
#include "dic_slot.h"
#include "module_iface.h"
#include "module_session.h"
#include "chinese/cdb_module.h"
#include "dic_paged.h"
#include "table/tab_module.h"
#include "tamil/tam_module.h"
#include "tree/tre_module.h"
#include "hebrew/heb_module.h"
#include "word_engine.h"

namespace yvd {

namespace {
// Answers two questions about the word in the engine's work area through a slot's language module:
// whether the module knows it, and which corrections it offers. Both entry points refuse a slot
// without data, without a module or with language 30, then pick the module by its family. The word
// is first brought into the form the module takes: a zero-ended copy, its case variants, or the
// module's own letters. Suggestions come back in a different layout from each module, are cut into
// separate words, and join the current slot's candidate list through addCandidates, which ranks
// them.
constexpr int kThai = 34;
}  // namespace

// Loading, freeing, checking and form listing all branch on this one mapping, so a new language
// number has to be added here first. A number that is not listed gives None: checks then fail, no
// suggestions are added, and loading module data for it is an error.
ModuleFamily moduleFamilyOf(int n) {
  switch (n) {
    case 1: case 34: return ModuleFamily::Table;
    case 10: case 26: case 31: case 32: case 33: return ModuleFamily::Tree;
    case 17: return ModuleFamily::Hebrew;
    case 18: return ModuleFamily::Arabic;
    case 28: case 29: return ModuleFamily::Chinese;
    case 30: return ModuleFamily::Japanese;
    case 36: return ModuleFamily::Tamil;
    default: return ModuleFamily::None;
  }
}

// Language 30 can have a module bound to its slot, but that module takes no part in word checks or
// suggestions, so a non-null module pointer alone is not enough.
bool moduleAnswersChecks(const LoadedDic& dic) { return dic.module && dic.languageNumber != 30; }

namespace {

// A word of internal letters, NUL-terminated, as the modules take it.
struct ModWord {
  // Zero-filled and two bytes longer than the longest copy, so the word stays terminated even when
  // n is clamped to kMaxWord.
  uint8_t c[kMaxWord + 2] = {};
  ModWord(const uint8_t* w, int n) {
    if (n < 0) n = 0;
    if (n > kMaxWord) n = kMaxWord;
    std::memcpy(c, w, size_t(n));
  }
};

// Tries the typed form first and stops at the first form the module accepts. For PARIS the order
// is PARIS, Paris, paris; for Paris it is Paris, paris. McDonald has a later capital and also
// small letters, so only the typed form is tried. With retry false nothing but the typed form is
// asked.
template <typename Check>
bool withCaseRetry(const YvdWordArea& a, bool retry, bool capitalRetry, Check&& check) {
  if (check(ModWord(a.word, a.length).c)) return true;
  if (!retry) return false;
  const uint16_t f = a.caseFlags;
  const bool allCapitals = (f & kCaseFirstCapital) && !(f & kCaseLower);
  if ((f & kCaseLaterCapital) && !allCapitals) return false;
  if (allCapitals && capitalRetry && a.length > 0) {
    // Built from the lower-case copy, so that raising letter 0 leaves exactly one capital.
    ModWord w(a.lower, a.length);
    w.c[0] = toUpperCode(w.c[0]);
    if (check(w.c)) return true;
  }
  return check(ModWord(a.lower, a.length).c);
}

}  // namespace

// The word in the Hebrew module's letters; false when a letter has none.
static bool hebrewWord(const ModuleSession& ms, const uint8_t* w, int n, uint8_t (&out)[kMaxWord + 2]) {
  // The length test comes first because out holds kMaxWord letters plus the terminator written at
  // the end. A zero in the inverse table means that no module letter exists.
  if (!ms.hebInverse || n < 0 || n > kMaxWord) return false;
  for (int i = 0; i < n; ++i) {
    out[i] = ms.hebInverse[w[i]];
    if (!out[i]) return false;  // a letter the module has not
  }
  out[n] = 0;
  return true;
}

// Each family needs its own session objects (work area, record or letter table); when they are
// missing the word counts as unknown rather than as an error. The case retries apply to the Table
// and Tree families only.
bool moduleCheckWord(YvdEngineState& e, const YvdDictSlot& slot) {
  if (!slot.data || !moduleAnswersChecks(*slot.data) || !e.modules) return false;
  const LoadedDic& dic = *slot.data;
  const YvdWordArea& a = e.area;
  ModuleSession& ms = *e.modules;
  switch (moduleFamilyOf(dic.languageNumber)) {
    case ModuleFamily::Table:
      if (!ms.tableArea) return false;
      // Thai is asked once, as typed; the other Table language also gets the case retries.
      return withCaseRetry(a, dic.languageNumber != kThai, true, [&](const uint8_t* w) {
        // Only the low 16 bits of the result decide; anything set above them does not make the
        // word known.
        return (tab::YvdTabCheckWord(dic.module.get(), ms.tableArea.get(), w) & 0xFFFF) != 0;
      });
    case ModuleFamily::Tree:
      if (!ms.treeArea) return false;
      return withCaseRetry(a, true, true, [&](const uint8_t* w) {
        return (tre::YvdTreCheckWord(dic.module.get(), ms.treeArea.get(), w, 1) & 0xFFFF) != 0;
      });
    case ModuleFamily::Tamil: {
      if (!ms.tamilRecord || !ms.tamilInverse) return false;
      const std::string w = tam::tamModuleWord(ms.tamilInverse.get(), a.word, size_t(a.length > 0 ? a.length : 0));
      return tam::YvdTamCheckWord(dic.module.get(), ms.tamilRecord.get(), w.c_str()) == tam::kKnown;
    }
    case ModuleFamily::Chinese: {
      // A word is known when its segmentation leaves no unknown piece.
      cdb::CdbCheckResult* r = nullptr;
      const int st = cdb::YvdCdbCheckText(ModWord(a.word, a.length).c, 30, &r);
      return (st == cdb::kCdbOk || st == cdb::kCdbAllKnown) && r && r->count == 0;
    }
    case ModuleFamily::Arabic: return ara::araCheckWord(e, dic);
    case ModuleFamily::Hebrew: {
      uint8_t w[kMaxWord + 2];
      if (!hebrewWord(ms, a.word, a.length, w)) return false;
      uint16_t code = 0;
      // Two conditions must hold: the call itself succeeded, and the code it left is one of the
      // two accepted answers. A successful call with another code means the word is not known.
      return heb::YvdHebCheckWord(dic.module.get(), w, 'a', &code) == kModOk && (code == 73 || code == 72);
    }
    default: return false;
  }
}

namespace {

// Adds candidates to the current slot's list, ranked in the module's order:
// each 100 below the one before, from the best score met so far.
void addCandidates(YvdEngineState& e, const std::vector<std::vector<uint8_t>>& words) {
  YvdWordArea& a = e.area;
  CandidateList& list = a.lists[a.currentList];
  // With no best score yet, the base is built from the length: 5 letters give 10 in the high half
  // and 8 in the low half, 655368. The next candidates then get 655268, 655168 and so on. If an
  // earlier slot already set a best score, the first candidate here ties with it instead of
  // beating it.
  uint32_t base = a.bestSlot >= 0 ? a.bestScore : uint32_t(2 * a.length) << 16 | uint32_t(2 * (a.length - 1));
  if (a.bestSlot < 0 || int32_t(base) > int32_t(a.bestScore)) {
    a.bestScore = base;
    a.bestSlot = a.currentList;
  }
  // The list may already hold entries, so the loop is bounded by its capacity as well as by the
  // words. The score step follows i, so a skipped word (empty or too long for the record) still
  // uses up its 100.
  for (size_t i = 0; i < words.size() && list.count < int(std::size(list.records)); ++i) {
    const auto& w = words[i];
    if (w.empty() || w.size() > sizeof(Candidate::letters)) continue;
    Candidate& c = list.records[list.count++];
    c = Candidate{};
    c.length = uint32_t(w.size());
    std::memcpy(c.letters, w.data(), w.size());
    c.score = base - uint32_t(100 * i);
  }
}

void addHebrewSuggestions(YvdEngineState& e, const LoadedDic& dic) {
  YvdWordArea& a = e.area;
  const ModuleSession& ms = *e.modules;
  uint8_t w[kMaxWord + 2];
  if (!ms.hebForward || !hebrewWord(ms, a.word, a.length, w)) return;
  uint16_t count = 0;
  uint8_t block[heb::kMaxCandidates * heb::kCandidateBytes] = {};
  if (heb::YvdHebSuggest(dic.module.get(), w, &count, block) != kModOk) return;
  std::vector<std::vector<uint8_t>> candidates;
  for (int i = 0; i < count && i < heb::kMaxCandidates; ++i) {
    std::vector<uint8_t> c;
    // A candidate ends at its first zero byte or, when it fills its record, at the record's end.
    for (const uint8_t* p = block + i * heb::kCandidateBytes; p < block + (i + 1) * heb::kCandidateBytes && *p; ++p)
      c.push_back(uint8_t(ms.hebForward[*p]));  // the low byte: a blank stays a blank code
    candidates.push_back(std::move(c));
  }
  addCandidates(e, candidates);
}

void treeSuggestions(YvdEngineState& e, const LoadedDic& dic) {
  YvdWordArea& a = e.area;
  if (!e.modules->treeArea) return;
  // A capital inside a word not wholly in capitals: no aids.
  const uint16_t f = a.caseFlags;
  const bool allCapitals = (f & kCaseFirstCapital) && !(f & kCaseLower);
  if ((f & kCaseLaterCapital) && !allCapitals) return;
  uint8_t out[1024];
  auto ask = [&](const uint8_t* w) {
    return tre::YvdTreSuggest(dic.module.get(), e.modules->treeArea.get(), w, out, sizeof out, 1);
  };
  // The lower-case form is asked only when the typed form gives exactly 0 suggestions; a negative
  // result ends the attempt without a second call.
  int n = ask(ModWord(a.word, a.length).c);
  if (n == 0) n = ask(ModWord(a.lower, a.length).c);
  if (n <= 0) return;
  std::vector<std::vector<uint8_t>> words;
  const uint8_t* p = out;
  // The words lie one after another, separated by 0xBF and ended by a zero byte. The loop stops at
  // whichever comes first, the reported count or that zero, and p never steps past the zero.
  for (int i = 0; i < n && *p; ++i) {
    const uint8_t* q = p;
    while (*q && *q != 0xBF) ++q;
    words.emplace_back(p, q);
    p = *q ? q + 1 : q;
  }
  addCandidates(e, words);
}

// Chinese candidates are double-byte words: the engine keeps them as keys.
void chineseSuggestions(YvdEngineState& e) {
  YvdWordArea& a = e.area;
  uint8_t block[cdb::kMaxCandidates * cdb::kCandidateSize];
  uint32_t count = 0;
  const ModWord w(a.word, a.length);
  if (cdb::YvdCdbSuggest(w.c, 0, uint32_t(a.length), block, &count) != cdb::kCdbCandidates) return;
  std::vector<std::vector<uint8_t>> words;
  for (uint32_t i = 0; i < count && i < cdb::kMaxCandidates; ++i) {
    const uint8_t* rec = block + size_t(i) * cdb::kCandidateSize;
    uint8_t key[2 * kMaxWord + 2];
    int keyLength = 0;
    // The length is measured within the record, at most kCandidateSize - 1, so a record without a
    // zero byte is not read beyond its end.
    YvdWrdSpellDbcsKey(rec, int(strnlen(reinterpret_cast<const char*>(rec), cdb::kCandidateSize - 1)), key,
                       keyLength);
    words.emplace_back(key, key + keyLength);
  }
  addCandidates(e, words);
}

}  // namespace

// Table and Tamil modules are used for checking only, so their slots fall through to the default
// and add nothing. Chinese is asked only when the word in the area is a double-byte one.
void moduleAddSuggestions(YvdEngineState& e, const YvdDictSlot& slot) {
  if (!slot.data || !moduleAnswersChecks(*slot.data) || !e.modules) return;
  const LoadedDic& dic = *slot.data;
  switch (moduleFamilyOf(dic.languageNumber)) {
    case ModuleFamily::Tree: treeSuggestions(e, dic); break;
    case ModuleFamily::Hebrew: addHebrewSuggestions(e, dic); break;
    case ModuleFamily::Arabic: ara::araAddSuggestions(e, dic); break;
    case ModuleFamily::Chinese:
      if (e.area.dbcsWord) chineseSuggestions(e);
      break;
    default: break;
  }
}

}  // namespace yvd
