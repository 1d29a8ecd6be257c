// Compounds through the request entry: verification of compounds (code 1),
// decomposition (code 8) and word classes (code 26), on dictionaries
// written by the project's writer with class sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "dictwriter.h"
#include "temp_dir.h"
#include "test_session.h"

namespace {

std::string writeDic(const TempDir& d, const std::string& name, const std::string& description) {
  std::istringstream in(description);
  auto bytes = dictwriter::writeDictionary(dictwriter::parseDescription(in));
  return d.file(name, std::string(bytes.begin(), bytes.end()));
}

// German, with compound classes: Zeit only begins compounds (2), Heit
// only ends them (5).
const char* kGerman =
    "language 3\nsubkind 16\n[words]\nSchiff\nFahrt\nSauerstoff\nFlasche\nHaus\nT\xC3\xBCr\nZeit\nheit\nKlar\n"
    "abcdefg\nabcdef\nabcd\nefg\nhijkl\nghijkl\nZucker\nDruck\nKammer\n"
    "[compoundclasses]\nZeit 2\nheit 5\nKlar 2\n";

struct Compounds : TestSession {
  TempDir dir;
  uint8_t buffer[1024] = {};
  std::vector<NlpWordEntry> entries;
  std::vector<std::string> texts;

  Compounds() {
    writeDic(dir, "de.dic", kGerman);
    writeDic(dir, "en.dic", "language 1\n[words]\nhouse\nboat\nhouseboat\n");
    writeDic(dir, "cls.dic",
             "language 1\nsubkind 2\n[words]\ncat\ndog\nrun\nwalk\n[wordclasses]\ndog 2\ncat 1\nrun 4 5\n");
    NlpSetSearchPath(rq.handle, dir.path.c_str());
    rq.dataBuffer = buffer;
    rq.dataLength = sizeof buffer;
  }
  uint8_t open(const std::string& name) {
    rq.dictName = name.c_str();
    EXPECT_EQ(call(NLP_OPEN_DICT, 1252), 73) << name;
    rq.dictName = nullptr;
    return buffer[0];
  }
  void list(std::vector<std::string> words, std::vector<uint8_t> following = {}) {
    texts = std::move(words);
    entries.assign(texts.size(), NlpWordEntry{});
    for (size_t i = 0; i < texts.size(); ++i) {
      entries[i].word = texts[i].data();
      entries[i].length = static_cast<uint16_t>(texts[i].size());
      entries[i].following = i < following.size() ? following[i] : ' ';
    }
    rq.wordList = entries.data();
    rq.wordCount = static_cast<uint16_t>(entries.size());
    rq.listMode = 1;
  }
  void slots(std::vector<uint8_t> numbers) {
    rq.slotCount = static_cast<uint16_t>(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) rq.slotList[i] = numbers[i];
  }
  uint16_t verify(const std::string& word, uint8_t following = ' ') {
    list({word}, {following});
    rq.verifyOption2 = 1;
    rq.verifyOption1 = 0;
    EXPECT_EQ(call(NLP_VERIFY, 1252), 73);
    return entries[0].result;
  }
  uint16_t decompose(const std::string& word, bool filtered = true) {
    list({word});
    rq.decomposeOption = filtered ? 0 : 1;
    return call(NLP_DECOMPOSE, 1252);
  }
};

// A decomposition as read back from the buffer.
struct Component {
  int position, cls, shared;
  std::string text;
  bool operator==(const Component&) const = default;
};
struct Decomposition {
  int languageId;
  std::vector<Component> parts;
};

// Reads code 8's output: u16 count, per decomposition u16 language id and
// u8 component count, per component position, class, shared flag, length
// and text; nothing may pass `used`.
std::vector<Decomposition> parse(const uint8_t* b, size_t used) {
  std::vector<Decomposition> out;
  if (used < 2) return out;
  const int count = b[0] | b[1] << 8;
  size_t p = 2;
  for (int d = 0; d < count; ++d) {
    EXPECT_LE(p + 3, used);
    if (p + 3 > used) return out;
    Decomposition dec{b[p] | b[p + 1] << 8, {}};
    const int parts = b[p + 2];
    p += 3;
    for (int k = 0; k < parts; ++k) {
      EXPECT_LE(p + 4 + b[p + 3], used);
      if (p + 4 + b[p + 3] > used) return out;
      dec.parts.push_back({b[p], b[p + 1], b[p + 2], std::string(reinterpret_cast<const char*>(b + p + 4), b[p + 3])});
      p += 4 + b[p + 3];
    }
    out.push_back(dec);
  }
  EXPECT_EQ(p, used);
  return out;
}

}  // namespace

TEST(Compounds, VerificationSplitsWordsByClassAndJoin) {
  Compounds c;
  c.slots({c.open("de.dic")});
  struct Case {
    const char* word;
    uint16_t rc;
  } cases[] = {
      {"Schiffahrt", 73},          // Schiff + fahrt sharing the f
      {"Schifffahrt", 87},         // three f before a vowel: not accepted
      {"Sauerstoffflasche", 73},   // three f before a consonant: accepted
      {"SchiffFahrt", 87},         // mixed case is never a compound
      {"schiffahrt", 87},          // Fahrt needs the word's capital
      {"Haust\xFCr", 73},          // a four-letter first component with class data
      {"Zeitschiff", 73},          // Zeit (class 2) begins a compound
      {"Schiffzeit", 87},          // ... but may not end one
      {"Klarheit", 73},            // heit (class 5) ends one
      {"Zeit", 87},                // class 2 alone is no word
      {"heit", 87},                // nor is class 5
      {"Schiff", 73},
      {"Schiffblau", 87},          // an unknown part
  };
  for (const auto& k : cases) EXPECT_EQ(c.verify(k.word), k.rc) << k.word;
  // Before a hyphen a class-2 word stands on its own.
  EXPECT_EQ(c.verify("Zeit", '-'), 73);
}

TEST(Compounds, DecompositionWritesComponentsWithSharedLetters) {
  Compounds c;
  c.slots({c.open("de.dic")});
  ASSERT_EQ(c.decompose("Schiffahrt"), 73);
  auto d = parse(c.buffer, c.rq.bytesUsed);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].languageId, 4841);
  std::vector<Component> want = {{0, 3, 0, "Schiff"}, {5, 3, 1, "fahrt"}};
  EXPECT_EQ(d[0].parts, want);
  EXPECT_EQ(c.entries[0].result, 73);

  // Not compounds: four letters, mixed case, three equal consonants before
  // a vowel, an unknown part.
  for (const char* word : {"Haus", "SchiffFahrt", "Schifffahrt", "Schiffblau"}) {
    EXPECT_EQ(c.decompose(word), 104) << word;
    EXPECT_EQ(c.rq.bytesUsed, 2u) << word;
    EXPECT_EQ(c.buffer[0] | c.buffer[1] << 8, 0) << word;
  }
  // Not a word at all.
  EXPECT_EQ(c.decompose("Schiff fahrt"), 37);
  EXPECT_EQ(c.entries[0].result, 37);
}

TEST(Compounds, FilteredModeLeavesOutFinerSplitsOfAWrittenOne) {
  Compounds c;
  c.slots({c.open("de.dic")});
  // abcdefg+hijkl (boundary 7), abcdef+ghijkl (6), abcd+efg+hijkl (4, 7).
  ASSERT_EQ(c.decompose("abcdefghijkl", true), 73);
  auto d = parse(c.buffer, c.rq.bytesUsed);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].parts[1].position, 7);
  EXPECT_EQ(d[1].parts[1].position, 6);
  ASSERT_EQ(c.decompose("abcdefghijkl", false), 73);
  d = parse(c.buffer, c.rq.bytesUsed);
  ASSERT_EQ(d.size(), 3u);
  ASSERT_EQ(d[2].parts.size(), 3u);
  EXPECT_EQ(d[2].parts[1].text, "efg");
}

TEST(Compounds, DecompositionChecksTheBufferAndTheSelection) {
  Compounds c;
  const uint8_t de = c.open("de.dic");
  const uint8_t en = c.open("en.dic");
  // Without a compound language there is nothing to split.
  c.slots({en});
  EXPECT_EQ(c.decompose("houseboat"), 104);
  c.slots({de});
  c.rq.dataLength = 1;
  EXPECT_EQ(c.decompose("Schiffahrt"), 93);
  // Room for the count but not the decomposition: the count stays 0.
  c.rq.dataLength = 12;
  EXPECT_EQ(c.decompose("Schiffahrt"), 93);
  EXPECT_EQ(c.buffer[0], 0);
  c.rq.dataLength = 0;
  EXPECT_EQ(c.decompose("Schiffahrt"), 69);
  c.rq.dataLength = sizeof c.buffer;
  c.rq.listMode = 0;
  c.rq.functionCode = NLP_DECOMPOSE;
  NlpEntry(&c.rq);
  EXPECT_EQ(c.rq.returnCode, 14);
}

TEST(Compounds, WordClassesOfCode26) {
  Compounds c;
  const uint8_t cls = c.open("cls.dic");
  const uint8_t en = c.open("en.dic");
  c.slots({cls});
  c.list({"dog", "cat", "run", "horse", "Dog"});
  ASSERT_EQ(c.call(26, 1252), 73);
  struct Want {
    uint16_t rc;
    uint8_t cls;
  } want[] = {{73, 3}, {62, 0}, {73, 5}, {87, 0}, {73, 3}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(c.entries[i].result, want[i].rc) << c.texts[i];
    EXPECT_EQ(c.entries[i].resultByte, want[i].cls) << c.texts[i];
    EXPECT_EQ(c.entries[i].processed, 1) << c.texts[i];
  }
  // A selection without word classes does not support the service.
  c.slots({en});
  c.list({"house"});
  EXPECT_EQ(c.call(26, 1252), 65);
  EXPECT_EQ(c.entries[0].result, 65);
}

// A sub-dictionary with word classes of its own (sub-kind 0x02 in its
// sub-header) is searched first by code 26, its class read from its own
// section F; one without them is not searched.
TEST(Compounds, Code26SearchesASubDictionaryWithClassesFirst) {
  Compounds c;
  writeDic(c.dir, "both.dic",
           "language 1\nsubkind 2\n[words]\ncat\ndog\n[wordclasses]\ndog 2\ncat 4\n"
           "[subwords]\ndog\nfox\nowl\n[subwordclasses]\ndog 6\nfox 3 5\n");
  writeDic(c.dir, "subonly.dic", "language 1\n[words]\nbird\n[subwords]\nfox\n[subwordclasses]\nfox 3\n");
  writeDic(c.dir, "plain.dic", "language 1\nsubkind 2\n[words]\ndog\n[wordclasses]\ndog 2\n[subwords]\ndog\n");
  const uint8_t both = c.open("both.dic"), subOnly = c.open("subonly.dic"), plain = c.open("plain.dic");
  struct Case {
    uint8_t slot;
    const char* word;
    uint16_t rc;
    uint8_t cls;
  } cases[] = {
      {both, "dog", 73, 7},     // the sub-dictionary's code 6, not the main one's 2
      {both, "fox", 73, 4},     // the first of its readings
      {both, "cat", 73, 5},     // only in the main dictionary
      {both, "owl", 62, 0},     // the default code 1
      {both, "horse", 87, 0},
      {subOnly, "fox", 73, 4},
      {subOnly, "bird", 87, 0},  // the main dictionary has no classes: not searched
      {plain, "dog", 73, 3},     // a sub-dictionary without classes is passed over
  };
  for (const auto& k : cases) {
    c.slots({k.slot});
    c.list({k.word});
    ASSERT_EQ(c.call(26, 1252), 73) << k.word;
    EXPECT_EQ(c.entries[0].result, k.rc) << k.word << " in " << int(k.slot);
    EXPECT_EQ(c.entries[0].resultByte, k.cls) << k.word << " in " << int(k.slot);
  }
}

TEST(Compounds, DamagedClassDataIsAnInternalErrorInUse) {
  TempDir dir;
  std::istringstream in(kGerman);
  auto bytes = dictwriter::writeDictionary(dictwriter::parseDescription(in));
  const size_t a = size_t(bytes[74] << 8 | bytes[75]) * 512;
  ASSERT_LT(a + 1, bytes.size());
  bytes[a] = 0x7F;  // a block count far past the section
  dir.file("bad.dic", std::string(bytes.begin(), bytes.end()));
  TestSession t;
  NlpSetSearchPath(t.rq.handle, dir.path.c_str());
  uint8_t buffer[256] = {};
  t.rq.dataBuffer = buffer;
  t.rq.dataLength = sizeof buffer;
  t.rq.dictName = "bad.dic";
  ASSERT_EQ(t.call(NLP_OPEN_DICT, 1252), 73);
  t.rq.dictName = nullptr;
  std::string word = "Schiffahrt";
  NlpWordEntry entry{};
  entry.word = word.data();
  entry.length = uint16_t(word.size());
  t.rq.wordList = &entry;
  t.rq.wordCount = 1;
  t.rq.slotCount = 1;
  t.rq.slotList[0] = buffer[0];
  t.rq.listMode = 1;
  t.rq.verifyOption2 = 1;
  EXPECT_EQ(t.call(NLP_VERIFY, 1252), 86);
  EXPECT_EQ(t.call(NLP_DECOMPOSE, 1252), 86);
}

TEST(Compounds, SuggestionsFollowTheClassFilter) {
  Compounds c;
  const uint8_t de = c.open("de.dic");
  const uint8_t en = c.open("en.dic");
  auto suggest = [&](std::vector<uint8_t> s, const std::string& word, int flag2, int flag1, int mode,
                     uint8_t following = ' ') {
    c.slots(s);
    c.list({word}, {following});
    c.rq.aidFlag2 = uint8_t(flag2);
    c.rq.aidFlag1 = uint8_t(flag1);
    c.rq.aidFlag3 = uint8_t(mode);
    const uint16_t rc = c.call(NLP_SPELL_AID, 1252);
    std::vector<std::string> out;
    size_t p = 1 + c.buffer[0];
    while (rc == 73 && p + 5 <= sizeof c.buffer && c.buffer[p] != 0) {
      const int n = c.buffer[p + 4];
      p += 5;
      for (int i = 0; i < n; ++i, p += 1 + c.buffer[p])
        out.emplace_back(reinterpret_cast<char*>(&c.buffer[p + 1]), c.buffer[p]);
    }
    return std::make_pair(rc, out);
  };
  auto has = [](const std::vector<std::string>& v, const char* w) {
    return std::find(v.begin(), v.end(), w) != v.end();
  };
  // Zeit (class 2) begins compounds: mode 0 leaves it out unless a hyphen
  // follows; mode 1 keeps classes 2-4, mode 2 drops 5.
  EXPECT_FALSE(has(suggest({de}, "Zeiz", 0, 0, 0).second, "Zeit"));
  EXPECT_TRUE(has(suggest({de}, "Zeiz", 0, 0, 0, '-').second, "Zeit"));
  EXPECT_TRUE(has(suggest({de}, "Zeiz", 1, 0, 1).second, "Zeit"));
  EXPECT_TRUE(has(suggest({de}, "Klarr", 1, 0, 1).second, "Klar"));
  EXPECT_FALSE(has(suggest({de}, "heiz", 1, 0, 2).second, "heit"));
  EXPECT_TRUE(has(suggest({de}, "heiz", 1, 0, 3).second, "heit"));
  EXPECT_FALSE(has(suggest({de}, "heiz", 1, 0, 0).second, "heit"));
  // The class filter keeps to the compound language: the English slot
  // gives nothing, and without a compound language nothing is suggested.
  auto both = suggest({en, de}, "Schif", 1, 0, 1);
  EXPECT_TRUE(has(both.second, "Schiff"));
  EXPECT_EQ(suggest({en}, "hous", 0, 0, 0).first, 73);
  EXPECT_TRUE(has(suggest({en}, "hous", 0, 0, 0).second, "house"));
  EXPECT_EQ(suggest({en}, "hous", 1, 0, 1).first, 62);
  c.rq.aidFlag2 = 0;
}

TEST(Compounds, GermanBreaksBetweenTwoKAreRejoined) {
  Compounds c;
  c.slots({c.open("de.dic")});
  struct Case {
    std::string in, out;
    uint16_t rc;
  } cases[] = {
      {"Zuk\xADker", "Zucker", 81},           // kk at a break stood for ck
      {"Druck\xADkammer", "Druckkammer", 73},  // a compound covers the break: kk stays
      {"Schiff\xAD" "fahrt", "Schiffahrt", 81},  // three f before a vowel lose one
  };
  for (const auto& k : cases) {
    c.list({k.in});
    EXPECT_EQ(c.call(NLP_REJOIN, 1252), k.rc) << k.in;
    ASSERT_GT(c.rq.bytesUsed, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c.buffer + 2), c.buffer[1]), k.out) << k.in;
  }
  EXPECT_EQ(c.verify("Zuk\xADker"), 73);
}

// A dictionary with rewrite rules for the spelling aid (sub-kind 0x80)
// ranks a candidate that sounds like the input first: with "ph" read as
// "f", telephone is as near to telefone as it gets.
TEST(SoundAlike, RewrittenFormsDecideTheDistance) {
  TempDir dir;
  auto write = [&](const std::string& name, bool rules) {
    std::istringstream in("language 1\n[words]\ntelefon\ntelephone\n");
    auto d = dictwriter::writeDictionary(dictwriter::parseDescription(in));
    if (rules) {
      // Rules section: tag "V1.0", first rule set 3, no others; class table
      // at 20 (class 1 = optional {a}, unused); at 26 the one rule of "p":
      // {length - 1, set 0, no switch, no contexts, 1 more letter "h", no
      // right or left items, replacement "f"}; at 36 the letter index
      // {p, u24 26} and its end entry {0, u24 36}.
      std::vector<uint8_t> s(20, 0);
      s[0] = 0xE5, s[1] = 0xF1, s[2] = 0x4B, s[3] = 0xF0;
      s[6] = 3, s[7] = 0xFF, s[8] = 0xFF, s[9] = 0xFF;
      s[11] = 1;
      s[13] = 20;
      s.insert(s.end(), {0, 22, 1, 1, 1, 0});
      s.insert(s.end(), {9, 0, 0xFF, 0, 1, 8, 0, 0, 1, 6});
      s[16] = 0, s[17] = 36;
      s.insert(s.end(), {16, 0, 0, 26, 0, 0, 0, 36});
      const size_t block = d.size() / 512;
      s.resize(512, 0);
      d.insert(d.end(), s.begin(), s.end());
      d[1] |= 0x80;
      d[92] = uint8_t(block >> 8), d[93] = uint8_t(block);
    }
    dir.file(name, std::string(d.begin(), d.end()));
  };
  write("plain.dic", false);
  write("sound.dic", true);
  TestSession t;
  NlpSetSearchPath(t.rq.handle, dir.path.c_str());
  uint8_t buffer[512] = {};
  t.rq.dataBuffer = buffer;
  t.rq.dataLength = sizeof buffer;
  auto first = [&](const char* dic) {
    t.rq.dictName = dic;
    EXPECT_EQ(t.call(NLP_OPEN_DICT, 1252), 73);
    t.rq.dictName = nullptr;
    std::string word = "telefone";
    NlpWordEntry entry{};
    entry.word = word.data();
    entry.length = uint16_t(word.size());
    t.rq.wordList = &entry;
    t.rq.wordCount = 1;
    t.rq.slotCount = 1;
    t.rq.slotList[0] = buffer[0];
    t.rq.listMode = 1;
    EXPECT_EQ(t.call(NLP_SPELL_AID, 1252), 73);
    const size_t p = 1 + buffer[0];
    return buffer[p + 4] > 0 ? std::string(reinterpret_cast<char*>(buffer + p + 6), buffer[p + 5]) : "";
  };
  EXPECT_EQ(first("plain.dic"), "telefon");
  EXPECT_EQ(first("sound.dic"), "telephone");
}

// German compound suggestions (aidFlag2 with aidFlag1): parts of the input
// that split into components are joined again, a short gap between them
// dropped, a longer one corrected; they come as one more group after the
// dictionaries' own, headed by 0 and the German language id.
TEST(Compounds, GermanCompoundSuggestions) {
  Compounds c;
  writeDic(c.dir, "de2.dic",
           "language 3\nsubkind 16\n[words]\nSauerstoff\nFlasche\nHaus\nT\xC3\xBCr\nZucker\nZuckerdose\nDose\n"
           "Schiff\nFahrt\nKammer\n"
           // a first-letter edit's word for Sauerstoffxflasche, which must not disarm the pass
           "Mauerstoffxflasche\n");
  const uint8_t de = c.open("de2.dic");
  const uint8_t en = c.open("en.dic");
  writeDic(c.dir, "nl.dic", "language 4\n[words]\nhuis\nzuurstof\n");
  const uint8_t nl = c.open("nl.dic");
  struct Group {
    int header;  // first byte: slot number, 0 for the compound group
    unsigned id;
    std::vector<std::string> words;
  };
  auto suggest = [&](std::vector<uint8_t> slots, const std::string& word, bool compounds) {
    c.slots(slots);
    c.list({word});
    c.rq.aidFlag2 = compounds ? 1 : 0;
    c.rq.aidFlag1 = compounds ? 1 : 0;
    c.rq.aidFlag3 = 0;
    const uint16_t rc = c.call(NLP_SPELL_AID, 1252);
    std::vector<Group> groups;
    size_t p = 1 + c.buffer[0];
    while (rc == 73 && p + 5 <= sizeof c.buffer && c.buffer[p] != 0) {
      Group g{c.buffer[p], unsigned(c.buffer[p + 1] | c.buffer[p + 2] << 8), {}};
      const int n = c.buffer[p + 4];
      p += 5;
      for (int i = 0; i < n; ++i, p += 1 + c.buffer[p])
        g.words.emplace_back(reinterpret_cast<char*>(&c.buffer[p + 1]), c.buffer[p]);
      groups.push_back(g);
    }
    // the compound group starts with a 0 byte: read it after the others
    if (rc == 73 && p + 5 <= sizeof c.buffer && c.buffer[p] == 0 && c.buffer[p + 1] != 0) {
      Group g{0, unsigned(c.buffer[p + 1] | c.buffer[p + 2] << 8), {}};
      const int n = c.buffer[p + 4];
      p += 5;
      for (int i = 0; i < n; ++i, p += 1 + c.buffer[p])
        g.words.emplace_back(reinterpret_cast<char*>(&c.buffer[p + 1]), c.buffer[p]);
      groups.push_back(g);
    }
    return std::make_pair(rc, groups);
  };
  auto compoundGroup = [](const std::vector<Group>& groups) -> const Group* {
    for (const Group& g : groups)
      if (g.header == 0) return &g;
    return nullptr;
  };
  struct Case {
    const char* input;
    std::vector<std::string> compounds;  // the compound group, empty: none
  } cases[] = {
      {"Sauerstoffflashcehaus", {"Sauerstoffflaschehaus"}},  // the gap corrected
      {"Sauerstoffxflasche", {"Sauerstoffflasche"}},          // one letter dropped
      {"Haust\xFCrxyz", {"Haust\xFCr"}},                        // trailing letters dropped
      {"Schifffartkammer", {"Schiffahrtkammer"}},  // the doubled f at the join counts for both
      {"Sauerstoffflasche", {}},                                 // a compound already
      {"Zuckerdoze", {}},                                        // a good plain suggestion
      {"Xyzabcdef", {}},                                         // nothing splits
  };
  for (const auto& k : cases) {
    auto [rc, groups] = suggest({de}, k.input, true);
    EXPECT_TRUE(rc == 73 || rc == 62) << k.input << " " << rc;
    const Group* g = compoundGroup(groups);
    if (k.compounds.empty()) {
      EXPECT_EQ(g, nullptr) << k.input;
      continue;
    }
    ASSERT_NE(g, nullptr) << k.input;
    EXPECT_EQ(rc, 73) << k.input;
    EXPECT_EQ(g->id, 4841u);
    ASSERT_FALSE(g->words.empty()) << k.input;
    EXPECT_EQ(g->words, k.compounds) << k.input;
    EXPECT_LE(g->words.size(), 4u);
    // the first compound language decides: a slot of another language
    // before it changes nothing, a Dutch one makes the pass Dutch's (none)
    auto after = suggest({en, de}, k.input, true);
    ASSERT_NE(compoundGroup(after.second), nullptr) << k.input;
    EXPECT_EQ(compoundGroup(after.second)->words, g->words) << k.input;
    EXPECT_EQ(compoundGroup(suggest({nl, de}, k.input, true).second), nullptr) << k.input;
    // without the option there is no compound group
    EXPECT_EQ(compoundGroup(suggest({de}, k.input, false).second), nullptr) << k.input;
  }
  // A compound of known components is no misspelling: 73 and no group.
  EXPECT_EQ(suggest({de}, "Sauerstoffflasche", true).first, 73);
  c.rq.aidFlag2 = c.rq.aidFlag1 = 0;
}

// A main dictionary may carry a sub-dictionary (a sub-header with word data
// of its own): verification searches it before the dictionaries' own words
// and, for a language rule, before the slots of that language; the spelling
// aid's class check takes a word it holds as it is (without a class filter
// mode).
TEST(SubDictionary, WordsOfTheSubDictionaryAreFound) {
  Compounds c;
  writeDic(c.dir, "sub.dic",
           "language 3\nsubkind 16\n[words]\nHaus\nZeit\nKlar\n[compoundclasses]\nZeit 2\n[subwords]\nZeit\n"
           "Gleis\nkurz\n");
  writeDic(c.dir, "nosub.dic", "language 3\nsubkind 16\n[words]\nHaus\nZeit\nKlar\n[compoundclasses]\nZeit 2\n");
  writeDic(c.dir, "nl.dic", "language 4\n[words]\nhuis\n[subwords]\ncafe\n");
  c.rq.dictName = "sub.dic";
  ASSERT_EQ(c.call(NLP_OPEN_DICT, 1252), 73);
  const uint8_t sub = c.buffer[0];
  EXPECT_EQ(c.buffer[2], 16);  // the sub-kind is the main dictionary's
  const uint8_t nosub = c.open("nosub.dic");
  const uint8_t nl = c.open("nl.dic");
  struct Case {
    uint8_t slot;
    const char* word;
    uint16_t rc;
  } cases[] = {
      {sub, "Gleis", 73},   {sub, "kurz", 73},    {sub, "Kurz", 73},  {sub, "Haus", 73},
      {sub, "Gleise", 87},  {nosub, "Gleis", 87}, {nosub, "Haus", 73},
      {nl, "cafe", 73},     {nl, "caf\xE8", 73},  {nl, "caf\xE9s", 87},  // the Dutch letter map, then the sub-dictionary
  };
  for (const auto& k : cases) {
    c.slots({k.slot});
    EXPECT_EQ(c.verify(k.word), k.rc) << k.word << " in " << int(k.slot);
  }
  // Zeit has class 2: without a class filter the main dictionary's class
  // leaves it out (no hyphen follows), the sub-dictionary's word stands.
  auto suggests = [&](uint8_t slot, bool filterMode) {
    c.slots({slot});
    c.list({"Zeiz"});
    c.rq.aidFlag2 = filterMode ? 1 : 0;
    c.rq.aidFlag1 = 0;
    c.rq.aidFlag3 = 0;
    const uint16_t rc = c.call(NLP_SPELL_AID, 1252);
    std::vector<std::string> out;
    size_t p = 1 + c.buffer[0];
    while (rc == 73 && p + 5 <= sizeof c.buffer && c.buffer[p] != 0) {
      const int n = c.buffer[p + 4];
      p += 5;
      for (int i = 0; i < n; ++i, p += 1 + c.buffer[p])
        out.emplace_back(reinterpret_cast<char*>(&c.buffer[p + 1]), c.buffer[p]);
    }
    return std::find(out.begin(), out.end(), "Zeit") != out.end();
  };
  EXPECT_TRUE(suggests(sub, false));
  EXPECT_FALSE(suggests(nosub, false));
  EXPECT_FALSE(suggests(sub, true));  // a class filter mode reads the class
  c.rq.aidFlag2 = 0;
}
