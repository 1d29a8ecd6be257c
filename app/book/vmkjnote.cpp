#include "vmkjnote.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMultiHash>
#include <QStringDecoder>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "fs/regularfile.h"
#include "fs/safereplace.h"
#include "fs/sharedfile.h"
#include "ui/llui.h"
#include "vmkSaveFile.h"
#include "vmkconfig.h"
#include "vmksettingvalue.h"
#include "vmktextlines.h"

const QString vmkjnote::fsep = QStringLiteral("/");

namespace {

const QString kSecurityWord = QStringLiteral("Security");
// Marks a record whose body lines carry escapes: "\r" for a carriage return
// and "\\" for a backslash. Readers that know nothing of it ignore the word.
constexpr char kEscapedWord[] = "ESC";
const QString kEscapedFlag = QString::fromLatin1(kEscapedWord);

void tell(llui::Icon icon, const QString& text) { llui::notify(icon, llui::kBoxTitle, text); }

constexpr char16_t kByteOrderMark = 0xFEFF;

// One line of a file that is not UTF-8 whole. A line that is UTF-8 keeps
// a byte order mark that starts it (a note's body may begin with one); any
// other (written one byte per character) is read byte for byte.
QString decodeLine(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8,
                      QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString s = utf8.decode(bytes);
  return utf8.hasError() ? QString::fromLatin1(bytes) : s;
}

// The file's text. A file that is UTF-8 whole is decoded at once, any
// other a line at a time (its lines then ended by LF). Only a byte order
// mark that starts the file is taken for its encoding's.
QString decodeText(const QByteArray& data) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(data);
  if (!utf8.hasError()) return text;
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
QStringView topicIdOf(QStringView word) {
  qsizetype start = 0;
  while (start < word.size() && (word[start] == QLatin1Char('&') || word[start] == QLatin1Char(','))) ++start;
  qsizetype end = start;
  while (end < word.size() && word[end] != QLatin1Char('&') && word[end] != QLatin1Char(',')) ++end;
  return word.sliced(start, end - start);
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

// Appends text as UTF-8, as QString::toUtf8 would (a surrogate that is not
// half of a pair as '?', though a save refuses such text before it writes),
// each LF as the file's CR LF and, escaped, each CR
// as "\r" and each backslash as "\\". Written straight into the bytes a
// save writes: a book's notes file is written whole at every save.
void appendUtf8(std::string& out, QStringView text, bool escaped) {
  // Through a small buffer: a character at a time into the string itself
  // costs a call each.
  char buf[1024];
  char* d = buf;
  const char16_t* p = text.utf16();
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    if (d > buf + sizeof buf - 4) {
      out.append(buf, size_t(d - buf));
      d = buf;
    }
    const char16_t c = p[i];
    if (c < 0x80) {
      if (c == u'\n') {
        *d++ = '\r';
        *d++ = '\n';
      } else if (escaped && (c == u'\r' || c == u'\\')) {
        *d++ = '\\';
        *d++ = c == u'\r' ? 'r' : '\\';
      } else {
        *d++ = char(c);
      }
    } else if (c < 0x800) {
      *d++ = char(0xC0 | (c >> 6));
      *d++ = char(0x80 | (c & 0x3F));
    } else if (!QChar::isSurrogate(c)) {
      *d++ = char(0xE0 | (c >> 12));
      *d++ = char(0x80 | ((c >> 6) & 0x3F));
      *d++ = char(0x80 | (c & 0x3F));
    } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
      const char32_t u = QChar::surrogateToUcs4(c, p[++i]);
      *d++ = char(0xF0 | (u >> 18));
      *d++ = char(0x80 | ((u >> 12) & 0x3F));
      *d++ = char(0x80 | ((u >> 6) & 0x3F));
      *d++ = char(0x80 | (u & 0x3F));
    } else {
      *d++ = '?';
    }
  }
  out.append(buf, size_t(d - buf));
}

// A surrogate at i that is not half of a pair: UTF-8 cannot carry it.
bool loneSurrogate(QStringView text, qsizetype i) {
  const QChar c = text[i];
  if (c.isHighSurrogate()) return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
  return c.isLowSurrogate() && (i == 0 || !text[i - 1].isHighSurrogate());
}

bool holdsLoneSurrogate(QStringView text) {
  for (qsizetype i = 0; i < text.size(); ++i)
    if (text[i].isSurrogate() && loneSurrogate(text, i)) return true;
  return false;
}

// A topic id as a message names it: line breaks and NULs as \n, \r, \0,
// and what would not show (a lone surrogate, a byte order mark) by its
// code, \uFEFF.
QString shownId(const QString& id) {
  QString out;
  for (qsizetype i = 0; i < id.size(); ++i) {
    if (loneSurrogate(id, i) || id[i] == QChar(kByteOrderMark))
      out += QStringLiteral("\\u") + QString::number(id[i].unicode(), 16).toUpper().rightJustified(4, u'0');
    else
      out += id[i];
  }
  return vmksetting::shown(out);
}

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
  // Settings that cannot be read name no folder: the notes are not looked
  // for, nor saved, elsewhere (where they would not be found once the
  // settings read again).
  if (const QString why = configurations->lastReadError(); !why.isEmpty()) {
    settingsError = QStringLiteral("The notes folders could not be read from the settings, so nothing was written: ") + why;
    return;
  }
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
  if (!readStamped(data)) {
    unreadable(false);
    return true;
  }
  const QString text = decodeText(QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size())));
  std::string().swap(data);
  readNotes(text);
  return true;
}

bool vmkjnote::readStamped(std::string& data) {
  const int fd = llfs::openRegular(QFile::encodeName(inputFileName).constData(), O_RDONLY);
  if (fd < 0) return false;
  // Taken before the bytes: a change made while they are read then differs.
  llfs::ReadStamp stamp;
  bool ok = llfs::ReadStamp::take(fd, stamp);
  char buf[65536];
  for (off_t at = 0; ok;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    data.append(buf, static_cast<size_t>(n));
    at += n;
  }
  ::close(fd);
  if (ok) readStamp = stamp;
  return ok;
}

bool vmkjnote::readNotes(const QString& text) {
  const bool whole = parseRecords(text, notes) != Read::Damaged;
  if (!whole) unreadable(true);
  return whole;
}

vmkjnote::Read vmkjnote::parseRecords(const QString& content, QList<Note>& out) {
  const QList<QStringView> lines = splitLines(content);
  qsizetype i = 0;
  // The security line is the one whose first word is "Security": a short
  // title or document number that holds the word does not count.
  for (;; ++i) {
    if (i >= lines.size()) return Read::Damaged;
    if (firstWord(lines[i]) == kSecurityWord) break;
  }
  ++i;
  // Notes on one topic mostly follow one another: they share one copy of
  // its id.
  QString id;
  while (i < lines.size()) {
    QStringView words[4], parts[5];
    // A mark that starts a record's line was read as the line's encoding
    // by earlier versions: it is not part of the topic id.
    QStringView header = lines[i++];
    if (header.startsWith(QChar(kByteOrderMark))) header = header.sliced(1);
    const qsizetype wordCount = pieces(header, QLatin1Char(' '), words, 4);
    const qsizetype partCount = wordCount >= 2 ? pieces(words[1], QLatin1Char('.'), parts, 5) : 0;
    const QStringView idText = wordCount >= 1 ? topicIdOf(words[0]) : QStringView();
    if (idText != id) id = idText.toString();
    int unused = 0, count = 0;
    // A record that cannot be read hides the notes after it: the whole file
    // is kept aside rather than lost to a later save.
    if (wordCount < 3 || partCount < 4 || idText.isEmpty() || !parseDecimal(parts[3], unused) ||
        (partCount > 4 && !parseDecimal(parts[4], unused)) || !parseDecimal(words[2], count))
      return Read::Damaged;
    const bool escaped = wordCount > 3 && words[3] == kEscapedFlag;
    // A record cut short by the file's end keeps the lines it has.
    const bool cut = i + std::max(count, 1) > lines.size();
    const qsizetype end = std::min<qsizetype>(i + std::max(count, 1), lines.size());
    qsizetype length = end - i - 1;
    for (qsizetype k = i; k < end; ++k) length += lines[k].size();
    QString text;
    if (length > 0) text.reserve(length);
    for (int k = 0; k < std::max(count, 1) && i < lines.size(); ++k) {
      if (k > 0) text += QLatin1Char('\n');
      if (escaped) text += unescapeLine(lines[i++]);
      else text += lines[i++];
    }
    out.append({id, entryOf(id, text), text, text});
    if (cut) return Read::Cut;
  }
  return Read::Whole;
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

bool vmkjnote::moveUnreadable(QString& error) {
  // Taken meanwhile: the next free name; a rename never replaces a file.
  while (!QFile::rename(inputFileName, unreadableKept)) {
    if (!QFileInfo::exists(unreadableKept) && !QFileInfo(unreadableKept).isSymLink()) {
      error = QStringLiteral("cannot keep ") + inputFileName + QStringLiteral(" as ") + unreadableKept;
      return false;
    }
    unreadableKept = freeKeptName(inputFileName);
  }
  std::fprintf(stdout, "notes: %s kept as %s\n", QFile::encodeName(inputFileName).constData(),
               QFile::encodeName(unreadableKept).constData());
  std::fflush(stdout);
  unreadableKept.clear();
  return true;
}

bool vmkjnote::copyUnreadable(const std::string& bytes, QString& error) {
  if (unreadableKept.isEmpty()) unreadableKept = freeKeptName(inputFileName);
  for (;;) {
    std::string why;
    llfs::Step step{};
    // A new file: a name taken meanwhile gives the next free one.
    if (llfs::replaceFile(QFile::encodeName(unreadableKept).toStdString(), bytes, &why, &step,
                          llfs::ReplaceMode::CreateNew, llfs::LinkMode::Replace) ||
        wentInPlace(step, why))
      break;
    if (errno != EEXIST) {
      error = QString::fromStdString(why);
      return false;
    }
    unreadableKept = freeKeptName(inputFileName);
  }
  std::fprintf(stdout, "notes: %s kept as %s\n", QFile::encodeName(inputFileName).constData(),
               QFile::encodeName(unreadableKept).constData());
  std::fflush(stdout);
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
  out.reserve(notes.size());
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
  const QStringView first = lineEnd < 0 ? QStringView(body) : QStringView(body).first(lineEnd);
  QString entry;
  entry.reserve(topicId.size() + 4 + first.size());
  entry += topicId;
  entry += QLatin1String("    ");
  entry += first;
  return entry;
}

void vmkjnote::addNote(const QString& topicId, const QString& body) {
  notes.append({topicId, entryOf(topicId, body), body, std::nullopt});
}

void vmkjnote::setNoteBodyTitle(const QString& body, int index) {
  at(index);
  notes[index].body = body;
  notes[index].entry = entryOf(notes[index].title, body);
}

bool vmkjnote::deleteNote(vmkNotesBook& book, int index) {
  if (index < 0 || index >= notes.size()) return false;
  const Note gone = notes.takeAt(index);
  if (gone.saved) deleted.append({gone.title, *gone.saved});
  if (save(book)) return true;
  // Nothing was written: the note stays where the notes lists show it.
  notes.insert(index, gone);
  if (gone.saved) deleted.removeLast();
  return false;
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

void vmkjnote::appendRecord(std::string& out, const std::string& head, const QString& body) {
  qsizetype breaks = 0;
  bool escaped = false;
  for (const QChar c : body) {
    if (c == QLatin1Char('\n')) ++breaks;
    else if (c == QLatin1Char('\r')) escaped = true;
  }
  out += head;
  char count[24];
  out.append(count, std::to_chars(count, count + sizeof count, breaks + 1).ptr);
  if (escaped) {
    out += ' ';
    out += kEscapedWord;
  }
  out += '\n';
  appendUtf8(out, body, escaped);
  out += '\n';
}

bool vmkjnote::savedAsItIs(const Note& n) {
  return n.saved && n.saved->constData() == n.body.constData() && n.saved->size() == n.body.size();
}

void vmkjnote::markSaved(QList<Note>& all) {
  // Mostly the saved body is the body's own text already: left as it is,
  // without touching the text of each of many notes.
  for (Note& n : all)
    if (!savedAsItIs(n)) n.saved = n.body;
}

QString vmkjnote::idRefusal(const QString& id) {
  if (id.isEmpty()) return QStringLiteral("is empty");
  // A reader takes a mark that starts a line for the line's encoding.
  if (id.front() == QChar(kByteOrderMark)) return QStringLiteral("starts with a byte order mark");
  for (qsizetype i = 0; i < id.size(); ++i) {
    // The record header is split at spaces, and its id cut at '&' and ','.
    switch (id[i].unicode()) {
      case u' ': return QStringLiteral("holds a space");
      case u',': return QStringLiteral("holds \",\"");
      case u'&': return QStringLiteral("holds \"&\"");
      case u'\n':
      case u'\r': return QStringLiteral("holds a line break");
      case 0: return QStringLiteral("holds a NUL");
      default:
        if (loneSurrogate(id, i)) return QStringLiteral("holds a lone surrogate");
    }
  }
  return QString();
}

QString vmkjnote::refusalOf(const QList<Note>& all) {
  // Notes on one topic mostly follow one another: its id is checked once
  // for them.
  const QString* last = nullptr;
  auto refused = [](const Note& n, const QString& what) {
    return QStringLiteral("Topic id \"") + shownId(n.title) + QStringLiteral("\": ") + what +
           QStringLiteral(", so nothing was written.");
  };
  for (const Note& n : all) {
    // UTF-8 cannot carry a lone surrogate: the body would come back as
    // another. A body as the file gave it back holds none.
    if (!savedAsItIs(n) && holdsLoneSurrogate(n.body))
      return refused(n, QStringLiteral("its note's text holds a lone surrogate, which a notes file cannot carry"));
    if (last && n.title == *last) continue;
    last = &n.title;
    if (const QString why = idRefusal(n.title); !why.isEmpty())
      return refused(n, QStringLiteral("a notes file cannot carry an id that ") + why);
  }
  return QString();
}

bool vmkjnote::wentInPlace(llfs::Step step, const std::string& why) {
  if (step != llfs::Step::FolderSync) return false;
  if (stepFailed.isEmpty()) stepFailed = QString::fromStdString(why);
  return true;
}

QList<vmkjnote::Note> vmkjnote::mergedWith(QList<Note> file, bool keepMissing) const {
  // The file's notes by topic id and body: notes equal in both are one and
  // the same to the reader, so a match takes any one not taken yet.
  QMultiHash<std::pair<QString, QString>, qsizetype> where;
  where.reserve(file.size());
  for (qsizetype i = 0; i < file.size(); ++i) where.insert({file[i].title, file[i].body}, i);
  auto take = [&where](const QString& title, const QString& body) -> qsizetype {
    const auto it = where.find({title, body});
    if (it == where.end()) return -1;
    const qsizetype i = it.value();
    where.erase(it);
    return i;
  };
  QList<bool> gone(file.size(), false);
  for (const Deleted& d : deleted)
    if (const qsizetype i = take(d.first, d.second); i >= 0) gone[i] = true;
  QList<Note> added;
  for (const Note& n : notes) {
    if (!n.saved) {
      added.append(n);
      continue;
    }
    const qsizetype i = take(n.title, *n.saved);
    // A damaged file tells nothing of a note it lacks: it stays.
    if (i < 0 && keepMissing) {
      added.append(n);
      continue;
    }
    // Unchanged here: the file's copy stands, or another window's change
    // or deletion of it does.
    if (*n.saved == n.body) continue;
    if (i >= 0) {
      file[i].body = n.body;
      file[i].entry = n.entry;
    } else {
      // Edited here, changed or deleted elsewhere: both stay.
      added.append(n);
    }
  }
  QList<Note> out;
  out.reserve(file.size() + added.size());
  for (qsizetype i = 0; i < file.size(); ++i)
    if (!gone[i]) out.append(std::move(file[i]));
  out += added;
  return out;
}

void vmkjnote::fileBytes(const QList<Note>& all, vmkNotesBook& book, std::string& out) const {
  QString header = QStringLiteral("Internal Version 4.2;\n");
  header += QStringLiteral("NOTES: Document ") + oneLine(book.jbGetjStitle()) + QStringLiteral("; Docnum ") +
            oneLine(book.jbGetjDocnum()) + QStringLiteral("\n");
  header += QStringLiteral("       User TMLUSER; ") + convertedDate() + QStringLiteral(" Node: PAVOTEL\n");
  header += kSecurityWord + QStringLiteral("  Private notes of the reader of this book.\n");
  const QByteArray headerBytes = header.toUtf8();
  out.append(headerBytes.constData(), size_t(headerBytes.size()));
  // Each topic id is looked up once, and its record head made once: many
  // notes often share a topic, mostly one after another. Every id was
  // found one that reads back as itself (refusalOf).
  QHash<QString, std::string> heads;
  const QString* lastTitle = nullptr;
  const std::string* head = nullptr;
  for (const Note& n : all) {
    if (!lastTitle || n.title != *lastTitle) {
      auto at = heads.constFind(n.title);
      if (at == heads.cend()) {
        // A topic the book cannot find is written as 0: the readers require
        // a number there and find the topic again by its id.
        std::string made;
        appendUtf8(made, n.title, false);
        made += " 000000.000000.000000.";
        made += fixWidth6(std::max(book.getTopicMatchID(n.title), 0)).toStdString();
        made += ". ";
        at = heads.insert(n.title, std::move(made));
      }
      lastTitle = &n.title;
      head = &*at;
    }
    appendRecord(out, *head, n.body);
  }
}

bool vmkjnote::writeMerged(vmkNotesBook& book, QString& error) {
  const std::string target = QFile::encodeName(inputFileName).toStdString();
  const std::string backup =
      QFile::encodeName(inputFileName.left(inputFileName.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".ntx"))
          .toStdString();
  QList<Note> result;
  uint64_t writtenDigest = 0;
  bool reached = false, unchanged = false;
  QString keptNow;  // a file found damaged under the lock and kept aside
  // A file that cannot be read under the lock: thrown from the change, told
  // as updateFile tells one.
  struct Unread {};
  llfs::UpdateResult unread;
  // Applied to the file as it is now, under its lock: the previous file
  // becomes the backup (a damaged one is kept under a name of its own
  // instead), and the file is replaced whole, or removed when no note is
  // left. Notes files are removed and renamed on purpose: a link in their
  // place is replaced, not written through.
  const llfs::FileChange change = [&](const llfs::CurrentFile& now, std::string& out) {
    reached = true;
    // The file as this object last read or wrote it holds no other
    // window's change: its notes are this object's own before its changes.
    unchanged = now.exists && readStamp && unreadableKept.isEmpty() && readStamp->matches(now.fd);
    // Its bytes are read only where they are parsed: the backup of the
    // file this object wrote is copied from the file itself, a block at a
    // time (a book's notes file may be many megabytes).
    std::string bytes;
    if (now.exists && !unchanged) {
      if (const int err = llfs::readWhole(now.fd, bytes)) {
        // As a file that could not be read under the lock at all.
        reached = false;
        unread.err = err;
        unread.error = "cannot read " + target + ": " + std::strerror(err);
        throw Unread{};
      }
    }
    QList<Note> file;
    const Read read = unchanged ? Read::Whole
                                : parseRecords(decodeText(QByteArray::fromRawData(
                                                   bytes.data(), static_cast<qsizetype>(bytes.size()))),
                                               file);
    // This program ends every notes file with a line feed and writes none
    // without a record: a file that lacks either, or cannot be read whole,
    // was damaged by another program, and the notes of this object's that
    // it lacks may be among what it lost.
    const bool damaged = now.exists && !unchanged &&
                         (read != Read::Whole || file.isEmpty() || bytes.empty() || bytes.back() != '\n');
    // The record the file ends in may have lost lines: this object's copy
    // of that note, where it has one, stands instead.
    if (damaged && read != Read::Damaged && !file.isEmpty()) file.removeLast();
    // Another window kept the file reported here and saved its notes.
    if (!damaged && !unreadableKept.isEmpty()) unreadableKept.clear();
    // Unchanged: the notes are written as they are, without a copy of
    // them all; they are marked saved once the file is in place.
    if (!unchanged) result = mergedWith(std::move(file), damaged);
    const QList<Note>& all = unchanged ? notes : result;
    // A note that would not read back as written: nothing is written.
    if (const QString refused = refusalOf(all); !refused.isEmpty()) {
      error = refused;
      throw std::runtime_error("topic id");
    }
    if (damaged) {
      const bool reported = !unreadableKept.isEmpty();
      if (!copyUnreadable(bytes, error)) throw std::runtime_error("kept");
      if (!reported) keptNow = unreadableKept;
    }
    if (all.isEmpty()) {
      // No file without a note. Its backup stays.
      if (now.exists && ::unlink(target.c_str()) != 0 && errno != ENOENT) {
        error = QStringLiteral("cannot remove ") + inputFileName + QStringLiteral(": ") +
                QString::fromLocal8Bit(std::strerror(errno));
        throw std::runtime_error("remove");
      }
      return false;
    }
    if (now.exists && !damaged) {
      std::string why;
      llfs::Step step{};
      const bool kept = unchanged ? llfs::replaceFileFrom(backup, now.fd, &why, &step, llfs::ReplaceMode::Replace,
                                                          llfs::LinkMode::Replace)
                                  : llfs::replaceFile(backup, bytes, &why, &step, llfs::ReplaceMode::Replace,
                                                      llfs::LinkMode::Replace);
      // A backup in place whose folder's sync failed is a backup.
      if (!kept && !wentInPlace(step, why)) {
        error = QString::fromStdString(why);
        throw std::runtime_error("backup");
      }
    }
    // About the size of the file as it is: one block, not one grown again
    // and again.
    struct stat st {};
    const size_t size = now.exists && ::fstat(now.fd, &st) == 0 ? size_t(std::max<off_t>(st.st_size, 0)) : 0;
    out.reserve(size + size / 16 + 4096);
    fileBytes(all, book, out);
    writtenDigest = llfs::ReadStamp::digestOfData(out);
    return true;
  };
  // A thing that cannot be read as a file (a folder in its place) was
  // reported unreadable: it goes to its own name first, and the notes then
  // make a new file.
  if (!unreadableKept.isEmpty() && QFileInfo::exists(inputFileName) && !QFileInfo(inputFileName).isFile() &&
      !moveUnreadable(error))
    return false;
  llfs::UpdateResult done;
  // A file missing when locked that another window made before the rename:
  // the changes go to that file.
  for (int attempt = 0; attempt < 3; ++attempt) {
    reached = false;
    try {
      done = llfs::updateFile(target, change, llfs::LinkMode::Replace, llfs::ReadBytes::None, &saveRoom);
    } catch (const std::runtime_error&) {
      return false;
    } catch (const Unread&) {
      done = unread;
    }
    if (done.outcome == llfs::UpdateResult::Failed && !reached && !unreadableKept.isEmpty() &&
        QFileInfo::exists(inputFileName)) {
      // Reported unreadable and not readable under the lock either.
      if (!moveUnreadable(error)) return false;
      continue;
    }
    if (done.outcome != llfs::UpdateResult::Failed || done.err != EEXIST) break;
  }
  if (!keptNow.isEmpty())
    tell(llui::Icon::Error, QStringLiteral("Error parsing notes file.\n") + inputFileName + QStringLiteral(" was kept as ") +
                                keptNow + QLatin1Char('.'));
  if (done.outcome == llfs::UpdateResult::Busy) {
    error = QStringLiteral("Another program is saving the notes file ") + inputFileName;
    error += done.error.empty()
                 ? QStringLiteral(", so nothing was written: save again in a moment.")
                 : QStringLiteral(", or one that stopped left ") + QString::fromStdString(done.error) +
                       QStringLiteral(" behind, so nothing was written: save again in a moment, and remove that "
                                      "file if no other program is saving.");
    return false;
  }
  if (done.outcome == llfs::UpdateResult::Failed) {
    error = QString::fromStdString(done.error);
    if (!done.inPlace) return false;
    // A step after the rename failed: the file holds these notes all the
    // same, and a later save finds them there as this object's own. The
    // notes file's own step is the one told.
    stepFailed = error;
  }
  // Written, removed, or in place: the notes are the file's now.
  unreadableKept.clear();
  readStamp.reset();
  if (done.outcome != llfs::UpdateResult::Declined && done.written.st_ino != 0)
    readStamp = llfs::ReadStamp::written(done.written, writtenDigest);
  merged = false;
  if (!unchanged) {
    merged = result.size() != notes.size();
    for (qsizetype i = 0; !merged && i < result.size(); ++i)
      merged = result[i].title != notes[i].title || result[i].body != notes[i].body;
    notes = std::move(result);
  }
  markSaved(notes);
  deleted.clear();
  return true;
}

bool vmkjnote::saveNoteFile(vmkNotesBook& book) { return save(book); }

bool vmkjnote::save(vmkNotesBook& book) {
  merged = false;
  stepFailed.clear();
  const QString failed = QStringLiteral("Could not save notes file.");
  if (!settingsError.isEmpty()) {
    tell(llui::Icon::Error, failed + QLatin1Char('\n') + settingsError);
    return false;
  }
  if (inputFileName.isEmpty()) return false;
  QString error;
  if (!writeMerged(book, error)) {
    tell(llui::Icon::Error, failed + (error.isEmpty() ? QString() : QLatin1Char('\n') + error));
    return false;
  }
  // Saved: the step that failed after the file went in place is told once.
  if (!stepFailed.isEmpty()) tell(llui::Icon::Warning, vmkbook::savedButStepFailed(inputFileName, stepFailed));
  return true;
}
