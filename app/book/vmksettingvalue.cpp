/*
 * Tests text for the characters that a one-line setting cannot hold, picks a replacement for text
 * that fails, and words the messages about it. The messages pass the text through shown, so a
 * rejected line break does not split them.
 */
#include "vmksettingvalue.h"

namespace vmksetting {

bool storable(const QString& value) {
  for (const QChar c : value)
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.unicode() == 0) return false;
  return true;
}

QString kept(const QString& value, const QString& earlier, const QString& fallback) {
  if (storable(value)) return value;
  // An empty earlier value counts as storable, so it wins over fallback, which is returned
  // unchecked.
  return storable(earlier) ? earlier : fallback;
}

bool storableInPathList(const QString& folder) { return !folder.contains(QLatin1Char(';')) && storable(folder); }

QString pathListRefusal(const QStringList& folders) {
  for (const QString& f : folders) {
    // Tests the same characters as storableInPathList; a folder with several is reported once, ";"
    // first.
    const QString named = QStringLiteral("The directory ") + shown(f);
    if (f.contains(QLatin1Char(';')))
      return named + QStringLiteral(" holds \";\", which separates the directories of a list in pgwr.ini.");
    if (f.contains(QLatin1Char('\n')) || f.contains(QLatin1Char('\r')))
      return named + QStringLiteral(" holds a line break, which would end its line in pgwr.ini.");
    if (f.contains(QChar(0))) return named + QStringLiteral(" holds a NUL character, which pgwr.ini cannot hold.");
  }
  return QString();
}

QString shown(const QString& value) {
  // For display only: backslashes are not escaped, so the result cannot be turned back into the
  // value.
  QString out = value;
  out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  out.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
  out.replace(QChar(0), QStringLiteral("\\0"));
  return out;
}

QString refusal(const QString& value) {
  return QStringLiteral("The value \"") + shown(value) +
         QStringLiteral("\" cannot be saved: a setting cannot hold a line break or a NUL character. "
                        "The earlier value is kept.");
}

}  // namespace vmksetting
