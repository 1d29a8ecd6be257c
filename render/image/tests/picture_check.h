// Test helpers: pictures as plain pixel grids, read from GIF files by giflib
// and from .mmr fixtures by taking their records apart.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace picture_check {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> black;  // row by row, 1 for black
  int at(int x, int y) const { return black[static_cast<size_t>(y) * width + x]; }
  bool operator==(const Pixels&) const = default;
};

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline Pixels fromGifFile(GifFileType* gif) {
  Pixels p;
  if (!gif || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) return p;
  const SavedImage& image = gif->SavedImages[0];
  const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
  if (!map) return p;
  p.width = image.ImageDesc.Width;
  p.height = image.ImageDesc.Height;
  p.black.resize(static_cast<size_t>(p.width) * p.height);
  for (size_t i = 0; i < p.black.size(); ++i) {
    const GifColorType& c = map->Colors[image.RasterBits[i]];
    p.black[i] = (c.Red + c.Green + c.Blue) < 384 ? 1 : 0;
  }
  return p;
}

// Decodes a GIF file with giflib; an empty grid when giflib refuses it.
inline Pixels readGifFile(const std::string& path) {
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  Pixels p = fromGifFile(gif);
  if (gif) DGifCloseFile(gif, &err);
  return p;
}

struct MemoryReader {
  const std::string* data;
  size_t pos = 0;
};

inline int readMemory(GifFileType* gif, GifByteType* buf, int n) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  size_t take = std::min(static_cast<size_t>(n), r->data->size() - r->pos);
  std::copy_n(r->data->data() + r->pos, take, buf);
  r->pos += take;
  return static_cast<int>(take);
}

inline Pixels readGifBytes(const std::string& bytes) {
  MemoryReader reader{&bytes};
  int err = 0;
  GifFileType* gif = DGifOpen(&reader, readMemory, &err);
  Pixels p = fromGifFile(gif);
  if (gif) DGifCloseFile(gif, &err);
  return p;
}

// The coded data of an .mmr file, records joined.
inline std::string codedData(const std::string& mmr) {
  std::string data;
  size_t at = 72;
  while (at + 8 <= mmr.size()) {
    size_t len = (static_cast<uint8_t>(mmr[at]) << 8) | static_cast<uint8_t>(mmr[at + 1]);
    if (len < 8 || at + len > mmr.size()) break;
    data.append(mmr, at + 8, len - 8);
    at += len;
  }
  return data;
}

// An .mmr file: the 72-byte header with width and height, then the coded
// data in records whose data lengths cycle through sizes.
inline std::string makeMmr(int width, int height, const std::string& coded,
                           const std::vector<size_t>& sizes = {65000}) {
  std::string out(72, '\0');
  out[66] = static_cast<char>(width >> 8);
  out[67] = static_cast<char>(width);
  out[68] = static_cast<char>(height >> 8);
  out[69] = static_cast<char>(height);
  size_t pos = 0, i = 0;
  while (pos < coded.size()) {
    size_t n = std::min(sizes[i++ % sizes.size()], coded.size() - pos);
    out.push_back(static_cast<char>((n + 8) >> 8));
    out.push_back(static_cast<char>(n + 8));
    out.append(6, '\0');
    out.append(coded, pos, n);
    pos += n;
  }
  return out;
}

inline int widthOf(const std::string& mmr) {
  return (static_cast<uint8_t>(mmr[66]) << 8) | static_cast<uint8_t>(mmr[67]);
}
inline int heightOf(const std::string& mmr) {
  return (static_cast<uint8_t>(mmr[68]) << 8) | static_cast<uint8_t>(mmr[69]);
}

inline const char* const kFixtures[] = {"noise", "runs",  "wide",  "verywide",
                                        "white", "black", "dot",   "shapes"};

}  // namespace picture_check
