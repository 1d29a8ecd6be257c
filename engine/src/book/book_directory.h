// When a book's directory may be kept and found again by its file's
// identity (path, device, inode, size, modification and change times).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <tuple>

#include "session/kept_files.h"

namespace vmkwam {

// The clock an open book's file check comes due by, in nanoseconds: the
// fine monotonic clock, read without a system call (a few tens of
// nanoseconds). The coarse one costs a third of that but moves in ticks of
// a few milliseconds (clock_getres: 4 ms here), and a comparison due
// "after a millisecond" by it came up to a tick late.
inline int64_t identityClockNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Decoded occurrence lists kept by all books and kept directories together
// (bytes, kKeptListBudget at first); tests lower it to reach it with small
// books.
size_t& keptListBudget();
// What all of them keep now (bytes).
size_t keptListBytes();

}  // namespace vmkwam
