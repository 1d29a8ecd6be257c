// The two bytes of a book's header page that tell whether pictures of the
// book may be scaled. Read straight from the file, every offset checked.
#pragma once

#include <QString>
#include <optional>

namespace vmkreader {

struct ScaleBytes {
  unsigned char byte9 = 0, byte10 = 0;
  // Bytes 1 and 0: a book whose pictures are not offered for scaling.
  bool noScaling() const { return byte9 == 1 && byte10 == 0; }
};

// The header page starts at the big-endian 16-bit number of bytes 0-1 times
// 4096. Nothing when the file cannot be read that far.
std::optional<ScaleBytes> readScaleBytes(const QString& bookFile);

}  // namespace vmkreader
