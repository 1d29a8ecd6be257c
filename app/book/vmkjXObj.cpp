/*
 * Looks up a picture by name in a book and copies its stored image out under the cache base name.
 * The name's index in the sorted directory leads to an information text, which gives the file
 * extension and perhaps a display size, and the same index in a second table leads to the image
 * bytes. The results stay in the object for getObjName and getWebObjectHW, so extractPicture has
 * to run first.
 */
#include "vmkSaveFile.h"
#include "vmkjXObj.h"

#include <QFile>

#include "vmkMemoryFiles.h"
#include "vmkregularfile.h"
#include "vmkPictureDirectory.h"

vmkjXObj::vmkjXObj(const QString& bookFile, const QString& pictureName, const QString& cacheBase, qint64 pictureCount,
                   const QSize& frameSize, vmkbook::MemoryFiles* memory_)
    : picNum(pictureCount),
      pName(pictureName),
      bName(bookFile),
      basePicName(cacheBase),
      parentFrameSize(frameSize),
      memory(memory_) {}

// A percentage is taken of the frame: "50%" with an extent of 640 gives 320. The result 0 stands
// for no usable size, which the caller tests for.
int vmkjXObj::dimension(const QString& value, int frameExtent) const {
  // A value that is not a number leaves the picture without a size.
  bool ok = false;
  if (value.endsWith(QLatin1Char('%'))) {
    const qint64 percent = value.chopped(1).trimmed().toLongLong(&ok);
    return ok && percent >= 0 && percent <= 10000 ? int(percent * frameExtent / 100) : 0;
  }
  const int v = value.toInt(&ok);
  return ok ? v : 0;
}

int vmkjXObj::extractPicture() {
  using namespace vmkpicdir;
  QFile book;
  // The count is checked before it sets the size of the directory read below.
  if (!openRegularFile(book, bName) || picNum <= 0 || picNum > boo::pictures::kMaxPictures) return -3;
  const auto directory = readAt(book, qint64(boo::tableC(quint64(picNum))), boo::pictures::kEntrySize * picNum);
  if (!directory) return -3;
  // Binary search over the sorted names (bounds kept inside the table).
  qint64 low = 0, high = picNum - 1, found = -1;
  // With five names the first probe is index 2; a greater name moves low to 3. The comparison is
  // case-sensitive by UTF-16 code unit, so the directory must be sorted that way.
  while (low <= high) {
    const qint64 middle = (low + high) / 2;
    const QString name = entryName(entryAt(*directory, middle));
    const int cmp = pName.compare(name);
    if (cmp > 0)
      low = middle + 1;
    else if (cmp < 0)
      high = middle - 1;
    else {
      found = middle;
      break;
    }
  }
  if (found < 0) return -2;
  match = true;
  picOffset = found;
  const auto entry = boo::PictureEntry::decodeWeb(entryAt(*directory, found));
  if (!entry) return -3;
  const quint32 infoLength = entry->length;
  if (infoLength > boo::pictures::kMaxInfoBytes) return -3;
  const auto info = readAt(book, entry->offset, infoLength);
  if (!info) return -3;
  picInfo.clear();
  // The text is UTF-16 with the high byte first: 0x00 0x74 becomes "t". An odd last byte is
  // dropped.
  for (qsizetype i = 0; i + 1 < info->size(); i += 2)
    picInfo += QChar(char16_t(quint8(info->at(i)) << 8 | quint8(info->at(i + 1))));

  static const QString typeMarker = QStringLiteral("type=\"image/");
  if (!picInfo.startsWith(typeMarker)) {
    returnResult = -3;
  } else {
    const qsizetype close = picInfo.indexOf(QLatin1Char('"'), typeMarker.size());
    const QString subtype = close < 0 ? QString() : picInfo.mid(typeMarker.size(), close - typeMarker.size());
    // The subtype becomes a file extension: one plain word only.
    if (close < 0 || !safeComponent(subtype) || subtype.contains(QLatin1Char('.'))) return -3;
    finalObject = basePicName + QLatin1Char('.') + subtype;
    // The rest begins at the closing quote of the type, which is also the first character of the
    // width marker. In type="image/gif"width="320"height="200" each value's closing quote opens
    // the next marker, so width must come first and nothing may stand between them.
    QString rest = picInfo.mid(close);
    int width = 0, height = 0;
    static const QString widthMarker = QStringLiteral("\"width=\""), heightMarker = QStringLiteral("\"height=\"");
    if (rest.startsWith(widthMarker)) {
      const qsizetype end = rest.indexOf(QLatin1Char('"'), widthMarker.size());
      if (end > 0) {
        width = dimension(rest.mid(widthMarker.size(), end - widthMarker.size()).trimmed(), parentFrameSize.width());
        rest = rest.mid(end);
      }
    }
    if (rest.startsWith(heightMarker)) {
      const qsizetype end = rest.indexOf(QLatin1Char('"'), heightMarker.size());
      if (end > 0)
        height = dimension(rest.mid(heightMarker.size(), end - heightMarker.size()).trimmed(), parentFrameSize.height());
    }
    // A size needs both extents; without them the picture is still copied out and picDim stays
    // empty.
    if (width > 0 && height > 0)
      picDim = QRect(0, 0, width, height);
    else
      missingDimensions = true;
  }
  if (finalObject.isEmpty()) return -3;
  const auto location = readAt(book, qint64(boo::tableB(quint64(picNum))) + boo::pictures::kEntrySize * found,
                               boo::pictures::kEntrySize);
  const auto image = location ? boo::PictureEntry::decodeWeb(view(*location)) : std::nullopt;
  if (!image) return -3;
  const quint32 length = image->length;
  if (length > boo::pictures::kMaxPictureBytes) return -3;
  const auto data = readAt(book, image->offset, length);
  if (!data) return -3;
  if (memory) {
    memory->write(finalObject, *data);
    return returnResult;
  }
  if (!vmkbook::saveFileBytes(finalObject, *data)) return -3;
  return returnResult;
}
