// llderivebreaks <patterns.dic> <words> <out.breaks>
// Marks the break points of a word list with the hyphenation patterns of
// a pattern dictionary (read by libhyphen), for lldictw's [breaks] section:
// one word per line, '_' after each letter that ends a part. Only the
// breaks the dictionary format can store are kept (pattern_breaks.h);
// words with letters outside a-z, A-Z and the apostrophe are left out.
#include "inputfile.h"
#include "pattern_breaks.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: llderivebreaks <patterns.dic> <words> <out.breaks>\n");
    return 2;
  }
  std::string patterns;
  std::istringstream in;
  try {
    patterns = lltools::readInputFile(argv[1], lltools::kMaxTextSource);
    in.str(lltools::readInputFile(argv[2], lltools::kMaxTextSource));
  } catch (const lltools::InputError& e) {
    std::fprintf(stderr, "llderivebreaks: %s\n", e.what());
    return 1;
  }
  // libhyphen reads the patterns from a stream; it is given the bytes
  // already read, so that it never opens the path itself.
  std::FILE* patternStream = ::fmemopen(patterns.data(), patterns.size(), "r");
  HyphenDict* dict = patternStream ? hnj_hyphen_load_file(patternStream) : nullptr;
  if (patternStream) std::fclose(patternStream);
  if (!dict) {
    std::fprintf(stderr, "llderivebreaks: cannot read the patterns of %s\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "llderivebreaks: cannot write %s\n", argv[3]);
    hnj_hyphen_free(dict);
    return 1;
  }
  std::string w;
  while (std::getline(in, w)) {
    if (!w.empty() && w.back() == '\r') w.pop_back();
    if (!dictwriter::plainWord(w) || w.size() < 4) continue;
    const std::vector<size_t> kept = dictwriter::storableBreaks(w, dictwriter::patternBreaks(dict, w));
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
