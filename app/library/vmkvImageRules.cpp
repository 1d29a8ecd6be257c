/*
 * Decides, without any widget, how a publication is opened, what an incoming event asks for and
 * which command a member name stands for. classify sorts a path by its ending, and the builders
 * after it turn a path into a reader's argument list or into a Command to run. receive turns a
 * named event into an Action plus the data that goes with it, and commandFor looks a member up in
 * the table from commandSources. Nothing is remembered between calls apart from that constant
 * table; reconcileUserDefined is the function that changes its arguments in place.
 */
#include "vmkvImageRules.h"

#include <QProcess>

namespace vmkvImageRules {

// Compares an upper-case copy of the path and never opens the file: "guide.boo" is a Book,
// "guide.boo.txt" is Other.
FileKind classify(const QString& path) {
  const QString u = path.toUpper();
  if (u.endsWith(QLatin1String(".BOO"))) return FileKind::Book;
  if (u.endsWith(QLatin1String(".PDF"))) return FileKind::Pdf;
  if (u.endsWith(QLatin1String(".ION"))) return FileKind::Ion;
  return FileKind::Other;
}

// Cuts at the last slash, wherever it is, so runDir has to end with its separator: "/opt/reader/"
// gives "/opt/reader", but "/opt/reader" would give "/opt". A path without a slash comes back
// whole.
QString systemDirArg(const QString& runDir) {
  const qsizetype last = runDir.lastIndexOf(QLatin1Char('/'));
  return last < 0 ? runDir : runDir.left(last);
}

// The file has to stay first and "-debug" second, the same places eventReaderArgs uses. With debug
// on, a.boo, s.bks and /opt/r/ give: a.boo -debug -b s.bks -d /opt/r.
QStringList rowReaderArgs(const QString& file, const QString& shelfFile, const QString& runDir, bool debug) {
  QStringList a{file};
  if (debug) a << QStringLiteral("-debug");
  a << QStringLiteral("-b") << shelfFile << QStringLiteral("-d") << systemDirArg(runDir);
  return a;
}

QStringList chooserReaderArgs(const QString& file, const QString& runDir, bool debug) {
  QStringList a{file};
  if (debug) a << QStringLiteral("-debug");
  a << QStringLiteral("-d") << systemDirArg(runDir);
  return a;
}

QStringList eventReaderArgs(const QStringList& list, bool debug) {
  QStringList a = list;
  // Position 1 is valid only if there is a first entry, hence the test for an empty list; with
  // exactly one entry the insert appends.
  if (debug && !a.isEmpty()) a.insert(1, QStringLiteral("-debug"));
  return a;
}

// Joins with plain spaces and adds no quotes, so an argument that contains a space can't be told
// from two. Use it for display, and program and args for running.
QString Command::text() const {
  QStringList words{program};
  words << args;
  return words.join(QLatin1Char(' '));
}

Command pdfCommand(const QString& pdfProgram, const QString& file) {
  // splitCommand honours double quotes, so a program path with spaces can be set in quotes. The
  // file is added after the split and stays one argument even when its name has spaces.
  QStringList words = QProcess::splitCommand(pdfProgram);
  Command c;
  // The empty program is the sign that no PDF program is set; a caller has to test for it before
  // running the command.
  if (words.isEmpty()) return c;
  c.program = words.takeFirst();
  c.args = words;
  c.args << file;
  return c;
}

// The path is not split, so one with spaces still names a single program.
Command ionCommand(const QString& file) { return Command{file, {}}; }

QString ionQuestion(const Command& command) {
  return QStringLiteral("The shelf names a program to run:\n\n") + command.text() +
         QStringLiteral("\n\nDo you want to run it?");
}

// Matches the event name exactly; an unknown name leaves Action::None, which asks nothing of the
// window.
Received receive(const QString& name, const QVariant& v, bool debug) {
  Received r;
  auto sizeOf = [](const QVariant& value) {
    if (value.canConvert<QSize>()) return value.toSize();
    // A default QSize is -1 by -1 and so not valid, which lets the callers below use isValid as
    // their only test.
    return QSize();
  };
  if (name == QLatin1String("OPENBOOK_PROPERTY_NON_INDEXED") || name == QLatin1String("OPENBOOK_PROPERTY_INDEX")) {
    const QStringList list = v.toStringList();
    if (list.isEmpty()) return r;  // nothing to open
    r.action = Action::OpenReader;
    r.readerArgs = eventReaderArgs(list, debug);
  } else if (name == QLatin1String("EXIT_PROPERTY_NON_INDEXED")) {
    r.action = Action::SetSearchOptions;
    r.text = v.toString();
  } else if (name == QLatin1String("SORT_PROPERTY")) {
    r.action = Action::RebuildPublications;
  } else if (name == QLatin1String("EXIT_SIZE_PROPERTY_INDEX")) {
    r.size = sizeOf(v);
    // The action is set only with a valid size, so a handler of this action need not check it
    // again. A size of 0 by 0 counts as valid.
    if (r.size.isValid()) r.action = Action::SetIndexedSearchSize;
  } else if (name == QLatin1String("EXIT_SIZE_PROPERTY_NON_INDEXED")) {
    r.size = sizeOf(v);
    if (r.size.isValid()) r.action = Action::SetSearchSize;
  } else if (name == QLatin1String("EXIT_PROPERTY")) {
    r.action = Action::UsersGuideClosed;
  } else if (name == QLatin1String("bookFilterSearchButtonPressed")) {
    r.action = Action::StartBookFilterSearch;
  }
  return r;
}

const QList<CommandSource>& commandSources() {
  // Built on the first call and shared afterwards, so the returned reference stays good. Several
  // members may name one command, but a member should appear once, because commandFor stops at the
  // first match.
  static const QList<CommandSource> table = {
      {QStringLiteral("createShelf"), WindowCommand::CreateShelf},
      {QStringLiteral("jcre"), WindowCommand::CreateShelf},
      {QStringLiteral("shelfDescription"), WindowCommand::ShelfDescription},
      {QStringLiteral("jdes"), WindowCommand::ShelfDescription},
      {QStringLiteral("viewBksDescPopup"), WindowCommand::ShelfDescription},
      {QStringLiteral("deleteShelves"), WindowCommand::DeleteShelves},
      {QStringLiteral("jdel"), WindowCommand::DeleteShelves},
      {QStringLiteral("deleteBksPopup"), WindowCommand::DeleteShelves},
      {QStringLiteral("openBook"), WindowCommand::OpenChooser},
      {QStringLiteral("jiopen"), WindowCommand::OpenSelected},
      {QStringLiteral("openBookPopup"), WindowCommand::OpenSelected},
      {QStringLiteral("exit"), WindowCommand::Close},
      {QStringLiteral("importBook"), WindowCommand::Import},
      {QStringLiteral("jiimp"), WindowCommand::Import},
      {QStringLiteral("cutBook"), WindowCommand::Cut},
      {QStringLiteral("jicut"), WindowCommand::Cut},
      {QStringLiteral("cutBookPopup"), WindowCommand::Cut},
      {QStringLiteral("copyBook"), WindowCommand::Copy},
      {QStringLiteral("jicpy"), WindowCommand::Copy},
      {QStringLiteral("copyBookPopup"), WindowCommand::Copy},
      {QStringLiteral("pasteBook"), WindowCommand::Paste},
      {QStringLiteral("jipst"), WindowCommand::Paste},
      {QStringLiteral("jides"), WindowCommand::BookDescription},
      {QStringLiteral("viewBookDescPopup"), WindowCommand::BookDescription},
      {QStringLiteral("editUDD"), WindowCommand::UserDefinedDirectories},
      {QStringLiteral("editDirectories"), WindowCommand::UserDefinedDirectories},
      {QStringLiteral("editDocumentTypePreferences"), WindowCommand::DocumentTypePreferences},
      {QStringLiteral("sortShelfName"), WindowCommand::SortShelvesName},
      {QStringLiteral("sortShelfDate"), WindowCommand::SortShelvesDate},
      {QStringLiteral("sortShelfTitle"), WindowCommand::SortShelvesTitle},
      {QStringLiteral("sortBooksName"), WindowCommand::SortBooksName},
      {QStringLiteral("sortBooksDate"), WindowCommand::SortBooksDate},
      {QStringLiteral("sortBooksTitle"), WindowCommand::SortBooksTitle},
      {QStringLiteral("sortBooksDocNo"), WindowCommand::SortBooksDocNo},
      {QStringLiteral("filterShelf"), WindowCommand::FilterShelves},
      {QStringLiteral("jfil"), WindowCommand::FilterShelves},
      {QStringLiteral("filterBooks"), WindowCommand::FilterBooks},
      {QStringLiteral("jifil"), WindowCommand::FilterBooks},
      {QStringLiteral("bookFiltersMenuItem"), WindowCommand::FilterBookBar},
      {QStringLiteral("refreshCD"), WindowCommand::Refresh},
      {QStringLiteral("changeActiveDirectories"), WindowCommand::ActiveDirectories},
      {QStringLiteral("autoRefreshItem"), WindowCommand::AutoRefresh},
      {QStringLiteral("gettingStarted"), WindowCommand::GettingStarted},
      {QStringLiteral("usersGuide"), WindowCommand::UsersGuide},
      {QStringLiteral("aboutProduct"), WindowCommand::About},
  };
  return table;
}

// The comparison is exact, case included. None is also what commandWorks reads as "not in the
// table".
WindowCommand commandFor(const QString& member) {
  for (const CommandSource& c : commandSources())
    if (c.member == member) return c.command;
  return WindowCommand::None;
}

// An empty criterion and a typed "*" look the same: "", "*" and "AB1" give Document No(*) Title(*)
// Name(AB1).
QString bookFilterLabel(const QString& docNo, const QString& title, const QString& name) {
  auto shown = [](const QString& v) { return v.isEmpty() || v == QLatin1String("*") ? QStringLiteral("*") : v; };
  return QStringLiteral("List of Shelves contains Document No(") + shown(docNo) + QStringLiteral(") Title(") +
         shown(title) + QStringLiteral(") Name(") + shown(name) + QLatin1Char(')');
}

void reconcileUserDefined(QStringList& allDirs, QStringList& selectedDirs, QStringList& userInputDirs) {
  // Runs from the end so that removeAt(i) shifts only entries already handled. Example: allDirs
  // {/a}, both other lists {/a, /b}. First /b is new and is appended to allDirs; then /a is found
  // and leaves both other lists. The result is allDirs {/a, /b} and {/b} in the others.
  for (qsizetype i = userInputDirs.size() - 1; i >= 0; --i) {
    // A copy, not a reference: removeAt takes the entry out of the list, and dir is still needed
    // for removeAll.
    const QString dir = userInputDirs[i];
    if (allDirs.contains(dir)) {
      userInputDirs.removeAt(i);
      selectedDirs.removeAll(dir);
    } else {
      allDirs.append(dir);
    }
  }
}

// Works on a copy, so the caller's list is unchanged. The comparison is textual: "/books" and
// "/books/" count as two directories.
QStringList bookPathWith(const QStringList& userDefined, const QString& dir) {
  QStringList out = userDefined;
  if (!out.contains(dir)) out.append(dir);
  return out;
}

}  // namespace vmkvImageRules
