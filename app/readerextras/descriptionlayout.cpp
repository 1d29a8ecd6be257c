/*
 * Turns rows of caption and value texts into label rectangles and a window size, then creates the
 * labels on a dialog. The placing is plain arithmetic in two passes: all captions are measured
 * first, because the widest reach decides where the whole value column starts. build supplies the
 * measuring functions, which must use the same fonts that the labels get, or the widths would not
 * match the drawn text.
 */
#include "descriptionlayout.h"

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <algorithm>

#include "shelfdialogfonts.h"

namespace rxdesc {

Geometry layOut(const QList<FixedRow>& rows, int captionX, int valueX, const QSize& minSize, int lineHeight,
                const Advance& captionAdvance, const Advance& valueAdvance) {
  const int h = std::max(kLabelHeight, lineHeight);
  QList<int> captionWidths;
  int shift = 0;
  for (const FixedRow& r : rows) {
    const int w = std::max(r.captionWidth, captionAdvance(r.caption));
    captionWidths.append(w);
    // The shift starts at 0, so values never move left; the caption reaching furthest right sets
    // it for all rows.
    shift = std::max(shift, captionX + w + kCaptionGap - valueX);
  }
  const int x = valueX + shift;
  Geometry g;
  // The margins come off here and go back on below, so rows that fit leave exactly minSize: 400
  // gives 384, then 400 again.
  int right = minSize.width() - kRightMargin, bottom = minSize.height() - kBottomMargin;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const FixedRow& r = rows[i];
    const int w = std::max(r.valueWidth, valueAdvance(r.value));
    g.rows.append({QRect(captionX, r.y, captionWidths[i], h), QRect(x, r.y, w, h)});
    right = std::max(right, x + w);
    bottom = std::max(bottom, r.y + h);
  }
  g.size = QSize(right + kRightMargin, bottom + kBottomMargin);
  return g;
}

void build(QDialog& dialog, const QString& title, const QRect& bounds, const QList<FixedRow>& rows, int captionX,
           int valueX, const QSize& minSize) {
  const QFont captionFont = shelfui::dialogFont(11, true);
  const QFont valueFont = shelfui::dialogFont(11, false);
  const QFontMetrics cm(captionFont), vm(valueFont);
  // One pixel spare: a label exactly as wide as its text may still elide it.
  const Geometry g = layOut(
      rows, captionX, valueX, minSize, std::max(cm.height(), vm.height()),
      [&cm](const QString& s) { return cm.horizontalAdvance(s) + 1; },
      [&vm](const QString& s) { return vm.horizontalAdvance(s) + 1; });
  dialog.setWindowTitle(title);
  dialog.setModal(true);
  QPalette black = dialog.palette();
  black.setColor(QPalette::WindowText, Qt::black);
  auto label = [&](const QString& text, const QFont& font, const QRect& at) {
    // The dialog is the parent, so it owns and deletes the label.
    auto* l = new QLabel(text, &dialog);
    // Without this Qt would guess the format and could render a value that looks like markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setPalette(black);
    l->setContentsMargins(0, 0, 0, 0);
    l->setGeometry(at);
  };
  for (qsizetype i = 0; i < rows.size(); ++i) {
    label(rows[i].caption, captionFont, g.rows[i].caption);
    label(rows[i].value, valueFont, g.rows[i].value);
  }
  dialog.setFixedSize(g.size);
  dialog.move(bounds.x() + 250, bounds.y() + 70);
}

}  // namespace rxdesc
