// The library window's rules that need no widgets: how a publication is
// opened (reader argument lists, the PDF and program commands) and what
// each event its receiver gets asks for.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace vmkvImageRules {

enum class FileKind { Book, Pdf, Ion, Other };
// By the ending, case ignored: .BOO, .PDF, .ION.
FileKind classify(const QString& path);

// The system directory as the reader's "-d" takes it: without its last
// separator.
QString systemDirArg(const QString& runDir);
// A publication row: F, ["-debug",] "-b", B, "-d", S.
QStringList rowReaderArgs(const QString& file, const QString& shelfFile, const QString& runDir, bool debug);
// The File menu's chooser: F, ["-debug",] "-d", S.
QStringList chooserReaderArgs(const QString& file, const QString& runDir, bool debug);
// A search hit's list, with "-debug" after its first entry under -debug.
QStringList eventReaderArgs(const QStringList& list, bool debug);

struct Command {
  QString program;
  QStringList args;
  // The command as the user reads it in messages.
  QString text() const;
};
// The configured PDF program split into words, then the file as one more
// argument; no program when the setting is empty.
Command pdfCommand(const QString& pdfProgram, const QString& file);
// A program named by a shelf: the file itself, with no arguments.
Command ionCommand(const QString& file);
// The question shown before a program named by a shelf runs.
QString ionQuestion(const Command& command);

// What an event asks of the library window.
enum class Action { None, OpenReader, SetSearchOptions, RebuildPublications, SetIndexedSearchSize,
                    SetSearchSize, UsersGuideClosed, StartBookFilterSearch };
struct Received {
  Action action = Action::None;
  QStringList readerArgs;  // OpenReader
  QString text;            // SetSearchOptions
  QSize size;              // the two sizes
};
Received receive(const QString& name, const QVariant& newValue, bool debug);

// The window's commands. Each menu item, tool button and pop-up entry (by
// its member name) names one; the window runs it through one handler.
enum class WindowCommand {
  None, CreateShelf, ShelfDescription, DeleteShelves, OpenChooser, OpenSelected, Close, Import, Cut, Copy,
  Paste, BookDescription, UserDefinedDirectories, DocumentTypePreferences, SortShelvesName, SortShelvesDate,
  SortShelvesTitle, SortBooksName, SortBooksDate, SortBooksTitle, SortBooksDocNo, FilterShelves, FilterBooks,
  FilterBookBar, Refresh, ActiveDirectories, AutoRefresh, GettingStarted, UsersGuide, About
};
struct CommandSource {
  QString member;
  WindowCommand command;
};
// Every source of a command, in menu order.
const QList<CommandSource>& commandSources();
WindowCommand commandFor(const QString& member);

// The label of the List of Shelves after a book filter search; "*" stands
// for an empty criterion.
QString bookFilterLabel(const QString& docNo, const QString& title, const QString& name);

// After the User Defined Directories dialog saved: allDirs is the new list
// of User Defined Directories; each command-line directory (last first)
// that is one of them leaves the command-line list and the active
// directories, any other is appended to allDirs. Directories compare
// exactly: Linux names are case-sensitive.
void reconcileUserDefined(QStringList& allDirs, QStringList& selectedDirs, QStringList& userInputDirs);

// The User Defined Directories after a shelf was saved in dir and the user
// agreed to add it: the user's own directories, then dir when new.
QStringList bookPathWith(const QStringList& userDefined, const QString& dir);

}  // namespace vmkvImageRules
