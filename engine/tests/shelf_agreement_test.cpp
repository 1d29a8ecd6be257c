// The shelf search lists the books that searching each book alone finds:
// three-book shelves searched through their index and without one, against
// every book opened and searched with the entry's settings; and the shelf
// search's C entries over a list of candidates. Through the exported
// library, with its linguistic library and the English search dictionary.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "shelf_fixture.h"

using namespace shelftest;
using namespace enginetest;

namespace {

std::vector<std::string> shelfSearch(const std::string& shelf, const std::string& dir, const std::string& request) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int r = -1;
  std::vector<std::string> listed = listedBooks(shelf, dir, request, r);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, 0) << shelf << ": " << request;
  return listed;
}

// What happens to a shelf after its index was written.
enum class After {
  kNothing,
  kSearchRootZeroed,    // header 0x40: the index verifies, its search form does not open
  kBookRangesCut,       // the book-range chain ends before the books: the search form is refused
  kBookRebuilt,         // BETA rewritten with other words and a later build date
  kBookRemoved,         // GAMMA's file deleted
  kBookCut,             // GAMMA's file cut short
};

// Rewrites bytes of the index's header page (N = 1: file page 1).
template <class F>
void patchIndexHeader(const std::string& index, F&& patch) {
  std::vector<uint8_t> bytes = readFile(index);
  ASSERT_GE(bytes.size(), 2u * 4096);
  patch(bytes.data() + 4096);
  writeFile(index, bytes);
}

void change(After after, const std::string& dir) {
  const std::string index = dir + "/SHELF.BKI";
  switch (after) {
    case After::kNothing: break;
    case After::kSearchRootZeroed: patchIndexHeader(index, [](uint8_t* h) { h[0x40] = h[0x41] = 0; }); break;
    case After::kBookRangesCut:
      // The chain's head {count 0, next page}: no next page.
      patchIndexHeader(index, [](uint8_t* h) {
        const size_t head = size_t(h[0x60] << 8 | h[0x61]);
        h[head + 2] = h[head + 3] = 0;
      });
      break;
    case After::kBookRebuilt:
      bw::writeBookFile(describe({"BETA", "DOC-B", "beta notes", "07/08/26 09:10:11", {"Plums grow in cold places."}}),
                        dir + "/BETA.BOO");
      break;
    case After::kBookRemoved: fs::remove(dir + "/GAMMA.BOO"); break;
    case After::kBookCut: fs::resize_file(dir + "/GAMMA.BOO", 100); break;
  }
}

struct Case {
  const char* what;
  std::vector<TestBook> books;  // all three in the index
  After after;
  const char* request;
  std::vector<std::string> found;  // what searching each book finds, sorted
  bool searchedBefore = false;     // searched once through the index before the change
};

std::vector<TestBook> formBooks() {
  return {{"ALPHA", "DOC-A", "First", "01/02/05 10:00:00", {"The thing is big."}},
          {"BETA", "DOC-B", "Second", "12/31/99 23:00:00", {"Two things here."}},
          {"GAMMA", "DOC-C", "Third", "06/15/10 08:30:00", {"A thing and things."}}};
}

// ALPHA's title ends with "kofrin" and its text starts with "tenvik": next
// to each other in the index, no sequence in the book. BETA holds the
// sequence, GAMMA neither word.
std::vector<TestBook> sequenceBooks() {
  return {{"ALPHA", "DOC-A", "Notes on kofrin", "01/02/05 10:00:00", {"tenvik rises. Marks stay."}},
          {"BETA", "DOC-B", "Other notes", "12/31/99 23:00:00", {"Marks of kofrin tenvik."}},
          {"GAMMA", "DOC-C", "Third notes", "06/15/10 08:30:00", {"Marks alone."}}};
}

TEST(ShelfAgreement, ThroughTheIndexAsEachBookAlone) {
  const Case cases[] = {
      {"a word and its forms", formBooks(), After::kNothing, "thing", {"ALPHA", "BETA", "GAMMA"}},
      {"a form and its word", formBooks(), After::kNothing, "things", {"ALPHA", "BETA", "GAMMA"}},
      {"NOT with a sequence", sequenceBooks(), After::kNothing, "marks ! kofrin tenvik", {"ALPHA", "GAMMA"}},
      {"the sequence alone", sequenceBooks(), After::kNothing, "kofrin tenvik", {"BETA"}},
      {"a search form that does not open", threeBooks(), After::kSearchRootZeroed, "apples", {"ALPHA", "BETA"}},
      {"a search that fails", threeBooks(), After::kBookRangesCut, "apples & bananas", {"BETA"}},
      {"a rebuilt book's old word", threeBooks(), After::kBookRebuilt, "bananas", {}},
      {"a rebuilt book's new word", threeBooks(), After::kBookRebuilt, "plums", {"BETA"}},
      {"a book rebuilt after a search", threeBooks(), After::kBookRebuilt, "plums", {"BETA"}, true},
      {"a book whose file is gone", threeBooks(), After::kBookRemoved, "cherries", {}},
      {"a book cut short", threeBooks(), After::kBookCut, "cherries", {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.request);
    const std::string dir = freshDir("agreement" + std::to_string(++n));
    const std::string indexed = writeShelf(dir, "SHELF", c.books, 3);
    const std::string plain = dir + "/PLAIN.BKS";
    writeText(plain, bookshelfText("PLAIN", "", 0, c.books));
    if (c.searchedBefore) {
      // Once the books' times have settled, a search keeps their stamps.
      for (const TestBook& b : c.books) waitForChangeToSettle(dir + "/" + b.name + ".BOO");
      shelfSearch(indexed, dir, c.request);
    }
    change(c.after, dir);
    const auto each = eachBookSearch(c.books, dir, c.request);
    EXPECT_EQ(each, c.found);
    EXPECT_EQ(shelfSearch(indexed, dir, c.request), each) << "through the index";
    EXPECT_EQ(shelfSearch(plain, dir, c.request), each) << "without an index";
  }
}

// An entry whose date is its book's build date answers for the book: a NOT
// through the index leaves out a book holding the right side in another
// topic, where the book's own search lists it. Rebuilt with the same words
// and a new date, the book is searched alone.
TEST(ShelfAgreement, AnEntryAnswersWhileItsDateIsTheBuildDate) {
  const std::string dir = freshDir("current");
  const TestBook record{"ALPHA", "DOC-A", "Two topics", "01/02/05 10:00:00", {}};
  auto book = [&](const std::string& date) {
    bw::BookDescription d = describe({record.name, record.docId, record.title, date, {"kofrin here"}});
    d.topics.push_back({{bw::BookLine::fromText("SHTOPIC2"), bw::BookLine::fromText(" tenvik there")}});
    return d;
  };
  bw::writeBookFile(book(record.date), dir + "/ALPHA.BOO");
  setASecondBack({dir + "/ALPHA.BOO"});
  bk::IndexDescription index;
  index.books.push_back({record.docId, record.name, record.date, record.title, book(record.date)});
  bk::writeIndexFile(index, dir + "/SHELF.BKI");
  const std::string shelf = dir + "/SHELF.BKS";
  writeText(shelf, bookshelfText("SHELF", "SHELF", 1, {record}));
  ASSERT_EQ(eachBookSearch({record}, dir, "kofrin ! tenvik"), std::vector<std::string>{"ALPHA"});
  EXPECT_EQ(shelfSearch(shelf, dir, "kofrin ! tenvik"), std::vector<std::string>{});
  bw::writeBookFile(book("01/02/05 10:00:01"), dir + "/ALPHA.BOO");
  EXPECT_EQ(shelfSearch(shelf, dir, "kofrin ! tenvik"), std::vector<std::string>{"ALPHA"});
}

// A book whose file is older than the index but whose build date is not
// its entry's (another build of it put back with its times) is searched
// alone, on a small shelf (its books asked by the check) and on one of
// many books (asked while the index is verified); its date as the entry's
// lets the index answer.
TEST(ShelfAgreement, AnOlderFileOfAnotherBuildIsSearchedAlone) {
  struct Row {
    int fillers;            // books beside ALPHA, each with its own entry
    const char* bookDate;   // ALPHA's build date; its entry says 01/02/05 10:00:00
    std::vector<std::string> found;
  };
  const Row rows[] = {
      {2, "01/02/05 10:00:01", {"ALPHA"}},
      {40, "01/02/05 10:00:01", {"ALPHA"}},
      {40, "01/02/05 10:00:00", {}},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.fillers) + " other books, ALPHA built " + row.bookDate);
    const std::string dir = freshDir("olderbuild" + std::to_string(++n));
    auto alpha = [&](const std::string& date) {
      bw::BookDescription d = describe({"ALPHA", "DOC-A", "Two topics", date, {"kofrin here"}});
      d.topics.push_back({{bw::BookLine::fromText("SHTOPIC2"), bw::BookLine::fromText(" tenvik there")}});
      return d;
    };
    std::vector<TestBook> records{{"ALPHA", "DOC-A", "Two topics", "01/02/05 10:00:00", {}}};
    bk::IndexDescription index;
    index.books.push_back({"DOC-A", "ALPHA", "01/02/05 10:00:00", "Two topics", alpha("01/02/05 10:00:00")});
    for (int f = 1; f <= row.fillers; ++f) {
      const std::string name = "FILL" + std::to_string(1000 + f).substr(1);
      const TestBook b{name, "DOC-" + name, "Filler", "03/04/06 07:08:09", {"Marks alone."}};
      records.push_back(b);
      bw::writeBookFile(describe(b), dir + "/" + name + ".BOO");
      index.books.push_back({b.docId, b.name, b.date, b.title, describe(b)});
    }
    bw::writeBookFile(alpha(row.bookDate), dir + "/ALPHA.BOO");
    bk::writeIndexFile(index, dir + "/SHELF.BKI");
    const std::string shelf = dir + "/SHELF.BKS";
    writeText(shelf, bookshelfText("SHELF", "SHELF", int(records.size()), records));
    // The books two hours old, the index one.
    const time_t now = time(nullptr);
    for (const auto& entry : fs::directory_iterator(dir)) {
      const time_t when = now - (entry.path().extension() == ".BOO" ? 7200 : 3600);
      const timespec times[2] = {{when, 0}, {when, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, entry.path().c_str(), times, 0), 0);
    }
    ASSERT_EQ(eachBookSearch({records[0]}, dir, "kofrin ! tenvik"), std::vector<std::string>{"ALPHA"});
    EXPECT_EQ(shelfSearch(shelf, dir, "kofrin ! tenvik"), row.found);
  }
}

// A book file whose time is its index's may have been rewritten in the
// tick the index was written in (files are stamped from a clock that moves
// in ticks: a kernel tick, a whole second on some file systems): a tie is
// not older, and the book is searched alone, at either resolution. BETA,
// rebuilt with its old build date and another word, listed for its old
// word only while its entry answers for it.
TEST(ShelfAgreement, ABookAsNewAsItsIndexIsSearchedAlone) {
  const struct {
    const char* what;
    long indexNs;   // the index's time: this many nanoseconds past a whole second
    long bookNs;    // BETA's time, in nanoseconds from the index's
    std::vector<std::string> found;  // for "bananas"
  } rows[] = {
      {"a nanosecond before its index", 500'000'000, -1, {"BETA"}},
      {"its index's nanosecond", 500'000'000, 0, {}},
      {"a nanosecond after its index", 500'000'000, 1, {}},
      {"a second before a whole-second index", 0, -1'000'000'000, {"BETA"}},
      {"its whole-second index's second", 0, 0, {}},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string dir = freshDir("tie" + std::to_string(++n));
    const std::string shelf = writeShelf(dir, "SHELF", threeBooks(), 3);
    bw::writeBookFile(describe({"BETA", "DOC-B", "beta notes", threeBooks()[1].date, {"Plums grow in cold places."}}),
                      dir + "/BETA.BOO");
    const int64_t index = (int64_t(std::time(nullptr)) - 600) * 1'000'000'000 + row.indexNs, book = index + row.bookNs;
    for (const auto& [file, at] : {std::pair{"/SHELF.BKI", index}, std::pair{"/BETA.BOO", book}}) {
      const timespec t{time_t(at / 1'000'000'000), long(at % 1'000'000'000)};
      const timespec times[2] = {t, t};
      ASSERT_EQ(utimensat(AT_FDCWD, (dir + file).c_str(), times, 0), 0);
    }
    EXPECT_EQ(shelfSearch(shelf, dir, "bananas"), row.found);
  }
}

// The C entries: ALPHA and BETA as books 1 and 2 of the index, GAMMA and a
// missing file as books searched one by one.
TEST(ShelfAgreement, SearchEntriesOverCandidates) {
  const std::string dir = freshDir("entries");
  writeShelf(dir, "SHELF", threeBooks(), 2);
  const std::string alpha = dir + "/ALPHA.BOO", beta = dir + "/BETA.BOO", gamma = dir + "/GAMMA.BOO",
                    gone = dir + "/GONE.BOO", index = dir + "/SHELF.BKI";
  ScopedSession s(850, 500);
  ASSERT_EQ(s.rc, 0);
  ASSERT_EQ(Vrk_BooleanSym(s.handle, "&", "|", "!"), 0);
  const uint16_t records[] = {10, 20};
  const char* const paths[] = {alpha.c_str(), beta.c_str()};
  VrkShelfAddendum missing{gone.c_str(), {0, 0}, 40, -1, nullptr};
  VrkShelfAddendum third{gamma.c_str(), {0, 0}, 30, -1, &missing};

  VrkShelfSearchParms parms{};
  parms.session = s.handle;
  parms.request = "apples | cherries";
  parms.option = 3, parms.focus = 14, parms.setAlgebra = 1;
  parms.candidates = {0, index.c_str(), 2, records, paths, nullptr, -1, &third};
  int32_t hits = -1, notSearched = -1, value = -1;
  uint16_t order[4] = {};
  testing::internal::CaptureStderr();
  ASSERT_EQ(SrchBookShelf(&parms, &hits, order, &notSearched, &value), 0);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(hits, 3);
  std::vector<uint16_t> got(order, order + hits);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<uint16_t>{10, 20, 30}));
  EXPECT_EQ(notSearched, 1);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(parms.candidates.indexCode, 0);
  EXPECT_EQ(third.code, 0);
  EXPECT_EQ(missing.code, 12003);

  // Only book 2 of the index chosen; the request in UTF-16.
  const uint8_t chosen[] = {0x40};
  VrkShelfCandidates candidates{1, index.c_str(), 2, records, paths, chosen, -1, &third};
  third.next = nullptr;
  const auto request = u16(u"apples");
  VrkQuerySpec q{};
  q.request = request.data();
  q.option = 3, q.focus = 14, q.setAlgebra = 1;
  ASSERT_EQ(Vrk_BookshelfSearch(s.handle, &q, &candidates, &hits, order, &notSearched, &value), 0);
  ASSERT_EQ(hits, 1);
  EXPECT_EQ(order[0], 20);
  EXPECT_EQ(notSearched, 0);

  // An index part that names no record numbers, or more books than the
  // index holds, is refused: none of its books would be searched or counted.
  const uint16_t threeRecords[] = {10, 20, 30};
  const char* const threePaths[] = {alpha.c_str(), beta.c_str(), gamma.c_str()};
  VrkShelfCandidates noRecords{0, index.c_str(), 2, nullptr, paths, nullptr, -1, nullptr};
  VrkShelfCandidates beyond{0, index.c_str(), 3, threeRecords, threePaths, nullptr, -1, nullptr};
  for (VrkShelfCandidates* refused : {&noRecords, &beyond}) {
    hits = notSearched = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Vrk_BookshelfSearch(s.handle, &q, refused, &hits, order, &notSearched, &value), 12226);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(hits, 0);
  }
}

// Addenda lists that name more books than a shelf holds (record numbers
// are 16-bit: 65,535 at most, with the index part's), or whose next leads
// back to an earlier entry, are refused by both entries instead of being
// walked for ever; a list of as many books as a shelf can hold is searched
// (its entries name no file: each is counted as not searched).
TEST(ShelfAgreement, AddendaListsThatDoNotEnd) {
  const std::string dir = freshDir("addenda");
  writeShelf(dir, "SHELF", threeBooks(), 2);
  const std::string alpha = dir + "/ALPHA.BOO", beta = dir + "/BETA.BOO", gamma = dir + "/GAMMA.BOO",
                    index = dir + "/SHELF.BKI";
  const uint16_t records[] = {10, 20};
  const char* const paths[] = {alpha.c_str(), beta.c_str()};
  ScopedSession s(850, 500);
  ASSERT_EQ(s.rc, 0);
  const struct {
    const char* what;
    bool indexPart;  // ALPHA and BETA as the index's books
    size_t entries;  // GAMMA, then entries naming no file
    int backTo;      // the last entry's next: this entry, -1 none
    short result;
  } rows[] = {
      {"next back to the first entry", false, 3, 0, 12226},
      {"next back to the entry itself", false, 1, 0, 12226},
      {"next back to a later entry", true, 5, 2, 12226},
      {"a shelf's books", false, 65535, -1, 0},
      {"a shelf's books with the index part's", true, 65533, -1, 0},
      {"one more than a shelf's books", false, 65536, -1, 12226},
      {"one more with the index part's", true, 65534, -1, 12226},
  };
  for (const auto& row : rows) {
    for (bool utf16 : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (utf16 ? ", Vrk_BookshelfSearch" : ", SrchBookShelf"));
      std::vector<VrkShelfAddendum> list(row.entries, VrkShelfAddendum{nullptr, {0, 0}, 40, -1, nullptr});
      list[0].path = gamma.c_str();
      list[0].record = 30;
      for (size_t i = 0; i + 1 < list.size(); ++i) list[i].next = &list[i + 1];
      if (row.backTo >= 0) list.back().next = &list[size_t(row.backTo)];
      VrkShelfCandidates candidates{0, row.indexPart ? index.c_str() : nullptr, 2, records, paths, nullptr, -1,
                                    list.data()};
      int32_t hits = -1, notSearched = -1, value = -1;
      std::vector<uint16_t> order(row.entries + 2);
      short r;
      testing::internal::CaptureStderr();
      if (utf16) {
        const auto request = u16(u"cherries");
        VrkQuerySpec q{};
        q.request = request.data();
        q.option = 3, q.focus = 14, q.setAlgebra = 1;
        r = Vrk_BookshelfSearch(s.handle, &q, &candidates, &hits, order.data(), &notSearched, &value);
      } else {
        VrkShelfSearchParms parms{};
        parms.session = s.handle;
        parms.request = "cherries";
        parms.option = 3, parms.focus = 14, parms.setAlgebra = 1;
        parms.candidates = candidates;
        r = SrchBookShelf(&parms, &hits, order.data(), &notSearched, &value);
      }
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(r, row.result);
      if (r != 0) {
        EXPECT_EQ(hits, 0);
        continue;
      }
      ASSERT_EQ(hits, 1);
      EXPECT_EQ(order[0], 30);
      EXPECT_EQ(notSearched, int32_t(row.entries - 1));
    }
  }
}

}  // namespace
