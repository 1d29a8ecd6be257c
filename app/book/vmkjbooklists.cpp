/*
 * Each call goes straight to the one vmkjbook held by reference, so nothing is cached here and
 * that book must outlive this object.
 */
#include "vmkjbooklists.h"

#include "vmkjbook.h"

QStringList vmkjbooklists::getFigures() { return book.getFigures(); }
QStringList vmkjbooklists::getFigureNames() { return book.getFigureNames(); }
QStringList vmkjbooklists::getTables() { return book.getTables(); }
QStringList vmkjbooklists::getTableNames() { return book.getTableNames(); }
QStringList vmkjbooklists::getRevs() { return book.getRevs(); }
QString vmkjbooklists::getTopicTitleText(int topic) { return book.getTopicTitleText(topic); }
QString vmkjbooklists::getControlKey(const QString& key) { return book.getControlKey(key); }
int vmkjbooklists::getTopicMatchID(const QString& topicId) { return book.getTopicMatchID(topicId); }
// The book's further wholePage argument cannot be chosen through this interface; it takes its
// default, true.
QString vmkjbooklists::getTopicBody(int topic, bool pictureIn, bool pictureScale) {
  return book.getTopicBody(topic, pictureIn, pictureScale);
}
