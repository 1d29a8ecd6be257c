#include "qdx_big_blocks.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace com_kwd_tessel_quillan_qdx {

// The head of each span. Every block begins within the span's first kSpan
// bytes, so a block's span is found by rounding its address down.
struct QDX_BigBlocks::Span {
  size_t mapped;  // bytes mapped, a multiple of kSpan
  size_t used;    // bytes handed out so far, the head included
  size_t live;    // blocks not yet released
};

namespace {
// Blocks start on cache lines; the head takes the first one.
constexpr size_t kAlign = 64;
constexpr size_t kHead = (sizeof(size_t) * 3 + kAlign - 1) / kAlign * kAlign;

size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// Under the address sanitizer the bytes between blocks and the blocks not
// handed out are marked unusable, with a guard after each block, as malloc's
// own blocks would be.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kGuard = kAlign;
#else
constexpr size_t kGuard = 0;
#endif
}  // namespace

QDX_BigBlocks::Span* QDX_BigBlocks::mapSpan(size_t bytes) {
  // Mapped a span longer and trimmed to an aligned one.
  if (bytes > SIZE_MAX - kSpan) return nullptr;
  void* raw = mmap(nullptr, bytes + kSpan, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t start = roundUp(base, kSpan);
  if (start > base) munmap(raw, start - base);
  if (const size_t tail = base + kSpan - start) munmap(reinterpret_cast<void*>(start + bytes), tail);
  // Only a hint: without huge pages the span fills page by page.
  madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
  auto* span = reinterpret_cast<Span*>(start);
  *span = Span{bytes, kHead, 0};
  ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(start + kHead), bytes - kHead);
  return span;
}

void QDX_BigBlocks::unmapSpan(Span* span) {
  ASAN_UNPOISON_MEMORY_REGION(span, span->mapped);
  munmap(span, span->mapped);
}

void* QDX_BigBlocks::allocate(size_t size) {
  if (size > SIZE_MAX - 2 * kSpan) return nullptr;
  const size_t bytes = roundUp(size + kGuard, kAlign);
  std::lock_guard<std::mutex> lock(mutex_);
  Span* span = current_;
  if (bytes > kSpan - kHead) {
    // A block larger than a span has a span of its own.
    span = mapSpan(roundUp(kHead + bytes, kSpan));
    if (!span) return nullptr;
  } else if (!span || span->used + bytes > span->mapped) {
    // The span left behind goes once its last block is released.
    span = mapSpan(kSpan);
    if (!span) return nullptr;
    current_ = span;
  }
  void* block = reinterpret_cast<unsigned char*>(span) + span->used;
  span->used += bytes;
  ++span->live;
  ASAN_UNPOISON_MEMORY_REGION(block, size);
  return block;
}

void QDX_BigBlocks::release(void* block, size_t size) {
  if (!block) return;
  ASAN_POISON_MEMORY_REGION(block, size);
  auto* span = reinterpret_cast<Span*>(reinterpret_cast<uintptr_t>(block) / kSpan * kSpan);
  std::lock_guard<std::mutex> lock(mutex_);
  if (--span->live == 0) {
    if (span != current_) return unmapSpan(span);
    // The newest span stays for the next blocks, but not its pages.
    dropPages(reinterpret_cast<unsigned char*>(span) + kHead, span->used - kHead);
    span->used = kHead;
    return;
  }
  // One live block would otherwise keep the whole span resident.
  dropPages(block, size);
}

void QDX_BigBlocks::dropPages(void* from, size_t bytes) {
  // Only the pages wholly inside the range: the others hold a neighbour's
  // bytes or the span's head.
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t start = roundUp(reinterpret_cast<uintptr_t>(from), page);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(from) + bytes) / page * page;
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

}  // namespace com_kwd_tessel_quillan_qdx
