// What a reader window shows, apart from its widgets: the open book and
// where its file came from, the topics seen, the bookmark, the pages that
// carry hit marks and the view choices tied to the book. The window keeps
// it private and observes it: every change it must show arrives as a
// property change.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

#include "vmkjhistory.h"

class vmkjbook;

class vmkBFrameState : public QObject {
  Q_OBJECT
public:
  // Names of the changes the window observes.
  static inline const QString BOOK = QStringLiteral("book");
  static inline const QString BOOKMARK = QStringLiteral("bookmarkedTopic");
  static inline const QString OLD_BUILD = QStringLiteral("oldBuildBook");
  static inline const QString NO_SCALING = QStringLiteral("book14");

  explicit vmkBFrameState(QObject* parent = nullptr);
  ~vmkBFrameState() override;

  // The open book; none before the first book opens.
  vmkjbook* book() const { return vmkJBook.get(); }
  // Makes a newly opened book the one shown: its name, a history that starts
  // at first (or at the book's first topic), no bookmark and no marked
  // pages. Fires BOOK with the old and new name.
  void replaceBook(const QString& name, std::unique_ptr<vmkjbook> book, std::optional<int> first);

  const QString& getBookName() const { return BookName; }
  void setBookName(const QString& name) { BookName = name; }
  const QString& getBookPath() const { return thisBookPath; }
  void setBookPath(const QString& path) { thisBookPath = path; }
  const QString& getCallingBookshelf() const { return callingBookshelf; }
  void setCallingBookshelf(const QString& shelf) { callingBookshelf = shelf; }
  bool getInitTopic() const { return initTopic; }
  void setInitTopic(bool on) { initTopic = on; }
  bool getDebug() const { return debug; }
  void setDebug(bool on);

  vmkjhistory& history() { return topicHistory; }
  const vmkjhistory& history() const { return topicHistory; }

  int getBookmarkedTopic() const { return bookmarkedTopic; }
  void setBookmarkedTopic(int topic);

  // A reference link asks for a scroll once its page has loaded.
  void setTarget(const QString& reference);
  // The pending scroll, if any; taking it clears it.
  std::optional<QString> takeTarget();

  bool getOldBuildBook() const { return oldBuildBook; }
  void setOldBuildBook(bool on);
  // A book that offers no picture scaling (its layout pair 1, 0): the scale
  // choice the user made before comes back with the next book that does.
  bool getBook14() const { return book14; }
  void setScalingOffered(bool offered);
  bool getScalePicturesOrg() const { return scalePicturesOrg; }
  void setScalePicturesOrg(bool on) { scalePicturesOrg = on; }

  // Topics whose cached page carries the hit marks of a search.
  void markPage(int topic, bool marked);
  bool isMarked(int topic) const { return markedPages.contains(topic); }
  // The marked topics; afterwards none is marked.
  QSet<int> takeMarkedPages();

signals:
  void propertyChange(QString name, QVariant oldValue, QVariant newValue);

private:
  std::unique_ptr<vmkjbook> vmkJBook;
  QString BookName, thisBookPath, callingBookshelf;
  bool initTopic = true, debug = false;
  vmkjhistory topicHistory;
  int bookmarkedTopic = -1;
  bool target = false;
  QString targetRef;
  bool oldBuildBook = false, book14 = false, scalePicturesOrg = true;
  QSet<int> markedPages;
};
