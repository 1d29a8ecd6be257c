// The shelf and book name matcher shared by the bookcase scanner and the
// library window's tables: "*" matches any run of characters, "?" any one
// character, a leading "!" negates. It never backtracks: after a mismatch
// the walk returns to the last star without retrying earlier text.
#pragma once

#include <QString>

namespace llshelf {

bool regExMatch(const QString& text, const QString& pattern, bool caseSensitive);

}  // namespace llshelf
