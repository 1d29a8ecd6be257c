#pragma once
// Copies a ready-made web image of a book out into the cache.
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

namespace vmkbook {
class MemoryFiles;
}

class vmkjXObj {
public:
  // memory, when given, takes the picture should the cache folder refuse it.
  vmkjXObj(const QString& bookFile, const QString& pictureName, const QString& cacheBase, qint64 pictureCount,
           const QSize& frameSize, vmkbook::MemoryFiles* memory = nullptr);
  // 0 success, -2 name not found, -3 information text not of the expected
  // form or an input/output error.
  int extractPicture();
  QString getObjName() const { return finalObject; }
  std::optional<QRect> getWebObjectHW() const { return picDim; }

private:
  int dimension(const QString& value, int frameExtent) const;

  qint64 picOffset = 0;
  QString picInfo;
  qint64 picNum;
  QString pName, bName, basePicName, finalObject;
  int returnResult = 0;
  std::optional<QRect> picDim;
  QSize parentFrameSize;
  bool missingDimensions = false, match = false;
  vmkbook::MemoryFiles* memory;
};
