// The catalog library's shelf as the engine's catalog reader uses it. The
// library is not reentrant: every call holds its process-wide lock.
#include <memory>

#include "qdx_document.h"
#include "qdx_instance.h"
#include "qdx_lock.h"
#include "qdx_oops.h"
#include "qdx_shelf.h"
#include "shelf.h"

namespace vmkwam {

namespace qdx = com_kwd_tessel_quillan_qdx;

namespace {
class LibraryCatalogShelf : public CatalogShelf {
 public:
  explicit LibraryCatalogShelf(const std::string& path) : path_(path) {}
  ~LibraryCatalogShelf() override {
    try {
      call([&] {
        delete shelf_;
        return 0;
      });
    } catch (const CatalogFailure&) {
      // Already reported; nothing else to release.
    }
  }

  bool openRead() override {
    return call([&] {
      shelf_ = new qdx::QDX_Shelf(path_.c_str(), nullptr);
      return shelf_->openRead();
    });
  }
  std::string shelfName() override { return text([&] { return shelf_->getShelfName(); }); }
  std::string shelfTitle() override { return text([&] { return shelf_->getShelfTitle(); }); }
  std::string indexName() override { return text([&] { return shelf_->getShelfIndexName(); }); }
  std::string indexStamp() override { return text([&] { return shelf_->getShelfIndexUpdateTimeStamp(); }); }
  std::string indexDictionary() override { return text([&] { return shelf_->getShelfIndexDictionaryName(); }); }
  bool firstDocument() override { return (doc_ = call([&] { return shelf_->getShelfFirstDocument(); })) != nullptr; }
  bool nextDocument() override { return (doc_ = call([&] { return shelf_->getShelfNextDocument(); })) != nullptr; }
  std::string documentId() override { return text([&] { return doc_->getDocumentDocID(); }); }
  bool firstInstance() override {
    return (inst_ = call([&] { return doc_->getDocumentFirstInstance(); })) != nullptr;
  }
  bool nextInstance() override { return (inst_ = call([&] { return doc_->getDocumentNextInstance(); })) != nullptr; }
  std::string instanceTitle() override { return text([&] { return inst_->getInstanceTitle(); }); }
  std::string instanceName() override { return text([&] { return inst_->getInstanceName(); }); }
  std::optional<std::string> instanceStamp() override {
    const char* s = call([&] { return inst_->getInstanceUpdateTimeStamp(); });
    if (!s || !*s) return std::nullopt;
    return std::string(s);
  }

 private:
  // Runs one library operation under its lock; an error chain is dumped,
  // freed and turned into CatalogFailure.
  template <class F>
  auto call(F&& f) -> decltype(f()) {
    qdx::QDX_LibraryLock lock;
    try {
      return f();
    } catch (qdx::QDX_Oops* oops) {
      if (oops) {
        oops->fdump("__FILE__  line __LINE__", nullptr, nullptr);
        qdx::QDX_deleteOopsChain(oops);
      }
      throw CatalogFailure{};
    }
  }
  template <class F>
  std::string text(F&& f) {
    const char* s = call(std::forward<F>(f));
    return s ? std::string(s) : std::string();
  }

  std::string path_;
  qdx::QDX_Shelf* shelf_ = nullptr;
  qdx::QDX_Document* doc_ = nullptr;
  qdx::QDX_Instance* inst_ = nullptr;
};
}  // namespace

namespace {
std::unique_ptr<CatalogShelf> openLibraryCatalog(const std::string& path) {
  return std::make_unique<LibraryCatalogShelf>(path);
}
const bool installed = (catalogOpener() = openLibraryCatalog, true);
}  // namespace

}  // namespace vmkwam
