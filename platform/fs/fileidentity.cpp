#include "fileidentity.h"

namespace llfs {

FileIdentity FileIdentity::of(const struct stat& st) {
  return {uint64_t(st.st_dev),         uint64_t(st.st_ino),
          uint64_t(st.st_size),        int64_t(st.st_mtim.tv_sec),
          int64_t(st.st_mtim.tv_nsec), int64_t(st.st_ctim.tv_sec),
          int64_t(st.st_ctim.tv_nsec)};
}

bool fileSettled(const struct stat& st, const timespec& now) {
  return timeSettled(st.st_mtim, now) && timeSettled(st.st_ctim, now);
}

bool fileSettled(const FileIdentity& id, const timespec& now) {
  return timeSettled({time_t(id.mtimeSec), long(id.mtimeNsec)}, now) &&
         timeSettled({time_t(id.ctimeSec), long(id.ctimeNsec)}, now);
}

bool timesTell(const struct stat& st, const timespec& now, bool thisClock) {
  const bool wholeSeconds = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
  const bool changeIsModification =
      st.st_ctim.tv_sec == st.st_mtim.tv_sec && st.st_ctim.tv_nsec == st.st_mtim.tv_nsec;
  return !wholeSeconds && !changeIsModification && thisClock && fileSettled(st, now);
}

bool timeSettled(const timespec& time, const timespec& now) {
  // A file rewritten within one timestamp tick keeps its time: only a file
  // whose tick is surely over may be known by it.
  const int64_t settle = time.tv_nsec == 0 ? kSettleCoarseNanoseconds : kSettleNanoseconds;
  // Whole seconds first: any time a file system stores (centuries ahead or
  // behind) would overflow once counted in nanoseconds.
  if (now.tv_sec < time.tv_sec) return false;
  const uint64_t seconds = uint64_t(now.tv_sec) - uint64_t(time.tv_sec);
  if (seconds > uint64_t(kSettleCoarseNanoseconds / 1'000'000'000)) return true;
  const int64_t age = int64_t(seconds) * 1'000'000'000 + (int64_t(now.tv_nsec) - int64_t(time.tv_nsec));
  return age >= settle;
}

}  // namespace llfs
