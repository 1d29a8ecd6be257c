// The directory of an open book (its header page and values, line classes,
// profile, topic and page tables, the decoded dictionary leaves, and where
// the open left the reading position), kept for later opens of the same
// file. The application opens a book for every single operation; without
// this each open reads and decodes all of it again.
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "book/book.h"
#include "book/book_directory.h"
#include "session/engine_mutex.h"
#include "session/kept_bounds.h"
#include "session/process_state.h"

namespace vmkwam {

namespace {

struct Entry {
  std::shared_ptr<Book::Directory> directory;
  uint64_t used = 0;
};

// Books take copies from it and add to it only under the engine's mutex.
// Never destroyed: books still open in the handle tables at exit close
// after every function-local static made later than those tables.
std::map<Book::DirectoryKey, Entry>& keptDirectories() {
  static auto* d = new std::map<Book::DirectoryKey, Entry>;
  return *d;
}
std::map<Book::DirectoryKey, Entry>& directories() {
  ownProcessState();
  return keptDirectories();
}
uint64_t useClock = 0;

// Drops what `sizeOf` measures (`drop` lets it go) of the directories used
// longest ago until the kept ones fit `budget`; books open on them keep
// theirs until they close.
template <class SizeOf, class Drop>
void dropBeyondBudget(std::map<Book::DirectoryKey, Entry>& all, const Book::Directory* keep, size_t budget,
                      SizeOf sizeOf, Drop drop) {
  size_t total = 0;
  for (const auto& [key, e] : all) total += sizeOf(*e.directory);
  while (total > budget) {
    Entry* oldest = nullptr;
    for (auto& [key, e] : all)
      if (e.directory.get() != keep && sizeOf(*e.directory) > 0 && (!oldest || e.used < oldest->used)) oldest = &e;
    if (!oldest) break;
    total -= sizeOf(*oldest->directory);
    drop(*oldest->directory);
  }
}

// The decoded leaves and the decoded lists, each within its budget.
void dropBeyondBudgets(std::map<Book::DirectoryKey, Entry>& all, const Book::Directory* keep) {
  dropBeyondBudget(
      all, keep, kKeptWordUnits, [](const Book::Directory& d) { return d.words ? d.words->units : 0; },
      [](Book::Directory& d) { d.words.reset(); });
  dropBeyondBudget(
      all, keep, keptListBudget(), [](const Book::Directory& d) { return d.searchKept ? d.searchKept->bytes() : 0; },
      [](Book::Directory& d) { d.searchKept.reset(); });
}

// What the searches of every book file keep, alive: of books open and of
// kept directories. Never destroyed, like the directories: books may close
// during exit.
struct LiveLists {
  std::mutex mutex;
  std::set<const SearchKept*> all;
};
LiveLists& liveLists() {
  static auto* l = new LiveLists;
  return *l;
}

size_t liveListBytes() {
  LiveLists& l = liveLists();
  std::lock_guard<std::mutex> lock(l.mutex);
  size_t total = 0;
  for (const SearchKept* c : l.all) total += c->bytes();
  return total;
}

}  // namespace

void startDirectoriesInChild() {
  // The child's copies: letting them go unmaps only the child's mappings.
  // Books open in the child keep theirs until they close.
  keptDirectories().clear();
}

size_t& keptListBudget() {
  static size_t budget = kKeptListBudget;
  return budget;
}

size_t keptListBytes() {
  std::lock_guard<EngineMutex> lock(engineMutex());
  return liveListBytes();
}

SearchKept::SearchKept() {
  LiveLists& l = liveLists();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.all.insert(this);
}

SearchKept::~SearchKept() {
  LiveLists& l = liveLists();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.all.erase(this);
}

bool SearchKept::roomFor(size_t more) const {
  std::lock_guard<EngineMutex> lock(engineMutex());
  const size_t budget = keptListBudget();
  size_t total = liveListBytes();
  if (more > budget) return false;
  // Only lists that no open book holds free memory when let go.
  while (total + more > budget) {
    Entry* oldest = nullptr;
    for (auto& [key, e] : directories()) {
      const auto& kept = e.directory->searchKept;
      if (kept && kept.get() != this && kept.use_count() == 1 && kept->bytes() > 0 &&
          (!oldest || e.used < oldest->used))
        oldest = &e;
    }
    if (!oldest) return false;
    oldest->directory->searchKept.reset();
    total = liveListBytes();
  }
  return true;
}

bool Book::DirectoryKey::operator<(const DirectoryKey& o) const {
  auto tie = [](const DirectoryKey& k) {
    return std::tie(k.path, k.tableFile, k.file, k.embedOffset, k.codePage);
  };
  return tie(*this) < tie(o);
}

std::optional<Book::DirectoryKey> Book::directoryKey(const struct stat& st) const {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (!fileSettled(st, now)) return std::nullopt;
  DirectoryKey k;
  k.path = file_.name;
  k.tableFile = s_.tableFile() ? s_.tableFile()->name : std::string();
  k.file = FileIdentity::of(st);
  k.embedOffset = file_.embedOffset;
  k.codePage = s_.codePage;
  return k;
}

template <class F>
void Book::eachLazyTable(Directory& d, F f) {
  // Tables without a flag of their own are loaded once they are not empty.
  auto unflagged = [&](auto& mine, auto& dir) {
    bool mineLoaded = bool(mine), dirLoaded = bool(dir);
    f(mine, mineLoaded, dir, dirLoaded);
  };
  f(topicTable_, topicLoaded_, d.topicTable, d.topicLoaded);
  f(pageTable_, pageLoaded_, d.pageTable, d.pageLoaded);
  auto units = std::tie(units_, unitTable_, unitIndex_);
  auto dirUnits = std::tie(d.units, d.unitTable, d.unitIndex);
  f(units, unitsLoaded_, dirUnits, d.unitsLoaded);
  f(recordTopics_, recordTopicsMade_, d.recordTopics, d.recordTopicsMade);
  unflagged(topicsAscend_, d.topicsAscend);
  unflagged(lineStarts_, d.lineStarts);
  unflagged(recordOffsets_, d.recordOffsets);
}

bool Book::takeDirectory() {
  std::lock_guard<EngineMutex> lock(engineMutex());
  auto it = directories().find(*directoryKey_);
  if (it == directories().end()) return false;
  it->second.used = ++useClock;
  directory_ = it->second.directory;
  const Directory& d = *directory_;
  file_.firstPage = d.firstPage;
  file_.size = d.fileSize;
  static_cast<OpenedBook&>(*this) = d.opened;
  file_.setPageCount(h_.pages);
  // Leaves dropped to keep memory in bounds start again with this open's.
  if (!directory_->words) directory_->words = words_;
  words_ = directory_->words;
  if (!directory_->searchKept) directory_->searchKept = searchKept_;
  searchKept_ = directory_->searchKept;
  if (!directory_->checks) directory_->checks = checks_;
  checks_ = directory_->checks;
  for (size_t i = 0; i < profile_.size(); ++i) profilePtrs_[i] = profile_[i] ? profile_[i]->c_str() : nullptr;
  // A later open looks its tables up far more often than the first: they
  // are flattened once for the opens to come.
  Directory& kept = *directory_;
  if (d.topicLoaded && kept.topicTable && !kept.topicFlat)
    kept.topicTable = std::make_shared<const NumberTable>(kept.topicTable->flattened()), kept.topicFlat = true;
  if (d.pageLoaded && kept.pageTable && !kept.pageFlat)
    kept.pageTable = std::make_shared<const NumberTable>(kept.pageTable->flattened()), kept.pageFlat = true;
  if (d.unitsLoaded && kept.unitTable && !kept.unitsFlat)
    kept.unitTable = std::make_shared<const UnitTable>(kept.unitTable->flattened()), kept.unitsFlat = true;
  eachLazyTable(kept, [](auto& mine, bool& mineLoaded, auto& dir, bool& dirLoaded) {
    if (dirLoaded) mine = dir, mineLoaded = true;
  });
  keptKinds_ = d.lineKinds;
  recordSteps_ = recordStepsTaken_ = d.recordSteps;
  file_.mapping = d.mapping;
  return true;
}

void Book::keepDirectory() {
  auto d = std::make_shared<Directory>();
  d->firstPage = file_.firstPage;
  d->fileSize = file_.size;
  d->opened = static_cast<const OpenedBook&>(*this);
  d->words = words_;
  d->searchKept = searchKept_;
  d->checks = checks_;
  // Later opens of the same unchanged file read their pages from one
  // mapping; a book that does not fill its file's extent is read as before.
  const uint64_t extent = file_.embedOffset + file_.size;
  if (file_.mapping) d->mapping = file_.mapping;  // mapped when the open began
  else if (directoryKey_ && extent <= directoryKey_->file.size) d->mapping = FileMapping::map(file_.fd, extent);
  file_.mapping = d->mapping;
  directory_ = std::move(d);
}

void Book::compareIdentity() {
  identityComparedAt_ = identityClockNanoseconds();
  if (!opened_ || file_.fd < 0) return;
  struct stat st {};
  if (::fstat(file_.fd, &st) == 0) {
    const FileIdentity now = FileIdentity::of(st);
    if (now == *opened_ || (vouched_ && now == *vouched_)) return;
    // Its mode, a link, its access time or its name changed: the same
    // bytes, unless a write was reported since the open.
    if (onlyChangeTimeMoved(now, *opened_) && !writtenSince(writeMark_, now)) {
      vouched_ = now;
      return;
    }
  }
  fileChanged_ = true;
  raise(kShortRead);
}

void Book::publishDirectory() noexcept {
  if (!directory_ || !directoryKey_) return;
  try {
    std::lock_guard<EngineMutex> lock(engineMutex());
    if (directory_->mapping && directory_->mapping->broken()) {
      // The file was cut short under it: nothing read since is kept.
      auto it = directories().find(*directoryKey_);
      if (it != directories().end() && it->second.directory == directory_) directories().erase(it);
      return;
    }
    // The tables this book loaded go with the directory.
    eachLazyTable(*directory_, [](auto& mine, bool& mineLoaded, auto& dir, bool& dirLoaded) {
      if (mineLoaded && !dirLoaded) dir = mine, dirLoaded = true;
    });
    if (unitsLoaded_) keepUnitBuckets(directory_->unitIndex);  // the buckets made since
    // The words' kinds learnt go with the directory, so that the next open
    // does not look their words up again.
    if (kindsLearnt_ && lineKinds_.size() == KindTable::kSize) {
      // The book is closing: its table moves, uncopied.
      directory_->lineKinds = std::make_shared<const KindTable>(std::move(lineKinds_));
      keptKinds_ = directory_->lineKinds;
      kindsLearnt_ = 0;
    }
    // The steps walked to records add up over the opens of the book.
    directory_->recordSteps += recordSteps_ - recordStepsTaken_;
    recordStepsTaken_ = recordSteps_;
    auto& all = directories();
    if (all.size() >= kMaxDirectories && !all.count(*directoryKey_)) {
      auto oldest = std::min_element(all.begin(), all.end(),
                                     [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
      all.erase(oldest);
    }
    all[*directoryKey_] = Entry{directory_, ++useClock};
    dropBeyondBudgets(all, directory_.get());
  } catch (...) {
    // Keeping it is an optimisation: a book that cannot be kept is read again.
  }
}

}  // namespace vmkwam
