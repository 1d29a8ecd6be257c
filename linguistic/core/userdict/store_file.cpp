// Creating, opening and closing store files; the page cache; page
// allocation and the free list.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "collation_tables.h"
#include "fs/regularfile.h"
#include "compact_store_impl.h"

namespace yvd {

using namespace addfmt;

namespace {

constexpr size_t kBaseCachePages = 5;
constexpr size_t kMappedBytes = size_t(0x10000) * kPageSize;  // every page number
// Space is reserved 256 pages at a time, so that adding one page seldom needs a call to the file
// system.
constexpr uint64_t kGrowBytes = 256 * kPageSize;
// As the top bit it makes each pinned stamp larger than any unpinned one, so the search for the
// smallest stamp takes a pinned slot only when all are pinned.
constexpr uint32_t kPinned = 0x80000000u;

// The length counts the bytes after the 3-byte head, not the head itself; readRecords() steps by 3
// plus the length.
void appendRecord(std::string& out, uint8_t type, std::string_view bytes) {
  uint8_t head[3];
  put16(head, uint32_t(bytes.size()));
  head[2] = type;
  out.append(reinterpret_cast<const char*>(head), 3);
  out.append(bytes);
}

}  // namespace

CompactStore::CompactStore(YvdAddHandle handle, std::string path, unsigned extraPages)
    : handle_(handle), filePath_(std::move(path)), cache_(kBaseCachePages + extraPages),
      coll_(Collation::identity()) {}

CompactStore::~CompactStore() { discard(); }

// ---- page cache -------------------------------------------------------

void CompactStore::checkPage(uint16_t page) const {
  // 0 means no page and page 1 is the header, so with nextNew_ at 4 only pages 2 and 3 pass.
  if (page < 2 || page >= nextNew_) fault(kAddStructure);
}

void CompactStore::mapFile() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) fault(kAddReadError);
  fileSize_ = capacity_ = uint64_t(st.st_size);
  // A failed mapping is no error: map_ stays null and readRaw() and writeRaw() use pread and
  // pwrite. PROT_WRITE is left out for a read-only store because its descriptor is open for
  // reading only.
  void* m = ::mmap(nullptr, kMappedBytes, PROT_READ | (readOnly_ ? 0 : PROT_WRITE), MAP_SHARED, fd_, 0);
  map_ = m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
}

// Gives back the reserved space behind the last written page: with 5 pages written and 256
// reserved, the file is cut to 5. It needs the descriptor still open, and a failed cut is ignored.
void CompactStore::trimFile() {
  if (fd_ >= 0 && !readOnly_ && capacity_ > fileSize_ && ::ftruncate(fd_, off_t(fileSize_)) == 0)
    capacity_ = fileSize_;
}

void CompactStore::readRaw(uint16_t page, uint8_t* buf, size_t len) {
  size_t done = 0;
  const off_t at = off_t(page - 1) * kPageSize;
  // Touching a mapping beyond the end of its file raises a signal. A range not wholly within
  // fileSize_ therefore goes to pread, where a short file becomes kAddReadError.
  if (map_ && uint64_t(at) + len <= fileSize_) {
    std::memcpy(buf, map_ + at, len);
    return;
  }
  while (done < len) {
    const ssize_t n = ::pread(fd_, buf + done, len - done, at + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fault(kAddReadError);
    done += size_t(n);
  }
}

void CompactStore::writeRaw(uint16_t page, const uint8_t* buf, size_t len) {
  size_t done = 0;
  const off_t at = off_t(page - 1) * kPageSize;
  const uint64_t end = uint64_t(at) + len;
  if (map_ && !readOnly_ && end > capacity_) {
    // Rounds up to whole steps: a write ending at page 257 reserves 512 pages. Reserving the
    // blocks first keeps the copy into the mapping from hitting a full disk as a signal; if it
    // fails, pwrite below reports the trouble as a status.
    const uint64_t grown = (end + kGrowBytes - 1) / kGrowBytes * kGrowBytes;
    if (::posix_fallocate(fd_, 0, off_t(grown)) == 0) capacity_ = grown;
  }
  if (map_ && !readOnly_ && end <= capacity_) {
    std::memcpy(map_ + at, buf, len);
    fileSize_ = std::max(fileSize_, end);
    return;
  }
  while (done < len) {
    const ssize_t n = ::pwrite(fd_, buf + done, len - done, at + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fault(kAddWriteError);
    done += size_t(n);
  }
  fileSize_ = std::max<uint64_t>(fileSize_, uint64_t(at) + len);
}

void CompactStore::writeBack(Slot& s) {
  if (!s.dirty) return;
  writeRaw(s.page, s.buf.data(), kPageSize);
  // Reached only after a complete write; a fault leaves the slot dirty, so its content is not
  // taken for saved.
  s.dirty = false;
}

// Pages are named by number everywhere; a slot only caches one. Pages on
// the current path are pinned so that a descent, a split and the parent
// update seldom read a page twice.
CompactStore::Slot& CompactStore::slotFor(uint16_t page, bool pin, bool read) {
  checkPage(page);
  for (Slot& s : cache_) {
    // Pins are dropped lazily: pages that have left the current path lose theirs at the next
    // request for any page.
    if (s.page == 0 || !(s.stamp & kPinned)) continue;
    bool onPath = false;
    for (int i = 0; i < pathDepth_; ++i) onPath |= path_[i].page == s.page;
    if (!onPath) s.stamp &= ~kPinned;
  }
  ++clock_;
  // The clock keeps 31 bits, so its wrap cannot set the pin bit; it only upsets the order of ages
  // for a while.
  const uint32_t stamp = (clock_ & ~kPinned) | (pin ? kPinned : 0);
  for (Slot& s : cache_)
    if (s.page == page) {
      // A hit takes the new stamp whole, so a request without pin also unpins a page that is on
      // the path.
      s.stamp = stamp;
      return s;
    }
  Slot* victim = &cache_[0];
  for (Slot& s : cache_) {
    if (s.page == 0) { victim = &s; break; }
    if (s.stamp < victim->stamp) victim = &s;
  }
  writeBack(*victim);
  // The slot names no page while it is being refilled. If the read faults, it counts as empty
  // instead of passing half-read bytes off as a page.
  victim->page = 0;
  if (read) readRaw(page, victim->buf.data(), kPageSize);
  victim->page = page;
  victim->stamp = stamp;
  return *victim;
}

void CompactStore::writeNode(uint16_t page, const uint8_t* bytes) {
  // The whole page is about to be replaced, so its old content is not read. bytes may already be
  // the slot's own buffer, and then only the dirty mark is needed.
  Slot& s = slotFor(page, false, false);
  if (s.buf.data() != bytes) std::copy(bytes, bytes + kPageSize, s.buf.begin());
  s.dirty = true;
}

void CompactStore::flushPages() {
  for (Slot& s : cache_)
    if (s.page != 0) writeBack(s);
}

void CompactStore::writeHeader() {
  uint8_t buf[kHeaderBytes] = {};
  Header h;
  h.height = height_;
  h.root = root_;
  h.nextNew = nextNew_;
  h.freeHead = freeHead_;
  h.ccsid = ccsid_;
  h.languageId = languageId_;
  h.kind = kind_;
  h.flags = hflags_;
  h.encodeTail(buf);
  // Bytes 0-1 belong to the descriptive records and stay as written.
  const ssize_t n = ::pwrite(fd_, buf + 2, kHeaderBytes - 2, 2);
  if (n != ssize_t(kHeaderBytes - 2)) fault(kAddWriteError);
  headerDirty_ = false;
}

// Without write-through, changed pages stay in the cache until they are evicted or the store is
// closed; a changed header is written at once in both cases.
void CompactStore::finishChange() {
  if (headerDirty_) writeHeader();
  if (run_ & kRunWriteThrough) flushPages();
}

// ---- allocation ---------------------------------------------------------

uint16_t CompactStore::allocPage() {
  headerDirty_ = true;
  if (freeHead_ != 0) {
    const uint16_t page = freeHead_;
    // The first two bytes of a free page name the next one. The link is checked before it becomes
    // the new head. The page returned keeps its old bytes, so the caller has to fill it.
    const uint16_t next = get16(fetch(page, false));
    if (next != 0) checkPage(next);
    freeHead_ = next;
    if (next == 0) freeTail_ = 0;
    return page;
  }
  // Page numbers are 16 bits, and counting past 0xFFFF would wrap to 0. The last page handed out
  // is 0xFFFE.
  if (nextNew_ == 0xFFFF) fault(kAddStructure);
  return nextNew_++;
}

// Links the chain first..last (already ending with a 0 link) after the
// last free page.
void CompactStore::appendToFreeList(uint16_t first, uint16_t last) {
  // Only here does the header change, because the list gets a new head; in the other case one link
  // in the old tail page is enough.
  if (freeHead_ == 0) {
    freeHead_ = first;
    freeTail_ = last;
    writeHeader();
    return;
  }
  if (freeTail_ == 0) {
    uint16_t p = freeHead_;
    // The tail is unknown, so the list is walked once and the result kept. A list without a loop
    // has fewer than nextNew_ pages, which bounds the walk.
    for (uint32_t n = 0;; ++n) {
      if (n >= nextNew_) fault(kAddStructure);
      const uint16_t next = get16(fetch(p, false));
      if (next == 0) break;
      checkPage(next);
      p = next;
    }
    freeTail_ = p;
  }
  Slot& s = slotFor(freeTail_, false, true);
  put16(s.buf.data(), first);
  s.dirty = true;
  freeTail_ = last;
}

// A freed node gets a 0 link of its own: its old used-byte count would
// make the free list point at whatever page that number names.
void CompactStore::freePage(uint16_t page) {
  PageBytes zero{};
  writeNode(page, zero.data());
  appendToFreeList(page, page);
}

void CompactStore::freeChain(uint16_t first) {
  // The pages keep their links, so the whole chain joins the free list by its first page. first
  // must name a page, since front() needs a non-empty vector.
  const std::vector<uint16_t> pages = chainPages(first);
  appendToFreeList(pages.front(), pages.back());
}

// The free list must end, inside the file, without a loop.
void CompactStore::checkFreeList() {
  freeTail_ = 0;
  uint16_t p = freeHead_;
  PageBytes buf;
  for (uint32_t n = 0; p != 0; ++n) {
    if (n >= nextNew_) fault(kAddStructure);
    checkPage(p);
    // Reads past the cache, which is right only while no slot holds a newer copy; open() calls
    // this before it fetches any page. The walk also leaves freeTail_ set.
    readRaw(p, buf.data(), 2);
    freeTail_ = p;
    p = get16(buf.data());
  }
}

// ---- create, open, close ----------------------------------------------------

void CompactStore::create(bool writeThrough, const YvdAddStoreDesc& d) {
  // Checked before the file is opened, so a bad description leaves no file behind.
  if ((!d.weights.empty() && d.weights.size() != 256) || d.alphabet.size() > 255 ||
      d.rules.size() > 255 || (!d.table4.empty() && d.table4.size() != 30) ||
      (!d.packing.empty() && d.packing.size() != 30) || d.name.size() > 0xFFFF ||
      d.block7.size() > 0xFFFF)
    fault(kAddStructure);
  // Opened without O_TRUNC, so a file with content survives to be refused below; an existing empty
  // file is taken over.
  fd_ = llfs::openRegular(filePath_.c_str(), O_RDWR | O_CREAT, 0666);
  if (fd_ < 0) fault(kAddCannotOpen);
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) fault(kAddCannotOpen);
  if (st.st_size > 0) {
    ::close(fd_);
    fd_ = -1;
    fault(kAddExists);
  }
  mapFile();
  ccsid_ = d.ccsid;
  languageId_ = d.languageId;
  kind_ = d.kind;
  hflags_ = kFlagOrdinals;
  height_ = 2;
  nextNew_ = 2;
  freeHead_ = 0;
  if (writeThrough) run_ |= kRunWriteThrough;

  std::string weights(d.weights), alphabet(d.alphabet);
  if (weights.empty()) {
    // Without weights the caller's alphabet is not used either: it is replaced by the default one
    // or cleared, so that the two belong together.
    if (d.ccsid == 500 || d.ccsid == 850) {
      weights = defaultWeights();
      alphabet = defaultAlphabet();
    } else {
      const Collation id = Collation::identity();
      weights.assign(id.weights.begin(), id.weights.end());
      alphabet.clear();
    }
  }
  std::copy(weights.begin(), weights.end(), coll_.weights.begin());
  coll_.setAlphabet(alphabet);
  coll_.rules = std::string(d.rules);
  table4_ = std::string(d.table4);
  packing_ = std::string(d.packing);
  if (!table4_.empty()) run_ |= kRunTable4;
  if (!packing_.empty()) run_ |= kRunPacked;
  if (d.creatorFlag == 1) run_ |= kRunCreator;

  std::string recs;
  if (!d.name.empty()) appendRecord(recs, kRecName, d.name);
  appendRecord(recs, kRecWeights, weights);
  appendRecord(recs, kRecAlphabet, alphabet);
  if (!d.rules.empty()) appendRecord(recs, kRecRules, d.rules);
  if (!d.table4.empty()) appendRecord(recs, kRecTable4, d.table4);
  if (!d.packing.empty()) appendRecord(recs, kRecPacking, d.packing);
  if (!d.block7.empty()) appendRecord(recs, kRecBlock7, d.block7);

  PageBytes page1{};
  const size_t inFirst = std::min<size_t>(recs.size(), kPageSize - kHeaderBytes);
  std::copy(recs.begin(), recs.begin() + long(inFirst), page1.begin() + kHeaderBytes);
  // Bytes 0-1 have two meanings, told apart by kFlagContinued: the end of the records less 2, or
  // the first continuation page. With only weights (259 bytes) and an empty alphabet (3 bytes)
  // they hold kHeaderBytes + 260.
  if (kHeaderBytes + recs.size() <= kPageSize) {
    put16(page1.data(), uint32_t(kHeaderBytes + recs.size() - 2));
  } else {
    hflags_ |= kFlagContinued;
    size_t at = inFirst;
    uint16_t page = allocPage();
    put16(page1.data(), page);
    while (at < recs.size()) {
      const size_t n = std::min<size_t>(recs.size() - at, kChunk);
      // The following page is allocated before this one is written, because its number goes into
      // this page's link; the last link is 0.
      const uint16_t next = at + n < recs.size() ? allocPage() : 0;
      PageBytes cont{};
      put16(cont.data(), next);
      put16(cont.data() + 2, uint32_t(n));
      std::copy(recs.begin() + long(at), recs.begin() + long(at + n), cont.begin() + 4);
      writeRaw(page, cont.data(), kPageSize);
      at += n;
      page = next;
    }
  }
  root_ = allocPage();
  const uint16_t leaf = allocPage();
  Header h;
  h.flags = hflags_;
  h.encodeTail(page1.data());
  writeRaw(1, page1.data(), kPageSize);

  PageBytes node{};
  // One entry at offset 2, laid out as NodeView reads it: ordinal 1 in bytes 2-5, the leaf's page
  // in 6-7, key length 0 in byte 8. The leaf is all zeros, which is a used count of 0.
  put16(node.data(), kIndexEntryFixed);
  put32(node.data() + 2, 1);
  put16(node.data() + 6, leaf);
  node[8] = 0;
  writeRaw(root_, node.data(), kPageSize);
  PageBytes empty{};
  writeRaw(leaf, empty.data(), kPageSize);

  path_[0] = {root_, 2, 1};
  pathDepth_ = 1;
  fetch(root_, true);
  level_ = 0;
  // Comes last, so the header gets the real root only after the root and the leaf have been
  // written.
  writeHeader();
}

// Joins the pieces from all pages before parsing, since a record may run across a page boundary.
// hflags_ and nextNew_ must already be set, as they choose the layout and bound the page numbers.
void CompactStore::readRecords(const uint8_t* page1, YvdAddOpenInfo* info, bool wantName) {
  std::string stream;
  if (!(hflags_ & kFlagContinued)) {
    const uint32_t end = uint32_t(get16(page1)) + 2;
    if (end <= kHeaderBytes || end > kPageSize) fault(kAddStructure);
    stream.assign(reinterpret_cast<const char*>(page1) + kHeaderBytes, end - kHeaderBytes);
  } else {
    stream.assign(reinterpret_cast<const char*>(page1) + kHeaderBytes, kPageSize - kHeaderBytes);
    uint16_t page = get16(page1);
    PageBytes buf;
    for (uint32_t n = 0; page != 0; ++n) {
      if (n >= nextNew_) fault(kAddStructure);
      checkPage(page);
      readRaw(page, buf.data(), kPageSize);
      const uint16_t len = get16(buf.data() + 2);
      if (len > kChunk) fault(kAddStructure);
      stream.append(reinterpret_cast<const char*>(buf.data()) + 4, len);
      page = get16(buf.data());
    }
  }
  bool haveWeights = false;
  size_t at = 0;
  while (at < stream.size()) {
    if (stream.size() - at < 3) fault(kAddStructure);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(stream.data()) + at;
    const uint16_t len = get16(p);
    const uint8_t type = p[2];
    // The test for 3 bytes above keeps this subtraction from wrapping.
    if (stream.size() - at - 3 < len) fault(kAddStructure);
    const std::string_view body(stream.data() + at + 3, len);
    switch (type) {
      case kRecWeights:
        if (len != 256) fault(kAddStructure);
        std::copy(body.begin(), body.end(), coll_.weights.begin());
        haveWeights = true;
        break;
      case kRecAlphabet:
        if (len > 255) fault(kAddStructure);
        coll_.setAlphabet(body);
        break;
      case kRecRules:
        if (len > 255) fault(kAddStructure);
        coll_.rules = std::string(body);
        break;
      case kRecTable4:
        if (len != 30) fault(kAddStructure);
        table4_ = std::string(body);
        break;
      case kRecPacking:
        if (len != 30) fault(kAddStructure);
        packing_ = std::string(body);
        break;
      case kRecName:
        if (info && wantName) info->name = std::string(body);
        break;
      case kRecBlock7:
        if (info) info->block7Length = len;
        break;
      default:
        // An unknown type stops the open; it is not skipped.
        fault(kAddStructure);
    }
    at += 3 + size_t(len);
  }
  if (!haveWeights) coll_.weights = Collation::identity().weights;
}

void CompactStore::open(bool writeThrough, YvdAddOpenInfo* info, bool wantName) {
  // Opened for reading first, because the flag that decides the access is in the header. A store
  // flagged read-only thus needs no write permission.
  fd_ = llfs::openRegular(filePath_.c_str(), O_RDONLY);
  if (fd_ < 0) fault(kAddCannotOpen);
  PageBytes page1{};
  ssize_t got = ::pread(fd_, page1.data(), kPageSize, 0);
  if (got < ssize_t(kHeaderBytes)) fault(kAddReadError);
  const Header h = Header::decode(page1.data());
  if (h.version != kVersion) fault(kAddReadError);
  readOnly_ = (h.flags & kFlagReadOnly) != 0;
  if (!readOnly_) {
    const int rw = llfs::openRegular(filePath_.c_str(), O_RDWR);
    if (rw < 0) fault(kAddCannotOpen);
    ::close(fd_);
    fd_ = rw;
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) fault(kAddReadError);
  mapFile();
  height_ = h.height;
  root_ = h.root;
  nextNew_ = h.nextNew;
  freeHead_ = h.freeHead;
  ccsid_ = h.ccsid;
  languageId_ = h.languageId;
  kind_ = h.kind;
  hflags_ = h.flags;
  // The smallest store has three pages, header, root and leaf, so nextNew_ is at least 4. A
  // freeHead_ of 0 is an empty list and passes.
  if (h.pageSize != kPageSize || height_ < 2 || height_ > kMaxHeight || nextNew_ < 4 ||
      root_ < 2 || root_ >= nextNew_ || (freeHead_ != 0 && (freeHead_ < 2 || freeHead_ >= nextNew_)))
    fault(kAddStructure);
  // A file cut short lacks pages its header counts: they cannot be read.
  if (uint64_t(nextNew_ - 1) * kPageSize > uint64_t(st.st_size)) fault(kAddReadError);
  run_ = writeThrough ? kRunWriteThrough : 0;
  readRecords(page1.data(), info, wantName);
  // Packed data and the type-4 table stay in force for the file's life.
  if (!packing_.empty()) run_ |= kRunPacked;
  if (!table4_.empty()) run_ |= kRunTable4;
  checkFreeList();
  if (info) {
    info->readOnly = readOnly_;
    info->kind = kind_;
    info->ccsid = ccsid_;
    info->languageId = languageId_;
  }
  path_[0] = {root_, 0, 0};
  pathDepth_ = 1;
  fetch(root_, true);
  level_ = -1;
}

AddStatus CompactStore::close() {
  AddStatus st = kAddOk;
  try {
    if (!readOnly_) {
      // Pages go out before the header. A fault here is kept as the result, and the file is still
      // closed below.
      flushPages();
      if (headerDirty_) writeHeader();
    }
  } catch (const StoreFault& f) {
    st = f.status;
  }
  discard();
  return st;
}

// Drops dirty slots unwritten; bytes already copied into the shared mapping still reach the file.
// The resets make a second call do nothing, which matters because the destructor calls this again
// after close().
void CompactStore::discard() {
  trimFile();
  if (map_) ::munmap(map_, kMappedBytes);
  map_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  for (Slot& s : cache_) s = Slot{};
}

}  // namespace yvd
