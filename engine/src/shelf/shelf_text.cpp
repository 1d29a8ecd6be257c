// Text helpers of the shelf readers: bookshelves and catalogs hold UTF-8.
#include <algorithm>
#include <cstring>

#include "shelf/shelf.h"

namespace vmkwam {

// Cuts only the blank character; tabs and line ends stay. Text of blanks alone gives an empty
// string, as the first loop runs b up to e.
std::string trimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Holds a name to one directory level: both slash kinds are refused, and so is a NUL, at which a C
// path call would end the name early.
bool isOneComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

namespace {
// Next code point of UTF-8 text; a byte that does not start a valid
// sequence stands for itself.
char32_t nextPoint(std::string_view s, size_t& i) {
  // The caller keeps i < s.size(). Each path moves i on by at least one, so loops without an
  // increment of their own still end.
  unsigned char c = static_cast<unsigned char>(s[i]);
  // n counts the bytes that must follow the lead byte: 0xC3 gives 1, 0xE2 gives 2, 0xF0 gives 3.
  // ASCII, continuation bytes, 0xC0, 0xC1 and 0xF5 upwards give 0.
  int n = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
  // The second test catches a sequence cut off by the end of the text, before the loop below could
  // read past it.
  if (n == 0 || i + size_t(n) >= s.size()) {
    ++i;
    return c;
  }
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for n = 1, 2, 3. For C3 89 that is
  // 3, then 3 << 6 | 9 = 0xC9.
  char32_t v = c & (0x3F >> n);
  for (int k = 1; k <= n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + size_t(k)]);
    if ((d & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    v = v << 6 | (d & 0x3F);
  }
  i += size_t(n) + 1;
  return v;
}

// Lowers ASCII and Latin-1 capitals only; 0xD7 is the multiplication sign and has no lower case.
// Other scripts pass unchanged, so their case still counts in comparisons.
char32_t fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | c >> 6));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | c >> 12));
    out.push_back(char(0x80 | (c >> 6 & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | c >> 18));
    out.push_back(char(0x80 | (c >> 12 & 0x3F)));
    out.push_back(char(0x80 | (c >> 6 & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}
}  // namespace

// Orders by folded code point, not by any language's collation. Where one text is the start of the
// other, the shorter comes first.
int compareFolded(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t x = fold(nextPoint(a, i)), y = fold(nextPoint(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string foldCase(std::string_view s) {
  std::string out;
  appendFolded(out, s);
  return out;
}

void appendFolded(std::string& out, std::string_view s) {
  // Names and document ids are nearly always ASCII: a byte for each byte.
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // Writing starts at the old end, so what `out` already holds is kept.
    const size_t at = out.size();
    out.resize(at + s.size());
    for (size_t i = 0; i < s.size(); ++i) out[at + i] = char(fold(static_cast<unsigned char>(s[i])));
    return;
  }
  for (size_t i = 0; i < s.size();) appendUtf8(out, fold(nextPoint(s, i)));
}

namespace {
// UTF-16 as UTF-8 appended to `out`, each code point through `f`; a lone
// surrogate is U+FFFD.
template <class F>
void appendUtf16(std::string& out, std::u16string_view s, F f) {
  // Index values are nearly always ASCII: a unit per byte.
  if (std::all_of(s.begin(), s.end(), [](char16_t u) { return u < 0x80; })) {
    const size_t at = out.size();
    out.resize(at + s.size());
    // Narrowing to char holds only because both functions passed as f map ASCII to ASCII.
    for (size_t i = 0; i < s.size(); ++i) out[at + i] = char(f(s[i]));
    return;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A pair is joined and its second unit consumed by ++i: D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;
    appendUtf8(out, f(c));
  }
}
}  // namespace

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  appendUtf16(out, s, [](char32_t c) { return c; });
  return out;
}

void appendUtf8(std::string& out, std::u16string_view s) {
  appendUtf16(out, s, [](char32_t c) { return c; });
}

void appendFolded(std::string& out, std::u16string_view s) { appendUtf16(out, s, fold); }

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    char32_t c = nextPoint(s, i);
    // A decoded point of 0x80 or more takes at least two bytes, so a step of one byte with such a
    // value means nothing was decoded.
    if (i == at + 1 && c >= 0x80) c = 0xFFFD;  // a stray byte
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

// Turns "2001-02-03T04:05:06" into "02/03/01 04:05:06", the field order stampValue reads. Text of
// another shape comes back unchanged; digits are checked, not ranges such as month 13.
std::string catalogStamp(const std::string& s) {
  auto digits = [&](size_t at, size_t n) {
    for (size_t k = at; k < at + n; ++k)
      if (k >= s.size() || s[k] < '0' || s[k] > '9') return false;
    return true;
  };
  if (s.size() == 19 && digits(0, 4) && s[4] == '-' && digits(5, 2) && s[7] == '-' && digits(8, 2) && s[10] == 'T' &&
      digits(11, 2) && s[13] == ':' && digits(14, 2) && s[16] == ':' && digits(17, 2))
    return s.substr(5, 2) + "/" + s.substr(8, 2) + "/" + s.substr(2, 2) + " " + s.substr(11, 8);
  return s;
}

// Builds a number that sorts by time, with the year leading: "02/03/01 04:05:06" gives
// 20010203040506.
uint64_t stampValue(std::string_view s) {
  // month / day / year  hour : minute : second
  uint64_t f[6] = {0, 0, 0, 0, 0, 0};
  const char seps[6] = {'/', '/', ' ', ':', ':', '\0'};
  size_t i = 0;
  for (int k = 0; k < 6; ++k) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t start = i;
    uint64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 4) v = v * 10 + uint64_t(s[i++] - '0');
    // A missing field or a wrong separator ends the reading; the fields not reached stay 0.
    if (i == start) break;
    f[k] = v;
    while (i < s.size() && s[i] == ' ') ++i;
    // The blank between date and time was already skipped above, and nothing has to follow the
    // seconds.
    if (seps[k] == ' ' || seps[k] == '\0') continue;
    if (i >= s.size() || s[i] != seps[k]) break;
    ++i;
  }
  // Two-digit years turn at 80: 79 is 2079, 80 is 1980. Without a date the year is 0, so empty
  // text gives 0 and not a stamp in 2000.
  uint64_t year = f[2] < 80 ? 2000 + f[2] : 1900 + f[2];
  if (f[0] == 0 && f[1] == 0 && f[2] == 0) year = 0;
  return ((year * 100 + f[0]) * 100 + f[1]) * 1000000 + (f[3] * 100 + f[4]) * 100 + f[5];
}

}  // namespace vmkwam
