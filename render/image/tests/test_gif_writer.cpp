#include <gtest/gtest.h>

#include <random>

#include "bitmap.h"
#include "gif_writer.h"
#include "picture_check.h"

using namespace vmkimage;
using picture_check::Pixels;

namespace {

Bitmap makeBitmap(uint32_t width, uint32_t height, const std::function<int(uint32_t, uint32_t)>& pixel) {
  Bitmap bm;
  bm.width = width;
  bm.height = height;
  bm.stride = Bitmap::strideFor(width);
  bm.bits.assign(bm.stride * height, 0);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      if (pixel(x, y)) bm.row(y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  return bm;
}

// What the image must show: the bitmap's last row on top.
Pixels expectedImage(const Bitmap& bm) {
  Pixels p;
  p.width = bm.width;
  p.height = bm.height;
  for (uint32_t y = bm.height; y-- > 0;)
    for (uint32_t x = 0; x < bm.width; ++x) p.black.push_back(static_cast<uint8_t>(bm.pixel(x, y)));
  return p;
}

TEST(GifWriter, GiflibDecodesEveryPixel) {
  std::mt19937 rng(1);
  struct Case {
    const char* what;
    uint32_t width, height;
    std::function<int(uint32_t, uint32_t)> pixel;
  };
  const Case cases[] = {
      // About 240,000 noise pixels: the code table fills and clears many times.
      {"noise", 601, 401, [&](uint32_t, uint32_t) { return static_cast<int>(rng() & 1); }},
      {"sparse noise", 333, 299, [&](uint32_t, uint32_t) { return rng() % 17 == 0 ? 1 : 0; }},
      // Long strings of one colour: codes grow to 12 bits.
      {"all white", 1000, 1000, [](uint32_t, uint32_t) { return 0; }},
      {"all black", 777, 555, [](uint32_t, uint32_t) { return 1; }},
      {"odd width stripes", 37, 23, [](uint32_t x, uint32_t y) { return static_cast<int>((x + 2 * y) % 5 == 0); }},
      {"one column", 1, 300, [](uint32_t, uint32_t y) { return static_cast<int>(y % 3 == 0); }},
      {"one row", 4099, 1, [](uint32_t x, uint32_t) { return static_cast<int>((x * 7919) % 11 < 4); }},
      {"top and bottom differ", 33, 4, [](uint32_t, uint32_t y) { return static_cast<int>(y == 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bitmap bm = makeBitmap(c.width, c.height, c.pixel);
    std::string gif;
    ASSERT_EQ(writeGif(gif, bm), kGifWritten);
    EXPECT_EQ(gif.compare(0, 6, "GIF87a"), 0);
    EXPECT_EQ(static_cast<uint8_t>(gif.back()), 0x3B);
    Pixels decoded = picture_check::readGifBytes(gif);
    ASSERT_EQ(decoded.width, static_cast<int>(c.width));
    EXPECT_EQ(decoded, expectedImage(bm));
  }
}

// Noise pictures of many lengths, so that the stream ends at every point of
// the coder's cycle, clears included.
TEST(GifWriter, EveryLengthOfNoiseDecodes) {
  std::mt19937 rng(2);
  std::vector<int> noise(60000);
  for (int& v : noise) v = rng() & 1;
  for (uint32_t height = 14000; height < 60000; height += 997) {
    Bitmap bm = makeBitmap(1, height, [&](uint32_t, uint32_t y) { return noise[y]; });
    std::string gif;
    ASSERT_EQ(writeGif(gif, bm), kGifWritten);
    ASSERT_EQ(picture_check::readGifBytes(gif), expectedImage(bm)) << height;
  }
}

// The LZW codes of a GIF written here, read the way a decoder reads them:
// the code size starts at 3 bits, grows when the decoder's next code reaches
// the size's limit, and starts over at every clear code.
std::vector<uint32_t> lzwCodes(const std::string& gif) {
  size_t at = 6 + 7 + 6 + 10 + 1;  // header, screen, colours, image descriptor, code size
  std::string data;
  while (at < gif.size() && gif[at] != 0) {
    size_t n = static_cast<uint8_t>(gif[at]);
    data.append(gif, at + 1, n);
    at += n + 1;
  }
  std::vector<uint32_t> codes;
  size_t bit = 0;
  int size = 3;
  uint32_t next = 6;
  bool first = true;
  while (bit + size <= data.size() * 8) {
    uint32_t code = 0;
    for (int k = 0; k < size; ++k, ++bit)
      code |= ((static_cast<uint8_t>(data[bit / 8]) >> (bit % 8)) & 1u) << k;
    codes.push_back(code);
    if (code == 5) break;
    if (code == 4) {
      size = 3;
      next = 6;
      first = true;
      continue;
    }
    if (!first && next < 4096) ++next;  // the decoder adds an entry per code but the first
    first = false;
    if (next == (1u << size) && size < 12) ++size;
  }
  return codes;
}

// An all-white picture of 694 x 12,049 = 8,362,006 pixels: strings of 1 to
// 4,089 pixels take codes 6 to 4,094, and the very last pixel triggers the
// clear, so the stream ends with that pixel, a clear and the end code and no
// string is left open.
TEST(GifWriter, PictureEndingOnAClear) {
  Bitmap bm = makeBitmap(694, 12049, [](uint32_t, uint32_t) { return 0; });
  std::string gif;
  ASSERT_EQ(writeGif(gif, bm), kGifWritten);
  std::vector<uint32_t> codes = lzwCodes(gif);
  ASSERT_GE(codes.size(), 4u);
  EXPECT_EQ(std::vector<uint32_t>(codes.end() - 3, codes.end()), (std::vector<uint32_t>{0, 4, 5}));
  EXPECT_EQ(codes.size(), 1u + 4089u + 3u);
  EXPECT_EQ(picture_check::readGifBytes(gif), expectedImage(bm));

  // One row more: the next string starts and is closed by the end code.
  Bitmap longer = makeBitmap(694, 12050, [](uint32_t, uint32_t) { return 0; });
  gif.clear();
  ASSERT_EQ(writeGif(gif, longer), kGifWritten);
  codes = lzwCodes(gif);
  // 694 = 1 + 2 + ... + 36 (666) + 28: the last string is 28 white pixels, code 32.
  EXPECT_EQ(codes[codes.size() - 2], 32u);
  EXPECT_EQ(picture_check::readGifBytes(gif), expectedImage(longer));
}

// The 1x1 picture byte for byte.
TEST(GifWriter, OnePixelPictureExactBytes) {
  const unsigned char head[] = {
      'G', 'I', 'F', '8', '7', 'a',
      1, 0, 1, 0,              // logical screen 1 x 1
      0x80, 0, 0,              // global colour table of two entries
      255, 255, 255, 0, 0, 0,  // white, black
      0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,  // image descriptor at 0,0, 1 x 1
      2};                      // LZW minimum code size
  // Codes of 3 bits, least significant bit first: clear 4 (001), the pixel,
  // end 5 (101). Black: 001 100 10|1 -> 0x4C 0x01. White: 001 000 10|1 -> 0x44 0x01.
  for (int black = 0; black < 2; ++black) {
    Bitmap bm = makeBitmap(1, 1, [&](uint32_t, uint32_t) { return black; });
    std::string gif;
    ASSERT_EQ(writeGif(gif, bm), kGifWritten);
    std::string expect(reinterpret_cast<const char*>(head), sizeof head);
    expect += std::string{2, static_cast<char>(black ? 0x4C : 0x44), 0x01, 0, 0x3B};
    EXPECT_EQ(gif, expect);
  }
}

}  // namespace
