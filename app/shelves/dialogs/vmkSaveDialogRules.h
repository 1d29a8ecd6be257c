// What the save dialog decides, kept apart from its widgets: the filter
// entries, how a folder is listed, the folders of the directory combo, and
// what the typed name means when the user confirms it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class vmkSaveDialogRules {
public:
  // A filter entry: the text shown and the extension (lower case, no dot;
  // "*" for every file).
  struct Filter {
    QString description;
    QString extension;
  };

  vmkSaveDialogRules();

  // Inserts the entry at the top and selects it.
  void addFileFilter(const QString& description, const QString& extension);
  const QList<Filter>& filters() const { return fileFilters; }
  int selectedFilter() const { return selected; }
  void selectFilter(int index);
  QString selectedExtension() const;

  void prohibitFileOfType(const QString& extension) { prohibitExtensionList << extension.toLower(); }
  void setExtensionRestriction(bool on) { restrictExtensions = on; }
  bool extensionRestriction() const { return restrictExtensions; }
  // E is the extension with its dot (".bks"); false when it may not be saved.
  bool isValidExtension(const QString& e) const;

  // The folders (sorted, first) then the files that pass the extension,
  // each block sorted by whole path ignoring case. Null when dir cannot be
  // listed, so that the previous listing stays.
  struct Listing {
    QStringList paths;
    int folders = 0;  // the first paths are folders
  };
  static std::optional<Listing> listFolder(const QString& dir, const QString& extension);
  static std::optional<QStringList> listDirectory(const QString& dir, const QString& extension) {
    auto l = listFolder(dir, extension);
    return l ? std::optional<QStringList>(l->paths) : std::nullopt;
  }
  // The same over given names (folders and files as full paths).
  static QStringList arrange(QStringList folders, const QStringList& files, const QString& extension);

  // The directory combo: the drives, then the folders from the drive down to
  // dir (those that exist). Answers the index to select.
  static int directoryItems(const QStringList& drives, const QString& dir, QStringList& items);
  static bool isRoot(const QStringList& drives, const QString& path) { return drives.contains(path); }
  // Where a start directory (or a file in one) puts the dialog.
  static QString startingFolder(const QString& start);

  // What confirming the typed name T leads to, given the current folder.
  struct Accept {
    QList<QPair<QString, QString>> errors;  // boxes to show in order: title, text
    std::optional<QString> enterFolder;     // list this folder and set the combo to it
    std::optional<QString> nameText;        // new text of the name field
    bool focusName = false;
    bool clearSelection = false;
    QString saveFile;                       // chosen (ask before replacing), or empty
  };
  Accept accept(const QString& typed, const QString& currentFolder) const;

private:
  QList<Filter> fileFilters;
  int selected = 0;
  QStringList prohibitExtensionList;
  bool restrictExtensions = false;
};
