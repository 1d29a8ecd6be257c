// The claim of a shared file: ".NAME.claim" beside it, created exclusively
// by the one writer that may replace the file, held locked while it lives
// and carrying its writer's process, host and time. A writer takes it where
// the file system refuses locks (the claim is then the only thing that
// orders two writers) and where it must wait for the file's lock (readers
// that come later see the claim and wait behind the writer, so that a
// stream of readers never starves it). A claim whose lock no one holds is a
// killed writer's and goes; where locks are refused, its record decides
// (see claimIsStale), and a claim that cannot be told stale is named to the
// user instead of being waited for for ever.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "fs/ownedtemp.h"

namespace llfs {

// The claim's name for file: ".NAME.claim" in file's folder.
std::string claimPath(const std::string& file);

// What a claim file says of its writer.
struct ClaimRecord {
  long pid = 0;
  std::string host, boot, pidNamespace;
  int64_t since = 0;  // seconds since the epoch
  bool parsed = false;

  // This process's record, now.
  static ClaimRecord mine();
  static ClaimRecord parse(const std::string& text);
  std::string text() const;
};

// True when the record is of a writer that is surely gone: this host, and
// another boot of it, or this boot and process-number space and a process
// id that names no process. Anything else (another host or container, an
// unreadable record) may be a live writer.
bool claimIsStale(const ClaimRecord& record, const ClaimRecord& here);

class Claim {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes the claim of file, waiting until deadline while another writer
  // holds it. lockless: the file system refuses locks, so a claim left is
  // judged by its record. 0; EWOULDBLOCK when another claim stayed until
  // the deadline (blocker() then names it); or the error of creating it.
  int take(const std::string& file, bool lockless, Clock::time_point deadline);
  void release() { file_.remove(); }
  bool held() const { return file_.fd() >= 0; }

  // The claim that stayed, in words: "PATH (left by process P on host H,
  // N seconds ago)", or "PATH" when its record cannot be read.
  const std::string& blocker() const { return blocker_; }

 private:
  OwnedTemp file_;
  std::string blocker_;
};

// True when file has a claim that a writer holds (its lock is taken): a
// reader then waits behind that writer. False where locks are refused.
bool claimHeld(const std::string& file);

// Removes path when it is a regular file (not a link) on a file system
// that refuses locks, while the name still names the file looked at: for a
// writer that holds the claim of the file it belongs to, which makes any
// such file a killed writer's. 0, EBUSY when locks work there, or an
// error number.
int removeUnlockableLeftover(const std::string& path);

}  // namespace llfs
