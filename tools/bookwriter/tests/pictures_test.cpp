// The picture directory the writer puts in front of a book, pinned byte by
// byte, and the pictures a source description names.
#include <gtest/gtest.h>

#include "bookwriter.h"
#include "source.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bw = lumeleaf::bookwriter;

namespace {

bw::BookDescription smallBook() {
  bw::BookDescription d;
  bw::BookTopic t;
  t.lines = {bw::BookLine::fromText("SHONE"), bw::BookLine::fromText(" Text.")};
  d.topics = {t};
  return d;
}

std::vector<uint8_t> bytesAt(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return {b.begin() + long(at), b.begin() + long(at + n)};
}

// 80 bytes that pass for a .mmr file: the writer copies them unread.
std::vector<uint8_t> mmr() {
  std::vector<uint8_t> m(80, 0);
  m[67] = 8, m[69] = 2;  // width 8, height 2
  return m;
}

}  // namespace

TEST(BookPictures, BiLevelDirectoryBytes) {
  bw::BookDescription d = smallBook();
  const std::vector<uint8_t> plain = bw::writeBook(d);
  d.pictures = {{"FIG2", bw::BookPicture::Kind::BiLevel, mmr(), {}, {}, {}},
                {"Fig-1", bw::BookPicture::Kind::BiLevel, std::vector<uint8_t>(100, 0xAB), {}, {}, {}}};
  const std::vector<uint8_t> b = bw::writeBook(d);
  // N = 1 (the directory fits in file page 0), P = 2.
  EXPECT_EQ(bytesAt(b, 0, 8), (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}));
  // Table A only, sorted by name ("FIG2" < "Fig-1" by character code):
  //   C6 C9 C7 F2 40 40 40 40  "FIG2" in EBCDIC, blank-padded
  //   C9                       type: image data for the bi-level converter
  //   00 00 50                 80 bytes
  //   00 00 01 38              at 312 = 280 + 2 entries of 16
  //   C6 89 87 60 F1 40 40 40  "Fig-1" ('-' is 0x60)
  //   C9 00 00 64 00 00 01 88  100 bytes at 392 = 312 + 80
  EXPECT_EQ(bytesAt(b, 280, 32),
            (std::vector<uint8_t>{0xC6, 0xC9, 0xC7, 0xF2, 0x40, 0x40, 0x40, 0x40, 0xC9, 0x00, 0x00, 0x50, 0x00, 0x00, 0x01, 0x38,
                                  0xC6, 0x89, 0x87, 0x60, 0xF1, 0x40, 0x40, 0x40, 0xC9, 0x00, 0x00, 0x64, 0x00, 0x00, 0x01, 0x88}));
  EXPECT_EQ(bytesAt(b, 312, 80), mmr());
  EXPECT_EQ(bytesAt(b, 392, 100), std::vector<uint8_t>(100, 0xAB));
  EXPECT_EQ(bytesAt(b, 492, 4096 - 492), std::vector<uint8_t>(4096 - 492, 0));
  // Layout pair (0, 0); the book after page 0 is the book without pictures.
  EXPECT_EQ(b[4096 + 9], 0);
  EXPECT_EQ(b[4096 + 10], 0);
  EXPECT_EQ(bytesAt(b, 4096, b.size() - 4096), bytesAt(plain, 4096, plain.size() - 4096));
}

TEST(BookPictures, WebImageDirectoryBytes) {
  bw::BookDescription d = smallBook();
  d.pictures = {{"LOGO", bw::BookPicture::Kind::WebImage, {0x89, 'P', 'N', 'G'}, "png", "50%", "40"},
                {"B", bw::BookPicture::Kind::WebImage, {'G', 'I', 'F', '8'}, "gif", {}, {}}};
  const std::vector<uint8_t> b = bw::writeBook(d);
  EXPECT_EQ(bytesAt(b, 0, 8), (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}));
  // Tables A, B, C of 2 entries from 280; the data from 376. Per picture in
  // name order ("B", "LOGO"): its information text, then its image.
  // "B": text type="image/gif" (16 characters, 32 bytes) at 376, image
  // (4 bytes) at 408. "LOGO": type="image/png"width="50%"height="40" (38
  // characters, 76 bytes) at 412, image at 488.
  const std::vector<uint8_t> tableB = {0xC2, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x98,
                                       0xD3, 0xD6, 0xC7, 0xD6, 0x40, 0x40, 0x40, 0x40, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0xE8};
  EXPECT_EQ(bytesAt(b, 280, 32), tableB);  // table A repeats table B: type byte 0
  EXPECT_EQ(bytesAt(b, 312, 32), tableB);
  EXPECT_EQ(bytesAt(b, 344, 32),
            (std::vector<uint8_t>{0xC2, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x01, 0x78,
                                  0xD3, 0xD6, 0xC7, 0xD6, 0x40, 0x40, 0x40, 0x40, 0x00, 0x00, 0x00, 0x4C, 0x00, 0x00, 0x01, 0x9C}));
  auto text16 = [](const std::string& s) {
    std::vector<uint8_t> out;
    for (char c : s) out.push_back(0), out.push_back(uint8_t(c));
    return out;
  };
  EXPECT_EQ(bytesAt(b, 376, 32), text16("type=\"image/gif\""));
  EXPECT_EQ(bytesAt(b, 408, 4), (std::vector<uint8_t>{'G', 'I', 'F', '8'}));
  EXPECT_EQ(bytesAt(b, 412, 76), text16("type=\"image/png\"width=\"50%\"height=\"40\""));
  EXPECT_EQ(bytesAt(b, 488, 4), (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
  EXPECT_EQ(b[4096 + 9], 1);  // layout pair (1, 0)
  EXPECT_EQ(b[4096 + 10], 0);
}

TEST(BookPictures, LargePicturesMoveTheHeaderPage) {
  bw::BookDescription d = smallBook();
  const std::vector<uint8_t> plain = bw::writeBook(d);
  std::vector<uint8_t> big = mmr();
  big.resize(5000, 0x55);
  d.pictures = {{"BIG", bw::BookPicture::Kind::BiLevel, big, {}, {}, {}}};
  const std::vector<uint8_t> b = bw::writeBook(d);
  // 296 + 5000 bytes need file pages 0 and 1: N = 2, the file two pages longer.
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 2);
  ASSERT_EQ(b.size(), plain.size() + 4096);
  EXPECT_EQ(bytesAt(b, 296, 5000), big);
  EXPECT_EQ(bytesAt(b, 8192, b.size() - 8192), bytesAt(plain, 4096, plain.size() - 4096));
}

TEST(BookPictures, RefusedDirectories) {
  struct Case {
    const char* what;
    std::vector<bw::BookPicture> pictures;
  };
  const bw::BookPicture png{"P", bw::BookPicture::Kind::WebImage, {0x89, 'P', 'N', 'G'}, "png", {}, {}};
  auto named = [](bw::BookPicture p, const char* name) { return p.name = name, p; };
  auto sized = [](bw::BookPicture p, const char* w) { return p.width = w, p; };
  const Case cases[] = {
      {"name with a dot", {named(png, "A.B")}},
      {"name with a separator", {named(png, "A/B")}},
      {"name longer than 8", {named(png, "ABCDEFGHI")}},
      {"empty name", {named(png, "")}},
      {"name used twice", {png, png}},
      {"both kinds", {png, {"M", bw::BookPicture::Kind::BiLevel, mmr(), {}, {}, {}}}},
      {"size not a number", {sized(png, "wide")}},
      {"short .mmr", {{"M", bw::BookPicture::Kind::BiLevel, std::vector<uint8_t>(20), {}, {}, {}}}},
      {"other subtype", {[&] { auto p = png; p.subtype = "x\"y"; return p; }()}},
  };
  for (const Case& c : cases) {
    bw::BookDescription d = smallBook();
    d.pictures = c.pictures;
    EXPECT_THROW(bw::writeBook(d), bw::BookError) << c.what;
  }
}

TEST(BookPictures, SourceDirectiveReadsFilesBesideTheSource) {
  const std::string dir = std::string(std::getenv("LL_SOURCE_DIR")) + "/tools/bookwriter/books";
  std::istringstream src(".picture WINDOW guide.mmr\n.picture SPROUT sprout.png 48 32\n.topic A 1 A\n A.\n");
  // Mixed kinds are refused when written, not when read.
  const bw::BookDescription d = bw::parseSource(src, dir);
  ASSERT_EQ(d.pictures.size(), 2u);
  EXPECT_EQ(d.pictures[0].kind, bw::BookPicture::Kind::BiLevel);
  EXPECT_EQ(d.pictures[1].subtype, "png");
  EXPECT_EQ(d.pictures[1].width, "48");

  for (const char* bad : {".picture X missing.mmr\n", ".picture X guide.mmr 10 10\n", ".picture X VMKRUG21.txt\n",
                          ".picture X\n", ".picture X/Y guide.mmr\n"}) {
    std::istringstream in(bad);
    EXPECT_THROW(bw::parseSource(in, dir), bw::BookError) << bad;
  }
}

TEST(BookPictures, BooksOfTheSystemFolderCarryPictures) {
  const std::string sys = std::string(std::getenv("LL_SYS_DIR"));
  for (const auto& [path, l1] : {std::pair{sys + "/VMKRUG21.boo", 0}, std::pair{sys + "/samples/GARDEN.BOO", 1}}) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(b.size(), 8192u) << path;
    EXPECT_EQ(b[7], 1) << path;  // one picture
    const size_t n = size_t(b[0]) << 8 | b[1];
    EXPECT_EQ(b[n * 4096 + 9], l1) << path;
  }
}
