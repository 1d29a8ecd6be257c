// The reader window's topic history: the topics shown, with a current
// position for back and forward. It starts empty for every book; a topic
// enters it only when it is shown with its record flag set, so a bookmarked
// topic shown on opening is not in it.
#pragma once

#include <QList>

class vmkBHistory {
public:
  // Records the topic after the current position (dropping what lay ahead
  // of it) unless it is the current entry; keeps the newest 35.
  void addUnique(qint32 topic);
  // Move one entry back or forward where there is one and answer the
  // current entry; -1 while the history is empty.
  qint32 goBack();
  qint32 goForward();

  // The entries, oldest first, for the topic history dialog.
  const QList<qint32>& entries() const { return list; }
  qsizetype size() const { return list.size(); }
  // Index of the current entry; -1 while empty.
  qint32 pointer() const { return hpointer; }

  static constexpr qint32 maxlength = 35;

private:
  QList<qint32> list;
  qint32 hpointer = -1;
};
