// The reader window's list of visited topics with back and forward movement.
#pragma once

#include <QList>

class vmkjhistory {
public:
  // Starts at the book's first topic.
  vmkjhistory();
  // Starts at the given topic, its only entry.
  explicit vmkjhistory(qint32 first);

  // Drops the entries ahead of the current one and appends the topic.
  void add(qint32 topic);
  // As add, unless the topic is the current entry.
  void addUnique(qint32 topic);
  qint32 goBack();
  qint32 goForward();

  // The entries, oldest first, for the topic history dialog.
  const QList<qint32>& entries() const { return list; }
  qsizetype size() const { return list.size(); }
  qint32 at(qsizetype i) const { return list.at(i); }
  qint32 pointer() const { return hpointer; }

  static constexpr qint32 maxlength = 35;

private:
  void trimToMax();

  QList<qint32> list;
  qint32 hpointer = 0;
};
