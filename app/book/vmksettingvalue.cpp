#include "vmksettingvalue.h"

namespace vmksetting {

bool storable(const QString& value) {
  for (const QChar c : value)
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.unicode() == 0) return false;
  return true;
}

bool storable(const QStringList& values) {
  for (const QString& v : values)
    if (!storable(v)) return false;
  return true;
}

QString kept(const QString& value, const QString& earlier, const QString& fallback) {
  if (storable(value)) return value;
  return storable(earlier) ? earlier : fallback;
}

QString refusal(const QString& value) {
  QString shown = value;
  shown.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  shown.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
  shown.replace(QChar(0), QStringLiteral("\\0"));
  return QStringLiteral("The value \"") + shown +
         QStringLiteral("\" cannot be saved: a setting cannot hold a line break or a NUL character. "
                        "The earlier value is kept.");
}

}  // namespace vmksetting
