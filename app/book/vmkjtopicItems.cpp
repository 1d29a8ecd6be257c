// Character fix-ups, list item starts and the one-line item formatters
// (contents, index, menu and separator items).

#include "vmkHTMLEncoder.h"
#include "vmkjtopic.h"

namespace {

// Case is ignored. The result is 0 for anything outside i to xv, which callers use as the sign
// that the word is not a known numeral.
int roman(const QString& numeral) {
  static const char* const table[] = {"i", "ii", "iii", "iv", "v", "vi", "vii", "viii",
                                      "ix", "x", "xi", "xii", "xiii", "xiv", "xv"};
  const QString lower = numeral.toLower();
  for (int i = 0; i < 15; ++i)
    if (lower == QLatin1String(table[i])) return i + 1;
  return 0;
}

// The characters of delimiters separate fields; runs count as one.
QStringList splitAt(const QString& item, const QString& delimiters) {
  // Empty fields are not produced, so a field left blank in the item moves the later ones forward
  // by one position.
  QStringList fields;
  QString field;
  for (QChar c : item) {
    if (delimiters.contains(c)) {
      if (!field.isEmpty()) fields.append(field);
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.isEmpty()) fields.append(field);
  return fields;
}

QString esc(const QString& s) { return vmkHTMLEncoder::escapeText(s); }
QString attr(const QString& s) { return vmkHTMLEncoder::escapeAttribute(s); }

}  // namespace

// Modes 1 and 2 work as a pair around the insertion of tags. Mode 1 hides each "<" of the text as
// a carriage return, and mode 2 later writes it as an entity, so the "<" of tags inserted in
// between stays intact. Mode 0 escapes in one step, and an unknown mode returns the word ERROR.
QString vmkjtopic::specialChars(const QString& text, int mode) const {
  if (mode == 1) {
    // One character replaces one, so the columns of font and select runs still fit the text.
    QString out = text;
    out.replace(QLatin1Char('<'), QLatin1Char('\r'));
    return out;
  }
  if (mode == 0 || mode == 2) {
    // For "a<b" mode 0 meets the "<" itself, while mode 2 meets the carriage return left by mode
    // 1. Both end as "a&lt;b".
    const char16_t lt = mode == 0 ? u'<' : u'\r';
    const QChar* const begin = text.constData();
    const qsizetype n = text.size();
    auto special = [lt](char16_t c) { return c == u'&' || c == 1 || c == 2 || c == lt; };
    qsizetype i = 0;
    while (i < n && !special(begin[i].unicode())) ++i;
    if (i == n) return text;  // most lines: nothing to escape
    QString out;
    out.reserve(n + 16);
    // Text between special characters is copied in whole runs; plain marks where the next run
    // begins.
    qsizetype plain = 0;  // start of the run not yet copied
    for (; i < n; ++i) {
      const char16_t c = begin[i].unicode();
      if (!special(c)) continue;
      out.append(begin + plain, i - plain);
      plain = i + 1;
      switch (c) {
        case u'&': out += QLatin1String("&amp;"); break;
        case 1: out += QLatin1String("&lt;="); break;
        case 2: out += QLatin1String("&gt;="); break;
        default: out += QLatin1String("&lt;");
      }
    }
    // Adds what follows the last special character.
    out.append(begin + plain, n - plain);
    return out;
  }
  if (mode == 3) {
    QString out = text;
    // Again one character for one, so columns do not shift.
    for (QChar& c : out) {
      switch (c.unicode()) {
        case 0x91: c = QLatin1Char('|'); break;
        case 0x92: c = QLatin1Char('-'); break;
        case 0x90:
        case 0x8F: c = QLatin1Char('+'); break;
        default: break;
      }
    }
    return out;
  }
  return QStringLiteral("ERROR");
}

// Works on the line after a FLOW LI, using the columns in mod1 and mod2. It writes the item tag,
// with the list tag at the first item, and returns the line with the marker blanked out, since the
// HTML list draws its own.
QString vmkjtopic::stripBullets(const QString& line) {
  if (!listItem) return line;
  // Without two positive columns the marker cannot be located. The line stays as it is, and
  // OLStart or ULStart remains set for the next item.
  if (mod1 <= 0 || mod2 <= 0) {
    listItem = false;
    return line;
  }
  if (OLStart) {
    // The first marker decides the numbering type of the whole list.
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) throw vmkLineError("first list item is empty");
    const QChar c = trimmed.at(0);
    const QString word = splitWords(trimmed).value(0);
    // Tested before the letters, whose ranges end at h, so no marker fits both. "iv." loses its
    // stop, counts as 4 and opens a list of type i with value 4.
    if (QStringLiteral("ivxIVX").contains(c)) {
      QString w = word;
      if (w.endsWith(QLatin1Char('.')))
        w.replace(QLatin1Char('.'), QLatin1Char(' '));
      else if (w.endsWith(QLatin1Char(')')))
        w.replace(QLatin1Char(')'), QLatin1Char(' '));
      w = w.trimmed();
      const int n = roman(w);
      const QString type = n > 0 ? QStringLiteral("i") : QString(c);
      addBodyLine(QStringLiteral("<OL TYPE=\"") + attr(type) + QStringLiteral("\"><LI VALUE=\"") + QString::number(n) +
                  QStringLiteral("\">"));
      previousValue = n;
    } else if (c >= QLatin1Char('a') && c <= QLatin1Char('h')) {
      // The position in the alphabet becomes the value: c gives 3.
      previousValue = c.unicode() - 'a' + 1;
      addBodyLine(QStringLiteral("<OL TYPE=\"a\"><LI VALUE=\"") + QString::number(previousValue) + QStringLiteral("\">"));
    } else if (c >= QLatin1Char('A') && c <= QLatin1Char('H')) {
      previousValue = c.unicode() - 'A' + 1;
      addBodyLine(QStringLiteral("<OL TYPE=\"A\"><LI VALUE=\"") + QString::number(previousValue) + QStringLiteral("\">"));
    } else if (c.isDigit()) {
      // The number ends at the earliest of the three stops, so "12)" is cut at 2 and gives 12.
      qsizetype cut = word.size();
      for (QChar stop : {QLatin1Char('.'), QLatin1Char(')'), QLatin1Char(' ')}) {
        const qsizetype at = word.indexOf(stop);
        if (at >= 0) cut = std::min(cut, at);
      }
      const QString m = cut == word.size() ? word.left(1) : word.left(cut);
      previousValue = vmkjtopic::decimalNumber(m);
      addBodyLine(QStringLiteral("<OL TYPE=\"1\"><LI VALUE=\"") + QString::number(previousValue) + QStringLiteral("\">"));
    } else {
      addBodyLine(QStringLiteral("<OL TYPE=\"1\" DBG=5><LI>"));
      br4Revision = false;
    }
    // Cleared so that later items add only their own tag and do not open another list.
    OLStart = false;
  } else if (ULStart) {
    addBodyLine(QStringLiteral("<UL><LI>"));
    br4Revision = false;
    ULStart = false;
  } else {
    QString t;
    if (line.startsWith(QLatin1Char(' '))) {
      // A start exactly at the end of the line is allowed; it leaves t empty, and the item then
      // gets a plain tag.
      if (mod1 - 1 > line.size()) throw vmkLineError("item marker beyond the line");
      t = line.mid(mod1 - 1);
    } else {
      t = line.trimmed();
    }
    // Equal columns leave no room for a marker, so none is looked for here and the line is
    // returned unchanged below.
    if (mod2 == mod1) {
      addBodyLine(QStringLiteral("<LI VALUE=\"0\">"));
    } else {
      // Finds the earliest stop after the marker: "b) text" is cut at 1, which leaves "b" and the
      // value 2.
      qsizetype cut = -1;
      for (QChar stop : {QLatin1Char(')'), QLatin1Char('.'), QLatin1Char(' ')}) {
        const qsizetype at = t.indexOf(stop);
        if (at >= 0) cut = cut < 0 ? at : std::min(cut, at);
      }
      const QString m = cut < 0 ? t.left(1) : t.left(cut);
      const QChar c = m.isEmpty() ? QChar() : m.at(0);
      if (m.isEmpty()) {
        // No marker at all: the list numbers the item itself.
        addBodyLine(QStringLiteral("<LI>"));
      } else if (QStringLiteral("ivxIVX").contains(c)) {
        // A word that only begins like a numeral yields 0 from roman and is given the value 1.
        const int n = roman(m);
        addBodyLine(QStringLiteral("<LI VALUE=\"") + QString::number(n > 0 ? n : 1) + QStringLiteral("\">"));
      } else if ((c >= QLatin1Char('a') && c <= QLatin1Char('h')) || (c >= QLatin1Char('A') && c <= QLatin1Char('H'))) {
        const int n = c.toLower().unicode() - 'a' + 1;
        addBodyLine(QStringLiteral("<LI VALUE=\"") + QString::number(n) + QStringLiteral("\">"));
      } else if (c.isDigit()) {
        addBodyLine(QStringLiteral("<LI VALUE=\"") + QString::number(vmkjtopic::decimalNumber(m)) + QStringLiteral("\">"));
      } else {
        addBodyLine(QStringLiteral("<LI>"));
        br4Revision = false;
      }
    }
  }
  // The flag covers one item; if it stayed set, the next line would be taken for an item too.
  listItem = false;
  if (mod2 == mod1) return line;
  QString out = line;
  // Blanks replace the marker up to the first blank, so the length and the columns of the
  // remaining text do not change. With mod1 3, "  a) text" loses "a)" at indexes 2 and 3.
  for (int i = mod1 - 1; i < out.size() && out.at(i) != QLatin1Char(' '); ++i) out[i] = QLatin1Char(' ');
  return out;
}

QString vmkjtopic::formatTOCItem(const QString& item) const {
  const QStringList words = splitWords(item);
  if (words.size() < 3) throw vmkLineError("contents item with fewer than three fields");
  const int level = vmkjtopic::decimalNumber(words.at(1));
  const QString id = words.at(2);
  const QString rest = item.mid(item.indexOf(id));
  // Id and padding together fill 2 * level + 15 columns, so titles of one level line up whatever
  // the length of the id. Level 1 with the id "1.2" gets 17 - 3 = 14 blanks; an id longer than the
  // field gets none.
  const int p = std::max(0, 2 * level + 15 - int(id.size()));
  // spaces is the supply of blanks, and asking for more than it holds would silently misalign the
  // title.
  if (p > spaces.size()) throw vmkLineError("contents item level too deep");
  return QStringLiteral("  <A HREF=\"TOCI:") + attr(id) + QStringLiteral("\">") + esc(id) + QStringLiteral("</A>") +
         spaces.left(p) + esc(rest.mid(id.size()));
}

// The fields are the text, the level and then any number of topic ids, split at indexDelimiter.
QString vmkjtopic::formatIItem(const QString& item) const {
  const QStringList fields = splitAt(item, indexDelimiter);
  if (fields.size() < 2) throw vmkLineError("index item with fewer than two fields");
  bool ok = false;
  // A level that is not a number counts as 0, while a number outside 0 to 15 rejects the item. The
  // limit also keeps the count of blanks below from going negative.
  int level = fields.at(1).toInt(&ok);
  if (!ok) level = 0;
  if (level < 0 || level > 15) throw vmkLineError("index item level out of range");
  // Each level indents by three blanks, so level 2 starts after six.
  QString out = QString(3 * level, QLatin1Char(' ')) + esc(fields.at(0));
  // Every further field becomes a link that shows its own id; an item with two fields has no link.
  for (int i = 2; i < fields.size(); ++i)
    out += QStringLiteral("  <A HREF=\"TOCI:") + attr(fields.at(i)) + QStringLiteral("\">") + esc(fields.at(i)) +
           QStringLiteral("</A>");
  return out;
}

// The first word is both the link target and the link text. The item is cut by the length of that
// word, so it has to begin with it, without leading blanks.
QString vmkjtopic::formatMItem(const QString& item) const {
  const QStringList words = splitWords(item);
  if (words.isEmpty()) throw vmkLineError("empty menu item");
  const QString key = words.at(0);
  return QStringLiteral("  <A HREF=\"MITEM:") + attr(key) + QStringLiteral("\">") + esc(item.left(key.size())) +
         QStringLiteral("</A>") + esc(item.mid(key.size()));
}

// Only the first field is shown; further ones are dropped.
QString vmkjtopic::formatSItem(const QString& item) const {
  const QStringList fields = splitAt(item, indexDelimiter);
  if (fields.isEmpty()) throw vmkLineError("empty separator item");
  return QStringLiteral("   <B>") + esc(fields.at(0)) + QStringLiteral("</B>");
}
