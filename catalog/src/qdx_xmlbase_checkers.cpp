// Field checkers, the line-feed rule and the chain discipline of QDX_XMLBase.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qdx_debug.h"
#include "qdx_globals.h"
#include "qdx_lock.h"
#include "qdx_text.h"
#include "qdx_xmlbase.h"

namespace com_kwd_tessel_quillan_qdx {

namespace {

// Checks titles, file names, language names, document numbers and time stamps, and tidies or
// measures text that holds line feeds. A checker takes the library lock, reads a null value as an
// empty string, and returns null for a good value or a new QDX_Oops of severity QDX_SEV_ERROR. The
// rules for file names and time stamps stand in plain functions that take no lock and build no
// error; their checkers call them and choose the error.
const char kPortableFirst[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ#$@";
const char kPortableFurther[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#$@-";
const char kDocidFirst[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
const char kDocidFurther[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-_";

// strchr also finds the set's closing null, so without the test for 0 the first character of an
// empty name would count as a member.
bool inSet(const char* set, char c) { return c != 0 && std::strchr(set, c) != nullptr; }

void trace(const char* routine, const char* value, const char* context) {
  if (QDX_debug & QDX_D_XMLBase)
    pQDXdbgWrtr("QDX_XMLBase::%s(CD,%s,%s) entered\n", routine, value ? value : "", context ? context : "");
}

bool isXmlSpace(XMLCh c) { return c == 0x20 || c == 0x09 || c == 0x0D || c == 0x0A; }

}  // namespace

// The limit is 255 UTF-16 units, counted after conversion and not in bytes of the input; a
// character outside the basic plane takes two.
QDX_Oops* QDX_XMLBase::titleChecker(Xlat_info_structure* cd, const char* title, const char* context) {
  QDX_LibraryLock lock;
  trace("titleChecker", title, context);
  if (!title) title = "";
  XMLCh* unicode = nullptr;
  Xrc = 0;
  if (!xlat_toUTF16(cd, &unicode, -1, title, -1, Xrc)) {
    std::free(unicode);
    return new QDX_Oops(QDX_XLAT, Xrc, QDX_SEV_ERROR, "xlat_toUTF16", context);
  }
  QDX_Oops* result = nullptr;
  size_t units = 0;
  while (unicode[units]) ++units;
  // White space is tested first, so 300 blanks are reported as a missing title and not as one too
  // long.
  if (units == 0 || isAllWhitespace(unicode))
    result = new QDX_Oops(QDX_QDX, QDX_E_missingtitle, QDX_SEV_ERROR, context, title);
  else if (units >= 256)
    result = new QDX_Oops(QDX_QDX, QDX_E_texttoolong, QDX_SEV_ERROR, context, title);
  std::free(unicode);
  return result;
}

// Takes one to eight characters: "AB-1" passes, "1AB" fails on its first character and "ab"
// because neither set holds lower case.
bool qdxPortableFilenameOK(const char* name) {
  if (!name) name = "";
  size_t len = std::strlen(name);
  if (len >= 9 || !inSet(kPortableFirst, name[0])) return false;
  for (size_t i = 1; i < len; ++i)
    if (!inSet(kPortableFurther, name[i])) return false;
  return true;
}

QDX_Oops* QDX_XMLBase::portableFilenameChecker(const char* name, const char* context) {
  QDX_LibraryLock lock;
  trace("portableFilenameChecker", name, context);
  if (!name) name = "";
  if (qdxPortableFilenameOK(name)) return nullptr;
  // A name that is too long and also has a bad character is reported as too long.
  if (std::strlen(name) >= 9) return new QDX_Oops(QDX_QDX, QDX_E_nametoolong, QDX_SEV_ERROR, context, name);
  return new QDX_Oops(QDX_QDX, QDX_E_invalidname, QDX_SEV_ERROR, context, name);
}

QDX_Oops* QDX_XMLBase::languageChecker(const char* name, const char* context) {
  QDX_LibraryLock lock;
  trace("languageChecker", name, context);
  if (!name) name = "";
  for (int i = 0; i < nameLEXISmax; ++i)
    if (std::strcmp(name, nameLEXIS[i]) == 0) return nullptr;
  return new QDX_Oops(QDX_QDX, QDX_E_nomatchingLEXIS, QDX_SEV_ERROR, context, name);
}

// Takes 1 to 64 characters with a letter or underscore first: "D1" passes, "1bad" does not.
QDX_Oops* QDX_XMLBase::docnumChecker(const char* identifier, const char* context) {
  QDX_LibraryLock lock;
  trace("docnumChecker", identifier, context);
  if (!identifier) identifier = "";
  size_t len = std::strlen(identifier);
  bool ok = len >= 1 && len <= 64 && inSet(kDocidFirst, identifier[0]);
  for (size_t i = 1; ok && i < len; ++i) ok = inSet(kDocidFurther, identifier[i]);
  return ok ? nullptr : new QDX_Oops(QDX_QDX, QDX_E_invaliddocnum, QDX_SEV_ERROR, context, identifier);
}

bool qdxDatetimeOK(const char* text) {
  if (!text) text = "";
  static const char kForm[] = "dddd-dd-ddTdd:dd:dd";
  // February has 29 days here; the leap-year test further down refuses the 29th in other years:
  // 2000 and 2024 pass, 1900 and 2023 do not.
  static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool ok = std::strlen(text) == 19;
  for (int i = 0; ok && i < 19; ++i)
    ok = kForm[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == kForm[i];
  if (!ok) return false;
  // Every field is digits by now.
  auto field = [&](int at, int width) {
    int v = 0;
    for (int i = at; i < at + width; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  const int y = field(0, 4), mo = field(5, 2), d = field(8, 2), h = field(11, 2), mi = field(14, 2),
            s = field(17, 2);
  // The month is checked before it indexes the table, so 0 or 13 cannot read outside it.
  ok = mo >= 1 && mo <= 12 && d >= 1 && d <= kMonthDays[mo - 1] && h <= 23 && mi <= 59 && s <= 59;
  if (ok && mo == 2 && d == 29) ok = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return ok;
}

QDX_Oops* QDX_XMLBase::datetimeChecker(const char* text, const char* context) {
  QDX_LibraryLock lock;
  trace("datetimeChecker", text, context);
  if (!text) text = "";
  return qdxDatetimeOK(text) ? nullptr : new QDX_Oops(QDX_QDX, QDX_E_invalidDT, QDX_SEV_ERROR, context, text);
}

// Works in place and returns the same pointer, since the text can only shrink. Line feeds at both
// ends go; one between two non-blanks becomes a space and one beside a space is dropped, so "a\nb"
// and "a \nb" both give "a b".
char* QDX_XMLBase::removeLFs(char* text) {
  if ((QDX_debug & QDX_D_XMLBase) && (QDX_debug & QDX_D_verbosely))
    pQDXdbgWrtr("QDX_XMLBase::removeLFs(%s) entered\n", text ? text : "");
  if (!text || !*text) return text;
  size_t len = std::strlen(text);
  while (len > 0 && text[len - 1] == '\n') --len;
  text[len] = 0;
  size_t r = 0;
  while (r < len && text[r] == '\n') ++r;
  size_t w = 0;
  for (; r < len; ++r) {
    char c = text[r];
    if (c != '\n') {
      text[w++] = c;
      continue;
    }
    // The left neighbour is whatever the buffer holds at r-1 at this moment.
    char left = r > 0 ? text[r - 1] : ' ';
    char right = text[r + 1];
    if (left != ' ' && right != ' ') text[w++] = ' ';
  }
  text[w] = 0;
  return text;
}

int QDX_XMLBase::noLFsStringLen(const XMLCh* text) {
  if ((QDX_debug & QDX_D_XMLBase) && (QDX_debug & QDX_D_verbosely)) pQDXdbgWrtr("QDX_XMLBase::noLFsStringLen entered\n");
  if (!text) return 0;
  int len = 0;
  while (text[len]) ++len;
  int first = 0, last = len - 1;
  while (first < len && text[first] == 0x0A) ++first;
  while (last >= first && text[last] == 0x0A) --last;
  int count = 0;
  // Both ends are trimmed, so a line feed here has a neighbour on each side, and i-1 and i+1 stay
  // inside the text.
  for (int i = first; i <= last; ++i) {
    if (text[i] != 0x0A)
      ++count;
    else if (text[i - 1] != 0x20 && text[i + 1] != 0x20)
      ++count;
  }
  return count;
}

bool QDX_XMLBase::isAllWhitespace(const XMLCh* text) {
  if ((QDX_debug & QDX_D_XMLBase) && (QDX_debug & QDX_D_verbosely)) pQDXdbgWrtr("QDX_XMLBase::isAllWhitespace entered\n");
  if (!text) return true;
  for (; *text; ++text)
    if (!isXmlSpace(*text)) return false;
  return true;
}

// Takes vertical tab and form feed as white space too, which the XMLCh overload does not; null and
// empty text pass in both.
bool QDX_XMLBase::isAllWhitespace(const char* text) {
  if ((QDX_debug & QDX_D_XMLBase) && (QDX_debug & QDX_D_verbosely))
    pQDXdbgWrtr("QDX_XMLBase::isAllWhitespace(%s) entered\n", text ? text : "");
  if (!text) return true;
  for (; *text; ++text) {
    char c = *text;
    if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') return false;
  }
  return true;
}

}  // namespace com_kwd_tessel_quillan_qdx
