// The reader's command line and argument list: what the program entry takes
// for itself (-d, -c, -z), the usage text, and the reader argument list that
// opens a book in a window (book, -t, -r, -s, -h, -b).
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vmkreader {

// The words the program entry takes before the window sees the list.
struct EntryArgs {
  QString runDir;           // normalised: ends with '/', "/" when -d is missing
  std::optional<QString> runDirWord;  // the word after -d exactly as given
  QString userDataDir;      // from -c, with a trailing '/'; empty when not given
  QString userBase;         // from -z: replaces the home directory as the base
  bool debug = false;       // -debug, any letter case
  bool usage = false;       // -?: show the usage text and end
};
EntryArgs scanEntryArgs(const QStringList& args);

// A system directory with a trailing separator; a trailing double quote
// (a quoted directory with a trailing backslash on a Windows command line)
// turns every quote into the separator.
QString normaliseRunDir(const QString& dir);

// The usage text, one line per entry.
QStringList usageLines();

// What the reader writes when the engine library is not in the system
// directory, one line per entry.
QStringList missingLibraryLines(const QString& libraryPath);

// The reader argument list after the scan.
struct ReaderArgs {
  QString book;  // empty: the user's guide
  std::optional<QString> topicId, reference, hit, shelf;
  std::optional<QString> searchOptions, searchRequest;
  bool initTopic = true;
  QStringList trace;  // the console lines the scan writes
};
ReaderArgs parseReaderArgs(const QStringList& args);

// The option string a hit search runs with: with a hit and both focus
// positions off, topic text is switched on.
QString hitSearchOptions(const QString& options, const QString& hit);

}  // namespace vmkreader
