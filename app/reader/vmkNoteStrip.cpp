#include "vmkNoteStrip.h"

#include <QPainter>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

#include "vmkNoteMarks.h"

namespace vmknotestrip {

namespace {

// Reads the page from `at` on: each step takes one expected piece or fails.
struct Scanner {
  const QByteArray& page;
  qsizetype at;
  qsizetype limit;

  bool take(QByteArrayView piece) {
    if (limit - at < piece.size() || QByteArrayView(page).sliced(at, piece.size()) != piece) return false;
    at += piece.size();
    return true;
  }
  // A note number as the page writes it: decimal digits, no leading zero.
  bool number(int& value) {
    const qsizetype start = at;
    while (at < limit && page[at] >= '0' && page[at] <= '9') ++at;
    const qsizetype n = at - start;
    if (n == 0 || n > 9 || (n > 1 && page[start] == '0')) return false;
    // At most nine digits: an int holds them. A page holds one per mark.
    value = 0;
    for (qsizetype i = start; i < at; ++i) value = value * 10 + (page[i] - '0');
    return true;
  }
  // The bytes up to the next double quote, which is taken too.
  bool quoted(QByteArrayView& value) {
    const qsizetype close = page.indexOf('"', at);
    if (close < 0 || close >= limit) return false;
    value = QByteArrayView(page).sliced(at, close - at);
    at = close + 1;
    return true;
  }
};

QString unescapeAttribute(QByteArrayView bytes) {
  QString s = QString::fromUtf8(bytes);
  s.replace(QLatin1String("&quot;"), QLatin1String("\""));
  s.replace(QLatin1String("&lt;"), QLatin1String("<"));
  s.replace(QLatin1String("&gt;"), QLatin1String(">"));
  s.replace(QLatin1String("&amp;"), QLatin1String("&"));
  return s;
}

}  // namespace

std::optional<Marks> findMarks(const QByteArray& page) {
  const QByteArray startMarker = "<!-- VQ notes ";
  const QByteArray endMarker = "<!-- VQ " + vmknotemarks::endText().toLatin1() + " -->";
  const qsizetype begin = page.indexOf(startMarker);
  if (begin < 0) return std::nullopt;
  const qsizetype endAt = page.indexOf(endMarker, begin);
  if (endAt < 0) return std::nullopt;
  Scanner s{page, begin + startMarker.size(), endAt};
  int count = 0;
  if (!s.number(count) || !s.take(" -->")) return std::nullopt;
  Marks marks;
  marks.begin = begin;
  marks.end = endAt + endMarker.size();
  // No more than the marks the bytes can hold: the count is only a claim.
  marks.notes.reserve(std::min<qsizetype>(count, (endAt - s.at) / 40 + 1));
  QByteArrayView icon;
  while (s.at < endAt) {
    if (s.take("<DIV>") || s.take("</DIV>")) continue;
    int note = 0;
    QByteArrayView source;
    if (!s.take("<A HREF=\"NOTE") || !s.number(note) || !s.take("\"><IMG SRC=\"") || !s.quoted(source) ||
        !s.take(" BORDER=0></A>"))
      return std::nullopt;
    // One picture for every mark, as the book object writes them.
    if (marks.notes.isEmpty()) icon = source;
    else if (source != icon) return std::nullopt;
    marks.notes.append(note);
  }
  if (marks.notes.size() != count) return std::nullopt;
  marks.icon = unescapeAttribute(icon);
  return marks;
}

}  // namespace vmknotestrip

void vmkNoteStrip::set(QList<int> notes_, QImage icon_) {
  notes = std::move(notes_);
  icon = std::move(icon_);
}

QSizeF vmkNoteStrip::cell() const {
  // A picture that cannot be read keeps the place of the usual one.
  return icon.isNull() ? QSizeF(16, 16) : QSizeF(icon.size()) / icon.devicePixelRatio();
}

int vmkNoteStrip::perRow(qreal width) const { return std::max(1, int(width / cell().width())); }

QSizeF vmkNoteStrip::sizeFor(qreal width) const {
  const int row = perRow(width);
  const int rows = (count() + row - 1) / row;
  return QSizeF(std::min(row, std::max(count(), 1)) * cell().width(), rows * cell().height());
}

QRectF vmkNoteStrip::markRect(int mark, qreal width) const {
  if (mark < 0 || mark >= count()) return {};
  const int row = perRow(width);
  return QRectF(QPointF((mark % row) * cell().width(), (mark / row) * cell().height()), cell());
}

int vmkNoteStrip::markAt(const QPointF& point, qreal width) const {
  if (point.x() < 0 || point.y() < 0) return -1;
  const int row = perRow(width);
  const int column = int(point.x() / cell().width());
  if (column >= row) return -1;
  const qint64 mark = qint64(point.y() / cell().height()) * row + column;
  return mark < count() ? int(mark) : -1;
}

qreal vmkNoteStrip::widthIn(const QTextDocument* doc) {
  const qreal text = doc->textWidth();
  // A document without a width (no wrapping) gets rows of 32.
  if (text <= 0) return 32 * 16;
  return std::max<qreal>(1, text - 2 * doc->documentMargin());
}

QSizeF vmkNoteStrip::intrinsicSize(QTextDocument* doc, int, const QTextFormat&) { return sizeFor(widthIn(doc)); }

void vmkNoteStrip::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat&) {
  if (count() == 0) return;
  // Only the rows that the painter's clip (the part of the pane being
  // drawn) meets.
  QRectF shown = rect;
  if (painter->hasClipping()) shown &= painter->clipBoundingRect();
  if (shown.isEmpty()) return;
  const QSizeF c = cell();
  const int row = perRow(rect.width());
  const int firstRow = std::max(0, int(std::floor((shown.top() - rect.top()) / c.height())));
  const int lastRow = int(std::ceil((shown.bottom() - rect.top()) / c.height()));
  const qint64 from = qint64(firstRow) * row;
  const qint64 to = std::min<qint64>(count(), qint64(lastRow + 1) * row);
  for (qint64 i = from; i < to; ++i) {
    const QRectF place = markRect(int(i), rect.width()).translated(rect.topLeft());
    if (icon.isNull()) painter->drawRect(place.adjusted(2, 2, -3, -3));
    else painter->drawImage(place, icon);
  }
}
