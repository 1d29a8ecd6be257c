#pragma once
// One conversion of a picture from the book's directory: copies its raw
// data into the cache and converts it to a GIF with the converters.
#include <QByteArray>
#include <QString>

namespace vmkbook {
class MemoryFiles;
}

class vmkcallGraphics {
public:
  static constexpr int MET_TYPE = 1, GDF_TYPE = 2, GIF_TYPE = 3, WMF_TYPE = 4;

  // memory, when given, takes the GIF should the cache folder refuse the
  // picture.
  vmkcallGraphics(const QString& bookFile, const QString& pictureName, const QString& cacheBase, qint64 pictureCount,
                  qint64 directoryOffset, vmkbook::MemoryFiles* memory = nullptr);
  // 0 success, -1 not found or failed, otherwise a converter's result.
  qint64 convertPicture();
  qint64 TranslateGraphics(const QString& raw, const QString& gif, const QString& wmf, qint64 length);

  QString gifPic, wmfPic;
  // Why the last conversion failed, for the page; empty when the picture
  // is not in the directory.
  QString failure;

private:
  qint64 translate(const QString& extension, qint64 length);
  // The conversion in a folder of its own in the system's temporary
  // folder (the converters read and write files); the GIF is kept in
  // memory under its cache name and the folder goes.
  qint64 translateToMemory(const QByteArray& data, const QString& extension, qint64 length, const QString& why);

  qint64 pInfoOffset;
  QString bName, pName, basePic, origPic;
  qint64 picNum;
  vmkbook::MemoryFiles* memory;
};
