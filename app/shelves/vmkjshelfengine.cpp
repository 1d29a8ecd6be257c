// The engine's listing and search of a shelf.
#include "vmkjshelf.h"

#include <vmkwam/shelf.h>

#include <stdexcept>

namespace {

// Hands the engine's values to the shelf object.
class Caller final : public vmkwam::ShelfSearchCaller {
 public:
  Caller(vmkjshelf& shelf, const QString& runDir) : shelf_(shelf), runDir_(runDir.toStdString()) {
    // The stored directory ends in one added slash when it had none: "/a/b" becomes "/a/b/", and
    // an empty one becomes "/".
    if (runDir_.empty() || runDir_.back() != '/') runDir_ += '/';
  }
  std::string runDir() const override { return runDir_; }
  void setVerifyShelfResult(int v) override { shelf_.verifyShelfResult = v; }
  void setVerifyIndexResult(int v) override { shelf_.verifyIndexResult = v; }
  void setReturnedNativeString(const std::string& v) override {
    shelf_.returnedNativeString = QString::fromStdString(v);
  }
  void setReturnedNativeInt(int v) override { shelf_.returnedNativeInt = v; }
  void addElementToVector(int kind) override { shelf_.addElementToVector(kind); }

 private:
  // Held by reference, so a Caller must not outlive its shelf; here each one is a local that lasts
  // for one engine call.
  vmkjshelf& shelf_;
  std::string runDir_;
};

}  // namespace

int vmkjshelf::shelfSearch(const QString& shelfFile, int sortKey, const QString& paths, int search,
                           const QString& query) {
  resetVectors();
  return NBI_qixdbsap_shelfSearch(shelfFile, sortKey, paths, search, query);
}

// Reads the file once and gives the engine the same content that filled the records, so the
// records and the listing cannot come from two different states of the file.
int vmkjshelf::readBookInfoAndList(const QString& fileName, int sortKey, const QString& paths) {
  const bool catalog = fileName.toUpper().endsWith(QLatin1String(".QDX"));
  if (!catalog && fileName.toUpper().endsWith(QLatin1String(".BKS"))) {
    vmkwam::BookshelfContent bytes;
    // False means that the file does not exist; one that exists but cannot be read throws, which
    // leaves the vectors as they were.
    if (readBKSBookInfoInto(fileName, bytes)) {
      resetVectors();
      Caller caller(*this, runDir);
      return vmkwam::NBI_qixdbsap_shelfSearch(caller, fileName.toStdString(), bytes, sortKey, paths.toStdString(), 0,
                                              std::string());
    }
  }
  vmkwam::CatalogContent content;
  // The test order matters: a name without .QDX is never opened as a catalog, and content then
  // stays unused.
  if (!catalog || !readQDXBookInfoInto(fileName, &content)) {
    // No file to read (the engine says so), or no shelf file name.
    readBookInfo(fileName);
    // The vectors are reset inside shelfSearch, so this path does not do it itself.
    return shelfSearch(fileName, sortKey, paths, 0, QString());
  }
  resetVectors();
  // Past the engine's records: its own read, which stops there too,
  // refuses the catalog.
  if (catalogPastRecordLimit) return NBI_qixdbsap_shelfSearch(fileName, sortKey, paths, 0, QString());
  Caller caller(*this, runDir);
  return vmkwam::NBI_qixdbsap_shelfSearch(caller, fileName.toStdString(), content, sortKey, paths.toStdString(), 0,
                                          std::string());
}

// Lists what readHeaderKeepingListing kept, without reading the file again. The content is moved
// out, so it serves one call: a second one without a new header read throws.
int vmkjshelf::listKept(int sortKey, const QString& paths) {
  if (!keptListing && !keptBookshelf) throw std::logic_error("no listing kept");
  const std::shared_ptr<vmkwam::CatalogContent> content = std::move(keptListing);
  const std::shared_ptr<vmkwam::BookshelfContent> bytes = std::move(keptBookshelf);
  // The header read skipped a bookshelf's records, so they are parsed now from the kept bytes; a
  // catalog's were filled along with its listing.
  if (bytes) readBKSRecordsOf(*bytes);
  resetVectors();
  // Nothing was kept of a catalog past the engine's records (above).
  if (catalogPastRecordLimit) return NBI_qixdbsap_shelfSearch(shelfFileName, sortKey, paths, 0, QString());
  Caller caller(*this, runDir);
  if (bytes)
    return vmkwam::NBI_qixdbsap_shelfSearch(caller, shelfFileName.toStdString(), *bytes, sortKey,
                                            paths.toStdString(), 0, std::string());
  return vmkwam::NBI_qixdbsap_shelfSearch(caller, shelfFileName.toStdString(), *content, sortKey,
                                          paths.toStdString(), 0, std::string());
}

int vmkjshelf::NBI_qixdbsap_shelfSearch(const QString& shelfFile, int sortKey, const QString& paths, int search,
                                        const QString& query) {
  Caller caller(*this, runDir);
  // The vmkwam qualifier is needed: inside this method the bare name finds the member itself, not
  // the engine's function.
  return vmkwam::NBI_qixdbsap_shelfSearch(caller, shelfFile.toStdString(), sortKey, paths.toStdString(), search,
                                          query.toStdString());
}
