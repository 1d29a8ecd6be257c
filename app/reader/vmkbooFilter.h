// A file filter by extension for the choosers: accepts folders and the files
// whose name ends, in any letter case, with the extension.
#pragma once

#include <QFileInfo>
#include <QString>

class vmkbooFilter {
public:
  vmkbooFilter(const QString& extension, const QString& description)
      : booExt(extension.toLower()), booDescription(description) {}

  bool accept(const QFileInfo* file) const;
  QString getDescription() const { return booDescription; }
  // The chooser's filter line, such as "Pagewright Books (*.boo *.BOO)".
  QString nameFilter() const;

private:
  QString booExt;
  QString booDescription;
};
