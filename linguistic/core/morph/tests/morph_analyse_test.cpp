// Morphological analysis (code 5) through the request entry: typed records
// from a dictionary's analysis stream and from a user dictionary's links.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "analysis_records.h"
#include "dictwriter.h"
#include "iconv_text.h"
#include "temp_dir.h"
#include "request_words.h"
#include "test_session.h"

namespace {

const char* kFixture =
    "language 1\n"
    "subkind 36\n"
    "blocksize 128\n"
    "[words]\n"
    "sing/0:er\n"
    "singalong\n"
    "[categories]\n"
    "VERB 1\n"
    "NOUN 2\n"
    "[families]\n"
    "VERB print prints printed printing\n"
    "NOUN print prints\n"
    "NOUN printer printers\n"
    "NOUN dog dogs\n"
    "NOUN house houses\n"
    "NOUN doghouse doghouses\n"
    "NOUN lodge lodges\n"
    "VERB reprint reprints reprinted reprinting\n"
    "[analyses]\n"
    "printer 2 =print |\n"
    "doghouse 7 +dog +house |\n"
    "singalong 4 =sing/1 ~x .\n"
    "house 2 ~abc |\n"
    "lodge 8 @dog |\n"
    "reprint 10 =print |\n"
    "reprint 2 =house |\n";

std::string fixtureBytes(const std::string& text = kFixture) {
  std::istringstream in(text);
  auto bytes = dictwriter::writeDictionary(dictwriter::parseDescription(in));
  return std::string(bytes.begin(), bytes.end());
}

struct Analyser : TestSession {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(4096);
  RequestWords words;
  uint8_t slots[4] = {};
  int slotCount = 0;
  uint16_t page = 850;

  uint16_t open(const std::string& path) {
    const uint16_t rc = openDictionary(path, buffer.data(), uint32_t(buffer.size()), page);
    if (rc == 73 || rc == 100 || rc == 37) slots[slotCount++] = buffer[0];
    return rc;
  }
  uint16_t analyse(const std::string& w, uint8_t limit = 255, uint32_t length = 4096) {
    words.put(rq, {w}, std::vector<uint8_t>(slots, slots + slotCount), buffer.data(), length);
    rq.analysisLimit = limit;
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    return call(5, page);
  }
  std::vector<Rec> list() {
    Recs r;
    EXPECT_TRUE(readRecords(buffer.data(), rq.bytesUsed, r)) << "the records do not parse";
    EXPECT_EQ(rq.itemCount, r.size());
    return r;
  }
};

TEST(Analysis, BaseFormsAndTheWordsTheirEntriesRelate) {
  TempDir d;
  Analyser x;
  ASSERT_EQ(x.open(d.file("a.dic", fixtureBytes())), 73);
  struct Case {
    const char* word;
    uint8_t limit;
    Recs want;
  } cases[] = {
      // A class reference: the word and every form of its paradigm.
      {"printer", 255, {{1, "printer"}, {2, "2"}, {3, ""}, {7, "print prints printed printing"}, {4, ""}}},
      // An inflected form: its base form's entry.
      {"printers", 255, {{1, "printer"}, {2, "2"}, {3, ""}, {7, "print prints printed printing"}, {4, ""}}},
      // A compound: the parts joined, then each part.
      {"doghouse", 255, {{1, "doghouse"}, {2, "7"}, {7, "dog house"}, {6, "k2:dog"}, {6, "k2:house"}, {4, ""}}},
      // A derived form of the word data named by a class code.
      {"singalong", 255, {{1, "singalong"}, {2, "4"}, {7, "singer"}, {4, ""}, {5, ""}}},
      // A word-number reference; category 8 belongs to the noun group.
      {"lodge", 2, {{1, "lodge"}, {2, "8"}, {3, ""}, {7, "dog dogs"}, {4, ""}}},
      // Category 10 is in the verb group: the first sub-entry fits 1 ...
      {"reprint", 1, {{1, "reprint"}, {2, "10"}, {3, ""}, {7, "print prints printed printing"}, {4, ""}}},
      // ... and is passed over for the noun group.
      {"reprint", 2, {{1, "reprint"}, {2, "2"}, {3, ""}, {7, "house houses"}, {4, ""}}},
      // A possessive is analysed as a noun.
      {"printer's", 255, {{1, "printer"}, {2, "2"}, {3, ""}, {7, "print prints printed printing"}, {4, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " limit " + std::to_string(c.limit));
    ASSERT_EQ(x.analyse(c.word, c.limit), 73);
    EXPECT_EQ(x.list(), c.want);
    EXPECT_EQ(x.rq.answerSlot, x.slots[0]);
  }
}

TEST(Analysis, WordsWithoutRecordsAndRefusals) {
  TempDir d;
  Analyser x;
  ASSERT_EQ(x.open(d.file("a.dic", fixtureBytes())), 73);
  struct Case {
    const char* word;
    uint8_t limit;
    uint16_t rc;
  } cases[] = {
      {"printer", 1, 62},  // its only sub-entry is a noun's
      {"dog", 255, 62},    // known, without an entry
      {"house", 255, 62},  // a group that gives nothing leaves nothing
      {"qzxv", 255, 87},   // unknown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(x.analyse(c.word, c.limit), c.rc);
    EXPECT_EQ(x.rq.bytesUsed, 0u);
    EXPECT_EQ(x.rq.itemCount, 0u);
  }
  EXPECT_EQ(x.analyse("printer", 255, 11), 76);  // the first record does not fit
  EXPECT_EQ(x.rq.bytesUsed, 0u);
  // Four records fit: they stay, and the call reports the full buffer.
  EXPECT_EQ(x.analyse("printer", 255, 3 + 9 + 3 + 1 + 3), 76);
  EXPECT_EQ(x.rq.bytesUsed, 19u);
  EXPECT_EQ(x.rq.itemCount, 3u);
  x.rq.listMode = 0;
  x.rq.functionCode = 5;
  NlpEntry(&x.rq);
  EXPECT_EQ(x.rq.returnCode, 14);
  x.rq.listMode = 1;
  x.rq.dataBuffer = nullptr;
  NlpEntry(&x.rq);
  EXPECT_EQ(x.rq.returnCode, 69);
  x.rq.dataBuffer = x.buffer.data();
  x.rq.slotCount = 0;
  NlpEntry(&x.rq);
  EXPECT_EQ(x.rq.returnCode, 12);
}

// A dictionary without the analysis flag is not asked; one with the flag
// but no stream knows the word and relates nothing.
TEST(Analysis, DictionariesWithoutAnAnalysisStream) {
  TempDir d;
  std::string flagged = kFixture;
  flagged = flagged.substr(0, flagged.find("[analyses]"));
  std::string plain = flagged;
  plain.replace(plain.find("subkind 36"), 10, "subkind 32");
  Analyser x;
  ASSERT_EQ(x.open(d.file("p.dic", fixtureBytes(plain))), 73);
  EXPECT_EQ(x.analyse("printer"), 87);
  EXPECT_EQ(x.rq.bytesUsed, 0u);
  Analyser y;
  ASSERT_EQ(y.open(d.file("f.dic", fixtureBytes(flagged))), 73);
  EXPECT_EQ(y.analyse("printer"), 62);
  EXPECT_EQ(y.rq.bytesUsed, 0u);
}

// Damaged streams give 86, never a read outside the image.
TEST(Analysis, DamagedStreamsAreInternalErrors) {
  TempDir d;
  const std::string good = fixtureBytes();
  const size_t bs = 128;
  const size_t e = size_t(uint8_t(good[58]) << 8 | uint8_t(good[59]));
  ASSERT_GT(e, 0u);
  struct Case {
    const char* what;
    size_t at;
    std::string bytes;
    uint16_t open, analyse;
  } cases[] = {
      {"index count past its blocks", e * bs + 30, std::string("\x7F\xFF", 2), 73, 86},
      {"first word position outside the block", (e + 1) * bs, std::string("\x7F\x00", 2), 73, 86},
      {"stream blocks beyond the file", e * bs + 30, std::string("\x00\x09", 2), 73, 86},
      {"section beyond the file", 60, std::string("\x7F\xFF", 2), 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    bad.replace(c.at, c.bytes.size(), c.bytes);
    Analyser x;
    ASSERT_EQ(x.open(d.file(std::string("bad") + std::to_string(&c - cases) + ".dic", bad)), c.open);
    if (c.open == 73) {
      EXPECT_EQ(x.analyse("printer"), c.analyse);
    }
  }
  // A stream that runs on into blocks that are not there: each item of the
  // first word read as a long letter string.
  std::string bad = good;
  for (size_t i = (e + 1) * bs + 2; i < (e + 2) * bs; ++i) bad[i] = char(0xFF);
  Analyser x;
  ASSERT_EQ(x.open(d.file("run.dic", bad)), 73);
  const uint16_t rc = x.analyse("printer");
  EXPECT_TRUE(rc == 86 || rc == 62) << rc;
}

// The user-dictionary branch: the entry's linked word and list, and the
// links of the word's other forms.
TEST(Analysis, UserDictionaryLinks) {
  TempDir d;
  Analyser x;
  ASSERT_EQ(x.open(d.file("u.add",
                          "KWD v1.0 t4-EnglishUS\n"
                          "print <list1>press<list2>stamp, imprint\n"
                          "printed <list2>published\n"
                          "plain\n")),
            73);
  ASSERT_EQ(x.open(d.file("a.dic", fixtureBytes())), 73);
  ASSERT_EQ(x.analyse("print"), 73);
  EXPECT_EQ(x.list(), (Recs{{1, "press"}, {7, "stamp"}, {7, "imprint"}, {7, "published"}}));
  EXPECT_EQ(x.rq.answerSlot, x.slots[0]);
  // Without links: nothing related.
  EXPECT_EQ(x.analyse("plain"), 62);
  EXPECT_EQ(x.rq.bytesUsed, 0u);
  // Not in the user dictionary: the main dictionary answers.
  ASSERT_EQ(x.analyse("printer"), 73);
  EXPECT_EQ(x.rq.answerSlot, x.slots[1]);
}

// Korean and Japanese dictionaries keep their words as keys of the
// characters' double-byte codes: under a double-byte page code 5 seeks the
// word's key there. The dictionaries carry no analysis stream, so a word
// they know relates nothing (62) and its slot answers.
TEST(Analysis, DoubleByteWordsAreSoughtAsKeys) {
  TempDir d;
  struct Case {
    uint16_t page;
    const char* charset;  // the session page, for iconv
    const char* description;
    const char* known;
    const char* unknown;
  } cases[] = {
      {932, "CP932", "language 30\nsubkind 36\ndbcs CP932\nblocksize 256\n[categories]\nN 2\n"
                     "[families]\nN 犬\nN 一二三四五六七八九\n",
       "犬", "鳥"},
      {949, "CP949", "language 27\nsubkind 36\ndbcs IBM933\nblocksize 256\n[categories]\nNN 2\n"
                     "[families]\nNN 학교\nNN 친구\n",
       "학교", "사과"},
      {933, "IBM933", "language 27\nsubkind 36\ndbcs IBM933\nblocksize 256\n[categories]\nNN 2\n"
                      "[families]\nNN 학교\nNN 친구\n",
       "친구", "사과"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    Analyser x;
    x.page = c.page;
    const std::string name = "cjk" + std::to_string(c.page) + ".dic";
    ASSERT_EQ(x.open(d.file(name, fixtureBytes(c.description))), 73);
    EXPECT_EQ(x.analyse(encoded(c.charset, c.known)), 62);
    EXPECT_EQ(x.rq.answerSlot, x.slots[0]);
    EXPECT_EQ(x.rq.bytesUsed, 0u);
    EXPECT_EQ(x.analyse(encoded(c.charset, c.unknown)), 87);
    EXPECT_EQ(x.rq.answerSlot, 255);
    EXPECT_EQ(x.analyse(encoded(c.charset, "dog")), 87);  // no word of the alphabet is kept as a key
  }
  // A dictionary of the alphabet under the same page: its words as ever,
  // and no double-byte word.
  Analyser x;
  x.page = 932;
  ASSERT_EQ(x.open(d.file("a.dic", fixtureBytes())), 73);
  ASSERT_EQ(x.analyse("printer"), 73);
  EXPECT_EQ(x.list(), (Recs{{1, "printer"}, {2, "2"}, {3, ""}, {7, "print prints printed printing"}, {4, ""}}));
  EXPECT_EQ(x.analyse(encoded("CP932", "犬")), 87);
}

// A key longer than 36 letters (10 characters) is none of the dictionary's
// words: the next listed slot is asked, here a user dictionary that holds
// the word. The 9-character word, a key of 36 letters, is the dictionary's.
TEST(Analysis, ATooLongKeyPassesToTheNextSlot) {
  TempDir d;
  Analyser x;
  x.page = 932;
  const std::string nine = encoded("CP932", "一二三四五六七八九"), ten = encoded("CP932", "一二三四五六七八九十");
  ASSERT_EQ(x.open(d.file("jpn.dic", fixtureBytes("language 30\nsubkind 36\ndbcs CP932\nblocksize 256\n"
                                                  "[categories]\nN 2\n[families]\nN 一二三四五六七八九\n"))),
            73);
  EXPECT_EQ(x.analyse(ten), 87);
  const std::string user = (d.path / "mine").string();
  x.rq.dictName = user.c_str();
  x.rq.languageId = 10564;
  ASSERT_EQ(x.call(NLP_CREATE_USER_DICT, 932), 73);
  x.rq.dictName = nullptr;
  x.slots[x.slotCount++] = x.buffer[0];
  x.words.put(x.rq, {ten}, {x.slots[1]}, x.buffer.data(), uint32_t(x.buffer.size()));
  ASSERT_EQ(x.call(NLP_ADD_WORDS, 932), 73);
  EXPECT_EQ(x.analyse(ten), 62);  // held without links
  EXPECT_EQ(x.rq.answerSlot, x.slots[1]);
  EXPECT_EQ(x.analyse(nine), 62);
  EXPECT_EQ(x.rq.answerSlot, x.slots[0]);
}

}  // namespace
