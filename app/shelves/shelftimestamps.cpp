/*
 * Turns bookshelf time text into catalog time text by two routes. The lenient one reads six
 * numbers into a UTC QDateTime and formats that; the strict one only rearranges the characters.
 * The strict one is tried first, and its null string hands the text to the lenient one.
 */
#include "shelftimestamps.h"

#include <QDate>
#include <QRegularExpression>

namespace llshelf {

QDateTime parseBksTimestamp(const QString& text) {
  static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,4})/(\\d{1,4})/(\\d{1,4})\\s+(\\d{1,6}):(\\d{1,6}):(\\d{1,6})"));
  const auto m = form.match(text);
  if (!m.hasMatch()) return {};
  const int month = m.captured(1).toInt(), day = m.captured(2).toInt(), yy = m.captured(3).toInt();
  // Six-digit hours need 64 bits: 999999 * 3600 is about 3.6 billion.
  const qint64 seconds = m.captured(4).toLongLong() * 3600 + m.captured(5).toLongLong() * 60 + m.captured(6).toLongLong();
  const int year = yy >= 100 ? yy : (yy > 59 ? 1900 + yy : 2000 + yy);
  // Month and day 0 carry backwards, as a lenient calendar does.
  const QDate date = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
  // UTC has no daylight-saving jumps, so seconds counted from midnight keep the clock time;
  // 25:00:00 becomes 01:00:00 of the next day.
  return QDateTime(date, QTime(0, 0), Qt::UTC).addSecs(seconds);
}

QString formatBksTimestamp(const QDateTime& time) {
  return time.isValid() ? time.toString(QStringLiteral("MM/dd/yy HH:mm:ss")) : QString();
}

QString formatQdxTimestamp(const QDateTime& time) {
  return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : QString();
}

namespace {

// "MM/dd/yy HH:mm:ss" in range, laid out as "yyyy-MM-ddTHH:mm:ss"; a null
// string for anything the lenient reading could carry or cut differently.
QString strictBksToQdx(const QString& t) {
  constexpr int kLength = 17;
  // A further digit belongs to the seconds in the lenient reading, where "03:04:056" has 56
  // seconds.
  if (t.size() < kLength || (t.size() > kLength && t[kLength].isDigit())) return QString();
  static constexpr char kForm[] = "99/99/99 99:99:99";
  for (int i = 0; i < kLength; ++i) {
    const char16_t c = t[i].unicode();
    if (kForm[i] == '9' ? (c < u'0' || c > u'9') : c != char16_t(kForm[i])) return QString();
  }
  auto two = [&](int at) { return (t[at].unicode() - u'0') * 10 + (t[at + 1].unicode() - u'0'); };
  const int month = two(0), day = two(3), yy = two(6);
  const int year = yy > 59 ? 1900 + yy : 2000 + yy;
  if (!QDate::isValid(year, month, day) || two(9) > 23 || two(12) > 59 || two(15) > 59) return QString();
  const QChar century[2] = {QLatin1Char(year < 2000 ? '1' : '2'), QLatin1Char(year < 2000 ? '9' : '0')};
  QString out(19, Qt::Uninitialized);
  QChar* d = out.data();
  *d++ = century[0];
  *d++ = century[1];
  // Entries from 0 up are positions in t, negative ones a literal character: "01/02/26 03:04:05"
  // becomes "2026-01-02T03:04:05".
  for (int from : {6, 7, -'-', 0, 1, -'-', 3, 4, -'T', 9, 10, -':', 12, 13, -':', 15, 16})
    *d++ = from < 0 ? QChar(-from) : t[from];
  return out;
}

}  // namespace

QString bksToQdxTimestamp(const QString& text) {
  QString fast = strictBksToQdx(text);
  return fast.isNull() ? formatQdxTimestamp(parseBksTimestamp(text)) : fast;
}

}  // namespace llshelf
