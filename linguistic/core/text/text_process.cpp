// Text processing (codes 768 and 769): the text is tokenized into a private
// arena (arena 2) one part after another, and every word token is run
// through the word services; results go into the caller's arena (arena 1).
// A call that fills the caller's arena keeps the unprocessed tokens of the
// private arena, so that the next call goes on from there.
#include "text_process.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "alphabet.h"
#include "codepage.h"
#include "morph_expand.h"
#include "rewrite_rules.h"
#include "tok_driver.h"
#include "word_services.h"

namespace yvd {

// The request codes' handlers (entry.cpp): the word services are reached
// through them, so that each is the one the library serves.
uint16_t runWordService(NlpRequest& rq, YvdSession& s);

namespace {

constexpr const char* kModC = "ukzmc40a";
constexpr const char* kModD = "ukzmd40a";
constexpr const char* kModS = "ukzms40a";

constexpr uint32_t kPrivateArena = 8192, kArenaStep = 2048;
constexpr uint32_t kFormStep = 4096, kAnalysisStep = 1024, kDecompositionStep = 256;
constexpr uint32_t kBufferCeiling = 1u << 20;  // no service list grows past this
constexpr size_t kMaxText = 255, kMaxJoined = 128;
constexpr int kMaxLookupLetters = 64;

// Tokenizer property keys that steer the word services.
constexpr uint16_t kPhraseBreak = 8193, kHyphenParts = 12313, kNotWord = 12322, kWordClass = 12356, kSlashParts = 12341;

TxtState* stateOf(YvdSession& s) { return static_cast<TxtState*>(s.textState.get()); }

// Arena 2 is the private arena; its sentinel is found without making it current.
NlpToken* privateSentinel(YvdSession& s) {
  return s.arena2Base ? reinterpret_cast<NlpToken*>(s.arena2Base + kSentinelOffset) : nullptr;
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A result token under construction in the caller's arena.
struct Result {
  NlpToken* token = nullptr;
  uint8_t* record = nullptr;  // its 16389 record
  uint8_t flags = 0;
  NlpProperty* lastProperty = nullptr;  // where its next record is linked
  explicit operator bool() const { return token != nullptr; }
};

// One form-list entry as code 17 writes it.
struct FormEntry {
  uint8_t category = 255;
  std::vector<std::string> forms;
};

// A code-17 list read where it lies: per entry its category and its run of
// forms, which point into the list's buffer until the next service call.
struct FormListView {
  struct Entry {
    uint8_t category = 255;
    uint32_t first = 0, count = 0;  // its forms in `forms`
  };
  std::vector<Entry> entries;
  std::vector<std::string_view> forms;
};

struct Ctx {
  YvdSession& s;
  NlpRequest& rq;
  TxtState& st;
  std::vector<uint16_t> made;  // result tokens of the input token in hand
  uint16_t firstResult = 0;
  FormListView formList;  // the word in hand's forms, its room reused by the next word

  bool weighted() const { return st.code == 769; }
  const YvdCodePage& cp() const { return currentCodePage(s); }
  bool wide() const { return cp().doubleByte(); }

  uint32_t offsetOf(const void* p) const {
    return uint32_t(static_cast<const uint8_t*>(p) - s.arena1Base);
  }

  // Text space of the caller's arena, or null when it is full.
  uint8_t* alloc(uint32_t n) { return YvdTokAllocText(s, n); }

  // Copies a text into the caller's arena; its offset, or 0 when full.
  bool storeText(std::string_view text, uint32_t& offset) {
    uint8_t* p = alloc(uint32_t(std::max<size_t>(text.size(), 1)));
    if (!p) return false;
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    offset = offsetOf(p);
    return true;
  }

  // The text a result shows: the text itself, or its normalised form made
  // in `room`.
  std::string_view resultText(std::string_view text, bool doubleBytePiece, std::string& room) const {
    if (!(st.opt304 && !(doubleBytePiece && !cp().ucs2) && !wide())) return text.substr(0, kMaxText);
    room = txtNormalise(s, std::string(text.substr(0, kMaxText)), st.languageId);
    if (room.size() > kMaxText) room.resize(kMaxText);
    return room;
  }

  // Makes a result token: 73, or 76 when the caller's arena is full.
  int newResult(uint16_t type, const NlpToken& input, uint16_t key, std::string_view text, uint8_t flags,
                uint32_t second, Result& out) {
    out = Result{};
    std::string room;
    const std::string_view t =
        key == kTxtBoundary ? std::string_view() : resultText(text, input.flags & kFlagDbcs, room);
    uint32_t textOffset = 0;
    if (key != kTxtBoundary && !storeText(t, textOffset)) return 76;
    // The input's text stays valid only while it lies in the caller's input.
    uint32_t ref = input.text, length = input.length;
    if ((ref >> 16) < 3) {
      ref = key == kTxtBoundary ? 0 : (1u << 16) | textOffset;
      length = uint32_t(t.size());
    }
    NlpToken* tok = nullptr;
    if (YvdTokNew(s, type, input.trail, uint8_t(input.flags & ~kFlagComposite), ref, uint16_t(length),
                  input.content, &tok) != 73)
      return 76;
    const uint32_t size = key == kTxtBoundary ? 4 : 12;
    uint8_t* rec = alloc(size);
    if (!rec) {
      YvdTokDelete(s, tok);
      return 76;
    }
    std::memset(rec, 0, size);
    if (key == kTxtBoundary) {
      put32(rec, second);
    } else {
      put32(rec, textOffset);
      put32(rec + 4, second);
      rec[8] = flags;
      rec[10] = uint8_t(t.size());
      rec[11] = weighted() ? txtWeight(flags, 1) : 0;
    }
    NlpProperty* last = nullptr;
    if (YvdTokAppendProperty(s, tok, last, key, offsetOf(rec)) != 73) {
      YvdTokDelete(s, tok);
      return 76;
    }
    YvdTokAppend(s, tok);
    const uint16_t h = YvdTokHandle(tok, s);
    made.push_back(h);
    if (!firstResult) firstResult = h;
    out = Result{tok, rec, flags, last};
    return 73;
  }

  // Attaches a further record to a result: 73 or 76.
  int attach(Result& r, uint16_t key, std::string_view text, uint8_t categories, int cls) {
    std::string room;
    const std::string_view t = resultText(text, r.token->flags & kFlagDbcs, room);
    uint32_t textOffset = 0;
    if (!storeText(t, textOffset)) return 76;
    const bool withCategories = key == kTxtForm || key == kTxtAnalysis;
    const uint32_t size = withCategories ? 7 : 6;
    uint8_t* rec = alloc(size);
    if (!rec) return 76;
    put32(rec, textOffset);
    uint8_t* p = rec + 4;
    if (withCategories) *p++ = categories;
    *p++ = uint8_t(t.size());
    *p = weighted() ? txtWeight(r.flags, cls) : 0;
    if (key == kTxtRewrite && !weighted()) *p = 0;
    return YvdTokAppendProperty(s, r.token, r.lastProperty, key, offsetOf(rec)) == 73 ? 73 : 76;
  }

  // Deletes the results made for the input token in hand.
  void dropMade() {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      if (NlpToken* t = tokenAt(s, *it)) {
        YvdTokUnlink(s, t);
        YvdTokDelete(s, t);
      }
      if (*it == firstResult) firstResult = 0;
    }
    made.clear();
  }
};

// ---- The word services, one word at a time ----------------------------

NlpRequest innerRequest(Ctx& c, uint16_t code, NlpWordEntry& entry, const std::string& word,
                        const std::vector<uint8_t>& slots, std::vector<uint8_t>& buffer) {
  entry = NlpWordEntry{};
  entry.word = word.data();
  entry.length = uint16_t(word.size());
  // Cleared 64 bytes at a time: a whole request cleared at once compiles to
  // a string instruction whose start costs more than the stores, at every
  // word.
  NlpRequest r;
  auto* bytes = reinterpret_cast<unsigned char*>(&r);
  size_t at = 0;
  for (; at + 64 <= sizeof r; at += 64) std::memset(bytes + at, 0, 64);
  std::memset(bytes + at, 0, sizeof r - at);
  r.handle = c.s.handle;
  r.functionCode = code;
  r.listMode = 1;
  r.wordList = &entry;
  r.wordCount = 1;
  r.ccsid = c.rq.ccsid;
  r.languageId = c.rq.languageId;
  r.slotCount = uint16_t(std::min<size_t>(slots.size(), 20));
  std::copy_n(slots.begin(), r.slotCount, r.slotList);
  r.dataBuffer = buffer.data();
  r.dataLength = uint32_t(buffer.size());
  r.verifyOption2 = 1;
  r.analysisLimit = 255;  // code 5: every category; the caller picks its own
  return r;
}

// Runs a service whose output lands in a growing buffer: its return code.
uint16_t runGrowing(Ctx& c, uint16_t code, const std::string& word, const std::vector<uint8_t>& slots,
                    std::vector<uint8_t>& buffer, uint32_t step, uint32_t& used) {
  for (;;) {
    NlpWordEntry entry;
    NlpRequest r = innerRequest(c, code, entry, word, slots, buffer);
    const uint16_t rc = runWordService(r, c.s);
    used = r.bytesUsed;
    if ((rc == 93 || rc == 76) && buffer.size() + step <= kBufferCeiling) {
      buffer.resize(buffer.size() + step);
      continue;
    }
    return rc;
  }
}

// The word's own answer from the verification dictionaries (code 1).
uint16_t verifyWord(Ctx& c, const std::string& word, const std::vector<uint8_t>& slots) {
  std::vector<uint8_t> none(16);
  NlpWordEntry entry;
  NlpRequest r = innerRequest(c, 1, entry, word, slots, none);
  const uint16_t rc = runWordService(r, c.s);
  return rc == 73 ? entry.result : rc;
}

// Reads an NlpFormList (code 17 output): false when damaged.
bool readFormList(const uint8_t* p, uint32_t size, FormListView& out) {
  out.entries.clear();
  out.forms.clear();
  uint32_t at = 0;
  auto need = [&](uint32_t n) { return at + n <= size; };
  if (!need(1)) return false;
  at += 1 + p[0];
  if (!need(1)) return false;
  const unsigned entries = p[at++];
  for (unsigned e = 0; e < entries; ++e) {
    if (!need(13)) return false;
    FormListView::Entry fe;
    fe.category = p[at + 7];
    fe.first = uint32_t(out.forms.size());
    fe.count = p[at + 12];
    at += 13;
    for (unsigned f = 0; f < fe.count; ++f) {
      if (!need(1) || !need(1u + p[at])) return false;
      out.forms.emplace_back(reinterpret_cast<const char*>(p + at + 1), p[at]);
      at += 1 + p[at];
    }
    if (!need(1)) return false;
    const unsigned values = p[at++];
    if (!need(4 * values)) return false;
    at += 4 * values;
    out.entries.push_back(fe);
  }
  return true;
}

// The word rewritten by the rules of the first listed dictionary that has
// them; empty when none applies.
std::string rewritten(Ctx& c, const std::string& word) {
  if (c.wide()) return {};
  const YvdCodePage& cp = c.cp();
  for (uint8_t n : c.st.slots) {
    const YvdDictSlot& slot = c.s.slots[n - 1];
    if (!slot.data || !slot.data->data.rewriteRules) continue;
    std::vector<uint8_t> in;
    for (char ch : word) {
      const uint16_t v = cp.values[uint8_t(ch)];
      if (v == 0 || v >= 256) return {};
      in.push_back(uint8_t(v));
    }
    const Section& sec = slot.data->data.rewriteRules;
    std::vector<uint8_t> outLetters = YvdWrdRewriteWord(ByteView(sec.data, sec.size), in);
    if (outLetters.empty()) return {};
    std::string out;
    for (uint8_t v : outLetters) {
      if (v == 0) break;
      const uint8_t b = cp.toExternal[v];
      if (!b) return {};
      out += char(b);
    }
    return out;
  }
  return {};
}

int addRewrite(Ctx& c, Result& r, const std::string& word) {
  if (!c.st.opt205 || !r) return 73;
  const std::string w = rewritten(c, word);
  return w.empty() ? 73 : c.attach(r, kTxtRewrite, w, 0, 5);
}

bool endsWithFullStop(Ctx& c, const std::string& w) {
  return !w.empty() && !c.wide() && c.cp().values[uint8_t(w.back())] == kFullStop;
}

size_t characters(Ctx& c, const std::string& w) { return c.wide() ? w.size() / 2 : w.size(); }

// The base forms of a word in the listed dictionaries (at most 4).
std::vector<std::string> baseForms(Ctx& c, const std::string& word) {
  std::vector<std::string> out;
  std::vector<uint8_t> buffer(256);
  NlpWordEntry entry;
  NlpRequest r = innerRequest(c, 17, entry, word, c.st.slots, buffer);
  morph::Prepared pr;
  if (morph::prepareRequest(r, c.s, 0, morph::DoubleBytePage::OwnPath, pr) != 0) return out;
  YvdEngineState& e = *c.s.engine;
  YvdWordArea& a = e.area;
  for (int i = 0; i < r.slotCount && out.size() < 4; ++i) {
    const YvdDictSlot& slot = c.s.slots[r.slotList[i] - 1];
    if (!slot.data || slot.data->data.moduleData) continue;
    a.length = pr.typed.n;
    std::memcpy(a.word, pr.typed.c, size_t(pr.typed.n));
    a.caseFlags = pr.caseFlags;
    YvdWrdFoldCase(0, a);
    int possessive = 0, hits = 0;
    morph::BaseHit found[4];
    if (morph::lookupBase(e, i, possessive, found, hits) != 73) continue;
    for (int h = 0; h < hits && out.size() < 4; ++h) {
      std::string f;
      for (int k = 0; k < found[h].stored.n; ++k) {
        const uint8_t b = e.cp.toExternal[found[h].stored.c[k]];
        f += char(b ? b : '?');
      }
      if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    }
  }
  return out;
}

// One word or part. `made` gets the word's result when one is made;
// `firstForm` the first form of an entry that passed the category mask.
struct WordJob {
  const NlpToken* input = nullptr;
  std::string text;
  uint8_t partFlags = 0;
  uint32_t second = 0;
  bool baseFormMode = false;
};

int wordResult(Ctx& c, const WordJob& j, uint8_t kind, Result& r) {
  return c.newResult(kTxtTypeWord, *j.input, kTxtWord, j.text, uint8_t(j.partFlags | kind), j.second, r);
}

int analyseWord(Ctx& c, const WordJob& j, Result& r, std::string* firstForm);

// Reads a code-18 list: entries of groups (u16 slot, u8 form count, the
// forms, u8 n and n values), false when damaged.
bool readGroupedList(const uint8_t* p, uint32_t size, std::vector<FormEntry>& out) {
  out.clear();
  uint32_t at = 0;
  auto need = [&](uint32_t n) { return at + n <= size; };
  if (!need(1)) return false;
  at += 1 + p[0];
  if (!need(1)) return false;
  const unsigned entries = p[at++];
  for (unsigned e = 0; e < entries; ++e) {
    if (!need(13)) return false;
    FormEntry fe;
    fe.category = p[at + 7];
    const unsigned groups = p[at + 12];
    at += 13;
    for (unsigned g = 0; g < groups; ++g) {
      if (!need(3)) return false;
      const unsigned forms = p[at + 2];
      at += 3;
      for (unsigned f = 0; f < forms; ++f) {
        if (!need(1) || !need(1u + p[at])) return false;
        fe.forms.emplace_back(reinterpret_cast<const char*>(p + at + 1), p[at]);
        at += 1 + p[at];
      }
      if (!need(1) || !need(1u + 4u * p[at])) return false;
      at += 1 + 4 * p[at];
    }
    out.push_back(std::move(fe));
  }
  return true;
}

// The words a service lists that the verification dictionaries do not know.
int attachUnknown(Ctx& c, Result& r, uint16_t code, const std::string& lookup, uint16_t key, int cls) {
  std::vector<uint8_t>& buffer = code == 18 ? c.st.forms : c.st.analyses;
  if (buffer.empty()) buffer.resize(code == 18 ? kFormStep : kAnalysisStep);
  uint32_t used = 0;
  const uint16_t rc = runGrowing(c, code, lookup, c.st.slots, buffer, code == 18 ? kFormStep : kAnalysisStep,
                                 used);
  if (rc != 73) return 73;
  std::vector<FormEntry> entries;
  const uint32_t size = std::min<uint32_t>(used, uint32_t(buffer.size()));
  bool read;
  if (code == 18) {
    read = readGroupedList(buffer.data(), size, entries);
  } else {
    // Code 5's typed records: the words of its category-7 analyses.
    FormEntry fe;
    fe.category = 7;
    read = txtAnalysisWords(buffer.data(), size, c.cp().toExternal[kSpace], fe.forms);
    entries.push_back(std::move(fe));
  }
  if (!read) return 73;
  std::vector<std::string> seen;
  for (const FormEntry& fe : entries) {
    for (const std::string& f : fe.forms) {
      if (std::find(seen.begin(), seen.end(), f) != seen.end()) continue;
      seen.push_back(f);
      if (!c.st.verifySlots.empty() && verifyWord(c, f, c.st.verifySlots) == 73) continue;
      int arc = c.attach(r, key, f, txtCategoryBit(fe.category), cls);
      if (arc != 73) return arc;
    }
  }
  return 73;
}

bool noForms(uint16_t rc) { return rc == 65 || rc == 62 || rc == 102 || rc == 37 || rc == 87 || rc == 106; }

// Code 17 over a word into the form buffer, answered from the request's
// earlier answers where the word came before.
uint16_t formsOf(Ctx& c, const std::string& word, uint32_t& used) {
  TxtState& st = c.st;
  KnownForms::Answer a;
  if (st.knownForms.find(word, a)) {
    if (st.forms.size() < a.bufferSize) st.forms.resize(a.bufferSize);
    if (a.rc == 73) std::copy(a.bytes, a.bytes + a.used, st.forms.begin());
    used = a.used;
    return a.rc;
  }
  const uint16_t rc = runGrowing(c, 17, word, st.slots, st.forms, kFormStep, used);
  if ((rc == 73 && used <= st.forms.size()) || noForms(rc))
    st.knownForms.keep(word, {rc, used, uint32_t(st.forms.size()), st.forms.data()});
  return rc;
}

int analyseWord(Ctx& c, const WordJob& j, Result& r, std::string* firstForm) {
  TxtState& st = c.st;
  r = Result{};
  std::string lookup = j.text;
  if (endsWithFullStop(c, lookup) && lookup.size() > 1) lookup.pop_back();
  const uint16_t lang = st.languageId;
  const bool cjk = lang == 4029 || lang == 4030 || lang == 10564 || lang == 11438;
  if (st.verificationOnly() && !cjk && !j.baseFormMode) {
    std::vector<std::string> bases = baseForms(c, lookup);
    if (bases.empty()) return 87;
    if (st.wordCounter != 0) bases.assign(1, j.text);
    for (const std::string& b : bases) {
      WordJob bj = j;
      bj.text = b;
      bj.baseFormMode = true;
      int rc = analyseWord(c, bj, r, firstForm);
      if (rc != 73) return rc;
    }
    return 73;
  }
  if (characters(c, j.text) > size_t(kMaxLookupLetters)) return 87;
  bool plain = st.slots.empty();
  if (st.opt212 && !st.verifySlots.empty() && !c.wide()) {
    bool letters = false;
    for (char ch : lookup) {
      const uint16_t v = c.cp().values[uint8_t(ch)];
      letters |= !(v >= kDigit0 && v <= kDigit0 + 9) && v != kHyphen && v != kSlash;
    }
    if (letters) {
      const uint16_t rc = verifyWord(c, lookup, st.verifySlots);
      if (rc == 37)
        plain = true;
      else if (rc != 87)
        return rc;  // known to the verification dictionaries: no result
    }
  }
  if (plain) return wordResult(c, j, kKindPlain, r);
  if (j.baseFormMode) {
    int rc = wordResult(c, j, kKindKnown, r);
    return rc == 73 ? addRewrite(c, r, j.text) : rc;
  }
  if (!st.morphology) return 87;
  if (st.forms.empty()) st.forms.resize(kFormStep);
  uint32_t used = 0;
  const uint16_t rc = formsOf(c, lookup, used);
  if (noForms(rc)) return 87;
  if (rc != 73) return rc == 76 || rc == 93 ? 87 : rc;
  FormListView& list = c.formList;
  if (!readFormList(st.forms.data(), std::min<uint32_t>(used, uint32_t(st.forms.size())), list)) {
    recordInternalError(c.s, kModD, 1206);
    return 86;
  }
  bool any = false;
  for (const FormListView::Entry& fe : list.entries) {
    const uint8_t bit = txtCategoryBit(fe.category);
    if (!(bit & st.categoryMask)) continue;
    any = true;
    if (!r) {
      int mrc = wordResult(c, j, kKindKnown, r);
      if (mrc != 73) return mrc;
    }
    r.record[9] |= bit;
    for (uint32_t k = fe.first; k < fe.first + fe.count; ++k) {
      const std::string_view f = list.forms[k];
      if (firstForm && firstForm->empty()) *firstForm = f;
      if (!st.opt218) continue;
      int arc = c.attach(r, kTxtForm, f, bit, 3);
      if (arc != 73) return arc;
    }
  }
  if (any && st.opt217 && st.generation) {
    int grc = attachUnknown(c, r, 18, lookup, kTxtGenerated, 2);
    if (grc != 73) return grc;
  }
  if (any && st.opt214 && st.analysis) {
    int arc = attachUnknown(c, r, 5, lookup, kTxtAnalysis, 4);
    if (arc != 73) return arc;
  }
  return addRewrite(c, r, j.text);
}

// Code 8 over an unknown word: 73 with the results made, 87 when it does
// not decompose.
int decompose(Ctx& c, const WordJob& j, std::string* joined) {
  TxtState& st = c.st;
  if (!st.opt216 || !st.decomposition || characters(c, j.text) > size_t(kMaxLookupLetters) || c.wide())
    return 87;
  if (st.decompositions.empty()) st.decompositions.resize(kDecompositionStep);
  uint32_t used = 0;
  const uint16_t rc = runGrowing(c, 8, j.text, st.slots, st.decompositions, kDecompositionStep, used);
  if (rc != 73) return 87;
  // u16 count; u16 language, u8 components; per component u8 position,
  // class, shared flag, length, then the text. Only the first is taken.
  const uint8_t* p = st.decompositions.data();
  const uint32_t size = std::min<uint32_t>(used, uint32_t(st.decompositions.size()));
  if (size < 5 || (p[0] | p[1] << 8) == 0) return 87;
  const unsigned parts = p[4];
  uint32_t at = 5;
  std::vector<std::string> components;
  for (unsigned k = 0; k < parts; ++k) {
    if (at + 4 > size || at + 4 + p[at + 3] > size) return 87;
    components.emplace_back(reinterpret_cast<const char*>(p + at + 4), p[at + 3]);
    at += 4 + p[at + 3];
  }
  if (components.empty()) return 87;
  Result word;
  int mrc = wordResult(c, j, kKindDecomposed, word);
  if (mrc != 73) return mrc;
  const YvdCodePage& cp = c.cp();
  const bool capital = !j.text.empty() && (cp.values[uint8_t(j.text[0])] & kCaseBit) &&
                       cp.values[uint8_t(j.text[0])] < 256;
  std::string replacement;
  for (size_t k = 0; k < components.size(); ++k) {
    std::string comp = components[k];
    if (capital && !comp.empty()) {
      const uint16_t v = cp.values[uint8_t(comp[0])];
      if (v < 256 && v != 0 && cp.toExternal[upperOf(uint8_t(v))]) comp[0] = char(cp.toExternal[upperOf(uint8_t(v))]);
    }
    WordJob cj = j;
    cj.text = comp;
    cj.partFlags = j.partFlags;
    cj.second = (j.second & 0xFFFF) | uint32_t(k + 1) << 16;
    std::string form;
    Result cr;
    int crc = analyseWord(c, cj, cr, &form);
    if (crc == 87 || (crc == 73 && !cr)) {
      crc = c.newResult(kTxtTypeWord, *j.input, kTxtWord, comp, uint8_t(j.partFlags | kKindComponent),
                        cj.second, cr);
    } else if (crc == 73) {
      cr.record[8] = uint8_t(j.partFlags | kKindComponent);
    }
    if (crc != 73) return crc;
    replacement += form.empty() ? comp : form;
  }
  if (joined) *joined = replacement;
  if (!st.verificationOnly()) {
    int arc = c.attach(word, kTxtForm, replacement.substr(0, kMaxJoined), word.record[9], 3);
    if (arc != 73) return arc;
  }
  return 73;
}

// An unknown word or part: decomposed, else its own result (and rewrite).
int unknownWord(Ctx& c, const WordJob& j, uint8_t kind) {
  int rc = decompose(c, j, nullptr);
  if (rc != 87) return rc;
  Result r;
  rc = wordResult(c, j, kind, r);
  return rc == 73 ? addRewrite(c, r, j.text) : rc;
}

// The separator's byte in the session's code page.
char separator(Ctx& c, uint8_t internal) {
  const uint8_t b = c.cp().toExternal[internal];
  return char(b ? b : (internal == kSlash ? '/' : '-'));
}

std::vector<std::string> splitAt(const std::string& text, char sep) {
  std::vector<std::string> parts(1);
  for (char ch : text) {
    if (ch == sep)
      parts.emplace_back();
    else
      parts.back() += ch;
  }
  return parts;
}

// The parts of a hyphenated word (or slash part): 73, 76 or a failure.
int hyphenParts(Ctx& c, const WordJob& j, std::string& replacement, bool whole) {
  const char hyphen = separator(c, kHyphen);
  if (whole && !c.st.slots.empty()) {
    Result r;
    int rc = analyseWord(c, j, r, nullptr);
    if (rc != 87) return rc;
  }
  Result word;
  if (whole) {
    int rc = wordResult(c, j, kKindPlain | kFlagHyphenWord, word);
    if (rc != 73) return rc;
  }
  std::vector<std::string> parts = splitAt(j.text, hyphen);
  for (size_t k = 0; k < parts.size(); ++k) {
    if (parts[k].empty()) continue;
    WordJob pj = j;
    pj.text = parts[k];
    pj.partFlags = uint8_t(j.partFlags | kFlagHyphenPart);
    pj.second = (j.second & ~0xFF00u) | uint32_t(k & 0xFF) << 8;
    std::string form;
    Result pr;
    int rc = analyseWord(c, pj, pr, &form);
    if (rc == 87) rc = unknownWord(c, pj, kKindPlain);
    if (rc != 73) return rc;
    if (k) replacement += hyphen;
    replacement += form.empty() ? parts[k] : form;
  }
  replacement = replacement.substr(0, kMaxJoined);
  if (whole && !c.st.verificationOnly()) return c.attach(word, kTxtForm, replacement, 0, 3);
  return 73;
}

// The steering keys a token carries, found in one walk of its properties
// rather than in a walk per key asked. The walk reads as many records as
// the look-up of one key would.
class TokenKeys {
 public:
  TokenKeys(YvdSession& s, NlpToken* t) {
    NlpProperty* p = YvdTokFirstAttribute(s, t);
    for (uint32_t n = tokWalkLimit(s); p; --n) {
      bits_ |= bit(p->key);
      if (!n) break;
      p = propertyAt(s, p->next);
    }
  }
  bool has(uint16_t key) const { return (bits_ & bit(key)) != 0; }

 private:
  static uint32_t bit(uint16_t key) {
    switch (key) {
      case kPhraseBreak: return 1u << 0;
      case kEnding: return 1u << 1;
      case kRebuiltText: return 1u << 2;
      case kHyphenParts: return 1u << 3;
      case kNotWord: return 1u << 4;
      case kRange: return 1u << 5;
      case kElided: return 1u << 6;
      case kWordClass: return 1u << 7;
      case kSlashParts: return 1u << 8;
    }
    return 0;
  }
  uint32_t bits_ = 0;
};

uint32_t propertyValue(YvdSession& s, NlpToken* t, uint16_t key) {
  NlpProperty* p = nullptr;
  if (YvdTokFirstProperty(s, t, key, &p) != 73 || !p) return 0;
  uint16_t k;
  uint32_t v;
  YvdTokPropertyValue(p, &k, &v);
  return v;
}

// The text a 12298 property gives in place of the token's own.
bool rebuiltText(YvdSession& s, NlpToken* t, std::string& text) {
  const uint32_t index = propertyValue(s, t, kRebuiltText);
  if (!index) return false;
  const auto* rec = static_cast<const uint8_t*>(tokAddressOf(s, index));
  if (!rec) return false;
  uint32_t ref;
  uint16_t length;
  std::memcpy(&ref, rec, 4);
  std::memcpy(&length, rec + 4, 2);
  const uint8_t* p = tokText(s, ref, length);
  if (!p) return false;
  text.assign(reinterpret_cast<const char*>(p), std::min<size_t>(length, kMaxText));
  return true;
}

// The word services of one word token: 73, 76 or a failure.
int wordServices(Ctx& c, NlpToken* t, const std::string& tokenText, const TokenKeys& keys) {
  TxtState& st = c.st;
  YvdSession& s = c.s;
  if (keys.has(kElided) || keys.has(kEnding)) return 73;
  WordJob j;
  j.input = t;
  j.text = tokenText;
  j.second = st.wordCounter;
  if (keys.has(kRebuiltText)) rebuiltText(s, t, j.text);
  int rc = 73;
  const bool hyphenated = keys.has(kHyphenParts) || keys.has(kRange);
  if (keys.has(kSlashParts)) {
    Result word;
    rc = wordResult(c, j, uint8_t(kFlagSlashWord | (hyphenated ? kFlagHyphenWord : 0)), word);
    if (rc != 73) return rc;
    const char slash = separator(c, kSlash), hyphen = separator(c, kHyphen);
    std::vector<std::string> parts = splitAt(j.text, slash);
    std::string replacement;
    for (size_t k = 0; k < parts.size() && rc == 73; ++k) {
      WordJob pj = j;
      pj.text = parts[k];
      pj.partFlags = kFlagSlashPart;
      pj.second = uint32_t(k & 0xFF);
      std::string form;
      if (parts[k].find(hyphen) != std::string::npos) {
        rc = hyphenParts(c, pj, form, false);
      } else if (!parts[k].empty()) {
        Result pr;
        rc = analyseWord(c, pj, pr, &form);
        if (rc == 87) rc = unknownWord(c, pj, kKindPlain);
      }
      if (k) replacement += slash;
      replacement += form.empty() ? parts[k] : form;
    }
    if (rc == 73 && !st.verificationOnly())
      rc = c.attach(word, kTxtForm, replacement.substr(0, kMaxJoined), 0, 3);
  } else if (hyphenated && !c.wide()) {
    std::string replacement;
    rc = hyphenParts(c, j, replacement, true);
  } else if (keys.has(kNotWord)) {
    // Numbers and the like get a result; punctuation is passed over.
    if ((t->content & 0x0F) == 8) return 73;
    if (!keys.has(kWordClass)) {
      Result r;
      rc = wordResult(c, j, kKindPlain, r);
    }
  } else if (keys.has(kWordClass)) {
    // A Japanese word: its classes decide.
    static const auto table = [] {
      std::array<uint8_t, 256> a{};
      for (uint32_t k = 0; k < 256; ++k) a[k] = txtJapaneseClassBit(k);
      return a;
    }();
    uint32_t mask = 0;
    cpWordClassMask(s, t, table.data(), mask);
    const bool wanted = st.categoryMask == 0 ? mask != 0 : (mask & st.categoryMask) != 0;
    if (wanted) {
      Result r;
      rc = wordResult(c, j, kKindKnown, r);
      if (rc == 73) r.record[9] = uint8_t(mask);
    }
  } else {
    Result r;
    rc = analyseWord(c, j, r, nullptr);
    if (rc == 87) rc = unknownWord(c, j, kKindPlain);
  }
  if (rc == 73) ++st.wordCounter;
  return rc;
}

// ---- Tokens of the private arena ---------------------------------------

bool isSeparatorChar(Ctx& c, const std::string& text) {
  if (text.size() != 1 || c.wide()) return false;
  const uint16_t v = c.cp().values[uint8_t(text[0])];
  return v == kApostrophe || v == kHyphen || v == kSlash;
}

bool phraseBreak(Ctx& c, NlpToken* t, const std::string& text, const TokenKeys& keys) {
  if (isSeparatorChar(c, text)) return false;
  if (keys.has(kPhraseBreak)) return true;
  if (keys.has(kNotWord) && (keys.has(kWordClass) || (t->content & 0x0F) == 8)) return true;
  return false;
}

std::string textOf(Ctx& c, NlpToken* t) {
  if ((t->flags & kFlagComposite) || t->type == kTypeShift) {
    uint8_t buffer[kMaxText + 2];
    const uint16_t left = YvdTokCopyString(c.s, t, buffer, sizeof buffer, 255);
    const size_t n = sizeof buffer - left;
    return std::string(reinterpret_cast<char*>(buffer), n ? n - 1 : 0);
  }
  const uint8_t* p = tokText(c.s, t->text, t->length);
  return p ? std::string(reinterpret_cast<const char*>(p), std::min<size_t>(t->length, kMaxText)) : std::string();
}

NlpToken* nextInput(Ctx& c, NlpToken* t) {
  NlpToken* n = tokenAt(c.s, t->next);
  return n && n != privateSentinel(c.s) ? n : nullptr;
}

// 769: a word glued to a following type-5 token opens a phrase. Returns true
// when the token was taken by the phrase (rc then holds its result).
bool phraseStep(Ctx& c, NlpToken* t, const std::string& text, const TokenKeys& keys, int& rc) {
  TxtState& st = c.st;
  rc = 73;
  if (st.code != 769) return false;
  const bool word = t->type == kTypeWord && !text.empty() && (t->content & 7);
  if (!st.phraseOpen) {
    NlpToken* n = nextInput(c, t);
    if (!word || t->trail || !n || n->type != 5 || phraseBreak(c, t, text, keys)) return false;
    st.phraseOpen = true;
    st.phraseText.clear();
    st.phraseResult = 0;
  }
  if (phraseBreak(c, t, text, keys)) {
    st.phraseOpen = false;
    return false;
  }
  Result r;
  if (t->type == 5 || t->type == 6) {
    rc = c.newResult(kTxtTypePhrase, *t, kTxtWord, text, 0, st.wordCounter, r);
    st.phraseText.clear();
    st.phraseResult = 0;  // the next word starts a text of its own
  } else if (word) {
    std::string piece = text;
    if (keys.has(kRebuiltText)) rebuiltText(c.s, t, piece);
    st.phraseText = (st.phraseText + piece).substr(0, kMaxText);
    if (NlpToken* old = tokenAt(c.s, st.phraseResult); old && st.phraseResult) {
      YvdTokUnlink(c.s, old);
      YvdTokDelete(c.s, old);
      if (c.firstResult == st.phraseResult) c.firstResult = 0;
    }
    rc = c.newResult(kTxtTypeWord, *t, kTxtWord, st.phraseText, 0, st.wordCounter, r);
    if (rc == 73) st.phraseResult = YvdTokHandle(r.token, c.s);
  } else {
    return false;
  }
  if (t->trail) {
    st.phraseOpen = false;
    ++st.wordCounter;
  }
  return true;
}

int processToken(Ctx& c, NlpToken* t) {
  TxtState& st = c.st;
  const std::string text = textOf(c, t);
  int rc = 73;
  const TokenKeys keys(c.s, t);
  if (phraseStep(c, t, text, keys, rc)) return rc;
  uint32_t components = 0;
  if (t->flags & kFlagComposite) YvdTokCountComponents(c.s, t, &components);
  // Punctuation is no word unless the tokenizer marked it as a non-word.
  const bool word = (t->type == kTypeWord && !text.empty() && ((t->content & 7) || keys.has(kNotWord))) ||
                    (t->type == kTypeShift && components > 1);
  if (word) return wordServices(c, t, text, keys);
  if (t->type == kTxtTypeBoundary && st.code == 768 && st.opt210) {
    Result r;
    rc = c.newResult(kTxtTypeBoundary, *t, kTxtBoundary, std::string(), 0, st.boundaryCounter, r);
    if (rc == 73) {
      ++st.boundaryCounter;
      st.wordCounter = 0;
    }
  }
  return rc;
}

// Notes how far the text is processed: the last character of a token that
// has text, and the word entry that holds it.
void noteDone(Ctx& c, NlpToken* t) {
  if (!t->length || (t->text >> 16) < 3) return;
  const uint8_t* p = tokText(c.s, t->text, t->length);
  if (!p) return;
  const uint8_t* last = p + t->length - 1;
  // Tokens come in text order: the search starts at the entry of the last one.
  const uint16_t n = c.rq.wordCount;
  uint16_t from = 0;
  if (c.st.doneEntry && c.st.doneEntry >= c.rq.wordList && c.st.doneEntry < c.rq.wordList + n)
    from = uint16_t(c.st.doneEntry - c.rq.wordList);
  // Round from the last entry to the first without a division per step.
  for (uint32_t k = 0, i = from; k < n; ++k, i = i + 1 < n ? i + 1 : 0) {
    const NlpWordEntry& e = c.rq.wordList[i];
    const auto* w = reinterpret_cast<const uint8_t*>(e.word);
    if (w && last >= w && last < w + e.length) {
      c.st.doneEntry = &e;
      c.st.doneText = last;
      return;
    }
  }
}

// Processes the private arena's tokens from the pending one: 73 when all
// are done, 76 when the caller's arena filled, or a failure.
int processPending(Ctx& c) {
  TxtState& st = c.st;
  NlpToken* sen = privateSentinel(c.s);
  for (uint32_t n = 0; st.pending && n < kArenaCap / 20 + 2; ++n) {
    NlpToken* t = tokenAt(c.s, st.pending);
    if (!t || t == sen) {
      st.pending = 0;
      break;
    }
    const uint32_t words = st.wordCounter, bounds = st.boundaryCounter;
    const bool phrase = st.phraseOpen;
    const std::string phraseText = st.phraseText;
    const uint16_t phraseResult = st.phraseResult;
    c.made.clear();
    int rc = processToken(c, t);
    if (rc != 73) {
      c.dropMade();
      st.wordCounter = words;
      st.boundaryCounter = bounds;
      st.phraseOpen = phrase;
      st.phraseText = phraseText;
      st.phraseResult = phraseResult;
      return rc;
    }
    noteDone(c, t);
    NlpToken* next = tokenAt(c.s, t->next);
    if (!next) {
      recordInternalError(c.s, kModD, 874);
      return 86;
    }
    st.pending = next == sen ? 0 : YvdTokHandle(next, c.s);
  }
  return 73;
}

// Tokenizes the next part of the text into the private arena: 73 with
// tokens pending, 45 when the text is done, or a failure.
int tokenizeNext(Ctx& c) {
  TxtState& st = c.st;
  YvdSession& s = c.s;
  TokRequest tr;
  tr.code = 259;
  tr.slotList = st.slots.data();
  tr.slotCount = uint16_t(st.slots.size());
  tr.abbrevList = c.rq.querySlotList;
  tr.abbrevCount = c.rq.querySlotList ? c.rq.querySlotCount : 0;
  for (;;) {
    if (st.tokenizing && st.tokenizerResult == 45) return 45;
    setTokenArena(s, st.arena.data(), uint32_t(st.arena.size()), 6);
    // The caller's arena is current again however the tokenizer leaves.
    struct CallerArena {
      YvdSession& s;
      ~CallerArena() { s.currentArena = 1; }
    } restore{s};
    s.currentArena = 2;
    TokResult r = YvdTokTokenize(s, tr, st.tokenizing ? 1 : 0, 0, c.rq.wordList, c.rq.wordCount);
    s.currentArena = 1;
    st.tokenizing = true;
    st.tokenizerResult = r.rc;
    if (r.rc == 45 || r.rc == 71 || r.rc == 76) {
      st.pending = r.first ? YvdTokHandle(r.first, s) : 0;
      if (!st.pending && r.rc == 45) return 45;
      if (!st.pending) continue;
      return 73;
    }
    if (r.rc == 93 && st.arena.size() < kArenaCap) {
      // Not one sentence fitted: a larger private arena, same place.
      st.arena.resize(std::min<size_t>(st.arena.size() + kArenaStep, kArenaCap));
      continue;
    }
    return r.rc;
  }
}

// ---- The request ------------------------------------------------------------

uint16_t checkOptions(const NlpRequest& rq) {
  const bool weighted = rq.functionCode == 769;
  if (weighted && rq.textFlag214 > 1) return 32;
  if (weighted && rq.textFlag217 > 1) return 34;
  if (rq.textFlag218 > 1) return 38;
  if (rq.textFlag206 > (rq.languageId == 10564 ? 5 : 4)) return 26;
  if (rq.normalizeOption > 1) return 36;
  if (rq.textFlag212 > 1) return 30;
  if (rq.textFlag216 > 1) return 33;
  if (!weighted && rq.textFlag210 > 1) return 29;
  return 0;
}

std::vector<uint8_t> verifyList(const NlpRequest& rq) {
  return std::vector<uint8_t>(rq.slotList + 20, rq.slotList + 20 + std::min<uint16_t>(rq.textVerifyCount, 20));
}

bool sameSet(const std::vector<uint8_t>& saved, const uint8_t* list, size_t count) {
  if (saved.size() != count) return false;
  for (uint8_t n : saved)
    if (std::find(list, list + count, n) == list + count) return false;
  return true;
}

uint16_t checkContinuation(const NlpRequest& rq, const TxtState& st) {
  const bool same = st.code == rq.functionCode && st.opt205 == rq.textFlag205 && st.opt206 == rq.textFlag206 &&
                    st.opt209 == rq.morphOption && st.opt210 == rq.textFlag210 &&
                    st.opt212 == rq.textFlag212 && st.opt214 == rq.textFlag214 &&
                    st.opt216 == rq.textFlag216 && st.opt217 == rq.textFlag217 &&
                    st.opt218 == rq.textFlag218 && st.opt304 == rq.normalizeOption;
  if (!same || rq.slotCount > 20 || rq.textVerifyCount > 20) return 41;
  if (!sameSet(st.slots, rq.slotList, rq.slotCount)) return 41;
  if (!sameSet(st.verifySlots, rq.slotList + 20, rq.textVerifyCount)) return 41;
  return 0;
}

// The listed slots and what their dictionaries can do: 73, 11 or 12.
uint16_t gatherCapabilities(YvdSession& s, TxtState& st) {
  st.morphology = st.generation = st.analysis = st.decomposition = st.flag08 = false;
  for (const std::vector<uint8_t>* list : {&st.slots, &st.verifySlots}) {
    for (uint8_t n : *list)
      if (n == 0 || n > kSlotCount || !s.slots[n - 1].inUse) return 11;
  }
  for (uint8_t n : st.slots) {
    const YvdDictSlot& slot = s.slots[n - 1];
    const uint32_t f = slot.slotFlags;
    const uint8_t number = slot.languageNumber;
    if (f & 0x20) {
      st.morphology = true;
      const bool noGeneration = number == 10 || number == 17 || number == 18 || (number >= 26 && number <= 34) ||
                                number == 36;
      if (!noGeneration) st.generation = true;
    }
    if (f & 0x04) st.analysis = true;
    if (f & 0x10) st.decomposition = true;
    if (f & 0x08) st.flag08 = true;
  }
  return 73;
}

constexpr uint8_t kMasks[6] = {0xFF, 0x40, 0x50, 0x60, 0x70, 0x00};

uint16_t firstCall(NlpRequest& rq, YvdSession& s, TxtState& st) {
  if (rq.slotCount > 20 || rq.textVerifyCount > 20) return 12;
  st.code = rq.functionCode;
  st.opt205 = rq.textFlag205;
  st.opt206 = rq.textFlag206;
  st.opt209 = rq.morphOption;
  st.opt210 = rq.textFlag210;
  st.opt212 = rq.textFlag212;
  st.opt214 = rq.textFlag214;
  st.opt216 = rq.textFlag216;
  st.opt217 = rq.textFlag217;
  st.opt218 = rq.textFlag218;
  st.opt304 = rq.normalizeOption;
  st.slots.assign(rq.slotList, rq.slotList + rq.slotCount);
  st.verifySlots = verifyList(rq);
  st.languageId = rq.languageId;
  st.tokenizing = false;
  st.tokenizerResult = 0;
  st.pending = 0;
  st.wordCounter = st.boundaryCounter = 0;
  st.doneEntry = nullptr;
  st.doneText = nullptr;
  st.phraseOpen = false;
  st.phraseText.clear();
  st.phraseResult = 0;
  if (uint16_t rc = gatherCapabilities(s, st); rc != 73) return rc;
  st.categoryMask = kMasks[st.opt206 <= 5 ? st.opt206 : 0];
  if (st.opt214 || st.opt217) st.analyses.resize(std::max<size_t>(st.analyses.size(), kAnalysisStep));
  if (st.opt216) st.decompositions.resize(std::max<size_t>(st.decompositions.size(), kDecompositionStep));
  return 73;
}

// Where the text stands, for fields 32 and 52.
void reportPosition(NlpRequest& rq, const TxtState& st) {
  rq.tokenOut1 = const_cast<NlpWordEntry*>(st.doneEntry);
  rq.tokenOut2 = const_cast<uint8_t*>(st.doneText);
}

}  // namespace

namespace {

uint64_t wordHash(const std::string& word) {
  uint64_t h = 1469598103934665603ull;
  for (char ch : word) h = (h ^ uint8_t(ch)) * 1099511628211ull;
  return h;
}

}  // namespace

size_t KnownForms::slotOf(const std::string& word, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
    const Slot& sl = slots_[i];
    if (sl.stamp != stamp_) return i;
    if (sl.hash == hash && sl.length == word.size() && std::memcmp(bytes_.data() + sl.at, word.data(), sl.length) == 0)
      return i;
  }
}

bool KnownForms::find(const std::string& word, Answer& out) {
  // Text of few repeats (a word list, say) would pay for keeping and gain
  // little: after the first words, keeping stops unless one in eight came again.
  constexpr uint32_t kTrial = 512;
  if (off_) return false;
  if (++asked_ == kTrial && found_ < kTrial / 8) {
    off_ = true;
    return false;
  }
  if (count_ == 0) return false;
  const Slot* sl = &slots_[slotOf(word, wordHash(word))];
  if (sl->stamp != stamp_) return false;
  ++found_;
  out.rc = sl->rc;
  out.used = sl->used;
  out.bufferSize = sl->bufferSize;
  out.bytes = bytes_.data() + sl->at + sl->length;
  return true;
}

void KnownForms::keep(const std::string& word, const Answer& answer) {
  const uint32_t size = answer.rc == 73 ? answer.used : 0;
  if (off_ || count_ >= kMaxWords || word.size() > 0xFFFF || bytes_.size() + word.size() + size > kMaxBytes) return;
  // At most half full, so that a probe ends soon.
  if (2 * (count_ + 1) > slots_.size()) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(std::max<size_t>(1024, 2 * old.size()), Slot{});
    for (const Slot& sl : old) {
      if (sl.stamp != stamp_) continue;
      size_t i = size_t(sl.hash) & (slots_.size() - 1);
      while (slots_[i].stamp == stamp_) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = sl;
    }
  }
  const uint64_t hash = wordHash(word);
  Slot& sl = slots_[slotOf(word, hash)];
  if (sl.stamp == stamp_) return;
  sl = Slot{hash, uint32_t(bytes_.size()), answer.used, answer.bufferSize, stamp_, uint16_t(word.size()), answer.rc};
  bytes_.insert(bytes_.end(), word.begin(), word.end());
  bytes_.insert(bytes_.end(), answer.bytes, answer.bytes + size);
  ++count_;
}

void KnownForms::clear() {
  asked_ = found_ = 0;
  off_ = false;
  if (count_ == 0) return;
  count_ = 0;
  bytes_.clear();
  if (++stamp_ == 0) {  // every stamp used: start again from a table that holds none
    std::fill(slots_.begin(), slots_.end(), Slot{});
    stamp_ = 1;
  }
}

void KnownForms::release() {
  clear();
  std::vector<Slot>().swap(slots_);
  std::vector<uint8_t>().swap(bytes_);
}

uint16_t YvdTxtProcess(NlpRequest& rq, YvdSession& s) {
  rq.tokenHandle = 0;
  if (!rq.wordList) return 44;
  if (rq.wordCount == 0) return 13;
  if (!rq.dataBuffer || rq.dataLength == 0) return 69;
  const bool cont = rq.continueFlag == 1;
  bool fresh = false;
  if (!cont) {
    if (rq.listMode != 0) return 14;
    if (uint16_t rc = checkOptions(rq)) return rc;
  } else {
    if (rq.listMode != 0) return 54;
    if (!stateOf(s)) return 28;
    if (uint16_t rc = checkContinuation(rq, *stateOf(s))) {
      rq.moreData = 1;  // refused: the pending text stays where it was
      return rc;
    }
  }
  if (!s.textState) {
    s.textState = std::make_unique<TxtState>();
    fresh = true;
  }
  TxtState& st = *stateOf(s);
  if (!cont || s.changes != st.knownAt + 1) st.knownForms.clear();
  st.knownAt = s.changes;
  if (st.arena.empty()) st.arena.resize(kPrivateArena);
  if (st.forms.empty()) st.forms.resize(kFormStep);
  // The caller's arena takes the results of this call.
  s.currentArena = 1;
  int reset = YvdTokResetArena(s);
  if (reset != 73) {
    if (reset == 93) {
      rq.moreData = cont ? 1 : 0;
      if (fresh) s.textState.reset();
      return 93;
    }
    recordInternalError(s, kModC, 553);
    if (fresh) s.textState.reset();
    return 86;
  }
  if (!cont) {
    uint16_t rc = firstCall(rq, s, st);
    if (rc != 73) {
      if (fresh) s.textState.reset();
      return rc;
    }
  }
  st.phraseResult = 0;  // the caller's arena was reset
  Ctx c{s, rq, st, {}, 0, {}};
  int rc = 73;
  for (;;) {
    if (!st.pending) {
      rc = tokenizeNext(c);
      if (rc == 45) {
        rc = 73;
        break;
      }
      if (rc != 73) break;
    }
    rc = processPending(c);
    if (rc != 73) break;
  }
  if (c.firstResult && !tokenAt(s, c.firstResult)) c.firstResult = 0;
  // The first result still in the list: the one after the sentinel.
  if (NlpToken* sen = YvdTokSentinel(s)) {
    NlpToken* first = tokenAt(s, sen->next);
    c.firstResult = first && first != sen ? YvdTokHandle(first, s) : 0;
  }
  rq.tokenHandle = int16_t(c.firstResult);
  reportPosition(rq, st);
  if (rc == 76) {
    rq.moreData = 1;
    return c.firstResult ? 76 : 93;
  }
  rq.moreData = 0;
  st.knownForms.release();
  if (rc != 73) {
    // The text is abandoned: a continuation has nothing to go on with.
    st.pending = 0;
    st.tokenizing = false;
  }
  return uint16_t(rc);
}

int YvdTxtFreeState(YvdSession& s) {
  if (s.textState && s.arena2Base == stateOf(s)->arena.data()) setTokenArena(s, nullptr, 0, 6);
  s.textState.reset();
  return 73;
}

}  // namespace yvd
