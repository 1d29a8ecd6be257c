// Hyphenation (code 3) through the request entry, on dictionaries with
// break sections written by the project's writer, a hand-made exception
// record and a text user dictionary with hyphenated forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dictwriter.h"
#include "one_rule_section.h"
#include "temp_dir.h"
#include "test_session.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes dictionary(const std::string& description) {
  std::istringstream in(description);
  return dictwriter::writeDictionary(dictwriter::parseDescription(in));
}

std::string save(const TempDir& d, const std::string& name, const Bytes& b) {
  return d.file(name, std::string(b.begin(), b.end()));
}

void put16(Bytes& b, size_t at, unsigned v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

struct Answer {
  uint16_t rc = 0;
  int position = -1;
  std::string word;
};

// A session on code page 1252 (soft hyphen 0xAD) with a search path.
struct Hyphen : TestSession {
  uint8_t buffer[512] = {};
  std::string text;
  NlpWordEntry entry{};

  explicit Hyphen(const std::string& path) {
    NlpSetSearchPath(rq.handle, path.c_str());
    rq.dataBuffer = buffer;
    rq.dataLength = sizeof buffer;
  }
  uint8_t open(const std::string& name) {
    rq.dictName = name.c_str();
    const uint16_t rc = call(NLP_OPEN_DICT, 1252);
    rq.dictName = nullptr;
    EXPECT_EQ(rc, 73) << name;
    return buffer[0];
  }
  Answer hyphenate(const std::string& word, uint16_t limit = 0, int16_t window = 0, bool rulesOnly = false,
                   bool strong = false) {
    text = word;
    entry = NlpWordEntry{};
    entry.word = text.data();
    entry.length = uint16_t(text.size());
    rq.wordList = &entry;
    rq.wordCount = 1;
    rq.listMode = 1;
    rq.serviceLimit = limit;
    rq.serviceOption = window;
    rq.serviceFlag1 = rulesOnly;
    rq.serviceFlag2 = strong;
    std::memset(buffer, 0xEE, sizeof buffer);
    Answer a;
    a.rc = call(NLP_HYPHENATE, 1252);
    if (rq.bytesUsed >= 2) {
      a.position = buffer[0];
      a.word.assign(reinterpret_cast<char*>(buffer + 2), buffer[1]);
      EXPECT_EQ(rq.bytesUsed, 2u + buffer[1]);
    }
    return a;
  }
  void slots(std::vector<uint8_t> numbers) {
    rq.slotCount = uint16_t(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) rq.slotList[i] = numbers[i];
  }
};

// German words with their breaks: Zuc_ker breaks after "Zuc" (the ck rule
// respells it), Schif,fahrt after "Schif" with a spelling change (the f
// comes back), Kin=der+gar=ten with '=' and '+' marks.
const char kGerman[] =
    "language 3\nversion 23\nblocksize 128\nbreaks 1\n[words]\n"
    "Zuc_ker\nSchif,fahrt\nKin=der+gar=ten\nHaus\nTisch\n";

}  // namespace

TEST(Hyphenate, GermanBreaksAndTheirSpellings) {
  TempDir d;
  save(d, "de.dic", dictionary(kGerman));
  Hyphen h(d.path.string());
  h.slots({h.open("de.dic")});
  struct Case {
    const char* word;
    uint16_t limit;
    uint16_t rc;
    int position;
    const char* out;
  } cases[] = {
      {"Zucker", 4, 81, 3, "Zukker"},            // room for 3 letters: Zuk + ker
      {"Zucker", 3, 73, 0, "Zucker"},            // too little room: no break
      {"ZUCKER", 4, 81, 3, "ZUKKER"},            // the respelled letter takes the word's case
      {"Schiffahrt", 9, 81, 6, "Schifffahrt"},   // Schiff + fahrt
      {"Kindergarten", 10, 73, 9, "Kindergarten"},  // the last break within the room
      {"Kindergarten", 9, 73, 6, "Kindergarten"},
      {"Kindergarten", 6, 73, 3, "Kindergarten"},
      {"Haus", 3, 73, 0, "Haus"},                // four letters are never broken
      {"Tisch", 4, 73, 0, "Tisch"},              // found, without breaks
      {"Blumentopf", 6, 87, 0, "Blumentopf"},    // unknown: no source
  };
  for (const Case& c : cases) {
    Answer a = h.hyphenate(c.word, c.limit);
    EXPECT_EQ(a.rc, c.rc) << c.word << " " << c.limit;
    EXPECT_EQ(a.position, c.position) << c.word << " " << c.limit;
    EXPECT_EQ(a.word, c.out) << c.word << " " << c.limit;
  }
}

TEST(Hyphenate, WithoutALimitEveryBreakIsMarked) {
  TempDir d;
  save(d, "de.dic", dictionary(kGerman));
  Hyphen h(d.path.string());
  h.slots({h.open("de.dic")});
  // Plain breaks as hyphens, the other marks as soft hyphens (0xAD).
  Answer a = h.hyphenate("Kindergarten");
  EXPECT_EQ(a.rc, 81);
  EXPECT_EQ(a.position, 255);
  EXPECT_EQ(a.word, "Kin\xAD" "der\xAD" "gar\xAD" "ten");
  a = h.hyphenate("Zucker");
  EXPECT_EQ(a.rc, 81);
  EXPECT_EQ(a.word, "Zuk-ker");
  // Option 0x2 keeps the kinds.
  a = h.hyphenate("Kindergarten", 0, 0, false, true);
  EXPECT_EQ(a.word, "Kin=der+gar=ten");
  // An unknown word: 255 and no marks.
  a = h.hyphenate("Blumentopf");
  EXPECT_EQ(a.rc, 87);
  EXPECT_EQ(a.position, 255);
  EXPECT_EQ(a.word, "Blumentopf");
  a = h.hyphenate("Haus");
  EXPECT_EQ(a.rc, 73);
  EXPECT_EQ(a.position, 0);
}

TEST(Hyphenate, StrongBreaksArePreferredWithinTheWindow) {
  TempDir d;
  save(d, "de.dic", dictionary(kGerman));
  Hyphen h(d.path.string());
  h.slots({h.open("de.dic")});
  // Kin=der+gar=ten with room for 9: the '+' after "Kinder" lies 3 letters
  // before the later '=', within a window of 3, and is kept.
  EXPECT_EQ(h.hyphenate("Kindergarten", 10, 3, false, true).position, 6);
  // A window of 2 lets the later, weaker break win; so does leaving option 0x2 off.
  EXPECT_EQ(h.hyphenate("Kindergarten", 10, 2, false, true).position, 9);
  EXPECT_EQ(h.hyphenate("Kindergarten", 10, 3, false, false).position, 9);
  // A stronger later break replaces a weaker one within the window.
  EXPECT_EQ(h.hyphenate("Kindergarten", 7, 3, false, true).position, 6);
}

TEST(Hyphenate, TheWordsOwnHyphenStaysOnTheFirstLine) {
  TempDir d;
  save(d, "en.dic", dictionary("language 1\nblocksize 128\nbreaks 1\n[words]\nwell-be_ing\n"));
  Hyphen h(d.path.string());
  h.slots({h.open("en.dic")});
  Answer a = h.hyphenate("well-being", 7);
  EXPECT_EQ(a.rc, 73);
  EXPECT_EQ(a.position, 5);
  EXPECT_EQ(a.word, "well-being");
  EXPECT_EQ(h.hyphenate("well-being", 8).position, 7);
  EXPECT_EQ(h.hyphenate("well-being").word, "well-be-ing");
}

TEST(Hyphenate, RequestChecks) {
  TempDir d;
  save(d, "de.dic", dictionary(kGerman));
  Hyphen h(d.path.string());
  const uint8_t n = h.open("de.dic");
  h.slots({n});
  h.rq.dataLength = 0;
  EXPECT_EQ(h.hyphenate("Zucker", 4).rc, 69);
  h.rq.dataLength = 10;  // smaller than the engine's output minimum
  EXPECT_EQ(h.hyphenate("Zucker", 4).rc, 93);
  h.rq.dataLength = sizeof h.buffer;
  h.slots({});
  EXPECT_EQ(h.hyphenate("Zucker", 4).rc, 12);
  h.slots({7});
  EXPECT_EQ(h.hyphenate("Zucker", 4).rc, 11);
  h.slots({n});
  EXPECT_EQ(h.hyphenate("Zu cker", 4).rc, 37);
  h.rq.listMode = 0;
  h.rq.functionCode = NLP_HYPHENATE;
  NlpEntry(&h.rq);
  EXPECT_EQ(h.rq.returnCode, 14);
}

// An exception record added by hand to section B's index: its table lists
// {u24 word number, u16 record offset}; each record holds a pattern count,
// a direct spelling and the patterns.
TEST(Hyphenate, ExceptionRecordsOfSectionB) {
  Bytes d = dictionary("language 1\nblocksize 128\nbreaks 1\n[words]\nsta_mps\nzebra\n");
  const unsigned b = unsigned(d[50]) << 8 | d[51];
  const size_t ix = size_t(b) * 128;
  // The index uses bytes 0-10 (count 1, first word 1); the table at 32.
  put16(d, ix + 2, 32);
  put16(d, ix + 32, 2);
  // Word 1 (stamps): record at 48. Word 2 (zebra): record at 80.
  const uint8_t table[] = {0, 0, 1, 0, 48, 0, 0, 2, 0, 80};
  std::copy(std::begin(table), std::end(table), d.begin() + long(ix + 34));
  // stamps: 2 patterns, no direct spelling. Pattern 1 {l 1, m 0}: 'x' fails.
  // Pattern 2 {l 4, m 3}: the break (112) at "sta|mps" is taken away
  // before two consonants (113) and s; the replacement moves over m and
  // adds a break (112), and a last one at the same place: stam|ps.
  const uint8_t stamps[] = {2, 0, 0x10, 0x18, 0x43, 112, 113, 113, 0x13, 0x0D, 112};
  std::copy(std::begin(stamps), std::end(stamps), d.begin() + long(ix + 48));
  // zebra: no pattern, the direct spelling z e 112 b r a: ze|bra.
  const uint8_t zebra[] = {0, 7, 0x1A, 0x05, 112, 0x02, 0x12, 0x01};
  std::copy(std::begin(zebra), std::end(zebra), d.begin() + long(ix + 80));
  TempDir t;
  save(t, "en.dic", d);
  Hyphen h(t.path.string());
  h.slots({h.open("en.dic")});
  EXPECT_EQ(h.hyphenate("zebra").word, "ze-bra");
  EXPECT_EQ(h.hyphenate("stamps").word, "stam-ps");
  EXPECT_EQ(h.hyphenate("stamps", 5).position, 4);
}

TEST(Hyphenate, DamagedBreakSectionIsAnInternalError) {
  Bytes d = dictionary("language 1\nblocksize 128\nbreaks 1\n[words]\nta_ble\n");
  const unsigned b = unsigned(d[50]) << 8 | d[51];
  // The index claims 500 blocks of data that the file does not hold.
  put16(d, size_t(b) * 128, 500);
  TempDir t;
  save(t, "en.dic", d);
  Hyphen h(t.path.string());
  h.slots({h.open("en.dic")});
  Answer a = h.hyphenate("table", 4);
  EXPECT_EQ(a.rc, 86);
  // The stream of a word that never ends (codes 3 to the block's end).
  Bytes e = dictionary("language 1\nblocksize 128\nbreaks 1\n[words]\nta_ble\n");
  std::fill(e.end() - 128, e.end(), 0xFF);
  TempDir u;
  save(u, "en.dic", e);
  Hyphen k(u.path.string());
  k.slots({k.open("en.dic")});
  EXPECT_EQ(k.hyphenate("table", 4).rc, 86);
}

TEST(Hyphenate, UserDictionaryFormsAreUsedAsTheyStand) {
  TempDir d;
  d.file("mine.add", "KWD v1.0 t4-english\nfan_tas_tic\nplain\n");
  Hyphen h(d.path.string());
  h.slots({h.open("mine.add")});
  Answer a = h.hyphenate("fantastic");
  EXPECT_EQ(a.rc, 81);
  EXPECT_EQ(a.word, "fan\xADtas\xADtic");
  a = h.hyphenate("fantastic", 7);
  EXPECT_EQ(a.position, 6);
  EXPECT_EQ(a.word, "fantastic");
  // A word stored without a hyphenated form: position 0, status 0.
  a = h.hyphenate("plain");
  EXPECT_EQ(a.rc, 73);
  EXPECT_EQ(a.position, 0);
  EXPECT_EQ(h.hyphenate("plainer").rc, 87);
}

TEST(Hyphenate, SpellingsOfDutchCatalanAndPortuguese) {
  TempDir d;
  save(d, "nl.dic", dictionary("language 4\nblocksize 128\nbreaks 1\n[words]\nzee,\xC3\xABgel\n"));
  save(d, "ca.dic", dictionary("language 19\nblocksize 128\nbreaks 1\n[words]\ncol\xC2\xB7_lecci\xC3\xB3\n"));
  save(d, "pt.dic", dictionary("language 13\nblocksize 128\nbreaks 1\n[words]\nguarda-_chuva\n"));
  struct Case {
    const char* dic;
    const char* word;  // code page 1252
    uint16_t limit;
    int position;
    const char* out;
  } cases[] = {
      {"nl.dic", "zee\xEBgel", 5, 3, "zeeegel"},             // zee + egel: the diaeresis goes
      {"ca.dic", "col\xB7lecci\xF3", 6, 3, "collecci\xF3"},  // col + lecció: the middle dot goes
      {"pt.dic", "guarda-chuva", 9, 7, "guarda--chuva"},     // the hyphen comes again on the next line
  };
  for (const Case& c : cases) {
    Hyphen h(d.path.string());
    h.slots({h.open(c.dic)});
    Answer a = h.hyphenate(c.word, c.limit);
    EXPECT_EQ(a.rc, 81) << c.dic;
    EXPECT_EQ(a.position, c.position) << c.dic;
    EXPECT_EQ(a.word, c.out) << c.dic;
  }
}

namespace {

// A rewrite-rule section with one rule: n becomes n and a hyphen.
Bytes hyphenRules() { return hyphenAfterLetterRules(14); }

// A dictionary with hyphenation rules (sub-kind 0x40) in its rule section.
Bytes withRules(Bytes d) {
  const size_t block = d.size() / 128;
  Bytes rules = hyphenRules();
  rules.resize(128, 0);
  d.insert(d.end(), rules.begin(), rules.end());
  put16(d, 92, unsigned(block));
  d[1] |= 0x40;
  return d;
}

}  // namespace

TEST(Hyphenate, RulesServeWordsNoDictionaryBreaks) {
  TempDir d;
  save(d, "en.dic", withRules(dictionary("language 1\nblocksize 128\nbreaks 1\n[words]\nba_nana\n")));
  Hyphen h(d.path.string());
  h.slots({h.open("en.dic")});
  // An unknown word: the rules mark it after each n.
  Answer a = h.hyphenate("panorama");
  EXPECT_EQ(a.rc, 81);
  EXPECT_EQ(a.word, "pan-orama");
  EXPECT_EQ(h.hyphenate("panorama", 5).position, 3);
  // A dictionary word keeps its own breaks, unless option 0x1 asks for the rules.
  EXPECT_EQ(h.hyphenate("banana").word, "ba-nana");
  EXPECT_EQ(h.hyphenate("banana", 0, 0, true).word, "ban-an-a");
  // Without rules in the dictionary nothing marks an unknown word.
  save(d, "plain.dic", dictionary("language 1\nblocksize 128\nbreaks 1\n[words]\nba_nana\n"));
  Hyphen k(d.path.string());
  k.slots({k.open("plain.dic")});
  EXPECT_EQ(k.hyphenate("panorama").rc, 87);
}

TEST(Hyphenate, CompoundsAreHyphenatedByTheirComponents) {
  TempDir d;
  save(d, "de.dic",
       dictionary("language 3\nsubkind 16\nversion 23\nblocksize 128\nbreaks 1\n[words]\nKin_der\nGar_ten\nSchiff\nFahrt\n"));
  Hyphen h(d.path.string());
  h.slots({h.open("de.dic")});
  // Kindergarten is no dictionary word: Kinder + garten, the components'
  // breaks as soft hyphens and the boundary as a hyphen.
  Answer a = h.hyphenate("Kindergarten");
  EXPECT_EQ(a.rc, 81);
  EXPECT_EQ(a.position, 255);
  EXPECT_EQ(a.word, "Kin\xAD" "der-gar\xAD" "ten");
  EXPECT_EQ(h.hyphenate("Kindergarten", 0, 0, false, true).word, "Kin\xAD" "der+gar\xAD" "ten");
  // With option 0x2 the boundary wins over a soft hyphen within the window.
  EXPECT_EQ(h.hyphenate("Kindergarten", 10, 3, false, true).position, 6);
  EXPECT_EQ(h.hyphenate("Kindergarten", 10, 3, false, false).position, 9);
  // Schiffahrt shares its f: broken at the join, the f comes back.
  a = h.hyphenate("Schiffahrt", 8);
  EXPECT_EQ(a.rc, 81);
  EXPECT_EQ(a.position, 6);
  EXPECT_EQ(a.word, "Schifffahrt");
}

TEST(Hyphenate, DutchWordsAreFoundWithoutTheirAccents) {
  TempDir d;
  save(d, "nl.dic", dictionary("language 4\nblocksize 128\nbreaks 1\n[words]\nca_fe_tje\n"));
  Hyphen h(d.path.string());
  h.slots({h.open("nl.dic")});
  // caf\xE9tje is found as cafetje; its breaks stand in the word as typed.
  Answer a = h.hyphenate("caf\xE9tje");
  EXPECT_EQ(a.rc, 81);
  EXPECT_EQ(a.word, "ca-f\xE9-tje");
  EXPECT_EQ(h.hyphenate("caf\xE9tje", 5).position, 4);
}

// The English dictionary of the system folder carries the break points of
// the English hyphenation patterns.
TEST(Hyphenate, EnglishWordsOfTheSystemDictionary) {
  const char* sys = std::getenv("LL_SYS_DIR");
  ASSERT_NE(sys, nullptr);
  Hyphen h(sys);
  h.slots({h.open("us.dic")});
  struct Case {
    const char* word;
    const char* marked;
  } cases[] = {{"information", "in-for-ma-tion"}, {"dictionary", "dic-tio-nary"}, {"Wonderful", "Won-der-ful"},
               {"understand", "un-der-stand"}};
  for (const auto& c : cases) EXPECT_EQ(h.hyphenate(c.word).word, c.marked) << c.word;
  // Room for 6 letters: the break after "infor".
  const Answer a = h.hyphenate("information", 6);
  EXPECT_EQ(a.rc, 73);
  EXPECT_EQ(a.position, 5);
}
