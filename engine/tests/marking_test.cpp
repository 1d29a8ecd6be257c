// Lines read with a search mark their hit words in the line's cells: each
// marked cell names the search's code-list entry of its word.
#include <gtest/gtest.h>

#include "book/book.h"
#include "book_fixture.h"
#include "api/frame.h"

using namespace enginetest;

namespace {

struct Marked {
  std::u16string text;
  std::vector<std::u16string> words;  // the assembled text of each marked cell
  std::vector<std::u16string> terms;  // the search's word for each marked cell
  int hitWords = 0;
};

Marked readMarked(int book, int search) {
  VrkUnit buf[VRK_LINE_CELLS];
  Marked m;
  EXPECT_EQ(Vrk_Getln(book, search, buf, 0), 0);
  m.text = fromUnits(buf + 1);
  std::lock_guard<vmkwam::EngineMutex> lock(vmkwam::engineMutex());
  const vmkwam::Cursor& b = vmkwam::books().get(book)->cursor;
  m.hitWords = b.hitWords();
  for (const vmkwam::Cell& c : b.lastCells()) {
    if (c.term < 0) continue;
    m.words.push_back(m.text.substr(c.column, c.length));
    VrkUnit word[256];
    short mode;
    int32_t code;
    unsigned char type, group, flags;
    EXPECT_EQ(Vrk_Get1spcl(0, search, c.term, &mode, word, &code, &type, &group, &flags), 0);
    m.terms.push_back(fromUnits(word));
  }
  return m;
}

int searchFor(const OpenedBook& b, std::u16string_view request, uint8_t focus) {
  Vrk_BooleanSym(b.session, "&", "|", "!");
  auto req = u16(request);
  VrkQuerySpec querySpec{};
  querySpec.request = req.data();
  querySpec.option = 2, querySpec.focus = focus, querySpec.rank = 0, querySpec.setAlgebra = 1;
  int32_t count = 0;
  int handle = 0;
  EXPECT_EQ(Vrk_Search(b.book, &querySpec, nullptr, 0, &count, &handle, 0, nullptr, 0, nullptr, nullptr), 0);
  return handle;
}

TEST(Marking, GetlnMarksTheHitWordsOfTheLine) {
  for (int format : {2, 3}) {
    SCOPED_TRACE(format);
    bw::BookDescription d;
    d.format = format;
    d.topics.push_back(topic({"SHONE", " one Alpha two", " nothing here", " alpha, then alpha"}));
    d.topics.push_back(topic({"SHTWO", " no hits"}));
    std::string path = testing::TempDir() + "/marking" + std::to_string(format) + ".boo";
    bw::writeBookFile(d, path);
    OpenedBook b(path);
    ASSERT_EQ(b.rc, 0);
    const int s = searchFor(b, u"alpha", 0xFF);
    ASSERT_NE(s, 0);

    ASSERT_EQ(Vrk_Loctopic(b.book, 1), 0);
    Marked m = readMarked(b.book, s);  // "SHONE": a control line holds no hits
    EXPECT_EQ(m.hitWords, 0);
    m = readMarked(b.book, s);
    EXPECT_EQ(m.text, u" one Alpha two");
    EXPECT_EQ(m.hitWords, 1);
    EXPECT_EQ(m.words, (std::vector<std::u16string>{u"Alpha"}));
    EXPECT_EQ(m.terms, (std::vector<std::u16string>{u"Alpha"}));
    m = readMarked(b.book, s);
    EXPECT_EQ(m.hitWords, 0);
    m = readMarked(b.book, s);
    EXPECT_EQ(m.words, (std::vector<std::u16string>{u"alpha", u"alpha"}));
    EXPECT_EQ(m.terms, (std::vector<std::u16string>{u"alpha", u"alpha"}));
    EXPECT_EQ(m.hitWords, 2);

    // Without a search, with a closed one, or with a focus that leaves
    // text lines out, the same line reads unmarked.
    const int titles = searchFor(b, u"alpha | one", 4);
    EXPECT_EQ(titles, 0);  // nothing in titles: no handle
    ASSERT_EQ(Vrk_Setln(b.book, 2), 0);
    EXPECT_EQ(readMarked(b.book, 0).hitWords, 0);
    ASSERT_EQ(Vrk_Srchclose(b.book, s), 0);
    ASSERT_EQ(Vrk_Setln(b.book, 2), 0);
    VrkUnit buf[VRK_LINE_CELLS];
    EXPECT_EQ(Vrk_Getln(b.book, s, buf, 0), 0);
    EXPECT_EQ(fromUnits(buf + 1), u" one Alpha two");
    EXPECT_EQ(vmkwam::books().get(b.book)->cursor.hitWords(), 0);
  }
}

}  // namespace
