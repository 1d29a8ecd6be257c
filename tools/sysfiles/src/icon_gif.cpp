/*
 * Encodes an icon as a GIF in memory and only then replaces the file, so an icon that cannot be
 * encoded leaves the target as it was. giflib hands its output to a callback that appends to a
 * string. Once the encoder is open, failures are gathered in a flag, so that it is closed before
 * IconError is thrown.
 */
#include "icon_gif.h"

#include <gif_lib.h>

#include <memory>

#include "fs/safereplace.h"

namespace lumeleaf::sysfiles {
namespace {

// UserData is the string given to EGifOpen. giflib takes any count other than the requested length
// as a write error.
int appendBytes(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(length));
  return length;
}

struct MapDeleter {
  void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};

}  // namespace

std::string encodeGif(const Icon& icon) {
  if (icon.width < 1 || icon.height < 1 || icon.pixels.size() != size_t(icon.width) * size_t(icon.height) ||
      icon.palette.empty() || icon.palette.size() > 256)
    throw IconError("icon is not complete");
  // A colour table holds a power of two entries, two at least.
  int entries = 2, bits = 1;
  while (entries < int(icon.palette.size())) entries *= 2, ++bits;
  // GifMakeMapObject takes only powers of two. Five colours give 8 entries and 3 bits; the spare
  // entries are filled with black below.
  std::unique_ptr<ColorMapObject, MapDeleter> map(GifMakeMapObject(entries, nullptr));
  if (!map) throw IconError("no memory for the colour table");
  for (int i = 0; i < entries; ++i) {
    const Rgb c = i < int(icon.palette.size()) ? icon.palette[size_t(i)] : Rgb{};
    map->Colors[i] = {c.r, c.g, c.b};
  }
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, appendBytes, &error);
  if (!gif) throw IconError(std::string("giflib: ") + GifErrorString(error));
  bool ok = true;
  // Must precede the screen descriptor, which writes the version stamp.
  EGifSetGifVersion(gif, true);
  ok = EGifPutScreenDesc(gif, icon.width, icon.height, bits, 0, map.get()) == GIF_OK;
  if (ok && icon.transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = icon.transparent;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof ext, ext) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, 0, 0, icon.width, icon.height, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> row(size_t(icon.width));
  for (int y = 0; ok && y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) row[size_t(x)] = icon.pixels[size_t(y) * size_t(icon.width) + size_t(x)];
    ok = EGifPutLine(gif, row.data(), icon.width) == GIF_OK;
  }
  // Read before closing, which frees gif. The first failure is thus reported rather than one that
  // follows from it.
  const int lastError = gif->Error;
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  if (!ok) throw IconError(std::string("giflib: ") + GifErrorString(lastError ? lastError : error));
  return out;
}

void writeGifFile(const Icon& icon, const std::string& path) {
  const std::string bytes = encodeGif(icon);
  std::string error;
  if (!llfs::replaceFile(path, bytes, &error)) throw IconError("cannot write " + path + ": " + error);
}

}  // namespace lumeleaf::sysfiles
