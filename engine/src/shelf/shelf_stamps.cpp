// Whether a shelf index's entries still answer for their books. An entry
// answers while its BKDATETIME= is its book's build date and the book's
// file was not modified after the index file, so every indexed book's file
// is asked on a search. What a search learns is kept for the process by
// path: the file's identity and build stamp (read again only when the
// identity changed) and, for a file not modified for a while, a short time
// in which its status is taken as it was without asking again, as network
// file systems keep attributes. The files a search must ask are asked side
// by side once asking proves slow (a network folder), so that their round
// trips overlap.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "api/frame.h"
#include "fs/fileidentity.h"
#include "fs/regularfile.h"
#include "session/infile_tables.h"
#include "session/kept_bounds.h"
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
// The first kFirstAsked files are asked in a row, and tell how long one
// takes. When each waited more than kSlowAskNs beside the time it kept the
// processor (a local file waits for nothing, a network round trip a large
// part of a millisecond), the rest are asked on threads, kFilesPerAsker
// each at least and kMaxAskers at most, whose waits overlap. Locally the
// rest are shared out only when they would take long in a row (a first
// search reading every book's header): a thread for each kAskerShareNs of
// asking, on at most half the cores, as the asking is processor work and
// the search goes on beside it; a shorter share would cost more in the
// thread's start than it saves.
constexpr size_t kFirstAsked = 16;
constexpr int64_t kSlowAskNs = 50'000;
constexpr size_t kFilesPerAsker = 32;
constexpr size_t kMaxAskers = 16;
constexpr int64_t kAskerShareNs = 4'000'000;

int64_t nanoseconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool modifiedAfter(const FileIdentity& a, const FileIdentity& b) {
  return std::tie(a.mtimeSec, a.mtimeNsec) > std::tie(b.mtimeSec, b.mtimeNsec);
}

struct KeptStamp {
  FileIdentity file;
  int codePage = 0;  // of the session whose table read it
  // The build stamp; none when the file was newer than the index it was
  // asked for, and not read.
  std::optional<std::string> stamp;
  int64_t trustedUntil = 0;  // monotonic clock
  uint64_t check = 0;        // the last check that used it
  std::list<const std::string*>::iterator age;
};

// By path, under its own mutex (a search's early asking keeps what it
// asked while the engine's is held by the verification); the least
// recently used go first.
struct KeptStamps {
  std::mutex mutex;
  std::unordered_map<std::string, KeptStamp> byPath;
  std::list<const std::string*> used;  // most recently used first
  uint64_t checks = 0;

  void touch(KeptStamp& k) {
    used.splice(used.begin(), used, k.age);
    k.check = checks;
  }
  // Keeps `value` for `path`. When the bound is reached the least recently
  // used goes, unless this check used it too: a shelf larger than the bound
  // then keeps what it has instead of each search evicting what the next
  // one needs first.
  void keep(const std::string& path, KeptStamp value) {
    if (auto it = byPath.find(path); it != byPath.end()) {
      value.age = it->second.age;
      it->second = std::move(value);
      touch(it->second);
      return;
    }
    if (byPath.size() >= kMaxKeptStamps) {
      const auto oldest = byPath.find(*used.back());
      if (oldest->second.check == checks) return;
      used.pop_back();
      byPath.erase(oldest);
    }
    auto [it, added] = byPath.emplace(path, std::move(value));
    used.push_front(&it->first);
    it->second.age = used.begin();
    it->second.check = checks;
  }
};

KeptStamps& keptStamps() {
  static auto* kept = new KeptStamps;
  return *kept;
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

// The stamp of an open book file whose status is `st`.
std::optional<std::string> readStamp(int fd, const struct stat& st, int sessionCodePage) {
  // The header page is nearly always book page 1 of a file with no picture
  // directory (N = 1): one read then takes both N and the header fields.
  constexpr size_t kFields = hdr::kTime + 8;
  uint8_t bytes[boo::kPageSize + kFields], fields[kFields];
  const size_t first = size_t(std::min<uint64_t>(sizeof bytes, uint64_t(st.st_size)));
  if (first < 2 || !readAll(fd, bytes, first, 0)) return std::nullopt;
  const uint64_t at = uint64_t(bytes[0] << 8 | bytes[1]) * boo::kPageSize;
  const uint8_t* h = fields;
  if (at + kFields <= first) h = bytes + at;
  else if (!readAll(fd, fields, kFields, at)) return std::nullopt;
  const uint64_t pages = h[hdr::kPages] << 8 | h[hdr::kPages + 1];
  if (pages == 0 || at + pages * boo::kPageSize != uint64_t(st.st_size)) return std::nullopt;
  if (h[hdr::kDateSlash1] != hdr::kSlash || h[hdr::kDateSlash2] != hdr::kSlash) return std::nullopt;
  if (!std::equal(hdr::kMark.begin(), hdr::kMark.end(), h + hdr::kLevelMark)) return std::nullopt;
  const uint16_t* table = headerTable(h, sessionCodePage);
  if (!table) return std::nullopt;
  std::u16string stamp;
  for (size_t off : {hdr::kDate, hdr::kTime}) {
    if (off != hdr::kDate) stamp.push_back(u' ');
    for (size_t i = 0; i < 8; ++i) stamp.push_back(h[off + i] ? char16_t(table[h[off + i]]) : u' ');
  }
  if (stamp[0] == u' ') stamp[0] = u'0';
  return utf16ToUtf8(stamp);
}

// A book file opened for reading, with its status; -1 otherwise.
int openBook(const std::string& path, struct stat& st) {
  return llfs::openRegularByOpen(path.c_str(), O_RDONLY | O_NONBLOCK, &st);
}

// One book file asked for a check: given what was kept of it, gets its
// status and, unless it is newer than the index or kept unchanged, its stamp.
struct Question {
  const std::string* path = nullptr;
  bool answered = false;  // from what was kept, within its trusted time: not asked
  std::optional<FileIdentity> kept;  // with a stamp read
  std::optional<std::string> keptStamp;
  // Answers.
  std::optional<FileIdentity> file;
  std::optional<std::string> stamp;
};
}  // namespace

// Files asked ahead of their entries' check, on a thread of their own.
struct EarlyStamps {
  FileIdentity index;
  int codePage = 0;
  int64_t asked = 0, now = 0;  // monotonic and real clocks at the start
  std::vector<std::string> paths;
  std::vector<Question> questions;  // one per path
  std::thread asker;
  ~EarlyStamps() {
    if (asker.joinable()) asker.join();
  }
};
void EarlyStampsDeleter::operator()(EarlyStamps* e) const { delete e; }

namespace {

void ask(Question& q, const FileIdentity& index, int codePage) noexcept {
  try {
    struct stat st {};
    if (q.kept) {
      if (::stat(q.path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
      if (FileIdentity::of(st) == *q.kept) {
        q.file = *q.kept;
        q.stamp = q.keptStamp;
        return;
      }
    }
    const int fd = openBook(*q.path, st);
    if (fd < 0) return;
    q.file = FileIdentity::of(st);
    if (!modifiedAfter(*q.file, index)) q.stamp = readStamp(fd, st, codePage);
    ::close(fd);
  } catch (...) {
    q.file.reset();  // not known: the book is searched alone
  }
}

// Asks every question not answered already; side by side when asking
// proves slow or long.
void askAll(std::vector<Question>& all, const FileIdentity& index, int codePage) {
  std::vector<Question*> questions;
  for (Question& q : all)
    if (!q.answered) questions.push_back(&q);
  const size_t first = std::min(kFirstAsked, questions.size());
  const int64_t start = nanoseconds(CLOCK_MONOTONIC), worked = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
  for (size_t i = 0; i < first; ++i) ask(*questions[i], index, codePage);
  const int64_t took = nanoseconds(CLOCK_MONOTONIC) - start;
  const int64_t waited = took - (nanoseconds(CLOCK_THREAD_CPUTIME_ID) - worked);
  const bool slow = askSideBySide || (first > 0 && waited > kSlowAskNs * int64_t(first));
  const size_t rest = questions.size() - first;
  size_t wanted = std::min(kMaxAskers, rest / kFilesPerAsker);
  if (!slow) {
    const int64_t inARow = first ? took / int64_t(first) * int64_t(rest) : 0;
    const size_t halfTheCores = std::max(1u, std::thread::hardware_concurrency() / 2);
    wanted = std::min({wanted, size_t(inARow / kAskerShareNs), halfTheCores});
  }
  std::atomic<size_t> next{first};
  auto work = [&]() noexcept {
    for (size_t i; (i = next.fetch_add(1)) < questions.size();) ask(*questions[i], index, codePage);
  };
  std::vector<std::thread> askers;
  try {
    while (askers.size() + 1 < wanted) askers.emplace_back(work);
  } catch (const std::system_error&) {
    // The threads that started, and this one, ask the rest.
  }
  work();
  for (std::thread& t : askers) t.join();
}
}  // namespace

std::optional<std::string> bookBuildStamp(const std::string& path, int sessionCodePage) {
  struct stat st {};
  const int fd = openBook(path, st);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> stamp = readStamp(fd, st, sessionCodePage);
  ::close(fd);
  return stamp;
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
    auto it = k.byPath.find(*q.path);
    if (it == k.byPath.end() || it->second.codePage != codePage) continue;
    KeptStamp& kept = it->second;
    // A stamp left unread (the book was newer than the index it was asked
    // for) is read once the book is no newer than this index.
    const bool whole = kept.stamp || modifiedAfter(kept.file, index);
    if (whole && kept.trustedUntil > asked) {
      k.touch(kept);
      q.answered = true;
      q.file = kept.file;
      q.stamp = kept.stamp;
      continue;
    }
    if (kept.stamp) q.kept = kept.file, q.keptStamp = kept.stamp;
  }
  return questions;
}

// Keeps what was asked.
void keepAnswers(const std::vector<Question>& questions, const FileIdentity& index, int codePage, int64_t asked,
                 int64_t now) {
  KeptStamps& k = keptStamps();
  std::lock_guard<std::mutex> lock(k.mutex);
  const timespec realNow{time_t(now / 1'000'000'000), long(now % 1'000'000'000)};
  for (const Question& q : questions) {
    if (q.answered || !q.file) continue;
    // Only a file whose times would show a later rewrite is known by them.
    if (!llfs::fileSettled(*q.file, realNow)) continue;
    const bool newer = modifiedAfter(*q.file, index);
    if (!q.stamp && !newer) continue;  // no book: asked again
    const bool steady = q.file->mtimeSec < realNow.tv_sec - kSteadyNs / 1'000'000'000;
    k.keep(*q.path, {*q.file, codePage, q.stamp, steady ? asked + kTrustNs : 0, 0, {}});
  }
}
}  // namespace

EarlyStampsPtr askEarly(std::vector<std::string> paths, const FileIdentity& index, int sessionCodePage) {
  EarlyStampsPtr e(new EarlyStamps);
  e->index = index;
  e->codePage = sessionCodePage;
  e->asked = nanoseconds(CLOCK_MONOTONIC);
  e->now = nanoseconds(CLOCK_REALTIME);
  e->paths = std::move(paths);
  std::vector<const std::string*> of;
  for (const std::string& p : e->paths) of.push_back(&p);
  e->questions = prepare(of, index, sessionCodePage, e->asked);
  if (std::all_of(e->questions.begin(), e->questions.end(), [](const Question& q) { return q.answered; })) return e;
  // The asking thread keeps what it asked too: it needs no engine state.
  auto askAndKeep = [raw = e.get()]() noexcept {
    askAll(raw->questions, raw->index, raw->codePage);
    try {
      keepAnswers(raw->questions, raw->index, raw->codePage, raw->asked, raw->now);
    } catch (...) {
      // Not kept: asked again by the next search.
    }
  };
  try {
    e->asker = std::thread(askAndKeep);
  } catch (const std::system_error&) {
    askAndKeep();  // no thread to spare: asked now
  }
  return e;
}

void checkIndexEntries(std::vector<IndexEntryCheck>& entries, const FileIdentity& index, int sessionCodePage,
                       EarlyStamps* early) {
  auto answer = [&](IndexEntryCheck& e, const Question& q) {
    e.current = q.file && q.stamp && *q.stamp == *e.entryStamp && !modifiedAfter(*q.file, index);
  };
  // What was asked ahead for the same index file answers for the entries
  // it names (by their question, the same path).
  const bool useEarly = early && early->index == index && early->codePage == sessionCodePage;
  if (useEarly && early->asker.joinable()) early->asker.join();
  std::vector<size_t> rest;  // entries whose files are asked now
  std::vector<const std::string*> restPaths;
  for (size_t i = 0; i < entries.size(); ++i) {
    IndexEntryCheck& e = entries[i];
    e.current = false;
    if (useEarly && e.early >= 0 && size_t(e.early) < early->questions.size() &&
        *early->questions[size_t(e.early)].path == *e.path) {
      answer(e, early->questions[size_t(e.early)]);
    } else {
      rest.push_back(i);
      restPaths.push_back(e.path);
    }
  }
  if (rest.empty()) return;
  const int64_t at = nanoseconds(CLOCK_MONOTONIC);
  const int64_t now = nanoseconds(CLOCK_REALTIME);
  std::vector<Question> questions = prepare(restPaths, index, sessionCodePage, at);
  askAll(questions, index, sessionCodePage);
  for (size_t n = 0; n < rest.size(); ++n) answer(entries[rest[n]], questions[n]);
  keepAnswers(questions, index, sessionCodePage, at, now);
}

}  // namespace vmkwam
