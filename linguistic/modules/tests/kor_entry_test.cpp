// Korean word forms (code 17) through the request entry: a dictionary of
// stems written by the project's writer in the Korean double-byte codes,
// a session under a Korean code page, and the analyser's stems read back
// from the form list.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "dictwriter.h"
#include "iconv_text.h"
#include "mod_session.h"
#include "temp_dir.h"
#include "request_words.h"
#include "test_session.h"

namespace {

// A form list as the shared reader gives it; `ok` only when it ends exactly
// at the byte total.
struct List {
  bool ok = false;
  std::string word;
  std::vector<modtest::FormEntry> entries;
  const modtest::FormEntry* withForm(const std::string& f) const {
    for (const auto& e : entries)
      if (!e.forms.empty() && e.forms[0] == f) return &e;
    return nullptr;
  }
};
// The tag bytes up to the first zero; bytes 8-9 of an entry, which the
// double-byte path fills with the tag number.
std::string tagOf(const modtest::FormEntry& e) { return e.tag.substr(0, strnlen(e.tag.data(), 7)); }
unsigned tagNumberOf(const modtest::FormEntry& e) { return e.reserved; }

// EBCDIC of a tag.
std::string ebcdic(const std::string& ascii) {
  std::string s;
  for (char c : ascii) {
    if (c >= 'A' && c <= 'I') s += char(0xC1 + (c - 'A'));
    else if (c >= 'J' && c <= 'R') s += char(0xD1 + (c - 'J'));
    else if (c >= 'S' && c <= 'Z') s += char(0xE2 + (c - 'S'));
    else if (c == '_') s += char(0x6D);
  }
  return s;
}

// Stems with Korean tags: NN (1) a noun, VIV (5) a regular verb, VI_RDV
// (36) a verb of the ㄷ type, VI_RLV (25) one of the ㄹ type, DIV (2) a
// stem of 하다 forms, ETJ (11) a whole word of class set 2.
const char* kStems =
    "[categories]\nNN 2\nVIV 1\nVI_RDV 1\nVI_RLV 1\nDIV 1\nETJ 3\n"
    "[families]\n"
    "NN 학교\nNN 친구\nNN 집\n"
    "VIV 가\nVIV 먹\n"
    "VI_RDV 걷\n"
    "VI_RLV 살\n"
    "DIV 조용\n"
    "ETJ 아주\n";

std::string write(const TempDir& d, const std::string& name, const std::string& body) {
  std::istringstream in("language 27\nsubkind 32\ndbcs IBM933\nblocksize 256\n" + body);
  auto bytes = dictwriter::writeDictionary(dictwriter::parseDescription(in));
  return d.file(name, std::string(bytes.begin(), bytes.end()));
}

struct Korean : TestSession {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(4096);
  RequestWords words;
  std::vector<uint8_t> slots;
  uint16_t page = 949;
  const char* iconvName = "CP949";
  uint8_t open(const std::string& path) {
    const uint16_t rc = openDictionary(path, buffer.data(), uint32_t(buffer.size()), page);
    EXPECT_EQ(rc, 73) << path;
    slots.push_back(buffer[0]);
    return buffer[0];
  }
  // The word as the page writes it; IBM933's double-byte run keeps its shift codes.
  std::string inPage(const std::string& utf8) const { return encoded(iconvName, utf8); }
  uint16_t expand(const std::string& utf8, uint32_t length = 4096) {
    words.put(rq, {inPage(utf8)}, slots, buffer.data(), length);
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    return call(17, page);
  }
  List list() const {
    List l;
    l.ok = modtest::parseFormList(buffer.data(), rq.bytesUsed, false, l.word, l.entries);
    return l;
  }
};

TEST(KoreanForms, StemsOfInflectedWordsUnderCode949) {
  TempDir d;
  Korean k;
  const uint8_t slot = k.open(write(d, "kor.dic", kStems));
  struct Case {
    const char* word;
    const char* stem;
    const char* tag;
    int category;
    int stemKind;  // the entry's tag number
  } cases[] = {
      {"학교로", "학교", "NN", 2, 1},      // noun + particle (로 looked up as 으로)
      {"친구한테", "친구", "NN", 2, 1},
      {"간다", "가", "VIV", 1, 101},       // the final ㄴ begins the ending
      {"먹었다", "먹", "VIV", 1, 101},
      {"걸어", "걷", "VI_RDV", 1, 101},    // ㄷ irregular: the stem's own class says so
      {"사는", "살", "VI_RLV", 1, 101},    // ㄹ drops before ㄴ
      {"조용토록", "조용", "DIV", 1, 1},   // a contracted 하도록 form
      {"아주", "아주", "ETJ", 3, 11},      // a whole word of class set 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_EQ(k.expand(c.word), 73);
    const List l = k.list();
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.word, k.inPage(c.word));
    const modtest::FormEntry* e = l.withForm(k.inPage(c.stem));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(tagOf(*e), ebcdic(c.tag));
    EXPECT_EQ(e->category, c.category);
    EXPECT_EQ(tagNumberOf(*e), unsigned(c.stemKind));
    EXPECT_NE(e->id, 0u);  // the reading's class
    EXPECT_EQ(e->forms.size(), 1u);
    EXPECT_EQ(k.rq.answerSlot, slot);
  }
  // A stem of the wrong type is not taken: 걷어 is no form of 걷 (it would be 걸어).
  ASSERT_EQ(k.expand("걷어"), 87);
  EXPECT_EQ(k.rq.bytesUsed, 0u);
}

TEST(KoreanForms, ContractionsHanjaAndUnknownWords) {
  TempDir d;
  Korean k;
  k.open(write(d, "kor.dic", kStems));
  // 난 from the built-in contraction list: 나 with the tag NN.
  ASSERT_EQ(k.expand("난"), 73);
  List l = k.list();
  ASSERT_TRUE(l.ok);
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].forms[0], k.inPage("나"));
  EXPECT_EQ(tagOf(l.entries[0]), ebcdic("NN"));
  EXPECT_EQ(l.entries[0].category, 2);
  // Hanja then Hangul: 75, the Hanja as stem with no class.
  ASSERT_EQ(k.expand("韓國을"), 75);
  l = k.list();
  ASSERT_TRUE(l.ok);
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].forms[0], k.inPage("韓國"));
  EXPECT_EQ(tagNumberOf(l.entries[0]), 107u);
  EXPECT_EQ(l.entries[0].category, 255);
  EXPECT_EQ(tagOf(l.entries[0]), "");
  // Unknown: nothing written.
  EXPECT_EQ(k.expand("하늘"), 87);
  EXPECT_EQ(k.rq.bytesUsed, 0u);
  // A word of full-width Latin letters alone has no analysis.
  EXPECT_EQ(k.expand("ＡＢＣ"), 87);
  // Buffers too small for the word, or for the entry after it.
  const size_t word = k.inPage("학교로").size();
  EXPECT_EQ(k.expand("학교로", uint32_t(word)), 93);
  EXPECT_EQ(k.rq.bytesUsed, 0u);
  EXPECT_EQ(k.expand("학교로", uint32_t(word + 2 + 13)), 93);
  ASSERT_EQ(k.expand("학교로", uint32_t(word + 2 + 13 + 1 + 4 + 1)), 73);
  EXPECT_TRUE(k.list().ok);
}

TEST(KoreanForms, StemsAreFoundInAnyListedSlot) {
  TempDir d;
  Korean k;
  k.open(write(d, "a.dic", "[categories]\nNN 2\n[families]\nNN 책\n"));
  const uint8_t second = k.open(write(d, "b.dic", kStems));
  k.open(write(d, "c.dic", "[categories]\nNN 2\n[families]\nNN 문\n"));
  ASSERT_EQ(k.expand("학교로"), 73);
  const List l = k.list();
  ASSERT_TRUE(l.ok);
  ASSERT_NE(l.withForm(k.inPage("학교")), nullptr);
  EXPECT_EQ(tagNumberOf(*l.withForm(k.inPage("학교"))), 1u);
  EXPECT_EQ(k.rq.answerSlot, second);
  ASSERT_EQ(k.expand("문을"), 73);
  EXPECT_EQ(k.rq.answerSlot, k.slots[2]);
}

TEST(KoreanForms, TheHostPageWritesFormsBetweenShiftCodes) {
  TempDir d;
  Korean k;
  k.page = 933;
  k.iconvName = "IBM933";
  k.open(write(d, "kor.dic", kStems));
  ASSERT_EQ(k.expand("학교로"), 73);
  const List l = k.list();
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.word, encoded("IBM933", "학교로"));
  ASSERT_NE(l.withForm(encoded("IBM933", "학교")), nullptr);
}

// UCS-2 with the Korean language id takes the double-byte path too; forms
// come back as UTF-16 code units.
TEST(KoreanForms, Ucs2WithTheKoreanLanguage) {
  TempDir d;
  Korean k;
  k.page = 13488;
  k.iconvName = "UTF-16BE";
  k.rq.languageId = 11438;
  ASSERT_EQ(k.call(6, 13488), 19);  // the session's language: its tokenizer and tables
  k.open(write(d, "kor.dic", kStems));
  ASSERT_EQ(k.expand("걸어"), 73);
  const List l = k.list();
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.word, encoded("UTF-16BE", "걸어"));
  ASSERT_NE(l.withForm(encoded("UTF-16BE", "걷")), nullptr);
}

}  // namespace
