/*
 * Copies the header's l1 and l2 into byte9 and byte10; a failed open and a failed header read give
 * the same empty result.
 */
#include "vmkBookHeader.h"

#include <QFile>

#include "vmkregularfile.h"
#include "vmkPictureDirectory.h"

namespace vmkreader {

std::optional<ScaleBytes> readScaleBytes(const QString& bookFile) {
  QFile f;
  if (!openRegularFile(f, bookFile)) return std::nullopt;
  const auto header = vmkpicdir::readHeader(f);
  if (!header) return std::nullopt;
  return ScaleBytes{header->l1, header->l2};
}

}  // namespace vmkreader
