// The topic cache: one HTML page per shown topic in the cache folder of the
// user data directory, reused until the cache is cleaned while it is the
// page this cache made from the book file as it is now.
//
// A page name holds the topic number, the book's file name made safe and a
// hash of the book's absolute path, so that names of two books never meet,
// stay one short path component, and no book name can reach outside the
// folder.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include "fs/fileidentity.h"
#include "vmkMadeFiles.h"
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
  // The book file as it is now; none when it cannot be looked at.
  static std::optional<llfs::FileIdentity> bookState(const QString& bookName);
  // Keeps a page made from the book file in the state `book` (bookState,
  // taken before the page was built): in its file, or in memory once the
  // folder has refused one (a page, a picture) with the reason.
  void keepPage(const QString& path, const QString& html, const std::optional<llfs::FileIdentity>& book);
  // Whether the page is one this cache kept, unchanged since, from the book
  // file as it is now. A page it did not keep (left by another window or
  // an earlier session, or by a cleaning that failed) never is.
  bool hasPage(const QString& path, const QString& bookName) const;
  // That page's bytes; none when hasPage says no.
  std::optional<QByteArray> readPage(const QString& path, const QString& bookName) const;
  // Forgets one.
  void removePage(const QString& path);
  const std::shared_ptr<vmkbook::MemoryFiles>& memory() const { return kept; }

  enum class Clean { All, Html };
  // Deletes the files of the folder (All) or those ending in "html"; empty
  // subfolders go too. Links are removed, never followed. The same files
  // kept in memory go as well, and so does what this cache knew of them,
  // whether their files could be deleted or not. False when the folder does
  // not exist.
  bool clean(Clean what);

  static constexpr int kMaxNameBytes = 255;

private:
  QString folder;
  std::shared_ptr<vmkbook::MemoryFiles> kept;
  // What each kept page was made from.
  vmkbook::MadeFiles made;
  // The name tail (book name and path hash) of the last absolute book
  // path asked for: every page turn asks again for the same book.
  mutable QString tailBook, tail;
};

}  // namespace vmkreader
