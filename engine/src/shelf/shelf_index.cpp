// Opening a shelf index: a book container whose header page keeps the
// index's own field layout. Topic 0 names the search dictionary; topics
// 1, 2, ... stand for the indexed books.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "book/book.h"
#include "book/book_directory.h"
#include "fs/regularfile.h"
#include "session/bytes.h"
#include "api/frame.h"
#include "session/infile_tables.h"
#include "shelf/shelf_index.h"
#include "vmkwam/shelf.h"

namespace vmkwam {

namespace {
constexpr uint32_t kHeadBytes = 128;

bool readAt(int fd, uint8_t* buf, size_t n, uint64_t off) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, buf + got, n - got, off_t(off + got));
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

}  // namespace

void Book::openShelfIndex(bool searchForm) {
  file_.fd = llfs::openRegular(file_.name.c_str(), O_RDONLY);
  if (file_.fd < 0) raise(kCannotOpen);
  struct stat st {};
  if (::fstat(file_.fd, &st) != 0 || !S_ISREG(st.st_mode)) raise(kCannotOpen);
  uint8_t nb[2], head[kHeadBytes];
  if (!readAt(file_.fd, nb, 2, 0)) raise(kBadHeader);
  file_.firstPage = be16(nb);
  if (file_.firstPage == 0 || !readAt(file_.fd, head, kHeadBytes, uint64_t(file_.firstPage) * kPageSize))
    raise(kBadHeader);
  const uint32_t m = be16(head + bki::kPages);
  file_.size = (uint64_t(file_.firstPage) + m) * kPageSize;
  if (m == 0 || uint64_t(st.st_size) != file_.size) raise(kBadHeader);
  // The handle's reading entries, and a search through it, check the file
  // against this status as a book's do.
  opened_ = FileIdentity::of(st);
  writeMark_ = watchWrites(file_.fd, st, file_.name.c_str());
  identityComparedAt_ = identityClockNanoseconds();

  file_.setPageCount(1);
  std::memcpy(hp_.data(), s_.fetchPage(file_, 1, kTablePage), kPageSize);
  headerPinned_ = true;
  const uint8_t* p = hp_.data();
  if (!(p[0x0A] == 0x61 && p[0x0D] == 0x61)) raise(p[0x0A] == 0x2F && p[0x0D] == 0x2F ? kIndexAsciiDate : kIndexBadDate);
  if (p[bki::kLevel] != 0xF1 || p[bki::kLevel + 1] != 0x4B || (p[bki::kLevel + 2] != 0xF2 && p[bki::kLevel + 2] != 0xF3))
    raise(kIndexBadLevel);
  h_.level = p[bki::kLevel + 2];
  h_.codePage = hdr16(bki::kCodePage);
  format_ = 2;
  if (h_.level == 0xF3) bookCp_ = 1;
  else bookCp_ = isDbcsCodePage(s_.codePage) ? h_.codePage : 500;
  if (bookCp_ == 1 || bookCp_ == 500) inFile_ = (isWideLeadSession(s_.codePage) ? kTableA2 : kTableA).data();
  else raise(kBadCodePage);

  h_.t1 = p[bki::kT1];
  h_.pages = uint16_t(m);
  h_.oneByteTable = hdr16(bki::kOneByteTable);
  h_.oneByteHigh = hdr16(bki::kOneByteHigh);
  h_.dictRoot = hdr16(bki::kDictRoot);
  h_.c2 = hdr16(bki::kC2);
  h_.pageTable = hdr16(bki::kPageTable);
  h_.records = hdr16(bki::kRecords);
  h_.p0 = hdr16(bki::kP0);
  h_.pageTableCount = hdr16(bki::kPageTableCount);
  h_.topicTable = hdr16(bki::kTopicTable);
  h_.lastTopic = hdr16(bki::kTopics);
  // Topic t stands for indexed book t: a book count that is not the topic
  // count leaves books that the search would neither find nor pass on.
  if (hdr16(bki::kBooksPlusOne) != uint32_t(h_.lastTopic) + 1) raise(kBadHeader);
  h_.postingsOffset = hdr16(bki::kOccurrences);
  h_.postingsPage = 0;
  uint16_t headerSlot = file_.slotOf(1);
  file_.setPageCount(h_.pages);
  if (headerSlot) file_.setSlot(1, headerSlot);
  readPrefixClasses();

  indexDatetime.clear();
  for (uint32_t off : {bki::kDate, bki::kTime}) {
    if (off != bki::kDate) indexDatetime.push_back(u' ');
    for (uint32_t i = 0; i < 8; ++i) indexDatetime.push_back(p[off + i] ? char16_t(inFile_[p[off + i]]) : u' ');
  }
  if (indexDatetime[0] == u' ') indexDatetime[0] = u'0';

  std::u16string lexis;
  if (locateTopic(0) != 0) raise(kBadHeader);
  if (findControl(u"BKILEXIS=", lexis) == 0) s_.table().toHost(lexis, indexLanguage);
  while (!indexLanguage.empty() && indexLanguage.back() == ' ') indexLanguage.pop_back();
  if (indexLanguage.empty()) indexLanguage = "ZUVENGL";
  s_.languageSlot = 0xFF;
  if (searchForm) useSearchForm();
}

void Book::checkIndexFile() { compareIdentity(); }

void Book::useSearchForm() {
  // The search form reads the dictionary with three-byte codes from its
  // own root.
  for (uint32_t off : {bki::kSearchRoot, bki::kBookRanges, bki::kOccurrences, bki::kOccurrencePages})
    if (hdr16(off) == 0 || (off != bki::kOccurrencePages && hdr16(off) + 4u > kPageSize)) raise(kBadHeader);
  if (hdr16(bki::kOccurrencePages) > h_.pages) raise(kBadHeader);
  h_.dictRoot = hdr16(bki::kSearchRoot);
  h_.t1 = 128;
  expandedOneByte_.fill(0);
}

}  // namespace vmkwam

using namespace vmkwam;

extern "C" {

short Vrk_Bkiopen(int session, const char* path, int mode, int* handle) {
  std::lock_guard<std::recursive_mutex> lock(engineMutex());
  if (handle) *handle = 0;
  Session* s = sessions().get(session);
  if (!s || s->magic != Session::kMagic || !path) return 1;
  try {
    auto b = std::make_unique<Book>(*s, path, nullptr);
    b->openShelfIndex(mode != 'N');
    int h = books().add(std::make_unique<OpenBook>(OpenBook{session, std::move(b)}));
    if (!h) return 1;
    if (handle) *handle = h;
    return 0;
  } catch (const EngineError& e) {
    report("Vrk_Bkiopen", -e.code);
    std::fputc('\n', stderr);
    return 1;
  } catch (const std::bad_alloc&) {
    return 1;
  }
}

short Vrk_BKIDatetime(int index, VrkUnit* out) {
  return bookEntry(index, "Vrk_BKIDatetime", [&](Book& b) {
    if (out) {
      const std::u16string& d = b.indexDatetime;
      for (size_t i = 0; i < d.size(); ++i) out[i] = d[i];
      out[d.size()] = 0;
    }
    return 0;
  });
}

}  // extern "C"
