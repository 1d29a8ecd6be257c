/*
 * Turns a requested word into a counted list of its inflected forms in the caller's buffer, and
 * reads such lists back. A request is checked and its word prepared in the engine's word area,
 * then the listed dictionary slots are walked until one knows the word. The hits of that look-up
 * go to a list writer, which puts down the head and lets an entry writer add one entry for each
 * reading that matches. The word area is shared by all these steps and a look-up may shorten the
 * word in it, so it has to be set again before the next look-up.
 */
#include "morph_expand.h"
#include "module_iface.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "codepage.h"
#include "nlp.h"
#include "session.h"
#include "word_services.h"
#include "dbcs_lookup.h"
#include "userdict_requests.h"

namespace yvd {
namespace morph {
namespace {

constexpr uint8_t kTypeExpand = 17;
constexpr uint8_t kApostrophe = 0x1B, kLetterS = 0x13, kSharpS = 0x3A, kCapitalS = 0x93;
constexpr int kRcSmall = 93, kRcBadSlot = 11, kRcNoWord = 37;

}  // namespace

// Slots are taken two by two and the first ending of each makes one side of a pair: five slots
// give the pairs (0, 1) and (2, 3), and the fifth, having no partner, is left out. A class that
// cannot be loaded gives the same empty result as a dictionary without one.
SubstitutionPairs substitutionPairs(const LoadedDic& dic, const Tables& t) {
  SubstitutionPairs sp;
  if (dic.data.substitutionClassNumber <= 0) return sp;
  ClassData scratch;
  const ClassData* found;
  if (t.classOf(unsigned(dic.data.substitutionClassNumber), scratch, found) != kOk) return sp;
  const ClassData& cls = *found;
  auto firstOf = [&](size_t slot) -> std::vector<uint8_t> {
    if (slot >= cls.slots.size() || cls.slots[slot].empty()) return {};
    // Ending numbers count from 1, so number 1 is endings[0]. A number of 0 or one past the table
    // yields an empty side rather than an access out of range.
    unsigned e = cls.slots[slot][0];
    return e >= 1 && e <= cls.endings.size() ? cls.endings[e - 1] : std::vector<uint8_t>{};
  };
  for (size_t x = 1; x < cls.slots.size(); x += 2) sp.pairs.push_back({firstOf(x - 1), firstOf(x)});
  return sp;
}

namespace {

// The lists one word's entries fill, kept from word to word so that a
// word reuses their room rather than allocating its own.
struct EntryRoom {
  std::vector<Reading> readings;
  std::vector<Letters> written;
  std::vector<unsigned> noted;
  std::vector<uint32_t> values;
  ClassArea area;
};

// The thread's room, its address looked up once per word; none once the
// thread's exit has destroyed it, as a host's thread_local destructor that
// runs later may still ask for forms: such a word takes a room of its own.
[[gnu::noinline]] EntryRoom* keptEntryRoom() {
  thread_local bool gone = false;  // no destructor: still read after the room's
  struct Kept {
    EntryRoom room;
    ~Kept() { gone = true; }
  };
  if (gone) [[unlikely]]
    return nullptr;
  thread_local Kept kept;
  return &kept.room;
}

// The entries of one looked-up word: one per reading that finds a stem.
int writeEntries(const ExpandInput& in, const Tables& t, const SubstitutionPairs& subst, const BaseHit& hit,
                 ListCursor& out, int& entries) {
  // Filled only when the thread's room is gone. It has to live as long as the function, since
  // every list below is a reference into whichever room was chosen.
  std::optional<EntryRoom> own;
  EntryRoom* kept = keptEntryRoom();
  EntryRoom& room = kept ? *kept : own.emplace();
  std::vector<Reading>& readings = room.readings;
  int rc = t.readings(hit.wordNumber, hit.subPosition, readings);
  if (rc != kOk) return rc;
  // Counts only the readings the filters below turn away, not those whose endings fail to match;
  // the final return code depends on that difference.
  int skipped = 0;
  std::vector<Letters>& written = room.written;
  std::vector<unsigned>& noted = room.noted;
  std::vector<uint32_t>& values = room.values;
  for (const Reading& r : readings) {
    // The class found may lie in this scratch object, so it is declared inside the loop and stays
    // alive for the whole reading.
    ClassData scratch;
    const ClassData* found;
    Category cat;
    if ((rc = readingClass(t, r, scratch, found, cat)) != kOk) return rc;
    const ClassData& cls = *found;
    if ((in.possessive && cat.general != 2) || (in.restrict == 5 && cat.general != 1)) {
      ++skipped;
      continue;
    }
    // A fresh area for the reading, with the room of the built forms kept.
    ClassArea& a = room.area;
    a.renew();
    // With a word kept aside, that word is what the built forms are compared with, while the
    // dictionary form just found goes in as the look-up word. Otherwise the found form is itself
    // the one compared.
    if (in.keptAside) {
      a.match = *in.keptAside;
      a.lookup = hit.stored;
    } else {
      a.match = hit.stored;
    }
    a.ordinal = r.ordinal;
    rc = matchEndings(cls, a, subst);
    if (rc != kOk) return rc;
    if (!a.found) continue;
    // The count byte already stands in the output as 0 and is raised in place for each form
    // written, so no form needs to be counted beforehand.
    uint8_t* formCount = putEntryHead(out, cat, cls.number);
    if (!formCount) return kShort;
    written.clear();
    noted.clear();
    // For such a category, forms that differ from the matched word are left out of the list.
    const bool onlyTheWord = cat.tag[0] == 0xF0;
    for (unsigned k = 1; k <= cls.slots.size(); ++k) {
      rc = buildForms(cls, a, k, subst);
      if (rc != kOk) return rc;
      bool equal = false;
      for (const Letters& f : a.forms) {
        const bool same = f == a.match;
        // Noted before the tests that skip a form: a slot that yields the word must give its
        // values even when the form is a duplicate or the list is full.
        equal |= same;
        if (f.n == 0 || f.c[0] == op::kHyphen || (onlyTheWord && !same)) continue;
        bool seen = false;
        for (const Letters& w : written) seen |= w == f;
        // The count is a single byte, so forms after the 255th are dropped. The loop still runs
        // on, because later slots may equal the word and have values to give.
        if (seen || *formCount == 255) continue;
        rc = putWord(out.p, out.left, f.c, f.n, in.toExternal, kCaseLower, 0);
        if (rc != kOk) return kShort;
        written.push_back(f);
        ++*formCount;
      }
      // Done once per slot, after its forms, so two equal forms in one slot do not write its
      // values twice.
      if (equal) noted.push_back(k);
    }
    // The place is taken before the zero is written, so that the byte can be raised as values
    // follow. It too stops at 255, and the values beyond are left out.
    uint8_t* valueCount = out.p;
    if (!out.byte(0)) return kShort;
    for (unsigned k : noted) {
      values.clear();
      t.values(cls.category, k, values);  // 101 and 102: no values
      for (uint32_t v : values) {
        if (*valueCount == 255) break;
        if (!out.u32le(v)) return kShort;
        ++*valueCount;
      }
    }
    ++entries;
  }
  // With three readings all turned away by the filters the answer is kNoClass. With two turned
  // away and one that merely finds no stem it is kOk, with no entry added.
  if (!readings.empty() && skipped == int(readings.size())) return kNoClass;
  return kOk;
}

}  // namespace

// The class may be held in `scratch`, so the caller must keep that object alive and unchanged
// while it uses `cls`. A class whose category cannot be found counts as damaged data.
int readingClass(const Tables& t, const Reading& r, ClassData& scratch, const ClassData*& cls, Category& cat) {
  const int rc = t.classOf(r.cls, scratch, cls);
  if (rc != kOk) return rc;
  return t.category(cls->category, cat) ? kOk : kDamaged;
}

uint8_t* putEntryHead(ListCursor& out, const Category& cat, unsigned classNumber) {
  // One test covers the whole head, 7 + 1 + 2 + 2 + 1 = 13 bytes, which is why the results of the
  // writes below are not looked at. Nothing is written when it does not fit.
  if (out.left < 13) return nullptr;
  std::memcpy(out.p, cat.tag, 7);
  out.p += 7, out.left -= 7;
  out.byte(cat.general);
  out.u16le(0);
  out.u16le(classNumber);
  uint8_t* count = out.p;
  out.byte(0);
  return count;
}

// The cursor and the remaining size move only on success. After a failure both are as before,
// though some bytes beyond the cursor may already have been overwritten.
int putWord(uint8_t*& cursor, uint32_t& remaining, const uint8_t* word, int length, const uint8_t* toExternal,
            uint16_t caseFlags, int languageNumber) {
  if (remaining < uint32_t(length) + 1) return kRcSmall;
  // A lower-case word, as every form is written: a byte per letter, no
  // capital to make and no ending to change.
  const bool lower = (caseFlags & (kCaseLower | kCaseFirstCapital)) == kCaseLower;
  // Language 15 is kept out because its last letter may change below. The bound of 255 keeps the
  // length within its one byte.
  if (lower && languageNumber != 15 && length >= 0 && length <= 255) {
    uint8_t* p = cursor;
    *p++ = uint8_t(length);
    if (toExternal)
      for (int i = 0; i < length; ++i) p[i] = toExternal[word[i]];
    else
      for (int i = 0; i < length; ++i) p[i] = word[i];
    cursor = p + length;
    remaining -= uint32_t(length) + 1;
    return kOk;
  }
  // The length byte is filled in last, because the written word can be longer than the one given.
  uint8_t* lengthByte = cursor;
  uint8_t* p = cursor + 1;
  uint32_t left = remaining - 1;
  for (int i = 0; i < length; ++i) {
    uint8_t c = word[i];
    // Changed before the case step, so that a capital is made from the replaced letter.
    if (languageNumber == 15 && i == length - 1 && c == 227) c = 226;
    // The first letter and the later ones follow different flags. With kCaseFirstCapital and
    // kCaseLower both set only letter 0 is raised; with kCaseFirstCapital alone the whole word is.
    const bool upper = i == 0 ? (caseFlags & kCaseFirstCapital) != 0 : !(caseFlags & kCaseLower);
    uint8_t pieces[2] = {c, 0};
    int n = 1;
    if (upper) {
      // In a word not marked lower-case this letter becomes two capitals. Where kCaseLower is set,
      // a first letter of this kind goes through toUpperCode and stays one byte.
      if (c == kSharpS && !(caseFlags & kCaseLower)) {
        pieces[0] = pieces[1] = kCapitalS;
        n = 2;
      } else {
        pieces[0] = toUpperCode(c);
      }
    }
    for (int k = 0; k < n; ++k) {
      // The test at the top counted one byte per letter, which a doubled letter exceeds. Six
      // letters with one doubled need 8 bytes in all: with 7 remaining the first test passes, and
      // the seventh letter byte is refused here.
      if (left < 1) return kRcSmall;
      *p++ = toExternal ? toExternal[pieces[k]] : pieces[k];
      --left;
    }
  }
  const uint32_t bytes = uint32_t(p - lengthByte - 1);
  // Doubling can also push the word past what the length byte holds; this is reported like a full
  // buffer.
  if (bytes > 255) return kRcSmall;
  *lengthByte = uint8_t(bytes);
  cursor = p;
  remaining = left;
  return kOk;
}

// Works on the word already in the engine's area and leaves it changed: a possessive ending is cut
// off and search state is overwritten. `possessive` is set before the slot's data is looked at, so
// it is valid even when the word is not found.
int lookupBase(YvdEngineState& e, int slotIndex, int& possessive, BaseHit hits[4], int& hitCount,
               bool moduleCheck) {
  YvdWordArea& a = e.area;
  hitCount = 0;
  possessive = 0;
  const uint8_t number = e.slotList[slotIndex];
  const YvdDictSlot& slot = e.slots[number - 1];
  // The value of `possessive` is also the number of letters to cut. "dog's" gives 2 and leaves
  // "dog"; "dogs'" gives 1 and leaves "dogs". Words of one or two letters are not touched, so at
  // least one letter remains.
  if (englishLanguage(slot.languageId) && a.length > 2) {
    const int n = a.length;
    if (a.lower[n - 2] == kApostrophe && a.lower[n - 1] == kLetterS) possessive = 2;
    else if (a.lower[n - 2] == kLetterS && a.lower[n - 1] == kApostrophe) possessive = 1;
    a.length -= possessive;
    // The three spellings of the word run in step, so all are ended at the new length.
    a.word[a.length] = a.lower[a.length] = a.third[a.length] = 0;
  }
  if (!slot.data) return kUnknown;
  const LoadedDic& dic = *slot.data;
  e.currentSlot = slotIndex;
  if (moduleCheck && moduleAnswersChecks(dic)) {
    // The flag holds for the module's check alone and is taken off again whether or not the word
    // is known, before the ordinary search sets its own.
    a.status |= kHitVerify;
    const bool known = moduleCheckWord(e, slot);
    a.status &= uint16_t(~kHitVerify);
    if (known) {
      BaseHit& h = hits[hitCount++];
      h = BaseHit{};
      for (int k = 0; k < a.length; ++k) h.stored.push(a.lower[k]);
      return kOk;
    }
  }
  // An exact search that keeps the case variants it meets.
  a.status = uint16_t((a.status & ~(kHitFound | kHitSpellAid)) | kHitVerify | kHitCollectVariants);
  a.exactHit = 0;
  // Cleared before the scan, because the loop after it takes whatever variants are counted here as
  // hits.
  a.variantCount = 0;
  a.languageNumber = slot.languageNumber;
  a.cutCount = 0;
  if (dic.words.collation)
    for (int i = 0; i < a.length; ++i) a.third[i] = dic.words.collation[a.lower[i]];
  YvdWrdScanWordData(e, dic);
  // The collecting mode ends with this scan, so the search after an elided article runs without
  // it.
  a.status &= uint16_t(~(kHitCollectVariants | kHitVerify));
  for (int i = 0; i < a.variantCount && hitCount < 4; ++i) {
    BaseHit& h = hits[hitCount++];
    h = BaseHit{};
    // As many letters as the form holds, the rest left out.
    h.stored.n = std::min<int>(a.variants[i].length, kMaxLetters);
    std::memcpy(h.stored.c, a.variants[i].word, size_t(h.stored.n));
    h.wordNumber = a.variants[i].entryData;
    h.subPosition = a.variants[i].value;
    // Its readings are asked for next: what they read is on its way meanwhile.
    prefetchEntry(dic, h.wordNumber);
  }
  if (hitCount == 0) {
    // After an elided article (French, Italian...): the rest of the word.
    a.status &= uint16_t(~kHitFound);
    // Reached only when the full word gave no hit. The found flag was cleared just before, so the
    // test that follows reflects this search alone.
    YvdWrdSearchElided(e);
    if (a.status & kHitFound) {
      BaseHit& h = hits[hitCount++];
      h = BaseHit{};
      // The letters before cutCount are left out: with cutCount 2 and a length of 7, letters 2 to
      // 6 make up the stored form.
      for (int k = a.cutCount; k < a.length; ++k) h.stored.push(a.lower[k]);
      h.wordNumber = a.hitWordNumber;
      h.subPosition = a.hitForm;
    }
  }
  return hitCount ? kOk : kUnknown;
}

// The fold comes last because the look-up reads the lower-case letters, which have to match the
// word and flags just put in.
void setWord(YvdWordArea& a, const Letters& word, uint16_t caseFlags) {
  a.length = word.n;
  std::memcpy(a.word, word.c, size_t(word.n));
  a.caseFlags = caseFlags;
  YvdWrdFoldCase(0, a);
}

// Puts the word in afresh at each call, since an earlier look-up may have cut its ending off in
// the area.
int lookupWord(YvdEngineState& e, int slotIndex, const Letters& word, uint16_t caseFlags, BaseLookup& out,
               bool moduleCheck) {
  setWord(e.area, word, caseFlags);
  return lookupBase(e, slotIndex, out.possessive, out.hits, out.count, moduleCheck);
}

namespace {

// A checked walk over a written list: the head (the counted word and the
// entry count) and each entry's 13-byte header.
struct ListReader {
  const uint8_t* p;
  uint32_t used;
  uint32_t at = 0;
  // Written as a subtraction so that a large `n` cannot wrap around. That relies on `at` staying
  // at or below `used`, so every advance must first be covered by a call to need().
  bool need(uint32_t n) const { return n <= used - at; }
  bool head(unsigned& entries) {
    // The first test guards the reading of p[0], which the second then uses as a length; the order
    // matters.
    if (!need(1) || !need(1u + p[0])) return false;
    at = 1 + p[0];
    if (!need(1)) return false;
    entries = p[at++];
    return true;
  }
  // The counted bytes at the cursor.
  bool counted(const uint8_t*& text, unsigned& n) {
    if (!need(1) || !need(1u + p[at])) return false;
    // Points into the list itself without a copy, so it is valid only as long as the list's bytes
    // are.
    text = p + at + 1;
    n = p[at];
    at += 1 + n;
    return true;
  }
};

}  // namespace

// Entries are appended to `out`, which is not cleared. When a list turns out cut short, the
// entries read before that point stay in it.
bool readFormList(const uint8_t* p, uint32_t used, std::vector<FormEntry>& out) {
  ListReader r{p, used};
  unsigned entries = 0;
  if (!r.head(entries)) return false;
  for (unsigned k = 0; k < entries; ++k) {
    if (!r.need(13)) return false;
    FormEntry e;
    // Offsets 7 and 12 are the general category and the form count as putEntryHead lays them out;
    // the two must change together.
    e.category = p[r.at + 7];
    const unsigned forms = p[r.at + 12];
    r.at += 13;
    for (unsigned f = 0; f < forms; ++f) {
      const uint8_t* text;
      unsigned n;
      if (!r.counted(text, n)) return false;
      // The other forms are walked through as well, since their lengths are the only way to reach
      // the values after them.
      if (f == 0) e.first.assign(text, text + n);
    }
    if (!r.need(1)) return false;
    const unsigned n = p[r.at++];
    if (!r.need(4 * n)) return false;
    for (unsigned v = 0; v < n; ++v, r.at += 4) {
      const uint8_t* q = p + r.at;
      // Low byte first, as ListCursor::u32le writes it: the bytes 1, 2, 0, 0 give 1 + 2 * 256 =
      // 513.
      e.values.push_back(uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24);
    }
    out.push_back(std::move(e));
  }
  return true;
}

// Here the head's last byte counts groups, not forms. Each group has three bytes of its own, the
// third being its form count, then the forms and a counted run of values.
bool readGenerationForms(const uint8_t* p, uint32_t used, std::vector<std::vector<uint8_t>>& forms) {
  ListReader r{p, used};
  unsigned entries = 0;
  if (!r.head(entries)) return false;
  for (unsigned k = 0; k < entries; ++k) {
    if (!r.need(13)) return false;
    const unsigned groups = p[r.at + 12];
    r.at += 13;
    for (unsigned g = 0; g < groups; ++g) {
      if (!r.need(3)) return false;
      const unsigned count = p[r.at + 2];
      r.at += 3;
      for (unsigned f = 0; f < count; ++f) {
        const uint8_t* text;
        unsigned n;
        if (!r.counted(text, n)) return false;
        std::vector<uint8_t> form(text, text + n);
        bool known = false;
        // Compared with everything in `forms`, including what the caller had there before, so
        // several lists can be merged without doubles and in order of first appearance.
        for (const auto& x : forms) known |= x == form;
        if (!known) forms.push_back(std::move(form));
      }
      // The group's values are not wanted.
      if (!r.need(1) || !r.need(1u + 4u * p[r.at])) return false;
      // Steps over the count byte and four bytes per value: three values take 13 bytes.
      r.at += 1 + 4u * p[r.at];
    }
  }
  return true;
}

int writeFormList(const ExpandInput& in, uint8_t* buffer, uint32_t size, uint32_t& total, int& entries,
                  const EntryWriter& writeEntries) {
  // Set again only at the very end, so a failure reports 0 bytes even though part of a list may
  // stand in the buffer.
  total = 0;
  entries = 0;
  Tables t;
  if (!t.bind(*in.dic)) return kNoMorphology;
  // Worked out once here and shared by all variants, as it depends on the dictionary and not on
  // the word.
  const SubstitutionPairs subst = substitutionPairs(*in.dic, t);
  ListCursor out{buffer, size};
  // The head: the word with its capitalisation (and its possessive ending).
  const Letters& head = *in.written;
  if (putWord(out.p, out.left, head.c, head.n, in.toExternal, in.caseFlags, in.dic->languageNumber) != kOk)
    return kShort;
  // The byte is patched once the variants are done, when the number of entries is known; it shows
  // at most 255.
  uint8_t* count = out.p;
  if (!out.byte(0)) return kShort;
  // Without `capitals` the first hit is read regardless of hitCount, so the caller must come with
  // at least one hit.
  const int variants = in.capitals ? in.hitCount : 1;
  for (int v = 0; v < variants; ++v) {
    int rc = writeEntries(t, subst, in.hits[v], out, entries);
    if (rc != kOk) return rc;
  }
  *count = uint8_t(entries > 255 ? 255 : entries);
  total = uint32_t(out.p - buffer);
  return kOk;
}

// The entry count is not passed on: a word whose readings match no endings still gives kOk and a
// list with a head and no entries.
int tableExpand(const ExpandInput& in, uint8_t* buffer, uint32_t size, uint32_t& total) {
  int entries = 0;
  return writeFormList(in, buffer, size, total, entries,
                       [&](const Tables& t, const SubstitutionPairs& subst, const BaseHit& hit, ListCursor& out,
                           int& n) { return writeEntries(in, t, subst, hit, out, n); });
}

}  // namespace morph

namespace {

// Letters beyond kMaxLetters are cut off without notice.
morph::Letters lettersOf(const uint8_t* c, int n) {
  morph::Letters l;
  for (int i = 0; i < n && i < morph::kMaxLetters; ++i) l.push(c[i]);
  return l;
}

}  // namespace

namespace morph {

// The checks run in a fixed order and the first that fails gives the return code. The request's
// answer slot and byte count are reset only after them, so a request refused there keeps its old
// values.
uint16_t prepareRequest(NlpRequest& rq, YvdSession& s, uint8_t capitals, DoubleBytePage page, Prepared& out) {
  if (rq.listMode != 1) return 14;
  if (rq.slotCount == 0 || rq.slotCount >= 20) return 12;
  if (rq.wordCount == 0) return 13;
  if (!rq.wordList) return 44;
  if (!rq.dataBuffer) return 69;
  YvdEngineState& e = *s.engine;
  YvdWrdBindState(e, kTypeExpand, static_cast<uint8_t*>(rq.dataBuffer),
                  static_cast<uint16_t>(rq.dataLength > 0xFFFF ? 0xFFFF : rq.dataLength), s.slots.data(),
                  static_cast<uint8_t>(rq.slotCount), rq.slotList, static_cast<uint16_t>(s.mixedMode));
  for (int i = 0; i < rq.slotCount; ++i) {
    const uint8_t n = rq.slotList[i];
    // Slot numbers count from 1. This check is what lets later code index the slots with the
    // number less 1 without testing again.
    if (n < 1 || n > kSlotCount || !s.slots[n - 1].inUse) return kRcBadSlot;
  }
  const YvdCodePage& cp = currentCodePage(s);
  // Double-byte words of code 17 have their own path; code 18 has none.
  if (cp.doubleByte() && (!cp.ucs2 || cp.languageGroup >= 8) && !(s.chineseLoaded & 3) &&
      page != DoubleBytePage::Prepare)
    return page == DoubleBytePage::OwnPath ? kTakeDoubleBytePath : 109;
  // The page's full view: a Chinese word is read through its double-byte
  // converter.
  cpEngineView(s, e.cp);
  e.wordCount = rq.wordCount;
  e.wordList = reinterpret_cast<YvdWordRef*>(rq.wordList);
  rq.answerSlot = 0;
  rq.bytesUsed = 0;
  YvdWordArea& a = e.area;
  // A local object that the engine's word list points to for a while. Both ways out below must put
  // the request's own list back, or the engine would keep a pointer to a dead object.
  YvdWordRef secondEntry{};
  try {
    e.area.entryIndex = 1;
    YvdWrdPrepareWord(e);
    if (rq.secondWord) {
      // Has to be copied now: preparing the second word overwrites the same area. From then on
      // `typed` and the case flags belong to the second word.
      out.keptAside = lettersOf(a.word, a.length);
      secondEntry.text = reinterpret_cast<const uint8_t*>(rq.secondWord);
      // With a second word, the request's option field carries that word's length.
      secondEntry.length = rq.expandOption;
      e.wordList = &secondEntry;
      e.wordCount = 1;
      e.area.entryIndex = 1;
      YvdWrdPrepareWord(e);
      out.second = true;
    }
  } catch (const EngineTrap& t) {
    e.wordList = reinterpret_cast<YvdWordRef*>(rq.wordList);
    return YvdWrdStatusToRc(t.status);
  }
  e.wordList = reinterpret_cast<YvdWordRef*>(rq.wordList);
  e.wordCount = rq.wordCount;
  // A word with a first capital and no lower-case mark is treated as if capitals had been asked
  // for, which makes the list writer read every variant found and not just the first.
  if (capitals == 0 && (a.caseFlags & kCaseFirstCapital) && !(a.caseFlags & kCaseLower)) capitals = 1;
  out.capitals = capitals;
  out.typed = lettersOf(a.word, a.length);
  out.dbcsWord = a.dbcsWord;
  out.caseFlags = a.caseFlags;
  return 0;
}

// The result borrows from `found` and `pr`, so both must outlive it. The fields not set here keep
// their defaults: no word kept aside, no restriction and no byte table.
ExpandInput expandInput(const LoadedDic* dic, const BaseLookup& found, const Prepared& pr) {
  ExpandInput in;
  in.dic = dic;
  in.hits = found.hits;
  in.hitCount = found.count;
  in.written = &pr.typed;
  in.caseFlags = pr.caseFlags;
  in.capitals = pr.capitals != 0;
  in.possessive = found.possessive;
  return in;
}

}  // namespace morph

// Walks the slots while the status is kOk or kUnknown; another status ends the search. Forms come
// from a dictionary's module or from its tables, and a user dictionary may replace the word and
// restart the walk.
uint16_t YvdMorExpandForms(NlpRequest& rq, YvdSession& s, uint8_t capitals) {
  using namespace morph;
  Prepared pr;
  if (uint16_t stop = prepareRequest(rq, s, capitals, DoubleBytePage::OwnPath, pr)) {
    if (stop != kTakeDoubleBytePath) return stop;
    return YvdMorExpandDbcs(rq, s, s.slots[rq.slotList[0] - 1].languageId);
  }
  YvdEngineState& e = *s.engine;
  YvdWordArea& a = e.area;
  Letters typed = pr.typed;
  uint16_t caseFlags = pr.caseFlags;
  bool mainSeen = false, redirected = false;
  // The area still holds the prepared word, folded, until a slot's work
  // changes it: the first look-up need not set it again.
  bool prepared = !pr.dbcsWord && a.length == typed.n && a.caseFlags == caseFlags;
  int status = kUnknown;
  for (int i = 0; i < rq.slotCount && (status == kOk || status == kUnknown); ++i) {
    const YvdDictSlot& slot = s.slots[rq.slotList[i] - 1];
    // A user dictionary's entry may name the word whose forms are meant,
    // once per request; the slots are then walked again for that word.
    if (slot.kind == 4 || slot.kind == 8) {
      // On the second walk user dictionaries are passed over. This keeps two entries that name
      // each other from restarting the search forever.
      if (redirected) continue;
      prepared = false;
      YvdAddEntryDesc desc;
      std::string record;
      const std::string key(reinterpret_cast<const char*>(typed.c), size_t(typed.n));
      const int rc = YvdAddReadEntry(s, slot, key, true, desc, record);
      if (rc == kUnknown) continue;
      if (rc != kOk) {
        status = rc;
        break;
      }
      if (rq.answerSlot == 0) rq.answerSlot = rq.slotList[i];
      // An entry that names no word, or one too long for Letters, ends the search, since there is
      // nothing to look up in its place.
      if (desc.firstListLength == 0 || desc.firstListLength > kMaxLetters) {
        status = kNoClass;
        break;
      }
      redirected = true;
      typed = Letters{};
      for (uint16_t k = 0; k < desc.firstListLength; ++k) typed.push(desc.firstList[k]);
      bool first, inner, lower;
      YvdWrdCaseShape(typed.c, typed.n, first, inner, lower);
      caseFlags = uint16_t((first ? kCaseFirstCapital : 0) | (inner ? kCaseLaterCapital : 0) | (lower ? kCaseLower : 0));
      status = kUnknown;
      // The loop's increment brings this to 0, so the new word is tried in every slot from the
      // first.
      i = -1;
      continue;
    }
    if (!(slot.slotFlags & kSlotMorphology)) continue;
    if (slot.kind == 0) mainSeen = true;
    // A dictionary with a language module: the module's analyses.
    if (slot.data && slot.data->module) {
      // The area is about to be changed, so a later slot must set the word again and not rely on
      // the prepared one.
      prepared = false;
      setWord(a, typed, caseFlags);
      uint32_t total = 0;
      status = moduleExpandForms(e, slot, static_cast<uint8_t*>(rq.dataBuffer), rq.dataLength, total);
      if (status == kOk) {
        rq.answerSlot = rq.slotList[i];
        rq.bytesUsed = total;
      }
      continue;
    }
    if (!slot.data || slot.data->data.moduleData) continue;
    // The rule path. The look-up's room is kept from word to word: making a
    // fresh one copies its four hits in at every word.
    thread_local BaseLookup found;
    // Reusing the kept object is sound because lookupBase resets the count and the possessive mark
    // first and clears each hit before filling it.
    status = prepared ? lookupBase(e, i, found.possessive, found.hits, found.count, false)
                      : lookupWord(e, i, typed, caseFlags, found);
    prepared = false;
    if (status == kUnknown) continue;
    if (status != kOk) break;
    if (rq.answerSlot == 0) rq.answerSlot = rq.slotList[i];
    ExpandInput in = expandInput(slot.data, found, pr);
    in.keptAside = pr.second ? &pr.keptAside : nullptr;
    // With two words the list is headed by the first, although the second was looked up. The copy
    // must stay alive until tableExpand returns, as `in` points to it.
    Letters head = pr.second ? pr.keptAside : typed;
    in.written = &head;
    in.toExternal = e.cp.toExternal;
    uint32_t total = 0;
    status = tableExpand(in, static_cast<uint8_t*>(rq.dataBuffer), rq.dataLength, total);
    rq.bytesUsed = total;
    // The first table dictionary that knows the word settles the answer, even when writing its
    // list fails.
    break;
  }
  a.caseFlags = caseFlags;
  // When a slot of kind 0 with morphology was reached, the status goes out as it is. Otherwise
  // just the few codes listed below pass, and the rest become kNoMorphology.
  if (mainSeen) return uint16_t(status);
  if (status == 11 || status == 12 || status == kRcNoWord || status == kNoClass) return uint16_t(status);
  return kNoMorphology;
}

}  // namespace yvd
