// Morphological analysis (function code 5): the base forms of a word, their
// general category and, from a rule dictionary's analysis stream, the words
// related to each base form, as typed records in the data buffer; or, from
// a user dictionary, the words its entries link to the word.
#include <cstring>
#include <string>
#include <vector>

#include "chinese/cdb_module.h"
#include "codepage.h"
#include "dic_paged.h"
#include "module_iface.h"
#include "module_session.h"
#include "morph_expand.h"
#include "morph_stream.h"
#include "nlp.h"
#include "session.h"
#include "userdict_requests.h"

namespace yvd {
namespace morph {
namespace {

constexpr int kMaxRecords = 21, kMaxValues = 20, kMaxSubAnalyses = 10;
constexpr size_t kGenScratch = 5000, kUserScratch = 2048;
constexpr uint8_t kInternalComma = 0x9B;

bool userKind(uint32_t k) { return k == 4 || k == 8 || k == 10 || k == 11; }
bool keyedLanguage(int id) { return id == 11438 || id == 10564; }  // Korean, Japanese

// The modules whose analyses give a first-stage list.
bool firstStageModule(int languageNumber) {
  switch (moduleFamilyOf(languageNumber)) {
    case ModuleFamily::Table: case ModuleFamily::Tree: case ModuleFamily::Hebrew: case ModuleFamily::Arabic:
    case ModuleFamily::Tamil: return true;
    default: return false;
  }
}

using Bytes = std::vector<uint8_t>;

// The typed records in the caller's buffer: a type byte, a u16 data length
// (little-endian), the data.
struct Records {
  uint8_t* buffer;
  uint32_t size;
  uint32_t at = 0, items = 0;
  int put(uint8_t type, const Bytes& data) {
    if (size - at < 3 || size - at - 3 < data.size() || data.size() > 0xFFFF) return kShort;
    buffer[at] = type;
    buffer[at + 1] = uint8_t(data.size());
    buffer[at + 2] = uint8_t(data.size() >> 8);
    if (!data.empty()) std::memcpy(buffer + at + 3, data.data(), data.size());
    at += 3 + uint32_t(data.size());
    ++items;
    return kOk;
  }
  void back(uint32_t toAt, uint32_t toItems) {
    at = toAt;
    items = toItems;
  }
};

Bytes external(const uint8_t* toExternal, const uint8_t* letters, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i)
    if (uint8_t x = toExternal[letters[i]]) b.push_back(x);
  return b;
}

Bytes wordData(const Bytes& word) {
  Bytes d{uint8_t(word.size()), uint8_t(word.size() >> 8)};
  d.insert(d.end(), word.begin(), word.end());
  return d;
}

Bytes joined(const std::vector<Bytes>& words, uint8_t blank) {
  Bytes d;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) d.push_back(blank);
    d.insert(d.end(), words[i].begin(), words[i].end());
  }
  return d;
}

void addDistinct(std::vector<Bytes>& list, const Bytes& w) {
  for (const Bytes& x : list)
    if (x == w) return;
  list.push_back(w);
}

// An analysis record: the input word (kind 15) or one base form (kind 14).
struct Analysis {
  int kind = 14;
  Letters word;
  unsigned category = 255;
  bool skip = false;
  uint32_t wordNumber = 0;
  unsigned position = 0;
  std::vector<uint32_t> values;
  struct Sub {
    unsigned category = 255;
    std::vector<uint32_t> values;
  };
  std::vector<Sub> subs;
};

Letters lettersOf(const Bytes& b) {
  Letters l;
  for (uint8_t c : b) l.push(c);
  return l;
}

class Analyser {
 public:
  Analyser(NlpRequest& rq, YvdSession& s, YvdEngineState& e, const Prepared& pr, Records& out)
      : rq_(rq), s_(s), e_(e), pr_(pr), out_(out) {}

  // The rule path for one slot: 73 (records may or may not have been
  // written), or an error.
  int rulePath(const YvdDictSlot& slot, int slotIndex, const Letters& looked, const BaseLookup& found,
               bool secondTry, unsigned wanted, int mode, int& firstStage);
  // The Chinese module's linked words of the word as given: 73 written,
  // 65 none linked, or an error.
  int chineseLinks(const NlpWordEntry& given);
  // The user-dictionary branch: 73, 62 nothing linked, or an error.
  int userAnalysis(const YvdDictSlot& slot, const std::string& record, const YvdAddEntryDesc& desc);

 private:
  int lookup(int slotIndex, const Letters& word, bool moduleCheck, BaseHit& hit);
  int firstStageList(const YvdDictSlot& slot, const BaseLookup& found, std::vector<FormEntry>& list);
  int entryRecords(const LoadedDic& dic, AnalysisStream& stream, const Analysis& rec, unsigned items,
                   unsigned category);
  int relatedWord(const LoadedDic& dic, const StreamItem& it, Letters& word, uint32_t& number,
                  unsigned& position);
  int relatedForms(const LoadedDic& dic, const Letters& word, uint32_t number, unsigned position,
                   const std::vector<uint32_t>& filter, std::vector<Bytes>& forms);
  int userLinked(const YvdDictSlot& slot, const YvdAddEntryDesc& desc, bool withWord);

  NlpRequest& rq_;
  YvdSession& s_;
  YvdEngineState& e_;
  const Prepared& pr_;
  Records& out_;
  int slotIndex_ = 0;
};

int Analyser::lookup(int slotIndex, const Letters& word, bool moduleCheck, BaseHit& hit) {
  BaseLookup found;
  const int rc = lookupWord(e_, slotIndex, word, kCaseLower, found, moduleCheck);
  if (rc == kOk) hit = found.hits[0];
  return rc;
}

// The word a reference item names: a class reference gives a word block and
// the entry's place in it, a word-number reference the number; a class code
// or position above 0 takes the word's derived form of that number.
int Analyser::relatedWord(const LoadedDic& dic, const StreamItem& it, Letters& word, uint32_t& number,
                          unsigned& position) {
  const WordData& wd = dic.words;
  if (wd.empty || wd.letterCount == 0) return kUnknown;
  const unsigned endBlock = wd.letter(wd.letterCount - 1).block;
  unsigned block = 0, place = 0;
  unsigned form = 0;
  if (it.kind == StreamItem::ClassRef) {
    block = wd.indexBlocks + it.block;
    place = it.place;
    form = it.classCode;
  } else {
    // The last word block whose first number is not above the one named.
    for (unsigned b = wd.indexBlocks; b < endBlock; ++b) {
      const uint8_t* p = wd.block(b);
      const unsigned first = p ? unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2] : 0;
      if (first == 0 || first > it.wordNumber) {
        if (first > it.wordNumber) break;
        continue;
      }
      block = b;
      place = it.wordNumber - first;
    }
    if (block == 0) return kUnknown;
    form = it.position;
  }
  if (block < wd.indexBlocks || block >= endBlock) return kUnknown;
  const uint8_t* p = wd.block(block);
  if (!p) return kUnknown;
  const unsigned first = unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
  if (first == 0) return kUnknown;
  BlockReader r(wd, p, kEntryStart, wd.blockSize * 2);
  uint8_t letters[kMaxWord + 1] = {};
  unsigned len = 0;
  Entry entry;
  for (unsigned k = 0;; ++k) {
    if (r.next(letters, len, entry) != EntryKind::Word) return kUnknown;
    if (k == place) break;
  }
  number = first + place;
  position = 0;
  if (form > 0 && entry.formSet >= 0) {
    unsigned n, least, greatest, step, count;
    const uint8_t *nums, *chars;
    if (wd.formSet(unsigned(entry.formSet), n, least, greatest, nums) && form <= n &&
        wd.storedSuffix(nums[form - 1], step, chars, count) && applySuffix(letters, len, step, chars, count))
      position = form;
  }
  word = Letters{};
  for (unsigned i = 0; i < len; ++i) word.push(letters[i]);
  return kOk;
}

// The distinct forms the related word's paradigm has with the filter's
// values, in the session code page.
int Analyser::relatedForms(const LoadedDic& dic, const Letters& word, uint32_t number, unsigned position,
                           const std::vector<uint32_t>& filter, std::vector<Bytes>& forms) {
  BaseHit hit;
  hit.stored = word;
  hit.wordNumber = number;
  hit.subPosition = uint16_t(position);
  GenerateInput in;
  in.dic = &dic;
  in.hits = &hit;
  in.hitCount = 1;
  in.written = &word;
  in.caseFlags = kCaseLower;
  in.toExternal = e_.cp.toExternal;
  in.filter = filter;
  Bytes scratch(kGenScratch);
  uint32_t total = 0;
  const int rc = generateTable(in, scratch.data(), uint32_t(scratch.size()), total);
  if (rc == kOk && !readGenerationForms(scratch.data(), total, forms)) return kDamaged;
  return rc == kDamaged || rc == kNoMemory ? rc : kOk;
}

// The records of one sub-entry's items.
int Analyser::entryRecords(const LoadedDic& dic, AnalysisStream& stream, const Analysis& rec, unsigned items,
                           unsigned category) {
  const uint8_t blank = e_.cp.toExternal[kSpace];
  std::vector<Bytes> components;
  bool compound = false;
  uint32_t groupAt = out_.at, groupItems = out_.items;
  const uint32_t entryAt = out_.at, entryItems = out_.items;
  // The feature filter: the record's values of the entry's category, its own first.
  std::vector<uint32_t> filter;
  if (rec.category == category)
    for (uint32_t v : rec.values) filter.push_back(v);
  for (const Analysis::Sub& sub : rec.subs)
    if (sub.category == category)
      for (uint32_t v : sub.values) filter.push_back(v);
  auto closeGroup = [&]() -> int {
    if (compound && !components.empty()) {
      int rc = out_.put(7, joined(components, blank));
      for (size_t i = 0; rc == kOk && i < components.size(); ++i) {
        Bytes d{2};
        d.insert(d.end(), components[i].begin(), components[i].end());
        rc = out_.put(6, d);
      }
      if (rc != kOk) return rc;
    }
    int rc = kOk;
    if (out_.items > groupItems)
      rc = out_.put(4, {});
    else
      out_.back(groupAt, groupItems);  // a group that gave nothing leaves nothing
    components.clear();
    compound = false;
    groupAt = out_.at;
    groupItems = out_.items;
    return rc;
  };
  for (unsigned i = 0; i < items; ++i) {
    StreamItem it;
    int rc = stream.readItem(it);
    if (rc != kOk) return rc;
    switch (it.kind) {
      case StreamItem::Letters:
      case StreamItem::CompoundPart:
        components.push_back(external(e_.cp.toExternal, it.letters.data(), int(it.letters.size())));
        compound |= it.kind == StreamItem::CompoundPart;
        break;
      case StreamItem::ClassRef:
      case StreamItem::WordRef: {
        Letters word;
        uint32_t number = 0;
        unsigned position = 0;
        rc = relatedWord(dic, it, word, number, position);
        if (rc == kUnknown) break;  // a reference outside the word data names nothing
        const Bytes written = external(e_.cp.toExternal, word.c, word.n);
        components.push_back(written);
        std::vector<Bytes> forms;
        rc = relatedForms(dic, word, number, position, filter, forms);
        if (rc != kOk) return rc;
        if (!forms.empty() && rq_.analysisOption != 1 && (rc = out_.put(3, {})) != kOk) return rc;
        if (forms.empty()) forms.push_back(written);
        if ((rc = out_.put(7, joined(forms, blank))) != kOk) return rc;
        break;
      }
      case StreamItem::GroupEnd:
        if ((rc = closeGroup()) != kOk) return rc;
        break;
      case StreamItem::EntryEnd:
        if ((rc = closeGroup()) != kOk) return rc;
        if (out_.items > entryItems && (rc = out_.put(5, {})) != kOk) return rc;
        groupAt = out_.at;
        groupItems = out_.items;
        break;
      case StreamItem::Other:
        break;
    }
  }
  if (out_.items > groupItems || compound) {
    if (int rc = closeGroup(); rc != kOk) return rc;
  }
  (void)entryAt;
  return kOk;
}

// The word's analyses as a form list: from the table morphology, or from
// the language module as code 17 writes them. 73 (`list` filled), 87 the
// module knows no analysis, 65 none to ask, or an error.
int Analyser::firstStageList(const YvdDictSlot& slot, const BaseLookup& found, std::vector<FormEntry>& list) {
  const LoadedDic& dic = *slot.data;
  const bool module = bool(dic.data.moduleData);
  if (module && (!dic.module || !firstStageModule(dic.languageNumber))) return kNoMorphology;
  if (module) setWord(e_.area, pr_.typed, pr_.caseFlags);
  ExpandInput in = expandInput(&dic, found, pr_);
  in.toExternal = nullptr;
  Bytes scratch(4096);
  uint32_t total = 0;
  int rc;
  for (;;) {
    rc = module ? moduleExpandForms(e_, slot, scratch.data(), uint32_t(scratch.size()), total, true)
                : tableExpand(in, scratch.data(), uint32_t(scratch.size()), total);
    if (rc != kShort || scratch.size() >= 65536) break;
    scratch.resize(scratch.size() * 2);
  }
  if (rc == kOk && !readFormList(scratch.data(), total, list)) return kDamaged;
  return rc;
}

int Analyser::rulePath(const YvdDictSlot& slot, int slotIndex, const Letters& looked, const BaseLookup& found,
                       bool secondTry, unsigned wanted, int mode, int& firstStage) {
  const LoadedDic& dic = *slot.data;
  slotIndex_ = slotIndex;
  // The stream may come from the companion dictionary.
  AnalysisStream stream;
  bool damaged = false;
  const LoadedDic* streamDic = &dic;
  if (!stream.bind(dic, damaged)) {
    if (damaged) return kDamaged;
    if (!slot.companion || !stream.bind(*slot.companion, damaged)) return damaged ? kDamaged : kOk;
    streamDic = slot.companion;
  }
  // First stage: the word's analyses as a form list in internal letters.
  std::vector<FormEntry> list;
  firstStage = kNoMorphology;
  if ((slot.slotFlags & kSlotMorphology) && mode == 0) {
    firstStage = firstStageList(slot, found, list);
    if (firstStage == kDamaged || firstStage == kNoMemory) return firstStage;
  }
  // The records: the input word first, then each new base form.
  std::vector<Analysis> recs(1);
  Analysis& input = recs[0];
  input.kind = 15;
  input.category = wanted;
  input.word = looked;  // as typed, without a possessive ending
  const bool allCapitals = !(pr_.caseFlags & kCaseLower);
  for (int i = 0; i < input.word.n; ++i) {
    uint8_t& c = input.word.c[i];
    c = lowerOf(c);
    if ((i == 0 && (pr_.caseFlags & kCaseFirstCapital)) || allCapitals) c = toUpperCode(c);
  }
  input.wordNumber = found.hits[0].wordNumber;
  input.position = found.hits[0].subPosition;
  input.skip = secondTry;  // only the module knows it: the word data has no entry for it
  for (const FormEntry& le : list) {
    const Letters first = lettersOf(le.first);
    bool merged = false;
    for (size_t r = 0; r < recs.size() && !merged; ++r) {
      if (r == 0 && !categoryFits(le.category, wanted)) continue;
      if (!(recs[r].word == first)) continue;
      merged = true;
      if (recs[r].subs.size() < size_t(kMaxSubAnalyses)) {
        Analysis::Sub sub{le.category, le.values};
        if (sub.values.size() > size_t(kMaxValues)) sub.values.resize(size_t(kMaxValues));
        recs[r].subs.push_back(std::move(sub));
      }
    }
    if (merged || recs.size() >= size_t(kMaxRecords)) continue;
    Analysis a;
    a.word = first;
    a.category = le.category;
    a.values = le.values;
    if (a.values.size() > size_t(kMaxValues)) a.values.resize(size_t(kMaxValues));
    recs.push_back(std::move(a));
  }
  // The base forms are sought in the word data, where the stream's entries
  // are; the module is asked only when the session has no tree or table work.
  const ModuleSession* ms = e_.modules;
  const bool moduleCheck = !(bool(dic.data.moduleData) && ms && (ms->treeArea || ms->tableArea));
  for (size_t r = 1; r < recs.size(); ++r) {
    BaseHit hit;
    const int rc = lookup(slotIndex, recs[r].word, moduleCheck, hit);
    if (rc == kUnknown) {
      recs[r].skip = true;
      continue;
    }
    if (rc != kOk) return rc;
    recs[r].wordNumber = hit.wordNumber;
    recs[r].position = hit.subPosition;
  }
  // Each record's stream entry gives its records; a word met twice (the
  // input word again as a base form of another category) only once.
  for (size_t r = 0; r < recs.size(); ++r) {
    const Analysis& rec = recs[r];
    if (rec.skip) continue;
    bool seen = false;
    for (size_t q = 0; q < r; ++q)
      seen |= !recs[q].skip && recs[q].wordNumber == rec.wordNumber && recs[q].position == rec.position;
    if (seen) continue;
    unsigned items = 0, category = 0;
    int rc = stream.findEntry(rec.wordNumber, rec.position, wanted, items, category);
    if (rc != kOk) return rc;
    if (items == 0) continue;
    const uint32_t at = out_.at, count = out_.items;
    rc = out_.put(1, wordData(external(e_.cp.toExternal, rec.word.c, rec.word.n)));
    if (rc != kOk) return rc;
    bool fits = secondTry || categoryFits(category, rec.category);
    for (const Analysis::Sub& sub : rec.subs) fits |= categoryFits(category, sub.category);
    if (fits && (rc = out_.put(2, {uint8_t(category)})) != kOk) return rc;
    const uint32_t own = out_.items;
    rc = entryRecords(*streamDic, stream, rec, items, category);
    if (rc != kOk) return rc;
    if (out_.items == own) out_.back(at, count);  // nothing of its own: the word's records go too
  }
  return kOk;
}

int Analyser::chineseLinks(const NlpWordEntry& given) {
  const Bytes word(reinterpret_cast<const uint8_t*>(given.word),
                   reinterpret_cast<const uint8_t*>(given.word) + (given.word ? given.length : 0));
  Bytes terminated = word;
  terminated.push_back(0);
  const uint8_t* const* list = nullptr;
  const int rc = cdb::YvdCdbMapStatus(cdb::YvdCdbRelatedWords(terminated.data(), 0, &list));
  if (rc != kOk) return rc;
  if (!list || !list[0]) return kNoMorphology;
  int r = out_.put(1, wordData(word));
  if (r == kOk) r = out_.put(2, {255});
  if (r == kOk) r = out_.put(3, {});
  if (r != kOk) return r;
  // A full buffer ends the words; the list is still closed.
  for (const uint8_t* const* w = list; *w; ++w)
    if (out_.put(7, Bytes(*w, *w + std::strlen(reinterpret_cast<const char*>(*w)))) != kOk) break;
  r = out_.put(4, {});
  return r == kOk ? out_.put(4, {}) : r;
}

// The linked word (type 1) and the linked list's words (type 7) of an entry.
int Analyser::userLinked(const YvdDictSlot& slot, const YvdAddEntryDesc& desc, bool withWord) {
  (void)slot;
  const uint8_t* toExternal = e_.cp.toExternal;
  int rc = kOk;
  if (desc.firstListLength) {
    const Bytes w = external(toExternal, desc.firstList, desc.firstListLength);
    rc = withWord ? out_.put(1, wordData(w)) : out_.put(7, w);
    if (rc != kOk) return rc;
  }
  Bytes piece;
  auto flush = [&] {
    while (!piece.empty() && piece.back() == toExternal[kSpace]) piece.pop_back();
    size_t lead = 0;
    while (lead < piece.size() && piece[lead] == toExternal[kSpace]) ++lead;
    piece.erase(piece.begin(), piece.begin() + long(lead));
    int r = piece.empty() ? kOk : out_.put(7, piece);
    piece.clear();
    return r;
  };
  for (uint16_t i = 0; i < desc.secondListLength && rc == kOk; ++i) {
    const uint8_t c = desc.secondList[i];
    if (c == kInternalComma) {
      rc = flush();
      continue;
    }
    if (uint8_t x = toExternal[c]) piece.push_back(x);
  }
  if (rc == kOk) rc = flush();
  return rc;
}

int Analyser::userAnalysis(const YvdDictSlot& slot, const std::string& record, const YvdAddEntryDesc& desc) {
  (void)record;
  int rc = userLinked(slot, desc, true);
  if (rc != kOk) return rc;
  // The entries of the word's other forms, from the first main dictionary
  // that knows the word and has forms for it.
  for (int i = 0; i < rq_.slotCount; ++i) {
    const YvdDictSlot& main = s_.slots[rq_.slotList[i] - 1];
    if (userKind(main.kind) || !main.data) continue;
    BaseLookup found;
    rc = lookupWord(e_, i, pr_.typed, pr_.caseFlags, found);
    if (rc == kUnknown) continue;
    if (rc != kOk) return rc;
    if (!(main.slotFlags & kSlotMorphology) || main.data->data.moduleData) break;
    ExpandInput in = expandInput(main.data, found, pr_);
    in.capitals = false;  // the word itself, not its case variants
    in.toExternal = nullptr;
    Bytes scratch(kUserScratch);
    uint32_t total = 0;
    rc = tableExpand(in, scratch.data(), uint32_t(scratch.size()), total);
    if (rc == kShort) {
      recordInternalError(s_, "ukzmsy0a", 6522);
      return kDamaged;
    }
    if (rc != kOk) break;
    // The distinct forms other than the word itself.
    std::vector<Bytes> forms;
    uint32_t at = 1u + scratch[0];
    const unsigned entries = at < total ? scratch[at++] : 0;
    for (unsigned k = 0; k < entries && at + 13 <= total; ++k) {
      const unsigned f = scratch[at + 12];
      at += 13;
      for (unsigned j = 0; j < f && at < total && at + 1u + scratch[at] <= total; ++j) {
        Bytes form(scratch.begin() + at + 1, scratch.begin() + at + 1 + scratch[at]);
        at += 1u + scratch[at];
        Bytes lower;
        for (int x = 0; x < pr_.typed.n; ++x) lower.push_back(lowerOf(pr_.typed.c[x]));
        if (form != lower) addDistinct(forms, form);
      }
      if (at >= total) break;
      at += 1u + 4u * scratch[at];
    }
    for (const Bytes& form : forms) {
      YvdAddEntryDesc other;
      std::string rec;
      const uint16_t r = YvdAddReadEntry(s_, slot, std::string(form.begin(), form.end()), true, other, rec);
      if (r == kUnknown || r == kNoClass) continue;
      if (r != kOk) return r;
      if ((rc = userLinked(slot, other, false)) != kOk) return rc;
    }
    break;
  }
  return out_.items ? kOk : kNoClass;
}

}  // namespace
}  // namespace morph

uint16_t YvdMorAnalyse(NlpRequest& rq, YvdSession& s, int mode, uint8_t capitals) {
  using namespace morph;
  rq.itemCount = 0;
  // The second word of codes 17 and 25 has no part here.
  const void* second = rq.secondWord;
  rq.secondWord = nullptr;
  Prepared pr;
  const uint16_t stop = prepareRequest(rq, s, capitals, DoubleBytePage::Prepare, pr);
  rq.secondWord = static_cast<const char*>(second);
  rq.answerSlot = 255;
  rq.bytesUsed = 0;
  if (stop) return stop;
  YvdEngineState& e = *s.engine;
  YvdWordArea& a = e.area;
  const bool doubleBytePage = currentCodePage(s).doubleByte();
  Records out{static_cast<uint8_t*>(rq.dataBuffer), rq.dataLength};
  Analyser an(rq, s, e, pr, out);
  int status = kUnknown, firstStage = kOk;
  bool known = false, ruleRan = false, chineseRan = false, userAnswered = false;
  int language = 0;
  for (int i = 0; i < rq.slotCount; ++i) {
    const YvdDictSlot& slot = s.slots[rq.slotList[i] - 1];
    const bool user = userKind(slot.kind);
    const bool chinese = slot.languageId == 4029 || slot.languageId == 4030;
    if (!user && !(slot.slotFlags & kSlotAnalysis) && !chinese) continue;
    if (user) {
      YvdAddEntryDesc desc;
      std::string record;
      const std::string key(reinterpret_cast<const char*>(pr.typed.c), size_t(pr.typed.n));
      const int rc = YvdAddReadEntry(s, slot, key, true, desc, record);
      if (rc == kUnknown) continue;
      known = true;
      rq.answerSlot = rq.slotList[i];
      status = rc == kOk ? an.userAnalysis(slot, record, desc) : rc;
      userAnswered = true;
      break;
    }
    if (!slot.data || slot.kind > 2) continue;
    // A Chinese dictionary: the words its module links to the word.
    if ((slot.languageNumber == 28 || slot.languageNumber == 29) && slot.data->module && cdb::cdbIsOpen()) {
      const int rc = an.chineseLinks(rq.wordList[0]);
      if (rc == kNoMorphology) continue;
      status = rc;
      if (rc != kOk) break;
      chineseRan = known = true;
      rq.answerSlot = rq.slotList[i];
      language = slot.languageId;
      continue;
    }
    // Korean and Japanese dictionaries hold their words as keys of the
    // characters' double-byte codes; the typed word stays for later slots.
    Letters word = pr.typed;
    if (doubleBytePage && keyedLanguage(slot.languageId)) {
      if (!pr.dbcsWord) continue;  // they hold no word of the alphabet
      uint8_t key[2 * kMaxWord + 2];
      int keyLength = 0;
      if (YvdWrdSpellDbcsKey(pr.typed.c, pr.typed.n, key, keyLength) != kOk) continue;
      word = Letters{};
      for (int k = 0; k < keyLength; ++k) word.push(key[k]);
    } else if (pr.dbcsWord && !isDbcsLanguage(slot.languageNumber)) {
      continue;  // a double-byte word is in no dictionary of the alphabet
    }
    BaseLookup found;
    int rc = lookupWord(e, i, word, pr.caseFlags, found);
    // A word the word data lacks may still be one the language module knows.
    bool secondTry = false;
    if (rc == kUnknown && moduleAnswersChecks(*slot.data)) {
      found = BaseLookup{};
      rc = lookupWord(e, i, word, pr.caseFlags, found, true);
      secondTry = rc == kOk;
    }
    if (rc == kUnknown) continue;
    status = rc;
    if (rc != kOk) break;
    known = true;
    rq.answerSlot = rq.slotList[i];
    language = slot.languageId;
    Letters looked;
    for (int k = 0; k < a.length; ++k) looked.push(secondTry ? a.lower[k] : a.word[k]);
    if (secondTry) {
      found.hits[0].wordNumber = 0;
      found.hits[0].subPosition = 0;
      found.count = 1;
    }
    unsigned wanted = rq.analysisLimit;
    if (found.possessive && wanted == 255) wanted = 2;
    if (slot.version < 21 || slot.version > 23) continue;
    ruleRan = true;
    const uint32_t before = out.items;
    status = an.rulePath(slot, i, looked, found, secondTry, wanted, mode, firstStage);
    if (status != kOk || out.items > before) break;
  }
  a.caseFlags = pr.caseFlags;
  rq.itemCount = out.items;
  if (userAnswered) {
    rq.bytesUsed = status == kOk ? out.at : 0;
    if (status != kOk) rq.itemCount = 0;
    return uint16_t(status);
  }
  // A failure keeps the records before it and is reported as it is.
  if (status != kOk && status != kUnknown) {
    rq.bytesUsed = out.at;
    return uint16_t(status);
  }
  if (!ruleRan && !chineseRan && status == kOk) return kNoMorphology;
  if (out.items < 3) {
    rq.itemCount = 0;
    return known ? kNoClass : kUnknown;
  }
  rq.bytesUsed = out.at;
  const bool flag = rq.analysisOption != 1 && rq.analysisFlag == 1;
  int rc = !englishLanguage(language) && flag ? 95 : kOk;
  if (firstStage != kOk && firstStage != kNoMorphology && firstStage != kNoSubTable && firstStage != kNoValues)
    rc = 128;
  return uint16_t(rc);
}

}  // namespace yvd
