/*
 * Turns command-line words into plain structs through two independent passes, and supplies the
 * texts shown for usage and for a library that cannot be opened. One pass picks out the words the
 * program entry needs and ignores the rest; the other gathers what opens a book and takes a word
 * it does not recognise as the book name. An entry flag that carries a value must therefore be
 * known to both passes, or its value would end up as the book. No state is kept between calls.
 */
#include "vmkReaderArgs.h"

namespace vmkreader {

// A word ending in a quote, such as C:\sys", becomes C:\sys/ and returns at once, since the
// replaced quote already supplies the separator. An empty word becomes "/".
QString normaliseRunDir(const QString& dir) {
  QString d = dir;
  if (d.endsWith(QLatin1Char('"'))) return d.replace(QLatin1Char('"'), QLatin1Char('/'));
  if (!d.endsWith(QLatin1Char('/'))) d += QLatin1Char('/');
  return d;
}

static QString withSeparator(const QString& dir) {
  return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// A flag takes the next word whatever it looks like, so "-d -debug" names a directory and leaves
// debug off. A value flag standing last is ignored, and a repeated one keeps its last value.
EntryArgs scanEntryArgs(const QStringList& args) {
  EntryArgs e;
  QString run;
  for (int i = 0; i < args.size(); ++i) {
    const QString& w = args[i];
    const bool hasValue = i + 1 < args.size();
    if (w == QStringLiteral("-d") && hasValue) {
      run = args[++i];
      e.runDirWord = run;
    } else if (w == QStringLiteral("-c") && hasValue) {
      e.userDataDir = withSeparator(args[++i]);
    } else if (w == QStringLiteral("-z") && hasValue) {
      e.userBase = args[++i];
    } else if (w.compare(QStringLiteral("-debug"), Qt::CaseInsensitive) == 0) {
      e.debug = true;
    } else if (w == QStringLiteral("-?")) {
      e.usage = true;
    }
  }
  // Runs even without -d, giving "/"; only the unset runDirWord then tells a missing -d from a
  // given one.
  e.runDir = normaliseRunDir(run);
  return e;
}

// The numbers 1 to 9 are positions in the option string counted from 1: "001011000" switches on 3,
// 5 and 6.
QStringList usageLines() {
  return {
      QStringLiteral("Usage:  vmkb <filename> -d <sourcepath> <options>"),
      QStringLiteral("\nWhere:"),
      QStringLiteral("  All flags must be surrounded by at least one blank character"),
      QStringLiteral("  <filename>\t\t\tOptional book name"),
      QStringLiteral("  <sourcepath>\t\t\tRequired field, path vmkb is being executed from"),
      QStringLiteral("\nWhere <options> include:"),
      QStringLiteral("  -t <topic>\t\t\tOpen book to a topic"),
      QStringLiteral("  -r <reference>\t\tOpen book to a reference"),
      QStringLiteral("  -s <s_options> <arguments>\tOpen book to a search"),
      QStringLiteral("  -h <topic> -s ...\t\tOpen book to a topic and search"),
      QStringLiteral(" -z  <ini_root_path>   Directory that contains .ini files."),
      QStringLiteral("\nWhere <s_options> are 0 (off) or 1 (on) for the following:"),
      QStringLiteral("  1: Exact matches only"),
      QStringLiteral("  2: Exact matches ignoring case"),
      QStringLiteral("  3: Fuzzy search"),
      QStringLiteral("  4: List results in sequence"),
      QStringLiteral("  5: List results in order of importance"),
      QStringLiteral("  6: Search in topic text"),
      QStringLiteral("  7: Search in titles"),
      QStringLiteral("  8: Search indexed words"),
      QStringLiteral("  9: show advanced search options"),
      QStringLiteral("\nExamples:"),
      QStringLiteral("  vmkb \"c:\\books\\book.boo\" -d \"c:\\Program Files\\KWD\\QVL\\sys\" -t \"1.1\""),
      QStringLiteral("  vmkb \"c:\\books\\book.boo\" -d \"c:\\Program Files\\KWD\\QVL\\sys\" -s \"001011000\" \"Table 13-1\""),
  };
}

QStringList missingLibraryLines(const QString& libraryPath) {
  // The examples name the system directory as the build lays it out.
  return {
      QStringLiteral("\nERROR: Unable to open runtime library ") + libraryPath,
      QStringLiteral("\nPossible cause: Incorrect system path."),
      QStringLiteral("  Give the system directory with -d; the build lays it out at build/sys."),
      QStringLiteral("  Correct:\tvmkb -d build/sys"),
      QStringLiteral("  correct:\tvmkb -d build/sys/"),
  };
}

ReaderArgs parseReaderArgs(const QStringList& args) {
  ReaderArgs r;
  for (int i = 0; i < args.size(); ++i) {
    const QString& w = args[i];
    const bool one = i + 1 < args.size();
    if (w == QStringLiteral("-h")) {
      if (one) {
        r.hit = args[++i];
        r.initTopic = false;
      }
    } else if (w == QStringLiteral("-s")) {
      // Both words are needed, so the index moves past them together and neither is read as a flag
      // or book.
      if (i + 2 < args.size()) {
        r.searchOptions = args[i + 1];
        r.searchRequest = args[i + 2];
        i += 2;
      } else if (one) {
        ++i;  // a lone value is skipped, never taken as the book
      }
    } else if (w == QStringLiteral("-t")) {
      if (one) {
        r.topicId = args[++i];
        r.initTopic = false;
      }
    } else if (w == QStringLiteral("-r")) {
      if (one) {
        r.reference = args[++i];
        r.initTopic = false;
      }
    } else if (w == QStringLiteral("-b")) {
      if (one) r.shelf = args[++i];
    } else if (w == QStringLiteral("-d") || w == QStringLiteral("-c") || w == QStringLiteral("-z")) {
      // The value is stepped over so that it does not become the book name.
      if (one) ++i;
    } else if (w.compare(QStringLiteral("-debug"), Qt::CaseInsensitive) == 0) {
      // taken by the program entry and the list constructor
    } else {
      const QString book = w.trimmed();
      if (!book.isEmpty()) {
        // The last such word wins, while trace keeps a line for each.
        r.book = book;
        r.trace << QStringLiteral("Setting book name to @@") + book + QStringLiteral("@@");
      }
    }
  }
  return r;
}

// Indexes 5 and 6 are the usage text's options 6 and 7. With a hit, "001010000" becomes
// "001011000"; a string shorter than seven characters comes back unchanged, which also keeps both
// at() calls in range.
QString hitSearchOptions(const QString& options, const QString& hit) {
  QString o = options;
  if (!hit.isEmpty() && o.size() >= 7 && o.at(5) == QLatin1Char('0') && o.at(6) == QLatin1Char('0'))
    o[5] = QLatin1Char('1');
  return o;
}

}  // namespace vmkreader
