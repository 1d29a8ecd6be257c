#include "shelftimestamps.h"

#include <QRegularExpression>


namespace llshelf {

QDateTime parseBksTimestamp(const QString& text) {
  static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,4})/(\\d{1,4})/(\\d{1,4})\\s+(\\d{1,6}):(\\d{1,6}):(\\d{1,6})"));
  const auto m = form.match(text);
  if (!m.hasMatch()) return {};
  const int month = m.captured(1).toInt(), day = m.captured(2).toInt(), yy = m.captured(3).toInt();
  const qint64 seconds = m.captured(4).toLongLong() * 3600 + m.captured(5).toLongLong() * 60 + m.captured(6).toLongLong();
  const int year = yy >= 100 ? yy : (yy > 59 ? 1900 + yy : 2000 + yy);
  // Month and day 0 carry backwards, as a lenient calendar does.
  const QDate date = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
  return QDateTime(date, QTime(0, 0), Qt::UTC).addSecs(seconds);
}

QString formatBksTimestamp(const QDateTime& time) {
  return time.isValid() ? time.toString(QStringLiteral("MM/dd/yy HH:mm:ss")) : QString();
}

QString formatQdxTimestamp(const QDateTime& time) {
  return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : QString();
}

}  // namespace llshelf
