/*
 * Builds list entries from a ready level or from a tag matched by its ending, case included; both
 * constructors leave topNum at -1.
 */
#include "vmkjitem.h"

#include <QStringList>

vmkjitem::vmkjitem(const QString& title, const QString& text, int level)
    : Text(text), Title(title), Level(level) {}

vmkjitem::vmkjitem(const QString& title, const QString& text, const QString& tag)
    : Text(text), Title(title), Level(levelOfTag(tag)) {}

int vmkjitem::levelOfTag(const QString& tag) {
  int level = 0;
  // Later matches override earlier ones, as the tests are made in turn.
  static const QStringList frontMatter = {"COVER", "NOTICES", "VNOTICE", "TOC", "PREFACE", "H0"};
  for (const QString& t : frontMatter)
    if (tag.endsWith(t)) level = 0;
  // A tag ending in "H3" gives 3, while one that matches nothing stays at 0.
  for (int h = 1; h <= 6; ++h)
    if (tag.endsWith(QStringLiteral("H%1").arg(h))) level = h;
  return level;
}
