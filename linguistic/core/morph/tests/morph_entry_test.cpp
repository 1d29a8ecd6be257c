// Word-form expansion (code 17) through the request entry, as the book
// engine calls it: the list is read by a parser written from the list's
// description, and EBCDIC text is judged through iconv.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "dictwriter.h"
#include "temp_dir.h"
#include "request_words.h"
#include "test_session.h"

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

// One entry of a form list.
struct FormEntry {
  uint8_t head[13] = {};
  std::vector<std::string> forms;
  std::vector<uint32_t> values;
};
struct FormList {
  bool ok = false;
  std::string word;
  std::vector<FormEntry> entries;
};

// u8 L, L bytes, u8 N; per entry 13 bytes whose last is F, F counted forms,
// u8 n and n 32-bit values (little-endian). Everything inside `used`.
FormList parse(const uint8_t* b, size_t used) {
  FormList l;
  size_t at = 0;
  auto take = [&](size_t n) { return at + n <= used ? (at += n, true) : false; };
  if (!take(1) || !take(b[0])) return l;
  l.word.assign(reinterpret_cast<const char*>(b + 1), b[0]);
  if (!take(1)) return l;
  const int n = b[at - 1];
  for (int e = 0; e < n; ++e) {
    FormEntry fe;
    if (!take(13)) return l;
    std::copy(b + at - 13, b + at, fe.head);
    for (int f = 0; f < fe.head[12]; ++f) {
      if (!take(1)) return l;
      const size_t len = b[at - 1];
      if (!take(len)) return l;
      fe.forms.emplace_back(reinterpret_cast<const char*>(b + at - len), len);
    }
    if (!take(1)) return l;
    const int values = b[at - 1];
    for (int v = 0; v < values; ++v) {
      if (!take(4)) return l;
      fe.values.push_back(uint32_t(b[at - 4]) | uint32_t(b[at - 3]) << 8 | uint32_t(b[at - 2]) << 16 |
                          uint32_t(b[at - 1]) << 24);
    }
    l.entries.push_back(fe);
  }
  l.ok = at == used;
  return l;
}

struct Expander : TestSession {
  uint8_t buffer[4096] = {};
  RequestWords words;
  uint16_t ccsid;
  uint8_t slot = 0;

  explicit Expander(uint16_t page) : ccsid(page) {
    rq.functionCode = NLP_CLOSE_SESSION;
    NlpEntry(&rq);
    rq = NlpRequest{};
    rq.ccsid = page;
    rq.functionCode = NLP_OPEN_SESSION;
    NlpEntry(&rq);
  }
  uint16_t open(const std::string& path) {
    const uint16_t rc = openDictionary(path, buffer, sizeof buffer, ccsid);
    slot = buffer[0];
    return rc;
  }
  // The word in UTF-8, sent in the session's code page.
  uint16_t expand(const std::string& utf8, const char* page = "IBM500") {
    words.put(rq, {convert(utf8, "UTF-8", page)}, {slot}, buffer, sizeof buffer);
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    return call(17, ccsid);
  }
  FormList list() const { return parse(buffer, rq.bytesUsed); }
};

std::set<std::string> formsOf(const FormList& l, const char* page = "IBM500") {
  std::set<std::string> s;
  for (auto& e : l.entries)
    for (auto& f : e.forms) s.insert(convert(f, page, "UTF-8"));
  return s;
}

TEST(WordForms, EnglishWordsExpandThroughTheRequestEntryOnEbcdic) {
  Expander x(500);
  ASSERT_EQ(x.rq.returnCode, 73);
  ASSERT_EQ(x.open(systemFile("zuvengl.dic")), 73);
  struct Case {
    const char* word;
    std::set<std::string> forms;
    bool nounsOnly;
  } cases[] = {
      // dog is a noun and a verb; the possessive keeps the noun readings only
      {"dog", {"dog", "dogs", "dogged", "dogging"}, false},
      {"dogs", {"dog", "dogs", "dogged", "dogging"}, false},
      {"dog's", {"dog", "dogs"}, true},
      {"Dogs", {"dog", "dogs", "dogged", "dogging"}, false},
      {"printed", {"print", "prints", "printed", "printing"}, false},
      {"went", {"go", "goes", "went", "gone", "going"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_EQ(x.expand(c.word), 73);
    EXPECT_EQ(x.rq.answerSlot, x.slot);
    FormList l = x.list();
    ASSERT_TRUE(l.ok) << "the list runs to bytesUsed";
    // The head keeps the word as typed, capital and possessive included.
    EXPECT_EQ(convert(l.word, "IBM500", "UTF-8"), c.word);
    ASSERT_FALSE(l.entries.empty());
    EXPECT_EQ(formsOf(l), c.forms);
    for (auto& e : l.entries) {
      if (c.nounsOnly) EXPECT_EQ(e.head[7], 2);
      EXPECT_EQ(e.head[8] | e.head[9] << 8, 0);     // no tag number
      EXPECT_NE(e.head[10] | e.head[11] << 8, 0);   // the class number
      EXPECT_EQ(e.head[12], e.forms.size());
    }
  }
  EXPECT_EQ(x.expand("xqzzyv"), 87);
  EXPECT_EQ(x.rq.answerSlot, 0);
  EXPECT_EQ(x.call(NLP_CLOSE_DICT, 500), 73);
  EXPECT_EQ(x.call(NLP_CLOSE_SESSION, 500), 73);
  x.rq.handle = 0;
}

TEST(WordForms, CapitalsKeepTheirShapeInTheHeadAndFormsStayLowerCase) {
  Expander x(850);
  ASSERT_EQ(x.open(systemFile("zuvengl.dic")), 73);
  ASSERT_EQ(x.expand("PRINTED", "IBM850"), 73);
  FormList l = x.list();
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.word, "PRINTED");
  EXPECT_EQ(formsOf(l, "IBM850"), (std::set<std::string>{"print", "prints", "printed", "printing"}));
}

TEST(WordForms, MalformedRequestsGetTheirCodes) {
  Expander x(850);
  ASSERT_EQ(x.open(systemFile("zuvengl.dic")), 73);
  ASSERT_EQ(x.expand("dog", "IBM850"), 73);
  struct Case {
    const char* what;
    void (*spoil)(NlpRequest&);
    uint16_t rc;
  } cases[] = {
      {"mode byte 0", [](NlpRequest& r) { r.listMode = 0; r.slotCount = 0; }, 14},
      {"no slots", [](NlpRequest& r) { r.slotCount = 0; }, 12},
      {"20 slots", [](NlpRequest& r) { r.slotCount = 20; }, 12},
      {"no words", [](NlpRequest& r) { r.wordCount = 0; }, 13},
      {"no word list", [](NlpRequest& r) { r.wordList = nullptr; }, 44},
      {"no buffer", [](NlpRequest& r) { r.dataBuffer = nullptr; }, 69},
      {"a slot not open", [](NlpRequest& r) { r.slotList[0] = 7; }, 11},
      {"a buffer too small for the head", [](NlpRequest& r) { r.dataLength = 3; }, 76},
      {"a buffer too small for the forms", [](NlpRequest& r) { r.dataLength = 20; }, 76},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    x.words.put(x.rq, x.words.texts, {x.slot}, x.buffer, sizeof x.buffer);
    c.spoil(x.rq);
    EXPECT_EQ(x.call(17, 850), c.rc);
  }
}

TEST(WordForms, ADictionaryWithoutMorphologyGives65) {
  Expander x(850);
  ASSERT_EQ(x.open(systemFile("us.dic")), 73);
  EXPECT_EQ(x.expand("dog", "IBM850"), 65);
}

// A user dictionary listed before the main dictionary may name the word
// whose forms are meant (its entry's first list); an entry naming none
// answers 62.
TEST(WordForms, AUserDictionaryEntryNamesTheWordToExpand) {
  TempDir d;
  Expander x(850);
  ASSERT_EQ(x.open(d.file("u.add", "KWD v1.0 t4-EnglishUS\nprnt <list1>print\nplain\n")), 73);
  const uint8_t user = x.slot;
  ASSERT_EQ(x.open(systemFile("zuvengl.dic")), 73);
  const uint8_t main = x.slot;
  auto expand = [&](const char* word) {
    x.slot = user;
    x.words.put(x.rq, {word}, {user, main}, x.buffer, sizeof x.buffer);
    return x.call(17, 850);
  };
  ASSERT_EQ(expand("prnt"), 73);
  FormList l = x.list();
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.word, "print");
  EXPECT_EQ(formsOf(l, "CP850"), (std::set<std::string>{"print", "prints", "printed", "printing"}));
  EXPECT_EQ(x.rq.answerSlot, user);
  EXPECT_EQ(expand("plain"), 62);
  EXPECT_EQ(x.rq.bytesUsed, 0u);
  // Not in the user dictionary: the main dictionary alone.
  ASSERT_EQ(expand("printed"), 73);
  EXPECT_EQ(x.rq.answerSlot, main);
}

// A German dictionary of the writer: the sharp s survives the way in and out.
TEST(WordForms, LettersBeyondAsciiPassThroughTheCodePage) {
  TempDir d;
  std::istringstream in("language 6\nsubkind 32\n[categories]\nNOUN 2\n[families]\nNOUN straße straßen\n");
  auto bytes = dictwriter::writeDictionary(dictwriter::parseDescription(in));
  Expander x(1252);
  ASSERT_EQ(x.open(d.file("g.dic", std::string(bytes.begin(), bytes.end()))), 73);
  ASSERT_EQ(x.expand("STRASSE", "CP1252"), 87);  // the dictionary holds straße only
  ASSERT_EQ(x.expand("Straße", "CP1252"), 73);
  FormList l = x.list();
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(convert(l.word, "CP1252", "UTF-8"), "Straße");
  EXPECT_EQ(formsOf(l, "CP1252"), (std::set<std::string>{"straße", "straßen"}));
}

// Greek in internal codes: lower case from 0x51, the late tonos forms from
// 0x78, capitals 0x80 higher. The forms come back through code page 1253
// and iconv.
dictwriter::Bytes greek(const std::u16string& word) {
  static const std::u16string lower = u"αβγδεζηθικλμνξοπρσςτυφχψωάέήϊίό", upper = u"ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣ ΤΥΦΧΨΩΆΈΉΪΊΌ",
                              late = u"ΐΰύϋώ", lateUpper = u"  ΎΫΏ";
  dictwriter::Bytes out;
  for (char16_t c : word) {
    if (auto i = lower.find(c); i != lower.npos) out.push_back(uint8_t(0x51 + i));
    else if (auto j = upper.find(c); j != upper.npos) out.push_back(uint8_t(0xD1 + j));
    else if (auto k = late.find(c); k != late.npos) out.push_back(uint8_t(0x78 + k));
    else if (auto m = lateUpper.find(c); m != lateUpper.npos) out.push_back(uint8_t(0xF8 + m));
    else ADD_FAILURE() << "no code for a letter";
  }
  return out;
}

// A stress that moves between the forms: the writer stores the stem bare
// and the endings put the tonos back, so expanding any form takes the
// accent off (matching) and puts it on another letter (building).
TEST(WordForms, GreekAccentsMoveBetweenForms) {
  TempDir d;
  dictwriter::DictDescription desc;
  desc.language = 15;
  desc.subKind = 32;
  desc.categories = {{"N", 2}};
  auto family = [&](std::initializer_list<const char16_t*> forms) {
    dictwriter::Family f;
    for (const char16_t* w : forms) f.slots.push_back({greek(w)});
    desc.families.push_back(f);
  };
  family({u"άνθρωπος", u"ανθρώπου", u"άνθρωποι", u"ανθρώπων"});
  family({u"Όλυμπος", u"Ολύμπου"});   // a capital takes and loses the tonos
  family({u"θάλασσα", u"θάλασσας", u"θαλασσών"});
  auto bytes = dictwriter::writeDictionary(desc);
  Expander x(1253);
  ASSERT_EQ(x.open(d.file("gr.dic", std::string(bytes.begin(), bytes.end()))), 73);
  const std::set<std::string> man = {"άνθρωπος", "ανθρώπου", "άνθρωποι", "ανθρώπων"},
                              olympus = {"Όλυμπος", "Ολύμπου"}, sea = {"θάλασσα", "θάλασσας", "θαλασσών"};
  struct Case {
    const char* word;
    std::set<std::string> forms;
  } cases[] = {
      {"άνθρωπος", man}, {"ανθρώπου", man}, {"ανθρώπων", man},
      {"Όλυμπος", olympus}, {"Ολύμπου", olympus},
      {"θάλασσα", sea}, {"θαλασσών", sea},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_EQ(x.expand(c.word, "CP1253"), 73);
    FormList l = x.list();
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(formsOf(l, "CP1253"), c.forms);
  }
}

}  // namespace
