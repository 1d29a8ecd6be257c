// Language rules that rewrite a word through its language's letters: the
// letter maps (accents a language may leave out) and the Swiss German
// capital umlauts written with e.
#include <cstring>

#include "alphabet.h"
#include "word_services.h"

namespace yvd {
namespace {

int base(uint8_t x, const char* from, const char* to) {
  for (int i = 0; from[i]; ++i)
    if (uint8_t(from[i]) == x) return uint8_t(to[i]);
  return -1;
}

// Internal codes: á é í ó ú 1D-21, à è ì ò ù 23-27, â ê î ô û 28-2C, ä ë ï ö ü 2D-31.
const char kDutchFrom[] = "\x1D\x1E\x1F\x20\x21\x23\x24\x25\x26\x27";
const char kDutchTo[] = "\x01\x05\x09\x0F\x15\x01\x05\x09\x0F\x15";
const char kCircumflexFrom[] = "\x28\x29\x2A\x2B\x2C";
const char kUmlautFrom[] = "\x2D\x2E\x2F\x30\x31";
const char kVowels[] = "\x01\x05\x09\x0F\x15";

}  // namespace

uint8_t YvdWrdGreekPlain(uint8_t c) {
  switch (c) {
    case 0x6A: return 0x51;  // ά
    case 0x6B: return 0x55;  // έ
    case 0x6C: return 0x57;  // ή
    case 0x6E: return 0x59;  // ί
    case 0x6F: return 0x5F;  // ό
    case 0x78: return 0x6D;  // ΐ
    case 0x79: return 0x7B;  // ΰ
    case 0x7A: return 0x65;  // ύ
    case 0x7C: return 0x69;  // ώ
  }
  return c;
}

// Language letter maps: lower-case letter -> letter without accent.
uint8_t YvdWrdMapLetter(int language, uint8_t c) {
  int r = -1;
  switch (language) {
    case 4: case 22:
      r = base(c, kDutchFrom, kDutchTo);
      break;
    case 5: case 6:
      r = base(c, kDutchFrom, kDutchTo);
      if (r < 0) r = base(c, kCircumflexFrom, kVowels);
      if (r < 0) r = base(c, kUmlautFrom, kVowels);
      break;
    case 7: case 8: case 19: case 15:
      r = base(c, kDutchFrom, kDutchTo);
      if (r < 0) r = base(c, kCircumflexFrom, kVowels);
      if (r < 0 && language == 15) r = YvdWrdGreekPlain(c);
      break;
    case 16:
      r = base(c, "\x1D\x1E\x20\x21", "\x01\x05\x0F\x15");
      break;
    case 25:
      r = c == 0x57 ? 0x56 : c;  // ё to е
      break;
  }
  return r < 0 ? c : uint8_t(r);
}


// Rewrites the word through a letter map; true when it changed.
bool YvdWrdMapLetters(YvdWordArea& a, int language) {
  bool changed = false;
  for (int i = 0; i < a.length; ++i) {
    uint8_t c = a.word[i];
    bool capital = c >= 0x80 && toLowerCode(c) != c;
    uint8_t m = YvdWrdMapLetter(language, toLowerCode(c));
    if (m != toLowerCode(c)) {
      a.word[i] = capital ? toUpperCode(m) : m;
      changed = true;
    }
  }
  if (changed) YvdWrdFoldCase(0, a);
  return changed;
}

// Swiss German: capital A, O, U followed by e become Ä, Ö, Ü (not Ae before ro).
bool YvdWrdSwissUmlauts(YvdWordArea& a) {
  int replaced = 0;
  bool changed = false;
  for (int i = a.length - 2; i >= 0 && replaced < 12; --i) {
    uint8_t c = a.word[i];
    uint8_t um = c == 0x81 ? 0xAD : c == 0x8F ? 0xB0 : c == 0x95 ? 0xB1 : 0;
    if (!um || a.word[i + 1] != 0x05) continue;
    if (c == 0x81 && i + 3 < a.length && a.word[i + 2] == 0x12 && a.word[i + 3] == 0x0F) continue;
    a.word[i] = um;
    std::memmove(a.word + i + 1, a.word + i + 2, size_t(a.length - i - 2));
    --a.length;
    ++replaced;
    changed = true;
  }
  if (changed) YvdWrdFoldCase(0, a);
  return changed;
}

}  // namespace yvd
