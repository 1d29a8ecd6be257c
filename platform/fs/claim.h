// The claim of a shared file: ".NAME.claim" beside it, held by the one
// writer that may replace the file, locked while it lives and carrying its
// writer's process, host, boot, process-number space and time. It appears
// whole or not at all: the record is written and synced under a temporary
// name first, then renamed to the claim's name by a rename that never
// replaces. A writer
// takes it where the file system refuses locks (the claim is then the only
// thing that orders two writers) and where it must wait for the file's lock
// (readers that come later see the claim and wait behind the writer, so
// that a stream of readers never starves it). A claim whose lock no one
// holds is a killed writer's and goes; where locks are refused, its record
// decides (see claimIsStale): a stale claim is moved aside to a name of the
// taker's own and judged again there, so that a claim another writer took
// meanwhile is put back, never removed. A claim that cannot be read, or
// anything but a regular file in its place, counts as busy.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "fs/fileidentity.h"
#include "fs/ownedtemp.h"

namespace llfs {

// The claim's name for file: ".NAME.claim" in file's folder.
std::string claimPath(const std::string& file);

// What a claim file says of its writer.
struct ClaimRecord {
  long pid = 0;
  // boot: the kernel's boot id, which no two boots of any machines share,
  // clones included; pidNamespace: the writer's process-number space.
  std::string host, boot, pidNamespace;
  int64_t since = 0;  // seconds since the epoch
  bool parsed = false;

  // This process's record, now.
  static ClaimRecord mine();
  static ClaimRecord parse(const std::string& text);
  std::string text() const;
};

// True when the record is of a writer that is surely gone: this host name,
// this boot (its id is this machine's alone) and process-number space, and
// a process id that names no process. Anything else (another machine,
// boot or container, an unreadable record) may be a live writer: no
// machine's clock tells another boot of this machine from a clone's.
bool claimIsStale(const ClaimRecord& record, const ClaimRecord& here);

class Claim {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes the claim of file, waiting until deadline while another writer
  // holds it. lockless: the file system refuses locks, so a claim left is
  // judged by its record. 0; EWOULDBLOCK when another claim stayed until
  // the deadline (blocker() then names it if it stood in the way for the
  // whole wait); or the error of making one (failure() then words it,
  // unless the folder refuses new files). A claim of this process's own
  // that it failed to remove when it let go is removed here, or else
  // taken back as this writer's.
  int take(const std::string& file, bool lockless, Clock::time_point deadline);
  // Removes the claim while its name still names this writer's. Where the
  // removal fails, the claim is remembered as this process's own, for its
  // next take.
  void release();
  bool held() const { return file_.fd() >= 0; }
  // True while the claim's name names the claim this writer took: checked
  // just before the file goes in place. A writer that lost its claim (it
  // was taken for a killed writer's) writes nothing.
  bool stillOwn() const;

  // The claim that stayed, in words, when it is the one met first in the
  // wait (one that came meanwhile may be a live writer's, and is not
  // offered for removal): "PATH (left by process P on host H, N seconds
  // ago)" for a writer of this boot and process-number space, "PATH (left
  // on host H by a program of another container, machine or boot)" for any
  // other (its process id would name another process here), "PATH (not a
  // regular file)", "PATH (cannot be read: REASON)", or "PATH" when its
  // record says nothing sure. "" otherwise.
  const std::string& blocker() const { return blocker_; }

  // After take failed otherwise: the claim that could not be made whole,
  // its file and the system's reason ("cannot sync the claim PATH:
  // Input/output error"). "" when the folder refuses new files (EACCES,
  // EPERM, EROFS when the record's file is created), where no claim can be
  // made at all.
  const std::string& failure() const { return failure_; }

 private:
  // Writes this writer's record under a temporary name beside file and
  // renames it to the claim's name, never replacing: EEXIST when a claim
  // is there.
  int place(const std::string& file, const std::string& path, const std::string& record);
  // A claim at path that this process left (its removal failed), as judged
  // with identity: removed, or taken back. 0 when removed, or taken back
  // (held() then), or an error number when it is no leftover of this
  // process's.
  int reclaim(const std::string& path, const FileIdentity& identity);

  OwnedTemp file_;
  std::string blocker_, failure_;
};

// True when file has a claim that a writer holds (its lock is taken): a
// reader then waits behind that writer. False where locks are refused.
bool claimHeld(const std::string& file);

// Removes path when it is a regular file (not a link) on a file system
// that refuses locks, while the name still names the file looked at: for a
// fixed name that only a holder of the claim of the file it belongs to
// makes (a catalog commit's NAME.ONE and NAME.TWO), which the claim's
// holder then knows for a killed writer's. 0, EBUSY when locks work there,
// or an error number.
int removeUnlockableLeftover(const std::string& path);

// Test seam: the steps of taking and keeping a claim. Read comes before a
// claim's record is read (a non-zero answer fails the read with that error
// number: an unreadable claim); Judged after a claim was judged stale,
// before it is moved aside; Placing before a holder checks that the claim
// is still its own, just before its file goes in place. Create, Write and
// Sync come before those steps of making the record's file, and Remove
// before a holder removes its claim: a non-zero answer fails that step
// with that error number (tests run as root, where no folder refuses). The
// hook may block (a writer stopped at that step). An empty function
// clears it.
enum class ClaimStep { Read, Judged, Placing, Create, Write, Sync, Remove };
void setClaimStepForTesting(std::function<int(ClaimStep step, const std::string& claim)> hook);

}  // namespace llfs
