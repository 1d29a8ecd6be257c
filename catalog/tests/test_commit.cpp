// Commit: what a written catalog looks like (judged by xmllint and by a fresh
// read), the temporary names, every failure of the survival table injected,
// and commits killed at many points.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <set>
#include <thread>

#include "fs/claim.h"
#include "fs/ownedtemp.h"
#include "fs/sharedfile.h"
#include "fs/tests/claimscenes.h"
#include "fs/tests/lockwaits.h"
#include "fs/tests/goneprocess.h"
#include "qdx_binding.h"
#include "qdx_commit.h"
#include "qdx_lock.h"
#include "qdx_lockwait.h"
#include "qdx_shelf.h"
#include "qdx_shelf_stamp.h"
#include "qdx_test_support.h"
#include "qdx_tree.h"

using namespace qdxtest;
using q::QDX_Document;
using q::QDX_Instance;
using q::QDX_Oops;
using q::QDX_Shelf;

namespace {

constexpr char kStamp[] = "2007-04-10T18:57:39";

std::vector<int32_t> codesOf(QDX_Oops* o) {
  std::vector<int32_t> out;
  for (; o; o = o->next)
    if (!o->isSummary()) out.push_back(o->code);
  return out;
}

// Commits and returns the thrown chain's codes (empty: clean).
std::vector<int32_t> commit(QDX_Shelf& s) {
  try {
    EXPECT_TRUE(s.commitChanges());
  } catch (QDX_Oops* o) {
    auto c = codesOf(o);
    q::QDX_deleteOopsChain(o);
    return c;
  }
  return {};
}

// A catalog with a little of everything, opened for update.
std::string makeCatalog(const std::string& dir) {
  std::string path = dir + "lib.QDX";
  QDX_Shelf s(path.c_str(), nullptr);
  s.createShelf("LIB", "Library<BR />shelf");
  s.setShelfAuthor("Staff");
  s.createShelfIndex("IDX", "ZUVENGL", kStamp, "file:///x", "built");
  s.createShelfDOPinfo("text/html", "HTML", "BROWSER EDITOR", "view %s");
  for (const char* id : {"D1", "D2"}) {
    QDX_Document* d = s.createDocument(id);
    QDX_Instance* i = d->createDocumentInstance("application/pdf", "P1", "Title of D", kStamp);
    i->setInstanceKeywords("k1 k2");
    d->appendDocumentInstance(i);
    d->appendDocumentInstance(d->createDocumentInstance("text/html", "H1", "Html", kStamp));
    s.appendDocument(d);
  }
  EXPECT_TRUE(commit(s).empty());
  return path;
}

// What a fresh read of the file says, in one line (empty when unreadable).
std::string summary(const std::string& path) {
  QDX_Shelf s(path.c_str(), nullptr);
  try {
    s.openRead();
  } catch (QDX_Oops* o) {
    q::QDX_deleteOopsChain(o);
    return "";
  }
  std::string out = std::string(s.getShelfName()) + "|" + s.getShelfTitle() + "|" + s.getShelfIndexName();
  for (QDX_Document* d = s.getShelfFirstDocument(); d; d = s.getShelfNextDocument())
    for (QDX_Instance* i = d->getDocumentFirstInstance(); i; i = d->getDocumentNextInstance())
      out += std::string("|") + d->getDocumentDocID() + ":" + i->getInstanceName() + ":" + i->getInstanceTitle();
  return out;
}

// The names in a folder, each followed by a blank.
std::string listing(const std::string& dir) {
  std::string out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) out += entry.path().filename().string() + " ";
  return out;
}

const char* failAt = nullptr;
int faultHook(const char* step) { return failAt && std::strcmp(step, failAt) == 0 ? EIO : 0; }

struct Hook {
  explicit Hook(const char* step) {
    failAt = step;
    q::QDX_commitFault = faultHook;
  }
  ~Hook() {
    q::QDX_commitFault = nullptr;
    failAt = nullptr;
  }
};

}  // namespace

TEST(Commit, NewCatalogIsValidAndReadsBack) {
  Started lib;
  std::string dir = tempDir("commit-new");
  std::string path = makeCatalog(dir);
  EXPECT_TRUE(xmllintAcceptsCatalog(path));
  std::string bytes = readFile(path);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(uint8_t(bytes[0]), 0xFF);  // UTF-16 little-endian with its mark
  EXPECT_EQ(uint8_t(bytes[1]), 0xFE);
  EXPECT_EQ(summary(path),
            "LIB|Library<BR />shelf|IDX|D1:P1:Title of D|D1:H1:Html|D2:P1:Title of D|D2:H1:Html");
  EXPECT_FALSE(exists(dir + "lib.ONE"));
  EXPECT_FALSE(exists(dir + "lib.TWO"));

  // A new catalog never replaces an existing file.
  QDX_Shelf again(path.c_str(), nullptr);
  again.createShelf("LIB", "Again");
  EXPECT_EQ(commit(again), std::vector<int32_t>{q::QDX_E_fileaccess});
}

TEST(Commit, UpdateChangesOneInstanceAndStampsTheHeader) {
  Started lib;
  std::string dir = tempDir("commit-update");
  std::string path = makeCatalog(dir);
  {
    QDX_Shelf s(path.c_str(), nullptr);
    s.openUpdate();
    s.setShelfUpdateTimeStamp("2000-01-01T00:00:00");
    s.updateStampSetExplicitly = false;  // as a freshly opened shelf
    s.getShelfDocument("D2")->getDocumentFirstInstance()->setInstanceTitle("Changed");
    EXPECT_TRUE(commit(s).empty());
    EXPECT_FALSE(s.openForUpdate);
    EXPECT_EQ(commit(s), std::vector<int32_t>{q::QDX_E_notopenforupdate});
  }
  EXPECT_TRUE(xmllintAcceptsCatalog(path));
  EXPECT_EQ(summary(path), "LIB|Library<BR />shelf|IDX|D1:P1:Title of D|D1:H1:Html|D2:P1:Changed|D2:H1:Html");
  QDX_Shelf r(path.c_str(), nullptr);
  r.openRead();
  EXPECT_STRNE(r.getShelfUpdateTimeStamp(), "2000-01-01T00:00:00");
  // Read-only shelves are refused before any file is touched.
  std::string before = readFile(path);
  EXPECT_EQ(commit(r), std::vector<int32_t>{q::QDX_E_notopenforupdate});
  EXPECT_EQ(readFile(path), before);
  EXPECT_FALSE(exists(dir + "lib.ONE"));
}

TEST(Commit, TemporaryNames) {
  struct Case {
    const char* catalog;
    const char* one;
    const char* two;
  } cases[] = {
      {"a/lib.qdx", "a/lib.ONE", "a/lib.TWO"},
      {"lib.QDSHELF", "lib.ONEHELF", "lib.TWOHELF"},
      {"lib.xml", "lib.xml.ONE", "lib.xml.TWO"},
      {"//'A.B.QDX'", "//'A.B.ONE'", "//'A.B.TWO'"},
      {"//'A.B'", "//'A.B.ONE'", "//'A.B.TWO'"},
  };
  for (const auto& c : cases) {
    std::string one, two;
    ASSERT_TRUE(q::QDX_commitTempNames(c.catalog, one, two)) << c.catalog;
    EXPECT_EQ(one, c.one);
    EXPECT_EQ(two, c.two);
  }
  std::string one, two;
  EXPECT_FALSE(q::QDX_commitTempNames("//'A.B(MEM)'", one, two));
}

// Every failure before the rename leaves the old catalog.
TEST(Commit, EveryFailureLeavesTheOldCatalog) {
  Started lib;
  struct Row {
    const char* step;
    int32_t code;
  } rows[] = {
      {"catalog-lock", q::QDX_E_fileIO},
      {"backup-open", q::QDX_E_fileIO},  {"backup-copy", q::QDX_E_fileIO},   {"backup-sync", q::QDX_E_fileIO},
      {"writer", q::QDX_E_writersetup},  {"written-open", q::QDX_E_fileIO},  {"written-write", q::QDX_E_fileIO},
      {"written-sync", q::QDX_E_fileIO}, {"verify", q::QDX_E_fileIO},        {"rename", q::QDX_E_fileIO},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    std::string dir = tempDir("commit-fail");
    std::string path = makeCatalog(dir);
    std::string before = readFile(path);
    QDX_Shelf s(path.c_str(), nullptr);
    s.openUpdate();
    s.setShelfTitle("Changed");
    {
      Hook h(row.step);
      auto codes = commit(s);
      ASSERT_FALSE(codes.empty());
      EXPECT_EQ(codes.back(), row.code);
    }
    EXPECT_EQ(readFile(path), before);
    EXPECT_FALSE(exists(dir + "lib.ONE"));
    EXPECT_FALSE(exists(dir + "lib.TWO"));
    EXPECT_TRUE(s.openForUpdate);  // the caller may try again
    EXPECT_TRUE(commit(s).empty());
    EXPECT_EQ(summary(path).substr(0, 12), "LIB|Changed|");
    EXPECT_TRUE(xmllintAcceptsCatalog(path));
  }
}

// A commit that cannot start is refused before it touches a file: a shelf
// whose read failed, a catalog gone since it was read, a member name.
TEST(Commit, PreconditionsRefuseBeforeAnyFileIsTouched) {
  Started lib;
  enum Kind { kUnread, kGone, kMember };
  const struct {
    const char* what;
    Kind kind;
    int32_t code;
  } rows[] = {
      {"a shelf whose read failed", kUnread, q::QDX_E_badshelf},
      {"a catalog removed since it was read", kGone, q::QDX_E_fileaccess},
      {"a new catalog of a member name", kMember, q::QDX_E_PDSmember},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string dir = tempDir("commit-pre");
    std::string path = makeCatalog(dir);
    if (row.kind == kUnread) writeFile(path, "no catalog");
    const std::string before = readFile(path);
    if (row.kind == kMember) path = dir + "LIB(MEM)";
    QDX_Shelf s(path.c_str(), nullptr);
    if (row.kind == kMember) {
      s.createShelf("MEM", "Member");
    } else {
      try {
        s.openUpdate();
      } catch (QDX_Oops* o) {
        q::QDX_deleteOopsChain(o);
      }
    }
    if (row.kind == kGone) ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(commit(s), std::vector<int32_t>{row.code});
    EXPECT_EQ(listing(dir), row.kind == kGone ? "" : "lib.QDX ");
    if (row.kind != kGone) EXPECT_EQ(readFile(dir + "lib.QDX"), before);
  }
}

// The folder's sync after the rename fails: the catalog holds the new
// content, so the commit is done and throws one note (code 39, information
// only) naming the catalog and the reason. The old content stays in the
// backup until a commit of the catalog syncs.
TEST(Commit, AFailedFolderSyncIsANoteAndKeepsTheBackupUntilAGoodCommit) {
  Started lib;
  std::string dir = tempDir("commit-unknown");
  std::string path = makeCatalog(dir);
  std::string before = readFile(path);
  {
    QDX_Shelf s(path.c_str(), nullptr);
    s.openUpdate();
    s.setShelfTitle("Second");
    Hook h("dir-sync");
    int16_t severity = 0;
    std::vector<int32_t> codes;
    std::string uri, msg;
    try {
      s.commitChanges();
      ADD_FAILURE() << "the failed sync was not told";
    } catch (QDX_Oops* o) {
      severity = o->severity;
      codes = codesOf(o);
      if (o->next && o->next->URI) uri = o->next->URI;
      if (o->next && o->next->msg) msg = o->next->msg;
      q::QDX_deleteOopsChain(o);
    }
    EXPECT_EQ(codes, std::vector<int32_t>{q::QDX_E_fileIO});
    EXPECT_LT(severity, q::QDX_SEV_WARNING);
    EXPECT_EQ(uri, path);
    EXPECT_EQ(msg, std::strerror(EIO));
    EXPECT_FALSE(s.openForUpdate);
  }
  EXPECT_EQ(summary(path).substr(0, 11), "LIB|Second|");
  EXPECT_TRUE(q::QDX_commitStatusUnknown(path));
  EXPECT_EQ(readFile(dir + "lib.ONE"), before);  // the old catalog, kept
  EXPECT_TRUE(xmllintAcceptsCatalog(path));
  // Another catalog of the process is not affected.
  std::string otherDir = tempDir("commit-other");
  std::string other = makeCatalog(otherDir);
  EXPECT_FALSE(q::QDX_commitStatusUnknown(other));
  {
    QDX_Shelf s(path.c_str(), nullptr);
    s.openUpdate();
    s.setShelfTitle("Third");
    EXPECT_TRUE(commit(s).empty());
  }
  EXPECT_FALSE(q::QDX_commitStatusUnknown(path));
  EXPECT_FALSE(exists(dir + "lib.ONE"));
  EXPECT_EQ(summary(path).substr(0, 10), "LIB|Third|");
}

// Once the catalog is in place the commit is done, whatever fails after
// it: a backup that cannot be removed (a fresh one, or one kept while the
// catalog's state was unknown) is told in a note of its own (code 39,
// information only), the shelf is no longer open for update, and the next
// commit of the catalog, with locks or with the claim where they are
// refused, takes the backup's name over and removes it.
TEST(Commit, ACommitWhoseCatalogIsInPlaceIsDone) {
  Started lib;
  const struct {
    const char* what;
    bool locks;
    bool keptWhileUnknown;
  } rows[] = {
      {"the backup's removal fails", true, false},
      {"the backup's removal fails where locks are refused", false, false},
      {"the removal of a backup kept while the state was unknown fails", true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string dir = tempDir("commit-done");
    const std::string path = makeCatalog(dir);
    llfs::setLocksUnsupportedForTesting(!row.locks);
    std::string old = readFile(path);
    if (row.keptWhileUnknown) {
      QDX_Shelf s(path.c_str(), nullptr);
      s.openUpdate();
      s.setShelfTitle("Unknown");
      Hook h("dir-sync");
      commit(s);
      ASSERT_TRUE(q::QDX_commitStatusUnknown(path));
    }
    QDX_Shelf s(path.c_str(), nullptr);
    s.openUpdate();
    s.setShelfTitle("Changed");
    int16_t severity = 0;
    std::vector<int32_t> codes;
    std::string left;  // the file the note names
    {
      Hook h("backup-remove");
      try {
        EXPECT_TRUE(s.commitChanges());
      } catch (QDX_Oops* o) {
        severity = o->severity;
        codes = codesOf(o);
        if (o->next && o->next->URI) left = o->next->URI;
        q::QDX_deleteOopsChain(o);
      }
    }
    EXPECT_EQ(codes, std::vector<int32_t>{q::QDX_E_fileIO});
    EXPECT_LT(severity, q::QDX_SEV_WARNING);
    EXPECT_EQ(left, dir + "lib.ONE");
    EXPECT_FALSE(s.openForUpdate);
    EXPECT_FALSE(q::QDX_commitStatusUnknown(path));
    EXPECT_EQ(summary(path).substr(0, 12), "LIB|Changed|");
    EXPECT_EQ(readFile(dir + "lib.ONE"), old);
    QDX_Shelf next(path.c_str(), nullptr);
    next.openUpdate();
    next.setShelfTitle("Next");
    EXPECT_TRUE(commit(next).empty());
    llfs::setLocksUnsupportedForTesting(false);
    EXPECT_EQ(summary(path).substr(0, 9), "LIB|Next|");
    EXPECT_EQ(listing(dir), "lib.QDX ");
  }
}

TEST(Commit, NewCatalogRenameFailureLeavesNothing) {
  Started lib;
  std::string dir = tempDir("commit-newfail");
  QDX_Shelf s((dir + "n.qdx").c_str(), nullptr);
  s.createShelf("N", "New");
  Hook h("rename");
  EXPECT_FALSE(commit(s).empty());
  EXPECT_FALSE(exists(dir + "n.qdx"));
  EXPECT_FALSE(exists(dir + "n.TWO"));
}

// A failing commit removes only the temporary files it made: one that
// another program put in their place meanwhile (a writer of an earlier
// version, or where no lock is taken) stays.
TEST(Commit, AFailedCommitRemovesNoFileThatReplacedItsOwn) {
  Started lib;
  std::string dir = tempDir("commit-replaced");
  std::string path = makeCatalog(dir);
  writeFile(dir + "other", "another program's");
  static std::string from, to;
  from = dir + "other", to = dir + "lib.TWO";
  QDX_Shelf s(path.c_str(), nullptr);
  s.openUpdate();
  s.setShelfTitle("Refused");
  q::QDX_commitFault = [](const char* step) {
    if (std::strcmp(step, "written-write") != 0) return 0;
    return ::rename(from.c_str(), to.c_str()) == 0 ? EIO : errno;
  };
  const std::vector<int32_t> codes = commit(s);
  q::QDX_commitFault = nullptr;
  EXPECT_FALSE(codes.empty());
  EXPECT_EQ(readFile(dir + "lib.TWO"), "another program's");
  EXPECT_EQ(summary(path).substr(0, 4), "LIB|");
}

TEST(Commit, TemporaryFilesAreNotFollowedThroughLinks) {
  Started lib;
  std::string dir = tempDir("commit-link");
  std::string path = makeCatalog(dir);
  writeFile(dir + "victim", "keep");
  ASSERT_EQ(symlink((dir + "victim").c_str(), (dir + "lib.TWO").c_str()), 0);
  QDX_Shelf s(path.c_str(), nullptr);
  s.openUpdate();
  s.setShelfTitle("Linked");
  // A link of the written file's name is no file of ours: it stays, and the
  // commit is refused until it is gone.
  const std::string before = readFile(path);
  EXPECT_EQ(commit(s), std::vector<int32_t>{q::QDX_E_fileIO});
  EXPECT_EQ(readFile(dir + "victim"), "keep");
  EXPECT_EQ(readFile(path), before);
  struct stat link {};
  EXPECT_EQ(lstat((dir + "lib.TWO").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  ASSERT_EQ(unlink((dir + "lib.TWO").c_str()), 0);
  EXPECT_TRUE(commit(s).empty());
  EXPECT_EQ(summary(path).substr(0, 11), "LIB|Linked|");
  // A catalog opened through a link keeps the link; its target changes.
  ASSERT_EQ(symlink(path.c_str(), (dir + "alias.qdx").c_str()), 0);
  QDX_Shelf viaLink((dir + "alias.qdx").c_str(), nullptr);
  viaLink.openUpdate();
  viaLink.setShelfTitle("Through");
  EXPECT_TRUE(commit(viaLink).empty());
  struct stat st {};
  ASSERT_EQ(lstat((dir + "alias.qdx").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(summary(path).substr(0, 12), "LIB|Through|");
  EXPECT_TRUE(xmllintAcceptsCatalog(path));
}

namespace {

// Child: commits changes of the catalog in a loop until killed; with a step
// name it dies at that step of its first commit.
[[noreturn]] void committer(const std::string& path, const char* dieAt) {
  q::QDX_Shelf::initializeQDX(sysDir().c_str(), "UTF-8", 0, nullptr, nullptr, nullptr);
  if (dieAt) {
    failAt = dieAt;
    q::QDX_commitFault = [](const char* step) {
      if (std::strcmp(step, failAt) == 0) raise(SIGKILL);
      return 0;
    };
  }
  for (int n = 0;; ++n) {
    QDX_Shelf s(path.c_str(), nullptr);
    try {
      s.openUpdate();
      s.setShelfTitle(("Round " + std::to_string(n)).c_str());
      s.commitChanges();
    } catch (QDX_Oops* o) {
      q::QDX_deleteOopsChain(o);
    }
  }
}

}  // namespace

TEST(Commit, KilledCommitsAlwaysLeaveAValidCatalog) {
  Started lib;
  std::vector<const char*> steps = {"backup-open", "backup-copy",  "backup-sync", "writer",  "written-open",
                                    "written-write", "written-sync", "verify",      "rename", "dir-sync"};
  std::vector<int> delaysUs;
  for (int d = 0; d < 30; ++d) delaysUs.push_back(2000 + d * 1700);
  std::string dir = tempDir("commit-kill");
  std::string path = makeCatalog(dir);
  auto check = [&](const std::string& what) {
    SCOPED_TRACE(what);
    // The catalog itself is always whole: old or new, never half.
    EXPECT_TRUE(xmllintAcceptsCatalog(path));
    EXPECT_EQ(summary(path).substr(0, 4), "LIB|");
  };
  for (const char* step : steps) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) committer(path, step);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    check(step);
  }
  for (int us : delaysUs) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) committer(path, nullptr);
    std::this_thread::sleep_for(std::chrono::microseconds(us));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    check("after " + std::to_string(us) + " us");
  }
}

namespace {

// Child: once started, says so on `ready` and waits for `go`; then opens the
// catalog for update, adds document <tag>N<n> and commits, `rounds` times.
// Each outcome becomes a line of `report`: "ok ID" or "refused CLASS CODE
// MESSAGE BADDATA" of the first serious object of the chain.
[[noreturn]] void adder(const std::string& path, const std::string& tag, int rounds, const std::string& report,
                        int ready, int go) {
  q::QDX_Shelf::initializeQDX(sysDir().c_str(), "UTF-8", 0, nullptr, nullptr, nullptr);
  char byte = 0;
  if (write(ready, &byte, 1) != 1 || read(go, &byte, 1) != 1) _exit(1);
  std::string out;
  for (int n = 0; n < rounds; ++n) {
    std::string id = tag + "N" + std::to_string(n);
    QDX_Shelf s(path.c_str(), nullptr);
    try {
      s.openUpdate();
      QDX_Document* d = s.createDocument(id.c_str());
      d->appendDocumentInstance(d->createDocumentInstance("application/pdf", "P1", "Added", kStamp));
      s.appendDocument(d);
      out += s.commitChanges() ? "ok " + id + "\n" : "false " + id + "\n";
    } catch (QDX_Oops* o) {
      const QDX_Oops* first = o;
      while (first->next && (first->isSummary() || first->severity < q::QDX_SEV_WARNING)) first = first->next;
      out += "refused " + std::string(first->oopsClass) + " " + std::to_string(first->code) + " " +
             static_cast<QDX_Oops*>(const_cast<QDX_Oops*>(first))->getPDMsgForCode() + " " + first->badData + "\n";
      q::QDX_deleteOopsChain(o);
    }
  }
  writeFile(report, out);
  _exit(0);
}

}  // namespace

// Two programs adding documents to one catalog at once: a commit that says
// it succeeded is in the catalog; the other is refused with the reason.
TEST(Commit, TwoProgramsCommittingLoseNoChange) {
  Started lib;
  std::string dir = tempDir("commit-two");
  std::string reports = tempDir("commit-two-reports");
  std::string path = makeCatalog(dir);
  constexpr int kRounds = 20;
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> pids;
  for (const char* tag : {"A", "B"}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      close(go[1]);
      adder(path, tag, kRounds, reports + tag, ready[1], go[0]);
    }
    pids.push_back(pid);
  }
  // Both start together, so that their commits interleave.
  close(ready[1]);
  close(go[0]);
  char byte = 0;
  for (int n = 0; n < 2; ++n) EXPECT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(write(go[1], "gg", 2), 2);
  close(ready[0]);
  close(go[1]);
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string final = summary(path);
  ASSERT_EQ(final.substr(0, 4), "LIB|");
  EXPECT_TRUE(xmllintAcceptsCatalog(path));
  int committed = 0;
  for (const char* tag : {"A", "B"}) {
    std::istringstream lines(readFile(reports + tag));
    int seen = 0;
    for (std::string line; std::getline(lines, line); ++seen) {
      if (line.rfind("ok ", 0) == 0) {
        ++committed;
        EXPECT_NE(final.find("|" + line.substr(3) + ":P1:"), std::string::npos) << "lost: " << line;
      } else {
        EXPECT_EQ(line.rfind("refused QDXAPI 46 QDX_E_changedsinceread  Another program changed the catalog", 0), 0u)
            << line;
      }
    }
    EXPECT_EQ(seen, kRounds) << tag;
  }
  EXPECT_GT(committed, 1);
  // Nothing but the catalog is left in its folder.
  std::string listing;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) listing += entry.path().filename().string() + " ";
  EXPECT_EQ(listing, "lib.QDX ");
}

namespace {

// Child: makes the new catalog `path` titled `title` and commits it; with
// a step named, says so on `ready` at that step and waits for `go`. The
// outcome is the one line of `report`: "ok", or "refused CODE MSG" of the
// first serious object.
const char* pauseAt = nullptr;
int pauseReady = -1, pauseGo = -1;

[[noreturn]] void creator(const std::string& path, const char* title, const char* step, const std::string& report) {
  q::QDX_Shelf::initializeQDX(sysDir().c_str(), "UTF-8", 0, nullptr, nullptr, nullptr);
  if (step) {
    pauseAt = step;
    q::QDX_commitFault = [](const char* s) {
      char byte = 0;
      if (std::strcmp(s, pauseAt) == 0 && (write(pauseReady, &byte, 1) != 1 || read(pauseGo, &byte, 1) != 1)) _exit(2);
      return 0;
    };
  }
  std::string out;
  QDX_Shelf s(path.c_str(), nullptr);
  try {
    s.createShelf("NEW", title);
    out = s.commitChanges() ? "ok" : "false";
  } catch (QDX_Oops* o) {
    const QDX_Oops* first = o;
    while (first->next && (first->isSummary() || first->severity < q::QDX_SEV_WARNING)) first = first->next;
    out = "refused " + std::to_string(first->code) + " " + first->msg;
    q::QDX_deleteOopsChain(o);
  }
  writeFile(report, out);
  _exit(0);
}

}  // namespace

// Two programs making one new catalog at once, the first stopped at a step
// while the second runs through: one is told it succeeded and the catalog
// is its own; the other is refused as a new catalog whose file exists;
// nothing else is left.
TEST(Commit, TwoProgramsCreatingOneCatalog) {
  Started lib;
  const struct {
    const char* step;  // where the first stops
    bool firstWins;
  } rows[] = {
      {"verify", true},         // its written file is held: the second meets it
      {"rename", true},
      {"written-open", false},  // the second's catalog is in place first
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    const std::string dir = tempDir("commit-create");
    const std::string path = dir + "new.QDX";
    const std::string reports = tempDir("commit-create-reports");
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
      pauseReady = ready[1];
      pauseGo = go[0];
      creator(path, "First", row.step, reports + "first");
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const pid_t second = fork();
    ASSERT_GE(second, 0);
    if (second == 0) creator(path, "Second", nullptr, reports + "second");
    int status = 0;
    waitpid(second, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    const std::string refused = "refused " + std::to_string(q::QDX_E_fileaccess) + " " + std::strerror(EEXIST);
    EXPECT_EQ(readFile(reports + "first"), row.firstWins ? "ok" : refused);
    EXPECT_EQ(readFile(reports + "second"), row.firstWins ? refused : "ok");
    EXPECT_EQ(summary(path), row.firstWins ? "NEW|First|" : "NEW|Second|");
    EXPECT_EQ(listing(dir), "new.QDX ");
  }
}

// A lock another program holds past the wait: the commit and the read are
// refused as busy, and nothing is written.
TEST(Commit, ALockHeldPastTheWaitIsRefusedAsBusy) {
  Started lib;
  const std::string dir = tempDir("commit-busy");
  const std::string path = makeCatalog(dir);
  const std::string before = readFile(path);
  QDX_Shelf s(path.c_str(), nullptr);
  s.openUpdate();
  s.setShelfTitle("Changed");
  {
    llfstest::LockWaits waits;
    waits.end();
    // Another program's lock: any other open file's.
    const int other = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    EXPECT_EQ(commit(s), std::vector<int32_t>{q::QDX_E_catalogbusy});
    QDX_Shelf reader(path.c_str(), nullptr);
    QDX_Oops* chain = nullptr;
    try {
      reader.openRead();
    } catch (QDX_Oops* o) {
      chain = o;
    }
    EXPECT_EQ(codesOf(chain), std::vector<int32_t>{q::QDX_E_catalogbusy});
    q::QDX_deleteOopsChain(chain);
    close(other);
  }
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(listing(dir), "lib.QDX ");
  // Once the other program is done, the same shelf commits.
  EXPECT_TRUE(commit(s).empty());
  EXPECT_EQ(summary(path).substr(0, 12), "LIB|Changed|");
}

// Where the file system refuses locks, a commit killed halfway leaves its
// claim and its .ONE and .TWO. A claim whose writer is surely gone (this
// host and boot, no such process) goes with the files it guarded, and the
// next commit goes through; one that may be a live writer's elsewhere makes
// the commit busy (48), with the claim named in badData, and nothing is
// written or removed.
TEST(Commit, WithoutLocksAKilledCommitsLeftoversGoOrAreNamed) {
  Started lib;
  const std::string dir = tempDir("commit-lockless");
  const std::string path = makeCatalog(dir);
  llfs::ClaimRecord here = llfs::ClaimRecord::mine();
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const struct {
    const char* what;
    std::string host;
    bool committed;
  } rows[] = {{"claim of an ended process here", here.host, true},
              {"claim of a process on another host", here.host + "-elsewhere", false},
              {"no claim, .ONE and .TWO only", "", true}};
  llfs::setLocksUnsupportedForTesting(true);
  llfstest::LockWaits waits;
  waits.end();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string claim = llfs::claimPath(path);
    if (!row.host.empty()) {
      llfs::ClaimRecord left = here;
      left.pid = ended;
      left.host = row.host;
      left.since -= 600;  // left long ago
      writeFile(claim, left.text());
    }
    writeFile(dir + "lib.ONE", "old backup");
    writeFile(dir + "lib.TWO", "half written");
    const std::string before = readFile(path);
    QDX_Shelf s(path.c_str(), nullptr);
    s.openUpdate();
    s.setShelfTitle(row.what);
    std::string bad;
    std::vector<int32_t> codes;
    try {
      s.commitChanges();
    } catch (QDX_Oops* o) {
      codes = codesOf(o);
      for (QDX_Oops* p = o; p; p = p->next)
        if (p->code == q::QDX_E_catalogbusy && p->badData) bad = p->badData;
      q::QDX_deleteOopsChain(o);
    }
    if (row.committed) {
      EXPECT_TRUE(codes.empty());
      EXPECT_EQ(listing(dir), "lib.QDX ");
    } else {
      EXPECT_EQ(codes, std::vector<int32_t>{q::QDX_E_catalogbusy});
      EXPECT_NE(bad.find(claim), std::string::npos) << bad;
      EXPECT_NE(bad.find(row.host), std::string::npos) << bad;
      EXPECT_EQ(readFile(path), before);
      std::set<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
      EXPECT_EQ(names, (std::set<std::string>{".lib.QDX.claim", "lib.ONE", "lib.QDX", "lib.TWO"}));
      std::filesystem::remove(claim);
    }
  }
  llfs::setLocksUnsupportedForTesting(false);
}

namespace {

// The codes of a commit's chain, and the badData of its code 48.
struct Outcome {
  std::vector<int32_t> codes;
  std::string busyData;
};
Outcome commitOutcome(QDX_Shelf& s) {
  Outcome out;
  try {
    s.commitChanges();
  } catch (QDX_Oops* o) {
    out.codes = codesOf(o);
    for (QDX_Oops* p = o; p; p = p->next)
      if (p->code == q::QDX_E_catalogbusy && p->badData) out.busyData = p->badData;
    q::QDX_deleteOopsChain(o);
  }
  return out;
}

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

enum class ClaimScene { Race, TakenBeforeRename, Unreadable, Link, Folder, SameNameOtherMachine, KilledClaiming };

}  // namespace

// Where the file system refuses locks, the catalog's claim orders commits
// as it orders every other kind's saves: a commit stopped between judging a
// stale claim and taking it, beside one stopped before its rename; a claim
// taken just before the rename; a claim that cannot be read, or a link or a
// folder in its place; a claim with this host's name from another machine;
// a commit killed as it made its claim. A commit that cannot be ordered is
// refused as busy (48), never as an I/O error, and none that was
// acknowledged is lost.
TEST(Commit, WithoutLocksTheClaimOrdersEveryCommit) {
  Started lib;
  const llfs::ClaimRecord here = llfs::ClaimRecord::mine();
  const struct {
    const char* what;
    ClaimScene scene;
    bool committed;
    std::string named;  // in badData after the claim's path; "" for the catalog itself
  } rows[] = {
      {"a commit stopped between judging and taking a stale claim, another before its rename", ClaimScene::Race,
       false, ""},
      {"the claim taken by another commit just before the rename", ClaimScene::TakenBeforeRename, false, ""},
      {"a claim that cannot be read", ClaimScene::Unreadable, false, "(cannot be read: Permission denied)"},
      {"a link in the claim's place", ClaimScene::Link, false, "(not a regular file)"},
      {"a folder in the claim's place", ClaimScene::Folder, false, "(not a regular file)"},
      {"a claim with this host's name from another machine", ClaimScene::SameNameOtherMachine, false,
       "(left on host " + here.host + " by a program of another container, machine or boot)"},
      {"a commit killed as it made its claim", ClaimScene::KilledClaiming, true, ""},
  };
  llfs::setLocksUnsupportedForTesting(true);
  llfstest::LockWaits waits;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string dir = tempDir("commit-claim");
    const std::string path = makeCatalog(dir);
    const std::string claim = llfs::claimPath(path);
    const std::string before = readFile(path);
    std::set<std::string> left = {"lib.QDX"};
    // In the race the first commit waits for the second's claim until the
    // second lets go; every other wait is refused at once.
    if (row.scene == ClaimScene::Race)
      waits.resume();
    else
      waits.end();
    QDX_Shelf s(path.c_str(), nullptr);
    s.openUpdate();
    s.setShelfTitle("Mine");
    Outcome mine;
    switch (row.scene) {
      case ClaimScene::Race: {
        writeFile(claim, llfstest::claimRecordOf(llfstest::goneProcessId(), here.boot));
        QDX_Shelf other(path.c_str(), nullptr);
        other.openUpdate();
        other.setShelfTitle("Theirs");
        llfstest::Stops steps;
        std::mutex m;
        std::thread::id first;
        bool firstGoing = false;
        llfs::setClaimStepForTesting([&](llfs::ClaimStep step, const std::string& at) {
          std::unique_lock<std::mutex> hold(m);
          const bool isFirst = std::this_thread::get_id() == first;
          if (isFirst && step == llfs::ClaimStep::Judged && !firstGoing) {
            firstGoing = true;
            hold.unlock();
            steps.arrive("first judged");
            steps.reached("first go");
          } else if (isFirst && step == llfs::ClaimStep::Read && firstGoing && at == claim) {
            hold.unlock();
            steps.arrive("first waits");
          } else if (!isFirst && step == llfs::ClaimStep::Placing) {
            hold.unlock();
            steps.arrive("second placing");
            steps.reached("second go");
          }
          return 0;
        });
        Outcome theirs;
        std::thread a([&] {
          {
            std::lock_guard<std::mutex> hold(m);
            first = std::this_thread::get_id();
          }
          mine = commitOutcome(s);
        });
        ASSERT_TRUE(steps.reached("first judged"));
        std::thread b([&] { theirs = commitOutcome(other); });
        EXPECT_TRUE(steps.reached("second placing"));
        steps.arrive("first go");
        steps.reached("first waits");
        steps.arrive("second go");
        a.join();
        b.join();
        llfs::setClaimStepForTesting({});
        // The second's commit stands; the first, which read the catalog
        // before it, is told the catalog changed and writes nothing.
        EXPECT_TRUE(theirs.codes.empty()) << theirs.codes.size();
        EXPECT_EQ(mine.codes, std::vector<int32_t>{q::QDX_E_changedsinceread});
        EXPECT_EQ(summary(path).substr(0, 11), "LIB|Theirs|");
        EXPECT_EQ(namesIn(dir), left);
        continue;
      }
      case ClaimScene::TakenBeforeRename: {
        const std::string others = dir + "others";
        writeFile(others, llfstest::claimRecordOf(long(getppid()), here.boot));
        llfs::setClaimStepForTesting([others, claim](llfs::ClaimStep step, const std::string&) {
          if (step == llfs::ClaimStep::Placing) ::rename(others.c_str(), claim.c_str());
          return 0;
        });
        left.insert(".lib.QDX.claim");
        break;
      }
      case ClaimScene::Unreadable:
        writeFile(claim, llfstest::claimRecordOf(llfstest::goneProcessId(), here.boot));
        llfs::setClaimStepForTesting(
            [](llfs::ClaimStep step, const std::string&) { return step == llfs::ClaimStep::Read ? EACCES : 0; });
        left.insert(".lib.QDX.claim");
        break;
      case ClaimScene::Link:
        writeFile(dir + "stale", llfstest::claimRecordOf(llfstest::goneProcessId(), here.boot));
        ASSERT_EQ(::symlink("stale", claim.c_str()), 0);
        left.insert({".lib.QDX.claim", "stale"});
        break;
      case ClaimScene::Folder:
        ASSERT_EQ(::mkdir(claim.c_str(), 0755), 0);
        left.insert(".lib.QDX.claim");
        break;
      case ClaimScene::SameNameOtherMachine:
        // A process id that names no process here: only the boot tells
        // that the claim may be a live writer's.
        writeFile(claim, llfstest::claimRecordOf(llfstest::goneProcessId(), here.boot + "x"));
        left.insert(".lib.QDX.claim");
        break;
      case ClaimScene::KilledClaiming: {
        const pid_t child = fork();
        if (child == 0) {
          llfs::setAfterCreateForTesting([](const std::string&) { _exit(9); });
          QDX_Shelf killed(path.c_str(), nullptr);
          killed.openUpdate();
          killed.setShelfTitle("Never");
          commitOutcome(killed);
          _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
        EXPECT_GT(namesIn(dir).size(), 1u);  // it left something
        break;
      }
    }
    if (row.scene != ClaimScene::TakenBeforeRename && row.scene != ClaimScene::KilledClaiming) llfstest::makeOld(claim);
    mine = commitOutcome(s);
    llfs::setClaimStepForTesting({});
    if (row.committed) {
      EXPECT_TRUE(mine.codes.empty()) << mine.codes.size();
      EXPECT_EQ(summary(path).substr(0, 9), "LIB|Mine|");
    } else {
      EXPECT_EQ(mine.codes, std::vector<int32_t>{q::QDX_E_catalogbusy});
      EXPECT_EQ(mine.busyData.find(row.named.empty() ? path : claim + " " + row.named), 0u) << mine.busyData;
      EXPECT_EQ(readFile(path), before);
    }
    EXPECT_EQ(namesIn(dir), left);
  }
  llfs::setLocksUnsupportedForTesting(false);
}

// Where the file system refuses locks, a claim whose record cannot be
// synced would leave commits unordered: the commit is refused as an I/O
// error (not as busy) that names the claim, and the catalog and its folder
// stay as they were.
TEST(Commit, WithoutLocksAClaimThatCannotBeMadeWholeRefusesTheCommit) {
  Started lib;
  const std::string dir = tempDir("commit-claim-unsynced");
  const std::string path = makeCatalog(dir);
  const std::string before = readFile(path);
  llfs::setLocksUnsupportedForTesting(true);
  llfstest::LockWaits waits;
  waits.end();
  llfs::setClaimStepForTesting(
      [](llfs::ClaimStep step, const std::string&) { return step == llfs::ClaimStep::Sync ? EIO : 0; });
  QDX_Shelf s(path.c_str(), nullptr);
  s.openUpdate();
  s.setShelfTitle("Mine");
  std::vector<int32_t> codes;
  std::string bad, uri;
  try {
    s.commitChanges();
  } catch (QDX_Oops* o) {
    codes = codesOf(o);
    for (QDX_Oops* p = o; p; p = p->next) {
      if (p->code != q::QDX_E_fileIO) continue;
      if (p->badData) bad = p->badData;
      if (p->URI) uri = p->URI;
    }
    q::QDX_deleteOopsChain(o);
  }
  llfs::setClaimStepForTesting({});
  llfs::setLocksUnsupportedForTesting(false);
  EXPECT_EQ(codes, std::vector<int32_t>{q::QDX_E_fileIO});
  EXPECT_EQ(bad, "cannot sync the claim " + llfs::claimPath(path) + ": Input/output error");
  EXPECT_EQ(uri, llfs::claimPath(path));
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(listing(dir), "lib.QDX ");
}

// Where an exclusive lock needs a descriptor open for writing (an NFS
// client's emulation of flock), catalogs are read, made and changed.
TEST(Commit, CommitsWhereLocksNeedAWritableDescriptor) {
  Started lib;
  llfs::setNfsLocksForTesting(true);
  const std::string dir = tempDir("commit-nfs");
  const std::string path = makeCatalog(dir);
  {
    QDX_Shelf s(path.c_str(), nullptr);
    s.openUpdate();
    s.setShelfTitle("Over NFS");
    EXPECT_TRUE(commit(s).empty());
  }
  llfs::setNfsLocksForTesting(false);
  EXPECT_EQ(summary(path).substr(0, 13), "LIB|Over NFS|");
  EXPECT_EQ(listing(dir), "lib.QDX ");
}

// Another program renames its catalog over the file while the commit runs
// (it takes no lock): the commit is refused and the other catalog stays.
TEST(Commit, ACatalogRenamedOverTheFileDuringTheCommitStays) {
  Started lib;
  const std::string dir = tempDir("commit-renamed-over");
  const std::string path = makeCatalog(dir);
  const std::string otherDir = tempDir("commit-renamed-other");
  const std::string other = makeCatalog(otherDir);
  {
    QDX_Shelf s(other.c_str(), nullptr);
    s.openUpdate();
    s.setShelfTitle("Other");
    ASSERT_TRUE(commit(s).empty());
  }
  static std::string from, to;
  from = other;
  to = path;
  QDX_Shelf s(path.c_str(), nullptr);
  s.openUpdate();
  s.setShelfTitle("Mine");
  q::QDX_commitFault = [](const char* step) {
    if (std::strcmp(step, "rename") == 0 && std::rename(from.c_str(), to.c_str()) != 0) return EIO;
    return 0;
  };
  EXPECT_EQ(commit(s), std::vector<int32_t>{q::QDX_E_changedsinceread});
  q::QDX_commitFault = nullptr;
  EXPECT_EQ(summary(path).substr(0, 10), "LIB|Other|");
  EXPECT_EQ(listing(dir), "lib.QDX ");
}

namespace {

// Sets a file's modification time (whole seconds, as a file system without
// finer times keeps it).
void setModified(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

// Another program's change after the read is never written over: a commit
// of a shelf whose catalog changed since it was opened is refused with 46,
// also when the change kept the file's size and times, as on a file system
// of whole-second times within one second, where only what the read kept
// of the bytes tells.
TEST(Commit, AChangeSinceTheReadIsNeverWrittenOver) {
  Started lib;
  const struct {
    const char* what;
    bool sameSize;
  } rows[] = {
      {"rewritten at another size", false},
      {"rewritten at the same size, its times set back to the same second", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string dir = tempDir("commit-changed");
    const std::string path = makeCatalog(dir);
    // A time not yet over when the shelf reads the file: the stamp cannot
    // trust it, as within the tick of a write.
    const time_t second = time(nullptr) + 60;
    setModified(path, second);
    QDX_Shelf s(path.c_str(), nullptr);
    s.openUpdate();
    s.setShelfTitle("Mine");
    // The written catalog is UTF-16, in either byte order.
    auto wide = [](const std::string& text, bool big) {
      std::string out;
      for (char c : text) out += big ? std::string{'\0', c} : std::string{c, '\0'};
      return out;
    };
    std::string other = readFile(path);
    bool big = false;
    size_t at = other.find(wide("Library", false));
    if (at == std::string::npos) at = other.find(wide("Library", big = true));
    ASSERT_NE(at, std::string::npos);
    other.replace(at, 14, wide(row.sameSize ? "Lobrary" : "Their library", big));
    {
      // In place, as a program that takes no lock and renames nothing.
      const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, other.data(), other.size()), ssize_t(other.size()));
      close(fd);
    }
    setModified(path, second);
    if (row.sameSize) {
      // The change time moves with any write here: where times are whole
      // seconds it stays in that second, and the file's status is then the
      // one the shelf read.
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      auto& stamp = const_cast<llfs::ReadStamp&>(q::QDX_ShelfStamp::taken(s));
      ASSERT_EQ(stamp.identity.size, uint64_t(st.st_size));
      stamp.identity = llfs::FileIdentity::of(st);
    }
    EXPECT_EQ(commit(s), std::vector<int32_t>{q::QDX_E_changedsinceread});
    EXPECT_EQ(readFile(path), other);
    EXPECT_EQ(listing(dir), "lib.QDX ");
  }
}

namespace {

namespace b = qdx_binding;

// The codes of the serious elements of an exception chain.
std::vector<int64_t> seriousCodes(const b::QDOopsException& e) {
  std::vector<int64_t> out;
  for (const b::QDOopsException* p = &e; p; p = p->nextQDOopsException.get())
    if (p->oopsClass != "summary" && p->severity >= q::QDX_SEV_WARNING) out.push_back(p->code);
  return out;
}

// Runs a binding call; the serious codes it threw (empty: done).
template <class F>
std::vector<int64_t> codesOfCall(F&& f) {
  try {
    f();
  } catch (const b::QDOopsException& e) {
    return seriousCodes(e);
  }
  return {};
}

// Whether the shelf waits for its catalog's lock now (false when it is gone).
bool waitsNow(b::ShelfHandle h) {
  q::QDX_LibraryLock lock;
  auto* s = static_cast<QDX_Shelf*>(q::QDX_lookupObject(h.id, q::QDX_ObjectKind::shelf));
  return s && s->waitsForCatalog();
}

// Polls until the shelf waits for its catalog; false when it never did.
bool untilWaiting(b::ShelfHandle h) {
  for (int i = 0; i < 20000; ++i) {
    if (waitsNow(h)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace

// A read and a commit wait for another program's lock on their catalog
// without the library's lock. Meanwhile another thread ends the library,
// ends and starts it again, frees the waiting shelf or commits the same
// catalog through a shelf of its own. Each answers its documented code once
// the lock is let go, and touches nothing freed (the sanitizer tree runs
// this): the library ended is 7 (the shelf was made with what it freed),
// freeing a waiting shelf is refused as busy (48) and the wait goes on,
// and of two commits of one catalog the second finds it changed (46).
TEST(CatalogWait, WhatAnotherThreadDoesWhileACallWaits) {
  enum Other { kEnded, kRestarted, kFreed, kCommitted };
  const struct {
    const char* what;
    bool commit;
    Other other;
  } rows[] = {
      {"read, library ended", false, kEnded},         {"commit, library ended", true, kEnded},
      {"read, library ended and started", false, kRestarted},
      {"commit, library ended and started", true, kRestarted},
      {"read, shelf freed", false, kFreed},           {"commit, shelf freed", true, kFreed},
      {"read, another thread's commit", false, kCommitted},
      {"commit, another thread's commit", true, kCommitted},
  };
  const std::string sys = sysDir();
  q::QDX_setLockWaitBoundForTesting(std::chrono::seconds(60));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    b::NBI_QDX_Shelf_initializeQDX(sys, "UTF-8");
    const std::string dir = tempDir("catalog-wait");
    std::string path;
    {
      Started lib;
      path = makeCatalog(dir);
    }
    const b::ShelfHandle waiting = b::NBI_QDX_Shelf_Constructor(path);
    b::ShelfHandle other;
    if (row.commit) {
      b::NBI_QDX_Shelf_openUpdate(waiting);
      b::NBI_QDX_Shelf_setTitle(waiting, "Waited");
    }
    if (row.other == kCommitted) {
      other = b::NBI_QDX_Shelf_Constructor(path);
      b::NBI_QDX_Shelf_openUpdate(other);
      b::NBI_QDX_Shelf_setTitle(other, "Other");
    }
    // Another program's lock.
    const int held = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::vector<int64_t> waited, others;
    std::thread waiter([&] {
      waited = codesOfCall([&] {
        if (row.commit)
          b::NBI_QDX_Shelf_commitChanges(waiting);
        else
          b::NBI_QDX_Shelf_openRead(waiting);
      });
    });
    std::thread committer;
    ASSERT_TRUE(untilWaiting(waiting));
    switch (row.other) {
      case kEnded: b::NBI_QDX_Shelf_terminateQDX(); break;
      case kRestarted:
        b::NBI_QDX_Shelf_terminateQDX();
        b::NBI_QDX_Shelf_initializeQDX(sys, "UTF-8");
        break;
      case kFreed: others = codesOfCall([&] { b::NBI_QDX_Shelf_Destructor(waiting); }); break;
      case kCommitted:
        committer = std::thread([&] { others = codesOfCall([&] { b::NBI_QDX_Shelf_commitChanges(other); }); });
        ASSERT_TRUE(untilWaiting(other));
        break;
    }
    flock(held, LOCK_UN);
    close(held);
    waiter.join();
    if (committer.joinable()) committer.join();
    switch (row.other) {
      case kEnded:
      case kRestarted:
        EXPECT_EQ(waited, std::vector<int64_t>{q::QDX_E_uninitialized});
        if (row.other == kEnded) b::NBI_QDX_Shelf_initializeQDX(sys, "UTF-8");
        break;
      case kFreed:
        EXPECT_EQ(others, std::vector<int64_t>{q::QDX_E_catalogbusy});
        EXPECT_TRUE(waited.empty());
        break;
      case kCommitted: {
        const std::string title = summary(path).substr(0, 12);
        if (row.commit) {
          // One went first; the other met its catalog changed.
          const bool waitedFirst = others == std::vector<int64_t>{q::QDX_E_changedsinceread};
          EXPECT_EQ(waitedFirst ? waited : others, std::vector<int64_t>{});
          EXPECT_EQ(waitedFirst ? others : waited, std::vector<int64_t>{q::QDX_E_changedsinceread});
          EXPECT_EQ(title, waitedFirst ? "LIB|Waited|I" : "LIB|Other|ID");
        } else {
          EXPECT_TRUE(waited.empty());
          EXPECT_TRUE(others.empty());
          EXPECT_EQ(title, "LIB|Other|ID");
        }
        break;
      }
    }
    try {
      b::NBI_QDX_Shelf_Destructor(waiting);
      b::NBI_QDX_Shelf_Destructor(other);
    } catch (const b::QDOopsException& e) {
      ADD_FAILURE() << e.what();
    }
    b::NBI_QDX_Shelf_terminateQDX();
    EXPECT_EQ(listing(dir), "lib.QDX ");
  }
  q::QDX_setLockWaitBoundForTesting(std::chrono::milliseconds(0));
}
