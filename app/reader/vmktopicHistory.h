// The "Topics Seen" dialog: the titles of the topics shown so far, newest
// first. A double click names the chosen topic to the reader window.
#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>
#include <functional>

#include "vmkHelperList.h"

// The rows of the dialog without its widgets.
class vmkTopicHistoryRows {
public:
  // history: the reader's topic numbers, oldest first; title: a topic's
  // title text.
  vmkTopicHistoryRows(const QList<qint32>& history, const std::function<QString(int)>& title);
  const QList<qint32>& history() const { return entries; }
  const QStringList& titles() const { return historyList; }
  // Puts a title and a copy of entry `position` at the top.
  void addTopic(const QString& title, int position);

private:
  QList<qint32> entries;
  QStringList historyList;
};

class vmkjbook;

class vmktopicHistory : public QDialog {
  Q_OBJECT
public:
  static inline const QString SELECTED_PROPERTY = QStringLiteral("SELECTED_PROPERTY");

  // Builds, places and shows the dialog.
  vmktopicHistory(QWidget* owner, vmkjbook& book, const QList<qint32>& history);
  vmktopicHistory(QWidget* owner, const std::function<QString(int)>& title, const QList<qint32>& history);

  void addTopic(const QString& title, int position);

  vmkHelperList* historyBox = nullptr;
  const vmkTopicHistoryRows& rows() const { return model; }
  static QPoint placeFor(const QRect& owner, const QSize& dialog);

  // What a double click does: fires for the selected row, if any.
  void chooseSelected();

protected:
  void reject() override;

private:
  void build(QWidget* owner);
  vmkTopicHistoryRows model;
};
