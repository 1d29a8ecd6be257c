// An outside judge of English word forms: Snowball's English stemmer and
// WordNet's lemma lists, exception lists and rules of detachment (Debian's
// wordnet-base), on words of real text nobody here wrote (Debian's licence
// and copyright texts).
//
// Precision: a form given for a word is right when it has the word's
// Snowball stem, when WordNet leads the form and the word back to one
// lemma of one class, or when Hunspell's American dictionary (Debian's
// hunspell-en-us) derives both from one stem by its inflection flags
// (-s, -ed, -ing, -er, -est: aliased from alias). Recall: the regular inflections of the word's
// lemmas (by the same rules of detachment) that us.words holds and that
// Snowball conflates with the word must all be given.
//
// The rule for different words that share a spelling (docs/formats.md,
// zuvengl.dic) judges a link wrong beside that: a closed-class word
// (closed.words) is linked only within its paradigm, or as the base of a
// reading WordNet tags at least once; a word of its own in another class
// only through a reading that is not rare (tagged, or the start of a
// derivation or participle pointer). A form that an exception list names as
// its own base (liver) is no regular form of that class.
#pragma once
#include <libstemmer.h>

#include "man_pages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace wordforms {

inline constexpr const char* kWordNet = "/usr/share/wordnet";

inline void countWords(std::istream& in, std::unordered_map<std::string, size_t>& counts) {
  std::string word;
  for (char c; in.get(c);) {
    if (std::isalpha(uint8_t(c)) && uint8_t(c) < 0x80) {
      word.push_back(char(std::tolower(uint8_t(c))));
    } else if (!word.empty()) {
      ++counts[word];
      word.clear();
    }
  }
  if (!word.empty()) ++counts[word];
}

// The n words of the counts, most frequent first (ties by the word).
inline std::vector<std::string> mostFrequent(const std::unordered_map<std::string, size_t>& counts, size_t n) {
  std::vector<std::pair<size_t, std::string>> ranked;
  for (auto& [w, k] : counts) ranked.emplace_back(k, w);
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<std::string> out;
  for (size_t i = 0; i < ranked.size() && i < n; ++i) out.push_back(ranked[i].second);
  return out;
}

// The n most frequent words (ASCII letter runs, lower-cased; ties by the
// word) of the licence texts and every package's copyright file.
inline std::vector<std::string> frequentWords(size_t n) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/share/common-licenses", ec))
    if (e.is_regular_file()) files.push_back(e.path());
  for (const auto& e : fs::directory_iterator("/usr/share/doc", ec))
    if (fs::is_regular_file(e.path() / "copyright", ec)) files.push_back(e.path() / "copyright");
  std::sort(files.begin(), files.end());
  std::unordered_map<std::string, size_t> counts;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    countWords(in, counts);
  }
  return mostFrequent(counts, n);
}

// The n most frequent words of the English manual pages of section 7 (the
// manpages package's overviews, as the text-processing benchmark reads them).
inline std::vector<std::string> frequentManWords(size_t n) {
  std::unordered_map<std::string, size_t> counts;
  std::istringstream in(llbench::asciiManText("/usr/share/man/man7", size_t(64) << 20));
  countWords(in, counts);
  return mostFrequent(counts, n);
}

class Stemmer {
 public:
  Stemmer() : st_(sb_stemmer_new("english", nullptr)) {}
  ~Stemmer() { sb_stemmer_delete(st_); }
  Stemmer(const Stemmer&) = delete;
  Stemmer& operator=(const Stemmer&) = delete;
  std::string operator()(const std::string& w) const {
    const sb_symbol* s = sb_stemmer_stem(st_, reinterpret_cast<const sb_symbol*>(w.data()), int(w.size()));
    return std::string(reinterpret_cast<const char*>(s), size_t(sb_stemmer_length(st_)));
  }

 private:
  sb_stemmer* st_;
};

// Counts over all words; the first misses and wrong links are kept to show.
struct Tally {
  size_t words = 0, forms = 0, right = 0, expected = 0, found = 0;
  size_t forbidden = 0;  // misses that the rule for shared spellings judges wrong links
  std::vector<std::string> wrong, missed;
  void print(size_t total) const {
    auto pct = [](size_t a, size_t b) { return b ? 100.0 * double(a) / double(b) : 100.0; };
    std::printf("Words: %zu, expanded: %zu\n", total, words);
    std::printf("Precision: %zu of %zu forms judged forms of their word (%.2f %%, goal: at least 99 %%)\n", right,
                forms, pct(right, forms));
    std::printf("Recall: %zu of %zu regular inflections given (%.2f %%, goal: at least 98 %%; %zu of the misses are "
                "links the rule for shared spellings forbids)\n",
                found, expected, pct(found, expected), forbidden);
    auto show = [](const char* what, const std::vector<std::string>& list) {
      if (list.empty()) return;
      std::printf("  %s:", what);
      for (const auto& s : list) std::printf(" %s", s.c_str());
      std::printf("\n");
    };
    show("first wrong links", wrong);
    show("first misses", missed);
  }
};

class Judge {
 public:
  explicit Judge(const std::string& usWords) {
    std::ifstream us(usWords);
    for (std::string w; us >> w;) words_.insert(w);
    static const char* const kClasses[] = {"noun", "verb", "adj", "adv"};
    for (int p = 0; p < 4; ++p) {
      std::ifstream index(std::string(kWordNet) + "/index." + kClasses[p]);
      for (std::string line; std::getline(index, line);)
        if (!line.empty() && line[0] != ' ') lemmas_[p].insert(line.substr(0, line.find(' ')));
      std::ifstream exc(std::string(kWordNet) + "/" + kClasses[p] + ".exc");
      for (std::string line; std::getline(exc, line);) {
        std::vector<std::string> f;
        for (size_t at = 0; at < line.size();) {
          size_t end = line.find(' ', at);
          if (end == std::string::npos) end = line.size();
          if (end > at) f.push_back(line.substr(at, end - at));
          at = end + 1;
        }
        for (size_t i = 1; i < f.size(); ++i) exceptions_[p][f[0]].push_back(f[i]);
      }
    }
  }
  bool ready() const { return !lemmas_[0].empty() && !lemmas_[1].empty(); }

  // Reads the closed-class words and WordNet's sense counts and pointers.
  void readRule(const std::string& closedWords) {
    std::ifstream closed(closedWords);
    int line = 0;
    for (std::string text; std::getline(closed, text); ++line) {
      if (text.empty() || text[0] == '#') continue;
      std::istringstream in(text);
      for (std::string w; in >> w;) paradigm_[w] = line;
    }
    static const char* const kClasses[] = {"noun", "verb", "adj", "adv"};
    std::ifstream counts(std::string(kWordNet) + "/cntlist.rev");
    for (std::string key, number, count; counts >> key >> number >> count;) {
      static const char kClassOf[] = "01232";  // sense-key types 1-5; 5 is a satellite adjective
      const size_t at = key.find('%');
      if (at == std::string::npos || at + 1 >= key.size() || key[at + 1] < '1' || key[at + 1] > '5') continue;
      tags_[std::string(1, kClassOf[key[at + 1] - '1']) + ":" + key.substr(0, at)] += std::stoul(count);
    }
    for (int p = 0; p < 4; ++p) {
      std::ifstream data(std::string(kWordNet) + "/data." + kClasses[p]);
      for (std::string text; std::getline(data, text);) {
        if (text.empty() || text[0] == ' ') continue;
        std::istringstream in(text.substr(0, text.find(" | ")));
        std::string offset, file, type, count;
        in >> offset >> file >> type >> count;
        std::vector<std::string> own;
        for (int i = std::stoi(count, nullptr, 16); i > 0; --i) {
          std::string w, id;
          in >> w >> id;
          for (char& ch : w) ch = char(std::tolower(uint8_t(ch)));
          own.push_back(w);
        }
        int pointers = 0;
        in >> pointers;
        for (std::string sym, target, cls, st; pointers > 0 && in >> sym >> target >> cls >> st; --pointers) {
          const size_t src = std::stoul(st.substr(0, 2), nullptr, 16);
          if ((sym == "+" || sym == "<") && src > 0 && src <= own.size())
            touched_.insert(std::to_string(p) + ":" + own[src - 1]);
        }
      }
    }
  }
  bool ruleReady() const { return !paradigm_.empty() && !tags_.empty() && !touched_.empty(); }

  // A class reading ("1:even") the concordance never tags and no pointer
  // ties to another word.
  bool rare(const std::string& reading) const {
    auto t = tags_.find(reading);
    return (t == tags_.end() || t->second == 0) && !touched_.count(reading);
  }

  // True when the rule for words that share a spelling finds the link
  // between two different words wrong.
  bool ruleWrong(const std::string& w, const std::string& f) const {
    auto cw = paradigm_.find(w), cf = paradigm_.find(f);
    if (cw != paradigm_.end() && cf != paradigm_.end() && cw->second == cf->second) return false;
    const auto a = ownLemmasOf(w), b = ownLemmasOf(f);
    bool shared = false;
    for (const std::string& l : a) {
      if (!b.count(l)) continue;
      shared = true;
      const int p = l[0] - '0';
      const std::string base = l.substr(2);
      // the other end: a closed-class word can only be the base itself
      bool fits = true;
      for (const std::string* x : {&w, &f}) {
        if (*x == base) continue;
        if (paradigm_.count(*x)) fits = false;
        else if (wordOfItsOwn(*x, p) && rare(l)) fits = false;
      }
      if (paradigm_.count(base) && rare(l)) fits = false;
      if (fits) return false;
    }
    // Linked through no shared reading: only a closed-class word is judged.
    return shared || cw != paradigm_.end() || cf != paradigm_.end();
  }

  // Class-tagged lemmas that WordNet leads a word back to ("1:go" for went).
  std::set<std::string> lemmasOf(const std::string& w) const {
    std::set<std::string> out;
    for (int p = 0; p < 4; ++p) {
      auto add = [&](const std::string& l) {
        if (lemmas_[p].count(l)) out.insert(std::to_string(p) + ":" + l);
      };
      add(w);
      if (auto it = exceptions_[p].find(w); it != exceptions_[p].end())
          for (const auto& l : it->second) add(l);
      for (const auto& [end, repl] : kDetach[p])
        if (w.size() > end.size() && w.compare(w.size() - end.size(), end.size(), end) == 0)
          add(w.substr(0, w.size() - end.size()) + repl);
    }
    return out;
  }

  // A word that some other class lists as a lemma with tagged uses.
  bool wordOfItsOwn(const std::string& w, int p) const {
    for (int q = 0; q < 4; ++q)
      if (q != p && lemmas_[q].count(w) && tags(std::to_string(q) + ":" + w) > 0) return true;
    return false;
  }
  size_t tags(const std::string& reading) const {
    auto t = tags_.find(reading);
    return t == tags_.end() ? 0 : t->second;
  }

  // lemmasOf without the rules of detachment in a class whose exception
  // list names the word as its own base (liver is no form of live).
  std::set<std::string> ownLemmasOf(const std::string& w) const {
    std::set<std::string> out;
    for (const std::string& l : lemmasOf(w)) {
      const int p = l[0] - '0';
      auto it = exceptions_[p].find(w);
      const bool own = it != exceptions_[p].end() && std::count(it->second.begin(), it->second.end(), w);
      const std::string base = l.substr(2);
      if (!own || base == w || (it != exceptions_[p].end() && std::count(it->second.begin(), it->second.end(), base)))
        out.insert(l);
    }
    return out;
  }

  // Hunspell's inflection flags: each form the flags derive from a stem of
  // the dictionary, with the stems it comes from.
  void readHunspell(const std::string& aff, const std::string& dic) {
    struct Rule {
      std::string strip, add, condition;
    };
    std::map<char, std::vector<Rule>> rules;
    std::ifstream affix(aff);
    for (std::string line; std::getline(affix, line);) {
      std::istringstream in(line);
      std::string kind, flag, strip, add, condition;
      if (!(in >> kind >> flag >> strip >> add >> condition) || kind != "SFX" || flag.size() != 1 ||
          std::string("SDGRT").find(flag[0]) == std::string::npos || strip == "Y" || strip == "N")
        continue;
      rules[flag[0]].push_back({strip == "0" ? "" : strip, add.substr(0, add.find('/')), condition});
    }
    // A condition: letters and [..] or [^..] classes, matched at the stem's end.
    auto meets = [](const std::string& w, const std::string& cond) {
      std::vector<std::pair<bool, std::string>> classes;  // (negated, letters)
      for (size_t i = 0; i < cond.size();) {
        if (cond[i] == '.') {
          classes.push_back({true, ""});
          ++i;
        } else if (cond[i] == '[') {
          const size_t close = cond.find(']', i);
          if (close == std::string::npos) return false;
          const bool neg = cond[i + 1] == '^';
          classes.push_back({neg, cond.substr(i + 1 + neg, close - i - 1 - neg)});
          i = close + 1;
        } else {
          classes.push_back({false, std::string(1, cond[i++])});
        }
      }
      if (classes.size() > w.size()) return false;
      for (size_t k = 0; k < classes.size(); ++k) {
        const char c = w[w.size() - classes.size() + k];
        if ((classes[k].second.find(c) != std::string::npos) == classes[k].first) return false;
      }
      return true;
    };
    std::ifstream words(dic);
    std::string line;
    std::getline(words, line);  // the count
    while (std::getline(words, line)) {
      const size_t slash = line.find('/');
      if (slash == std::string::npos) continue;
      const std::string stem = line.substr(0, slash);
      const std::string flags = line.substr(slash + 1, line.find_first_of(" \t", slash) - slash - 1);
      for (char flag : flags) {
        auto it = rules.find(flag);
        if (it == rules.end()) continue;
        for (const Rule& r : it->second) {
          if (!meets(stem, r.condition) || stem.size() < r.strip.size() ||
              stem.compare(stem.size() - r.strip.size(), r.strip.size(), r.strip) != 0)
            continue;
          hunspell_[stem.substr(0, stem.size() - r.strip.size()) + r.add].insert(stem);
        }
      }
    }
  }
  bool hunspellLinked(const std::string& w, const std::string& f) const {
    auto a = hunspell_.find(f), b = hunspell_.find(w);
    if (a != hunspell_.end() && a->second.count(w)) return true;  // f is a form of w
    if (b != hunspell_.end() && b->second.count(f)) return true;  // w is a form of f
    if (a == hunspell_.end() || b == hunspell_.end()) return false;
    return std::any_of(a->second.begin(), a->second.end(), [&](const std::string& s) { return b->second.count(s); });
  }

  bool linked(const std::string& w, const std::string& f) const {
    if (stem_(w) == stem_(f) || hunspellLinked(w, f)) return true;
    const auto a = lemmasOf(w), b = lemmasOf(f);
    return std::any_of(a.begin(), a.end(), [&](const std::string& l) { return b.count(l) > 0; });
  }

  // The regular inflections of the word's lemmas that us.words holds and
  // Snowball conflates with the word.
  std::set<std::string> regular(const std::string& w) const {
    std::set<std::string> out;
    const std::string own = stem_(w);
    for (const std::string& tagged : lemmasOf(w)) {
      const int p = tagged[0] - '0';
      const std::string b = tagged.substr(2);
      std::vector<std::string> c = {b};
      const char last = b.back();
      auto isVowel = [](char ch) { return std::string("aeiou").find(ch) != std::string::npos; };
      const bool vowel = isVowel(last);
      const bool ySwap = last == 'y' && b.size() > 1 && !isVowel(b[b.size() - 2]);
      auto ends = [&](std::initializer_list<const char*> list) {
        const std::string cut = b.substr(0, b.size() - 1);
        for (const char* e : list) {
          const bool soft = e[0] == 'e' || e[0] == 'i';  // an ending that begins with a vowel
          if (last == 'e' && soft) c.push_back(cut + e);  // hate: hating
          else if (ySwap && !soft) c.push_back(cut + "ie" + e);  // copy: copies
          else if (ySwap && e[0] == 'e') c.push_back(cut + "i" + e);  // copied, happier
          else c.push_back(b + e);
          if (soft && !vowel && last != 'y') c.push_back(b + last + e);  // stop: stopped
        }
        if (b.size() > 2 && b.compare(b.size() - 2, 2, "ie") == 0) c.push_back(b.substr(0, b.size() - 2) + "ying");
      };
      const bool sibilant = std::string("sxz").find(last) != std::string::npos ||
                            (b.size() > 1 && (b.compare(b.size() - 2, 2, "ch") == 0 || b.compare(b.size() - 2, 2, "sh") == 0));
      const char* s = sibilant ? "es" : "s";
      if (p == 0 || p == 1) ends({s});
      if ((p == 0 || p == 1) && last == 'o') ends({"es"});  // potatoes, goes
      if (p == 1) ends({"ed", "ing"});
      if (p == 2 || p == 3) ends({"er", "est"});
      for (const auto& v : c)
        if (v != w && words_.count(v) && stem_(v) == own) out.insert(v);
    }
    return out;
  }

  void count(const std::string& w, const std::vector<std::string>& given, Tally& t) const {
    std::set<std::string> forms;
    for (const auto& f : given) {
      std::string low = f;
      for (char& ch : low) ch = char(std::tolower(uint8_t(ch)));
      if (low != w) forms.insert(low);
    }
    t.words += !given.empty();
    for (const auto& f : forms) {
      ++t.forms;
      if (linked(w, f)) ++t.right;
      else if (t.wrong.size() < 12) t.wrong.push_back(w + ">" + f);
    }
    for (const auto& v : regular(w)) {
      ++t.expected;
      if (forms.count(v)) {
        ++t.found;
        continue;
      }
      if (ruleReady() && ruleWrong(w, v)) ++t.forbidden;
      else if (t.missed.size() < 12) t.missed.push_back(w + ">" + v);
    }
  }

 private:
  // WordNet's rules of detachment, by class (noun, verb, adjective, adverb).
  inline static const std::vector<std::pair<std::string, std::string>> kDetach[4] = {
      {{"s", ""}, {"ses", "s"}, {"xes", "x"}, {"zes", "z"}, {"ches", "ch"}, {"shes", "sh"}, {"men", "man"},
       {"ies", "y"}},
      {{"s", ""}, {"ies", "y"}, {"es", "e"}, {"es", ""}, {"ed", "e"}, {"ed", ""}, {"ing", "e"}, {"ing", ""}},
      {{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}},
      {}};
  std::unordered_set<std::string> words_;
  std::unordered_set<std::string> lemmas_[4];
  std::unordered_map<std::string, std::vector<std::string>> exceptions_[4];
  std::unordered_map<std::string, int> paradigm_;   // closed-class word -> its line
  std::unordered_map<std::string, size_t> tags_;    // "1:even" -> tagged uses
  std::unordered_set<std::string> touched_;         // readings a pointer starts from
  std::unordered_map<std::string, std::set<std::string>> hunspell_;  // form -> stems
  Stemmer stem_;
};

}  // namespace wordforms
