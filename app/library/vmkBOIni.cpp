/*
 * Turns the text of bo.ini into a vmkBOSettings and back, one key and value per line. read seeds
 * the user's file from the system default if there is none, then passes the text to readText,
 * which overwrites the fields whose keys it meets. write goes the other way: it reads the file
 * about to be replaced to obtain fallback values, lets writeText build the new text, and replaces
 * the file. The functions at the end compare command-line directories with the User Defined
 * Directories and word the question about them. Nothing is kept between calls; the settings belong
 * to the caller.
 */
#include "vmkBOIni.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "fs/safereplace.h"
#include "vmkSaveFile.h"
#include "vmksettingvalue.h"

namespace {

// Thrown by toInt and parseSort and caught in readText, so one bad number ends the whole reading
// instead of leaving a half-parsed value.
struct BadValue : std::runtime_error {
  using std::runtime_error::runtime_error;
};

int toInt(const QString& v) {
  bool ok = false;
  const int n = v.trimmed().toInt(&ok);
  if (!ok) throw BadValue("not a number: " + v.toStdString());
  return n;
}

// "<column><direction digit>": the last character is the direction, "0"
// ascending; a column past the table's last is its last.
void parseSort(const QString* value, int lastColumn, int& column, bool& ascending) {
  // The text "21" gives column 2 descending, and "70" with lastColumn 3 gives column 3 ascending.
  // A last character other than "0" means descending. At least two characters are needed, one for
  // the column and one for the direction.
  if (!value || value->size() < 2) throw BadValue("sort value missing");
  column = toInt(value->chopped(1));
  if (column < 0) throw BadValue("negative sort column");
  if (column > lastColumn) column = lastColumn;
  ascending = value->back() == QLatin1Char('0');
}

}  // namespace

QString vmkBOIni::titleToDescription(QString order) {
  const qsizetype at = order.indexOf(QLatin1String("Title"));
  if (at >= 0) order.replace(at, 5, QStringLiteral("Description"));
  return order;
}

QString vmkBOIni::descriptionToTitle(QString order) {
  const qsizetype at = order.indexOf(QLatin1String("Description"));
  if (at >= 0) order.replace(at, 11, QStringLiteral("Title"));
  return order;
}

QStringList vmkBOIni::orderNames(const QString& order, int count) {
  QStringList names = order.split(QLatin1Char('%'));
  // The closing "%" leaves an empty last part: "Name%Date%Title%" splits into four, and dropping
  // the empty one leaves three names.
  if (!names.isEmpty() && names.back().isEmpty()) names.removeLast();
  return names.mid(0, count);
}

bool vmkBOIni::readText(const QString& text, vmkBOSettings& s, const QString& defaultCurDir) {
  QString bksSortText, bkSortText, soText;
  bool haveBks = false, haveBk = false, haveSo = false, haveCurDir = false;
  // These keys match in any letter case, so "width=600" sets the width; the exactKeys below must
  // match as written. Both tests look at the start of the line, which keeps "searchWIDTH=" from
  // being taken for "WIDTH=".
  const QStringList upperKeys = {"CONFIGURATION_FILE_VERSION=", "BKSSORT=", "BKSORT=", "SO=", "WIDTH=", "HEIGHT=",
                                 "XPOS=", "YPOS=", "DIVLOC=", "FONTSIZE=", "FAMILYFONT="};
  const QStringList exactKeys = {"indexedSearchWIDTH=", "indexedSearchHEIGHT=", "searchWIDTH=", "searchHEIGHT=",
                                 "shelfTableOrder=", "pdfProgram=", "bookTableOrder=", "shelfColWidth=",
                                 "bookColWidth=", "AutoRefresh=", "defaultCurDir=", "saveDialogDir="};
  try {
    for (QString line : text.split(QLatin1Char('\n'))) {
      if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
      const QString upper = line.toUpper();
      QString key;
      for (const QString& k : upperKeys)
        if (upper.startsWith(k)) {
          key = k;
          break;
        }
      if (key.isEmpty())
        for (const QString& k : exactKeys)
          if (line.startsWith(k)) {
            key = k;
            break;
          }
      if (key.isEmpty()) continue;
      // The value is all that follows the key, blanks included; toInt trims them for numbers, text
      // fields keep them.
      const QString v = line.mid(key.size());
      if (key == "CONFIGURATION_FILE_VERSION=") s.configurationFileVersion = v;
      else if (key == "BKSSORT=") bksSortText = v, haveBks = true;
      else if (key == "BKSORT=") bkSortText = v, haveBk = true;
      else if (key == "SO=") soText = v, haveSo = true;
      else if (key == "WIDTH=") s.width = toInt(v);
      else if (key == "HEIGHT=") s.height = toInt(v);
      else if (key == "XPOS=") s.xPos = toInt(v), s.positionRead = true;
      else if (key == "YPOS=") s.yPos = toInt(v), s.positionRead = true;
      else if (key == "DIVLOC=") s.dividerLocation = toInt(v);
      else if (key == "FONTSIZE=") s.gridFontSize = v;
      else if (key == "FAMILYFONT=") s.gridFontFamily = v;
      else if (key == "indexedSearchWIDTH=") s.indexedSearchWIDTH = v;
      else if (key == "indexedSearchHEIGHT=") s.indexedSearchHEIGHT = v;
      else if (key == "searchWIDTH=") s.searchWIDTH = v;
      else if (key == "searchHEIGHT=") s.searchHEIGHT = v;
      else if (key == "shelfTableOrder=") s.shelfTableOrder = v;
      else if (key == "pdfProgram=") s.pdfProgram = v;
      else if (key == "bookTableOrder=") s.bookTableOrder = v;
      else if (key == "shelfColWidth=") s.shelfColWidth = v;
      else if (key == "bookColWidth=") s.bookColWidth = v;
      else if (key == "AutoRefresh=") s.performAutoRefresh = v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
      else if (key == "defaultCurDir=") s.curDir = v, haveCurDir = true;
      else if (key == "saveDialogDir=") s.saveDialogDir = v;
    }
    // The word "null" and an empty value count as no directory at all, just like a missing key.
    if (!haveCurDir || s.curDir == QLatin1String("null") || s.curDir.isEmpty()) s.curDir = defaultCurDir;
    // A file without "SO=" searches with the default options.
    s.sOptions = haveSo ? soText : QStringLiteral("001011100");
    // This waits for the end of the loop because the version line may come after the orders.
    // "Unknown" is the struct's default and so stands for a file without the version key; such a
    // file names the Title column "Description".
    if (s.configurationFileVersion == QLatin1String("Unknown")) {
      s.shelfTableOrder = descriptionToTitle(s.shelfTableOrder);
      s.bookTableOrder = descriptionToTitle(s.bookTableOrder);
    }
    // A missing sort line is as bad as an unreadable one, so an empty text also ends in the catch
    // block. Parsing the sorts last lets the other values be taken in first.
    parseSort(haveBks ? &bksSortText : nullptr, kShelfLastColumn, s.bksSort, s.bksSortAscend);
    parseSort(haveBk ? &bkSortText : nullptr, kBookLastColumn, s.bkSort, s.bkSortAscend);
  } catch (const BadValue&) {
    // Values read before the bad one stay in s; keys after it keep what s held on entry. The sorts
    // and options are reset because their texts may not have been reached.
    s.bksSort = s.bkSort = 1;
    s.bksSortAscend = s.bkSortAscend = true;
    s.sOptions = QStringLiteral("001011100");
    if (s.curDir.isEmpty() || s.curDir == QLatin1String("null")) s.curDir = defaultCurDir;
    return false;
  }
  return true;
}

QString vmkBOIni::writeText(const vmkBOSettings& s, const vmkBOSettings& earlier) {
  // A text value that cannot stay on its line keeps the earlier one.
  const vmkBOSettings defaults;
  // Passing a pointer to member lets one lambda serve all the text fields, with the new value, the
  // file's value and the default taken from the same field.
  auto kept = [&](QString vmkBOSettings::*field) {
    return vmksetting::kept(s.*field, earlier.*field, defaults.*field);
  };
  // The file written never carries the version key, and a file without it
  // stores the Title column as "Description": writing that form whatever
  // was read keeps every close the same as the one before.
  const QString shelfOrder = titleToDescription(kept(&vmkBOSettings::shelfTableOrder));
  const QString bookOrder = titleToDescription(kept(&vmkBOSettings::bookTableOrder));
  // The inverse of parseSort: column 2 ascending becomes "20", descending "21".
  auto sort = [](int column, bool ascending) {
    return QString::number(column) + (ascending ? QLatin1Char('0') : QLatin1Char('1'));
  };
  QString out;
  auto line = [&out](const char* key, const QString& value) {
    out += QLatin1String(key) + value + QLatin1Char('\n');
  };
  line("BKSSORT=", sort(s.bksSort, s.bksSortAscend));
  line("BKSORT=", sort(s.bkSort, s.bkSortAscend));
  line("SO=", kept(&vmkBOSettings::sOptions));
  line("WIDTH=", QString::number(s.width));
  line("HEIGHT=", QString::number(s.height));
  line("XPOS=", QString::number(s.xPos));
  line("YPOS=", QString::number(s.yPos));
  line("DIVLOC=", QString::number(s.dividerLocation));
  line("FONTSIZE=", kept(&vmkBOSettings::gridFontSize));
  line("FAMILYFONT=", kept(&vmkBOSettings::gridFontFamily));
  line("indexedSearchWIDTH=", kept(&vmkBOSettings::indexedSearchWIDTH));
  line("indexedSearchHEIGHT=", kept(&vmkBOSettings::indexedSearchHEIGHT));
  line("searchWIDTH=", kept(&vmkBOSettings::searchWIDTH));
  line("searchHEIGHT=", kept(&vmkBOSettings::searchHEIGHT));
  line("pdfProgram=", kept(&vmkBOSettings::pdfProgram));
  line("shelfTableOrder=", shelfOrder);
  line("bookTableOrder=", bookOrder);
  line("shelfColWidth=", kept(&vmkBOSettings::shelfColWidth));
  line("bookColWidth=", kept(&vmkBOSettings::bookColWidth));
  line("AutoRefresh=", s.performAutoRefresh ? QStringLiteral("true") : QStringLiteral("false"));
  line("defaultCurDir=", kept(&vmkBOSettings::curDir));
  line("saveDialogDir=", kept(&vmkBOSettings::saveDialogDir));
  return out;
}

QString vmkBOIni::read(const QString& runDir, const QString& userDataDirectory, vmkBOSettings& s,
                       const QString& defaultCurDir, QStringList* out) {
  const QString system = runDir + QStringLiteral("bo.ini");
  const QString user = userDataDirectory + QStringLiteral("bo.ini");
  if (!QFileInfo::exists(user)) {
    if (QFileInfo::exists(system)) {
      QString error, stepFailed;
      if (!vmkbook::copyFileBytes(system, user, &error, &stepFailed)) {
        if (out) *out << QStringLiteral("Error copying default bo.ini file to user data directory.") << error;
      } else if (!stepFailed.isEmpty() && out) {
        *out << vmkbook::savedButStepFailed(user, stepFailed);
      }
    } else if (out) {
      *out << QStringLiteral("Cannot find default bo.ini file.");
    }
  }
  // Set before the early return below, so that s has a current directory even when no file can be
  // read.
  s.curDir = defaultCurDir;
  std::string data;
  if (!QFileInfo::exists(user) || !llfs::readFile(user.toStdString(), data)) return user;
  if (!readText(QString::fromUtf8(data), s, defaultCurDir) && out)
    *out << QStringLiteral("bo.ini: a value could not be read; the sort and search defaults apply.");
  return user;
}

bool vmkBOIni::write(const QString& file, const vmkBOSettings& s, QString* error, QString* reason,
                     QString* stepFailed) {
  // The earlier values are the ones in the file being replaced.
  vmkBOSettings earlier;
  std::string old;
  // A bad value in the old file does not stop the write: the fields after it just fall back to the
  // defaults in earlier.
  if (llfs::readFile(file.toStdString(), old)) readText(QString::fromUtf8(old), earlier, QString());
  std::string why;
  llfs::Step failed{};
  const QByteArray data = writeText(s, earlier).toUtf8();
  if (llfs::replaceFile(file.toStdString(), std::string_view(data.constData(), size_t(data.size())), &why, &failed))
    return true;
  // errno is copied at once, since the calls that follow may change it before strerror turns it
  // into the reason.
  const int cause = errno;
  // Here the new file is already in place, so the write counts as done and error and reason stay
  // untouched.
  if (vmkbook::wentInPlace(failed)) {
    if (stepFailed) *stepFailed = QString::fromStdString(why);
    return true;
  }
  if (error) *error = QString::fromStdString(why);
  if (reason) *reason = QString::fromLocal8Bit(std::strerror(cause));
  return false;
}

QString vmkBOIni::writeFailedMessage(const QString& file, const QString& reason) {
  return QStringLiteral("Could not create custom file.\n") + QFileInfo(file).absolutePath() + QStringLiteral(": ") +
         reason;
}

QStringList vmkBOIni::missingDirectories(const QStringList& userDefined, const QStringList& given) {
  QStringList missing;
  // A directory given twice is listed once, at the place where it first came.
  for (const QString& d : given)
    if (!userDefined.contains(d, Qt::CaseSensitive) && !missing.contains(d)) missing << d;
  return missing;
}

QString vmkBOIni::missingQuestion(const QStringList& missing) {
  QString text;
  for (const QString& d : missing) text += QStringLiteral("  ") + d + QLatin1Char('\n');
  return QStringLiteral("The following path(s) were used but not added to the User Defined Directories:\n") + text +
         QStringLiteral("Would you like the path(s) to be added?\n");
}

QStringList vmkBOIni::newBookPath(const QStringList& missing, const QStringList& userDefined) {
  return missing + userDefined;
}
