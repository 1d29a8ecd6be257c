// Text processing (codes 768 and 769) through the request entry: results
// are read back through the token accessors and decoded from the record
// layouts, as a caller of the library would read them.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dictwriter.h"
#include "temp_dir.h"
#include "test_session.h"
#include <sstream>

namespace {

std::string convert(const std::string& in, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, iconv_t(-1));
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  char* dst = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  EXPECT_NE(iconv(cd, &src, &inLeft, &dst, &outLeft), size_t(-1));
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// One attached record: key, text, categories, weight.
struct Attached {
  uint16_t key = 0;
  std::string text;
  uint8_t categories = 0, weight = 0;
};

// One result token as the records describe it.
struct Result {
  uint16_t type = 0;
  uint16_t key = 0;     // the identifying key (16389 or 16395)
  std::string text;
  uint32_t second = 0;  // word count, part indexes or boundary number
  uint8_t flags = 0, categories = 0, weight = 0;
  std::vector<Attached> attached;
};

struct TextSession : TestSession {
  std::vector<uint8_t> buffer;
  std::string input;
  NlpWordEntry entry{};
  uint8_t dicts[2] = {};  // zuvengl.dic, us.dic

  explicit TextSession(size_t size = 16384) : buffer(size) {}

  uint8_t open(const std::string& path) {
    std::vector<uint8_t> info(512);
    rq.dictName = path.c_str();
    rq.dataBuffer = info.data();
    rq.dataLength = uint32_t(info.size());
    EXPECT_EQ(call(NLP_OPEN_DICT), 73) << path;
    rq.dictName = nullptr;
    return info[0];
  }
  void openBoth() {
    dicts[0] = open(systemFile("zuvengl.dic"));
    dicts[1] = open(systemFile("us.dic"));
  }
  // The text over the English dictionary, its words' forms attached.
  void withForms(const std::string& t) {
    openBoth();
    text(t);
    rq.slotCount = 1;
    rq.slotList[0] = dicts[0];
    rq.textFlag218 = 1;
  }
  void text(const std::string& t) {
    input = t;
    entry = NlpWordEntry{};
    entry.word = input.data();
    entry.length = uint16_t(input.size());
    entry.processed = 1;  // a text entry
    rq.wordList = &entry;
    rq.wordCount = 1;
  }
  uint16_t run(uint16_t code = 768, bool cont = false) {
    rq.dataBuffer = buffer.data();
    rq.dataLength = uint32_t(buffer.size());
    rq.continueFlag = cont ? 1 : 0;
    rq.listMode = 0;
    if (rq.languageId == 0) rq.languageId = 6011;
    return call(code);
  }
  std::string at(uint32_t offset, uint8_t length) const {
    return std::string(reinterpret_cast<const char*>(buffer.data()) + offset, length);
  }
  std::vector<Result> results() {
    std::vector<Result> out;
    uint16_t tok = uint16_t(rq.tokenHandle);
    for (int guard = 0; tok && guard < 4000; ++guard) {
      Result r;
      EXPECT_EQ(NlpGetTokenType(rq.handle, tok, &r.type), 73);
      uint16_t prop = 0;
      bool first = true;
      for (int rc = NlpGetFirstProperty(rq.handle, tok, 0, &prop); rc == 73;
           rc = NlpGetNextProperty(rq.handle, prop, 0, &prop)) {
        uint16_t key = 0;
        uint32_t value = 0;
        EXPECT_EQ(NlpGetPval(rq.handle, prop, &key, &value), 73);
        EXPECT_LT(value, buffer.size());
        const uint8_t* rec = buffer.data() + value;
        if (first) {
          r.key = key;
          if (key == 16395) {
            r.second = le32(rec);
          } else {
            r.second = le32(rec + 4);
            r.flags = rec[8];
            r.categories = rec[9];
            r.text = at(le32(rec), rec[10]);
            r.weight = rec[11];
          }
          first = false;
          continue;
        }
        Attached a;
        a.key = key;
        if (key == 16390 || key == 16396) {
          a.categories = rec[4];
          a.text = at(le32(rec), rec[5]);
          a.weight = rec[6];
        } else {
          a.text = at(le32(rec), rec[4]);
          a.weight = rec[5];
        }
        r.attached.push_back(a);
      }
      out.push_back(r);
      uint16_t next = 0;
      if (NlpGetNextToken(rq.handle, tok, &next) != 73) break;
      tok = next;
    }
    return out;
  }
  static std::vector<std::string> texts(const std::vector<Result>& rs) {
    std::vector<std::string> t;
    for (const Result& r : rs) t.push_back(r.text);
    return t;
  }
};

using Texts = std::vector<std::string>;

TEST(TextProcessing, WithoutDictionariesEveryWordGetsAPlainResult) {
  TextSession t;
  t.text("The cat sat, then ran.");
  ASSERT_EQ(t.run(), 73);
  EXPECT_EQ(t.rq.moreData, 0);
  auto rs = t.results();
  ASSERT_EQ(TextSession::texts(rs), (Texts{"The", "cat", "sat", "then", "ran"}));
  for (size_t i = 0; i < rs.size(); ++i) {
    EXPECT_EQ(rs[i].type, 9);
    EXPECT_EQ(rs[i].key, 16389);
    EXPECT_EQ(rs[i].flags, 0);  // the word as such
    EXPECT_EQ(rs[i].second, i);  // words before it since the last boundary
    EXPECT_EQ(rs[i].weight, 0);  // 768 carries no weights
  }
  // The text is processed to its last character.
  EXPECT_EQ(t.rq.tokenOut1, static_cast<void*>(&t.entry));
  EXPECT_EQ(t.rq.tokenOut2, static_cast<const void*>(t.input.data() + t.input.size() - 1));
}

TEST(TextProcessing, TextInSeveralEntries) {
  TextSession t;
  std::string pieces[3] = {"alpha ", "beta, ", "gamma"};
  NlpWordEntry list[3] = {};
  for (int i = 0; i < 3; ++i) {
    list[i].word = pieces[i].data();
    list[i].length = uint16_t(pieces[i].size());
    list[i].processed = 1;
  }
  t.rq.wordList = list;
  t.rq.wordCount = 3;
  ASSERT_EQ(t.run(), 73);
  EXPECT_EQ(TextSession::texts(t.results()), (Texts{"alpha", "beta", "gamma"}));
  EXPECT_EQ(t.rq.tokenOut1, static_cast<void*>(&list[2]));
  EXPECT_EQ(t.rq.tokenOut2, static_cast<const void*>(pieces[2].data() + 4));
}

// Not one result fits: 93 with more to come; a larger buffer goes on.
TEST(TextProcessing, NothingFitsThenALargerBuffer) {
  TextSession t(104);
  t.text("alpha beta");
  ASSERT_EQ(t.run(), 93);
  EXPECT_EQ(t.rq.moreData, 1);
  EXPECT_EQ(t.rq.tokenHandle, 0);
  t.buffer.resize(4096);
  ASSERT_EQ(t.run(768, true), 73);
  EXPECT_EQ(TextSession::texts(t.results()), (Texts{"alpha", "beta"}));
}

TEST(TextProcessing, RequestChecks) {
  struct Case {
    const char* what;
    uint16_t code;
    void (*set)(NlpRequest&);
    uint16_t rc;
  } cases[] = {
      {"no word list", 768, [](NlpRequest& r) { r.wordList = nullptr; }, 44},
      {"no words", 768, [](NlpRequest& r) { r.wordCount = 0; }, 13},
      {"769 analyses 2", 769, [](NlpRequest& r) { r.textFlag214 = 2; }, 32},
      {"769 generation 2", 769, [](NlpRequest& r) { r.textFlag217 = 2; }, 34},
      {"forms 2", 768, [](NlpRequest& r) { r.textFlag218 = 2; }, 38},
      {"category 5 outside Japanese", 768, [](NlpRequest& r) { r.textFlag206 = 5; }, 26},
      {"normalise 2", 768, [](NlpRequest& r) { r.normalizeOption = 2; }, 36},
      {"verification dictionaries 2", 768, [](NlpRequest& r) { r.textFlag212 = 2; }, 30},
      {"decompose 2", 769, [](NlpRequest& r) { r.textFlag216 = 2; }, 33},
      {"768 boundaries 2", 768, [](NlpRequest& r) { r.textFlag210 = 2; }, 29},
      {"769 ignores the boundary option", 769, [](NlpRequest& r) { r.textFlag210 = 2; }, 73},
      {"slot 0", 768, [](NlpRequest& r) { r.slotCount = 1, r.slotList[0] = 0; }, 11},
      {"an unused slot", 768, [](NlpRequest& r) { r.slotCount = 1, r.slotList[0] = 7; }, 11},
      {"an unused verification slot", 768, [](NlpRequest& r) { r.textVerifyCount = 1, r.slotList[20] = 21; }, 11},
      {"21 slots", 768, [](NlpRequest& r) { r.slotCount = 21; }, 12},
  };
  for (const Case& c : cases) {
    TextSession t;
    t.text("one two");
    c.set(t.rq);
    EXPECT_EQ(t.run(c.code), c.rc) << c.what;
  }
  TextSession t;
  t.text("one two");
  t.rq.dataLength = 0;
  t.rq.ccsid = 850;
  t.rq.functionCode = 768;
  t.rq.dataBuffer = t.buffer.data();
  NlpEntry(&t.rq);
  EXPECT_EQ(t.rq.returnCode, 69);
  // A caller's arena too small for its header: 93, nothing more to come.
  TextSession small(64);
  small.text("one");
  EXPECT_EQ(small.run(), 93);
  EXPECT_EQ(small.rq.moreData, 0);
}

TEST(TextProcessing, FormsAndCategoriesFromAMorphologyDictionary) {
  TextSession t;
  t.withForms("Dogs printed xqzvw.");
  ASSERT_EQ(t.run(), 73);
  auto rs = t.results();
  ASSERT_EQ(TextSession::texts(rs), (Texts{"Dogs", "printed", "xqzvw"}));
  std::map<std::string, std::set<std::string>> forms;
  for (const Result& r : rs)
    for (const Attached& a : r.attached) {
      EXPECT_EQ(a.key, 16390);
      forms[r.text].insert(a.text);
    }
  // Known words: kind 1 with their category bits (noun 0x40, verb 0x20).
  EXPECT_EQ(rs[0].flags, 1);
  EXPECT_TRUE(rs[0].categories & 0x40);
  EXPECT_EQ(forms["Dogs"], (std::set<std::string>{"dog", "dogs", "dogged", "dogging"}));
  EXPECT_EQ(rs[1].flags, 1);
  EXPECT_TRUE(rs[1].categories & 0x20);
  EXPECT_EQ(forms["printed"], (std::set<std::string>{"print", "prints", "printed", "printing"}));
  // An unknown word still gets its result, as such.
  EXPECT_EQ(rs[2].flags, 0);
  EXPECT_TRUE(rs[2].attached.empty());

  // Nouns only: known words keep only the noun bit (0xFF is an entry
  // without a category, which every mask lets through); Dogs is a noun
  // and a verb, for a word without a category, cars a noun.
  for (uint8_t option : {1, 3}) {
    const uint8_t mask = option == 1 ? 0x40 : 0x60;
    TextSession n;
    n.openBoth();
    n.text("Dogs for cars");
    n.rq.slotCount = 1;
    n.rq.slotList[0] = n.dicts[0];
    n.rq.textFlag206 = option;
    ASSERT_EQ(n.run(), 73);
    auto nr = n.results();
    ASSERT_EQ(nr.size(), 3u);
    EXPECT_EQ(nr[0].categories, mask);
    for (const Result& r : nr) {
      EXPECT_EQ(r.flags, 1) << r.text;
      EXPECT_TRUE(r.categories == 0xFF || (r.categories & ~mask) == 0) << r.text;
    }
  }
}

TEST(TextProcessing, VerificationDictionariesSettleKnownWords) {
  TextSession t;
  t.openBoth();
  t.text("the dog xqzvw 1999");
  t.rq.slotCount = 1;
  t.rq.slotList[0] = t.dicts[0];
  t.rq.textVerifyCount = 1;
  t.rq.slotList[20] = t.dicts[1];
  t.rq.textFlag212 = 1;
  ASSERT_EQ(t.run(), 73);
  // us.dic knows "the" and "dog"; the number is not checked there and is
  // unknown to the morphology dictionary.
  EXPECT_EQ(TextSession::texts(t.results()), (Texts{"xqzvw", "1999"}));
}

TEST(TextProcessing, BoundariesOf768CountSentences) {
  TextSession t;
  t.text("One two. Three.");
  t.rq.textFlag210 = 1;
  ASSERT_EQ(t.run(), 73);
  auto rs = t.results();
  std::vector<std::pair<uint16_t, uint32_t>> got;
  for (const Result& r : rs) got.push_back({r.key, r.second});
  EXPECT_EQ(got, (std::vector<std::pair<uint16_t, uint32_t>>{
                     {16395, 0}, {16389, 0}, {16389, 1}, {16395, 1}, {16389, 0}}));
  EXPECT_EQ(rs[0].type, 3);
}

TEST(TextProcessing, WeightsOf769) {
  TextSession t;
  t.withForms("dogs xqzvw");
  ASSERT_EQ(t.run(769), 73);
  auto rs = t.results();
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(rs[0].weight, 20);  // flags 1, a word result
  ASSERT_FALSE(rs[0].attached.empty());
  EXPECT_EQ(rs[0].attached[0].weight, 15);  // flags 1, a form
  EXPECT_EQ(rs[1].weight, 20);  // flags 0
}

TEST(TextProcessing, HyphenAndSlashParts) {
  TextSession t;
  t.openBoth();
  t.text("dog-xqzvw and/or");
  t.rq.slotCount = 1;
  t.rq.slotList[0] = t.dicts[0];
  ASSERT_EQ(t.run(), 73);
  auto rs = t.results();
  std::vector<std::pair<std::string, uint8_t>> got;
  for (const Result& r : rs) got.push_back({r.text, r.flags});
  // The hyphenated word (0x10) and its parts (0x40), then the slash word
  // (0x20, and 0x10 as the tokenizer marks its separator) and its parts
  // (0x80), known ones of kind 1.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, uint8_t>>{{"dog-xqzvw", 0x10},
                                                                {"dog", 0x41},
                                                                {"xqzvw", 0x40},
                                                                {"and/or", 0x30},
                                                                {"and", 0x81},
                                                                {"or", 0x81}}));
  // Part indexes: hyphen parts in byte 1, slash parts in byte 0.
  EXPECT_EQ(rs[2].second & 0xFF00, 0x100u);
  EXPECT_EQ(rs[5].second & 0xFF, 1u);
  // The parts' replacement texts, joined, on the word's result.
  ASSERT_EQ(rs[0].attached.size(), 1u);
  EXPECT_EQ(rs[0].attached[0].text, "dog-xqzvw");
  ASSERT_EQ(rs[3].attached.size(), 1u);
  EXPECT_EQ(rs[3].attached[0].text, "and/or");
}

TEST(TextProcessing, LongWordsAreUnknown) {
  TextSession t;
  t.openBoth();
  const std::string longWord(70, 'd');
  t.text("dogs " + longWord);
  t.rq.slotCount = 1;
  t.rq.slotList[0] = t.dicts[0];
  ASSERT_EQ(t.run(), 73);
  auto rs = t.results();
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(rs[1].text, longWord);
  EXPECT_EQ(rs[1].flags, 0);
}

TEST(TextProcessing, NormalisedTextsJudgedThroughIconv) {
  struct Case {
    uint16_t language;
    const char* in;
    const char* out;
  } cases[] = {
      {4841, "Äpfel.", "aepfel"},
      {4841, "Straße", "strasse"},
      {4839, "Straße", "straße"},
      {14122, "Ærø", "aeroe"},
      {6011, "Ünïcode", "ünïcode"},
  };
  for (const Case& c : cases) {
    TextSession t;
    t.text(convert(c.in, "UTF-8", "CP850"));
    t.rq.languageId = c.language;
    t.rq.normalizeOption = 1;
    ASSERT_EQ(t.run(), 73) << c.in;
    auto rs = t.results();
    ASSERT_EQ(rs.size(), 1u) << c.in;
    EXPECT_EQ(convert(rs[0].text, "CP850", "UTF-8"), c.out) << c.in;
  }
}

// A text whose results overflow the caller's arena comes in parts, and
// the parts together are the results of one large call.
TEST(TextProcessing, ResultsOverflowingTheArenaContinue) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += (i % 7 == 6 ? "cars. " : "word" + std::to_string(i % 50) + " ");
  TextSession whole(65536);
  whole.withForms(text);
  whole.rq.textFlag210 = 1;
  ASSERT_EQ(whole.run(), 73);
  auto line = [](const Result& r) {
    std::string l = r.text + "/" + std::to_string(r.key) + "/" + std::to_string(r.second);
    for (const Attached& a : r.attached) l += "/" + a.text;
    return l;
  };
  std::vector<std::string> expected;
  for (const Result& r : whole.results()) expected.push_back(line(r));
  size_t words = 0, boundaries = 0;
  for (const Result& r : whole.results()) (r.key == 16395 ? boundaries : words) += 1;
  EXPECT_EQ(words, 1000u);
  EXPECT_EQ(boundaries, 143u);  // one per sentence
  std::vector<std::string> got;
  TextSession parts(2048);
  parts.withForms(text);
  parts.rq.textFlag210 = 1;
  uint16_t rc = parts.run();
  int calls = 1;
  for (; rc == 76 && calls < 2000; ++calls) {
    EXPECT_EQ(parts.rq.moreData, 1);
    EXPECT_NE(parts.rq.tokenOut2, nullptr);
    for (const Result& r : parts.results()) got.push_back(line(r));
    rc = parts.run(768, true);
  }
  ASSERT_EQ(rc, 73);
  EXPECT_GT(calls, 10);
  for (const Result& r : parts.results()) got.push_back(line(r));
  EXPECT_EQ(got, expected);
  // A continuation after the text is done has nothing to continue.
  EXPECT_EQ(parts.run(768, true), 27);
}

TEST(TextProcessing, ContinuationWithChangedOptionsIsRefused) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "dogs ";
  TextSession t(1024);
  t.withForms(text);
  ASSERT_EQ(t.run(), 76);
  const size_t first = t.results().size();
  t.rq.textFlag218 = 0;
  EXPECT_EQ(t.run(768, true), 41);
  EXPECT_EQ(t.rq.moreData, 1);  // still pending
  // The refusal changed nothing: with the option restored the text goes on.
  t.rq.textFlag218 = 1;
  size_t total = first;
  uint16_t rc = t.run(768, true);
  for (int guard = 0; rc == 76 && guard < 100; ++guard) {
    total += t.results().size();
    rc = t.run(768, true);
  }
  ASSERT_EQ(rc, 73);
  total += t.results().size();
  EXPECT_EQ(total, 200u);
  // The same lists in another order are the same lists.
  TextSession o(1024);
  o.openBoth();
  o.text(text);
  o.rq.slotCount = 2;
  o.rq.slotList[0] = o.dicts[0];
  o.rq.slotList[1] = o.dicts[1];
  ASSERT_EQ(o.run(), 76);
  std::swap(o.rq.slotList[0], o.rq.slotList[1]);
  EXPECT_EQ(o.run(768, true), 76);
  o.rq.slotCount = 1;
  EXPECT_EQ(o.run(768, true), 41);
}

TEST(TextProcessing, VerificationOnlyLooksWordsUpByTheirBaseForms) {
  TextSession t;
  t.openBoth();
  t.text("Dogs ran xqzvw");
  t.rq.slotCount = 1;
  t.rq.slotList[0] = t.dicts[0];
  t.rq.morphOption = 1;
  ASSERT_EQ(t.run(), 73);
  auto rs = t.results();
  std::vector<std::pair<std::string, uint8_t>> got;
  for (const Result& r : rs) got.push_back({r.text, r.flags});
  // The first word of the text stands for its dictionary form; later words
  // for themselves; an unknown word as such.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, uint8_t>>{{"dogs", 1}, {"ran", 1}, {"xqzvw", 0}}));
  for (const Result& r : rs) EXPECT_TRUE(r.attached.empty());
}

TEST(TextProcessing, GeneratedWordsOf769) {
  TextSession t;
  t.openBoth();
  t.text("printed");
  t.rq.slotCount = 1;
  t.rq.slotList[0] = t.dicts[0];
  t.rq.textFlag217 = 1;
  ASSERT_EQ(t.run(769), 73);
  auto rs = t.results();
  ASSERT_EQ(rs.size(), 1u);
  std::set<std::string> generated;
  for (const Attached& a : rs[0].attached) {
    EXPECT_EQ(a.key, 16388);
    EXPECT_EQ(a.weight, 6);  // flags 1, a generated word
    generated.insert(a.text);
  }
  EXPECT_TRUE(generated.count("printing")) << generated.size();
  // Words the verification dictionary knows are left out.
  TextSession v;
  v.openBoth();
  v.text("printed");
  v.rq.slotCount = 1;
  v.rq.slotList[0] = v.dicts[0];
  v.rq.textVerifyCount = 1;
  v.rq.slotList[20] = v.dicts[1];
  v.rq.textFlag217 = 1;
  ASSERT_EQ(v.run(769), 73);
  std::set<std::string> unknown;
  for (const Result& r : v.results())
    for (const Attached& a : r.attached) unknown.insert(a.text);
  EXPECT_FALSE(unknown.count("printing"));
  for (const std::string& u : unknown) EXPECT_EQ(generated.count(u), 1u) << u;
}

// Option 214: the words of a word's analyses (code 5) whose base form has
// category 7 are attached; words the verification dictionary knows are not.
TEST(TextProcessing, AnalysedWordsOf769) {
  TempDir dir;
  std::istringstream in(
      "language 1\nsubkind 36\n[categories]\nNOUN 2\nJOINED 7\n[families]\nNOUN dog dogs\nNOUN house houses\n"
      "JOINED dogkennel dogkennels\nNOUN kennel kennels\n[analyses]\ndogkennel 7 +dog +kennel |\nkennel 2 =dog |\n");
  auto bytes = dictwriter::writeDictionary(dictwriter::parseDescription(in));
  const std::string path = dir.file("an.dic", std::string(bytes.begin(), bytes.end()));
  auto analysed = [&](bool verify) {
    TextSession t;
    const uint8_t slot = t.open(path);
    t.text("dogkennels kennel");
    t.rq.slotCount = 1;
    t.rq.slotList[0] = slot;
    if (verify) {
      t.rq.textVerifyCount = 1;
      t.rq.slotList[20] = t.open(systemFile("us.dic"));
    }
    t.rq.textFlag214 = 1;
    EXPECT_EQ(t.run(769), 73);
    std::map<std::string, std::set<std::string>> got;
    for (const Result& r : t.results())
      for (const Attached& a : r.attached) {
        EXPECT_EQ(a.key, 16396);
        got[r.text].insert(a.text);
      }
    return got;
  };
  using Got = std::map<std::string, std::set<std::string>>;
  // kennel's entry is a noun's (category 2): nothing attached.
  EXPECT_EQ(analysed(false), (Got{{"dogkennels", {"dogkennel", "dog", "kennel"}}}));
  EXPECT_EQ(analysed(true), (Got{{"dogkennels", {"dogkennel"}}}));
}

// German compounds: the word is unknown to a dictionary without
// morphology, and option 216 decomposes it through code 8.
TEST(TextProcessing, UnknownWordsDecompose) {
  TempDir dir;
  std::istringstream in("language 3\nsubkind 16\n[words]\nSauerstoff\nFlasche\nHaus\n");
  auto bytes = dictwriter::writeDictionary(dictwriter::parseDescription(in));
  const std::string path = dir.file("de.dic", std::string(bytes.begin(), bytes.end()));
  TextSession t;
  const uint8_t slot = t.open(path);
  t.text("Sauerstoffflasche Haus");
  t.rq.languageId = 4841;
  t.rq.slotCount = 1;
  t.rq.slotList[0] = slot;
  t.rq.textFlag216 = 1;
  ASSERT_EQ(t.run(), 73);
  auto rs = t.results();
  std::vector<std::tuple<std::string, uint8_t, uint32_t>> got;
  for (const Result& r : rs) got.push_back({r.text, r.flags, r.second >> 16});
  // The word (kind 2), its components (kind 3, numbered, with the word's
  // capital), then a four-letter word that never decomposes.
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, uint8_t, uint32_t>>{
                     {"Sauerstoffflasche", 2, 0}, {"Sauerstoff", 3, 1}, {"Flasche", 3, 2}, {"Haus", 0, 0}}));
  ASSERT_EQ(rs[0].attached.size(), 1u);
  EXPECT_EQ(rs[0].attached[0].text, "SauerstoffFlasche");
  // Without the option the word is only unknown.
  TextSession p;
  const uint8_t s2 = p.open(path);
  p.text("Sauerstoffflasche");
  p.rq.languageId = 4841;
  p.rq.slotCount = 1;
  p.rq.slotList[0] = s2;
  ASSERT_EQ(p.run(), 73);
  auto ps = p.results();
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0].flags, 0);
}

// 769 joins a word with a non-text entry glued to it into a phrase.
TEST(TextProcessing, PhrasesOf769) {
  TextSession t;
  std::string a = "New", mark = "&", b = "York today";
  NlpWordEntry list[3] = {};
  list[0].word = a.data();
  list[0].length = uint16_t(a.size());
  list[0].processed = 1;
  list[1].word = mark.data();
  list[1].length = uint16_t(mark.size());
  list[1].processed = 5;
  list[2].word = b.data();
  list[2].length = uint16_t(b.size());
  list[2].processed = 1;
  t.rq.wordList = list;
  t.rq.wordCount = 3;
  ASSERT_EQ(t.run(769), 73);
  std::vector<std::pair<uint16_t, std::string>> got;
  for (const Result& r : t.results()) got.push_back({r.type, r.text});
  EXPECT_EQ(got, (std::vector<std::pair<uint16_t, std::string>>{{9, "New"}, {5, "&"}, {9, "York"}, {9, "today"}}));
}

}  // namespace


// A request keeps the forms it found for a word while it goes on; another
// request in between ends it, so no kept answer outlives a change.
TEST(TextProcessing, FormsKeptWhileARequestGoesOnAnswerAsTheFirstTime) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += i % 3 ? "dogs " : "printed ";
  TextSession t(1024);
  t.withForms(text);
  auto forms = [](const Result& r) {
    std::vector<std::string> f;
    for (const Attached& a : r.attached) f.push_back(a.text);
    return f;
  };
  std::map<std::string, std::vector<std::string>> seen;
  uint16_t rc = t.run();
  for (int calls = 0; rc == 76 && calls < 3; ++calls) {
    for (const Result& r : t.results()) {
      ASSERT_FALSE(r.attached.empty()) << r.text;
      auto [it, added] = seen.emplace(r.text, forms(r));
      EXPECT_EQ(forms(r), it->second) << r.text;
    }
    rc = t.run(768, true);
  }
  EXPECT_EQ(seen.size(), 2u);
  t.rq.continueFlag = 0;
  ASSERT_EQ(t.call(NLP_CLOSE_DICT), 73);
  EXPECT_EQ(t.run(768, true), 27);
}
