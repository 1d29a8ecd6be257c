// The in-memory shelf, its readers and the shelf-search entry: bookshelf
// files as the engine accepts them, ordering, file and index lookup, index
// verification, listing and searching through the element callback.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>

#include "fs/regularfile.h"
#include "shelf/shelf.h"
#include "shelf_fixture.h"

using namespace shelftest;
using namespace vmkwam;

namespace {

std::string pattern() { return enginetest::sysDir() + "/QOVW*.TAB"; }

int readText(VrkShelf& shelf, const std::string& text, const std::string& name = "T.BKS", int key = kByName) {
  std::string dir = freshDir("read");
  writeText(dir + "/" + name, text);
  shelf.tablePattern = pattern();
  return readBookshelf(shelf, dir + "/" + name, "", key);
}

const std::string kHead = "BKSHELF=S\nBKSTITLE=T\nBKSDATETIME=\nBKSINDEX=\nBKIDATETIME=\nBKSLEXIS=\nBKIBOOKS=0\n";
std::string record(const std::string& id, const std::string& flag = "BKFLAG=I") {
  return "SH" + id + "\nST  Title " + id + "\nBKNAME=N" + id + "\nBKDATETIME=01/01/01 00:00:00\n" + flag + "\n";
}

TEST(BookshelfReader, AcceptsAndRefusesShelves) {
  struct Case {
    const char* what;
    std::string text;
    int result, records;
  } cases[] = {
      {"plain", kHead + record("1") + record("2"), 0, 2},
      {"empty line first", "\n\n" + kHead + record("1"), 0, 1},
      {"withdrawn record", kHead + record("1", "BKFLAG=X") + record("2"), 0, 1},
      {"CR LF lines", "BKSHELF=S\r\nSH1\r\nST  T\r\nBKNAME=N1\r\nBKFLAG=I\r\n", 0, 1},
      {"byte-order mark", "\xEF\xBB\xBF" + kHead + record("1"), 0, 1},
      {"PDF record: more flags than SH lines", kHead + "PDFSHX\nPDFNAME=X\nBKFLAG=I\n" + record("1"), 105, 0},
      {"SH without flag", kHead + "SH1\nBKNAME=A\n", 105, 0},
      {"first line not BKSHELF", "BKSTITLE=T\n" + kHead + record("1"), 105, 0},
      {"second BKSHELF", kHead + record("1") + "BKSHELF=again\n", 105, 0},
      {"no records", kHead, 108, 0},
      {"PDF records only", kHead + "PDFSHX\nPDFSTX\nPDFNAME=X\n", 108, 0},
      {"empty file", "", 105, 0},
  };
  for (const Case& c : cases) {
    VrkShelf shelf;
    EXPECT_EQ(readText(shelf, c.text), c.result) << c.what;
    if (c.result != 105) {
      EXPECT_EQ(shelf.records.size(), size_t(c.records)) << c.what;
    }
    EXPECT_EQ(shelf.shelfVerifyResult, c.result == 105 ? -1 : 0) << c.what;
  }
}

TEST(BookshelfReader, ReadsRecordValuesAndHeader) {
  VrkShelf shelf;
  ASSERT_EQ(readText(shelf, "BKSHELF=Shelf One\nBKSTITLE=  My Títle  \nBKIBOOKS=7\nSHDOC-1\nST   Spaced  title  \n"
                            "BKNAME= NAME1 \nBKDATETIME=02/03/04 05:06:07\nDOSNAME=x\nBKFLAG=I\n"
                            "   SHDOC-2\n  BKNAME=NAME2   \n  BKFLAG=I\n"),
            0);
  EXPECT_EQ(shelf.name, "Shelf One");
  EXPECT_EQ(shelf.title, "My Títle");
  EXPECT_EQ(shelf.statedIndexBooks, 7);
  ASSERT_EQ(shelf.records.size(), 2u);
  const VrkShelfBook& a = shelf.records[0];
  EXPECT_EQ(a.docId, "DOC-1");
  EXPECT_EQ(a.title, "Spaced  title");
  EXPECT_EQ(a.name, "NAME1");
  EXPECT_EQ(a.stamp, "02/03/04 05:06:07");
  const VrkShelfBook& b = shelf.records[1];  // lines starting with blanks lose them
  EXPECT_EQ(b.docId, "DOC-2");
  EXPECT_EQ(b.name, "NAME2");
  EXPECT_FALSE(b.title);
  EXPECT_EQ(b.record, 1);
}

TEST(BookshelfReader, OverlongLineIsCutNotSplit) {
  // A 700-byte title: the buffer keeps its start; the rest never becomes a
  // line of its own (which could open a phantom "SH" record).
  std::string tail;
  while (tail.size() < 600) tail += "SHPHANTOM ";
  std::string title = "é" + std::string(297, 'x') + tail;  // the cut falls inside "é..." boundary rules
  VrkShelf shelf;
  ASSERT_EQ(readText(shelf, kHead + "SH1\nST " + title + "\nBKNAME=A\nBKFLAG=I\n"), 0);
  ASSERT_EQ(shelf.records.size(), 1u);
  ASSERT_TRUE(shelf.records[0].title);
  EXPECT_LE(shelf.records[0].title->size(), 296u);
  EXPECT_EQ(shelf.records[0].title->rfind("é", 0), 0u);
  EXPECT_EQ(shelf.records[0].name, "A");
  // A cut never leaves half a UTF-8 character.
  std::string mid = std::string(296, 'y') + "ü" + "rest";  // "ST" + 296 + the first byte of "ü" fill the buffer
  VrkShelf s2;
  ASSERT_EQ(readText(s2, kHead + "SH1\nST" + mid + "\nBKNAME=B\nBKFLAG=I\n"), 0);
  EXPECT_EQ(*s2.records[0].title, std::string(296, 'y'));
}

TEST(BookshelfReader, FileNameForms) {
  std::string dir = freshDir("names");
  writeText(dir + "/ONE.BKS", kHead + record("1"));
  writeText(dir + "/TWO.BKSHELF", kHead + record("1") + record("2"));
  writeText(dir + "/three.bks", kHead + record("1") + record("2") + record("3"));
  struct Case {
    std::string name;
    int result;
    size_t records;
  } cases[] = {{dir + "/ONE", 0, 1},      {dir + "/TWO.BKS", 0, 2},  {dir + "/three.BKS", 0, 3},
               {dir + "/NONE.BKS", 106, 0}, {dir + "/NONE", 106, 0}};
  for (const Case& c : cases) {
    VrkShelf shelf;
    EXPECT_EQ(readBookshelf(shelf, c.name, "", kByName), c.result) << c.name;
    EXPECT_EQ(shelf.records.size(), c.records) << c.name;
  }
}

TEST(ShelfOrder, NameTitleDateAndDocumentId) {
  VrkShelf shelf;
  ASSERT_EQ(readText(shelf, kHead +
                                "SHb2\nST  zeta\nBKNAME=beta\nBKDATETIME=12/31/99 23:59:59\nBKFLAG=I\n"
                                "SHA1\nST  Alpha\nBKNAME=Alpha\nBKDATETIME=01/02/05 00:00:00\nBKFLAG=I\n"
                                "SHc3\nBKNAME=CHARLIE\nBKDATETIME= 1 / 2 / 05  10:00:00\nBKFLAG=I\n"
                                "SHa0\nST  mid\nBKNAME=delta\nBKFLAG=I\n"),
            0);
  auto order = [&](int key) {
    std::string s;
    EXPECT_EQ(sortShelf(shelf, key), 0);
    for (size_t i = 0; const VrkShelfBook* b = recordInOrder(shelf, key, i); ++i) s += b->name.value_or("?") + " ";
    return s;
  };
  EXPECT_EQ(order(kByName), "Alpha beta CHARLIE delta ");
  EXPECT_EQ(order(kByTitle), "Alpha delta beta CHARLIE ");  // no title sorts last
  EXPECT_EQ(order(kByDocId), "delta Alpha beta CHARLIE ");
  // Later first: 2005 (year 05) is after 1999; a missing stamp counts as 0.
  EXPECT_EQ(order(kByDate), "CHARLIE Alpha beta delta ");
  EXPECT_EQ(sortShelf(shelf, 9), 0);
  EXPECT_EQ(recordInOrder(shelf, 9, 0), nullptr);
  EXPECT_EQ(recordInOrder(shelf, kByName, 4), nullptr);
}

// Names that share their first bytes, or run past them, order as
// compareFolded orders them, bytes above ASCII after it.
TEST(ShelfOrder, NamesSharingTheirFrontOrderAsCompared) {
  const char* const names[] = {"LONGNAME-C", "école", "longname-a", "LONGNAM", "zebra", "LONGNAME-B", "LONGNAMED", ""};
  std::string text = kHead;
  for (const char* name : names) text += std::string("SHX\nBKNAME=") + name + "\nBKFLAG=I\n";
  VrkShelf shelf;
  ASSERT_EQ(readText(shelf, text), 0);
  std::string got;
  for (size_t i = 0; const VrkShelfBook* b = recordInOrder(shelf, kByName, i); ++i) got += *b->name + " ";
  EXPECT_EQ(got, " LONGNAM longname-a LONGNAME-B LONGNAME-C LONGNAMED zebra école ");
}

TEST(ShelfText, StampsAndFolding) {
  EXPECT_EQ(stampValue("01/02/05 10:11:12"), 20050102101112u);
  EXPECT_EQ(stampValue("12/31/99 23:59:59"), 19991231235959u);
  EXPECT_EQ(stampValue("garbage"), 0u);
  EXPECT_EQ(stampValue("3/4/80"), 19800304000000u);
  EXPECT_EQ(catalogStamp("2026-12-13T09:08:07"), "12/13/26 09:08:07");
  EXPECT_EQ(catalogStamp("not a stamp"), "not a stamp");
  EXPECT_EQ(compareFolded("Étude", "étude"), 0);
  EXPECT_LT(compareFolded("abc", "ABD"), 0);
  EXPECT_EQ(utf16ToUtf8(utf8ToUtf16("zebra ü € 𝄞")), "zebra ü € 𝄞");
}

// The index's entries are folded from UTF-16 as their UTF-8 form is, and
// appended where they go.
TEST(ShelfText, AppendingFormsMatchTheCopyingOnes) {
  const std::u16string units[] = {u"BOOK0001", u"Étude ÀÞ× é", u"𝄞 Zeta", std::u16string(u"lone \xD800 x"),
                                  std::u16string(u"tail \xDC00"), std::u16string(u"nul\0Nul", 7), u""};
  for (const std::u16string& u : units) {
    const std::string utf8 = utf16ToUtf8(u);
    std::string folded = "kept|", copied = "kept|", foldedUtf8 = "kept|";
    appendFolded(folded, std::u16string_view(u));
    appendUtf8(copied, u);
    appendFolded(foldedUtf8, std::string_view(utf8));
    EXPECT_EQ(folded, "kept|" + foldCase(utf8)) << utf8;
    EXPECT_EQ(copied, "kept|" + utf8);
    EXPECT_EQ(foldedUtf8, folded);
  }
}

// Values whose hashes crowd into runs that wrap past the table's end stay
// found while others of their runs are removed, in any order.
TEST(ProbeTable, ValuesStayFoundAcrossRemovals) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    vmkwam::ProbeTable table;
    table.reset(32);
    auto hashOf = [](uint32_t v) { return uint64_t(28 + v % 7); };  // homes 28-31 and 0-2
    std::vector<uint32_t> in;
    for (uint32_t v = 0; v < 24; ++v) table.place(hashOf(v), v), in.push_back(v);
    std::vector<uint32_t> order = in;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    for (uint32_t gone : order) {
      table.erase(hashOf(gone), gone, hashOf);
      in.erase(std::find(in.begin(), in.end(), gone));
      for (uint32_t v = 0; v < 24; ++v) {
        const bool kept = std::find(in.begin(), in.end(), v) != in.end();
        EXPECT_EQ(table.find(hashOf(v), [v](uint32_t x) { return x == v; }), kept ? v : vmkwam::ProbeTable::kNone)
            << v << " after " << gone;
      }
    }
  }
}

TEST(ShelfFiles, BookLookupAlongTheDirectoryList) {
  std::string d1 = freshDir("look1"), d2 = freshDir("look2");
  writeText(d2 + "/lower.book", "x");
  writeText(d1 + "/UPPER.BOO", "x");
  writeText(d2 + "/UPPER.BOO", "x");
  writeText(d2 + "/PAPER.pdf", "x");
  writeText(d1 + "/secret.BOO", "x");
  std::filesystem::create_symlink(d1 + "/UPPER.BOO", d1 + "/LINKED.BOO");
  std::filesystem::create_directory(d1 + "/FOLDER.BOO");
  const std::string dirs = d1 + ";;" + d2 + "/";
  struct Case {
    std::string name;
    int kind;
    std::string want;
  } cases[] = {
      {"UPPER", kBookshelf, d1 + "/UPPER.BOO"},
      {"LOWER", kBookshelf, d2 + "/lower.book"},  // the lower-case name
      {"PAPER", kBookshelf, ""},                  // bookshelves hold books only
      {"PAPER", kCatalog, d2 + "/PAPER.pdf"},
      {"UPPER", kCatalog, d1 + "/UPPER.BOO"},     // catalog books are found too
      {"../look1/secret", kBookshelf, ""},        // one path component only
      {"..", kBookshelf, ""},
      {"MISSING", kBookshelf, ""},
      {"LINKED", kBookshelf, d1 + "/LINKED.BOO"},  // a link to a book
      {"FOLDER", kBookshelf, ""},                  // a directory is no book
  };
  // A call that looks up many files reads a directory's names once, and a
  // shelf of more than 16 records at its first lookup; the files found are
  // the same.
  enum Mode { kAsked, kAfterManyLookups, kManyRecords };
  for (Mode mode : {kAsked, kAfterManyLookups, kManyRecords}) {
    SCOPED_TRACE(mode);
    VrkShelf shelf;
    if (mode == kManyRecords) shelf.records.resize(17);
    for (int i = 0; mode == kAfterManyLookups && i < 3; ++i) {
      VrkShelfBook warm;
      warm.name = "WARMUP";
      findBookFile(shelf, warm, dirs, kCatalog);
    }
    EXPECT_EQ(shelf.listings[d1].read, mode == kAfterManyLookups);
    for (const Case& c : cases) {
      VrkShelfBook b;
      b.name = c.name;
      const std::string* found = findBookFile(shelf, b, dirs, c.kind);
      EXPECT_EQ(found ? *found : "", c.want) << c.name;
      EXPECT_EQ((b.flags & VrkShelfBook::kFileNotFound) != 0, c.want.empty()) << c.name;
      if (&c == &cases[0]) EXPECT_EQ(shelf.listings[d1].read, mode != kAsked) << "after the first lookup";
    }
  }
  VrkShelf shelf;
  VrkShelfBook none;
  none.name = "UPPER";
  EXPECT_FALSE(findBookFile(shelf, none, "", kBookshelf));
}

TEST(ShelfIndex, VerificationMarksIndexedRecords) {
  std::string dir = freshDir("verify");
  auto books = threeBooks();
  std::string path = writeShelf(dir, "IDX", books, 2);
  // The shelf names its second book in another case: still matched.
  std::string text = bookshelfText("IDX", "IDX", 2, books);
  text.replace(text.find("BKNAME=BETA"), 11, "BKNAME=beta");
  writeText(path, text);
  VrkShelf shelf;
  shelf.tablePattern = pattern();
  shelf.keepIndexOpen = true;  // as for a search, which reads the entries' dates too
  testing::internal::CaptureStdout();
  ASSERT_EQ(readBookshelf(shelf, path, "", kByName), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(shelf.indexPath, dir + "/IDX.BKI");
  EXPECT_EQ(shelf.indexVerifyResult, 0);
  EXPECT_EQ(shelf.indexTopics, 2);
  EXPECT_EQ(shelf.recordsInIndex, 2);
  EXPECT_EQ(shelf.notInIndex, 1);
  EXPECT_TRUE(shelf.flags & VrkShelf::kSomeIndexed);
  EXPECT_EQ(shelf.indexDate, "03/04/26 05:06:07");
  std::map<std::string, int> topic;
  std::map<std::string, std::string> stamp;  // BKDATETIME= of the index entry
  for (const VrkShelfBook& b : shelf.records) topic[*b.name] = b.indexTopic, stamp[*b.name] = b.indexStamp;
  EXPECT_EQ(topic["ALPHA"], 1);
  EXPECT_EQ(topic["beta"], 2);
  EXPECT_EQ(topic["GAMMA"], 0);
  EXPECT_EQ(stamp, (std::map<std::string, std::string>{
                       {"ALPHA", "01/02/05 10:00:00"}, {"beta", "12/31/99 23:00:00"}, {"GAMMA", ""}}));
}

// Records of one name and document id take that key's entries in reading
// order, one entry each.
TEST(ShelfIndex, RecordsOfOneKeyTakeItsEntriesInReadingOrder) {
  const std::string dir = freshDir("samekey");
  const std::vector<TestBook> books = {{"DUP", "DOC-D", "First copy", "01/02/05 10:00:00", {"One."}},
                                       {"OTHER", "DOC-O", "Other book", "01/02/05 10:00:00", {"Two."}},
                                       {"DUP", "DOC-D", "Second copy", "01/02/05 10:00:00", {"Three."}},
                                       {"DUP", "DOC-D", "Third copy", "01/02/05 10:00:00", {"Four."}}};
  const std::string path = writeShelf(dir, "SAME", books, 4);
  VrkShelf shelf;
  shelf.tablePattern = pattern();
  shelf.keepIndexOpen = true;
  testing::internal::CaptureStdout();
  ASSERT_EQ(readBookshelf(shelf, path, "", kByName), 0);
  testing::internal::GetCapturedStdout();
  std::vector<std::pair<std::string, int>> topics;
  for (const VrkShelfBook& b : shelf.records) topics.emplace_back(*b.title, b.indexTopic);
  EXPECT_EQ(topics, (std::vector<std::pair<std::string, int>>{
                        {"First copy", 1}, {"Other book", 2}, {"Second copy", 3}, {"Third copy", 4}}));
  EXPECT_EQ(shelf.recordsInIndex, 4);
}

// A book's build stamp read from its header alone is what opening the book
// gives (Vrk_Datetime); a file that is no whole book has none.
TEST(ShelfIndex, BuildStampsAsOpeningTheBookReadsThem) {
  const std::string dir = freshDir("stamps");
  struct Case {
    const char* what;
    int format, codePage;
    const char *date, *time;
    bool picture;
  } cases[] = {
      {"format 2, UTF-16", 2, 1, "01/02/05", "10:00:00", false},
      {"format 1, code page 351", 1, 351, "12/31/99", "23:59:58", false},
      {"format 2, code page 500", 2, 500, "06/15/10", "08:30:00", false},
      {"format 3", 3, 1, "07/08/26", "09:10:11", false},
      {"a picture directory in front of the header", 2, 1, "03/04/26", "05:06:07", true},
  };
  enginetest::ScopedSession s;
  ASSERT_EQ(s.rc, 0);
  int n = 0;
  for (const Case& c : cases) {
    bw::BookDescription d;
    d.format = c.format, d.codePage = c.codePage, d.date = c.date, d.time = c.time;
    d.topics.push_back({{bw::BookLine::fromText(" Stamped.")}});
    if (c.picture) d.pictures.push_back({"P1", bw::BookPicture::Kind::WebImage, {0x89, 'P', 'N', 'G'}, "png", "", ""});
    const std::string path = dir + "/" + std::to_string(++n) + ".BOO";
    bw::writeBookFile(d, path);
    int book = 0;
    ASSERT_EQ(Vrk_Bopen(s.handle, path.c_str(), &book, nullptr), 0) << c.what;
    VrkUnit opened[VRK_DATETIME_CELLS];
    ASSERT_EQ(Vrk_Datetime(book, opened), 0) << c.what;
    Vrk_Close(book);
    EXPECT_EQ(bookBuildStamp(path, 850), utf16ToUtf8(enginetest::fromUnits(opened))) << c.what;
    EXPECT_EQ(bookBuildStamp(path, 850), std::string(c.date) + " " + c.time) << c.what;
  }
  const std::string whole = dir + "/1.BOO", cut = dir + "/cut.BOO";
  fs::copy_file(whole, cut);
  fs::resize_file(cut, fs::file_size(whole) - 1);
  EXPECT_EQ(bookBuildStamp(cut, 850), std::nullopt);
  EXPECT_EQ(bookBuildStamp(dir + "/none.BOO", 850), std::nullopt);
  EXPECT_EQ(bookBuildStamp(dir, 850), std::nullopt);  // a directory
}

TEST(ShelfIndex, BrokenIndexFailsVerification) {
  std::string dir = freshDir("broken");
  std::string path = writeShelf(dir, "IDX", threeBooks(), 2);
  std::filesystem::resize_file(dir + "/IDX.BKI", 4096 * 2 + 10);  // not whole pages
  VrkShelf shelf;
  shelf.tablePattern = pattern();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_EQ(readBookshelf(shelf, path, "", kByName), 0);
  std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(shelf.indexVerifyResult, -1);
  EXPECT_EQ(shelf.recordsInIndex, 0);
  EXPECT_NE(out.find("Vrk_Bkiopen for " + dir + "/IDX.BKI Failed"), std::string::npos);
  EXPECT_NE(out.find("BksVerifyIndex() called, returned NON zero value"), std::string::npos);
}

TEST(ShelfIndex, IndexNameIsOneComponent) {
  std::string dir = freshDir("idxname");
  writeShelf(dir, "IDX", threeBooks(), 2);
  std::string sub = dir + "/sub";
  std::filesystem::create_directories(sub);
  for (std::string name : {"../IDX", "sub/../IDX", ".."}) {
    VrkShelf shelf;
    shelf.directory = sub;
    shelf.indexName = name;
    EXPECT_FALSE(findIndexFile(shelf, "")) << name;
  }
  VrkShelf shelf;
  shelf.directory = sub;
  shelf.indexName = "IDX";
  EXPECT_EQ(findIndexFile(shelf, dir).value_or(""), dir + "/IDX.BKI");  // the list after the shelf's folder
  // A folder or a pipe of the index's name is passed over, the pipe not
  // waited on.
  std::filesystem::create_directory(sub + "/IDX.BKI");
  ASSERT_EQ(::mkfifo((sub + "/IDX.BKINDEX").c_str(), 0600), 0);
  EXPECT_EQ(findIndexFile(shelf, dir).value_or(""), dir + "/IDX.BKI");
}

// A catalog as the fake library gives it.
class FakeCatalog : public CatalogShelf {
 public:
  struct Doc {
    std::string id;
    std::vector<std::array<std::string, 3>> instances;  // title, name, stamp
  };
  static inline bool failOpen = false, throwAtDocs = false;
  static inline std::vector<Doc> docs;
  bool openRead() override { return !failOpen; }
  std::string shelfName() override { return "CATSHELF"; }
  std::string shelfTitle() override { return "Catalog"; }
  std::string indexName() override { return ""; }
  std::string indexStamp() override { return ""; }
  std::string indexDictionary() override { return ""; }
  bool firstDocument() override {
    if (throwAtDocs) throw CatalogFailure{};
    d_ = 0;
    return d_ < docs.size();
  }
  bool nextDocument() override { return ++d_ < docs.size(); }
  std::string documentId() override { return docs[d_].id; }
  bool firstInstance() override { return (i_ = 0) < docs[d_].instances.size(); }
  bool nextInstance() override { return ++i_ < docs[d_].instances.size(); }
  std::string instanceTitle() override { return docs[d_].instances[i_][0]; }
  std::string instanceName() override { return docs[d_].instances[i_][1]; }
  std::optional<std::string> instanceStamp() override {
    const std::string& s = docs[d_].instances[i_][2];
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
  }
  static std::unique_ptr<CatalogShelf> open(const std::string&) { return std::make_unique<FakeCatalog>(); }

 private:
  size_t d_ = 0, i_ = 0;
};

TEST(CatalogReader, RecordsPerInstanceAndFailures) {
  FakeCatalog::docs = {{"D1", {{"First", "BOOKA", "2005-01-02T03:04:05"}, {"First PDF", "PAPERA", ""}}},
                       {"D2", {}},
                       {"D3", {{"Third", "BOOKC", "1999-12-31T23:59:59"}}}};
  VrkShelf shelf;
  ASSERT_EQ(readCatalog(shelf, "/nowhere/cat", "", kByDate, FakeCatalog::open), 0);
  EXPECT_EQ(shelf.path, "/nowhere/cat.QDX");
  EXPECT_EQ(shelf.name, "CATSHELF");
  ASSERT_EQ(shelf.records.size(), 3u);
  EXPECT_EQ(shelf.statedIndexBooks, 3);
  EXPECT_EQ(shelf.records[0].docId, "D1");
  EXPECT_EQ(shelf.records[0].stamp, "01/02/05 03:04:05");
  EXPECT_FALSE(shelf.records[1].stamp);
  EXPECT_EQ(shelf.records[2].docId, "D3");
  EXPECT_EQ(recordInOrder(shelf, kByDate, 0)->name, "BOOKA");

  FakeCatalog::failOpen = true;
  VrkShelf unreadable;
  EXPECT_EQ(readCatalog(unreadable, "c.QDX", "", 1, FakeCatalog::open), 105);
  FakeCatalog::failOpen = false;
  FakeCatalog::throwAtDocs = true;
  VrkShelf failing;
  EXPECT_EQ(readCatalog(failing, "c.QDX", "", 1, FakeCatalog::open), 100);
  FakeCatalog::throwAtDocs = false;
  FakeCatalog::docs.clear();
  VrkShelf empty;
  EXPECT_EQ(readCatalog(empty, "c.QDX", "", 1, FakeCatalog::open), 108);
}

// This program links no catalog library and none lies beside it: a catalog
// cannot be read, and the message names the library that is missing.
TEST(CatalogReader, WithoutTheCatalogLibraryACatalogIsNotReadable) {
  const std::string dir = freshDir("nolibrary");
  writeText(dir + "/CATS.QDX", "<QDX/>");
  VrkShelf shelf;
  testing::internal::CaptureStdout();
  const int result = readCatalog(shelf, dir + "/CATS.QDX", "", 1);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 105);
  EXPECT_NE(said.find("libQDXAPI.so cannot be loaded"), std::string::npos) << said;
  EXPECT_TRUE(shelf.records.empty());
}

// ---- The entry ---------------------------------------------------------------

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

struct EntryShelf {
  std::string dir, path;
  EntryShelf(const std::string& name, int indexed) {
    dir = freshDir(name);
    path = writeShelf(dir, "SHELF", threeBooks(), indexed);
  }
};

int call(RecordingCaller& c, const std::string& file, int key, const std::string& paths, int search,
         const std::string& request) {
  if (std::getenv("LL_SHELF_TEST_OUTPUT")) return NBI_qixdbsap_shelfSearch(c, file, key, paths, search, request);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int r = NBI_qixdbsap_shelfSearch(c, file, key, paths, search, request);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  return r;
}

TEST(ShelfEntry, ListsEveryBookInSortOrderWithSixValues) {
  EntryShelf s("list", 2);
  RecordingCaller c;
  ASSERT_EQ(call(c, s.path, kByTitle, s.dir, 0, ""), 0);
  EXPECT_EQ(c.verifyShelf, 0);
  EXPECT_EQ(c.verifyIndex, 0);
  ASSERT_EQ(c.kinds.size(), 18u);
  for (size_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(c.kinds[i], int(i % 6) + 1);
  EXPECT_EQ(c.names(), (std::vector<std::string>{"ALPHA", "BETA", "GAMMA"}));  // titles ignoring case
  EXPECT_EQ(c.books[1].title, "beta notes");
  EXPECT_EQ(c.books[1].date, "12/31/99 23:00:00");
  EXPECT_EQ(c.books[1].docId, "DOC-B");
  EXPECT_EQ(c.books[1].indexed, 1);
  EXPECT_EQ(c.books[2].indexed, 0);
  for (const Listed& b : c.books) EXPECT_EQ(b.path, "");  // a listing does not look files up

  RecordingCaller byDate;
  ASSERT_EQ(call(byDate, s.path, kByDate, s.dir, 0, ""), 0);
  EXPECT_EQ(byDate.names(), (std::vector<std::string>{"GAMMA", "ALPHA", "BETA"}));
  RecordingCaller badKey;
  ASSERT_EQ(call(badKey, s.path, 0, s.dir, 0, ""), 0);
  ASSERT_EQ(badKey.books.size(), 3u);
  for (const Listed& b : badKey.books) EXPECT_EQ(b.name + b.title + b.path, "");
}

TEST(ShelfEntry, ShelfKindsAndReaderFailures) {
  std::string dir = freshDir("kinds");
  writeText(dir + "/low.bks", kHead + record("1"));
  writeText(dir + "/BAD.BKS", "nonsense\n" + record("1"));
  writeText(dir + "/EMPTY.BKS", kHead);
  writeText(dir + "/OTHER.TXT", kHead + record("1"));
  struct Case {
    std::string file;
    int result, verifyShelf, verifyIndex;
    size_t books;
  } cases[] = {
      {dir + "/low.bks", 0, 0, 0, 1},
      {dir + "/BAD.BKS", 105, -1, 99, 0},
      {dir + "/EMPTY.BKS", 0, 0, 0, 0},
      {dir + "/OTHER.TXT", 0, 0, 0, 0},
      {dir + "/GONE.BKS", 106, 0, 99, 0},
  };
  for (const Case& c : cases) {
    RecordingCaller rc;
    EXPECT_EQ(call(rc, c.file, 1, "", 0, ""), c.result) << c.file;
    EXPECT_EQ(rc.verifyShelf, c.verifyShelf) << c.file;
    EXPECT_EQ(rc.verifyIndex, c.verifyIndex) << c.file;
    EXPECT_EQ(rc.books.size(), c.books) << c.file;
  }
}

TEST(ShelfEntry, OverlongArgumentsAreRefused) {
  EntryShelf s("long", 0);
  struct Case {
    const char* what;
    std::string file, paths, request;
    int search;
    std::string runDir;
  } cases[] = {
      {"shelf name", s.dir + "/" + std::string(1100, 'N') + ".BKS", "", "", 0, ""},
      {"path list", s.path, std::string(4161, 'p'), "", 0, ""},
      {"request", s.path, s.dir, std::string(256, 'a'), 1, ""},
      {"request of accented letters", s.path, s.dir, repeat("é", 256), 1, ""},
      {"system directory", s.path, "", "", 0, std::string(1020, 'd') + "/"},
  };
  for (const Case& c : cases) {
    RecordingCaller rc;
    if (!c.runDir.empty()) rc.dir = c.runDir;
    EXPECT_EQ(call(rc, c.file, 1, c.paths, c.search, c.request), kShelfArgumentTooLong) << c.what;
    EXPECT_TRUE(rc.kinds.empty()) << c.what;
  }
  // 255 bytes in the engine's code page fit, however long in UTF-8.
  for (const std::string& request : {std::string(255, 'a'), repeat("é", 255)}) {
    RecordingCaller fits;  // one word this long is a bad request, but not refused for its length
    EXPECT_NE(call(fits, s.path, 1, s.dir, 1, request), kShelfArgumentTooLong);
  }
}

struct SearchCase {
  const char* request;
  std::vector<std::string> books;  // expected hit books, any order
};

class ShelfSearchBoth : public testing::TestWithParam<int> {};

// The same requests over a shelf whose books are all indexed, half indexed,
// and not indexed at all: the hit books are the same.
TEST_P(ShelfSearchBoth, FindsTheSameBooksThroughIndexAndBooks) {
  EntryShelf s("search" + std::to_string(GetParam()), GetParam());
  const SearchCase cases[] = {
      {"zebras", {"ALPHA"}},
      {"apples", {"ALPHA", "BETA"}},
      {"cherries", {"GAMMA"}},
      {"apples & bananas", {"BETA"}},
      {"apples | cherries", {"ALPHA", "BETA", "GAMMA"}},
      {"nowhere", {}},
  };
  for (const SearchCase& sc : cases) {
    RecordingCaller c;
    ASSERT_EQ(call(c, s.path, kByName, s.dir, 1, sc.request), 0) << sc.request;
    auto got = c.names();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, sc.books) << sc.request;
    for (const Listed& b : c.books) {
      EXPECT_EQ(b.path, s.dir + "/" + b.name + ".BOO") << sc.request;
      EXPECT_EQ(b.indexed, b.name == "ALPHA" ? GetParam() >= 1 : b.name == "BETA" ? GetParam() >= 2 : GetParam() >= 3);
    }
  }
}
INSTANTIATE_TEST_SUITE_P(IndexedBooks, ShelfSearchBoth, testing::Values(0, 1, 3));

// A shelf record without an "ST" line: a listing gives it empty values, a
// search that hits it reports its values with an empty title, through the
// index and book by book.
TEST(ShelfEntry, HitBookWithoutTitleKeepsItsValues) {
  for (int indexed : {0, 3}) {
    EntryShelf s("untitled" + std::to_string(indexed), indexed);
    std::string text = bookshelfText("SHELF", indexed ? "SHELF" : "", indexed, threeBooks());
    const std::string title = "ST  beta notes\n";
    ASSERT_NE(text.find(title), std::string::npos);
    text.erase(text.find(title), title.size());
    writeText(s.path, text);
    RecordingCaller hits;
    ASSERT_EQ(call(hits, s.path, kByName, s.dir, 1, "bananas"), 0);
    ASSERT_EQ(hits.books.size(), 1u) << indexed;
    const Listed& b = hits.books[0];
    EXPECT_EQ(b.title, "");
    EXPECT_EQ(b.name, "BETA");
    EXPECT_EQ(b.date, "12/31/99 23:00:00");
    EXPECT_EQ(b.docId, "DOC-B");
    EXPECT_EQ(b.indexed, indexed ? 1 : 0);
    EXPECT_EQ(b.path, s.dir + "/BETA.BOO");
    RecordingCaller listing;
    ASSERT_EQ(call(listing, s.path, kByName, s.dir, 0, ""), 0);
    ASSERT_EQ(listing.books.size(), 3u);
    size_t untitled = 0;
    for (const Listed& l : listing.books)
      if (l.name.empty()) {
        ++untitled;
        EXPECT_EQ(l.docId + l.date + l.path, "");
      }
    EXPECT_EQ(untitled, 1u);
  }
}

TEST(ShelfEntry, SearchFailuresAreNotNoHits) {
  EntryShelf s("fail", 3);
  RecordingCaller stars;
  EXPECT_EQ(call(stars, s.path, 1, s.dir, 1, " * ** "), kShelfEmptyRequest);
  EXPECT_TRUE(stars.kinds.empty());
  RecordingCaller noFiles;  // no book file along the list and no usable index
  std::filesystem::remove(s.dir + "/SHELF.BKI");
  EXPECT_EQ(call(noFiles, s.path, 1, freshDir("emptylist"), 1, "apples"), kShelfNoCandidates);
  RecordingCaller badSession;
  badSession.dir = "/nonexistent/";
  EXPECT_EQ(call(badSession, s.path, 1, s.dir, 1, "apples"), kShelfSessionFailed);
  RecordingCaller syntax;
  EXPECT_EQ(call(syntax, s.path, 1, s.dir, 1, "apples & (bananas"), kShelfNoMemory);
  EXPECT_TRUE(syntax.kinds.empty());
}

TEST(ShelfEntry, UnreadableIndexLeavesTheBooksSearchable) {
  EntryShelf s("unreadable", 3);
  // Damage the index's date separators: it no longer opens, so every book
  // is searched one by one.
  std::fstream f(s.dir + "/SHELF.BKI", std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(4096 + 0x0A);
  f.put('/');
  f.close();
  RecordingCaller c;
  ASSERT_EQ(call(c, s.path, 1, s.dir, 1, "apples"), 0);
  EXPECT_EQ(c.verifyIndex, -1);
  auto got = c.names();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"ALPHA", "BETA"}));
}

}  // namespace

namespace {

// A generated shelf: 30 books, the first 20 indexed. "shelfgroup3" is in
// books 3 and 23, one found through the index and one book by book.
TEST(ShelfEntry, GeneratedShelfThroughIndexAndAddenda) {
  std::string dir = freshDir("generated");
  auto shelf = bk::writeGeneratedShelf(dir, "GEN", 30, 20, 2, 4);
  RecordingCaller list;
  ASSERT_EQ(call(list, shelf.shelfPath, kByName, dir, 0, ""), 0);
  ASSERT_EQ(list.books.size(), 30u);
  int indexed = 0;
  for (const Listed& b : list.books) indexed += b.indexed;
  EXPECT_EQ(indexed, 20);
  RecordingCaller found;
  ASSERT_EQ(call(found, shelf.shelfPath, kByName, dir, 1, "shelfgroup3"), 0);
  std::map<std::string, int> got;
  for (const Listed& b : found.books) got[b.name] = b.indexed;
  EXPECT_EQ(got, (std::map<std::string, int>{{"BOOK0003", 1}, {"BOOK0023", 0}}));
}

}  // namespace

namespace {

// A folder that finds a name whatever its case (vfat, a case-folding ext4
// folder, an SMB share), made of the test's folder by the file layer's
// lookup seam: a name the folder lacks is looked up as the listed name
// equal to it with ASCII case ignored.
std::string foundWhateverCase(const char* path) {
  struct stat st {};
  const std::string p(path);
  const size_t slash = p.rfind('/');
  if (::stat(path, &st) == 0 || slash == std::string::npos) return p;
  std::string found = p;
  if (DIR* d = ::opendir(p.substr(0, slash).c_str())) {
    while (const dirent* e = ::readdir(d))
      if (::strcasecmp(e->d_name, path + slash + 1) == 0) found = p.substr(0, slash + 1) + e->d_name;
    ::closedir(d);
  }
  return found;
}

// A folder that finds names as they are written, counting the lookups of
// names it does not hold.
std::atomic<int> lookupsOfMissingNames{0};
std::string countingMissingNames(const char* path) {
  struct stat st {};
  if (::lstat(path, &st) != 0) ++lookupsOfMissingNames;
  return path;
}

// Shelves whose book files differ in case from the shelf's names
// (Bk0001.Boo for BK0001), of fewer records than a folder is listed for
// and of more, with an index and without: on a folder that finds names
// whatever their case every book is found and listed; on one that does
// not, none is, and a shelf listed at its first lookup asks the folder for
// one name it lacks (whether the folder folds case), not for every
// candidate.
TEST(ShelfFiles, BooksFoundAsTheFolderFindsThem) {
  const struct {
    int records;
    bool indexed, folds;
  } rows[] = {{2, true, true},  {17, true, true},  {17, false, true},
              {2, true, false}, {17, true, false}, {17, false, false}};
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.records) + (row.indexed ? " records, indexed" : " records") +
                 (row.folds ? ", case folded" : ", case kept"));
    const std::string dir = freshDir("case" + std::to_string(++n));
    std::vector<TestBook> books;
    for (int i = 1; i <= row.records; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "BK%04d", i);
      books.push_back({name, std::string("DOC-") + name, "Book " + std::string(name), "01/02/26 03:04:05",
                       {"Common words in every book."}});
    }
    const std::string shelf = writeShelf(dir, "CASE", books, row.indexed ? row.records : 0);
    for (const TestBook& b : books)
      fs::rename(dir + "/" + b.name + ".BOO", dir + "/Bk" + b.name.substr(2) + ".Boo");
    lookupsOfMissingNames = 0;
    llfs::lookupSeam = row.folds ? foundWhateverCase : countingMissingNames;
    RecordingCaller c;
    const int r = call(c, shelf, kByName, dir, 1, "common");
    llfs::lookupSeam = nullptr;
    if (row.folds) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(c.books.size(), size_t(row.records));
      for (const Listed& b : c.books) EXPECT_EQ(b.indexed, row.indexed ? 1 : 0) << b.name;
    } else {
      EXPECT_EQ(r, kShelfNoCandidates);
      EXPECT_TRUE(c.books.empty());
      // Four extensions, each with the name as given and in lower case:
      // 16 names asked one by one, before a folder is listed.
      EXPECT_EQ(lookupsOfMissingNames, row.records > 16 ? 1 : 8 * row.records);
    }
  }
}

}  // namespace
