#include "bench_book.h"

#include <filesystem>

#include "bookwriter.h"

namespace bw = lumeleaf::bookwriter;

namespace llbench {

namespace {
constexpr int kVocabulary = 20000;
const char* const kSyllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "te", "vi", "zo", "pen", "dar", "gul", "hor", "ist"};
}  // namespace

Words::Words(uint32_t seed) : rng_(seed) {
  for (int i = 0; i < kVocabulary; ++i) {
    std::string w;
    for (int s = 0, n = 2 + int(rng_() % 3); s < n; ++s) w += kSyllables[rng_() % 14];
    vocabulary_.push_back(w);
  }
}

std::string Words::pick() { return vocabulary_[size_t(pick_(rng_)) % vocabulary_.size()]; }

std::string writeSyllableBook(const SyllableBook& book) {
  std::string path = (std::filesystem::temp_directory_path() / book.fileName).string();
  Words words(book.seed);
  bw::BookDescription d;
  d.format = book.format;
  d.header.push_back(bw::BookLine::fromText("CTITLE=" + book.title));
  for (int t = 1; t <= book.topics; ++t) {
    bw::BookTopic topic;
    topic.lines.push_back(bw::BookLine::fromText("SHB" + std::to_string(t)));
    int l = 1;
    if (book.head)
      for (const std::string& line : book.head(words, t)) topic.lines.push_back(bw::BookLine::fromText(line)), ++l;
    for (; l < book.linesPerTopic; ++l) {
      std::string text;
      for (int k = 0, n = 6 + int(words.rng()() % 8); k < n; ++k)
        text += " " + (book.word ? book.word(words, t, l, k) : words.pick());
      if (book.tail) text += book.tail(words, t, l);
      text += l % 5 == 0 ? "." : ",";
      topic.lines.push_back(bw::BookLine::fromText(text));
    }
    d.topics.push_back(std::move(topic));
  }
  bw::writeBookFile(d, path);
  return path;
}

}  // namespace llbench
