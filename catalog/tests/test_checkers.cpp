// Field checkers of the catalog format, as tables of cases.
#include "qdx_test_support.h"
#include "qdx_xmlbase.h"

using namespace com_kwd_tessel_quillan_qdx;
using qdxtest::Started;

namespace {

// One row of a checker table: the input, and the code of the finding it must give. The value goes
// to the checker through c_str(), so a row can hold an empty string but no null pointer.
struct Case {
  std::string value;
  int32_t code;  // 0: valid
};

// Takes ownership of o and frees it on the paths that have one. The context must be the same text
// the checker was given, since doneTo is compared with it.
void expectFinding(QDX_Oops* o, const Case& c, const char* context) {
  // The cases of a table share these lines, so the trace is what tells which value failed.
  SCOPED_TRACE("value '" + c.value + "'");
  if (c.code == 0) {
    EXPECT_EQ(o, nullptr);
    // Frees an unexpected finding after the failed check; deleting null does nothing.
    delete o;
    return;
  }
  // A fatal failure here leaves only this helper, before o is dereferenced; the caller's loop goes
  // on with its next case.
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->oopsClass, "QDXAPI");
  EXPECT_EQ(o->code, c.code);
  EXPECT_EQ(o->severity, QDX_SEV_ERROR);
  EXPECT_STREQ(o->doneTo, context);
  EXPECT_EQ(std::string(o->badData), c.value);
  delete o;
}

}  // namespace

TEST(Checkers, PortableName) {
  Started lib;
  // Length is judged before characters: ten lower-case letters give 17, three give 18. Eight
  // characters pass, nine do not, and the empty name counts as 18.
  for (const Case& c : std::vector<Case>{{"A-1", 0},
                                         {"#$@12345", 0},
                                         {"Z", 0},
                                         {"", 18},
                                         {"abc", 18},
                                         {"1ABC", 18},
                                         {"AB_C", 18},
                                         {"ABCDEFGHI", 17},
                                         {"abcdefghij", 17},
                                         {"A\xC3\x84", 18}})
    expectFinding(QDX_XMLBase::portableFilenameChecker(c.value.c_str(), "NAME="), c, "NAME=");
  // Null cannot be a table row, so it is checked apart; it gets the same code as the empty name.
  QDX_Oops* o = QDX_XMLBase::portableFilenameChecker(nullptr, "ctx");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->code, 18);
  delete o;
}

TEST(Checkers, DocumentIdentifier) {
  Started lib;
  // The limit is 64 characters: 64 pass, 65 do not. An underscore may come first, but a digit or a
  // period may not.
  for (const Case& c : std::vector<Case>{{"_x.y-z", 0},
                                         {"Doc1", 0},
                                         {std::string(64, 'a'), 0},
                                         {std::string(65, 'a'), 12},
                                         {"9abc", 12},
                                         {"", 12},
                                         {"a b", 12},
                                         {".a", 12}})
    expectFinding(QDX_XMLBase::docnumChecker(c.value.c_str(), "DOCID"), c, "DOCID");
}

TEST(Checkers, DictionaryName) {
  Started lib;
  for (const Case& c : std::vector<Case>{
           {"ZUVENGL", 0}, {"ZUVUKEN", 0}, {"ZUVDUTC", 0}, {"zuvengl", 11}, {"ZUVENG", 11}, {"ZUVENGLX", 11}, {"", 11}})
    expectFinding(QDX_XMLBase::languageChecker(c.value.c_str(), "LEXIS"), c, "LEXIS");
  // Names in the library's own table must pass its checker, so an entry added there in another
  // form fails here.
  for (int i = 0; i < nameLEXISmax; ++i) EXPECT_EQ(QDX_XMLBase::languageChecker(nameLEXIS[i], "x"), nullptr);
}

TEST(Checkers, DateTime) {
  Started lib;
  // Leap years follow the full Gregorian rule: 2000 and 0000 divide by 400 and have a February 29,
  // 1900 does not. A sign in place of a year digit is refused, though a number parser might take
  // it.
  for (const Case& c : std::vector<Case>{{"2007-04-10T18:57:39", 0},
                                         {"2000-02-29T00:00:00", 0},
                                         {"2004-02-29T12:00:00", 0},
                                         {"0000-02-29T00:00:00", 0},
                                         {"2007-12-31T23:59:59", 0},
                                         {"2007-04-10 18:57:39", 19},
                                         {"2007-4-10T18:57:39", 19},
                                         {"2007-04-10T18:57:39Z", 19},
                                         {"2007-02-30T00:00:00", 19},
                                         {"1900-02-29T00:00:00", 19},
                                         {"2007-02-29T00:00:00", 19},
                                         {"2007-04-31T00:00:00", 19},
                                         {"2007-13-01T00:00:00", 19},
                                         {"2007-00-01T00:00:00", 19},
                                         {"2007-12-31T24:00:00", 19},
                                         {"2007-12-31T23:60:00", 19},
                                         {"2007-12-31T23:59:60", 19},
                                         {"2007-12-3xT23:59:59", 19},
                                         {"+007-12-31T23:59:59", 19},
                                         {"", 19}})
    expectFinding(QDX_XMLBase::datetimeChecker(c.value.c_str(), "DATETIME="), c, "DATETIME=");
}

TEST(Checkers, Title) {
  Started lib;
  std::string u255;
  for (int i = 0; i < 255; ++i) u255 += "\xC3\xA9";  // 255 UTF-16 units, 510 bytes
  // The limit counts UTF-16 units, not bytes, and markup counts in full: 249 letters plus the six
  // of the break tag make 255 and pass, 250 make 256 and fail. Titles of white space alone count
  // as empty.
  for (const Case& c : std::vector<Case>{{"A title", 0},
                                         {u255, 0},
                                         {u255 + "x", 10},
                                         {std::string(256, 'x'), 10},
                                         {std::string(249, 'x') + "<BR />", 0},
                                         {std::string(250, 'x') + "<BR />", 10},
                                         {"", 16},
                                         {"   ", 16},
                                         {" \t\r\n", 16}})
    expectFinding(QDX_XMLBase::titleChecker(QDX_conv, c.value.c_str(), "TITLE"), c, "TITLE");
}
