// The book layout module against hand-made bytes: each fixture spells out
// the bytes it encodes, so that the module and the book writer cannot share
// a mistake unseen.
#include <gtest/gtest.h>

#include <vector>

#include "vmkwam/bookformat.h"

namespace boo = vmkwam::boo;

namespace {
boo::ByteView view(const std::vector<uint8_t>& v) { return boo::ByteView(v.data(), v.size()); }
}  // namespace

TEST(BookFormat, ReadsStopAtTheEndOfTheView) {
  const std::vector<uint8_t> bytes = {0x12, 0x34, 0x56, 0x78};
  const boo::ByteView v = view(bytes);
  EXPECT_EQ(v.u16(0), 0x1234);
  EXPECT_EQ(v.u24(1), 0x345678u);
  EXPECT_EQ(v.u32(0), 0x12345678u);
  EXPECT_EQ(v.u8(3), 0x78);
  EXPECT_FALSE(v.u32(1));          // one byte short
  EXPECT_FALSE(v.u8(4));
  EXPECT_FALSE(v.u16(SIZE_MAX));   // an offset that would wrap
  EXPECT_FALSE(v.sub(2, SIZE_MAX));
  ASSERT_TRUE(v.sub(1, 3));
  EXPECT_EQ(v.sub(1, 3)->u16(1), 0x5678);
  EXPECT_FALSE(v.sub(1, 3)->u16(2));  // a sub-view ends where it was cut
}

TEST(BookFormat, ContainerAndLayoutPair) {
  // 00 03: header page 3 (file offset 12288); 00 00: unused; 00 00 01 02: 258 pictures.
  const std::vector<uint8_t> first = {0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02};
  const auto c = boo::Container::decode(view(first));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->headerPage, 3);
  EXPECT_EQ(c->headerOffset(), 3u * 4096);
  EXPECT_EQ(c->pictureCount, 258u);
  EXPECT_FALSE(boo::Container::decode(view({0x00, 0x03, 0x00, 0x00, 0x00})));

  // Header page bytes 9 and 10: the layout pair.
  struct Case {
    uint8_t l1, l2;
    bool web, tableB;
  } cases[] = {{1, 0, true, false}, {1, 3, false, true}, {0, 0, false, false}, {0, 3, false, false}};
  for (const Case& k : cases) {
    std::vector<uint8_t> page(11, 0x40);
    page[9] = k.l1, page[10] = k.l2;
    const auto pair = boo::LayoutPair::decode(view(page));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->webImages(), k.web);
    EXPECT_EQ(pair->noScaling(), k.web);
    EXPECT_EQ(pair->tableB(), k.tableB);
    // Tables A, B and C follow one another from byte 280, 16 bytes an entry.
    EXPECT_EQ(boo::pictureTable(*pair, 5), k.tableB ? 280u + 80 : 280u);
  }
  EXPECT_FALSE(boo::LayoutPair::decode(view(std::vector<uint8_t>(10, 0))));
  EXPECT_EQ(boo::tableC(5), 280u + 160);
}

TEST(BookFormat, PictureEntries) {
  // C6 C9 C7 F1 40 40 40 40: "FIG1" and four blanks; C9: image data;
  // 00 01 00: 256 bytes; 00 00 20 00: at file offset 8192.
  const std::vector<uint8_t> a = {0xC6, 0xC9, 0xC7, 0xF1, 0x40, 0x40, 0x40, 0x40,
                                  0xC9, 0x00, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00};
  const auto e = boo::PictureEntry::decode(view(a));
  ASSERT_TRUE(e);
  EXPECT_EQ(boo::pictureName(e->name), u"FIG1");
  EXPECT_STREQ(e->extension(), ".mmr");
  EXPECT_EQ(e->length, 256u);
  EXPECT_EQ(e->offset, 8192u);
  // The web layout reads bytes 8-11 as one 32-bit length: 00 01 00 00 = 65536.
  std::vector<uint8_t> web = a;
  web[8] = 0x00, web[9] = 0x01, web[10] = 0x00, web[11] = 0x00;
  const auto w = boo::PictureEntry::decodeWeb(view(web));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->length, 65536u);
  EXPECT_EQ(w->offset, 8192u);
  // Types: C7 GDF, D4 metafile, anything else unsupported.
  for (auto [type, ext] : std::vector<std::pair<uint8_t, const char*>>{{0xC7, ".gdf"}, {0xD4, ".met"}, {0x00, nullptr}}) {
    std::vector<uint8_t> t = a;
    t[8] = type;
    const char* got = boo::PictureEntry::decode(view(t))->extension();
    EXPECT_EQ(got == nullptr, ext == nullptr);
    if (got && ext) {
      EXPECT_STREQ(got, ext);
    }
  }
  // A short entry is refused.
  EXPECT_FALSE(boo::PictureEntry::decode(view(std::vector<uint8_t>(a.begin(), a.begin() + 15))));
}

TEST(BookFormat, PictureNameCharacters) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::u16string name;
  } cases[] = {
      // 81 C1 F0 6D 60: "aA0_-", then three blanks.
      {{0x81, 0xC1, 0xF0, 0x6D, 0x60, 0x40, 0x40, 0x40}, u"aA0_-"},
      // 4A colon, 6A and FA bars, 79 (grave accent in 037) a full stop.
      {{0x4A, 0x6A, 0xFA, 0x79, 0x40, 0x40, 0x40, 0x40}, u":||."},
      // Leading blanks and control bytes are trimmed; 5C and 5F are no name characters.
      {{0x40, 0x40, 0xC1, 0x5C, 0x5F, 0x40, 0x40, 0x40}, u"A*\u00AC"},
      // A control byte maps to a full stop, which stays.
      {{0x00, 0xC2, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40}, u".B"},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 8> name{};
    std::copy(c.bytes.begin(), c.bytes.end(), name.begin());
    EXPECT_EQ(boo::pictureName(name), c.name);
  }
}
