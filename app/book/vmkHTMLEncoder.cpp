/*
 * Builds one page of HTML by appending to a single string, HTMLString. A page begins with
 * startHTML, which drops what was collected and writes the body tag from the font settings held at
 * that moment, so the settings must be made before it. Open elements are not tracked: the caller
 * pairs the start and end calls and adds endHTML before taking the page with getHTML. The static
 * functions below vet the font size and family, so that a bad setting cannot break the body tag.
 */
#include "vmkHTMLEncoder.h"

#include <charconv>

// Works character by character, so the "&" of an entity just written is not escaped again: "a<b"
// gives "a&lt;b". Text that is already escaped must not come here, as "&lt;" would turn into
// "&amp;lt;".
QString vmkHTMLEncoder::escapeText(const QString& text) {
  QString out;
  out.reserve(text.size() + 8);
  for (QChar c : text) {
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      default: out += c;
    }
  }
  return out;
}

QString vmkHTMLEncoder::escapeAttribute(const QString& text) {
  QString out = escapeText(text);
  // Must follow escapeText: done first, the "&" of "&quot;" would itself be escaped.
  out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
  return out;
}

void vmkHTMLEncoder::addBRLine(const QString& text) { HTMLString += escapeText(text) + QLatin1String("<BR>"); }
void vmkHTMLEncoder::addBold(const QString& text) { addBoldHTML(escapeText(text)); }
void vmkHTMLEncoder::addBoldHTML(const QString& html) { HTMLString += QLatin1String("<B>") + html + QLatin1String("</B>"); }
void vmkHTMLEncoder::addHRLine() { HTMLString += QLatin1String("<HR>"); }

void vmkHTMLEncoder::addImage(const QString& source) {
  HTMLString += QLatin1String("<IMG SRC=\"") + escapeAttribute(source) + QLatin1String("\" BORDER=0>");
}

void vmkHTMLEncoder::addItalic(const QString& text) {
  HTMLString += QLatin1String("<I>") + escapeText(text) + QLatin1String("</I>");
}

void vmkHTMLEncoder::addLine(const QString& html) { HTMLString += html + QLatin1Char('\n'); }

void vmkHTMLEncoder::addLink(const QString& text, const QString& target) {
  HTMLString += QLatin1String("<A HREF=\"") + escapeAttribute(target) + QLatin1String("\">") + escapeText(text) +
                QLatin1String("</A>");
}

void vmkHTMLEncoder::addLinkImage(const QString& source, const QString& target) {
  HTMLString += QLatin1String("<A HREF=\"") + escapeAttribute(target) + QLatin1String("\">");
  addImage(source);
  HTMLString += QLatin1String("</A>");
}

// With 7 numbers and perRow 3, images 0 to 2 stand without a block, image 3 opens the first DIV,
// image 6 closes it and opens the second, and the line after the loop closes that one. With perRow
// 0 or less no blocks are written.
void vmkHTMLEncoder::addLinkImages(const QString& source, const QString& targetPrefix, const QList<int>& numbers,
                                   int perRow) {
  // The picture is the same for all: escaped once.
  const QString open = QLatin1String("<A HREF=\"") + escapeAttribute(targetPrefix);
  const QString close = QLatin1String("\"><IMG SRC=\"") + escapeAttribute(source) + QLatin1String("\" BORDER=0></A>");
  const QLatin1String startRow("<DIV>"), endRow("</DIV>");
  // A page may carry a great many: the room for all of them is made once.
  constexpr qsizetype kMostDigits = 11;
  // An upper bound used only for reserving: 7 numbers at 3 per row count as 3 rows although 2
  // blocks are written.
  const qsizetype rows = perRow > 0 ? numbers.size() / perRow + 1 : 1;
  HTMLString.reserve(HTMLString.size() + numbers.size() * (open.size() + kMostDigits + close.size()) +
                     rows * (startRow.size() + endRow.size()));
  for (qsizetype i = 0; i < numbers.size(); ++i) {
    if (perRow > 0 && i > 0 && i % perRow == 0) {
      // At i == perRow no block is open yet, so there is nothing to close.
      if (i > perRow) HTMLString += endRow;
      HTMLString += startRow;
    }
    char digits[kMostDigits + 1];
    HTMLString += open;
    // to_chars writes no terminating zero, so the string is bounded by the returned end pointer.
    // The longest int, -2147483648, takes the 11 characters of kMostDigits.
    HTMLString += QLatin1String(digits, std::to_chars(digits, digits + sizeof digits, numbers[i]).ptr);
    HTMLString += close;
  }
  // Exactly perRow numbers open no block, hence the strict comparison.
  if (perRow > 0 && numbers.size() > perRow) HTMLString += endRow;
}

void vmkHTMLEncoder::addMarker(const QString& text) {
  HTMLString += QLatin1String("<!-- VQ ") + text + QLatin1String(" -->");
}

void vmkHTMLEncoder::addUnder(const QString& text) {
  HTMLString += QLatin1String("<U>") + escapeText(text) + QLatin1String("</U>");
}

void vmkHTMLEncoder::clearHTML() { reuse(); }

// resize(0) keeps the allocated room for the next page, where clear() would release it.
void vmkHTMLEncoder::reuse() { HTMLString.resize(0); }

void vmkHTMLEncoder::fit() {
  constexpr qsizetype kSpareKept = 1 << 16;
  // Squeezes when the capacity exceeds twice the size plus 65536 characters: a page of 100000
  // keeps its room up to a capacity of 265536. The fixed allowance spares small pages a
  // reallocation each time.
  if (HTMLString.capacity() - HTMLString.size() > HTMLString.size() + kSpareKept) HTMLString.squeeze();
}
void vmkHTMLEncoder::endDiv() { HTMLString += QLatin1String("</DIV>"); }
void vmkHTMLEncoder::endFont() { HTMLString += QLatin1String("</FONT>"); }
void vmkHTMLEncoder::endHTML() { HTMLString += QLatin1String("</BODY></HTML>"); }
void vmkHTMLEncoder::endPreformat() { HTMLString += QLatin1String("</PRE>"); }

// Rewrites the widths in the stored page itself, so later calls see them changed too. A width of
// 80 turns "PRE WIDTH=200 >" into "PRE WIDTH=560>".
QString vmkHTMLEncoder::getHTML(int width) {
  static const QString needle = QStringLiteral("PRE WIDTH=200");
  const QString replacement = QLatin1String("PRE WIDTH=") + QString::number(7 * width);
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = HTMLString.indexOf(needle, from);
    if (at < 0) break;
    // The character after the old width goes too (the blank before ">").
    const qsizetype len = std::min<qsizetype>(needle.size() + 1, HTMLString.size() - at);
    HTMLString.replace(at, len, replacement);
    from = at + 13;
  }
  fit();
  return HTMLString;
}

QString vmkHTMLEncoder::getHTML() {
  fit();
  return HTMLString;
}
void vmkHTMLEncoder::resetFontFamily(const QString& family) { fontFamily = family; }
void vmkHTMLEncoder::resetFontSize(const QString& size) { fontSize = size; }

void vmkHTMLEncoder::startDiv() { HTMLString += QLatin1String("<DIV>"); }

void vmkHTMLEncoder::startFont() {
  HTMLString += QLatin1String("<FONT SIZE=") + cssFontSize(fontSize) + QLatin1Char('>');
}

bool vmkHTMLEncoder::isFontSize(const QString& size) {
  const qsizetype dot = size.indexOf(QLatin1Char('.'));
  auto digits = [&](qsizetype from, qsizetype to) {
    if (from >= to) return false;
    for (qsizetype i = from; i < to; ++i)
      if (size[i] < QLatin1Char('0') || size[i] > QLatin1Char('9')) return false;
    return true;
  };
  const bool number = dot < 0 ? digits(0, size.size()) : digits(0, dot) && digits(dot + 1, size.size());
  if (!number) return false;
  const double points = size.toDouble();
  return points >= 6 && points <= 72;
}

QString vmkHTMLEncoder::cssFontSize(const QString& size) {
  static const QString fallback = QStringLiteral("14");
  return isFontSize(size) ? size : fallback;
}

QString vmkHTMLEncoder::cssFontFamily(const QString& family) {
  bool plain = true;
  for (QChar c : family)
    plain = plain && (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-'));
  // An empty family also counts as plain and comes back empty.
  if (plain) return family;
  // The toolkit's style reader turns "\" and hex digits into the character
  // they name before it reads the string, so a character is never written
  // as a hex escape; a doubled "\" still leaves the string closed.
  QString out = QStringLiteral("'");
  for (QChar c : family) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) continue;
    // A name such as O'Neil becomes 'O\'Neil', so its quote does not close the string. Double
    // quotes are left to escapeAttribute in pageStart.
    if (c == QLatin1Char('\\') || c == QLatin1Char('\'')) out += QLatin1Char('\\');
    out += c;
  }
  return out + QLatin1Char('\'');
}

QString vmkHTMLEncoder::pageStart(const QString& fontSize, const QString& fontFamily) {
  // A CSS font size without a unit is ignored by the toolkit's HTML reader:
  // give points.
  return QLatin1String("<HTML><BODY style=\"font-size:") + cssFontSize(fontSize) + QLatin1String("pt;font-family:") +
         escapeAttribute(cssFontFamily(fontFamily)) + QLatin1String("\">");
}

void vmkHTMLEncoder::startHTML() {
  reuse();
  HTMLString += pageStart(fontSize, fontFamily);
  HTMLString += QLatin1String("<!-- VQ1 -->");
}

void vmkHTMLEncoder::startPreformat(int width) {
  HTMLString += QLatin1String("<PRE width=") + QString::number(width) + QLatin1String(" ><!-- SP xx-->");
}
