// A small Hebrew lexicon and analyser data for the Hebrew module's tests.
// Words are written in Hebrew (UTF-8) and turned into code page 862 by
// iconv, so the module letters come from an outside table.
#pragma once
#include <string>

#include "heb_writer.h"
#include "iconv_text.h"

namespace modtest {

// UTF-8 Hebrew to code page 862.
inline std::string cp862(const std::string& utf8) { return encoded("CP862", utf8); }

// The same with its last letter in regular form, as the module files stems.
inline std::string stem862(const std::string& utf8) {
  std::string s = cp862(utf8);
  const uint8_t c = uint8_t(s.back());
  if (c == 0x8A || c == 0x8D || c == 0x8F || c == 0x93 || c == 0x95) s.back() = char(c + 1);
  return s;
}

inline dictwriter::Bytes bytesOf(const std::string& s) { return dictwriter::Bytes(s.begin(), s.end()); }

// Possessive data: the rows allowed (bit r) and further spellings of the stem.
inline dictwriter::Bytes possessive(uint8_t rows, std::initializer_list<const char*> spellings = {}) {
  dictwriter::Bytes d = {rows, uint8_t(spellings.size())};
  for (const char* s : spellings) {
    std::string h = stem862(s);
    d.push_back(uint8_t(h.size()));
    d.insert(d.end(), h.begin(), h.end());
  }
  return d;
}

// A word's key as the writer files it.
inline std::string hebKey(const char* utf8) { return dictwriter::hebKeyOf(stem862(utf8)); }

inline dictwriter::HebDescription hebrew() {
  using dictwriter::HebLexEntry;
  dictwriter::HebDescription d;
  auto add = [&](const char* stem, uint8_t category, dictwriter::Bytes data = {}, uint8_t kind = 0,
                 const char* second = "", std::initializer_list<const char*> also = {}) {
    HebLexEntry e;
    e.stem = stem862(stem);
    e.category = category;
    e.formKind = kind;
    if (kind) e.second = stem862(second);
    e.data = std::move(data);
    for (const char* w : also) e.alsoFiledFor.push_back(stem862(w));
    d.lexicon.push_back(e);
  };
  add("ספר", 1, possessive(0x01));                  // book: ספרי, ספרו ...
  add("מילה", 30, possessive(0x03), 0, "", {"מילתי"});  // word: he dropped before a suffix
  add("חלון", 1, possessive(0x01, {"חלן"}));            // window, also spelt without its vav
  add("כתב", 111, {3, 0, 2, 0x9A, 0x89, 4, 2, 0x90, 0x85, 6, 1, 0x85}, 0, "", {"כתבתי", "כתבנו"});  // wrote
  add("של", 131, {0, 0x90, 0x00});                   // of: שלי, שלו
  add("שלום", 141, dictwriter::Bytes{'9', '9', '9', '9', '9', '9'});  // peace, a fixed word
  add("אבל", 155);                                   // but
  add("ורד", 1, possessive(0x01));                   // rose
  add("שמש", 16, possessive(0x01));                  // sun: no article with code 16
  add("שמ", 9, possessive(0x00));                    // ends in a regular mem
  add("ילדים", 211, {3, 0x89, 0x8C, 0x83, '1', '2', '9', '9', '9', '9'});  // children: lemma ילד
  d.residentKeys = {hebKey("ספר")};

  // Analyser: prefixes he (1), vav (2), vav he (3), lamed (4), mem (5).
  d.prefixes = {{cp862("ה"), 1}, {cp862("ו"), 2}, {cp862("וה"), 3}, {cp862("ל"), 4}, {cp862("מ"), 5}};
  // Endings: -ים (class 1), -ות (2), -י (3, "my"), -ותיו (5, "his").
  d.shortEndings = {{stem862("ים"), 1}, {cp862("ות"), 2}, {cp862("י"), 0x0103}};
  d.longEndings = {{stem862("ים"), 1}, {cp862("ות"), 2}, {cp862("י"), 0x0103}, {cp862("ותיו"), 0x0205}};
  d.endingCodes = {"999", "101", "113"};
  d.affixCodes = {"1NABC", "2VABC"};
  d.categories[1] = 0x0100;  // nouns
  d.categories[2] = 0x0200;  // verbs
  // Stems: תלמיד (a yod in the fourth gap), גדול (a vav in the third gap),
  // the verbs תדבר and תשמר.
  d.stems = {{stem862("תלמד"), {0, 0, 0, 2, 0}, 0, 0x0B, 0},
             {stem862("גדל"), {0, 0, 1, 0, 0}, 0, 0x27, 0},
             {stem862("תדבר"), {}, 0, 0x01, 1},
             {stem862("תשמר"), {}, 0, 0x01, 1}};
  auto comb = [&](const char* code, const char* gnst, int p, int e, int pos, char r = '9') {
    dictwriter::HebCombination c;
    c.code = code;
    c.gnst = gnst;
    c.r = r;
    c.prefixClass = p;
    c.endingClass = e;
    c.position = pos;
    d.combinations.push_back(c);
  };
  for (int p : {0, 1, 2, 3, 4, 5}) {
    comb("1****", "1199", p, 0, 4);
    comb("1****", "1299", p, 1, 4);
    comb("1****", "1199", p, 3, 4);
    comb("1****", "1199", p, 0, 3);
    comb("1****", "1299", p, 1, 3);
    comb("1****", "2299", p, 2, 3);
    comb("1****", "2299", p, 5, 3);
  }
  comb("2V***", "1193", 1, 0, 4, '1');
  comb("2V***", "1193", 5, 0, 4, '1');
  return d;
}

// The lexicon with יין (wine), an invariable word filed under the key of its
// nun, so that a vav written before it keeps the word's key.
inline dictwriter::HebDescription hebrewWithWine() {
  dictwriter::HebDescription d = hebrew();
  dictwriter::HebLexEntry wine;
  wine.stem = stem862("יין");
  wine.category = 155;
  d.lexicon.push_back(wine);
  return d;
}

// The stem בית admits only the ending class of the long ending יו; the long
// table also has תיו, which the longest match takes from ביתיו.
inline dictwriter::HebDescription hebrewWithLongEndingsAfterAVowelLetter() {
  dictwriter::HebDescription d = hebrew();
  d.stems.push_back({stem862("בת"), {0, 2, 0, 0, 0}, 0, 1u << 6, 0});
  d.longEndings.push_back({cp862("יו"), 0x0206});   // class 6, code "113"
  d.longEndings.push_back({cp862("תיו"), 0x0207});  // class 7, code "113"
  for (int prefixClass : {0, 1}) {
    dictwriter::HebCombination c;
    c.code = "1****";
    c.gnst = "1199";
    c.prefixClass = prefixClass;
    c.endingClass = 6;
    c.position = 2;
    d.combinations.push_back(c);
  }
  return d;
}

}  // namespace modtest
