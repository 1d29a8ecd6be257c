// A token's text as UCS-2: single-byte text through the code page's
// characters, half-width katakana widened (a voiced or semi-voiced mark
// joins the kana before it), double-byte text of the UCS-2 page unit by unit.
#include "tok_ucs2.h"

#include <algorithm>

#include "codepage.h"
#include "cptables.h"

namespace yvd {
namespace {

constexpr uint16_t kHalfVoiced = 0xFF9E, kHalfSemiVoiced = 0xFF9F;

// U+FF61 to U+FF9F.
constexpr uint16_t kFullWidth[63] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};

// The voiced (mark U+FF9E) or semi-voiced (U+FF9F) form of a full-width kana; 0 when none.
uint16_t withMark(uint16_t kana, uint16_t mark) {
  if (mark == kHalfSemiVoiced)
    return (kana >= 0x30CF && kana <= 0x30DB && (kana - 0x30CF) % 3 == 0) ? static_cast<uint16_t>(kana + 2) : 0;
  if (mark != kHalfVoiced) return 0;
  if ((kana >= 0x30AB && kana <= 0x30C1 && (kana - 0x30AB) % 2 == 0) || kana == 0x30C4 || kana == 0x30C6 ||
      kana == 0x30C8 || (kana >= 0x30CF && kana <= 0x30DB && (kana - 0x30CF) % 3 == 0))
    return static_cast<uint16_t>(kana + 1);
  switch (kana) {
    case 0x30A6: return 0x30F4;
    case 0x30EF: return 0x30F7;
    case 0x30F2: return 0x30FA;
  }
  return 0;
}

// The character of each byte of the active code page.
struct PlainTable {
  uint16_t unit[256];
};

PlainTable buildPlainTable(YvdSession& s) {
  PlainTable t{};
  const YvdCodePage& cp = *s.codePage;
  const CpByteRow* row = nullptr;
  for (int i = 0; i < kSbcsByteCount && !row; ++i)
    if (kSbcsBytes[i].ccsid == cp.ccsid) row = &kSbcsBytes[i];
  for (int i = 0; i < kMbcsByteCount && !row; ++i)
    if (kMbcsBytes[i].ccsid == cp.ccsid) row = &kMbcsBytes[i];
  for (int b = 0; b < 256; ++b) {
    uint16_t u;
    if (cp.ucs2)
      u = static_cast<uint16_t>(b);
    else if (row)
      u = row->unicode[b] >= kByteUndefined ? 0xFFFD : row->unicode[b];
    else
      u = cp.values[b] < 256 ? cpInternalToUcs2(s, static_cast<uint8_t>(cp.values[b])) : 0xFFFD;
    t.unit[b] = u;
  }
  return t;
}

// The table depends on the page (and, for a page without a byte row, the
// language group its internal codes are read in); the last one built is
// kept, since a request asks for it for every token.
const PlainTable& plainTable(YvdSession& s) {
  thread_local struct {
    bool built = false, ucs2 = false;
    uint32_t ccsid = 0;
    int group = 0;
    PlainTable table;
  } last;
  const YvdCodePage& cp = *s.codePage;
  const int group = cp.ucs2 ? int(cp.languageGroup) : cpLanguageGroup(s.tokenizerLanguage);
  if (!last.built || last.ccsid != cp.ccsid || last.ucs2 != cp.ucs2 || last.group != group) {
    last.table = buildPlainTable(s);
    last.ccsid = cp.ccsid;
    last.ucs2 = cp.ucs2;
    last.group = group;
    last.built = true;
  }
  return last.table;
}

// `take` for the components of the filter's type (0: all) in order, or the
// token itself. Asked for every token of a request: nothing is allocated,
// and the component list is walked once (as far as a walk of it goes).
template <typename F>
void forParts(YvdSession& s, NlpToken* t, uint16_t filter, F&& f) {
  auto take = [&](NlpToken* c) {
    if (c && (filter == 0 || c->type == filter)) f(c);
  };
  NlpProperty* p = propertyAt(s, t->props);
  if (!p || p->key != kKeyComponent) {
    take(t);
    return;
  }
  for (uint32_t n = tokWalkLimit(s); p && p->key == kKeyComponent && n; --n) {
    take(tokenAt(s, static_cast<uint16_t>(p->value)));
    p = propertyAt(s, p->next);
  }
}

struct Writer {
  uint8_t* out;
  uint32_t size, at = 0, limit;
  void unit(uint16_t u) {
    if (at >= limit || at + 2 > size) return;
    out[at++] = static_cast<uint8_t>(u >> 8);
    out[at++] = static_cast<uint8_t>(u);
  }
};

// Single-byte text: one unit per byte, a mark joining the kana before it.
template <typename F>
void singleByteUnits(const PlainTable& plain, const uint8_t* text, uint32_t n, F&& put) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t u = tokFullWidth(plain.unit[text[i]]);
    if (i + 1 < n) {
      const uint16_t mark = plain.unit[text[i + 1]];
      if (uint16_t joined = withMark(u, mark)) {
        put(joined);
        ++i;
        continue;
      }
    }
    put(u);
  }
}

}  // namespace

uint16_t tokFullWidth(uint16_t unit) {
  return unit >= 0xFF61 && unit <= 0xFF9F ? kFullWidth[unit - 0xFF61] : unit;
}

uint32_t tokUcs2Offset(YvdSession& s, NlpToken* t, uint32_t chars) {
  if (t->flags & kFlagDbcs) return std::min<uint32_t>(2 * chars, t->length);
  const uint8_t* text = tokText(s, t->text, t->length);
  if (!text) return 0;
  const PlainTable& plain = plainTable(s);
  uint32_t i = 0;
  for (uint32_t n = 0; n < chars && i < t->length; ++n) {
    const uint16_t u = tokFullWidth(plain.unit[text[i]]);
    i += (i + 1 < t->length && withMark(u, plain.unit[text[i + 1]])) ? 2 : 1;
  }
  return i;
}

uint32_t tokPlainUcs2(YvdSession& s, const NlpToken* t, uint16_t* out) {
  const uint8_t* text = tokText(s, t->text, t->length);
  if (!text) return 0;
  const PlainTable& plain = plainTable(s);
  uint32_t n = 0;
  if (t->flags & kFlagDbcs) {
    const bool ucs2Page = s.codePage->ucs2;
    for (uint32_t i = 0; i + 1 < t->length; i += 2) {
      uint16_t u = static_cast<uint16_t>(text[i] << 8 | text[i + 1]);
      if (ucs2Page) {
        if (u < 256 && u != 215) u = plain.unit[u];
        u = tokFullWidth(u);
      }
      out[n++] = u;
    }
  } else {
    singleByteUnits(plain, text, t->length, [&](uint16_t u) { out[n++] = u; });
  }
  return n;
}

uint32_t tokPlainUcs2Length(YvdSession& s, const NlpToken* t) {
  if (t->flags & kFlagDbcs) return t->length;
  const uint8_t* text = tokText(s, t->text, t->length);
  if (!text) return 0;
  uint32_t units = 0;
  singleByteUnits(plainTable(s), text, t->length, [&](uint16_t) { ++units; });
  return 2 * units;
}

uint32_t YvdTokUcs2Length(YvdSession& s, NlpToken* t, uint16_t filter) {
  const PlainTable& plain = plainTable(s);
  uint32_t total = 0, lastTrail = 0;
  forParts(s, t, filter, [&](NlpToken* c) {
    const bool dbcs = c->flags & kFlagDbcs;
    total += lastTrail;
    if (dbcs) {
      total += c->length;
    } else if (const uint8_t* text = tokText(s, c->text, c->length)) {
      singleByteUnits(plain, text, c->length, [&](uint16_t) { total += 2; });
    }
    lastTrail = (filter == 0 || filter == 1) ? (dbcs ? c->trail : 2u * c->trail) : 0;
  });
  return total;
}

uint32_t YvdTokToUcs2(YvdSession& s, NlpToken* t, uint16_t filter, uint8_t* buffer, uint32_t size) {
  if (!buffer || size < 2) return 0;
  return tokToUcs2(s, t, filter, buffer, size, YvdTokUcs2Length(s, t, filter));
}

uint32_t tokToUcs2(YvdSession& s, NlpToken* t, uint16_t filter, uint8_t* buffer, uint32_t size, uint32_t length) {
  if (!buffer || size < 2) return 0;
  const PlainTable& plain = plainTable(s);
  Writer w{buffer, size - 2, 0, length};
  const bool ucs2Page = s.codePage->ucs2;
  forParts(s, t, filter, [&](NlpToken* c) {
    const bool dbcs = c->flags & kFlagDbcs;
    const uint32_t trail = (filter == 0 || c->type == kTypeWord) ? c->trail : 0;
    const uint8_t* text = tokText(s, c->text, c->length + trail);
    if (!text) text = tokText(s, c->text, c->length);
    if (!text) return;
    if (dbcs) {
      for (uint32_t i = 0; i + 1 < c->length; i += 2) {
        uint16_t u = static_cast<uint16_t>(text[i] << 8 | text[i + 1]);
        if (ucs2Page) {
          if (u < 256 && u != 215) u = plain.unit[u];
          u = tokFullWidth(u);
        }
        w.unit(u);
      }
    } else {
      singleByteUnits(plain, text, c->length, [&](uint16_t u) { w.unit(u); });
    }
    // The blanks after it, while the text still has room for them.
    if (text == tokText(s, c->text, c->length + trail))
      for (uint32_t i = 0; i < trail && w.at < length;) {
        if (dbcs && i + 1 < trail) {
          w.unit(static_cast<uint16_t>(text[c->length + i] << 8 | text[c->length + i + 1]));
          i += 2;
        } else {
          w.unit(plain.unit[text[c->length + i]]);
          ++i;
        }
      }
  });
  buffer[w.at] = 0;
  buffer[w.at + 1] = 0;
  return w.at;
}

}  // namespace yvd
