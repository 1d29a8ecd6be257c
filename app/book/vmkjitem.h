// One entry of a book's contents list, of a hit list or of a book list.
#pragma once

#include <QString>

class vmkjitem {
public:
  vmkjitem(const QString& title, const QString& text, int level);
  // The level comes from the topic's level tag (H0 to H6 and the front
  // matter tags).
  vmkjitem(const QString& title, const QString& text, const QString& tag);

  QString getText() const { return Text; }
  QString getTitle() const { return Title; }
  int getLevel() const { return Level; }
  int getTopNum() const { return topNum; }
  // The title, one blank and the text.
  QString getTitleText() const { return Title + QLatin1Char(' ') + Text; }

  static int levelOfTag(const QString& tag);

private:
  QString Text;
  QString Title;
  qint32 Level = 0;
  qint32 topNum = -1;
};
