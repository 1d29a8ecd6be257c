// Shelf index files through the exported entries: the header layout that
// the index writer produces, listing an index, and refused headers.
#include <cstring>
#include <fstream>

#include "shelf_fixture.h"
#include "shelf/shelf_index.h"

using namespace shelftest;
using namespace enginetest;

namespace {

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

bk::IndexDescription smallIndex(int codePage, const std::string& lexis) {
  bk::IndexDescription d;
  d.codePage = codePage;
  d.lexis = lexis;
  d.date = "12/13/26";
  d.time = "09:30:05";
  for (const TestBook& b : threeBooks()) d.books.push_back({b.docId, b.name, b.date, b.title, describe(b)});
  return d;
}

TEST(ShelfIndexFile, HeaderFieldsPinned) {
  auto bytes = bk::writeIndex(smallIndex(1, "ZUVDEUT"));
  auto book = bw::writeBook([] {
    // The same record lines as a book (the books' text is in the search
    // form only): the index keeps the book's structures and moves the
    // header fields.
    bw::BookDescription d;
    d.codePage = 1;
    d.date = "12/13/26";
    d.time = "09:30:05";
    d.header.push_back(bw::BookLine::fromText("BKILEXIS=ZUVDEUT"));
    for (const TestBook& b : threeBooks()) {
      bw::BookTopic t;
      for (std::string l : {"SH" + b.docId, "BKNAME=" + b.name, "BKDATETIME=" + b.date, "ST " + b.title})
        t.lines.push_back(bw::BookLine::fromText(l));
      d.topics.push_back(t);
    }
    return d;
  }());
  // The search form follows the book's pages.
  ASSERT_GT(bytes.size(), book.size());
  const uint8_t* h = bytes.data() + 4096;
  const uint8_t* b = book.data() + 4096;
  // File bytes 0-1: N = 1; the file is (N + M) pages.
  EXPECT_EQ(be16(bytes.data()), 1);
  EXPECT_EQ(bytes.size(), (1u + be16(h + 0x1A)) * 4096);
  // 0x00-0x03 zero; level "1.3" in EBCDIC: F1 4B F3 (code page 1 text).
  const uint8_t head[] = {0, 0, 0, 0, 0xF1, 0x4B, 0xF3, 0,
                          // date "12/13/26": digits F0-F9, '/' 0x61
                          0xF1, 0xF2, 0x61, 0xF1, 0xF3, 0x61, 0xF2, 0xF6,
                          // time "09:30:05": ':' 0x7A
                          0xF0, 0xF9, 0x7A, 0xF3, 0xF0, 0x7A, 0xF0, 0xF5};
  EXPECT_EQ(std::memcmp(h, head, sizeof head), 0);
  EXPECT_EQ(be16(h + 0x18), 0);        // code page: only for level 1.2 in DBCS sessions
  EXPECT_EQ(h[0x20], b[0x14]);         // T1
  EXPECT_EQ(be16(h + 0x22), be16(b + 0x22));  // one-byte table
  EXPECT_EQ(be16(h + 0x24), be16(b + 0x24));
  EXPECT_EQ(be16(h + 0x26), be16(b + 0x26));  // dictionary root, list form
  EXPECT_EQ(be16(h + 0x2C), be16(b + 0x2C));  // C2
  EXPECT_EQ(be16(h + 0x2E), be16(b + 0x34));  // page table
  EXPECT_EQ(be16(h + 0x30), be16(b + 0x36));  // records
  EXPECT_EQ(be16(h + 0x32), 2);               // P0
  EXPECT_EQ(be16(h + 0x34), be16(b + 0x38));  // page-table entries
  EXPECT_EQ(be16(h + 0x36), be16(b + 0x3C));  // topic table
  EXPECT_EQ(be16(h + 0x38), 3);               // topics: one per book
  // Search form: dictionary root, book ranges and code list right after the
  // list form's dictionary root, which the book writer places last.
  const uint32_t listRoot = be16(h + 0x26), afterRoot = listRoot + be16(h + listRoot + 2);
  EXPECT_EQ(be16(h + 0x40), afterRoot + (afterRoot & 1));
  EXPECT_GT(be16(h + 0x60), be16(h + 0x40));
  EXPECT_EQ(be16(h + 0x70), be16(h + 0x60) + 4);
  EXPECT_EQ(be16(h + 0x74), be16(b + 0x16) + 3);  // after the book's pages: two dictionary pages
  EXPECT_EQ(be16(h + 0x62), 4);                   // books + 1
  EXPECT_EQ(be16(h + 0x1A), be16(b + 0x16) + 6);  // + entry, data, code-list and range pages
  for (uint32_t off : {0x1Cu, 0x3Au, 0x3Cu, 0x3Eu, 0x44u, 0x4Eu, 0x58u, 0x5Au, 0x5Eu})
    EXPECT_EQ(be16(h + off), 0) << std::hex << off;
  // From 0xC0 to the search form the header page is the book's, and so are
  // the book's pages.
  EXPECT_EQ(std::memcmp(h + 0xC0, b + 0xC0, afterRoot - 0xC0), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + 8192, book.data() + 8192, book.size() - 8192), 0);
  // Level 1.2 for a code-page-500 index.
  auto ebcdic = bk::writeIndex(smallIndex(500, ""));
  EXPECT_EQ(ebcdic[4096 + 6], 0xF2);
}

class IndexListing : public testing::TestWithParam<int> {};

TEST_P(IndexListing, TopicsCarryTheBooksValues) {
  std::string path = testing::TempDir() + "/listing_" + std::to_string(GetParam()) + ".BKI";
  bk::writeIndexFile(smallIndex(GetParam(), "ZUVENGL"), path);
  ScopedSession s;
  ASSERT_EQ(s.rc, 0);
  int index = 0;
  ASSERT_EQ(Vrk_Bkiopen(s.handle, path.c_str(), 'N', &index), 0);
  VrkUnit when[VRK_DATETIME_CELLS];
  ASSERT_EQ(Vrk_BKIDatetime(index, when), 0);
  EXPECT_EQ(fromUnits(when), u"12/13/26 09:30:05");
  ASSERT_EQ(Vrk_Loctopic(index, 0), 0);
  VrkUnit v[VRK_LINE_CELLS];
  ASSERT_EQ(Vrk_Getctl(index, 0, "BKILEXIS=", v), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(v + 1), v[0]), u"ZUVENGL");
  auto books = threeBooks();
  for (size_t t = 1; t <= books.size(); ++t) {
    ASSERT_EQ(Vrk_Loctopic(index, short(t)), 0);
    auto value = [&](const char* key) {
      if (Vrk_Getctl(index, 0, key, v) != 0) return std::string("?");
      std::string out;
      for (int i = 1; i <= v[0]; ++i) out.push_back(char(v[i]));
      return out;
    };
    EXPECT_EQ(value("SH"), books[t - 1].docId);
    EXPECT_EQ(value("BKNAME="), books[t - 1].name);
    EXPECT_EQ(value("BKDATETIME="), books[t - 1].date);
  }
  EXPECT_EQ(Vrk_Loctopic(index, short(books.size() + 1)), 1);
  EXPECT_EQ(Vrk_Close(index), 0);
  // The search form opens too; without its structures it is refused.
  ASSERT_EQ(Vrk_Bkiopen(s.handle, path.c_str(), 'S', &index), 0);
  EXPECT_EQ(Vrk_Close(index), 0);
  auto bytes = readFile(path);
  for (uint32_t off : {0x40u, 0x60u, 0x70u, 0x74u}) {
    auto damaged = bytes;
    damaged[4096 + off] = damaged[4096 + off + 1] = 0;
    writeFile(path, damaged);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Vrk_Bkiopen(s.handle, path.c_str(), 'S', &index), 1) << std::hex << off;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(index, 0);
    EXPECT_EQ(Vrk_Bkiopen(s.handle, path.c_str(), 'N', &index), 0) << "list form needs none of it";
    EXPECT_EQ(Vrk_Close(index), 0);
  }
}
INSTANTIATE_TEST_SUITE_P(CodePages, IndexListing, testing::Values(1, 500));

TEST(ShelfIndexFile, RefusedHeaders) {
  std::string good = testing::TempDir() + "/good.BKI";
  bk::writeIndexFile(smallIndex(1, ""), good);
  const auto bytes = readFile(good);
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, uint8_t>> patch;
    size_t size;  // 0: as written
    const char* code;
  } cases[] = {
      {"ASCII date separators", {{4096 + 0x0A, '/'}, {4096 + 0x0D, '/'}}, 0, "-207"},
      {"other date separators", {{4096 + 0x0A, '-'}}, 0, "-208"},
      {"level 1.1", {{4096 + 0x06, 0xF1}}, 0, "-24"},
      {"level bytes missing", {{4096 + 0x04, 0}}, 0, "-24"},
      {"file longer than its pages", {}, bytes.size() + 4096, "-12021"},
      {"file shorter than its pages", {}, bytes.size() - 1, "-12021"},
      {"M of zero", {{4096 + 0x1A, 0}, {4096 + 0x1B, 0}}, 0, "-12021"},
      {"N of zero", {{0, 0}, {1, 0}}, 0, "-12021"},
      {"header only", {}, 4096 + 100, "-12021"},
      {"book count below the topic count", {{4096 + 0x63, 3}}, 0, "-12021"},
      {"book count above the topic count", {{4096 + 0x63, 5}}, 0, "-12021"},
  };
  ScopedSession s;
  ASSERT_EQ(s.rc, 0);
  for (const Case& c : cases) {
    auto b = bytes;
    for (auto [at, value] : c.patch) b[at] = value;
    if (c.size) b.resize(c.size, 0);
    std::string path = testing::TempDir() + "/bad.BKI";
    writeFile(path, b);
    int index = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Vrk_Bkiopen(s.handle, path.c_str(), 'N', &index), 1) << c.what;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(index, 0) << c.what;
    EXPECT_NE(err.find(std::string("Vrk_Bkiopen : ") + c.code), std::string::npos) << c.what << ": " << err;
  }
  int index = 0;
  EXPECT_EQ(Vrk_Bkiopen(s.handle, (testing::TempDir() + "/missing.BKI").c_str(), 'N', &index), 1);
  EXPECT_EQ(Vrk_Bkiopen(12345, good.c_str(), 'N', &index), 1);
}

// An index handle's reading entries check its file as a book handle's do:
// a new mode leaves them reading; rewritten in place (the same bytes, new
// times) after the open, the next entry and every one after it answer
// -12302.
TEST(ShelfIndexFile, HandlesSeeTheirFileChange) {
  const std::string path = testing::TempDir() + "/changing.BKI";
  bk::writeIndexFile(smallIndex(1, "ZUVENGL"), path);
  waitForChangeToSettle(path);
  const auto bytes = readFile(path);
  ScopedSession s;
  ASSERT_EQ(s.rc, 0);
  {
    // A new mode moves the change time alone: the bytes are the same, and
    // the handles read on.
    int index[2] = {};
    ASSERT_EQ(Vrk_Bkiopen(s.handle, path.c_str(), 'N', &index[0]), 0);
    ASSERT_EQ(Vrk_Bkiopen(s.handle, path.c_str(), 'S', &index[1]), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // past the entries' next comparison
    for (int h : index) {
      EXPECT_EQ(Vrk_Loctopic(h, 1), 0);
      EXPECT_EQ(Vrk_Close(h), 0);
    }
  }
  for (int mode : {'N', 'S'}) {
    int index = 0;
    ASSERT_EQ(Vrk_Bkiopen(s.handle, path.c_str(), mode, &index), 0);
    ASSERT_EQ(Vrk_Loctopic(index, 1), 0);
    writeFile(path, bytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // past the entries' next comparison
    testing::internal::CaptureStderr();
    EXPECT_EQ(Vrk_Loctopic(index, 2), -12302) << char(mode);
    VrkUnit line[VRK_LINE_CELLS];
    EXPECT_EQ(Vrk_Getln(index, 0, line, 0), -12302) << char(mode);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Vrk_Close(index), 0);
    waitForChangeToSettle(path);
  }
}

}  // namespace
