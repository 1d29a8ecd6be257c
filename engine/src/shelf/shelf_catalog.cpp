// Catalogs are read through the catalog library, which the engine loads the
// first time it meets a catalog shelf: a process that only searches books
// never loads it, nor the XML parser and all that the parser links.
#include <cstdio>
#include <memory>

#include "dl/dynlib.h"
#include "qdx_reader.h"
#include "shelf/shelf.h"

namespace vmkwam {

namespace {

constexpr const char* kCatalogLibrary = "libQDXAPI.so";

// The catalog library's reader functions, or why there are none. Loaded
// once; the library then stays for the process's life, as a linked one did.
struct CatalogLibrary {
  lldl::Library library;
  const QDX_ShelfReaderCalls* calls = nullptr;
  std::string error;
};

const CatalogLibrary& catalogLibrary() {
  static const CatalogLibrary loaded = [] {
    CatalogLibrary c;
    // The copy the application loaded (and initialised) is the one to use;
    // else the one in the engine's own folder.
    if (!c.library.openLoaded(kCatalogLibrary)) {
      const std::string path = lldl::folderOfAddress(reinterpret_cast<const void*>(&catalogLibrary)) + "/" +
                               kCatalogLibrary;
      if (!c.library.open(path)) {
        c.error = "Catalog library " + path + " cannot be loaded: " + c.library.error();
        return c;
      }
    }
    using Entry = const QDX_ShelfReaderCalls* (*)();
    const auto entry = c.library.function<Entry>("QDX_shelfReaderCalls");
    c.calls = entry ? entry() : nullptr;
    if (!c.calls || c.calls->size < sizeof(QDX_ShelfReaderCalls)) {
      c.calls = nullptr;
      c.error = std::string("Catalog library ") + kCatalogLibrary + " has no shelf reader";
    }
    return c;
  }();
  return loaded;
}

// The records a shelf takes: their numbers are 16-bit (the shelf reader's
// own limit, which it refuses as a shelf that could not be processed).
constexpr uint64_t kRecordLimit = 0xFFFF;

// Answers the reader's results as the shelf reader expects them: an error
// the library reported (and dumped) is CatalogFailure, no memory is
// std::bad_alloc, and so is a catalog of more instances than a shelf takes
// records: the shelf reader refuses both as a shelf that could not be
// processed (101).
int checked(int result) {
  if (result == -2 || result == QDX_READER_TOO_MANY) throw std::bad_alloc();
  if (result < 0) throw CatalogFailure{};
  return result;
}

class LibraryCatalogShelf : public CatalogShelf {
 public:
  LibraryCatalogShelf(const QDX_ShelfReaderCalls& calls, const std::string& path) : calls_(calls) {
    checked(calls_.create(path.c_str(), &reader_));
  }
  ~LibraryCatalogShelf() override { calls_.destroy(reader_); }

  // The read stops as soon as the catalog holds more instances than the
  // shelf takes records, instead of building the whole catalog first.
  bool openRead() override { return checked(calls_.openReadAtMost(reader_, kRecordLimit)) == 1; }
  std::string shelfName() override { return text(QDX_RT_shelfName); }
  std::string shelfTitle() override { return text(QDX_RT_shelfTitle); }
  std::string indexName() override { return text(QDX_RT_indexName); }
  std::string indexStamp() override { return text(QDX_RT_indexStamp); }
  std::string indexDictionary() override { return text(QDX_RT_indexDictionary); }
  bool firstDocument() override { return move(QDX_RS_firstDocument); }
  bool nextDocument() override { return move(QDX_RS_nextDocument); }
  std::string documentId() override { return text(QDX_RT_documentId); }
  bool firstInstance() override { return move(QDX_RS_firstInstance); }
  bool nextInstance() override { return move(QDX_RS_nextInstance); }
  std::string instanceTitle() override { return text(QDX_RT_instanceTitle); }
  std::string instanceName() override { return text(QDX_RT_instanceName); }
  std::optional<std::string> instanceStamp() override {
    const char* s = raw(QDX_RT_instanceStamp);
    if (!s || !*s) return std::nullopt;
    return std::string(s);
  }

 private:
  const char* raw(int which) {
    const char* s = nullptr;
    checked(calls_.text(reader_, which, &s));
    return s;
  }
  std::string text(int which) {
    const char* s = raw(which);
    return s ? std::string(s) : std::string();
  }
  bool move(int step) { return checked(calls_.move(reader_, step)) == 1; }

  const QDX_ShelfReaderCalls& calls_;
  QDX_ShelfReader* reader_ = nullptr;
};

// Stands for a catalog when the library cannot be loaded: the catalog
// cannot be read, and the message says which library is missing.
class UnreadableCatalog final : public CatalogShelf {
 public:
  explicit UnreadableCatalog(std::string why) : why_(std::move(why)) {}
  bool openRead() override {
    std::printf("%s\n", why_.c_str());
    std::fflush(stdout);
    return false;
  }
  std::string shelfName() override { return {}; }
  std::string shelfTitle() override { return {}; }
  std::string indexName() override { return {}; }
  std::string indexStamp() override { return {}; }
  std::string indexDictionary() override { return {}; }
  bool firstDocument() override { return false; }
  bool nextDocument() override { return false; }
  std::string documentId() override { return {}; }
  bool firstInstance() override { return false; }
  bool nextInstance() override { return false; }
  std::string instanceTitle() override { return {}; }
  std::string instanceName() override { return {}; }
  std::optional<std::string> instanceStamp() override { return std::nullopt; }

 private:
  std::string why_;
};

}  // namespace

std::unique_ptr<CatalogShelf> openCatalogShelf(const std::string& path) {
  const CatalogLibrary& lib = catalogLibrary();
  if (!lib.calls) return std::make_unique<UnreadableCatalog>(lib.error);
  return std::make_unique<LibraryCatalogShelf>(*lib.calls, path);
}

}  // namespace vmkwam
