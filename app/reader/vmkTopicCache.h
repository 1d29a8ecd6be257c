// The topic cache: one HTML page per shown topic in the cache folder of the
// user data directory, reused until the cache is cleaned.
//
// A page name holds the topic number, the book's file name made safe and a
// hash of the book's absolute path, so that names of two books never meet,
// stay one short path component, and no book name can reach outside the
// folder.
#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "vmkMemoryFiles.h"

namespace vmkreader {

class TopicCache {
public:
  // dir: the cache folder, with or without a trailing '/'. memory: where
  // pages go that the folder refuses (none: a fresh store of its own).
  explicit TopicCache(const QString& dir, std::shared_ptr<vmkbook::MemoryFiles> memory = {});

  QString dir() const { return folder; }
  // The page's file name and its full path.
  static QString pageName(int topic, const QString& bookName);
  QString pagePath(int topic, const QString& bookName) const;

  // The topics of this book that have a page in the folder.
  QList<int> cachedTopics(const QString& bookName) const;

  // Writes a page safely; false with the reason when it cannot.
  bool writePage(const QString& path, const QString& html, QString* error = nullptr) const;
  // Keeps a page: in its file, or in memory once the folder has refused
  // one (a page, a picture) with the reason.
  void keepPage(const QString& path, const QString& html) const;
  // Whether a page is kept (in its file or in memory); forgets one.
  bool hasPage(const QString& path) const;
  void removePage(const QString& path) const;
  const std::shared_ptr<vmkbook::MemoryFiles>& memory() const { return kept; }

  enum class Clean { All, Html };
  // Deletes the files of the folder (All) or those ending in "html"; empty
  // subfolders go too. Links are removed, never followed. The same files
  // kept in memory go as well. False when the folder does not exist.
  bool clean(Clean what) const;

  static constexpr int kMaxNameBytes = 255;

private:
  QString folder;
  std::shared_ptr<vmkbook::MemoryFiles> kept;
  // The name tail (book name and path hash) of the last absolute book
  // path asked for: every page turn asks again for the same book.
  mutable QString tailBook, tail;
};

}  // namespace vmkreader
