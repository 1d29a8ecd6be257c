/*
 * Supplies the shelf search dialogs with their rules as functions over strings: the request limit,
 * the reader's arguments for a chosen hit, the labels, and the hand-over to the PDF add-on. For
 * that hand-over, writeRequestFile joins the folder, name and content that three smaller functions
 * work out, and it alone touches the disk. HitBooks is the one piece that gathers state, a book at
 * a time during a search. pdfCommand only builds a command; starting it is the caller's part.
 */
#include "vmkShelfSearchRules.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "fs/safereplace.h"
#include "vmkSaveFile.h"

namespace vmksearch {

bool requestTooLong(const QString& request) {
  // Code page 850 holds one byte per character; a character it lacks
  // becomes one substitution byte, so code points count bytes.
  qsizetype bytes = 0;
  for (qsizetype i = 0; i < request.size(); ++i) {
    // A surrogate pair is one character in two QChars: a letter and an emoji make three QChars but
    // count 2. A lone surrogate counts 1.
    if (request[i].isHighSurrogate() && i + 1 < request.size() && request[i + 1].isLowSurrogate()) ++i;
    ++bytes;
  }
  return bytes > kMaxRequestBytes;
}

QString readerOrder(const QString& spref) {
  QString s = spref;
  // "001010111" becomes "001011011". A string shorter than seven characters lacks one of the two
  // positions and is passed on unchanged.
  if (s.size() >= 7) std::swap(s[5], s[6]);
  return s;
}

QStringList shelfHitArgs(const QString& bookFile, const QString& shelf, const QString& spref, const QString& request,
                         const QString& hit, const QString& runDir) {
  // Each element stays one argument, so blanks in the request need no quoting. The request has no
  // switch of its own: it must directly follow the options.
  return {bookFile, QStringLiteral("-b"), shelf, QStringLiteral("-s"), readerOrder(spref), request,
          QStringLiteral("-h"), hit, QStringLiteral("-d"), runDir};
}

QStringList bookshelfHitArgs(const QString& bookFile, const QString& spref, const QString& request, const QString& hit,
                             const QString& runDir) {
  return {bookFile, QStringLiteral("-s"), readerOrder(spref), request, QStringLiteral("-h"), hit,
          QStringLiteral("-d"), runDir};
}

QStringList indexedHitArgs(const QString& path, const QString& request, const QString& hit, const QString& runDir) {
  return {path, QStringLiteral("-s"), kIndexedHitOptions, request, QStringLiteral("-h"), hit, QStringLiteral("-d"),
          runDir};
}

void HitBooks::add(int numHits, const QString& file, const QString& name, const QString& title,
                   const QString& shelf) {
  // Drops books without hits as well as those where the engine gave a negative answer.
  if (numHits <= 0) return;
  if (unique && books.names.contains(name)) return;
  books.append(file, name, title, shelf);
}

QString booksFoundText(int count) { return QString::number(count) + QStringLiteral(" Books with Hits Found:"); }
QString bookHitsText(int count, const QString& name) {
  return QString::number(count) + QStringLiteral(" Search Results within Book ") + name;
}
QString bookshelfHitsText(int count, const QString& name) {
  return QString::number(count) + QStringLiteral(" Search Results For Book ") + name;
}
QString bookshelfFirstHitsText(int count, const QString& name) {
  return QString::number(count) + QStringLiteral(" Search Hits For Book ") + name + QStringLiteral(":");
}
QString documentsFoundText(int count) {
  return QString::number(count) + QStringLiteral(" Documents with Hits Found:");
}
QString documentHitsText(int count, const QString& name) {
  return QString::number(count) + QStringLiteral(" Search Results within Book ") + name;
}

bool isCatalogFile(const QString& shelfFile) { return shelfFile.toUpper().endsWith(QLatin1String(".QDX")); }
bool isPdfFile(const QString& path) { return path.toUpper().endsWith(QLatin1String(".PDF")); }

QString shelfLabel(const QString& shelfFile) {
  const QString u = shelfFile.toUpper();
  const qsizetype start = u.lastIndexOf(QLatin1Char('/')) + 1;
  qsizetype end = u.lastIndexOf(QLatin1Char('.'));
  // The last dot may be missing or belong to a folder: in "/shelf.d/main" it is at 6 while the
  // name starts at 9, so the label runs to the end, "MAIN".
  if (end < start) end = u.size();
  return u.mid(start, end - start);
}

QStringList notSearchedEntries(const QStringList& names, const QStringList& titles, const QStringList& flags,
                               const QString& shelfFile) {
  QStringList out;
  const QString shelf = shelfLabel(shelfFile);
  std::optional<QString> kept;
  // Walks from the end so that the nearest indexed entry after each one is already in kept. Names
  // A, A, B with flags 0, 1, 0 list only B. The result is therefore in reverse of the engine's
  // order.
  for (qsizetype i = names.size() - 1; i >= 0; --i) {
    const QString& name = names[i];
    // A missing flag reads as an empty string and so counts as indexed.
    if (flags.value(i) != QLatin1String("0")) {
      kept = name;
      continue;
    }
    if (kept && *kept == name) continue;
    out << name + QStringLiteral(" (") + titles.value(i) + QStringLiteral(") on shelf: ") + shelf;
  }
  return out;
}

std::optional<QString> requestFileDir(const QString& userDataDirectory) {
  const qsizetype at = userDataDirectory.toUpper().lastIndexOf(QLatin1String("QVL"));
  if (at < 0) return std::nullopt;
  // "/home/u/QVL/data/" gives "/home/u/dovxKwdAls/": the "QVL" and all after it fall away.
  return userDataDirectory.left(at) + QStringLiteral("dovxKwdAls/");
}

QString requestFileName(const QString& pdfPath) {
  const QString u = pdfPath.toUpper();
  const qsizetype start = u.lastIndexOf(QLatin1Char('/')) + 1;
  const qsizetype dot = u.lastIndexOf(QLatin1Char('.'));
  // The stem keeps its dot and gets one if the name has none: "/docs/guide.v2.pdf" gives
  // "GUIDE.V2.dovx", "/docs.d/guide" gives "GUIDE.dovx".
  const QString stem = dot >= start ? u.mid(start, dot - start + 1) : u.mid(start) + QLatin1Char('.');
  return stem + QStringLiteral("dovx");
}

QString escapeRequestValue(const QString& request) {
  QString out;
  out.reserve(request.size());
  for (const QChar c : request) {
    switch (c.unicode()) {
      // "%" is written as %25 so that a typed "%26" is not taken for an escaped "&". One pass over
      // the input means the "%" signs added here are not escaped again: "a&b%" becomes "a%26b%25".
      case '%': out += QStringLiteral("%25"); break;
      case '&': out += QStringLiteral("%26"); break;
      case '=': out += QStringLiteral("%3D"); break;
      case '\r': out += QStringLiteral("%0D"); break;
      case '\n': out += QStringLiteral("%0A"); break;
      default: out += c;
    }
  }
  return out;
}

QByteArray requestFileContent(const QString& request) {
  return (QStringLiteral("&dovx=KWDAdvancedLinguisticsSearch&SEARCHREQUEST=") + escapeRequestValue(request) +
          QStringLiteral("&TYPE=FUZZY&RANK=RANK&SEARCHTOPIC=TOPIC&SEARCHTEXT=TEXT&SEARCHINDEX=INDEX"))
      .toUtf8();
}

// error is set only for Failed; NoFolder leaves both strings untouched. An empty savedButStep
// after Written means that no later step failed.
RequestFileResult writeRequestFile(const QString& userDataDirectory, const QString& pdfPath, const QString& request,
                                   QString* error, QString* savedButStep) {
  const std::optional<QString> dir = requestFileDir(userDataDirectory);
  // The folder belongs to the add-on: it is never created here.
  if (!dir || !QFileInfo(*dir).isDir()) return RequestFileResult::NoFolder;
  const QString target = *dir + requestFileName(pdfPath);
  QString why, stepFailed;
  // A link in the file's place is replaced, not followed.
  if (!vmkbook::saveFileBytes(target, requestFileContent(request), &why, &stepFailed, llfs::LinkMode::Replace)) {
    if (error) *error = why;
    return RequestFileResult::Failed;
  }
  if (!stepFailed.isEmpty()) {
    // Without a string to receive them the words are printed, so the failed step does not go
    // unnoticed.
    if (savedButStep) *savedButStep = vmkbook::savedButStepFailed(target, stepFailed);
    else vmkbook::printSavedButStepFailed(target, stepFailed);
  }
  return RequestFileResult::Written;
}

QString PdfCommand::text() const {
  QStringList words{program};
  words << args;
  // Joined without quoting, so a path with blanks cannot be told from two words; to start the
  // program, use program and args.
  return words.join(QLatin1Char(' '));
}

PdfCommand pdfCommand(const QString& pdfProgram, const QString& path) {
  PdfCommand c;
  // splitCommand honours double quotes, so a program path with blanks can be configured in quotes.
  // A blank setting gives no words and leaves program empty, which callers have to check.
  QStringList words = QProcess::splitCommand(pdfProgram);
  if (words.isEmpty()) return c;
  c.program = words.takeFirst();
  c.args = words;
  // Added after the split so that blanks in the path do not break it up: "viewer -n" with "/a
  // b.pdf" gives the arguments "-n" and "/a b.pdf".
  c.args << path;
  return c;
}

}  // namespace vmksearch
