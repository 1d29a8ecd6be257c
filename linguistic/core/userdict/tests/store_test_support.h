// Shared helpers of the user-dictionary store tests: a private folder per
// test, a registry, and keys spelled in the internal alphabet.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "compact_store.h"

namespace yvdtest {

// ASCII letters and digits in the internal alphabet: a-z 0x01-0x1A,
// A-Z 0x81-0x9A, 0-9 0x40-0x49, blank 0xBF; other bytes pass unchanged.
inline std::string internal(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') out += char(c - 'a' + 1);
    else if (c >= 'A' && c <= 'Z') out += char(0x81 + (c - 'A'));
    else if (c >= '0' && c <= '9') out += char(0x40 + (c - '0'));
    else if (c == ' ') out += char(0xBF);
    else out += c;
  }
  return out;
}

// A byte string from its values.
inline std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += char(v);
  return s;
}

inline std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/yvdstore-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(yvd::YvdAddInitSession(&reg), yvd::kAddOk);
  }
  void TearDown() override {
    if (reg) yvd::YvdAddFreeSession(reg);
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string file(const std::string& name) const { return dir + "/" + name; }

  // A store with the Latin collation of CCSID 850 and no rules.
  yvd::YvdAddHandle create(const std::string& path, yvd::YvdAddStoreDesc desc = latin(),
                           unsigned extra = 0) {
    yvd::YvdAddHandle h = 0;
    EXPECT_EQ(yvd::YvdAddCreateStore(reg, path, extra, false, desc, &h), yvd::kAddOk);
    return h;
  }
  yvd::YvdAddHandle open(const std::string& path, unsigned extra = 0) {
    yvd::YvdAddHandle h = 0;
    yvd::YvdAddOpenInfo info;
    EXPECT_EQ(yvd::YvdAddOpenStore(reg, path, extra, false, &h, &info), yvd::kAddOk);
    return h;
  }
  static yvd::YvdAddStoreDesc latin() {
    yvd::YvdAddStoreDesc d;
    d.kind = 8;
    d.ccsid = 850;
    d.languageId = 2168;
    return d;
  }

  yvd::YvdAddRegistry* reg = nullptr;
  std::string dir;
};

}  // namespace yvdtest
