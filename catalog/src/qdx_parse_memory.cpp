/*
 * Hands out blocks with their size stored in front, keeps a running total of the sizes, and throws
 * when a parse would pass its allowance. The allowance applies between startParse and endParse and
 * widens with addFile; outside that span requests are counted but not bounded. QDX_ReusedBlocks
 * draws on the same manager and lists large blocks given back to it, which stay in the total until
 * they are reused or cleared.
 */
#include "qdx_parse_memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

namespace com_kwd_tessel_quillan_qdx {

namespace {
// Each block starts with its size, so that a release can be counted; the
// header keeps the block aligned for any type.
constexpr size_t kHeader = alignof(std::max_align_t);
}  // namespace

QDX_ParseMemory& QDX_ParseMemory::instance() {
  static QDX_ParseMemory* memory = new QDX_ParseMemory;
  return *memory;
}

uint64_t QDX_ParseMemory::limitFor(uint64_t fileBytes) {
  // The branches meet at 1 MiB, where 64 bytes per file byte equal the 64 MiB floor; a 2 MiB
  // catalog gets 128 MiB.
  return fileBytes > kFloor / kPerFileByte ? fileBytes * kPerFileByte : kFloor;
}

void QDX_ParseMemory::startParse(uint64_t catalogBytes, Position position) {
  position_ = position;
  refusedAt_ = 0;
  base_ = held();
  files_ = catalogBytes;
  peak_ = 0;
  refusedLargest_ = false;
  bounded_ = true;
}

void QDX_ParseMemory::addFile(uint64_t bytes) { files_.fetch_add(bytes, std::memory_order_relaxed); }

void QDX_ParseMemory::endParse() {
  bounded_ = false;
  readPeak_ = std::max(readPeak_, peak_.load(std::memory_order_relaxed));
}

void* QDX_ParseMemory::allocate(XMLSize_t size) {
  if (bounded_.load(std::memory_order_relaxed)) {
    const uint64_t limit = limitFor(files_.load(std::memory_order_relaxed));
    // The exchange lets only the first oversized request of a parse record its position.
    if (size > kLargestBlock && !refusedLargest_.exchange(true)) refusedAt_ = position_ ? position_() : 0;
    // The size is tested on its own first, so a huge request cannot wrap the sum after it.
    if (size > limit || size > kLargestBlock || held() + size > base_.load(std::memory_order_relaxed) + limit)
      throw xercesc::OutOfMemoryException();
  }
  if (size > SIZE_MAX - kHeader) throw xercesc::OutOfMemoryException();
  const size_t bytes = size + kHeader;
  auto* block = static_cast<unsigned char*>(bytes >= QDX_BigBlocks::kSmallest ? bigBlocks_.allocate(bytes)
                                                                               : std::malloc(bytes));
  if (!block) throw xercesc::OutOfMemoryException();
  *reinterpret_cast<size_t*>(block) = size;
  const uint64_t after = held_.fetch_add(size, std::memory_order_relaxed) + size;
  const uint64_t base = base_.load(std::memory_order_relaxed);
  // Releases of older trees can bring the total below the base, where the unsigned difference
  // would wrap.
  if (bounded_.load(std::memory_order_relaxed) && after > base) {
    uint64_t peak = peak_.load(std::memory_order_relaxed);
    // A failed exchange reloads the peak, so the loop ends once a value at least as high is
    // stored.
    while (after - base > peak && !peak_.compare_exchange_weak(peak, after - base, std::memory_order_relaxed)) {
    }
  }
  return block + kHeader;
}

void QDX_ParseMemory::deallocate(void* p) {
  if (!p) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  const size_t size = *reinterpret_cast<size_t*>(block);
  held_.fetch_sub(size, std::memory_order_relaxed);
  // Must be the same test as in allocate, header included, or a block goes back to the wrong
  // allocator.
  if (size + kHeader >= QDX_BigBlocks::kSmallest)
    bigBlocks_.release(block, size + kHeader);
  else
    std::free(block);
}

xercesc::MemoryManager* QDX_ParseMemory::getExceptionMemoryManager() {
  return xercesc::XMLPlatformUtils::fgMemoryManager;
}

size_t QDX_ParseMemory::sizeOf(const void* p) {
  return *reinterpret_cast<const size_t*>(static_cast<const unsigned char*>(p) - kHeader);
}

namespace {
bool reused(size_t size) { return size + kHeader >= QDX_BigBlocks::kSmallest; }
// The link overwrites the caller's first word, not the header before it, so sizeOf still works on
// a kept block.
void*& nextOf(void* block) { return *static_cast<void**>(block); }
}  // namespace

void* QDX_ReusedBlocks::allocate(XMLSize_t size) {
  if (reused(size))
    for (void** at = &kept_; *at; at = &nextOf(*at))
      if (QDX_ParseMemory::sizeOf(*at) == size) {
        void* block = *at;
        *at = nextOf(block);
        return block;
      }
  return QDX_ParseMemory::instance().allocate(size);
}

void QDX_ReusedBlocks::deallocate(void* p) {
  if (p && reused(QDX_ParseMemory::sizeOf(p))) {
    nextOf(p) = kept_;
    kept_ = p;
    return;
  }
  QDX_ParseMemory::instance().deallocate(p);
}

xercesc::MemoryManager* QDX_ReusedBlocks::getExceptionMemoryManager() {
  return QDX_ParseMemory::instance().getExceptionMemoryManager();
}

void QDX_ReusedBlocks::clear() {
  while (void* block = kept_) {
    // The link lies inside the block, so it is read before the block is released.
    kept_ = nextOf(block);
    QDX_ParseMemory::instance().deallocate(block);
  }
}

}  // namespace com_kwd_tessel_quillan_qdx
