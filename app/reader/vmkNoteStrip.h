// A topic's note marks as the pane shows them when there are many: one
// object in the pane's document, as tall as the rows of marks, that draws
// only the rows in view. The page itself keeps every mark and link; the
// pane takes them out of the page it shows (findMarks) and puts this object
// in their place, so that 100,000 notes are not 100,000 pictures in one
// document.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QTextObjectInterface>
#include <optional>

namespace vmknotestrip {

// The note marks of a topic page, as the book object writes them between
// its two markers.
struct Marks {
  qsizetype begin = 0;  // the start marker's first byte
  qsizetype end = 0;    // just past the end marker
  QList<int> notes;     // each mark's note number (its link is "NOTE" + n)
  QString icon;         // the marks' picture
};

// The marks of the page; nothing when it has none, or when what stands
// between the markers is not marks as written (the page is then shown as
// it is).
std::optional<Marks> findMarks(const QByteArray& page);

}  // namespace vmknotestrip

class vmkNoteStrip : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)
public:
  static constexpr int kObjectType = QTextFormat::UserObject + 1;

  using QObject::QObject;

  // The marks to show, each drawn with the picture.
  void set(QList<int> notes, QImage icon);
  void clear() { set({}, {}); }
  int count() const { return int(notes.size()); }
  int noteOf(int mark) const { return notes.value(mark, -1); }

  // Size, and each mark's place within the object, when its document
  // leaves it this width: as many marks in a row as fit, rows down.
  QSizeF sizeFor(qreal width) const;
  QRectF markRect(int mark, qreal width) const;
  // The mark at this point of the object, -1 for none.
  int markAt(const QPointF& point, qreal width) const;
  // The width the document leaves the object.
  static qreal widthIn(const QTextDocument* doc);

  QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
  void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                  const QTextFormat& format) override;

private:
  QSizeF cell() const;
  int perRow(qreal width) const;

  QList<int> notes;
  QImage icon;
};
