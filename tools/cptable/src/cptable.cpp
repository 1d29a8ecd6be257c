/*
 * Builds the conversion table of one code page as a byte image of 4096-byte pages, holding
 * big-endian 16-bit maps in both directions plus case, class and, where the layout has one,
 * narrowing maps. buildTable picks the single-byte or double-byte builder from kindOf; each opens
 * an ICU converter, probes every code through it and writes the results with TableFile::set. The
 * character maps come from Unicode properties and are shared by both builders. Code pages that
 * pass the ASCII probe get codes below 0x80 mapped to themselves without asking ICU.
 */
#include "cptable.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace lumeleaf::cptable {
namespace {

constexpr size_t kPageSize = 4096;
// Two bytes an entry, so 2048 entries fill a page exactly and no entry spans two pages.
constexpr int kEntriesPerPage = 2048;

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// The result owns the converter and closes it on every way out, including a throw. An unknown code
// page number fails here, since kindOf accepts any number as single-byte.
Converter openConverter(int codePage) {
  UErrorCode err = U_ZERO_ERROR;
  Converter conv(ucnv_open(icuName(codePage).c_str(), &err));
  if (U_FAILURE(err) || !conv)
    throw std::runtime_error("no converter for code page " + std::to_string(codePage));
  return conv;
}

class TableFile {
 public:
  explicit TableFile(int pages) : bytes_(pages * kPageSize, 0) {}
  // Entry v of the map that starts at page `first`.
  void set(int first, uint32_t v, uint16_t value) {
    // Pages count from 1. With first = 3 and v = 0x0900 (2304), the entry is on the second page of
    // the map: (3 - 1 + 1) * 4096 + 256 * 2 = 12800.
    size_t off = (first - 1 + v / kEntriesPerPage) * kPageSize + (v % kEntriesPerPage) * 2;
    // at() throws when a map would run past the page count, instead of writing outside the image.
    bytes_.at(off) = static_cast<uint8_t>(value >> 8);
    bytes_.at(off + 1) = static_cast<uint8_t>(value & 0xFF);
  }
  // Moves the bytes out, so it must be the last call on the object.
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

bool isSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// Converts one unit to host bytes with no fallbacks or substitution; empty
// when the code page has no such character.
std::string fromUnicode(UConverter* conv, uint16_t u) {
  if (isSurrogate(u)) return {};
  char out[16];
  UErrorCode err = U_ZERO_ERROR;
  ucnv_reset(conv);
  // With the stop callback an unmapped character comes back as an error, not as the substitution
  // character, which could not be told from a real mapping.
  ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  UChar in = u;
  int32_t n = ucnv_fromUChars(conv, out, sizeof out, &in, 1, &err);
  if (U_FAILURE(err) || n <= 0) return {};
  return std::string(out, n);
}

// Converts host bytes to one unit; -1 when they are not one mapped character.
int toUnicode(UConverter* conv, const std::string& bytes) {
  UChar out[8];
  UErrorCode err = U_ZERO_ERROR;
  ucnv_reset(conv);
  ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  int32_t n = ucnv_toUChars(conv, out, 8, bytes.data(), static_cast<int32_t>(bytes.size()), &err);
  // A lone lead byte or a result of two units also counts as unmapped, because a map entry holds
  // one unit.
  if (U_FAILURE(err) || n != 1) return -1;
  return out[0];
}

// PC and Windows code pages swap a few control codes in ICU's tables; the
// tables keep controls and ASCII as they are, as every other tool does.
bool asciiBased(UConverter* conv) {
  // Only printable codes are compared, so swapped controls do not matter. EBCDIC pages fail at
  // once: their byte 0x20 is not a blank.
  for (int b = 0x20; b < 0x7F; ++b)
    if (toUnicode(conv, std::string(1, static_cast<char>(b))) != b) return false;
  return true;
}

// The rule codes that the table converter reads in table lines.
constexpr uint16_t kBoxChars[11] = {0x2502, 0x2500, 0x250C, 0x2510, 0x2514, 0x2518,
                                    0x251C, 0x2524, 0x252C, 0x2534, 0x253C};

uint16_t substitution(UConverter* conv) {
  char sub[8];
  int8_t len = sizeof sub;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_getSubstChars(conv, sub, &len, &err);
  if (U_FAILURE(err) || len < 1) return '?';
  if (len == 1) return static_cast<uint8_t>(sub[0]);
  // A two-byte substitution is packed high byte first, the same form as the double-byte entries it
  // is compared with.
  return static_cast<uint16_t>((static_cast<uint8_t>(sub[0]) << 8) | static_cast<uint8_t>(sub[1]));
}

void fillSharedMaps(TableFile& file, const Layout& layout, uint32_t caseLimit, uint32_t classLimit) {
  for (uint32_t u = 0; u < caseLimit; ++u) {
    file.set(layout.upper, u, upperOf(static_cast<uint16_t>(u)));
    file.set(layout.lower, u, lowerOf(static_cast<uint16_t>(u)));
  }
  for (uint32_t u = 0; u < classLimit; ++u) file.set(layout.charClass, u, classOf(static_cast<uint16_t>(u)));
  // Page numbers start at 1, so zero can mean that the layout has no narrowing map.
  if (layout.narrow)
    for (uint32_t u = 0; u < 0x10000; ++u) file.set(layout.narrow, u, narrowOf(static_cast<uint16_t>(u)));
}

std::vector<uint8_t> buildSbcs(int codePage) {
  Converter conv = openConverter(codePage);
  const Layout& layout = kSbcsLayout;
  TableFile file(layout.pageCount);
  const bool ascii = asciiBased(conv.get());
  uint16_t toUni[256];
  for (int b = 0; b < 256; ++b) {
    int u = (ascii && b < 0x80) ? b : toUnicode(conv.get(), std::string(1, static_cast<char>(b)));
    toUni[b] = u < 0 ? 0xFFFD : static_cast<uint16_t>(u);
    file.set(layout.hostToUnicode, b, toUni[b]);
  }
  // 0x3000 entries are six pages of 2048, the same extent as the case maps.
  for (uint32_t u = 0; u < 0x3000; ++u) {
    uint16_t entry = kSbcsUnmapped;
    if (ascii && u < 0x80) {
      entry = static_cast<uint16_t>(u);
    } else {
      std::string host = fromUnicode(conv.get(), static_cast<uint16_t>(u));
      if (host.size() == 1) entry = static_cast<uint8_t>(host[0]);
    }
    file.set(layout.unicodeToHost, u, entry);
  }
  // Must follow the loop above, which would overwrite these entries. U+2502 gets 0x90 and the
  // last, U+253C, gets 0x9A; the host-to-Unicode map is left alone.
  if (codePage == 850)
    for (int i = 0; i < 11; ++i) file.set(layout.unicodeToHost, kBoxChars[i], static_cast<uint16_t>(0x90 + i));
  // Case maps stop at U+3000 (six pages each); the class map has one more
  // page, up to U+37FF, before the file ends.
  fillSharedMaps(file, layout, 0x3000, 0x3800);
  return file.take();
}

std::vector<uint8_t> buildDbcs(int codePage) {
  Converter conv = openConverter(codePage);
  const Layout& layout = kDbcsLayout;
  const bool shift = kindOf(codePage) == Kind::ShiftCoded;
  TableFile file(layout.pageCount);
  const bool ascii = !shift && asciiBased(conv.get());
  const uint16_t sub = substitution(conv.get());
  std::vector<bool> dbcsCode(0x10000, false);

  for (uint32_t u = 0; u < 0x10000; ++u) {
    uint16_t entry = sub;
    if (ascii && u < 0x80) {
      entry = static_cast<uint16_t>(u);
    } else {
      std::string host = fromUnicode(conv.get(), static_cast<uint16_t>(u));
      // Shift-coded output is wrapped in shift-out and shift-in: 0E 45 66 0F is cut to 45 66 and
      // stored as 0x4566. Any other length above two keeps the substitution code.
      if (shift && host.size() == 4 && host[0] == 0x0E && host[3] == 0x0F) host = host.substr(1, 2);
      if (host.size() == 1) entry = static_cast<uint8_t>(host[0]);
      else if (host.size() == 2) entry = static_cast<uint16_t>((static_cast<uint8_t>(host[0]) << 8) | static_cast<uint8_t>(host[1]));
    }
    file.set(layout.unicodeToHost, u, entry);
    // Remembered for the class map below. Characters that end up with the substitution code do not
    // count as double-byte.
    dbcsCode[u] = entry >= 0x100 && entry != sub;
  }
  for (uint32_t v = 0; v < 0x10000; ++v) {
    int u = -1;
    if (v < 0x100) {
      u = (ascii && v < 0x80) ? static_cast<int>(v) : toUnicode(conv.get(), std::string(1, static_cast<char>(v)));
    } else {
      std::string pair{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
      // The converter is reset to single-byte state before each call, so a shift-coded pair needs
      // its own shifts around it.
      u = toUnicode(conv.get(), shift ? "\x0E" + pair + "\x0F" : pair);
    }
    file.set(layout.hostToUnicode, v, u < 0 ? 0xFFFD : static_cast<uint16_t>(u));
  }
  // Has to run before the loop below, which rewrites some class entries with an extra bit.
  fillSharedMaps(file, layout, 0x10000, 0x10000);
  // DBCS letters: letters that the code page stores as a double-byte code,
  // the runs the search splits into compound words.
  for (uint32_t u = 0; u < 0x10000; ++u)
    if (isDbcsLetter(static_cast<uint16_t>(u), dbcsCode[u]))
      file.set(layout.charClass, u, classOf(static_cast<uint16_t>(u)) | kClassDbcsLetter);
  return file.take();
}

}  // namespace

Kind kindOf(int codePage) {
  switch (codePage) {
    case 933: case 935: case 937: case 939:
      return Kind::ShiftCoded;
    case 932: case 938: case 942: case 948: case 949: case 950: case 1381:
      return Kind::LeadByte;
    default:
      return Kind::SingleByte;
  }
}

bool isDbcs(int codePage) { return kindOf(codePage) != Kind::SingleByte; }

std::string icuName(int codePage) {
  if (codePage == 1252) return "windows-1252";
  return "ibm-" + std::to_string(codePage);
}

std::vector<uint8_t> buildTable(int codePage) {
  return isDbcs(codePage) ? buildDbcs(codePage) : buildSbcs(codePage);
}

// One-to-one mapping only: U+00DF, whose full upper case is two letters, stays as it is. A result
// above 0xFFFF does not fit an entry, so the input is returned.
uint16_t upperOf(uint16_t u) {
  if (isSurrogate(u)) return u;
  UChar32 r = u_toupper(u);
  return r > 0xFFFF ? u : static_cast<uint16_t>(r);
}

uint16_t lowerOf(uint16_t u) {
  if (isSurrogate(u)) return u;
  UChar32 r = u_tolower(u);
  return r > 0xFFFF ? u : static_cast<uint16_t>(r);
}

// Combining marks and non-decimal numbers count as letters, so U+00BD is a letter, not a digit.
// Punctuation, symbols and unassigned codes fall to kClassOther.
uint16_t classOf(uint16_t u) {
  if (isSurrogate(u)) return kClassOther;
  switch (u_charType(u)) {
    case U_UPPERCASE_LETTER:
    case U_TITLECASE_LETTER:
      return kClassLetter | kClassUpper;
    case U_LOWERCASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return kClassLetter;
    case U_DECIMAL_DIGIT_NUMBER:
      return kClassDigit;
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
      return kClassSeparator;
    default:
      return kClassOther;
  }
}

// Stricter than classOf: marks and numbers are left out, so U+2160 has the letter class but is no
// DBCS letter.
bool isDbcsLetter(uint16_t u, bool doubleByte) {
  if (!doubleByte || isSurrogate(u)) return false;
  switch (u_charType(u)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

// The first call builds the whole table, and call_once makes concurrent callers wait for it.
// U+FF21, for example, narrows to U+0041.
uint16_t narrowOf(uint16_t u) {
  static std::once_flag once;
  static std::vector<uint16_t> table;
  std::call_once(once, [] {
    table.resize(0x10000);
    for (uint32_t v = 0; v < 0x10000; ++v) table[v] = static_cast<uint16_t>(v);
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> tr(
        icu::Transliterator::createInstance("Fullwidth-Halfwidth", UTRANS_FORWARD, err));
    // The table already maps each unit to itself, so without the transliterator nothing is
    // narrowed and no error is raised.
    if (U_FAILURE(err) || !tr) return;
    for (uint32_t v = 0x2000; v < 0x10000; ++v) {
      if (isSurrogate(v)) continue;
      icu::UnicodeString s(static_cast<UChar>(v));
      tr->transliterate(s);
      // A voiced kana becomes its plain half-width form and a sound mark,
      // which the engine adds itself.
      if (s.length() >= 1 && s.charAt(0) != static_cast<UChar>(v) && !U16_IS_SURROGATE(s.charAt(0)))
        table[v] = s.charAt(0);
    }
  });
  return table[u];
}

}  // namespace lumeleaf::cptable
