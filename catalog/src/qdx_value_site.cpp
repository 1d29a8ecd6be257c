#include "qdx_value_site.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "fs/regularfile.h"

namespace com_kwd_tessel_quillan_qdx {

namespace {

// The file's characters one unit at a time, from a position on; units that
// are not ASCII read as 0x80.
class Units {
 public:
  Units(int fd, int width, bool bigEndian) : fd_(fd), width_(width), big_(bigEndian) {}
  // The unit at pos, or -1 past the end or on a read error.
  int at(uint64_t pos) {
    if (pos < start_ || pos + width_ > start_ + buf_.size()) {
      start_ = pos >= kChunk / 2 ? pos - kChunk / 2 : 0;
      start_ -= start_ % width_;
      buf_.resize(kChunk);
      ssize_t n = ::pread(fd_, buf_.data(), buf_.size(), off_t(start_));
      buf_.resize(n > 0 ? size_t(n) : 0);
      if (pos + width_ > start_ + buf_.size()) return -1;
    }
    const unsigned char* p = buf_.data() + (pos - start_);
    unsigned unit = width_ == 1 ? p[0] : big_ ? unsigned(p[0]) << 8 | p[1] : unsigned(p[1]) << 8 | p[0];
    return unit < 0x80 ? int(unit) : 0x80;
  }
  int width() const { return width_; }

 private:
  static constexpr size_t kChunk = 256u << 10;
  int fd_, width_;
  bool big_;
  uint64_t start_ = 0;
  std::vector<unsigned char> buf_;
};

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isNameEnd(int c) { return c < 0 || isBlank(c) || c == '=' || c == '/' || c == '>'; }

// Reads a name from pos on; pos ends after it.
std::string readName(Units& u, uint64_t& pos) {
  std::string name;
  for (int c; !isNameEnd(c = u.at(pos)) && name.size() < 256; pos += u.width()) name += char(c);
  return name;
}

void skipBlanks(Units& u, uint64_t& pos) {
  while (isBlank(u.at(pos))) pos += u.width();
}

std::string attributeAt(Units& u, uint64_t offset, uint64_t maxBack) {
  const int w = u.width();
  offset -= offset % w;
  // A '<' never stands raw inside a value, so the nearest one before the
  // offset opens the tag that holds it, if any does.
  uint64_t pos = offset;
  for (;;) {
    if (pos < uint64_t(w) || offset - pos > maxBack) return "";
    pos -= w;
    int c = u.at(pos);
    if (c < 0) return "";
    if (c == '<') break;
  }
  pos += w;
  const std::string element = readName(u, pos);
  if (element.empty() || element[0] == '!' || element[0] == '?') return "";
  while (pos < offset) {
    skipBlanks(u, pos);
    const std::string attribute = readName(u, pos);
    skipBlanks(u, pos);
    if (attribute.empty() || u.at(pos) != '=') return "";
    pos += w;
    skipBlanks(u, pos);
    const int quote = u.at(pos);
    if (quote != '"' && quote != '\'') return "";
    for (pos += w;; pos += w) {
      if (pos >= offset) return element + " " + attribute + "=";
      int c = u.at(pos);
      if (c < 0) return "";
      if (c == quote) break;
    }
    pos += w;
  }
  return "";
}

}  // namespace

std::string QDX_attributeAt(const char* file, uint64_t offset, uint64_t maxBack) {
  int fd = llfs::openRegular(file, O_RDONLY);
  if (fd < 0) return "";
  unsigned char bom[2] = {0, 0};
  const bool utf16 = ::pread(fd, bom, 2, 0) == 2 && ((bom[0] == 0xFF && bom[1] == 0xFE) || (bom[0] == 0xFE && bom[1] == 0xFF));
  Units units(fd, utf16 ? 2 : 1, bom[0] == 0xFE);
  std::string found = attributeAt(units, offset, maxBack);
  ::close(fd);
  return found;
}

}  // namespace com_kwd_tessel_quillan_qdx
