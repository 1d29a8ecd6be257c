// Opening a book: the container, the header page and the profile.
#include "book/book.h"

#include "book/cursor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "session/bytes.h"
#include "session/errors.h"
#include "session/fresh_pages.h"
#include "session/infile_tables.h"
#include "session/pageref.h"

namespace vmkwam {

namespace {
constexpr size_t kAuthorLimit = 512;

bool preadAll(int fd, uint8_t* buf, size_t n, uint64_t off, size_t& got) {
  got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, buf + got, n - got, off_t(off + got));
    if (r < 0) return false;
    if (r == 0) break;
    got += size_t(r);
  }
  return true;
}
}  // namespace

Book::Book(Session& s, std::string file, const int32_t* embedding) : s_(s) {
  static std::atomic<uint64_t> opens{0};
  openSerial_ = ++opens;
  file_.name = std::move(file);
  if (embedding) file_.embedOffset = uint32_t(embedding[0]);
  blockSlot_ = s_.getBuffer(kFileBlockBuf);
}

Book::~Book() {
  publishDirectory();
  s_.unreserveAll();
  s_.dropFilePages(file_);
  s_.releaseBuffer(blockSlot_);
}

uint16_t Book::hdr16(uint32_t off) const { return be16(hp_.data() + off); }
uint32_t Book::hdr32(uint32_t off) const { return be32(hp_.data() + off); }

void Book::open() {
  OpenedFile opened = openKeptFile(file_.name);
  if (!opened.fd) raise(kCannotOpen);
  file_.sharedFd = opened.fd;
  file_.fd = opened.fd->get();
  const struct stat& st = opened.st;
  if (!opened.statusKnown || !S_ISREG(st.st_mode)) raise(kCannotOpen);
  opened_ = FileIdentity::of(st);
  // Taken with the identity: a later change of the change time alone is
  // told from a rewrite by the writes reported since.
  writeMark_ = watchWrites(file_.fd, st, file_.name.c_str());
  identityComparedAt_ = identityClockNanoseconds();
  directoryKey_ = directoryKey(st);
  if (directoryKey_ && takeDirectory()) return;
  // A file kept for later opens is mapped now, so that this open reads its
  // header, tables and dictionary in place too instead of a page at a time.
  if (directoryKey_) file_.mapping = FileMapping::map(file_.fd, uint64_t(st.st_size));
  // The bytes at `off` of the file: from the mapping, else read.
  auto readAt = [&](uint8_t* out, size_t n, uint64_t off) {
    const FileMapping* m = file_.mapping.get();
    if (m && off <= m->length && n <= m->length - off) return std::memcpy(out, m->data + off, n), true;
    size_t got = 0;
    return preadAll(file_.fd, out, n, off, got) && got == n;
  };
  uint8_t nb[2];
  if (!readAt(nb, 2, file_.embedOffset)) raise(kBadHeader);
  file_.firstPage = be16(nb + boo::container::kHeaderPage);
  uint8_t head[boo::header::kBytesRead];
  if (!readAt(head, sizeof head, file_.embedOffset + uint64_t(file_.firstPage) * kPageSize)) raise(kBadHeader);
  uint32_t m = be16(head + boo::header::kPages);
  file_.size = (uint64_t(file_.firstPage) + m) * kPageSize;
  if (file_.embedOffset == 0 && uint64_t(st.st_size) != file_.size) raise(kBadHeader);
  // A book that does not fill its file's extent is read as before.
  if (file_.embedOffset + file_.size > uint64_t(st.st_size)) file_.mapping.reset();
  file_.setPageCount(1);
  readHeader();
  checkDictionaryRoot();
  readPrefixClasses();
  readProfile();
  if (directoryKey_) keepDirectory();
}

void Book::readHeader() {
  const uint8_t* p = s_.fetchPage(file_, 1, kTablePage);
  std::memcpy(hp_.data(), p, kPageSize);
  headerPinned_ = true;
  if (hp_[boo::header::kDateSlash1] != boo::header::kSlash || hp_[boo::header::kDateSlash2] != boo::header::kSlash)
    raise(kBadHeader);
  if (!std::equal(boo::header::kMark.begin(), boo::header::kMark.end(), hp_.begin() + boo::header::kLevelMark))
    raise(kBadLevel);
  h_.level = hp_[boo::header::kLevel];
  h_.codePage = hdr16(boo::header::kCodePage);
  switch (h_.level) {
    case 0xF0: bookCp_ = 351, format_ = 1; break;
    case 0xF1: bookCp_ = h_.codePage ? h_.codePage : 351, format_ = 1; break;
    case 0xF2: bookCp_ = h_.codePage, format_ = 2; break;
    case 0xF3: bookCp_ = 1, format_ = 3; break;
    default: raise(kBadLevel);
  }
  if (bookCp_ == 1 || bookCp_ == 500) inFile_ = (isWideLeadSession(s_.codePage) ? kTableA2 : kTableA).data();
  else if (bookCp_ == 351) inFile_ = kTableB.data();
  else raise(kBadCodePage);

  h_.t1 = hp_[boo::header::kT1];
  h_.t3 = hp_[boo::header::kT3];
  h_.pages = hdr16(boo::header::kPages);
  h_.postingsOffset = hdr16(boo::header::kPostingsOffset);
  h_.postingsPage = hdr16(boo::header::kPostingsPage);
  h_.oneByteTable = hdr16(boo::header::kOneByteTable);
  h_.oneByteHigh = hdr16(boo::header::kOneByteHigh);
  h_.dictRoot = hdr16(boo::header::kDictRoot);
  h_.c2 = hdr16(boo::header::kC2);
  h_.pageTable = hdr16(boo::header::kPageTable);
  h_.records = hdr16(boo::header::kRecords);
  h_.pageTableCount = hdr16(boo::header::kPageTableCount);
  h_.p0 = hdr16(boo::header::kP0);
  h_.topicTable = hdr16(boo::header::kTopicTable);
  h_.lastTopic = hdr16(boo::header::kLastTopic);
  if (h_.pages == 0) raise(kBadHeader);
  // The header page stays pinned: carry its slot into the resized map.
  uint16_t headerSlot = file_.slotOf(1);
  file_.setPageCount(h_.pages);
  if (headerSlot) file_.setSlot(1, headerSlot);
  if (format_ == 3) {
    h_.threeByteWords = hdr32(boo::header::kThreeByteWords);
    h_.dict3Page = hdr16(boo::header::kDict3Page);
    if (h_.threeByteWords) {
      boundaryKey_ = wordOf(Code{uint32_t(h_.t3) << 16, 3});
      s_.table().lowerCounted(boundaryKey_);
    }
  }
}

void Book::readProfile() {
  std::u16string word;
  bool ok = false;
  // The profile is read as a handle would: where it leaves off, every
  // handle of this open starts.
  Cursor reading(*this);
  try {
    ok = reading.makeCurrent(0, true) && reading.getLine(word, 1) == 0 && !word.empty() && word[0] == u'L';
  } catch (const EngineError&) {
    ok = false;
  }
  if (!ok) raise(kNotProfile);
  std::string host;
  s_.table().toHost(std::u16string_view(word).substr(1), host);
  if (host.size() < 3) host.resize(3);
  languageTag = "QOV" + host.substr(3);

  enum { kLanguage, kVersion, kTitle, kStitle, kCopyright, kSecurity, kDate, kAuthor, kDocnum, kBuildDate };
  struct Key { const char* key; int slot; };
  static constexpr Key kKeys[] = {{"CLANGUAGE=", kLanguage}, {"CVERSION=", -2},      {"CBLDVERS=", kVersion},
                                  {"CREFLOW=ON", -3},        {"CREFLOW=on", -3},     {"CTITLE=", kTitle},
                                  {"CSTITLE=", kStitle},     {"CCOPYRIGHT=", kCopyright}, {"CSECURITY=", kSecurity},
                                  {"CDATE=", kDate},         {"CAUTHOR=", kAuthor},  {"CDOCNUM=", kDocnum}};
  std::u16string line;
  while (reading.getLine(line, 0) == 0) {
    s_.table().toHost(line, host);
    const Key* hit = nullptr;
    for (const Key& k : kKeys)
      if (host.compare(0, std::strlen(k.key), k.key) == 0) { hit = &k; break; }
    if (!hit) continue;
    std::string value = host.substr(std::strlen(hit->key));
    if (hit->slot == -3) { reflow = true; continue; }
    if (hit->slot == -2) {
      if (!profile_[kVersion]) profile_[kVersion] = value;
      continue;
    }
    if (hit->slot == kAuthor && profile_[kAuthor]) {
      std::string joined = *profile_[kAuthor] + "  " + value;
      if (joined.size() <= kAuthorLimit) profile_[kAuthor] = joined;
      continue;
    }
    profile_[hit->slot] = value;
    if (hit->slot == kDocnum) break;
  }
  openedAt_ = reading.at_;
  s_.table().toHost(datetime(), host);
  profile_[kBuildDate] = host;
  for (size_t i = 0; i < profile_.size(); ++i) profilePtrs_[i] = profile_[i] ? profile_[i]->c_str() : nullptr;
}

std::u16string Book::datetime() {
  std::u16string out;
  auto add = [&](uint32_t off) {
    for (uint32_t i = 0; i < 8; ++i) {
      uint8_t b = hp_[off + i];
      out.push_back(b == 0 ? u' ' : char16_t(inFile_[b]));
    }
  };
  add(boo::header::kDate);
  out.push_back(u' ');
  add(boo::header::kTime);
  if (out[0] == u' ') out[0] = u'0';
  return out;
}

const NumberTable& Book::numberTable(NumberTableRef& kept, bool& loaded, uint16_t offset, uint32_t needed) {
  if (loaded) return *kept;
  auto made = std::make_shared<NumberTable>();
  NumberTable& cache = *made;
  if (uint32_t(offset) + 4 > kPageSize) raise(kNumberTable);
  // `p` holds page `page`'s bytes; they are read where the mapping holds them.
  auto take = [&](const uint8_t* p, uint32_t page, uint32_t at) -> uint16_t {
    uint32_t count = be16(p + at);
    uint16_t next = be16(p + at + 2);
    if (at + 4 + count * 2 > kPageSize) raise(kNumberTable);
    const size_t n = std::min<size_t>(count, needed - cache.size());
    const uint8_t* mapped = file_.mapped(page);
    if (mapped && p != mapped && std::memcmp(p + at, mapped + at, 4 + 2 * n) != 0) mapped = nullptr;
    cache.addRows((mapped ? mapped : p) + at + 4, uint32_t(n), mapped ? file_.mapping : nullptr);
    return next;
  };
  uint16_t next = take(hp_.data(), 1, offset);
  for (uint32_t hops = 0; next && cache.size() < needed; ++hops) {
    if (hops > file_.pageCount) raise(kNumberTable);
    PageRef page(s_, file_, next, kTextPage);
    next = take(page.data(), next, 0);
  }
  // What the table promises is checked here, once: a chain that ends short
  // of its entries, or text pages whose first records go back, would answer
  // a look-up by where an earlier one left off. Refused, it is read again
  // by every look-up, which fails alike.
  if (cache.size() < needed) raise(kNumberTable);
  if (&kept == &pageTable_ && !ascending(cache)) raise(kNumberTable);
  kept = std::move(made);
  loaded = true;
  return *kept;
}

uint32_t Book::topicFirstRecordSlow(int t) {
  if (t <= 0) return 1;
  if (t > h_.lastTopic) return uint32_t(h_.records) + 1;
  const auto& table = numberTable(topicTable_, topicLoaded_, h_.topicTable, h_.lastTopic);
  if (size_t(t) > table.size()) raise(kNumberTable);
  return table[size_t(t) - 1];
}

const NumberTable& Book::flatTable(NumberTableRef& cache, bool& loaded, uint16_t offset, uint32_t needed) {
  const auto& table = numberTable(cache, loaded, offset, needed);
  if (table.flatData() || table.empty()) return table;
  // Its numbers in one run, read without finding their pages.
  cache = std::make_shared<const NumberTable>(table.flattened());
  return *cache;
}

bool Book::flatTopicFirsts() {
  if (!topicFirsts_ && topicsInRecordOrder()) {
    const auto& table = flatTable(topicTable_, topicLoaded_, h_.topicTable, h_.lastTopic);
    if (table.flatData()) topicFirstsOwner_ = topicTable_, topicFirsts_ = table.flatData(), topicCount_ = table.size();
  }
  return topicFirsts_ != nullptr;
}

bool Book::topicsInRecordOrder() {
  if (!topicsAscend_) {
    topicsAscend_ = ascending(flatTable(topicTable_, topicLoaded_, h_.topicTable, h_.lastTopic));
  }
  return *topicsAscend_;
}

int Book::topicOfRecordSlow(uint32_t r) {
  // The answer is the first topic whose first record is above r. Once the
  // look-ups have cost as much as it, the answers are made for every
  // record; a file's first search, whose look-ups ascend, waits longer.
  const uint64_t due = uint64_t(h_.records) / (laterSearch_ ? 16 : 2) + 64;
  if (!recordTopicsMade_ && ++topicLookups_ > due) {
    // Made (or found needless) only once the table is read: a table that
    // cannot be read fails this look-up and is read again by the next.
    if (topicsInRecordOrder()) {
      const auto& table = numberTable(topicTable_, topicLoaded_, h_.topicTable, h_.lastTopic);
      // Entry r: the number of topics whose first record is not above r.
      const size_t n = size_t(std::max<uint32_t>(h_.records, table.empty() ? 0 : table.back())) + 2;
      auto v = std::make_shared<std::vector<uint16_t>>();
      reservePresent(*v, n);  // every entry is written: its pages at once
      v->resize(n);
      // The table ascends: the records below each topic's first record
      // have the topics before it.
      size_t rec = 0, t = 0;
      table.forEach([&](uint16_t first) {
        while (rec < v->size() && rec < first) (*v)[rec++] = uint16_t(t);
        ++t;
      });
      while (rec < v->size()) (*v)[rec++] = uint16_t(t);
      recordTopics_ = std::move(v);
    }
    recordTopicsMade_ = true;
  }
  if (recordTopics_ && r < recordTopics_->size()) return (*recordTopics_)[r];
  // Past a few look-ups the table is flattened and, when it ascends, sought
  // from the last answer on.
  if (topicLookups_ > 64 && flatTopicFirsts()) return int(topicCursor_ = upperBoundFrom(topicFirsts_, topicCount_, topicCursor_, r));
  const auto& table = numberTable(topicTable_, topicLoaded_, h_.topicTable, h_.lastTopic);
  size_t lo = 0, hi = table.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (table[mid] <= r) lo = mid + 1;
    else hi = mid;
  }
  return int(lo);
}

}  // namespace vmkwam
