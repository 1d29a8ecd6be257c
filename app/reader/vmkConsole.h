// The reader's console lines: each call writes one line to standard output
// and flushes it, so that a caller reading the pipe sees it at once.
#pragma once

#include <QString>

namespace vmkconsole {
void line(const QString& text);
}
