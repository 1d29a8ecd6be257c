// A second way to put a line's tags into its text: sort the tags by column,
// insert them from the end of the line towards its start, then join
// adjacent emphasis runs. The line formatter uses its column merge instead;
// these complete the topic reader's set of operations.
#pragma once

#include <QList>
#include <QString>
#include <utility>

class vmkjtagmerge {
public:
  // (tag, column) pairs in the order the line produced them.
  using TagList = QList<std::pair<QString, int>>;

  // The text with the tags of sortCodes(list, mode) inserted, emphasis
  // joined.
  static QString mergeStack(const TagList& list, const QString& text, int mode);
  // The pairs ordered by column from the highest to the lowest; ties are
  // settled by the tags' ranks. A negative mode keeps the first pair and the
  // font tags only.
  static TagList sortCodes(const TagList& list, int mode);
  // Joins adjacent or blank-separated runs of bold, italic and underline.
  static QString fixFormats(const QString& buffer);
  // False when a font tag is left open or encloses an unbalanced pair.
  static bool fontValidate(const QString& text);
};
