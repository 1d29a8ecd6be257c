/*
 * Drives the C functions through one sequence of calls on a library loaded at run time. The order
 * matters: lines, anchors and flags collect inside the library until getTableHTML is called, and
 * the same output pointer is passed on from call to call.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "dl/dynlib.h"
#include "table_lines.h"

namespace {

// The library bound by name, as any caller may do.
TEST(TableConverterExports, BoundByNameGiveTheSameTable) {
  lldl::Library lib;
  ASSERT_TRUE(lib.open(VMKTABLE_LIBRARY)) << lib.error();
  auto insertText = lib.function<int (*)(const char*, const char*)>("insertTableText");
  auto insertAnchor = lib.function<void (*)(const char*, int)>("insertAnchor");
  auto setFigure = lib.function<void (*)(int)>("setIsInFigure");
  auto setLblbox = lib.function<void (*)(int)>("setIsInLblbox");
  auto getHtml = lib.function<int (*)(char**, int, int)>("getTableHTML");
  ASSERT_TRUE(insertText && insertAnchor && setFigure && setLblbox && getHtml);

  // Must start as null, because getTableHTML frees the value it replaces.
  char* field = nullptr;
  EXPECT_EQ(getHtml(&field, 0, 0), -1);  // no lines: an empty preformatted block
  ASSERT_NE(field, nullptr);
  EXPECT_STREQ(field, "<pre><!-- VQ C2 --></pre><!-- VQ CE2 -->");

  for (const auto& d : table_lines::kGrid) {
    auto l = table_lines::make(d);
    EXPECT_EQ(insertText(l.table.c_str(), l.text.c_str()), 1);
  }
  EXPECT_EQ(getHtml(&field, 0, 12), 0);  // replaces (and frees) the old value
  EXPECT_STREQ(field, table_lines::kGridHtml);

  setLblbox(1);
  auto l = table_lines::make(table_lines::kGrid[1]);
  insertAnchor("<A NAME=\"x\">", 1);
  insertText(l.table.c_str(), l.text.c_str());
  EXPECT_EQ(getHtml(&field, 1, 0), -1);
  // The closing "</a>" follows the last rule mark, so that mark has no space on its right and
  // shows as a space, not "|".
  EXPECT_STREQ(field, "<A NAME=\"x\"> | a | b  </a>\n");
  setLblbox(0);
  setFigure(0);

  EXPECT_EQ(insertText(nullptr, nullptr), 1);
  EXPECT_EQ(getHtml(nullptr, 0, 0), -2);
  // The caller owns the last string and releases it with free.
  std::free(field);
}

}  // namespace
