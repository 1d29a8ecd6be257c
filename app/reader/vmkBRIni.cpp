#include "vmkBRIni.h"

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "fs/regularfile.h"
#include "fs/safereplace.h"
#include "fs/sharedfile.h"
#include "vmkConsole.h"
#include "vmkHTMLEncoder.h"
#include "vmkSaveFile.h"
#include "vmksettingvalue.h"
#include "vmktextlines.h"

namespace vmkreader {

namespace {

std::optional<int> decimal(const QString& value) {
  bool ok = false;
  const int n = value.trimmed().toInt(&ok, 10);
  return ok ? std::optional<int>(n) : std::nullopt;
}

// Lines end at CR, LF or CR LF.
QStringList splitLines(const QString& text) {
  QStringList out;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
    out << text.mid(start, i - start);
    if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  if (start < text.size()) out << text.mid(start);
  return out;
}

// A counted block's lines are all entries, never keys, but only as many
// as the window holds are kept: the last `limit` recent files (the most
// recent are last), the first `limit` bookmarks (the newest are first). The
// others are read past without being kept or decoded, so a long list costs
// neither memory nor a menu item per entry.
QStringList countedEntries(TextLineReader& lines, int count, qsizetype limit, bool newestLast, qsizetype& lineNumber) {
  QList<QByteArray> kept;
  QByteArray raw;
  for (int k = 0; k < count && lines.next(raw); ++k) {
    ++lineNumber;
    if (newestLast) {
      kept.append(raw);
      if (kept.size() > limit) kept.removeFirst();
    } else if (kept.size() < limit) {
      kept.append(raw);
    }
  }
  QStringList out;
  for (const QByteArray& e : kept) out << QString::fromUtf8(e);
  return out;
}

void readLines(QIODevice& device, ReaderSettings& s, QStringList* trace) {
  TextLineReader lines(device);
  bool sawOpenDir = false;
  QString upper;  // the line in upper case, for the keys of any case
  auto upperKey = [&upper](const char* key) { return upper.startsWith(QLatin1String(key)); };
  auto exactKey = [](const QString& line, const char* key) { return line.startsWith(QLatin1String(key)); };
  auto value = [](const QString& line, const char* key) { return line.mid(qsizetype(qstrlen(key))); };
  auto setInt = [](int& field, const QString& v) {
    // A value that is not a decimal integer leaves the field as it was.
    if (auto n = decimal(v)) field = *n;
  };
  QByteArray raw;
  for (qsizetype number = 1; lines.next(raw); ++number) {
    const QString line = QString::fromUtf8(raw);
    upper = line.toUpper();
    if (trace) *trace << QStringLiteral("line ") + QString::number(number) + QStringLiteral(">>") + line + QStringLiteral("<<");
    if (upperKey("SO=")) {
      s.sOptions = value(line, "SO=");
    } else if (upperKey("PO=")) {
      const QString v = value(line, "PO=");
      if (v.size() == 3) {
        s.picturesInText = v.at(0) == QLatin1Char('1');
        s.scalePictures = v.at(1) == QLatin1Char('1');
        s.DLCompactText = v.at(2) == QLatin1Char('1');
      } else {
        s.picturesInText = !v.isEmpty() && v.left(v.size() - 1) == QStringLiteral("1");
        s.scalePictures = v.endsWith(QLatin1Char('1'));
        s.DLCompactText = true;
      }
    } else if (upperKey("TOPICFONTSIZE=")) {
      s.fontSize = value(line, "TOPICFONTSIZE=");
    } else if (upperKey("TOCFONTSIZE=")) {
      s.fontSizeTOC = value(line, "TOCFONTSIZE=");
    } else if (upperKey("FAMILYFONT=")) {
      s.fontFamily = value(line, "FAMILYFONT=");
    } else if (exactKey(line, "WIDTH=")) {
      setInt(s.width, value(line, "WIDTH="));
    } else if (exactKey(line, "HEIGHT=")) {
      setInt(s.height, value(line, "HEIGHT="));
    } else if (exactKey(line, "XPOS=")) {
      setInt(s.xPos, value(line, "XPOS="));
    } else if (exactKey(line, "YPOS=")) {
      setInt(s.yPos, value(line, "YPOS="));
    } else if (exactKey(line, "DIVLOC=")) {
      setInt(s.dividerLocation, value(line, "DIVLOC="));
    } else if (exactKey(line, "searchWIDTH=")) {
      s.searchWIDTH = value(line, "searchWIDTH=");
    } else if (exactKey(line, "searchHEIGHT=")) {
      s.searchHEIGHT = value(line, "searchHEIGHT=");
    } else if (upperKey("ROF=") || upperKey("BOOKMARKS=")) {
      const bool rof = upperKey("ROF=");
      // A count larger than the lines that follow takes what there is.
      const int count = std::max(0, decimal(value(line, rof ? "ROF=" : "BOOKMARKS=")).value_or(0));
      if (rof)
        s.roFiles = countedEntries(lines, count, ReaderSettings::MAX_ROF, true, number);
      else
        s.bookmarkInfo = countedEntries(lines, count, ReaderSettings::MAX_BOOKMARK, false, number);
    } else if (exactKey(line, "openDialogDir=")) {
      s.openDialogDir = value(line, "openDialogDir=");
      sawOpenDir = true;
    }
  }
  if (!sawOpenDir) s.openDialogDir = defaultOpenDialogDir();
  s.roFilesRead = s.roFiles;
  s.bookmarkInfoRead = s.bookmarkInfo;
}

// The book of a bookmark entry: the text before its last comma.
QString bookOf(const QString& entry) {
  const qsizetype comma = entry.lastIndexOf(QLatin1Char(','));
  return comma < 0 ? entry : entry.left(comma);
}

// A bookmark placed first in marks, as "Place Bookmark" does: no second
// entry of its book, the oldest dropped past the bound.
void placeFirst(QStringList& marks, const QString& entry) {
  const QString book = bookOf(entry);
  marks.removeIf([&](const QString& e) { return e != entry && bookOf(e) == book; });
  if (!marks.contains(entry)) marks.prepend(entry);
  while (marks.size() > ReaderSettings::MAX_BOOKMARK) marks.removeLast();
}

QStringList storedEntries(const QStringList& entries, QStringList* leftOut) {
  QStringList out;
  for (const QString& e : entries) {
    if (vmksetting::storable(e))
      out << e;
    else if (leftOut)
      *leftOut << e;
  }
  return out;
}

// Reads the file at path into s; false (with the reason) when it cannot be
// opened. Only a regular file is opened: a pipe would hold the window.
bool readFileLines(const QString& path, ReaderSettings& s, QStringList* trace, QString* error) {
  const int fd = llfs::openRegular(QFile::encodeName(path).constData(), O_RDONLY);
  QFile file;
  if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    if (error) *error = QStringLiteral("cannot read ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return false;
  }
  readLines(file, s, trace);
  return true;
}

}  // namespace

QString defaultOpenDialogDir() { return QDir::homePath() + QLatin1Char('/'); }

int treeFontSize(const QString& size) { return vmkHTMLEncoder::isFontSize(size) ? size.toInt() : 0; }

namespace {
// The sizes offered and, shown, `drawn`: the offered size of its points,
// or `drawn` put among them in its place.
SizeChoice sizeShown(const QStringList& offered, const QString& drawn) {
  const double points = drawn.toDouble();
  SizeChoice c{offered, drawn};
  qsizetype at = 0;
  while (at < c.items.size() && c.items[at].toDouble() < points) ++at;
  if (at < c.items.size() && c.items[at].toDouble() == points)
    c.shown = c.items[at];
  else
    c.items.insert(at, drawn);
  return c;
}
}  // namespace

SizeChoice topicSizeChoice(const QStringList& offered, const QString& size) {
  return sizeShown(offered, vmkHTMLEncoder::cssFontSize(size));
}

SizeChoice treeSizeChoice(const QStringList& offered, const QString& size, int treeDefault) {
  const int drawn = treeFontSize(size);
  return sizeShown(offered, QString::number(drawn > 0 ? drawn : treeDefault));
}

void readBRIniText(const QString& text, ReaderSettings& s, QStringList* trace) {
  QByteArray bytes = text.toUtf8();
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  readLines(buffer, s, trace);
}

void readBRIni(const QString& userFile, const QString& defaultFile, ReaderSettings& s, QStringList& trace) {
  trace << QStringLiteral("\nBFrame Reading default bo.inifile = ") + defaultFile;
  if (!QFile::exists(userFile) && QFile::exists(defaultFile)) {
    QString error, stepFailed;
    if (!vmkbook::copyFileBytes(defaultFile, userFile, &error, &stepFailed))
      trace << QStringLiteral("Error copying default br.ini file to user data directory.") << error;
    else if (!stepFailed.isEmpty())
      trace << vmkbook::savedButStepFailed(userFile, stepFailed);
  }
  if (!QFile::exists(userFile)) return;
  QString error;
  if (!readFileLines(userFile, s, &trace, &error)) trace << error;
}

QString brIniText(ReaderSettings& s, const ReaderSettings& earlier, QStringList* leftOut) {
  if (!s.openDialogDir || s.openDialogDir->isEmpty()) s.openDialogDir = QStringLiteral(".");
  // A value that cannot stay on its line keeps the earlier one.
  const ReaderSettings defaults;
  auto kept = [&](QString ReaderSettings::*field) {
    return vmksetting::kept(s.*field, earlier.*field, defaults.*field);
  };
  // Each entry of a list is a line of its own: one that cannot be is left
  // out alone, and the list's other entries stay.
  const QString earlierDir = earlier.openDialogDir.value_or(QString());
  const QStringList roFiles = storedEntries(s.roFiles, leftOut);
  const QStringList bookmarks = storedEntries(s.bookmarkInfo, leftOut);
  auto bit = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
  QStringList lines;
  lines << QStringLiteral("SO=") + kept(&ReaderSettings::sOptions)
        << QStringLiteral("PO=") + bit(s.picturesInText) + bit(s.scalePictures) + bit(s.DLCompactText)
        << QStringLiteral("TOPICFONTSIZE=") + kept(&ReaderSettings::fontSize)
        << QStringLiteral("TOCFONTSIZE=") + kept(&ReaderSettings::fontSizeTOC)
        << QStringLiteral("FAMILYFONT=") + kept(&ReaderSettings::fontFamily)
        << QStringLiteral("WIDTH=") + QString::number(s.width)
        << QStringLiteral("HEIGHT=") + QString::number(s.height) << QStringLiteral("XPOS=") + QString::number(s.xPos)
        << QStringLiteral("YPOS=") + QString::number(s.yPos)
        << QStringLiteral("DIVLOC=") + QString::number(s.dividerLocation)
        << QStringLiteral("searchWIDTH=") + kept(&ReaderSettings::searchWIDTH)
        << QStringLiteral("searchHEIGHT=") + kept(&ReaderSettings::searchHEIGHT);
  lines << QStringLiteral("ROF=") + QString::number(roFiles.size()) << roFiles;
  lines << QStringLiteral("BOOKMARKS=") + QString::number(bookmarks.size()) << bookmarks;
  lines << QStringLiteral("openDialogDir=") +
               vmksetting::kept(*s.openDialogDir, earlierDir.isEmpty() ? QStringLiteral(".") : earlierDir,
                                QStringLiteral("."));
  return lines.join(QLatin1Char('\n'));
}

void mergeLists(const ReaderSettings& window, ReaderSettings& file) {
  for (const QString& book : window.roFiles)
    if (!window.roFilesRead.contains(book)) addRecentFile(file.roFiles, book);
  // Placed here: in the window's list, not in the one it read (oldest
  // first, so that the newest ends first).
  QStringList placed;
  for (const QString& e : window.bookmarkInfo)
    if (!window.bookmarkInfoRead.contains(e)) placed.prepend(e);
  // What the window's own bound dropped when it placed those is no
  // removal: in the merged list that bound decides again.
  QStringList bounded = window.bookmarkInfoRead;
  for (const QString& e : placed) {
    if (!bounded.contains(e)) bounded.prepend(e);
  }
  const QStringList droppedByBound = bounded.mid(ReaderSettings::MAX_BOOKMARK);
  for (const QString& e : window.bookmarkInfoRead)
    if (!window.bookmarkInfo.contains(e) && !droppedByBound.contains(e)) file.bookmarkInfo.removeAll(e);
  for (const QString& e : placed) placeFirst(file.bookmarkInfo, e);
  while (file.bookmarkInfo.size() > ReaderSettings::MAX_BOOKMARK) file.bookmarkInfo.removeLast();
}

bool writeBRIni(const QString& userFile, ReaderSettings& s, QStringList* leftOut, QString* error,
                QString* stepFailed) {
  ReaderSettings written;
  QStringList left;
  // Applied to the file as it is now, under its lock: another window's or
  // program's recent files and bookmarks stay.
  const auto change = [&](const llfs::CurrentFile& now, std::string& out) {
    // The earlier values are the ones in the file being replaced.
    ReaderSettings earlier;
    if (now.exists) {
      QByteArray bytes = QByteArray::fromRawData(now.bytes.data(), qsizetype(now.bytes.size()));
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::ReadOnly);
      readLines(buffer, earlier, nullptr);
    }
    written = s;
    written.roFiles = earlier.roFiles;
    written.bookmarkInfo = earlier.bookmarkInfo;
    mergeLists(s, written);
    left.clear();
    const QByteArray bytes = brIniText(written, earlier, &left).toUtf8();
    out.assign(bytes.constData(), size_t(bytes.size()));
    return true;
  };
  llfs::UpdateResult done;
  // A file missing when locked that another window made before the rename:
  // the changes go to that file.
  for (int attempt = 0; attempt < 3; ++attempt) {
    done = llfs::updateFile(QFile::encodeName(userFile).toStdString(), change);
    if (done.outcome != llfs::UpdateResult::Failed || done.err != EEXIST) break;
  }
  if (leftOut) *leftOut << left;
  // In place, though a step after the rename failed: saved, the lists are
  // the file's, and the step is told.
  if (done.outcome == llfs::UpdateResult::Written || done.inPlace) {
    const QStringList roFiles = storedEntries(written.roFiles, nullptr);
    const QStringList bookmarks = storedEntries(written.bookmarkInfo, nullptr);
    s = std::move(written);
    s.roFilesRead = roFiles;
    s.bookmarkInfoRead = bookmarks;
    if (done.inPlace && stepFailed) *stepFailed = QString::fromStdString(done.error);
    return true;
  }
  if (error) {
    if (done.outcome == llfs::UpdateResult::Busy)
      *error = QStringLiteral("Another program is saving ") + userFile +
               (done.error.empty() ? QStringLiteral(", so nothing was written.")
                                   : QStringLiteral(", or one that stopped left ") + QString::fromStdString(done.error) +
                                         QStringLiteral(" behind, so nothing was written: remove that file if no other "
                                                        "program is saving."));
    else
      *error = QString::fromStdString(done.error);
  }
  return false;
}

QString browserFromPgwr(const QString& text) {
  const QString key = QStringLiteral("Web Browser Path=");
  for (const QString& line : splitLines(text)) {
    if (line.startsWith(QLatin1Char('#'))) continue;
    const qsizetype at = line.indexOf(key);
    if (at >= 0) return line.mid(at + key.size()).trimmed();
  }
  return QString();
}

std::optional<int> bookmarkFor(const QStringList& bookmarkInfo, const QString& bookName) {
  for (qsizetype i = bookmarkInfo.size() - 1; i >= 0; --i) {
    const QString& entry = bookmarkInfo[i];
    const qsizetype comma = entry.lastIndexOf(QLatin1Char(','));
    if (comma < 0 || entry.left(comma) != bookName) continue;
    if (auto n = decimal(entry.mid(comma + 1))) return n;
  }
  return std::nullopt;
}

void addRecentFile(QStringList& roFiles, const QString& book) {
  if (roFiles.contains(book)) return;
  roFiles << book;
  while (roFiles.size() > ReaderSettings::MAX_ROF) roFiles.removeFirst();
}

}  // namespace vmkreader
