// A session with a word list of the test's own texts and a data buffer, for
// the tokenizer's requests through the request entry.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "nlp.h"
#include "test_session.h"

struct TokenizerSession {
  TestSession ts;
  std::deque<std::string> texts;
  std::vector<NlpWordEntry> list;
  std::vector<uint8_t> buffer;

  explicit TokenizerSession(size_t size = 8192) : buffer(size, 0xEE) {}

  // A text entry (kind 1) or a non-text entry (kinds 2-6).
  TokenizerSession& text(const std::string& t) {
    texts.push_back(t);
    NlpWordEntry e{};
    e.word = texts.back().data();
    e.length = static_cast<uint16_t>(texts.back().size());
    e.processed = 1;
    list.push_back(e);
    return *this;
  }
  TokenizerSession& mark(uint8_t kind) {
    NlpWordEntry e{};
    e.processed = kind;
    list.push_back(e);
    return *this;
  }
  uint16_t run(uint16_t code, uint16_t cont = 0, uint16_t language = 6011, uint16_t ccsid = 850) {
    NlpRequest& rq = ts.rq;
    rq.wordList = list.data();
    rq.wordCount = static_cast<uint16_t>(list.size());
    rq.dataBuffer = buffer.data();
    rq.dataLength = static_cast<uint32_t>(buffer.size());
    rq.continueFlag = cont;
    rq.languageId = language;
    rq.listMode = 0;
    return ts.call(code, ccsid);
  }
  uint16_t handle() const { return ts.rq.handle; }

  // Word entries written by a word-list request.
  std::vector<std::string> words() const {
    std::vector<std::string> out;
    auto* e = reinterpret_cast<const NlpWordEntry*>(buffer.data());
    for (uint32_t i = 0; i < ts.rq.itemCount; ++i) out.emplace_back(e[i].word, e[i].length);
    return out;
  }
  const NlpWordEntry& entry(size_t i) const { return reinterpret_cast<const NlpWordEntry*>(buffer.data())[i]; }

  // The tokens of a token-list request.
  std::vector<uint16_t> tokens() const {
    std::vector<uint16_t> out;
    for (uint16_t t = static_cast<uint16_t>(ts.rq.tokenHandle); t && out.size() < 10000;) {
      out.push_back(t);
      uint16_t next = 0;
      if (NlpGetNextToken(handle(), t, &next) != 73) break;
      t = next;
    }
    return out;
  }
  std::string str(uint16_t t, uint16_t filter = 255) const {
    char b[512] = {};
    NlpGetString(handle(), t, b, sizeof b, filter);
    return b;
  }
  uint16_t type(uint16_t t) const {
    uint16_t v = 0;
    NlpGetTokenType(handle(), t, &v);
    return v;
  }
  uint16_t trail(uint16_t t) const {
    uint16_t v = 0;
    NlpGetNumTrail(handle(), t, &v);
    return v;
  }
  uint16_t flags(uint16_t t) const {
    uint16_t v = 0;
    NlpGetStringFlag(handle(), t, &v);
    return v;
  }
  // The value of a property, or -1 when the token has none with the key.
  long prop(uint16_t t, uint16_t key) const {
    uint16_t p = 0;
    if (NlpGetFirstProperty(handle(), t, key, &p) != 73) return -1;
    uint16_t k = 0;
    uint32_t v = 0;
    NlpGetPval(handle(), p, &k, &v);
    return v;
  }
  // Words of the type-1 tokens, each as its whole span.
  std::vector<std::string> wordTokens() const {
    std::vector<std::string> out;
    for (uint16_t t : tokens())
      if (type(t) == 1) out.push_back(str(t));
    return out;
  }
  // Sentences of code 258/259: the word tokens between the type-3 marks.
  std::vector<std::string> sentences() const {
    std::vector<std::string> out;
    for (uint16_t t : tokens()) {
      if (type(t) == 3) {
        out.emplace_back();
      } else if (type(t) == 1 && !out.empty()) {
        out.back() += str(t);
        for (uint16_t i = 0; i < trail(t); ++i) out.back() += ' ';
      }
    }
    for (std::string& s : out)
      while (!s.empty() && s.back() == ' ') s.pop_back();
    return out;
  }
  uint16_t findWord(const std::string& w) const {
    for (uint16_t t : tokens())
      if (type(t) == 1 && str(t) == w) return t;
    return 0;
  }
};
