// User dictionaries opened into slots (code 9): the language names of the
// text form's first line, the collation of each language, text
// dictionaries imported into a compact store, compact files opened through
// working copies.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "fs/bootmark.h"
#include "fs/tests/goneprocess.h"
#include "fs/tests/pipewatch.h"
#include "alphabet.h"
#include "codepage.h"
#include "dict_entry.h"
#include "session.h"
#include "temp_dir.h"
#include "test_session.h"
#include "userdict_lang.h"
#include "userdict_open.h"
#include "userdict_text.h"

namespace {

using namespace yvd;
namespace fs = std::filesystem;

// Turns ASCII text into the one-byte codes that the store uses for keys and most fields. The
// dictionary files themselves are written in plain ASCII, so only the expected values go through
// here.
std::string internal(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += char(unicodeValue(char32_t(uint8_t(c)), Script::Western));
  return out;
}

// Working copies go to a folder of the test's own.
struct ScopedTmp {
  TempDir dir;
  std::string old;
  bool had = false;
  ScopedTmp() {
    // The old value is copied before setenv, which may make the pointer from getenv invalid. A
    // separate flag tells a variable that was set but empty from one that was not set.
    if (const char* v = std::getenv("TMPDIR")) had = true, old = v;
    setenv("TMPDIR", dir.path.c_str(), 1);
  }
  // The variable is restored before the folder goes, since members are destroyed after the
  // destructor's body.
  ~ScopedTmp() {
    if (had) setenv("TMPDIR", old.c_str(), 1);
    else unsetenv("TMPDIR");
  }
  size_t copies() const {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(dir.path)) n += e.path().filename().string().rfind("NLP", 0) == 0;
    return n;
  }
};

// A session with its dictionaries in one folder, on code page 850.
struct Dicts : TestSession {
  TempDir files;
  uint8_t buffer[64] = {};
  explicit Dicts() {
    NlpSetSearchPath(rq.handle, files.path.c_str());
    rq.dataBuffer = buffer;
    rq.dataLength = sizeof buffer;
  }
  uint16_t open(const std::string& name) {
    // The request borrows the characters of the name, so the pointer is cleared after the call and
    // cannot outlive the string.
    rq.dictName = name.c_str();
    uint16_t rc = call(NLP_OPEN_DICT);
    rq.dictName = nullptr;
    return rc;
  }
  uint16_t close(uint8_t number) {
    rq.slotCount = 1;
    rq.slotList[0] = number;
    return call(NLP_CLOSE_DICT);
  }
  YvdSession& session() { return *findSession(rq.handle); }
  // Slot numbers, as an open returns them in the first byte of the buffer, count from 1, while the
  // session's array counts from 0.
  YvdDictSlot& slot(int number) { return session().slots[number - 1]; }
  // Every record of a slot's store: key -> data, hidden ones included.
  std::map<std::string, std::string> records(int number) {
    YvdDictSlot& s = slot(number);
    std::map<std::string, std::string> out;
    std::string key, data;
    uint32_t ord = 0, len = 0;
    // The exact search for an empty key only places the cursor ahead of the first record; each
    // step then moves to a record, whose data is read from that place.
    YvdAddFind(s.userRegistry, s.storeHandle, AddMode::Exact, "", &key, &ord, &len);
    while (YvdAddStep(s.userRegistry, s.storeHandle, &key, &ord, &len) == kAddOk) {
      YvdAddReadData(s.userRegistry, s.storeHandle, nullptr, nullptr, &data, &len);
      out[key] = data;
    }
    return out;
  }
};

std::string fieldOf(const std::string& record, uint16_t which) {
  YvdAddEntryDesc d;
  // A record that does not parse gives a text no field here has, so it cannot be mistaken for an
  // empty field.
  if (YvdAddParseEntry(d, record) != kEntryOk) return "<bad>";
  auto s = [](const uint8_t* p, uint16_t n) { return std::string(reinterpret_cast<const char*>(p), n); };
  switch (which) {
    case kEntryFirstList: return s(d.firstList, d.firstListLength);
    case kEntrySpelling: return s(d.spelling, d.spellingLength);
    case kEntryForms: return s(d.forms, d.formsLength);
    case kEntrySecondList: return s(d.secondList, d.secondListLength);
    case kEntryData: return s(d.data, d.dataLength);
  }
  return "";
}

TEST(LanguageNames, RowsNamesAndAliases) {
  std::set<std::string> names;
  for (int row = 0; row < kLanguageRows; ++row) {
    const std::string n = languageNameOfRow(row);
    EXPECT_TRUE(names.insert(n).second) << n;
    // The limits belong together: "KWD v1.0 t10-" has 13 characters, and a name of 19 brings the
    // first line to 32. A hyphen is not allowed in a name because it separates the kind from the
    // language.
    EXPECT_LE(n.size(), 19u) << n;
    EXPECT_LE(std::string("KWD v1.0 t10-").size() + n.size(), 32u);
    for (char c : n) EXPECT_TRUE(c > ' ' && c < 127 && c != '-') << n;
  }
  struct {
    uint16_t id;
    const char* name;
  } byId[] = {{6011, "EnglishUS"}, {14034, "Dutch"},   {4841, "German"}, {5992, "EnglishUK"},
              {6009, "EnglishUK"}, {6153, "Spanish"},  {7012, "French"}, {7029, "French"},
              {9789, "Italian"},   {14032, "Dutch"},   {14138, "NorwegianBokmal"},
              {1234, "None"},      {0, "None"},        {19124, "Tamil"}};
  for (auto& c : byId) {
    uint16_t id = c.id;
    std::string name;
    // With an empty name the function fills in the name of the id. Several ids may share one name,
    // as 5992 and 6009 do with EnglishUK.
    YvdAddLanguageName(id, name);
    EXPECT_EQ(name, internal(c.name)) << c.id;
  }
  struct {
    const char* name;
    uint16_t id;
  } byName[] = {{"DutchPlus", 14034}, {"GermanNew", 4841}, {"german", 4841}, {"Klingon", 0}, {"None", 0}};
  for (auto& c : byName) {
    // With a name given, the same function works the other way and sets the id. Starting from 77
    // shows that an unknown name really writes 0 instead of leaving the id as it was.
    uint16_t id = 77;
    std::string name = internal(c.name);
    YvdAddLanguageName(id, name);
    EXPECT_EQ(id, c.id) << c.name;
  }
}

// Every table follows one rule: digits weigh 1-10, a letter and its
// capital weigh the same, each listed letter once, the alphabet in weight
// order, and every code outside it weighs more, in code order.
TEST(LanguageCollation, SevenTablesFollowTheWeightRule) {
  struct {
    const char* name;
    Script script;
    const char32_t* order;  // letters that must weigh strictly ascending
    const char32_t* same;   // pairs that weigh the same
  } cases[] = {
      {"default", Script::Western, U"abcdnoz", U"aáAÄeÉ"},
      {"greek", Script::Greek, U"zαβγω", U"αάσςΣς"},
      {"cyrillic", Script::Cyrillic, U"zабвея", U"еёЕЁ"},
      {"turkish", Script::Turkish, U"cçgğhıiöpsşuüz", U"ıIiİ"},
      {"icelandic", Script::Western, U"aábdðeézþæö", U"aA"},
      {"finnish-swedish", Script::Western, U"avxyzåäö", U"vwäæöø"},
      {"central", Script::CentralEurope, U"cćčdlłrřsśšzźżž", U"aáoóöő"},
  };
  for (auto& c : cases) {
    const LanguageCollation& t = namedCollation(c.name);
    ASSERT_EQ(t.weights.size(), 256u) << c.name;
    // Gives the weight of a Unicode letter by way of its one-byte code in the table's script, so
    // one code can stand for different letters in different tables.
    auto w = [&](char32_t u) { return uint8_t(t.weights[unicodeValue(u, c.script)]); };
    for (int d = 0; d < 10; ++d) EXPECT_EQ(uint8_t(t.weights[0x40 + d]), d + 1) << c.name;
    std::set<uint8_t> inAlphabet;
    uint8_t last = 0;
    for (char ch : t.alphabet) {
      const uint8_t code = uint8_t(ch);
      EXPECT_TRUE(inAlphabet.insert(code).second) << c.name << " lists " << int(code) << " twice";
      // Equal weights are allowed between neighbours, since a letter and its capital share one;
      // the weight must never fall along the alphabet.
      EXPECT_GE(uint8_t(t.weights[code]), last) << c.name;
      last = uint8_t(t.weights[code]);
      // The capital is compared only if the table lists it too; a capital outside the alphabet has
      // a weight of its own among the remaining codes.
      if (upperOf(code) != code && t.alphabet.find(char(upperOf(code))) != std::string::npos) {
        EXPECT_EQ(t.weights[code], t.weights[upperOf(code)]) << c.name << " " << int(code);
      }
    }
    // The remaining codes go on from the last weight of the alphabet and must rise strictly. The
    // digits at 0x40 to 0x49 are passed over because they already hold the weights 1 to 10.
    uint8_t previous = last;
    for (int code = 0; code < 256; ++code) {
      if (inAlphabet.count(uint8_t(code)) || (code >= 0x40 && code <= 0x49)) continue;
      EXPECT_GT(uint8_t(t.weights[code]), previous) << c.name << " code " << code;
      previous = uint8_t(t.weights[code]);
    }
    // Neighbours overlap here, so "abc" checks a < b and b < c, while the list of equal letters
    // below is read in separate pairs.
    for (const char32_t* p = c.order; p[0] && p[1]; ++p) EXPECT_LT(w(p[0]), w(p[1])) << c.name << " " << int(p - c.order);
    for (const char32_t* p = c.same; p[0] && p[1]; p += 2) EXPECT_EQ(w(p[0]), w(p[1])) << c.name;
  }
  EXPECT_EQ(namedCollation("default").alphabet.size(), 124u);
}

TEST(LanguageCollation, LanguagesChooseTheirTables) {
  struct {
    uint16_t id;
    const char* table;  // "" for none
    bool spanish;
  } cases[] = {{5942, "greek", false},  {17919, "cyrillic", false}, {19621, "turkish", false},
               {9752, "icelandic", false}, {6754, "finnish-swedish", false}, {18835, "finnish-swedish", false},
               {4365, "central", false}, {8914, "central", false}, {15840, "central", false},
               {6156, "default", true}, {4029, "", false}, {10564, "", false}, {6011, "default", false},
               {0, "default", false}};
  for (auto& c : cases) {
    LanguageCollation l = collationForLanguage(c.id);
    EXPECT_EQ(l.ccsid, 999);
    // An empty table name stands for a language without a collation, which must leave both weights
    // and alphabet empty. Spanish shares the default weights and differs by its extra rules.
    if (*c.table) {
      EXPECT_EQ(l.weights, namedCollation(c.table).weights) << c.id;
    } else {
      EXPECT_TRUE(l.weights.empty() && l.alphabet.empty()) << c.id;
    }
    EXPECT_EQ(!l.rules.empty(), c.spanish) << c.id;
  }
}

TEST(TextTags, KeywordsInBothDirections) {
  for (TextTag t : {TextTag::Abbreviation, TextTag::FirstList, TextTag::Spelling, TextTag::Forms,
                    TextTag::SecondList, TextTag::Data, TextTag::Continuation}) {
    EXPECT_EQ(textTagOf(internal(textTagKeyword(t))), t);
    // Keywords are recognised whatever their case, so each is tried in capitals as well.
    std::string upper = textTagKeyword(t);
    for (char& ch : upper) ch = char(std::toupper(ch));
    EXPECT_EQ(textTagOf(internal(upper)), t) << upper;
  }
  EXPECT_EQ(textTagOf(internal("note")), TextTag::None);
  EXPECT_EQ(textTagOf(""), TextTag::None);
}

TEST(TextImport, EntriesAndTheirFields) {
  // The folder for working copies is declared before the session, so it is destroyed after it and
  // still exists while the session ends.
  ScopedTmp tmp;
  Dicts t;
  t.files.file("mine.add",
               "KWD v1.0 t4-EnglishUS\n"
               "\n"
               "Lumeleaf\n"
               "vmkb <list2> x, y\n"
               "  <cont> z\n"
               "Mr. <abbr>\n"
               "Lume_leaf2 <form>Lumeleafs\n"
               "raw <data>a<b>c\n"
               "kept <list1> one  ,two <form> lemma extra\n");
  ASSERT_EQ(t.open("mine.add"), 73);
  EXPECT_EQ(t.buffer[0], 1);
  EXPECT_EQ(t.buffer[1], 4) << "the slot keeps the text kind";
  EXPECT_EQ(t.slot(1).languageId, 6011);
  EXPECT_EQ(t.slot(1).languageNumber, 1);
  EXPECT_EQ(tmp.copies(), 1u);
  auto r = t.records(1);
  ASSERT_TRUE(r.count(internal("Lumeleaf")));
  EXPECT_EQ(r[internal("Lumeleaf")], "") << "a bare word has no data";
  // The blank after the comma is dropped, and the continuation line is joined with one blank: "x,
  // y" and "z" become "x,y z".
  EXPECT_EQ(fieldOf(r[internal("vmkb")], kEntrySecondList), internal("x,y z"));
  EXPECT_EQ(YvdAddEntryFlags(r[internal("Mr.")]), kEntryAbbreviation);
  EXPECT_TRUE(r.count(internal("Mr"))) << "the part before the full stop, hidden";
  EXPECT_EQ(YvdAddEntryFlags(r[internal("Mr")]) & kEntryHidden, kEntryHidden);
  const std::string hyph = r[internal("Lumeleaf2")];
  // An underscore in the text marks a division of the word. The key leaves it out, and the
  // spelling field keeps it as code 0x70 in the same place, so Lume_leaf2 is found under
  // Lumeleaf2.
  EXPECT_EQ(fieldOf(hyph, kEntrySpelling), internal("Lume") + char(0x70) + internal("leaf2"));
  EXPECT_EQ(fieldOf(hyph, kEntryForms), internal("Lumeleafs"));
  EXPECT_EQ(fieldOf(r[internal("raw")], kEntryData), "a<b>c") << "'<' is text inside the data field";
  EXPECT_EQ(fieldOf(r[internal("kept")], kEntryFirstList), internal("one,two"));
  EXPECT_EQ(fieldOf(r[internal("kept")], kEntryForms), internal("lemma")) << "forms keep their first run";
  EXPECT_EQ(t.close(1), 73);
  EXPECT_EQ(tmp.copies(), 0u) << "closing removes the working copy";
}

TEST(TextImport, RejectedEntriesAndFirstLines) {
  ScopedTmp tmp;
  Dicts t;
  const std::string longWord(70, 'q');
  struct {
    const char* name;
    std::string text;
    uint16_t rc;
    std::vector<std::string> kept;
    uint16_t language;
  } cases[] = {
      {"long.add", "KWD v1.0 t4-EnglishUK\none\n" + longWord + " <abbr>\ntwo\n", 37, {"one", "two"}, 5997},
      {"tag.add", "KWD v1.0 t4-EnglishUS\none <nope> text\ntwo\n", 37, {"two"}, 6011},
      {"tagend.add", "KWD v1.0 t4-EnglishUS\none <nope>\ntwo\n", 73, {"one", "two"}, 6011},
      {"bad.add", "KWD v1.0 t4-EnglishUS\none ?\ntwo\n", 37, {"two"}, 6011},
      {"dup.add", "KWD v1.0 t4-EnglishUS\none\none\n", 100, {"one"}, 6011},
      {"lang.add", "KWD v1.0 t4-Klingon\none\n", 73, {"one"}, 0},
      {"nolang.add", "KWD v1.0 t4\none\n", 73, {"one"}, 0},
      {"crlf.add", "KWD v1.0 t4-German\r\none\r\ntwo <form>zwei\r\n", 73, {"one", "two"}, 4841},
  };
  uint8_t number = 0;
  for (auto& c : cases) {
    t.files.file(c.name, c.text);
    ASSERT_EQ(t.open(c.name), c.rc) << c.name;
    number = t.buffer[0];
    auto r = t.records(number);
    std::set<std::string> visible;
    // Hidden records, such as the part of an abbreviation before its full stop, are left out so
    // that only words from the text are compared.
    for (auto& [k, v] : r)
      if (!(YvdAddEntryFlags(v) & kEntryHidden)) visible.insert(k);
    std::set<std::string> want;
    for (auto& k : c.kept) want.insert(internal(k));
    EXPECT_EQ(visible, want) << c.name;
    EXPECT_EQ(t.slot(number).languageId, c.language) << c.name;
    EXPECT_EQ(t.close(number), 73);
  }
  t.files.file("w.add", "KWD w1.0 t4-EnglishUS\none\n");
  EXPECT_EQ(t.open("w.add"), 9);
  // The kind's digits may run to the end of the 33 header bytes that are
  // read: they end there ("KWD v1.0 t" and 23 digits, no terminator).
  t.files.file("digits.add", "KWD v1.0 t" + std::string(22, '0') + "4" + "0000\none\n");
  ASSERT_EQ(t.open("digits.add"), 73);
  EXPECT_EQ(t.buffer[1], 4);
  EXPECT_EQ(t.close(t.buffer[0]), 73);
  // Twenty-three nines are far more than an integer holds, so the kind must be refused rather than
  // wrap around to one that might be valid.
  t.files.file("nines.add", "KWD v1.0 t" + std::string(23, '9') + "9.\none\n");
  EXPECT_EQ(t.open("nines.add"), 9);
  t.files.file("empty.add", "");
  EXPECT_NE(t.open("empty.add"), 73);
  EXPECT_EQ(tmp.copies(), 0u) << "failed opens leave no working copy";
}

TEST(TextForm, WrittenLinesReadBackUnchanged) {
  ScopedTmp tmp;
  Dicts t;
  const YvdCodePage& cp = currentCodePage(t.session());
  std::string longList;
  // Forty items of six characters and "end" make 243 characters, enough to need several lines of
  // at most 80.
  for (int i = 0; i < 40; ++i) longList += internal("word") + char(0x40 + i % 10) + char(kInternalComma);
  longList += internal("end");
  const std::string spelling = internal("Lu") + char(0x70) + internal("me") + char(0x70) + internal("leaf");
  // The data is longer than a line and contains what looks like a tag, so it checks both that it
  // is joined again exactly and that '<' stays text.
  const std::string data = "bin<ary>" + std::string(100, 'd');
  YvdAddEntryDesc d;
  d.abbreviation = 1;
  // The description only points into the strings above, so they must stay unchanged until the
  // entry has been formatted.
  d.secondList = reinterpret_cast<const uint8_t*>(longList.data());
  d.secondListLength = uint16_t(longList.size());
  d.spelling = reinterpret_cast<const uint8_t*>(spelling.data());
  d.spellingLength = uint16_t(spelling.size());
  d.data = reinterpret_cast<const uint8_t*>(data.data());
  d.dataLength = uint16_t(data.size());
  std::vector<std::string> lines;
  YvdAddFormatEntry(cp, internal("Lumeleaf"), d, lines);
  YvdAddFormatEntry(cp, internal("plain"), YvdAddEntryDesc{}, lines);
  ASSERT_GT(lines.size(), 3u);
  for (const std::string& l : lines) EXPECT_LE(l.size(), 80u) << l;
  // The list does not fit after the word: it starts a line of its own and
  // goes on in continuation lines.
  EXPECT_EQ(lines[0], "Lu_me_leaf <abbr>");
  EXPECT_EQ(lines[1].rfind("  <list2>word0,", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("  <cont>", 0), 0u) << lines[2];
  EXPECT_EQ(lines.back(), "plain");

  std::string file = "KWD v1.0 t4-EnglishUS\n";
  for (const std::string& l : lines) file += l + "\n";
  t.files.file("round.add", file);
  ASSERT_EQ(t.open("round.add"), 73);
  auto r = t.records(t.buffer[0]);
  const std::string rec = r[internal("Lumeleaf")];
  // The flags are compared as a whole, so a field that the text form added by itself would fail as
  // well.
  EXPECT_EQ(YvdAddEntryFlags(rec), kEntryAbbreviation | kEntrySecondList | kEntrySpelling | kEntryData);
  EXPECT_EQ(fieldOf(rec, kEntrySecondList), longList);
  EXPECT_EQ(fieldOf(rec, kEntrySpelling), spelling);
  EXPECT_EQ(fieldOf(rec, kEntryData), data);
  EXPECT_TRUE(r.count(internal("plain")));
}

TEST(CompactOpen, WorkingCopyHoldsTheEditsAndDamageGivesCodes) {
  ScopedTmp tmp;
  Dicts t;
  // A compact store written beside the session.
  YvdAddRegistry* reg = nullptr;
  ASSERT_EQ(YvdAddInitSession(&reg), kAddOk);
  const std::string path = (t.files.path / "mine.adb").string();
  LanguageCollation c = collationForLanguage(6156);
  YvdAddHandle h = 0;
  ASSERT_EQ(YvdAddCreateStore(reg, path, 0, false, storeDescFor(c, 8, 6156), &h), kAddOk);
  ASSERT_EQ(YvdAddInsert(reg, h, internal("chico"), ""), kAddOk);
  // The store is closed before its bytes are read, so the copy kept for comparison is the finished
  // file.
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
  YvdAddFreeSession(reg);
  const std::string original = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();

  ASSERT_EQ(t.open("mine.adb"), 73);
  EXPECT_EQ(t.buffer[1], 8);
  EXPECT_EQ(t.slot(1).languageId, 6156);
  EXPECT_EQ(t.slot(1).image[0], 8) << "the header image names the kind";
  // The path is copied out of the slot, since it is needed after the close to see that the file is
  // gone.
  const std::string copy = t.slot(1).workingCopy.path();
  EXPECT_EQ(fs::path(copy).parent_path(), tmp.dir.path);
  struct stat st;
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  // Only the owner may read or write the working copy, whatever the rights of the dictionary it
  // came from.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The insert goes to the working copy: the slot now has two records, while the comparison after
  // the close finds the file as it was.
  EXPECT_EQ(YvdAddInsert(t.slot(1).userRegistry, t.slot(1).storeHandle, internal("casa"), ""), kAddOk);
  EXPECT_EQ(t.records(1).size(), 2u);
  EXPECT_EQ(t.open("mine.adb"), 43) << "the same file twice";
  EXPECT_EQ(t.close(1), 73);
  EXPECT_FALSE(fs::exists(copy));
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), original) << "only a save writes the file";

  std::string damaged = original;
  damaged[16] = 17;
  t.files.file("damaged.adb", damaged);
  EXPECT_NE(t.open("damaged.adb"), 73);
  damaged = original;
  damaged[6] = char(0xFF);  // the root page beyond the file
  damaged[7] = char(0x7F);
  t.files.file("root.adb", damaged);
  const uint16_t rc = t.open("root.adb");
  // Several codes are accepted, because the damage may be noticed at different steps of the open;
  // what matters is that it is refused.
  EXPECT_TRUE(rc == 9 || rc == 50 || rc == 86) << rc;
  damaged = original;
  damaged.resize(damaged.size() - 1024);
  t.files.file("cut.adb", damaged);
  EXPECT_EQ(t.open("cut.adb"), 50) << "a file cut short is a read failure";
  EXPECT_EQ(tmp.copies(), 0u);
}

TEST(CompactOpen, TwoDictionariesGetTwoCopies) {
  ScopedTmp tmp;
  Dicts t;
  t.files.file("a.add", "KWD v1.0 t4-EnglishUS\nalpha\n");
  t.files.file("b.add", "KWD v1.0 t4-EnglishUS\nbeta\n");
  ASSERT_EQ(t.open("a.add"), 73);
  ASSERT_EQ(t.open("b.add"), 73);
  EXPECT_NE(t.slot(1).workingCopy.path(), t.slot(2).workingCopy.path());
  const std::string pid = std::to_string(::getpid());
  // The letters after NLP tell the copies of one process apart, the first of them changing first:
  // aaa, then baa. The process number keeps the names of different processes apart.
  EXPECT_EQ(fs::path(t.slot(1).workingCopy.path()).filename(), "NLPaaa." + pid + ".tmp");
  EXPECT_EQ(fs::path(t.slot(2).workingCopy.path()).filename(), "NLPbaa." + pid + ".tmp");
  EXPECT_EQ(tmp.copies(), 2u);
}

// Files of killed processes: the next open removes the working copies and
// the save files in the dictionary's folder whose process is gone (of any
// file there), and nothing that is not provably such a file: a user's
// files beside the dictionary stay, even where their name has the form
// earlier versions gave save files, and so do save files without the mark
// of this boot.
TEST(CompactOpen, LeftoversOfGoneProcessesGoAtTheNextOpen) {
  ScopedTmp tmp;
  Dicts t;
  const pid_t child = llfstest::goneProcessId();
  ASSERT_GT(child, 0);
  // The parent process serves as the live owner, since it normally runs for as long as the test
  // does.
  const std::string dead = std::to_string(child), live = std::to_string(::getppid());
  const std::string mark = "-" + llfs::temporaryMark();
  t.files.file("a.add", "KWD v1.0 t4-EnglishUS\nalpha\n");
  // Neighbouring rows differ in one point, so each condition is tested alone: owner gone, owner
  // alive, mark missing, process number missing. A save file of b.add goes as well, although only
  // a.add is opened.
  const struct {
    std::string folder, name;
    bool stays;
  } cases[] = {
      {t.files.path.string(), ".a.add.tmp-" + dead + mark + "-AbC123", false},
      {t.files.path.string(), ".a.add.tmp-" + live + mark + "-AbC123", true},
      {t.files.path.string(), ".a.add.tmp-" + dead + "-AbC123", true},
      {t.files.path.string(), ".a.add.tmp-AbC123", true},
      {t.files.path.string(), ".b.add.tmp-" + dead + mark + "-AbC123", false},
      {t.files.path.string(), "a.add." + dead + ".AbC123", true},
      {t.files.path.string(), "a.add.2024.backup", true},
      {t.files.path.string(), "a.add.20240115.before", true},
      {tmp.dir.path.string(), "NLPzzz." + dead + ".tmp", false},
      {tmp.dir.path.string(), "NLPyyy." + live + ".tmp", true},
      {tmp.dir.path.string(), "NLPxxx.tmp", true},
  };
  for (const auto& c : cases) std::ofstream(c.folder + "/" + c.name) << "left";
  // The files are all in place before the open, because the clearing is part of it.
  ASSERT_EQ(t.open("a.add"), 73);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.folder + "/" + c.name), c.stays) << c.name;
}

// A pipe named as a dictionary is refused at once instead of blocking.
TEST(CompactOpen, PipesAreRefusedAtOnce) {
  ScopedTmp tmp;
  Dicts t;
  for (const char* name : {"pipe.adb", "pipe.add"}) {
    SCOPED_TRACE(name);
    const std::string pipe = (t.files.path / name).string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer. The watch must exist before the
    // open, so that it can report whether the open had to be freed from such a wait.
    llfstest::PipeWatch watch(pipe);
    EXPECT_NE(t.open(name), 73);
    EXPECT_FALSE(watch.released()) << "the open waited on the pipe";
  }
  EXPECT_EQ(tmp.copies(), 0u);
}

}  // namespace

namespace {

// The English abbreviation list of the system folder imports cleanly.
TEST(SystemFolder, EnglishAbbreviationList) {
  const char* sys = std::getenv("LL_SYS_DIR");
  // The test fails rather than being skipped when the variable is not set, so the system folder is
  // a requirement for running it.
  ASSERT_NE(sys, nullptr);
  ScopedTmp tmp;
  Dicts t;
  const std::string path = std::string(sys) + "/us.abr";
  ASSERT_EQ(t.open(path), 73);
  EXPECT_EQ(t.buffer[1], 10);
  EXPECT_EQ(t.slot(t.buffer[0]).languageId, 6011);
  auto r = t.records(t.buffer[0]);
  ASSERT_TRUE(r.count(internal("Mr.")));
  // A title is in the list but without the abbreviation flag, while "etc." has that flag and no
  // other. The presence of "Mr." is asserted first because the map's index operator would add a
  // missing key with an empty record.
  EXPECT_EQ(YvdAddEntryFlags(r[internal("Mr.")]) & kEntryAbbreviation, 0) << "a title never ends a sentence";
  EXPECT_EQ(YvdAddEntryFlags(r[internal("etc.")]), kEntryAbbreviation);
  EXPECT_GT(r.size(), 60u);
}

}  // namespace
