// The fixed layout of the reader's description windows: caption and value
// labels at given positions and widths, in one column each. A width grows
// when the text it holds is wider in the fonts at hand; the values move
// right together when a caption would run into them, and the window grows
// to hold everything, so that no text is cut.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>

class QDialog;

namespace rxdesc {

constexpr int kLabelHeight = 13;
constexpr int kCaptionGap = 4;   // least room between a caption and its value
constexpr int kRightMargin = 16;
constexpr int kBottomMargin = 16;

struct FixedRow {
  int y;
  QString caption;
  int captionWidth;
  QString value;
  int valueWidth;
};

struct PlacedRow {
  QRect caption;
  QRect value;
};

struct Geometry {
  QList<PlacedRow> rows;
  QSize size;
};

using Advance = std::function<int(const QString&)>;

// Pure: the rectangles and window size for rows whose texts measure as the
// two functions say, with labels lineHeight high (never under 13).
Geometry layOut(const QList<FixedRow>& rows, int captionX, int valueX, const QSize& minSize, int lineHeight,
                const Advance& captionAdvance, const Advance& valueAdvance);

// Builds the window: not resizable, modal, black labels with captions in
// bold 11 and values in plain 11, placed by layOut, at (x + 250, y + 70) of
// bounds.
void build(QDialog& dialog, const QString& title, const QRect& bounds, const QList<FixedRow>& rows, int captionX,
           int valueX, const QSize& minSize);

}  // namespace rxdesc
