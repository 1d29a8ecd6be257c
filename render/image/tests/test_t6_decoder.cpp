#include <gtest/gtest.h>

#include <random>

#include "bitmap.h"
#include "picture_check.h"
#include "t6_decoder.h"

using namespace vmkimage;
using picture_check::Pixels;

namespace {

struct Decoded {
  Pixels pixels;
  std::vector<uint16_t> statuses;  // every status except kNeedData
  uint32_t rowsWritten = 0;
};

// Feeds the coded data in pieces of the given sizes (cycled), as the
// converter does with records, and collects the bitmap.
Decoded decode(int width, int height, const std::string& coded, const std::vector<size_t>& pieces) {
  Bitmap bm;
  bm.width = width;
  bm.height = height;
  bm.stride = Bitmap::strideFor(width);
  bm.bits.assign(bm.stride * height, 0);
  T6Decoder decoder(width, bm.bits.data(), bm.stride, height);
  Decoded out;
  size_t pos = 0, i = 0;
  auto feed = [&]() -> bool {
    if (pos >= coded.size()) return false;
    size_t n = std::min(pieces[i++ % pieces.size()], coded.size() - pos);
    decoder.setData(reinterpret_cast<const uint8_t*>(coded.data()) + pos, n);
    pos += n;
    return true;
  };
  feed();
  for (int guard = 0; guard < 10'000'000; ++guard) {
    uint16_t s = decoder.decode();
    if (s == kNeedData) {
      if (!feed()) break;
      continue;
    }
    out.statuses.push_back(s);
    if (s != kBitmapFull) break;
  }
  out.rowsWritten = decoder.rowsWritten();
  out.pixels.width = width;
  out.pixels.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.pixels.black.push_back(static_cast<uint8_t>(bm.pixel(x, y)));
  return out;
}

std::string fixture(const std::string& name, const char* ext) {
  return picture_check::readAll(std::string(VMKIMAGE_FIXTURES) + "/" + name + ext);
}

// Bits written as a string of '0' and '1', padded with zeros to whole bytes.
std::string bits(const std::string& s) {
  std::string out((s.size() + 7) / 8, '\0');
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '1') out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
  return out;
}

const std::string kEofb = "000000000001000000000001";

// Fixtures coded by ImageMagick decode to the source pictures, however the
// coded data are split into records (codes and rows straddle the cuts).
TEST(T6Decoder, FixturesDecodeToTheirSourcesAtAnySplit) {
  std::mt19937 rng(4);
  for (const char* name : picture_check::kFixtures) {
    SCOPED_TRACE(name);
    const std::string mmr = fixture(name, ".mmr");
    const Pixels source = picture_check::readGifFile(std::string(VMKIMAGE_FIXTURES) + "/" + name + ".gif");
    ASSERT_GT(source.width, 0);
    ASSERT_EQ(picture_check::widthOf(mmr), source.width);
    ASSERT_EQ(picture_check::heightOf(mmr), source.height);
    const std::string coded = picture_check::codedData(mmr);

    std::vector<std::vector<size_t>> splits = {{coded.size()}, {1}, {2, 5}};
    for (int k = 0; k < 3; ++k) {
      std::vector<size_t> random;
      for (int j = 0; j < 50; ++j) random.push_back(1 + rng() % 40);
      splits.push_back(random);
    }
    for (const auto& pieces : splits) {
      Decoded d = decode(source.width, source.height, coded, pieces);
      EXPECT_EQ(d.pixels, source);
      EXPECT_EQ(d.rowsWritten, static_cast<uint32_t>(source.height));
      ASSERT_FALSE(d.statuses.empty());
      EXPECT_EQ(d.statuses.back(), kEndOfFacsimile);
    }
  }
}

// Hand-made streams for the edge cases; each comment gives the codes.
TEST(T6Decoder, StatusesOfHandMadeStreams) {
  struct Case {
    const char* what;
    int width, height;
    std::string code;
    std::vector<uint16_t> statuses;
    uint32_t rows;
  };
  const Case cases[] = {
      // Two all-white rows of the widest accepted picture: V0, V0, EOFB.
      {"widest", 16384, 2, "11" + kEofb, {kBitmapFull, kEndOfFacsimile}, 2},
      {"too wide", 16385, 2, "11" + kEofb, {kTooWide}, 0},
      // An end-of-line code where a row should start.
      {"leading EOL", 8, 2, "000000000001" "11", {kBadCode}, 0},
      // EOFB alone: no rows, the bitmap stays white.
      {"EOFB only", 8, 3, kEofb, {kEndOfFacsimile}, 0},
      // Pass mode against an all-white row: b2 lies at the row's end.
      {"pass beyond row", 8, 1, "0001", {kBadPass}, 0},
      // VR1 against an all-white row puts a1 one beyond the row.
      {"VR1 beyond row", 8, 1, "011", {kBadCode}, 0},
      // Horizontal mode, white run 9 in a row of 8: 001 10100.
      {"run beyond row", 8, 1, "001" "10100", {kBadCode}, 0},
      // The uncompressed-mode extension code 0000001111.
      {"extension", 8, 1, "0000001111", {kBadCode}, 0},
      // Three rows coded into a bitmap of one: the rest is decoded, not stored.
      {"more rows than height", 8, 1, "111" + kEofb, {kBitmapFull, kEndOfFacsimile}, 1},
      // Data end after the rows without EOFB: the decoder asks for more.
      {"no EOFB", 8, 2, "11", {kBitmapFull}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = decode(c.width, c.height, bits(c.code), {1});
    EXPECT_EQ(d.statuses, c.statuses);
    EXPECT_EQ(d.rowsWritten, c.rows);
    for (uint8_t b : d.pixels.black) ASSERT_EQ(b, 0);
  }
}

// A row coded with each mode: the pixels land where the codes say.
TEST(T6Decoder, ModesPlaceChangesExactly) {
  // Row 1 (width 16): H, white 3 (1000), black 2 (11) -> black at 3..4; then
  // V0 puts a1 at b1 of the white reference (16): the row ends.
  // Row 2: V0 (a1 = 3), VR1 (a1 = b1 + 1 = 6): black 3..5; then P is not
  // possible, V0 against the end: 1.
  const std::string code = "001" "1000" "11" "1"
                           "1" "011" "1" + kEofb;
  Decoded d = decode(16, 2, bits(code), {1});
  ASSERT_EQ(d.statuses.back(), kEndOfFacsimile);
  std::vector<uint8_t> expect(32, 0);
  expect[3] = expect[4] = 1;
  expect[16 + 3] = expect[16 + 4] = expect[16 + 5] = 1;
  EXPECT_EQ(d.pixels.black, expect);
}

TEST(T6Decoder, EmptyPieceAfterNeedDataEndsDecoding) {
  Bitmap bm;
  bm.width = 8;
  bm.height = 2;
  bm.stride = 4;
  bm.bits.assign(8, 0);
  T6Decoder decoder(8, bm.bits.data(), bm.stride, 2);
  const uint8_t one = 0x80;  // V0: the first row
  decoder.setData(&one, 1);
  EXPECT_EQ(decoder.decode(), kNeedData);
  decoder.setData(nullptr, 0);
  EXPECT_EQ(decoder.decode(), kNoData);
  EXPECT_EQ(decoder.decode(), kNoData);
  EXPECT_EQ(decoder.rowsWritten(), 1u);
}

// Damaged data never make the decoder write outside the bitmap or loop.
TEST(T6Decoder, MutatedDataStayInBounds) {
  const std::string coded = picture_check::codedData(fixture("noise", ".mmr"));
  std::mt19937 rng(9);
  for (int round = 0; round < 200; ++round) {
    std::string bad = coded;
    for (int k = 0; k < 1 + round % 5; ++k) bad[rng() % bad.size()] = static_cast<char>(rng());
    if (round % 7 == 0) bad.resize(rng() % bad.size());
    Decoded d = decode(333, 101, bad, {1 + rng() % 300});
    EXPECT_LE(d.rowsWritten, 101u);
  }
}

}  // namespace
