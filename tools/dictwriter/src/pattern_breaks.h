// Break points of a word by a hyphenation pattern dictionary (libhyphen),
// and the part of them that the dictionary format can store. Shared by
// the build's derivation of us.dic's breaks and by the benchmark that
// compares code 3 with the patterns.
#pragma once

#include <hyphen.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace dictwriter {

// Words the derivation takes: letters a-z, A-Z and the apostrophe.
inline bool plainWord(const std::string& w) {
  for (char c : w)
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != '\'') return false;
  return !w.empty();
}

// The patterns' breaks of a plain word as letters before each break, only
// between two letters, the word looked up in lower case with the English
// patterns' margins (2 letters before the first break, 3 after the last).
// Empty for a word the patterns respell.
inline std::vector<size_t> patternBreaks(HyphenDict* dict, const std::string& w) {
  std::string lower = w;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::vector<char> hyphens(lower.size() + 5, 0);
  char** rep = nullptr;
  int* pos = nullptr;
  int* cut = nullptr;
  const int rc = hnj_hyphen_hyphenate3(dict, lower.c_str(), int(lower.size()), hyphens.data(), nullptr, &rep, &pos,
                                       &cut, 2, 3, 2, 3);
  std::vector<size_t> breaks;
  if (rep) {
    for (size_t i = 0; i < lower.size(); ++i) std::free(rep[i]);
    std::free(rep);
    std::free(pos);
    std::free(cut);
    return breaks;
  }
  if (rc != 0) return breaks;
  for (size_t i = 0; i + 1 < lower.size(); ++i)
    if ((hyphens[i] & 1) && std::isalpha(static_cast<unsigned char>(w[i])) &&
        std::isalpha(static_cast<unsigned char>(w[i + 1])))
      breaks.push_back(i + 1);
  return breaks;
}

inline bool plainVowel(char c) {
  switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'a': case 'e': case 'i': case 'o': case 'u': case 'y': return true;
  }
  return false;
}

// The breaks the format stores, from the breaks in order: each lies after
// the first vowel that follows the previous stored one, and a word holds
// at most 16 break codes (a code per 3 letters of distance).
inline std::vector<size_t> storableBreaks(const std::string& w, const std::vector<size_t>& breaks) {
  std::vector<size_t> kept;
  size_t previous = 0, codes = 0;
  for (size_t pos : breaks) {
    size_t first = previous;
    while (first < w.size() && !plainVowel(w[first])) ++first;
    if (first >= w.size() || pos <= first) continue;  // before the next vowel
    const size_t more = (pos - first - 1) / 3 + 1;
    if (codes + more > 16) break;
    codes += more;
    kept.push_back(pos);
    previous = pos;
  }
  return kept;
}

}  // namespace dictwriter
