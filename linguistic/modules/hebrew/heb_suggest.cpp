// Suggestions: the standard spellings a word's variant readings point to,
// two words run together, then edits tuned to Hebrew (confusable letters,
// neighbouring keys, vav and yod, endings, the acronym mark) checked in one
// batch, scored by their first reading and returned best first.
#include <algorithm>
#include <cstring>

#include "heb_module.h"

namespace yvd::heb {
namespace {

// Gathers proposals from three sources and ranks them into the fixed slots of the result.
// suggest() drives it: each proposal rests on a lookupWord call, which leaves its readings in the
// area's records, so recordCount is cleared before each call and the records are read before the
// next one. rawCandidates() builds the edits through Pool, which caps how many get looked up.
// BestList merges what the sources offer, and keptSuggestions() cuts off the poor tail.
constexpr size_t kPoolCandidates = 60, kPoolBytes = 580;
// One less than kCandidateBytes, so a candidate of full length still leaves a zero byte at the end
// of its 20-byte slot.
constexpr int kWordLetters = 19;

// Both lists are walked up to their NUL, so an empty string means the letter has no partners of
// that sort.
struct Confusions {
  uint8_t letter;
  const char* keyboard;
  const char* phonetic;
};
constexpr Confusions kConfusions[] = {
    {0x80, "\x88\x98", "\x92"},         {0x81, "\x91\x84", ""},         {0x82, "\x8B\x83\x86", ""},
    {0x83, "\x82\x99\x96", ""},         {0x84, "\x81\x90", "\x80"},     {0x85, "\x88\x8F\x89", ""},
    {0x86, "\x91\x82", ""},             {0x87, "\x89\x8C\x9A", "\x8B\x8A"}, {0x88, "\x80\x85", "\x9A"},
    {0x89, "\x87\x92\x85", ""},         {0x8A, "\x93\x8C\x8D\x8B\x8F", "\x87"}, {0x8B, "\x82\x92\x8A", "\x97\x87\x8A"},
    {0x8C, "\x8A\x87", ""},             {0x8D, "\x8F\x94\x8A\x93\x8E", ""}, {0x8E, "\x90\x96\x8D", ""},
    {0x8F, "\x85\x8D\x90\x8A", ""},     {0x90, "\x84\x8E\x8F", ""},     {0x91, "\x81\x86", ""},
    {0x92, "\x89\x8B", "\x80"},         {0x93, "\x8A\x94\x95", ""},     {0x94, "\x93\x8D", ""},
    {0x95, "\x9A\x93\x96", ""},         {0x96, "\x8E\x9A\x83\x95", ""}, {0x97, "\x98", "\x8B"},
    {0x98, "\x80\x97", ""},             {0x99, "\x83", ""},             {0x9A, "\x96\x95\x87", "\x88"},
};

// Null for a character outside the table, such as the gershayim; the substitution loops then skip
// that position.
const Confusions* confusionsOf(uint8_t c) {
  for (const auto& x : kConfusions)
    if (x.letter == c) return &x;
  return nullptr;
}

// The raw candidates: at most 60, and 580 bytes with their NULs.
class Pool {
 public:
  // Duplicates are not filtered here, so a repeated edit takes a place of its own.
  void offer(const std::string& c) {
    if (full_ || c.empty()) return;
    for (size_t i = 0; i + 1 < c.size(); ++i)
      if (detail::isFinalForm(uint8_t(c[i]))) return;  // a final form inside a word
    // The first candidate that does not fit closes the pool for good, even to shorter ones after
    // it. With 9-letter candidates, 10 bytes each, the byte limit comes first, at 58 entries; with
    // 7-letter ones the count of 60 does.
    if (items_.size() >= kPoolCandidates || bytes_ + c.size() + 1 > kPoolBytes) {
      full_ = true;
      return;
    }
    bytes_ += c.size() + 1;
    items_.push_back(c);
  }
  const std::vector<std::string>& items() const { return items_; }

 private:
  std::vector<std::string> items_;
  size_t bytes_ = 0;
  bool full_ = false;
};

struct Best {
  uint8_t score;
  std::string text;
};

// The best list: at most 16, lowest score first (equal scores in arrival order).
class BestList {
 public:
  void offer(const std::string& text, uint8_t score) {
    for (auto& b : list_)
      if (b.text == text) {
        // A text offered twice keeps its lower score. Sorting again matters because the
        // replacement below takes the last entry to be the worst.
        if (score < b.score) {
          b.score = score;
          sort();
        }
        return;
      }
    if (list_.size() < size_t(kMaxCandidates)) {
      list_.push_back({score, text});
    } else if (score < list_.back().score) {
      list_.back() = {score, text};
    } else {
      return;
    }
    sort();
  }
  const std::vector<Best>& entries() const { return list_; }

 private:
  void sort() { std::stable_sort(list_.begin(), list_.end(), [](const Best& a, const Best& b) { return a.score < b.score; }); }
  std::vector<Best> list_;
};

}  // namespace

namespace detail {

// The order of the groups is a priority: when a long word fills the pool, the later groups are the
// ones lost.
std::vector<std::string> rawCandidates(const std::string& w) {
  Pool pool;
  const size_t n = w.size();
  auto with = [&](size_t i, uint8_t c) {
    std::string s = w;
    s[i] = char(c);
    return s;
  };
  for (size_t i = 0; i < n; ++i)
    if (const Confusions* c = confusionsOf(uint8_t(w[i])))
      for (const char* p = c->phonetic; *p; ++p) pool.offer(with(i, uint8_t(*p)));
  for (size_t i = 0; n >= 2 && i + 1 < n; ++i) {
    std::string s = w;
    std::swap(s[i], s[i + 1]);
    pool.offer(s);
  }
  // Inserts after each letter, so nothing is put before the first one. Where the next letter is
  // already the same, the insertion is left to that next position, which yields the same string.
  for (uint8_t letter : {kVav, kYod})
    for (size_t i = 0; i < n; ++i)
      if (i + 1 >= n || uint8_t(w[i + 1]) != letter) pool.offer(w.substr(0, i + 1) + char(letter) + w.substr(i + 1));
  for (size_t i = 0; i < n; ++i)
    if (const Confusions* c = confusionsOf(uint8_t(w[i])))
      for (const char* p = c->keyboard; *p; ++p) pool.offer(with(i, uint8_t(*p)));
  // Dropping either of two equal neighbours gives the same string, so only the first of a run is
  // dropped. A one-letter word yields an empty string, which the pool refuses.
  for (size_t i = 0; i < n; ++i)
    if (i == 0 || w[i] != w[i - 1]) pool.offer(w.substr(0, i) + w.substr(i + 1));
  if (n >= 1) {
    const uint8_t last = uint8_t(w[n - 1]);
    if (last == kVav) pool.offer(w + char(kTav));
    else if (last == kHe) pool.offer(w.substr(0, n - 1) + char(kYod) + char(kTav));
    else pool.offer(w + char(kHe));
  }
  // The tests read the original word's last two letters, so at most one of these three exchanges
  // applies.
  if (n >= 2) {
    const std::string head = w.substr(0, n - 2);
    const uint8_t a = uint8_t(w[n - 2]), b = uint8_t(w[n - 1]);
    if (a == kYod && b == kTav) pool.offer(head + char(kHe));
    if (a == kVav && b == kTav) pool.offer(head + char(kYod) + char(kFinalMem));
    if (a == kYod && b == kFinalMem) pool.offer(head + char(kVav) + char(kTav));
  }
  if (n >= 1) pool.offer(w.substr(0, n - 1) + char(kGershayim) + w.substr(n - 1));
  return pool.items();
}

// Adds up penalties. A plain kind 1 reading with no prefix costs 3 + 3 = 6; with a possessive
// suffix it costs 39, above the cut of 29 in keptSuggestions().
uint8_t suggestionScore(const EngineRecord& r, const std::string& word, const std::string& candidate) {
  int score = 0;
  const int diff = std::abs(int(word.size()) - int(candidate.size()));
  if (diff > 1) score += diff + 20;
  if (r.prefix.empty() || word.empty() || r.prefix[0] != word[0]) score += 3;
  // True as soon as one of number, gender and person differs from '9'.
  const bool possessive = std::memcmp(r.suffix, "999", 3) != 0;
  switch (r.kind) {
    case 0: case 11: score += 5; break;
    case 1: score += r.t == '3' ? 23 : 3; if (possessive) score += 30; break;
    case 2: score += 1; break;
    case 3: score += r.s == '2' ? 22 : 2; break;
    case 4: score += 7; break;
    case 5: score += 4; break;
    case 7: score += 8; break;
    case 8: score += 9; break;
    case 9: score += 6; break;
    case 10: score += 10; break;
    case 12: score += 11; break;
    default: break;
  }
  if (possessive) score += 3;
  if (r.s == '2') score += 2;
  const std::string& p = r.prefix;
  auto is = [&](std::initializer_list<uint8_t> l) { return p == std::string(l.begin(), l.end()); };
  if (p.size() == 1) {
    const uint8_t c = uint8_t(p[0]);
    if (c == kShin || c == kHe || c == kVav || c == kLamed || c == kBet) score += 2;
    else if (c == kMem) score += 3;
    else if (c == kKaf) score += 10;
  } else if (p.size() == 2) {
    // The conditional covers the whole chain of tests: the four listed pairs cost 4, another pair
    // 10.
    score += is({kVav, kHe}) || is({kKaf, kShin}) || is({kVav, kShin}) || is({kMem, kHe}) ? 4 : 10;
  } else if (p.size() == 3) {
    score += is({kVav, kKaf, kShin}) ? 4 : 20;
  } else if (p.size() > 3) {
    score += 30;
  }
  // The cap keeps the narrowing to one byte from wrapping a bad score round to a good one.
  return uint8_t(std::min(score, 255));
}

// Needs the scores in ascending order. For 6, 20, 29, 30 it gives 3; for 33, 34 it gives 1, so a
// lone poor proposal still gets through.
size_t keptSuggestions(const std::vector<uint8_t>& scores) {
  // The first entry always, the rest up to the first scoring above 29.
  size_t n = scores.empty() ? 0 : 1;
  while (n < scores.size() && scores[n] <= 29) ++n;
  return std::min(n, size_t(kMaxCandidates));
}

// Overwrites the area's operation and records, so readings from an earlier look-up are gone
// afterwards.
int suggest(YvdHebArea& a, const std::string& word, HebResult& res) {
  res.count = 0;
  // The copies at the end bring no NUL of their own; these zeros terminate them.
  std::memset(res.candidates, 0, sizeof res.candidates);
  BestList best;
  // 1. The standard spellings the word's variant readings point to.
  a.operation = 3;
  a.recordCount = 0;
  int rc = lookupWord(a, word, 0, 3);
  if (rc == kFound || rc == kVariant) {
    std::vector<std::string> taken;
    for (int i = 0; i < a.recordCount; ++i) {
      const EngineRecord& r = a.records[i];
      if (r.variant != kVariant || r.written.empty() || r.written.size() > size_t(kWordLetters)) continue;
      if (std::find(taken.begin(), taken.end(), r.written) != taken.end()) continue;
      taken.push_back(r.written);
      // No score is lower than 0 and these arrive first, so they stay ahead of everything offered
      // later.
      best.offer(r.written, 0);
    }
  }
  // 2. Two words run together.
  a.operation = 4;
  // The left part has at least two letters, the right may have one: five letters split 2+3, 3+2
  // and 4+1. The space counts towards the 19, so words above 18 letters are not split.
  for (size_t i = 2; i < word.size() && word.size() + 1 <= size_t(kWordLetters); ++i) {
    const std::string left = word.substr(0, i), right = word.substr(i);
    a.recordCount = 0;
    const int l = lookupWord(a, left, 1, 4);
    if (l != kFound && l != kVariant) continue;
    a.recordCount = 0;
    const int r = lookupWord(a, right, 1, 4);
    // A score of 20 passes the cut of 29 but ranks behind the edits that score lower.
    if (r == kFound || r == kVariant) best.offer(left + ' ' + right, 20);
  }
  // 3.-5. Edits, each checked by the lexicon and (strictly) the analyser.
  if (word.size() <= size_t(kWordLetters)) {
    a.operation = 3;
    for (const std::string& c : rawCandidates(word)) {
      // An insertion into a 19-letter word makes 20 letters, which would leave no room for the
      // NUL.
      if (c.size() > size_t(kWordLetters)) continue;
      a.recordCount = 0;
      const int found = lookupWord(a, c, 3, 3);
      // Without a record, records[0] would still hold a reading from an earlier look-up, and the
      // score would be taken from that.
      if ((found != kFound && found != kVariant) || a.recordCount == 0) continue;
      best.offer(c, suggestionScore(a.records[0], word, c));
    }
  }
  const auto& list = best.entries();
  std::vector<uint8_t> scores;
  for (const auto& b : list) scores.push_back(b.score);
  const size_t n = keptSuggestions(scores);
  // Each source has limited its texts to 19 letters and n is at most 16, so the copies stay inside
  // their slots.
  for (size_t i = 0; i < n; ++i) std::memcpy(res.candidates[i], list[i].text.data(), list[i].text.size());
  res.count = uint16_t(n);
  return n ? kFound : kNoSuggestion;
}

}  // namespace detail
}  // namespace yvd::heb
