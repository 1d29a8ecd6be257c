/*
 * Reads, writes, copies and opens dictionary files, and turns the bytes of double-byte words into
 * letter keys and back. Page reads and writes report success as 0, while opening a file and
 * spelling a key report it as 73.
 */
#include "dic_paged.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "fs/regularfile.h"

namespace yvd {

int YvdDicReadPage(void* buffer, std::FILE* file, unsigned page, unsigned length) {
  // Page 1 starts at offset 0 and page 3 at 2048; page 0 is refused because the unsigned page - 1
  // would wrap.
  if (!file || page == 0 || std::fseek(file, long(page - 1) * long(kPageSize), SEEK_SET) != 0) return 4;
  return std::fread(buffer, 1, length, file) == length ? 0 : 4;
}

int YvdDicWritePage(const void* buffer, std::FILE* file, unsigned page, unsigned length) {
  if (!file || page == 0 || std::fseek(file, long(page - 1) * long(kPageSize), SEEK_SET) != 0) return 5;
  return std::fwrite(buffer, 1, length, file) == length ? 0 : 5;
}

std::FILE* YvdDicOpenPaged(const char* name, bool create, bool readOnly) {
  if (!name) return nullptr;
  return llfs::fopenRegular(name, create ? "wb+" : readOnly ? "rb" : "rb+");
}

int YvdDicCopyFile(std::FILE* from, std::FILE* to) {
  std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kPageSize]);
  if (!piece) return 60;
  size_t n;
  while ((n = std::fread(piece.get(), 1, kPageSize, from)) > 0)
    if (std::fwrite(piece.get(), 1, n, to) != n) break;
  return 73;
}

std::FILE* YvdDicOpenFile(const char* name, bool binary, int& status, bool create) {
  status = 50;
  if (!name) return nullptr;
  if (!create) {
    std::FILE* f = llfs::fopenRegular(name, binary ? "rb" : "r");
    if (f) status = 73;
    return f;
  }
  // Created exclusively, never through a link: an existing name is refused.
  int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    status = errno == EEXIST ? 43 : 50;
    return nullptr;
  }
  // On success the stream owns fd; on failure the new file is removed, so that a retry is not
  // refused with 43.
  std::FILE* f = ::fdopen(fd, binary ? "w+b" : "w+");
  if (!f) {
    ::close(fd);
    ::unlink(name);
    return nullptr;
  }
  status = 73;
  return f;
}

int YvdWrdSpellDbcsKey(const uint8_t* bytes, int byteCount, uint8_t* key, int& keyLength) {
  // Two letters a byte, at most 64 letters.
  const int spelled = std::clamp(byteCount, 0, 32);
  for (int i = 0; i < spelled; ++i) {
    // Adding 1 keeps 0 out of the key: a first byte 0x4A gives 5 and 11, stored as 11, 5.
    key[2 * i] = uint8_t((bytes[i] >> 4) + 1);
    key[2 * i + 1] = uint8_t((bytes[i] & 15) + 1);
  }
  const int n = 2 * spelled;
  if (n >= 2) std::swap(key[0], key[1]);
  keyLength = n;
  // Key and length are filled in even with 87, so key needs room for 64 letters.
  return n > 36 ? 87 : 73;
}

int YvdWrdUnspellDbcsKey(const uint8_t* key, int length, uint8_t* out) {
  int n = 0;
  for (int i = 0; i + 1 < length; i += 2) {
    // The first pair is read in exchanged order, so 11, 5 gives 0x4A again; an odd last letter is
    // dropped.
    int hi = i == 0 ? key[1] : key[i], lo = i == 0 ? key[0] : key[i + 1];
    out[n++] = uint8_t(((hi - 1) & 15) << 4 | ((lo - 1) & 15));
  }
  out[n] = 0;
  return n;
}

}  // namespace yvd
