// The garden sample book searched under query options 1 to 4: every
// reported hit topic holds a hit line that the locating walk finds, the
// hit-line walk reaches only lines with marks, and no mark falls on a
// line's first cell (its line-type word).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "source.h"
#include "bookwriter.h"
#include "test_env.h"

using namespace enginetest;

namespace {

std::string gardenPath() { return sysDir() + "/samples/GARDEN.BOO"; }

struct Garden {
  int session = 0, book = 0;
  explicit Garden(const std::string& path = gardenPath()) {
    Vrk_Sopen(256, 850, tableSpec().c_str(), 0, &session);
    EXPECT_EQ(Vrk_Bopen(session, path.c_str(), &book, nullptr), 0) << path;
    Vrk_BooleanSym(session, "&", "|", "!");
  }
  ~Garden() {
    if (book) Vrk_Close(book);
    if (session) Vrk_Sclose(session);
  }
  int search(std::u16string_view request, uint8_t option, uint8_t rank, int32_t& count) {
    auto req = u16(request);
    VrkQuerySpec q{};
    q.request = req.data();
    q.option = option, q.focus = 0xFF, q.rank = rank, q.setAlgebra = 1;
    int handle = 0;
    count = 0;
    EXPECT_EQ(Vrk_Search(book, &q, nullptr, 0, &count, &handle, 0, nullptr, 0, nullptr, nullptr), 0);
    return handle;
  }
};

std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The marked words of the line last read, lower-cased; fails the test when
// the line's first column is marked.
std::set<std::string> markedWords(int book, int handle, const std::u16string& text, const std::string& where) {
  unsigned char mask[VRK_MASK_BYTES] = {};
  std::set<std::string> words;
  if (Vrk_Htmsk(book, handle, mask, 0) != 0) return words;
  EXPECT_EQ(mask[1], 0) << where << ": the line-type cell is marked in \"" << narrow(text) << "\"";
  std::string run;
  for (size_t c = 0; c <= text.size(); ++c) {
    if (c < text.size() && mask[1 + c]) {
      run += char(std::tolower(char(text[c])));
    } else if (!run.empty()) {
      words.insert(run);
      run.clear();
    }
  }
  return words;
}

struct Case {
  const char16_t* request;
  uint8_t option;
  std::vector<int> topics;        // hit topics, ascending
  std::set<std::string> marked;   // the words marked on the hit lines
};

// Topics: 1 contents (CTOCE lines only), 2 soil, 3 seeds, 4 water, 5 pests.
// Words of the contents topic's CTOCE lines, the identifiers' first cells
// ("SHSOIL") and control words ("ctoce", "cz") are never hits.
const Case kCases[] = {
    {u"soil", 1, {2, 3}, {"soil"}},
    {u"soil", 2, {2, 3}, {"soil"}},
    {u"soil", 3, {2, 3}, {"soil"}},
    {u"soil", 4, {2, 3}, {"soil"}},
    {u"Soil", 1, {}, {}},
    {u"Soil", 2, {2, 3}, {"soil"}},
    {u"*oil", 1, {2, 3}, {"soil"}},
    {u"*oil", 3, {2, 3}, {"soil"}},
    {u"*oil", 4, {2, 3}, {"soil"}},
    {u"ctoce", 1, {}, {}},
    {u"ctoce", 3, {}, {}},
    {u"ctoce", 4, {}, {}},
    {u"cz", 3, {}, {}},
    {u"pests", 2, {5}, {"pests"}},  // the title line only
    {u"pests", 3, {5}, {"pests"}},
    {u"seeds", 3, {3}, {"seeds"}},
    {u"seed*", 2, {3, 4}, {"seeds", "seedlings"}},
    {u"water", 3, {3, 4}, {"water"}},
    {u"watering", 2, {3, 4}, {"watering"}},
    {u"sowing seeds", 1, {}, {}},  // "Sowing" stands only in the title
    {u"Sowing seeds", 1, {3}, {"sowing", "seeds"}},
    {u"sowing seeds", 3, {3}, {"sowing", "seeds"}},
    {u"soil | aphids", 3, {2, 3, 5}, {"soil", "aphids"}},
    {u"soil & beans", 4, {3}, {"soil", "beans"}},
    {u"soil ! beans", 2, {2}, {"soil"}},
    // Fuzzy terms the book lacks reach the book's forms of the same word
    // and no other word: "Dig" (soil), "beans" (seeds), never "the".
    {u"digging", 3, {2}, {"dig"}},
    {u"Bean", 3, {3}, {"beans"}},
    {u"thing", 3, {}, {}},
    {u"breaks", 3, {2}, {"break"}},
};

// Every case over one book; `format` 3 takes option 4 as any distance and
// locates its hits by unit (the first unit of a hit record may be a
// line-type word's, which that walk does not verify).
void checkCases(const std::string& path, int format) {
  Garden g(path);
  ASSERT_NE(g.book, 0);
  for (const Case& c : kCases) {
    const std::string what =
        "format " + std::to_string(format) + ": " + narrow(c.request) + " option " + std::to_string(c.option);
    if (format == 3 && c.option == 4) continue;
    for (uint8_t rank : {0, 1}) {
      int32_t count = 0;
      int handle = g.search(c.request, c.option, rank, count);
      EXPECT_EQ(count, int32_t(c.topics.size())) << what << " rank " << int(rank);
      if (!handle) continue;
      // The locating walk: every topic reached, the book left before a line
      // whose hit words are marked.
      std::vector<int> topics;
      std::set<std::string> marked;
      for (short first = 1;; first = 0) {
        const short r = Vrk_Nxtht(g.book, handle, first, 1);
        if (r == 1) break;
        ASSERT_EQ(r, 0) << what << " rank " << int(rank);
        topics.push_back(Vrk_Qrytopic(g.book));
        VrkUnit line[VRK_LINE_CELLS];
        ASSERT_EQ(Vrk_Getln(g.book, handle, line, 0), 0) << what;
        const std::u16string text = fromUnits(line + 1);
        auto words = markedWords(g.book, handle, text, what);
        EXPECT_FALSE(words.empty()) << what << ": located line \"" << narrow(text) << "\" has no marks";
        marked.insert(words.begin(), words.end());
      }
      std::sort(topics.begin(), topics.end());
      EXPECT_EQ(topics, c.topics) << what << " rank " << int(rank);
      // The hit-line walk from the first topic on: only marked lines.
      ASSERT_EQ(Vrk_Loctopic(g.book, 0), 0);
      std::set<int> lineTopics;
      for (int n = 0; Vrk_Nxthl(g.book, handle, 0) == 0 && n < 100; ++n) {
        lineTopics.insert(Vrk_Qrytopic(g.book));
        // The hit line is the line last read: it has marks, none in its
        // first column.
        unsigned char mask[VRK_MASK_BYTES] = {};
        EXPECT_EQ(Vrk_Htmsk(g.book, handle, mask, 0), 0) << what << " hit line " << n;
        EXPECT_EQ(mask[1], 0) << what << " hit line " << n;
        EXPECT_NE(std::count(mask + 1, mask + 1 + mask[0], 1), 0) << what << " hit line " << n;
      }
      EXPECT_EQ(std::vector<int>(lineTopics.begin(), lineTopics.end()), c.topics) << what << " hit lines";
      EXPECT_EQ(marked, c.marked) << what << " rank " << int(rank);
      Vrk_Srchclose(g.book, handle);
    }
  }
}

TEST(GardenSearch, HitTopicsHoldHitLinesUnderEveryOption) { checkCases(gardenPath(), 2); }

// The garden source written as formats 1, 2 and 3: the same hit topics for
// every request, and formats 1 and 2 rank alike.
TEST(GardenSearch, SameTopicsInEveryFormat) {
  const char* src = std::getenv("LL_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  std::map<int, std::string> paths;
  for (int format : {1, 2, 3}) {
    auto d = lumeleaf::bookwriter::parseSourceFile(std::string(src) + "/tools/bookwriter/books/garden.txt");
    d.format = format;
    d.pictures.clear();  // the text alone
    paths[format] = testing::TempDir() + "/garden" + std::to_string(format) + ".boo";
    lumeleaf::bookwriter::writeBookFile(d, paths[format]);
    checkCases(paths[format], format);
  }
  Garden one(paths[1]), two(paths[2]);
  for (const Case& c : kCases) {
    int32_t n1 = 0, n2 = 0;
    int h1 = one.search(c.request, c.option, 1, n1), h2 = two.search(c.request, c.option, 1, n2);
    std::vector<int> a, b;
    for (short first = 1; h1 && Vrk_Nxtht(one.book, h1, first, 0) == 0; first = 0) a.push_back(Vrk_Qrytopic(one.book));
    for (short first = 1; h2 && Vrk_Nxtht(two.book, h2, first, 0) == 0; first = 0) b.push_back(Vrk_Qrytopic(two.book));
    EXPECT_EQ(a, b) << narrow(c.request);
    if (h1) Vrk_Srchclose(one.book, h1);
    if (h2) Vrk_Srchclose(two.book, h2);
  }
}

// The user's guide: a fuzzy term the guide lacks finds the topics of its
// forms that the guide holds (program, programs), no more and no fewer.
TEST(GardenSearch, TheGuideFindsTheFormsOfAFuzzyTerm) {
  Garden guide(sysDir() + "/VMKRUG21.boo");
  ASSERT_NE(guide.book, 0);
  auto topics = [&](std::u16string_view request, uint8_t option) {
    int32_t count = 0;
    const int handle = guide.search(request, option, 1, count);
    std::vector<int> t;
    for (short first = 1; handle && Vrk_Nxtht(guide.book, handle, first, 0) == 0; first = 0)
      t.push_back(Vrk_Qrytopic(guide.book));
    if (handle) Vrk_Srchclose(guide.book, handle);
    std::sort(t.begin(), t.end());
    return t;
  };
  const auto exact = topics(u"program | programs", 1);
  EXPECT_FALSE(exact.empty());
  EXPECT_EQ(topics(u"programming", 3), exact);
  EXPECT_EQ(topics(u"Programmed", 3), exact);
  EXPECT_EQ(topics(u"thing", 3), topics(u"things", 1));  // never every topic's "the"
}

}  // namespace
