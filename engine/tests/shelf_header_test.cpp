// A shelf index whose header has one byte changed: each of the two bytes
// of every structure offset and page number of the header, over its 255
// other values. The shelf search through the changed index lists, for
// every request, the books that each book's own search finds: the index
// answers as it was written, or it is refused and every book is searched
// alone; never another list with result 0. Through the exported library,
// as programs load it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "shelf_fixture.h"

using namespace shelftest;
using namespace enginetest;

namespace {

// Eight books, each named in the index by its topic: "kofrin" in books
// 1, 2, 4 and 6, "tenvik" in every third, "zorblat" in all but book 7. An
// index that takes one topic for another lists books that lack a word.
std::vector<TestBook> books() {
  std::vector<TestBook> v;
  for (int i = 1; i <= 8; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "BK%04d", i);
    std::string text = i == 7 ? "quiet words" : "zorblat";
    if (i == 1 || i == 2 || i == 4 || i == 6) text += " kofrin";
    if (i % 3 == 0) text += " tenvik";
    v.push_back({name, std::string("DOC-") + name, "Book " + std::to_string(i), "01/02/05 10:00:00", {text + "."}});
  }
  return v;
}

// One term (its index result stands), a wildcard, and an operator (its
// books are searched in full).
const char* const kRequests[] = {"kofrin", "zorb*", "tenvik | kofrin"};

// Header fields that name a place: structure offsets within the header
// page and page numbers.
struct Field {
  uint32_t at;
  const char* what;
};
const Field kFields[] = {
    {0x1A, "page count M"},       {0x22, "one-byte table"},          {0x26, "list-form dictionary root"},
    {0x2E, "page table"},         {0x32, "first text page P0"},      {0x36, "topic table"},
    {0x40, "search-form root"},   {0x58, "related-code list"},       {0x5A, "related-code base page"},
    {0x5E, "special-item chain"}, {0x60, "book-range chain"},        {0x70, "occurrence code list"},
    {0x74, "occurrence base page"},
};
void PrintTo(const Field& f, std::ostream* os) { *os << f.what; }

// The shelf of this test program, written once. Its index says that
// BK0005 holds "plantedword", which its book does not: a word listed only
// while the index answers.
struct Shelf {
  std::string dir, path, index;
  std::vector<uint8_t> written;  // the index as written
  std::vector<std::vector<std::string>> found;  // by request: each book's own search
};
const Shelf& shelf() {
  static const Shelf s = [] {
    Shelf s;
    s.dir = freshDir("header");
    const std::vector<TestBook> bs = books();
    s.path = writePlantedShelf(s.dir, "SHELF", bs, "BK0005", s.index);
    s.written = readFile(s.index);
    for (const char* r : kRequests) s.found.push_back(eachBookSearch(bs, s.dir, r));
    return s;
  }();
  return s;
}

// The engine's messages go to /dev/null for the test's scope: thousands of
// searches write them.
struct Quiet {
  int out = ::dup(1), err = ::dup(2);
  Quiet() {
    std::fflush(nullptr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(null);
  }
  ~Quiet() {
    std::fflush(nullptr);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(out);
    ::close(err);
  }
};

// The books that the exported entry lists for `request` in `session`
// when the caller names every book of the shelf as the index's (book k as
// ordinal k), as it trusts an index part; `result` is the entry's.
std::vector<std::string> listedByEntry(const Shelf& s, int session, const char* request, short& result) {
  const std::vector<TestBook> bs = books();
  std::vector<std::string> paths;
  std::vector<const char*> named;
  std::vector<uint16_t> records;
  for (const TestBook& b : bs) paths.push_back(s.dir + "/" + b.name + ".BOO");
  for (size_t k = 0; k < bs.size(); ++k) named.push_back(paths[k].c_str()), records.push_back(uint16_t(k));
  VrkShelfSearchParms parms{};
  parms.session = session;
  parms.request = request;
  parms.option = 3, parms.focus = 14, parms.setAlgebra = 1;
  parms.candidates = {0, s.index.c_str(), int16_t(bs.size()), records.data(), named.data(), nullptr, -1, nullptr};
  int32_t hits = 0, notSearched = 0, value = 0;
  std::vector<uint16_t> order(bs.size());
  result = SrchBookShelf(&parms, &hits, order.data(), &notSearched, &value);
  std::vector<std::string> listed;
  for (int32_t i = 0; i < hits; ++i) listed.push_back(bs[order[size_t(i)]].name);
  return sorted(listed);
}

// The index as written answers for its books: the planted word is listed
// through it, and each request lists what the books hold.
TEST(ShelfIndexHeader, TheIndexAsWrittenAnswers) {
  const Shelf& s = shelf();
  int r = -1;
  EXPECT_EQ(listedBooks(s.path, s.dir, "plantedword", r), std::vector<std::string>{"BK0005"});
  EXPECT_EQ(r, 0);
  ScopedSession session(850, 500);
  ASSERT_EQ(Vrk_BooleanSym(session.handle, "&", "|", "!"), 0);
  short entry = -1;
  EXPECT_EQ(listedByEntry(s, session.handle, "plantedword", entry), std::vector<std::string>{"BK0005"});
  EXPECT_EQ(entry, 0);
  for (size_t q = 0; q < std::size(kRequests); ++q) {
    EXPECT_EQ(listedBooks(s.path, s.dir, kRequests[q], r), s.found[q]) << kRequests[q];
    EXPECT_EQ(r, 0);
  }
}

class OneChangedByte : public testing::TestWithParam<Field> {};

TEST_P(OneChangedByte, ListsWhatTheBooksHold) {
  const Shelf& s = shelf();
  const Field f = GetParam();
  ScopedSession session(850, 500);
  ASSERT_EQ(Vrk_BooleanSym(session.handle, "&", "|", "!"), 0);
  for (uint32_t byte = f.at; byte <= f.at + 1; ++byte)
    for (int value = 0; value < 256; ++value) {
      const size_t at = 4096 + byte;  // N = 1: the header page is file page 1
      if (value == s.written[at]) continue;
      std::vector<uint8_t> bytes = s.written;
      bytes[at] = uint8_t(value);
      writeFile(s.index, bytes);
      auto changed = [&] {
        return testing::Message() << f.what << ": header 0x" << std::hex << f.at << " = 0x"
                                  << (uint32_t(bytes[4096 + f.at]) << 8 | bytes[4096 + f.at + 1]) << " (written 0x"
                                  << (uint32_t(s.written[4096 + f.at]) << 8 | s.written[4096 + f.at + 1]) << ")";
      };
      for (size_t q = 0; q < std::size(kRequests); ++q) {
        int r = -1;
        std::vector<std::string> listed;
        {
          Quiet quiet;
          listed = listedBooks(s.path, s.dir, kRequests[q], r);
        }
        EXPECT_EQ(r, 0) << changed();
        EXPECT_EQ(listed, s.found[q]) << changed() << ", request " << kRequests[q];
      }
      // The exported entry, which trusts the caller's topics: a result of 0
      // lists the books' own answer.
      short r = -1;
      std::vector<std::string> listed;
      {
        Quiet quiet;
        listed = listedByEntry(s, session.handle, kRequests[0], r);
      }
      if (r == 0) EXPECT_EQ(listed, s.found[0]) << changed() << ", the exported entry";
    }
  writeFile(s.index, s.written);
}

INSTANTIATE_TEST_SUITE_P(EveryOffsetAndPage, OneChangedByte, testing::ValuesIn(kFields),
                         [](const testing::TestParamInfo<Field>& info) {
                           char name[16];
                           std::snprintf(name, sizeof name, "Header%02X", info.param.at);
                           return std::string(name);
                         });

}  // namespace
