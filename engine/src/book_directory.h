// When a book's directory may be kept and found again by its file's
// identity (path, device, inode, size and modification time).
#pragma once

#include <cstdint>
#include <ctime>

namespace vmkwam {

// Waits after a file's modification time before its directory is kept.
inline constexpr int64_t kSettleNanoseconds = 100'000'000;
inline constexpr int64_t kSettleCoarseNanoseconds = 3'000'000'000;

// True once a rewrite could no longer leave the file's time as it is.
bool directorySettled(const timespec& mtime, const timespec& now);

}  // namespace vmkwam
