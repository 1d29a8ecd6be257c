// The two bytes of a book's header page that tell whether pictures of the
// book may be scaled (the layout pair), read through the book layout module.
#pragma once

#include <QString>
#include <optional>

namespace vmkreader {

struct ScaleBytes {
  unsigned char byte9 = 0, byte10 = 0;
  // Bytes 1 and 0: a book whose pictures are not offered for scaling.
  bool noScaling() const { return byte9 == 1 && byte10 == 0; }
};

// Nothing when the file cannot be read that far.
std::optional<ScaleBytes> readScaleBytes(const QString& bookFile);

}  // namespace vmkreader
