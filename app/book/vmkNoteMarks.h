// The markers around a topic page's note marks. The page holds one picture
// and "NOTE" + n link per note between them, so that cached, saved and
// printed pages keep every mark; the reader's pane finds them there to show
// a great many its own way.
#pragma once

#include <QString>

namespace vmknotemarks {

// The start marker's text, "<!-- VQ notes N -->" on the page: N marks follow.
inline QString startText(int count) { return QStringLiteral("notes ") + QString::number(count); }
// The end marker's text, "<!-- VQ notes end -->" on the page.
inline QString endText() { return QStringLiteral("notes end"); }

}  // namespace vmknotemarks
