// Randomly damaged copies of a valid book: every open and read ends with a
// code, never a crash, a hang or a stray memory access (run under ASan).
#include <unistd.h>

#include <random>
#include <set>
#include <string>

#include "book_fixture.h"
#include "vmkwam/bookformat.h"

using namespace enginetest;

namespace {

std::vector<uint8_t> validBook(int format = 2) {
  bw::BookDescription d;
  d.format = format;
  d.header.push_back(line("CTITLE=Damage"));
  d.header.push_back(line("CAUTHOR=Someone"));
  for (int t = 1; t <= 60; ++t) {
    bw::BookTopic tp;
    tp.lines.push_back(line("SHT" + std::to_string(t)));
    for (int l = 0; l < 12; ++l)
      tp.lines.push_back(line(" Line " + std::to_string(l) + " of topic " + std::to_string(t) + ": word" +
                              std::to_string((t * 13 + l) % 301) + " (and more)."));
    tp.lines.push_back(line("SRR" + std::to_string(t)));
    d.topics.push_back(tp);
  }
  bw::WriterLimits small;
  small.maxRunWords = 8;           // more leaves and index pages to damage
  small.maxHeaderListEntries = 10;
  return bw::writeBook(d, small);
}

// 0, 1 or one of the engine's own error codes, negated.
void expectEngineCode(short rc) {
  EXPECT_TRUE(rc == 0 || rc == 1 || (rc <= -1013 && rc >= -12400)) << rc;
}

void readEverything(int book) {
  VrkUnit buf[VRK_LINE_CELLS];
  for (int t = -1; t <= 70; ++t) {
    short rc = Vrk_Loctopic(book, short(t));
    expectEngineCode(rc);
    if (rc != 0) continue;
    for (int n = 0; n < 20000 && (rc = Vrk_Getln(book, 0, buf, 0)) == 0; ++n) {}
    expectEngineCode(rc);
    expectEngineCode(Vrk_Gettpcid(book, buf));
    expectEngineCode(Vrk_Setln(book, 3));
    expectEngineCode(Vrk_Getctl(book, 0, "SH", buf));
  }
  for (const char16_t* id : {u"t7", u"last", u"t59", u"nosuch"}) {
    auto w = u16(id);
    expectEngineCode(Vrk_Settpcid(book, w.data()));
  }
  auto r = u16(u"r30");
  expectEngineCode(Vrk_Reflink(book, r.data()));
  VrkUnit dt[VRK_DATETIME_CELLS];
  expectEngineCode(Vrk_Datetime(book, dt));
}

// Vrk_Search of `request` under every focus; its code.
short search(int session, int book, std::u16string_view request, uint8_t option, uint8_t rank, int32_t& count,
             int& handle) {
  Vrk_BooleanSym(session, "&", "|", "!");
  auto req = u16(request);
  VrkQuerySpec querySpec{};
  querySpec.request = req.data();
  querySpec.option = option, querySpec.focus = 0xFF, querySpec.rank = rank, querySpec.setAlgebra = 1;
  return Vrk_Search(book, &querySpec, nullptr, 0, &count, &handle, 0, nullptr, 0, nullptr, nullptr);
}

// Searches and their walks: codes only, whatever the damage.
void searchEverything(int session, int book) {
  for (const char16_t* request : {u"line topic", u"word1*", u"more & line | of ! word7", u"topic , line 3"}) {
    for (uint8_t rank : {0, 1}) {
      int32_t count = 0;
      int handle = 0;
      short rc = search(session, book, request, 3, rank, count, handle);
      expectEngineCode(rc);
      if (!handle) continue;
      VrkUnit buf[VRK_LINE_CELLS];
      unsigned char mask[VRK_MASK_BYTES];
      for (int n = 0; n < 200 && (rc = Vrk_Nxtht(book, handle, short(n == 0), 0)) == 0; ++n) {
        for (int k = 0; k < 50 && Vrk_Getln(book, handle, buf, 0) == 0; ++k) Vrk_Htmsk(book, handle, mask, 0);
        expectEngineCode(Vrk_Nxthl(book, handle, 0));
      }
      EXPECT_TRUE(rc == 1 || rc == 12218 || (rc <= -1013 && rc >= -12400)) << rc;
      EXPECT_EQ(Vrk_Srchclose(book, handle), 0);
    }
  }
}

}  // namespace

class DamagedBook : public testing::TestWithParam<int> {};

TEST_P(DamagedBook, RandomDamageGivesCodesOnly) {
  const std::vector<uint8_t> good = validBook(GetParam());
  const uint32_t n = uint32_t(good[0]) << 8 | good[1];
  const size_t headerAt = size_t(n) * 4096;
  std::mt19937 rng(20261213);
  auto pick = [&](size_t limit) { return size_t(rng() % limit); };
  static constexpr uint16_t kFields[] = {0x16, 0x1A, 0x1C, 0x22, 0x24, 0x26, 0x2C, 0x34,
                                         0x36, 0x38, 0x3A, 0x3C, 0x3E, 0x4C, 0x5C, 0x5E, 0x62,
                                         0x7A, 0x7C, 0x7E, 0x82, 0x8A};
  static constexpr uint16_t kValues[] = {0, 1, 2, 3, 0xFF, 0x100, 0xFFF, 0x1000, 0x7FFF, 0xFFFF};
  int opened = 0;
  testing::internal::CaptureStderr();
  const int iterations = GetParam() == 3 ? 600 : 1500;
  for (int iter = 0; iter < iterations; ++iter) {
    std::vector<uint8_t> b = good;
    switch (iter % 5) {
      case 0:  // flip bytes anywhere
        for (int k = 0, m = 1 + int(pick(16)); k < m; ++k) b[pick(b.size())] ^= uint8_t(1 + pick(255));
        break;
      case 1:  // flip bytes after the header: text, tables, dictionary, postings
        for (int k = 0, m = 1 + int(pick(8)); k < m; ++k)
          b[headerAt + 4096 + pick(b.size() - headerAt - 4096)] = uint8_t(rng());
        break;
      case 2: {  // patch header fields and offsets
        uint16_t f = kFields[pick(std::size(kFields))];
        uint16_t v = pick(2) ? kValues[pick(std::size(kValues))] : uint16_t(rng());
        b[headerAt + f] = uint8_t(v >> 8);
        b[headerAt + f + 1] = uint8_t(v);
        break;
      }
      case 3:  // truncate
        b.resize(pick(b.size()));
        break;
      case 4:  // patch the header page's tables and dictionary root region
        for (int k = 0, m = 1 + int(pick(6)); k < m; ++k) b[headerAt + 0xB8 + pick(4096 - 0xB8)] = uint8_t(rng());
        break;
    }
    std::string path = writeTemp("damaged" + std::to_string(GetParam()) + ".boo", b);
    OpenedBook ob(path, iter % 3 == 0 ? 50 : 256);
    if (ob.rc == 0) {
      ++opened;
      readEverything(ob.book);
      if (iter % 3 == 0) searchEverything(ob.session, ob.book);
    } else {
      expectEngineCode(ob.rc);
      EXPECT_LT(ob.rc, 0);
      EXPECT_EQ(ob.book, 0);
    }
  }
  testing::internal::GetCapturedStderr();
  EXPECT_GT(opened, 100);  // damage that the open does not see is read through
}

// Format 3 adds the unit table, the occurrence lists and the directory.
INSTANTIATE_TEST_SUITE_P(Formats, DamagedBook, testing::Values(2, 3));

namespace {

// A request's code, hit count and hit topics in walk order.
std::string searchTrace(const OpenedBook& b, std::u16string_view request) {
  int32_t count = 0;
  int handle = 0;
  const short rc = search(b.session, b.book, request, 2, 0, count, handle);
  std::string out = std::to_string(rc) + " " + std::to_string(count) + ":";
  if (!handle) return out;
  short step = 0;
  for (short first = 1; (step = Vrk_Nxtht(b.book, handle, first, 0)) == 0; first = 0)
    out += " " + std::to_string(Vrk_Qrytopic(b.book));
  Vrk_Srchclose(b.book, handle);
  return out + " end " + std::to_string(step);
}

// A format-3 book of 300 topics of one record each, so that its unit table
// takes two pages; "zebra" is in topic 300 only, "the" in every topic.
std::vector<uint8_t> unitTableBook() {
  bw::BookDescription d;
  d.format = 3;
  d.header.push_back(line("CTITLE=Units"));
  for (int t = 1; t <= 300; ++t)
    d.topics.push_back(topic({"SHU" + std::to_string(t), std::string(" the filler") + (t == 300 ? " zebra" : "")}));
  return bw::writeBook(d);
}

}  // namespace

// A structure whose read fails keeps nothing that a later request trusts:
// each request fails on the same open book as often as it is made.
TEST(DamagedBook, AFailedReadFailsEveryLaterRequestAlike) {
  const std::vector<uint8_t> good = unitTableBook();
  auto u16at = [&](size_t at) { return uint32_t(good.at(at)) << 8 | good.at(at + 1); };
  const size_t first = u16at(0), header = first * 4096;
  auto pageAt = [&](uint32_t page) { return (first + page - 1) * 4096; };
  struct Case {
    const char* name;
    size_t at;  // where a page number lies: set past the file's end
    std::vector<std::u16string> requests;
  };
  const size_t unitTable = pageAt(u16at(header + vmkwam::boo::header::kUnitTable));
  ASSERT_NE(u16at(unitTable + 2), 0u);  // a second page follows
  const Case cases[] = {
      {"unit table's second page", unitTable + 2, {u"zebra", u"the"}},
  };
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = good;
    b.at(c.at) = 0x7F, b.at(c.at + 1) = 0xFF;
    OpenedBook ob(writeTemp("failed_read.boo", b));
    EXPECT_EQ(ob.rc, 0);
    if (ob.rc) continue;
    for (const std::u16string& request : c.requests) {
      SCOPED_TRACE(std::string(request.begin(), request.end()));
      const std::string once = searchTrace(ob, request);
      EXPECT_EQ(once, "-12117 0:");
      EXPECT_EQ(searchTrace(ob, request), once);
      EXPECT_EQ(searchTrace(ob, request), once);
    }
  }
  testing::internal::GetCapturedStderr();
}

namespace {

// A format-3 book of 300 topics of one record each on seven text pages,
// whose topic and page tables go on past the header page's six entries and
// whose unit table takes two pages; "zebra" is in topic 300.
std::vector<uint8_t> tablesBook() {
  bw::BookDescription d;
  d.format = 3;
  d.header.push_back(line("CTITLE=Tables"));
  for (int t = 1; t <= 300; ++t) {
    bw::BookTopic tp;
    tp.lines.push_back(line("SHV" + std::to_string(t)));
    for (int l = 0; l < 12; ++l)
      tp.lines.push_back(line(" the filler line " + std::to_string(l) + " word" + std::to_string((t * 7 + l) % 97)));
    tp.lines.push_back(line(" z" + std::to_string(t)));  // words enough for two occurrence entry pages
    if (t == 300) tp.lines.push_back(line(" zebra"));
    d.topics.push_back(tp);
  }
  bw::WriterLimits small;
  small.maxHeaderListEntries = 6;
  return bw::writeBook(d, small);
}

// The open's code when it fails, else the traces of the requests made in
// turn on one open book, from the `from`th on.
std::string openAndSearch(const std::string& path, const std::vector<std::u16string>& requests, size_t from = 0) {
  OpenedBook ob(path);
  if (ob.rc) return "open " + std::to_string(ob.rc);
  std::string out;
  for (size_t k = 0; k < requests.size(); ++k) {
    const std::string trace = searchTrace(ob, requests[k]);
    if (k >= from) out += (out.empty() ? "" : " / ") + trace;
  }
  return out;
}

}  // namespace

// A damaged table gives one answer for a request whatever was asked
// before: a request alone, after another request, twice on one book and
// after a reopen. A table whose damage a cheap check shows is refused when
// it is read; a page-table entry is checked against its text page when a
// record is first placed there, so a request that places none of that
// page's records is answered as from the intact book; a unit-table column
// not known to ascend is halved whole by every look-up.
TEST(DamagedBook, DamagedTablesAnswerAlikeWhateverWasReadBefore) {
  const std::vector<uint8_t> good = tablesBook();
  auto u16at = [](const std::vector<uint8_t>& b, size_t at) { return uint32_t(b.at(at)) << 8 | b.at(at + 1); };
  auto u24at = [&](const std::vector<uint8_t>& b, size_t at) { return u16at(b, at) << 8 | b.at(at + 2); };
  const size_t header = u16at(good, 0) * 4096;
  auto pageAt = [&](uint32_t page) { return (header / 4096 + page - 1) * 4096; };
  namespace h = vmkwam::boo::header;
  const size_t unitTable = pageAt(u16at(good, header + h::kUnitTable));
  const size_t topicList = header + u16at(good, header + h::kTopicTable);
  const size_t topicMore = pageAt(u16at(good, topicList + 2));
  const size_t pageList = header + u16at(good, header + h::kPageTable);
  const size_t codeList = header + u16at(good, header + h::kOccurrenceList);
  const size_t root = header + u16at(good, header + h::kDictRoot);
  ASSERT_EQ(u16at(good, unitTable), 255u);  // a full first page
  ASSERT_GT(u16at(good, topicMore), 0xFFu);
  ASSERT_EQ(u16at(good, pageList), 6u);
  ASSERT_NE(u16at(good, pageList + 2), 0u);
  ASSERT_EQ(u16at(good, codeList), 2u);  // two entry pages
  // The root's first three entries: a length prefix (one byte below 0xF0,
  // else two), then the entry's 16-bit code.
  auto codeAt = [&](size_t entry) { return entry + (good.at(entry) < 0xF0 ? 1 : 2); };
  auto after = [&](size_t entry) {
    const uint32_t b0 = good.at(entry);
    return codeAt(entry) + (b0 < 0xF0 ? b0 : (b0 - 0xF0) << 8 | good.at(entry + 1));
  };
  const size_t entry1 = root + 4, entry2 = after(entry1);
  size_t last = entry1;
  while (after(last) < root + u16at(good, root + 2)) last = after(last);
  ASSERT_GT(last, entry2);
  struct Change {
    size_t at;       // the 16-bit number damaged
    uint32_t value;  // and its new value
  };
  struct Case {
    const char* name;
    std::vector<Change> changes;
    std::vector<std::pair<std::u16string, std::string>> outcomes;  // by request
  } cases[] = {
      {"unit table: a full page's row count set to 0",
       {{unitTable, 0}},
       {{u"zebra", "-12016 0:"}, {u"filler word5", "-12016 0:"}}},
      {"unit table: the text column lowered over 60 rows",
       [&] {
         // Rows 100 to 159 (their 32-bit text starts' low halves) below row 99's.
         std::vector<Change> c;
         for (size_t r = 100; r < 160; ++r) c.push_back({unitTable + 4 + 16 * r + 10, u16at(good, unitTable + 4 + 16 * 99 + 10) - 1});
         return c;
       }(),
       {{u"zebra", "alone"}, {u"filler word5", "alone"}, {u"the", "alone"}}},
      {"topic table: a continuation count's high byte cleared",
       {{topicMore, u16at(good, topicMore) & 0xFF}},
       {{u"zebra", "open -12002"}, {u"filler word5", "open -12002"}}},
      {"page table: entry 5 above entry 6",
       {{pageList + 4 + 2 * 4, u16at(good, pageList + 4 + 2 * 5) + 1}},
       {{u"zebra", "open -12002"}, {u"filler word5", "open -12002"}}},
      {"page table: entry 3 moved up by one, still ascending",
       {{pageList + 4 + 2 * 2, u16at(good, pageList + 4 + 2 * 2) + 1}},
       {{u"zebra", "intact"}, {u"filler word5", "-12016 0:"}}},
      {"occurrence code list: the second entry page's code raised, still ascending",
       {{codeList + 4 + 3 + 1, (u24at(good, codeList + 4 + 3) + 1) & 0xFFFF}},
       {{u"zebra", "-12200 0:"}, {u"z*", "-12200 0:"}, {u"the", "intact"}}},
      {"dictionary root: the last entry's code raised, still ascending",
       {{codeAt(last), u16at(good, codeAt(last)) + 1}},
       {{u"zebra", "-12006 0:"}, {u"z*", "-12007 0:"}, {u"the", "intact"}}},
      {"dictionary root: the second entry's code below the first's",
       {{codeAt(entry2), u16at(good, codeAt(entry1)) - 1}},
       {{u"zebra", "open -12006"}}},
  };
  testing::internal::CaptureStderr();
  int fresh = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = good;
    for (const Change& change : c.changes) b.at(change.at) = uint8_t(change.value >> 8), b.at(change.at + 1) = uint8_t(change.value);
    auto copy = [&] { return writeTemp("tables_" + std::to_string(getpid()) + "_" + std::to_string(++fresh) + ".boo", b); };
    for (const auto& [request, answer] : c.outcomes) {
      SCOPED_TRACE(std::string(request.begin(), request.end()));
      // "intact": as the book without the damage answers; "alone": as the
      // request made alone on a new copy answers, whatever that is.
      const std::string outcome =
          answer == "intact"  ? openAndSearch(writeTemp("tables_intact_" + std::to_string(getpid()) + ".boo", good), {request})
          : answer == "alone" ? openAndSearch(copy(), {request})
                              : answer;
      if (answer == "intact") ASSERT_EQ(outcome.find('-'), std::string::npos) << outcome;
      // Each a new file, whose first search it is.
      const std::string alone = copy(), after = copy(), others = copy();
      const bool opens = outcome.rfind("open", 0) != 0;
      EXPECT_EQ(openAndSearch(alone, {request}), outcome) << "alone";
      EXPECT_EQ(openAndSearch(after, {u"the", request}, 1), outcome) << "after another request";
      std::vector<std::u16string> before;
      for (const auto& [other, unused] : c.outcomes) before.push_back(other);
      before.push_back(request);
      EXPECT_EQ(openAndSearch(others, before, before.size() - 1), outcome) << "after the others";
      EXPECT_EQ(openAndSearch(alone, {request, request}), opens ? outcome + " / " + outcome : outcome)
          << "twice on one book, after a reopen";
    }
  }
  testing::internal::GetCapturedStderr();
}

// A located walk passes each hit topic once, whether or not its lines can
// be read: over a book whose page table places two pages' records one off
// (found as the walk reads them), every topic of a word in all of them is
// reached once, a topic on those pages answering with the number tables'
// code and the next step going on to the next topic.
TEST(DamagedBook, ALocatedWalkPassesATopicItCannotRead) {
  std::vector<uint8_t> b = tablesBook();
  auto u16at = [&](size_t at) { return uint32_t(b.at(at)) << 8 | b.at(at + 1); };
  const size_t header = u16at(0) * 4096;
  const size_t pageList = header + u16at(header + vmkwam::boo::header::kPageTable);
  const uint32_t moved = u16at(pageList + 4 + 2 * 2) + 1;
  b.at(pageList + 4 + 2 * 2) = uint8_t(moved >> 8), b.at(pageList + 4 + 2 * 2 + 1) = uint8_t(moved);
  testing::internal::CaptureStderr();
  OpenedBook ob(writeTemp("located_walk_" + std::to_string(getpid()) + ".boo", b));
  ASSERT_EQ(ob.rc, 0);
  for (uint8_t rank : {0, 1}) {
    SCOPED_TRACE(int(rank));
    int32_t count = 0;
    int handle = 0;
    ASSERT_EQ(search(ob.session, ob.book, u"filler", 2, rank, count, handle), 0);
    ASSERT_EQ(count, 300);
    std::set<int> reached;
    int refused = 0, steps = 0;
    short rc = 0;
    for (short first = 1; (rc = Vrk_Nxtht(ob.book, handle, first, 1)) != 1 && steps < 1000; first = 0, ++steps) {
      if (rc == -12016) {
        ++refused;
        continue;
      }
      ASSERT_EQ(rc, 0);
      EXPECT_TRUE(reached.insert(Vrk_Qrytopic(ob.book)).second) << Vrk_Qrytopic(ob.book);
    }
    EXPECT_EQ(rc, 1);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(steps, 300);
    EXPECT_EQ(int(reached.size()) + refused, 300);
    Vrk_Srchclose(ob.book, handle);
  }
  testing::internal::GetCapturedStderr();
}
