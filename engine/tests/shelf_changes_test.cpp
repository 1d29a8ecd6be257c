// Shelves searched through an index that answers for its books (each book
// dated as its entry), while the index or a book changes, with PDF
// instances the index covers and with a damaged index header: the books
// listed are the ones each book's own search finds, and a PDF is listed
// from its entry. Built from the engine's objects, for the search's seam
// between the index's verification and its search.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <optional>

#include "api/frame.h"
#include "shelf/index_entries.h"
#include "shelf/shelf.h"
#include "shelf/shelf_search.h"
#include "shelf_fixture.h"

using namespace shelftest;
using namespace enginetest;

namespace {

// What happens before the search, or between the verification of the
// index and its search (through the seam).
enum class Change {
  kNothing,
  kIndexRenamedOver,     // between: the same entries in another order put in place by rename
  kIndexRewritten,       // between: the same entries in another order written over the file
  kBookRebuiltSameDate,  // before: BETA rebuilt with other words and its old build date
  kBookCountLow,         // before: header 0x62 says two books where the index has three
  kIndexReplacedLater,   // searched once, then the same entries in another order put in place
};

// A catalog's instances: the three books and MANUAL.pdf, whose entry holds
// a word that nothing else holds.
const TestBook kManual{"MANUAL", "DOC-M", "Manual", "02/03/26 04:05:06", {"pdfword handbook pages"}};

bk::IndexDescription indexOf(const std::vector<TestBook>& books) {
  bk::IndexDescription index;
  index.lexis = "ZUVENGL";
  for (const TestBook& b : books) index.books.push_back({b.docId, b.name, b.date, b.title, describe(b)});
  return index;
}

std::vector<TestBook> reversed(std::vector<TestBook> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

// Writes the catalog's books, MANUAL.pdf and the index over all four;
// returns what the catalog holds.
vmkwam::CatalogContent writeCatalogShelf(const std::string& dir) {
  std::vector<TestBook> books = threeBooks();
  std::vector<std::string> written;
  for (const TestBook& b : books) {
    written.push_back(dir + "/" + b.name + ".BOO");
    bw::writeBookFile(describe(b), written.back());
  }
  setASecondBack(written);
  writeText(dir + "/MANUAL.pdf", "%PDF-1.4\n% no book header here\n%%EOF\n");
  books.push_back(kManual);
  bk::writeIndexFile(indexOf(books), dir + "/SHELF.BKI");
  vmkwam::CatalogContent c;
  c.name = "SHELF";
  c.indexName = "SHELF";
  size_t doc = 0;
  for (const TestBook& b : books) c.instances.push_back({doc++, b.docId, b.title, b.name, ""});
  return c;
}

std::function<void()> betweenVerificationAndSearch;
void onIndexSearch(const std::string&) {
  if (auto change = std::exchange(betweenVerificationAndSearch, nullptr)) change();
}

TEST(ShelfIndexChanges, ListsWhatEachBookAnswersAndPdfsFromTheirEntries) {
  struct Row {
    const char* what;
    bool catalog;  // the three books and MANUAL.pdf in a catalog, else the three in a bookshelf
    Change change;
    const char* request;
    std::vector<std::string> found;  // sorted
  };
  const Row rows[] = {
      {"the index as written", false, Change::kNothing, "cherries", {"GAMMA"}},
      {"an index renamed over between its verification and search", false, Change::kIndexRenamedOver, "cherries",
       {"GAMMA"}},
      {"an index rewritten in place between its verification and search", false, Change::kIndexRewritten,
       "cherries", {"GAMMA"}},
      {"a rebuilt book's old word, same build date", false, Change::kBookRebuiltSameDate, "bananas", {}},
      {"a rebuilt book's new word, same build date", false, Change::kBookRebuiltSameDate, "plums", {"BETA"}},
      {"a header with fewer books than topics", false, Change::kBookCountLow, "cherries", {"GAMMA"}},
      {"an index replaced after a search", false, Change::kIndexReplacedLater, "cherries", {"GAMMA"}},
      {"a PDF's word from its entry", true, Change::kNothing, "pdfword", {"MANUAL"}},
      {"a PDF's word beside books searched in full", true, Change::kNothing, "pdfword | cherries",
       {"GAMMA", "MANUAL"}},
  };
  vmkwam::indexSearchSeam = onIndexSearch;
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.what) + ": " + row.request);
    const std::string dir = freshDir("changes" + std::to_string(++n));
    const std::string index = dir + "/SHELF.BKI";
    vmkwam::CatalogContent content;
    std::string shelf = dir + "/SHELF.QDX";
    if (row.catalog) content = writeCatalogShelf(dir);
    else shelf = writeShelf(dir, "SHELF", threeBooks(), 3);
    // What changes now is later than the index, as it is when the shelf was
    // indexed some time ago.
    waitForChangeToSettle(index);
    switch (row.change) {
      case Change::kNothing:
      case Change::kIndexReplacedLater: break;
      case Change::kIndexRenamedOver:
        betweenVerificationAndSearch = [&] {
          bk::writeIndexFile(indexOf(reversed(threeBooks())), dir + "/OTHER.BKI");
          ASSERT_EQ(std::rename((dir + "/OTHER.BKI").c_str(), index.c_str()), 0);
        };
        break;
      case Change::kIndexRewritten:
        betweenVerificationAndSearch = [&] {
          const std::vector<uint8_t> bytes = bk::writeIndex(indexOf(reversed(threeBooks())));
          const int fd = ::open(index.c_str(), O_WRONLY | O_TRUNC);
          ASSERT_GE(fd, 0);
          ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
          ::close(fd);
        };
        break;
      case Change::kBookRebuiltSameDate:
        bw::writeBookFile(describe({"BETA", "DOC-B", "beta notes", threeBooks()[1].date, {"Plums grow in cold places."}}),
                          dir + "/BETA.BOO");
        break;
      case Change::kBookCountLow: {
        std::vector<uint8_t> bytes = readFile(index);
        ASSERT_EQ(bytes[4096 + bk::bki::kBooksPlusOne + 1], 4);
        bytes[4096 + bk::bki::kBooksPlusOne + 1] = 3;
        writeFile(index, bytes);
        break;
      }
    }
    auto search = [&](RecordingCaller& c) {
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      const int r = row.catalog ? vmkwam::NBI_qixdbsap_shelfSearch(c, shelf, content, 1, dir, 1, row.request)
                                : vmkwam::NBI_qixdbsap_shelfSearch(c, shelf, 1, dir, 1, row.request);
      testing::internal::GetCapturedStdout();
      testing::internal::GetCapturedStderr();
      return r;
    };
    if (row.change == Change::kIndexReplacedLater) {
      // The first search keeps what verification read of the settled index.
      RecordingCaller before;
      EXPECT_EQ(search(before), 0);
      bk::writeIndexFile(indexOf(reversed(threeBooks())), dir + "/OTHER.BKI");
      ASSERT_EQ(std::rename((dir + "/OTHER.BKI").c_str(), index.c_str()), 0);
    }
    RecordingCaller c;
    EXPECT_EQ(search(c), 0);
    EXPECT_FALSE(betweenVerificationAndSearch) << "the index was not searched";
    betweenVerificationAndSearch = nullptr;
    std::vector<std::string> names = c.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, row.found);
  }
  vmkwam::indexSearchSeam = nullptr;
}

// The check's clocks, set by a test: the real and monotonic clocks as they
// were when set, moved on by `ahead` nanoseconds, the real one taken as
// `real` when that is given.
struct TestClock {
  static inline int64_t real = 0, monotonic = 0, ahead = 0;
  static int64_t read(clockid_t clock) { return (clock == CLOCK_MONOTONIC ? monotonic : real) + ahead; }
  explicit TestClock(int64_t realNow) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    monotonic = int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    real = realNow;
    ahead = 0;
    vmkwam::stampClockSeam = read;
  }
  ~TestClock() { vmkwam::stampClockSeam = nullptr; }
};

// Books last modified long ago are taken as they were for a short time
// after a search asked them: what a first shelf's search kept still
// answers after a larger shelf's search made the kept table grow, so a
// book rewritten with another build date but its old times in between is
// still listed from the index. Before the tests of many books, so that
// the table grows here.
TEST(ShelfIndexChanges, KeptAnswersStandAfterMoreShelvesAreKept) {
  struct Shelf {
    std::string dir;
    bk::GeneratedShelf files;
  };
  std::vector<Shelf> shelves;
  for (const auto& [name, books] : {std::pair{"kept-first", 200}, std::pair{"kept-larger", 400}}) {
    Shelf s{freshDir(name), {}};
    s.files = bk::writeGeneratedShelf(s.dir, "GEN", books, books, 1, 5);
    shelves.push_back(std::move(s));
  }
  // The books two hours old, their index one hour old, as on a shelf
  // indexed a while ago.
  const timespec now = {std::time(nullptr), 0};
  const timespec hoursAgo[2][2] = {{{now.tv_sec - 7200, 0}, {now.tv_sec - 7200, 0}},
                                   {{now.tv_sec - 3600, 0}, {now.tv_sec - 3600, 0}}};
  for (const Shelf& s : shelves) {
    for (const std::string& p : s.files.bookPaths) ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), hoursAgo[0], 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, s.files.indexPath.c_str(), hoursAgo[1], 0), 0);
  }
  waitForChangeToSettle(shelves.back().files.indexPath);
  std::vector<std::string> expected;
  for (int i = 7; i <= 200; i += 20) {
    char name[16];
    std::snprintf(name, sizeof name, "BOOK%04d", i);
    expected.push_back(name);
  }
  auto search = [](const Shelf& s) {
    RecordingCaller c;
    testing::internal::CaptureStdout();
    EXPECT_EQ(vmkwam::NBI_qixdbsap_shelfSearch(c, s.files.shelfPath, 1, s.dir, 1, "shelfgroup7"), 0);
    testing::internal::GetCapturedStdout();
    std::vector<std::string> names = c.names();
    std::sort(names.begin(), names.end());
    return names;
  };
  // The check's clocks stand still: the second search of the first shelf
  // comes within the time its kept answers are trusted, however long the
  // searches take.
  timespec realNow{};
  clock_gettime(CLOCK_REALTIME, &realNow);
  const TestClock clock(int64_t(realNow.tv_sec) * 1'000'000'000 + realNow.tv_nsec);
  EXPECT_EQ(search(shelves[0]), expected);
  EXPECT_EQ(search(shelves[1]).size(), 20u);
  const std::string rebuilt = shelves[0].dir + "/BOOK0027.BOO";
  bw::writeBookFile(describe({"BOOK0027", "DOC-0027", "Generated book 27", "01/01/99 00:00:00", {"Nothing."}}),
                    rebuilt);
  ASSERT_EQ(::utimensat(AT_FDCWD, rebuilt.c_str(), hoursAgo[0], 0), 0);
  EXPECT_EQ(search(shelves[0]), expected);
}

// A folder that makes round trips, as statfs tells (NFS).
uint32_t networkFolder(const std::string&) { return 0x6969; }

// A book rebuilt with its old build date after the index, among many, is
// searched alone, and the others are answered from the index: with the
// files asked side by side (as on a slow folder, through the check's seam)
// and with local files asked by a thread per core or by fewer threads
// beside the verification, joined by the search; a second search, from
// what the first one kept, finds the same books.
TEST(ShelfIndexChanges, ManyBooksAskedOnThreads) {
  const struct {
    const char* dir;
    bool sideBySide;
    int books;
  } rows[] = {{"many-side", true, 80}, {"many-local", false, 600}, {"many-fewer", false, 300}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.dir);
    vmkwam::bookFileSystemSeam = row.sideBySide ? networkFolder : nullptr;
    const std::string dir = freshDir(row.dir);
    const auto shelf = bk::writeGeneratedShelf(dir, "GEN", row.books, row.books, 1, 5);
    setASecondBack(shelf.bookPaths);
    waitForChangeToSettle(shelf.indexPath);
    const std::string rebuilt = dir + "/BOOK0027.BOO";
    const auto date = vmkwam::bookBuildStamp(rebuilt, 850);
    ASSERT_TRUE(date);
    bw::writeBookFile(describe({"BOOK0027", "DOC-0027", "Generated book 27", *date, {"Nothing of its group."}}),
                      rebuilt);
    std::vector<std::string> expected;
    for (int i = 7; i < row.books; i += 20) {
      char name[16];
      std::snprintf(name, sizeof name, "BOOK%04d", i);
      if (i != 27) expected.push_back(name);
    }
    for (int search = 0; search < 2; ++search) {
      RecordingCaller c;
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      EXPECT_EQ(vmkwam::NBI_qixdbsap_shelfSearch(c, shelf.shelfPath, 1, dir, 1, "shelfgroup7"), 0);
      testing::internal::GetCapturedStdout();
      testing::internal::GetCapturedStderr();
      std::vector<std::string> names = c.names();
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, expected) << "search " << search;
    }
  }
  vmkwam::bookFileSystemSeam = nullptr;
}

// The build stamps of the books at `paths`, as their headers give them
// ("" where none).
std::vector<std::string> buildStamps(const std::vector<std::string>& paths) {
  std::vector<std::string> stamps;
  for (const std::string& p : paths) {
    const auto stamp = vmkwam::bookBuildStamp(p, 850);
    EXPECT_TRUE(stamp) << p;
    stamps.push_back(stamp.value_or(""));
  }
  return stamps;
}

// Checks an entry dated stamps[i] for each book at paths[i] against the
// index at `indexPath`, the files asked early (as a search asks them) or
// by the check alone; whether each entry is current.
std::vector<bool> checkEntries(const std::vector<std::string>& paths, const std::vector<std::string>& stamps,
                               const std::string& indexPath, bool early) {
  struct stat st {};
  EXPECT_EQ(::stat(indexPath.c_str(), &st), 0);
  const auto index = llfs::FileIdentity::of(st);
  std::vector<vmkwam::IndexEntryCheck> entries;
  std::vector<const std::string*> asked;
  const std::vector<std::string_view> entryStamps(stamps.begin(), stamps.end());
  for (size_t i = 0; i < paths.size(); ++i) {
    entries.push_back({&paths[i], &entryStamps[i], false, early ? int(i) : -1});
    asked.push_back(&paths[i]);
  }
  vmkwam::EarlyStampsPtr e = early ? vmkwam::askEarly(asked, index, 850) : nullptr;
  vmkwam::checkIndexEntries(entries, index, 850, e.get());
  std::vector<bool> current;
  for (const vmkwam::IndexEntryCheck& entry : entries) current.push_back(entry.current);
  return current;
}

// The check itself over many local files, with the files asked early (on
// threads beside the caller, which the check joins) and without (on the
// check's threads): every entry answers but those whose file does not
// hold its book as the index saw it, whichever thread asked its file.
TEST(ShelfIndexChanges, CheckOfManyFilesAnswersForEach) {
  const struct {
    const char* dir;
    bool early;
  } rows[] = {{"check-early", true}, {"check", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.dir);
    const std::string dir = freshDir(row.dir);
    const auto shelf = bk::writeGeneratedShelf(dir, "GEN", 300, 300, 1, 5);
    setASecondBack(shelf.bookPaths);
    waitForChangeToSettle(shelf.indexPath);
    const std::vector<std::string>& paths = shelf.bookPaths;
    std::vector<std::string> stamps = buildStamps(paths);
    ASSERT_EQ(std::count(stamps.begin(), stamps.end(), ""), 0);
    auto at = [&](const char* name) {
      const size_t i = size_t(std::find(paths.begin(), paths.end(), dir + "/" + name) - paths.begin());
      EXPECT_LT(i, paths.size()) << name;
      return std::min(i, paths.size() - 1);
    };
    struct stat st {};
    ASSERT_EQ(::stat(paths[at("BOOK0041.BOO")].c_str(), &st), 0);
    const timespec bookTimes[2] = {st.st_mtim, st.st_mtim};
    // Rebuilt with its old build date after the index: newer than it.
    const size_t rebuilt = at("BOOK0027.BOO");
    bw::writeBookFile(describe({"BOOK0027", "DOC-0027", "Generated book 27", stamps[rebuilt], {"Nothing."}}),
                      paths[rebuilt]);
    // Its header moved to book page 2 (a picture directory before it), its
    // time set back: it still holds its book.
    const size_t moved = at("BOOK0041.BOO");
    std::vector<uint8_t> bytes = readFile(paths[moved]);
    ASSERT_EQ(bytes[0] << 8 | bytes[1], 1);
    bytes.insert(bytes.begin() + 4096, 4096, uint8_t(0));
    bytes[1] = 2;
    writeFile(paths[moved], bytes);
    ASSERT_EQ(::utimensat(AT_FDCWD, paths[moved].c_str(), bookTimes, 0), 0);
    // Cut short before its header's fields, time set back.
    const size_t cut = at("BOOK0055.BOO");
    bytes = readFile(paths[cut]);
    bytes.resize(4096 + 40);
    writeFile(paths[cut], bytes);
    ASSERT_EQ(::utimensat(AT_FDCWD, paths[cut].c_str(), bookTimes, 0), 0);
    // Gone, a folder in its place, and an entry dated otherwise.
    const size_t gone = at("BOOK0090.BOO"), folder = at("BOOK0130.BOO"), dated = at("BOOK0200.BOO");
    ASSERT_EQ(::unlink(paths[gone].c_str()), 0);
    ASSERT_EQ(::unlink(paths[folder].c_str()), 0);
    ASSERT_EQ(::mkdir(paths[folder].c_str(), 0700), 0);
    stamps[dated] = "01/01/99 00:00:00";
    const std::vector<size_t> notCurrent = {rebuilt, cut, gone, folder, dated};

    const std::vector<bool> current = checkEntries(paths, stamps, shelf.indexPath, row.early);
    for (size_t i = 0; i < current.size(); ++i)
      EXPECT_EQ(current[i], std::find(notCurrent.begin(), notCurrent.end(), i) == notCurrent.end()) << paths[i];
  }
}

// A shelf whose files left after the first ones asked early are fewer
// than a thread's share: no thread asks them, the check does. A book
// rebuilt after the index and a gone one are not current, every other
// entry is.
TEST(ShelfIndexChanges, CheckOfAFewFilesAskedEarly) {
  const std::string dir = freshDir("check-few");
  const auto shelf = bk::writeGeneratedShelf(dir, "GEN", 40, 40, 1, 5);
  setASecondBack(shelf.bookPaths);
  waitForChangeToSettle(shelf.indexPath);
  const std::vector<std::string>& paths = shelf.bookPaths;
  const std::vector<std::string> stamps = buildStamps(paths);
  ASSERT_EQ(std::count(stamps.begin(), stamps.end(), ""), 0);
  const size_t rebuilt = 26, gone = 33;  // BOOK0027, BOOK0034
  bw::writeBookFile(describe({"BOOK0027", "DOC-0027", "Generated book 27", stamps[rebuilt], {"Nothing."}}),
                    paths[rebuilt]);
  ASSERT_EQ(::unlink(paths[gone].c_str()), 0);
  const std::vector<bool> current = checkEntries(paths, stamps, shelf.indexPath, true);
  for (size_t i = 0; i < current.size(); ++i) EXPECT_EQ(current[i], i != rebuilt && i != gone) << paths[i];
}

// Asking threads, counted through the seams: files that do not exist,
// asked for an index by searches of their own.
namespace asking {
// File system types as statfs gives them.
constexpr uint32_t kExt4 = 0xEF53, kTmpfs = 0x01021994, kNfs = 0x6969, kCifs = 0xFF534D42, kSmb2 = 0xFE534D42,
                   kFuse = 0x65735546, k9p = 0x01021997;
std::atomic<uint32_t> fileSystem{0};
uint32_t fileSystemOf(const std::string&) { return fileSystem; }
std::atomic<int> cpuCount{0};
int cpus(cpu_set_t* set) {
  CPU_ZERO(set);
  for (int c = 0; c < cpuCount; ++c) CPU_SET(c, set);
  return 0;
}
int threeCpus(cpu_set_t* set) {
  CPU_ZERO(set);
  for (int c : {0, 2, 5}) CPU_SET(c, set);
  return 0;
}
int oneCpu(cpu_set_t* set) {
  CPU_ZERO(set);
  CPU_SET(1, set);
  return 0;
}
int noCpuSet(cpu_set_t*) { return -1; }

// The first questions kept waiting a while (as a lock, a busy processor
// or a round trip would keep them).
std::atomic<int> slowFirst{0};
void hold(const std::string&) {
  if (slowFirst.fetch_sub(1) > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// One search's asking of `files` missing files in the folder `name` of
// `root`, early and by its check.
void search(const std::string& name, size_t files, const std::string& root = "/nonexistent-shelf") {
  std::vector<std::string> paths;
  for (size_t i = 0; i < files; ++i) paths.push_back(root + "/" + name + "/B" + std::to_string(i) + ".BOO");
  std::vector<const std::string*> asked;
  for (const std::string& p : paths) asked.push_back(&p);
  llfs::FileIdentity index;
  index.ino = 1;
  vmkwam::EarlyStampsPtr early = vmkwam::askEarly(asked, index, 850);
  std::vector<vmkwam::IndexEntryCheck> none;
  vmkwam::checkIndexEntries(none, index, 850, early.get());
}

// Gates the test holds the asking at: the questions of the first searches
// and of a late one (its paths in "/late/"), and the end of every asking
// thread, after its work, where it is still alive. Asking threads are
// counted from their start to their end, as the kernel runs them.
struct Gates {
  std::mutex m;
  std::condition_variable cv;
  bool hold[2] = {false, false};
  bool holdEnds = false;
  int waiting[2][2] = {};  // [late][a search's own thread] at a question
  int alive = 0, peak = 0, entered = 0, ending = 0;

  template <class Done>
  bool waitFor(Done done) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::minutes(2), done);
  }
  void set(bool& gate, bool on) {
    std::lock_guard<std::mutex> lock(m);
    gate = on;
    cv.notify_all();
  }
};
Gates gates;
thread_local bool searchThread = false;

void gatedQuestion(const std::string& path) {
  const int late = path.find("/late/") != std::string::npos;
  std::unique_lock<std::mutex> lock(gates.m);
  ++gates.waiting[late][searchThread];
  gates.cv.notify_all();
  gates.cv.wait(lock, [&] { return !gates.hold[late]; });
  --gates.waiting[late][searchThread];
}
// Destroyed as its thread ends, after everything the thread ran.
struct ThreadEnd {
  ~ThreadEnd() {
    std::unique_lock<std::mutex> lock(gates.m);
    ++gates.ending;
    gates.cv.notify_all();
    gates.cv.wait(lock, [] { return !gates.holdEnds; });
    --gates.ending;
    --gates.alive;
    gates.cv.notify_all();
  }
};
void threadStarts() {
  thread_local ThreadEnd end;
  (void)end;
  std::lock_guard<std::mutex> lock(gates.m);
  gates.peak = std::max(gates.peak, ++gates.alive);
  ++gates.entered;
  gates.cv.notify_all();
}

// The CPU set and file system of cpuCount and fileSystem, every question
// at the gates, every asking thread counted.
void gateTheAsking() {
  vmkwam::cpuAffinitySeam = cpus;
  vmkwam::bookFileSystemSeam = fileSystemOf;
  vmkwam::askHookSeam = gatedQuestion;
  vmkwam::askerThreadSeam = threadStarts;
}

struct Seams {
  ~Seams() {
    vmkwam::askHookSeam = nullptr;
    vmkwam::cpuAffinitySeam = nullptr;
    vmkwam::bookFileSystemSeam = nullptr;
    vmkwam::askerThreadSeam = nullptr;
    slowFirst = 0;
  }
};

// Searches on threads of their own, let go and joined however the test
// ends.
struct Searches {
  std::vector<std::thread> threads;
  void start(const std::string& name, size_t files) {
    threads.emplace_back([name, files] {
      searchThread = true;
      search(name, files);
    });
  }
  ~Searches() {
    {
      std::lock_guard<std::mutex> lock(gates.m);
      gates.hold[0] = gates.hold[1] = gates.holdEnds = false;
      gates.cv.notify_all();
    }
    for (std::thread& t : threads) t.join();
  }
};
}  // namespace asking

// The bound local asking takes is the CPUs the process may run on but one.
TEST(AskingThreads, LocalBoundIsTheProcessCpuSetButOne) {
  asking::Seams restore;
  const struct {
    int (*cpus)(cpu_set_t*);
    size_t local;
  } rows[] = {{asking::threeCpus, 2},
              {asking::oneCpu, 1},
              {asking::noCpuSet, std::max(1u, std::thread::hardware_concurrency()) > 1
                                     ? std::thread::hardware_concurrency() - 1 : 1}};
  for (const auto& row : rows) {
    vmkwam::cpuAffinitySeam = row.cpus;
    EXPECT_EQ(vmkwam::askingThreadBound(false), row.local);
    EXPECT_EQ(vmkwam::askingThreadBound(true), 16u);
  }
}

// Three searches at once, then a fourth while the others' threads are
// ending, under CPU sets of 1, 2 and 8 on a local folder and on folders
// that make round trips: the asking threads alive at once, counted until
// each has ended, reach the process's bound and never pass it. The test
// holds every question until the threads that can start have started, and
// holds every asking thread at its end (its work done, still alive) until
// the fourth search had its chance to start its own.
TEST(AskingThreads, SearchesAtOnceStayWithinTheProcessBound) {
  asking::Seams restore;
  asking::gateTheAsking();
  const struct {
    int cpus;
    const char* folder;
    uint32_t fileSystem;
    int bound;
  } rows[] = {{1, "ext4", asking::kExt4, 1}, {2, "ext4", asking::kExt4, 1},  {8, "tmpfs", asking::kTmpfs, 7},
              {1, "NFS", asking::kNfs, 16},  {2, "CIFS", asking::kCifs, 16}, {8, "FUSE", asking::kFuse, 16}};
  asking::Gates& g = asking::gates;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.cpus) + " CPUs, " + row.folder);
    asking::cpuCount = row.cpus;
    asking::fileSystem = row.fileSystem;
    ASSERT_EQ(vmkwam::askingThreads(true).live, 0u);
    g.peak = g.entered = 0;
    g.hold[0] = g.hold[1] = g.holdEnds = true;
    // The searches' own threads are at a question and every asking thread
    // that started has begun.
    auto started = [&g](int late, int searches) {
      return g.waiting[late][1] == searches && g.entered == int(vmkwam::askingThreads().started);
    };
    {
      asking::Searches searches;
      for (const char* name : {"one", "two", "three"}) searches.start(name, 2000);
      // Every thread at a question, each holding one of the many left: no
      // thread can start another.
      ASSERT_TRUE(g.waitFor([&] { return started(0, 3) && g.waiting[0][0] == g.alive; }));
      EXPECT_EQ(g.peak, row.bound);
      EXPECT_EQ(vmkwam::askingThreads().live, size_t(row.bound));
      // Their questions let go: threads that are done wait at their end.
      g.set(g.hold[0], false);
      ASSERT_TRUE(g.waitFor([&g] { return g.ending > 0; }));
      searches.start("late", 2000);
      ASSERT_TRUE(g.waitFor([&] { return started(1, 1); }));
      EXPECT_EQ(g.peak, row.bound);
    }
    EXPECT_EQ(g.alive, 0);
    const vmkwam::AskingThreads seen = vmkwam::askingThreads();
    EXPECT_EQ(seen.live, 0u);
    EXPECT_LE(seen.peak, size_t(row.bound));
  }
}

// A folder is judged by its file system's type, never by how long its
// first files kept the asking waiting (the hook keeps each of the first
// ones 200 us, as a lock or a busy processor may): on a local one (the
// test's own temporary folder too) a search starts at most the CPUs but
// one, on one whose calls make round trips more.
TEST(AskingThreads, SlowIsTheFolderKindNotTheWait) {
  asking::Seams restore;
  vmkwam::cpuAffinitySeam = asking::threeCpus;
  vmkwam::askHookSeam = asking::hold;
  const std::string local = freshDir("kind");
  const struct {
    const char* what;
    uint32_t fileSystem;
    bool roundTrips;
  } rows[] = {{"ext4", asking::kExt4, false}, {"tmpfs", asking::kTmpfs, false}, {"not told", 0, false},
              {"the test's folder", 1, false}, {"NFS", asking::kNfs, true},    {"CIFS", asking::kCifs, true},
              {"SMB2", asking::kSmb2, true},    {"FUSE", asking::kFuse, true},  {"9P", asking::k9p, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    asking::fileSystem = row.fileSystem;
    vmkwam::bookFileSystemSeam = row.fileSystem == 1 ? nullptr : asking::fileSystemOf;
    asking::slowFirst = 32;
    vmkwam::askingThreads(true);
    if (row.fileSystem == 1) asking::search(".", 300, local);  // its folder's type asked
    else asking::search(row.what, 300);
    const vmkwam::AskingThreads seen = vmkwam::askingThreads();
    if (row.roundTrips) EXPECT_GT(seen.started, 2u);
    else EXPECT_LE(seen.started, 2u);  // three CPUs but the search's
  }
}

// A fork child counts none of the asking threads its parent runs: they
// never end in the child.
TEST(AskingThreads, ForkChildCountsNoneOfItsParents) {
  asking::Seams restore;
  asking::gateTheAsking();
  asking::cpuCount = 4;
  asking::fileSystem = asking::kExt4;
  asking::Gates& g = asking::gates;
  g.hold[0] = true;
  asking::Searches searches;
  searches.start("parent", 2000);
  ASSERT_TRUE(g.waitFor([&g] { return g.waiting[0][1] == 1 && g.waiting[0][0] == 3; }));
  ASSERT_EQ(vmkwam::askingThreads().live, 3u);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(10);
    _exit(vmkwam::askingThreads().live == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(vmkwam::askingThreads().live, 3u);
}

// A request that cannot be parsed is answered without the shelf's books
// asked for their entries (the hook holds every question until the test
// lets go, 2 seconds at most), in the driver's order of codes: 112 for a
// request of delimiters, then 103 for a shelf with no book file found,
// then 101.
namespace held {
std::atomic<bool> holding{false};
std::atomic<int> asked{0};
void hook(const std::string&) {
  ++asked;
  for (int i = 0; i < 200 && holding; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
}  // namespace held

TEST(ShelfSearchRequest, UnparsableRequestAnswersWithoutAskingTheBooks) {
  asking::Seams restore;
  const std::string dir = freshDir("unparsable");
  const auto shelf = bk::writeGeneratedShelf(dir, "GEN", 40, 40, 1, 5);
  const std::string gone = freshDir("unparsable-gone");
  const auto missing = bk::writeGeneratedShelf(gone, "GEN", 40, 40, 0, 5);  // no book file written
  const struct {
    const char* request;
    const std::string& shelfPath;
    const std::string& dirs;
    int code;
  } rows[] = {
      {" * ?? ", shelf.shelfPath, dir, vmkwam::kShelfEmptyRequest},
      {" * ?? ", missing.shelfPath, gone, vmkwam::kShelfEmptyRequest},
      {"shelfgroup7 & (shelfgroup8", missing.shelfPath, gone, vmkwam::kShelfNoCandidates},
      {"shelfgroup7 & (shelfgroup8", shelf.shelfPath, dir, vmkwam::kShelfNoMemory},
  };
  vmkwam::askHookSeam = held::hook;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.request + (" on " + row.shelfPath));
    held::holding = true;
    held::asked = 0;
    RecordingCaller c;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int r = vmkwam::NBI_qixdbsap_shelfSearch(c, row.shelfPath, 1, row.dirs, 1, row.request);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, row.code);
    EXPECT_EQ(held::asked, 0);
    EXPECT_TRUE(c.names().empty());
  }
  // A request that parses asks them.
  held::holding = false;
  RecordingCaller c;
  testing::internal::CaptureStdout();
  EXPECT_EQ(vmkwam::NBI_qixdbsap_shelfSearch(c, shelf.shelfPath, 1, dir, 1, "shelfgroup7"), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_GT(held::asked, 0);
  EXPECT_EQ(c.names().size(), 2u);
}

// The books listed for `request` by a search of `shelf` through the
// entry (a catalog's when `content` is given), sorted, with the index's
// verification result.
struct Searched {
  int result = -99, verifyIndex = 99;
  std::vector<std::string> names;
};
Searched searchShelf(const std::string& shelf, const std::string& dirs, const char* request,
                     const vmkwam::CatalogContent* content = nullptr) {
  RecordingCaller c;
  Searched s;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  s.result = content ? vmkwam::NBI_qixdbsap_shelfSearch(c, shelf, *content, 1, dirs, 1, request)
                     : vmkwam::NBI_qixdbsap_shelfSearch(c, shelf, 1, dirs, 1, request);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  s.verifyIndex = c.verifyIndex;
  s.names = c.names();
  std::sort(s.names.begin(), s.names.end());
  return s;
}

// Header offsets that place a structure of the index in the header's
// fixed fields or past its page fail verification, and every book is
// searched alone: MANUAL.pdf, whose word only its entry holds, is not
// listed. A structure's head moved just past the fixed fields, or to the
// page's end, is read there and the index answers. An offset of 0 stands
// for a related-code list that is not there, and fails the search of a
// search form, not the verification.
TEST(ShelfIndexChanges, HeaderOffsetsOutsideTheirPlace) {
  enum Outcome { kRefused, kAnswers, kSearchedAlone };
  struct Row {
    uint32_t field, offset;
    bool moved;  // the structure's head copied to `offset`
    Outcome outcome;
  };
  std::vector<Row> rows;
  for (uint32_t field : {0x22u, 0x26u, 0x2Eu, 0x36u, 0x40u, 0x58u, 0x60u, 0x70u}) {
    const uint32_t head = field == 0x22 ? 2 : 4;  // a one-byte table's first code, a node's or a list's head
    const bool searchForm = field == 0x40 || field == 0x60 || field == 0x70;
    rows.push_back({field, 0, false, field == 0x58 ? kAnswers : searchForm ? kSearchedAlone : kRefused});
    for (uint32_t offset : {0x2Eu, 0x7Fu, 4096 - head + 1, 4096u, 0xFFFFu}) rows.push_back({field, offset, false, kRefused});
  }
  for (uint32_t field : {0x60u, 0x70u})
    for (uint32_t offset : {0x80u, 4092u}) rows.push_back({field, offset, true, kAnswers});
  // One shelf, its index written again for each row.
  const std::string dir = freshDir("offsets");
  const vmkwam::CatalogContent content = writeCatalogShelf(dir);
  const std::string index = dir + "/SHELF.BKI";
  const std::vector<uint8_t> written = readFile(index);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << "field 0x" << row.field << (row.moved ? " moved to 0x" : " = 0x")
                                    << row.offset);
    std::vector<uint8_t> bytes = written;
    uint8_t* h = bytes.data() + 4096;
    if (row.moved) std::copy_n(h + (h[row.field] << 8 | h[row.field + 1]), 4, h + row.offset);
    h[row.field] = uint8_t(row.offset >> 8);
    h[row.field + 1] = uint8_t(row.offset);
    writeFile(index, bytes);
    const Searched s = searchShelf(dir + "/SHELF.QDX", dir, "pdfword | cherries", &content);
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.verifyIndex, row.outcome == kRefused ? -1 : 0);
    const std::vector<std::string> answered{"GAMMA", "MANUAL"}, alone{"GAMMA"};
    EXPECT_EQ(s.names, row.outcome == kAnswers ? answered : alone);
  }
}

// A search of the bookshelf at `path` through the engine's objects, as the
// shelf-search entry runs it: its index kept open from verification to
// search. `afterReading` may change what verification gave.
struct ObjectSearch {
  int result = -1, notSearched = -1;
  std::vector<std::string> names;  // listed, sorted
};
ObjectSearch searchThroughObjects(const std::string& path, const std::string& dir, const std::u16string& request,
                                  const std::function<void(vmkwam::VrkShelf&)>& afterReading = nullptr) {
  ObjectSearch out;
  vmkwam::VrkShelf shelf;
  shelf.tablePattern = tableSpec();
  shelf.keepIndexOpen = true;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int read = vmkwam::readBookshelf(shelf, path, dir, vmkwam::kByName);
  EXPECT_EQ(read, 0);
  if (read == 0 && afterReading) afterReading(shelf);
  EXPECT_EQ(vmkwam::setBindingSymbols(shelf.keptSession), 0);
  vmkwam::ShelfSearchParameters p;
  p.session = shelf.keptSession;
  p.request = request;
  out.result = vmkwam::runShelfSearch(shelf, dir, p, out.notSearched, nullptr, vmkwam::kByName, vmkwam::kBookshelf);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  for (int i = 0; i < shelf.hitBooks; ++i) out.names.push_back(*vmkwam::recordInOrder(shelf, vmkwam::kByRank, size_t(i))->name);
  out.names = sorted(out.names);
  return out;
}

// Entries that verification read, each naming its book by `names[t - 1]`
// (folded as verification folds them).
std::shared_ptr<const vmkwam::IndexEntries> entriesNaming(const std::vector<std::string>& names) {
  auto e = std::make_shared<vmkwam::IndexEntries>();
  for (const std::string& name : names) {
    vmkwam::IndexEntries::Entry entry{};
    entry.key = uint32_t(e->text.size());
    vmkwam::appendFolded(e->text, std::string_view(name));
    e->text.append(1, '\0').append("doc");
    entry.keyLength = uint32_t(e->text.size() - entry.key);
    e->entries.push_back(entry);
  }
  return e;
}

// A list form read through a damaged page or topic table gives a topic
// another book's entry, and the record it names that topic: the index
// answers only once the entries its answer rests on name the books the
// search form holds under their topics. With no two entries naming one
// book, those of the topics holding a word of the request are checked;
// with two naming one book, every chosen book's. Here verification's
// entries and the records' topics are set as such a read gives them; the
// books listed are each book's own answer.
TEST(ShelfIndexChanges, EntriesThatNameAnotherBookUnderATopic) {
  // Topics 1 to 3 of the index: MY-BOOK holds "kofrin", MY "tenvik",
  // OTHER "zorblat".
  const std::vector<TestBook> books = {{"MY-BOOK", "DOC-1", "One", "01/02/05 10:00:00", {"kofrin here."}},
                                       {"MY", "DOC-2", "Two", "01/02/05 10:00:00", {"tenvik here."}},
                                       {"OTHER", "DOC-3", "Three", "01/02/05 10:00:00", {"zorblat here."}}};
  const struct {
    const char* what;
    std::vector<std::string> entries;  // the name each topic's entry gives
    std::vector<int> topics;           // each book's record's topic, 0: not in the index
    const char* request;
    std::vector<std::string> found;
  } rows[] = {
      {"as written", {"MY-BOOK", "MY", "OTHER"}, {1, 2, 3}, "tenvik", {"MY"}},
      {"two entries swapped", {"MY", "MY-BOOK", "OTHER"}, {2, 1, 3}, "tenvik", {"MY"}},
      {"a name that begins another's, swapped", {"MY", "MY-BOOK", "OTHER"}, {2, 1, 3}, "kofrin", {"MY-BOOK"}},
      {"one entry read under two topics", {"OTHER", "MY", "OTHER"}, {0, 2, 1}, "zorblat", {"OTHER"}},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.what) + ": " + row.request);
    const std::string dir = freshDir("named" + std::to_string(++n));
    const std::string shelfPath = writeShelf(dir, "SHELF", books, 3);
    const ObjectSearch found =
        searchThroughObjects(shelfPath, dir, std::u16string(row.request, row.request + std::strlen(row.request)),
                             [&](vmkwam::VrkShelf& shelf) {
                               // Verification's entries stay behind them: the records'
                               // index stamps are theirs.
                               ASSERT_EQ(shelf.indexEntries.size(), 1u);
                               shelf.indexEntries.insert(shelf.indexEntries.begin(), entriesNaming(row.entries));
                               for (vmkwam::VrkShelfBook& b : shelf.records) {
                                 const auto at = std::find_if(books.begin(), books.end(),
                                                              [&](const TestBook& t) { return t.name == *b.name; });
                                 ASSERT_NE(at, books.end());
                                 const int topic = row.topics[size_t(at - books.begin())];
                                 b.indexTopic = uint16_t(topic);
                                 if (topic) b.flags |= vmkwam::VrkShelfBook::kInIndex;
                                 else b.flags &= ~uint32_t(vmkwam::VrkShelfBook::kInIndex);
                               }
                             });
    EXPECT_EQ(found.result, 0);
    EXPECT_EQ(found.names, row.found);
  }
}

constexpr int64_t kSecond = 1'000'000'000;

// An index modified ahead of the clock (its writer's clock ahead on a
// shared folder, touch -d) is taken as written at its change time, or now
// when that lies ahead too: a book rebuilt with its old build date since
// is searched alone, and one whose time was set back before is still
// answered from its entry.
TEST(ShelfIndexChanges, IndexModifiedAheadOfTheClock) {
  const struct {
    const char* what;
    int bookTime;     // the rebuilt book's modification time, seconds after the index's change; 0: as written
    int clockBefore;  // the clock this many seconds before the index's change; 0: as it is
    const char* request;
    std::vector<std::string> found;
  } rows[] = {
      {"a rebuilt book's old word", 0, 0, "bananas", {}},
      {"a rebuilt book's new word", 0, 0, "plums", {"BETA"}},
      {"a rebuilt book dated before the index's change", -1, 0, "bananas", {"BETA"}},
      {"the change ahead too: a book rebuilt since the clock's present", -300, 600, "bananas", {}},
      {"the change ahead too: a book rebuilt since the clock's present", -300, 600, "plums", {"BETA"}},
      {"the change ahead too: a book dated before the clock's present", -700, 600, "bananas", {"BETA"}},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.what) + ": " + row.request);
    const std::string dir = freshDir("ahead" + std::to_string(++n));
    const std::string shelf = writeShelf(dir, "SHELF", threeBooks(), 3), index = dir + "/SHELF.BKI";
    const timespec anHourAhead[2] = {{std::time(nullptr) + 3600, 0}, {std::time(nullptr) + 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, index.c_str(), anHourAhead, 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(index.c_str(), &st), 0);
    waitForChangeToSettle(index);
    const std::string beta = dir + "/BETA.BOO";
    bw::writeBookFile(describe({"BETA", "DOC-B", "beta notes", threeBooks()[1].date, {"Plums grow in cold places."}}),
                      beta);
    if (row.bookTime) {
      const timespec dated[2] = {{st.st_ctim.tv_sec + row.bookTime, 0}, {st.st_ctim.tv_sec + row.bookTime, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, beta.c_str(), dated, 0), 0);
    }
    std::optional<TestClock> clock;
    if (row.clockBefore) clock.emplace((int64_t(st.st_ctim.tv_sec) - row.clockBefore) * kSecond);
    EXPECT_EQ(searchShelf(shelf, dir, row.request).names, row.found);
  }
}

// The 2-second trust in a kept status and its one-minute rule, by the
// check's clocks: a book last modified a minute or less before a search
// asked for it is asked again by the next search, and a book rewritten
// since (another build date) is searched alone; one modified longer ago is
// taken as it was for 2 seconds after, answered from its entry, and asked
// again after them.
TEST(ShelfIndexChanges, TrustInAKeptStatus) {
  const struct {
    int modifiedBefore;  // seconds before the first search
    double after;        // seconds after it that the second search runs
    std::vector<std::string> found;
  } rows[] = {{1, 1, {}},         {59, 1, {}},          {59, 1.9, {}}, {60, 1, {}},
              {61, 1, {"BETA"}}, {61, 1.9, {"BETA"}}, {61, 2.1, {}}};
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "modified " << row.modifiedBefore << " s before, searched again " << row.after
                                    << " s after");
    const std::string dir = freshDir("trust" + std::to_string(++n));
    const std::string shelf = writeShelf(dir, "SHELF", threeBooks(), 3);
    // The clock a few seconds on, so that the files' changes have settled.
    const int64_t now = (int64_t(std::time(nullptr)) + 5) * kSecond;
    TestClock clock(now);
    // The index a second after the books, as written after them.
    const time_t modified = time_t(now / kSecond - row.modifiedBefore);
    for (const char* file : {"ALPHA.BOO", "BETA.BOO", "GAMMA.BOO", "SHELF.BKI"}) {
      const time_t at = modified + (std::string_view(file) == "SHELF.BKI");
      const timespec times[2] = {{at, 0}, {at, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/" + file).c_str(), times, 0), 0);
    }
    ASSERT_EQ(searchShelf(shelf, dir, "bananas").names, std::vector<std::string>{"BETA"});
    bw::writeBookFile(describe({"BETA", "DOC-B", "beta notes", "01/01/99 00:00:00", {"Plums grow in cold places."}}),
                      dir + "/BETA.BOO");
    TestClock::ahead = int64_t(row.after * double(kSecond));
    EXPECT_EQ(searchShelf(shelf, dir, "bananas").names, row.found);
  }
}

// A book that cannot be read when the search reaches it (cut short while
// it is rewritten): an indexed book whose entry answered for it at the
// check keeps its index result; one whose entry the check could not judge
// (its time kept) or found stale, and an unindexed book, are counted as
// not searched by the shelf search. None is left out uncounted.
TEST(ShelfIndexChanges, BookUnreadableWhenSearched) {
  enum When { kNever, kBeforeTheSearch, kAfterTheCheck };
  const struct {
    const char* what;
    const char* book;
    When cut;
    bool timesKept;
    std::vector<std::string> found;
    int notSearched;
  } rows[] = {
      {"nothing cut", "", kNever, false, {"ALPHA", "BETA", "GAMMA"}, 0},
      {"an indexed book cut after its entry's check", "BETA", kAfterTheCheck, false, {"ALPHA", "BETA", "GAMMA"}, 0},
      {"an indexed book cut, its times kept", "BETA", kBeforeTheSearch, true, {"ALPHA", "GAMMA"}, 1},
      {"an indexed book cut", "BETA", kBeforeTheSearch, false, {"ALPHA", "GAMMA"}, 1},
      {"an unindexed book cut", "GAMMA", kBeforeTheSearch, false, {"ALPHA", "BETA"}, 1},
  };
  vmkwam::indexSearchSeam = onIndexSearch;
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string dir = freshDir("unreadable" + std::to_string(++n));
    // ALPHA and BETA indexed, GAMMA not.
    const std::string shelfPath = writeShelf(dir, "SHELF", threeBooks(), 2);
    waitForChangeToSettle(dir + "/SHELF.BKI");
    const std::string book = dir + "/" + row.book + ".BOO";
    auto cut = [&] {
      struct stat st {};
      ASSERT_EQ(::stat(book.c_str(), &st), 0);
      fs::resize_file(book, 4096 + 40);
      if (row.timesKept) ASSERT_TRUE(restoreTimes(book, st));
    };
    if (row.cut == kBeforeTheSearch) cut();
    if (row.cut == kAfterTheCheck) betweenVerificationAndSearch = cut;
    const ObjectSearch found = searchThroughObjects(shelfPath, dir, u"apples | cherries");
    EXPECT_EQ(found.result, 0);
    EXPECT_FALSE(betweenVerificationAndSearch) << "the index was not searched";
    betweenVerificationAndSearch = nullptr;
    EXPECT_EQ(found.names, row.found);
    EXPECT_EQ(found.notSearched, row.notSearched);
  }
  vmkwam::indexSearchSeam = nullptr;
}

}  // namespace
