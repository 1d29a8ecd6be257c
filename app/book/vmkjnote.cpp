#include "vmkjnote.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cstdio>
#include <stdexcept>

#include "fs/safereplace.h"
#include "ui/llui.h"
#include "vmkconfig.h"
#include "vmksettingvalue.h"
#include "vmktextlines.h"

const QString vmkjnote::fsep = QStringLiteral("/");

namespace {

const QString kSecurityWord = QStringLiteral("Security");
// Marks a record whose body lines carry escapes: "\r" for a carriage return
// and "\\" for a backslash. Readers that know nothing of it ignore the word.
const QString kEscapedFlag = QStringLiteral("ESC");

void tell(llui::Icon icon, const QString& text) { llui::notify(icon, llui::kBoxTitle, text); }

// One line of the file. Text is UTF-8; a line that is not (a file written
// one byte per character) is read byte for byte.
QString decodeLine(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = utf8.decode(bytes);
  return utf8.hasError() ? QString::fromLatin1(bytes) : s;
}

QList<QString> splitLines(const QByteArray& data) {
  QList<QString> lines;
  for (const QByteArray& line : splitTextLines(data)) lines.append(decodeLine(line));
  return lines;
}

// An optional minus sign and decimal digits.
bool parseDecimal(const QString& s, int& value) {
  static const QRegularExpression re(QStringLiteral("^-?[0-9]+$"));
  if (!re.match(s).hasMatch()) return false;
  bool ok = false;
  value = s.toInt(&ok);
  return ok;
}

QString escapeLine(QString line) {
  line.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  line.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
  return line;
}

QString unescapeLine(const QString& line) {
  QString out;
  out.reserve(line.size());
  for (qsizetype i = 0; i < line.size(); ++i) {
    if (line[i] == QLatin1Char('\\') && i + 1 < line.size()) {
      QChar n = line[++i];
      out += n == QLatin1Char('r') ? QChar(QLatin1Char('\r')) : n;
    } else {
      out += line[i];
    }
  }
  return out;
}

// Header texts come from the book's profile; one holding a line break or a
// NUL would split the header, and is left out (the header lines are never
// read back).
QString oneLine(const QString& s) { return vmksetting::kept(s, QString(), QString()); }

// The first free name of the kind <file>.unreadable, <file>.unreadable-2, ...:
// no notes file or backup ends so, and none of another book can be it.
QString freeKeptName(const QString& file) {
  const QString base = file + QStringLiteral(".unreadable");
  QString name = base;
  for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
    name = base + QLatin1Char('-') + QString::number(n);
  return name;
}

}  // namespace

vmkjnote::vmkjnote(const QString& runDir, const QString& bookFile, const QString& userDataDirectory_)
    : userDataDirectory(userDataDirectory_) {
  configurations = std::make_unique<vmkconfig>(runDir, userDataDirectory, QString(), nullptr);
  nDir = configurations->getNotesPath(true);
  parseNoteFile(nDir, bookFile);
}

vmkjnote::~vmkjnote() = default;

bool vmkjnote::parseNoteFile(const QStringList& directories, const QString& bookFile) {
  QStringList dirs = directories;
  QFileInfo book(bookFile);
  QString name = book.fileName();
  // A name without a stem keeps its whole text.
  qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString notesName = (dot > 0 ? name.left(dot) : name) + QStringLiteral(".ntf");
  if (bookFile.contains(QLatin1Char('/'))) dirs.append(book.path());

  notesFileExists = false;
  for (const QString& dir : dirs) {
    inputFileName = dir + fsep + notesName;
    if (QFileInfo::exists(inputFileName)) {
      notesFileExists = true;
      break;
    }
  }
  if (!notesFileExists) {
    inputFileName = dirs.size() > 1 ? dirs.first() + fsep + notesName : QString();
    return false;
  }

  std::string data;
  if (!llfs::readFile(QFile::encodeName(inputFileName).toStdString(), data)) {
    unreadable(false);
    return true;
  }
  readNotes(splitLines(QByteArray(data.data(), static_cast<qsizetype>(data.size()))));
  return true;
}

bool vmkjnote::readNotes(const QList<QString>& lines) {
  static const QRegularExpression blanks(QStringLiteral("[ \t\r\n\f]+"));
  qsizetype i = 0;
  // The security line is the one whose first word is "Security": a short
  // title or document number that holds the word does not count.
  for (;; ++i) {
    if (i >= lines.size()) {
      unreadable(true);
      return false;
    }
    QStringList words = lines[i].split(blanks, Qt::SkipEmptyParts);
    if (!words.isEmpty() && words.first() == kSecurityWord) break;
  }
  ++i;
  while (i < lines.size()) {
    const QStringList words = lines[i++].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList parts = words.size() >= 2 ? words[1].split(QLatin1Char('.'), Qt::SkipEmptyParts) : QStringList();
    QStringList idRuns = words.isEmpty() ? QStringList()
                                         : words[0].split(QRegularExpression(QStringLiteral("[&,]")),
                                                          Qt::SkipEmptyParts);
    if (words.size() < 3 || parts.size() < 4 || idRuns.isEmpty()) {
      unreadable(true);
      return false;
    }
    int unused = 0, count = 0;
    if (!parseDecimal(parts[3], unused) || (parts.size() > 4 && !parseDecimal(parts[4], unused)) ||
        !parseDecimal(words[2], count))
      return false;
    const bool escaped = words.size() > 3 && words[3] == kEscapedFlag;
    // A record cut short by the file's end keeps the lines it has.
    QStringList body;
    for (int k = 0; k < std::max(count, 1) && i < lines.size(); ++k)
      body.append(escaped ? unescapeLine(lines[i++]) : lines[i++]);
    const QString text = body.join(QLatin1Char('\n'));
    notes.append({idRuns.first(), entryOf(idRuns.first(), text), text});
  }
  return true;
}

void vmkjnote::unreadable(bool damaged) {
  // The user's notes in it would otherwise be gone after two saves (the
  // first makes it the backup, the second replaces the backup).
  unreadableKept = freeKeptName(inputFileName);
  const QString where = QStringLiteral("\nSaving notes keeps ") + inputFileName + QStringLiteral(" as ") +
                        unreadableKept + QLatin1Char('.');
  if (damaged)
    tell(llui::Icon::Error, QStringLiteral("Error parsing notes file.") + where);
  else
    tell(llui::Icon::Information, QStringLiteral("Could not read notes file.") + where);
}

bool vmkjnote::keepUnreadable() {
  if (unreadableKept.isEmpty() || !QFileInfo::exists(inputFileName)) return true;
  // Taken meanwhile: the next free name; a rename never replaces a file.
  while (!QFile::rename(inputFileName, unreadableKept)) {
    if (!QFileInfo::exists(unreadableKept) && !QFileInfo(unreadableKept).isSymLink()) return false;
    unreadableKept = freeKeptName(inputFileName);
  }
  std::fprintf(stdout, "notes: %s kept as %s\n", QFile::encodeName(inputFileName).constData(),
               QFile::encodeName(unreadableKept).constData());
  std::fflush(stdout);
  unreadableKept.clear();
  return true;
}

const vmkjnote::Note& vmkjnote::at(int index) const {
  if (index < 0 || index >= notes.size()) throw std::out_of_range("note index out of range");
  return notes[index];
}

QString vmkjnote::getNoteTitle(int index) const { return at(index).title; }
QString vmkjnote::getNoteEntry(int index) const { return at(index).entry; }
QString vmkjnote::getNoteBody(int index) const { return at(index).body; }

QStringList vmkjnote::getNoteEntries() const {
  QStringList out;
  for (const Note& n : notes) out.append(n.entry);
  return out;
}

QList<int> vmkjnote::hasNotes(const QString& topicId) const {
  QList<int> out;
  for (int i = 0; i < notes.size(); ++i)
    if (notes[i].title == topicId) out.append(i);
  return out;
}

QString vmkjnote::entryOf(const QString& topicId, const QString& body) {
  return topicId + QStringLiteral("    ") + body.section(QLatin1Char('\n'), 0, 0);
}

void vmkjnote::addNote(const QString& topicId, const QString& body) {
  notes.append({topicId, entryOf(topicId, body), body});
}

void vmkjnote::setNoteBodyTitle(const QString& body, int index) {
  at(index);
  notes[index].body = body;
  notes[index].entry = entryOf(notes[index].title, body);
}

bool vmkjnote::deleteNote(vmkNotesBook& book, int index) {
  if (index < 0 || index >= notes.size()) return false;
  notes.removeAt(index);
  if (notes.isEmpty()) {
    // A file reported unreadable is kept, not deleted.
    if (!unreadableKept.isEmpty()) return keepUnreadable();
    return QFile::remove(inputFileName);
  }
  return saveNoteFile(book);
}

QString vmkjnote::fixWidth2(int n) {
  if (n >= 0 && n <= 9) return QStringLiteral("0") + QString::number(n);
  return QString::number(n);
}

QString vmkjnote::fixWidth6(int n) {
  if (n >= 0 && n <= 99999) return QString::number(n).rightJustified(6, QLatin1Char('0'));
  return QString::number(n);
}

int vmkjnote::nLines(const QString& text) { return static_cast<int>(text.count(QLatin1Char('\n'))) + 1; }

QString vmkjnote::CRtoCRLF(const QString& text) {
  QString out = text;
  out.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return out;
}

QString vmkjnote::convertedDate() {
  const QDateTime now = llui::ui().now();
  const QDate d = now.date();
  const QTime t = now.time();
  return QStringLiteral("Date: ") + QString::number(d.year()) + fixWidth2(d.month()) + fixWidth2(d.day()) +
         QStringLiteral("; Time: ") + fixWidth2(t.hour()) + QStringLiteral(":") + fixWidth2(t.minute()) +
         QStringLiteral(":") + fixWidth2(t.second()) + QStringLiteral(";");
}

QString vmkjnote::recordOf(const Note& note, vmkNotesBook& book) const {
  // A topic the book cannot find is written as 0: the readers require a
  // number there and find the topic again by its id.
  const int topic = book.getTopicMatchID(note.title);
  const QStringList lines = note.body.split(QLatin1Char('\n'));
  const bool escaped = note.body.contains(QLatin1Char('\r'));
  QString header = note.title + QStringLiteral(" 000000.000000.000000.") + fixWidth6(std::max(topic, 0)) +
                   QStringLiteral(". ") + QString::number(lines.size());
  if (!escaped) return header + QStringLiteral("\n") + CRtoCRLF(note.body) + QStringLiteral("\n");
  QStringList out;
  for (const QString& l : lines) out.append(escapeLine(l));
  return header + QStringLiteral(" ") + kEscapedFlag + QStringLiteral("\n") + out.join(QStringLiteral("\r\n")) +
         QStringLiteral("\n");
}

bool vmkjnote::saveNoteFile(vmkNotesBook& book) {
  if (inputFileName.isEmpty()) return false;
  const std::string target = QFile::encodeName(inputFileName).toStdString();
  const QString backup = inputFileName.left(inputFileName.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".ntx");

  QString text = QStringLiteral("Internal Version 4.2;\n");
  text += QStringLiteral("NOTES: Document ") + oneLine(book.jbGetjStitle()) + QStringLiteral("; Docnum ") +
          oneLine(book.jbGetjDocnum()) + QStringLiteral("\n");
  text += QStringLiteral("       User TMLUSER; ") + convertedDate() + QStringLiteral(" Node: PAVOTEL\n");
  text += kSecurityWord + QStringLiteral("  Private notes of the reader of this book.\n");
  // A topic id holding a line break or a NUL would break its record and the
  // ones after it: such a note is not written.
  for (const Note& n : notes)
    if (vmksetting::storable(n.title)) text += recordOf(n, book);

  // The previous file becomes the backup by a copy, so that the notes file
  // itself is only ever replaced whole. Both are replaced, never written
  // through a link in their place. A file reported unreadable goes to a
  // name of its own instead and is no backup.
  bool ok = keepUnreadable();
  if (ok && QFileInfo::exists(inputFileName))
    ok = llfs::copyFile(target, QFile::encodeName(backup).toStdString(), nullptr, llfs::LinkMode::Replace);
  const QByteArray bytes = text.toUtf8();
  if (ok)
    ok = llfs::replaceFile(target, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), nullptr,
                           nullptr, llfs::ReplaceMode::Replace, llfs::LinkMode::Replace);
  if (!ok) tell(llui::Icon::Error, QStringLiteral("Could not save notes file."));
  return ok;
}
