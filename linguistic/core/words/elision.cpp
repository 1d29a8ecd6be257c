// Elided articles of French, Canadian French, Italian and Catalan (l', qu',
// dell' ...): recognised in front of a word so that the rest of the word can
// be looked up on its own.
#include "word_engine.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace yvd {

namespace {

using Codes = std::basic_string<uint8_t>;

// The Latin letters these lists need, from UTF-8.
Codes codes(const char* utf8) {
  // Letters run from a = 0x01 to z = 0x1A and the hyphen is 0x1C; each accented letter in the
  // table takes two UTF-8 bytes, so haïr becomes 08 01 2F 12.
  static const struct {
    const char* ch;
    uint8_t code;
  } kAccented[] = {{"é", 0x1E}, {"è", 0x24}, {"ê", 0x29}, {"ë", 0x2E}, {"î", 0x2A}, {"ï", 0x2F},
                   {"ô", 0x2B}, {"û", 0x2C}, {"ü", 0x31}, {"ç", 0x33}, {"à", 0x23}, {"â", 0x28}};
  Codes out;
  for (const char* p = utf8; *p;) {
    if (*p >= 'a' && *p <= 'z') {
      out.push_back(uint8_t(*p - 'a' + 1));
      ++p;
      continue;
    }
    if (*p == '-') {
      out.push_back(0x1C);
      ++p;
      continue;
    }
    bool found = false;
    for (auto& a : kAccented)
      if (std::strncmp(p, a.ch, 2) == 0) {
        out.push_back(a.code);
        p += 2;
        found = true;
        break;
      }
    // A byte that fits nothing is dropped silently, so a list word with an accent missing from
    // kAccented would come out one letter short: add the row first.
    if (!found) ++p;
  }
  return out;
}

// Forms that share one set of next letters. The check strips the accent before it searches follow,
// so follow holds plain letters only.
struct Group {
  std::vector<Codes> forms;
  Codes follow;  // letters that may follow the apostrophe
};

std::vector<Codes> list(std::initializer_list<const char*> words) {
  std::vector<Codes> out;
  for (const char* w : words) out.push_back(codes(w));
  return out;
}

// A language without elision gets an empty list, which the check answers with 6. Italian has two
// groups because agl, ch, gl and their like are elided before i alone.
const std::vector<Group>& groupsOf(int language) {
  static const std::vector<Group> none;
  static const std::vector<Group> french = {
      {list({"l", "c", "ç", "d", "n", "qu", "jusqu", "quoiqu", "lorsqu", "m", "j", "t", "puisqu", "s"}),
       codes("aeiouhy")}};
  static const std::vector<Group> italian = {
      {list({"alcun", "all", "bell", "buon", "c", "coll", "com", "cos", "d", "dall", "dell", "grand", "l", "m",
             "n", "nell", "nessun", "nient", "pover", "qual", "qualcos", "qualcun", "quand", "quant", "quell",
             "quest", "s", "sant", "senz", "sull", "t", "tant", "tutt", "un", "v"}),
       codes("aeiouh")},
      {list({"agl", "anch", "ch", "cogl", "dagl", "degl", "gl", "neanch", "negl", "quegl", "sugl"}), codes("i")}};
  static const std::vector<Group> catalan = {{list({"d", "l", "m", "n", "s", "t"}), codes("aehiuo")}};
  switch (language) {
    case 5: case 6: return french;
    case 7: return italian;
    case 19: return catalan;
    default: return none;
  }
}

// French words that take no elided article: aspirated h, huit and onze with
// their derivatives, oui, and words beginning with y.
const std::vector<Codes>& frenchExceptions() {
  static const std::vector<Codes> words = [] {
    std::vector<Codes> w = list({
        "hache", "haie", "haillon", "haine", "haïr", "hall", "halte", "hamac", "hameau", "hamster", "hanche",
        "handicap", "hangar", "hanter", "harasser", "harceler", "hardi", "hareng", "haricot", "harnais", "harpe",
        "hasard", "hâte", "hausse", "haut", "haute", "hauteur", "havre", "hennir", "hérisson", "hernie", "héron",
        "héros", "herse", "hêtre", "heurter", "hibou", "hiérarchie", "hisser", "hochet", "hockey", "hollandais",
        "homard", "hongrois", "honte", "honteux", "hoquet", "horde", "hors", "hotte", "houblon", "houle",
        "housse", "hublot", "huée", "huer", "huit", "huitaine", "huitième", "hurler", "hutte", "onze", "onzième",
        "oui", "yacht", "yaourt", "yack", "yen", "yeti", "yoga", "yoghourt", "yougoslave", "youyou", "yo-yo"});
    // binary_search needs this order, which is by code and not by alphabet: é (0x1E) sorts after z
    // (0x1A).
    std::sort(w.begin(), w.end());
    return w;
  }();
  return words;
}

// The letter map of the elision check: a letter without its accent.
uint8_t plainLetter(uint8_t c) {
  // ç (0x33) has no case here and stays itself. The é of l'école counts as e, so it passes as a
  // vowel after the apostrophe.
  switch (c) {
    case 0x1D: case 0x23: case 0x28: case 0x2D: case 0x34: case 0x37: return 0x01;  // a
    case 0x1E: case 0x24: case 0x29: case 0x2E: return 0x05;                         // e
    case 0x1F: case 0x25: case 0x2A: case 0x2F: return 0x09;                         // i
    case 0x20: case 0x26: case 0x2B: case 0x30: case 0x36: return 0x0F;              // o
    case 0x21: case 0x27: case 0x2C: case 0x31: return 0x15;                         // u
    case 0x22: case 0x32: return 0x19;                                               // y
    default: return c;
  }
}

}  // namespace

// Answers 0 when the article may be cut off, else the reason: 4 no apostrophe, 6 no list or no
// listed form, 3 odd capitals in the article, 1 a next letter that is missing or cannot follow, 2
// a French word that refuses elision. cutCount is already set when 1, 2 or 3 comes back, so it may
// be used only after 0.
int YvdWrdCheckElision(int language, YvdEngineState& e) {
  YvdWordArea& a = e.area;
  a.cutCount = 0;
  a.restCase = 0;
  if (!(a.caseFlags & kCaseApostrophe)) return 4;
  const auto& groups = groupsOf(language);
  if (groups.empty()) return 6;
  for (const Group& g : groups) {
    for (const Codes& form : g.forms) {
      const int n = int(form.size());
      // The apostrophe (0x1B) must stand right behind the form, so l does not match lorsqu' and
      // the order of the forms is free. The first form that fits decides, since every path below
      // returns.
      if (n >= a.length || a.lower[n] != 0x1B || std::memcmp(a.lower, form.data(), size_t(n)) != 0) continue;
      a.cutCount = n + 1;
      // The rest gets case flags of its own, taken from the typed letters: for L'Avion they
      // describe Avion, and the capital L plays no part.
      for (int i = n + 1; i < a.length; ++i) {
        const uint8_t c = a.word[i];
        if (isCapitalCode(c)) a.restCase |= uint16_t(kCaseAnyCapital | (i == n + 1 ? kCaseFirstCapital : kCaseLaterCapital));
        else if (toUpperCode(c) != c) a.restCase |= kCaseLower;
      }
      // Qu', QU' and qu' pass, while qU' and JUsqu' are refused. A one-letter form has no later
      // letters and passes in either case.
      bool capitals = false, smalls = false;
      for (int i = 1; i < n; ++i) (isCapitalCode(a.word[i]) ? capitals : smalls) = true;
      if ((capitals && smalls) || (capitals && !isCapitalCode(a.word[0]))) return 3;
      // The length is tested first, so a bare l' ends here before a next letter is looked at.
      if (n + 1 >= a.length || g.follow.find(plainLetter(a.lower[n + 1])) == Codes::npos) return 1;
      if (language == 5 || language == 6) {
        // The whole rest must equal a listed word, accents included; a derived form is refused
        // only if it has its own entry.
        Codes rest(a.lower + n + 1, a.lower + a.length);
        if (std::binary_search(frenchExceptions().begin(), frenchExceptions().end(), rest)) return 2;
      }
      return 0;
    }
  }
  return 6;
}

// Searches the rest of an elided word by putting it in the word area in place of the whole,
// because YvdWrdSearchDict works on that area. Word, lower form, length and case flags are
// restored afterwards, while the status is left as the search set it.
void YvdWrdSearchElided(YvdEngineState& e) {
  YvdWordArea& a = e.area;
  if (YvdWrdCheckElision(a.languageNumber, e) != 0) return;
  const int cut = a.cutCount;
  uint8_t word[kMaxWord + 1], lower[kMaxWord + 1];
  const int length = a.length;
  const uint16_t caseFlags = a.caseFlags;
  std::memcpy(word, a.word, sizeof word);
  std::memcpy(lower, a.lower, sizeof lower);
  // The code behind the last letter moves along: l'avion has length 7 and cut 2, so 5 letters and
  // that code go to the front.
  std::memmove(a.word, word + cut, size_t(length - cut) + 1);
  std::memmove(a.lower, lower + cut, size_t(length - cut) + 1);
  a.length = length - cut;
  a.caseFlags = a.restCase;
  YvdWrdSearchDict(e);
  std::memcpy(a.word, word, sizeof word);
  std::memcpy(a.lower, lower, sizeof lower);
  a.length = length;
  a.caseFlags = caseFlags;
  // The cut is kept only on a hit, so that l'arbre reports 0 when arbre is unknown.
  a.cutCount = (a.status & kHitFound) ? cut : 0;
}

}  // namespace yvd
