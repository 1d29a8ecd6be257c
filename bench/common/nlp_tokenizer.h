// A session of the linguistic library with one dictionary open, tokenizing
// one line a request (code 259), the word boundaries it and ICU's word
// BreakIterator give a line, and the timed runs and the agreement of both
// over the same lines, for the benchmarks of the double-byte tokenizers.
// A line has its text in the code page (`encoded` picks it), `utf16` and
// `charAt` (per byte, the character it lies in; one more entry, the count).
#pragma once

#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nlp.h"

namespace llbench {

class NlpTokenizer {
 public:
  NlpRequest rq{};

  // Opens `dictName` from `dir`; exits when it does not open.
  NlpTokenizer(const std::string& dir, const char* dictName, uint16_t ccsid, uint16_t language)
      : ccsid_(ccsid), language_(language) {
    rq.functionCode = NLP_OPEN_SESSION;
    NlpEntry(&rq);
    NlpSetSearchPath(rq.handle, dir.c_str());
    uint8_t out[256] = {};
    rq.dictName = dictName;
    rq.dataBuffer = out;
    rq.dataLength = sizeof out;
    rq.functionCode = NLP_OPEN_DICT;
    rq.ccsid = ccsid;
    NlpEntry(&rq);
    if (rq.returnCode != 73) {
      std::fprintf(stderr, "the dictionary does not open: %d\n", rq.returnCode);
      std::exit(1);
    }
    rq.dictName = nullptr;
    slot_ = out[0];
  }
  ~NlpTokenizer() {
    rq.slotCount = 1;
    rq.slotList[0] = slot_;
    rq.functionCode = NLP_CLOSE_DICT;
    NlpEntry(&rq);
    rq.functionCode = NLP_CLOSE_SESSION;
    rq.continueFlag = 0;
    NlpEntry(&rq);
  }
  NlpTokenizer(const NlpTokenizer&) = delete;
  NlpTokenizer& operator=(const NlpTokenizer&) = delete;

  // Tokenizes a line; false when the request fails.
  bool tokenize(const std::string& text) {
    entry_ = {};
    entry_.word = text.data();
    entry_.length = uint16_t(text.size());
    entry_.processed = 1;
    rq.wordList = &entry_;
    rq.wordCount = 1;
    rq.dataBuffer = arena_.data();
    rq.dataLength = uint32_t(arena_.size());
    rq.continueFlag = 0;
    rq.languageId = language_;
    rq.listMode = 0;
    rq.slotCount = 1;
    rq.slotList[0] = slot_;
    rq.functionCode = 259;
    rq.ccsid = ccsid_;
    NlpEntry(&rq);
    return rq.returnCode == 45 || rq.returnCode == 73;
  }
  // Calls `f(first, end)` with the byte range of each token of the last
  // request that holds text.
  template <class F>
  void forTokens(const std::string& text, F f) const {
    size_t guard = 0;
    for (uint16_t t = uint16_t(rq.tokenHandle); t && ++guard < 65536;) {
      const char* at = nullptr;
      uint16_t length = 0;
      if (NlpGetStringAddr(rq.handle, t, &at) == 73 && NlpGetTokenLen(rq.handle, t, 255, &length) == 73 && at &&
          length > 0 && at >= text.data() && at + length <= text.data() + text.size())
        f(size_t(at - text.data()), size_t(at - text.data()) + length);
      uint16_t next = 0;
      if (NlpGetNextToken(rq.handle, t, &next) != 73) break;
      t = next;
    }
  }
  // The boundaries of the last request's tokens strictly inside the line,
  // as character offsets (`charAt`: per byte, the character it lies in,
  // and one more entry, the count).
  std::set<size_t> boundaries(const std::string& text, const std::vector<size_t>& charAt) const {
    std::set<size_t> b;
    forTokens(text, [&](size_t from, size_t to) {
      b.insert(charAt[from]);
      b.insert(charAt[to]);
    });
    b.erase(0);
    b.erase(charAt.back());
    return b;
  }

 private:
  uint16_t ccsid_, language_;
  uint8_t slot_ = 0;
  std::vector<uint8_t> arena_ = std::vector<uint8_t>(65536);
  NlpWordEntry entry_{};
};

// ICU's word boundaries strictly inside a line.
inline std::set<size_t> icuBoundaries(icu::BreakIterator& it, const std::u16string& line) {
  std::set<size_t> b;
  const icu::UnicodeString u(line.data(), int32_t(line.size()));
  it.setText(u);
  for (int32_t p = it.first(); p != icu::BreakIterator::DONE; p = it.next())
    if (p > 0 && size_t(p) < line.size()) b.insert(size_t(p));
  return b;
}

inline std::unique_ptr<icu::BreakIterator> icuWordIterator(const char* locale) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale(locale), err));
  if (U_FAILURE(err)) it.reset();
  return it;
}

// Times the tokenizer over the lines; the digest of the last pass's token
// places: it changes with any token's place, so a faster tokenizer shows
// it gives the same tokens.
template <class Lines, class Encoded>
uint32_t timeTokenizer(benchmark::State& state, NlpTokenizer& s, const Lines& lines, Encoded encoded) {
  size_t tokens = 0, failed = 0;
  uint32_t digest = 0;
  for (auto _ : state) {
    tokens = failed = 0;
    digest = 2166136261u;
    for (const auto& l : lines) {
      const std::string& text = encoded(l);
      if (!s.tokenize(text)) ++failed;
      s.forTokens(text, [&](size_t from, size_t to) {
        ++tokens;
        digest = (digest ^ uint32_t(from << 16 | to)) * 16777619u;
      });
    }
  }
  if (failed) state.SkipWithError("a request failed");
  state.counters["tokens"] = double(tokens);
  return digest;
}

// Times ICU's word iterator over the same lines.
template <class Lines>
void timeIcu(benchmark::State& state, const char* locale, const Lines& lines) {
  auto it = icuWordIterator(locale);
  if (!it) {
    state.SkipWithError("no ICU word iterator");
    return;
  }
  size_t words = 0;
  for (auto _ : state) {
    words = 0;
    for (const auto& l : lines) {
      const icu::UnicodeString u(l.utf16.data(), int32_t(l.utf16.size()));
      it->setText(u);
      for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) ++words;
    }
  }
  state.counters["boundaries"] = double(words);
}

// Boundaries both sets hold, against the count of each.
struct Agreement {
  size_t both = 0, ours = 0, theirs = 0, failed = 0;
  void add(const std::set<size_t>& a, const std::set<size_t>& b) {
    ours += a.size();
    theirs += b.size();
    for (size_t p : a) both += b.count(p);
  }
  double precision() const { return ours ? double(both) / double(ours) : 0; }
  double recall() const { return theirs ? double(both) / double(theirs) : 0; }
  double f1() const {
    const double p = precision(), r = recall();
    return p + r > 0 ? 2 * p * r / (p + r) : 0;
  }
};

// The tokenizer's boundaries against ICU's over every line.
template <class Lines, class Encoded>
Agreement agreement(NlpTokenizer& s, const char* locale, const Lines& lines, Encoded encoded) {
  Agreement a;
  auto it = icuWordIterator(locale);
  if (!it) return a;
  for (const auto& l : lines) {
    const std::string& text = encoded(l);
    if (!s.tokenize(text)) ++a.failed;
    a.add(s.boundaries(text, l.charAt), icuBoundaries(*it, l.utf16));
  }
  return a;
}

}  // namespace llbench
