// Read-only mappings of book files, and the bus-error handler that keeps a
// file cut short under a mapping from ending the process.
//
// A page of a mapping that now lies past the file's end raises SIGBUS when
// read. The handler, installed once with the first mapping, acts only on a
// fault at an address inside one of the engine's own mappings (memory that
// nothing but the engine reads): it puts a page of zeros in the missing
// page's place, marks the mapping broken and lets the read go on. Every
// book entry checks the mark before it answers, so that what was read from
// the zeros is never an answer. Every other bus error, a fault of the
// host's or a signal sent, goes to the disposition the host had, as if the
// engine were not there.
//
// The handler is safe where it runs because:
// - it reads the table of mappings through atomics only, takes no lock and
//   calls nothing that takes one: system calls (mmap, sigaction, raise,
//   pthread_sigmask) and operations on signal sets;
// - the step from finding the address in a mapping to mapping zeros over
//   its page (MAP_FIXED) cannot replace memory that is no longer that
//   mapping's: every read of a mapping and every unmap runs under the
//   engine mutex, so while the faulting read holds it no other thread can
//   unmap the range and let the address be reused;
// - a host's handler is called as the host installed it: its mask, the
//   signal itself blocked unless SA_NODEFER, once only with SA_RESETHAND,
//   with the siginfo where it asked for it.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "session/kept_bounds.h"
#include "session/session.h"

namespace vmkwam {

namespace {

// The mappings alive, read by the handler without a lock: a slot's begin is
// set last and cleared first. More than kGuardedMappings at once are not
// made: their files are read page by page instead.
struct GuardedRange {
  std::atomic<uintptr_t> begin{0}, end{0};
  std::atomic<bool> broken{false};
};
GuardedRange guardedRanges[kGuardedMappings];
std::mutex slotsMutex;  // taking and giving back slots

// The host's disposition when the engine installed its handler. A handler
// installed with SA_RESETHAND is used once; later signals find the default.
struct sigaction hostAction {};
std::atomic<bool> hostHandlerUsed{false};
bool handlerInstalled = false;
uintptr_t systemPage = 4096;  // read before the handler is installed

// The default action, as the host had it: the signal is raised again, and
// ends the process once this handler returns and the signal is unblocked.
void endAsByDefault(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

void passToHost(int sig, siginfo_t* info, void* context) {
  const struct sigaction& host = hostAction;
  // SIG_DFL and SIG_IGN read alike with SA_SIGINFO: the handlers share one field.
  const bool handler = host.sa_handler != SIG_DFL && host.sa_handler != SIG_IGN;
  if (handler && !((host.sa_flags & SA_RESETHAND) && hostHandlerUsed.exchange(true))) {
    // Blocked while it runs, as the system would have it: what was blocked
    // when the signal came, the host's mask, and the signal unless
    // SA_NODEFER.
    sigset_t during = static_cast<ucontext_t*>(context)->uc_sigmask, before;
    sigorset(&during, &during, &host.sa_mask);
    if (host.sa_flags & SA_NODEFER) sigdelset(&during, sig);
    else sigaddset(&during, sig);
    pthread_sigmask(SIG_SETMASK, &during, &before);
    if (host.sa_flags & SA_SIGINFO) host.sa_sigaction(sig, info, context);
    else host.sa_handler(sig);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  // A signal sent (kill, sigqueue) to a host that ignores it is ignored; a
  // fault the host ignores ends the process, as the system does with it.
  if (host.sa_handler == SIG_IGN && info->si_code <= 0) return;
  endAsByDefault(sig);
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
  // when a host closes it. The library is linked to stay loaded too; this
  // holds it wherever it is linked otherwise (the objects in a program).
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
