// The Japanese tokenizer's word candidates from the request's dictionaries:
// Japanese main dictionaries written with their words as keys (CP932) and
// readings whose tags' leading digits are the segmenter's categories, and
// Japanese user dictionaries whose entries carry the categories as values.
// Texts are written in CP932 by iconv.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>

#include "dictwriter.h"
#include "iconv_text.h"
#include "japanese/jpn_lexicon.h"
#include "jpn_writer.h"
#include "codepage.h"
#include "dic_share.h"
#include "fs/fileidentity.h"
#include "session.h"
#include "tok_stem.h"
#include "temp_dir.h"
#include "tokenizer_fixture.h"

namespace {

std::string sjis(const std::string& utf8) { return encoded("CP932", utf8); }

std::vector<std::string> sjis(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (const auto& w : words) out.push_back(sjis(w));
  return out;
}

// Categories 3 (nouns), 4 (particles), 5 (verbs) and the unknown-word
// categories 19, 26, 51, 57 all go from the start or a word end to the word
// end; each word's class is its category. Unknown words (51) cost 2000 a
// character more, so dictionary words win where they cover the text.
dictwriter::Bytes section() {
  dictwriter::JpnGrammar g;
  g.start = 1, g.end = 2, g.states = 2;
  for (uint32_t c : {3u, 4u, 5u, 19u, 26u, 51u, 57u}) {
    g.categories[c] = {{1, 2, c, 10}, {2, 2, c, 10}};
    g.information.push_back({c, "w" + std::to_string(c), std::to_string(c), "-"});
  }
  g.stateNames[2] = "FINAL";
  return dictwriter::writeJpnSection(g);
}

// A Japanese main dictionary of the families given ("TAG word" lines), with
// the segmenter's section when `module` is set.
dictwriter::Bytes japanese(const std::string& families, bool module) {
  std::istringstream in("language 30\nsubkind 32\ndbcs CP932\nblocksize 256\n"
                        "[categories]\n3N 2\n4P 255\n5V 1\n77N 2\n"
                        "[families]\n" +
                        families);
  dictwriter::DictDescription d = dictwriter::parseDescription(in);
  if (module) d.moduleData = section();
  return dictwriter::writeDictionary(d);
}

struct Japanese : TokenizerSession {
  TempDir dir;
  Japanese() { NlpSetSearchPath(ts.rq.handle, dir.path.string().c_str()); }
  void put(const std::string& name, const dictwriter::Bytes& b) { dir.file(name, std::string(b.begin(), b.end())); }
  // Code 9: the slot, 0 when refused.
  uint8_t open(const std::string& name) {
    uint8_t out[256] = {};
    ts.rq.dictName = name.c_str();
    ts.rq.dataBuffer = out;
    ts.rq.dataLength = sizeof out;
    const uint16_t rc = ts.call(NLP_OPEN_DICT, 932);
    ts.rq.dictName = nullptr;
    EXPECT_EQ(rc, 73) << name << " " << ts.rq.errorModule << " " << ts.rq.errorLine;
    return rc == 73 ? out[0] : 0;
  }
  uint16_t tokenize(const std::string& utf8, std::vector<uint8_t> slots) {
    texts.clear();
    list.clear();
    text(sjis(utf8));
    ts.rq.slotCount = uint16_t(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) ts.rq.slotList[i] = slots[i];
    return run(259, 0, 10564, 932);
  }
  long cls(const std::string& utf8) {
    const uint16_t t = findWord(sjis(utf8));
    return t ? prop(t, 12356) : -2;
  }
  // Code 11: a compact Japanese user dictionary, created and opened; its slot.
  uint8_t createUserDictionary(const std::string& name) {
    const std::string path = (dir.path / name).string();
    uint8_t out[256] = {};
    ts.rq.dictName = path.c_str();
    ts.rq.dataBuffer = out;
    ts.rq.dataLength = sizeof out;
    ts.rq.languageId = 10564;
    const uint16_t rc = ts.call(NLP_CREATE_USER_DICT, 932);
    ts.rq.dictName = nullptr;
    EXPECT_EQ(rc, 73) << name;
    return rc == 73 ? out[0] : 0;
  }
  // Code 13: the word with its data field added to one user dictionary.
  uint16_t addWord(uint8_t slot, const std::string& utf8, const std::string& data) {
    const std::string word = sjis(utf8);
    NlpWordEntry entry{};
    entry.word = word.data();
    entry.length = uint16_t(word.size());
    NlpEntryDesc fields{};
    fields.dataLength = uint16_t(data.size());
    fields.data = reinterpret_cast<const uint8_t*>(data.data());
    const NlpEntryDesc* list[] = {&fields};
    ts.rq.wordList = &entry;
    ts.rq.wordCount = 1;
    ts.rq.entryFields = list;
    ts.rq.listMode = 1;
    ts.rq.slotCount = 1;
    ts.rq.slotList[0] = slot;
    ts.rq.addOption = 0;
    const uint16_t rc = ts.call(NLP_ADD_WORDS, 932);
    ts.rq.entryFields = nullptr;
    return rc;
  }
};

const char* kFamilies = "3N 学校\n3N 先生\n4P に\n4P は\n5V 行きます\n77N 猫\n";

TEST(JapaneseLexicon, DictionaryWordsCutTheTextAndGiveTheirCategories) {
  Japanese j;
  j.put("ja.dic", japanese(kFamilies, true));
  const uint8_t slot = j.open("ja.dic");
  ASSERT_NE(slot, 0);
  struct Case {
    const char* text;
    std::vector<std::string> words;
    std::vector<long> classes;
  } cases[] = {
      // By character classes alone 行きます would be 行 + きます.
      {"学校に行きます", {"学校", "に", "行きます"}, {3, 4, 5}},
      // Ten characters: more than a key holds, yet the words at its start are found.
      {"先生は学校に行きます", {"先生", "は", "学校", "に", "行きます"}, {3, 4, 3, 4, 5}},
      // An unknown word: the unknown-word candidates join the dictionary's,
      // and the dictionary words still win where they fit.
      {"学校にカメラ", {"学校", "に", "カメラ"}, {3, 4, 51}},
      // A value outside 1-50 is no candidate: 猫 (77) is an unknown word.
      {"猫は先生", {"猫", "は", "先生"}, {51, 4, 3}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(j.tokenize(c.text, {slot}), 45) << c.text;
    EXPECT_EQ(j.wordTokens(), sjis(c.words)) << c.text;
    for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(j.cls(c.words[i]), c.classes[i]) << c.text << " " << c.words[i];
  }
}

TEST(JapaneseLexicon, AWordWithTwoReadingsGivesACandidateForEach) {
  // 行きます is a noun and a verb: whichever reading's rule is cheaper wins.
  for (uint32_t dear : {3u, 5u}) {
    Japanese j;
    dictwriter::JpnGrammar g;
    g.start = 1, g.end = 2, g.states = 2;
    for (uint32_t c : {3u, 4u, 5u, 51u, 57u, 19u, 26u}) {
      const uint32_t cost = c == dear ? 500 : 10;
      g.categories[c] = {{1, 2, c, cost}, {2, 2, c, cost}};
      g.information.push_back({c, "w" + std::to_string(c), std::to_string(c), "-"});
    }
    g.stateNames[2] = "FINAL";
    std::istringstream in("language 30\nsubkind 32\ndbcs CP932\nblocksize 256\n[categories]\n3N 2\n5V 1\n"
                          "[families]\n3N 行きます\n5V 行きます\n");
    dictwriter::DictDescription d = dictwriter::parseDescription(in);
    d.moduleData = dictwriter::writeJpnSection(g);
    j.put("ja.dic", dictwriter::writeDictionary(d));
    const uint8_t slot = j.open("ja.dic");
    ASSERT_EQ(j.tokenize("行きます", {slot}), 45);
    EXPECT_EQ(j.wordTokens(), sjis(std::vector<std::string>{"行きます"}));
    EXPECT_EQ(j.cls("行きます"), dear == 3 ? 5 : 3);
  }
}

TEST(JapaneseLexicon, EveryListedJapaneseDictionaryGivesWords) {
  Japanese j;
  j.put("ja.dic", japanese("3N 学校\n4P に\n", true));
  j.put("more.dic", japanese("5V 行きます\n", false));
  // A user dictionary's value text holds internal digits (0x40-0x49, the
  // bytes '@'-'I') separated by the internal comma 0x9B: 3; 0,5; 77.
  j.dir.file("u.add", "KWD v1.0 t4-Japanese\n" + sjis("先生") + "<data>C\n" + sjis("来ます") + "<data>@\x9B" + "E\n" +
                         sjis("猫") + "<data>GG\n");
  std::istringstream en("language 1\n[words]\nzebra\n");
  j.put("en.dic", dictwriter::writeDictionary(dictwriter::parseDescription(en)));
  const uint8_t ja = j.open("ja.dic"), more = j.open("more.dic"), english = j.open("en.dic"), user = j.open("u.add");
  ASSERT_TRUE(ja && more && english && user);
  // The main dictionary alone: 行きます falls apart.
  ASSERT_EQ(j.tokenize("学校に行きます", {ja}), 45);
  EXPECT_EQ(j.wordTokens(), sjis(std::vector<std::string>{"学校", "に", "行", "きます"}));
  // A second Japanese dictionary (no module of its own) and an English one passed over.
  ASSERT_EQ(j.tokenize("学校に行きます", {english, more, ja}), 45);
  EXPECT_EQ(j.wordTokens(), sjis(std::vector<std::string>{"学校", "に", "行きます"}));
  EXPECT_EQ(j.cls("行きます"), 5);
  // A user dictionary's values are the categories (0 and 77 give none).
  ASSERT_EQ(j.tokenize("先生に来ます猫", {ja, user}), 45);
  EXPECT_EQ(j.wordTokens(), sjis(std::vector<std::string>{"先生", "に", "来ます", "猫"}));
  EXPECT_EQ(j.cls("先生"), 3);
  EXPECT_EQ(j.cls("来ます"), 5);
  EXPECT_EQ(j.cls("猫"), 51);
  // Without a Japanese dictionary that holds the segmenter's data the call is refused.
  EXPECT_EQ(j.tokenize("学校に行きます", {english, more}), 62);
}

// The data field holds bytes as given in both kinds of user dictionary, and
// either kind's values are read from them alike: internal digits (the bytes
// '@'-'I') separated by the internal comma.
TEST(JapaneseLexicon, TextAndCompactUserDictionariesGiveTheSameCategories) {
  const struct Case {
    std::string data;
    std::vector<std::string> words;
    std::vector<long> classes;
  } cases[] = {
      {"C", {"来ます", "は", "学校"}, {3, 4, 3}},
      {"@\x9B" "E", {"来ます", "は", "学校"}, {5, 4, 3}},  // 0 gives no value of its own
      {"GG", {"来", "ますは", "学校"}, {51, 51, 3}},         // 77 is no category
      {"3", {"来", "ますは", "学校"}, {51, 51, 3}},          // the page's digit is no internal digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.data));
    Japanese j;
    j.put("ja.dic", japanese(kFamilies, true));
    j.dir.file("u.add", "KWD v1.0 t4-Japanese\n" + sjis("来ます") + "<data>" + c.data + "\n");
    const uint8_t ja = j.open("ja.dic"), text = j.open("u.add");
    ASSERT_TRUE(ja && text);
    // The compact one: created (code 11, which opens it) and given the word with code 13.
    const uint8_t compact = j.createUserDictionary("u.adb");
    ASSERT_NE(compact, 0);
    ASSERT_EQ(j.addWord(compact, "来ます", c.data), 73);
    for (uint8_t user : {text, compact}) {
      ASSERT_EQ(j.tokenize("来ますは学校", {ja, user}), 45) << int(user);
      EXPECT_EQ(j.wordTokens(), sjis(c.words)) << int(user);
      for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(j.cls(c.words[i]), c.classes[i]) << int(user);
    }
  }
}

// Main dictionaries keep their words' categories from one call to the next;
// a user dictionary may change between calls, and a word added to it counts
// from the next call on.
TEST(JapaneseLexicon, AWordAddedToAUserDictionaryCountsFromTheNextCall) {
  Japanese j;
  j.put("ja.dic", japanese(kFamilies, true));
  const uint8_t ja = j.open("ja.dic");
  ASSERT_NE(ja, 0);
  const uint8_t user = j.createUserDictionary("u.adb");
  ASSERT_NE(user, 0);
  ASSERT_EQ(j.tokenize("来ますは学校", {ja, user}), 45);
  EXPECT_EQ(j.wordTokens(), sjis(std::vector<std::string>{"来", "ますは", "学校"}));
  EXPECT_EQ(j.cls("学校"), 3);

  ASSERT_EQ(j.addWord(user, "来ます", "E"), 73);  // internal digit 5

  ASSERT_EQ(j.tokenize("来ますは学校", {ja, user}), 45);
  EXPECT_EQ(j.wordTokens(), sjis(std::vector<std::string>{"来ます", "は", "学校"}));
  EXPECT_EQ(j.cls("来ます"), 5);
  EXPECT_EQ(j.cls("学校"), 3);
}

// The words found at each place are exactly the dictionary's words that the
// text there begins with, also where the first character begins no word or
// only the start of one, so passing over such places loses nothing.
TEST(JapaneseLexicon, EveryPlaceGivesTheWordsThatBeginThere) {
  Japanese j;
  j.put("ja.dic", japanese(kFamilies, true));
  const uint8_t slot = j.open("ja.dic");
  ASSERT_NE(slot, 0);
  yvd::YvdSession* s = yvd::findSession(j.ts.rq.handle);
  ASSERT_NE(s, nullptr);
  const std::vector<std::string> words = {"学校", "先生", "に", "は", "行きます", "猫"};
  const std::string text = sjis("カメラ学生は先生に行き行きます猫学校");
  std::vector<uint16_t> codes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) codes.push_back(uint16_t(uint8_t(text[i]) << 8 | uint8_t(text[i + 1])));
  yvd::jpn::JpnDictLexicon lexicon(*s, &slot, 1);
  std::vector<yvd::jpn::JpnHit> hits;
  for (size_t i = 0; i < codes.size(); ++i) {
    hits.clear();
    ASSERT_EQ(lexicon.wordsAt(&codes[i], codes.size() - i, hits), 73) << i;
    std::vector<uint32_t> got, want;
    for (const auto& h : hits) got.push_back(h.length);
    for (const auto& w : words) {
      const std::string coded = sjis(w);
      if (text.compare(2 * i, coded.size(), coded) == 0) want.push_back(uint32_t(coded.size() / 2));
    }
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "at character " << i;
  }
}

// The module's area keeps its lexicon from one request to the next, and the
// session of the last request may close in between: the lexicon serves
// another session's request as if new, and never reaches back to the
// closed one (which ASan reports as a use after free).
TEST(JapaneseLexicon, ALexiconKeptPastItsClosedSessionServesTheNextSession) {
  const std::string text = sjis("猫は先生に行きます");
  std::vector<uint16_t> codes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) codes.push_back(uint16_t(uint8_t(text[i]) << 8 | uint8_t(text[i + 1])));
  auto lengths = [&](yvd::jpn::JpnDictLexicon& lexicon) {
    std::vector<std::vector<uint32_t>> out;
    EXPECT_EQ(lexicon.wordsAlong(codes.data(), codes.size(), [&](size_t, const std::vector<yvd::jpn::JpnHit>& hits) {
      out.emplace_back();
      for (const auto& h : hits) out.back().push_back(h.length);
      return 73;
    }), 73);
    return out;
  };
  std::unique_ptr<yvd::jpn::JpnDictLexicon> kept;
  std::vector<std::vector<uint32_t>> first;
  TempDir dir;
  {
    Japanese j;
    NlpSetSearchPath(j.ts.rq.handle, dir.path.string().c_str());
    dir.file("ja.dic", [] { auto b = japanese(kFamilies, true); return std::string(b.begin(), b.end()); }());
    const uint8_t slot = j.open("ja.dic");
    ASSERT_NE(slot, 0);
    kept = std::make_unique<yvd::jpn::JpnDictLexicon>(*yvd::findSession(j.ts.rq.handle), &slot, 1);
    first = lengths(*kept);
    kept->finish();
  }
  ASSERT_EQ(first.size(), codes.size());
  EXPECT_EQ(first[0], std::vector<uint32_t>{1});  // 猫
  // Between requests it has no session to ask.
  EXPECT_EQ(lengths(*kept), std::vector<std::vector<uint32_t>>(codes.size()));
  Japanese next;
  NlpSetSearchPath(next.ts.rq.handle, dir.path.string().c_str());
  const uint8_t slot = next.open("ja.dic");
  ASSERT_NE(slot, 0);
  kept->bind(*yvd::findSession(next.ts.rq.handle), &slot, 1);
  EXPECT_EQ(lengths(*kept), first);
  kept->finish();
  kept.reset();
}

// What a look-up gives at one place: its code and the hits' lengths.
struct Found {
  int rc;
  std::vector<uint32_t> lengths;
  bool operator==(const Found&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Found& f) { return o << f.rc << " " << testing::PrintToString(f.lengths); }
Found found(int rc, uint32_t count, const yvd::FoundWord* hits) {
  Found f{rc, {}};
  for (uint32_t k = 0; k < count; ++k) f.lengths.push_back(hits[k].length);
  return f;
}

// A run of look-ups reads its text once and sets the session up once, yet
// each place gives what a look-up of the text from there gives alone, at
// characters the page does not read as one double-byte character too; the
// session's page and tables are as before once the run is put back.
TEST(JapaneseLexicon, ARunOfLookUpsGivesEachPlaceWhatALookUpAloneGives) {
  Japanese j;
  j.put("ja.dic", japanese(kFamilies, true));
  j.dir.file("u.add", "KWD v1.0 t4-Japanese\n" + sjis("来ます") + "<data>E\n" + sjis("学校") + "<data>C\n");
  const uint8_t ja = j.open("ja.dic"), user = j.open("u.add");
  ASSERT_TRUE(ja && user);
  yvd::YvdSession* s = yvd::findSession(j.ts.rq.handle);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(yvd::cpActivate(*s, 942), 73);
  const auto table942 = s->codePage->toInternal;
  ASSERT_EQ(yvd::cpActivate(*s, 932), 73);
  const auto table932 = s->codePage->toInternal;
  // A1 A2 is two half-width katakana in the page, no double-byte character.
  const std::string text = sjis("学校に行きます") + "\xA1\xA2" + sjis("来ます学校は先生に行きます猫");
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const uint16_t chars = uint16_t(text.size() / 2);
  {
    yvd::TokStemRun run(*s, bytes, chars);
    uint16_t code = 0;
    EXPECT_FALSE(run.codeAt(0, code));  // the session's page is no base page
    for (uint16_t place = 0; place < chars; ++place)
      for (uint8_t slot : {ja, user}) {
        SCOPED_TRACE(testing::Message() << "slot " << int(slot) << " at character " << place);
        const uint16_t rest = uint16_t(2 * (chars - place));
        const uint16_t length = slot == ja ? std::min<uint16_t>(rest, 18) : rest;
        uint32_t count = 0;
        const yvd::FoundWord* hits = nullptr;
        int rc = run.lookup(slot, place, length, &count, &hits);
        const Found inRun = found(rc, count, hits);
        EXPECT_EQ(s->codePage->ccsid, 942u);
        if (place % 3 == 0) run.putBack();  // as before other work on the session
        const auto tableNow = s->codePage->toInternal;
        const uint32_t ccsidNow = s->codePage->ccsid;
        rc = yvd::YvdTokLookupStem(*s, slot, bytes + 2 * place, length, &count, &hits);
        const Found alone = found(rc, count, hits);
        EXPECT_EQ(inRun, alone);
        EXPECT_EQ(s->codePage->ccsid, ccsidNow);
        EXPECT_EQ(s->codePage->toInternal, tableNow);
        ASSERT_TRUE(run.codeAt(place, code));
        const bool readable = text.compare(2 * place, 2, "\xA1\xA2") != 0;
        EXPECT_EQ(code != 0, readable);
      }
  }
  EXPECT_EQ(s->codePage->ccsid, 932u);
  EXPECT_EQ(s->codePage->toInternal, table932);
  const int base = yvd::cpFindDescriptor(*s, 942);
  ASSERT_GE(base, 0);
  EXPECT_EQ(s->codePages[base].toInternal, table942);
}

// The segmenter asks a whole stretch at once: every place gets the words and
// categories it gets when asked alone, from main and user dictionaries, for
// words met the first time and again; the base page's table is its own
// between stretches.
TEST(JapaneseLexicon, AStretchGivesEveryPlaceTheWordsOfThatPlaceAlone) {
  Japanese j;
  j.put("ja.dic", japanese(kFamilies, true));
  j.dir.file("u.add", "KWD v1.0 t4-Japanese\n" + sjis("来ます") + "<data>E\n" + sjis("学校") + "<data>C\x9B" + "D\n");
  const uint8_t ja = j.open("ja.dic"), user = j.open("u.add");
  ASSERT_TRUE(ja && user);
  const uint8_t compact = j.createUserDictionary("u.adb");
  ASSERT_NE(compact, 0);
  ASSERT_EQ(j.addWord(compact, "先生", "E"), 73);
  yvd::YvdSession* s = yvd::findSession(j.ts.rq.handle);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(yvd::cpActivate(*s, 932), 73);
  const std::string text = sjis("学校に来ます先生は") + "\xA1\xA2" + sjis("学校に行きます猫先生来ますは学校");
  std::vector<uint16_t> codes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) codes.push_back(uint16_t(uint8_t(text[i]) << 8 | uint8_t(text[i + 1])));
  using Hits = std::vector<std::pair<uint32_t, std::vector<uint32_t>>>;
  auto copy = [](const std::vector<yvd::jpn::JpnHit>& hits) {
    Hits out;
    for (const auto& h : hits) out.push_back({h.length, std::vector<uint32_t>(h.values.begin(), h.values.end())});
    return out;
  };
  ASSERT_EQ(yvd::cpActivate(*s, 942), 73);
  const auto table942 = s->codePage->toInternal;
  ASSERT_EQ(yvd::cpActivate(*s, 932), 73);
  const uint8_t slots[] = {ja, user, compact};
  std::vector<Hits> alone, along;
  {
    yvd::jpn::JpnDictLexicon lexicon(*s, slots, 3);
    std::vector<yvd::jpn::JpnHit> hits;
    for (size_t i = 0; i < codes.size(); ++i) {
      hits.clear();
      ASSERT_EQ(lexicon.wordsAt(&codes[i], std::min<size_t>(codes.size() - i, 32), hits), 73) << i;
      alone.push_back(copy(hits));
    }
  }
  for (int round = 0; round < 2; ++round) {
    yvd::jpn::JpnDictLexicon lexicon(*s, slots, 3);
    along.clear();
    ASSERT_EQ(lexicon.wordsAlong(codes.data(), codes.size(), [&](size_t place, const std::vector<yvd::jpn::JpnHit>& hits) {
      EXPECT_EQ(place, along.size());
      along.push_back(copy(hits));
      return 73;
    }), 73);
    EXPECT_EQ(along, alone) << "round " << round;
    EXPECT_EQ(s->codePage->ccsid, 942u);
    // Nothing of the look-ups' own table is left in the page between stretches.
    EXPECT_EQ(s->codePage->toInternal, table942);
  }
  EXPECT_EQ(s->codePage->ccsid, 932u);
  // A code other than 73 from the taker ends the walk and is handed back.
  yvd::jpn::JpnDictLexicon lexicon(*s, slots, 3);
  size_t asked = 0;
  EXPECT_EQ(lexicon.wordsAlong(codes.data(), codes.size(), [&](size_t, const std::vector<yvd::jpn::JpnHit>&) {
    return ++asked == 4 ? 47 : 73;
  }), 47);
  EXPECT_EQ(asked, 4u);
}

// The tables a dictionary file's first look-up builds, as a slot sees them.
struct Built {
  const uint8_t* image = nullptr;
  const void* starts = nullptr;
  const void* module = nullptr;
};
Built built(const Japanese& j, uint8_t slot) {
  const yvd::YvdSession* s = yvd::findSession(j.ts.rq.handle);
  if (!s || slot < 1 || !s->slots[slot - 1].data) return {};
  const yvd::LoadedDic& d = *s->slots[slot - 1].data;
  return {d.image.data(), d.starts.get(), d.module.get()};
}

// The words and classes each session gives the same texts.
std::vector<std::vector<long>> answers(Japanese& j, uint8_t slot) {
  std::vector<std::vector<long>> out;
  for (const char* text : {"学校に行きます", "先生は学校に行きます", "猫は先生", "学校にカメラ"}) {
    EXPECT_EQ(j.tokenize(text, {slot}), 45) << text;
    std::vector<long> row;
    for (const std::string& w : j.wordTokens()) row.push_back(long(w.size()) * 1000 + j.prop(j.findWord(w), 12356));
    out.push_back(row);
  }
  return out;
}

// Waits until the file's times are old enough for the process to know the
// file by them (llfs::fileSettled): only then is its load shared.
void waitToSettle(const std::filesystem::path& path) {
  for (;;) {
    struct stat st {};
    timespec now{};
    if (::stat(path.c_str(), &st) != 0) return;
    clock_gettime(CLOCK_REALTIME, &now);
    if (llfs::fileSettled(st, now)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A second session of the same file gives the same words and shares what
// the first one's look-ups built (its image and word tree), with a module
// area of its own; the tables go with the last slot that uses them.
TEST(JapaneseLexicon, ASecondSessionOfAFileSharesItsTablesAndGivesTheSameWords) {
  std::weak_ptr<const yvd::WordStarts> tree;
  {
    Japanese first;
    first.put("ja.dic", japanese(kFamilies, true));
    waitToSettle(first.dir.path / "ja.dic");
    const uint8_t one = first.open("ja.dic");
    ASSERT_NE(one, 0);
    const auto firstAnswers = answers(first, one);
    Japanese second;
    NlpSetSearchPath(second.ts.rq.handle, first.dir.path.string().c_str());
    const uint8_t two = second.open("ja.dic");
    ASSERT_NE(two, 0);
    EXPECT_EQ(answers(second, two), firstAnswers);
    const Built a = built(first, one), b = built(second, two);
    ASSERT_NE(a.starts, nullptr);
    EXPECT_EQ(a.image, b.image);
    EXPECT_EQ(a.starts, b.starts);
    EXPECT_NE(a.module, b.module);
    tree = yvd::findSession(first.ts.rq.handle)->slots[one - 1].data->starts;
  }
  EXPECT_TRUE(tree.expired()) << "kept after the last slot of the file closed";
}

// A file that changed since another session read it is read and built
// again: rewritten with other words (another size), only touched (other
// times), or rewritten with its size and modification time kept (only its
// change time tells). The session that read it first keeps what it read.
TEST(JapaneseLexicon, AChangedFileIsReadAgain) {
  const struct Case {
    const char* name;
    void (*change)(Japanese&);
    std::vector<std::string> words;  // of 猫は先生 in the session opened after the change
  } cases[] = {
      {"rewritten", [](Japanese& j) { j.put("ja.dic", japanese(std::string(kFamilies) + "3N 猫は\n", true)); },
       {"猫は", "先生"}},
      {"touched",
       [](Japanese& j) {
         const auto path = j.dir.path / "ja.dic";
         std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::seconds(5));
       },
       {"猫", "は", "先生"}},
      {"rewritten, times kept",
       [](Japanese& j) {
         const auto path = j.dir.path / "ja.dic";
         struct stat before {};
         ASSERT_EQ(::stat(path.c_str(), &before), 0);
         j.put("ja.dic", japanese(kFamilies, true));
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       },
       {"猫", "は", "先生"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Japanese first;
    first.put("ja.dic", japanese(kFamilies, true));
    waitToSettle(first.dir.path / "ja.dic");
    const uint8_t one = first.open("ja.dic");
    ASSERT_NE(one, 0);
    ASSERT_EQ(first.tokenize("猫は先生", {one}), 45);
    c.change(first);
    waitToSettle(first.dir.path / "ja.dic");
    Japanese second;
    NlpSetSearchPath(second.ts.rq.handle, first.dir.path.string().c_str());
    const uint8_t two = second.open("ja.dic");
    ASSERT_NE(two, 0);
    ASSERT_EQ(second.tokenize("猫は先生", {two}), 45);
    EXPECT_EQ(second.wordTokens(), sjis(c.words));
    ASSERT_EQ(first.tokenize("猫は先生", {one}), 45);
    EXPECT_EQ(first.wordTokens(), sjis(std::vector<std::string>{"猫", "は", "先生"}));
    EXPECT_NE(built(first, one).image, built(second, two).image);
  }
}

// A file whose times have not settled could be rewritten without a change
// of them: each slot that opens it reads it for itself, and none keeps it
// for the next. Its modification time is ahead of the clock, so that a
// slow run cannot let it settle.
TEST(JapaneseLexicon, AFileNotYetSettledIsReadBySlotAlone) {
  Japanese first;
  first.put("ja.dic", japanese(kFamilies, true));
  const auto path = first.dir.path / "ja.dic";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const uint8_t one = first.open("ja.dic");
  ASSERT_NE(one, 0);
  Japanese second;
  NlpSetSearchPath(second.ts.rq.handle, first.dir.path.string().c_str());
  const uint8_t two = second.open("ja.dic");
  ASSERT_NE(two, 0);
  EXPECT_EQ(answers(second, two), answers(first, one));
  EXPECT_NE(built(first, one).image, built(second, two).image);
}

// A file rewritten between its open and the end of its read is used by the
// slot that read it alone: kept, it would be found by the status it had at
// the open, which no longer tells what the file holds. A settled file read
// unchanged is kept.
TEST(JapaneseLexicon, AFileRewrittenWhileItIsReadIsNotKept) {
  for (const bool rewritten : {false, true}) {
    SCOPED_TRACE(rewritten ? "rewritten" : "unchanged");
    Japanese j;
    j.put("ja.dic", japanese(kFamilies, true));
    const auto path = j.dir.path / "ja.dic";
    waitToSettle(path);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat opened {};
    ASSERT_EQ(::fstat(fd, &opened), 0);
    if (rewritten) j.put("ja.dic", japanese(kFamilies, true));  // in place, the same bytes
    const size_t before = yvd::sharedDicCount();
    std::unique_ptr<yvd::LoadedDic> loaded;
    EXPECT_EQ(yvd::loadSharedDic(fd, opened, false, loaded), yvd::kRcOk);
    ::close(fd);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(yvd::sharedDicCount(), before + (rewritten ? 0 : 1));
  }
}

}  // namespace
