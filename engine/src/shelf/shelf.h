// The in-memory shelf: the books of one bookshelf or catalog, read for one
// call of the shelf-search entry. Text is kept as read (UTF-8).
#pragma once
#include <sched.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fs/fileidentity.h"
#include "shelf/probe_table.h"

namespace vmkwam {

// Reader and driver results.
enum ShelfResult : int {
  kShelfOk = 0,
  kShelfCatalogError = 100,
  kShelfNoMemory = 101,   // also "Shelf could not be processed" and a failed shelf search
  kShelfNoCandidates = 103,
  kShelfCorrupt = 105,
  kShelfNotFound = 106,
  kShelfNoBooks = 108,
  kShelfEmptyRequest = 112,
};

enum ShelfKind : int { kBookshelf = 1, kCatalog = 2 };

// Sort keys; key 5 is the search rank order.
enum SortKey : int { kByName = 1, kByTitle = 2, kByDate = 3, kByDocId = 4, kByRank = 5 };

struct VrkShelfBook {
  // kFound: its file was found along the directory list (path).
  enum Flag : uint32_t { kInIndex = 0x01, kRecord = 0x02, kChosen = 0x20, kFileNotFound = 0x40, kFound = 0x80 };
  std::string path;  // found file, the path handed to the search; empty until found
  std::optional<std::string> name, title, docId, stamp;
  uint16_t record = 0;    // order of reading, from 0
  uint16_t indexTopic = 0;  // topic in the shelf index, 0 = not indexed
  // BKDATETIME= of its topic in the shelf index (read for a search), in the
  // shelf's indexEntries.
  std::string_view indexStamp;
  uint32_t flags = kRecord;
  int early = -1;          // its file's question among those a search asked early
  int32_t pdf[2] = {0, 0};
};

// The names in a directory, read once when a call looks up many files
// there; a name whose kind the listing does not tell is looked up itself.
struct DirectoryListing {
  enum Kind : uint8_t { kFile, kAsk };
  int lookups = 0;  // files looked up before the listing was read
  bool read = false;
  // Whether the folder finds a name whatever its case: -1 not known yet
  // (asked once a name it lacks is wanted in another case), 0 or 1.
  int8_t folds = -1;
  // The names end to end, each followed by a NUL and its kind, and their
  // offsets by the name's hash: a listing of thousands of books is two
  // allocations.
  std::string names;
  ProbeTable table;
  // Their offsets by the hash of their folded case, made when a name the
  // listing lacks is first wanted.
  ProbeTable folded;
};

// Hash of a string looked up by a string_view.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Book files asked for their entries' check ahead of it (shelf_stamps.cpp),
// while the index is being verified; owned by the shelf, whose end waits
// for the asking to end before its records go.
struct EarlyStamps;
struct EarlyStampsDeleter {
  void operator()(EarlyStamps* e) const;
};
using EarlyStampsPtr = std::unique_ptr<EarlyStamps, EarlyStampsDeleter>;

// What verification read of a shelf index (index_entries.h).
struct IndexEntries;

struct VrkShelf {
  enum Flag : uint8_t { kSomeIndexed = 0x04 };
  std::string indexPath;
  int statedIndexBooks = 0;  // BKIBOOKS= or the catalog's instance count
  int hitBooks = 0;
  int recordsRead = 0;
  int recordsInIndex = 0;
  std::vector<VrkShelfBook> records;
  std::array<std::optional<std::vector<uint16_t>>, 5> order;
  uint8_t flags = 0;
  int sortKey = kByName;
  std::string directory, indexName, indexDate, indexLexis;
  int recordKind = 2;
  int codePage = 850;
  std::string path, name, title, date, tablePattern;
  int32_t indexVerifyResult = 0, shelfVerifyResult = 0;
  int indexTopics = 0, notInIndex = 0;
  size_t longestTitle = 0;
  // A search keeps the index that verification opened (session and index
  // handles), so that it is not opened twice; closed with the shelf. Its
  // verification also reads the entries' dates.
  bool keepIndexOpen = false;
  int keptSession = 0, keptIndex = 0;
  // By directory, for book lookups.
  std::unordered_map<std::string, DirectoryListing, StringHash, std::equal_to<>> listings;
  // The index's entries that verification matched, which the records'
  // index stamps are in (each verification's, should one shelf be
  // verified again).
  std::vector<std::shared_ptr<const IndexEntries>> indexEntries;
  // For a search: its books' files, asked from the moment verification
  // opened the index.
  EarlyStampsPtr earlyStamps;
  // For a search: its request as the caller gave it (UTF-8); none asks
  // its books' files early when it cannot be searched.
  const std::string* searchRequest = nullptr;

  VrkShelf() = default;
  VrkShelf(const VrkShelf&) = delete;
  VrkShelf& operator=(const VrkShelf&) = delete;
  ~VrkShelf();
};

// The catalog library's shelf as the catalog reader uses it. Operations
// throw CatalogFailure after reporting a library error.
struct CatalogFailure {};
class CatalogShelf {
 public:
  virtual ~CatalogShelf() = default;
  virtual bool openRead() = 0;
  virtual std::string shelfName() = 0;
  virtual std::string shelfTitle() = 0;
  virtual std::string indexName() = 0;
  virtual std::string indexStamp() = 0;
  virtual std::string indexDictionary() = 0;
  virtual bool firstDocument() = 0;  // false: none
  virtual bool nextDocument() = 0;
  virtual std::string documentId() = 0;
  virtual bool firstInstance() = 0;
  virtual bool nextInstance() = 0;
  virtual std::string instanceTitle() = 0;
  virtual std::string instanceName() = 0;
  virtual std::optional<std::string> instanceStamp() = 0;
};
// Opens a catalog through the catalog library, which is loaded the first
// time; when it cannot be loaded, the catalog cannot be read and opening it
// for reading says why.
std::unique_ptr<CatalogShelf> openCatalogShelf(const std::string& path);

int readBookshelf(VrkShelf& shelf, const std::string& file, const std::string& dirs, int sortKey);
int readCatalog(VrkShelf& shelf, const std::string& file, const std::string& dirs, int sortKey,
                std::unique_ptr<CatalogShelf> (*open)(const std::string&) = openCatalogShelf);
// A catalog whose values the caller read already (no second parse).
struct CatalogContent;
int readCatalog(VrkShelf& shelf, const std::string& file, const std::string& dirs, int sortKey,
                const CatalogContent& content);

// Orders the records by `key` once; keys outside 1-4 leave no order.
int sortShelf(VrkShelf& shelf, int key);
const VrkShelfBook* recordInOrder(const VrkShelf& shelf, int key, size_t position);

// The book's file (its path, kept in the record), nullptr when none is found.
const std::string* findBookFile(VrkShelf& shelf, VrkShelfBook& book, const std::string& dirs, int kind);
std::optional<std::string> findIndexFile(const VrkShelf& shelf, const std::string& dirs);
// For a search (the shelf keeps its index open), `dirs` and `kind` given:
// once the index is open, every record's file is looked up and asked ahead
// of the entries' check while the index's entries are read.
int verifyIndex(VrkShelf& shelf, const std::string* dirs = nullptr, int kind = 0);
// Whether the search of `shelf.searchRequest` in `session` ends before
// its books are searched: a request too long, of delimiters only, or that
// cannot be parsed (shelf_entry.cpp).
bool requestEndsSearch(const VrkShelf& shelf, int session);
// The build date and time of the book file at `path` ("MM/DD/YY HH:MM:SS"),
// as opening the book in a session of `sessionCodePage` reads it from its
// header; nullopt when the file is missing or its header is not a book's.
std::optional<std::string> bookBuildStamp(const std::string& path, int sessionCodePage);
// An index entry and its book's file, checked for a search (shelf_stamps.cpp).
struct IndexEntryCheck {
  const std::string* path;        // the book's file
  const std::string_view* entryStamp;  // BKDATETIME= of its entry, blanks trimmed
  bool current = false;           // out: the entry answers for the book
  int early = -1;                 // its book's question among the files asked early, if any
};
// Marks the entries that answer for their books: the book's build stamp is
// the entry's, and its file was last modified before the index file
// (`index`, as the search's open of it found it; a tie is not older). An entry's file that `early` asked
// for the same index (the entry's `early`) is not asked again.
void checkIndexEntries(std::vector<IndexEntryCheck>& entries, const llfs::FileIdentity& index, int sessionCodePage,
                       EarlyStamps* early = nullptr);
// Starts asking the files at `paths` for a check against `index` on
// threads of their own (a handful left locally, the check asks them);
// question k is paths[k]'s. The paths
// are the shelf's records' own, which outlive the asking and do not change
// while it runs.
EarlyStampsPtr askEarly(std::vector<const std::string*> paths, const llfs::FileIdentity& index, int sessionCodePage);
// The asking threads that may run at once in the process: kMaxAskers (16)
// for a folder whose files make round trips; locally one for each CPU the
// process may run on (sched_getaffinity) but one, at least one. A thread
// counts from before it starts until it has been joined.
size_t askingThreadBound(bool slow);
// The process's asking threads: running, most at once and started since
// the last reset (a test seam).
struct AskingThreads {
  size_t live = 0, peak = 0, started = 0;
};
AskingThreads askingThreads(bool resetPeak = false);
// Test seams, never set in the library: the CPU set the process may run on
// (0 or a sched_getaffinity error); the type of the file system holding a
// book file (statfs's f_type; 0 when it cannot be told), which tells
// whether asking its files makes round trips; and a call at the start of
// every asking thread, on that thread.
inline int (*cpuAffinitySeam)(cpu_set_t* cpus) = nullptr;
inline uint32_t (*bookFileSystemSeam)(const std::string& path) = nullptr;
inline void (*askerThreadSeam)() = nullptr;
// Test seam, never set in the library: called with each book file before
// it is asked, on the thread that asks it.
inline void (*askHookSeam)(const std::string& path) = nullptr;
// Test seam: when set, the check reads the clocks that its trust in a
// kept status and its index file's time go by (CLOCK_REALTIME and
// CLOCK_MONOTONIC, in nanoseconds) through it. Never set in the library.
inline int64_t (*stampClockSeam)(clockid_t clock) = nullptr;

// Text helpers (shelf_text.cpp).
std::string trimBlanks(std::string_view s);
bool isOneComponent(std::string_view name);
int compareFolded(std::string_view a, std::string_view b);  // case-insensitive
std::string foldCase(std::string_view s);
std::string utf16ToUtf8(std::u16string_view s);
// Appending forms, for text kept end to end in one buffer: appendFolded
// appends what foldCase gives (of UTF-16 text: of its UTF-8 form), appendUtf8
// what utf16ToUtf8 gives.
void appendFolded(std::string& out, std::string_view s);
void appendFolded(std::string& out, std::u16string_view s);
void appendUtf8(std::string& out, std::u16string_view s);
std::u16string utf8ToUtf16(std::string_view s);
// "YYYY-MM-DDTHH:MM:SS" as "MM/DD/YY HH:MM:SS"; other text as it is.
std::string catalogStamp(const std::string& stamp);
// A stamp "M/D/YY H:M:S" as YYYYMMDDHHMMSS; fields that do not parse are 0.
uint64_t stampValue(std::string_view stamp);

}  // namespace vmkwam
