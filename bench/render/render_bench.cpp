// The picture converter's speed: the GIF writer against giflib's encoder on
// the same pictures in the same run (goal: at most 1.5 times giflib's time on
// a large noisy bitmap; a white page is measured too), and the throughput of
// group 4 decoding of a 300 dpi A4 page; the conversion of the largest
// picture the format allows with no data (goal: well under a second),
// against giflib encoding a blank picture of that size.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bitmap.h"
#include "gif_writer.h"
#include "picture_decode.h"
#include "picture_file.h"
#include "ratio_reporter.h"
#include "vmkimage/vmkimage.h"

namespace {

// Picture 0: a large noisy bitmap, black specks of varied density as on a
// scanned page with grey areas. Picture 1: a white A4 page at 300 dpi, where
// the strings of one colour grow long.
vmkimage::Bitmap makeBitmap(int kind) {
  vmkimage::Bitmap b;
  b.width = kind == 0 ? 2048 : 2480;
  b.height = kind == 0 ? 2048 : 3508;
  b.stride = vmkimage::Bitmap::strideFor(b.width);
  b.bits.assign(b.stride * b.height, 0);
  if (kind == 0) {
    std::mt19937 rng(42);
    for (uint32_t y = 0; y < b.height; ++y) {
      const uint32_t density = 2 + (y / 256) * 3;  // percent of black, by band
      for (uint32_t x = 0; x < b.width; ++x)
        if (rng() % 100 < density) b.row(y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  return b;
}

const vmkimage::Bitmap& bitmap(int kind) {
  static const vmkimage::Bitmap pictures[2] = {makeBitmap(0), makeBitmap(1)};
  return pictures[kind];
}

// The same picture as giflib takes it: one byte per pixel, top row first
// (our writer puts the bitmap's last row on top).
const std::vector<GifPixelType>& pixels(int kind) {
  static const std::vector<GifPixelType> px[2] = {
      [] {
        const auto& b = bitmap(0);
        std::vector<GifPixelType> p(size_t{b.width} * b.height);
        for (uint32_t y = 0; y < b.height; ++y)
          for (uint32_t x = 0; x < b.width; ++x)
            p[size_t{y} * b.width + x] = static_cast<GifPixelType>(b.pixel(x, b.height - 1 - y));
        return p;
      }(),
      std::vector<GifPixelType>(size_t{2480} * 3508, 0)};
  return px[kind];
}

void BM_LumeleafGifWriter(benchmark::State& state) {
  const auto& bm = bitmap(static_cast<int>(state.range(0)));
  size_t size = 0;
  for (auto _ : state) {
    std::string out;
    out.reserve(1 << 20);
    if (vmkimage::writeGif(out, bm) != vmkimage::kGifWritten) state.SkipWithError("writer failed");
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["gif_bytes"] = static_cast<double>(size);
  state.SetItemsProcessed(int64_t(state.iterations()) * bm.width * bm.height);
}
BENCHMARK(BM_LumeleafGifWriter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int appendToString(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
  return n;
}

void BM_GiflibEncoder(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const auto& px = pixels(kind);
  const uint32_t kWidth = bitmap(kind).width, kHeight = bitmap(kind).height;
  GifColorType colours[2] = {{255, 255, 255}, {0, 0, 0}};
  size_t size = 0;
  for (auto _ : state) {
    std::string out;
    out.reserve(1 << 20);
    int err = 0;
    GifFileType* gif = EGifOpen(&out, appendToString, &err);
    ColorMapObject* map = GifMakeMapObject(2, colours);
    bool ok = gif && map && EGifPutScreenDesc(gif, kWidth, kHeight, 1, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) == GIF_OK;
    for (uint32_t y = 0; ok && y < kHeight; ++y)
      ok = EGifPutLine(gif, const_cast<GifPixelType*>(&px[size_t{y} * kWidth]), kWidth) == GIF_OK;
    if (gif) EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    if (!ok) state.SkipWithError("giflib failed");
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["gif_bytes"] = static_cast<double>(size);
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_GiflibEncoder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_T6DecodePage(benchmark::State& state) {
  std::ifstream in(RENDER_BENCH_PAGE, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  auto header = vmkimage::readPictureHeader(file);
  if (!header) {
    state.SkipWithError("page.mmr missing");
    return;
  }
  vmkimage::Bitmap bm;
  bm.width = header->width;
  bm.height = header->height;
  bm.stride = vmkimage::Bitmap::strideFor(bm.width);
  for (auto _ : state) {
    bm.bits.assign(bm.stride * bm.height, 0);
    if (!vmkimage::decodePicture(file, bm)) state.SkipWithError("page did not decode");
    benchmark::DoNotOptimize(bm.bits.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
  state.counters["Mpixel/s"] = benchmark::Counter(double(bm.width) * bm.height * 1e-6 * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_T6DecodePage)->Unit(benchmark::kMillisecond);

// The largest picture: 16384 x 16384 with only the end block.
constexpr uint32_t kLargest = 16384;

void BM_ConvertLargestBlank(benchmark::State& state) {
  std::string mmr(72, '\0');
  mmr[66] = mmr[68] = char(kLargest >> 8);
  mmr += std::string("\x00\x0B\0\0\0\0\0\0\x00\x10\x01", 11);  // one record: the end block
  const std::string in = "/tmp/render_bench_" + std::to_string(::getpid()) + ".mmr";
  const std::string out = in + ".gif";
  std::ofstream(in, std::ios::binary) << mmr;
  for (auto _ : state)
    if (vmkimage::cdpds_convert(in, int64_t(mmr.size()), out, 0) != vmkimage::kConverted)
      state.SkipWithError("conversion failed");
  std::remove(in.c_str());
  std::remove(out.c_str());
}
BENCHMARK(BM_ConvertLargestBlank)->Unit(benchmark::kMillisecond);

void BM_GiflibLargestBlank(benchmark::State& state) {
  std::vector<GifPixelType> row(kLargest, 0);
  GifColorType colours[2] = {{255, 255, 255}, {0, 0, 0}};
  for (auto _ : state) {
    std::string out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, appendToString, &err);
    ColorMapObject* map = GifMakeMapObject(2, colours);
    bool ok = gif && map && EGifPutScreenDesc(gif, kLargest, kLargest, 1, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, kLargest, kLargest, false, nullptr) == GIF_OK;
    for (uint32_t y = 0; ok && y < kLargest; ++y) ok = EGifPutLine(gif, row.data(), kLargest) == GIF_OK;
    if (gif) EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    if (!ok) state.SkipWithError("giflib failed");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_GiflibLargestBlank)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char* names[2] = {"noisy 2048x2048", "white page 2480x3508"};
  for (int kind = 0; kind < 2; ++kind) {
    const std::string arg = "/" + std::to_string(kind);
    const double ours = reporter.time("BM_LumeleafGifWriter" + arg);
    const double theirs = reporter.time("BM_GiflibEncoder" + arg);
    if (ours > 0 && theirs > 0)
      std::printf("ratio GIF writer / giflib encoder, %s: %.2f (goal <= 1.50)\n", names[kind], ours / theirs);
  }
  const double convert = reporter.time("BM_ConvertLargestBlank");
  const double giflib = reporter.time("BM_GiflibLargestBlank");
  if (convert > 0 && giflib > 0)
    std::printf("ratio conversion of the largest blank picture / giflib encoding it: %.2f (conversion %.0f ms)\n",
                convert / giflib, convert);
  benchmark::Shutdown();
  return 0;
}
