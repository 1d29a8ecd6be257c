/*
 * Converts in memory from start to finish: the file's prefix is read, its header sizes the bitmap,
 * the decoder blackens runs in it, the rows are reversed, and the encoded string replaces the
 * output file as the last step. Both public entries end in the same function under one lock, so a
 * picture that fails earlier never touches the output path.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <new>
#include <vector>

#include "bitmap.h"
#include "fs/safereplace.h"
#include "gif_writer.h"
#include "picture_decode.h"
#include "picture_file.h"
#include "vmkimage/vmkimage.h"

namespace vmkimage {

namespace {

std::mutex libraryLock;

// Reads exactly size bytes from the start of the file; false when the file
// cannot be opened or is shorter. The file's real length is checked before
// anything is allocated.
bool readPrefix(const std::string& path, int64_t size, std::vector<uint8_t>& data) {
  if (size < 0) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= size;
  if (ok) {
    data.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::read(fd, data.data() + done, data.size() - done);
      // An interrupted read is repeated; a result of 0 means the file shrank after fstat, and the
      // short count then fails.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ok = done == data.size();
  }
  ::close(fd);
  return ok;
}

// The writer takes the last row as the image's top row.
void turnUpsideDown(Bitmap& bitmap) {
  // With 5 rows this swaps 0 with 4 and 1 with 3, then stops as 2 + 1 < 3 fails; the middle row
  // stays.
  for (uint32_t i = 0, j = bitmap.height; i + 1 < j--; ++i)
    std::swap_ranges(bitmap.row(i), bitmap.row(i) + bitmap.stride, bitmap.row(j));
}

int convert(const std::string& in, int64_t size, const std::string& out) {
  std::vector<uint8_t> file;
  if (!readPrefix(in, size, file)) return kFailed;
  auto header = readPictureHeader(file);
  // The product is taken in 64 bits; at the full width of 16384, at most 16384 rows pass.
  if (!header || header->width == 0 || header->height == 0 ||
      header->width > kMaxPictureWidth ||
      uint64_t{header->width} * header->height > kMaxPicturePixels)
    return kFailed;

  Bitmap bitmap;
  bitmap.width = header->width;
  bitmap.height = header->height;
  bitmap.stride = Bitmap::strideFor(bitmap.width);
  // Zero is white, and the decoder only sets black bits, so rows it never reaches stay white.
  bitmap.bits.assign(bitmap.stride * bitmap.height, 0);
  if (!decodePicture(file, bitmap)) return kFailed;
  file = {};

  turnUpsideDown(bitmap);
  std::string gif;
  if (writeGif(gif, bitmap) != kGifWritten) return kFailed;
  bitmap.bits = {};
  return llfs::replaceFile(out, gif) ? kConverted : kFailed;
}

}  // namespace

int cdpds_convert(const std::string& in, int64_t size, const std::string& out, int /*unused*/) {
  std::lock_guard<std::mutex> lock(libraryLock);
  try {
    return convert(in, size, out);
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
}

}  // namespace vmkimage

extern "C" int cdpds_convert(const char* in, int64_t size, const char* out, int unused) {
  // Checked here because building a std::string from a null pointer is undefined.
  if (!in || !out) return vmkimage::kFailed;
  return vmkimage::cdpds_convert(std::string(in), size, std::string(out), unused);
}
