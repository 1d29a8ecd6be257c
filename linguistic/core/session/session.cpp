/*
 * Opens and closes sessions, the entries of one shared table in which a handle is the index plus
 * one. Opening takes an empty entry, stores the new session there and only then initialises it, so
 * that a failed initialisation can be undone through the ordinary close. Closing releases the
 * dictionary slots, empties the entry and drops the whole table once no session is left. The
 * remaining functions are small services on a session or on the heap. Success is 73 throughout.
 */
#include "session.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cursor.h"
#include "named_mutex.h"
#include "nlp.h"
#include "searchpath.h"
#include "tokenizer_choice.h"

namespace yvd {

// Constant-initialised: it is there before any static of another file asks
// for a session, and goes last.
std::vector<std::unique_ptr<YvdSession>> sessionTable;

namespace {

constexpr size_t kTableStep = 4;
constexpr size_t kMaxDictPath = 255;

// The first empty entry, growing the table by 4 when all are in use.
size_t takeEntry() {
  auto& t = sessionTable;
  for (size_t i = 0; i < t.size(); ++i)
    if (!t[i]) return i;
  // With entries 0 to 3 in use, the table grows to 8 and index 4 is returned, which becomes handle
  // 5.
  size_t first = t.size();
  t.resize(t.size() + kTableStep);
  return first;
}

int initSession(YvdSession& s, NlpRequest& rq) {
  const char* env = std::getenv("DICTPATH");
  // The scan stops at 256 bytes, enough to tell that a value exceeds 255. Such a value is dropped
  // whole, not cut, and the session starts without a path, as it does when the variable is unset
  // or empty.
  size_t len = env ? strnlen(env, kMaxDictPath + 1) : 0;
  int rc = setSearchPath(s, len > 0 && len <= kMaxDictPath ? env : nullptr);
  if (rc != 73) return rc;
  setDictDefs(s, kDefaultExtensions);
  rq.dictFileTable = dictFileTable();
  rq.dictFileCount = kDictFileCount;
  s.classTable = kBuiltinClassTable;
  s.cursor.reset(new (std::nothrow) TextCursorBlock);
  if (!s.cursor) return 60;
  cursorInstall(s);
  rc = cpActivate(s, 850);
  if (rc != 73) return rc;
  s.engine.reset(new (std::nothrow) YvdEngineState);
  return s.engine ? 73 : 60;
}

}  // namespace

YvdSession::YvdSession() = default;
YvdSession::~YvdSession() = default;

size_t sessionTableSize() { return sessionTable.size(); }

void recordInternalError(YvdSession& s, const char* module, uint32_t line) {
  if (s.firstErrorLine != 0) return;
  s.firstErrorLine = line;
  std::memset(s.firstErrorModule, 0, sizeof s.firstErrorModule);
  std::memcpy(s.firstErrorModule, module, strnlen(module, 8));
}

void throwInternal(const char* module, uint32_t line) { throw InternalError(module, line); }

void sessionOpen(NlpRequest& rq) {
  rq.returnCode = 73;
  NamedMutex lock("YQP_INIT_TERM");
  // A wait that times out does not stop the open.
  bool held = lock.wait(std::chrono::milliseconds(5000)) == NamedMutex::Wait::Acquired;
  size_t idx;
  try {
    idx = takeEntry();
  } catch (const std::bad_alloc&) {
    rq.returnCode = 60;
    rq.handle = 0;
    return;
  }
  auto s = std::unique_ptr<YvdSession>(new (std::nothrow) YvdSession);
  if (!s) {
    rq.returnCode = 60;
    rq.handle = 0;
    if (sessionTable.size() && std::all_of(sessionTable.begin(), sessionTable.end(), [](auto& p) { return !p; }))
      sessionTable.clear();
    return;
  }
  rq.moreData = 0;
  s->handle = static_cast<uint16_t>(idx + 1);
  rq.handle = s->handle;
  YvdSession& ref = *s;
  // The table owns the session from here on; ref stays valid until the entry is reset.
  sessionTable[idx] = std::move(s);
  int rc;
  try {
    rc = initSession(ref, rq);
  } catch (const std::bad_alloc&) {
    rc = 60;
  }
  if (held) lock.release();
  if (rc != 73) {
    // This destroys the session and sets the return code to 73, so the real failure code must be
    // written afterwards.
    sessionClose(rq, ref);
    rq.returnCode = static_cast<uint16_t>(rc);
    rq.handle = 0;
  }
}

void sessionClose(NlpRequest& rq, YvdSession& s) {
  // Every slot is released, even after one failed to close; the first
  // failure is recorded.
  for (int n = 1; n <= kSlotCount; ++n) {
    YvdDictSlot& slot = s.slots[n - 1];
    if (!slot.inUse) continue;
    int rc;
    try {
      rc = closeSlot(s, n);
    } catch (const abi::__forced_unwind&) {
      throw;  // a cancellation's unwinding goes on to the caller
    } catch (...) {
      rc = 86;
    }
    if (rc != 73) {
      recordInternalError(s, "ukzmc10a", 316);
      // The slot is emptied by force, since its owner is about to be destroyed. The close still
      // answers 73.
      if (slot.file) std::fclose(slot.file);
      slot.clear();
    }
  }
  uint16_t handle = s.handle;
  auto& t = sessionTable;
  // The session is destroyed here, so s must not be used below.
  if (handle >= 1 && handle <= t.size() && t[handle - 1].get() == &s) t[handle - 1].reset();
  rq.returnCode = 73;
  rq.handle = 0;
  bool empty = true;
  for (auto& p : t)
    if (p) empty = false;
  if (empty) {
    t.clear();
    t.shrink_to_fit();
  }
}

int setTokenArena(YvdSession& s, uint8_t* base, uint32_t size, int which) {
  if (which == 5) {
    s.arena1Base = base;
    s.arena1Size = size;
  } else if (which == 6) {
    s.arena2Base = base;
    s.arena2Size = size;
  }
  return 73;
}

void* utlAlloc(size_t size, uint16_t* status) {
  if (size == 0) {
    if (status) *status = 89;
    return nullptr;
  }
  void* p = std::malloc(size);
  if (status) *status = p ? 73 : 47;
  return p;
}

void utlFree(void* block) { std::free(block); }

}  // namespace yvd
