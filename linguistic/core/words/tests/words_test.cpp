// Dictionaries in slots (codes 9, 10) and the word services (codes 1, 2,
// 1024, 4) through the request entry, on dictionaries written by the
// project's dictionary writer.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dictwriter.h"
#include "temp_dir.h"
#include "test_session.h"

namespace {

constexpr uint16_t kUcs2 = 13488;

std::string writeDic(const TempDir& d, const std::string& name, std::vector<std::string> words, int language = 1,
                     int index = 0) {
  dictwriter::DictDescription desc;
  desc.language = language;
  desc.indexMaxLength = index;
  std::sort(words.begin(), words.end());
  for (const auto& w : words) desc.words.push_back({dictwriter::toInternal(w), {}});
  auto bytes = dictwriter::writeDictionary(desc);
  return d.file(name, std::string(bytes.begin(), bytes.end()));
}

const std::vector<std::string> kEnglish = {"a", "an", "cat", "dog", "dogs", "hour", "hotel", "house", "international",
                                           "national", "one", "the", "umbrella", "useful", "walk", "walked", "Paris",
                                           "NASA"};

// A session on code page 1252 with a search path.
struct Words : TestSession {
  uint8_t buffer[4096] = {};
  uint16_t page = 1252;  // the code page of every request
  std::vector<NlpWordEntry> entries;
  std::vector<std::string> texts;

  explicit Words(const std::string& path) {
    NlpSetSearchPath(rq.handle, path.c_str());
    rq.ccsid = page;
    rq.dataBuffer = buffer;
    rq.dataLength = sizeof buffer;
  }
  uint16_t open(const std::string& name) {
    rq.dictName = name.c_str();
    uint16_t rc = call(NLP_OPEN_DICT, page);
    rq.dictName = nullptr;
    return rc;
  }
  uint16_t close(uint8_t number) {
    rq.slotCount = 1;
    rq.slotList[0] = number;
    return call(NLP_CLOSE_DICT, page);
  }
  void list(std::vector<std::string> words, std::vector<uint8_t> joins = {}) {
    texts = std::move(words);
    entries.assign(texts.size(), NlpWordEntry{});
    for (size_t i = 0; i < texts.size(); ++i) {
      entries[i].word = texts[i].data();
      entries[i].length = static_cast<uint16_t>(texts[i].size());
      entries[i].joining = i < joins.size() ? joins[i] : 0;
      entries[i].processed = 9;
    }
    rq.wordList = entries.data();
    rq.wordCount = static_cast<uint16_t>(entries.size());
    rq.listMode = 1;
  }
  void slots(std::vector<uint8_t> numbers) {
    rq.slotCount = static_cast<uint16_t>(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) rq.slotList[i] = numbers[i];
  }
  uint16_t verify(bool spelling = true, bool articles = false) {
    rq.verifyOption2 = spelling;
    rq.verifyOption1 = articles;
    return call(NLP_VERIFY, page);
  }
  // Suggestions of the first group.
  std::vector<std::string> suggestions() {
    std::vector<std::string> out;
    size_t p = 1 + buffer[0];
    while (p + 5 <= sizeof buffer && buffer[p] != 0) {
      int n = buffer[p + 4];
      p += 5;
      for (int i = 0; i < n; ++i) {
        out.emplace_back(reinterpret_cast<char*>(&buffer[p + 1]), buffer[p]);
        p += 1 + buffer[p];
      }
    }
    return out;
  }
};

// A session with us.dic open (and selected) from the build's system directory;
// null when the build named none or the dictionary does not open.
std::unique_ptr<Words> openUsDic() {
  const char* sys = std::getenv("LL_SYS_DIR");
  if (!sys) return nullptr;
  setenv("DICTPATH", sys, 1);
  auto w = std::make_unique<Words>(sys);
  unsetenv("DICTPATH");
  if (w->open("us.dic") != 73) return nullptr;
  w->slots({w->buffer[0]});
  return w;
}

}  // namespace

TEST(Slots, OpenChecksInOrder) {
  TempDir d;
  writeDic(d, "en.dic", kEnglish);
  Words w(d.path.string());
  w.rq.dataLength = 9;
  EXPECT_EQ(w.open("en.dic"), 93);
  EXPECT_EQ(w.rq.bytesUsed, 0u);
  w.rq.dataLength = sizeof w.buffer;
  w.rq.dataBuffer = nullptr;
  EXPECT_EQ(w.open("en.dic"), 69);
  w.rq.dataBuffer = w.buffer;
  EXPECT_EQ(w.open(""), 10);
  EXPECT_EQ(w.open(std::string(257, 'x')), 10);
  EXPECT_EQ(w.open(std::string(256, 'x')), 49);
  EXPECT_EQ(w.open("missing.dic"), 49);
  w.rq.dictName = nullptr;
  EXPECT_EQ(w.call(NLP_OPEN_DICT, 1252), 10);
}

TEST(Slots, OpenWritesTheDictionaryInfoAndRefusesDuplicates) {
  TempDir d;
  std::string full = writeDic(d, "en.dic", kEnglish);
  Words w(d.path.string());
  ASSERT_EQ(w.open("en.dic"), 73);
  EXPECT_EQ(w.rq.bytesUsed, 10u);
  NlpDictInfo info;
  std::memcpy(&info, w.buffer, sizeof info);
  EXPECT_EQ(info.number, 1);
  EXPECT_EQ(info.kind, 0);
  EXPECT_EQ(info.version, 23);
  EXPECT_EQ(+info.languageId, 6011);
  EXPECT_EQ(w.open("en.dic"), 43);
  EXPECT_EQ(w.open(full), 43);  // the same file by its full path
  // Closing frees the number for the next open.
  EXPECT_EQ(w.close(1), 73);
  EXPECT_EQ(w.close(1), 11);
  ASSERT_EQ(w.open(full), 73);
  EXPECT_EQ(w.buffer[0], 1);
}

TEST(Slots, CloseChecks) {
  TempDir d;
  writeDic(d, "en.dic", kEnglish);
  Words w(d.path.string());
  ASSERT_EQ(w.open("en.dic"), 73);
  w.rq.slotCount = 2;
  w.rq.slotList[0] = 1;
  EXPECT_EQ(w.call(NLP_CLOSE_DICT, 1252), 12);
  EXPECT_EQ(w.close(0), 11);
  EXPECT_EQ(w.close(21), 11);
  EXPECT_EQ(w.close(2), 11);
  EXPECT_EQ(w.close(1), 73);
}

TEST(Slots, TwentyFirstDictionaryFindsNoSlot) {
  TempDir d;
  std::string src = writeDic(d, "en.dic", kEnglish);
  Words w(d.path.string());
  for (int i = 0; i < 20; ++i) {
    std::string name = "en" + std::to_string(i) + ".dic";
    std::filesystem::copy_file(src, d.path / name);
    ASSERT_EQ(w.open(name), 73) << i;
    EXPECT_EQ(w.buffer[0], i + 1);
  }
  EXPECT_EQ(w.open("en.dic"), 90);
}

TEST(Slots, DamagedAndForeignFilesAreNotDictionaries) {
  TempDir d;
  std::string good = writeDic(d, "en.dic", kEnglish);
  std::ifstream in(good, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::string badSignature = bytes;
  badSignature[140] ^= 0x55;
  d.file("sig.dic", badSignature);
  d.file("short.dic", bytes.substr(0, 100));
  d.file("text.dic", "just some text that is no dictionary at all\n");
  d.file("list.stw", "KWD v1.0  5 -ENGLISH\n");  // a text word list in an unknown language
  Words w(d.path.string());
  EXPECT_EQ(w.open("sig.dic"), 9);
  EXPECT_EQ(w.open("short.dic"), 9);
  EXPECT_EQ(w.open("text.dic"), 9);
  EXPECT_EQ(w.open("list.stw"), 73);
  EXPECT_EQ(w.close(w.buffer[0]), 73);
  // Every byte of the header damaged in turn: a code, never a crash.
  for (size_t at = 0; at < 160 && at < bytes.size(); ++at) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0xFF);
    d.file("damaged.dic", damaged);
    uint16_t rc = w.open("damaged.dic");
    if (rc == 73) EXPECT_EQ(w.close(w.buffer[0]), 73);
    else EXPECT_TRUE(rc == 9 || rc == 58 || rc == 125 || rc == 86 || rc == 47) << at << " " << rc;
  }
}

TEST(Verify, WordsGetTheirCodes) {
  TempDir d;
  writeDic(d, "en.dic", kEnglish, 1, 7);
  Words w(d.path.string());
  ASSERT_EQ(w.open("en.dic"), 73);
  w.slots({1});
  std::string longWord(65, 'a');
  w.list({"dog", "Dog", "DOGS", "dgo", "Paris", "paris", "NASA", "Nasa", "walked", "x", "3.14", "1,000", "-5",
          "caf\xe9", longWord, std::string(64, 'a'), "d\x80g"});
  ASSERT_EQ(w.verify(), 73);
  const uint16_t expect[] = {73, 73, 73, 87, 73, 87, 73, 87, 73, 73, 73, 73, 73, 87, 37, 87, 37};
  for (size_t i = 0; i < w.entries.size(); ++i) {
    EXPECT_EQ(w.entries[i].result, expect[i]) << w.texts[i];
    EXPECT_EQ(w.entries[i].processed, 1);
  }
  EXPECT_EQ(w.rq.answerSlot, 1);
}

TEST(Verify, RequestChecks) {
  TempDir d;
  writeDic(d, "en.dic", kEnglish);
  Words w(d.path.string());
  ASSERT_EQ(w.open("en.dic"), 73);
  w.list({"dog"});
  w.slots({});
  EXPECT_EQ(w.verify(true, false), 12);
  EXPECT_EQ(w.verify(false, true), 73);  // articles only need no dictionary
  w.slots({1});
  EXPECT_EQ(w.verify(false, false), 86);
  EXPECT_EQ(w.rq.errorLine, 589u);
  EXPECT_STREQ(w.rq.errorModule, "ukzmsh0a");
  for (uint8_t bad : {0, 21, 2}) {
    w.slots({1, bad});
    w.entries[0].result = 5;
    EXPECT_EQ(w.verify(), 11) << int(bad);
  }
  w.slots({1});
  w.rq.wordCount = 0;
  EXPECT_EQ(w.verify(), 13);
  w.rq.wordCount = 1;
  w.rq.listMode = 0;  // text: cut into words first, then verified
  EXPECT_EQ(w.verify(), 73);
}

TEST(Verify, LineEndHyphenJoinsForASecondTry) {
  TempDir d;
  writeDic(d, "en.dic", kEnglish);
  Words w(d.path.string());
  ASSERT_EQ(w.open("en.dic"), 73);
  w.slots({1});
  w.list({"inter", "national", "dog"}, {0xA0, 0, 0});
  ASSERT_EQ(w.verify(), 73);
  EXPECT_EQ(w.entries[0].result, 73);
  EXPECT_EQ(w.entries[1].result, 73);
  // Parts that fail joined keep their own codes.
  w.list({"xyz", "dog"}, {0xA0, 0});
  ASSERT_EQ(w.verify(), 73);
  EXPECT_EQ(w.entries[0].result, 87);
  EXPECT_EQ(w.entries[1].result, 73);
  // A word continued without a hyphen carries one code on all its parts.
  w.list({"do", "gs", "cat"}, {0x80, 0, 0});
  ASSERT_EQ(w.verify(), 73);
  EXPECT_EQ(w.entries[0].result, 73);
  EXPECT_EQ(w.entries[1].result, 73);
}

TEST(Verify, Articles) {
  TempDir d;
  writeDic(d, "en.dic", kEnglish);
  Words w(d.path.string());
  w.slots({});
  struct Case { const char* article; const char* word; bool agree; } cases[] = {
      {"a", "hour", false},    {"an", "hour", true},    {"a", "hotel", true},    {"an", "hotel", true},
      {"a", "one", true},      {"an", "one", false},    {"an", "8", true},       {"a", "8", false},
      {"an", "11", true},      {"a", "110", true},      {"an", "11000", true},   {"a", "1100", true},
      {"an", "1100", true},    {"a", "house", true},    {"an", "house", false},  {"an", "umbrella", true},
      {"a", "useful", true},   {"an", "useful", false}, {"A", "cat", true},      {"AN", "cat", false},
      {"a", "x", false},       {"an", "x", true},       {"a", "b", true},        {"an", "apple", true},
      {"a", "apple", false},   {"a", "eulogy", true},   {"an", "onion", true},   {"a", "x-ray", false},
      {"an", "yttrium", true}, {"a", "yes", true},      {"a", "%", true},        {"an", "heir's", true},  {"a", "\xe9", false},  {"an", "\xe9", false},
  };
  for (const auto& c : cases) {
    w.list({c.article, c.word});
    ASSERT_EQ(w.verify(false, true), 73);
    uint8_t articleBits = w.entries[0].resultByte, wordBits = w.entries[1].resultByte;
    EXPECT_EQ(articleBits, c.agree ? 0 : 0x01) << c.article << " " << c.word;
    EXPECT_EQ(wordBits, c.agree ? 0 : 0x02) << c.article << " " << c.word;
  }
}

TEST(Verify, ArticleCarriesIntoTheNextCall) {
  TempDir d;
  Words w(d.path.string());
  w.slots({});
  w.list({"the", "a"});
  ASSERT_EQ(w.verify(false, true), 73);
  w.rq.verifyOption3 = 1;
  w.list({"hour"});
  ASSERT_EQ(w.verify(false, true), 73);
  EXPECT_EQ(w.entries[0].resultByte, 0x02);
  // Flag 0x10 on the first entry: nothing pending from before.
  w.list({"a"});
  ASSERT_EQ(w.verify(false, true), 73);
  w.list({"hour"}, {0x10});
  ASSERT_EQ(w.verify(false, true), 73);
  EXPECT_EQ(w.entries[0].resultByte, 0);
  // Without the continue flag nothing carries over.
  w.rq.verifyOption3 = 0;
  w.list({"a"});
  ASSERT_EQ(w.verify(false, true), 73);
  w.list({"hour"});
  ASSERT_EQ(w.verify(false, true), 73);
  EXPECT_EQ(w.entries[0].resultByte, 0);
}

TEST(SpellAid, SuggestsAndChecksItsRequest) {
  TempDir d;
  writeDic(d, "en.dic", kEnglish);
  Words w(d.path.string());
  ASSERT_EQ(w.open("en.dic"), 73);
  w.slots({1});
  w.list({"dgo"});
  ASSERT_EQ(w.call(NLP_SPELL_AID, 1252), 73);
  auto s = w.suggestions();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0], "dog");
  EXPECT_GE(w.rq.itemCount, 1u);
  EXPECT_GT(w.rq.bytesUsed, 0u);
  EXPECT_EQ(w.entries[0].processed, 0);
  w.rq.dataLength = 0;
  w.rq.wordCount = 0;
  EXPECT_EQ(w.call(NLP_SPELL_AID, 1252), 69);
  w.rq.dataLength = sizeof w.buffer;
  EXPECT_EQ(w.call(NLP_SPELL_AID, 1252), 13);
  w.rq.wordCount = 1;
  w.slots({1, 1});
  EXPECT_EQ(w.call(NLP_SPELL_AID_ONE, 1252), 12);
  // The single-dictionary aid searches word lists and user dictionaries only.
  w.slots({1});
  w.rq.aidOption = 3;
  EXPECT_EQ(w.call(NLP_SPELL_AID_ONE, 1252), 42);
  w.rq.listMode = 0;
  w.slots({1});
  EXPECT_EQ(w.call(NLP_SPELL_AID, 1252), 14);
}

// A first letter left out, typed too many, exchanged with the second or
// replaced: the search from the typed first letter never reaches the word,
// so each such edit is tried; a replacement the dictionary lists as the
// typed letter's alternative comes before one by any other letter.
TEST(SpellAid, FirstLetterMistakesAreMended) {
  TempDir d;
  dictwriter::DictDescription desc;
  for (const char* word : {"anyone", "answer", "bat", "cat", "dog", "hat", "mat", "rat"})
    desc.words.push_back({dictwriter::toInternal(word), {}});
  desc.firstLetters.push_back({dictwriter::toInternal("n"), dictwriter::toInternal("m")});
  const auto bytes = dictwriter::writeDictionary(desc);
  d.file("fl.dic", std::string(bytes.begin(), bytes.end()));
  Words w(d.path.string());
  ASSERT_EQ(w.open("fl.dic"), 73);
  w.slots({1});
  struct Case {
    const char* in;
    std::vector<std::string> first;  // the suggestions that must come first, in order
    const char* also;                // and one that must come too (or null)
  } cases[] = {
      {"nyone", {"anyone"}, nullptr},      // left out
      {"Nyone", {"Anyone"}, nullptr},      // left out, the capital kept in front
      {"xanyone", {"anyone"}, nullptr},    // typed too many
      {"naswer", {"answer"}, nullptr},     // exchanged with the second
      {"nat", {"mat"}, "bat"},             // the listed alternative first, any other letter after
      {"zog", {"dog"}, nullptr},           // a letter not listed
  };
  for (const auto& c : cases) {
    w.list({c.in});
    EXPECT_EQ(w.call(NLP_SPELL_AID, 1252), 73) << c.in;
    const auto s = w.suggestions();
    const size_t n = std::min(s.size(), c.first.size());
    EXPECT_EQ(std::vector<std::string>(s.begin(), s.begin() + std::ptrdiff_t(n)), c.first) << c.in;
    if (c.also) EXPECT_NE(std::find(s.begin(), s.end(), c.also), s.end()) << c.in;
  }
  // Code 1024 stops at a main dictionary before any edit is looked up.
  w.list({"nyone"});
  w.rq.aidOption = 5;
  EXPECT_EQ(w.call(NLP_SPELL_AID_ONE, 1252), 42);
  EXPECT_EQ(w.rq.itemCount, 0u);
  EXPECT_EQ(w.rq.bytesUsed, 0u);
}

// The words the first-letter edits find compete with the others but set no
// bar: a later dictionary still searches from its alternative first
// letters and a weaker word of the scan is not cut (the German compound
// pass that they no longer disarm: Compounds.GermanCompoundSuggestions).
TEST(SpellAid, FirstLetterEditsLeaveTheBestScoreAlone) {
  struct Dic {
    std::vector<const char*> words;
    const char* alternatives;  // a first letter and its alternatives, or null
  };
  struct Case {
    std::vector<Dic> dics;
    const char* in;
    const char* edit;  // the word an edit finds
    const char* want;  // and one that must come too
  } cases[] = {
      {{{{"information", "dog"}, nullptr}, {{"mformatoin", "dog"}, "nm"}}, "nformation", "information", "mformatoin"},
      {{{{"information", "nformatn"}, nullptr}}, "nformation", "information", "nformatn"},
  };
  for (const auto& c : cases) {
    TempDir d;
    Words w(d.path.string());
    std::vector<uint8_t> numbers;
    for (const auto& dic : c.dics) {
      dictwriter::DictDescription desc;
      for (const char* word : dic.words) desc.words.push_back({dictwriter::toInternal(word), {}});
      if (dic.alternatives)
        desc.firstLetters.push_back({dictwriter::toInternal(std::string(1, dic.alternatives[0])),
                                     dictwriter::toInternal(dic.alternatives + 1)});
      const auto bytes = dictwriter::writeDictionary(desc);
      const std::string name = "d" + std::to_string(numbers.size()) + ".dic";
      d.file(name, std::string(bytes.begin(), bytes.end()));
      ASSERT_EQ(w.open(name), 73) << c.in;
      numbers.push_back(w.buffer[0]);
    }
    w.slots(numbers);
    w.list({c.in});
    EXPECT_EQ(w.call(NLP_SPELL_AID, 1252), 73) << c.in;
    const auto s = w.suggestions();
    EXPECT_NE(std::find(s.begin(), s.end(), c.edit), s.end()) << c.in;
    EXPECT_NE(std::find(s.begin(), s.end(), c.want), s.end()) << c.in;
    // the reported slot is still the best candidate's, the edit's here
    EXPECT_EQ(w.rq.answerSlot, numbers[0]) << c.in;
  }
}

// The same mistakes against us.dic: the intended word among the first five.
TEST(SpellAid, FirstLetterMistakesAreMendedFromUsDic) {
  auto w = openUsDic();
  ASSERT_TRUE(w);
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"nyone", "anyone"},            // left out
      {"nformation", "information"},  // left out
      {"qanyone", "anyone"},          // typed too many
      {"Xagreement", "Agreement"},    // typed too many, before a capital
      {"qnyone", "anyone"},           // a neighbouring key the table lists
      {"znformation", "information"}, // a letter the table does not list
      {"lgreement", "agreement"},     // likewise
      {"nayone", "anyone"},           // exchanged with the second
  };
  for (const auto& c : cases) {
    w->list({c.in});
    EXPECT_EQ(w->call(NLP_SPELL_AID, 1252), 73) << c.in;
    auto s = w->suggestions();
    if (s.size() > 5) s.resize(5);
    EXPECT_NE(std::find(s.begin(), s.end(), c.want), s.end()) << c.in;
  }
}

// Words the source list marks as never to be suggested are accepted (us.dic
// keeps them in its sub-dictionary) and never offered, not even for a
// misspelling of their own.
TEST(SpellAid, UsDicAcceptsButNeverSuggestsItsHiddenWords) {
  auto w = openUsDic();
  ASSERT_TRUE(w);
  const std::vector<std::string> hidden = {"bullshit", "Bullshitting", "horseshit"};
  w->list(hidden);
  ASSERT_EQ(w->verify(), 73);
  for (size_t i = 0; i < hidden.size(); ++i) EXPECT_EQ(w->entries[i].result, 73) << hidden[i];
  for (const char* in : {"bulshit", "Bullshiting", "horsesht"}) {
    w->list({in});
    EXPECT_EQ(w->call(NLP_SPELL_AID, 1252), 73) << in;
    for (std::string word : w->suggestions()) {
      std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
      for (const char* never : {"bullshit", "bullshitting", "horseshit"}) EXPECT_NE(word, never) << in;
    }
  }
}

TEST(Rejoin, DutchBreaksAreUndone) {
  TempDir d;
  writeDic(d, "nl.dic", {"zee\xC3\xABgel", "autootje"}, 4);
  writeDic(d, "en.dic", kEnglish);
  Words w(d.path.string());
  ASSERT_EQ(w.open("nl.dic"), 73);
  w.slots({1});
  struct Case { std::string in; std::string out; uint16_t rc; } cases[] = {
      {"zee\xAD" "egel", "zee\xEBgel", 81},
      {"auto\xADtje", "autootje", 81},
      {"huis\xADje", "huisje", 81},  // a Dutch break always counts as a change
      {"huisje", "huisje", 73},
  };
  for (const auto& c : cases) {
    w.list({c.in});
    EXPECT_EQ(w.call(NLP_REJOIN, 1252), c.rc) << c.in;
    ASSERT_GT(w.rq.bytesUsed, 2u);
    EXPECT_EQ(w.buffer[0], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(w.buffer + 2), w.buffer[1]), c.out);
  }
  // Verification rejoins a word with break marks before its lookup.
  w.list({"zee\xAD" "egel", "auto\xADtje", "zeeegel"});
  ASSERT_EQ(w.verify(), 73);
  EXPECT_EQ(w.entries[0].result, 73);
  EXPECT_EQ(w.entries[1].result, 73);
  EXPECT_EQ(w.entries[2].result, 87);
  // English has no rejoining rules: the word only loses its mark.
  ASSERT_EQ(w.open("en.dic"), 73);
  w.slots({2});
  w.list({"do\xADgs"});
  EXPECT_EQ(w.call(NLP_REJOIN, 1252), 73);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(w.buffer + 2), w.buffer[1]), "dogs");
  w.rq.dataLength = 8;
  EXPECT_EQ(w.call(NLP_REJOIN, 1252), 93);
}

TEST(SeenWorking, ParagraphAgainstTheEnglishDictionary) {
  auto opened = openUsDic();
  ASSERT_TRUE(opened);
  Words& w = *opened;
  std::string text = "The quick brown fox jumps over the lazy dogs and walked home through teh gardn";
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string t; in >> t;) words.push_back(t);
  w.list(words);
  ASSERT_EQ(w.verify(), 73);
  for (size_t i = 0; i < words.size(); ++i) {
    bool wrong = words[i] == "teh" || words[i] == "gardn";
    EXPECT_EQ(w.entries[i].result, wrong ? 87 : 73) << words[i];
  }
  w.list({"gardn"});
  ASSERT_EQ(w.call(NLP_SPELL_AID, 1252), 73);
  auto s = w.suggestions();
  EXPECT_NE(std::find(s.begin(), s.end(), "garden"), s.end());
}

TEST(Discovery, FindDictsListsRecordsInDefinitionThenPathOrder) {
  TempDir d;
  auto versioned = [&](const std::string& name, int version) {
    dictwriter::DictDescription desc;
    desc.version = version;
    desc.words.push_back({dictwriter::toInternal("dog"), {}});
    auto bytes = dictwriter::writeDictionary(desc);
    return d.file(name, std::string(bytes.begin(), bytes.end()));
  };
  std::string b = versioned("dicts/b.dic", 23), a = versioned("dicts/a.dic", 23), c = versioned("dicts/c.dic", 21);
  d.file("dicts/notes.dic", "not a dictionary");
  std::string upper = versioned("dicts/Upper.dic", 23);
  TestSession t;
  std::string path = d.path.string() + "/dicts";
  ASSERT_EQ(NlpSetSearchPath(t.rq.handle, path.c_str()), 73);
  char buf[1024];
  uint32_t used = 0, count = 0;
  ASSERT_EQ(NlpFindDicts(t.rq.handle, 0, buf, sizeof buf, &used, &count), 73);
  ASSERT_EQ(count, 4u);
  std::vector<std::string> paths;
  size_t p = 0;
  while (p < used) {
    EXPECT_EQ(uint8_t(buf[p]), 0);      // kind
    uint16_t lang = uint16_t(uint8_t(buf[p + 3]) | uint8_t(buf[p + 4]) << 8);
    EXPECT_EQ(lang, 6011);
    paths.emplace_back(buf + p + 5);
    p += paths.back().size() + 6;
  }
  EXPECT_EQ(p, used);
  // Version 21 first (its definition comes first), then byte order; names as found.
  EXPECT_EQ(paths, (std::vector<std::string>{c, upper, a, b}));
  char small[20];
  EXPECT_EQ(NlpFindDicts(t.rq.handle, 0, small, sizeof small, &used, &count), 93);
  EXPECT_EQ(count, 0u);
}

TEST(Verify, PortugueseVerbsWithPronouns) {
  TempDir d;
  writeDic(d, "pt.dic", {"amar", "farei", "diz", "vamos", "partir", "amo"}, 13);
  Words w(d.path.string());
  ASSERT_EQ(w.open("pt.dic"), 73);
  w.slots({1});
  struct Case { const char* word; uint16_t rc; } cases[] = {
      {"am\xe1-lo", 73}, {"f\xe1-lo-ei", 73}, {"di-lo", 73},     {"vamo-nos", 73},   {"vamos-nos", 87},
      {"parti-lo", 73},  {"amo-te", 73},      {"am\xe1-xy", 87}, {"Am\xe1-lo", 73}, {"am\xe1-", 87},
  };
  for (const auto& c : cases) {
    w.list({c.word});
    ASSERT_EQ(w.verify(), 73);
    EXPECT_EQ(w.entries[0].result, c.rc) << c.word;
  }
}

// UTF-8 text in another code page, converted by glibc iconv.
std::string encode(const std::string& utf8, const char* codePage) {
  iconv_t cd = iconv_open(codePage, "UTF-8");
  std::string out(utf8.size() * 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  char* op = out.data();
  size_t il = utf8.size(), ol = out.size();
  iconv(cd, &in, &il, &op, &ol);
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

TEST(Verify, GreekEncliticAccent) {
  TempDir d;
  // Greek words in internal codes (the writer's text form is Latin only):
  // σπίτι and άνθρωπος.
  dictwriter::DictDescription desc;
  desc.language = 15;
  desc.words.push_back({{0x62, 0x60, 0x6E, 0x64, 0x59}, {}});
  desc.words.push_back({{0x6A, 0x5D, 0x58, 0x61, 0x69, 0x60, 0x5F, 0x63}, {}});
  auto bytes = dictwriter::writeDictionary(desc);
  d.file("gr.dic", std::string(bytes.begin(), bytes.end()));
  Words w(d.path.string());
  w.rq.ccsid = 1253;
  w.rq.dictName = "gr.dic";
  ASSERT_EQ(w.call(NLP_OPEN_DICT, 1253), 73);
  w.slots({1});
  struct Case { std::vector<std::string> words; uint16_t first; } cases[] = {
      {{"άνθρωπος"}, 73},
      {{"άνθρωπός", "μου"}, 73},
      {{"άνθρωπός", "τους"}, 73},
      {{"άνθρωπός"}, 73},            // the last word of the list
      {{"άνθρωπός", "σπίτι"}, 87},   // no enclitic follows
      {{"ανθρωπός", "μου"}, 87},     // one accent only
  };
  for (const auto& c : cases) {
    std::vector<std::string> enc;
    for (const auto& x : c.words) enc.push_back(encode(x, "CP1253"));
    w.list(enc);
    w.rq.verifyOption2 = 1;
    w.rq.verifyOption1 = 0;
    ASSERT_EQ(w.call(NLP_VERIFY, 1253), 73);
    EXPECT_EQ(w.entries[0].result, c.first) << c.words[0] << " " << c.words.size();
  }
}

// Damaged dictionaries: random bytes of a whole file changed, then opened,
// verified against and asked for suggestions. Every step must end with a
// code (the sanitizer build catches any read outside the image).
TEST(Slots, RandomlyDamagedDictionariesNeverCrash) {
  TempDir d;
  std::string good = writeDic(d, "en.dic", kEnglish, 1, 5);
  std::ifstream in(good, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  Words w(d.path.string());
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int opened = 0;
  for (int round = 0; round < 300; ++round) {
    std::string damaged = bytes;
    int changes = 1 + int(next() % 8);
    for (int k = 0; k < changes; ++k) damaged[next() % damaged.size()] = char(next() & 0xFF);
    if (round % 10 == 0) damaged.resize(next() % damaged.size());
    d.file("fuzz.dic", damaged);
    uint16_t rc = w.open("fuzz.dic");
    if (rc != 73) {
      // 19: the kind byte now names a word list, which this library does not read yet.
      EXPECT_TRUE(rc == 9 || rc == 58 || rc == 125 || rc == 86 || rc == 47 || rc == 49 || rc == 19) << round << " " << rc;
      continue;
    }
    ++opened;
    uint8_t number = w.buffer[0];
    w.slots({number});
    w.list({"dog", "walked", "international", "zzz", "Paris"});
    uint16_t vr = w.verify();
    EXPECT_TRUE(vr == 73 || vr == 86) << round;
    w.list({"dgo"});
    w.call(NLP_SPELL_AID, 1252);
    w.rq.dataBuffer = w.buffer;
    w.rq.dataLength = sizeof w.buffer;
    EXPECT_EQ(w.close(number), 73);
  }
  EXPECT_GT(opened, 0);
}

// Two threads, each with its own session, verify at once: the exports take
// the library's lock, so each sees only its own results.
TEST(Threads, TwoSessionsVerifyAtOnce) {
  TempDir d;
  writeDic(d, "en.dic", kEnglish);
  auto worker = [&](int* failures) {
    Words w(d.path.string());
    if (w.open("en.dic") != 73) {
      ++*failures;
      return;
    }
    w.slots({w.buffer[0]});
    for (int i = 0; i < 200; ++i) {
      w.list({"dog", "dgo", "walked"});
      if (w.verify() != 73 || w.entries[0].result != 73 || w.entries[1].result != 87 || w.entries[2].result != 73)
        ++*failures;
    }
  };
  int f1 = 0, f2 = 0;
  std::thread t1(worker, &f1), t2(worker, &f2);
  t1.join();
  t2.join();
  EXPECT_EQ(f1, 0);
  EXPECT_EQ(f2, 0);
}

TEST(Verify, ElidedArticles) {
  TempDir d;
  writeDic(d, "fr.dic", {"homme", "maison"}, 5);
  Words w(d.path.string());
  ASSERT_EQ(w.open("fr.dic"), 73);
  w.slots({1});
  w.list({"l'homme", "L'homme", "homme", "l'maison", "x'homme"});
  ASSERT_EQ(w.verify(), 73);
  const uint16_t expect[] = {73, 73, 73, 87, 87};
  for (size_t i = 0; i < w.entries.size(); ++i) EXPECT_EQ(w.entries[i].result, expect[i]) << w.texts[i];
}

namespace {

// UTF-8 through glibc iconv into another encoding, and back.
std::string convert(const std::string& text, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(text.size() * 4 + 8, '\0');
  char* ip = const_cast<char*>(text.data());
  char* op = out.data();
  size_t il = text.size(), ol = out.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return {};
  out.resize(out.size() - ol);
  return out;
}

}  // namespace

// Words typed in UCS-2 are looked up and written back in UCS-2; iconv reads
// what the library writes.
TEST(Ucs2, VerifiesAndSuggestsInUcs2) {
  TempDir d;
  writeDic(d, "en.dic", {"café", "dog", "dogs", "naïve", "walked", "don't"});
  Words w(d.path.string());
  w.page = kUcs2;
  w.rq.languageId = 6011;
  ASSERT_EQ(w.open("en.dic"), 73);
  w.slots({1});
  struct Case {
    const char* word;
    uint16_t rc;
  } cases[] = {{"café", 73}, {"CAFÉ", 73}, {"Dogs", 73}, {"naïve", 73}, {"cafe", 87},
               {"don't", 73},
               {"dog—", 37},  // a dash has no code in the alphabet
               {"cat", 87}};
  std::vector<std::string> words;
  for (const auto& c : cases) words.push_back(convert(c.word, "UTF-8", "UTF-16BE"));
  w.list(words);
  ASSERT_EQ(w.verify(), 73);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(w.entries[i].result, cases[i].rc) << cases[i].word;

  w.list({convert("Cafe", "UTF-8", "UTF-16BE")});
  ASSERT_EQ(w.call(NLP_SPELL_AID, kUcs2), 73);
  auto s = w.suggestions();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(convert(s[0], "UTF-16BE", "UTF-8"), "Café");
  // An odd number of bytes is no UCS-2 word.
  w.list({std::string("\0d\0o\0", 5)});
  ASSERT_EQ(w.verify(), 73);
  EXPECT_EQ(w.entries[0].result, 37);
}

// A Greek word typed in capitals ends in the capital sigma, which is the
// final sigma of the stored word.
TEST(Verify, GreekCapitalsEndInEitherSigma) {
  TempDir d;
  // λόγος and σας in internal codes.
  dictwriter::DictDescription desc;
  desc.language = 15;
  desc.words.push_back({{0x5B, 0x6F, 0x53, 0x5F, 0x63}, {}});
  desc.words.push_back({{0x62, 0x51, 0x63}, {}});
  auto bytes = dictwriter::writeDictionary(desc);
  d.file("el.dic", std::string(bytes.begin(), bytes.end()));
  Words w(d.path.string());
  w.page = 1253;
  w.rq.languageId = 5942;
  ASSERT_EQ(w.open("el.dic"), 73);
  w.slots({1});
  std::vector<std::string> words;
  for (const char* t : {"ΛΌΓΟΣ", "λόγος", "λόγοσ", "ΣΑΣ"}) words.push_back(convert(t, "UTF-8", "CP1253"));
  w.list(words);
  ASSERT_EQ(w.verify(), 73);
  EXPECT_EQ(w.entries[0].result, 73);
  EXPECT_EQ(w.entries[1].result, 73);
  EXPECT_EQ(w.entries[2].result, 87);  // typed in small letters, the sigma must be the final one
  EXPECT_EQ(w.entries[3].result, 73);
}

// A Japanese dictionary keeps its words as keys of their Shift JIS codes; a
// UCS-2 session finds them.
TEST(Ucs2, JapaneseWordsAreFoundByTheirKeys) {
  auto key = [](const std::string& utf8) {
    std::string sj = convert(utf8, "UTF-8", "CP932");
    std::vector<uint8_t> k;
    for (unsigned char b : sj) {
      k.push_back(uint8_t((b >> 4) + 1));
      k.push_back(uint8_t((b & 15) + 1));
    }
    std::swap(k[0], k[1]);
    return k;
  };
  std::vector<std::vector<uint8_t>> keys = {key("漢字"), key("日本語"), key("かな"), key("カナ")};
  std::sort(keys.begin(), keys.end());
  dictwriter::DictDescription desc;
  desc.language = 30;
  for (auto& k : keys) desc.words.push_back({k, {}});
  auto bytes = dictwriter::writeDictionary(desc);
  TempDir d;
  d.file("ja.dic", std::string(bytes.begin(), bytes.end()));
  Words w(d.path.string());
  w.page = kUcs2;
  w.rq.languageId = 10564;
  ASSERT_EQ(w.open("ja.dic"), 73);
  w.slots({1});
  std::vector<std::string> words;
  for (const char* t : {"漢字", "日本語", "かな", "漢学", "ｶﾅ"}) words.push_back(convert(t, "UTF-8", "UTF-16BE"));
  w.list(words);
  ASSERT_EQ(w.verify(), 73);
  const uint16_t want[] = {73, 73, 73, 87, 73};  // half-width kana widen to the stored full-width ones
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(w.entries[i].result, want[i]) << i;

}

// Greek suggestions: letters are compared without their accents, a word
// with an enclitic's second accent is searched without it and its words
// get it back, and input in capitals gets its words in capitals without
// accents.
TEST(SpellAid, GreekInputIsPreparedForItsLetters) {
  TempDir d;
  // λόγος, λογάς and άνθρωπος in internal codes.
  dictwriter::DictDescription desc;
  desc.language = 15;
  desc.words.push_back({{0x5B, 0x5F, 0x53, 0x6A, 0x63}, {}});
  desc.words.push_back({{0x5B, 0x6F, 0x53, 0x5F, 0x63}, {}});
  desc.words.push_back({{0x6A, 0x5D, 0x58, 0x61, 0x69, 0x60, 0x5F, 0x63}, {}});
  auto bytes = dictwriter::writeDictionary(desc);
  d.file("el.dic", std::string(bytes.begin(), bytes.end()));
  Words w(d.path.string());
  w.page = 1253;
  w.rq.languageId = 5942;
  ASSERT_EQ(w.open("el.dic"), 73);
  w.slots({1});
  struct Case {
    const char* input;  // UTF-8
    const char* first;  // the first suggestion, UTF-8
    const char* written;  // the input as written back
  } cases[] = {
      {"λογος", "λόγος", "λογος"},        // the accent alone differs: the closest word
      {"λογαζ", "λογάς", "λογαζ"},
      {"άνθροπος", "άνθρωπος", "άνθροπος"},
      {"άνθρωπός", "άνθρωπός", "άνθρωπός"},  // the enclitic's accent comes back
      {"ΛΟΓΟΣ", "ΛΟΓΟΣ", "ΛΟΓΟΣ"},          // capitals without accents
      {"ΛΟΓΑΖ", "ΛΟΓΑΣ", "ΛΟΓΑΖ"},
  };
  for (const auto& c : cases) {
    w.list({convert(c.input, "UTF-8", "CP1253")});
    w.rq.aidFlag2 = 0;
    ASSERT_EQ(w.call(NLP_SPELL_AID, 1253), 73) << c.input;
    EXPECT_EQ(convert(std::string(reinterpret_cast<char*>(w.buffer + 1), w.buffer[0]), "CP1253", "UTF-8"),
              c.written);
    auto s = w.suggestions();
    ASSERT_FALSE(s.empty()) << c.input;
    EXPECT_EQ(convert(s[0], "CP1253", "UTF-8"), c.first) << c.input;
  }
}

// An Italian word before an apostrophe may lack the accent of its last
// letter (perche' for perché); without the apostrophe, or in another
// language, the accent counts.
TEST(Verify, ItalianWordBeforeAnApostropheMayLackItsLastAccent) {
  TempDir d;
  writeDic(d, "it.dic", {"perché", "città"}, 7);
  writeDic(d, "es.dic", {"perché"}, 8);
  struct Case {
    const char* dic;
    const char* word;  // UTF-8
    char following;
    uint16_t rc;
  } cases[] = {
      {"it.dic", "perche", '\'', 73}, {"it.dic", "perche", ' ', 87},  {"it.dic", "citta", '\'', 73},
      {"it.dic", "PERCHE", '\'', 73}, {"it.dic", "perchi", '\'', 87}, {"it.dic", "perché", ' ', 73},
      {"es.dic", "perche", '\'', 87},
  };
  for (const auto& c : cases) {
    Words w(d.path.string());
    ASSERT_EQ(w.open(c.dic), 73) << c.dic;
    w.slots({1});
    w.list({convert(c.word, "UTF-8", "CP1252")});
    w.entries[0].following = uint8_t(c.following);
    ASSERT_EQ(w.verify(), 73) << c.word;
    EXPECT_EQ(w.entries[0].result, c.rc) << c.word << " in " << c.dic;
  }
}

namespace {

// A dictionary of words given in internal codes (the writer's text form is
// Latin only).
void writeCodes(const TempDir& d, const std::string& name, int language, std::vector<std::vector<uint8_t>> words) {
  dictwriter::DictDescription desc;
  desc.language = language;
  for (auto& w : words) desc.words.push_back({w, {}});
  auto bytes = dictwriter::writeDictionary(desc);
  d.file(name, std::string(bytes.begin(), bytes.end()));
}

}  // namespace

// Capitals may lack accents in French, Greek and Russian dictionaries: the
// word is reached whichever letter lacks its accent, the first one included
// (ECOLE finds école), and a word typed with its accents is found as well.
TEST(Verify, CapitalsReachWordsWhoseAccentsTheyLack) {
  TempDir d;
  const std::vector<std::string> french = {"école", "élève", "fenêtre", "été", "eux", "ecu"};
  writeDic(d, "fr.dic", french, 5);
  writeDic(d, "en.dic", french, 1);
  // άνθρωπος, λόγος; ёлка, ель
  writeCodes(d, "el.dic", 15, {{0x6A, 0x5D, 0x58, 0x61, 0x69, 0x60, 0x5F, 0x63}, {0x5B, 0x6F, 0x53, 0x5F, 0x63}});
  writeCodes(d, "ru.dic", 25, {{0x57, 0x5D, 0x5C, 0x51}, {0x56, 0x5D, 0x6E}});
  struct Case {
    const char* dic;
    uint16_t page, languageId;
    const char* word;  // UTF-8
    uint16_t rc;
  } cases[] = {
      {"fr.dic", 1252, 7011, "ECOLE", 73},     {"fr.dic", 1252, 7011, "Ecole", 73},
      {"fr.dic", 1252, 7011, "ÉCOLE", 73},     {"fr.dic", 1252, 7011, "école", 73},
      {"fr.dic", 1252, 7011, "élève", 73},     {"fr.dic", 1252, 7011, "ecole", 87},
      {"fr.dic", 1252, 7011, "ELEVE", 73},     {"fr.dic", 1252, 7011, "Eleve", 87},
      {"fr.dic", 1252, 7011, "FENETRE", 73},   {"fr.dic", 1252, 7011, "ETE", 73},
      {"fr.dic", 1252, 7011, "ECU", 73},       {"fr.dic", 1252, 7011, "ECOLES", 87},
      {"en.dic", 1252, 6011, "ECOLE", 87},     {"en.dic", 1252, 6011, "école", 73},
      {"el.dic", 1253, 5942, "ΑΝΘΡΩΠΟΣ", 73},  {"el.dic", 1253, 5942, "ΛΟΓΟΣ", 73},
      {"el.dic", 1253, 5942, "ανθρωπος", 87},  {"el.dic", 1253, 5942, "άνθρωπος", 73},
      {"ru.dic", 1251, 17919, "ЕЛКА", 73},     {"ru.dic", 1251, 17919, "елка", 73},
      {"ru.dic", 1251, 17919, "ёлка", 73},     {"ru.dic", 1251, 17919, "ЁЛКА", 73},
      {"ru.dic", 1251, 17919, "ель", 73},      {"ru.dic", 1251, 17919, "елк", 87},
  };
  for (const auto& c : cases) {
    Words w(d.path.string());
    w.page = c.page;
    w.rq.languageId = c.languageId;
    ASSERT_EQ(w.open(c.dic), 73) << c.dic;
    w.slots({1});
    const std::string typed = convert(c.word, "UTF-8", ("CP" + std::to_string(c.page)).c_str());
    ASSERT_FALSE(typed.empty()) << c.word;
    w.list({typed});
    ASSERT_EQ(w.verify(), 73) << c.word;
    EXPECT_EQ(w.entries[0].result, c.rc) << c.word << " in " << c.dic;
  }
}

// The spelling aid reaches words whose first letter carries an accent the
// input lacks; Swedish input starting with å still leaves the words of a.
TEST(SpellAid, InputWithoutAnAccentReachesAccentedWords) {
  TempDir d;
  writeDic(d, "fr.dic", {"école", "écrire", "fenêtre"}, 5);
  writeDic(d, "sv.dic", {"akare", "åka", "ökad"}, 9);
  writeCodes(d, "el.dic", 15, {{0x6A, 0x5D, 0x58, 0x61, 0x69, 0x60, 0x5F, 0x63}, {0x5B, 0x6F, 0x53, 0x5F, 0x63}});
  struct Case {
    const char* dic;
    uint16_t page, languageId;
    const char* input;                // UTF-8
    const char* want;                 // a suggestion that must come (or null)
    const char* unwanted;             // one that must not (or null)
  } cases[] = {
      {"fr.dic", 1252, 7011, "ecole", "école", nullptr},
      {"fr.dic", 1252, 7011, "ecrire", "écrire", nullptr},
      {"el.dic", 1253, 5942, "ανθροπος", "άνθρωπος", nullptr},
      {"sv.dic", 1252, 18835, "åkare", nullptr, "akare"},
      {"sv.dic", 1252, 18835, "akar", "akare", nullptr},
  };
  for (const auto& c : cases) {
    Words w(d.path.string());
    w.page = c.page;
    w.rq.languageId = c.languageId;
    ASSERT_EQ(w.open(c.dic), 73) << c.dic;
    w.slots({1});
    const std::string cp = "CP" + std::to_string(c.page);
    w.list({convert(c.input, "UTF-8", cp.c_str())});
    const uint16_t rc = w.call(NLP_SPELL_AID, c.page);
    ASSERT_TRUE(rc == 73 || (rc == 62 && !c.want)) << c.input << " " << rc;
    std::vector<std::string> got;
    for (const auto& s : w.suggestions()) got.push_back(convert(s, cp.c_str(), "UTF-8"));
    if (c.want) EXPECT_NE(std::find(got.begin(), got.end(), c.want), got.end()) << c.input;
    if (c.unwanted) EXPECT_EQ(std::find(got.begin(), got.end(), c.unwanted), got.end()) << c.input;
  }
}

// A word followed by '.' is looked up once more with the '.' in word lists
// and user dictionaries, which keep abbreviations with their full stop; a
// main dictionary is not asked again. (A stored abbreviation's parts of two
// letters or more are found on their own, so e.g. shows the retry: its
// parts are single letters.)
TEST(Verify, WordBeforeAFullStopIsTriedWithIt) {
  TempDir d;
  // A stop-word list (kind 5) that the writer embeds in x.dic, holding e.g.
  // only, written out as x.stw when that name is opened; a text word list
  // (kind 4) and the same in binary form; a main dictionary.
  {
    dictwriter::DictDescription desc;
    desc.words.push_back({dictwriter::toInternal("example"), {}});
    desc.stopWords.push_back({dictwriter::toInternal("e.g."), {}});
    auto bytes = dictwriter::writeDictionary(desc);
    d.file("x.dic", std::string(bytes.begin(), bytes.end()));
  }
  d.file("abbr.add", "KWD v1.0 t4-\ne.g.\n");
  {
    // The same list in binary form (kind 4 in its first byte).
    dictwriter::DictDescription desc;
    desc.words.push_back({dictwriter::toInternal("e.g."), {}});
    auto bytes = dictwriter::writeDictionary(desc);
    bytes[0] = 4;
    d.file("abbr.lst", std::string(bytes.begin(), bytes.end()));
  }
  // Opened again, the list goes to a private file of the test's own.
  TempDir privateFolder;
  struct Tmp {
    explicit Tmp(const TempDir& t) { setenv("TMPDIR", t.path.c_str(), 1); }
    ~Tmp() { unsetenv("TMPDIR"); }
  } tmp(privateFolder);
  writeDic(d, "main.dic", {"e.g."});
  struct Case {
    const char* dic;
    const char* word;
    char following;
    uint16_t rc;
    uint8_t kind;
  } cases[] = {
      {"x.stw", "e.g", '.', 73, 5},    {"x.stw", "e.g", ' ', 87, 5},    {"x.stw", "e.g", 0, 87, 5},
      {"x.stw", "e.g.", ' ', 73, 5},   {"x.stw", "e.h", '.', 87, 5},    {"abbr.add", "e.g", '.', 73, 4},
      {"abbr.add", "e.g", ' ', 87, 4}, {"abbr.add", "E.g", '.', 73, 4}, {"abbr.add", "e.g.", 0, 73, 4},
      {"abbr.lst", "e.g", '.', 73, 4}, {"abbr.lst", "e.g", ' ', 87, 4}, {"main.dic", "e.g", '.', 87, 0},
      {"main.dic", "e.g.", ' ', 73, 0},
  };
  for (const auto& c : cases) {
    Words w(d.path.string());
    uint8_t info[16] = {};
    ASSERT_EQ(w.open(c.dic), 73) << c.dic;
    std::memcpy(info, w.buffer, 10);
    EXPECT_EQ(info[1], c.kind) << "the slot's kind";
    w.slots({1});
    w.list({c.word});
    w.entries[0].following = uint8_t(c.following);
    ASSERT_EQ(w.verify(), 73) << c.word;
    EXPECT_EQ(w.entries[0].result, c.rc) << c.word << " '" << c.following << "' in " << c.dic;
  }
}
