#pragma once
// Finds a picture that a topic names in the book's picture directory,
// extracts and converts it into the user's picture cache, and measures,
// scales and shows it.
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

#include "vmkMadeFiles.h"
#include "vmkMemoryFiles.h"

class QWidget;
class QDialog;

class vmkjXPicture {
public:
  vmkjXPicture() = default;
  ~vmkjXPicture();

  // Set by the reader window when the user follows a picture link: one
  // fresh conversion into the "_low" names, bypassing the cache. Cleared by
  // that conversion.
  bool lowResolution = false;

  void setUserDataDirectory(const QString& path) { userDataDirectory = path; }
  // Where pictures go that the cache folder refuses; none: they fail.
  void setMemoryFiles(std::shared_ptr<vmkbook::MemoryFiles> kept) { memory = std::move(kept); }
  // 11 cache hit, 0 made now, -1/-2/-3 or a converter's code on failure.
  qint64 getPicture(const QString& bookFile, const QString& pictureName, const QSize& frameSize);
  QString getPictureLocName() const { return DesPic; }
  bool isOpen() const { return picIsOpen; }
  // The picture of the cache base name that this object made from the
  // book file as it is now, unchanged since ("" when there is none).
  QString checkPictureExists(const QString& base, const QString& bookFile) const;
  static qint64 getPicInfoOffset(int l1, int l2, qint64 pictureCount);
  QRect getPicSize(const QRect& minimum, const QRect& maximum, bool fit);
  QRect scalePicSize(const QRect& minimum, const QRect& maximum, const QRect& picture);
  void showPic(QWidget* owner, const QRect& size);

  // The cache base name of a picture of a book; empty when the picture
  // name cannot be a single safe file name.
  static QString cacheBaseName(const QString& userDataDirectory, const QString& pictureName, const QString& bookFile);

  std::optional<QRect> picSize;
  QString errorMessage;
  int picWidth = 0, picHeight = 0;

private:
  void extractSize();
  static QRect fit(const QRect& minimum, const QRect& maximum, const QRect& picture);

  QDialog* pf = nullptr;
  QString DesPic;
  QString userDataDirectory;
  std::shared_ptr<vmkbook::MemoryFiles> memory;
  // What each picture made here was made from.
  vmkbook::MadeFiles made;
  bool picIsOpen = false;
};
