/*
 * Walks an array of text segments one character at a time and reports where the character width or
 * the segment changes. Opening a cursor takes the byte classes and the shifted bit from the
 * session's current page and already stands on the first character, so a caller reads the value
 * before asking for the next. Callers reach these functions through the pointers that
 * cursorInstall puts in the session's block. All walking state lives in the cursor itself, so
 * several can be open at once.
 */
#include "cursor.h"

#include <cstring>

#include "codepage.h"
#include "session.h"

namespace yvd {
namespace {

// Segments are read as raw bytes: text pointer at 0, 16-bit length at 8, type at 12. This offset
// of the length relies on pointers of at most 8 bytes.
constexpr size_t kSegmentSize = 16;

const uint8_t* segText(const uint8_t* seg) {
  const uint8_t* p;
  std::memcpy(&p, seg, sizeof p);
  return p;
}
uint16_t segLength(const uint8_t* seg) {
  uint16_t n;
  std::memcpy(&n, seg + 8, 2);
  return n;
}
uint8_t segType(const uint8_t* seg) { return seg[12]; }

// Width of the character at the cursor.
int widthAt(const Cursor& c) {
  uint8_t b = *c.at;
  // On a shifted page bit 0 decides the width and the classes are not consulted; the shift bytes
  // themselves stay one byte wide even inside double-byte text. On other pages class 0xFF marks a
  // lead byte.
  if (c.state & 2) return (c.state & 1) && b != kShiftOut && b != kShiftIn ? 2 : 1;
  return c.classes && c.classes[b] == 0xFF ? 2 : 1;
}

// Bytes left in the current segment from the cursor.
size_t leftInSegment(const Cursor& c) {
  const uint8_t* text = segText(c.segment);
  // The cursor must lie within the segment's text or at its end, or the unsigned subtraction wraps
  // to a huge count.
  return segLength(c.segment) - static_cast<size_t>(c.at - text);
}

uint32_t valueAt(const Cursor& c) {
  if (!c.at || c.segment >= c.segmentsEnd || segType(c.segment) != 1 || leftInSegment(c) == 0) return 0;
  // A lead byte that ends its segment is returned alone; pairs are not joined across segments.
  if (widthAt(c) == 2 && leftInSegment(c) >= 2) return static_cast<uint32_t>(c.at[0] << 8 | c.at[1]);
  return c.at[0];
}

// Reading a character updates the shift state.
void noteShift(Cursor& c) {
  // Pages that are not shifted keep their state, so 0x0E and 0x0F are ordinary bytes there.
  if (!(c.state & 2) || !c.at) return;
  if (*c.at == kShiftOut) c.state |= 1;
  else if (*c.at == kShiftIn) c.state ^= 1;
}

Cursor* openCursor(YvdSession& s, Cursor* old, const void* segments, uint32_t count, uint32_t) {
  // An old cursor is reused and fully reset, which saves an allocation; otherwise the caller owns
  // the new one and gives it back to cursorFree.
  Cursor* c = old ? old : new (std::nothrow) Cursor;
  if (!c) return nullptr;
  *c = Cursor();
  const YvdCodePage& cp = currentCodePage(s);
  c->classes = cp.classes.data();
  c->first = c->segment = static_cast<const uint8_t*>(segments);
  c->segmentsEnd = c->first + static_cast<size_t>(count) * kSegmentSize;
  c->state = (cp.flags & kCpShifted) ? 2 : 0;
  if (count > 0 && segType(c->segment) == 1 && segText(c->segment) && segLength(c->segment) > 0) {
    c->at = segText(c->segment);
    noteShift(*c);
  }
  return c;
}

void getPosition(const Cursor& c, CursorPosition& p) {
  p.segment = static_cast<uint32_t>((c.segment - c.first) / kSegmentSize);
  p.offset = c.at && c.segment < c.segmentsEnd && segText(c.segment)
                 ? static_cast<uint32_t>(c.at - segText(c.segment))
                 : 0;
  p.state = c.state;
  p.previous = c.previous;
}

void setPosition(Cursor& c, const CursorPosition& p) {
  c.segment = c.first + static_cast<size_t>(p.segment) * kSegmentSize;
  if (c.segment > c.segmentsEnd) c.segment = c.segmentsEnd;
  c.at = nullptr;
  if (c.segment < c.segmentsEnd && segText(c.segment)) {
    // An offset beyond the text is cut to its length: 9 in a segment of 5 becomes 5, where the
    // value is 0 and the next step enters the following segment.
    uint32_t off = p.offset <= segLength(c.segment) ? p.offset : segLength(c.segment);
    c.at = segText(c.segment) + off;
  }
  // Restored rather than worked out again, because the shift state depends on bytes before this
  // position.
  c.state = p.state;
  c.previous = p.previous;
}

int nextChar(Cursor& c, uint32_t& ch) {
  ch = 0;
  if (c.segment >= c.segmentsEnd) return kCursorEnd;
  // Every character of the text passes here: its segment's room and
  // widths are read once.
  c.previous = 0;
  if (segType(c.segment) == 1 && c.at) {
    const size_t left = leftInSegment(c);
    if (left > 0) {
      const int prevWidth = widthAt(c);
      c.previous = prevWidth == 2 && left >= 2 ? static_cast<uint32_t>(c.at[0] << 8 | c.at[1]) : c.at[0];
      if (left > static_cast<size_t>(prevWidth)) {
        c.at += prevWidth;
        // With 0x0E 0x42 0x43 0x0F on a shifted page, standing on 0x0E has already set the state
        // to 3. The next step yields 0x4243 as a boundary (width 1 to 2), and the one after yields
        // 0x0F as another (2 to 1).
        noteShift(c);
        const int width = widthAt(c);
        ch = width == 2 && left - static_cast<size_t>(prevWidth) >= 2 ? static_cast<uint32_t>(c.at[0] << 8 | c.at[1])
                                                                         : c.at[0];
        return width != prevWidth ? kCursorBoundary : 73;
      }
    }
  }
  c.segment += kSegmentSize;
  c.at = nullptr;
  if (c.segment >= c.segmentsEnd) return kCursorEnd;
  if (segType(c.segment) != 1) return 73;
  // The cursor has already moved onto this segment, so calling again after this status goes on to
  // the one behind it.
  if (!segText(c.segment)) return kCursorNoText;
  c.at = segText(c.segment);
  if (segLength(c.segment) == 0) return kCursorBoundary;
  noteShift(c);
  ch = valueAt(c);
  return kCursorBoundary;
}

bool atEnd(const Cursor& c) { return c.segment >= c.segmentsEnd; }
uint32_t previousValue(const Cursor& c) { return c.previous; }
const uint8_t* current(const Cursor& c) { return c.at; }
uint8_t segmentType(const Cursor& c) { return c.segment < c.segmentsEnd ? segType(c.segment) : 0; }
uint32_t value(const Cursor& c) { return valueAt(c); }

}  // namespace

void cursorInstall(YvdSession& s) {
  TextCursorBlock& b = *s.cursor;
  b.open = openCursor;
  b.getPosition = getPosition;
  b.setPosition = setPosition;
  b.next = nextChar;
  b.atEnd = atEnd;
  b.previousValue = previousValue;
  b.current = current;
  b.segmentType = segmentType;
  b.value = value;
  s.iteratorKind = 2;
}

void cursorFollowCodePage(YvdSession& s) {
  // Does nothing until the session has both a cursor block and a page. Open cursors keep the
  // classes and state they started with.
  if (!s.cursor || !s.codePage) return;
  s.cursor->cpFlags = s.codePage->flags;
  s.cursor->mixed = (s.codePage->flags & kCpShifted) != 0;
}

void cursorFree(Cursor* c) { delete c; }

}  // namespace yvd
