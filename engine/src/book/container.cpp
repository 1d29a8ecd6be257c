// Opening a book container whose header page has a layout of its own (a
// shelf index): the file and its header page as a book's open reads them,
// the header's values from the layout's own decoder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "book/book.h"
#include "fs/regularfile.h"
#include "session/bytes.h"
#include "session/infile_tables.h"

namespace vmkwam {

namespace {
// The first bytes of the header page hold the page count.
constexpr uint32_t kContainerHeadBytes = 128;

bool readContainerAt(int fd, uint8_t* buf, size_t n, uint64_t off) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, buf + got, n - got, off_t(off + got));
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}
}  // namespace

void Book::openContainer(uint32_t pagesAt, const std::function<ContainerHeader(const uint8_t* headerPage)>& decode) {
  file_.fd = llfs::openRegular(file_.name.c_str(), O_RDONLY);
  if (file_.fd < 0) raise(kCannotOpen);
  struct stat st {};
  if (::fstat(file_.fd, &st) != 0 || !S_ISREG(st.st_mode)) raise(kCannotOpen);
  uint8_t nb[2], head[kContainerHeadBytes];
  if (!readContainerAt(file_.fd, nb, 2, 0)) raise(kBadHeader);
  file_.firstPage = be16(nb);
  if (file_.firstPage == 0 || !readContainerAt(file_.fd, head, kContainerHeadBytes, uint64_t(file_.firstPage) * kPageSize))
    raise(kBadHeader);
  const uint32_t m = be16(head + pagesAt);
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
  const ContainerHeader values = decode(hp_.data());
  h_ = values.h;
  h_.pages = uint16_t(m);
  format_ = values.format;
  bookCp_ = values.codePage;
  if (bookCp_ == 1 || bookCp_ == 500) inFile_ = (isWideLeadSession(s_.codePage) ? kTableA2 : kTableA).data();
  else raise(kBadCodePage);
  uint16_t headerSlot = file_.slotOf(1);
  file_.setPageCount(h_.pages);
  if (headerSlot) file_.setSlot(1, headerSlot);
  readPrefixClasses();
}

void Book::useDictionaryRoot(uint16_t root, uint8_t t1) {
  h_.dictRoot = root;
  h_.t1 = t1;
  expandedOneByte_.fill(0);
}

std::u16string Book::headerChars(uint32_t off, uint32_t n) const {
  std::u16string out;
  for (uint32_t i = 0; i < n && off + i < kPageSize; ++i) out.push_back(hp_[off + i] ? char16_t(inFile_[hp_[off + i]]) : u' ');
  return out;
}

}  // namespace vmkwam
