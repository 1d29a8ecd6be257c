/*
 * Gathers the lines of a drawn table and decides only in getHTML whether they form a grid.
 * insertText keeps two records of each line: cells with their column positions for the HTML table,
 * and a plain-text copy for the preformatted fallback. Positions are 1-based columns of vertical
 * rules, pooled over the lines, and the sorted pool gives the table's column slots. Once a line
 * breaks the grid's rules, hasAnySeps or failConvert1 stays set against it and the plain copy is
 * used for the whole table.
 */
#include "vmkHTMLTable.h"

#include <algorithm>
#include <vector>

vmkHTMLTable::vmkHTMLTable(const QStringList& labels) : tableLabel(labels), labeled(true) {
  tableLines.reserve(2048);
}

QString vmkHTMLTable::stripToBorders(const QString& line) {
  const qsizetype first = line.indexOf(QChar(vsepchar));
  if (first < 0) return line;
  const qsizetype last = line.lastIndexOf(QChar(vsepchar));
  return line.mid(first, last - first + 1);
}

// Junctions are mapped before the trimming, so that a corner at either end counts as a border and
// is not cut off.
QString vmkHTMLTable::normalise(const QString& line) {
  QString s = line;
  s.replace(QChar(csepchar), QChar(vsepchar));
  s.replace(QChar(tsepchar), QChar(hsepchar));
  return stripToBorders(s);
}

// Swaps one character for one, so the columns of the drawing still line up.
QString vmkHTMLTable::plain(const QString& text) {
  QString s = text;
  s.replace(QChar(vsepchar), QLatin1Char('|'));
  s.replace(QChar(hsepchar), QLatin1Char('-'));
  s.replace(QChar(csepchar), QLatin1Char('+'));
  s.replace(QChar(tsepchar), QLatin1Char('+'));
  return s;
}

// Empty text counts as a rule too, which is how a cell left without a text piece in parseLine is
// treated.
bool vmkHTMLTable::isCellSep(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() == hsepchar; });
}

void vmkHTMLTable::addSepPositions(const QString& layoutLine) {
  for (qsizetype i = 0; i < layoutLine.size(); ++i)
    if (layoutLine[i].unicode() == vsepchar && !sepPositions.contains(int(i + 1))) sepPositions.append(int(i + 1));
}

void vmkHTMLTable::insertText(const QString& layoutLine, const QString& textLine) {
  const QString layout = normalise(layoutLine);
  const QString text = normalise(textLine);
  if (!failConvert1) {
    // The first layout line that is not empty sets the width; a longer one later rules out the
    // table, a shorter one does not.
    if (ntLength == 0) {
      if (!layout.isEmpty()) ntLength = static_cast<qint32>(layout.size());
    } else if (layout.size() > ntLength) {
      failConvert1 = true;
    }
    addSepPositions(layout);
    // A cell needs a rule on both sides, so one line with fewer than two turns the whole table
    // into plain text.
    if (layout.count(QChar(vsepchar)) < 2)
      hasAnySeps = false;
    else
      parseLine(layout, text);
  }
  tableLines += plain(textLine) + QLatin1Char('\n');
}

// Layout "|ab|c|" has rules at positions 1, 4 and 6 and gives the cells 1 to 4 and 4 to 6, each
// ending where the next starts. Text pieces are handed out from left to right.
void vmkHTMLTable::parseLine(const QString& layout, const QString& text) {
  qsizetype p = layout.indexOf(QChar(vsepchar)) + 1;
  if (p == 0) return;
  const QStringList pieces = text.split(QChar(vsepchar), Qt::SkipEmptyParts);
  qsizetype next = 0;
  Row row;
  while (p > 0 && p < layout.size() - 1) {
    const qsizetype start = p;
    qsizetype end;
    // Searching from p + 1 passes over a rule directly after another, matching the empty piece
    // that SkipEmptyParts drops from the text.
    const qsizetype q = layout.indexOf(QChar(vsepchar), p + 1);
    if (q >= 0) {
      end = q + 1;
      p = q + 1;
    } else {
      end = layout.size() + 1;
      p = 0;
    }
    row.append({next < pieces.size() ? pieces[next++] : QString(), int(start), int(end)});
  }
  tableVec.append(row);
}

QString vmkHTMLTable::anchors() const {
  QString out;
  if (!labeled) return out;
  for (QString label : tableLabel) {
    label.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    out += QStringLiteral("<A NAME=\"") + label + QStringLiteral("\"><BR></A>");
  }
  return out;
}

// Outside preformatted text the caller's FONT is closed before PRE and opened again after it, so
// the markup that follows stays balanced.
QString vmkHTMLTable::fallback(bool insidePreformatted) const {
  if (insidePreformatted) return anchors() + tableLines;
  const QString font = QStringLiteral("<FONT SIZE=") + fontSize + QStringLiteral(">");
  return anchors() + QStringLiteral("</FONT><PRE>") + font + tableLines + QStringLiteral("</FONT></PRE>") + font;
}

QString vmkHTMLTable::getHTML(bool insidePreformatted) const {
  if (!hasAnySeps || failConvert1) return fallback(insidePreformatted);
  QList<int> sorted = sepPositions;
  std::sort(sorted.begin(), sorted.end());
  // Without any positions the size minus one is -1, which must not reach the vector's unsigned
  // size.
  const qsizetype slotCount = std::max<qsizetype>(sorted.size() - 1, 0);
  // A slot is open once a rule has been seen there and no text has started in it since. Text in a
  // slot that is not open, such as a second text line with no rule between, leads to the fallback.
  std::vector<bool> open(static_cast<size_t>(slotCount), false);

  QList<QList<tableCell>> rows;
  for (const Row& row : tableVec) {
    bool ruleRow = false, doubled = false;
    // This pass checks the row and settles doubled before any cell is made, because text to the
    // left of the doubled rule also needs its row span of 2.
    for (const Parsed& cell : row) {
      const qsizetype s = sorted.indexOf(cell.start), e = sorted.indexOf(cell.end);
      if (s < 0 || e <= s) return fallback(insidePreformatted);
      if (isCellSep(cell.text)) {
        ruleRow = true;
        if (open[size_t(s)]) doubled = true;
      } else if (!open[size_t(s)]) {
        return fallback(insidePreformatted);
      }
    }
    QList<tableCell> out;
    for (const Parsed& cell : row) {
      // The column span is the number of slots covered: with positions 1, 4 and 6, a cell from 1
      // to 6 has s = 0 and e = 2 and spans 2.
      const qsizetype s = sorted.indexOf(cell.start), e = sorted.indexOf(cell.end);
      if (isCellSep(cell.text)) {
        if (open[size_t(s)]) out.append(tableCell(*this, QStringLiteral(" "), 1, int(e - s)));
        for (qsizetype k = s; k < e; ++k) open[size_t(k)] = true;
      } else {
        out.append(tableCell(*this, cell.text, doubled ? 2 : 1, int(e - s)));
        open[size_t(s)] = false;
      }
    }
    // A first rule line only opens slots and adds no row.
    if (!out.isEmpty() && (!ruleRow || doubled)) rows.append(out);
  }

  QString table = QStringLiteral("<TABLE") + border + width + QStringLiteral(">");
  for (const auto& row : rows) {
    table += QStringLiteral("<TR>");
    for (const tableCell& c : row) table += c.getHTML() + QLatin1Char('\n');
    table += QStringLiteral("</TR>\n");
  }
  if (!insidePreformatted) return anchors() + table + QStringLiteral("</TABLE>");
  return QStringLiteral("</FONT></PRE>") + anchors() + table + QStringLiteral("</TABLE><PRE><FONT SIZE=") + fontSize +
         QStringLiteral(">");
}

// Keeps a pointer to the table and reads its font size in getHTML, so the table must outlive the
// cell.
vmkHTMLTable::tableCell::tableCell(const vmkHTMLTable& table_, const QString& text_, int rowspan_, int colspan_)
    : table(&table_), text(plain(text_)), rowspan(rowspan_), colspan(colspan_) {}

void vmkHTMLTable::tableCell::addText(const QString& more) {
  if (!text.trimmed().endsWith(QLatin1String("<BR>"))) text += QStringLiteral("<BR>");
  text += plain(more);
}

QString vmkHTMLTable::tableCell::getHTML() const {
  QString out = QStringLiteral("<TD") + cellAlign;
  if (rowspan > 1) out += QStringLiteral(" Rowspan=") + QString::number(rowspan);
  if (colspan > 1) out += QStringLiteral(" Colspan=") + QString::number(colspan);
  return out + QStringLiteral("><FONT SIZE=") + table->fontSize + QStringLiteral(">") + text +
         QStringLiteral("</FONT></TD>");
}
