/*
 * Converts between the byte forms that table lines pass through and keeps the small state helpers.
 * Lines go in through reduce, which makes rule codes single bytes, and the finished HTML comes out
 * through toUtf8, which gives such leftover bytes their two-byte form again.
 */
#include "table_model.h"

namespace vmktable {

std::string reduce(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<uint8_t>(s[i]);
    // Skips only the lead byte, so 0xC2 0x9C becomes 0x9C; a 0xC2 at the very end or before ASCII
    // is kept.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<uint8_t>(s[i + 1]) >= 0x80) continue;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0.
size_t validSequence(std::string_view s, size_t i) {
  const auto c = static_cast<uint8_t>(s[i]);
  size_t n;
  uint32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for n of 2, 3 or 4.
  uint32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const auto d = static_cast<uint8_t>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Rejects overlong forms (0xE0 0x80 0x80 decodes to 0, below 0x800), surrogates and values past
  // the Unicode range.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}
}  // namespace

std::string toUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (size_t n = validSequence(s, i)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      // 0x91 becomes 0xC2 0x91, and 0xE9 becomes 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      ++i;
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isSpace(static_cast<uint8_t>(s[b]))) ++b;
  while (e > b && isSpace(static_cast<uint8_t>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

void TableState::reset() {
  failed = false;
  hasRows = false;
  inTable = false;
  width.reset();
  columns.clear();
  rows.clear();
  rawLines.clear();
  cellCount = 0;
  anchorOpeners.clear();
  closerCount = 0;
  cellAnchorPending = false;
  rawAnchorPending = false;
}

std::string TableState::wrapInAnchor(std::string_view s) const {
  std::string out = anchorOpeners;
  out.append(s);
  // One closer for each counted opener, since anchorOpeners may hold several tags in one string.
  for (int i = 0; i < closerCount; ++i) out += "</a>";
  return out;
}

}  // namespace vmktable
