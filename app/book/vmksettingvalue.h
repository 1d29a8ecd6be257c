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

// value when it can be written; else earlier (what the file held) when that
// can; else fallback.
QString kept(const QString& value, const QString& earlier, const QString& fallback);

// A folder that a list of folders ("Book Search Path", "Notes Search Path")
// can hold: storable, and no ";", which separates the list's folders and
// would read back as two others.
bool storableInPathList(const QString& folder);

// Why a folder list cannot be stored, one line naming the first folder that
// holds ";", a line break or a NUL and what that character would do; ""
// when every folder can be stored. Refusals add it to their own text.
QString pathListRefusal(const QStringList& folders);

// The value as a message or a console line names it: line breaks and NULs
// shown as \n, \r and \0.
QString shown(const QString& value);

// The message of a dialog that refuses a typed value, naming it as shown.
QString refusal(const QString& value);

}  // namespace vmksetting
