/*
 * Exercises dictionary lookup at two levels: plain path functions that take a search path and a
 * caller's buffer, and session calls that use the definitions and path stored in a session. The
 * file tests build their directories in a TempDir and compare exact return codes, where 73
 * accompanies success. Session tests take the handle from a TestSession and use findSession to
 * inspect or reset the state behind it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "searchpath.h"
#include "session.h"
#include "temp_dir.h"
#include "test_session.h"

using namespace yvd;

TEST(SearchPath, ResolvesAlongThePathInOrder) {
  TempDir d;
  std::string a = d.dir("a"), b = d.dir("b");
  d.file("b/us.dic");
  std::string path = a + ";" + b;
  char buf[512];
  ASSERT_EQ(YvdSearchPath(path.c_str(), "us.dic", buf, sizeof buf), 73);
  EXPECT_EQ(std::string(buf), b + "/us.dic");
  // Now both directories hold the name, so the unchanged path must give the earlier entry, a; an
  // answer remembered from the first call would fail here.
  d.file("a/us.dic");
  ASSERT_EQ(YvdSearchPath(path.c_str(), "us.dic", buf, sizeof buf), 73);
  EXPECT_EQ(std::string(buf), a + "/us.dic");
  EXPECT_EQ(YvdSearchPath(path.c_str(), "uk.dic", buf, sizeof buf), 49);
  EXPECT_EQ(YvdSearchPath(nullptr, "us.dic", buf, sizeof buf), 49);
}

TEST(SearchPath, ANameWithASlashIsAPath) {
  TempDir d;
  std::string full = d.file("b/us.dic");
  char buf[512];
  // The directory list plays no part once the name has a slash: a useless list and a null one both
  // give the name back unchanged.
  ASSERT_EQ(YvdSearchPath("/nowhere", full.c_str(), buf, sizeof buf), 73);
  EXPECT_EQ(std::string(buf), full);
  ASSERT_EQ(YvdSearchPath(nullptr, full.c_str(), buf, sizeof buf), 73);
  EXPECT_EQ(YvdSearchPath(d.path.c_str(), (full + "x").c_str(), buf, sizeof buf), 49);
}

TEST(SearchPath, CopiesAreBoundedAndTerminated) {
  TempDir d;
  std::string full = d.file("b/us.dic");
  char buf[64];
  std::memset(buf, 0x55, sizeof buf);
  // Too short for the name: nothing is written past the buffer.
  EXPECT_EQ(YvdSearchPath(nullptr, full.c_str(), buf, 8), 49);
  for (int i = 8; i < 64; ++i) ASSERT_EQ(buf[i], 0x55);
  // The result is dir plus "/us.dic", 7 characters, so dir.size() + 7 lacks room for the
  // terminator and dir.size() + 8 is the smallest size that succeeds.
  std::string dir = d.path.string() + "/b";
  EXPECT_EQ(YvdSearchPath(dir.c_str(), "us.dic", buf, static_cast<uint32_t>(dir.size() + 7)), 49);
  EXPECT_EQ(YvdSearchPath(dir.c_str(), "us.dic", buf, static_cast<uint32_t>(dir.size() + 8)), 73);
  EXPECT_EQ(std::strlen(buf), dir.size() + 7);
}

TEST(SearchPath, DefaultExtensions) {
  TestSession t;
  YvdSession& s = *findSession(t.rq.handle);
  // The codes tell the outcomes apart: 0 when an extension was added, 1 when the name already had
  // one, 2 when kind 3 supplied none and only the dot was added. In "/x.y/us" the dot belongs to a
  // directory and doesn't count.
  struct Case { const char* in; uint16_t kind; const char* out; int rc; } cases[] = {
      {"us", 5, "us.stw", 0},
      {"us.", 0, "us.dic", 0},
      {"/x.y/us", 9, "/x.y/us.stb", 0},
      {"us.dic", 9, "us.dic", 1},
      {"us", 3, "us.", 2},
  };
  for (const auto& c : cases) {
    std::string n = c.in;
    EXPECT_EQ(addDefaultExtension(n, c.kind, s), c.rc) << c.in;
    EXPECT_EQ(n, c.out);
  }
}

TEST(SearchPath, SetDictDefInstallsKindsOnceAndKeepsNullEntries) {
  TestSession t;
  YvdSession& s = *findSession(t.rq.handle);
  EXPECT_EQ(s.dictDefs[8].kind, 5);
  EXPECT_EQ(*s.dictDefs[8].extension, "stw");
  const char* ext[11] = {};
  ext[8] = "wrd";
  EXPECT_EQ(NlpSetDictDef(t.rq.handle, ext), 73);
  EXPECT_EQ(*s.dictDefs[8].extension, "wrd");
  EXPECT_EQ(*s.dictDefs[0].extension, "dic");
  // On a session without definitions, all-null pointers install kinds and versions only.
  s.dictDefs = {};
  const char* none[11] = {};
  EXPECT_EQ(NlpSetDictDef(t.rq.handle, none), 73);
  // Position and kind are different numbers: entry 5 holds kind 8, while entry 8 holds kind 5.
  EXPECT_EQ(s.dictDefs[5].kind, 8);
  EXPECT_EQ(s.dictDefs[5].version, 16);
  EXPECT_EQ(s.dictDefs[1].version, 23);
  EXPECT_FALSE(s.dictDefs[5].extension.has_value());
}

TEST(SearchPath, FindDictsListsEachDirectoryOnceInMode1) {
  TempDir d;
  std::string a = d.dir("a"), b = d.dir("b"), c = d.dir("c");
  d.file("a/us.dic");
  d.file("a/us.stw");
  d.file("c/Mixed.STB");  // extensions are matched as they are written
  d.file("c/x.abr");
  TestSession t;
  // Directory b is empty and drops out of the list; c already ends in a slash, which must not be
  // doubled in the output.
  std::string path = a + ";" + b + ";" + c + "/";
  ASSERT_EQ(NlpSetSearchPath(t.rq.handle, path.c_str()), 73);
  char buf[512];
  uint32_t used = 0, count = 0;
  ASSERT_EQ(NlpFindDicts(t.rq.handle, 1, buf, sizeof buf, &used, &count), 73);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(std::string(buf, used), a + "/;" + c + "/;");
  EXPECT_EQ(buf[used], '\0');

  // Too short: 93 with count 0, the buffer never overrun.
  char small[20];
  std::memset(small, 0x55, sizeof small);
  char guard = 0x55;
  EXPECT_EQ(NlpFindDicts(t.rq.handle, 1, small, 8, &used, &count), 93);
  EXPECT_EQ(count, 0u);
  for (int i = 8; i < 20; ++i) ASSERT_EQ(small[i], guard);
}

TEST(SearchPath, FindDictsErrors) {
  TestSession t;
  char buf[64];
  // Nonzero starting values show that the failing call itself clears used.
  uint32_t used = 9, count = 9;
  EXPECT_EQ(NlpFindDicts(t.rq.handle, 1, nullptr, 64, &used, &count), 69);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(NlpFindDicts(t.rq.handle, 1, buf, sizeof buf, &used, &count), 86);
  YvdSession& s = *findSession(t.rq.handle);
  EXPECT_EQ(s.firstErrorLine, 986u);
  EXPECT_STREQ(s.firstErrorModule, "yvdspath");
  // Missing directories list nothing.
  ASSERT_EQ(NlpSetSearchPath(t.rq.handle, "/no/such/dir;/also/missing"), 73);
  EXPECT_EQ(NlpFindDicts(t.rq.handle, 1, buf, sizeof buf, &used, &count), 73);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(used, 0u);
}
