/*
 * Turns (tag, column) pairs and a plain line into tagged text. mergeStack lets sortCodes put the
 * pairs in falling column order, inserts each tag at its column and hands the result to
 * fixFormats, which joins emphasis runs that touch. fontValidate stands apart and checks the
 * pairing of font, emphasis and link tags in finished text. Nothing is kept between calls.
 */
#include "vmkjtagmerge.h"

namespace {

// A closing tag ranks by its letter, any other tag by minus its letter.
int rankOf(const QString& tag) {
  if (tag.startsWith(QLatin1String("</"))) return tag.size() > 2 ? tag[2].unicode() : 0;
  return tag.size() > 1 ? -tag[1].unicode() : 0;
}

bool isFontTag(const QString& tag) {
  return tag.startsWith(QLatin1String("<FONT")) || tag.startsWith(QLatin1String("</FONT"));
}

// Whether a new pair goes directly after the pair of equal column it meets.
bool goesAfter(const QString& tag, const QString& compared, int mode) {
  // With mode 1 an opening B (-66) that meets a closing B (66) goes after it in the list;
  // mergeStack then inserts it second at the same column, so it lands on the left. A font tag
  // takes a rank next to that of the tag it meets, so its own letter does not count.
  int comparedRank = rankOf(compared);
  int rank = rankOf(tag);
  if (tag.startsWith(QLatin1String("<F")))
    rank = comparedRank + 1;
  else if (tag.startsWith(QLatin1String("</F")))
    rank = comparedRank - 1;
  return mode > 0 ? rank < comparedRank : rank > comparedRank;
}

}  // namespace

vmkjtagmerge::TagList vmkjtagmerge::sortCodes(const TagList& list, int mode) {
  TagList out;
  if (list.isEmpty()) return out;
  out.append(list.first());
  for (qsizetype i = 1; i < list.size(); ++i) {
    const auto& pair = list[i];
    if (mode < 0 && !isFontTag(pair.first)) continue;
    qsizetype at = out.size();
    for (qsizetype k = 0; k < out.size(); ++k) {
      if (out[k].second < pair.second) {
        at = k;
        break;
      }
      if (out[k].second == pair.second) {
        at = goesAfter(pair.first, out[k].first, mode) ? k + 1 : k;
        break;
      }
    }
    out.insert(at, pair);
  }
  return out;
}

QString vmkjtagmerge::mergeStack(const TagList& list, const QString& text, int mode) {
  QString copy = text;
  // Falling columns keep the columns still to come valid.
  for (const auto& [tag, column] : sortCodes(list, mode)) {
    // A column equal to the length appends the tag; beyond that, insert would pad the text with
    // blanks.
    if (column < 0 || column > copy.size()) continue;
    copy.insert(column, tag);
  }
  return fixFormats(copy);
}

QString vmkjtagmerge::fixFormats(const QString& buffer) {
  static const std::pair<const char*, const char*> joins[] = {
      {"</B><B>", ""}, {"</B> <B>", " "}, {"</I><I>", ""}, {"</I> <I>", " "}, {"</U><U>", ""}, {"</U> <U>", " "},
  };
  QString out = buffer;
  for (const auto& [from, to] : joins) {
    const QString f = QString::fromLatin1(from);
    // Each join shortens the text, so the loop ends, and searching anew also finds a match that
    // the last join brought together.
    for (qsizetype at = out.lastIndexOf(f); at >= 0; at = out.lastIndexOf(f))
      out.replace(at, f.size(), QString::fromLatin1(to));
  }
  return out;
}

bool vmkjtagmerge::fontValidate(const QString& text) {
  struct Pair {
    QLatin1String open, close;
    qsizetype pos = 0;
  };
  Pair pairs[] = {{QLatin1String("<B>"), QLatin1String("</B>")},
                  {QLatin1String("<A "), QLatin1String("</A>")},
                  {QLatin1String("<I>"), QLatin1String("</I>")},
                  {QLatin1String("<U>"), QLatin1String("</U>")}};
  qsizetype fontPos = 0;
  while (fontPos < text.size()) {
    const qsizetype fontOpen = text.indexOf(QLatin1String("<FONT"), fontPos);
    const qsizetype fontClose = text.indexOf(QLatin1String("</FONT>"), fontPos);
    qsizetype closes[4];
    for (int k = 0; k < 4; ++k) {
      const qsizetype o = text.indexOf(pairs[k].open, pairs[k].pos);
      closes[k] = text.indexOf(pairs[k].close, pairs[k].pos);
      if (fontOpen > 0 && ((o > 0 && closes[k] < 0) || (closes[k] > 0 && o < 0))) return false;
    }
    if (fontOpen > 0 && (fontClose < 0 || fontClose < fontOpen)) return false;
    if (fontClose < 0) return true;
    // Seven is the length of the closing font tag; the next round starts behind it.
    fontPos = fontClose + 7;
    for (int k = 0; k < 4; ++k)
      if (closes[k] >= 0) pairs[k].pos = closes[k] + 4;
  }
  return true;
}
