// A session: the page pool through which every file of the engine is read
// in 4096-byte pages, the code-page table file and the query symbols.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "session/codetable.h"
#include "session/kept_files.h"

namespace vmkwam {

class FormExpander;

constexpr int kPageSize = 4096;

// Kinds of pool buffers.
enum BufferKind : uint8_t {
  kFileBlockBuf = 0,  // the block of an open file
  kCallerBuf = 1,     // Vrk_Getbuf
  kTablePage = 2,     // header page or other page kept while the file is open
  kTextPage = 3,      // ordinary page, released after use
  kReservedPage = 4,  // dictionary, index and code-page table pages
};

// A read-only mapping of a file, shared by the opens of the same unchanged
// file: its pages are used where they lie instead of being read into the
// pool. A page the file no longer has reads as zeros and marks the mapping
// broken instead of ending the process (file_mapping.cpp).
struct FileMapping {
  const uint8_t* data = nullptr;
  uint64_t length = 0;
  FileMapping(const uint8_t* d, uint64_t n, int slot, const std::atomic<bool>* broken)
      : data(d), length(n), slot_(slot), broken_(broken) {}
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping();
  // The first `length` bytes of the open file; null when it cannot be mapped.
  static std::shared_ptr<const FileMapping> map(int fd, uint64_t length);
  // Some read found a page past the file's end (and read zeros there).
  // Inline: a hit walk asks at every step.
  bool broken() const { return broken_->load(std::memory_order_acquire); }
  // Reads the mapping's last byte: false when the file is now shorter than
  // the mapping by a page or more (the read faults and the handler marks
  // the mapping), or a read found it so before.
  bool stillWhole() const {
    static_cast<void>(*static_cast<const volatile uint8_t*>(data + length - 1));
    return !broken();
  }

 private:
  int slot_;                          // in the fault handler's table of mappings
  const std::atomic<bool>* broken_;  // its mark there
};

// An open file whose pages live in the pool.
struct FileBlock {
  int fd = -1;
  std::shared_ptr<const SharedFd> sharedFd;  // set: fd is borrowed from it
  std::string name;
  uint64_t embedOffset = 0;
  uint32_t firstPage = 0;   // N: file page of book page 1 (0 for the table file)
  uint64_t size = 0;
  uint32_t pageCount = 0;   // M
  int blockSlot = 0;        // pool buffer that stands for this block
  std::vector<uint16_t> map;  // page -> slot, index 0 unused; made when a page first enters the pool
  std::shared_ptr<const FileMapping> mapping;  // none: pages are read with pread

  FileBlock() = default;
  FileBlock(const FileBlock&) = delete;
  FileBlock& operator=(const FileBlock&) = delete;
  ~FileBlock();
  // A mapped file's pages mostly never enter the pool: its map of a
  // large file's pages would only cost fresh memory to clear.
  void setPageCount(uint32_t m) { pageCount = m; map.clear(); }
  uint16_t slotOf(uint32_t page) const { return page < map.size() ? map[page] : 0; }
  void setSlot(uint32_t page, uint16_t slot) {
    if (page >= map.size()) map.resize(size_t(pageCount) + 1, 0);
    map[page] = slot;
  }
  // Where page `page` (from 1) begins in the file.
  uint64_t offsetOf(uint32_t page) const { return embedOffset + (uint64_t(firstPage) + page - 1) * kPageSize; }
  // Where page `page` lies in the mapping; null when not mapped.
  const uint8_t* mapped(uint32_t page) const {
    if (!mapping || page == 0) return nullptr;
    const uint64_t off = offsetOf(page);
    return off + kPageSize <= mapping->length ? mapping->data + off : nullptr;
  }
};

class Session {
 public:
  static constexpr int16_t kMagic = int16_t(0xABCD);

  Session(int cacheKB, int value);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Pool.
  int getBuffer(uint8_t kind);
  const uint8_t* fetchPage(FileBlock& f, uint32_t page, uint8_t kind);
  void releasePage(FileBlock& f, uint32_t page);
  void releaseBuffer(int slot);       // give a non-file buffer back to the ring
  void dropFilePages(FileBlock& f);
  void unreserveAll();                // every reserved buffer into the ring
  // Reads page `page` of `f` into `buf` (raises when it cannot).
  void readPage(FileBlock& f, uint32_t page, uint8_t* buf);
  int bufferLimit() const { return limit_; }
  int buffersInUse() const;           // allocated buffers not in the ring

  // Code-page table file and conversions.
  void openTableFile(const std::string& path);
  CodeTable& table() { return table_; }
  FileBlock* tableFile() { return tableFile_.get(); }

  int16_t magic = kMagic;
  int codePage = 0;
  uint16_t substitution = 0;
  int value = 0;
  std::string langFileName = "QIXYLANG.NAM";
  std::u16string symbols[3];  // AND, OR, NOT
  uint8_t languageSlot = 0xFF;
  // The linguistic session and search dictionary of the fuzzy search's
  // word forms (words/wordforms.h); closed with the session through the
  // deleter its maker gave, so that the session needs not know its type.
  using Forms = std::unique_ptr<FormExpander, void (*)(FormExpander*)>;
  Forms forms{nullptr, nullptr};

 private:
  // The flags last: a slot takes 32 bytes, and a session's slots are made
  // together when it opens.
  struct Slot {
    std::unique_ptr<uint8_t[]> buf;
    FileBlock* owner = nullptr;
    uint32_t page = 0;
    uint16_t next = 0, prev = 0;
    uint16_t reserveNext = 0;
    uint8_t kind = 0;
    bool used = false;  // handed out (its memory comes with the first page read into it)
    bool touched = false, inRing = false, reserved = false;
  };
  static_assert(sizeof(Slot) <= 32);
  void link(int s);
  void unlink(int s);
  void detach(int s);
  void reserve(int s);
  void unreserve(int s);

  std::vector<Slot> slots_;
  int handedOut_ = 1;
  int limit_ = 0;
  int ringHead_ = 0, ringCount_ = 0;
  int reserveHead_ = 0, reserveTail_ = 0;
  std::unique_ptr<FileBlock> tableFile_;
  CodeTable table_;
};

}  // namespace vmkwam
