// A record's lines as the line reader gives them for a sequence check:
// cells only for the lines that hold a code of interest and the line after
// each, and a look that stops after that line and goes on when resumed;
// and the units a record's lines are counted to.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "book/book.h"
#include "book_fixture.h"
#include "api/frame.h"
#include "search/line_reader.h"
#include "search/line_units.h"
#include "session/bytes.h"

using namespace enginetest;

namespace {

std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The cells of line i of `lines`.
std::vector<uint32_t> codesOf(const vmkwam::RecordLines& lines, size_t i) {
  std::vector<uint32_t> codes;
  for (size_t c = lines.starts[i]; c < lines.starts[i + 1]; ++c) codes.push_back(lines.cells[c].code);
  return codes;
}

// The codes a leaf's lines are looked at for: a wide code is found only as
// itself, and the quick look passes lines over by its first two bytes too;
// every code (a lone wildcard) finds each two-byte code and every line.
TEST(SoughtCodes, AnswerForTwoByteAndWideCodes) {
  vmkwam::SoughtCodes sought;
  sought.reset(false);
  sought.add(0x1234);
  sought.add(0x56789A);  // a wide code: its prefix 0x5678 is no two-byte code sought
  sought.settle();
  struct Case {
    uint32_t code;
    bool holds, prefix;
  } cases[] = {
      {0x1234, true, true}, {0x1235, false, false}, {0x56789A, true, false},
      {0x56789B, false, false}, {0x5678, false, true}, {0xFFFF, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(sought.holds(c.code), c.holds);
    if (c.code < 0x10000) {
      EXPECT_EQ((sought.prefixes()[c.code / 8] >> (c.code % 8)) & 1, c.prefix ? 1 : 0);
    }
  }
  const std::vector<vmkwam::LineCell> cells{vmkwam::kLineTypeCell, {0x1235, true, false, true},
                                            {0x56789A, true, false, true}};
  EXPECT_FALSE(sought.anyIn(cells, 0, 2));
  EXPECT_TRUE(sought.anyIn(cells, 0, 3));

  // Without wide codes the quick look passes lines over by the codes alone.
  sought.reset(false);
  sought.add(0x1234);
  sought.settle();
  EXPECT_EQ(&sought.prefixes(), &sought.bits());
  EXPECT_FALSE(sought.holds(0x56789A));

  sought.reset(true);
  sought.add(0x56789A);  // adds nothing: every code is sought already
  sought.settle();
  EXPECT_TRUE(sought.every());
  EXPECT_TRUE(sought.holds(0x0001) && sought.holds(0xFFFF));
  EXPECT_TRUE(sought.wide().empty());
  EXPECT_TRUE(sought.anyIn(cells, 0, 0));
}

TEST(LineReader, CellsOnlyForLinesOfInterestAndTheLineAfter) {
  for (int format : {2, 3}) {
    SCOPED_TRACE(format);
    bw::BookDescription d;
    d.format = format;
    d.topics.push_back(topic({"SHONE", " one two", " alpha beta", " gamma delta", " epsilon zeta", " eta theta"}));
    d.topics.push_back(topic({"SHTWO", " no alpha here"}));
    const std::string path = testing::TempDir() + "/line_reader" + std::to_string(format) + ".boo";
    bw::writeBookFile(d, path);
    OpenedBook ob(path);
    ASSERT_EQ(ob.rc, 0);
    std::lock_guard<vmkwam::EngineMutex> lock(vmkwam::engineMutex());
    vmkwam::Book& b = *vmkwam::books().get(ob.book)->book;
    const auto alpha = b.groupOf(u"alpha");
    ASSERT_TRUE(alpha);
    vmkwam::SoughtCodes sought;
    sought.reset(false);
    for (uint32_t c = alpha->first; c < alpha->first + alpha->count; ++c) sought.add(c);
    sought.settle();

    vmkwam::LineReader reader(b, 0xFF);
    vmkwam::RecordLines lines;
    const uint32_t r = b.topicFirstRecord(1);
    // The look stops after the line that follows " alpha beta".
    size_t n = reader.recordLines(r, 1, lines, sought, false);
    EXPECT_EQ(n, 4u);
    ASSERT_EQ(lines.starts.size(), 5u);
    EXPECT_TRUE(lines.partial);
    EXPECT_TRUE(codesOf(lines, 0).empty());
    EXPECT_TRUE(codesOf(lines, 1).empty());
    const std::vector<uint32_t> hit = codesOf(lines, 2);
    EXPECT_NE(std::find(hit.begin(), hit.end(), alpha->first), hit.end());
    EXPECT_EQ(lines.types[2], vmkwam::kText);
    EXPECT_FALSE(codesOf(lines, 3).empty());  // a sequence may go on there

    // Resumed: the rest of the record, whose lines hold nothing of interest.
    n = reader.recordLines(r, 1, lines, sought, true);
    EXPECT_EQ(n, 6u);
    ASSERT_EQ(lines.starts.size(), 7u);
    EXPECT_FALSE(lines.partial);
    EXPECT_TRUE(codesOf(lines, 4).empty());
    EXPECT_TRUE(codesOf(lines, 5).empty());
    EXPECT_EQ(lines.starts.back(), lines.cells.size());
    EXPECT_EQ(codesOf(lines, 2), hit);  // the lines read before stay
  }
}

// The quick look finds a sought code wherever it starts in a record: after
// every number of other words from a few to well past a few of its looks'
// blocks, on records all over their pages. The marks of topic k are a word
// of its own, rare enough to take a two-byte code, and a common word that
// topic k leaves out before its mark's line (mostly a one-byte code): the
// line of each mark is the record's first line of interest, and has cells;
// the lines before it are there without cells.
TEST(LineReader, QuickLookFindsACodeAtEveryOffset) {
  constexpr int kCommon = 200, kTopics = 100;
  auto common = [](int i) { return "c" + std::to_string(i % kCommon); };
  for (int format : {2, 3}) {
    SCOPED_TRACE(format);
    bw::BookDescription d;
    d.format = format;
    for (int k = 0; k < kTopics; ++k) {
      // Every common word but topic k's own mark, several times a topic.
      std::string first, before;
      for (int i = 0; i < 20 + k / 4; ++i)
        if ((k * 24 + i) % kCommon != k % kCommon) first += " " + common(k * 24 + i);
      for (int i = 0; i < k % 40; ++i)
        if ((k + 3 * i) % kCommon != k % kCommon) before += " " + common(k + 3 * i);
      const std::string other = " " + common(k + 1) + " " + common(k + 2);  // lines the look passes over
      d.topics.push_back(topic({"SHT" + std::to_string(k), first, other, other,
                                before + " mark" + std::to_string(k) + " " + common(k), " after"}));
    }
    const std::string path = testing::TempDir() + "/quick_look" + std::to_string(format) + ".boo";
    bw::writeBookFile(d, path);
    OpenedBook ob(path);
    ASSERT_EQ(ob.rc, 0);
    std::lock_guard<vmkwam::EngineMutex> lock(vmkwam::engineMutex());
    vmkwam::Book& b = *vmkwam::books().get(ob.book)->book;
    vmkwam::LineReader reader(b, 0xFF);
    vmkwam::RecordLines lines;
    int whole = 0;
    for (int k = 0; k < kTopics; ++k) {
      SCOPED_TRACE(k);
      const uint32_t r = b.topicFirstRecord(k + 1);
      if (b.topicFirstRecord(k + 2) != r + 1) continue;  // a topic across a page's end
      ++whole;
      for (const std::u16string& word : {ascii("mark" + std::to_string(k)), ascii(common(k))}) {
        const auto group = b.groupOf(word);
        ASSERT_TRUE(group);
        vmkwam::SoughtCodes sought;
        sought.reset(false);
        sought.add(group->first);
        sought.settle();
        reader.forgetQuickLook();
        reader.recordLines(r, k + 1, lines, sought, false);
        ASSERT_GE(lines.types.size(), 5u);
        for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(codesOf(lines, i).empty()) << i;
        const std::vector<uint32_t> marked = codesOf(lines, 4);
        EXPECT_NE(std::find(marked.begin(), marked.end(), group->first), marked.end());
      }
    }
    EXPECT_GT(whole, kTopics * 3 / 4);
  }
}

// Topics cut into records of a few lines, with titles, headings (a word
// on the "SH" line too), "SI" and "SR" lines, and sentence ends inside a line and at its end, with and
// without a word after them, as a line's first word, and glued to the word
// after them: the words `kLineUnitWords` on lines of every kind.
const std::vector<std::string> kLineUnitWords = {"alpha", "beta", "gamma", "delta"};
std::string writeLineUnitsBook() {
  const std::vector<std::string>& words = kLineUnitWords;
  bw::BookDescription d;
  d.format = 3;
  d.header.push_back(line("CTITLE=Line units"));
  for (int t = 0; t < 30; ++t)
    d.topics.push_back(topic({"SHK" + std::to_string(t) + " delta", "ST alpha title " + words[size_t(t) % 4], " text one. beta two",
                              " . alpha after a lone stop", " as (Mr.) said beta", "SI gamma index",
                              " more text? alpha. Delta", "SR beta ref", " end! gamma", "ST delta",
                              " alpha beta gamma delta."}));
  const std::string path = testing::TempDir() + "/line_units.boo";
  bw::WriterLimits small;
  small.maxRecordBytes = 20;
  bw::writeBookFile(d, path, small);
  return path;
}

}  // namespace

// A record's lines counted as the book writer numbers them, kept at its
// second reading: every unit of every word's list lies on the first line
// of its kind, in its record, whose last unit is not below it, and that
// line holds the word.
TEST(LineUnits, EveryWordOnTheLineItsUnitsCountTo) {
  const std::vector<std::string>& words = kLineUnitWords;
  OpenedBook ob(writeLineUnitsBook());
  ASSERT_EQ(ob.rc, 0);
  std::lock_guard<vmkwam::EngineMutex> lock(vmkwam::engineMutex());
  vmkwam::Book& b = *vmkwam::books().get(ob.book)->book;
  ASSERT_GT(b.recordCount(), 60u);
  const vmkwam::Book::UnitRanges& ranges = b.unitRanges();
  ASSERT_LT(ranges.u1, ranges.u2);  // units of every kind
  ASSERT_LT(ranges.u2, ranges.u3);
  vmkwam::LineUnits units(b);
  size_t placed = 0;
  for (const std::string& word : words) {
    SCOPED_TRACE(word);
    const auto group = b.groupOf(ascii(word));
    ASSERT_TRUE(group);
    for (const uint32_t u : b.occurrences(group->first)) {
      const uint32_t r = b.recordOfUnit(u);
      if (r == b.recordCount()) continue;  // the last record's units end nowhere
      SCOPED_TRACE(testing::Message() << "unit " << u << " record " << r);
      units.recordLineUnits(r);  // its first reading, noted
      const std::span<const vmkwam::LineUnit> lines = units.recordLineUnits(r);
      ASSERT_FALSE(lines.empty());
      const uint8_t kind = u <= ranges.u2 ? 0 : u <= ranges.u3 ? 1 : 2;
      size_t j = 0;
      while (j < lines.size() && (lines[j].kind != kind || lines[j].last < u)) ++j;
      ASSERT_LT(j, lines.size());
      // The line's codes, read from its page.
      vmkwam::Cursor at(b);
      at.positionAtRecord(r);
      const vmkwam::PageRef page = b.pageRef(at.position().page, vmkwam::kTextPage);
      uint32_t i = lines[j].offset;
      const uint32_t length = vmkwam::prefixNumber(page.data(), i, at.position().recordEnd, 12019);
      const uint32_t end = i + length;
      bool holds = false;
      for (const vmkwam::LineCodes codes = b.lineCodes(); i < end;) {
        const uint32_t code = vmkwam::fullCode(b, codes.next(page.data(), i, end));
        holds |= code >= group->first && code < group->first + group->count;
      }
      EXPECT_TRUE(holds);
      ++placed;
    }
  }
  EXPECT_GT(placed, 200u);
}

// Where a sequence's first word starts in a record, found on the record's
// bytes, is where its units say: for each kind of line, the first line of
// that kind holding the word is the line of the word's least unit of that
// kind in the record; its bytes come with it.
TEST(LineUnits, StartLinesOnTheBytesAreTheLinesOfTheLeastUnits) {
  OpenedBook ob(writeLineUnitsBook());
  ASSERT_EQ(ob.rc, 0);
  std::lock_guard<vmkwam::EngineMutex> lock(vmkwam::engineMutex());
  vmkwam::Book& b = *vmkwam::books().get(ob.book)->book;
  const vmkwam::Book::UnitRanges& ranges = b.unitRanges();
  vmkwam::LineUnits units(b);
  vmkwam::LineReader reader(b, 0xFF);
  size_t found = 0;
  for (const std::string& word : kLineUnitWords) {
    SCOPED_TRACE(word);
    const auto group = b.groupOf(ascii(word));
    ASSERT_TRUE(group);
    vmkwam::SoughtCodes codes;
    codes.reset(false);
    for (uint32_t c = group->first; c < group->first + group->count; ++c) codes.add(c);
    codes.settle();
    reader.forgetQuickLook();
    // The word's least unit of each kind, by record.
    std::map<uint32_t, std::array<uint32_t, 3>> least;
    for (const uint32_t u : b.occurrences(group->first)) {
      const uint32_t r = b.recordOfUnit(u);
      if (r == 0 || r == b.recordCount()) continue;  // the last record's units end nowhere
      uint32_t& l = least[r][u <= ranges.u2 ? 0 : u <= ranges.u3 ? 1 : 2];
      if (!l || u < l) l = u;
    }
    for (const auto& [r, units_] : least) {
      SCOPED_TRACE(testing::Message() << "record " << r);
      units.recordLineUnits(r);
      const std::span<const vmkwam::LineUnit> lines = units.recordLineUnits(r);
      std::array<uint32_t, 3> expected{};
      uint8_t kinds = 0;
      for (uint8_t kind = 0; kind < 3; ++kind) {
        if (!units_[kind]) continue;
        kinds |= uint8_t(1 << kind);
        for (const vmkwam::LineUnit& l : lines)
          if (l.kind == kind && l.last >= units_[kind]) {
            expected[kind] = l.offset;
            break;
          }
      }
      std::array<uint32_t, 3> first{};
      std::vector<uint8_t> line;
      reader.firstLinesOfKinds(r, codes, kinds, first, line);
      EXPECT_EQ(first, expected);
      // The first of them, its length first.
      vmkwam::Cursor at(b);
      at.positionAtRecord(r);
      const vmkwam::PageRef page = b.pageRef(at.position().page, vmkwam::kTextPage);
      uint32_t start = UINT32_MAX;
      for (uint32_t offset : expected)
        if (offset) start = std::min(start, offset);
      uint32_t i = start;
      const uint32_t length = vmkwam::prefixNumber(page.data(), i, at.position().recordEnd, 12019);
      EXPECT_EQ(line, std::vector<uint8_t>(page.data() + start, page.data() + i + length));
      found += kinds != 0;
    }
  }
  EXPECT_GT(found, 100u);
}
