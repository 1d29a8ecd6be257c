// The topics of the search peer benchmark: syllable words, "the" in 4% of
// the places, "comet", "north" and "star" rarer, "north star" now and then
// and "quasar" in five topics.
#pragma once

#include <string>
#include <vector>

#include "bench_book.h"

namespace llbench {

inline SyllableBook peerBook(std::string fileName, int n, int format, uint32_t seed = 11) {
  SyllableBook book(std::move(fileName), seed, n, 40, "Search peer");
  book.format = format;
  book.head = [](Words& w, int t) {
    return std::vector<std::string>{"ST Topic " + w.vocabulary()[size_t(t) % w.vocabulary().size()]};
  };
  book.word = [](Words& w, int, int, int) {
    uint32_t r = w.rng()() % 100000;
    return r < 4000 ? std::string("the") : r < 4100 ? "comet" : r < 4110 ? "north" : r < 4120 ? "star" : w.pick();
  };
  book.tail = [n](Words& w, int t, int l) {
    std::string text;
    if (w.rng()() % 1000 == 0) text += " north star";
    if (t % (n / 5) == 7 && l == 9) text += " quasar";
    return text;
  };
  return book;
}

}  // namespace llbench
