/*
 * Inflects a word by the dictionaries of a request and writes the wanted forms into the caller's
 * buffer. The entry point walks the slot list and lets the first dictionary that knows the word
 * answer under the request's filters. For a reading of a hit, the stem is recovered from the
 * stored word first, because the forms of a paradigm slot are built on that stem. Entries and
 * groups are written straight through a cursor and taken back by restoring a saved copy of it, so
 * the counts inside the buffer must be kept in step.
 */
#include <algorithm>
#include <cstring>

#include "morph_expand.h"
#include "nlp.h"
#include "session.h"

namespace yvd {
namespace morph {
namespace {

constexpr int kNothingGenerated = 106;

// Language numbers whose dictionaries carry a language module.
bool moduleLanguage(int n) { return n == 10 || n == 17 || n == 18 || (n >= 26 && n <= 34) || n == 36; }

// A value of the feature filter: 4 bytes, little-endian, as the lists
// carry them; the filter ends with four zero bytes.
std::vector<uint32_t> filterValues(const void* filter) {
  std::vector<uint32_t> v;
  if (!filter) return v;
  const uint8_t* p = static_cast<const uint8_t*>(filter);
  // The bound of 4096 values stops a filter that lacks its four closing zero bytes.
  for (int i = 0; i < 4096; ++i, p += 4) {
    const uint32_t x = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    if (x == 0) break;
    v.push_back(x);
  }
  return v;
}

int generateEntries(const GenerateInput& in, const Tables& t, const SubstitutionPairs& subst, const BaseHit& hit,
                    ListCursor& out, int& entries) {
  std::vector<Reading> readings;
  int rc = t.readings(hit.wordNumber, hit.subPosition, readings);
  if (rc != kOk) return rc;
  for (const Reading& r : readings) {
    ClassData scratch;
    const ClassData* found;
    Category cat;
    if ((rc = readingClass(t, r, scratch, found, cat)) != kOk) return rc;
    const ClassData& cls = *found;
    static const uint8_t kAnyTag[7] = {};
    // A criterion left at zero admits every reading. Restriction 5 keeps general category 1 only
    // and possessive forms need general category 2, so the two together leave nothing.
    if ((in.classFilter && in.classFilter != cls.number) ||
        (std::memcmp(in.tagFilter, kAnyTag, 7) != 0 && std::memcmp(in.tagFilter, cat.tag, 7) != 0) ||
        (in.categoryFilter && in.categoryFilter != cat.general) || (in.restrict == 5 && cat.general != 1) ||
        (in.possessive && cat.general != 2))
      continue;
    ClassArea a;
    a.match = hit.stored;
    a.ordinal = r.ordinal;
    rc = matchEndings(cls, a, subst);
    if (rc != kOk) return rc;
    if (!a.found) continue;
    // Values are wanted with a feature filter; a class without them has none to give.
    std::vector<uint32_t> probe;
    const bool hasValues = t.values(cls.category, 0, probe) == kOk;
    if (!in.filter.empty() && !hasValues) continue;
    const ListCursor entryStart = out;
    // Points at the group count inside the head just written; it is raised and lowered in place as
    // groups come and go.
    uint8_t* groups = putEntryHead(out, cat, cls.number);
    if (!groups) return kShort;
    unsigned first = 1, last = unsigned(cls.slots.size());
    if (in.slot) {
      if (in.slot > last) {
        out = entryStart;  // this reading's class has no such slot
        continue;
      }
      first = last = in.slot;
    }
    const bool onlyTheWord = cat.tag[0] == 0xF0;
    for (unsigned k = first; k <= last; ++k) {
      rc = buildForms(cls, a, k, subst);
      if (rc != kOk) return rc;
      const ListCursor groupStart = out;
      uint8_t* count = nullptr;
      for (Letters f : a.forms) {
        if (f.n == 0 || f.c[0] == op::kHyphen || (onlyTheWord && !(f == a.match))) continue;
        // With possessive 2 a form ending in 0x13 gets 0x1B alone, another one gets 0x1B 0x13. The
        // form is a copy, so the built list stays as it was.
        if (in.possessive) {
          const bool endsInS = f.n > 0 && f.c[f.n - 1] == 0x13;
          f.push(0x1B);
          if (in.possessive == 2 && !endsInS) f.push(0x13);
        }
        // The group head waits for the first form that passes, so a slot without one leaves no
        // bytes behind.
        if (!count) {
          if (!out.u16le(k)) return kShort;
          count = out.p;
          if (!out.byte(0)) return kShort;
          ++*groups;
        }
        // The count is one byte: forms past the 255th are dropped, while a value past the 255th
        // ends the call with kShort.
        if (*count == 255) continue;
        if (putWord(out.p, out.left, f.c, f.n, in.toExternal, kCaseLower, 0) != kOk) return kShort;
        ++*count;
      }
      if (!count) continue;
      uint8_t* valueCount = out.p;
      if (!out.byte(0)) return kShort;
      std::vector<uint32_t> values;
      t.values(cls.category, k, values);
      for (uint32_t v : values) {
        if (!in.filter.empty() && std::find(in.filter.begin(), in.filter.end(), v) == in.filter.end()) continue;
        if (out.left < 4 || *valueCount == 255) return kShort;
        for (int b = 0; b < 4; ++b) *out.p++ = uint8_t(v >> (8 * b));
        out.left -= 4;
        ++*valueCount;
      }
      if (!in.filter.empty() && *valueCount == 0) {
        out = groupStart;  // no wanted value: the group is taken back
        // The group count lies before groupStart and is not undone with the cursor, so it is
        // lowered by hand.
        --*groups;
      }
    }
    if (*groups == 0) {
      out = entryStart;  // a reading without a group is taken back
      continue;
    }
    ++entries;
  }
  return kOk;
}

}  // namespace

int generateTable(const GenerateInput& in, uint8_t* buffer, uint32_t size, uint32_t& total) {
  int entries = 0;
  const int rc = writeFormList(in, buffer, size, total, entries,
                               [&](const Tables& t, const SubstitutionPairs& subst, const BaseHit& hit,
                                   ListCursor& out, int& n) { return generateEntries(in, t, subst, hit, out, n); });
  if (rc != kOk) return rc;
  return entries ? kOk : kNothingGenerated;
}

}  // namespace morph

uint16_t YvdMorGenerateWords(NlpRequest& rq, YvdSession& s, uint8_t capitals) {
  using namespace morph;
  Prepared pr;
  if (uint16_t stop = prepareRequest(rq, s, capitals, DoubleBytePage::Refuse, pr)) return stop;
  YvdEngineState& e = *s.engine;
  YvdWordArea& a = e.area;
  bool ruleSeen = false;
  int status = kUnknown;
  for (int i = 0; i < rq.slotCount && (status == kOk || status == kUnknown); ++i) {
    const YvdDictSlot& slot = s.slots[rq.slotList[i] - 1];
    if (!(slot.slotFlags & 0x20)) continue;
    if (slot.kind == 0) {
      // A module language is not searched here and clears the mark again: if language 17 comes
      // last and no slot knew the word, the answer is kNoMorphology and not kUnknown.
      if (moduleLanguage(slot.languageNumber)) {
        ruleSeen = false;
        continue;
      }
      ruleSeen = true;
    }
    if (!slot.data || slot.kind == 4 || slot.kind == 8) continue;
    BaseLookup found;
    status = lookupWord(e, i, pr.typed, pr.caseFlags, found);
    if (status == kUnknown) continue;
    if (status != kOk) break;
    if (rq.answerSlot == 0) rq.answerSlot = rq.slotList[i];
    GenerateInput in;
    static_cast<ExpandInput&>(in) = expandInput(slot.data, found, pr);
    in.toExternal = e.cp.toExternal;
    in.filter = filterValues(rq.genFilter);
    in.slot = rq.genSlot;
    in.classFilter = rq.genClass;
    std::memcpy(in.tagFilter, rq.genTag, 7);
    in.categoryFilter = rq.genCategory;
    uint32_t total = 0;
    status = generateTable(in, static_cast<uint8_t*>(rq.dataBuffer), rq.dataLength, total);
    rq.bytesUsed = total;
    break;
  }
  a.caseFlags = pr.caseFlags;
  // These codes go out whatever ruleSeen says; other results, success included, are replaced by
  // kNoMorphology when it is false.
  if (status == 11 || status == 12 || status == 37 || status == kNoClass) return uint16_t(status);
  return ruleSeen ? uint16_t(status) : uint16_t(kNoMorphology);
}

}  // namespace yvd
