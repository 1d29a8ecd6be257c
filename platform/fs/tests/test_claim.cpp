// Where the file system refuses locks, the claim alone orders the writers
// of a shared file: every kind that saves through updateFile (links
// followed, as bookshelves and br.ini; links replaced, as notes files and
// pgwr.ini) keeps every save it acknowledged through races, claims it
// cannot read or that are no file, claims of other machines and writers
// killed halfway.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "fs/claim.h"
#include "fs/ownedtemp.h"
#include "fs/safereplace.h"
#include "fs/sharedfile.h"
#include "fs/tests/claimscenes.h"
#include "fs/tests/goneprocess.h"
#include "fs/tests/lockwaits.h"

namespace {

struct Folder {
  std::string dir;
  Folder() {
    char tmpl[] = "/tmp/llfs-claim-XXXXXX";
    dir = ::mkdtemp(tmpl) ? tmpl : "";
  }
  ~Folder() { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string put(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
    return dir + "/" + name;
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename());
    return out;
  }
};

std::string contentOf(const std::string& path) {
  std::string data;
  llfs::readFile(path, data);
  return data;
}

llfs::FileChange append(const std::string& line) {
  return [line](const llfs::CurrentFile& now, std::string& out) {
    out = now.bytes + line;
    return true;
  };
}

// The kinds of files that save through updateFile.
const struct {
  const char* what;
  const char* name;
  llfs::LinkMode links;
} kKinds[] = {{"links followed (bookshelves, br.ini)", "shelf.BKS", llfs::LinkMode::Follow},
              {"links replaced (notes files, pgwr.ini)", "notes.ntf", llfs::LinkMode::Replace}};

enum class Scene { Race, TakenBeforeRename, Unreadable, Link, Folder, SameNameOtherMachine, KilledClaiming, KilledSaving };

}  // namespace

TEST(Claim, EveryKindKeepsEveryAcknowledgedSave) {
  const llfs::ClaimRecord here = llfs::ClaimRecord::mine();
  const struct {
    const char* what;
    Scene scene;
    bool written;      // the save of this test's writer
    std::string named;  // in the refusal
  } rows[] = {
      {"a writer stopped between judging and taking a stale claim, another before its rename", Scene::Race, true, ""},
      {"the claim taken by another writer just before the rename", Scene::TakenBeforeRename, false, ""},
      {"a claim that cannot be read", Scene::Unreadable, false, "(cannot be read: Permission denied)"},
      {"a link in the claim's place", Scene::Link, false, "(not a regular file)"},
      {"a folder in the claim's place", Scene::Folder, false, "(not a regular file)"},
      {"a claim with this host's name from another machine", Scene::SameNameOtherMachine, false,
       "(left on host " + here.host + " by a program of another container, machine or boot)"},
      {"a writer killed while making its claim", Scene::KilledClaiming, true, ""},
      {"a writer killed while saving under its claim", Scene::KilledSaving, true, ""},
  };
  llfs::setLocksUnsupportedForTesting(true);
  llfstest::LockWaits waits;
  for (const auto& kind : kKinds) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(kind.what) + ": " + row.what);
      Folder f;
      const std::string file = f.put(kind.name, "start\n");
      const std::string claim = llfs::claimPath(file);
      const std::string claimName = "." + std::string(kind.name) + ".claim";
      // In the race the first writer waits for the second's claim until the
      // second lets go; every other wait is refused at once.
      if (row.scene == Scene::Race)
        waits.resume();
      else
        waits.end();
      llfs::UpdateResult mine, theirs;
      std::string expected = row.written ? "start\nA\n" : "start\n";
      std::set<std::string> left = {kind.name};
      switch (row.scene) {
        case Scene::Race: {
          f.put(claimName, llfstest::claimRecordOf(llfstest::goneProcessId(), here.boot));
          llfstest::Stops stops;
          std::thread::id first;
          bool firstReleased = false;
          std::mutex m;
          llfs::setClaimStepForTesting([&](llfs::ClaimStep step, const std::string& at) {
            std::unique_lock<std::mutex> hold(m);
            const bool isFirst = std::this_thread::get_id() == first;
            if (isFirst && step == llfs::ClaimStep::Judged && !firstReleased) {
              firstReleased = true;
              hold.unlock();
              stops.stopUntil("first judged", "first go");
            } else if (isFirst && step == llfs::ClaimStep::Read && firstReleased && at == claim) {
              hold.unlock();
              stops.arrive("first waits");
            } else if (!isFirst && step == llfs::ClaimStep::Placing) {
              hold.unlock();
              stops.stopUntil("second placing", "second go");
            }
            return 0;
          });
          std::thread a([&] {
            {
              std::lock_guard<std::mutex> hold(m);
              first = std::this_thread::get_id();
            }
            mine = llfs::updateFile(file, append("A\n"), kind.links);
          });
          ASSERT_TRUE(stops.reached("first judged"));
          std::thread b([&] { theirs = llfs::updateFile(file, append("B\n"), kind.links); });
          EXPECT_TRUE(stops.reached("second placing"));
          stops.arrive("first go");
          stops.reached("first waits");
          stops.arrive("second go");
          a.join();
          b.join();
          EXPECT_EQ(theirs.outcome, llfs::UpdateResult::Written) << theirs.error;
          expected = "start\nB\nA\n";
          break;
        }
        case Scene::TakenBeforeRename: {
          // Another writer's record, a live process's, put in the claim's
          // place as a writer that took it for a killed one's would.
          const std::string others = f.put("others", llfstest::claimRecordOf(long(::getppid()), here.boot));
          llfs::setClaimStepForTesting([others, claim](llfs::ClaimStep step, const std::string&) {
            if (step == llfs::ClaimStep::Placing) ::rename(others.c_str(), claim.c_str());
            return 0;
          });
          left.insert(claimName);
          break;
        }
        case Scene::Unreadable:
          f.put(claimName, llfstest::claimRecordOf(llfstest::goneProcessId(), here.boot));
          llfs::setClaimStepForTesting(
              [&](llfs::ClaimStep step, const std::string&) { return step == llfs::ClaimStep::Read ? EACCES : 0; });
          left.insert(claimName);
          break;
        case Scene::Link:
          f.put("stale", llfstest::claimRecordOf(llfstest::goneProcessId(), here.boot));
          ASSERT_EQ(::symlink("stale", claim.c_str()), 0);
          left.insert({claimName, "stale"});
          break;
        case Scene::Folder:
          ASSERT_EQ(::mkdir(claim.c_str(), 0755), 0);
          left.insert(claimName);
          break;
        case Scene::SameNameOtherMachine:
          // A process id that names no process here: only the boot tells
          // that the claim may be a live writer's.
          f.put(claimName, llfstest::claimRecordOf(llfstest::goneProcessId(), here.boot + "x"));
          left.insert(claimName);
          break;
        case Scene::KilledClaiming:
        case Scene::KilledSaving: {
          // Killed as its first file (the claim's record) or its second
          // (the save's) is made.
          const int killedAt = row.scene == Scene::KilledClaiming ? 1 : 2;
          const pid_t child = ::fork();
          if (child == 0) {
            int made = 0;
            llfs::setAfterCreateForTesting([&](const std::string&) {
              if (++made == killedAt) ::_exit(9);
            });
            llfs::updateFile(file, append("never\n"), kind.links);
            ::_exit(0);
          }
          int status = 0;
          ASSERT_EQ(::waitpid(child, &status, 0), child);
          ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
          EXPECT_GT(f.names().size(), 1u);  // it left something
          break;
        }
      }
      if (row.scene != Scene::Race) {
        if (row.scene == Scene::Link || row.scene == Scene::Folder || row.scene == Scene::Unreadable ||
            row.scene == Scene::SameNameOtherMachine)
          llfstest::makeOld(claim);
        mine = llfs::updateFile(file, append("A\n"), kind.links);
      }
      llfs::setClaimStepForTesting({});
      EXPECT_EQ(mine.outcome, row.written ? llfs::UpdateResult::Written : llfs::UpdateResult::Busy) << mine.error;
      if (!row.written) {
        if (row.named.empty())
          EXPECT_EQ(mine.error, "");
        else
          EXPECT_NE(mine.error.find(claim + " " + row.named), std::string::npos) << mine.error;
      }
      EXPECT_EQ(contentOf(file), expected);
      EXPECT_EQ(f.names(), left);
    }
  }
  llfs::setLocksUnsupportedForTesting(false);
}

// Where locks are refused, a claim that cannot be made whole orders no
// writer: the save is refused as a failed save (not as another program's
// hold), naming the claim and the system's reason, and the file and its
// folder stay as they were. Only a folder that refuses new files, where no
// claim can be made at all, leaves the change check to guard the file, and
// the save goes on.
TEST(Claim, AClaimThatCannotBeMadeWholeRefusesTheSave) {
  const struct {
    const char* what;
    llfs::ClaimStep step;
    int err;
    const char* words;  // before the claim's path; "" where the save goes on
  } rows[] = {
      {"a read-only folder", llfs::ClaimStep::Create, EROFS, ""},
      {"a folder that refuses this user new files", llfs::ClaimStep::Create, EACCES, ""},
      {"no room for the record's file", llfs::ClaimStep::Create, ENOSPC,
       "cannot create a temporary file for the claim "},
      {"the record cannot be written", llfs::ClaimStep::Write, EDQUOT, "cannot write the claim "},
      {"the record cannot be synced", llfs::ClaimStep::Sync, EIO, "cannot sync the claim "},
  };
  llfs::setLocksUnsupportedForTesting(true);
  llfstest::LockWaits waits;
  waits.end();
  for (const auto& kind : kKinds) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(kind.what) + ": " + row.what);
      Folder f;
      const std::string file = f.put(kind.name, "start\n");
      llfs::setClaimStepForTesting([&](llfs::ClaimStep step, const std::string&) {
        return step == row.step ? row.err : 0;
      });
      const llfs::UpdateResult saved = llfs::updateFile(file, append("A\n"), kind.links);
      llfs::setClaimStepForTesting({});
      const bool goesOn = *row.words == '\0';
      EXPECT_EQ(saved.outcome, goesOn ? llfs::UpdateResult::Written : llfs::UpdateResult::Failed) << saved.error;
      if (!goesOn) {
        EXPECT_EQ(saved.err, row.err);
        EXPECT_EQ(saved.error, row.words + llfs::claimPath(file) + ": " + std::strerror(row.err));
      }
      EXPECT_EQ(contentOf(file), goesOn ? "start\nA\n" : "start\n");
      EXPECT_EQ(f.names(), std::set<std::string>{kind.name});
    }
  }
  llfs::setLocksUnsupportedForTesting(false);
}

// Where locks are refused, a writer whose claim could not be removed when
// it let go (an I/O error) meets that claim, which names its own live
// process, at its next save: it removes it then, or where it still cannot,
// holds it again and saves; either way the save is never refused as
// another program's hold. What it still cannot remove stays its own for
// the save after. A forked child is another writer: for it the claim is a
// live process's, and it waits.
TEST(Claim, AClaimWhoseRemovalFailedIsTakenBackAtTheNextSave) {
  const struct {
    const char* what;
    int failures;  // removals that fail, the first when the first save lets go
    bool leftAfterSecond;
  } rows[] = {
      {"removed at the next save", 1, false},
      {"still not removable then: held again and removed when let go", 2, false},
      {"not removable when let go again either: its own at the third save", 3, true},
  };
  llfs::setLocksUnsupportedForTesting(true);
  llfstest::LockWaits waits;
  waits.end();
  for (const auto& kind : kKinds) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(kind.what) + ": " + row.what);
      Folder f;
      const std::string file = f.put(kind.name, "start\n");
      const std::string claim = llfs::claimPath(file);
      const std::string claimName = "." + std::string(kind.name) + ".claim";
      int failing = row.failures;
      llfs::setClaimStepForTesting([&](llfs::ClaimStep step, const std::string&) {
        return step == llfs::ClaimStep::Remove && failing-- > 0 ? EIO : 0;
      });
      EXPECT_EQ(llfs::updateFile(file, append("A\n"), kind.links).outcome, llfs::UpdateResult::Written);
      ASSERT_EQ(f.names(), (std::set<std::string>{kind.name, claimName}));
      // Another process of the program (a child forked now) takes it for a
      // live writer's claim.
      const pid_t child = ::fork();
      if (child == 0) {
        llfs::setClaimStepForTesting({});
        ::_exit(llfs::updateFile(file, append("child\n"), kind.links).outcome == llfs::UpdateResult::Busy ? 0 : 1);
      }
      int status = -1;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      const llfs::UpdateResult second = llfs::updateFile(file, append("B\n"), kind.links);
      EXPECT_EQ(second.outcome, llfs::UpdateResult::Written) << second.error;
      EXPECT_EQ(::access(claim.c_str(), F_OK) == 0, row.leftAfterSecond);
      const llfs::UpdateResult third = llfs::updateFile(file, append("C\n"), kind.links);
      llfs::setClaimStepForTesting({});
      EXPECT_EQ(third.outcome, llfs::UpdateResult::Written) << third.error;
      EXPECT_EQ(contentOf(file), "start\nA\nB\nC\n");
      EXPECT_EQ(f.names(), std::set<std::string>{kind.name});
    }
  }
  llfs::setLocksUnsupportedForTesting(false);
}
