// The request entry as a caller sees it: open, close, handles and the order
// of the common checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "test_session.h"

TEST(Entry, OpenFillsTheBlock) {
  NlpRequest rq{};
  rq.functionCode = NLP_OPEN_SESSION;
  rq.ccsid = 500;
  NlpEntry(&rq);
  EXPECT_EQ(rq.returnCode, 73);
  // Handle 1 is given only while entry 0 is empty, so this relies on earlier tests having closed
  // their sessions.
  EXPECT_EQ(rq.handle, 1);
  EXPECT_EQ(rq.dictFileCount, 157);
  ASSERT_NE(rq.dictFileTable, nullptr);
  EXPECT_EQ(rq.queryOption, 1);
  EXPECT_EQ(rq.saveLanguage, -1);
  EXPECT_EQ(rq.entryMark, 2);
  EXPECT_EQ(rq.tokenRef, 0u);
  rq.functionCode = NLP_CLOSE_SESSION;
  NlpEntry(&rq);
  EXPECT_EQ(rq.returnCode, 73);
  EXPECT_EQ(rq.handle, 0);
}

TEST(Entry, DictionaryFileTable) {
  TestSession t;
  const NlpDictFile* f = t.rq.dictFileTable;
  ASSERT_NE(f, nullptr);
  // An odd size means the record has alignment 1 and no padding at its end, so its fields may be
  // unaligned. The unary plus below turns a field into an int copy, which the macros can bind to
  // and print as a number.
  EXPECT_EQ(sizeof(NlpDictFile), 19u);
  EXPECT_STREQ(f[0].name, "afrikaan.dic");
  EXPECT_EQ(+f[0].languageId, 2168);
  EXPECT_EQ(+f[2].kind, 5);  // afrikaan.stw
  // The last group is us: dic cpt leg med stb stw abb abr.
  const char* us[] = {"us.dic", "us.cpt", "us.leg", "us.med", "us.stb", "us.stw", "us.abb", "us.abr"};
  const int kinds[] = {0, 2, 2, 1, 9, 5, 11, 10};
  // The eight rows are entries 149 to 156, and 156 is the last index of a table of 157.
  for (int i = 0; i < 8; ++i) {
    EXPECT_STREQ(f[149 + i].name, us[i]);
    EXPECT_EQ(+f[149 + i].languageId, 6011);
    EXPECT_EQ(+f[149 + i].kind, kinds[i]);
  }
}

// The fifth open finds entries 0 to 3 in use and grows the table to 8. Closing the first session
// empties entry 0, which the next open takes again in preference to the free entries 5 to 7.
TEST(Entry, HandlesAreReusedAndTheTableGrowsByFour) {
  std::vector<std::unique_ptr<TestSession>> s;
  for (int i = 0; i < 5; ++i) {
    s.push_back(std::make_unique<TestSession>());
    EXPECT_EQ(s.back()->rq.handle, i + 1);
  }
  s[0].reset();
  auto again = std::make_unique<TestSession>();
  EXPECT_EQ(again->rq.handle, 1);
  // A closed handle is refused for every code.
  NlpRequest stale{};
  stale.handle = 9;  // beyond the 8 entries
  stale.functionCode = 1;
  NlpEntry(&stale);
  EXPECT_EQ(stale.returnCode, 28);
  s[2].reset();
  // Handle 3 lies within the table, but its entry is now empty; this is the other way for a lookup
  // to fail.
  stale.handle = 3;
  NlpEntry(&stale);
  EXPECT_EQ(stale.returnCode, 28);
  again.reset();
  s.clear();
  // All closed: the next open starts again at 1.
  TestSession fresh;
  EXPECT_EQ(fresh.rq.handle, 1);
}

// Code 6 is in the list although it is unknown: with a live session it answers 19, so 28 here
// shows that the handle is checked before the code.
TEST(Entry, BadHandlesAreRefusedForEveryCodeButOpen) {
  for (uint16_t code : {1, 2, 9, 10, 513, 6, 1024}) {
    NlpRequest rq{};
    rq.functionCode = code;
    rq.handle = 0;
    NlpEntry(&rq);
    EXPECT_EQ(rq.returnCode, 28) << code;
  }
}

TEST(Entry, ContinueFlagOnOpenAndClose) {
  NlpRequest rq{};
  rq.functionCode = NLP_OPEN_SESSION;
  rq.continueFlag = 1;
  NlpEntry(&rq);
  // The refused open leaves the handle at 0, so there is no session to close.
  EXPECT_EQ(rq.returnCode, 27);
  EXPECT_EQ(rq.handle, 0);

  TestSession t;
  t.rq.continueFlag = 1;
  EXPECT_EQ(t.call(NLP_CLOSE_SESSION), 27);
  EXPECT_NE(t.rq.handle, 0);
  // The flag must be cleared first, or it would still be set for the next request. Code 6 then
  // answers 19, where a closed handle would give 28.
  t.rq.continueFlag = 0;
  EXPECT_EQ(t.call(6), 19);  // still open
}

TEST(Entry, OrderOfTheCommonChecks) {
  TestSession t;
  struct Case { uint16_t code; uint16_t ccsid; uint8_t listMode; uint16_t slotCount; uint16_t expect; } cases[] = {
      {6, 850, 1, 0, 19},      // unknown code, after the pre-check
      {6, 9999, 1, 0, 109},    // the pre-check's 109 comes first
      {0, 850, 1, 0, 19},      {14, 850, 1, 0, 19},   {1025, 850, 1, 0, 19}, {600, 850, 1, 0, 19},
      {2, 850, 0, 0, 14},      {3, 850, 0, 0, 14},    {1, 850, 2, 0, 14},    {256, 850, 1, 0, 14},
      {1024, 850, 1, 2, 12},   {23, 850, 1, 0, 12},
      {3, 932, 1, 0, 109},     {1, 932, 1, 0, 109},   {26, 932, 1, 0, 109},
  };
  // The rows share one session, so both varying fields are set again for each call. Codes 1 and 3
  // appear twice: a bad list mode gives 14 on page 850, while list mode 1 on page 932 gives 109.
  for (const auto& c : cases) {
    t.rq.listMode = c.listMode;
    t.rq.slotCount = c.slotCount;
    EXPECT_EQ(t.call(c.code, c.ccsid), c.expect) << "code " << c.code << " ccsid " << c.ccsid;
  }
  // Code 9 passes the code-page check on a double-byte page.
  t.rq.listMode = 1;
  EXPECT_NE(t.call(9, 932), 109);
  // Code 10 does not take the request's code page.
  EXPECT_NE(t.call(10, 9999), 109);
}

TEST(Entry, ContinuationRules) {
  TestSession t;
  t.rq.listMode = 1;
  t.rq.continueFlag = 1;
  EXPECT_EQ(t.call(1), 27);   // nothing to continue
  EXPECT_EQ(t.call(2), 27);   // code 2 never continues
  t.rq.continueFlag = 0;
  // A request without the flag answers 19 and leaves no more data, so the continuation of code 1
  // after it is refused just as it was at the start.
  EXPECT_EQ(t.call(6), 19);
  t.rq.continueFlag = 1;
  EXPECT_EQ(t.call(1), 27);   // the last call set no more-data
  t.rq.continueFlag = 0;
}

TEST(Entry, TokenRefIsClearedWithoutAToken) {
  TestSession t;
  // A leftover reference is planted in the block; even a request that fails with 19 must clear it.
  t.rq.tokenRef = 1234;
  EXPECT_EQ(t.call(6), 19);
  EXPECT_EQ(t.rq.tokenRef, 0u);
  EXPECT_EQ(t.rq.entryMark, 2);
  EXPECT_EQ(t.rq.bytesUsed, 0u);
}

TEST(Entry, SearchPathFromDictpath) {
  // 300 bytes exceed the limit of 255, so the open ignores the variable. It is read during the
  // open, which is why each setting is made before a new TestSession.
  std::string longPath(300, 'x');
  setenv("DICTPATH", longPath.c_str(), 1);
  {
    TestSession t;
    // The pointer starts as a non-null junk value, so reading null afterwards proves that the
    // query wrote it.
    const char* p = reinterpret_cast<const char*>(1);
    EXPECT_EQ(NlpQrySearchPath(t.rq.handle, &p), 73);
    EXPECT_EQ(p, nullptr);
  }
  unsetenv("DICTPATH");
  {
    TestSession t;
    const char* p = reinterpret_cast<const char*>(1);
    EXPECT_EQ(NlpQrySearchPath(t.rq.handle, &p), 73);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(NlpQrySearchPath(t.rq.handle, nullptr), 25);
    EXPECT_EQ(NlpSetSearchPath(t.rq.handle, "/a;/b"), 73);
    EXPECT_EQ(NlpQrySearchPath(t.rq.handle, &p), 73);
    EXPECT_STREQ(p, "/a;/b");
    EXPECT_EQ(NlpSetSearchPath(t.rq.handle, nullptr), 73);
    EXPECT_EQ(NlpQrySearchPath(t.rq.handle, &p), 73);
    // A path cleared by the caller reads back as an empty string, unlike the null of a session
    // that never had one.
    EXPECT_STREQ(p, "");
  }
  setenv("DICTPATH", "/some/dicts", 1);
  {
    TestSession t;
    const char* p = nullptr;
    EXPECT_EQ(NlpQrySearchPath(t.rq.handle, &p), 73);
    EXPECT_STREQ(p, "/some/dicts");
  }
  unsetenv("DICTPATH");
}

TEST(Entry, ExportsRefuseBadHandles) {
  const char* p = nullptr;
  char buf[16];
  // Both counters start at 5 to show that a refused call still sets them to 0.
  uint32_t used = 5, count = 5;
  EXPECT_EQ(NlpMixedMode(0, 1), 28);
  EXPECT_EQ(NlpSetDictDef(7, nullptr), 28);
  EXPECT_EQ(NlpSetSearchPath(7, "x"), 28);
  EXPECT_EQ(NlpQrySearchPath(7, &p), 28);
  EXPECT_EQ(NlpFindDicts(7, 1, buf, sizeof buf, &used, &count), 28);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(count, 0u);
  TestSession t;
  EXPECT_EQ(NlpMixedMode(t.rq.handle, 1), 73);
  // With a valid handle the null argument itself is refused, so 25 replaces the 28 above.
  EXPECT_EQ(NlpSetDictDef(t.rq.handle, nullptr), 25);
}
