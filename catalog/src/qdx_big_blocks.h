// Large blocks of the parser's memory (not installed).
#pragma once
#include <cstddef>
#include <mutex>

namespace com_kwd_tessel_quillan_qdx {

// The parser's tree grows its own heap in blocks of up to half a megabyte,
// and a catalog's tree is tens of megabytes. Taken from malloc, each block
// is a mapping of its own whose pages the kernel fills one fault at a time:
// in a fresh process those faults cost more than the parse. Here the large
// blocks are packed into spans of 2 MB, aligned so that the kernel may back
// each with one huge page. A span is returned to the kernel once every block
// in it is released; the newest span is kept for the next blocks. A
// released block's pages go back at once, the span's address range stays.
class QDX_BigBlocks {
 public:
  // Blocks below this size are left to malloc.
  static constexpr size_t kSmallest = 128u << 10;
  static constexpr size_t kSpan = 2u << 20;

  // A block of at least size bytes, aligned for any type; null when the
  // kernel gives no memory.
  void* allocate(size_t size);
  // Releases a block that allocate gave for the size.
  void release(void* block, size_t size);

 private:
  struct Span;
  static Span* mapSpan(size_t bytes);
  static void unmapSpan(Span* span);
  static void dropPages(void* from, size_t bytes);
  std::mutex mutex_;
  Span* current_ = nullptr;  // where the next blocks go
};

}  // namespace com_kwd_tessel_quillan_qdx
