// A session whose token arena 1 is a buffer of the test, reset and ready,
// with one input text registered for token text references.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "session.h"
#include "test_session.h"
#include "token_arena.h"

struct TokenArena {
  TestSession ts;
  yvd::YvdSession* s = nullptr;
  std::vector<uint8_t> buf;
  std::string input;

  explicit TokenArena(uint32_t size = 4096, std::string text = "") : buf(size + 16, 0xEE), input(std::move(text)) {
    s = yvd::findSession(ts.rq.handle);
    yvd::setTokenArena(*s, buf.data(), size, 5);
    EXPECT_EQ(yvd::YvdTokResetArena(*s), 73);
    if (!input.empty()) ref(0, static_cast<uint32_t>(input.size()));
  }
  uint16_t handle() const { return ts.rq.handle; }
  uint32_t ref(size_t at, uint32_t len) {
    return yvd::tokTextRef(*s, reinterpret_cast<const uint8_t*>(input.data()) + at, len);
  }
  // A word token over input[at, at+len) followed by `trail` blanks, appended.
  yvd::NlpToken* word(size_t at, uint16_t len, uint16_t trail = 0, uint16_t type = yvd::kTypeWord,
                      uint8_t flags = 0) {
    yvd::NlpToken* t = nullptr;
    EXPECT_EQ(yvd::YvdTokNew(*s, type, trail, flags, ref(at, len), len, 0, &t), 73);
    if (!t) return nullptr;
    t->content = yvd::YvdTokContentClass(*s, t);
    yvd::YvdTokAppend(*s, t);
    return t;
  }
  uint16_t h(const void* record) const { return yvd::YvdTokHandle(record, *s); }
  uint32_t header32(int off) const {
    uint32_t v;
    std::memcpy(&v, buf.data() + off, 4);
    return v;
  }
  uint32_t tokensInUse() const { return header32(16); }
  uint32_t propertiesInUse() const { return header32(26); }
  std::string text(yvd::NlpToken* t, uint16_t filter = 255) {
    char out[256];
    yvd::YvdTokCopyString(*s, t, reinterpret_cast<uint8_t*>(out), sizeof out, filter);
    return out;
  }
};
