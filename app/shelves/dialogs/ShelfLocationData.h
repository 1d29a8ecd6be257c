// One location of a shelf dialog's list: a directory, how many publication
// files it holds, and whether it is ticked.
#pragma once

#include <QString>
#include <QStringList>

class ShelfLocationData {
public:
  // Counts the entries of pathName (once, no recursion) whose names, upper-
  // cased, end with one of the extensions. A directory that cannot be listed
  // counts 0 and says so in its text.
  ShelfLocationData(const QString& pathName, const QStringList& criteria, const QString& fileCriterionLabel);

  // "path (3 publications)", or "path (cannot be read)".
  QString toString() const;
  QString getName() const { return pathName; }
  int getSize() const { return numFilesInPath; }
  void invertSelected() { selected = !selected; }
  bool isSelected() const { return selected; }
  void setSelected(bool on) { selected = on; }
  bool isReadable() const { return readable; }

  // The tick of a click on the box: unticks, or ticks when the directory
  // exists. False when it could not be ticked (the caller says so).
  bool toggle();
  // Whether a change of this entry changes the table ("(0 ...)" does not).
  bool hasFiles() const { return numFilesInPath > 0; }

private:
  QString pathName;
  int numFilesInPath = 0;
  QString fileCriterionLabel;
  bool selected = false;
  bool readable = true;
};
