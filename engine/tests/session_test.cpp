// Sessions, handles and the page pool limits.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_env.h"

using namespace enginetest;

// The handle starts at 77, so the zero can only have been written by the refused open. A size of
// 49 is one short of the 50 that the next test opens with.
TEST(Session, CacheBelowFiftyIsRefusedAndLeavesHandleZero) {
  int s = 77;
  EXPECT_EQ(Vrk_Sopen(49, 850, tableSpec().c_str(), 0, &s), -12101);
  EXPECT_EQ(s, 0);
}

// Slot 1 plus the ten slots handed out make the eleven. None is released in between, so the call
// after the loop finds the pool empty.
TEST(Session, FiftyKilobytesGiveElevenBuffersOfWhichTheTableBlockHoldsOne) {
  ScopedSession s(850, 50);
  ASSERT_EQ(s.rc, 0);
  // The table file's block holds slot 1; the caller gets slots 2..11.
  for (int expected = 2; expected <= 11; ++expected) EXPECT_EQ(Vrk_Getbuf(s.handle), expected);
  // The refusal also prints a message, which carries the code without its minus sign.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Vrk_Getbuf(s.handle), -12102);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "VORK Error: Vrk_Getbuf : 12102");
}

// The open fails, yet the handle is live and the caller has to close it; a close returning 0 shows
// that it was a real session.
TEST(Session, MissingTableFileStillHandsOutTheSessionToClose) {
  int s = 0;
  testing::internal::CaptureStderr();
  short rc = Vrk_Sopen(256, 850, "/nonexistent/QOVW*.TAB", 0, &s);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, -12105);
  ASSERT_NE(s, 0);
  EXPECT_EQ(Vrk_Sclose(s), 0);
}

TEST(Session, TableSpecWithoutStarGetsTheNumberAppended) {
  std::string dir = testing::TempDir() + "/nostar";
  std::filesystem::create_directories(dir);
  // create_symlink throws if the name exists, so a link left by an earlier run goes first.
  std::filesystem::remove(dir + "/table850");
  std::filesystem::create_symlink(sysDir() + "/QOVW850.TAB", dir + "/table850");
  int s = 0;
  // No star to replace: "table" with 850 appended gives "table850", the link made above.
  std::string tablePattern = dir + "/table";
  ASSERT_EQ(Vrk_Sopen(256, 850, tablePattern.c_str(), 0, &s), 0);
  EXPECT_EQ(Vrk_Sclose(s), 0);
}

TEST(Session, StaleAndForeignHandlesAreRefused) {
  int s = 0;
  ASSERT_EQ(Vrk_Sopen(256, 850, tableSpec().c_str(), 0, &s), 0);
  ASSERT_EQ(Vrk_Sclose(s), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Vrk_Sclose(s), -12103);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "VORK Error:  : 12103");

  // A session stays open here, so each refusal is for the handle passed and not for want of a
  // session.
  ScopedSession live;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Vrk_Sclose(0), -12103);
  EXPECT_EQ(Vrk_Sclose(live.handle + 1), -12103);     // never issued
  EXPECT_EQ(Vrk_Close(live.handle), -12103);          // a session is not a book
  EXPECT_EQ(Vrk_Getln(live.handle, 0, nullptr, 0), -12103);
  EXPECT_EQ(Vrk_BooleanSym(0, "&", "|", "!"), 12103);  // positive, as callers expect
  EXPECT_EQ(Vrk_Binfo(live.handle), nullptr);
  testing::internal::GetCapturedStderr();
}

TEST(Session, BooleanSymbolsAreAccepted) {
  ScopedSession s;
  EXPECT_EQ(Vrk_BooleanSym(s.handle, "&", "|", "!"), 0);
  EXPECT_EQ(Vrk_BooleanSym(s.handle, "AND-AND-AND-AND", "OR", "NOT"), 0);  // cut to 12 units
}

// The refusal is positive here, unlike the negative codes of Vrk_Getbuf and Vrk_Sclose.
TEST(Session, GetSpecialTermRefusesEveryHandleWithoutSearch) {
  ScopedSession s;
  EXPECT_EQ(Vrk_Get1spcl(s.handle, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 12226);
}
