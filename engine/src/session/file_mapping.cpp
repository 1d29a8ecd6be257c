// Read-only mappings of book files, and the bus-error handler that keeps a
// file cut short under a mapping from ending the process.
//
// A page of a mapping that now lies past the file's end raises SIGBUS when
// read. The handler, installed once with the first mapping, acts only on a
// fault at an address inside one of the engine's own mappings (memory that
// nothing but the engine reads): it puts a page of zeros in the missing
// page's place, marks the mapping broken and lets the read go on. Every
// book entry checks the mark before it answers, so that what was read from
// the zeros is never an answer. Every other bus error goes to the handler
// the host had.
#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "session.h"

namespace vmkwam {

namespace {

// The mappings alive, read by the handler without a lock: a slot's begin is
// set last and cleared first. More than these at once are not made: their
// files are read page by page instead.
constexpr size_t kGuardedMappings = 256;
struct GuardedRange {
  std::atomic<uintptr_t> begin{0}, end{0};
  std::atomic<bool> broken{false};
};
GuardedRange guardedRanges[kGuardedMappings];
std::mutex slotsMutex;  // taking and giving back slots

struct sigaction hostAction {};
bool handlerInstalled = false;
uintptr_t systemPage = 4096;  // read before the handler is installed

void passToHost(int sig, siginfo_t* info, void* context) {
  if (hostAction.sa_flags & SA_SIGINFO) {
    if (hostAction.sa_sigaction) return hostAction.sa_sigaction(sig, info, context);
  } else if (hostAction.sa_handler != SIG_DFL && hostAction.sa_handler != SIG_IGN) {
    return hostAction.sa_handler(sig);
  }
  // The host left the default: the signal, pending once this handler
  // returns, ends the process as it would have.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

void onBusError(int sig, siginfo_t* info, void* context) {
  const uintptr_t at = uintptr_t(info->si_addr);
  // Only a fault of the system's (a page past the file's end), not a
  // signal someone sent.
  if (info->si_code == BUS_ADRERR) {
    for (GuardedRange& r : guardedRanges) {
      const uintptr_t begin = r.begin.load(std::memory_order_acquire);
      if (!begin || at < begin || at >= r.end.load(std::memory_order_relaxed)) continue;
      void* p = reinterpret_cast<void*>(at & ~(systemPage - 1));
      if (mmap(p, systemPage, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED) break;
      r.broken.store(true, std::memory_order_release);
      return;
    }
  }
  passToHost(sig, info, context);
}

// Installs the handler the first time; false when it cannot be.
bool installHandler() {
  if (handlerInstalled) return true;
  systemPage = uintptr_t(sysconf(_SC_PAGESIZE));
  struct sigaction ours {};
  ours.sa_sigaction = onBusError;
  ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&ours.sa_mask);
  if (sigaction(SIGBUS, &ours, &hostAction) != 0) return false;
  handlerInstalled = true;
  // The handler stays installed: the library that holds it is kept loaded
  // when a host closes it.
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&onBusError), &self) && self.dli_fname)
    dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return true;
}

// A slot for [data, data + length); -1 when none is free.
int takeSlot(const uint8_t* data, uint64_t length) {
  std::lock_guard<std::mutex> lock(slotsMutex);
  if (!installHandler()) return -1;
  for (size_t i = 0; i < kGuardedMappings; ++i) {
    GuardedRange& r = guardedRanges[i];
    if (r.begin.load(std::memory_order_relaxed)) continue;
    r.broken.store(false, std::memory_order_relaxed);
    r.end.store(uintptr_t(data) + length, std::memory_order_relaxed);
    r.begin.store(uintptr_t(data), std::memory_order_release);
    return int(i);
  }
  return -1;
}

void giveBackSlot(int slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> lock(slotsMutex);
  guardedRanges[slot].begin.store(0, std::memory_order_release);
}

}  // namespace

FileMapping::~FileMapping() {
  giveBackSlot(slot_);
  if (data) ::munmap(const_cast<uint8_t*>(data), size_t(length));
}

std::shared_ptr<const FileMapping> FileMapping::map(int fd, uint64_t length) {
  if (fd < 0 || length == 0 || length > uint64_t(SIZE_MAX)) return nullptr;
  void* p = ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto* data = static_cast<const uint8_t*>(p);
  const int slot = takeSlot(data, length);
  if (slot < 0) {
    ::munmap(p, size_t(length));
    return nullptr;
  }
  try {
    return std::make_shared<const FileMapping>(data, length, slot, &guardedRanges[slot].broken);
  } catch (const std::bad_alloc&) {
    giveBackSlot(slot);
    ::munmap(p, size_t(length));
    return nullptr;
  }
}

}  // namespace vmkwam
