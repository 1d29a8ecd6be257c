#include "bkiwriter.h"

#include "bigendian.h"
#include "fs/fileidentity.h"
#include "fs/safereplace.h"
#include "searchform.h"
#include "source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <tuple>

namespace lumeleaf::bkiwriter {

using bookwriter::BookError;
using bookwriter::kPage;
using bookwriter::put16;
using bookwriter::BookLine;
using bookwriter::BookTopic;

namespace {
// Book header fields that the index keeps at other offsets.
constexpr uint32_t kBookT1 = 0x14, kBookPages = 0x16, kBookPageTable = 0x34, kBookRecords = 0x36, kBookPageTableCount = 0x38,
                   kBookP0 = 0x3A, kBookTopicTable = 0x3C, kBookTopics = 0x3E, kBookDate = 0x44, kBookTime = 0x4E;
// The book writer places its header structures from here on.
constexpr uint32_t kFieldsEnd = 0xC0;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The lines of one index topic: the record's values. The book's words are
// in the search form only, which keeps the list form's dictionary small and
// the shelf's verification quick.
BookTopic indexTopic(const IndexedBook& b) {
  BookTopic t;
  t.lines.push_back(BookLine::fromText("SH" + b.docId));
  t.lines.push_back(BookLine::fromText("BKNAME=" + b.name));
  t.lines.push_back(BookLine::fromText("BKDATETIME=" + b.date));
  if (!b.title.empty()) t.lines.push_back(BookLine::fromText("ST " + b.title));
  return t;
}

// The list form as a book: a topic of the index's values for each book.
BookDescription listFormOf(const IndexDescription& index) {
  BookDescription d;
  d.format = 2;
  d.codePage = index.codePage;
  d.date = index.date;
  d.time = index.time;
  if (!index.lexis.empty()) d.header.push_back(BookLine::fromText("BKILEXIS=" + index.lexis));
  for (const IndexedBook& b : index.books) d.topics.push_back(indexTopic(b));
  return d;
}
}  // namespace

static_assert(kMaxListFormWords == 65'280, "the bound the refusal names");

uint32_t listFormWords(const IndexDescription& index) { return bookwriter::dictionaryWords(listFormOf(index)); }

void checkIndexBound(const IndexDescription& index) {
  const uint32_t words = listFormWords(index);
  if (words > kMaxListFormWords)
    throw BookError("a shelf index holds at most 65,280 distinct words in its list form (two-byte word codes of a format-2 book): the document ids, "
                    "names, dates and titles of these " + std::to_string(index.books.size()) + " books make " +
                    std::to_string(words) + "; index fewer books");
}

std::vector<uint8_t> writeIndex(const IndexDescription& index) {
  if (index.codePage != 1 && index.codePage != 500) throw BookError("index code page must be 1 or 500");
  checkIndexBound(index);
  std::vector<uint8_t> file = bookwriter::writeBook(listFormOf(index));

  uint8_t* h = file.data() + kPage;  // N is 1: the header page is file page 1
  uint8_t book[kFieldsEnd];
  std::memcpy(book, h, kFieldsEnd);
  std::memset(h, 0, kFieldsEnd);
  h[bki::kLevel] = 0xF1;
  h[bki::kLevel + 1] = 0x4B;
  h[bki::kLevel + 2] = index.codePage == 1 ? 0xF3 : 0xF2;
  std::memcpy(h + bki::kDate, book + kBookDate, 8);
  std::memcpy(h + bki::kTime, book + kBookTime, 8);
  put16(h + bki::kPages, get16(book + kBookPages));
  h[bki::kT1] = book[kBookT1];
  for (uint32_t same : {bki::kOneByteTable, bki::kOneByteHigh, bki::kDictRoot, bki::kC2})
    put16(h + same, get16(book + same));
  put16(h + bki::kPageTable, get16(book + kBookPageTable));
  put16(h + bki::kRecords, get16(book + kBookRecords));
  put16(h + bki::kP0, get16(book + kBookP0));
  put16(h + bki::kPageTableCount, get16(book + kBookPageTableCount));
  put16(h + bki::kTopicTable, get16(book + kBookTopicTable));
  put16(h + bki::kTopics, get16(book + kBookTopics));
  put16(h + bki::kBooksPlusOne, static_cast<uint32_t>(index.books.size() + 1));
  std::vector<BookPositions> positions;
  for (const IndexedBook& b : index.books) positions.push_back(positionsOf(b));
  appendSearchForm(file, positions, index.codePage);
  return file;
}

void writeIndexFile(const IndexDescription& index, const std::string& path) {
  auto bytes = writeIndex(index);
  std::string error;
  if (!llfs::replaceFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error))
    throw BookError("cannot write " + path + ": " + error);
}

namespace {
// What a generator wrote. Each file goes in place only where no file of
// its name stands (a rename that does not replace), so that a file that
// was there, or that another program put there meanwhile, is never
// replaced. When the generator fails, the files it made are removed again,
// each only while its name still holds the file it made.
class MadeFiles {
 public:
  MadeFiles() = default;
  MadeFiles(const MadeFiles&) = delete;
  MadeFiles& operator=(const MadeFiles&) = delete;
  ~MadeFiles() { removeAll(); }

  // Removes the files made; "" when none is left, else each file that
  // stays with the reason: a later run in the folder refuses its name.
  std::string removeAll() {
    std::string left;
    for (const Made& m : made_) {
      struct stat st {};
      int err = 0;
      if (::lstat(m.path.c_str(), &st) != 0) err = errno == ENOENT ? 0 : errno;
      else if (llfs::sameFile(st, m.file)) err = removeGeneratedFileSeam ? removeGeneratedFileSeam(m.path)
                                                : ::unlink(m.path.c_str()) == 0 ? 0 : errno;
      if (err) left += (left.empty() ? "" : ", ") + m.path + " (" + std::strerror(err) + ")";
    }
    made_.clear();
    return left;
  }

  void place(const std::string& path, std::string_view data) {
    if (beforeGeneratedFileSeam) beforeGeneratedFileSeam(path);
    std::string error;
    if (!llfs::replaceFile(path, data, &error, nullptr, llfs::ReplaceMode::CreateNew, llfs::LinkMode::Replace))
      throw BookError("cannot write " + path + ": " + error);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw BookError("cannot write " + path + ": " + std::strerror(errno));
    made_.push_back({path, st});
  }
  void place(const std::string& path, const std::vector<uint8_t>& bytes) {
    place(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  void keep() { made_.clear(); }

 private:
  struct Made {
    std::string path;
    struct stat file;
  };
  std::vector<Made> made_;
};

// Sets each book modified at or after the index back to just before it:
// files written within one tick of the clock that stamps them share a time,
// and an index is trusted only for books older than itself.
void setBooksBefore(const std::string& indexPath, const std::vector<std::string>& books) {
  struct stat ix {};
  if (::stat(indexPath.c_str(), &ix) != 0) throw BookError("cannot look at " + indexPath + ": " + std::strerror(errno));
  timespec before = ix.st_mtim;
  if (before.tv_nsec > 0) --before.tv_nsec;
  else --before.tv_sec, before.tv_nsec = 999'999'999;
  for (const std::string& path : books) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw BookError("cannot look at " + path + ": " + std::strerror(errno));
    if (std::tie(st.st_mtim.tv_sec, st.st_mtim.tv_nsec) < std::tie(before.tv_sec, before.tv_nsec)) continue;
    const timespec times[2] = {{0, UTIME_OMIT}, before};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
      throw BookError("cannot set the time of " + path + ": " + std::strerror(errno));
  }
}

// Refuses to generate where any of `paths` is taken, before anything is
// written.
void refuseTakenNames(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0)
      throw BookError(path + " is there already: a generated shelf replaces no file; generate it in another folder "
                             "or under another shelf name");
    if (errno != ENOENT) throw BookError("cannot look for " + path + ": " + std::strerror(errno));
  }
}
}  // namespace

GeneratedShelf writeGeneratedShelf(const std::string& dir, const std::string& shelf, int bookCount, int indexed,
                                   int topics, uint32_t seed) {
  GeneratedShelf out;
  IndexDescription index;
  index.lexis = "ZUVENGL";
  struct Record {
    std::string name, doc, date, title;
  };
  std::vector<Record> records;
  for (int i = 1; i <= bookCount; ++i) {
    char name[16], doc[16], date[32];
    std::snprintf(name, sizeof name, "BOOK%04d", i);
    std::snprintf(doc, sizeof doc, "DOC-%04d", i);
    std::snprintf(date, sizeof date, "%02d/%02d/%02d 12:00:00", 1 + i % 12, 1 + i % 28, (i * 7) % 100);
    records.push_back({name, doc, date, "Generated book " + std::to_string(i)});
    out.bookPaths.push_back(dir + "/" + name + ".BOO");
    if (i <= indexed) index.books.push_back(IndexedBook{doc, name, date, records.back().title, {}});
  }
  if (indexed > 0) out.indexPath = dir + "/" + shelf + ".BKI";
  out.shelfPath = dir + "/" + shelf + ".BKS";
  // An index the writer would refuse, or a name that a file holds, is
  // refused before any file is written.
  if (indexed > 0) checkIndexBound(index);
  std::vector<std::string> names = topics > 0 ? out.bookPaths : std::vector<std::string>();
  if (indexed > 0) names.push_back(out.indexPath);
  names.push_back(out.shelfPath);
  refuseTakenNames(names);

  MadeFiles made;
  try {
    std::string bks = "BKSHELF=" + shelf + "\nBKSTITLE=Generated shelf " + shelf +
                      "\nBKSDATETIME=01/01/26 00:00:00\nBKSINDEX=" + (indexed > 0 ? shelf : std::string()) +
                      "\nBKIDATETIME=" + (indexed > 0 ? "01/01/26 00:00:00" : "") + "\nBKSLEXIS=" +
                      (indexed > 0 ? "ZUVENGL" : "") + "\nBKIBOOKS=" + std::to_string(indexed) + "\n";
    for (int i = 1; i <= bookCount; ++i) {
      const Record& r = records[size_t(i - 1)];
      const std::string& path = out.bookPaths[size_t(i - 1)];
      BookDescription b = bookwriter::generateSampleBook(topics, 8, seed + static_cast<uint32_t>(i));
      // The book's build date is its stamp, as for a book added to a shelf.
      b.date = r.date.substr(0, 8);
      b.time = r.date.substr(9, 8);
      // A word shared by every twentieth book: a request that hits a few books.
      if (!b.topics.empty())
        b.topics.back().lines.push_back(bookwriter::BookLine::fromText(" Shelf group shelfgroup" + std::to_string(i % 20)));
      if (topics > 0) made.place(path, bookwriter::writeBook(b));
      bks += "SH" + r.doc + "\nST  " + r.title + "\nBKNAME=" + r.name + "\nBKDATETIME=" + r.date +
             "\nDOSNAME=" + path + "\nBKFLAG=I\n";
      if (i <= indexed) index.books[size_t(i - 1)].book = std::move(b);
    }
    // The index goes in before the bookshelf that names it.
    if (indexed > 0) made.place(out.indexPath, writeIndex(index));
    if (indexed > 0 && topics > 0)
      setBooksBefore(out.indexPath, {out.bookPaths.begin(), out.bookPaths.begin() + indexed});
    made.place(out.shelfPath, bks);
  } catch (const std::exception& e) {
    // A file it made that stays (its folder turned read-only) is named:
    // the next run in the folder refuses its name.
    const std::string left = made.removeAll();
    if (left.empty()) throw;
    throw BookError(std::string(e.what()) + "; the files it made could not be removed, and a generation here refuses "
                    "their names until they are: " + left);
  }
  made.keep();
  return out;
}

}  // namespace lumeleaf::bkiwriter
