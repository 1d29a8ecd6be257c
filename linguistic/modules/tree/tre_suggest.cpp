// Suggestions of the tree module: the word itself, shortened runs, then
// insertions, substitutions, deletions and the dictionary's replacement
// rules, each candidate kept when a walk recognises it. At most six, in
// the order found.
#include <cstring>
#include <string>

#include "tre_walk.h"

namespace yvd::tre {
namespace {

using Text = std::basic_string<uint8_t>;

class Suggester {
 public:
  Suggester(const TreDictionary& d, TreWorkArea& w) : d_(d), w_(w) {}

  const Text& list() const { return list_; }
  int count() const { return count_; }
  bool full() const { return count_ >= kMaxCandidates; }

  // Tests a candidate in module letters; true when it was added.
  bool test(const Text& c) {
    if (full() || c.empty() || c.size() >= size_t(kCandidateBuffer)) return false;
    if (prepareWord(d_, w_, c.c_str(), 0) != 0 || walk(d_, w_, 2) == 0) return false;
    if (listed(c)) return false;
    list_ += c;
    list_ += kBlank;
    ++count_;
    return true;
  }

  void run(const Text& word) {
    if (test(word)) return;
    if (runs(word)) return;
    const size_t n = word.size();
    for (size_t i = 0; i < n && !full(); ++i)  // insertions, never after the last letter
      for (uint32_t s = 0; s < d_.h.surface && !full(); ++s) {
        const uint8_t m = s < d_.spelling.size() ? d_.spelling[s] : 0;
        if (m != 0) test(word.substr(0, i) + m + word.substr(i));
      }
    for (size_t i = 0; i < n && !full(); ++i)  // substitutions
      for (uint32_t s = 2; s < d_.h.surface && !full(); ++s) {
        const uint8_t m = s < d_.spelling.size() ? d_.spelling[s] : 0;
        if (m == 0 || m == word[i]) continue;
        Text c = word;
        c[i] = m;
        test(c);
      }
    for (size_t i = 0; i < n && !full(); ++i) test(word.substr(0, i) + word.substr(i + 1));  // deletions
    for (size_t i = 0; i < n && !full(); ++i) rules(word, i);
  }

 private:
  // The list holds the candidate as a whole item (at its first occurrence).
  bool listed(const Text& c) const {
    size_t at = list_.find(c);
    if (at == Text::npos) return false;
    const bool startsItem = at == 0 || list_[at - 1] == kBlank;
    const bool endsItem = at + c.size() < list_.size() && list_[at + c.size()] == kBlank;
    return startsItem && endsItem;
  }

  bool runs(const Text& word) {
    bool added = false;
    for (size_t i = 0; i + 2 < word.size() && !full(); ++i) {
      if (word[i] != word[i + 1] || word[i] != word[i + 2] || (i > 0 && word[i - 1] == word[i])) continue;
      size_t end = i;
      while (end < word.size() && word[end] == word[i]) ++end;
      added |= test(word.substr(0, i + 2) + word.substr(end));
    }
    return added;
  }

  // Replacement rules "left=right": where the left side stands at `i`.
  void rules(const Text& word, size_t i) {
    for (size_t r = 0; r < d_.ruleOffsets.size() && !full(); ++r) {
      const uint8_t* rule = d_.ruleText.data() + d_.ruleOffsets[r];
      const size_t room = d_.ruleText.size() - d_.ruleOffsets[r];
      size_t k = 0;
      while (k < room && k < 128 && rule[k] != kEquals && rule[k] != 0 && i + k < word.size() &&
             rule[k] == word[i + k])
        ++k;
      if (k == 0 || k >= room || rule[k] != kEquals) continue;
      size_t e = k + 1;
      while (e < room && rule[e] != 0) ++e;
      test(word.substr(0, i) + Text(rule + k + 1, rule + e) + word.substr(i + k));
    }
  }

  const TreDictionary& d_;
  TreWorkArea& w_;
  Text list_;
  int count_ = 0;
};

}  // namespace

int YvdTreSuggest(const ModuleObject* m, TreWorkArea* area, const uint8_t* word, uint8_t* out, size_t outSize,
                  int mode) {
  const TreDictionary* d = dictOf(m);
  if (!d || !area || !word || !out || outSize == 0) return 0;
  out[0] = 0;
  if (prepareWord(*d, *area, word, mode) != 0) return 0;
  const Text typed(area->inputCopy, area->inputCopy + area->inputLength);
  Suggester s(*d, *area);
  s.run(typed);
  const Text& list = s.list();
  if (list.size() + 1 > outSize) return 0;
  for (size_t i = 0; i < list.size(); ++i) out[i] = mode == 1 ? d->output[list[i]] : list[i];
  out[list.size()] = 0;
  return s.count();
}

}  // namespace yvd::tre
