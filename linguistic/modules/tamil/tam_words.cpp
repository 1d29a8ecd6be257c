// Recognising a romanised Tamil word: a stem of the stem table followed by
// a suffix of the suffix table, with the joining changes at the boundary
// undone, and the analyses block the core's form writer reads.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "tam_module.h"

namespace yvd::tam {
namespace {

// These sets are tested one character at a time, so n2 stands in them as n and 2.
constexpr const char* kAlphabet = "aAiIuUeEYoOWQknsTNtnpmyrlvzLRn2";
constexpr const char* kFirstLetters = "aAiIuUeEYoOWkstnpmvy";
// The 2 admits words ending in n2, while a plain n at the end is refused.
constexpr const char* kLastLetters = "Nm2yrlvzLaAiIuUeEYoO";
constexpr const char* kBoundaryConsonants = "knsTNtnpmyrlvzLRn2Q";
constexpr const char* kDoubling = "NmyrlzL";

// Without the test for 0, strchr would match the terminator, and the 0 that stands for a missing
// character would belong to every set.
bool in(const char* set, char c) { return c != 0 && std::strchr(set, c) != nullptr; }
bool endsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}
bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The word's letters: "nk", "ns" and "n2" are one letter each.
std::vector<std::string> letters(const std::string& w) {
  std::vector<std::string> out;
  for (size_t i = 0; i < w.size();) {
    size_t n = (w[i] == 'n' && i + 1 < w.size() && (w[i + 1] == 'k' || w[i + 1] == 's' || w[i + 1] == '2')) ? 2 : 1;
    out.push_back(w.substr(i, n));
    i += n;
  }
  return out;
}
size_t letterCount(const std::string& w) { return letters(w).size(); }
std::string lastLetter(const std::string& w) {
  auto l = letters(w);
  return l.empty() ? std::string() : l.back();
}
// Counts characters, not letters: dropping n2 takes 2. Asking for more than there is gives an
// empty string.
std::string dropLast(const std::string& w, size_t chars) { return w.substr(0, w.size() - std::min(chars, w.size())); }
char shortOf(char v) {
  switch (v) {
    case 'A': return 'a';
    case 'I': return 'i';
    case 'U': return 'u';
    case 'E': return 'e';
    case 'O': return 'o';
    default: return v;
  }
}

struct Search {
  const TamDictionary& d;
  YvdTamAnalysis& rec;

  // Exact match among the sorted stems: the position or -1.
  int32_t findStem(const std::string& s) const {
    // The binary search relies on the dictionary storing its stems in ascending byte order;
    // nothing here sorts them. Of equal stems the first is found.
    const auto b = d.texts.begin() + long(kStemsAt), e = b + long(kStemCount);
    auto it = std::lower_bound(b, e, s);
    return it != e && *it == s ? int32_t(it - b) : -1;
  }
  // Suffixes are stored and sorted back to front, so the caller passes the reversed ending. The
  // position found also indexes the codes.
  bool suffixKnown(const std::string& reversed, size_t& at) const {
    const auto b = d.texts.begin() + long(kSuffixesAt), e = b + long(kSuffixCount);
    auto it = std::lower_bound(b, e, reversed);
    if (it == e || *it != reversed) return false;
    at = size_t(it - b);
    return true;
  }

  // Decides whether a stem's part and class allow the suffix's code. A pe stem takes a pe code;
  // otherwise the code must begin with two digits and the part must contain vi. With class 3/8,
  // code 91 is refused, but 98 and 12 pass.
  static bool agrees(const std::string& part, const std::string& cls, bool hasSuffix, const std::string& code) {
    if (!hasSuffix) return true;
    if (contains(part, "pe") && contains(code, "pe")) return true;
    if (code.size() < 2 || !isdigit(uint8_t(code[0])) || !isdigit(uint8_t(code[1]))) return false;
    if (!contains(part, "vi")) return false;
    if (cls.empty()) return true;
    if (cls == "3/8") return code[0] != '9' || code[1] == '8' || code[1] == '9';
    return isdigit(uint8_t(cls[0])) != 0;
  }

  // One form of the stem: looked up and accepted when it agrees.
  bool accept(const std::string& stem, const std::string& suffix, const std::string& code, bool hasSuffix) {
    const int32_t at = findStem(stem);
    // The record is written only after both tests, so a failed form leaves no trace in it.
    if (at < 0 || !agrees(d.part(size_t(at)), d.cls(size_t(at)), hasSuffix, code)) return false;
    rec.stem = stem;
    rec.part = d.part(size_t(at));
    rec.cls = d.cls(size_t(at));
    rec.position = at;
    return true;
  }
  // Accepts a stem without consulting the table: an empty one, or a single letter before a suffix.
  // Part stays empty and position -1, so YvdTamCheckWord knows the word but YvdTamAnalyse finds
  // nothing to write.
  bool acceptUnlooked(const std::string& stem) {
    rec.stem = stem;
    rec.part.clear();
    rec.cls.clear();
    rec.position = -1;
    return true;
  }

  bool stemSearch(const std::string& stem, const std::string& suffix, const std::string& code, bool hasSuffix) {
    if (stem.empty()) return acceptUnlooked(stem);
    // The exact stem comes before any changed form. After it the first accepted form wins, so the
    // order of the steps decides which stem is reported.
    if (accept(stem, suffix, code, hasSuffix)) return true;
    auto tryForm = [&](const std::string& form) { return accept(form, suffix, code, hasSuffix); };
    const size_t n = stem.size();
    const char last = stem[n - 1];
    const char before = n >= 2 ? stem[n - 2] : 0;
    const std::string lastL = lastLetter(stem);
    // Counted in letters, so n2 is one here but two in n.
    const size_t count = letterCount(stem);
    // 1. A glide after a vowel.
    if (hasSuffix && ((last == 'y' && in("iIEY", before)) || (last == 'v' && in("aAuUeEoOW", before))) &&
        tryForm(dropLast(stem, 1)))
      return true;
    // 2. A stop that lost its u.
    if ((lastL == "k" || lastL == "s" || lastL == "T" || lastL == "t" || lastL == "p" || lastL == "R") &&
        tryForm(stem + "u"))
      return true;
    // 3. A long vowel made short; 4. a vowel that stands for u.
    if (in("AIUEO", last) && tryForm(dropLast(stem, 1) + shortOf(last))) return true;
    // For example a stem ending in i is also looked up with u in its place.
    if (in(kVowels, last) && tryForm(dropLast(stem, 1) + "u")) return true;
    // 5. A doubled consonant with u.
    if (count >= 3 && last == 'u' && n >= 3 && in(kDoubling, before) && stem[n - 3] == before &&
        tryForm(dropLast(stem, 2)))
      return true;
    // 6. Adverb endings.
    const struct {
      const char* tail;
      // The stem must have more letters than this, so that something remains in front: Aka is 3
      // letters and needs a stem of at least 4.
      size_t more;
    } endings[] = {{"Aka", 3}, {"An2a", 4}, {"vatAka", 6}, {"patAka", 6}, {"ppatAka", 7}};
    // A stem ending in vatAka is tried first with only Aka removed, because that tail stands
    // earlier in the list.
    for (const auto& x : endings)
      if (endsWith(stem, x.tail) && count > x.more && tryForm(dropLast(stem, std::strlen(x.tail)))) return true;
    // With a suffix the join rules have the last word; the endings below are for whole words only.
    if (hasSuffix) return joinedStem(stem, suffix, code, count);
    // 8. No suffix.
    if (count < 4) return false;
    if (endsWith(stem, "RRu") && tryForm(dropLast(stem, 3) + "Ru")) return true;
    // marattu is looked up as maraRu, then as maram.
    if (endsWith(stem, "ttu") && (tryForm(dropLast(stem, 3) + "Ru") || tryForm(dropLast(stem, 3) + "m"))) return true;
    if (endsWith(stem, "TTu") && tryForm(dropLast(stem, 3) + "Tu")) return true;
    return false;
  }

  // 7. Changes at the join with a suffix.
  bool joinedStem(const std::string& stem, const std::string& suffix, const std::string& code, size_t count) {
    auto tryForm = [&](const std::string& form) { return accept(form, suffix, code, true); };
    const size_t n = stem.size();
    const char last = stem[n - 1];
    if (count < 2) return acceptUnlooked(stem);
    // Taken as a letter rather than a character, since the suffix may begin with nk, ns or n2.
    const std::string sufFirst = letters(suffix).empty() ? std::string() : letters(suffix).front();
    const bool sufConsonant = !sufFirst.empty() && (sufFirst == "nk" || sufFirst == "ns" || sufFirst == "n2" ||
                                                     (sufFirst.size() == 1 && in(kBoundaryConsonants, sufFirst[0])));
    if (last == 'u' && n >= 2 && in(kBoundaryConsonants, stem[n - 2]) && sufConsonant && tryForm(dropLast(stem, 1)))
      return true;
    // marank is looked up as maram.
    if (endsWith(stem, "nk") && suffix != "kaL" && tryForm(dropLast(stem, 2) + "m")) return true;
    // The vowel the stem lost is taken from the suffix in its short form: before a suffix
    // beginning with A, the stem gets a.
    if (!in("aiueoAIUEO", last) && !suffix.empty() && in("aiueoAIUEO", suffix[0]) &&
        tryForm(stem + shortOf(suffix[0])))
      return true;
    // kaNN is looked up as kaN.
    if (n >= 2 && in(kDoubling, last) && stem[n - 2] == last && tryForm(dropLast(stem, 1))) return true;
    // The code's first digit selects which ending the join may have absorbed, and the suffix must
    // contain the matching letters. With code 7 and a suffix containing R, kaR becomes kal. If the
    // form is not accepted, the rules below still get their turn.
    switch (code.empty() ? 0 : code[0]) {
      case '1': if (contains(suffix, "NT") && tryForm(stem + "L")) return true; break;
      case '2': if (contains(suffix, "n2R") && tryForm(stem + "l")) return true; break;
      case '4': if (contains(suffix, "in2") && tryForm(stem + "u")) return true; break;
      case '5': if (contains(suffix, "TT") && tryForm(stem + "Tu")) return true; break;
      case '7': if (contains(suffix, "R") && last == 'R' && tryForm(dropLast(stem, 1) + "l")) return true; break;
      default: break;
    }
    // The rules below cut two letters, so at least one must remain in front.
    if (count < 3) return false;
    if (endsWith(stem, "RR") && tryForm(dropLast(stem, 2) + "Ru")) return true;
    if (endsWith(stem, "tt") && (tryForm(dropLast(stem, 2) + "Ru") || tryForm(dropLast(stem, 2) + "m"))) return true;
    if (endsWith(stem, "TT") && tryForm(dropLast(stem, 2) + "Tu")) return true;
    return false;
  }

  // A candidate split as the whole stem, then before each suffix that ends it, longest first.
  bool split(const std::string& cand) {
    rec.suffix.clear();
    rec.code.clear();
    // A reading as a plain stem wins over every split into stem and suffix.
    if (stemSearch(cand, std::string(), std::string(), false)) return true;
    std::string reversed(cand.rbegin(), cand.rend());
    // Starts with the whole candidate as suffix, which leaves an empty stem for stemSearch to
    // accept.
    for (size_t len = cand.size(); len >= 1; --len) {
      size_t at = 0;
      // The front of the reversed word is the reversed ending: for maramil it is limaram, and
      // length 2 looks up li, the stored form of il.
      if (!suffixKnown(reversed.substr(0, len), at)) continue;
      const std::string suffix = cand.substr(cand.size() - len);
      const std::string& code = d.code(at);
      if (stemSearch(cand.substr(0, cand.size() - len), suffix, code, true)) {
        // Set only on success, so shorter or failed suffixes never show in the record.
        rec.suffix = suffix;
        rec.code = code;
        return true;
      }
    }
    return false;
  }

  bool recognise(const char* typed) {
    // Clears what the previous word left, so that a refusal does not show old results.
    rec = YvdTamAnalysis{};
    if (!typed) return false;
    // Reading one character past the limit is enough to tell a word that is too long. Surrounding
    // blanks count towards the 79, as they are trimmed later.
    std::string w(typed, strnlen(typed, kMaxWord + 1));
    if (w.size() > kMaxWord) return false;
    size_t b = 0, e = w.size();
    while (b < e && std::isspace(uint8_t(w[b]))) ++b;
    while (e > b && std::isspace(uint8_t(w[e - 1]))) --e;
    w = w.substr(b, e - b);
    size_t n = 0;
    while (n < w.size() && in(kAlphabet, w[n])) ++n;
    // The word is cut at the first foreign character, not refused; what stands before it is
    // checked as the word.
    w.resize(n);
    rec.word = w;
    if (w.empty() || !in(kFirstLetters, w[0]) || !in(kLastLetters, w.back())) return false;
    // Two vowels never meet in an accepted word, which is why the stem rules look for a glide y or
    // v between them.
    for (size_t i = 1; i < w.size(); ++i)
      if (in(kVowels, w[i]) && in(kVowels, w[i - 1])) return false;
    if (split(w)) return true;
    // A final A may be an addition to the word: it is removed alone first, then together with a
    // glide. The record's word keeps it.
    if (endsWith(w, "A")) {
      if (split(dropLast(w, 1))) return true;
      if ((endsWith(w, "yA") || endsWith(w, "vA")) && split(dropLast(w, 2))) return true;
    }
    const auto l = letters(w);
    if (l.size() >= 4 && (l[0] == "a" || l[0] == "i" || l[0] == "e") && l[1] == l[2]) {
      // Removes the vowel and one of the doubled consonants: appaTi is searched as paTi, with
      // prefix a.
      if (split(w.substr(l[0].size() + l[1].size()))) {
        rec.prefix = w[0];
        return true;
      }
      // Here both v are dropped, as glides before a vowel: avvUr is tried as vUr above and then as
      // Ur. The offset 3 holds because all three letters are single characters.
      if (l[1] == "v" && l[3].size() == 1 && in(kVowels, l[3][0]) && split(w.substr(3))) {
        rec.prefix = w[0];
        return true;
      }
    }
    return false;
  }
};

// Writes only the fields it needs, so the entry must be zeroed before. The stem has no terminator,
// its length is in byte 14; with at most 64 characters from byte 15 on it stays inside the 84
// bytes.
void writeEntry(uint8_t* e, uint8_t kind, const std::string& stem) {
  e[0] = 1;
  e[8] = kind;
  e[13] = 1;
  e[14] = uint8_t(stem.size());
  std::memcpy(e + 15, stem.data(), stem.size());
}

}  // namespace

int YvdTamCheckWord(const ModuleObject* area, YvdTamAnalysis* record, const char* word) {
  // Gives null for a null area as well as for another module's object, and both end as unknown.
  const auto* d = dynamic_cast<const TamDictionary*>(area);
  if (!d || !record) return kUnknown;
  Search s{*d, *record};
  return s.recognise(word) ? kKnown : kUnknown;
}

int YvdTamAnalyse(uint8_t* block, size_t size, const ModuleObject* area, YvdTamAnalysis* record, const char* word) {
  if (!block || YvdTamCheckWord(area, record, word) != kKnown) return kUnknown;
  // Clears the first 100 entries only. The one after them is spared because its first byte is a
  // running count.
  std::memset(block, 0, std::min(size, kEntries * kEntrySize));
  const std::string& stem = record->stem;
  // A recognised stem can be longer than an entry allows, as words may have up to 79 characters.
  if (stem.size() > kMaxStemInEntry) return kUnknown;
  if (!record->cls.empty() && isdigit(uint8_t(record->cls[0]))) {
    // Kept apart from the entries the form writer reads.
    if (size >= kBlockSize) {
      uint8_t* e = block + kEntries * kEntrySize;
      // Read before the entry is cleared. The new stem replaces the old one, but the count goes on
      // from this value, so the block's owner must set it to 0 at the start.
      const uint8_t count = e[0];
      std::memset(e, 0, kEntrySize);
      writeEntry(e, 1, stem);
      e[0] = uint8_t(count + 1);
    }
    return kKnown;
  }
  size_t next = 0;
  // A stem whose part has both pe and vi gets two entries: kind 2 at byte 0 and kind 1 at byte 84.
  if (contains(record->part, "pe") && size >= kEntrySize) writeEntry(block + kEntrySize * next++, 2, stem);
  if (contains(record->part, "vi") && size >= kEntrySize * (next + 1)) writeEntry(block + kEntrySize * next++, 1, stem);
  // Nothing written means unknown, even though the word was recognised: the part named neither pe
  // nor vi, or the block was too small.
  return next > 0 ? kKnown : kUnknown;
}

}  // namespace yvd::tam
