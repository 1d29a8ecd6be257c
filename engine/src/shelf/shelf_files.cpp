// Finding a shelf's book files and its index along a directory list, and
// checking which records the index covers.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <ctime>

#include <cstdio>
#include <map>
#include <new>

#include "api/frame.h"
#include "fs/fileidentity.h"
#include "fs/regularfile.h"
#include "session/kept_bounds.h"
#include "shelf/index_entries.h"
#include "shelf/shelf.h"
#include "shelf/open_index.h"
#include "shelf/shelf_search.h"
#include "vmkwam/shelf.h"

namespace vmkwam {

namespace {
bool isFile(const std::string& path) {
  struct stat st {};
  return llfs::statusOf(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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

std::string_view nameAt(const DirectoryListing& l, uint32_t at) {
  return std::string_view(l.names.data() + at);  // up to its NUL
}

void readListing(const std::string& dir, DirectoryListing& l) {
  l.read = true;
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    l.read = false;
    l.lookups = INT_MIN;  // not listable: every candidate is asked for itself
    return;
  }
  size_t count = 0;
  while (const dirent* e = ::readdir(d)) {
    l.names.append(e->d_name).push_back('\0');
    l.names.push_back(char(e->d_type == DT_REG ? DirectoryListing::kFile : DirectoryListing::kAsk));
    ++count;
  }
  ::closedir(d);
  // At most half full: a look-up hashes the name once.
  l.table.reset(std::bit_ceil(std::max<size_t>(2, 2 * count)));
  for (size_t at = 0; at < l.names.size();) {
    const std::string_view name = nameAt(l, uint32_t(at));
    l.table.place(std::hash<std::string_view>()(name), uint32_t(at));
    at += name.size() + 2;
  }
}

// The kind of `name` in a listing read, nullptr when it is not there.
const char* kindIn(const DirectoryListing& l, std::string_view name) {
  const uint32_t at =
      l.table.find(std::hash<std::string_view>()(name), [&](uint32_t at) { return nameAt(l, at) == name; });
  return at == ProbeTable::kNone ? nullptr : l.names.data() + at + name.size() + 1;
}

uint64_t foldedHash(std::string_view name, std::string& buffer) {
  buffer.clear();
  appendFolded(buffer, name);
  return std::hash<std::string_view>()(buffer);
}

// A listed name equal to `name` once case is folded, as shelf names are
// compared: its offset, kNone when there is none.
uint32_t foldedIn(DirectoryListing& l, std::string_view name) {
  std::string buffer;
  if (!l.folded.size()) {
    l.folded.reset(l.table.size());
    for (size_t at = 0; at < l.names.size();) {
      const std::string_view listed = nameAt(l, uint32_t(at));
      l.folded.place(foldedHash(listed, buffer), uint32_t(at));
      at += listed.size() + 2;
    }
  }
  return l.folded.find(foldedHash(name, buffer),
                       [&](uint32_t at) { return compareFolded(nameAt(l, at), name) == 0; });
}

// Whether the folder at `dir` (listed in `l`) finds a name whatever its
// case: the status of a listed name, a file's rather than another's, with
// the case of its ASCII letters swapped (a name the listing lacks).
bool foldsCase(const DirectoryListing& l, const std::string& dir) {
  std::string probe;
  for (uint8_t wanted : {DirectoryListing::kFile, DirectoryListing::kAsk})
    for (size_t at = 0; at < l.names.size();) {
      const std::string_view listed = nameAt(l, uint32_t(at));
      at += listed.size() + 2;
      if (uint8_t(l.names[at - 1]) != wanted || listed == "." || listed == "..") continue;
      probe.assign(listed);
      bool letter = false;
      for (char& c : probe)
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') c ^= 0x20, letter = true;
      if (!letter || kindIn(l, probe)) continue;
      struct stat st {};
      return llfs::statusOf((dir.back() == '/' ? dir + probe : dir + "/" + probe).c_str(), &st) == 0;
    }
  return false;
}

// isFile for `name` in `dir` (its listing `l`), through the listing once
// it is read; `path` makes the file's path when it must be asked for.
template <class MakePath>
bool isFileIn(const VrkShelf& shelf, DirectoryListing& l, const std::string& dir, std::string_view name,
              MakePath path) {
  const bool many = shelf.records.size() > size_t(kLookupsBeforeListing);
  // A directory that could not be listed (lookups negative) is not tried again.
  if (!l.read && l.lookups >= 0 && (many || ++l.lookups > kLookupsBeforeListing)) readListing(dir, l);
  if (!l.read) return isFile(path());
  if (const char* kind = kindIn(l, name)) return *kind == DirectoryListing::kFile || isFile(path());
  // A folder that finds names whatever their case (vfat, a case-folding
  // ext4 folder, an SMB share) may hold it in another case: it is asked
  // for the name when it lists the name so, or when the name holds a byte
  // past ASCII, whose case only the folder's own rules fold. Whether it
  // folds is asked once, at the first name its listing lacks; one that
  // does not is asked nothing more.
  if (l.folds < 0) l.folds = foldsCase(l, dir) ? 1 : 0;
  if (l.folds == 0) return false;
  const bool pastAscii = std::any_of(name.begin(), name.end(), [](char c) { return (c & 0x80) != 0; });
  if (!pastAscii && foldedIn(l, name) == ProbeTable::kNone) return false;
  return isFile(path());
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

// Whether UTF-16 `line` starts with ASCII `prefix`, case ignored as
// compareFolded ignores it: only an ASCII unit folds to an ASCII letter.
bool startsWithFolded(std::u16string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char16_t u = line[i];
    const char16_t lower = u >= u'A' && u <= u'Z' ? char16_t(u - u'A' + u'a') : u;
    const char p = prefix[i] >= 'A' && prefix[i] <= 'Z' ? char(prefix[i] - 'A' + 'a') : prefix[i];
    if (lower != char16_t(static_cast<unsigned char>(p))) return false;
  }
  return true;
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
// The next line's cells, its first `wordLimit` words (0: all) assembled
// into `line`.
bool readIndexLine(Cursor& b, std::vector<Cell>& cells, std::u16string& line, int wordLimit) {
  try {
    if (b.readLine(cells) != 0) return false;
    b.assemble(cells, wordLimit, line);
    return true;
  } catch (const EngineError& e) {
    report("Vrk_Getln", -e.code);
    std::fputc('\n', stderr);
    return false;
  }
}
// The line whose first word `line` holds (its `cells`) assembled whole.
bool assembleWhole(Cursor& b, std::vector<Cell>& cells, std::u16string& line) {
  try {
    b.assemble(cells, 0, line);
    return true;
  } catch (const EngineError& e) {
    report("Vrk_Getln", -e.code);
    std::fputc('\n', stderr);
    return false;
  }
}
}  // namespace

namespace {
// The entries of topics 1, 2, ... until one cannot be located, room made
// for `expected` at once.
// Read with a cursor of its own: the index's handles stand where they stood.
std::shared_ptr<IndexEntries> readIndexEntries(Book& index, bool withStamps, size_t expected) {
  Cursor book(index);
  auto out = std::make_shared<IndexEntries>();
  const size_t room = std::min<size_t>(expected, 0x7FFF);
  out->entries.reserve(room);
  // A generated entry's name, document id and stamp take about this much.
  out->text.reserve(room * (withStamps ? 40 : 24));
  std::u16string line, name, sh, stamp;
  std::vector<Cell> cells;
  for (int t = 1; t <= 0x7FFF && guardedLocate(book, t); ++t) {
    name.clear(), sh.clear(), stamp.clear();
    // The book's values are prefix lines before the topic's text. A line's
    // first word tells which it is; only the wanted lines are assembled
    // whole.
    for (;;) {
      if (!readIndexLine(book, cells, line, 1) || line.empty() || line[0] == u' ') break;
      static constexpr std::string_view kName = "BKNAME=", kStamp = "BKDATETIME=", kDocId = "SH";
      // Only a search compares the entries' dates with the books'.
      const std::string_view key = startsWithFolded(line, kName)                  ? kName
                                   : withStamps && startsWithFolded(line, kStamp) ? kStamp
                                   : startsWithFolded(line, kDocId)               ? kDocId
                                                                                  : std::string_view();
      if (key.empty()) continue;
      // More than the first word: the line whole, whose first units are
      // the same ASCII prefix.
      if (cells.size() > 1 && !assembleWhole(book, cells, line)) break;
      std::u16string& into = key == kName ? name : key == kStamp ? stamp : sh;
      into.assign(line, key.size());
    }
    std::string& text = out->text;
    IndexEntries::Entry e{};
    e.key = uint32_t(text.size());
    appendFolded(text, std::u16string_view(name));
    text.push_back('\0');
    appendFolded(text, std::u16string_view(sh));
    e.keyLength = uint32_t(text.size() - e.key);
    std::u16string_view trimmed = stamp;
    while (!trimmed.empty() && trimmed.front() == u' ') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == u' ') trimmed.remove_suffix(1);
    e.stamp = uint32_t(text.size());
    appendUtf8(text, trimmed);
    e.stampLength = uint32_t(text.size() - e.stamp);
    out->entries.push_back(e);
  }
  return out;
}

// What verification read of an index file, kept by the file's identity
// (once its times have settled) and the session's code page, so that the
// verification of every later search of the unchanged file reads no topic.
struct KeptEntries {
  llfs::FileIdentity file;
  int codePage = 0;
  bool withStamps = false;
  std::shared_ptr<const IndexEntries> entries;
  uint64_t used = 0;
};

// The entries of the index open as `book`: kept ones, or read now (and
// kept when the file has settled), `expected` of them; under the engine's
// mutex.
std::shared_ptr<const IndexEntries> indexEntries(const std::string& path, ShelfIndex& index, int codePage,
                                                 bool withStamps, size_t expected) {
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
  std::shared_ptr<const IndexEntries> read = readIndexEntries(book, withStamps, expected);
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
  k = {*file, codePage, withStamps, read, ++clock};
  return read;
}

// The records by key (folded name and document id, as the entries'),
// those of one key in reading order: their keys end to end in one buffer,
// found by their hash, and each record linked to the next of its key.
class RecordKeys {
 public:
  static constexpr uint32_t kNone = ProbeTable::kNone;
  explicit RecordKeys(const std::vector<VrkShelfBook>& records) {
    at_.reserve(records.size() + 1);
    text_.reserve(records.size() * 24);
    for (const VrkShelfBook& b : records) {
      at_.push_back(uint32_t(text_.size()));
      if (b.name) appendFolded(text_, std::string_view(*b.name));
      text_.push_back('\0');
      if (b.docId) appendFolded(text_, std::string_view(*b.docId));
    }
    at_.push_back(uint32_t(text_.size()));
    // At most half full: a look-up hashes the key once.
    table_.reset(std::bit_ceil(std::max<size_t>(2, 2 * records.size())));
    next_.assign(records.size(), kNone);
    // The last record of each key so far, at its first record.
    std::vector<uint32_t> last(records.size(), kNone);
    for (uint32_t r = 0; r < records.size(); ++r) {
      const uint64_t h = hash(key(r));
      const uint32_t first = table_.find(h, [&](uint32_t f) { return key(f) == key(r); });
      if (first == kNone) {
        table_.place(h, r);
        last[r] = r;
      } else {
        next_[last[first]] = r;
        last[first] = r;
      }
    }
  }
  // The first record of key `k` in reading order, kNone when none has it.
  uint32_t first(std::string_view k) const {
    return table_.find(hash(k), [&](uint32_t r) { return key(r) == k; });
  }
  // The record after `r` of its key, kNone after the last.
  uint32_t next(uint32_t r) const { return next_[r]; }

 private:
  static uint64_t hash(std::string_view k) { return std::hash<std::string_view>()(k); }
  std::string_view key(uint32_t r) const { return std::string_view(text_).substr(at_[r], at_[r + 1] - at_[r]); }
  std::string text_;
  std::vector<uint32_t> at_, next_;
  ProbeTable table_;
};
}  // namespace

const std::string* findBookFile(VrkShelf& shelf, VrkShelfBook& book, const std::string& dirs, int kind) {
  if (book.flags & VrkShelfBook::kFound) return &book.path;
  book.flags |= VrkShelfBook::kFileNotFound;
  if (dirs.empty() || !book.name || !isOneComponent(*book.name)) return nullptr;
  // Catalog instances are books or PDF documents: both are looked for.
  static const char* const kBookExts[] = {"BOO", "boo", "BOOK", "book", nullptr};
  static const char* const kCatalogExts[] = {"BOO", "boo", "BOOK", "book", "PDF", "pdf", nullptr};
  const char* const* exts = kind == kCatalog ? kCatalogExts : kBookExts;
  const std::string lower = asciiLower(*book.name);
  const std::string* const names[2] = {&*book.name, &lower};
  // The candidate's name and path, made in place: most books are found in
  // a listing by name alone.
  std::string file, path;
  for (size_t start = 0; start <= dirs.size();) {
    size_t semi = dirs.find(';', start);
    if (semi == std::string::npos) semi = dirs.size();
    const std::string_view dirText(dirs.data() + start, semi - start);
    start = semi + 1;
    if (dirText.empty()) continue;
    auto at = shelf.listings.find(dirText);
    if (at == shelf.listings.end()) at = shelf.listings.emplace(std::string(dirText), DirectoryListing{}).first;
    const std::string& dir = at->first;
    // Made at its size, and kept by the record once found: a shelf's
    // lookups write no path twice.
    auto makePath = [&]() -> const std::string& {
      path.clear();
      path.reserve(dir.size() + 1 + file.size());
      path.append(dir);
      if (dir.back() != '/') path.push_back('/');
      return path.append(file);
    };
    for (const std::string* name : names)
      for (const char* const* e = exts; *e; ++e) {
        file.assign(*name).append(".").append(*e);
        if (!isFileIn(shelf, at->second, dir, file, makePath)) continue;
        makePath();
        book.path = std::move(path);
        book.flags |= VrkShelfBook::kFound;
        book.flags &= ~uint32_t(VrkShelfBook::kFileNotFound);
        return &book.path;
      }
  }
  return nullptr;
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
    const RecordKeys byKey(shelf.records);
    if (dirs && shelf.keepIndexOpen && shelf.records.size() > kRecordsAskedEarly &&
        !(shelf.searchRequest && requestEndsSearch(shelf, session))) try {
      // The books' statuses and stamps are asked on a thread of their own
      // while the entries are read; the search's check takes them (without
      // them it asks itself). A PDF is never read.
      // A found book's path is its record's (findBookFile keeps it there).
      std::vector<const std::string*> paths;
      paths.reserve(shelf.records.size());
      for (VrkShelfBook& b : shelf.records)
        if (const std::string* path = findBookFile(shelf, b, *dirs, kind); path && !isPdfPath(*path)) {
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
    std::shared_ptr<const IndexEntries> entries = indexEntries(
        shelf.indexPath, *books().get(index)->index, shelf.codePage, shelf.keepIndexOpen, shelf.records.size());
    for (size_t t = 1; t <= entries->size(); ++t) {
      ++shelf.indexTopics;
      for (uint32_t r = byKey.first(entries->key(t - 1)); r != RecordKeys::kNone; r = byKey.next(r)) {
        VrkShelfBook& b = shelf.records[r];
        if (b.flags & VrkShelfBook::kInIndex) continue;
        b.flags |= VrkShelfBook::kInIndex;
        b.indexTopic = uint16_t(t);
        b.indexStamp = entries->stamp(t - 1);
        ++shelf.recordsInIndex;
        --shelf.notInIndex;
        break;
      }
    }
    if (shelf.recordsInIndex > 0) shelf.flags |= VrkShelf::kSomeIndexed;
    shelf.indexEntries.push_back(std::move(entries));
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
