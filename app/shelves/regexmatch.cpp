/*
 * Walks the text once, moving one index through the pattern; the text matches when that index ends
 * on the target position.
 */
#include "regexmatch.h"

namespace llshelf {

bool regExMatch(const QString& textIn, const QString& patternIn, bool caseSensitive) {
  QString text = caseSensitive ? textIn : textIn.toUpper();
  QString pattern = caseSensitive ? patternIn : patternIn.toUpper();
  bool negate = false;
  if (pattern.startsWith(u'!')) {
    negate = true;
    pattern.remove(0, 1);
  }
  const qsizetype n = pattern.size();
  // The index rests on a trailing star: "A*" against "ABC" ends at 1, n - 1.
  const qsizetype target = pattern.endsWith(u'*') ? n - 1 : n;
  qsizetype j = 0, star = -1;
  bool ok = true;
  auto follows = [&](qsizetype at, QChar t) { return at + 1 < n && pattern[at + 1] == t; };
  for (const QChar t : text) {
    if (!ok) break;
    if (j >= n) {
      if (star < 0) {
        ok = false;
        break;
      }
      j = star;
    }
    const QChar p = pattern[j];
    if (p == u'*') {
      star = j;
      if (follows(j, t)) j += 2;
    } else if (p == u'?' || p == t) {
      ++j;
    } else if (star < 0) {
      ok = false;
    } else {
      // The mismatched character may itself follow the star: "*AAB" at the third A of "AAAB"
      // returns to 2, not 0.
      j = follows(star, t) ? star + 2 : star;
    }
  }
  const bool matched = ok && j == target;
  return negate ? !matched : matched;
}

}  // namespace llshelf
