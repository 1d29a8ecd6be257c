/*
 * Walks the argument words once, from left to right, and collects the settings, the lines to print
 * and, where the program must end, an exit status. An option that takes a value moves the index
 * past it, so the loop sees only words not yet used. A later word overwrites what an earlier one
 * set. The first mistake or help request ends the walk at once; otherwise the run directory is
 * checked last, and exitStatus stays unset when the program may start.
 */
#include "vmksArgs.h"

namespace {

const QString kHelp1 = QStringLiteral("\nFor a complete list of command line options type:");
const QString kHelp2 = QStringLiteral("  vmks -help");
constexpr int kMisuse = 2;

}  // namespace

QStringList vmksArgs::usage() {
  return {
      "\nUsage:  vmks <options> -d \"system_path\"",
      "\n\nWhere:  <options> include:",
      "\n  -i \"shelf_name\"\tOpens the specified bookshelf only",
      "\n  \"shelf_name\"\t\tDisplays the specfied bookshelf followed by\n\t\t\tall bookshelves found by searching\n\t\t\tthe User "
      "Defined Directories.",
      "\n  -s -u \"shelf_path(s)\"\topen bookshelf or shelves found in the",
      "\t\t\tlocation(s) specified by the \"shelf_path(s)\"\n\t\t\tand the user defined directories",
      "\n  -s \"shelf_path(s)\"\topen only the bookshelf or shelves found in\n\t\t\tthe path specified by "
      "\"shelf_path(s)\".",
      "\n  -b -u \"book_path(s)\"\tlook for books in the path(s) specified by\n\t\t\t\"book_path(s)\" and the User "
      "Defined Directories.",
      "\n  -b  \"book_path(s)\"\tlook for books in the path(s) specified by\n\t\t\t\"book_path(s)\" only.",
      "\n  -z \"ini_root_path\"\tDirectory that contains .ini files.",
      "\n\nWhere:",
      "  \"system_path\"\t\tThe absolute path name of the directory\n\t\t\tthat the file vmks is found in.",
      "  \"shelf_name\"\t\tThe absolute file name of a bookshelf.",
      "  \"shelf_path(s)\"\tSemicolon-delimited list of absolute paths\n\t\t\tcontaining bookshelves.",
      "  \"book_path(s)\"\tSemicolon-delimited list of absolute paths\n\t\t\tcontaining books.",
      "  \"ini_root_path\"\tIt is the directory that contains\n\t\t\t\"\\Application Data\\KWD\\QVL\\*.ini\".",
      "\n\nNotes: 1. Absolute paths must be semicolon-delimited if there is more than one.",
      "       2. All flags must be surrounded by at least one blank character",
      "       3. -d \"system_path\" is required.",
      "\n\nExamples:",
      "\n  With No Options:",
      "\n    vmks -d \"c:\\Program Files\\KWD\\QVL\\sys\"",
      "\n  With shelf option:",
      "\n    vmks \"c:\\shelves\\shelf.bks\" -d \"c:\\Program Files\\KWD\\QVL\\sys\"",
      "    vmks -i c:\\shelves\\shelf.bks -d \"c:\\Program Files\\KWD\\QVL\\sys\"",
      "\n  With book options:",
      "\n    vmks -b -u \"d:\\books;c:\\books\" -d \"c:\\Program Files\\KWD\\QVL\\sys\"",
      "    vmks -b \"d:\\books;c:\\books\" -d \"c:\\Program Files\\KWD\\QVL\\sys\"",
      "\n  With shelf options and book options:",
      "\n    vmks -s -u d:\\shelves;c:\\shelves -b -u c:\\books;a:\\books\n     -d \"c:\\Program Files\\KWD\\QVL\\sys\"",
      "\n  With all of the options:",
      "\n    vmks -i c:\\shelves\\shelf.bks -s -u d:\\shelves;c:\\shelves\n     -b -u c:\\books;a:\\books -d "
      "\"c:\\Program Files\\KWD\\QVL\\sys\"",
      "\n  With the help option:",
      "\n    vmks -help",
  };
}

vmksArgs vmksArgs::parse(const QStringList& args, bool isLinux, const QString& currentDir,
                         const std::function<QString(const QString&)>& userDataFor) {
  vmksArgs a;
  a.out << QStringLiteral("\nVmkvImage: Main starting ");
  // Each early end goes through here, so its lines follow those already collected. The result is a
  // copy of what was parsed so far, settings included.
  auto end = [&a](const QStringList& lines, int status) {
    a.out << lines;
    a.exitStatus = status;
    return a;
  };
  // Without arguments, Linux takes the current directory as run directory, and the loop below has
  // nothing to do. Elsewhere the usage text is printed and the status is 2.
  if (args.isEmpty()) {
    if (!isLinux) return end(usage(), kMisuse);
    a.runDirSet = true;
    a.runDir = currentDir;
  }
  auto is = [](const QString& word, const char* option) { return word.compare(QLatin1String(option), Qt::CaseInsensitive) == 0; };
  const qsizetype n = args.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QString& w = args[i];
    // Only the presence of a next word is tested, not its look: "-d -s" takes "-s" as the system
    // directory.
    const bool hasValue = i + 1 < n;
    auto missing = [&](const QString& line) { return end({line, kHelp1, kHelp2}, kMisuse); };
    if (is(w, "-d")) {
      if (!hasValue) return missing(QStringLiteral("Usage: vmks -d \"System Directory\""));
      QString v = args[++i];
      // A trailing backslash before a closing quote arrives as a quote.
      if (v.endsWith(QLatin1Char('"'))) v.replace(QLatin1Char('"'), QLatin1Char('/'));
      a.runDir = v;
      a.runDirSet = true;
    } else if (is(w, "-debug")) {
      a.debug = true;
    } else if (is(w, "-c")) {
      // Unlike the other options with a value, a trailing -c is skipped without a message or an
      // exit status.
      if (!hasValue) continue;
      QString v = args[++i];
      // The separator is added here, so userDataDirectory ends with '/' after -c; the line is
      // printed only when it had to be added.
      if (!v.endsWith(QLatin1Char('/'))) {
        a.out << QStringLiteral("\nVmkvImage -c userDataDirectory=") + v;
        v += QLatin1Char('/');
      }
      a.userDataDirectory = v;
    } else if (is(w, "-s")) {
      if (!hasValue) return missing(QStringLiteral("Usage: vmks -d \"System Directory\" -s \"path1;path2;...\""));
      // "-s -u paths" uses up three words and leaves use true, while "-s paths" uses up two and
      // turns it false. The index moves by the matching amount, so neither -u nor the paths are
      // read again as options. The -b branch works the same way with useBookPath.
      if (is(args[i + 1], "-u")) {
        if (i + 2 >= n)
          return missing(QStringLiteral("Usage: vmks -d \"System Directory\" -s -u \"path1;path2;...\""));
        a.use = true;
        a.userInputShelfPath = args[i + 2];
        i += 2;
      } else {
        a.use = false;
        a.userInputShelfPath = args[++i];
      }
    } else if (w == QLatin1String("-A")) {
      if (!hasValue) return missing(QStringLiteral("Usage: vmks -d \"System Directory\" -A \"path1;path2;...\""));
      a.use = true;
      a.autoRun = true;
      a.userInputShelfPath = args[++i];
    } else if (is(w, "-i")) {
      if (!hasValue) return missing(QStringLiteral("Usage: vmks -d \"System Directory\" -i \"shelfname\""));
      a.ignore = true;
      a.shelfName = args[++i];
    } else if (is(w, "-b")) {
      if (!hasValue) return missing(QStringLiteral("Usage: vmks -d \"System Directory\" -b \"path1;path2;...\""));
      if (is(args[i + 1], "-u")) {
        if (i + 2 >= n)
          return missing(QStringLiteral("Usage: vmks -d \"System Directory\" -b -u \"path1;path2;...\""));
        a.useBookPath = true;
        a.userInputBookPath = args[i + 2];
        i += 2;
      } else {
        a.useBookPath = false;
        a.userInputBookPath = args[++i];
      }
    } else if (is(w, "-h") || is(w, "-help")) {
      return end(usage(), 0);
    } else if (is(w, "-u")) {
      // A -u that belongs to -s or -b was already used up there, so one that gets here stands
      // alone or in the wrong place.
      return end({QStringLiteral("Usage: vmks -d \"System Directory\" -b -u \"path1;path2;...\""),
                  QStringLiteral("  or   vmks -d \"System Directory\" -s -u \"path1;path2;...\""), kHelp1, kHelp2},
                 kMisuse);
    } else if (is(w, "-z")) {
      if (!hasValue) return missing(QStringLiteral("Usage: vmks -z \"Home Directory\""));
      a.zHome = args[++i];
      // Without a converter the home directory itself serves as user data directory. Since -c sets
      // the same field, the later of the two options wins.
      a.userDataDirectory = userDataFor ? userDataFor(a.zHome) : a.zHome;
      a.out << QStringLiteral("\nVmkvImage -Z option userDefDir =") + a.zHome;
    } else {
      // Whatever matched no option is taken as the shelf name, a misspelt option included. The
      // ignore flag stays as it is; only -i sets it.
      a.shelfName = w;
    }
  }
  // Reached on a normal end of the loop. With arguments present only -d sets runDirSet, so
  // "-debug" alone ends with status 2 even on Linux.
  if (!a.runDirSet) {
    return end({QStringLiteral("Error: Invalid System Directory\n"),
                QStringLiteral("Usage: vmks -d \"System Directory\""), kHelp1, kHelp2},
               kMisuse);
  }
  return a;
}
