// The lock and the change check that shared catalogs and bookshelves are
// read and replaced under.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>
#include <sys/wait.h>

#include "fs/claim.h"
#include "fs/safereplace.h"
#include "fs/tests/lockwaits.h"

#include "fs/sharedfile.h"

namespace {

struct Folder {
  std::string dir;
  Folder() {
    char tmpl[] = "/tmp/llfs-shared-XXXXXX";
    dir = ::mkdtemp(tmpl) ? tmpl : "";
  }
  ~Folder() { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string put(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
    return dir + "/" + name;
  }
};

}  // namespace

// A writer renames its new file over the name while another program waits
// for the lock: once granted, the waiter holds the new file, not the old.
// The rename comes once the waiter has the old file open.
TEST(LockedFile, LocksTheFileTheNameNamesOnceGranted) {
  Folder f;
  llfstest::LockWaits waits;
  const std::string path = f.put("shelf.BKS", "old");
  llfs::LockedFile writer;
  ASSERT_EQ(writer.lock(path, llfs::LockKind::Exclusive), 0);
  llfs::LockedFile reader;
  int readerErr = -1;
  std::atomic<bool> returned{false};
  std::thread waiting([&] {
    readerErr = reader.lock(path, llfs::LockKind::Shared);
    returned = true;
  });
  while (!returned && llfstest::descriptorsOf(path) < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(returned);
  const std::string fresh = f.put("fresh", "new content");
  ASSERT_EQ(::rename(fresh.c_str(), path.c_str()), 0);
  writer.release();
  waiting.join();
  ASSERT_EQ(readerErr, 0);
  char buf[32] = {};
  EXPECT_EQ(::pread(reader.fd(), buf, sizeof buf - 1, 0), 11);
  EXPECT_STREQ(buf, "new content");
  EXPECT_TRUE(llfs::stillNames(path, reader.status()));
  EXPECT_EQ(llfs::LockedFile().lock(f.dir + "/missing", llfs::LockKind::Shared), ENOENT);
}

// Another program holds the lock past the wait: the wait ends with
// EWOULDBLOCK and nothing is held, whether the test ends it or its own
// bound passes. The holder lets go only once the lock call has returned,
// so the outcome does not depend on how fast the call runs; should a wait
// go on regardless, the holder lets go after half the held bound and the
// call gets the lock instead.
TEST(LockedFile, AWaitEndsAtItsBound) {
  using llfs::LockKind;
  Folder f;
  const std::string path = f.put("shelf.BKS", "old");
  const struct {
    const char* what;
    int held;
    LockKind asked;
    int want;
  } cases[] = {
      {"exclusive held, shared asked", LOCK_EX, LockKind::Shared, EWOULDBLOCK},
      {"exclusive held, exclusive asked", LOCK_EX, LockKind::Exclusive, EWOULDBLOCK},
      {"shared held, exclusive asked", LOCK_SH, LockKind::Exclusive, EWOULDBLOCK},
      {"shared held, shared asked", LOCK_SH, LockKind::Shared, 0},
  };
  for (const bool ownBound : {false, true}) {
    llfstest::LockWaits waits({}, ownBound ? std::chrono::milliseconds(50) : llfstest::LockWaits::kHeld);
    if (!ownBound) waits.end();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (ownBound ? ", its own bound" : ", ended by the test"));
      const int other = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(other, 0);
      ASSERT_EQ(::flock(other, c.held), 0);
      std::promise<void> returned;
      std::thread holder([&, done = returned.get_future()] {
        done.wait_for(llfstest::LockWaits::kHeld / 2);
        ::close(other);
      });
      llfs::LockedFile file;
      EXPECT_EQ(file.lock(path, c.asked), c.want);
      EXPECT_EQ(file.fd() >= 0, c.want == 0);
      returned.set_value();
      holder.join();
    }
  }
}

// An NFS client emulates flock with a whole-file fcntl lock and refuses an
// exclusive one on a descriptor not open for writing (EBADF). An exclusive
// lock is taken on a descriptor open for writing; where writing is refused
// (a running program's file), on a read-only one, which an NFS client
// cannot lock: the file is then held unlocked, as where a file system has
// no locks at all.
TEST(LockedFile, AnExclusiveLockIsTakenOnADescriptorOpenForWriting) {
  using llfs::LockKind;
  Folder f;
  const std::string plain = f.put("catalog.QDX", "<x/>");
  const std::string running = "/proc/self/exe";  // open for writing: ETXTBSY
  enum Seam { Local, Nfs, NoLocks };
  const struct {
    const char* what;
    std::string path;
    Seam seam;
    LockKind kind;
    bool locked;
  } cases[] = {
      {"local, exclusive", plain, Local, LockKind::Exclusive, true},
      {"NFS, exclusive", plain, Nfs, LockKind::Exclusive, true},
      {"NFS, shared", plain, Nfs, LockKind::Shared, true},
      {"writing refused, local, exclusive", running, Local, LockKind::Exclusive, true},
      {"writing refused, NFS, exclusive", running, Nfs, LockKind::Exclusive, false},
      {"no locks, exclusive", plain, NoLocks, LockKind::Exclusive, false},
      {"no locks, shared", plain, NoLocks, LockKind::Shared, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    llfs::setNfsLocksForTesting(c.seam == Nfs);
    llfs::setLocksUnsupportedForTesting(c.seam == NoLocks);
    llfs::LockedFile file;
    const int err = file.lock(c.path, c.kind);
    llfs::setNfsLocksForTesting(false);
    llfs::setLocksUnsupportedForTesting(false);
    ASSERT_EQ(err, 0);
    ASSERT_GE(file.fd(), 0);
    if (c.kind == LockKind::Exclusive && c.path == plain) {
      EXPECT_EQ(::fcntl(file.fd(), F_GETFL) & O_ACCMODE, O_RDWR);
    }
    // Whether the lock is held shows to another open file.
    const int probe = ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB) != 0, c.locked);
    ::close(probe);
  }
}

// A file rewritten within one timestamp tick can keep every field of its
// identity: until its times settle, its bytes decide.
TEST(ReadStamp, UnsettledFileIsKnownByItsBytes) {
  Folder f;
  const std::string path = f.put("shelf.BKS", "BKSHELF=ONE\n");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  llfs::ReadStamp taken;
  ASSERT_TRUE(llfs::ReadStamp::take(fd, taken));
  EXPECT_TRUE(taken.matches(fd));
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  llfs::ReadStamp stamp = llfs::ReadStamp::written(st, "BKSHELF=ONE\n");
  EXPECT_TRUE(stamp.matches(fd));
  // The same size, other bytes, as if within the same tick.
  f.put("shelf.BKS", "BKSHELF=TWO\n");
  ASSERT_EQ(::fstat(fd, &st), 0);
  stamp.identity = llfs::FileIdentity::of(st);
  EXPECT_FALSE(stamp.matches(fd));
  EXPECT_TRUE(llfs::ReadStamp::written(st, "BKSHELF=TWO\n").matches(fd));
  // A writer that kept only the digest of what it wrote knows it too.
  EXPECT_TRUE(llfs::ReadStamp::written(st, llfs::ReadStamp::digestOfData("BKSHELF=TWO\n")).matches(fd));
  EXPECT_FALSE(llfs::ReadStamp::written(st, llfs::ReadStamp::digestOfData("BKSHELF=ONE\n")).matches(fd));
  // A settled file is known by its identity alone.
  stamp.settled = true;
  EXPECT_TRUE(stamp.matches(fd));
  ::close(fd);
}

namespace {

// A process of this machine that has ended.
long endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return long(child);
}

}  // namespace

// Where the file system refuses locks, the claim excludes a second writer:
// its wait ends and it is refused while the first holds the file, and a
// claim younger than the bound (a live writer's) is not offered for
// removal; once the first lets go, the second gets it. The claim is
// readable by every user, whatever the umask. Readers are not held back
// there (they read unlocked; the change check guards).
TEST(LockedFile, WithoutLocksTheClaimExcludesASecondWriter) {
  Folder f;
  const std::string path = f.put("shelf.BKS", "old");
  llfs::setLocksUnsupportedForTesting(true);
  llfstest::LockWaits waits;
  waits.end();
  llfs::LockedFile first, second, reader;
  const mode_t umaskWas = ::umask(077);
  ASSERT_EQ(first.lock(path, llfs::LockKind::Exclusive), 0);
  ::umask(umaskWas);
  EXPECT_TRUE(first.lockless());
  EXPECT_TRUE(first.claimed());
  struct stat claim {};
  ASSERT_EQ(::stat(llfs::claimPath(path).c_str(), &claim), 0);
  EXPECT_EQ(claim.st_mode & 0777, 0644u);
  EXPECT_EQ(second.lock(path, llfs::LockKind::Exclusive), EWOULDBLOCK);
  EXPECT_EQ(second.fd(), -1);
  EXPECT_EQ(second.blocker(), "");
  EXPECT_EQ(reader.lock(path, llfs::LockKind::Shared), 0);
  first.release();
  EXPECT_EQ(::access(llfs::claimPath(path).c_str(), F_OK), -1);
  EXPECT_EQ(second.lock(path, llfs::LockKind::Exclusive), 0);
  llfs::setLocksUnsupportedForTesting(false);
}

// A claim left where locks are refused: its record decides, and no clock
// of another machine takes part. Gone for sure (this host name, this boot
// and process space, and no such process): removed, and the file claimed
// anew. Anything else may be a live writer elsewhere (a machine of the
// same name, another boot of a machine of this id and name, which may be a
// clone at work now, another container): the wait ends (here the test
// ends it) and the refusal names the claim, giving a process id only where it names
// that process here and else the host. A claim that came during the wait
// (a live writer's, maybe) is not named: only one that stood in the way
// for the whole wait, whatever the times another machine's record carries.
TEST(LockedFile, AClaimLeftByAKilledWriterIsRemovedOrNamed) {
  Folder f;
  const std::string path = f.put("catalog.QDX", "<x/>");
  const llfs::ClaimRecord here = llfs::ClaimRecord::mine();
  ASSERT_TRUE(here.parsed);
  auto record = [&](long pid, const std::string& host, const std::string& boot, const std::string& ns,
                    int64_t since = 0) {
    llfs::ClaimRecord r = here;
    r.pid = pid;
    r.host = host;
    r.boot = boot;
    r.pidNamespace = ns;
    r.since = since ? since : here.since - 600;
    return r.text();
  };
  // Every record of another boot or process-number space names a process
  // that has ended here: only the boot and the space tell that it may be a
  // live writer's elsewhere.
  const long ended = endedProcess();
  const std::string other = here.boot + "x";
  const std::string elsewhere = " (left on host " + here.host + " by a program of another container, machine or boot)";
  const std::string endedNamed = "process " + std::to_string(ended) + " ";
  std::string machineId;
  std::getline(std::ifstream("/etc/machine-id"), machineId);
  const struct {
    const char* what;
    std::string text;
    bool removed;
    std::string named;    // in the refusal after the claim's path
    std::string unnamed;  // never in it, when not empty
    bool cameDuringWait = false;  // then not named at all
  } cases[] = {
      {"ended process, this boot", record(ended, here.host, here.boot, here.pidNamespace), true, "", ""},
      {"ended process, this boot, an earlier build's record with its machine",
       record(ended, here.host, here.boot, here.pidNamespace) + "machine=m\n", true, "", ""},
      {"this machine's id and name, another boot, made long before this one started (or a clone's, its clock behind)",
       record(ended, here.host, other, here.pidNamespace, 1) + "machine=" + machineId + "\n", false, elsewhere,
       endedNamed},
      {"this machine's name, another boot, made now", record(ended, here.host, other, here.pidNamespace, here.since),
       false, elsewhere, endedNamed},
      {"this machine's name, another boot, its clock far ahead",
       record(ended, here.host, other, here.pidNamespace, here.since + 86400), false, elsewhere, endedNamed},
      {"a container of this host's name and boot", record(ended, here.host, here.boot, "pid:[1]"), false, elsewhere,
       endedNamed},
      {"live process", record(long(::getppid()), here.host, here.boot, here.pidNamespace), false,
       " (left by process " + std::to_string(::getppid()) + " on host " + here.host + ", 60", ""},
      {"another host name, this boot and process space",
       record(ended, here.host + "-other", here.boot, here.pidNamespace),
       false, " (left by process " + std::to_string(ended) + " on host " + here.host + "-other", ""},
      {"no record", "", false, "", ""},
      {"a record cut short", "pid=12", false, "", ""},
      {"a live writer's claim that came during the wait",
       record(long(::getppid()), here.host, here.boot, here.pidNamespace),
       false, "", "", true},
  };
  llfs::setLocksUnsupportedForTesting(true);
  llfstest::LockWaits waits({}, llfs::kLockWaitBound);
  waits.end();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string claim = f.put(".catalog.QDX.claim", c.text);
    ASSERT_EQ(claim, llfs::claimPath(path));
    // Another claim takes the place of the one first met.
    const std::string next = f.put("next", c.text);
    // The wait goes on until the claim that came is seen, then ends.
    bool replaced = false;
    if (c.cameDuringWait) {
      waits.resume();
      llfs::setClaimStepForTesting([&](llfs::ClaimStep step, const std::string& at) {
        if (step != llfs::ClaimStep::Read || at != claim) return 0;
        if (!replaced) replaced = ::rename(next.c_str(), claim.c_str()) == 0;
        else waits.end();
        return 0;
      });
    }
    llfs::LockedFile writer;
    const int err = writer.lock(path, llfs::LockKind::Exclusive);
    llfs::setClaimStepForTesting({});
    waits.end();
    EXPECT_EQ(err, c.removed ? 0 : EWOULDBLOCK);
    if (c.cameDuringWait) {
      EXPECT_TRUE(replaced);
      EXPECT_EQ(writer.blocker(), "");
    } else if (!c.removed) {
      EXPECT_EQ(writer.blocker().find(claim + c.named), 0u) << writer.blocker();
    }
    if (!c.unnamed.empty()) EXPECT_EQ(writer.blocker().find(c.unnamed), std::string::npos) << writer.blocker();
    // Claimed anew: the record is this process's.
    std::string now;
    if (c.removed) {
      std::ifstream in(claim);
      std::getline(in, now);
      EXPECT_EQ(now, "pid=" + std::to_string(::getpid()));
    }
    writer.release();
    EXPECT_EQ(::access(claim.c_str(), F_OK) == 0, !c.removed);
    ::unlink(claim.c_str());
    ::unlink(next.c_str());
  }
  llfs::setLocksUnsupportedForTesting(false);
}

// Readers in a loop never leave a gap between their overlapping shared
// locks, yet a writer is not starved: readers that start once it waits
// wait behind it. Eight readers in other processes read the file over and
// over, each holding its lock a moment; once each has read, every one of
// the writer's saves gets its lock. The bound is one no save reaches while
// readers make way; a writer they starve never gets the lock.
TEST(LockedFile, ReadersInALoopDoNotStarveAWriter) {
  Folder f;
  const std::string path = f.put("catalog.QDX", std::string(4096, 'c'));
  llfstest::LockWaits waits;
  constexpr int kReaders = 8, kSaves = 4;
  int stop[2], reading[2];
  ASSERT_EQ(::pipe(stop), 0);
  ASSERT_EQ(::pipe(reading), 0);
  std::vector<pid_t> readers;
  for (int i = 0; i < kReaders; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(stop[1]);
      ::close(reading[0]);
      ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
      for (;;) {
        char c;
        if (::read(stop[0], &c, 1) == 0) ::_exit(0);
        llfs::LockedFile held;
        if (held.lock(path, llfs::LockKind::Shared) == 0) {
          char buf[4096];
          (void)!::pread(held.fd(), buf, sizeof buf, 0);
          if (reading[1] >= 0 && ::write(reading[1], "r", 1) == 1) {
            ::close(reading[1]);
            reading[1] = -1;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(3 + i));
        }
      }
    }
    ASSERT_GT(child, 0);
    readers.push_back(child);
  }
  ::close(stop[0]);
  ::close(reading[1]);
  // Every reader under way.
  char marks[kReaders];
  for (size_t got = 0; got < sizeof marks;) {
    const ssize_t n = ::read(reading[0], marks + got, sizeof marks - got);
    ASSERT_GT(n, 0);
    got += size_t(n);
  }
  ::close(reading[0]);
  int saved = 0;
  for (int i = 0; i < kSaves; ++i) {
    llfs::LockedFile writer;
    if (writer.lock(path, llfs::LockKind::Exclusive) != 0) break;
    ++saved;
    writer.release();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(stop[1]);
  for (pid_t r : readers) ::waitpid(r, nullptr, 0);
  EXPECT_EQ(saved, kSaves);
  EXPECT_EQ(::access(llfs::claimPath(path).c_str(), F_OK), -1);
}

// A caller's own change applied to the file as it is now: what another
// program wrote since this one read it is in the bytes the change gets, a
// declined change writes nothing, a missing file is made only where none
// appeared meanwhile, and a refused step names the file and the reason.
TEST(UpdateFile, AppliesTheCallersChangeToTheFileAsItIsNow) {
  Folder f;
  const std::string path = f.put("pgwr.ini", "a\n");
  auto append = [](const char* line) {
    return [line](const llfs::CurrentFile& now, std::string& out) {
      out = now.bytes + line;
      return true;
    };
  };
  EXPECT_EQ(llfs::updateFile(path, append("b\n")).outcome, llfs::UpdateResult::Written);
  f.put("pgwr.ini", "a\nb\nother\n");  // another program's line
  EXPECT_EQ(llfs::updateFile(path, append("c\n")).outcome, llfs::UpdateResult::Written);
  std::string data;
  ASSERT_TRUE(llfs::readFile(path, data));
  EXPECT_EQ(data, "a\nb\nother\nc\n");
  EXPECT_EQ(llfs::updateFile(path, [](const llfs::CurrentFile&, std::string&) { return false; }).outcome,
            llfs::UpdateResult::Declined);
  ASSERT_TRUE(llfs::readFile(path, data));
  EXPECT_EQ(data, "a\nb\nother\nc\n");

  // Missing when locked, made by another program before the rename.
  const std::string fresh = f.dir + "/br.ini";
  llfs::UpdateResult r = llfs::updateFile(fresh, [&](const llfs::CurrentFile& now, std::string& out) {
    EXPECT_FALSE(now.exists);
    f.put("br.ini", "theirs\n");
    out = "mine\n";
    return true;
  });
  EXPECT_EQ(r.outcome, llfs::UpdateResult::Failed);
  EXPECT_EQ(r.err, EEXIST);
  EXPECT_NE(r.error.find(fresh), std::string::npos) << r.error;
  ASSERT_TRUE(llfs::readFile(fresh, data));
  EXPECT_EQ(data, "theirs\n");

  llfs::failNextForTesting(llfs::Step::Write, ENOSPC);
  r = llfs::updateFile(path, append("d\n"));
  EXPECT_EQ(r.outcome, llfs::UpdateResult::Failed);
  EXPECT_FALSE(r.inPlace);
  EXPECT_NE(r.error.find(path), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("No space left"), std::string::npos) << r.error;

  // The folder's sync after the rename fails: told as failed, with the
  // step, but the file is in place and its writer is told so.
  llfs::failNextForTesting(llfs::Step::FolderSync, EIO);
  r = llfs::updateFile(path, append("e\n"));
  EXPECT_EQ(r.outcome, llfs::UpdateResult::Failed);
  EXPECT_EQ(r.error, "cannot sync the folder of " + path + ": " + std::strerror(EIO));
  EXPECT_TRUE(r.inPlace);
  ASSERT_TRUE(llfs::readFile(path, data));
  EXPECT_EQ(data, "a\nb\nother\nc\ne\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(llfs::sameFile(r.written, st));
}

// A caller may read the bytes itself, and give the room the new bytes are
// made in: it comes to the change empty, and keeps what was written.
TEST(UpdateFile, BytesReadByTheCallerAndMadeInItsRoom) {
  Folder f;
  const std::string path = f.put("notes.ntf", "first\n");
  std::string room = "left from before";
  const llfs::UpdateResult r = llfs::updateFile(
      path,
      [](const llfs::CurrentFile& now, std::string& out) {
        EXPECT_TRUE(now.exists);
        EXPECT_EQ(now.bytes, "");
        EXPECT_EQ(out, "");
        std::string bytes;
        EXPECT_EQ(llfs::readWhole(now.fd, bytes), 0);
        out += bytes + "second\n";
        return true;
      },
      llfs::LinkMode::Follow, llfs::ReadBytes::None, &room);
  EXPECT_EQ(r.outcome, llfs::UpdateResult::Written);
  std::string data;
  ASSERT_TRUE(llfs::readFile(path, data));
  EXPECT_EQ(data, "first\nsecond\n");
  EXPECT_EQ(room, data);
}

// A link in the file's place: followed, the file it names gets the change
// and the link stays; replaced (for files whose writers remove and rename
// them on purpose), the link's name gets a file of its own and what it
// named is untouched. Either way the change starts from the bytes read.
TEST(UpdateFile, ALinkIsFollowedOrReplacedAsAsked) {
  Folder f;
  const std::string named = f.put("named.ntf", "a\n");
  const std::string link = f.dir + "/ABC.ntf";
  auto append = [](const llfs::CurrentFile& now, std::string& out) {
    out = now.bytes + "b\n";
    return true;
  };
  std::string data;
  ASSERT_EQ(::symlink("named.ntf", link.c_str()), 0);
  ASSERT_EQ(llfs::updateFile(link, append, llfs::LinkMode::Follow).outcome, llfs::UpdateResult::Written);
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_TRUE(llfs::readFile(named, data));
  EXPECT_EQ(data, "a\nb\n");

  ASSERT_EQ(llfs::updateFile(link, append, llfs::LinkMode::Replace).outcome, llfs::UpdateResult::Written);
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  ASSERT_TRUE(llfs::readFile(link, data));
  EXPECT_EQ(data, "a\nb\nb\n");
  ASSERT_TRUE(llfs::readFile(named, data));
  EXPECT_EQ(data, "a\nb\n");
}
