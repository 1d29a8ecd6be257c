#include "vmkjnote.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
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

// The file's text with its lines ended by LF. A file that is UTF-8 whole
// is decoded at once, as each of its lines would be alone (a line that
// starts with a byte order mark would lose it alone, and is decoded so).
QString decodeText(const QByteArray& data) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(data);
  const QChar bom(0xFEFF);
  if (!utf8.hasError() && !text.contains(QString(QLatin1Char('\n')) + bom) &&
      !text.contains(QString(QLatin1Char('\r')) + bom))
    return text;
  text.clear();
  for (const QByteArray& line : splitTextLines(data)) text += decodeLine(line) + QLatin1Char('\n');
  return text;
}

// Lines end at LF, CR or CR LF; the terminator is not part of the line.
QList<QStringView> splitLines(QStringView text) {
  QList<QStringView> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != QLatin1Char('\n') && c != QLatin1Char('\r')) continue;
    lines.append(text.sliced(start, i - start));
    if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.append(text.sliced(start));
  return lines;
}

// The line's first word, words separated by blanks, tabs and form feeds.
QStringView firstWord(QStringView line) {
  auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\f'); };
  qsizetype start = 0;
  while (start < line.size() && blank(line[start])) ++start;
  qsizetype end = start;
  while (end < line.size() && !blank(line[end])) ++end;
  return line.sliced(start, end - start);
}

// Up to `max` pieces of the text between separators, empty pieces skipped;
// the number of pieces there are in all.
qsizetype pieces(QStringView text, QChar separator, QStringView* out, qsizetype max) {
  qsizetype n = 0;
  for (QStringView piece : text.tokenize(separator, Qt::SkipEmptyParts)) {
    if (n < max) out[n] = piece;
    ++n;
  }
  return n;
}

// An optional minus sign and decimal digits.
bool parseDecimal(QStringView s, int& value) {
  const qsizetype start = s.startsWith(QLatin1Char('-')) ? 1 : 0;
  if (s.size() == start) return false;
  for (qsizetype i = start; i < s.size(); ++i)
    if (s[i] < QLatin1Char('0') || s[i] > QLatin1Char('9')) return false;
  bool ok = false;
  value = s.toInt(&ok);
  return ok;
}

// The topic id of a record header's first word: its first run of
// characters that holds neither '&' nor ','.
QString topicIdOf(QStringView word) {
  qsizetype start = 0;
  while (start < word.size() && (word[start] == QLatin1Char('&') || word[start] == QLatin1Char(','))) ++start;
  qsizetype end = start;
  while (end < word.size() && word[end] != QLatin1Char('&') && word[end] != QLatin1Char(',')) ++end;
  return word.sliced(start, end - start).toString();
}

QString escapeLine(QString line) {
  line.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  line.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
  return line;
}

QString unescapeLine(QStringView line) {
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
  const QString text = decodeText(QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size())));
  std::string().swap(data);
  readNotes(splitLines(text));
  return true;
}

bool vmkjnote::readNotes(const QList<QStringView>& lines) {
  qsizetype i = 0;
  // The security line is the one whose first word is "Security": a short
  // title or document number that holds the word does not count.
  for (;; ++i) {
    if (i >= lines.size()) {
      unreadable(true);
      return false;
    }
    if (firstWord(lines[i]) == kSecurityWord) break;
  }
  ++i;
  while (i < lines.size()) {
    QStringView words[4], parts[5];
    const qsizetype wordCount = pieces(lines[i++], QLatin1Char(' '), words, 4);
    const qsizetype partCount = wordCount >= 2 ? pieces(words[1], QLatin1Char('.'), parts, 5) : 0;
    const QString id = wordCount >= 1 ? topicIdOf(words[0]) : QString();
    int unused = 0, count = 0;
    // A record that cannot be read hides the notes after it: the whole file
    // is kept aside rather than lost to a later save.
    if (wordCount < 3 || partCount < 4 || id.isEmpty() || !parseDecimal(parts[3], unused) ||
        (partCount > 4 && !parseDecimal(parts[4], unused)) || !parseDecimal(words[2], count)) {
      unreadable(true);
      return false;
    }
    const bool escaped = wordCount > 3 && words[3] == kEscapedFlag;
    // A record cut short by the file's end keeps the lines it has.
    QString text;
    for (int k = 0; k < std::max(count, 1) && i < lines.size(); ++k) {
      if (k > 0) text += QLatin1Char('\n');
      if (escaped) text += unescapeLine(lines[i++]);
      else text += lines[i++];
    }
    notes.append({id, entryOf(id, text), text});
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
  const qsizetype lineEnd = body.indexOf(QLatin1Char('\n'));
  QString entry = topicId + QStringLiteral("    ");
  entry += lineEnd < 0 ? QStringView(body) : QStringView(body).first(lineEnd);
  return entry;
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

void vmkjnote::appendRecord(QString& out, const Note& note, int topic) {
  // A topic the book cannot find is written as 0: the readers require a
  // number there and find the topic again by its id.
  const bool escaped = note.body.contains(QLatin1Char('\r'));
  out += note.title;
  out += QLatin1String(" 000000.000000.000000.");
  out += fixWidth6(std::max(topic, 0));
  out += QLatin1String(". ");
  out += QString::number(nLines(note.body));
  if (!escaped) {
    out += QLatin1Char('\n');
    for (QChar c : note.body) {
      if (c == QLatin1Char('\n')) out += QLatin1Char('\r');
      out += c;
    }
    out += QLatin1Char('\n');
    return;
  }
  out += QLatin1Char(' ');
  out += kEscapedFlag;
  out += QLatin1Char('\n');
  const QStringList lines = note.body.split(QLatin1Char('\n'));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (i > 0) out += QLatin1String("\r\n");
    out += escapeLine(lines[i]);
  }
  out += QLatin1Char('\n');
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
  // Each topic id is looked up once: many notes often share a topic.
  QHash<QString, int> topics;
  for (const Note& n : notes) {
    if (!vmksetting::storable(n.title)) continue;
    auto at = topics.constFind(n.title);
    if (at == topics.cend()) at = topics.insert(n.title, book.getTopicMatchID(n.title));
    appendRecord(text, n, *at);
  }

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
