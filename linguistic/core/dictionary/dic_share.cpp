#include "dic_share.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <mutex>
#include <new>

#include "fs/fileidentity.h"
#include "fs/regularfile.h"

namespace yvd {
namespace {

using llfs::FileIdentity;

// The loaded files by their key. Sessions on several threads open and
// close slots, so the table has a lock; an entry goes with the last slot
// that holds its dictionary.
struct Shared {
  std::mutex lock;
  std::map<FileIdentity, std::weak_ptr<const LoadedDic>> byKey;
};
Shared& shared() {
  static Shared* s = new Shared;  // slots may close during exit
  return *s;
}

std::shared_ptr<const LoadedDic> find(const FileIdentity& key) {
  Shared& s = shared();
  const std::lock_guard<std::mutex> hold(s.lock);
  const auto it = s.byKey.find(key);
  return it == s.byKey.end() ? nullptr : it->second.lock();
}

// Keeps a dictionary just loaded for the slots that open the same file;
// when another thread kept one first, that one is used.
std::shared_ptr<const LoadedDic> keep(const FileIdentity& key, std::unique_ptr<LoadedDic> loaded) {
  std::shared_ptr<const LoadedDic> dic(loaded.release(), [key](const LoadedDic* d) {
    {
      Shared& s = shared();
      const std::lock_guard<std::mutex> hold(s.lock);
      const auto it = s.byKey.find(key);
      if (it != s.byKey.end() && it->second.expired()) s.byKey.erase(it);
    }
    delete d;
  });
  Shared& s = shared();
  std::shared_ptr<const LoadedDic> first;
  {
    const std::lock_guard<std::mutex> hold(s.lock);
    std::weak_ptr<const LoadedDic>& entry = s.byKey[key];
    first = entry.lock();
    if (!first) entry = dic;
  }
  // Ours, when unused, goes outside the lock its deleter takes.
  return first ? first : dic;
}

// A slot's own dictionary over a shared one.
std::unique_ptr<LoadedDic> slotView(const std::shared_ptr<const LoadedDic>& from, bool loadExtra) {
  auto v = std::make_unique<LoadedDic>();
  v->image = from->image;
  v->moduleDataAddress = from->moduleDataAddress;
  v->moduleDataOffset = from->moduleDataOffset;
  v->moduleLoadWanted = from->moduleLoadWanted;
  v->data = from->data;
  v->workBuffer.assign(from->workBuffer.size(), 0);
  v->slotFlags = from->slotFlags;
  v->kind = from->kind, v->subKind = from->subKind, v->version = from->version;
  v->languageNumber = from->languageNumber;
  v->longestIndexRun = from->longestIndexRun;
  v->words = from->words;
  v->starts = from->starts;
  v->scanKeys = from->scanKeys;
  v->dbcsValues = from->dbcsValues;
  v->morphCache = from->morphCache;
  v->subDictionary = from->subDictionary;
  v->year = from->year, v->month = from->month, v->day = from->day;
  v->origin = from;
  if (loadExtra) locateExtraSection(*v);
  return v;
}

}  // namespace

int loadSharedDic(const std::string& path, bool loadExtra, std::unique_ptr<LoadedDic>& out) {
  struct stat opened {};
  const int fd = llfs::openRegular(path.c_str(), O_RDONLY, 0, &opened);
  if (fd < 0) return kRcCannotOpen;
  const int rc = loadSharedDic(fd, opened, loadExtra, out);
  ::close(fd);
  return rc;
}

int loadSharedDic(int fd, const struct stat& opened, bool loadExtra, std::unique_ptr<LoadedDic>& out) {
  const FileIdentity key = FileIdentity::of(opened);
  // A file whose times a rewrite could still leave as they are is not known
  // by them: it is loaded for this slot alone, neither found nor kept.
  timespec clock{};
  clock_gettime(CLOCK_REALTIME, &clock);
  const bool known = llfs::fileSettled(opened, clock);
  try {
    std::shared_ptr<const LoadedDic> dic = known ? find(key) : nullptr;
    if (!dic) {
      DicImage image;
      if (const int rc = readMainFile(fd, uint64_t(opened.st_size), image); rc != kRcOk) return rc;
      auto loaded = std::make_unique<LoadedDic>();
      if (const int rc = loadMainImage(std::move(image), false, *loaded); rc != kRcOk) {
        // The loader's note of an internal error goes to the caller.
        out = std::move(loaded);
        return rc;
      }
      // A file changed while it was read is used by this slot alone.
      struct stat now {};
      if (known && fstat(fd, &now) == 0 && FileIdentity::of(now) == key) dic = keep(key, std::move(loaded));
      else dic = std::shared_ptr<const LoadedDic>(std::move(loaded));
    }
    out = slotView(dic, loadExtra);
  } catch (const std::bad_alloc&) {
    out.reset();
    return kRcNoMemory;
  }
  return kRcOk;
}

size_t sharedDicCount() {
  Shared& s = shared();
  const std::lock_guard<std::mutex> hold(s.lock);
  size_t n = 0;
  for (const auto& [key, dic] : s.byKey) n += !dic.expired();
  return n;
}

}  // namespace yvd
