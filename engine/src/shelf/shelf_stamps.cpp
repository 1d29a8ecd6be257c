// Whether a shelf index's entries still answer for their books. An entry
// answers while its BKDATETIME= is its book's build date and the book's
// file was last modified before the index file, so every indexed book's file
// is asked on a search. What a search learns is kept for the process by
// path: the file's identity and build stamp (read again only when the
// identity changed) and, for a file not modified for a while, a short time
// in which its status is taken as it was without asking again, as network
// file systems keep attributes. The files a search must ask are asked side
// by side on threads started as soon as the index is open, so that the
// asking overlaps the index's verification, and the search joins them once
// it waits for the answers. A first search asks every book: what it holds
// per book is small and off the heap, and what it keeps is kept once its
// threads ended, in one array, as each page of memory a process touches
// first costs more than a book's question.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>
#include <bit>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <tuple>
#include <string_view>

#include "api/frame.h"
#include "fs/fileidentity.h"
#include "fs/filesystemkind.h"
#include "fs/regularfile.h"
#include "session/infile_tables.h"
#include "session/kept_bounds.h"
#include "session/process_state.h"
#include "shelf/probe_table.h"
#include "shelf/shelf.h"
#include "vmkwam/bookformat.h"

namespace vmkwam {

namespace {
namespace hdr = boo::header;
using llfs::FileIdentity;

// A book whose file was last modified longer than kSteadyNs before its
// status was asked is taken as it was for kTrustNs after: a file being
// rebuilt now is asked at every search, a shelf's settled books once in a
// while.
constexpr int64_t kTrustNs = 2'000'000'000;
constexpr int64_t kSteadyNs = 60'000'000'000;
// Files on a file system whose calls go to another machine or a server
// process (llfs::remoteFileSystem: each call a round trip, a large part of a
// millisecond over a network) are asked on threads, kFilesPerAsker each at
// least and kMaxAskers at most, whose waits overlap. Whether a folder is
// such is told by its file system's type, never by how long asking took:
// on a loaded machine a local file's open may wait for a core or for a
// lock that another thread holds, for longer than a round trip. Local
// files are processor work (open, fstat, a read and a close: 6 to 7 us a
// file on one thread, 2 to 3 us with 8), asked on a thread for each
// kFilesPerLocalAsker files, one per core the process may use but the one
// the search keeps busy; the threads of all the searches of the process
// share these bounds (askingThreadBound). A thread that runs beside the
// search's own work makes each page that work first writes cost more (in
// a process just forked, each such page makes the kernel stop the
// processors of the other running threads), so the threads all run at
// once and end soon.
// In the benchmark's forked child (a first search of 1,000 and of 5,000
// books against the engine before it asked them; medians over runs of 15
// searches, 4 to 8 runs each, interleaved) that took 1.19 and 1.02 of its
// time; one per core (8), 1.21 and 1.07 in the same runs, within the
// noise; the threads started once the search waits instead, 1.34 and 1.23
// (1.45 and 1.25 started beforehand and held until then); 16 threads of
// 32 files from the start, 1.43 and 1.12; 2 or 4, 1.5 and 1.4. Handing the
// files to the kernel in batches through an io_uring (the opens of 64
// files in one system call, their reads and closes in one more) took 1.5
// and 1.6 with threads of 256 files once the search waited, 3.3 to 4.6 and
// 1.2 to 1.8 with 4 threads from the start: setting rings up and their
// kernel workers cost more than the calls they save. Asking nothing took
// 0.7 to 0.9.
constexpr size_t kFilesPerAsker = 32;
constexpr size_t kMaxAskers = 16;
constexpr size_t kFilesPerLocalAsker = 64;

int64_t nanoseconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The asking threads of every search of the process, under one bound: a
// thread starts only while fewer than its bound run (askingThreadBound:
// kMaxAskers for a slow folder, fewer locally), so that searches side by
// side, and a search's early and late asking, share them. A fork child
// counts none of its parent's (startKeptStampsInChild).
struct AskerSlots {
  std::mutex mutex;
  size_t live = 0, peak = 0, started = 0;
  bool take(size_t bound) {
    std::lock_guard<std::mutex> lock(mutex);
    if (live >= bound) return false;
    peak = std::max(peak, ++live);
    ++started;
    return true;
  }
  void give() {
    std::lock_guard<std::mutex> lock(mutex);
    --live;
  }
};

AskerSlots*& currentAskerSlots() {
  static auto* slots = new AskerSlots;
  return slots;
}
AskerSlots& askerSlots() {
  ownProcessState();
  return *currentAskerSlots();
}

// One asking thread, holding its place in the process's bound from before
// it starts until it has ended: the place is given back once the thread
// was joined, never by the thread itself, so that a thread on its way out
// still counts.
class Asker {
 public:
  Asker() = default;
  Asker(Asker&&) noexcept = default;
  Asker& operator=(Asker&&) = delete;
  ~Asker() { join(); }

  // Starts `work` on a thread of its own while the process runs fewer
  // asking threads than `bound`; false when it did not start.
  template <class Work>
  bool start(size_t bound, Work work) {
    AskerSlots& slots = askerSlots();
    if (!slots.take(bound)) return false;
    try {
      thread_ = std::thread([work]() noexcept {
        if (askerThreadSeam) askerThreadSeam();
        work();
      });
    } catch (const std::system_error&) {
      slots.give();  // no thread to spare
      return false;
    }
    return true;
  }
  void join() {
    if (!thread_.joinable()) return;
    thread_.join();
    askerSlots().give();
  }

 private:
  std::thread thread_;
};

// The type of the file system holding `path` (statfs's f_type), or its
// folder's when no file is there; 0 when neither can be told.
uint32_t fileSystemTypeAt(const std::string& path) {
  if (bookFileSystemSeam) return bookFileSystemSeam(path);
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) == 0) return uint32_t(fs.f_type);
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return ::statfs(folder.c_str(), &fs) == 0 ? uint32_t(fs.f_type) : 0;
}

// A tie is not older: files are stamped from a clock that moves in ticks
// (a kernel tick, a whole second on some file systems), and a book
// rewritten in the tick the index was written in keeps the index's time.
bool notOlder(const FileIdentity& a, const FileIdentity& b) {
  return std::tie(a.mtimeSec, a.mtimeNsec) >= std::tie(b.mtimeSec, b.mtimeNsec);
}

// The clocks that a kept status's trust and the index's time go by.
int64_t clockNow(clockid_t clock) { return stampClockSeam ? stampClockSeam(clock) : nanoseconds(clock); }

// The index file as the entries' check takes it, the real clock at `now`.
// One modified ahead of the clock (its writer's clock ahead on a shared
// folder, a time set with touch -d) is taken as written at its change
// time, which the writer cannot set, or now when that lies ahead too: its
// entries answer only for books not modified since.
FileIdentity takenAsOf(FileIdentity index, int64_t now) {
  const int64_t sec = now / 1'000'000'000, nsec = now % 1'000'000'000;
  if (std::tie(index.mtimeSec, index.mtimeNsec) <= std::tie(sec, nsec)) return index;
  const bool changedBefore = std::tie(index.ctimeSec, index.ctimeNsec) <= std::tie(sec, nsec);
  index.mtimeSec = changedBefore ? index.ctimeSec : sec;
  index.mtimeNsec = changedBefore ? index.ctimeNsec : nsec;
  return index;
}

// A build stamp as a book's header gives it, "MM/DD/YY HH:MM:SS" in the
// units of the header's table.
struct Stamp {
  std::array<char16_t, 17> units{};
  std::string utf8() const { return utf16ToUtf8({units.data(), units.size()}); }
  bool operator==(std::string_view utf8Stamp) const {
    // A stamp is nearly always ASCII: compared unit by byte, without a copy.
    if (std::any_of(units.begin(), units.end(), [](char16_t u) { return u >= 0x80; })) return utf8() == utf8Stamp;
    return utf8Stamp.size() == units.size() &&
           std::equal(units.begin(), units.end(), utf8Stamp.begin(), [](char16_t u, char c) { return u == char16_t(c); });
  }
};

struct KeptStamp {
  FileIdentity file;
  int codePage = 0;  // of the session whose table read it
  // Whether `stamp` holds the build stamp: not when the file was not older
  // than the index it was asked for, and not read.
  bool stamped = false;
  Stamp stamp;
  int64_t trustedUntil = 0;  // monotonic clock
  uint64_t check = 0;        // the last check that used it
};

// By path, under its own mutex (a search's early asking keeps what it
// asked while the engine's is held by the verification); the least
// recently used go first. A first search keeps thousands at once: they are
// slots of one array, found through a table of slot numbers by the path's
// hash, their paths end to end in one buffer, so that keeping a book
// allocates nothing of its own and touches little new memory. The table
// grows with what is kept (twice as many entries at least), up to twice
// the bound: a shelf of 1,000 books writes 8 KB of it, not 64.
class KeptStamps {
 public:
  std::mutex mutex;
  uint64_t checks = 0;

  static constexpr uint32_t kNone = UINT32_MAX;
  // The slot of `path`, kNone if none.
  uint32_t find(std::string_view path) const { return slotOf(path, hashOf(path)); }
  KeptStamp& at(uint32_t s) { return slots_[s].value; }
  // Marks slot `s` used by this check.
  void touch(uint32_t s) {
    unlink(s);
    pushNewest(s);
    slots_[s].value.check = checks;
  }
  // Room for `stamps` more, their paths of `bytes` in all.
  void reserve(size_t stamps, size_t bytes) {
    setUp();
    fit(live_ + stamps);
    text_.reserve(text_.size() + bytes);
  }
  // Keeps `value` for `path`. When the bound is reached the least recently
  // used goes, unless this check used it too: a shelf larger than the bound
  // then keeps what it has instead of each search evicting what the next
  // one needs first.
  void keep(std::string_view path, const KeptStamp& value) {
    const uint64_t h = hashOf(path);
    if (const uint32_t s = slotOf(path, h); s != kNone) {
      slots_[s].value = value;
      touch(s);
      return;
    }
    if (live_ >= kMaxKeptStamps) {
      if (slots_[oldest_].value.check == checks) return;
      drop(oldest_);
    }
    setUp();
    fit(live_ + 1);
    uint32_t s;
    if (!free_.empty()) {
      s = free_.back();
      free_.pop_back();
    } else {
      s = uint32_t(slots_.size());
      slots_.emplace_back();
    }
    Slot& slot = slots_[s];
    slot.value = value;
    slot.value.check = checks;
    slot.hash = h;
    slot.at = text_.size();
    slot.size = uint32_t(path.size());
    text_.append(path);
    table_.place(h, s);
    pushNewest(s);
    ++live_;
  }

 private:
  // At least twice the entries kept, a power of two: probes stay short.
  static constexpr size_t kMaxTable = std::bit_ceil(2 * kMaxKeptStamps);
  static constexpr size_t kMinTable = 1024;
  struct Slot {
    KeptStamp value;
    uint64_t hash = 0;
    size_t at = 0;  // of its path in text_
    uint32_t size = 0;
    uint32_t newer = kNone, older = kNone;  // in order of use
  };
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;   // slots dropped
  ProbeTable table_;             // slots by their paths' hashes
  std::string text_;             // the slots' paths
  size_t deadText_ = 0;          // bytes of dropped slots' paths
  size_t live_ = 0;
  uint32_t newest_ = kNone, oldest_ = kNone;

  void setUp() {
    if (table_.size()) return;
    slots_.reserve(kMaxKeptStamps);  // not copied as they grow
    table_.reset(kMinTable);
  }
  // A table of at least twice `stamps` entries (up to kMaxTable), the live
  // slots placed in it again when it grew.
  void fit(size_t stamps) {
    const size_t size = std::min(kMaxTable, std::bit_ceil(2 * std::min(stamps, kMaxKeptStamps)));
    if (size <= table_.size()) return;
    table_.reset(size);
    for (uint32_t s = newest_; s != kNone; s = slots_[s].older) table_.place(slots_[s].hash, s);
  }
  static uint64_t hashOf(std::string_view path) { return std::hash<std::string_view>{}(path); }
  std::string_view pathOf(const Slot& s) const { return std::string_view(text_).substr(s.at, s.size); }
  uint32_t slotOf(std::string_view path, uint64_t h) const {
    return table_.find(h, [&](uint32_t s) { return slots_[s].hash == h && pathOf(slots_[s]) == path; });
  }
  void unlink(uint32_t s) {
    Slot& x = slots_[s];
    (x.newer == kNone ? newest_ : slots_[x.newer].older) = x.older;
    (x.older == kNone ? oldest_ : slots_[x.older].newer) = x.newer;
    x.newer = x.older = kNone;
  }
  void pushNewest(uint32_t s) {
    slots_[s].older = newest_;
    slots_[s].newer = kNone;
    (newest_ == kNone ? oldest_ : slots_[newest_].newer) = s;
    newest_ = s;
  }
  // Removes slot `s` from the table, the order of use and the count.
  void drop(uint32_t s) {
    table_.erase(slots_[s].hash, s, [&](uint32_t v) { return slots_[v].hash; });
    unlink(s);
    free_.push_back(s);
    --live_;
    deadText_ += slots_[s].size;
    if (deadText_ > text_.size() / 2) compact();
  }
  // Writes the live slots' paths end to end again.
  void compact() {
    std::string text;
    text.reserve(text_.size() - deadText_);
    for (uint32_t s = newest_; s != kNone; s = slots_[s].older) {
      Slot& x = slots_[s];
      const size_t at = text.size();
      text.append(pathOf(x));
      x.at = at;
    }
    text_.swap(text);
    deadText_ = 0;
  }
};

KeptStamps*& currentStamps() {
  static auto* kept = new KeptStamps;
  return kept;
}
KeptStamps& keptStamps() {
  ownProcessState();
  return *currentStamps();
}

bool readAll(int fd, uint8_t* out, size_t n, uint64_t off) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out + got, n - got, off_t(off + got));
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

// The in-file table of a book's header as the book's open chooses it; null
// when the level or code page is not one a book can have.
const uint16_t* headerTable(const uint8_t* h, int sessionCodePage) {
  const int field = h[hdr::kCodePage] << 8 | h[hdr::kCodePage + 1];
  int cp = 0;
  switch (h[hdr::kLevel]) {
    case 0xF0: cp = 351; break;
    case 0xF1: cp = field ? field : 351; break;
    case 0xF2: cp = field; break;
    case 0xF3: cp = 1; break;
    default: return nullptr;
  }
  if (cp == 1 || cp == 500) return (isWideLeadSession(sessionCodePage) ? kTableA2 : kTableA).data();
  if (cp == 351) return kTableB.data();
  return nullptr;
}

// The header fields a stamp needs, from the header's start.
constexpr size_t kFields = hdr::kTime + 8;

// The stamp of a book file of `size` bytes whose header, at `at`, begins
// with `h` (kFields bytes) into `out`; false when the header is not a
// book's.
bool stampOfFields(const uint8_t* h, uint64_t at, uint64_t size, int sessionCodePage, Stamp& out) {
  const uint64_t pages = h[hdr::kPages] << 8 | h[hdr::kPages + 1];
  if (pages == 0 || at + pages * boo::kPageSize != size) return false;
  if (h[hdr::kDateSlash1] != hdr::kSlash || h[hdr::kDateSlash2] != hdr::kSlash) return false;
  if (!std::equal(hdr::kMark.begin(), hdr::kMark.end(), h + hdr::kLevelMark)) return false;
  const uint16_t* table = headerTable(h, sessionCodePage);
  if (!table) return false;
  char16_t* unit = out.units.data();
  for (size_t off : {hdr::kDate, hdr::kTime}) {
    if (off != hdr::kDate) *unit++ = u' ';
    for (size_t i = 0; i < 8; ++i) *unit++ = h[off + i] ? char16_t(table[h[off + i]]) : u' ';
  }
  if (out.units[0] == u' ') out.units[0] = u'0';
  return true;
}

// Reads the stamp of an open book file whose status is `st` into `out`;
// false when its header is not a book's.
bool readStamp(int fd, const struct stat& st, int sessionCodePage, Stamp& out) {
  // The header page is nearly always book page 1 of a file with no picture
  // directory (N = 1): one read then takes both N and the header fields.
  uint8_t bytes[boo::kPageSize + kFields], fields[kFields];
  const size_t first = size_t(std::min<uint64_t>(sizeof bytes, uint64_t(st.st_size)));
  if (first < 2 || !readAll(fd, bytes, first, 0)) return false;
  const uint64_t at = uint64_t(bytes[0] << 8 | bytes[1]) * boo::kPageSize;
  const uint8_t* h = fields;
  if (at + kFields <= first) h = bytes + at;
  else if (!readAll(fd, fields, kFields, at)) return false;
  return stampOfFields(h, at, uint64_t(st.st_size), sessionCodePage, out);
}

// A book file opened for reading, with its status; -1 otherwise.
int openBook(const std::string& path, struct stat& st) {
  return llfs::openRegularByOpen(path.c_str(), O_RDONLY | O_NONBLOCK, &st);
}

// One book file asked for a check: given what was kept of it, gets its
// status and, unless it is not older than the index or kept unchanged, its
// stamp.
struct Question {
  const std::string* path = nullptr;
  bool answered = false;  // from what was kept, within its trusted time: not asked
  // What was kept with a stamp, in `file` and `stamp`, stands if the file's
  // status is still `file`.
  bool kept = false;
  // Answers: whether `file` holds the file's status and `stamp` its stamp.
  bool known = false, stamped = false;
  FileIdentity file;
  Stamp stamp;
};

void ask(Question& q, const FileIdentity& index, int codePage) noexcept {
  if (askHookSeam) askHookSeam(*q.path);
  struct stat st {};
  if (q.kept) {
    q.kept = false;
    const bool regular = llfs::statusOf(q.path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (regular && FileIdentity::of(st) == q.file) return;  // as kept
    q.known = q.stamped = false;
    if (!regular) return;
  }
  const int fd = openBook(*q.path, st);
  if (fd < 0) return;
  q.file = FileIdentity::of(st);
  q.known = true;
  q.stamped = !notOlder(q.file, index) && readStamp(fd, st, codePage, q.stamp);
  ::close(fd);
}

// The questions that are to be asked, shared out between the threads that
// ask them: each takes the next one no thread took.
struct Asking {
  FileIdentity index;
  int codePage = 0;
  std::vector<Question*> questions;
  std::atomic<size_t> next{0};
  std::atomic<size_t> unanswered{0};

  void start(std::vector<Question>& all, const FileIdentity& indexFile, int sessionCodePage) {
    index = indexFile;
    codePage = sessionCodePage;
    for (Question& q : all)
      if (!q.answered) questions.push_back(&q);
    unanswered = questions.size();
  }
  // Asks question `i`; false when there is none.
  bool answer(size_t i) noexcept {
    if (i >= questions.size()) return false;
    ask(*questions[i], index, codePage);
    if (unanswered.fetch_sub(1) == 1) unanswered.notify_all();
    return true;
  }
  // The questions no thread took yet.
  size_t left() const noexcept { return questions.size() - std::min(questions.size(), next.load()); }
  // Asks questions until none is left to take.
  void work() noexcept {
    while (answer(next.fetch_add(1))) {
    }
  }
  // Returns once every question was answered, by whichever thread.
  void wait() const noexcept {
    for (size_t left; (left = unanswered.load()) != 0;) unanswered.wait(left);
  }
};

// Whether asking the files of `a` is slow: whether the first one lies on
// a file system whose calls make round trips (asking it costs this search
// one round trip more).
bool makesRoundTrips(const Asking& a) {
  return !a.questions.empty() && llfs::remoteFileSystem(fileSystemTypeAt(*a.questions.front()->path));
}

// Asks what is left of the questions of `a` with the threads that asking
// wants: for a `slow` folder one for each kFilesPerAsker files, at most
// kMaxAskers; locally one for each kFilesPerLocalAsker, one per core but
// one at most; each only while the process's bound leaves room, looked at
// again as the asking goes on. This thread is one of them; other threads
// may work on `a` too.
void askAll(Asking& a, bool slow) {
  const size_t bound = askingThreadBound(slow);
  std::vector<Asker> askers;
  auto more = [&] {
    const size_t wanted = std::min(bound, a.left() / (slow ? kFilesPerAsker : kFilesPerLocalAsker));
    try {
      while (askers.size() + 1 < wanted) {
        askers.emplace_back();
        if (!askers.back().start(bound, [&a]() noexcept { a.work(); })) {
          askers.pop_back();
          return;
        }
      }
    } catch (const std::bad_alloc&) {
      // No room for one more: the threads that started, and this one, ask
      // the rest.
    }
  };
  more();
  for (size_t asked = 1; a.answer(a.next.fetch_add(1)); ++asked)
    if (asked % kFilesPerAsker == 0) more();
  for (Asker& t : askers) t.join();
}
}  // namespace

void startKeptStampsInChild() {
  // The parent's are left as they were, their mutex too (a search's early
  // asking takes it outside the engine's, so that another thread may have
  // held it at the fork): never freed.
  leaveToParent(currentStamps());
  currentStamps() = new KeptStamps;
  // The parent's asking threads are not the child's: none of them ends
  // here.
  leaveToParent(currentAskerSlots());
  currentAskerSlots() = new AskerSlots;
}

// Files asked ahead of their entries' check, on threads of their own.
struct EarlyStamps {
  FileIdentity index;
  FileIdentity taken;  // the index as the check takes it (takenAsOf)
  int codePage = 0;
  int64_t asked = 0, now = 0;  // monotonic and real clocks at the start
  std::vector<Question> questions;  // one per path
  Asking asking;
  Asker asker;
  bool slow = false;  // whether asking makes round trips
  bool kept = false;  // its answers
  ~EarlyStamps() { asker.join(); }
};
void EarlyStampsDeleter::operator()(EarlyStamps* e) const { delete e; }

std::optional<std::string> bookBuildStamp(const std::string& path, int sessionCodePage) {
  struct stat st {};
  const int fd = openBook(path, st);
  if (fd < 0) return std::nullopt;
  Stamp stamp;
  const bool read = readStamp(fd, st, sessionCodePage, stamp);
  ::close(fd);
  if (!read) return std::nullopt;
  return stamp.utf8();
}

namespace {
// Questions for the files at `paths`, those whose kept status is still
// trusted answered from it.
std::vector<Question> prepare(const std::vector<const std::string*>& paths, const FileIdentity& index,
                              int codePage, int64_t asked) {
  KeptStamps& k = keptStamps();
  std::lock_guard<std::mutex> lock(k.mutex);
  ++k.checks;
  std::vector<Question> questions(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    Question& q = questions[i];
    q.path = paths[i];
    const uint32_t slot = k.find(*q.path);
    if (slot == KeptStamps::kNone || k.at(slot).codePage != codePage) continue;
    KeptStamp& kept = k.at(slot);
    // A stamp left unread (the book was not older than the index it was
    // asked for) is read once the book is older than this index.
    const bool whole = kept.stamped || notOlder(kept.file, index);
    if (whole && kept.trustedUntil > asked) {
      k.touch(slot);
      q.answered = true;
    } else if (!kept.stamped) {
      continue;
    }
    q.kept = !q.answered;
    q.known = true;
    q.file = kept.file;
    q.stamped = kept.stamped;
    q.stamp = kept.stamp;
  }
  return questions;
}

// Keeps what was asked.
void keepAnswers(const std::vector<Question>& questions, const FileIdentity& index, int codePage, int64_t asked,
                 int64_t now) {
  KeptStamps& k = keptStamps();
  std::lock_guard<std::mutex> lock(k.mutex);
  // Room for them all at once, not grown step by step.
  size_t stamps = 0, bytes = 0;
  for (const Question& q : questions)
    if (!q.answered && q.known) ++stamps, bytes += q.path->size();
  k.reserve(stamps, bytes);
  const timespec realNow{time_t(now / 1'000'000'000), long(now % 1'000'000'000)};
  for (const Question& q : questions) {
    if (q.answered || !q.known) continue;
    // Only a file whose times would show a later rewrite is known by them.
    if (!llfs::fileSettled(q.file, realNow)) continue;
    const bool newer = notOlder(q.file, index);
    if (!q.stamped && !newer) continue;  // no book: asked again
    const bool steady = q.file.mtimeSec < realNow.tv_sec - kSteadyNs / 1'000'000'000;
    k.keep(*q.path, {q.file, codePage, q.stamped, q.stamp, steady ? asked + kTrustNs : 0, 0});
  }
}
}  // namespace

EarlyStampsPtr askEarly(std::vector<const std::string*> paths, const FileIdentity& index, int sessionCodePage) {
  EarlyStampsPtr e(new EarlyStamps);
  e->index = index;
  e->codePage = sessionCodePage;
  e->asked = clockNow(CLOCK_MONOTONIC);
  e->now = clockNow(CLOCK_REALTIME);
  e->taken = takenAsOf(index, e->now);
  e->questions = prepare(paths, e->taken, sessionCodePage, e->asked);
  e->asking.start(e->questions, e->taken, sessionCodePage);
  if (e->asking.questions.empty()) return e;
  // The files are asked on threads while the index is verified, which the
  // search joins once it waits for them. It keeps the answers once no
  // other thread runs.
  e->slow = makesRoundTrips(e->asking);
  // Fewer than a thread's share locally: the search asks them.
  if (!e->slow && e->asking.left() < kFilesPerLocalAsker) return e;
  // With no room for a thread in the process's bound, the check asks them.
  e->asker.start(askingThreadBound(e->slow), [raw = e.get()]() noexcept { askAll(raw->asking, raw->slow); });
  return e;
}

size_t askingThreadBound(bool slow) {
  if (slow) return kMaxAskers;
  // Local asking is processor work: a thread for each core the process may
  // run on but the one the search's own work keeps.
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int got = cpuAffinitySeam ? cpuAffinitySeam(&cpus) : sched_getaffinity(0, sizeof cpus, &cpus);
  const int cores = got == 0 ? CPU_COUNT(&cpus) : int(std::thread::hardware_concurrency());
  return cores > 1 ? size_t(cores - 1) : 1;
}

AskingThreads askingThreads(bool resetPeak) {
  AskerSlots& slots = askerSlots();
  std::lock_guard<std::mutex> lock(slots.mutex);
  AskingThreads now{slots.live, slots.peak, slots.started};
  if (resetPeak) slots.peak = slots.live, slots.started = 0;
  return now;
}

void checkIndexEntries(std::vector<IndexEntryCheck>& entries, const FileIdentity& index, int sessionCodePage,
                       EarlyStamps* early) {
  auto answer = [&](IndexEntryCheck& e, const Question& q, const FileIdentity& taken) {
    e.current = q.known && q.stamped && q.stamp == *e.entryStamp && !notOlder(q.file, taken);
  };
  // What was asked ahead for the same index file answers for the entries
  // it names (by their question, the same path); this thread asks what is
  // left of it.
  const bool useEarly = early && early->index == index && early->codePage == sessionCodePage;
  if (useEarly) {
    // Local files are asked by a thread per core already: this one joins
    // them. A slow folder's round trips overlap more the more threads wait.
    if (early->slow) askAll(early->asking, true);
    else early->asking.work();
    early->asking.wait();
  }
  if (early) {
    early->asker.join();
    // What was asked of every file is kept, for the index it was asked for.
    if (!early->kept && early->asking.unanswered.load() == 0) try {
      early->kept = true;
      keepAnswers(early->questions, early->taken, early->codePage, early->asked, early->now);
    } catch (const std::bad_alloc&) {
      // Not kept: asked again by the next search.
    }
  }
  std::vector<size_t> rest;  // entries whose files are asked now
  std::vector<const std::string*> restPaths;
  for (size_t i = 0; i < entries.size(); ++i) {
    IndexEntryCheck& e = entries[i];
    e.current = false;
    if (useEarly && e.early >= 0 && size_t(e.early) < early->questions.size() &&
        *early->questions[size_t(e.early)].path == *e.path) {
      answer(e, early->questions[size_t(e.early)], early->taken);
    } else {
      rest.push_back(i);
      restPaths.push_back(e.path);
    }
  }
  if (rest.empty()) return;
  const int64_t at = clockNow(CLOCK_MONOTONIC);
  const int64_t now = clockNow(CLOCK_REALTIME);
  const FileIdentity taken = takenAsOf(index, now);
  std::vector<Question> questions = prepare(restPaths, taken, sessionCodePage, at);
  Asking asking;
  asking.start(questions, taken, sessionCodePage);
  askAll(asking, makesRoundTrips(asking));
  for (size_t n = 0; n < rest.size(); ++n) answer(entries[rest[n]], questions[n], taken);
  keepAnswers(questions, taken, sessionCodePage, at, now);
}

}  // namespace vmkwam
