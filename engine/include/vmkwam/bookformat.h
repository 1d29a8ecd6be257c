// The layout of a book file (.BOO): the page container, the header page
// fields and the picture directory, with checked reads over a byte view.
// The engine reads books through it, and so does the application for the
// few bytes it needs itself (the picture directory and the layout pair).
// Header only: it needs no library.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vmkwam::boo {

// A read-only view of bytes whose every read is checked against its end.
class ByteView {
public:
  ByteView() = default;
  ByteView(const uint8_t* data, size_t size) : bytes_(data, size) {}
  explicit ByteView(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t size() const { return bytes_.size(); }
  const uint8_t* data() const { return bytes_.data(); }
  bool has(size_t offset, size_t n) const { return offset <= bytes_.size() && n <= bytes_.size() - offset; }
  // The n bytes at offset; nothing when they are not all there.
  std::optional<ByteView> sub(size_t offset, size_t n) const {
    if (!has(offset, n)) return std::nullopt;
    return ByteView(bytes_.subspan(offset, n));
  }
  std::optional<uint8_t> u8(size_t offset) const {
    if (!has(offset, 1)) return std::nullopt;
    return bytes_[offset];
  }
  // Big-endian, like every number of the file.
  std::optional<uint16_t> u16(size_t offset) const {
    if (!has(offset, 2)) return std::nullopt;
    return uint16_t(bytes_[offset] << 8 | bytes_[offset + 1]);
  }
  std::optional<uint32_t> u24(size_t offset) const {
    if (!has(offset, 3)) return std::nullopt;
    return uint32_t(bytes_[offset]) << 16 | uint32_t(bytes_[offset + 1]) << 8 | bytes_[offset + 2];
  }
  std::optional<uint32_t> u32(size_t offset) const {
    if (!has(offset, 4)) return std::nullopt;
    return uint32_t(bytes_[offset]) << 24 | uint32_t(bytes_[offset + 1]) << 16 | uint32_t(bytes_[offset + 2]) << 8 |
           bytes_[offset + 3];
  }

private:
  std::span<const uint8_t> bytes_;
};

constexpr uint32_t kPageSize = 4096;

// ---- the container: the first bytes of the file ---------------------------

namespace container {
constexpr size_t kHeaderPage = 0;     // u16: N, the header page is book page 1 at N * 4096
constexpr size_t kUnused = 2;         // u16: read with the picture count, not used
constexpr size_t kPictureCount = 4;   // u32: P, entries in each picture table
constexpr size_t kSize = 8;           // bytes of the container fields
}  // namespace container

struct Container {
  uint16_t headerPage = 0;  // N
  uint32_t pictureCount = 0;  // P
  // File offset of the header page.
  uint64_t headerOffset() const { return uint64_t(headerPage) * kPageSize; }

  // From the first container::kSize bytes of the file.
  static std::optional<Container> decode(ByteView first) {
    const auto n = first.u16(container::kHeaderPage);
    const auto p = first.u32(container::kPictureCount);
    if (!n || !p) return std::nullopt;
    return Container{*n, *p};
  }
};

// ---- the header page -------------------------------------------------------

namespace header {
constexpr size_t kLayoutPair = 0x09;       // u8 L1, u8 L2: how pictures are stored
constexpr size_t kThreeByteWords = 0x08;   // u32: words of three-byte codes (format 3)
constexpr size_t kLevelMark = 0x10;        // EBCDIC " 1." before the level digit
constexpr size_t kLevel = 0x13;            // EBCDIC digit 0-3: the book's format level
constexpr size_t kT1 = 0x14;               // u8: first two-byte code's high byte
constexpr size_t kT3 = 0x15;               // u8: first three-byte code's high byte
constexpr size_t kPages = 0x16;            // u16: M, pages of the book after the container
constexpr size_t kPostingsOffset = 0x1A;   // u16: the postings chain in the header page
constexpr size_t kPostingsPage = 0x1C;     // u16: first page of the postings
constexpr size_t kOneByteTable = 0x22;     // u16: the one-byte code table
constexpr size_t kOneByteHigh = 0x24;      // u16: its second half
constexpr size_t kDictRoot = 0x26;         // u16: root of the word dictionary
constexpr size_t kC2 = 0x2C;               // u16: codes of the two-byte dictionary
constexpr size_t kDict3Page = 0x32;        // u16: three-byte dictionary (format 3)
constexpr size_t kPageTable = 0x34;        // u16: page number table chain
constexpr size_t kRecords = 0x36;          // u16: text records of the book
constexpr size_t kPageTableCount = 0x38;   // u16: entries of the page table
constexpr size_t kP0 = 0x3A;               // u16: first text page
constexpr size_t kTopicTable = 0x3C;       // u16: topic table chain
constexpr size_t kLastTopic = 0x3E;        // u16: number of the last topic
constexpr size_t kDate = 0x44;             // 8 EBCDIC bytes MM/DD/YY
constexpr size_t kDateSlash1 = 0x46;       // the two EBCDIC slashes of the date
constexpr size_t kDateSlash2 = 0x49;
constexpr size_t kCodePage = 0x4C;         // u16: the book's code page (levels 1 and 2)
constexpr size_t kTime = 0x4E;             // 8 EBCDIC bytes HH:MM:SS
constexpr size_t kCompounds = 0x58;        // u16: first page of the compound-word table
constexpr size_t kDirectory = 0x5C;        // u16: chain of 12-byte directory records (format 3)
constexpr size_t kOccurrenceList = 0x5E;   // u16: occurrence code list (format 3)
constexpr size_t kOccurrencePages = 0x62;  // u16: first page of the occurrence entries
constexpr size_t kUnitU1 = 0x7A;           // u16: units U1 and U2, u32: U3 and U4 (format 3)
constexpr size_t kUnitU2 = 0x7C;
constexpr size_t kUnitU3 = 0x7E;
constexpr size_t kUnitU4 = 0x82;
constexpr size_t kUnitTable = 0x8A;        // u16: first page of the unit table (format 3)
constexpr size_t kPrefixRanges = 0x8C;     // five u32 pairs (low, high): " ", SI, ST, SR, SH codes
constexpr size_t kPrefixRangeSize = 8;
constexpr size_t kRelated = 0xB4;          // u16: related-word chain (format 3)
constexpr size_t kBytesRead = 504;         // the header fields end before this
constexpr uint8_t kSlash = 0x61;           // EBCDIC '/'
constexpr std::array<uint8_t, 3> kMark = {0x40, 0xF1, 0x4B};  // EBCDIC " 1."
}  // namespace header

// How a book stores its pictures (header page bytes 9 and 10).
struct LayoutPair {
  uint8_t l1 = 0, l2 = 0;
  // Web images copied out as they are (table C names them).
  bool webImages() const { return l1 == 1 && l2 == 0; }
  // Pictures listed in table B instead of table A.
  bool tableB() const { return l1 == 1 && l2 == 3; }
  // Bytes 1 and 0: pictures that are not offered for scaling.
  bool noScaling() const { return webImages(); }

  // From the header page (at least its first 11 bytes).
  static std::optional<LayoutPair> decode(ByteView headerPage) {
    const auto a = headerPage.u8(header::kLayoutPair), b = headerPage.u8(header::kLayoutPair + 1);
    if (!a || !b) return std::nullopt;
    return LayoutPair{*a, *b};
  }
};

// ---- the picture directory -------------------------------------------------

namespace pictures {
constexpr uint64_t kTables = 280;       // table A; B and C follow, P entries each
constexpr uint64_t kEntrySize = 16;
constexpr size_t kName = 0;             // 8 EBCDIC bytes, blank-padded
constexpr size_t kNameSize = 8;
constexpr size_t kType = 8;             // u8 (tables A and B): picture type
constexpr size_t kLength = 9;           // u24 (tables A and B): bytes of the picture
constexpr size_t kOffset = 12;          // u32: file offset of the data
constexpr size_t kWebLength = 8;        // u32 (web layout, tables B and C): bytes
constexpr uint8_t kGdf = 0xC7;          // EBCDIC 'G': GDF drawing
constexpr uint8_t kImage = 0xC9;        // EBCDIC 'I': image data for the image converter
constexpr uint8_t kMetafile = 0xD4;     // EBCDIC 'M': metafile
// Bounds on what a book may ask of a reader.
constexpr uint32_t kMaxPictures = 65535;
constexpr uint32_t kMaxPictureBytes = 64u * 1024 * 1024;
constexpr uint32_t kMaxInfoBytes = 4096;
}  // namespace pictures

// File offsets of the three picture tables of a book with P pictures.
inline uint64_t tableA(uint64_t) { return pictures::kTables; }
inline uint64_t tableB(uint64_t count) { return pictures::kTables + pictures::kEntrySize * count; }
inline uint64_t tableC(uint64_t count) { return pictures::kTables + 2 * pictures::kEntrySize * count; }
// The table that lists a book's pictures by their layout pair.
inline uint64_t pictureTable(const LayoutPair& layout, uint64_t count) {
  return layout.tableB() ? tableB(count) : tableA(count);
}

// One 16-bytes entry of a picture table.
struct PictureEntry {
  std::array<uint8_t, pictures::kNameSize> name{};
  uint8_t type = 0;       // tables A and B
  uint32_t length = 0;    // 24 bits in tables A and B, 32 in the web layout
  uint32_t offset = 0;

  // An entry of table A or B of a converted-picture book.
  static std::optional<PictureEntry> decode(ByteView entry) {
    PictureEntry e;
    if (!e.readName(entry)) return std::nullopt;
    const auto type = entry.u8(pictures::kType);
    const auto length = entry.u24(pictures::kLength);
    const auto offset = entry.u32(pictures::kOffset);
    if (!type || !length || !offset) return std::nullopt;
    e.type = *type, e.length = *length, e.offset = *offset;
    return e;
  }
  // An entry of the web layout (table B: the image, table C: its information).
  static std::optional<PictureEntry> decodeWeb(ByteView entry) {
    PictureEntry e;
    if (!e.readName(entry)) return std::nullopt;
    const auto length = entry.u32(pictures::kWebLength);
    const auto offset = entry.u32(pictures::kOffset);
    if (!length || !offset) return std::nullopt;
    e.length = *length, e.offset = *offset;
    return e;
  }
  // The raw file's extension for the picture type; nothing when unsupported.
  const char* extension() const {
    switch (type) {
      case pictures::kGdf: return ".gdf";
      case pictures::kImage: return ".mmr";
      case pictures::kMetafile: return ".met";
      default: return nullptr;
    }
  }

private:
  bool readName(ByteView entry) {
    const auto bytes = entry.sub(pictures::kName, pictures::kNameSize);
    if (!bytes || entry.size() < pictures::kEntrySize) return false;
    for (size_t i = 0; i < name.size(); ++i) name[i] = bytes->data()[i];
    return true;
  }
};

// The character a picture name byte stands for: EBCDIC 037 for the blank,
// letters, digits and the marks names use; 0x4A is a colon, 0x6A and 0xFA
// a vertical bar; 0x5C and 0x5F give characters no requested name holds;
// every other byte is a full stop.
inline char16_t pictureNameChar(uint8_t b) {
  struct Table {
    std::array<char16_t, 256> c{};
    constexpr Table() {
      for (auto& x : c) x = u'.';
      auto set = [this](int from, const char* chars) {
        for (int i = 0; chars[i]; ++i) c[size_t(from + i)] = char16_t(chars[i]);
      };
      c[0x40] = u' ';
      set(0x81, "abcdefghi");
      set(0x91, "jklmnopqr");
      set(0xA2, "stuvwxyz");
      set(0xC1, "ABCDEFGHI");
      set(0xD1, "JKLMNOPQR");
      set(0xE2, "STUVWXYZ");
      set(0xF0, "0123456789");
      set(0x4C, "<(+|");
      c[0x50] = u'&';
      c[0x5A] = u'!';
      c[0x5B] = u'$';
      c[0x5D] = u')';
      c[0x5E] = u';';
      c[0x60] = u'-';
      c[0x61] = u'/';
      c[0x6B] = u',';
      c[0x6C] = u'%';
      c[0x6D] = u'_';
      c[0x6E] = u'>';
      c[0x6F] = u'?';
      c[0x7A] = u':';
      c[0x7B] = u'#';
      c[0x7C] = u'@';
      c[0x7E] = u'=';
      c[0xA1] = u'~';
      c[0xC0] = u'{';
      c[0xD0] = u'}';
      c[0x4A] = u':';
      c[0x6A] = u'|';
      c[0xFA] = u'|';
      c[0x5C] = u'*';
      c[0x5F] = u'\u00AC';  // not sign
    }
  };
  static constexpr Table table;
  return table.c[b];
}

// A picture table name as characters, trimmed of blanks and control
// characters at both ends.
inline std::u16string pictureName(const std::array<uint8_t, pictures::kNameSize>& bytes) {
  std::u16string name;
  for (uint8_t b : bytes) name.push_back(pictureNameChar(b));
  size_t a = 0, e = name.size();
  while (a < e && name[a] <= 0x20) ++a;
  while (e > a && name[e - 1] <= 0x20) --e;
  return name.substr(a, e - a);
}

}  // namespace vmkwam::boo
