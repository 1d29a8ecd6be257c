// llderivebreaks <patterns.dic> <words> <out.breaks>
// Marks the break points of a word list with the hyphenation patterns of
// a pattern dictionary (read by libhyphen), for lldictw's [breaks] section:
// one word per line, '_' after each letter that ends a part. Only breaks
// between two letters are kept, and only those the dictionary format can
// store: each break lies after the first vowel that follows the previous
// one, and a word holds at most 16 break codes. Words with letters
// outside a-z, A-Z and the apostrophe are left out.
#include <hyphen.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool vowel(char c) {
  switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'a': case 'e': case 'i': case 'o': case 'u': case 'y': return true;
  }
  return false;
}

bool plainWord(const std::string& w) {
  for (char c : w)
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != '\'') return false;
  return !w.empty();
}

// The breaks the format stores, from the pattern breaks in order.
std::vector<size_t> storable(const std::string& w, const std::vector<size_t>& breaks) {
  std::vector<size_t> kept;
  size_t previous = 0, codes = 0;
  for (size_t pos : breaks) {
    size_t first = previous;
    while (first < w.size() && !vowel(w[first])) ++first;
    if (first >= w.size() || pos <= first) continue;  // before the next vowel
    const size_t value = pos - first;                 // 1 and more
    const size_t more = (value - 1) / 3 + 1;
    if (codes + more > 16) break;
    codes += more;
    kept.push_back(pos);
    previous = pos;
  }
  return kept;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: llderivebreaks <patterns.dic> <words> <out.breaks>\n");
    return 2;
  }
  HyphenDict* dict = hnj_hyphen_load(argv[1]);
  if (!dict) {
    std::fprintf(stderr, "llderivebreaks: cannot read %s\n", argv[1]);
    return 1;
  }
  std::ifstream in(argv[2]);
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  if (!in || !out) {
    std::fprintf(stderr, "llderivebreaks: cannot read %s or write %s\n", argv[2], argv[3]);
    hnj_hyphen_free(dict);
    return 1;
  }
  std::string w;
  while (std::getline(in, w)) {
    if (!w.empty() && w.back() == '\r') w.pop_back();
    if (!plainWord(w) || w.size() < 4) continue;
    std::string lower = w;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::vector<char> hyphens(lower.size() + 5, 0);
    char** rep = nullptr;
    int* pos = nullptr;
    int* cut = nullptr;
    // The patterns' own margins (2 letters before the first break, 3 after the last).
    const int rc = hnj_hyphen_hyphenate3(dict, lower.c_str(), int(lower.size()), hyphens.data(), nullptr, &rep,
                                         &pos, &cut, 2, 3, 2, 3);
    if (rep) {  // a spelling change: not a plain break list
      for (size_t i = 0; i < lower.size(); ++i) std::free(rep[i]);
      std::free(rep);
      std::free(pos);
      std::free(cut);
      continue;
    }
    if (rc != 0) continue;
    std::vector<size_t> breaks;
    for (size_t i = 0; i + 1 < lower.size(); ++i)
      if ((hyphens[i] & 1) && std::isalpha(static_cast<unsigned char>(w[i])) &&
          std::isalpha(static_cast<unsigned char>(w[i + 1])))
        breaks.push_back(i + 1);
    const std::vector<size_t> kept = storable(w, breaks);
    if (kept.empty()) continue;
    std::string marked;
    size_t k = 0;
    for (size_t i = 0; i < w.size(); ++i) {
      if (k < kept.size() && kept[k] == i) marked += '_', ++k;
      marked += w[i];
    }
    out << marked << '\n';
  }
  hnj_hyphen_free(dict);
  out.close();
  if (!out) {
    std::fprintf(stderr, "llderivebreaks: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
