// A file is known by its times only once a rewrite in the same timestamp
// tick is no longer possible; otherwise a same-size rewrite would be missed.
#include <gtest/gtest.h>

#include "fs/fileidentity.h"

using llfs::timeSettled;

constexpr time_t kNow = 1'700'000'000, kYear = 31'556'952;

TEST(FileSettled, KeptOnlyAfterTheFileTimeTickIsOver) {
  struct Case {
    const char* what;
    timespec mtime, now;
    bool settled;
  };
  const Case cases[] = {
      {"nanosecond time, just written", {1000, 500'000'000}, {1000, 550'000'000}, false},
      {"nanosecond time, 99 ms old", {1000, 500'000'000}, {1000, 599'999'999}, false},
      {"nanosecond time, 100 ms old", {1000, 500'000'000}, {1000, 600'000'000}, true},
      {"nanosecond time across a second", {1000, 950'000'000}, {1001, 60'000'000}, true},
      {"time in the future", {1005, 1}, {1000, 0}, false},
      // Whole-second times: a file written at 1000.9 shows 1000.0, so a
      // rewrite at 1000.95 would look unchanged.
      {"whole-second time, 0.95 s later", {1000, 0}, {1000, 950'000'000}, false},
      {"whole-second time, 2.9 s later", {1000, 0}, {1002, 900'000'000}, false},
      {"whole-second time, 3 s later", {1000, 0}, {1003, 0}, true},
      {"an old file", {1000, 0}, {90000, 0}, true},
      {"whole-second time, 3 s and a bit later", {1000, 0}, {1003, 1}, true},
      {"nanosecond time, 3.5 s old", {1000, 500'000'000}, {1004, 0}, true},
      // Times a file system stores that are centuries from now: counted in
      // nanoseconds, their distance overflows 64 bits.
      {"300 years ahead", {kNow + 300 * kYear, 1}, {kNow, 0}, false},
      {"1000 years ahead", {kNow + 1000 * kYear, 0}, {kNow, 0}, false},
      {"300 years behind", {kNow - 300 * kYear, 1}, {kNow, 0}, true},
      {"1000 years behind", {kNow - 1000 * kYear, 0}, {kNow, 0}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(timeSettled(c.mtime, c.now), c.settled) << c.what;
}

// The change time is judged as the modification time is: a rewrite that
// set the modification time back is trusted only once its change is old.
TEST(FileSettled, BothFileTimesMustBeSettled) {
  struct Case {
    const char* what;
    timespec mtime, ctime;
    bool settled;
  };
  const timespec now{5000, 500'000'000};
  const Case cases[] = {
      {"both old", {1000, 1}, {1000, 2}, true},
      {"modification time set back, changed just now", {1000, 1}, {5000, 450'000'000}, false},
      {"modification time set back, changed 100 ms ago", {1000, 1}, {5000, 400'000'000}, true},
      {"whole-second change time, 2 s ago", {1000, 0}, {4998, 0}, false},
      {"whole-second change time, 3 s ago", {1000, 0}, {4997, 0}, true},
      {"modified just now", {5000, 450'000'000}, {1000, 2}, false},
  };
  for (const Case& c : cases) {
    struct stat st {};
    st.st_mtim = c.mtime;
    st.st_ctim = c.ctime;
    EXPECT_EQ(llfs::fileSettled(st, now), c.settled) << c.what;
    // An identity taken from the status is judged alike.
    EXPECT_EQ(llfs::fileSettled(llfs::FileIdentity::of(st), now), c.settled) << c.what;
  }
}

// A reader keeps no digest of a file only where its times tell every later
// change: finer than seconds, a change time of its own, this machine's
// clock, both settled. Anywhere else a same-size rewrite could leave them
// as they were.
TEST(TimesTell, OnlyFineOwnSettledTimesOfThisClock) {
  struct Case {
    const char* what;
    timespec mtime, ctime;
    bool thisClock;
    bool tell;
  };
  const timespec now{5000, 500'000'000};
  const Case cases[] = {
      {"fine, apart, old, this clock", {1000, 1}, {1000, 2}, true, true},
      {"whole seconds, old", {1000, 0}, {1001, 0}, true, false},
      {"whole modification time set back, fine change time", {1000, 0}, {4000, 7}, true, true},
      {"change time is the modification time", {1000, 123}, {1000, 123}, true, false},
      {"another machine's clock", {1000, 1}, {1000, 2}, false, false},
      {"changed just now", {1000, 1}, {5000, 450'000'000}, true, false},
  };
  for (const Case& c : cases) {
    struct stat st {};
    st.st_mtim = c.mtime;
    st.st_ctim = c.ctime;
    EXPECT_EQ(llfs::timesTell(st, now, c.thisClock), c.tell) << c.what;
  }
}
