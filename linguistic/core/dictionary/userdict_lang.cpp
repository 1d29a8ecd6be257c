/*
 * Maps language ids to names and names to ids, and supplies the collation that a new store of a
 * language starts with. One fixed table of rows serves both directions. The collations are built
 * on first use from lists of letters in sorting order, kept for the life of the program and copied
 * out by language id. Letters and names are written as Unicode or ASCII here and pass through
 * unicodeValue, so what leaves is in internal codes. storeDescFor joins a collation, a store kind
 * and an id into the descriptor that creating a store takes.
 */
#include "userdict_lang.h"

#include <map>
#include <stdexcept>
#include <vector>

#include "alphabet.h"
#include "collation_tables.h"

namespace yvd {

namespace {

struct LanguageRow {
  uint16_t id;
  const char* name;
};

// Two rows share 14034 and two 4841: a name finds its own row, an id the
// first of its rows.
constexpr LanguageRow kRows[kLanguageRows] = {
    {6011, "EnglishUS"},         {5997, "EnglishUK"},        {4841, "German"},
    {4839, "GermanSwiss"},       {14034, "Dutch"},           {18835, "Swedish"},
    {4714, "Danish"},            {14122, "NorwegianBokmal"}, {14134, "NorwegianNynorsk"},
    {9752, "Icelandic"},         {2168, "Afrikaans"},        {7011, "French"},
    {7013, "FrenchCanadian"},    {6156, "Spanish"},          {9771, "Italian"},
    {16077, "Portuguese"},       {16072, "PortugueseBrazil"}, {3820, "Catalan"},
    {6754, "Finnish"},           {10564, "Japanese"},        {11438, "Korean"},
    {4030, "ChineseTraditional"}, {14034, "DutchPlus"},      {5942, "Greek"},
    {17919, "Russian"},          {4029, "ChineseSimplified"}, {5991, "EnglishAustralian"},
    {19621, "Turkish"},          {15840, "Polish"},          {8914, "Hungarian"},
    {4365, "Czech"},             {2511, "Arabic"},           {8422, "Hebrew"},
    {19311, "Thai"},             {4841, "GermanNew"},        {19124, "Tamil"},
    {0, "None"},
};

// Ids without a row of their own are replaced by one that has a row: 6009 becomes 5997 and so gets
// the name EnglishUK. Other ids come back unchanged.
uint16_t mainId(uint16_t id) {
  switch (id) {
    case 5992: case 6009: return 5997;
    case 6153: return 6156;
    case 7012: case 7029: return 7011;
    case 9789: return 9771;
    case 14032: return 14034;
    case 14138: return 14122;
  }
  return id;
}

std::string internalName(const char* ascii) {
  std::string out;
  for (const char* p = ascii; *p; ++p) out += char(unicodeValue(char32_t(uint8_t(*p)), Script::Western));
  return out;
}

// A table from ranks: each rank lists its letters (lower case then capital,
// base letter first) as Unicode text.
LanguageCollation build(Script script, std::initializer_list<const char32_t*> ranks) {
  LanguageCollation c;
  std::string w(256, '\0');
  std::vector<bool> set(256, false);
  // The ten digit codes 0x40 to 0x49 take the weights 1 to 10, which is why the letters start at
  // 0x0B. Weight 0 stays unused.
  for (int d = 0; d < 10; ++d) {
    w[0x40 + d] = char(1 + d);
    set[0x40 + d] = true;
  }
  unsigned weight = 0x0B;
  for (const char32_t* rank : ranks) {
    for (const char32_t* p = rank; *p; ++p) {
      uint16_t v = unicodeValue(*p, script);
      // A letter the script has no code for, or one that already has a weight, is passed over, so
      // the first rank that lists a letter decides its weight.
      if (v >= 256 || set[v]) continue;
      w[v] = char(weight);
      set[v] = true;
      c.alphabet += char(v);
    }
    // The weight grows once per rank and not per letter, so the letters of a rank weigh the same:
    // with the Latin ranks a and A both get 0x0B, b and B 0x0C.
    ++weight;
  }
  // The codes left over each get a weight of their own, above the letters and in code order.
  for (int code = 0; code < 256; ++code)
    if (!set[code]) w[code] = char(weight++);
  // The weight ends at 257 plus the ranks minus the letters placed. It passes 256, where a byte
  // would wrap, only if a table places no more letters than it has ranks.
  if (weight > 256) throw std::logic_error("weight table overflows");
  c.weights = w;
  return c;
}

// The Latin ranks that every non-Latin table starts with.
#define LATIN U"aA", U"bB", U"cC", U"dD", U"eE", U"fF", U"gG", U"hH", U"iI", U"jJ", U"kK", U"lL", U"mM", \
              U"nN", U"oO", U"pP", U"qQ", U"rR", U"sS", U"tT", U"uU", U"vV", U"wW", U"xX", U"yY", U"zZ"

const std::map<std::string, LanguageCollation>& tables() {
  // Built once, at the first call; the references handed out by namedCollation stay valid because
  // the map is not changed afterwards.
  static const std::map<std::string, LanguageCollation> t = [] {
    std::map<std::string, LanguageCollation> m;
    LanguageCollation d;
    d.weights = defaultWeights();
    d.alphabet = defaultAlphabet();
    m["default"] = d;
    m["greek"] = build(Script::Greek,
                       {LATIN, U"αΑάΆ", U"βΒ", U"γΓ", U"δΔ", U"εΕέΈ", U"ζΖ", U"ηΗήΉ", U"θΘ", U"ιΙίΊϊΪΐ", U"κΚ",
                        U"λΛ", U"μΜ", U"νΝ", U"ξΞ", U"οΟόΌ", U"πΠ", U"ρΡ", U"σΣς", U"τΤ", U"υΥύΎϋΫΰ", U"φΦ",
                        U"χΧ", U"ψΨ", U"ωΩώΏ"});
    m["cyrillic"] = build(Script::Cyrillic,
                          {LATIN, U"аА", U"бБ", U"вВ", U"гГ", U"дД", U"еЕёЁ", U"жЖ", U"зЗ", U"иИ", U"йЙ", U"кК",
                           U"лЛ", U"мМ", U"нН", U"оО", U"пП", U"рР", U"сС", U"тТ", U"уУ", U"фФ", U"хХ", U"цЦ",
                           U"чЧ", U"шШ", U"щЩ", U"ъЪ", U"ыЫ", U"ьЬ", U"эЭ", U"юЮ", U"яЯ"});
    m["turkish"] = build(Script::Turkish,
                         {U"aAâÂ", U"bB", U"cC", U"çÇ", U"dD", U"eE", U"fF", U"gG", U"ğĞ", U"hH", U"ıI",
                          U"iİîÎ", U"jJ", U"kK", U"lL", U"mM", U"nN", U"oO", U"öÖ", U"pP", U"qQ", U"rR", U"sS",
                          U"şŞ", U"tT", U"uUûÛ", U"üÜ", U"vV", U"wW", U"xX", U"yY", U"zZ"});
    m["icelandic"] = build(Script::Western,
                           {U"aAàÀâÂäÄ", U"áÁ", U"bB", U"cCçÇ", U"dD", U"ðÐ", U"eEèÈêÊëË", U"éÉ", U"fF", U"gG",
                            U"hH", U"iIìÌîÎïÏ", U"íÍ", U"jJ", U"kK", U"lL", U"mM", U"nNñÑ", U"oOòÒôÔõÕ", U"óÓ",
                            U"pP", U"qQ", U"rR", U"sS", U"tT", U"uUùÙûÛüÜ", U"úÚ", U"vV", U"wW", U"xX",
                            U"yYÿ", U"ýÝ", U"zZ", U"þÞ", U"æÆäÄ", U"öÖøØ"});
    m["finnish-swedish"] = build(Script::Western,
                                 {U"aAáÁàÀâÂãÃ", U"bB", U"cCçÇ", U"dDðÐ", U"eEéÉèÈêÊëË", U"fF", U"gG", U"hH",
                                  U"iIíÍìÌîÎïÏ", U"jJ", U"kK", U"lL", U"mM", U"nNñÑ", U"oOóÓòÒôÔõÕ", U"pP",
                                  U"qQ", U"rR", U"sS", U"tT", U"uUúÚùÙûÛ", U"vVwW", U"xX", U"yYüÜýÝÿ", U"zZ",
                                  U"åÅ", U"äÄæÆ", U"öÖøØ"});
    m["central"] = build(Script::CentralEurope,
                         {U"aAáÁäÄâÂăĂ", U"ąĄ", U"bB", U"cC", U"ćĆ", U"čČ", U"dDďĎđĐ", U"eEéÉěĚëË", U"ęĘ",
                          U"fF", U"gG", U"hH", U"iIíÍîÎ", U"jJ", U"kK", U"lLĺĹľĽ", U"łŁ", U"mM", U"nNňŇ",
                          U"ńŃ", U"oOóÓôÔ", U"öÖőŐ", U"pP", U"qQ", U"rRŕŔ", U"řŘ", U"sSşŞ", U"śŚ", U"šŠ",
                          U"tTťŤţŢ", U"uUúÚůŮ", U"üÜűŰ", U"vV", U"wW", U"xX", U"yYýÝ", U"zZ", U"źŹ", U"żŻ",
                          U"žŽ"});
    return m;
  }();
  return t;
}

#undef LATIN

}  // namespace

const char* languageNameOfRow(int row) { return row >= 0 && row < kLanguageRows ? kRows[row].name : ""; }
uint16_t languageIdOfRow(int row) { return row >= 0 && row < kLanguageRows ? kRows[row].id : 0; }

// An empty or a filled name chooses the direction, so a caller that wants a name must pass an
// empty string.
int YvdAddLanguageName(uint16_t& languageId, std::string& name) {
  if (!name.empty()) {
    languageId = 0;
    // The last row is left out of the search. Its name gives 0 all the same, as an unknown name
    // does.
    for (int row = 0; row < kLanguageRows - 1; ++row) {
      const std::string n = internalName(kRows[row].name);
      // Equal lengths are settled first, so one index can run over both strings.
      if (n.size() != name.size()) continue;
      bool same = true;
      for (size_t i = 0; i < n.size() && same; ++i) same = lowerOf(uint8_t(n[i])) == lowerOf(uint8_t(name[i]));
      if (same) {
        languageId = kRows[row].id;
        break;
      }
    }
    return 73;
  }
  const uint16_t id = mainId(languageId);
  // Starts at the last row, so an id that no row has gets that row's name.
  int found = kLanguageRows - 1;
  for (int row = 0; row < kLanguageRows - 1; ++row)
    if (kRows[row].id == id) {
      found = row;
      break;
    }
  name = internalName(kRows[found].name);
  return 73;
}

// An unknown name throws std::out_of_range.
const LanguageCollation& namedCollation(const std::string& name) { return tables().at(name); }

LanguageCollation collationForLanguage(uint16_t languageId) {
  switch (languageId) {
    case 5942: return namedCollation("greek");
    case 17919: return namedCollation("cyrillic");
    case 19621: return namedCollation("turkish");
    case 9752: return namedCollation("icelandic");
    case 6754: case 18835: return namedCollation("finnish-swedish");
    case 4365: case 8914: case 15840: return namedCollation("central");
    // These languages get empty weights, alphabet and rules with the default CCSID 999;
    // YvdAddCreate handles the same four ids itself in order to set a CCSID for each.
    case 4029: case 4030: case 10564: case 11438: return LanguageCollation{};
    case 6156: {
      // A copy, so the Spanish rules do not get into the shared default table.
      LanguageCollation c = namedCollation("default");
      c.rules = spanishRules();
      return c;
    }
  }
  return namedCollation("default");
}

YvdAddStoreDesc storeDescFor(const LanguageCollation& c, uint8_t kind, uint16_t languageId) {
  YvdAddStoreDesc d;
  d.kind = kind;
  d.ccsid = c.ccsid;
  d.languageId = languageId;
  d.weights = c.weights;
  d.alphabet = c.alphabet;
  d.rules = c.rules;
  return d;
}

}  // namespace yvd
