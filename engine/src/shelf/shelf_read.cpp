// The two shelf readers: bookshelf text files and catalogs read through the
// catalog library. Both end in the same collect, order and verify step.
#include <cerrno>
#include <cstdio>
#include <sys/types.h>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "shelf/shelf.h"
#include "fs/regularfile.h"
#include "vmkwam/shelf.h"

namespace vmkwam {

namespace {
using namespace std::string_view_literals;
// The reader's line buffer: a line keeps at most this many bytes; the rest
// of a longer line is dropped (never read as a line of its own).
constexpr size_t kLineBuffer = 300;
constexpr size_t kMaxRecords = 0xFFFF;

// A file's lines of any length (without their LF), read into one buffer
// that every line reuses: a line is a view of it until the next is read.
class FileLines {
 public:
  explicit FileLines(std::FILE* f) : f_(f) {}
  FileLines(const FileLines&) = delete;
  FileLines& operator=(const FileLines&) = delete;
  ~FileLines() { std::free(buf_); }
  // The next line; false at the end.
  bool operator()(std::string_view& line) {
    ssize_t n = ::getline(&buf_, &cap_, f_);
    if (n >= 0) line = std::string_view(buf_, size_t(n) - (n > 0 && buf_[n - 1] == '\n' ? 1 : 0));
    if (n < 0 && errno == ENOMEM) throw std::bad_alloc();
    return n >= 0;
  }

 private:
  std::FILE* f_;
  char* buf_ = nullptr;
  size_t cap_ = 0;
};

// The line as the reader keeps it: cut to the buffer (at a character
// boundary), at its first CR or LF, and without blanks around it when it
// starts with a blank.
// A view of `raw`.
std::string_view bufferLine(std::string_view raw) {
  std::string_view s = raw.substr(0, std::min(raw.size(), kLineBuffer - 1));
  if (s.size() < raw.size())
    while (!s.empty() && (static_cast<unsigned char>(raw[s.size()]) & 0xC0) == 0x80) s.remove_suffix(1);
  s = s.substr(0, s.find('\r'));
  if (!s.empty() && s[0] == ' ') {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  }
  return s;
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

size_t lastComponentDot(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}

int finish(VrkShelf& shelf, int sortKey, const std::string& dirs, int kind) {
  int r = sortShelf(shelf, kByName);
  if (r == 0 && sortKey != kByName) r = sortShelf(shelf, sortKey);
  if (r == 0 && !shelf.indexPath.empty() && verifyIndex(shelf, &dirs, kind) != 0) {
    shelf.indexVerifyResult = -1;
    std::printf("BksVerifyIndex() called, returned NON zero value\n");
  }
  return r;
}

void lookUpIndex(VrkShelf& shelf, const std::string& dirs) {
  auto found = findIndexFile(shelf, dirs);
  shelf.indexPath = found ? *found : std::string();
}

int refuse(VrkShelf& shelf, int code) {
  shelf.shelfVerifyResult = -1;
  std::printf(code == kShelfCorrupt ? "Shelf is corrupt\n" : "Shelf could not be processed\n");
  std::fflush(stdout);
  return code;
}
}  // namespace

namespace {

// The lines of bytes a caller read, as readLine gives a file's: split at
// LF, the last line without one included, no line after a final LF.
class BytesLines {
 public:
  explicit BytesLines(std::string_view bytes) : rest_(bytes) {}
  bool operator()(std::string_view& line) {
    if (rest_.empty()) return false;
    const size_t lf = rest_.find('\n');
    line = rest_.substr(0, lf);
    rest_.remove_prefix(lf == std::string_view::npos ? rest_.size() : lf + 1);
    return true;
  }

 private:
  std::string_view rest_;
};

// The books of a bookshelf whose lines nextLine gives; the shelf's path is
// set.
template <class NextLine>
int readBookshelfLines(VrkShelf& shelf, NextLine nextLine, const std::string& dirs, int sortKey) {
  bool firstLine = true, corrupt = false;
  int shLines = 0, flagLines = 0;
  VrkShelfBook current;
  std::string_view raw;
  while (nextLine(raw)) {
    std::string_view line = bufferLine(raw);
    if (firstLine && line.starts_with("\xEF\xBB\xBF"sv)) line.remove_prefix(3);  // byte-order mark
    if (line.empty()) continue;
    if (line.starts_with("BKSHELF="sv)) {
      if (!firstLine) corrupt = true;
      else shelf.name = line.substr(8);
      firstLine = false;
      continue;
    }
    if (firstLine) corrupt = true;
    firstLine = false;
    auto value = [&](size_t n) { return std::string(line.substr(n)); };
    if (line.starts_with("SH"sv)) {
      current.docId = value(2);
      ++shLines;
    } else if (line.starts_with("ST"sv)) {
      current.title = trimBlanks(line.substr(2));
      shelf.longestTitle = std::max(shelf.longestTitle, current.title->size() + 1);
    } else if (line.starts_with("BKNAME="sv)) {
      current.name = trimBlanks(line.substr(7));
    } else if (line.starts_with("BKDATETIME="sv)) {
      current.stamp = value(11);
    } else if (line.starts_with("BKFLAG="sv)) {
      ++flagLines;
      if (line == "BKFLAG=I"sv) {
        if (shelf.records.size() == kMaxRecords) return refuse(shelf, kShelfNoMemory);
        current.record = uint16_t(shelf.records.size());
        shelf.records.push_back(std::move(current));
        ++shelf.recordsRead;
      }
      current = VrkShelfBook{};
    } else if (line.starts_with("BKSTITLE="sv)) {
      shelf.title = trimBlanks(line.substr(9));
    } else if (line.starts_with("BKSDATETIME="sv)) {
      shelf.date = value(12);
    } else if (line.starts_with("BKSINDEX="sv)) {
      shelf.indexName = trimBlanks(line.substr(9));
      if (!shelf.indexName.empty()) lookUpIndex(shelf, dirs);
    } else if (line.starts_with("BKIDATETIME="sv)) {
      shelf.indexDate = value(12);
    } else if (line.starts_with("BKSLEXIS="sv)) {
      shelf.indexLexis = trimBlanks(line.substr(9));
    } else if (line.starts_with("BKIBOOKS="sv)) {
      shelf.statedIndexBooks = std::atoi(value(9).c_str());
      // Room for as many records at once: a vector grown by doubling writes
      // its records twice over, and a first search pays for each page it
      // first writes.
      if (shelf.statedIndexBooks > 0)
        shelf.records.reserve(std::min(size_t(shelf.statedIndexBooks), kMaxRecords));
    }
  }
  if (corrupt || firstLine || shLines != flagLines) return refuse(shelf, kShelfCorrupt);
  if (shelf.records.empty()) return kShelfNoBooks;
  return finish(shelf, sortKey, dirs, kBookshelf);
}

}  // namespace

int readBookshelf(VrkShelf& shelf, const std::string& file, const std::string& dirs, int sortKey) try {
  std::string path = file;
  if (lastComponentDot(path) == std::string::npos) path += ".BKS";
  std::FILE* f = llfs::fopenRegular(path.c_str(), "r");
  if (!f) {
    size_t dot = lastComponentDot(path);
    for (const char* ext : {"BKSHELF", "bks", "bkshelf"}) {
      std::string alt = path.substr(0, dot + 1) + ext;
      if ((f = llfs::fopenRegular(alt.c_str(), "r"))) {
        path = alt;
        break;
      }
    }
  }
  if (!f) return kShelfNotFound;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
  shelf.path = path;
  shelf.directory = directoryOf(path);
  FileLines lines(f);
  return readBookshelfLines(shelf, [&lines](std::string_view& line) { return lines(line); }, dirs, sortKey);
} catch (const std::bad_alloc&) {
  return refuse(shelf, kShelfNoMemory);
}

// The same from the bytes of the file named `file` that the caller read:
// the file is not read again.
int readBookshelf(VrkShelf& shelf, const std::string& file, std::string_view bytes, const std::string& dirs,
                  int sortKey) try {
  shelf.path = file;
  if (lastComponentDot(shelf.path) == std::string::npos) shelf.path += ".BKS";
  shelf.directory = directoryOf(shelf.path);
  return readBookshelfLines(shelf, BytesLines(bytes), dirs, sortKey);
} catch (const std::bad_alloc&) {
  return refuse(shelf, kShelfNoMemory);
}

namespace {

// The books of a catalog opened as `cat`; the shelf's path is set.
int readOpenedCatalog(VrkShelf& shelf, CatalogShelf& cat, const std::string& dirs, int sortKey) {
  try {
    if (!cat.openRead()) return kShelfCorrupt;
    shelf.name = cat.shelfName();
    shelf.title = cat.shelfTitle();
    shelf.indexName = trimBlanks(cat.indexName());
    if (!shelf.indexName.empty()) {
      lookUpIndex(shelf, dirs);
      shelf.indexDate = catalogStamp(cat.indexStamp());
      shelf.indexLexis = cat.indexDictionary();
    }
    for (bool doc = cat.firstDocument(); doc; doc = cat.nextDocument()) {
      std::string id = cat.documentId();
      for (bool inst = cat.firstInstance(); inst; inst = cat.nextInstance()) {
        if (shelf.records.size() == kMaxRecords) return refuse(shelf, kShelfNoMemory);
        VrkShelfBook b;
        b.docId = id;
        b.title = cat.instanceTitle();
        b.name = cat.instanceName();
        if (auto stamp = cat.instanceStamp()) b.stamp = catalogStamp(*stamp);
        b.record = uint16_t(shelf.records.size());
        shelf.records.push_back(std::move(b));
        ++shelf.recordsRead;
      }
    }
    shelf.statedIndexBooks = int(shelf.records.size());
  } catch (const CatalogFailure&) {
    return kShelfCatalogError;
  }
  if (shelf.records.empty()) return kShelfNoBooks;
  return finish(shelf, sortKey, dirs, kCatalog);
}

void setCatalogPath(VrkShelf& shelf, const std::string& file) {
  shelf.path = file;
  if (lastComponentDot(shelf.path) == std::string::npos) shelf.path += ".QDX";
  shelf.directory = directoryOf(shelf.path);
}

// A catalog the caller read: its values walked as the library's would be.
class GivenCatalog final : public CatalogShelf {
 public:
  explicit GivenCatalog(const CatalogContent& c) : c_(c) {}
  bool openRead() override { return true; }
  std::string shelfName() override { return c_.name; }
  std::string shelfTitle() override { return c_.title; }
  std::string indexName() override { return c_.indexName; }
  std::string indexStamp() override { return c_.indexStamp; }
  std::string indexDictionary() override { return c_.indexDictionary; }
  bool firstDocument() override {
    next_ = 0;
    return nextDocument();
  }
  bool nextDocument() override {
    // A document is the run of instances that share its place.
    doc_ = next_;
    if (doc_ >= c_.instances.size()) return false;
    const size_t group = c_.instances[doc_].document;
    for (next_ = doc_; next_ < c_.instances.size() && c_.instances[next_].document == group;) ++next_;
    return true;
  }
  std::string documentId() override { return c_.instances[doc_].docId; }
  bool firstInstance() override {
    inst_ = doc_;
    return inst_ < next_;
  }
  bool nextInstance() override { return ++inst_ < next_; }
  std::string instanceTitle() override { return c_.instances[inst_].title; }
  std::string instanceName() override { return c_.instances[inst_].name; }
  std::optional<std::string> instanceStamp() override {
    const std::string& s = c_.instances[inst_].stamp;
    if (s.empty()) return std::nullopt;
    return s;
  }

 private:
  const CatalogContent& c_;
  size_t doc_ = 0, next_ = 0, inst_ = 0;
};

}  // namespace

int readCatalog(VrkShelf& shelf, const std::string& file, const std::string& dirs, int sortKey,
                std::unique_ptr<CatalogShelf> (*open)(const std::string&)) try {
  setCatalogPath(shelf, file);
  std::unique_ptr<CatalogShelf> cat;
  try {
    cat = open(shelf.path);
  } catch (const CatalogFailure&) {
    return kShelfCatalogError;
  }
  if (!cat) {
    std::printf("Catalog library has no shelf reader\n");
    return kShelfCatalogError;
  }
  return readOpenedCatalog(shelf, *cat, dirs, sortKey);
} catch (const std::bad_alloc&) {
  return refuse(shelf, kShelfNoMemory);
}

int readCatalog(VrkShelf& shelf, const std::string& file, const std::string& dirs, int sortKey,
                const CatalogContent& content) try {
  setCatalogPath(shelf, file);
  GivenCatalog cat(content);
  return readOpenedCatalog(shelf, cat, dirs, sortKey);
} catch (const std::bad_alloc&) {
  return refuse(shelf, kShelfNoMemory);
}

}  // namespace vmkwam
