// A book whose file is cut short or rewritten while it is open, before an
// entry or inside one: every entry that reads the book answers -12302 from
// then on, whether the file is mapped (a kept book) or read page by page,
// and a file cut short while another thread reads it never ends the
// process: each answer is right or -12302. Built from the engine's objects,
// for the entries' test seam.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include "book_fixture.h"
#include "api/frame.h"
#include "session/kept_files.h"
#include "session/write_watch.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

constexpr short kShortRead = -12302;
constexpr int kTopics = 150;

// Topics of 20 text lines; every third holds "kale".
bw::BookDescription book() {
  bw::BookDescription d;
  d.header.push_back(line("CTITLE=Cut short"));
  d.header.push_back(line("CDOCNUM=CUT-1"));
  for (int t = 1; t <= kTopics; ++t) {
    std::vector<std::string> lines = {"SHC" + std::to_string(t), "ST Topic " + std::to_string(t)};
    for (int l = 0; l < 20; ++l)
      lines.push_back(" word" + std::to_string(t * 100 + l) + (t % 3 == 0 ? " and kale mint" : " and mint"));
    d.topics.push_back(topic(lines));
  }
  return d;
}

// Copies of one written book, each to be cut short once.
struct Copies {
  std::string original;
  std::vector<std::string> paths;
  Copies(const std::string& name, int count) {
    original = testing::TempDir() + "/" + name + ".boo";
    bw::writeBookFile(book(), original);
    for (int i = 0; i < count; ++i) {
      paths.push_back(testing::TempDir() + "/" + name + "-" + std::to_string(i) + ".boo");
      fs::copy_file(original, paths.back(), fs::copy_options::overwrite_existing);
    }
  }
  // A copy of the original written now: its first open reads it page by page.
  std::string fresh(int i) const {
    const std::string path = testing::TempDir() + "/fresh-" + std::to_string(i) + ".boo";
    fs::copy_file(original, path, fs::copy_options::overwrite_existing);
    return path;
  }
};

// The state an entry is called in: a search for "kale" walked to its
// second hit topic (topic 6), whose first line was read.
struct Reading {
  OpenedBook& b;
  int search = 0;
  explicit Reading(OpenedBook& ob) : b(ob) {
    short rc = 0;
    search = search_(rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Vrk_Nxtht(b.book, search, 1, 0), 0);
    EXPECT_EQ(Vrk_Nxtht(b.book, search, 0, 0), 0);
    EXPECT_EQ(Vrk_Qrytopic(b.book), 6);
    VrkUnit line[VRK_LINE_CELLS];
    EXPECT_EQ(Vrk_Getln(b.book, search, line, 0), 0);
  }
  int search_(short& rc) { return b.search(u"kale", rc); }
};

}  // namespace

// Waits until the next entry compares the file's identity again: it does
// so once a millisecond of the fine monotonic clock has passed since the
// last comparison.
void waitForNextComparison() {
  auto fine = [] {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  const int64_t from = fine();
  while (fine() - from < 1'100'000) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Line reads until one answers other than 0, at most eight (a line read
// reads the clock at every eighth only): that answer, or 0.
short readLines(int book, int search, VrkUnit* out) {
  short rc = 0;
  for (int i = 0; i < 8 && rc == 0; ++i) rc = Vrk_Getln(book, search, out, 0);
  return rc;
}

// The same for a located walk's later steps, which read the clock as line
// reads do.
short locatedSteps(int book, int search) {
  short rc = 0;
  for (int i = 0; i < 8 && rc == 0; ++i) rc = Vrk_Nxtht(book, search, 0, 1);
  return rc;
}

// What the next reading entry's seam does, once.
std::function<void()> insideNextEntry;
void onReadingEntry(const char*) {
  if (auto change = std::exchange(insideNextEntry, nullptr)) change();
}

// Each reading entry, called once the open book's file is cut to half its
// pages (on a kept, mapped book and on one read page by page) or rewritten
// in place, before the entry or inside it (between its check of the file
// and its reads, through the entries' test seam).
TEST(ChangedFile, EveryReadingEntryGivesTheShortReadCodeOnceTheFileChanges) {
  using Call = std::function<short(Reading&)>;
  VrkUnit out[VRK_LINE_CELLS];
  unsigned char mask[VRK_MASK_BYTES];
  const std::vector<std::u16string> ids = {u"C120", u"nowhere"};
  // A walk's later step that locates no line (`Vrk_Nxtht`, first 0, locate
  // 0) answers from the search alone: it sees a mapped file cut short, not
  // a rewrite nor a file read page by page; the line reads see those. The
  // line reads and located steps are eight at most: the eighth reads the
  // clock.
  struct Entry {
    const char* name;
    Call call;
    bool unlocatedStep = false;
  };
  const std::vector<Entry> entries = {
      {"Vrk_Loctopic", [&](Reading& r) { return Vrk_Loctopic(r.b.book, 140); }},
      {"Vrk_Getln", [&](Reading& r) { return readLines(r.b.book, 0, out); }},
      {"Vrk_Getln with the search", [&](Reading& r) { return readLines(r.b.book, r.search, out); }},
      {"Vrk_Setln", [&](Reading& r) { return Vrk_Setln(r.b.book, 12); }},
      {"Vrk_Getctl", [&](Reading& r) { return Vrk_Getctl(r.b.book, 0, "SH", out); }},
      {"Vrk_Getprfx", [&](Reading& r) { return Vrk_Getprfx(r.b.book, 0, " word", out, 1); }},
      {"Vrk_Gettpcid", [&](Reading& r) { return Vrk_Gettpcid(r.b.book, out); }},
      {"Vrk_Settpcid", [&](Reading& r) { return Vrk_Settpcid(r.b.book, u16(ids[0]).data()); }},
      {"Vrk_Reflink", [&](Reading& r) { return Vrk_Reflink(r.b.book, u16(ids[1]).data()); }},
      {"Vrk_Search", [&](Reading& r) { short rc = 0; r.search_(rc); return rc; }},
      {"Vrk_Nxtht, first", [&](Reading& r) { return Vrk_Nxtht(r.b.book, r.search, 1, 0); }},
      {"Vrk_Nxtht, next", [&](Reading& r) { return Vrk_Nxtht(r.b.book, r.search, 0, 0); }, true},
      {"Vrk_Nxtht, next located", [&](Reading& r) { return locatedSteps(r.b.book, r.search); }},
      {"Vrk_Nxthl", [&](Reading& r) { return Vrk_Nxthl(r.b.book, r.search, 1); }},
      {"Vrk_Htmsk", [&](Reading& r) { return Vrk_Htmsk(r.b.book, r.search, mask, 1); }},
  };
  enum Change { kCutShort, kRewritten };
  struct Case {
    Change change;
    bool mapped, inside;
  };
  const std::vector<Case> cases = {{kCutShort, true, false},  {kCutShort, false, false}, {kRewritten, true, false},
                                   {kCutShort, true, true},   {kCutShort, false, true},  {kRewritten, true, true}};
  const Copies copies("cut-entries", int(cases.size() * entries.size()));
  waitForChangeToSettle(copies.paths.back());  // every copy: kept and mapped when opened
  const auto size = fs::file_size(copies.original);
  ASSERT_GT(size, 8u * 4096);
  const std::vector<uint8_t> bytes = readAll(copies.original);
  vmkwam::readingEntrySeam = onReadingEntry;
  for (size_t i = 0; i < entries.size(); ++i) {
    for (size_t c = 0; c < cases.size(); ++c) {
      const Change change = cases[c].change;
      const bool mapped = cases[c].mapped, inside = cases[c].inside;
      SCOPED_TRACE(std::string(entries[i].name) + (change == kCutShort ? ", cut short" : ", rewritten") +
                   (mapped ? ", mapped" : ", read page by page") + (inside ? ", inside the entry" : ", before it"));
      const size_t k = i * cases.size() + c;
      const std::string path = mapped ? copies.paths[k] : copies.fresh(int(k));
      OpenedBook b(path);
      ASSERT_EQ(b.rc, 0);
      Reading reading(b);
      auto changeFile = [&] {
        if (change == kCutShort) {
          fs::resize_file(path, size / 4096 / 2 * 4096);
        } else {
          // The same bytes written over it in place: only its times changed.
          const int fd = ::open(path.c_str(), O_WRONLY);
          ASSERT_GE(fd, 0);
          ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
          ::close(fd);
        }
        waitForNextComparison();
      };
      if (inside) insideNextEntry = changeFile;
      else changeFile();
      const bool seen = !(entries[i].unlocatedStep && (change == kRewritten || !mapped));
      EXPECT_EQ(entries[i].call(reading), seen ? kShortRead : 0);
      EXPECT_FALSE(insideNextEntry) << "no reading entry was entered";
      insideNextEntry = nullptr;
      // And so it stays; the line reads see it too.
      EXPECT_EQ(readLines(b.book, 0, out), kShortRead);
    }
  }
  vmkwam::readingEntrySeam = nullptr;
}

// Opened `b` searched for "kale" into `search`, and its walk's first two
// unlocated steps taken.
static void searchAndStepTwice(OpenedBook& b, int& search) {
  ASSERT_EQ(b.rc, 0);
  short rc = 0;
  search = b.search(u"kale", rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(Vrk_Nxtht(b.book, search, 1, 0), 0);
  ASSERT_EQ(Vrk_Nxtht(b.book, search, 0, 0), 0);
}

// A walk's later steps that locate no line, with no seam in the entries:
// each hands out the next hit topic until the mapped file is cut short, and
// from then on -12302, as every entry after them.
TEST(ChangedFile, AnUnlocatedWalkStepSeesItsMappedFileCutShort) {
  const Copies copies("cut-walk", 1);
  waitForChangeToSettle(copies.paths.back());
  OpenedBook b(copies.paths[0]);
  int search = 0;
  ASSERT_NO_FATAL_FAILURE(searchAndStepTwice(b, search));
  EXPECT_EQ(Vrk_Qrytopic(b.book), 6);
  fs::resize_file(copies.paths[0], fs::file_size(copies.original) / 4096 / 2 * 4096);
  EXPECT_EQ(Vrk_Nxtht(b.book, search, 0, 0), kShortRead);
  EXPECT_EQ(Vrk_Nxtht(b.book, search, 0, 0), kShortRead);
  VrkUnit out[VRK_LINE_CELLS];
  EXPECT_EQ(readLines(b.book, 0, out), kShortRead);
}

// A walk begun with one open and walked on (later steps, no line located)
// with another: of the unchanged file it goes on to the next hit topic; of
// its file rewritten in place it answers -12302; of another book 12226.
TEST(ChangedFile, AWalkGoesOnWithAnotherOpenOnlyOverTheFileItSearched) {
  enum Later { kReopened, kRewritten, kOtherBook };
  const std::vector<std::tuple<const char*, Later, short>> cases = {
      {"reopened unchanged", kReopened, 0},
      {"rewritten in place", kRewritten, kShortRead},
      {"walked on another book", kOtherBook, 12226},
  };
  const Copies copies("walk-reopened", int(cases.size()) + 1);
  waitForChangeToSettle(copies.paths.back());
  const std::vector<uint8_t> bytes = readAll(copies.original);
  for (size_t c = 0; c < cases.size(); ++c) {
    const auto [name, later, expected] = cases[c];
    SCOPED_TRACE(name);
    const std::string& path = copies.paths[c];
    OpenedBook first(path);
    int search = 0;
    ASSERT_NO_FATAL_FAILURE(searchAndStepTwice(first, search));
    if (later == kRewritten) {
      const int fd = ::open(path.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
      ::close(fd);
    }
    OpenedBook b(later == kOtherBook ? copies.paths.back() : path);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(Vrk_Nxtht(b.book, search, 0, 0), expected);
    if (expected == 0) EXPECT_EQ(Vrk_Qrytopic(b.book), 9);
  }
}

// A search walked on with a later open: of the unchanged file it walks on
// (the reader opens the book for every operation); of its file rewritten in
// place or replaced by another book under its name it answers -12302, its
// topics being no hits of the file as it is now; of another book 12226.
TEST(ChangedFile, ASearchWalksOnOnlyOverTheFileItSearched) {
  using Walk = std::function<short(int book, int search)>;
  unsigned char mask[VRK_MASK_BYTES];
  const std::vector<std::pair<const char*, Walk>> walks = {
      {"Vrk_Nxtht, first", [](int b, int s) { return Vrk_Nxtht(b, s, 1, 0); }},
      {"Vrk_Nxtht, next", [](int b, int s) { return Vrk_Nxtht(b, s, 0, 0); }},
      {"Vrk_Nxtht, next located", [](int b, int s) { return Vrk_Nxtht(b, s, 0, 1); }},
      {"Vrk_Nxthl", [](int b, int s) { return Vrk_Nxthl(b, s, 1); }},
      {"Vrk_Htmsk", [&](int b, int s) { return Vrk_Htmsk(b, s, mask, 1); }},
  };
  enum Later { kReopened, kRewritten, kReplaced, kOtherBook };
  const std::vector<std::tuple<const char*, Later, short>> cases = {
      {"reopened unchanged", kReopened, 0},
      {"rewritten in place", kRewritten, kShortRead},
      {"another book renamed over it", kReplaced, kShortRead},
      {"walked on another book", kOtherBook, 12226},
  };
  const Copies copies("searched-file", int(cases.size()) + 1);
  waitForChangeToSettle(copies.paths.back());
  const std::string& other = copies.paths.back();
  const std::vector<uint8_t> bytes = readAll(copies.original);
  for (size_t c = 0; c < cases.size(); ++c) {
    const auto [caseName, later, expected] = cases[c];
    const std::string& path = copies.paths[c];
    for (const auto& [walkName, walk] : walks) {
      SCOPED_TRACE(std::string(caseName) + ", " + walkName);
      int search = 0;
      {
        OpenedBook b(path);
        ASSERT_EQ(b.rc, 0);
        short rc = 0;
        search = b.search(u"kale", rc);
        ASSERT_EQ(rc, 0);
      }
      if (later == kRewritten) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        ::close(fd);
      } else if (later == kReplaced) {
        const std::string replacement = path + ".new";
        fs::copy_file(copies.original, replacement, fs::copy_options::overwrite_existing);
        fs::rename(replacement, path);
      }
      OpenedBook b(later == kOtherBook ? other : path);
      ASSERT_EQ(b.rc, 0);
      // At topic 6's first "kale" line.
      ASSERT_EQ(Vrk_Loctopic(b.book, 6), 0);
      for (int l = 0; l < 3; ++l) ASSERT_TRUE(b.next());
      EXPECT_EQ(walk(b.book, search), expected);
      EXPECT_EQ(Vrk_Srchclose(b.book, search), 0);
    }
  }
}

// Rewrites the book at `path` in place, one byte of `rewritten` differing,
// and puts its size and modification time back: by write calls, or through
// a shared mapping, whose writes the kernel reports to no watch (as another
// machine's writes to a network file).
void rewriteWithTimesPutBack(const std::string& path, const std::vector<uint8_t>& rewritten, bool mapped) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  if (mapped) {
    void* m = ::mmap(nullptr, rewritten.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(m, MAP_FAILED);
    std::memcpy(m, rewritten.data(), rewritten.size());
    ASSERT_EQ(::msync(m, rewritten.size(), MS_SYNC), 0);
    ::munmap(m, rewritten.size());
  } else {
    ASSERT_EQ(::pwrite(fd, rewritten.data(), rewritten.size(), 0), ssize_t(rewritten.size()));
  }
  ::close(fd);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat now {};
  ASSERT_EQ(::stat(path.c_str(), &now), 0);
  ASSERT_EQ(now.st_size, before.st_size);
  ASSERT_EQ(now.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  ASSERT_NE(now.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

// A book whose bytes did not change stays valid: its mode changed, a new
// hard link, its access time set (as a backup tool puts it back) or its
// name given to another book leave every entry of the open book answering
// from its own file, and a search made before walking on, with that open
// and with a later open of the same file. A rewrite that puts back the
// file's size and modification time is still a change. Each on a kept,
// mapped book and on one read page by page.
TEST(ChangedFile, ABookWhoseBytesDidNotChangeStaysValid) {
  enum Change { kMode, kLink, kAccessTime, kRenamedAway, kRewrittenTimesRestored };
  const std::vector<std::pair<const char*, Change>> changes = {
      {"its mode changed", kMode},
      {"a new hard link", kLink},
      {"its access time set", kAccessTime},
      {"renamed away, another book at its name", kRenamedAway},
      {"rewritten, its size and modification time put back", kRewrittenTimesRestored},
  };
  const Copies copies("unchanged-bytes", int(changes.size()));
  waitForChangeToSettle(copies.paths.back());
  std::vector<uint8_t> rewritten = readAll(copies.original);
  // A word of a text line on the last page, another in the rewrite.
  const size_t at = rewritten.size() - 4096 + 200;
  ASSERT_NE(rewritten[at], 0);
  rewritten[at] ^= 0x01;
  std::vector<std::u16string> topic140;
  {
    OpenedBook b(copies.original);
    ASSERT_EQ(b.rc, 0);
    topic140 = b.topicLines(140);
  }
  for (const bool mapped : {true, false})
    for (size_t c = 0; c < changes.size(); ++c) {
      const auto [name, change] = changes[c];
      SCOPED_TRACE(std::string(name) + (mapped ? ", mapped" : ", read page by page"));
      const std::string path = mapped ? copies.paths[c] : copies.fresh(int(c));
      OpenedBook b(path);
      ASSERT_EQ(b.rc, 0);
      Reading reading(b);
      struct stat before {};
      ASSERT_EQ(::stat(path.c_str(), &before), 0);
      switch (change) {
        case kMode:
          ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
          break;
        case kLink:
          fs::remove(path + ".link");
          fs::create_hard_link(path, path + ".link");
          break;
        case kAccessTime: {
          const timespec times[2] = {before.st_atim, {0, UTIME_OMIT}};
          ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
          break;
        }
        case kRenamedAway:
          fs::rename(path, path + ".away");
          fs::copy_file(copies.original, path, fs::copy_options::overwrite_existing);
          break;
        case kRewrittenTimesRestored:
          ASSERT_NO_FATAL_FAILURE(rewriteWithTimesPutBack(path, rewritten, false));
          break;
      }
      waitForNextComparison();
      const short expected = change == kRewrittenTimesRestored ? kShortRead : 0;
      EXPECT_EQ(Vrk_Loctopic(b.book, 140), expected);
      if (expected == 0) EXPECT_EQ(b.topicLines(140), topic140);
      EXPECT_EQ(Vrk_Nxtht(b.book, reading.search, 0, 0), expected);
      if (change == kRenamedAway) continue;  // its name is another book's now
      // A later open of the file, as the reader opens it for each operation.
      OpenedBook later(path);
      ASSERT_EQ(later.rc, 0);
      EXPECT_EQ(Vrk_Nxtht(later.book, reading.search, 1, 0), expected);
    }
}

// Seams for the watch table below: the kernel out of watches, and the
// file systems whose writes may pass unseen.
int noWatchLeft(int, const char*, uint32_t) {
  errno = ENOSPC;
  return -1;
}
uint32_t onNfs(int) { return 0x6969; }
uint32_t onFuse(int) { return 0x65735546; }


// A book rewritten in place with its size and modification time put back
// answers -12302 whatever watches its writes: with no watch (none left),
// on a network or user-space file system (no watch taken, as its writes
// may pass unseen: written unseen here), and after a fork child called the
// engine (the child has a watch queue of its own, never reading its
// parent's, whose report of the write it would take). A child that no fork
// handler saw (a raw clone) is known as one from the first session it opens.
TEST(ChangedFile, ARewriteWithItsTimesPutBackIsSeenWhateverWatchesIt) {
  enum Child { kNone, kForked, kRawClone };
  struct Row {
    const char* name;
    int (*addWatch)(int, const char*, uint32_t);
    uint32_t (*fileSystemType)(int);
    bool writtenUnseen;  // through a shared mapping
    Child child;         // a child calls the engine after the rewrite
  };
  const std::vector<Row> rows = {
      {"no watch left", noWatchLeft, nullptr, false, kNone},
      {"no watch left, written unseen", noWatchLeft, nullptr, true, kNone},
      {"on NFS, written unseen", nullptr, onNfs, true, kNone},
      {"on FUSE, written unseen", nullptr, onFuse, true, kNone},
      {"watched, a fork child called the engine", nullptr, nullptr, false, kForked},
      {"watched, a raw clone's child opened a session and called the engine", nullptr, nullptr, false, kRawClone},
  };
  const Copies copies("watch-rows", int(rows.size()));
  waitForChangeToSettle(copies.paths.back());
  std::vector<uint8_t> rewritten = readAll(copies.original);
  const size_t at = rewritten.size() - 4096 + 200;  // a word of a text line on the last page
  ASSERT_NE(rewritten[at], 0);
  rewritten[at] ^= 0x01;
  for (size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    SCOPED_TRACE(row.name);
    const std::string& path = copies.paths[r];
    vmkwam::addWatchSeam = row.addWatch;
    vmkwam::fileSystemTypeSeam = row.fileSystemType;
    OpenedBook b(path);
    vmkwam::addWatchSeam = nullptr;
    vmkwam::fileSystemTypeSeam = nullptr;
    ASSERT_EQ(b.rc, 0);
    ASSERT_EQ(Vrk_Loctopic(b.book, 140), 0);
    ASSERT_NO_FATAL_FAILURE(rewriteWithTimesPutBack(path, rewritten, row.writtenUnseen));
    if (row.child != kNone) {
      const pid_t pid = row.child == kForked ? ::fork() : pid_t(::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr));
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // Keeps no descriptor of its parent's (a raw clone's child only its
        // first session's code-page table); opens the book anew and reads
        // the parent's open: the child, which cannot tell the parent's
        // watch, counts the file as written too.
        std::optional<ScopedSession> first;
        if (row.child == kRawClone) first.emplace();
        const bool ownFiles = vmkwam::keptFileCount() == (first ? 1u : 0u);
        OpenedBook again(path);
        const short inherited = Vrk_Loctopic(b.book, 140);
        ::_exit(ownFiles && again.rc == 0 && Vrk_Loctopic(again.book, 140) == 0 && inherited == kShortRead ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    waitForNextComparison();
    EXPECT_EQ(Vrk_Loctopic(b.book, 140), kShortRead);
  }
}

// A file watched, closed and removed leaves its inode number free; the
// next file made often gets it. The new file's watch is its own: a change
// of its mode alone is no write.
TEST(ChangedFile, AFileAtAFreedInodeIsNotTakenForTheOneRemoved) {
  const std::string dir = testing::TempDir() + "/reused-inode";
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto make = [&](const std::string& name, struct stat& st) {
    const std::string path = dir + "/" + name;
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "bytes", 5), 5);
    EXPECT_EQ(::fstat(fd, &st), 0);
    return std::make_pair(fd, path);
  };
  for (int attempt = 0; attempt < 50; ++attempt) {
    struct stat gone {};
    const auto [oldFd, oldPath] = make("old-" + std::to_string(attempt), gone);
    vmkwam::watchWrites(oldFd, gone, oldPath.c_str());
    ::close(oldFd);
    fs::remove(oldPath);
    struct stat st {};
    const auto [fd, path] = make("new-" + std::to_string(attempt), st);
    if (st.st_ino != gone.st_ino) {
      ::close(fd);
      continue;
    }
    const vmkwam::WriteMark mark = vmkwam::watchWrites(fd, st, path.c_str());
    ASSERT_EQ(::fchmod(fd, 0600), 0);
    struct stat now {};
    ASSERT_EQ(::fstat(fd, &now), 0);
    EXPECT_NE(mark.watch, 0u);
    EXPECT_FALSE(vmkwam::writtenSince(mark, llfs::FileIdentity::of(now)));
    ASSERT_EQ(::pwrite(fd, "B", 1, 0), 1);
    EXPECT_TRUE(vmkwam::writtenSince(mark, llfs::FileIdentity::of(now)));
    ::close(fd);
    return;
  }
  GTEST_SKIP() << "no freed inode number was given again";
}

// A process that watched a file's writes takes its watches off as it
// exits: the kernel ends a watch queue that still holds watches only after
// a grace period, which the exit waits for. A forked child that exits
// leaves them on: it shares the queue with the process that watches.
TEST(ChangedFile, AProcessTakesItsWatchesOffAsItExits) {
  const std::string dir = fs::temp_directory_path() / ("watch-exit-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = dir + "/watched";
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "bytes", 5), 5);
    ::close(fd);
  }
  // The probe's output, run with `mode` ("" or "fork").
  auto probe = [&](const char* mode) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    EXPECT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      if (*mode) ::execl(LL_WATCH_EXIT_PROBE, LL_WATCH_EXIT_PROBE, path.c_str(), mode, static_cast<char*>(nullptr));
      else ::execl(LL_WATCH_EXIT_PROBE, LL_WATCH_EXIT_PROBE, path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    ::close(out[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return text;
  };
  EXPECT_EQ(probe(""), "watched 1, mark taken\nat exit 0\n");
  EXPECT_EQ(probe("fork"), "watched 1, mark taken\nafter a child's exit 1\nat exit 0\n");
  fs::remove_all(dir);
}

// A second thread cuts the file shorter and shorter while this one searches,
// walks every hit topic and reads its lines, again and again: every answer
// is the intact book's or -12302, and the process lives.
TEST(ChangedFile, AFileCutShortFromAnotherThreadWhileReadIsNeverAWrongAnswer) {
  const Copies copies("cut-thread", 6);
  // What the intact book answers.
  std::vector<int> hits;
  std::map<int, std::vector<std::u16string>> lines;
  {
    OpenedBook b(copies.original);
    ASSERT_EQ(b.rc, 0);
    for (int t = 3; t <= kTopics; t += 3) hits.push_back(t), lines[t] = b.topicLines(short(t));
  }
  waitForChangeToSettle(copies.paths.back());
  const auto size = fs::file_size(copies.original);
  int cutWhileRead = 0;
  for (size_t i = 0; i < 2 * copies.paths.size(); ++i) {
    const bool mapped = i < copies.paths.size();
    const std::string path = mapped ? copies.paths[i] : copies.fresh(int(i));
    SCOPED_TRACE(path);
    OpenedBook b(path);
    ASSERT_EQ(b.rc, 0);
    std::atomic<bool> walking{false}, done{false};
    std::atomic<int> cuts{0};
    std::thread cutter([&] {
      // Once the walk has begun, after a wait of its own in each round, a
      // page less at a time.
      while (!walking && !done) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::microseconds(150 * (i % 4)));
      const uint64_t pages = size / 4096;
      for (uint64_t keep = pages - 1 - i % 7; keep > 0 && !done; keep = keep > 2 ? keep - 2 : 0) {
        ::truncate(path.c_str(), off_t(keep * 4096));
        ++cuts;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    bool stopped = false;
    // Its failures end the reading only: the cutter is joined below.
    auto read = [&] {
    for (int round = 0; round < 200 && !stopped; ++round) {
      short rc = 0;
      const int h = b.search(u"kale", rc);
      if (rc == kShortRead) break;
      ASSERT_EQ(rc, 0);
      size_t next = 0;
      for (short first = 1; !stopped; first = 0) {
        rc = Vrk_Nxtht(b.book, h, first, 0);
        if (rc == 1) {
          EXPECT_EQ(next, hits.size());
          break;
        }
        if (rc == kShortRead) stopped = true;
        else {
          ASSERT_EQ(rc, 0);
          ASSERT_LT(next, hits.size());
          const int t = Vrk_Qrytopic(b.book);
          ASSERT_EQ(t, hits[next++]);
          // In the last round the first walk goes on once the file was
          // cut, and once its next lines compare the file again: however
          // the two threads are run, one file is cut while it is read.
          if (!walking.exchange(true) && i + 1 == 2 * copies.paths.size()) {
            while (cuts == 0) std::this_thread::yield();
            waitForNextComparison();
          }
          VrkUnit out[VRK_LINE_CELLS];
          for (size_t l = 0; !stopped; ++l) {
            rc = Vrk_Getln(b.book, h, out, 0);
            if (rc == kShortRead) stopped = true;
            else if (rc == 1) {
              EXPECT_EQ(l, lines[t].size());
              break;
            } else {
              ASSERT_EQ(rc, 0);
              ASSERT_LT(l, lines[t].size());
              ASSERT_EQ(fromUnits(out + 1), lines[t][l]) << "topic " << t << " line " << l;
            }
          }
        }
      }
      Vrk_Srchclose(b.book, h);
    }
    };
    read();
    done = true;
    cutter.join();
    cutWhileRead += stopped;
  }
  // The file was cut while it was being read, not only before a search.
  EXPECT_GT(cutWhileRead, 0);
}
