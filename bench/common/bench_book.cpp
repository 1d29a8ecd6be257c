#include "bench_book.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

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

namespace {

// Every line of the book after the header topic, in order: `topic` starts
// topic t (its "SH" line), `line` adds a line to it.
void walkSyllableBook(const SyllableBook& book, const std::function<void(int t)>& topic,
                      const std::function<void(const std::string&)>& line) {
  Words words(book.seed);
  for (int t = 1; t <= book.topics; ++t) {
    topic(t);
    int l = 1;
    if (book.head)
      for (const std::string& text : book.head(words, t)) line(text), ++l;
    for (; l < book.linesPerTopic; ++l) {
      std::string text;
      for (int k = 0, n = 6 + int(words.rng()() % 8); k < n; ++k)
        text += " " + (book.word ? book.word(words, t, l, k) : words.pick());
      if (book.tail) text += book.tail(words, t, l);
      text += l % 5 == 0 ? "." : ",";
      line(text);
    }
  }
}

}  // namespace

std::string benchTempPath(const std::string& name) {
  // Never destroyed: the exit handler below runs after static destructors.
  static const std::filesystem::path* folder = [] {
    // Made new here (never a folder that was there before), so that the
    // exit handler removes only what this process wrote.
    std::string pattern = (std::filesystem::temp_directory_path() / "lumeleaf_bench_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for " + pattern);
    auto* f = new std::filesystem::path(pattern);
    // Children forked by a benchmark leave with _exit, which runs no
    // exit handler: only the process that made the folder removes it.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*folder, ignored);
    });
    return f;
  }();
  return (*folder / name).string();
}

std::string writeSyllableBook(const SyllableBook& book) {
  std::string path = benchTempPath(book.fileName);
  bw::BookDescription d;
  d.format = book.format;
  d.header.push_back(bw::BookLine::fromText("CTITLE=" + book.title));
  walkSyllableBook(
      book,
      [&](int t) {
        d.topics.emplace_back();
        d.topics.back().lines.push_back(bw::BookLine::fromText("SHB" + std::to_string(t)));
      },
      [&](const std::string& text) { d.topics.back().lines.push_back(bw::BookLine::fromText(text)); });
  bw::writeBookFile(d, path);
  return path;
}

std::string writeSyllableSource(const SyllableBook& book, const std::string& fileName) {
  std::string path = benchTempPath(fileName);
  std::ofstream out(path, std::ios::trunc);
  out << ".format " << book.format << "\nCTITLE=" << book.title << "\n";
  walkSyllableBook(
      book, [&](int t) { out << ".topic B" << t << " -\n"; }, [&](const std::string& text) { out << text << "\n"; });
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace llbench
