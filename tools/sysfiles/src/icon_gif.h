// Icons to GIF files with giflib: GIF89a, one image, the palette as the
// global colour table, the transparent letter through a graphic control
// extension.
#pragma once

#include "icon_source.h"

#include <string>

namespace lumeleaf::sysfiles {

// The GIF file's bytes. Throws IconError when giflib refuses.
std::string encodeGif(const Icon& icon);

// Replaces the file safely.
void writeGifFile(const Icon& icon, const std::string& path);

}  // namespace lumeleaf::sysfiles
