// Many small file operations (open, read, close) handed to the kernel in
// batches through an io_uring, so that a batch costs one system call
// instead of one for each operation: for a process that opens and reads
// the head of thousands of files at once. Raw system calls, no library.
// Where the kernel refuses a ring (too old, io_uring_disabled, a seccomp
// filter, no memory for it) open() says so and the caller makes the plain
// calls instead.
#pragma once

#include <cstddef>
#include <cstdint>

namespace llfs {

class FileRing {
 public:
  FileRing() = default;
  FileRing(const FileRing&) = delete;
  FileRing& operator=(const FileRing&) = delete;
  // Closes the ring; operations still in flight end with it.
  ~FileRing();

  // Sets up a ring for `entries` operations in flight, used by the calling
  // thread alone; false when the kernel refuses one.
  bool open(unsigned entries);
  bool isOpen() const { return fd_ >= 0; }
  // Operations that can still be queued before the next submit().
  unsigned room() const;

  // Queue operations; each completion carries its `data`. An operation
  // queued with `then` set is hard-linked to the next one queued: the next
  // starts once it ended, whatever its result.
  void openAt(int dirFd, const char* path, int flags, uint64_t data);
  void read(int fd, void* into, unsigned size, uint64_t offset, uint64_t data, bool then);
  void close(int fd, uint64_t data);

  // Hands the queued operations to the kernel and waits until `wait`
  // completions are ready (those not reaped yet counted); false when the
  // kernel refused: what was queued may or may not have run (reap() still
  // gives what ended), and the ring is no longer to be used.
  bool submit(unsigned wait);
  // Calls done(data, result) for each completion ready: the operation's
  // result as its system call would return it, or -errno.
  template <class F>
  void reap(F&& done) {
    unsigned head = *cqHead_;
    const unsigned tail = __atomic_load_n(cqTail_, __ATOMIC_ACQUIRE);
    for (; head != tail; ++head) {
      const Completion& c = completions_[head & *cqMask_];
      done(c.data, c.result);
    }
    __atomic_store_n(cqHead_, head, __ATOMIC_RELEASE);
  }

 private:
  struct Completion {
    uint64_t data;
    int32_t result;
    uint32_t flags;
  };
  struct Entry;
  Entry* next(uint8_t opcode, int fd, uint64_t data);

  int fd_ = -1;
  unsigned entries_ = 0, queued_ = 0;
  void* sqRing_ = nullptr;
  void* cqRing_ = nullptr;
  void* sqes_ = nullptr;
  size_t sqRingSize_ = 0, cqRingSize_ = 0, sqesSize_ = 0;
  unsigned *sqTail_ = nullptr, *sqMask_ = nullptr;
  unsigned *cqHead_ = nullptr, *cqTail_ = nullptr, *cqMask_ = nullptr;
  Completion* completions_ = nullptr;
};

}  // namespace llfs
