#include "vmkBRIni.h"

#include <QDir>
#include <QFile>

#include "fs/safereplace.h"
#include "vmkConsole.h"
#include "vmksettingvalue.h"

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

// The entries of a counted block that are kept: the last `limit` recent
// files (the most recent are last), the first `limit` bookmarks (newest
// first).
QStringList keptEntries(const QStringList& lines, qsizetype first, qsizetype end, qsizetype limit, bool newestLast) {
  const qsizetype from = newestLast ? std::max(first, end - limit) : first;
  return lines.mid(from, std::min(limit, end - from));
}

}  // namespace

QString defaultOpenDialogDir() { return QDir::homePath() + QLatin1Char('/'); }

void readBRIniText(const QString& text, ReaderSettings& s, QStringList* trace) {
  const QStringList lines = splitLines(text);
  bool sawOpenDir = false;
  QString upper;  // the line in upper case, for the keys of any case
  auto upperKey = [&upper](const char* key) { return upper.startsWith(QLatin1String(key)); };
  auto exactKey = [](const QString& line, const char* key) { return line.startsWith(QLatin1String(key)); };
  auto value = [](const QString& line, const char* key) { return line.mid(qsizetype(qstrlen(key))); };
  auto setInt = [](int& field, const QString& v) {
    // A value that is not a decimal integer leaves the field as it was.
    if (auto n = decimal(v)) field = *n;
  };
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    upper = line.toUpper();
    if (trace) *trace << QStringLiteral("line ") + QString::number(i + 1) + QStringLiteral(">>") + line + QStringLiteral("<<");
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
      // Every counted line is an entry, never a key, but only as many as
      // the window holds are kept: a long list would cost every start.
      const qsizetype first = i + 1, end = std::min(lines.size(), first + count);
      if (rof)
        s.roFiles = keptEntries(lines, first, end, ReaderSettings::MAX_ROF, true);
      else
        s.bookmarkInfo = keptEntries(lines, first, end, ReaderSettings::MAX_BOOKMARK, false);
      i = end - 1;
    } else if (exactKey(line, "openDialogDir=")) {
      s.openDialogDir = value(line, "openDialogDir=");
      sawOpenDir = true;
    }
  }
  if (!sawOpenDir) s.openDialogDir = defaultOpenDialogDir();
}

void readBRIni(const QString& userFile, const QString& defaultFile, ReaderSettings& s, QStringList& trace) {
  trace << QStringLiteral("\nBFrame Reading default bo.inifile = ") + defaultFile;
  if (!QFile::exists(userFile) && QFile::exists(defaultFile)) {
    std::string error;
    if (!llfs::copyFile(defaultFile.toStdString(), userFile.toStdString(), &error))
      trace << QStringLiteral("Error copying default br.ini file to user data directory.") << QString::fromStdString(error);
  }
  if (!QFile::exists(userFile)) return;
  std::string data, error;
  if (!llfs::readFile(userFile.toStdString(), data, &error)) {
    trace << QString::fromStdString(error);
    return;
  }
  readBRIniText(QString::fromUtf8(data.data(), qsizetype(data.size())), s, &trace);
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
  auto storedEntries = [&](const QStringList& entries) {
    QStringList out;
    for (const QString& e : entries) {
      if (vmksetting::storable(e))
        out << e;
      else if (leftOut)
        *leftOut << e;
    }
    return out;
  };
  const QString earlierDir = earlier.openDialogDir.value_or(QString());
  const QStringList roFiles = storedEntries(s.roFiles);
  const QStringList bookmarks = storedEntries(s.bookmarkInfo);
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

bool writeBRIni(const QString& userFile, ReaderSettings& s, QStringList* leftOut) {
  // The earlier values are the ones in the file being replaced.
  ReaderSettings earlier;
  std::string old;
  if (llfs::readFile(userFile.toStdString(), old))
    readBRIniText(QString::fromUtf8(old.data(), qsizetype(old.size())), earlier);
  const QByteArray bytes = brIniText(s, earlier, leftOut).toUtf8();
  return llfs::replaceFile(userFile.toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())));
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
