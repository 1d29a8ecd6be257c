// Analysis of the tree module: each recorded path gives a lexical base (the
// last component's letters up to its class), cut and extended by the
// class's citation ending and generated back to surface forms through the
// rules; the gloss records on the path give categories and a tag.
#include <cstring>
#include <string>
#include <vector>

#include "tre_walk.h"

namespace yvd::tre {
namespace {

using Text = std::basic_string<uint8_t>;

// Carries what one recorded path yields: readPath fills it, then YvdTreAnalyse swaps the ending of
// the base, runs a Generator over it and turns the surfaces into Forms. All recorded paths are
// read before the first form is generated, because one unreadable path makes the whole request not
// found. cls later indexes the citation tables without a check, so readPath must leave it below
// h.classes.
struct Reading {
  Text base;         // lexical symbols
  int cls = 0;
  int components = 0;
  uint8_t tag = 0;
  bool tagSet = false;
  Text gloss;        // module letters; empty: not glossed
  std::vector<uint8_t> categories;
};

// The class number is compared with the header before it indexes classFlags, so a number beyond
// the table counts as unflagged. Flagged classes split a path into components in readPath.
bool flagged(const TreDictionary& d, const PathEntry& e) {
  if (e.type != kEntClass && e.type != kEntUpperClass) return false;
  const int c = classOf(e);
  return c < d.h.classes && (d.classFlags[size_t(c)] & 0x01);
}
bool isClass(const PathEntry& e) { return e.type == kEntClass || e.type == kEntUpperClass; }

// A gloss record: {length L, kind, L-1 text bytes, 0-terminated categories}.
struct Gloss {
  bool ok = false;
  uint8_t kind = 0;
  Text text;
  std::vector<uint8_t> categories;
};
// Each index is checked before use, and ok is set only if the category list meets its closing zero
// inside the table. With L = 3 the kind is at g+1, the text at g+2 and g+3, and the categories
// start at g+4.
Gloss glossAt(const TreDictionary& d, size_t g) {
  Gloss r;
  const auto& b = d.glosses;
  if (g + 2 > b.size() || b[g] == 0) return r;
  const size_t len = b[g];
  if (g + 1 + len > b.size()) return r;
  r.kind = b[g + 1];
  r.text.assign(b.begin() + long(g + 2), b.begin() + long(g + 1 + len));
  size_t at = g + 1 + len;
  while (at < b.size() && b[at] != 0) r.categories.push_back(b[at++]);
  r.ok = at < b.size();
  return r;
}

// Reads one recorded path; false ends the whole request as not found.
bool readPath(const TreDictionary& d, const std::vector<PathEntry>& p, Reading& r) {
  const size_t n = p.size();
  size_t first = n;
  for (size_t i = 0; i < n; ++i)
    if (flagged(d, p[i])) {
      first = i;
      break;
    }
  // Also catches an empty path, where first equals n and both are 0.
  if (first == 0) return false;
  // Component counting starts at stretch, just past the first flagged class, while last ends up
  // just past the final one: flagged classes at 2 and 6 give 3 and 7. With none flagged both equal
  // n, the loops below find nothing, and the path is refused where taken is tested.
  const size_t stretch = first == n ? n : first + 1;
  size_t last = stretch;
  for (size_t i = stretch; i < n; ++i)
    if (flagged(d, p[i])) last = i + 1;
  // Gloss markers of the last component.
  const uint8_t b1 = d.h.boundary[0], b2 = d.h.boundary[1];
  // Categories count only from behind the last b2 letter and a b1 directly after it: b2 at 8 and
  // b1 at 9 give 10. The tag and gloss text may come from anywhere in the last component.
  size_t catFrom = last;
  for (size_t i = last; i < n; ++i)
    if (p[i].type == kEntLetter && p[i].lexical == b2) {
      catFrom = i + 1;
      if (catFrom < n && p[catFrom].type == kEntLetter && p[catFrom].lexical == b1) ++catFrom;
    }
  for (size_t i = last; i < n; ++i) {
    if (p[i].type != kEntGloss) continue;
    Gloss g = glossAt(d, size_t(p[i].lexical) * 256 + p[i].surface);
    if (!g.ok) continue;
    if (!r.tagSet) {
      r.tag = uint8_t(g.kind - 1);
      r.tagSet = true;
    }
    if (i >= catFrom) r.categories.insert(r.categories.end(), g.categories.begin(), g.categories.end());
    if (!g.text.empty() && r.gloss.empty()) r.gloss = g.text;
  }
  size_t taken = n;
  // A glossed reading keeps taken at n, so its base has the letters of the whole last component.
  // Its count of 0 means a later reading with the same text is dropped as a duplicate.
  if (!r.gloss.empty()) {
    r.cls = d.h.endClass;
    r.components = 0;
  } else {
    for (size_t i = last; i < n; ++i)
      if (isClass(p[i])) {
        taken = i;
        break;
      }
    if (taken == n || taken == last) return false;
    // The base can run past its first class: if b2 letters follow, it extends to the first class
    // behind the last of them, and that class decides the citation ending.
    size_t lastB2 = n;
    for (size_t i = taken + 1; i < n; ++i)
      if (p[i].type == kEntLetter && p[i].lexical == b2) lastB2 = i;
    if (lastB2 != n)
      for (size_t i = lastB2 + 1; i < n; ++i)
        if (isClass(p[i])) {
          taken = i;
          break;
        }
    r.cls = classOf(p[taken]);
    if (r.cls >= d.h.classes) return false;
    if (!r.tagSet) {
      r.tag = d.classTags[size_t(r.cls)];
      r.tagSet = true;
    }
    // One b2 letter, one end symbol and one further flagged class after stretch give 1 + 1 + 2 + 1
    // = 5.
    r.components = 1;
    for (size_t i = stretch; i < n; ++i) {
      if (p[i].type == kEntLetter && p[i].lexical == d.h.endLexical) r.components += 2;
      if (p[i].type == kEntLetter && p[i].lexical == b2) r.components += 1;
      if (flagged(d, p[i])) r.components += 1;
    }
  }
  for (size_t i = last; i < taken && i < n; ++i)
    if (p[i].type == kEntLetter && !d.isBoundary(p[i].lexical)) r.base += p[i].lexical;
  return true;
}

// Surface forms of a lexical string through the rules, depth first.
class Generator {
 public:
  Generator(const TreDictionary& d, TreWorkArea& w, bool glossed, std::vector<Text>& out)
      : d_(d), w_(w), glossed_(glossed), out_(out) {}

  // A Generator serves one string only, as surface_, bytes_ and steps_ are not reset. The length
  // limit fits the work area: 255 letters use state vectors 0 to 254 as sources, and the end pair
  // writes vector 256, the last one.
  void run(const Text& lexical) {
    lex_ = lexical;
    if (lex_.size() > size_t(kMaxPath)) return;
    uint8_t* start = w_.stateAt(0);
    for (size_t i = 0; i < d_.h.automata; ++i) start[i] = d_.initial[i];
    step(0);
  }

 private:
  // Position pos reads vector pos and writes pos + 1. Deeper calls write only beyond that, so
  // `from` survives and each alternative can overwrite `to`.
  void step(size_t pos) {
    if (out_.size() >= size_t(kMaxForms) || bytes_ >= 256 || ++steps_ > kStepCap) return;
    const uint8_t* from = w_.stateAt(int(pos));
    uint8_t* to = w_.stateAt(int(pos) + 1);
    if (pos == lex_.size()) {
      if (!ruleStep(d_, from, to, d_.pair(d_.h.endLexical, d_.h.endSurface))) return;
      if (!glossed_ && !statesFinal(d_, to)) return;
      Text form;
      for (uint8_t s : surface_)
        if (s != d_.h.nullSurface) form += s;
      // Each form costs its length plus one byte, so a form of 8 letters uses 9 of the 256.
      if (bytes_ + form.size() + 1 > 256) return;
      bytes_ += form.size() + 1;
      out_.push_back(form);
      return;
    }
    const uint8_t l = lex_[pos];
    if (l >= d_.h.lexical) return;
    for (size_t a = d_.altOffsets[l]; a < d_.alternatives.size() && d_.alternatives[a] != 0; ++a) {
      const uint8_t s = d_.alternatives[a];
      // The end surface symbol is reserved for the closing pair above.
      if (s == d_.h.endSurface) continue;
      if (pos == 0 && int(s) == w_.firstVariant) continue;
      // This pair bypasses the rules, but the states must still be copied because the next
      // position reads them from `to`.
      if (l == d_.h.freeLexical && s == d_.h.nullSurface) {
        std::memcpy(to, from, d_.h.automata);
      } else if (!ruleStep(d_, from, to, d_.pair(l, s))) {
        continue;
      }
      surface_.push_back(s);
      step(pos + 1);
      surface_.pop_back();
      if (out_.size() >= size_t(kMaxForms)) return;
    }
  }

  const TreDictionary& d_;
  TreWorkArea& w_;
  bool glossed_;
  std::vector<Text>& out_;
  Text lex_, surface_;
  size_t bytes_ = 0;
  uint32_t steps_ = 0;
};

struct Form {
  Text text;  // module letters
  int components = 0;
  std::vector<uint8_t> categories;
  int cls = 0;
  uint8_t tag = 0;
};

}  // namespace

int YvdTreAnalyse(const ModuleObject* m, TreWorkArea* area, const uint8_t* word, uint8_t* forms, size_t formsSize,
                  uint32_t* masks, uint8_t* tags, int16_t* classes, int mode) {
  const TreDictionary* d = dictOf(m);
  if (!d || !area || !word || !forms || formsSize == 0 || !masks) return 0;
  const size_t wordLength = std::strlen(reinterpret_cast<const char*>(word));
  // Failure result: the word itself, cut to fit the buffer, with an empty first mask; tags and
  // classes stay untouched.
  auto none = [&] {
    const size_t k = wordLength < formsSize ? wordLength : formsSize - 1;
    std::memcpy(forms, word, k);
    forms[k] = 0;
    masks[0] = 0;
    return 0;
  };
  if (prepareWord(*d, *area, word, mode) != 0) return none();
  // The first letter in the other case: not used for the first letter of a form.
  area->firstVariant = -1;
  {
    const uint8_t other = d->input[uint8_t(d->output[area->inputCopy[0]] ^ 0x80)];
    if (other != 0 && d->surfaceOf[other] != 0) area->firstVariant = d->surfaceOf[other];
  }
  if (walk(*d, *area, kMaxForms) == 0) return none();
  std::vector<Reading> readings;
  for (int i = 0; i < area->recordedCount; ++i) {
    Reading r;
    if (!readPath(*d, area->recorded[i], r)) return none();
    readings.push_back(std::move(r));
  }
  std::vector<Form> list;
  for (const Reading& r : readings) {
    if (list.size() >= size_t(kMaxForms)) break;
    const uint16_t ending = d->citationEndings[size_t(r.cls)];
    if (ending == 0xFFFF) continue;
    Text lexical = r.base;
    const size_t cut = d->citationCut[size_t(r.cls)];
    // A base of 5 letters with a cut of 2 keeps 3 before the ending is added; a cut as long as the
    // base or longer leaves only the ending.
    lexical.resize(cut < lexical.size() ? lexical.size() - cut : 0);
    for (size_t at = ending; at < d->endingText.size() && d->endingText[at] != 0; ++at) lexical += d->endingText[at];
    std::vector<Text> surfaces;
    Generator(*d, *area, !r.gloss.empty(), surfaces).run(lexical);
    for (const Text& s : surfaces) {
      if (list.size() >= size_t(kMaxForms)) break;
      Form f;
      for (uint8_t sym : s) f.text += sym < d->spelling.size() ? d->spelling[sym] : uint8_t(0);
      f.text += r.gloss;
      bool known = false;
      // A repeated text is kept only if its reading has fewer components than each earlier form
      // with that text; the earlier forms stay too.
      for (const Form& g : list)
        if (g.text == f.text && g.components <= r.components) known = true;
      if (known) continue;
      f.components = r.components;
      f.categories = r.categories;
      f.cls = r.cls;
      f.tag = r.tag;
      list.push_back(std::move(f));
    }
  }
  if (list.empty()) return none();
  Text text;
  for (const Form& f : list) {
    text += f.text;
    text += kBlank;
  }
  // Checked before anything is written, so a list that does not fit is never returned in part.
  if (text.size() + 1 > formsSize) return none();
  for (size_t i = 0; i < text.size(); ++i) forms[i] = mode == 1 ? d->output[text[i]] : text[i];
  forms[text.size()] = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    uint32_t mask = 0;
    for (uint8_t c : list[i].categories)
      if (c >= 1 && c <= 32 && c < d->h.categoryCount) mask |= uint32_t(1) << (32 - c);
    masks[i] = mask;
    if (tags) tags[i] = list[i].tag;
    if (classes) classes[i] = int16_t(list[i].cls);
  }
  return int(list.size());
}

}  // namespace yvd::tre
