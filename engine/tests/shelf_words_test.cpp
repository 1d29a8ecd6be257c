// Words in shelf indexes: wildcard terms expand through the index's
// dictionary, punctuation and numbers are words as in books, and a search
// through the index finds the books that searching each book finds.
#include <algorithm>
#include <fstream>
#include <set>

#include "shelf_fixture.h"
#include "shelf/shelf_searchform.h"
#include "source.h"

using namespace shelftest;
using namespace enginetest;

namespace {

constexpr char16_t kRun = 0xE800, kOne = 0xE801;

int call(RecordingCaller& c, const std::string& file, const std::string& paths, const std::string& request) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int r = vmkwam::NBI_qixdbsap_shelfSearch(c, file, 1, paths, 1, request);  // by name
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  return r;
}

std::vector<std::string> sortedNames(const RecordingCaller& c) {
  auto v = c.names();
  std::sort(v.begin(), v.end());
  return v;
}

// The layout pinned in shelf_searchform_test: "apple" 80 00 00, "apples"
// 80 00 01, "pear" 80 00 02; written here by the index writer.
TEST(IndexWildcards, PatternsWalkTheDictionary) {
  std::string path = testing::TempDir() + "/patterns.BKI";
  bk::IndexDescription d;
  bw::BookDescription b;
  b.topics.push_back({{bw::BookLine::fromText(" pear apples apple")}});
  d.books.push_back({"DOC-1", "", "01/01/26 00:00:00", "", b});  // no name: its words would join
  bk::writeIndexFile(d, path);
  const OpenFile file(path);
  vmkwam::IndexSearchForm form(file.fd, 1, 1);
  const uint32_t apple = 0x800000, apples = 0x800001, pear = 0x800002;
  ASSERT_EQ(form.codeOf(u"apple"), apple);
  ASSERT_EQ(form.codeOf(u"pear"), pear);
  struct Case {
    std::u16string pattern;
    std::vector<uint32_t> codes;
  } cases[] = {
      {std::u16string(u"app") + kRun, {apple, apples}},
      {kRun + std::u16string(u"e") + kRun, {apple, apples, pear}},
      {u"p" + std::u16string(1, kOne) + u"ar", {pear}},
      {kRun + std::u16string(u"s"), {apples}},
      {u"apple" + std::u16string(1, kOne), {apples}},
      {u"apple" + std::u16string(1, kRun), {apple, apples}},  // a run may be empty
      {std::u16string(u"pe") + kRun, {pear}},
      {std::u16string(u"zz") + kRun, {}},
      {std::u16string(u"a") + kRun + u"z", {}},
      {std::u16string(1, kOne), {}},  // no one-letter word
  };
  for (const Case& c : cases)
    EXPECT_EQ(form.matchPattern(c.pattern), c.codes) << std::string(c.pattern.begin(), c.pattern.end());
}

// A shelf of many words needs more than one page of index entries above
// its leaves: the writer stacks index pages, and every word is found.
TEST(IndexWildcards, ManyWordsTakeSeveralLevelsOfIndexPages) {
  std::string path = testing::TempDir() + "/manywords.BKI";
  constexpr int kWords = 26 * 26 * 26 * 16;  // 281,216 words of five letters
  auto word = [](int n) {
    std::string w = "q";
    for (int i = 0; i < 4; ++i, n /= 26) w.insert(w.begin() + 1, char('a' + n % 26));
    return w;
  };
  bk::IndexDescription d;
  bw::BookDescription b;
  std::vector<bw::BookLine> lines;
  std::string line;
  for (int i = 0; i < kWords; ++i) {
    line += " " + word(i);
    if (i % 64 == 63 || i + 1 == kWords) lines.push_back(bw::BookLine::fromText(line.c_str())), line.clear();
  }
  b.topics.push_back({lines});
  d.books.push_back({"DOC-1", "", "01/01/26 00:00:00", "", b});
  bk::writeIndexFile(d, path);
  const OpenFile file(path);
  vmkwam::IndexSearchForm form(file.fd, 1, 1);
  for (int i : {0, 1, 31, 32, 5000, kWords / 2, kWords - 33, kWords - 1}) {
    const std::string w = word(i);
    EXPECT_EQ(form.codeOf(std::u16string(w.begin(), w.end())), 0x800000u + uint32_t(i)) << w;
  }
  const std::string last = word(kWords - 1);
  std::vector<uint32_t> tail;
  for (int i = kWords - 26; i < kWords; ++i) tail.push_back(0x800000u + uint32_t(i));
  EXPECT_EQ(form.matchPattern(std::u16string(last.begin(), last.end() - 1) + kRun), tail);
}

std::vector<TestBook> wordBooks() {
  return {{"ALPHA", "DOC-A", "Alpha guide", "01/02/05 10:00:00", {"The book of books.", "A bookish boot camp."}},
          {"BETA", "DOC-B", "beta notes", "12/31/99 23:00:00", {"Brook and brooks, 3.14 and e-mail.", "Look at the boat."}},
          {"GAMMA", "DOC-C", "Gamma tales", "06/15/10 08:30:00", {"Nothing to see: only b, ok and bo ok."}},
          {"DELTA", "DOC-D", "Delta", "03/03/03 03:03:03", {"BOOKCASE ideas. Booking open.", "a.b and a.c", "Élan café"}}};
}

struct WordCase {
  const char* request;
  std::vector<std::string> books;  // sorted
};

// Every request is checked through the index (all four books indexed) and
// book by book (none indexed), in indexes of both code pages.
class IndexWords : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(IndexWords, HandComputedBooks) {
  const auto [codePage, indexed] = GetParam();
  std::string dir = freshDir("words" + std::to_string(codePage) + "_" + std::to_string(indexed));
  std::string shelf = writeShelf(dir, "WORDS", wordBooks(), indexed, codePage);
  const WordCase cases[] = {
      {"boo*", {"ALPHA", "DELTA"}},           // book books bookish boot; bookcase booking
      {"b?ok", {"ALPHA"}},                    // book (brook has five letters)
      {"*ook", {"ALPHA", "BETA"}},            // book; brook look
      {"br??k*", {"BETA"}},                   // brook brooks
      {"bo*t", {"ALPHA", "BETA"}},            // boot; boat
      {"?lpha", {"ALPHA"}},                   // the title line
      {"z*", {}},
      {"b*k & e-mail", {"BETA"}},             // b*k: book brook; e-mail only in BETA
      {"3.14", {"BETA"}},                     // the parts 3 . 14 on consecutive words
      {"3.15", {}},
      {"a.b", {"DELTA"}},
      {"a.*", {"DELTA"}},                     // a . and any word
      {".", {"ALPHA", "BETA", "DELTA", "GAMMA"}},
      {"','", {"BETA", "GAMMA"}},             // a quoted comma is the word ","
      {"':'", {"GAMMA"}},
      {"b ok", {"GAMMA"}},                    // "b, ok": punctuation between the words
      {"bo ok", {"GAMMA"}},
      {"book of books", {"ALPHA"}},
      {"of camp", {"ALPHA"}},                 // four words between, the next line continuing the first
      {"the camp", {}},                       // six words between
      {"brook look", {}},                     // seven words between
      {"the * of", {"ALPHA"}},                // any word between
      {"élan", {"DELTA"}},                    // letters beyond ASCII, lower-cased alike
      {"CAFÉ", {"DELTA"}},
      {"caf?", {"DELTA"}},
      {"*É*", {"DELTA"}},
  };
  for (const WordCase& c : cases) {
    RecordingCaller rc;
    ASSERT_EQ(call(rc, shelf, dir, c.request), 0) << c.request;
    EXPECT_EQ(sortedNames(rc), c.books) << c.request << " (code page " << codePage << ", " << indexed << " indexed)";
  }
}
INSTANTIATE_TEST_SUITE_P(CodePagesAndIndexes, IndexWords,
                         testing::Combine(testing::Values(1, 500), testing::Values(0, 4)));

// A generated shelf written twice: every book indexed, and no index at all.
// Besides the sample text every book carries lines with numbers and
// punctuation, some of them shared by a few books only.
struct TwoShelves {
  std::string dir, indexed, plain;
};

TwoShelves generatedShelves(int books) {
  TwoShelves s;
  s.dir = freshDir("differential");
  bk::IndexDescription index;
  index.lexis = "ZUVENGL";
  std::vector<TestBook> records;
  for (int i = 1; i <= books; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "BOOK%02d", i);
    TestBook t{name, "DOC-" + std::to_string(i), "Generated " + std::to_string(i), "01/01/26 00:00:00", {}};
    bw::BookDescription d = bw::generateSampleBook(4, 9, 100 + uint32_t(i));
    auto& lines = d.topics.back().lines;
    if (i % 3 == 0) lines.push_back(bw::BookLine::fromText(" Version 3.14 of e-mail, see a.b or a.c"));
    if (i % 4 == 1) lines.push_back(bw::BookLine::fromText(" Release 2.5 (draft): 3,14 ... done!"));
    if (i % 5 == 2) lines.push_back(bw::BookLine::fromText("SI Indexed words here"));
    bw::writeBookFile(d, s.dir + "/" + name + ".BOO");
    index.books.push_back({t.docId, t.name, t.date, t.title, std::move(d)});
    records.push_back(t);
  }
  bk::writeIndexFile(index, s.dir + "/GEN.BKI");
  s.indexed = s.dir + "/GEN.BKS";
  s.plain = s.dir + "/PLAIN.BKS";
  writeText(s.indexed, bookshelfText("GEN", "GEN", books, records));
  writeText(s.plain, bookshelfText("PLAIN", "", 0, records));
  return s;
}

// The same requests over both shelves: through the index (whose one-term
// results stand without opening the books) the hit books are those that
// searching every book finds.
TEST(IndexWords, SameBooksAsSearchingEveryBook) {
  const TwoShelves s = generatedShelves(24);
  const char* const requests[] = {
      // words, case and the lines they stand on (titles, prefix and control lines)
      "the", "shelf", "SEARCH", "Book", "st", "sht00001", "srt00002r", "ctoce", "contents", "indexed",
      // wildcards
      "ka*", "*dra", "me?i*", "lu?", "so*ta*", "?a", "zen*har", "*", "t?e", "*ist*",
      // sequences and alternatives
      "the book", "of the", "index word", "shelf , text", "topic line page", "the * of", "book ?", "indexed words",
      // operators
      "book & shelf", "kalu* | zen*", "(the & index) | reader", "ka* & me*",
      // numbers and punctuation
      ".", "','", "'('", "')'", "'!'", "...", "3.14", "2.5", "3,14", "e-mail", "a.b", "a.*", "(draft)", "3.*",
      "version 3.14",
  };
  int hits = 0;
  for (const char* request : requests) {
    RecordingCaller through, each;
    const int a = call(through, s.indexed, s.dir, request), b = call(each, s.plain, s.dir, request);
    EXPECT_EQ(a, b) << request;
    EXPECT_EQ(sortedNames(through), sortedNames(each)) << request;
    for (const Listed& l : through.books) EXPECT_EQ(l.indexed, 1) << request;
    hits += int(each.books.size());
    if (std::getenv("LL_SHELF_TEST_OUTPUT")) std::printf("%s: %zu\n", request, each.books.size());
  }
  EXPECT_GT(hits, 24 * 10);  // the table finds books, not only nothing
}

}  // namespace
