/*
 * Makes a book's picture available as a cached file or in memory, then measures, scales and shows
 * it. getPicture answers from the cache when it can; otherwise it reads the book's header and
 * either copies a web image out through vmkjXObj or converts the picture through vmkcallGraphics.
 * It leaves the resulting name in DesPic, which extractSize and showPic read, so it has to run
 * before them.
 */
#include "vmkjXPicture.h"

#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <cmath>

#include "vmkregularfile.h"
#include "vmkPictureDirectory.h"
#include "vmkPictureWindow.h"
#include "ui/llui.h"
#include "vmkcallGraphics.h"
#include "vmkjXObj.h"

// The window's closing callback captures this object, so the window must not outlive it.
vmkjXPicture::~vmkjXPicture() { delete pf; }

QString vmkjXPicture::cacheBaseName(const QString& userData, const QString& pictureName, const QString& bookFile) {
  if (!vmkpicdir::safeComponent(pictureName)) return QString();
  QString book = bookFile;
  // Without a colon this removes nothing. Picture FIG1 of C:\books\a.boo gets the component
  // FIG1_C_books_a.boo.
  book.remove(book.indexOf(QLatin1Char(':')), book.contains(QLatin1Char(':')) ? 1 : 0);
  book.replace(QLatin1Char('/'), QLatin1Char('_'));
  book.replace(QLatin1Char('\\'), QLatin1Char('_'));
  QString component = pictureName + QLatin1Char('_') + book;
  // File names are limited in length; a very long book path is shortened
  // to a digest so that the name still names this book alone.
  if (component.toUtf8().size() > 200)
    component = pictureName + QLatin1Char('_') +
                QString::fromLatin1(QCryptographicHash::hash(book.toUtf8(), QCryptographicHash::Sha1).toHex());
  return userData + QStringLiteral("cache/") + component;
}

QString vmkjXPicture::checkPictureExists(const QString& base, const QString& bookFile) const {
  // A file of the name that this object did not make from the book as it
  // is now (an older version's, another book's, another program's) is made
  // again, as topic pages are.
  static const vmkbook::MemoryFiles none;
  // The first extension in this order with a current file wins. The empty store stands in when no
  // memory store is set.
  for (const char* ext : {".gif", ".jpg", ".png"})
    if (made.current(base + QLatin1String(ext), bookFile, memory ? *memory : none)) return base + QLatin1String(ext);
  return QString();
}

qint64 vmkjXPicture::getPicInfoOffset(int l1, int l2, qint64 pictureCount) {
  return qint64(vmkwam::boo::pictureTable(vmkwam::boo::LayoutPair{quint8(l1), quint8(l2)}, quint64(pictureCount)));
}

qint64 vmkjXPicture::getPicture(const QString& bookFile, const QString& pictureName, const QSize& frameSize) {
  errorMessage.clear();
  QString base = cacheBaseName(userDataDirectory, pictureName, bookFile);
  if (base.isEmpty()) {
    errorMessage = QStringLiteral("Unable to locate picture.");
    return -1;
  }
  QDir().mkpath(userDataDirectory + QStringLiteral("cache"));
  const QString cached = checkPictureExists(base, bookFile);
  DesPic = cached.isEmpty() ? base + QStringLiteral(".gif") : cached;
  if (!cached.isEmpty() && !lowResolution) return 11;
  // Taken before the picture is made from it.
  const std::optional<llfs::FileIdentity> bookState = vmkbook::MadeFiles::stateOf(bookFile);
  // DesPic is captured by reference and read at the call, so it must hold the final name by then.
  const auto madeNow = [&] { made.record(DesPic, bookState, memory && memory->contains(DesPic)); };

  QFile book;
  std::optional<vmkpicdir::Header> header;
  if (openRegularFile(book, bookFile)) header = vmkpicdir::readHeader(book);
  book.close();
  if (!header) {
    errorMessage = QStringLiteral("Error converting picture.");
    return -1;
  }
  const bool web = header->layout().webImages();
  // Web images have no low-resolution form: converting them can only fail.
  const bool convert = header->l1 == 0 || header->l2 == 3 || (lowResolution && !web);
  if (!convert && !web) {
    errorMessage = QStringLiteral("Unknown Book Architecture.");
    return -1;
  }
  if (!convert) {
    // Cleared before the extraction, so that a failure there does not carry the request over to
    // the next picture.
    lowResolution = false;
    vmkjXObj obj(bookFile, pictureName, base, header->count, frameSize, memory.get());
    const int rc = obj.extractPicture();
    if (rc == 0) {
      picSize = obj.getWebObjectHW();
      DesPic = obj.getObjName();
      madeNow();
      return 0;
    }
    errorMessage = rc == -2 ? QStringLiteral("Unable to locate picture.") : QStringLiteral("Bad mime type formatin picture.");
    return rc == -2 ? -2 : -3;
  }
  // The suffix keeps this result apart from the normal picture. The cache check looks under the
  // plain base name, so a "_low" file does not answer later requests. The flag must be read here
  // before it is cleared.
  if (lowResolution) base += QStringLiteral("_low");
  lowResolution = false;
  vmkcallGraphics graphics(bookFile, pictureName, base, header->count,
                           getPicInfoOffset(header->l1, header->l2, header->count), memory.get());
  const qint64 rc = graphics.convertPicture();
  if (rc != 0) {
    errorMessage = graphics.failure.isEmpty() ? QStringLiteral("Unable to locate picture.") : graphics.failure;
    return rc;
  }
  // DesPic is set first because madeNow records that name and extractSize opens it; picSize then
  // uses the extents that extractSize stored.
  DesPic = base + QStringLiteral(".gif");
  madeNow();
  extractSize();
  picSize = QRect(0, 0, picWidth, picHeight);
  return 0;
}

// Reads the extents from the first mebibyte of the picture, preferring the copy in memory. A
// failure is reported to the user and leaves picWidth and picHeight as they were.
void vmkjXPicture::extractSize() {
  auto failed = [] {
    llui::notify(llui::Icon::Error, llui::kBoxTitle,
                       QStringLiteral("Error reading picture information."));
  };
  QByteArray data;
  if (std::optional<QByteArray> kept = memory ? memory->read(DesPic) : std::nullopt) {
    data = kept->left(1 << 20);
  } else {
    QFile file(DesPic);
    if (!file.open(QIODevice::ReadOnly)) return failed();
    data = file.read(1 << 20);
  }
  auto byte = [&](qsizetype at) { return quint8(data.at(at)); };
  if (DesPic.endsWith(QLatin1String(".gif"))) {
    if (data.size() < 13) return failed();
    qsizetype first = 13;
    // The 13 bytes of header and screen descriptor may be followed by a colour table of three
    // bytes an entry. Low bits of 7 mean 256 entries, so 768 bytes, and the next block starts at
    // 781.
    if (byte(10) & 0x80) first += 3 * (1 << ((byte(10) & 7) + 1));
    // Steps over one extension with a single data block: introducer, label, size byte, data and
    // terminator. A graphic control extension has a size of 4 and so takes 8 bytes.
    if (first + 2 < data.size() && byte(first) == 0x21) first = first + byte(first + 2) + 4;
    if (first >= data.size()) return failed();
    if (byte(first) == 0x2C) {
      if (first + 8 >= data.size()) return failed();
      // GIF stores the low byte first: 0x40 0x01 is 320.
      picWidth = byte(first + 5) | byte(first + 6) << 8;
      picHeight = byte(first + 7) | byte(first + 8) << 8;
    }
  } else if (DesPic.endsWith(QLatin1String(".jpg"))) {
    const qsizetype dqt = data.indexOf(QByteArray("\xFF\xDB", 2));
    const qsizetype sof = dqt < 0 ? -1 : data.indexOf(QByteArray("\xFF\xC0", 2), dqt);
    if (sof < 0 || sof + 8 >= data.size()) return failed();
    // Two marker bytes, two length bytes and one precision byte precede the height, which comes
    // before the width; both have the high byte first.
    const qsizetype at = sof + 2 + 3;
    picHeight = byte(at) << 8 | byte(at + 1);
    picWidth = byte(at + 2) << 8 | byte(at + 3);
  }
}

QRect vmkjXPicture::fit(const QRect& minimum, const QRect& maximum, const QRect& picture) {
  if (picture.contains(minimum) && maximum.contains(picture)) return picture;
  if (picture.width() <= 0 || picture.height() <= 0) return picture;
  // A picture that covers the minimum is too large here and shrinks into the maximum; any other is
  // scaled to fit within the minimum. With a maximum of 800x600, 1600x900 has ratios 0.5 and 0.67;
  // the smaller keeps the proportions and gives 800x450. contains also compares positions, so the
  // rectangles should share an origin.
  const QRect& target = picture.contains(minimum) ? maximum : minimum;
  const double s = std::min(double(target.width()) / picture.width(), double(target.height()) / picture.height());
  // Rounding up keeps a very thin picture at least one pixel wide and high.
  return QRect(0, 0, int(std::ceil(picture.width() * s)), int(std::ceil(picture.height() * s)));
}

// Keeps the unscaled extents, so a later getPicSize starts from the given picture and not from the
// fitted result.
QRect vmkjXPicture::scalePicSize(const QRect& minimum, const QRect& maximum, const QRect& picture) {
  picWidth = picture.width();
  picHeight = picture.height();
  return fit(minimum, maximum, picture);
}

QRect vmkjXPicture::getPicSize(const QRect& minimum, const QRect& maximum, bool fitIt) {
  // Measures only when no extents are known. If that fails, fit hands the empty rectangle back
  // before it would divide by zero.
  if (picWidth * picHeight == 0) extractSize();
  const QRect own(0, 0, picWidth, picHeight);
  return fitIt ? fit(minimum, maximum, own) : own;
}

void vmkjXPicture::showPic(QWidget* owner, const QRect& size) {
  delete pf;
  QPixmap picture;
  if (std::optional<QByteArray> kept = memory ? memory->read(DesPic) : std::nullopt)
    picture.loadFromData(*kept);
  else
    picture.load(DesPic);
  pf = vmkPictureWindow::show(owner, picture, size, [this] { picIsOpen = false; });
  // Set after the old window is deleted and the new one shown, so that only the new window's
  // closing clears it from here on.
  picIsOpen = true;
}
