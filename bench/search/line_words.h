// The words Xapian gets from a book line: the words of the line as the
// engine reads them, without a prefix line's type word and punctuation,
// lower-cased.
#pragma once

#include <string>
#include <vector>

namespace llbench {

template <typename Text>
std::vector<std::string> wordsOfLine(const Text& line) {
  std::vector<std::string> out;
  std::string w;
  const bool firstToken = !line.empty() && line[0] != ' ';  // a prefix line's type word
  bool skipping = firstToken;
  for (size_t i = 0; i <= line.size(); ++i) {
    const char32_t c = i < line.size() ? char32_t(line[i]) : U' ';
    const bool word = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    if (skipping) {
      if (c == U' ') skipping = false;
      continue;
    }
    if (word) w += char(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c);
    else if (!w.empty()) out.push_back(std::move(w)), w.clear();
  }
  return out;
}

}  // namespace llbench
