// Finding a shelf's book files and its index along a directory list, and
// checking which records the index covers.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <ctime>

#include <cstdio>
#include <map>
#include <new>

#include "api/frame.h"
#include "fs/fileidentity.h"
#include "fs/regularfile.h"
#include "session/kept_bounds.h"
#include "shelf/shelf.h"
#include "shelf/open_index.h"
#include "shelf/shelf_search.h"
#include "vmkwam/shelf.h"

namespace vmkwam {

namespace {
bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether `path` opens for reading as a regular file, found by its open
// alone (one round trip).
bool opensAsFile(const std::string& path) {
  const int fd = llfs::openRegularByOpen(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// Past this many lookups in one directory during one call, its names are
// read at once instead of asking for each candidate file; a shelf of more
// records than this reads them at its first lookup there, as it will look
// up most of its books (one directory read instead of a round trip per
// file on a network folder).
constexpr int kLookupsBeforeListing = 16;

void readListing(const std::string& dir, DirectoryListing& l) {
  l.read = true;
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    l.read = false;
    l.lookups = INT_MIN;  // not listable: every candidate is asked for itself
    return;
  }
  while (const dirent* e = ::readdir(d))
    l.names.emplace(e->d_name, e->d_type == DT_REG ? DirectoryListing::kFile : DirectoryListing::kAsk);
  ::closedir(d);
}

// isFile for `name` in `dir`, through the directory's listing once it is read.
bool isFileIn(VrkShelf& shelf, const std::string& dir, const std::string& name, const std::string& path) {
  DirectoryListing& l = shelf.listings[dir];
  const bool many = shelf.records.size() > size_t(kLookupsBeforeListing);
  // A directory that could not be listed (lookups negative) is not tried again.
  if (!l.read && l.lookups >= 0 && (many || ++l.lookups > kLookupsBeforeListing)) readListing(dir, l);
  if (!l.read) return isFile(path);
  auto it = l.names.find(name);
  if (it == l.names.end()) return false;
  return it->second == DirectoryListing::kFile || isFile(path);
}

std::vector<std::string> splitDirs(const std::string& dirs) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t semi = dirs.find(';', start);
    if (semi == std::string::npos) semi = dirs.size();
    if (semi > start) out.push_back(dirs.substr(start, semi - start));
    start = semi + 1;
  }
  return out;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string asciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool startsWithFolded(const std::string& s, std::string_view prefix) {
  return s.size() >= prefix.size() && compareFolded(std::string_view(s).substr(0, prefix.size()), prefix) == 0;
}

// Topic and line reads of the verification; a damaged topic ends it.
bool guardedLocate(Cursor& b, int t) {
  try {
    return b.locateTopic(t) == 0;
  } catch (const EngineError& e) {
    report("Vrk_Loctopic", -e.code);
    std::fputc('\n', stderr);
    return false;
  }
}
bool readIndexLine(Cursor& b, std::u16string& line, int wordLimit) {
  try {
    return b.getLine(line, wordLimit) == 0;
  } catch (const EngineError& e) {
    report("Vrk_Getln", -e.code);
    std::fputc('\n', stderr);
    return false;
  }
}
// The line `b` read last, whose first word was assembled, assembled whole
// into `line`: it is not read again.
bool assembleWhole(Cursor& b, std::vector<Cell>& cells, std::u16string& line) {
  cells = b.lastCells();
  try {
    b.assemble(cells, 0, line);
    return true;
  } catch (const EngineError& e) {
    report("Vrk_Getln", -e.code);
    std::fputc('\n', stderr);
    return false;
  }
}
// An index entry as verification matches it: the folded BKNAME= and SH
// values, and the BKDATETIME= value (blanks trimmed; read for a search).
struct IndexEntry {
  std::string key;
  std::string stamp;
};

// The entries of topics 1, 2, ... until one cannot be located, room made
// for `expected` at once.
// Read with a cursor of its own: the index's handles stand where they stood.
std::vector<IndexEntry> readIndexEntries(Book& index, bool withStamps, size_t expected) {
  Cursor book(index);
  std::vector<IndexEntry> entries;
  entries.reserve(std::min<size_t>(expected, 0x7FFF));
  std::u16string line;
  std::vector<Cell> cells;
  for (int t = 1; t <= 0x7FFF && guardedLocate(book, t); ++t) {
    std::string sh, name, stamp;
    // The book's values are prefix lines before the topic's text. A line's
    // first word tells which it is; only the wanted lines are assembled
    // whole.
    for (;;) {
      if (!readIndexLine(book, line, 1) || line.empty() || line[0] == u' ') break;
      std::string word = utf16ToUtf8(line);
      static constexpr std::string_view kName = "BKNAME=", kStamp = "BKDATETIME=", kDocId = "SH";
      // Only a search compares the entries' dates with the books'.
      const std::string_view key = startsWithFolded(word, kName)                  ? kName
                                   : withStamps && startsWithFolded(word, kStamp) ? kStamp
                                   : startsWithFolded(word, kDocId)               ? kDocId
                                                                                  : std::string_view();
      if (key.empty()) continue;
      if (book.lastCells().size() > 1) {  // more than the first word: the line whole
        if (!assembleWhole(book, cells, line)) break;
        word = utf16ToUtf8(line);
      }
      std::string& into = key == kName ? name : key == kStamp ? stamp : sh;
      into = word.substr(key.size());
    }
    entries.push_back({foldCase(name) + '\0' + foldCase(sh), trimBlanks(stamp)});
  }
  return entries;
}

// What verification read of an index file, kept by the file's identity
// (once its times have settled) and the session's code page, so that the
// verification of every later search of the unchanged file reads no topic.
struct KeptEntries {
  llfs::FileIdentity file;
  int codePage = 0;
  bool withStamps = false;
  std::vector<IndexEntry> entries;
  uint64_t used = 0;
};

// The entries of the index open as `book`: kept ones, or read now into
// `read` (and kept when the file has settled), `expected` of them; under
// the engine's mutex.
const std::vector<IndexEntry>& indexEntries(const std::string& path, ShelfIndex& index, int codePage, bool withStamps,
                                            size_t expected, std::vector<IndexEntry>& read) {
  static auto* kept = new std::map<std::string, KeptEntries>;
  static uint64_t clock = 0;
  Book& book = index.book();
  const std::optional<llfs::FileIdentity>& file = book.fileIdentity();
  auto it = kept->find(path);
  if (it != kept->end() && file && it->second.file == *file && it->second.codePage == codePage &&
      (it->second.withStamps || !withStamps)) {
    it->second.used = ++clock;
    return it->second.entries;
  }
  read = readIndexEntries(book, withStamps, expected);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (!file || !llfs::fileSettled(*file, now)) return read;
  // What a file changing under the reads gave is never kept.
  try {
    index.checkFile();
  } catch (const EngineError&) {
    return read;
  }
  if (it == kept->end() && kept->size() >= kMaxKeptIndexes) {
    auto oldest = kept->begin();
    for (auto k = kept->begin(); k != kept->end(); ++k)
      if (k->second.used < oldest->second.used) oldest = k;
    kept->erase(oldest);
  }
  KeptEntries& k = (*kept)[path];
  k = {*file, codePage, withStamps, std::move(read), ++clock};
  return k.entries;
}
}  // namespace

std::optional<std::string> findBookFile(VrkShelf& shelf, VrkShelfBook& book, const std::string& dirs, int kind) {
  if (!book.directory.empty()) return book.path;
  if (!book.path.empty() && isFile(book.path)) return book.path;
  book.flags |= VrkShelfBook::kFileNotFound;
  if (dirs.empty() || !book.name || !isOneComponent(*book.name)) return std::nullopt;
  // Catalog instances are books or PDF documents: both are looked for.
  static const char* const kBookExts[] = {"BOO", "boo", "BOOK", "book", nullptr};
  static const char* const kCatalogExts[] = {"BOO", "boo", "BOOK", "book", "PDF", "pdf", nullptr};
  const char* const* exts = kind == kCatalog ? kCatalogExts : kBookExts;
  const std::string names[2] = {*book.name, asciiLower(*book.name)};
  for (const std::string& dir : splitDirs(dirs))
    for (const std::string& name : names)
      for (const char* const* e = exts; *e; ++e) {
        std::string candidate = joinPath(dir, name + "." + *e);
        if (!isFileIn(shelf, dir, name + "." + *e, candidate)) continue;
        book.path = book.searchPath = candidate;
        book.extension = *e;
        book.directory = dir;
        book.flags &= ~uint32_t(VrkShelfBook::kFileNotFound);
        return candidate;
      }
  return std::nullopt;
}

std::optional<std::string> findIndexFile(const VrkShelf& shelf, const std::string& dirs) {
  if (!isOneComponent(shelf.indexName)) return std::nullopt;
  std::vector<std::string> list{shelf.directory.empty() ? std::string(".") : shelf.directory};
  for (std::string& d : splitDirs(dirs)) list.push_back(std::move(d));
  for (const std::string& dir : list)
    for (const char* ext : {".BKI", ".BKINDEX"}) {
      std::string candidate = joinPath(dir, shelf.indexName + ext);
      if (opensAsFile(candidate)) return candidate;
    }
  return std::nullopt;
}

namespace {
// A search of a shelf of more records than this asks its books' files
// while its index is verified; for fewer a thread of its own would cost
// more than asking them after.
constexpr size_t kRecordsAskedEarly = 16;
}  // namespace

int verifyIndex(VrkShelf& shelf, const std::string* dirs, int kind) {
  shelf.notInIndex = int(shelf.records.size());
  int session = 0;
  // A session whose index is kept for the search gets the search's pool.
  const short cacheKB = shelf.keepIndexOpen ? 500 : 200;
  if (Vrk_Sopen(cacheKB, short(shelf.codePage), shelf.tablePattern.c_str(), 0, &session) != 0) {
    std::printf("\nsession open failed, possibly can NOT find UNICODE table: %s\n", shelf.tablePattern.c_str());
    return -1;
  }
  int index = 0;
  int result = 0;
  if (Vrk_Bkiopen(session, shelf.indexPath.c_str(), 'N', &index) != 0) {
    std::printf("\nVrk_Bkiopen for %s Failed\n", shelf.indexPath.c_str());
    result = -1;  // an index that cannot be read covers nothing
  } else {
    Vrk_Loctopic(index, 0);
    VrkUnit date[VRK_DATETIME_CELLS];
    if (Vrk_BKIDatetime(index, date) == 0) {
      std::u16string d;
      for (int i = 0; date[i]; ++i) d.push_back(char16_t(date[i]));
      shelf.indexDate = utf16ToUtf8(d);
    }
    std::printf("\nVrk_Bkiopen Worked\n");
    // Records by folded name and document id, in reading order. Made
    // before the early asking starts: memory this thread first writes costs
    // more once other threads run beside it.
    std::multimap<std::string, size_t> byKey;
    for (size_t i = 0; i < shelf.records.size(); ++i) {
      const VrkShelfBook& b = shelf.records[i];
      byKey.emplace(foldCase(b.name.value_or("")) + '\0' + foldCase(b.docId.value_or("")), i);
    }
    if (dirs && shelf.keepIndexOpen && shelf.records.size() > kRecordsAskedEarly) try {
      // The books' statuses and stamps are asked on a thread of their own
      // while the entries are read; the search's check takes them (without
      // them it asks itself). A PDF is never read.
      // A found book's path is its record's (findBookFile keeps it there).
      std::vector<const std::string*> paths;
      paths.reserve(shelf.records.size());
      for (VrkShelfBook& b : shelf.records)
        if (auto path = findBookFile(shelf, b, *dirs, kind); path && !isPdfPath(*path)) {
          b.early = int(paths.size());
          paths.push_back(&b.path);
        }
      std::optional<llfs::FileIdentity> file;
      {
        std::lock_guard<EngineMutex> lock(engineMutex());
        file = books().get(index)->book->fileIdentity();
      }
      if (file) shelf.earlyStamps = askEarly(std::move(paths), *file, shelf.codePage);
    } catch (const std::bad_alloc&) {
      shelf.earlyStamps.reset();
    }
    std::lock_guard<EngineMutex> lock(engineMutex());
    std::vector<IndexEntry> read;
    const std::vector<IndexEntry>& entries =
        indexEntries(shelf.indexPath, *books().get(index)->index, shelf.codePage, shelf.keepIndexOpen,
                     shelf.records.size(), read);
    for (size_t t = 1; t <= entries.size(); ++t) {
      ++shelf.indexTopics;
      auto [lo, hi] = byKey.equal_range(entries[t - 1].key);
      for (auto it = lo; it != hi; ++it) {
        VrkShelfBook& b = shelf.records[it->second];
        if (b.flags & VrkShelfBook::kInIndex) continue;
        b.flags |= VrkShelfBook::kInIndex;
        b.indexTopic = uint16_t(t);
        b.indexStamp = entries[t - 1].stamp;
        ++shelf.recordsInIndex;
        --shelf.notInIndex;
        break;
      }
    }
    if (shelf.recordsInIndex > 0) shelf.flags |= VrkShelf::kSomeIndexed;
    if (shelf.keepIndexOpen && !shelf.keptSession) {
      shelf.keptSession = session;
      shelf.keptIndex = index;
      std::fflush(stdout);
      return result;
    }
    Vrk_Close(index);
  }
  std::fflush(stdout);
  Vrk_Sclose(session);
  return result;
}

VrkShelf::~VrkShelf() {
  if (keptSession) Vrk_Sclose(keptSession);  // closes the index too
}

}  // namespace vmkwam
