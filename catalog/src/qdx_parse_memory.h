// Memory of the shared parser, bounded while it parses one catalog.
#pragma once
#include <atomic>
#include <cstdint>

#include <xercesc/framework/MemoryManager.hpp>

#include "qdx_big_blocks.h"

namespace com_kwd_tessel_quillan_qdx {

// A catalog's DTD may define large entities and the catalog may use them
// many times: the expansion count alone lets a small catalog make the parser
// build gigabytes. Everything the parser builds (expanded text, the tree,
// grammars, buffers) comes from this manager, which refuses to let one parse
// hold more than its limit above what was held when the parse began. A
// refusal is thrown as the parser's own out-of-memory exception, which
// unwinds the parse without building more.
class QDX_ParseMemory : public xercesc::MemoryManager {
 public:
  // The one manager of the library. It is never freed: trees made by the
  // parser are released through it after the parser itself has gone.
  static QDX_ParseMemory& instance();

  // The bytes a parse may hold: the larger of a floor and a multiple of the
  // bytes of the files it reads.
  static constexpr uint64_t kFloor = 64ull << 20;
  static constexpr uint64_t kPerFileByte = 64;
  static uint64_t limitFor(uint64_t fileBytes);
  // The largest one block a parse may ask for. The parser holds a value
  // (an attribute, a text, a comment) whole in one block, and copies it
  // twice before the tree has it: a value of hundreds of megabytes made it
  // hold several times the catalog's size. No real catalog comes near: its
  // values are names, stamps and titles of at most 255 characters.
  static constexpr uint64_t kLargestBlock = 16ull << 20;

  // Bounds the parse about to start by the size of its catalog file.
  // position, when given, tells where in the catalog the parse is reading,
  // so that a refused value can be found there.
  using Position = uint64_t (*)();
  void startParse(uint64_t catalogBytes, Position position = nullptr);
  // A DTD file read by the parse widens its limit by its own share.
  void addFile(uint64_t bytes);
  // Lifts the bound.
  void endParse();
  uint64_t held() const { return held_.load(std::memory_order_relaxed); }
  // Whether the parse was refused a block larger than kLargestBlock.
  bool refusedLargestBlock() const { return refusedLargest_.load(std::memory_order_relaxed); }
  // Where the parse was reading at the first such refusal.
  uint64_t refusedAt() const { return refusedAt_; }
  // The most the last parse held above what was held when it began.
  uint64_t lastParsePeak() const { return peak_.load(std::memory_order_relaxed); }
  // The same over the parses of one read of a catalog (a read may parse it
  // more than once), since startRead.
  void startRead() { readPeak_ = 0; }
  uint64_t lastReadPeak() const { return readPeak_; }

  void* allocate(XMLSize_t size) override;
  void deallocate(void* p) override;
  xercesc::MemoryManager* getExceptionMemoryManager() override;
  // The size a block given by allocate was asked for.
  static size_t sizeOf(const void* p);

 private:
  QDX_ParseMemory() = default;
  // The library lock serialises parses, but a tree may be read (and so
  // allocate) on another thread meanwhile.
  std::atomic<uint64_t> held_{0};
  std::atomic<bool> bounded_{false};
  std::atomic<uint64_t> base_{0};   // held when the parse began
  std::atomic<uint64_t> files_{0};  // bytes of the files the parse reads
  std::atomic<uint64_t> peak_{0};
  std::atomic<bool> refusedLargest_{false};
  Position position_ = nullptr;  // only called under the library lock
  uint64_t refusedAt_ = 0;
  uint64_t readPeak_ = 0;  // only changed under the library lock
  QDX_BigBlocks bigBlocks_;
};

// A tree built aside and freed whole, again and again, asks for the same
// large blocks each time. Kept from one such tree for the next, their pages
// are not given back to the system to be faulted in anew, which cost a
// flood of children checked aside more than building them. The blocks come
// from the parse's memory and count there while kept.
class QDX_ReusedBlocks : public xercesc::MemoryManager {
 public:
  QDX_ReusedBlocks() = default;
  QDX_ReusedBlocks(const QDX_ReusedBlocks&) = delete;
  QDX_ReusedBlocks& operator=(const QDX_ReusedBlocks&) = delete;
  ~QDX_ReusedBlocks() override { clear(); }
  void* allocate(XMLSize_t size) override;
  void deallocate(void* p) override;
  xercesc::MemoryManager* getExceptionMemoryManager() override;
  // Gives the blocks kept back.
  void clear();

 private:
  void* kept_ = nullptr;  // a list through each block's first word
};

}  // namespace com_kwd_tessel_quillan_qdx
