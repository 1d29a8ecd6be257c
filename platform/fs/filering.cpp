/*
 * Maps the kernel's submission and completion rings into this process and works them with raw
 * system calls. After open() succeeds, openAt(), read() and close() fill slots through next(),
 * which the kernel cannot see until submit() moves the shared tail; reap() then frees completions
 * by moving the head. next() does not check for a full ring, so callers keep within room().
 */
#include "fs/filering.h"

#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace llfs {

// Adds no members, so indexing by Entry steps exactly one kernel slot.
struct FileRing::Entry : io_uring_sqe {};

static_assert(sizeof(io_uring_cqe) == 16, "completions are read as 16-byte records");

namespace {
int ringSetup(unsigned entries, io_uring_params& p) { return int(::syscall(__NR_io_uring_setup, entries, &p)); }
}  // namespace

FileRing::~FileRing() {
  if (sqes_) ::munmap(sqes_, sqesSize_);
  // With a single mapping both pointers are equal, and it must be unmapped only once.
  if (cqRing_ && cqRing_ != sqRing_) ::munmap(cqRing_, cqRingSize_);
  if (sqRing_) ::munmap(sqRing_, sqRingSize_);
  if (fd_ >= 0) ::close(fd_);
}

bool FileRing::open(unsigned entries) {
  if (fd_ >= 0 || entries == 0) return false;
  io_uring_params p{};
  // One thread submits, and completions are only wanted when it waits for
  // them: the kernel then does no work for the ring at other times.
  p.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
  int fd = ringSetup(entries, p);
  if (fd < 0 && errno == EINVAL) {  // a kernel without those flags
    p = io_uring_params{};
    fd = ringSetup(entries, p);
  }
  if (fd < 0) return false;
  fd_ = fd;
  // The index array comes last, so its end is the ring's size: at offset 320 with 64 entries, 320
  // + 64 * 4 = 576 bytes.
  sqRingSize_ = p.sq_off.array + p.sq_entries * sizeof(unsigned);
  cqRingSize_ = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
  const bool single = p.features & IORING_FEAT_SINGLE_MMAP;
  // One mapping then serves both rings, so it must span the longer.
  if (single && cqRingSize_ > sqRingSize_) sqRingSize_ = cqRingSize_;
  void* sq = ::mmap(nullptr, sqRingSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQ_RING);
  if (sq == MAP_FAILED) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  sqRing_ = sq;
  void* cq = single ? sq
                    : ::mmap(nullptr, cqRingSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd,
                             IORING_OFF_CQ_RING);
  sqesSize_ = p.sq_entries * sizeof(io_uring_sqe);
  void* sqes = cq == MAP_FAILED ? MAP_FAILED
                                : ::mmap(nullptr, sqesSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd,
                                         IORING_OFF_SQES);
  if (cq == MAP_FAILED || sqes == MAP_FAILED) {
    if (cq != MAP_FAILED && cq != sq) ::munmap(cq, cqRingSize_);
    ::munmap(sq, sqRingSize_);
    // Cleared so that the destructor does not unmap it again.
    sqRing_ = nullptr;
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  cqRing_ = cq;
  sqes_ = sqes;
  auto* s = static_cast<char*>(sq);
  auto* c = static_cast<char*>(cq);
  sqTail_ = reinterpret_cast<unsigned*>(s + p.sq_off.tail);
  sqMask_ = reinterpret_cast<unsigned*>(s + p.sq_off.ring_mask);
  cqHead_ = reinterpret_cast<unsigned*>(c + p.cq_off.head);
  cqTail_ = reinterpret_cast<unsigned*>(c + p.cq_off.tail);
  cqMask_ = reinterpret_cast<unsigned*>(c + p.cq_off.ring_mask);
  completions_ = reinterpret_cast<Completion*>(c + p.cq_off.cqes);
  // Entry k always goes in slot k: the index array is filled once.
  auto* array = reinterpret_cast<unsigned*>(s + p.sq_off.array);
  for (unsigned i = 0; i < p.sq_entries; ++i) array[i] = i;
  // The kernel rounds the count up to a power of two: open(100) gives 128 slots.
  entries_ = p.sq_entries;
  return true;
}

unsigned FileRing::room() const { return fd_ < 0 ? 0 : entries_ - queued_; }

FileRing::Entry* FileRing::next(uint8_t opcode, int fd, uint64_t data) {
  // The shared tail stays put until submit(), so queued_ supplies the offset: tail 130 with 2
  // queued and mask 127 gives slot 132 & 127 = 4.
  const unsigned tail = *sqTail_ + queued_++;
  auto* e = static_cast<Entry*>(sqes_) + (tail & *sqMask_);
  // Slots are reused: a link flag left from an earlier read would tie unrelated operations
  // together.
  std::memset(e, 0, sizeof *e);
  e->opcode = opcode;
  e->fd = fd;
  e->user_data = data;
  return e;
}

void FileRing::openAt(int dirFd, const char* path, int flags, uint64_t data) {
  Entry* e = next(IORING_OP_OPENAT, dirFd, data);
  // Only the pointer is stored, so path must stay valid until submit() has handed the entry over.
  e->addr = reinterpret_cast<uintptr_t>(path);
  e->open_flags = uint32_t(flags);
}

void FileRing::read(int fd, void* into, unsigned size, uint64_t offset, uint64_t data, bool then) {
  Entry* e = next(IORING_OP_READ, fd, data);
  e->addr = reinterpret_cast<uintptr_t>(into);
  e->len = size;
  e->off = offset;
  // An ordinary link would cancel the next operation after a short read, such as the close of a
  // file smaller than the buffer.
  if (then) e->flags = IOSQE_IO_HARDLINK;
}

void FileRing::close(int fd, uint64_t data) { next(IORING_OP_CLOSE, fd, data); }

bool FileRing::submit(unsigned wait) {
  if (fd_ < 0) return false;
  unsigned toSubmit = queued_;
  // Release order makes the filled slots visible to the kernel before the tail that covers them.
  __atomic_store_n(sqTail_, *sqTail_ + queued_, __ATOMIC_RELEASE);
  queued_ = 0;
  for (;;) {
    // Unsigned subtraction stays right when the counters wrap: head 4294967295 and tail 1 give 2.
    const unsigned ready = __atomic_load_n(cqTail_, __ATOMIC_ACQUIRE) - *cqHead_;
    if (toSubmit == 0 && ready >= wait) return true;
    // A wait cut short by a signal returns early: asked again.
    const int r = int(::syscall(__NR_io_uring_enter, fd_, toSubmit, wait, IORING_ENTER_GETEVENTS, nullptr, 0));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // No progress with entries left would otherwise loop forever.
    if (r == 0 && toSubmit > 0) return false;
    toSubmit -= std::min(toSubmit, unsigned(r));
  }
}

}  // namespace llfs
