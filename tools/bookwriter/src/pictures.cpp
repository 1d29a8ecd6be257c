/*
 * Reads picture files and puts a directory holding them in front of a finished book.
 * readPictureFile settles the kind of a picture from its extension and first bytes;
 * withPictureDirectory checks the whole set, sorts it, fills fixed-size tables and appends the
 * image bytes behind them. The result is the directory, padded to whole pages, followed by the
 * book without its old page 0. All pictures of a book are of one kind, which decides between one
 * table and three.
 */
#include "pictures.h"

#include "bigendian.h"
#include "error.h"
#include "inputfile.h"

#include <algorithm>
#include <set>

namespace lumeleaf::bookwriter {
namespace {

constexpr size_t kTables = 280;         // table A starts here
constexpr size_t kEntry = 16;
constexpr size_t kMaxPictures = 65535;  // what the reader accepts
constexpr size_t kMaxImage = 64u << 20;
constexpr size_t kMaxBiLevel = (1u << 24) - 1;  // 24-bit length in table A
constexpr size_t kMmrHeader = 72;

bool nameCharOk(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// ebcdicPictureName relies on this check: eight characters at most fit its buffer, and its last
// branch can only meet an underscore.
void checkName(const std::string& name) {
  if (name.empty() || name.size() > 8 || !std::all_of(name.begin(), name.end(), nameCharOk))
    throw BookError("picture name must be 1 to 8 of A-Z a-z 0-9 - _: " + name);
}

// A size value of the information text: digits, optionally a percent sign.
void checkSizeValue(const std::string& v) {
  // One trailing percent sign is taken off before the digit test: "50%" leaves "50", while "%"
  // alone leaves nothing and is refused. As only digits and that sign pass, a value cannot end the
  // quoted text it is put into.
  const std::string digits = !v.empty() && v.back() == '%' ? v.substr(0, v.size() - 1) : v;
  if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw BookError("picture size must be a number or a percentage: " + v);
}

// type="image/png"width="120"height="80": each closing quote is also the
// first character of the next marker, so nothing stands between the parts.
std::vector<uint8_t> informationText(const BookPicture& p) {
  // A png with width 120 gives 16 + 11 = 27 characters, stored as 54 bytes. An empty size value
  // leaves its part out altogether.
  std::string text = "type=\"image/" + p.subtype + "\"";
  if (!p.width.empty()) text += "width=\"" + p.width + "\"";
  if (!p.height.empty()) text += "height=\"" + p.height + "\"";
  std::vector<uint8_t> out;
  // The high byte can be a constant 0 because the subtype and the size values have been checked to
  // be plain ASCII by the time withPictureDirectory calls this.
  for (char c : text) out.push_back(0), out.push_back(uint8_t(c));  // big-endian 16-bit characters
  return out;
}

// The length is compared first, so that a file shorter than the signature is not read past its
// end.
bool hasMagic(const std::vector<uint8_t>& d, std::initializer_list<uint8_t> magic) {
  return d.size() >= magic.size() && std::equal(magic.begin(), magic.end(), d.begin());
}

}  // namespace

std::vector<uint8_t> ebcdicPictureName(const std::string& name) {
  checkName(name);
  // 0x40 is the EBCDIC blank, which pads names shorter than eight characters.
  std::vector<uint8_t> out(8, 0x40);
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    uint8_t e = 0;
    if (c >= 'A' && c <= 'I') e = uint8_t(0xC1 + (c - 'A'));
    else if (c >= 'J' && c <= 'R') e = uint8_t(0xD1 + (c - 'J'));
    else if (c >= 'S' && c <= 'Z') e = uint8_t(0xE2 + (c - 'S'));
    else if (c >= 'a' && c <= 'i') e = uint8_t(0x81 + (c - 'a'));
    else if (c >= 'j' && c <= 'r') e = uint8_t(0x91 + (c - 'j'));
    else if (c >= 's' && c <= 'z') e = uint8_t(0xA2 + (c - 's'));
    else if (c >= '0' && c <= '9') e = uint8_t(0xF0 + (c - '0'));
    else if (c == '-') e = 0x60;
    else e = 0x6D;  // '_'
    out[i] = e;
  }
  return out;
}

BookPicture readPictureFile(const std::string& name, const std::string& path, const std::string& width,
                            const std::string& height) {
  checkName(name);
  std::string bytes;
  try {
    bytes = lltools::readInputFile(path, lltools::kMaxPicture);
  } catch (const lltools::InputError& e) {
    // Turned into a BookError so that parseSource, which catches only that type here, can add the
    // line number.
    throw BookError(std::string("picture: ") + e.what());
  }
  BookPicture p;
  p.name = name;
  p.data.assign(bytes.begin(), bytes.end());
  // The comparison is case-sensitive, so ".PNG" is refused. A path of four characters or fewer
  // counts as having no extension.
  const std::string ext = path.size() > 4 ? path.substr(path.size() - 4) : std::string();
  if (ext == ".mmr") {
    if (!width.empty() || !height.empty()) throw BookError("a bi-level picture takes its size from its file: " + path);
    p.kind = BookPicture::Kind::BiLevel;
  } else if (ext == ".png" && hasMagic(p.data, {0x89, 'P', 'N', 'G'})) {
    p.kind = BookPicture::Kind::WebImage, p.subtype = "png";
  } else if (ext == ".gif" && hasMagic(p.data, {'G', 'I', 'F', '8'})) {
    p.kind = BookPicture::Kind::WebImage, p.subtype = "gif";
  } else {
    throw BookError("picture must be a .mmr, .png or .gif file: " + path);
  }
  // The size values are stored as given; withPictureDirectory checks their form.
  p.width = width;
  p.height = height;
  return p;
}

std::vector<uint8_t> withPictureDirectory(std::vector<uint8_t> book, const std::vector<BookPicture>& pictures) {
  if (pictures.empty()) return book;
  // The old page 0 must say that the directory is one page long, since exactly one page is cut off
  // below. The second page has to exist because two bytes of it, the header page, are changed at
  // the end.
  if (book.size() < 2 * kPage || book[0] != 0 || book[1] != 1) throw BookError("pictures need a book whose header page is file page 1");
  if (pictures.size() > kMaxPictures) throw BookError("more than 65,535 pictures");
  // The first picture sets the layout, and the loop refuses any other that differs from it.
  const bool web = pictures.front().kind == BookPicture::Kind::WebImage;
  std::set<std::string> names;
  for (const BookPicture& p : pictures) {
    checkName(p.name);
    // insert reports false for a name already in the set. Names differing only in case count as
    // different.
    if (!names.insert(p.name).second) throw BookError("picture name used twice: " + p.name);
    if ((p.kind == BookPicture::Kind::WebImage) != web)
      throw BookError("a book holds either bi-level pictures or web images, not both");
    if (web) {
      if (p.subtype != "png" && p.subtype != "gif") throw BookError("web image must be png or gif: " + p.name);
      if (!p.width.empty()) checkSizeValue(p.width);
      if (!p.height.empty()) checkSizeValue(p.height);
      if (p.data.empty() || p.data.size() > kMaxImage) throw BookError("web image empty or above 64 MiB: " + p.name);
    } else if (p.data.size() < kMmrHeader + 8 || p.data.size() > kMaxBiLevel) {
      throw BookError("bi-level picture too short or above 16 MiB: " + p.name);
    }
  }
  // Sorted by name in every table: table C must be, and tables A and B of
  // the web layout share its indexes.
  std::vector<const BookPicture*> order;
  // Sorting pointers leaves the caller's list alone and avoids copying the image data.
  for (const BookPicture& p : pictures) order.push_back(&p);
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->name < b->name; });

  const size_t count = order.size();
  const size_t tables = web ? 3 : 1;
  // The tables get their full, zeroed size before any data is appended, so their places are fixed.
  // Two web images need 280 + 3 * 16 * 2 = 376 bytes, and the first information text then starts
  // at offset 376.
  std::vector<uint8_t> dir(kTables + tables * kEntry * count, 0);
  // Returns where the bytes were put. The directory begins the file, so this is also the file
  // offset that the tables store.
  auto append = [&](const std::vector<uint8_t>& bytes) {
    const size_t at = dir.size();
    if (at + bytes.size() > 0xFFFFFFFFu) throw BookError("pictures above 4 GiB");
    dir.insert(dir.end(), bytes.begin(), bytes.end());
    return uint32_t(at);
  };
  for (size_t i = 0; i < count; ++i) {
    const BookPicture& p = *order[i];
    const std::vector<uint8_t> name = ebcdicPictureName(p.name);
    uint8_t* a = nullptr;
    if (web) {
      const std::vector<uint8_t> info = informationText(p);
      const uint32_t infoAt = append(info);
      const uint32_t dataAt = append(p.data);
      // This pointer may be taken only after both appends, since growing dir can move its storage.
      // Table C follows A and B: with two pictures, the entry of the second is at 280 + 64 + 16 =
      // 360.
      uint8_t* c = dir.data() + kTables + 2 * kEntry * count + kEntry * i;
      std::copy(name.begin(), name.end(), c);
      put32(c + 8, uint32_t(info.size()));
      put32(c + 12, infoAt);
      // Table B: name, 32-bit length, offset. Table A repeats it, so that a
      // conversion request reads type byte 0, which no converter takes.
      uint8_t* b = dir.data() + kTables + kEntry * count + kEntry * i;
      std::copy(name.begin(), name.end(), b);
      put32(b + 8, uint32_t(p.data.size()));
      put32(b + 12, dataAt);
      std::copy(b, b + kEntry, dir.data() + kTables + kEntry * i);
    } else {
      const uint32_t dataAt = append(p.data);
      a = dir.data() + kTables + kEntry * i;
      std::copy(name.begin(), name.end(), a);
      put32(a + 8, uint32_t(p.data.size()));
      // Replaces the top byte of the length just written, so it must come after put32. The 24-bit
      // limit checked above means that byte was 0: a length of 0x012345 ends up as C9 01 23 45.
      a[8] = 0xC9;  // image data for the bi-level converter
      put32(a + 12, dataAt);
    }
  }
  // Rounds up to whole pages, so a single byte over a page boundary adds a page. The count has to
  // fit the two bytes at the start of the directory.
  const size_t n = std::max<size_t>(1, (dir.size() + kPage - 1) / kPage);
  if (n > 0xFFFF) throw BookError("picture directory above 65,535 pages");
  dir.resize(n * kPage, 0);
  dir[0] = uint8_t(n >> 8);
  dir[1] = uint8_t(n);
  put32(dir.data() + 4, uint32_t(count));
  // Skips the old page 0, which the new directory replaces, so the header page lands at file page
  // n. The offsets n * kPage + 9 and + 10 below are bytes 9 and 10 of that page.
  dir.insert(dir.end(), book.begin() + kPage, book.end());
  dir[n * kPage + 9] = web ? 1 : 0;  // layout pair: (1, 0) web images, (0, 0) table A
  dir[n * kPage + 10] = 0;
  return dir;
}

}  // namespace lumeleaf::bookwriter
