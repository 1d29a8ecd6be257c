// Catalogs (.QDX) through the catalog library: listing and searching the
// books of an extended shelf with its shelf index.
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "qdx_shelf.h"
#include "shelf_fixture.h"

using namespace shelftest;

namespace {

// Ties the catalog library's start and end to a scope, so a test that a failed ASSERT leaves early
// still terminates it. Tests declare it first: locals are destroyed in reverse order, so it
// outlasts everything else in the test.
struct Library {
  Library() { com_kwd_tessel_quillan_qdx::QDX_Shelf::initializeQDX(enginetest::sysDir().c_str(), "UTF-8", 0, nullptr, nullptr, nullptr); }
  ~Library() { com_kwd_tessel_quillan_qdx::QDX_Shelf::terminateQDX(); }
};

// The values are pasted in unescaped, so the test books' names, titles and IDs must hold no markup
// characters such as & or <. contentOf repeats the same values by hand, and a change here has to
// be made there too.
std::string catalogText(bool withIndex) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE QDX PUBLIC \"-//KWD//Pagewright QDX 0.1//EN\" \"http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd\">\n"
      "<QDX>\n<SHELFHEADER NAME=\"CATS\"><TITLE>Catalog shelf</TITLE>"
      "<UPDATE DATETIME=\"2026-01-01T00:00:00\"/></SHELFHEADER>\n";
  if (withIndex) s += "<INDEX NAME=\"CATS\" LEXIS=\"ZUVENGL\"><UPDATE DATETIME=\"2026-03-04T05:06:07\"/></INDEX>\n";
  // One stamp for each book, in the order of threeBooks(): ALPHA 2005, BETA 1999, GAMMA 2010. A
  // fourth book would need a fourth stamp, or the index would run past the array.
  const char* stamps[] = {"2005-01-02T10:00:00", "1999-12-31T23:00:00", "2010-06-15T08:30:00"};
  int i = 0;
  for (const TestBook& b : threeBooks())
    s += "<DOCUMENT DOCID=\"" + b.docId + "\"><INSTANCE DOCOBJTYPE=\"application/x-boo\" NAME=\"" + b.name +
         "\"><TITLE>" + b.title + "</TITLE><UPDATE DATETIME=\"" + stamps[i++] + "\"/></INSTANCE></DOCUMENT>\n";
  return s + "</QDX>\n";
}

// Books, the index over the first two, and the catalog.
std::string writeCatalogShelf(const std::string& dir, bool withIndex) {
  // The shelf is written the same way whatever withIndex says; without it the catalog merely does
  // not name the index. GAMMA, the third book, is outside the index in both cases.
  writeShelf(dir, "CATS", threeBooks(), 2);
  std::string path = dir + "/CATS.QDX";
  writeText(path, catalogText(withIndex));
  return path;
}

// Swallows what the search prints to stdout. GoogleTest allows one capture of a stream at a time,
// so a caller must not be capturing stdout itself; stderr is left to the caller.
int call(RecordingCaller& c, const std::string& file, int key, const std::string& paths, int search,
         const std::string& request) {
  testing::internal::CaptureStdout();
  int r = vmkwam::NBI_qixdbsap_shelfSearch(c, file, key, paths, search, request);
  testing::internal::GetCapturedStdout();
  return r;
}

TEST(CatalogShelf, TestCatalogIsValid) {
  std::string path = writeCatalogShelf(freshDir("catvalid"), true);
  // The DTD comes from the source tree that LL_SOURCE_DIR names, so the variable must be set;
  // --dtdvalid checks against that copy and not the address in the DOCTYPE.
  std::string cmd = "xmllint --noout --dtdvalid " + std::string(std::getenv("LL_SOURCE_DIR")) +
                    "/catalog/qdx0100.dtd " + path + " 2>&1";
  // A machine without the tool skips the test instead of failing it.
  if (std::system("command -v xmllint >/dev/null") != 0) GTEST_SKIP() << "xmllint not installed";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

TEST(CatalogShelf, ListsInstancesWithIndexFlags) {
  Library lib;
  std::string dir = freshDir("catlist");
  std::string path = writeCatalogShelf(dir, true);
  RecordingCaller c;
  ASSERT_EQ(call(c, path, 3, dir, 0, ""), 0);
  EXPECT_EQ(c.verifyShelf, 0);
  EXPECT_EQ(c.verifyIndex, 0);
  // An ASSERT, because the checks below index three books and must not run on a shorter list. Key
  // 3 gives 2010, 2005, 1999.
  ASSERT_EQ(c.names(), (std::vector<std::string>{"GAMMA", "ALPHA", "BETA"}));  // later dates first
  EXPECT_EQ(c.books[1].date, "01/02/05 10:00:00");  // the catalog stamp in the shelf form
  EXPECT_EQ(c.books[1].title, "Alpha guide");
  EXPECT_EQ(c.books[1].docId, "DOC-A");
  // GAMMA is listed although the index covers the first two books only; its flag is what tells it
  // apart.
  EXPECT_EQ(c.books[0].indexed, 0);
  EXPECT_EQ(c.books[1].indexed, 1);
  EXPECT_EQ(c.books[2].indexed, 1);
}

TEST(CatalogShelf, SearchFindsTheCatalogsBooks) {
  Library lib;
  for (bool withIndex : {true, false}) {
    std::string dir = freshDir(withIndex ? "catsearch1" : "catsearch0");
    std::string path = writeCatalogShelf(dir, withIndex);
    RecordingCaller c;
    testing::internal::CaptureStderr();
    ASSERT_EQ(call(c, path, 1, dir, 1, "apples"), 0);
    testing::internal::GetCapturedStderr();
    auto got = c.names();
    // Sorted, since which books are found matters here and not their order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"ALPHA", "BETA"})) << withIndex;
    // The catalog holds only a bare name, so the path has to be put together from the directory
    // passed in, the name and the extension.
    for (const Listed& b : c.books) EXPECT_EQ(b.path, dir + "/" + b.name + ".BOO");
  }
}

TEST(CatalogShelf, UnreadableCatalogs) {
  Library lib;
  std::string dir = freshDir("catbad");
  writeText(dir + "/BROKEN.QDX", "<QDX><unclosed>");
  // Cuts one letter from the opening tag alone: find stops at the first "<SHELFHEADER", 12
  // characters long, and the closing tag begins with "</", so it stays whole and no longer
  // matches.
  writeText(dir + "/WRONG.qdx", catalogText(false).replace(catalogText(false).find("<SHELFHEADER"), 12, "<SHELFHEADR"));
  for (const char* name : {"/BROKEN.QDX", "/WRONG.qdx", "/MISSING.QDX"}) {
    RecordingCaller c;
    testing::internal::CaptureStderr();
    int r = call(c, dir + name, 1, dir, 0, "");
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r == 100 || r == 105) << name << " " << r;
    EXPECT_TRUE(c.kinds.empty()) << name;
    EXPECT_EQ(c.verifyIndex, 99) << name;
  }
}

// A shelf's records have 16-bit numbers: a catalog of more instances is
// refused as a shelf that could not be processed (101), as soon as its
// 65,536th instance is met. What follows it is never read: here a tail the
// parser would refuse (100) if it got there.
TEST(CatalogShelf, ACatalogPastTheRecordLimitIsRefusedWhereItPassesIt) {
  Library lib;
  const std::string dir = freshDir("catlimit");
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE QDX PUBLIC \"-//KWD//Pagewright QDX 0.1//EN\" \"http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd\">\n"
      "<QDX><SHELFHEADER NAME=\"MANY\"><TITLE>Many</TITLE><UPDATE/></SHELFHEADER><DOCUMENT DOCID=\"D1\">";
  const std::string instance = "<INSTANCE DOCOBJTYPE=\"application/pdf\" NAME=\"P\"><TITLE>T</TITLE><UPDATE/></INSTANCE>";
  text.reserve(text.size() + 65536 * instance.size() + 64);
  // Record numbers end at 65,535, so this writes exactly one instance too many, about 5.5 million
  // characters at 84 each.
  for (int i = 0; i < 65536; ++i) text += instance;
  writeText(dir + "/MANY.QDX", text + "<unclosed");
  RecordingCaller c;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Called directly and not through call(), which would throw away the stdout text checked below.
  const int r = vmkwam::NBI_qixdbsap_shelfSearch(c, dir + "/MANY.QDX", 2, dir, 0, "");
  const std::string said = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, 101);
  EXPECT_NE(said.find("Shelf could not be processed"), std::string::npos) << said;
  EXPECT_TRUE(c.books.empty());
  // What the library window warns of ("Warning -- Shelf may be corrupt").
  EXPECT_EQ(c.verifyShelf, -1);
}

// The catalog's values as a caller that read it through the library hands
// them over.
vmkwam::CatalogContent contentOf(bool withIndex) {
  vmkwam::CatalogContent c;
  c.name = "CATS";
  c.title = "Catalog shelf";
  if (withIndex) {
    c.indexName = "CATS";
    c.indexStamp = "2026-03-04T05:06:07";
    c.indexDictionary = "ZUVENGL";
  }
  const char* stamps[] = {"2005-01-02T10:00:00", "1999-12-31T23:00:00", "2010-06-15T08:30:00"};
  size_t i = 0;
  for (const TestBook& b : threeBooks()) {
    // The leading number says which document an instance belongs to; here each book is a document
    // of its own.
    c.instances.push_back({i, b.docId, b.title, b.name, stamps[i]});
    ++i;
  }
  return c;
}

// Flattens everything compared into one string, the two verify results first, as in
// "0/0:ALPHA|Alpha guide|01/02/05 10:00:00|DOC-A|...". The books stay in the order received, so a
// difference in sorting shows as well.
std::string listing(const RecordingCaller& c) {
  std::string out = std::to_string(c.verifyShelf) + "/" + std::to_string(c.verifyIndex) + ":";
  for (const Listed& b : c.books)
    out += b.name + "|" + b.title + "|" + b.date + "|" + b.docId + "|" + b.path + "|" + std::to_string(b.indexed) + ";";
  return out;
}

TEST(CatalogShelf, GivenContentListsAndSearchesAsTheFileWithoutReadingIt) {
  Library lib;
  struct Case {
    int key, search;
    const char* request;
  };
  // Four plain listings, one for each sort key, then one search.
  const Case cases[] = {{1, 0, ""}, {2, 0, ""}, {3, 0, ""}, {4, 0, ""}, {1, 1, "apples"}};
  for (bool withIndex : {true, false}) {
    const std::string dir = freshDir(withIndex ? "catgiven1" : "catgiven0");
    const std::string path = writeCatalogShelf(dir, withIndex);
    std::vector<std::string> fromFile;
    for (const Case& k : cases) {
      RecordingCaller c;
      testing::internal::CaptureStderr();
      // EXPECT and not ASSERT: a failed case still adds its listing, so fromFile[i] stays paired
      // with cases[i] in the second pass.
      EXPECT_EQ(call(c, path, k.key, dir, k.search, k.request), 0);
      testing::internal::GetCapturedStderr();
      fromFile.push_back(listing(c));
    }
    // The catalog file is gone: the given values are all there is to list.
    std::remove(path.c_str());
    const vmkwam::CatalogContent content = contentOf(withIndex);
    for (size_t i = 0; i < std::size(cases); ++i) {
      RecordingCaller c;
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      // The path is still passed although nothing is there any more; equal listings therefore rest
      // on the content alone.
      EXPECT_EQ(vmkwam::NBI_qixdbsap_shelfSearch(c, path, content, cases[i].key, dir, cases[i].search,
                                                 cases[i].request),
                0);
      testing::internal::GetCapturedStderr();
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(listing(c), fromFile[i]) << withIndex << " key " << cases[i].key;
    }
  }
  // Two instances of one document keep its ID; no instances list nothing.
  const std::string dir = freshDir("catgiven2");
  vmkwam::CatalogContent two;
  two.name = "TWO";
  // ALPHA and ALPHAP share document 0, BETA is document 1. The stamps are empty and have to come
  // out as empty dates, hence the trailing "=" in the expected strings.
  two.instances = {{0, "DOC-A", "Book", "ALPHA", ""}, {0, "DOC-A", "Paper", "ALPHAP", ""}, {1, "DOC-B", "B", "BETA", ""}};
  RecordingCaller c;
  testing::internal::CaptureStdout();
  EXPECT_EQ(vmkwam::NBI_qixdbsap_shelfSearch(c, dir + "/TWO.QDX", two, 1, dir, 0, ""), 0);
  RecordingCaller none;
  // Content with no name and no instances is a success with an empty list, not an error.
  EXPECT_EQ(vmkwam::NBI_qixdbsap_shelfSearch(none, dir + "/NONE.QDX", vmkwam::CatalogContent{}, 1, dir, 0, ""), 0);
  testing::internal::GetCapturedStdout();
  std::vector<std::string> ids;
  for (const Listed& b : c.books) ids.push_back(b.name + "=" + b.docId + "=" + b.date);
  EXPECT_EQ(ids, (std::vector<std::string>{"ALPHA=DOC-A=", "ALPHAP=DOC-A=", "BETA=DOC-B="}));
  EXPECT_TRUE(none.books.empty());
}

}  // namespace
