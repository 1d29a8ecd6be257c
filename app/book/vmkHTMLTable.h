// Turns the lines of a table drawn with rule characters into one HTML table,
// or into preformatted text when the drawing is not a clean grid. Record the
// lines one by one, then ask for the HTML.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class vmkHTMLTable {
public:
  static constexpr char16_t vsepchar = 0x0091;  // vertical rule, separates cells
  static constexpr char16_t hsepchar = 0x0092;  // horizontal rule
  static constexpr char16_t csepchar = 0x008F;  // junction (acts as a vertical rule)
  static constexpr char16_t tsepchar = 0x0090;  // junction (acts as a horizontal rule)

  vmkHTMLTable() = default;
  // Anchors with these names go before the table.
  explicit vmkHTMLTable(const QStringList& labels);

  // Empties the plain-text copy only.
  void clearBuffer() { tableLines.clear(); }
  QString getHTML(bool insidePreformatted) const;
  // One book line in two renderings: the layout line with the book's rule
  // characters, the text line with the same vertical rules at the same
  // columns.
  void insertText(const QString& layoutLine, const QString& textLine);
  bool isBordered() const { return hasAnySeps; }
  void resetFontSize(const QString& size) { fontSize = size; }

  class tableCell {
  public:
    tableCell(const vmkHTMLTable& table, const QString& text, int rowspan, int colspan);
    void addText(const QString& text);
    int getColspan() const { return colspan; }
    int getRowspan() const { return rowspan; }
    void incRowspan() { ++rowspan; }
    QString getHTML() const;

  private:
    const vmkHTMLTable* table;
    QString text;
    int rowspan;
    int colspan;
    QString cellAlign = QStringLiteral(" ALIGN=\"CENTER\"");
  };

private:
  struct Parsed {
    QString text;
    int start;  // column of the left separator + 1
    int end;    // column of the right separator + 1
  };
  using Row = QList<Parsed>;

  static QString normalise(const QString& line);
  static QString stripToBorders(const QString& line);
  static bool isCellSep(const QString& text);
  static QString plain(const QString& text);
  void addSepPositions(const QString& layoutLine);
  void parseLine(const QString& layoutLine, const QString& textLine);
  QString anchors() const;
  QString fallback(bool insidePreformatted) const;

  QList<Row> tableVec;
  QList<int> sepPositions;
  QString tableLines;
  QStringList tableLabel;
  bool labeled = false;
  bool hasAnySeps = true;
  bool failConvert1 = false;
  qint32 ntLength = 0;
  QString fontSize = QStringLiteral("2");
  QString border = QStringLiteral(" BORDER");
  QString width;
};
