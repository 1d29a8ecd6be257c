// Build stamps of book files, read from the header page alone. A search
// through a shelf index trusts an index entry only while its BKDATETIME= is
// still its book's build date, so every indexed book's stamp is checked on
// every search; a stamp is kept by the file's identity for the process, so
// that a later search costs one status call per book instead of a read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <unordered_map>

#include "api/frame.h"
#include "fs/fileidentity.h"
#include "fs/regularfile.h"
#include "session/infile_tables.h"
#include "session/kept_bounds.h"
#include "shelf/shelf.h"
#include "vmkwam/bookformat.h"

namespace vmkwam {

namespace {
namespace hdr = boo::header;

struct KeptStamp {
  llfs::FileIdentity file;
  int codePage = 0;  // of the session whose table read it
  std::string stamp;
};

// By path, under the engine's mutex.
std::unordered_map<std::string, KeptStamp>& keptStamps() {
  static auto* kept = new std::unordered_map<std::string, KeptStamp>;
  return *kept;
}

bool readAll(int fd, uint8_t* out, size_t n, uint64_t off) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out + got, n - got, off_t(off + got));
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

// The in-file table of a book's header as the book's open chooses it; null
// when the level or code page is not one a book can have.
const uint16_t* headerTable(const uint8_t* h, int sessionCodePage) {
  const int field = h[hdr::kCodePage] << 8 | h[hdr::kCodePage + 1];
  int cp = 0;
  switch (h[hdr::kLevel]) {
    case 0xF0: cp = 351; break;
    case 0xF1: cp = field ? field : 351; break;
    case 0xF2: cp = field; break;
    case 0xF3: cp = 1; break;
    default: return nullptr;
  }
  if (cp == 1 || cp == 500) return (isWideLeadSession(sessionCodePage) ? kTableA2 : kTableA).data();
  if (cp == 351) return kTableB.data();
  return nullptr;
}

// The stamp of an open book file whose status is `st`.
std::optional<std::string> readStamp(int fd, const struct stat& st, int sessionCodePage) {
  // The header page is nearly always book page 1 of a file with no picture
  // directory (N = 1): one read then takes both N and the header fields.
  constexpr size_t kFields = hdr::kTime + 8;
  uint8_t bytes[boo::kPageSize + kFields], fields[kFields];
  const size_t first = size_t(std::min<uint64_t>(sizeof bytes, uint64_t(st.st_size)));
  if (first < 2 || !readAll(fd, bytes, first, 0)) return std::nullopt;
  const uint64_t at = uint64_t(bytes[0] << 8 | bytes[1]) * boo::kPageSize;
  const uint8_t* h = fields;
  if (at + kFields <= first) h = bytes + at;
  else if (!readAll(fd, fields, kFields, at)) return std::nullopt;
  const uint64_t pages = h[hdr::kPages] << 8 | h[hdr::kPages + 1];
  if (pages == 0 || at + pages * boo::kPageSize != uint64_t(st.st_size)) return std::nullopt;
  if (h[hdr::kDateSlash1] != hdr::kSlash || h[hdr::kDateSlash2] != hdr::kSlash) return std::nullopt;
  if (!std::equal(hdr::kMark.begin(), hdr::kMark.end(), h + hdr::kLevelMark)) return std::nullopt;
  const uint16_t* table = headerTable(h, sessionCodePage);
  if (!table) return std::nullopt;
  std::u16string stamp;
  for (size_t off : {hdr::kDate, hdr::kTime}) {
    if (off != hdr::kDate) stamp.push_back(u' ');
    for (size_t i = 0; i < 8; ++i) stamp.push_back(h[off + i] ? char16_t(table[h[off + i]]) : u' ');
  }
  if (stamp[0] == u' ') stamp[0] = u'0';
  return utf16ToUtf8(stamp);
}
}  // namespace

std::optional<std::string> bookBuildStamp(const std::string& path, int sessionCodePage) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  {
    std::lock_guard<std::recursive_mutex> lock(engineMutex());
    auto it = keptStamps().find(path);
    if (it != keptStamps().end() && it->second.codePage == sessionCodePage &&
        it->second.file == llfs::FileIdentity::of(st))
      return it->second.stamp;
  }
  const int fd = llfs::openRegular(path.c_str(), O_RDONLY, 0, &st);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> stamp = readStamp(fd, st, sessionCodePage);
  ::close(fd);
  // Only a file whose times would show a later rewrite is known by them.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (stamp && llfs::fileSettled(st, now)) {
    std::lock_guard<std::recursive_mutex> lock(engineMutex());
    auto& kept = keptStamps();
    if (kept.size() >= kMaxKeptStamps) kept.clear();
    kept[path] = {llfs::FileIdentity::of(st), sessionCodePage, *stamp};
  }
  return stamp;
}

}  // namespace vmkwam
