// Large generated books for the engine benchmarks: topics of an "SH" line,
// optional head lines, then text lines of words drawn from a vocabulary of
// syllable words, most of them from its first few hundred.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace llbench {

// The word source of one book: its random numbers and its vocabulary.
class Words {
 public:
  explicit Words(uint32_t seed);
  std::mt19937& rng() { return rng_; }
  const std::vector<std::string>& vocabulary() const { return vocabulary_; }
  std::string pick();  // a vocabulary word, low indexes much more often

 private:
  std::mt19937 rng_;
  std::vector<std::string> vocabulary_;
  std::geometric_distribution<int> pick_{0.002};
};

struct SyllableBook {
  SyllableBook(std::string file, uint32_t seed_, int topicCount, int lines, std::string ctitle)
      : fileName(std::move(file)), seed(seed_), topics(topicCount), linesPerTopic(lines), title(std::move(ctitle)) {}
  std::string fileName;  // in benchTempPath's folder
  uint32_t seed = 0;
  int topics = 0;
  int linesPerTopic = 0;  // the "SH" and head lines included
  std::string title;      // CTITLE= value
  int format = 2;
  // Lines after the "SH" line of topic t.
  std::function<std::vector<std::string>(Words&, int t)> head;
  // Word k of text line l of topic t; none: Words::pick().
  std::function<std::string(Words&, int t, int l, int k)> word;
  // Text added to line l before its closing "." (every fifth line) or ",".
  std::function<std::string(Words&, int t, int l)> tail;
};

// Writes the book (the same description gives the same bytes); its path.
// `name` in a folder this process made in the temporary directory,
// removed when the process exits: two benchmarks run at once must not
// rewrite each other's books under them.
std::string benchTempPath(const std::string& name);

std::string writeSyllableBook(const SyllableBook& book);

// Writes the same topics as the book writer's source text (".topic" lines
// for the "SH" lines, the other lines as they are), for programs that read
// that text; its path.
std::string writeSyllableSource(const SyllableBook& book, const std::string& fileName);

}  // namespace llbench
