// Language rules that rewrite a word through its language's letters: the
// letter maps (accents a language may leave out) and the Swiss German
// capital umlauts written with e.
#include <cstring>

#include "alphabet.h"
#include "word_services.h"

namespace yvd {
namespace {

// Language letter maps: lower-case letter -> letter without accent.
uint8_t mapLetter(int language, uint8_t c) {
  auto base = [](uint8_t x, const char* from, const char* to) -> int {
    for (int i = 0; from[i]; ++i)
      if (uint8_t(from[i]) == x) return uint8_t(to[i]);
    return -1;
  };
  // Internal codes: á é í ó ú 1D-21, à è ì ò ù 23-27, â ê î ô û 28-2C, ä ë ï ö ü 2D-31.
  static const char acuteGrave[] = "\x1D\x1E\x1F\x20\x21\x23\x24\x25\x26\x27";
  static const char acuteGraveTo[] = "\x01\x05\x09\x0F\x15\x01\x05\x09\x0F\x15";
  switch (language) {
    case 4: case 22: {
      int r = base(c, acuteGrave, acuteGraveTo);
      return r < 0 ? c : uint8_t(r);
    }
    case 16: {
      static const char from[] = "\x1D\x1E\x20\x21";
      static const char to[] = "\x01\x05\x0F\x15";
      int r = base(c, from, to);
      return r < 0 ? c : uint8_t(r);
    }
    case 25:
      return c == 0x57 ? 0x56 : c;  // ё to е
  }
  return c;
}

}  // namespace

// Rewrites the word through a letter map; true when it changed.
bool YvdWrdMapLetters(YvdWordArea& a, int language) {
  bool changed = false;
  for (int i = 0; i < a.length; ++i) {
    uint8_t c = a.word[i];
    bool capital = c >= 0x80 && toLowerCode(c) != c;
    uint8_t m = mapLetter(language, toLowerCode(c));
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
