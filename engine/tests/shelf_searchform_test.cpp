// The search form of shelf indexes: a hand-made index pins the layout the
// reader expects, the writer's output is checked against the same bytes,
// and the shelf search ranks books by the class weights of their positions.
#include <cstring>
#include <fstream>

#include "shelf_fixture.h"
#include "shelf/shelf_index.h"
#include "shelf/shelf_search.h"
#include "shelf/shelf_searchform.h"
#include "session/errors.h"
#include "api/frame.h"
#include "handmade_index.h"
#include "linguistic_entry.h"

using namespace shelftest;
using namespace enginetest;
using namespace handmade;

namespace {

void writeBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST(IndexSearchForm, HandMadeIndexReads) {
  std::string path = testing::TempDir() + "/handmade_search.BKI";
  writeBytes(path, handMadeIndex());
  const OpenFile file(path);
  vmkwam::IndexSearchForm form(file.fd, 1, 1);
  EXPECT_EQ(form.books(), 2u);
  struct Case {
    std::u16string word;
    std::optional<uint32_t> code;
    std::map<uint32_t, std::vector<uint32_t>> positions;
  } cases[] = {
      {u"apple", 0x800000, {{1, {1}}}},
      {u"apples", 0x800001, {{1, {3}}, {2, {1}}}},
      {u"pear", 0x800002, {{1, {2, 4}}}},
      {u"appl", std::nullopt, {}},
      {u"aardvark", std::nullopt, {}},
      {u"zebra", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    auto code = form.codeOf(c.word);
    EXPECT_EQ(code, c.code);
    if (code) EXPECT_EQ(form.occurrences(*code), c.positions);
  }
  EXPECT_EQ(form.limits(1), (std::array<uint32_t, 4>{1, 1, 1, 4}));
  EXPECT_EQ(form.limits(2), (std::array<uint32_t, 4>{0, 0, 0, 1}));
  try {
    form.limits(3);
    ADD_FAILURE() << "book beyond the chain";
  } catch (const vmkwam::EngineError& e) {
    EXPECT_EQ(e.code, vmkwam::kBookRangeBeyond);
  }
}

TEST(IndexSearchForm, DamagedStructuresRaiseCodes) {
  std::string path = testing::TempDir() + "/damaged_search.BKI";
  struct Case {
    const char* what;
    size_t at;
    std::initializer_list<uint8_t> bytes;
  } cases[] = {
      {"root length past the page", kPage + 0x102, {0xFF, 0xFF}},
      {"child page beyond M", kPage + 0x109, {0x00, 0x09}},
      {"leaf item of another kind", 2 * kPage + 19, {0x85}},
      {"entry offset past the page", 3 * kPage + 10, {0x10, 0x00}},
      {"code list count past the page", kPage + 0x140, {0x0F, 0xFF}},
  };
  for (const Case& c : cases) {
    auto f = handMadeIndex();
    put(f, c.at, c.bytes);
    writeBytes(path, f);
    const OpenFile file(path);
    vmkwam::IndexSearchForm form(file.fd, 1, 1);
    EXPECT_THROW(
        {
          form.matchPattern(std::u16string(1, char16_t(0xE800)));  // every word of the dictionary
          for (auto w : {u"apple", u"apples", u"pear"})
            if (auto code = form.codeOf(w)) form.occurrences(*code);
        },
        vmkwam::EngineError)
        << c.what;
  }
}

// The heads in the header and the occurrence base page are checked
// against the structures they name: a book-range chain that does not
// hold a record for each book and record 0 refuses the search form; a
// code-list head of zero bytes names no list, and an entry page that does
// not begin with the code the list gives it is damage to it (12200 when a
// word's occurrences are sought). On a sound list a code without an entry
// has no occurrences.
TEST(IndexSearchForm, HeadsAndBasePageCheckedAgainstWhatTheyName) {
  enum Outcome { kRefused, kRaises, kPearHasNone };
  const struct {
    const char* what;
    size_t at;
    std::initializer_list<uint8_t> bytes;
    Outcome outcome;
    int code;  // raised by the occurrences of "apple" (kRaises)
  } rows[] = {
      {"book-range head of zero bytes", kPage + 0x110, {0, 0, 0, 0}, kRefused, 0},
      {"book-range chain of a record more", kPage + 0x110, {0x00, 0x04}, kRefused, 0},
      {"code-list head of zero bytes", kPage + 0x140, {0, 0, 0, 0}, kRaises, vmkwam::kNoCodeList},
      {"entry page beginning with another code", 3 * kPage + 6, {0x01}, kRaises, vmkwam::kNoCodeList},
      {"pear's entry left out", 3 * kPage + 1, {0x02}, kPearHasNone, 0},
  };
  const std::string path = testing::TempDir() + "/heads.BKI";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto f = handMadeIndex();
    put(f, row.at, row.bytes);
    writeBytes(path, f);
    const OpenFile file(path);
    std::optional<vmkwam::IndexSearchForm> form;
    try {
      form.emplace(file.fd, 1, 1);
    } catch (const vmkwam::EngineError&) {
    }
    ASSERT_EQ(!form, row.outcome == kRefused);
    if (!form) continue;
    try {
      const auto apple = form->occurrences(0x800000);
      EXPECT_NE(row.outcome, kRaises);
      EXPECT_EQ(apple, (std::map<uint32_t, std::vector<uint32_t>>{{1, {1}}}));
      EXPECT_EQ(form->occurrences(0x800002).empty(), row.outcome == kPearHasNone);
    } catch (const vmkwam::EngineError& e) {
      EXPECT_EQ(row.outcome, kRaises);
      EXPECT_EQ(e.code, row.code);
    }
  }
}

// What the occurrence structures and the dictionary themselves show
// inconsistent is damage, refused when a word is sought (12200 for the
// occurrence structures, 12011 for a dictionary node with no entry): the
// entries of a page ascend from the list's code for it to below the next
// page's, the code list ascends from no higher than the dictionary's
// first code, the entry found has its data on a page of the index, and a
// node has an entry while the code list names codes. A structure left
// sound answers: a code without an entry has no occurrences, and a word
// the dictionary does not hold is no word of the index.
TEST(IndexSearchForm, InconsistentStructuresRaise) {
  using Positions = std::map<uint32_t, std::vector<uint32_t>>;
  const Positions kPear = {{1, {2, 4}}};
  const struct {
    const char* what;
    bool twoPages;  // twoEntryPages(), else handMadeIndex()
    std::vector<std::pair<size_t, std::vector<uint8_t>>> changes;
    const char16_t* word;
    int code;  // raised when the word is sought; 0: answers
    std::optional<Positions> positions = std::nullopt;  // nullopt: not a word of the index
  } rows[] = {
      {"as written", false, {}, u"pear", 0, kPear},
      {"as written on two entry pages", true, {}, u"pear", 0, kPear},
      {"pear's data page 0", false, {{3 * kPage + 24, {0x00, 0x00}}}, u"pear", vmkwam::kNoCodeList},
      {"pear's data page past M", false, {{3 * kPage + 24, {0x00, 0x05}}}, u"pear", vmkwam::kNoCodeList},
      // Zero bytes read as entries of code 00 00 00 after pear's.
      {"a count raised over zero bytes", false, {{3 * kPage + 1, {0x04}}}, u"apple", vmkwam::kNoCodeList},
      {"apples' code above pear's", false, {{3 * kPage + 14, {0x03}}}, u"apple", vmkwam::kNoCodeList},
      // Its second code, and page 4's first, below the first: pear would
      // be sought on page 4 and not found there.
      {"a code list that does not ascend", true,
       {{kPage + 0x147, {0x7F, 0xFF, 0xFF}}, {4 * kPage + 4, {0x7F, 0xFF, 0xFF}}}, u"pear", vmkwam::kNoCodeList},
      {"page 3's last entry at page 4's first code", true, {{3 * kPage + 14, {0x02}}}, u"apple", vmkwam::kNoCodeList},
      // The list names 81 00 02 for page 4, which begins with pear's 80
      // 00 02: pear, past page 3's last entry, would be sought on page 3.
      {"a list code above its page's first entry", true, {{kPage + 0x147, {0x81}}}, u"pear", vmkwam::kNoCodeList},
      // The list and the entry page both start at apples' code: apple's
      // code would have no entry.
      {"a code list above the dictionary's first code", false,
       {{kPage + 0x146, {0x01}},
        {3 * kPage + 1, {0x02}},
        {3 * kPage + 4, {0x80, 0x00, 0x01, 0x00, 0x00, 0x04, 0x00, 0x03, 0x80, 0x00, 0x02, 0x00, 0x00, 0x04, 0x00, 0x08}}},
       u"apples", vmkwam::kNoCodeList},
      {"the root with no entry", false, {{kPage + 0x103, {0x04}}}, u"apple", vmkwam::kCodeNotInIndex},
      {"the leaf with no entry", false, {{2 * kPage + 3, {0x04}}}, u"apple", vmkwam::kCodeNotInIndex},
      // Sound: no entry for pear.
      {"a lowered count", false, {{3 * kPage + 1, {0x02}}}, u"pear", 0, Positions{}},
      {"pear's code moved up", false, {{3 * kPage + 22, {0x05}}}, u"pear", 0, Positions{}},
      // No word and no code: an empty index.
      {"an empty dictionary and code list", false, {{kPage + 0x103, {0x04}}, {kPage + 0x141, {0x00}}}, u"apple", 0},
  };
  const std::string path = testing::TempDir() + "/inconsistent.BKI";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto f = row.twoPages ? twoEntryPages() : handMadeIndex();
    for (const auto& [at, bytes] : row.changes) std::copy(bytes.begin(), bytes.end(), f.begin() + std::ptrdiff_t(at));
    writeBytes(path, f);
    const OpenFile file(path);
    vmkwam::IndexSearchForm form(file.fd, 1, 1);
    try {
      const auto code = form.codeOf(row.word);
      const std::optional<Positions> got = code ? std::optional<Positions>(form.occurrences(*code)) : std::nullopt;
      EXPECT_EQ(row.code, 0) << "answered";
      EXPECT_EQ(got, row.positions);
    } catch (const vmkwam::EngineError& e) {
      EXPECT_EQ(e.code, row.code);
    }
  }
}

bk::IndexedBook indexed(const std::string& name, const std::string& text) {
  bw::BookDescription d;
  bw::BookTopic t;
  t.lines.push_back(bw::BookLine::fromText(" " + text));
  d.topics.push_back(t);
  return {"DOC-" + name, name, "01/01/26 00:00:00", "", d};
}

TEST(IndexSearchForm, WriterMatchesTheHandMadeLayout) {
  bk::IndexDescription d;
  d.books = {indexed("apple", "pear apples pear"), indexed("", "apples")};
  auto bytes = bk::writeIndex(d);
  const uint8_t* h = bytes.data() + kPage;
  auto be16 = [](const uint8_t* p) { return uint32_t(p[0] << 8 | p[1]); };
  const uint32_t base = be16(h + 0x74);
  // The leaf page comes first, then the index page over it: base - 2.
  const uint8_t* leaf = bytes.data() + size_t(base - 2) * kPage;
  EXPECT_EQ(std::vector<uint8_t>(leaf, leaf + kLeaf.size()), kLeaf);
  EXPECT_EQ(leaf[kLeaf.size()], 0);
  // The entry page, then the data. The writer places significant word k of
  // a book at 2k: book 1 "apple" (its name) at 2, "pear apples pear" at 4,
  // 6, 8; book 2 "apples" at 2. Deltas are written less one: apple 01;
  // apples 05 (book 1), 01 (book 2); pear 03 03.
  const uint8_t* entries = bytes.data() + size_t(base) * kPage;
  const std::vector<uint8_t> wantEntries = {0x00, 0x03, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0, uint8_t(base + 1), 0, 0,
                                            0x80, 0x00, 0x01, 0x00, 0, uint8_t(base + 1), 0, 3,
                                            0x80, 0x00, 0x02, 0x00, 0, uint8_t(base + 1), 0, 8};
  EXPECT_EQ(std::vector<uint8_t>(entries, entries + wantEntries.size()), wantEntries);
  const uint8_t* data = entries + kPage;
  EXPECT_EQ(std::vector<uint8_t>(data, data + 13),
            (std::vector<uint8_t>{0x80, 0x01, 0x01, 0xC0, 0x01, 0x01, 0x05, 0x01, 0x80, 0x02, 0x03, 0x03, 0x00}));
  // Book ranges: a head {0, page} in the header, records on that page; a
  // class's limit is its last position (an empty class keeps the previous
  // limit): book 1 {2, 2, 2, 8}, book 2 {0, 0, 0, 2}.
  const uint32_t ranges = be16(h + be16(h + 0x60) + 2);
  EXPECT_EQ(be16(h + be16(h + 0x60)), 0u);
  const uint8_t* r = bytes.data() + size_t(ranges) * kPage;
  EXPECT_EQ(std::vector<uint8_t>(r, r + 40),
            (std::vector<uint8_t>{0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0,
                                  0, 2, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}));
}

// Index values: each position adds its class weight (32, 8, 5, 1) when the
// focus has the class's bit; a group's total is multiplied by books
// searched / books the group hit; AND keeps the larger value, OR the smaller.
// (The books an operator's request finds are then searched in full.)
TEST(IndexSearchForm, ShelfSearchRanksByClassWeights) {
  ScopedSession s;
  ASSERT_EQ(s.rc, 0);
  ASSERT_EQ(Vrk_BooleanSym(s.handle, "&", "|", "!"), 0);  // as the shelf-search entry sets them
  std::string path = testing::TempDir() + "/weights.BKI";
  // The writer's index of the hand-made books (its bytes are pinned above).
  bk::IndexDescription d;
  d.books = {indexed("apple", "pear apples pear"), indexed("", "apples")};
  bk::writeIndexFile(d, path);
  // The index values of the chosen books (records 10 and 20 are books 1
  // and 2 of the index).
  auto values = [&](const char* request, uint8_t focus, std::vector<vmkwam::ShelfCandidates::Indexed> chosen,
                    int& indexCode) {
    vmkwam::ShelfSearchParameters p;
    p.session = s.handle;
    p.request = std::u16string(request, request + std::strlen(request));
    p.focus = focus;
    p.queryOption = 2;  // each term its own word: "apple" and "apples" are forms of one word
    vmkwam::ShelfCandidates cand;
    cand.indexPath = path;
    cand.indexed = std::move(chosen);
    std::vector<std::pair<size_t, uint32_t>> found;
    std::vector<size_t> outside;
    bool stands = false;
    std::lock_guard<vmkwam::EngineMutex> lock(vmkwam::engineMutex());
    vmkwam::searchIndex(*vmkwam::sessions().get(s.handle), p, cand, found, stands, outside);
    EXPECT_TRUE(outside.empty());
    std::vector<std::pair<uint16_t, uint32_t>> got;
    for (const auto& [candidate, value] : found) got.emplace_back(cand.indexed[candidate].record, value);
    indexCode = cand.indexCode;
    return got;
  };
  const std::vector<vmkwam::ShelfCandidates::Indexed> both = {{10, 1, ""}, {20, 2, ""}};
  struct Case {
    const char* request;
    uint8_t focus;
    std::vector<std::pair<uint16_t, uint32_t>> ranked;  // record, value
    int indexCode;
  } cases[] = {
      // apple at book 1 position 1 (class 1): 32 x (2 / 1).
      {"apple", 15, {{10, 64}}, 0},
      {"apple", 14, {}, 0},  // class 1 is off: no value, no result
      // apples in class 8 of both books: 1 x (2 / 2) each.
      {"apples", 15, {{10, 1}, {20, 1}}, 0},
      {"apple & apples", 15, {{10, 64}}, 0},
      {"apple | apples", 15, {{10, 1}, {20, 1}}, 0},
      {"apples ! apple", 15, {{20, 1}}, 0},
      {"nowhere", 15, {}, vmkwam::kNoTermInIndex},
  };
  for (const Case& c : cases) {
    int indexCode = -1;
    EXPECT_EQ(values(c.request, c.focus, both, indexCode), c.ranked) << c.request << " focus " << int(c.focus);
    EXPECT_EQ(indexCode, c.indexCode) << c.request;
  }
  // Only the chosen books count: book 2 alone makes apples' factor 1 / 1.
  int indexCode = -1;
  EXPECT_EQ(values("apples", 15, {{20, 2, ""}}, indexCode), (std::vector<std::pair<uint16_t, uint32_t>>{{20, 1}}));
  // Book 2's L4 made 0 (its record's last byte on the book-range page): its
  // "apples" at 2 lies past it, which is damage, not a word of no class that
  // would leave the book out unsaid.
  auto bytes = readFile(path);
  const uint8_t* h = bytes.data() + kPage;
  auto be16 = [](const uint8_t* p) { return size_t(p[0] << 8 | p[1]); };
  const size_t ranges = be16(h + be16(h + 0x60) + 2) * kPage;
  ASSERT_EQ(bytes[ranges + 4 + 2 * 12 + 11], 2);
  bytes[ranges + 4 + 2 * 12 + 11] = 0;
  writeFile(path, bytes);
  EXPECT_THROW(values("apples", 15, both, indexCode), vmkwam::EngineError);
}

}  // namespace
