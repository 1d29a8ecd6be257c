// The book lists' view of a book object: forwards to vmkjbook, so that the
// reader window can hand its book to the list dialogs.
#pragma once

#include "vmkjlistdialog.h"

class vmkjbook;

class vmkjbooklists : public vmkListsBook {
public:
  explicit vmkjbooklists(vmkjbook& book) : book(book) {}
  QStringList getFigures() override;
  QStringList getFigureNames() override;
  QStringList getTables() override;
  QStringList getTableNames() override;
  QStringList getRevs() override;
  QString getTopicTitleText(int topic) override;
  QString getControlKey(const QString& key) override;
  int getTopicMatchID(const QString& topicId) override;
  QString getTopicBody(int topic, bool pictureIn, bool pictureScale) override;

private:
  vmkjbook& book;
};
