// Shelf timestamps: the bookshelf form "MM/dd/yy HH:mm:ss" and the catalog
// form "yyyy-MM-ddTHH:mm:ss".
#pragma once

#include <QDateTime>
#include <QString>

namespace llshelf {

// Reads the bookshelf form leniently: a field beyond its range carries into
// the next one (month 13 is January of the next year), text after the
// seconds is ignored, a two-digit year above 59 is 19yy and otherwise 20yy.
// Invalid QDateTime when the text does not start with the six numbers.
QDateTime parseBksTimestamp(const QString& text);
QString formatBksTimestamp(const QDateTime& time);
QString formatQdxTimestamp(const QDateTime& time);
// formatQdxTimestamp(parseBksTimestamp(text)); a text exactly in the
// bookshelf form with every field in range is laid out without a QDateTime.
QString bksToQdxTimestamp(const QString& text);

}  // namespace llshelf
