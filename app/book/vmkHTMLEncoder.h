#pragma once
// Collects the HTML of one topic page. Operations that take plain text
// escape it; addLine and addBoldHTML take markup that the topic reader has
// already escaped.
#include <QList>
#include <QString>

class vmkHTMLEncoder {
public:
  vmkHTMLEncoder() = default;

  void addBRLine(const QString& text);
  void addBold(const QString& text);
  void addBoldHTML(const QString& html);
  void addHRLine();
  void addImage(const QString& source);
  void addItalic(const QString& text);
  void addLine(const QString& html);
  void addLink(const QString& text, const QString& target);
  void addLinkImage(const QString& source, const QString& target);
  // addLinkImage for each number n, the target prefix + n; past the first
  // perRow of them, each perRow a block of its own (startDiv, endDiv).
  void addLinkImages(const QString& source, const QString& targetPrefix, const QList<int>& numbers, int perRow);
  // A marker comment "<!-- VQ text -->"; text holds no "--".
  void addMarker(const QString& text);
  void addUnder(const QString& text);
  void clearHTML();
  void endDiv();
  void endFont();
  void endHTML();
  void endPreformat();
  QString getHTML(int width);
  QString getHTML();
  void resetFontFamily(const QString& family);
  void resetFontSize(const QString& size);
  // A block of its own, without spacing around it.
  void startDiv();
  void startFont();
  void startHTML();
  void startPreformat(int width);

  // Text for element content: & < > escaped.
  static QString escapeText(const QString& text);
  // Text for a double-quoted attribute value: also the quote.
  static QString escapeAttribute(const QString& text);
  // "<HTML><BODY ...>" with the body style of this font size (in points) and
  // family. They come from the user's settings file and the font chooser,
  // so neither can end its declaration or the attribute: see cssFontSize
  // and cssFontFamily. Topic pages and print pages start with it.
  static QString pageStart(const QString& fontSize, const QString& fontFamily);
  // Whether the size is one a page or a contents tree is drawn at: a
  // decimal number (digits, and a fraction after a ".") from 6 to 72
  // points. Outside these a glyph is a speck or fills the window.
  static bool isFontSize(const QString& size);
  // The size when isFontSize, else the default size.
  static QString cssFontSize(const QString& size);
  // A plain name (letters, digits, blanks, hyphens) as it is; any other as
  // a CSS string in single quotes, "'" and "\" escaped and control
  // characters left out, which no declaration of it can leave.
  static QString cssFontFamily(const QString& family);

private:
  // Pages are built one after another, and one of many note marks takes
  // many megabytes: a new page is built in the room the last one took, and
  // a finished page that takes less than half of it gives the rest back.
  void reuse();
  void fit();
  QString fontSize = QStringLiteral("14");
  QString fontFamily = QStringLiteral("Dialog");
  QString HTMLString;
};
