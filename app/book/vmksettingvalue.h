// Values of the settings files (pgwr.ini, bo.ini, br.ini) and of a notes
// file's header and record header lines. Each takes one line: a value that
// holds a line break (LF, CR) or a NUL would end its line early and could
// start another setting, so the writers never write one.
#pragma once

#include <QString>
#include <QStringList>

namespace vmksetting {

// The value holds no LF, CR or NUL.
bool storable(const QString& value);
bool storable(const QStringList& values);

// value when it can be written; else earlier (what the file held) when that
// can; else fallback.
QString kept(const QString& value, const QString& earlier, const QString& fallback);

// The message of a dialog that refuses a typed value. The value is named with
// its line breaks and NULs shown as \n, \r and \0.
QString refusal(const QString& value);

}  // namespace vmksetting
