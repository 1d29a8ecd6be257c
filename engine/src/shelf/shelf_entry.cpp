// The shelf-search entry of the application's bookshelf class: read the
// shelf, report its soundness, then list its books or search it and list
// the books with hits in rank order, every value through the callback.
#include <cstdio>
#include <string_view>

#include "api/frame.h"
#include "search/query.h"
#include "shelf/shelf.h"
#include "shelf/shelf_search.h"
#include "vmkwam/shelf.h"

namespace vmkwam {

namespace {
constexpr int kListCacheKB = 500;

bool endsWithIgnoringCase(const std::string& s, const char* ext) {
  if (s.size() < 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    char c = s[s.size() - 3 + i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != ext[i]) return false;
  }
  return true;
}

int refuseArgument(const char* what) {
  std::printf("%s too long\n", what);
  std::fflush(stdout);
  return kShelfArgumentTooLong;
}

// A listing reports a book's values only when it has a title; a hit book
// of a search always has them (an untitled one with an empty title).
void reportBook(ShelfSearchCaller& caller, const VrkShelfBook* b, bool hit = false) {
  bool full = b && (hit || b->title);
  auto text = [&](const std::optional<std::string>& v) { return full && v ? *v : std::string(); };
  caller.setReturnedNativeString(text(full ? b->title : std::nullopt));
  caller.addElementToVector(kElementTitle);
  caller.setReturnedNativeString(text(full ? b->name : std::nullopt));
  caller.addElementToVector(kElementBookName);
  caller.setReturnedNativeString(text(full ? b->stamp : std::nullopt));
  caller.addElementToVector(kElementDate);
  caller.setReturnedNativeString(text(full ? b->docId : std::nullopt));
  caller.addElementToVector(kElementDocNumber);
  caller.setReturnedNativeInt(full && (b->flags & VrkShelfBook::kInIndex) ? 1 : 0);
  caller.addElementToVector(kElementIndexed);
  caller.setReturnedNativeString(full ? b->path : std::string());
  caller.addElementToVector(kElementFullName);
}

// The request in the session's code page, with the three escape bytes of
// the application's query text turned into their characters.
std::string hostRequest(int session, const std::string& utf8) {
  std::u16string u = utf8ToUtf16(utf8);
  for (char16_t& c : u) {
    if (c == 15) c = u'%';
    else if (c == 17) c = u'\\';
    else if (c == 24) c = u'"';
  }
  std::lock_guard<EngineMutex> lock(engineMutex());
  std::string host;
  if (Session* s = sessions().get(session)) s->table().toHost(u, host);
  return host;
}

// The request as the search takes it in `session`: false when it does not
// fit the entry's buffer.
bool searchRequest(int session, const std::string& request, std::u16string& units) {
  std::string host = hostRequest(session, request);
  if (host.size() >= kShelfRequestBuffer) return false;
  std::lock_guard<EngineMutex> lock(engineMutex());
  if (Session* s = sessions().get(session)) s->table().toUnicode(host, units);
  return true;
}

int searchShelf(ShelfSearchCaller& caller, VrkShelf& shelf, const std::string& paths, int kind,
                const std::string& request) {
  // The session that verified the index (same pool, code page and tables)
  // serves the search, with the index it keeps open; otherwise one is opened.
  int session = shelf.keptSession;
  struct Closer {
    int s = 0;
    ~Closer() {
      if (s) Vrk_Sclose(s);
    }
  } closer;
  if (!session) {
    if (Vrk_Sopen(kListCacheKB, short(shelf.codePage), shelf.tablePattern.c_str(), 0, &session) != 0) {
      if (session) Vrk_Sclose(session);
      return kShelfSessionFailed;
    }
    closer.s = session;
  }
  if (setBindingSymbols(session) != 0) return kShelfSymbolsFailed;
  ShelfSearchParameters p;
  p.session = session;
  if (!searchRequest(session, request, p.request)) return refuseArgument("Request");
  p.queryOption = 3;
  p.focus = 14;
  p.stopWords = 0;
  p.setAlgebra = 1;
  int notFound = 0;
  int r = runShelfSearch(shelf, paths, p, notFound, nullptr, shelf.sortKey, kind);
  if (r != 0) return r;  // a failed search is not "no hits"
  for (int i = 0; i < shelf.hitBooks; ++i) reportBook(caller, recordInOrder(shelf, kByRank, size_t(i)), true);
  return 0;
}
}  // namespace

bool requestEndsSearch(const VrkShelf& shelf, int session) {
  std::u16string units;
  if (setBindingSymbols(session) != 0 || !searchRequest(session, *shelf.searchRequest, units)) return true;
  if (units.size() > kShelfRequestCut) units.resize(kShelfRequestCut);
  return onlyDelimiters(units) || requestParseCode(session, units) != 0;
}

// The bookshelf reader over bytes the caller read (shelf_read.cpp).
int readBookshelf(VrkShelf& shelf, const std::string& file, std::string_view bytes, const std::string& dirs,
                  int sortKey);

namespace {
// content or bookshelf, when given: what the caller read of the shelf file
// (a catalog's values, a bookshelf's bytes), listed instead of the file.
int shelfSearch(ShelfSearchCaller& caller, const std::string& shelfFile, const CatalogContent* content,
                const BookshelfContent* bookshelf, int sortKey, const std::string& paths, int search,
                const std::string& request) {
  const llthreads::CancelOff cancelOff;
  if (shelfFile.size() >= kShelfNameBuffer) return refuseArgument("Shelf file name");
  if (paths.size() > kShelfPathListLimit) return refuseArgument("Path list");
  if (search && request.size() >= 4 * kShelfRequestBuffer) return refuseArgument("Request");
  std::string pattern = caller.runDir() + "QOVW*.TAB";
  if (pattern.size() >= kShelfRunDirBuffer) return refuseArgument("System directory");

  VrkShelf shelf;
  shelf.codePage = 850;
  shelf.tablePattern = pattern;
  shelf.keepIndexOpen = search != 0;
  if (search) shelf.searchRequest = &request;
  int kind = 0, r = 0;
  if (endsWithIgnoringCase(shelfFile, "QDX")) {
    kind = kCatalog;
    r = content ? readCatalog(shelf, shelfFile, paths, sortKey, *content)
                : readCatalog(shelf, shelfFile, paths, sortKey);
  } else if (endsWithIgnoringCase(shelfFile, "BKS")) {
    kind = kBookshelf;
    r = bookshelf ? readBookshelf(shelf, shelfFile, bookshelf->bytes, paths, sortKey)
                  : readBookshelf(shelf, shelfFile, paths, sortKey);
  } else {
    std::printf("Unknown extension\n");
    std::fflush(stdout);
  }
  caller.setVerifyShelfResult(shelf.shelfVerifyResult);
  if (r != 0 && r != kShelfNoBooks) return r;
  caller.setVerifyIndexResult(shelf.indexVerifyResult);
  if (search == 0) {
    for (size_t i = 0; i < shelf.records.size(); ++i) reportBook(caller, recordInOrder(shelf, sortKey, i));
    return 0;
  }
  if (shelf.records.empty()) return 0;
  return searchShelf(caller, shelf, paths, kind, request);
}

}  // namespace

int NBI_qixdbsap_shelfSearch(ShelfSearchCaller& caller, const std::string& shelfFile, int sortKey,
                             const std::string& paths, int search, const std::string& request) {
  return shelfSearch(caller, shelfFile, nullptr, nullptr, sortKey, paths, search, request);
}

int NBI_qixdbsap_shelfSearch(ShelfSearchCaller& caller, const std::string& shelfFile, const CatalogContent& content,
                             int sortKey, const std::string& paths, int search, const std::string& request) {
  return shelfSearch(caller, shelfFile, &content, nullptr, sortKey, paths, search, request);
}

int NBI_qixdbsap_shelfSearch(ShelfSearchCaller& caller, const std::string& shelfFile,
                             const BookshelfContent& content, int sortKey, const std::string& paths, int search,
                             const std::string& request) {
  return shelfSearch(caller, shelfFile, nullptr, &content, sortKey, paths, search, request);
}

}  // namespace vmkwam
