// Serial numbers of live catalog objects. A handle of the binding names a
// serial, never an address, so a handle that outlived its object is known.
#include <unordered_map>

#include "qdx_lock.h"
#include "qdx_tree.h"

namespace com_kwd_tessel_quillan_qdx {

namespace {

struct Entry {
  void* object;
  QDX_ObjectKind kind;
};

std::unordered_map<uint64_t, Entry>& table() {
  static auto* t = new std::unordered_map<uint64_t, Entry>;
  return *t;
}
uint64_t lastSerial = 0;

}  // namespace

uint64_t QDX_registerObject(void* object, QDX_ObjectKind kind) {
  QDX_LibraryLock lock;
  uint64_t s = ++lastSerial;
  table()[s] = Entry{object, kind};
  return s;
}

void QDX_unregisterObject(uint64_t serial) {
  QDX_LibraryLock lock;
  if (serial) table().erase(serial);
}

void* QDX_lookupObject(uint64_t serial, QDX_ObjectKind kind) {
  QDX_LibraryLock lock;
  auto it = table().find(serial);
  return it != table().end() && it->second.kind == kind ? it->second.object : nullptr;
}

}  // namespace com_kwd_tessel_quillan_qdx
