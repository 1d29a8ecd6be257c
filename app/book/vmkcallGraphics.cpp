/*
 * Finds one picture by name in a book's directory, extracts its raw bytes and has the picture port
 * turn them into a GIF. The raw file normally goes beside the GIF in the cache; when memory files
 * are in use, or the cache refuses the write, the work moves to a temporary folder and the GIF is
 * kept in memory instead. Both routes end in the same choice of converter by file extension.
 * Failures leave a text for the page along with a nonzero result.
 */
#include "vmkSaveFile.h"
#include "vmkcallGraphics.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "vmkMemoryFiles.h"

#include "vmkregularfile.h"
#include "vmkConverterPorts.h"
#include "vmkPictureDirectory.h"
#include "ui/llui.h"

vmkcallGraphics::vmkcallGraphics(const QString& bookFile, const QString& pictureName, const QString& cacheBase,
                                 qint64 pictureCount, qint64 directoryOffset, vmkbook::MemoryFiles* memory_)
    : gifPic(cacheBase + QStringLiteral(".gif")),
      wmfPic(cacheBase + QStringLiteral(".wmf")),
      pInfoOffset(directoryOffset),
      bName(bookFile),
      pName(pictureName),
      basePic(cacheBase),
      picNum(pictureCount),
      memory(memory_) {}

namespace {

// Only ".mmr" failures are worded as conversion errors; a failed ".met" or ".gdf" is reported as
// unsupported, whatever code its converter gave.
QString conversionFailure(const QString& extension) {
  return extension == QLatin1String(".mmr") ? QStringLiteral("Error converting picture.")
                                            : QStringLiteral("Graphics conversion not supported.");
}

}  // namespace

qint64 vmkcallGraphics::convertPicture() {
  QFile book;
  if (!openRegularFile(book, bName) || picNum <= 0) return -1;
  // Tells the failure twice: in the text kept for the page and in a notice to the user.
  auto failed = [this] {
    failure = QStringLiteral("Error creating picture file.");
    llui::notify(llui::Icon::Error, llui::kBoxTitle, QStringLiteral("Error creating picture file."));
    return qint64(-1);
  };
  namespace boo = vmkwam::boo;
  // Checked before the multiplication below, so a huge count can neither overflow the table size
  // nor ask for an enormous read.
  if (picNum > boo::pictures::kMaxPictures) return failed();
  const auto directory = vmkpicdir::readAt(book, pInfoOffset, picNum * boo::pictures::kEntrySize);
  if (!directory) return failed();
  std::optional<boo::PictureEntry> entry;
  // Stops at the first entry that both has the name and decodes; a namesake that does not decode
  // is passed over and the search goes on.
  for (qint64 i = 0; i < picNum && !entry; ++i) {
    const boo::ByteView e = vmkpicdir::entryAt(*directory, i);
    if (vmkpicdir::entryName(e) == pName) entry = boo::PictureEntry::decode(e);
  }
  // The failure text is not set here, which is how the caller tells an absent picture from a
  // failed one.
  if (!entry) return -1;
  const char* type = entry->extension();
  if (!type) {
    failure = QStringLiteral("Unsupported picture type.");
    return -1;
  }
  const QString extension = QLatin1String(type);
  origPic = basePic + extension;
  const quint32 length = entry->length;
  const quint32 offset = entry->offset;
  // The picture is made from the book as it is now: a raw file or GIF of
  // the name already in the cache may be an older version's or another
  // book's, so neither is reused.
  const auto data = vmkpicdir::readAt(book, offset, length);
  if (!data) return failed();
  // Once memory files are in use the cache folder is not tried again, and there is no new reason
  // to pass on.
  if (memory && memory->inUse()) return translateToMemory(*data, extension, length, QString());
  QString why;
  // Only a refused write leads to the memory route; a converter's failure on the saved file is
  // returned as it is.
  if (vmkbook::saveFileBytes(origPic, *data, &why)) return translate(extension, length);
  if (!memory) return failed();
  return translateToMemory(*data, extension, length, why);
}

qint64 vmkcallGraphics::translateToMemory(const QByteArray& data, const QString& extension, qint64 length,
                                          const QString& why) {
  // Removes its folder and all files in it on every return, so the GIF has to be read before this
  // function ends.
  QTemporaryDir scratch;
  QFile raw(scratch.filePath(QStringLiteral("picture") + extension));
  if (!scratch.isValid() || !raw.open(QIODevice::WriteOnly) || raw.write(data) != data.size() || !raw.flush()) {
    failure = QStringLiteral("Error creating picture file.");
    return -1;
  }
  // Closed before the converter opens the file by name.
  raw.close();
  const QString gif = scratch.filePath(QStringLiteral("picture.gif"));
  const qint64 rc = TranslateGraphics(raw.fileName(), gif, scratch.filePath(QStringLiteral("picture.wmf")), length);
  if (rc != 0) {
    failure = conversionFailure(extension);
    return rc;
  }
  QFile made(gif);
  if (!made.open(QIODevice::ReadOnly)) {
    failure = QStringLiteral("Error converting picture.");
    return -1;
  }
  // Kept under the cache path although no file was written there. Memory is not null here: both
  // calls in convertPicture check it first.
  memory->keep(gifPic, made.readAll(), why);
  return 0;
}

qint64 vmkcallGraphics::translate(const QString& extension, qint64 length) {
  const qint64 rc = TranslateGraphics(origPic, gifPic, wmfPic, length);
  if (rc != 0) failure = conversionFailure(extension);
  return rc;
}

// The raw file's extension picks the route. A ".met" file takes two steps, type 1 to 4 into wmf
// and then 4 to 3 into gif; if the first returns nonzero, that code is the result and the second
// is not run. Only ".mmr" uses length.
qint64 vmkcallGraphics::TranslateGraphics(const QString& raw, const QString& gif, const QString& wmf, qint64 length) {
  auto* port = vmkconvert::picturePort();
  if (raw.endsWith(QLatin1String(".met")) || raw.endsWith(QLatin1String(".gdf"))) {
    const int type = raw.endsWith(QLatin1String(".met")) ? MET_TYPE : GDF_TYPE;
    const int rc = port->gTranslate(raw, wmf, type, WMF_TYPE);
    return rc == 0 ? port->gTranslate(wmf, gif, WMF_TYPE, GIF_TYPE) : rc;
  }
  if (raw.endsWith(QLatin1String(".mmr"))) return port->cdpds_convert(raw, length, gif, 0);
  return -1;
}
