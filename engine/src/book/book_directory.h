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

// The coarse monotonic clock in nanoseconds: it moves in ticks of a few
// milliseconds and is read without a system call.
inline int64_t coarseNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Decoded occurrence lists kept by all books and kept directories together
// (bytes, kKeptListBudget at first); tests lower it to reach it with small
// books.
size_t& keptListBudget();
// What all of them keep now (bytes).
size_t keptListBytes();

}  // namespace vmkwam
