#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "dl/dynlib.h"
#include "picture_check.h"

namespace fs = std::filesystem;
using picture_check::Pixels;

namespace {

using ConvertFn = int (*)(const char*, int64_t, const char*, int);

class CdpdsConvert : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.open(VMKIMAGE_LIBRARY)) << lib_.error();
    convert_ = lib_.function<ConvertFn>("cdpds_convert");
    ASSERT_NE(convert_, nullptr);
    dir_ = fs::temp_directory_path() /
           ("vmkimage_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string put(const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  int run(const std::string& in, int64_t size, const std::string& out) {
    return convert_(in.c_str(), size, out.c_str(), 0);
  }
  int runFile(const std::string& bytes, const std::string& out) {
    return run(put("in.mmr", bytes), static_cast<int64_t>(bytes.size()), out);
  }
  static std::string fixture(const std::string& name, const char* ext) {
    return picture_check::readAll(std::string(VMKIMAGE_FIXTURES) + "/" + name + ext);
  }

  lldl::Library lib_;
  ConvertFn convert_ = nullptr;
  fs::path dir_;
};

TEST_F(CdpdsConvert, FixturesBecomeGifsOfTheSourcePictures) {
  for (const char* name : picture_check::kFixtures) {
    SCOPED_TRACE(name);
    const std::string in = std::string(VMKIMAGE_FIXTURES) + "/" + name + ".mmr";
    const std::string out = (dir_ / (std::string(name) + ".gif")).string();
    ASSERT_EQ(run(in, static_cast<int64_t>(fs::file_size(in)), out), 0);
    Pixels source = picture_check::readGifFile(std::string(VMKIMAGE_FIXTURES) + "/" + name + ".gif");
    EXPECT_EQ(picture_check::readGifFile(out), source);
  }
}

TEST_F(CdpdsConvert, ReplacesAnExistingGif) {
  const std::string out = put("old.gif", "old content");
  ASSERT_EQ(runFile(fixture("shapes", ".mmr"), out), 0);
  EXPECT_EQ(picture_check::readGifFile(out), picture_check::readGifFile(std::string(VMKIMAGE_FIXTURES) + "/shapes.gif"));
}

TEST_F(CdpdsConvert, UnreadableInputFails) {
  const std::string dot = fixture("dot", ".mmr");
  const std::string in = put("dot.mmr", dot);
  const std::string out = (dir_ / "out.gif").string();
  EXPECT_EQ(run((dir_ / "missing.mmr").string(), 10, out), -2);
  EXPECT_EQ(run(in, static_cast<int64_t>(dot.size()) + 1, out), -2);  // shorter than size
  EXPECT_EQ(run(in, int64_t{1} << 60, out), -2);                      // nothing is allocated for it
  EXPECT_EQ(run(in, -1, out), -2);
  EXPECT_EQ(run(dir_.string(), 10, out), -2);  // a folder
  EXPECT_EQ(convert_(nullptr, 10, out.c_str(), 0), -2);
  EXPECT_FALSE(fs::exists(out));
  // Bytes beyond size are not read: a prefix that holds the whole picture converts.
  const std::string longer = put("longer.mmr", dot + std::string(100, 'x'));
  EXPECT_EQ(run(longer, static_cast<int64_t>(dot.size()), out), 0);
}

// Damaged and hostile pictures fail like unreadable ones and leave no GIF behind.
TEST_F(CdpdsConvert, DamagedPicturesFailWithoutAGif) {
  const std::string noise = fixture("noise", ".mmr");
  const std::string coded = picture_check::codedData(noise);
  auto withSize = [&](int w, int h) { return picture_check::makeMmr(w, h, coded); };
  std::string shortRecord = noise;
  shortRecord[72] = 0;
  shortRecord[73] = 7;  // a record length below 8
  std::string garbage(5000, '\0');
  std::mt19937 rng(3);
  for (char& c : garbage) c = static_cast<char>(rng());
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"header only", noise.substr(0, 72)},
      {"shorter than the header", noise.substr(0, 40)},
      {"truncated data", noise.substr(0, noise.size() / 2)},
      {"record length below 8", shortRecord},
      {"width 0", withSize(0, 101)},
      {"height 0", withSize(333, 0)},
      {"width above 16384", withSize(16385, 101)},
      {"too many pixels", withSize(16384, 65535)},
      {"garbage data", garbage.replace(0, 72, noise.substr(0, 72))},
      {"leading end-of-line", picture_check::makeMmr(8, 2, std::string("\x00\x10\xC0", 3))},
      {"more rows asked than coded", withSize(333, 102).substr(0, withSize(333, 102).size() - 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = (dir_ / "bad.gif").string();
    EXPECT_EQ(runFile(c.bytes, out), -2);
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(CdpdsConvert, CompletePicturesWithoutTheEndBlockOrWithFewerRows) {
  const std::string out = (dir_ / "out.gif").string();
  // V0 V0 and nothing more: both rows are coded, the picture is complete.
  ASSERT_EQ(runFile(picture_check::makeMmr(8, 2, std::string("\xC0", 1)), out), 0);
  Pixels white2{8, 2, std::vector<uint8_t>(16, 0)};
  EXPECT_EQ(picture_check::readGifFile(out), white2);
  // The same without the second row: stopped early.
  fs::remove(out);
  EXPECT_EQ(runFile(picture_check::makeMmr(8, 3, std::string("\xC0", 1)), out), -2);
  EXPECT_FALSE(fs::exists(out));
  // The widest picture accepted: two white rows (V0 V0) and the end block.
  ASSERT_EQ(runFile(picture_check::makeMmr(16384, 2, std::string("\xC0\x10\x04\x00", 4)), out), 0);
  Pixels widest = picture_check::readGifFile(out);
  EXPECT_EQ(widest.width, 16384);
  EXPECT_EQ(widest.height, 2);
  EXPECT_EQ(std::count(widest.black.begin(), widest.black.end(), 1), 0);
  // A height above the coded rows, with the end block: the rest is white.
  std::string dot = fixture("dot", ".mmr");
  dot[69] = 3;
  ASSERT_EQ(runFile(dot, out), 0);
  EXPECT_EQ(picture_check::readGifFile(out), (Pixels{1, 3, {1, 0, 0}}));
}

// Rows of a GIF read one at a time by giflib: {width, height, black pixels},
// or {} when giflib refuses it. Keeps large pictures out of memory.
std::vector<long> gifRowCounts(const std::string& path) {
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  if (!gif) return {};
  std::vector<long> result;
  GifRecordType type;
  while (DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
    const int w = gif->Image.Width, h = gif->Image.Height;
    std::vector<GifPixelType> row(static_cast<size_t>(w));
    long black = 0;
    int y = 0;
    for (; y < h && DGifGetLine(gif, row.data(), w) == GIF_OK; ++y)
      black += std::count(row.begin(), row.end(), 1);
    if (y == h) result = {w, h, black};
    break;
  }
  DGifCloseFile(gif, &err);
  return result;
}

// The largest picture the format allows with nothing but the end block: a
// blank picture of that size, which the converter writes without walking
// its table pixel by pixel (bench/render measures how long it takes).
TEST_F(CdpdsConvert, LargestBlankPictureConverts) {
  const std::string out = (dir_ / "blank.gif").string();
  ASSERT_EQ(runFile(picture_check::makeMmr(16384, 16384, std::string("\x00\x10\x01\x00", 4)), out), 0);
  EXPECT_EQ(gifRowCounts(out), (std::vector<long>{16384, 16384, 0}));
}

TEST_F(CdpdsConvert, UnwritableTargetFails) {
  EXPECT_EQ(runFile(fixture("dot", ".mmr"), (dir_ / "no" / "such" / "dir.gif").string()), -2);
}

// Random damage to records and coded data never crashes; what converts is a
// readable GIF of the picture's size. (The size fields keep their values:
// damage there is covered above, and a large picture merely takes long.)
TEST_F(CdpdsConvert, MutatedPicturesNeverCrash) {
  const std::string shapes = fixture("shapes", ".mmr");
  std::mt19937 rng(5);
  const std::string out = (dir_ / "m.gif").string();
  for (int round = 0; round < 150; ++round) {
    std::string bad = shapes;
    for (int k = 0; k < 1 + round % 4; ++k) bad[72 + rng() % (bad.size() - 72)] = static_cast<char>(rng());
    fs::remove(out);
    int r = runFile(bad, out);
    ASSERT_TRUE(r == 0 || r == -2) << r;
    if (r == 0) {
      Pixels p = picture_check::readGifFile(out);
      EXPECT_EQ(p.width, picture_check::widthOf(bad));
      EXPECT_EQ(p.height, picture_check::heightOf(bad));
    } else {
      EXPECT_FALSE(fs::exists(out));
    }
  }
}

}  // namespace
