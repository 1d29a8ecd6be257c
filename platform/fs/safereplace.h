// The one way this system writes a file, so that the old content survives
// every failure: the new content goes to a temporary file created
// exclusively in the target's own directory (never through a link), is
// flushed and synced, and only then is renamed over the target. Every step
// is checked, and a failure leaves the target untouched and reports the file
// and the reason. A target that is a symbolic link is saved through: the
// file the link names is replaced and the link stays. A target the user
// made read-only is not replaced. The temporary name carries the writer's
// process id and the mark of its boot and process-number space, and the
// writer holds the file locked while it lives; every replacement first
// removes the temporary files in its folder that killed writers of this
// boot left (their process gone, no one holding their lock): a killed save
// leaves nothing that stays beyond the next save there, and a live
// writer's file is never touched, wherever the writer runs. All steps go
// through a descriptor of the target's folder, so a
// target whose path fits PATH_MAX is saved whatever its folder's depth.
//
// Kinds that need more build on this: Replacement writes a stream,
// replaceFile a whole buffer, updateFile (fs/sharedfile.h) applies a
// caller's changes to a shared file as it is now, under its lock.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "fs/ownedtemp.h"

namespace llfs {

enum class Step;

// Replace puts the new file in place whether or not the target exists;
// CreateNew only where no file of the target's name exists by the time of
// the rename, so that of two programs creating one file only one succeeds.
enum class ReplaceMode { Replace, CreateNew };

// Follow writes the file a symbolic link at the target names (the chain of
// links resolved, each relative target against its link's folder; a
// dangling link gets the file it names created), and refuses a target the
// user made read-only. Replace puts the new file in the link's place: for
// the few files whose writer removes and renames them on purpose.
enum class LinkMode { Follow, Replace };

// Durable syncs the file and then its folder; Cache skips both, for files
// that are rebuilt from their source after any failure (cached pages).
enum class Durability { Durable, Cache };

// One save in progress. begin makes the temporary file, write adds to it,
// commit puts it in place; a save never committed is removed with the
// object. After a failure, error() names the file and the reason,
// failedStep() the step and errorNumber() the system's code.
class Replacement {
 public:
  Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement();

  bool begin(const std::string& target, ReplaceMode mode = ReplaceMode::Replace, LinkMode links = LinkMode::Follow,
             Durability durability = Durability::Durable);
  bool write(std::string_view data);
  bool commit();
  // Asked just before the rename: false stops the save there (EBUSY), the
  // target as it was. A writer ordered by a claim checks that it still
  // holds it.
  void checkBeforeRename(std::function<bool()> stillOurs) { beforeRename_ = std::move(stillOurs); }
  // Drops the save: the temporary file goes, the target stays as it was.
  void abandon();

  // The temporary file's descriptor while the save is under way.
  int fd() const { return temp_.fd(); }
  // The file the save replaces (the end of a link's chain).
  const std::string& target() const { return target_; }
  const std::string& error() const { return error_; }
  Step failedStep() const { return step_; }
  int errorNumber() const { return errno_; }

 private:
  bool fail(Step step, const char* what, int err);

  std::string named_, target_, base_, error_;
  std::function<bool()> beforeRename_;
  int dir_ = -1;
  OwnedTemp temp_;
  ReplaceMode mode_ = ReplaceMode::Replace;
  Durability durability_ = Durability::Durable;
  Step step_{};
  int errno_ = 0;
  bool failed_ = false;
};

// Replaces (or creates) target with data. An existing target keeps its
// permission bits. On failure the target is untouched, the temporary file is
// gone, error (when given) holds the reason and failedStep (when given) the
// step that failed, and errno the system's code for the cause (EEXIST when
// CreateNew found the target existing, EACCES for a read-only target).
bool replaceFile(const std::string& target, std::string_view data, std::string* error = nullptr,
                 Step* failedStep = nullptr, ReplaceMode mode = ReplaceMode::Replace,
                 LinkMode links = LinkMode::Follow, Durability durability = Durability::Durable);

// Goes through a save of target with data up to, not including, the rename,
// then drops it: true when the save would get that far now (the folder
// takes a new file of that size, the target is not read-only). The file it
// writes is the save's own temporary file, made exclusively under a marked
// name (never a user's file or link) and removed only by this call.
bool trySave(const std::string& target, std::string_view data, std::string* error = nullptr);

// The temporary name of a save of target, as a template for
// OwnedTemp::create: ".NAME.tmp-PID-MARK-XXXXXX" in target's folder, NAME
// its file name (its start, where the whole would pass NAME_MAX), PID this
// process's id, MARK this boot's and process-number space's
// (temporaryMark, fs/bootmark.h). The leading dot, ".tmp-" and the mark
// make it this system's; no user names a file so.
std::string temporaryTemplate(const std::string& target);

// The process id of a temporary name of any file's save whose mark is this
// boot's and process-number space's (so that the id means here what it
// meant to its writer), else nullopt: a name of another machine, boot or
// container, or of an earlier form without a mark, is never judged here.
std::optional<pid_t> temporaryOfThisBoot(std::string_view name);

// NAME of the marked names made for a file named base: base itself, or its
// start cut (at a character boundary) so that the mark and `reserve` more
// bytes fit NAME_MAX.
std::string markedStem(const std::string& base, size_t reserve);

// Removes the temporary files that killed saves left in target's folder,
// whatever file they were saving: files of this user named by
// temporaryOfThisBoot for a process that no longer exists, whose lock no
// one holds (where locks are refused, the name alone tells).
// Replacement::begin does this before every save; the number removed.
int removeStaleTemporaries(const std::string& target);

// The file a save of path writes: path, or where path is a symbolic link
// the name at the end of its chain (each relative target taken against its
// link's folder; a dangling link gives the name it ends at). 0, or ELOOP
// past 40 links, or the error of reading a link.
int followLinks(const std::string& path, std::string& out);

// replaceFile with the content of the open regular file fd (read from its
// start, its offset left as it is), a block at a time: a large file is
// never held in memory whole. A failed read fails the save as a failed
// write does.
bool replaceFileFrom(const std::string& target, int fd, std::string* error = nullptr, Step* failedStep = nullptr,
                     ReplaceMode mode = ReplaceMode::Replace, LinkMode links = LinkMode::Follow,
                     Durability durability = Durability::Durable);

// Reads the whole open regular file fd from its start into data (its offset
// left as it is): 0, or the error number.
int readWhole(int fd, std::string& data);

// Copies source over target with replaceFile.
bool copyFile(const std::string& source, const std::string& target, std::string* error = nullptr,
              LinkMode links = LinkMode::Follow);

// Reads a whole regular file; false when it cannot be read.
bool readFile(const std::string& path, std::string& data, std::string* error = nullptr);

// True when the file (followed through links) exists and was made
// read-only: no write permission for this user, or none for anyone.
bool madeReadOnly(const std::string& path);

// The steps of a save where a test may inject a failure (tests run as root,
// where permissions refuse nothing). Mode is the permission bits' step,
// which only a file system without modes fails (and which does not stop a
// save for ENOSYS, EOPNOTSUPP or EPERM). FolderSync follows the rename: the
// file is in place then, but the save is not told done unless it is
// durable.
enum class Step { Create, Mode, Write, Sync, Rename, FolderSync };
// The next time a save reaches the step (after passing it `skip` times),
// it fails with errno code err, then every time it is reached until it
// has failed `times` times (below 0: until cleared, as in a folder whose
// sync always fails); err 0 clears it.
void failNextForTesting(Step step, int err, int skip = 0, int times = 1);
void clearFailureForTesting();

}  // namespace llfs
