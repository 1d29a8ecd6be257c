#include "vmkvImageRules.h"

#include <QProcess>

namespace vmkvImageRules {

FileKind classify(const QString& path) {
  const QString u = path.toUpper();
  if (u.endsWith(QLatin1String(".BOO"))) return FileKind::Book;
  if (u.endsWith(QLatin1String(".PDF"))) return FileKind::Pdf;
  if (u.endsWith(QLatin1String(".ION"))) return FileKind::Ion;
  return FileKind::Other;
}

QString systemDirArg(const QString& runDir) {
  const qsizetype last = runDir.lastIndexOf(QLatin1Char('/'));
  return last < 0 ? runDir : runDir.left(last);
}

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
  if (debug && !a.isEmpty()) a.insert(1, QStringLiteral("-debug"));
  return a;
}

QString Command::text() const {
  QStringList words{program};
  words << args;
  return words.join(QLatin1Char(' '));
}

Command pdfCommand(const QString& pdfProgram, const QString& file) {
  QStringList words = QProcess::splitCommand(pdfProgram);
  Command c;
  if (words.isEmpty()) return c;
  c.program = words.takeFirst();
  c.args = words;
  c.args << file;
  return c;
}

Command ionCommand(const QString& file) { return Command{file, {}}; }

QString ionQuestion(const Command& command) {
  return QStringLiteral("The shelf names a program to run:\n\n") + command.text() +
         QStringLiteral("\n\nDo you want to run it?");
}

Received receive(const QString& name, const QVariant& v, bool debug) {
  Received r;
  auto sizeOf = [](const QVariant& value) {
    if (value.canConvert<QSize>()) return value.toSize();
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

}  // namespace vmkvImageRules
