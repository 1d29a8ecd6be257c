// The store's entry points: handles, the registry, and faults turned into
// statuses.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <vector>

#include "compact_store_impl.h"
#include "fs/regularfile.h"

namespace yvd {

// Owns the open stores. Handles count up from 1, and a number is used up only when a create or
// open succeeds; closing a store does not give its number back.
struct YvdAddRegistry {
  std::vector<std::unique_ptr<CompactStore>> stores;
  YvdAddHandle nextHandle = 1;

  CompactStore* find(YvdAddHandle h) {
    for (auto& s : stores)
      if (s->handle() == h) return s.get();
    return nullptr;
  }
  void drop(YvdAddHandle h) {
    for (auto it = stores.begin(); it != stores.end(); ++it)
      if ((*it)->handle() == h) { stores.erase(it); return; }
  }
};

namespace {

// Runs f, which must return an AddStatus, and turns the two expected exceptions into statuses.
// Other exception types pass through to the caller.
template <class F>
AddStatus guarded(F&& f) {
  try {
    return f();
  } catch (const StoreFault& e) {
    return e.status;
  } catch (const std::bad_alloc&) {
    return kAddNoMemory;
  }
}

template <class F>
AddStatus withStore(YvdAddRegistry* reg, YvdAddHandle h, F&& f) {
  if (!reg) return kAddNoRegistry;
  CompactStore* s = reg->find(h);
  if (!s) return kAddUnknownHandle;
  return guarded([&] { return f(*s); });
}

// Equal path strings are enough. Otherwise device and inode are compared, which finds the same
// file behind a link or another spelling of its path; that needs the target to exist.
bool sameFileOpen(YvdAddRegistry* reg, const std::string& path) {
  struct stat target;
  const bool exists = ::stat(path.c_str(), &target) == 0;
  for (auto& s : reg->stores) {
    if (s->path() == path) return true;
    struct stat st;
    if (exists && s->fd() >= 0 && ::fstat(s->fd(), &st) == 0 && st.st_dev == target.st_dev &&
        st.st_ino == target.st_ino)
      return true;
  }
  return false;
}

}  // namespace

AddStatus YvdAddInitSession(YvdAddRegistry** out) {
  if (!out) return kAddNoRegistry;
  *out = new (std::nothrow) YvdAddRegistry;
  return *out ? kAddOk : kAddNoMemory;
}

AddStatus YvdAddFreeSession(YvdAddRegistry* reg) {
  if (!reg) return kAddNoRegistry;
  // Stores still open lose whatever their caches have not written back. YvdAddClose has to come
  // first for changes that must be kept.
  for (auto& s : reg->stores) s->discard();
  delete reg;
  return kAddOk;
}

AddStatus YvdAddCreateStore(YvdAddRegistry* reg, const std::string& path, unsigned extraCachePages,
                            bool writeThrough, const YvdAddStoreDesc& desc, YvdAddHandle* out) {
  if (!reg) return kAddNoRegistry;
  return guarded([&]() -> AddStatus {
    if (sameFileOpen(reg, path)) return kAddExists;
    auto store = std::make_unique<CompactStore>(reg->nextHandle, path, extraCachePages);
    try {
      store->create(writeThrough, desc);
    } catch (const StoreFault& e) {
      // Remove only a file this create took over (new or empty).
      const bool ours = store->fd() >= 0 && e.status != kAddCannotOpen && e.status != kAddExists;
      // Resets the descriptor to -1, so ours has to be worked out before this call. For a file
      // that already had content, create() has itself set the descriptor to -1.
      store->discard();
      if (ours) ::unlink(path.c_str());
      return e.status;
    } catch (const std::bad_alloc&) {
      const bool ours = store->fd() >= 0;
      store->discard();
      if (ours) ::unlink(path.c_str());
      return kAddNoMemory;
    }
    if (out) *out = store->handle();
    ++reg->nextHandle;
    reg->stores.push_back(std::move(store));
    return kAddOk;
  });
}

AddStatus YvdAddOpenStore(YvdAddRegistry* reg, const std::string& path, unsigned extraCachePages,
                          bool writeThrough, YvdAddHandle* out, YvdAddOpenInfo* info, bool wantName) {
  if (!reg) return kAddNoRegistry;
  return guarded([&]() -> AddStatus {
    auto store = std::make_unique<CompactStore>(reg->nextHandle, path, extraCachePages);
    // Filled in place of the caller's structure, which stays untouched when the open fails.
    YvdAddOpenInfo local;
    try {
      store->open(writeThrough, &local, wantName);
    } catch (...) {
      store->discard();
      throw;
    }
    if (info) *info = std::move(local);
    if (out) *out = store->handle();
    ++reg->nextHandle;
    reg->stores.push_back(std::move(store));
    return kAddOk;
  });
}

// Looks at the header alone, without a registry or a handle. A readable file that is no store
// still gives kAddOk; only isStore tells the difference.
AddStatus YvdAddProbeHeader(const std::string& path, YvdAddProbe* out) {
  YvdAddProbe probe;
  std::FILE* f = llfs::fopenRegular(path.c_str(), "rb");
  if (!f) {
    if (out) *out = probe;
    return kAddCannotOpen;
  }
  uint8_t buf[addfmt::kHeaderBytes];
  const size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  if (n == sizeof buf) {
    const addfmt::Header h = addfmt::Header::decode(buf);
    // A lighter test than the one in CompactStore::open(): a height of 1 passes here but is
    // refused there.
    if (h.version == addfmt::kVersion && h.height <= addfmt::kMaxHeight && h.freeHead < h.nextNew) {
      probe.isStore = true;
      probe.kind = h.kind;
      probe.version = h.version;
      probe.languageId = h.languageId;
    }
  }
  if (out) *out = probe;
  return kAddOk;
}

// The store is dropped whatever close() returns, so the handle is gone even when writing back
// failed and the call cannot be repeated.
AddStatus YvdAddClose(YvdAddRegistry* reg, YvdAddHandle h) {
  if (!reg) return kAddNoRegistry;
  CompactStore* s = reg->find(h);
  if (!s) return kAddUnknownHandle;
  const AddStatus st = s->close();
  reg->drop(h);
  return st;
}

AddStatus YvdAddInsert(YvdAddRegistry* reg, YvdAddHandle h, std::string_view key,
                       std::string_view data, uint32_t* ordinal) {
  return withStore(reg, h, [&](CompactStore& s) {
    // insert() reports failure by throwing, so the caller's ordinal is written only on success.
    // The last argument is what separates this call from YvdAddReplace.
    const uint32_t ord = s.insert(key, data, false);
    if (ordinal) *ordinal = ord;
    return kAddOk;
  });
}

AddStatus YvdAddReplace(YvdAddRegistry* reg, YvdAddHandle h, std::string_view key,
                        std::string_view data, uint32_t* ordinal) {
  return withStore(reg, h, [&](CompactStore& s) {
    const uint32_t ord = s.insert(key, data, true);
    if (ordinal) *ordinal = ord;
    return kAddOk;
  });
}

AddStatus YvdAddDelete(YvdAddRegistry* reg, YvdAddHandle h, std::string_view key) {
  return withStore(reg, h, [&](CompactStore& s) {
    s.remove(key);
    return kAddOk;
  });
}

AddStatus YvdAddFind(YvdAddRegistry* reg, YvdAddHandle h, AddMode mode, std::string_view key,
                     std::string* foundKey, uint32_t* ordinal, uint32_t* dataLength) {
  return withStore(reg, h, [&](CompactStore& s) {
    // A key that is not there is an ordinary result, returned as kAddAbsent without a throw.
    return s.find(mode, key, foundKey, ordinal, dataLength) ? kAddOk : kAddAbsent;
  });
}

// Takes no key: like YvdAddReadData it works from the store's current position, so what it returns
// depends on the calls made before it on the same handle.
AddStatus YvdAddStep(YvdAddRegistry* reg, YvdAddHandle h, std::string* key, uint32_t* ordinal,
                     uint32_t* dataLength) {
  return withStore(reg, h, [&](CompactStore& s) { return s.step(key, ordinal, dataLength); });
}

AddStatus YvdAddReadData(YvdAddRegistry* reg, YvdAddHandle h, std::string* key, uint32_t* ordinal,
                         std::string* data, uint32_t* dataLength) {
  return withStore(reg, h, [&](CompactStore& s) { return s.readData(key, ordinal, data, dataLength); });
}

AddStatus YvdAddCompareKeys(YvdAddRegistry* reg, YvdAddHandle h, AddMode mode, std::string_view key1,
                            std::string_view key2, int* result) {
  return withStore(reg, h, [&](CompactStore& s) {
    const int c = s.compare(mode, key1, key2);
    // Callers get 0 for less, 1 for equal and 2 for greater, so a comparison of -5 is reported as
    // 0.
    if (result) *result = c < 0 ? 0 : c == 0 ? 1 : 2;
    return kAddOk;
  });
}

}  // namespace yvd
