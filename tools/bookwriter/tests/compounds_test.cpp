// The compound-word table (header 0x58, 0x5A) pinned byte by byte, and the
// table a written book carries.
#include <gtest/gtest.h>

#include "book_reader.h"
#include "bookwriter.h"
#include "compounds.h"
#include "error.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace bw = lumeleaf::bookwriter;
using lumeleaf::bookwriter::testing::BookReader;

namespace {

uint32_t get16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

std::vector<uint8_t> table850() {
  const char* sys = std::getenv("LL_SYS_DIR");
  std::ifstream in(std::string(sys ? sys : ".") + "/QOVW850.TAB", std::ios::binary);
  std::vector<uint8_t> t(std::istreambuf_iterator<char>(in), {});
  if (t.empty()) throw std::runtime_error("QOVW850.TAB missing from the system folder");
  return t;
}

// Book page k of a book without pictures (file page N = 1).
const uint8_t* bookPage(const std::vector<uint8_t>& file, uint32_t k) {
  const size_t off = (get16(file.data()) + k - 1) * 4096;
  if (off + 4096 > file.size()) throw std::runtime_error("page beyond the file");
  return file.data() + off;
}

TEST(CompoundTable, PinnedBytes) {
  // Given out of order; written sorted by code.
  auto pages = bw::compoundPages({{0x0105, {0x0102, 0x0103, 0x0104}}, {0x0102, {0x0100, 0x0101}}}, 7);
  ASSERT_EQ(pages.size(), 1u);
  const uint8_t expected[] = {
      0x00, 0x02,              // two entries on the page
      0x00, 0x00,              // no next page
      0x00, 0x01, 0x02, 0x02,  // code 0x000102, two components
      0x00, 0x01, 0x00,        //   0x000100
      0x00, 0x01, 0x01,        //   0x000101
      0x00, 0x01, 0x05, 0x03,  // code 0x000105, three components
      0x00, 0x01, 0x02,        //   0x000102 (itself a compound: split again)
      0x00, 0x01, 0x03, 0x00, 0x01, 0x04,
  };
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), pages[0].begin()));
  EXPECT_TRUE(std::all_of(pages[0].begin() + sizeof expected, pages[0].end(), [](uint8_t b) { return b == 0; }));
}

TEST(CompoundTable, EntriesNeverSpanPagesAndPagesChain) {
  // 34-byte entries: 120 fit in the 4092 bytes after a page's count and link.
  std::vector<bw::CompoundEntry> entries;
  for (uint32_t i = 0; i < 200; ++i) entries.push_back({0x1000 + i, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}});
  auto pages = bw::compoundPages(entries, 40);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(get16(pages[0].data()), 120u);
  EXPECT_EQ(get16(pages[0].data() + 2), 41u);
  EXPECT_EQ(get16(pages[1].data()), 80u);
  EXPECT_EQ(get16(pages[1].data() + 2), 0u);
  // The first entry of the second page: code 0x1000 + 120, ten components.
  const uint8_t* e = pages[1].data() + 4;
  EXPECT_EQ(uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2], 0x1000u + 120);
  EXPECT_EQ(e[3], 10);
}

TEST(CompoundTable, RefusesWhatASearchCannotSplit) {
  const std::vector<std::vector<bw::CompoundEntry>> bad = {
      {{5, {6}}},                                           // one component
      {{5, {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12}}},          // eleven
      {{5, {5, 6}}},                                        // itself
      {{5, {6, 7}}, {5, {7, 8}}},                           // listed twice
  };
  for (const auto& entries : bad) EXPECT_THROW(bw::compoundPages(entries, 2), bw::BookError);
  EXPECT_TRUE(bw::compoundPages({}, 2).empty());
}

TEST(CompoundTable, WrittenBookNamesItsTable) {
  bw::BookDescription d;
  bw::BookTopic t;
  t.lines.push_back(bw::BookLine::fromText("SHT1"));
  t.lines.push_back(bw::BookLine::fromText(" 東京大学 東京 大学 病院 東京大学病院"));
  d.topics.push_back(t);
  d.compounds = {{"東京大学病院", {"東京大学", "病院"}}, {"東京大学", {"東京", "大学"}}};
  auto noTable = d;
  noTable.compounds.clear();
  const auto plainFile = bw::writeBook(noTable);
  EXPECT_EQ(get16(bookPage(plainFile, 1) + 0x58), 0u);
  EXPECT_EQ(get16(bookPage(plainFile, 1) + 0x5A), 0u);

  const auto file = bw::writeBook(d);
  BookReader r(file, table850());
  const uint8_t* h = bookPage(file, 1);
  EXPECT_EQ(get16(h + 0x56), 0u);
  EXPECT_EQ(get16(h + 0x5A), 2u);
  const uint32_t page = get16(h + 0x58);
  ASSERT_GT(page, 1u);
  ASSERT_LE(page, get16(h + 0x16));
  const uint8_t* p = bookPage(file, page);
  ASSERT_EQ(get16(p), 2u);
  EXPECT_EQ(get16(p + 2), 0u);
  auto code = [](const uint8_t* q) { return uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2]; };
  const uint32_t tokyoUniv = r.groupOf(u"東京大学"), hospital = r.groupOf(u"東京大学病院");
  ASSERT_NE(tokyoUniv, 0u);
  ASSERT_LT(tokyoUniv, hospital);  // sorted by code: 東京大学 first
  EXPECT_EQ(code(p + 4), tokyoUniv);
  EXPECT_EQ(p[7], 2);
  EXPECT_EQ(code(p + 8), r.groupOf(u"東京"));
  EXPECT_EQ(code(p + 11), r.groupOf(u"大学"));
  EXPECT_EQ(code(p + 14), hospital);
  EXPECT_EQ(p[17], 2);
  EXPECT_EQ(code(p + 18), tokyoUniv);
  EXPECT_EQ(code(p + 21), r.groupOf(u"病院"));

  d.compounds = {{"東京大学", {"東京", "京都"}}};
  EXPECT_THROW(bw::writeBook(d), bw::BookError);  // a component the book lacks
}

}  // namespace
