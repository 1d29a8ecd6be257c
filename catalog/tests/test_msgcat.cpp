// Message catalog reader over hand-made byte fixtures, and the catalog the
// build lays into the system directory.
#include <cerrno>

#include "qdx_msgcat.h"
#include "qdx_test_support.h"

using namespace com_kwd_tessel_quillan_qdx;
using qdxtest::sysDir;
using qdxtest::tempDir;
using qdxtest::writeFile;

namespace {

// Writes the low byte first, whatever the byte order of the machine running the test.
void le16(std::string& s, uint16_t v) {
  s += char(v & 0xFF);
  s += char(v >> 8);
}
// The magic 0x968 comes out as 68 09 00 00, and message number -124, cast to unsigned, as 84 FF FF
// FF.
void le32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

struct Msg {
  int32_t number;
  std::string text;
  // Such a message keeps its record but gets text offset 0, which the reader must treat as not
  // found.
  bool noText = false;
};
struct Set {
  uint16_t number;
  std::vector<Msg> msgs;
};

// header: 68 09 00 00 | n_sets | setmax | 20 zero bytes; then per set
// {set, count, 12 zero} and its {number, length, offset, 0} records; texts last.
std::string build(const std::vector<Set>& sets, int setmaxOverride = -1) {
  size_t records = 0;
  uint16_t setmax = 0;
  for (const Set& s : sets) {
    // A set row (2 + 2 + 12 bytes) and a message record (4 times 4 bytes) are both 16 bytes long,
    // so one counter serves for both.
    records += 1 + s.msgs.size();
    setmax = std::max(setmax, s.number);
  }
  std::string head, body, texts;
  le32(head, 0x968);
  le16(head, uint16_t(sets.size()));
  // The override lets a file claim a lower highest set than it really holds; -1 means the computed
  // value.
  le16(head, setmaxOverride >= 0 ? uint16_t(setmaxOverride) : setmax);
  head.append(20, '\0');
  // Text offsets count from the start of the file: a 28-byte header, then the rows. One set with
  // two messages has 3 rows, so its texts begin at 28 + 48 = 76.
  uint32_t textBase = uint32_t(28 + 16 * records);
  for (const Set& s : sets) {
    le16(body, s.number);
    le16(body, uint16_t(s.msgs.size()));
    body.append(12, '\0');
    for (const Msg& m : s.msgs) {
      le32(body, uint32_t(m.number));
      le32(body, uint32_t(m.text.size()));
      le32(body, m.noText ? 0 : textBase + uint32_t(texts.size()));
      le32(body, 0);
      // The NUL is written but not included in the recorded length. A message without text adds
      // its NUL too, and later offsets allow for it.
      texts += m.text + '\0';
    }
  }
  return head + body + texts;
}

struct Catalogs : ::testing::Test {
  std::string dir = tempDir("msgcat");
  std::string path(const std::string& name) { return dir + name; }
};

}  // namespace

TEST_F(Catalogs, LooksUpBySetAndMessage) {
  std::vector<Msg> msgs;
  for (int i = 1; i <= 45; ++i) msgs.push_back({i, "text " + std::to_string(i)});
  writeFile(path("a.cat"), build({{2, {{-124, "warning"}, {15, "overflow"}}}, {10, msgs}}));
  QDX__nl_catd d = QDX__catopen(path("a.cat").c_str(), 0);
  ASSERT_NE(d, QDX_CATD_ERR);
  // A hit leaves errno alone, so clearing it first is what lets the test tell a found text from a
  // default.
  errno = 0;
  EXPECT_STREQ(QDX__catgets(d, 10, 1, "dflt"), "text 1");
  EXPECT_STREQ(QDX__catgets(d, 10, 45, "dflt"), "text 45");
  EXPECT_STREQ(QDX__catgets(d, 2, -124, "dflt"), "warning");
  EXPECT_EQ(errno, 0);
  EXPECT_STREQ(QDX__catgets(d, 10, 47, "dflt"), "dflt");
  EXPECT_EQ(errno, QDX_CAT_ENOTFOUND);
  errno = 0;
  // Set 3 lies below the highest set, 10, but is absent, so the reader cannot rely on the upper
  // limit alone.
  EXPECT_STREQ(QDX__catgets(d, 3, 1, "dflt"), "dflt");
  EXPECT_EQ(errno, QDX_CAT_ENOTFOUND);
  // A second lookup returns the same cached text.
  EXPECT_EQ(QDX__catgets(d, 10, 2, "x"), QDX__catgets(d, 10, 2, "y"));
  EXPECT_EQ(QDX__catclose(d), 0);
}

TEST_F(Catalogs, SetAboveSetmaxAndMessageWithoutText) {
  // Set 9 is physically in the file, but the header says 5 is the highest, and the reader must
  // believe the header.
  writeFile(path("b.cat"), build({{5, {{1, "five"}}}, {9, {{1, "nine"}, {2, "", true}}}}, 5));
  QDX__nl_catd d = QDX__catopen(path("b.cat").c_str(), 0);
  ASSERT_NE(d, QDX_CATD_ERR);
  EXPECT_STREQ(QDX__catgets(d, 5, 1, "dflt"), "five");
  errno = 0;
  EXPECT_STREQ(QDX__catgets(d, 9, 1, "dflt"), "dflt");
  EXPECT_EQ(errno, QDX_CAT_ENOTFOUND);
  QDX__catclose(d);
  // With the true limit, set 9 is found, so the default now comes from the zero text offset of
  // message 2.
  writeFile(path("c.cat"), build({{9, {{1, "nine"}, {2, "", true}}}}));
  d = QDX__catopen(path("c.cat").c_str(), 0);
  errno = 0;
  EXPECT_STREQ(QDX__catgets(d, 9, 2, "dflt"), "dflt");
  EXPECT_EQ(errno, QDX_CAT_ENOTFOUND);
  QDX__catclose(d);
}

TEST_F(Catalogs, OpenTwiceSharesTheDescriptor) {
  writeFile(path("d.cat"), build({{1, {{1, "one"}}}}));
  QDX__nl_catd a = QDX__catopen(path("d.cat").c_str(), 0);
  QDX__nl_catd b = QDX__catopen(path("d.cat").c_str(), 0);
  ASSERT_NE(a, QDX_CATD_ERR);
  EXPECT_EQ(a, b);
  EXPECT_EQ(QDX__catclose(a), 0);  // only decrements
  // Both handles are the same pointer, so this lookup would read released memory if the first
  // close had freed the catalog.
  EXPECT_STREQ(QDX__catgets(b, 1, 1, "dflt"), "one");
  EXPECT_EQ(QDX__catclose(b), 0);
}

TEST_F(Catalogs, MissingFileAndBadMagic) {
  errno = 0;
  EXPECT_EQ(QDX__catopen(path("none.cat").c_str(), 0), QDX_CATD_ERR);
  EXPECT_EQ(errno, 2);
  std::string bad = build({{1, {{1, "one"}}}});
  // This turns the magic from 0x968 into 0x969 and leaves the rest intact. The refusal leaves
  // errno at 0, unlike the absent file, which gives 2 (ENOENT).
  bad[0] = 0x69;
  writeFile(path("magic.cat"), bad);
  errno = 0;
  EXPECT_EQ(QDX__catopen(path("magic.cat").c_str(), 0), QDX_CATD_ERR);
  EXPECT_EQ(errno, 0);
  errno = 0;
  EXPECT_STREQ(QDX__catgets(QDX_CATD_ERR, 1, 1, "dflt"), "dflt");
  // 9 is EBADF: a lookup on the error handle still returns the caller's default.
  EXPECT_EQ(errno, 9);
  EXPECT_EQ(QDX__catclose(QDX_CATD_ERR), -1);
}

// Damaged and hostile files: counts, lengths and offsets beyond the file.
TEST_F(Catalogs, DamagedFilesGiveDefaultsNeverCrashes) {
  // The good file is 84 bytes: header at 0, set row at 28, message records at 44 and 60, and texts
  // at 76 and 80.
  std::string good = build({{10, {{1, "one"}, {2, "two"}}}});
  struct Damage {
    const char* what;
    std::string bytes;
    // Wrong counts are caught when the file is opened; a wrong record or text spoils just its own
    // lookup.
    bool opens;
    int32_t probe = 1;  // the message whose record or text is damaged
  };
  std::vector<Damage> damages;
  damages.push_back({"header only", good.substr(0, 28), false});
  damages.push_back({"shorter than a header", good.substr(0, 10), false});
  {
    std::string s = good;
    // 65535 set rows of 16 bytes would need over a million bytes, against the 84 present.
    s[4] = char(0xFF), s[5] = char(0xFF);  // 65535 sets
    damages.push_back({"set count beyond the file", s, false});
  }
  {
    std::string s = good;
    s[28 + 2] = char(0xFF), s[28 + 3] = char(0x7F);  // 32767 messages
    damages.push_back({"message count beyond the file", s, false});
  }
  {
    std::string s = good;
    // Bytes 52 to 55 hold the first message's text offset, which becomes 0x7FFFFFFF.
    s[28 + 16 + 8] = char(0xFF), s[28 + 16 + 9] = char(0xFF), s[28 + 16 + 10] = char(0xFF), s[28 + 16 + 11] = 0x7F;
    damages.push_back({"text offset beyond the file", s, true});
  }
  {
    std::string s = good;
    // The length at bytes 48 to 51 becomes 0xFFFFFFFF. Added to offset 76 in 32 bits it would wrap
    // to 75 and seem to lie inside the file.
    s[28 + 16 + 4] = char(0xFF), s[28 + 16 + 5] = char(0xFF), s[28 + 16 + 6] = char(0xFF), s[28 + 16 + 7] = char(0xFF);
    damages.push_back({"text length of 4 GiB", s, true});
  }
  {
    std::string s = good;
    // The file shrinks from 84 to 82 bytes, so the second text, at 80, keeps just "tw".
    s.resize(s.size() - 2);  // the last text loses its NUL and one byte
    damages.push_back({"truncated text area", s, true, 2});
  }
  for (const Damage& dmg : damages) {
    SCOPED_TRACE(dmg.what);
    writeFile(path("damaged.cat"), dmg.bytes);
    QDX__nl_catd d = QDX__catopen(path("damaged.cat").c_str(), 0);
    if (!dmg.opens) {
      EXPECT_EQ(d, QDX_CATD_ERR);
      continue;
    }
    ASSERT_NE(d, QDX_CATD_ERR);
    errno = 0;
    EXPECT_STREQ(QDX__catgets(d, 10, dmg.probe, "dflt"), "dflt");
    EXPECT_EQ(errno, QDX_CAT_ENOTFOUND);
    // Looks up the other of the two messages (3 - 1 = 2, 3 - 2 = 1). Its result is left open; the
    // lookup just has to survive.
    QDX__catgets(d, 10, 3 - dmg.probe, "dflt");
    // Each round reuses the same file name, and a second open shares a descriptor that is still
    // open, so it is closed before the next bytes are written.
    QDX__catclose(d);
  }
}

TEST_F(Catalogs, SearchTemplatesFromNlspath) {
  writeFile(path("QDX.msgcat"), build({{1, {{1, "found in dir"}}}}));
  std::string langDir = dir + "lang/";
  ASSERT_EQ(system(("mkdir -p '" + langDir + "'").c_str()), 0);
  // A template without %N or %L is skipped; the directory template wins.
  std::string nls = "/nonexistent/plain;" + dir + "%N;%L";
  setenv("NLSPATH", nls.c_str(), 1);
  setenv("LANG", "de_DE.UTF-8", 1);
  QDX__nl_catd d = QDX__catopen("QDX.msgcat", 0);
  ASSERT_NE(d, QDX_CATD_ERR);
  EXPECT_STREQ(QDX__catgets(d, 1, 1, "dflt"), "found in dir");
  QDX__catclose(d);
  // %l, %t and %c are the parts of LANG.
  writeFile(langDir + "de-DE-UTF-8-anything.cat", build({{1, {{1, "by parts"}}}}));
  // LANG de_DE.UTF-8 splits into de, DE and UTF-8, so the template gives de-DE-UTF-8-anything.cat.
  setenv("NLSPATH", (langDir + "%l-%t-%c-%N.cat").c_str(), 1);
  d = QDX__catopen("anything", 0);
  ASSERT_NE(d, QDX_CATD_ERR);
  EXPECT_STREQ(QDX__catgets(d, 1, 1, "dflt"), "by parts");
  QDX__catclose(d);
  // The environment belongs to the whole process, so both variables are removed before the failing
  // search and for later tests.
  unsetenv("NLSPATH");
  unsetenv("LANG");
  errno = 0;
  EXPECT_EQ(QDX__catopen("no-such-catalog-here", 0), QDX_CATD_ERR);
  EXPECT_EQ(errno, 2);
}

TEST(BuiltCatalog, HoldsAMessageForEveryLibraryCode) {
  std::string name = sysDir() + "QDX.msgcat";
  QDX__nl_catd d = QDX__catopen(name.c_str(), 0);
  ASSERT_NE(d, QDX_CATD_ERR) << name;
  // The codes must run without gaps from 1 to QDX_E_unexpected, and the check after the loop
  // expects no message beyond it. A code added at the end needs a catalog text and moves this
  // bound.
  for (int code = 1; code <= QDX_E_unexpected; ++code) {
    errno = 0;
    const char* text = QDX__catgets(d, 10, code, "dflt");
    EXPECT_EQ(errno, 0) << code;
    EXPECT_EQ(std::string(text).rfind("QDX_E_", 0), 0u) << code << ": " << text;
  }
  EXPECT_STREQ(QDX__catgets(d, 10, QDX_E_unexpected + 1, "dflt"), "dflt");
  EXPECT_NE(std::string(QDX__catgets(d, 2, 15, "dflt")), "dflt");
  EXPECT_NE(std::string(QDX__catgets(d, 12, 8, "dflt")), "dflt");
  QDX__catclose(d);
}
