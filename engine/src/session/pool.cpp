// The session's page pool: a bounded set of 4096-byte buffers, file pages
// mapped into them, released pages kept in a ring for reuse in release
// order, dictionary and table pages reserved until the ring runs short.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "session/errors.h"
#include "session/kept_bounds.h"
#include "session/session.h"

namespace vmkwam {

FileBlock::~FileBlock() {
  if (fd >= 0 && !sharedFd) ::close(fd);
}

Session::Session(int cacheKB, int v) : value(v), table_(*this) {
  int f = cacheKB / 4;
  int blockBytes = (f + 28) * 16;
  limit_ = f - (blockBytes + kPageSize - 1) / kPageSize;
  if (limit_ < 0) limit_ = 0;
  slots_.resize(size_t(limit_) + 1);
}

namespace {
// Page buffers outlive their sessions: the application opens a session for
// every operation, and fresh heap pages cost more than the reads into them.
struct SparePages {
  std::mutex m;
  std::vector<std::unique_ptr<uint8_t[]>> pages;
};
SparePages& spares() {
  static SparePages* s = new SparePages;  // never destroyed: sessions may close at exit
  return *s;
}
std::unique_ptr<uint8_t[]> newPageBuffer() {
  {
    SparePages& sp = spares();
    std::lock_guard<std::mutex> lock(sp.m);
    if (!sp.pages.empty()) {
      auto p = std::move(sp.pages.back());
      sp.pages.pop_back();
      return p;
    }
  }
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kPageSize]);
}
}  // namespace

Session::~Session() {
  SparePages& sp = spares();
  std::lock_guard<std::mutex> lock(sp.m);
  for (Slot& x : slots_)
    if (x.buf && sp.pages.size() < kMaxSparePages) sp.pages.push_back(std::move(x.buf));
}

int Session::buffersInUse() const {
  int n = 0;
  for (size_t i = 1; i < slots_.size(); ++i)
    if (slots_[i].used && !slots_[i].inRing) ++n;
  return n;
}

void Session::link(int s) {
  Slot& x = slots_[s];
  if (x.inRing) unlink(s);
  if (ringHead_ == 0) {
    x.next = x.prev = uint16_t(s);
    ringHead_ = s;
  } else {
    Slot& head = slots_[ringHead_];
    x.next = uint16_t(ringHead_);
    x.prev = head.prev;
    slots_[head.prev].next = uint16_t(s);
    head.prev = uint16_t(s);
  }
  x.inRing = true;
  ++ringCount_;
}

void Session::unlink(int s) {
  Slot& x = slots_[s];
  if (!x.inRing) return;
  if (ringCount_ == 1) {
    ringHead_ = 0;
  } else {
    slots_[x.prev].next = x.next;
    slots_[x.next].prev = x.prev;
    if (ringHead_ == s) ringHead_ = x.next;
  }
  x.next = x.prev = 0;
  x.inRing = false;
  --ringCount_;
}

void Session::detach(int s) {
  Slot& x = slots_[s];
  if (x.owner) {
    if (x.page < x.owner->map.size() && x.owner->map[x.page] == s) x.owner->map[x.page] = 0;
    x.owner = nullptr;
    x.page = 0;
  }
}

void Session::reserve(int s) {
  Slot& x = slots_[s];
  x.kind = kReservedPage;
  if (x.reserved) return;
  x.reserved = true;
  x.reserveNext = 0;
  if (reserveTail_) slots_[reserveTail_].reserveNext = uint16_t(s);
  else reserveHead_ = s;
  reserveTail_ = s;
}

void Session::unreserve(int s) {
  Slot& x = slots_[s];
  if (!x.reserved) return;
  int prev = 0;
  for (int i = reserveHead_; i; prev = i, i = slots_[i].reserveNext) {
    if (i != s) continue;
    if (prev) slots_[prev].reserveNext = x.reserveNext;
    else reserveHead_ = x.reserveNext;
    if (reserveTail_ == s) reserveTail_ = prev;
    break;
  }
  x.reserved = false;
  x.reserveNext = 0;
  x.kind = kTextPage;
}

// A buffer's bytes are seen only through the pages read into it: a block
// or caller buffer takes a slot of the pool and no memory.
int Session::getBuffer(uint8_t kind) {
  if (ringCount_ == 0 && ringHead_ != 0) raise(kRingCount0);
  if (ringCount_ != 0 && ringHead_ == 0) raise(kRingHead0);
  int s = 0;
  if (ringCount_ == 0 || slots_[ringHead_].owner) {
    int i = 1;
    while (i < handedOut_ && slots_[i].used) ++i;
    if (i <= limit_) {
      slots_[i].used = true;
      if (i == handedOut_) ++handedOut_;
      s = i;
    }
  }
  if (!s) {
    // Let reserved pages go back into circulation when the ring runs short.
    for (int n = 0; ringCount_ < 4 && n < 4 && reserveHead_; ++n) {
      int r = reserveHead_;
      unreserve(r);
      link(r);
    }
    if (!ringHead_) raise(kNoPoolMemory);
    s = ringHead_;
    unlink(s);
    detach(s);
  }
  Slot& x = slots_[s];
  x.kind = kind;
  x.touched = false;
  if (kind == kReservedPage) reserve(s);
  return s;
}

void Session::releaseBuffer(int s) {
  if (s <= 0 || size_t(s) >= slots_.size() || !slots_[s].used) return;
  unreserve(s);
  detach(s);
  slots_[s].kind = kTextPage;
  link(s);
}

void Session::readPage(FileBlock& f, uint32_t page, uint8_t* buf) {
  if (page == 0) raise(kReadPageZero);
  if (page > f.pageCount) raise(kReadPageBeyond);
  if (f.fd < 0) raise(kReopen);
  uint64_t off = f.offsetOf(page);
  size_t got = 0;
  while (got < size_t(kPageSize)) {
    ssize_t n = ::pread(f.fd, buf + got, kPageSize - got, off_t(off + got));
    if (n <= 0) raise(kShortRead);
    got += size_t(n);
  }
}

const uint8_t* Session::fetchPage(FileBlock& f, uint32_t page, uint8_t kind) {
  if (page == 0) raise(kPageZero);
  if (page > f.pageCount) raise(kPageBeyond);
  int s = f.slotOf(page);
  if (!s && f.mapping) {
    // A mapped page is used where it lies: no pool buffer, no copy.
    if (const uint8_t* p = f.mapped(page)) return p;
  }
  if (s) {
    unlink(s);
    if (kind == kReservedPage) reserve(s);
  } else {
    s = getBuffer(kind);  // the read fills it or fails
    try {
      if (!slots_[s].buf && !(slots_[s].buf = newPageBuffer())) raise(kNoPoolMemory);
      readPage(f, page, slots_[s].buf.get());
    } catch (const EngineError&) {
      releaseBuffer(s);
      throw;
    }
    slots_[s].owner = &f;
    slots_[s].page = page;
    f.setSlot(page, uint16_t(s));
  }
  slots_[s].touched = true;
  return slots_[s].buf.get();
}

void Session::releasePage(FileBlock& f, uint32_t page) {
  if (page == 0) raise(kPageZero);
  if (page > f.pageCount) raise(kPageBeyond);
  int s = f.slotOf(page);
  if (!s) return;
  if (slots_[s].reserved) raise(kReleaseReserved);
  link(s);
}

void Session::unreserveAll() {
  while (reserveHead_) {
    int r = reserveHead_;
    unreserve(r);
    link(r);
  }
}

void Session::dropFilePages(FileBlock& f) {
  // The pool's slots are far fewer than a large book's pages: the file's
  // pages are found among them, and dropped in page order as before.
  std::vector<std::pair<uint32_t, int>> held;
  for (size_t s = 1; s < slots_.size(); ++s)
    if (slots_[s].owner == &f && slots_[s].page < f.map.size() && f.map[slots_[s].page] == s)
      held.emplace_back(slots_[s].page, int(s));
  std::sort(held.begin(), held.end());
  for (const auto& [p, s] : held) {
    if (p == 0) continue;
    unreserve(s);
    detach(s);
    link(s);
    ringHead_ = s;  // dropped pages are the first to be reused
  }
}

void Session::openTableFile(const std::string& path) {
  auto f = std::make_unique<FileBlock>();
  OpenedFile opened = openKeptFile(path);
  if (!opened.fd) raise(kNoTableFile);
  f->sharedFd = opened.fd;
  f->fd = opened.fd->get();
  const off_t end = opened.statusKnown && S_ISREG(opened.st.st_mode) ? opened.st.st_size : ::lseek(f->fd, 0, SEEK_END);
  f->name = path;
  f->size = end > 0 ? uint64_t(end) : 0;
  uint64_t pages = f->size / kPageSize;
  f->setPageCount(uint32_t(pages > 65535 ? 65535 : pages));
  f->blockSlot = getBuffer(kFileBlockBuf);
  tableFile_ = std::move(f);
  table_.setCodePage(codePage);
}

}  // namespace vmkwam
