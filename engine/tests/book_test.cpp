// Reading books written by the project's book writer: profile, topics,
// lines, control and prefix lines, identifiers and reference links, in the
// three book code pages and both formats.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <map>
#include <thread>

#include "book_fixture.h"

using namespace enginetest;

namespace {

bw::BookDescription sampleBook(int format, int codePage) {
  bw::BookDescription d;
  d.format = format;
  d.codePage = codePage;
  d.language = "US";
  d.date = "12/31/25";
  d.time = "23:59:58";
  for (const char* h : {"CBLDVERS=2.1", "CVERSION=1.0", "CTITLE=Sample Book", "CSTITLE=Sample",
                        "CAUTHOR=Ann Author", "CAUTHOR=Bob Writer", "CCOPYRIGHT=(C) 2025",
                        "CDOCNUM=SB-01", "CDATE=ignored after the document number"})
    d.header.push_back(line(h));
  d.topics.push_back(topic({"SHINTRO", "ctitle=Mixed Case Value", " Welcome to the sample, which is short.",
                            " (See the next topic.)", "", "   Indented three blanks.",
                            " Words  with two blanks  between.", "SRFIRSTREF", " After the reference."}));
  d.topics.push_back(topic({"SHSECOND", " Second topic text.", " x-y and a--b end!"}));
  d.topics.push_back(topic({"SHTHIRD", " Third topic.", "SRLASTREF", " Done?"}));
  return d;
}

struct BookCase {
  int format, codePage;
};

class BookRead : public testing::TestWithParam<BookCase> {
 protected:
  void SetUp() override {
    auto c = GetParam();
    path_ = testing::TempDir() + "/sample_" + std::to_string(c.format) + "_" + std::to_string(c.codePage) + ".boo";
    bw::writeBookFile(sampleBook(c.format, c.codePage), path_);
  }
  std::string path_;
};

TEST_P(BookRead, EveryTextLineReadsBackAsWritten) {
  OpenedBook b(path_);
  ASSERT_EQ(b.rc, 0);
  auto d = sampleBook(GetParam().format, GetParam().codePage);
  for (size_t t = 0; t < d.topics.size(); ++t) {
    auto lines = b.topicLines(short(t + 1));
    ASSERT_EQ(lines.size(), d.topics[t].lines.size()) << "topic " << t + 1;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::u16string want = d.topics[t].lines[i].text;
      if (want.rfind(u"ctitle", 0) == 0) want = u"CTITLE=Mixed Case Value";  // control names upper-cased
      EXPECT_EQ(lines[i], want) << "topic " << t + 1 << " line " << i + 1;
    }
  }
}

TEST_P(BookRead, ProfileValues) {
  OpenedBook b(path_);
  ASSERT_EQ(b.rc, 0);
  const char* const* p = Vrk_Binfo(b.book);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], nullptr);                          // no CLANGUAGE= line
  EXPECT_STREQ(p[1], "2.1");                         // CBLDVERS= wins over CVERSION=
  EXPECT_STREQ(p[2], "Sample Book");
  EXPECT_STREQ(p[3], "Sample");
  EXPECT_STREQ(p[4], "(C) 2025");
  EXPECT_EQ(p[5], nullptr);
  EXPECT_EQ(p[6], nullptr);                          // CDATE= came after CDOCNUM=
  EXPECT_STREQ(p[7], "Ann Author  Bob Writer");
  EXPECT_STREQ(p[8], "SB-01");
  EXPECT_STREQ(p[9], "12/31/25 23:59:58");
  VrkUnit dt[VRK_DATETIME_CELLS];
  ASSERT_EQ(Vrk_Datetime(b.book, dt), 0);
  EXPECT_EQ(fromUnits(dt), u"12/31/25 23:59:58");
}

TEST_P(BookRead, TopicPositionAndLineNumbers) {
  OpenedBook b(path_);
  ASSERT_EQ(Vrk_Loctopic(b.book, 2), 0);
  EXPECT_EQ(Vrk_Qrytopic(b.book), 2);
  EXPECT_EQ(Vrk_Qryline(b.book), 1);
  b.next();
  EXPECT_EQ(Vrk_Qryline(b.book), 2);
  EXPECT_EQ(Vrk_Loctopic(b.book, 4), 1);   // above the last topic: position kept
  EXPECT_EQ(Vrk_Loctopic(b.book, -1), 1);
  EXPECT_EQ(Vrk_Qrytopic(b.book), 2);
  EXPECT_EQ(Vrk_Qryline(b.book), 2);
  EXPECT_EQ(*b.next(), u" Second topic text.");

  ASSERT_EQ(Vrk_Setln(b.book, 3), 0);
  EXPECT_EQ(*b.next(), u" x-y and a--b end!");
  ASSERT_EQ(Vrk_Setln(b.book, 1), 0);    // back within the topic
  EXPECT_EQ(*b.next(), u"SHSECOND");
  EXPECT_EQ(Vrk_Setln(b.book, 4), 1);    // the topic has three lines
  EXPECT_EQ(Vrk_Setln(b.book, 0), 1);
  EXPECT_EQ(Vrk_Qryline(b.book), 2);     // both kept the position
  EXPECT_FALSE(b.next(1) == std::nullopt);

  ASSERT_EQ(Vrk_Loctopic(b.book, 1), 0);
  b.next();
  b.next();
  VrkPosition at;
  Vrk_Savpos(b.book, &at);
  EXPECT_EQ(*b.next(1), u" ");             // word limit 1: the leading blank word alone
  Vrk_Respos(b.book, &at);
  EXPECT_EQ(*b.next(2), u" Welcome");      // no trailing blank after the last word
}

TEST_P(BookRead, ControlAndPrefixLines) {
  OpenedBook b(path_);
  ASSERT_EQ(Vrk_Loctopic(b.book, 1), 0);
  VrkUnit v[VRK_LINE_CELLS];
  ASSERT_EQ(Vrk_Getctl(b.book, 0, "ctitle=", v), 0);
  EXPECT_EQ(fromUnits(v + 1), u"Mixed Case Value");
  EXPECT_EQ(v[0], 16);
  EXPECT_EQ(Vrk_Getctl(b.book, 0, "SRFIRST", v), 1);   // only lines before the first text line count
  ASSERT_EQ(Vrk_Loctopic(b.book, 1), 0);
  EXPECT_EQ(Vrk_Getprfx(b.book, 0, "srf", v, 0), 1);    // flag 0 stops at a text line
  EXPECT_EQ(Vrk_Qryline(b.book), 1);
  ASSERT_EQ(Vrk_Getprfx(b.book, 0, "srf", v, 1), 0);
  EXPECT_EQ(fromUnits(v + 1), u"IRSTREF");
  EXPECT_EQ(*b.next(), u" After the reference.");
}

TEST_P(BookRead, IdentifiersAndReferences) {
  OpenedBook b(path_);
  VrkUnit id[256];
  ASSERT_EQ(Vrk_Loctopic(b.book, 3), 0);
  ASSERT_EQ(Vrk_Gettpcid(b.book, id), 0);
  EXPECT_EQ(fromUnits(id), u"THIRD");
  ASSERT_EQ(Vrk_Loctopic(b.book, 0), 0);
  ASSERT_EQ(Vrk_Gettpcid(b.book, id), 0);
  EXPECT_EQ(fromUnits(id), u"HEADER");

  struct Case { std::u16string id; short rc, topic; } cases[] = {
      {u"second", 0, 2}, {u"INTRO", 0, 1}, {u"LaSt", 0, 3}, {u"first", 0, 1}, {u"Header", 0, 0},
      {u"", 1, 0}, {u"nosuch", 1, 0}};
  for (auto& c : cases) {
    ASSERT_EQ(Vrk_Loctopic(b.book, 0), 0);
    auto w = u16(c.id);
    EXPECT_EQ(Vrk_Settpcid(b.book, w.data()), c.rc);
    EXPECT_EQ(Vrk_Qrytopic(b.book), c.topic);
    EXPECT_EQ(Vrk_Qryline(b.book), 1);
  }

  auto ref = u16(u"lastref");
  ASSERT_EQ(Vrk_Reflink(b.book, ref.data()), 0);
  EXPECT_EQ(Vrk_Qrytopic(b.book), 3);
  EXPECT_EQ(*b.next(), u"SRLASTREF");
  EXPECT_EQ(*b.next(), u" Done?");
  auto missing = u16(u"nosuchref");
  EXPECT_EQ(Vrk_Reflink(b.book, missing.data()), 1);
  EXPECT_EQ(Vrk_Qrytopic(b.book), 3);
}

TEST_P(BookRead, SavedPositionsComeBack) {
  OpenedBook b(path_);
  ASSERT_EQ(Vrk_Loctopic(b.book, 1), 0);
  b.next();
  b.next();
  VrkPosition pos;
  ASSERT_EQ(Vrk_Savpos(b.book, &pos), 0);
  auto expected = *b.next();
  ASSERT_EQ(Vrk_Loctopic(b.book, 3), 0);
  ASSERT_EQ(Vrk_Respos(b.book, &pos), 0);
  EXPECT_EQ(Vrk_Qrytopic(b.book), 1);
  EXPECT_EQ(*b.next(), expected);
}

INSTANTIATE_TEST_SUITE_P(FormatsAndCodePages, BookRead,
                         testing::Values(BookCase{2, 1}, BookCase{1, 1}, BookCase{2, 500}, BookCase{1, 351},
                                         BookCase{2, 351}, BookCase{3, 1}),
                         [](const auto& info) {
                           return "format" + std::to_string(info.param.format) + "_cp" +
                                  std::to_string(info.param.codePage);
                         });

// A bigger book: topics over many pages, number tables continued on their
// own pages, the dictionary on index pages; read in the smallest cache.
TEST(BookLarge, ManyTopicsReadInTheSmallestCache) {
  bw::BookDescription d;
  d.header.push_back(line("CTITLE=Large"));
  for (int t = 1; t <= 400; ++t) {
    bw::BookTopic tp;
    tp.lines.push_back(line("SHT" + std::to_string(t)));
    for (int l = 0; l < 40; ++l)
      tp.lines.push_back(line(" Topic " + std::to_string(t) + " line " + std::to_string(l) + " word" +
                              std::to_string((t * 31 + l * 7) % 997) + ", more text follows."));
    d.topics.push_back(tp);
  }
  std::string path = testing::TempDir() + "/large.boo";
  bw::writeBookFile(d, path);
  OpenedBook b(path, 50);
  ASSERT_EQ(b.rc, 0);
  for (int t : {1, 400, 200, 17}) {
    auto lines = b.topicLines(short(t));
    ASSERT_EQ(lines.size(), 41u);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], d.topics[size_t(t) - 1].lines[i].text);
  }
  auto id = u16(u"t250");
  ASSERT_EQ(Vrk_Settpcid(b.book, id.data()), 0);
  EXPECT_EQ(Vrk_Qrytopic(b.book), 250);
}

// The container: size checks, embedding, level and date bytes.
class Container : public testing::Test {
 protected:
  void SetUp() override {
    bw::BookDescription d = sampleBook(1, 351);
    bytes_ = bw::writeBook(d);
    n_ = uint32_t(bytes_[0]) << 8 | bytes_[1];
  }
  uint8_t& header(size_t off) { return bytes_[n_ * 4096 + off]; }
  short openRc(const std::vector<uint8_t>& bytes, const char* name, const int32_t* embedding = nullptr) {
    testing::internal::CaptureStderr();
    OpenedBook b(writeTemp(name, bytes), 256, embedding);
    last_ = testing::internal::GetCapturedStderr();
    return b.rc;
  }
  std::vector<uint8_t> bytes_;
  uint32_t n_ = 0;
  std::string last_;
};

TEST_F(Container, OneByteTooLongIsRefusedUnlessEmbedded) {
  auto longer = bytes_;
  longer.push_back(0);
  EXPECT_EQ(openRc(longer, "longer.boo"), -12021);
  EXPECT_EQ(last_, "VORK Error: Vrk_Bopen : -12021");
  std::vector<uint8_t> outer(1000 + longer.size(), 0xAA);
  std::copy(longer.begin(), longer.end(), outer.begin() + 1000);
  int32_t embed[2] = {1000, 0};
  EXPECT_EQ(openRc(outer, "outer.bin", embed), 0);
}

TEST_F(Container, LevelAndCodePageBytes) {
  header(0x13) = 0xF4;
  EXPECT_EQ(openRc(bytes_, "level4.boo"), -12012);
  header(0x13) = 0xF1;  // level 1 with code page 0 reads as code page 351
  header(0x4C) = 0;
  header(0x4D) = 0;
  EXPECT_EQ(openRc(bytes_, "level1.boo"), 0);
  header(0x4D) = 37;
  EXPECT_EQ(openRc(bytes_, "cp37.boo"), -12004);
  header(0x4D) = 0;
  header(0x11) = 0xF2;
  EXPECT_EQ(openRc(bytes_, "mark.boo"), -12012);
  header(0x11) = 0xF1;
  header(0x46) = 0x60;
  EXPECT_EQ(openRc(bytes_, "date.boo"), -12021);
  EXPECT_EQ(openRc(bytes_, "/nonexistent/x.boo"), -12003);
}

TEST_F(Container, BlankFirstDateByteReadsAsZero) {
  header(0x44) = 0x40;
  std::string path = writeTemp("blankdate.boo", bytes_);
  OpenedBook b(path);
  ASSERT_EQ(b.rc, 0);
  EXPECT_STREQ(Vrk_Binfo(b.book)[9], "02/31/25 23:59:58");
}

TEST(BookLifetime, ClosingTheSessionClosesItsBooks) {
  std::string path = testing::TempDir() + "/life.boo";
  bw::writeBookFile(sampleBook(2, 1), path);
  int s = 0, b = 0;
  ASSERT_EQ(Vrk_Sopen(256, 850, tableSpec().c_str(), 0, &s), 0);
  ASSERT_EQ(Vrk_Bopen(s, path.c_str(), &b, nullptr), 0);
  ASSERT_EQ(Vrk_Sclose(s), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Vrk_Loctopic(b, 1), -12103);
  EXPECT_EQ(Vrk_Close(b), -12103);
  testing::internal::GetCapturedStderr();
  // Failed opens leave no file or pool buffer behind: many in a tiny cache.
  auto bytes = readAll(path);
  bytes[size_t(bytes[0] << 8 | bytes[1]) * 4096 + 0x13] = 0xF9;  // bad level, found after the header page is read
  std::string bad = writeTemp("badlevel.boo", bytes);
  // Its time ahead of the clock, so that a slow run cannot let it settle
  // and its descriptor be kept for later opens.
  std::filesystem::last_write_time(bad, std::filesystem::file_time_type::clock::now() + std::chrono::minutes(1));
  // What each descriptor of the process names; the directory's own
  // descriptor is gone again once the listing ends.
  auto openFiles = [] {
    std::multiset<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      names.insert(std::filesystem::read_symlink(e.path(), ec).string());
    }
    return names;
  };
  const std::string table = std::filesystem::canonical(sysDir() + "/QOVW850.TAB").string();
  const auto filesBefore = openFiles();
  ASSERT_EQ(Vrk_Sopen(50, 850, tableSpec().c_str(), 0, &s), 0);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(Vrk_Bopen(s, "/nonexistent.boo", &b, nullptr), -12003);
    EXPECT_EQ(Vrk_Bopen(s, bad.c_str(), &b, nullptr), -12012);
    EXPECT_EQ(b, 0);
  }
  testing::internal::GetCapturedStderr();
  // The session's table file only, unless an earlier open keeps it open
  // for later sessions already.
  std::multiset<std::string> added;
  const auto filesAfter = openFiles();
  std::set_difference(filesAfter.begin(), filesAfter.end(), filesBefore.begin(), filesBefore.end(),
                      std::inserter(added, added.end()));
  EXPECT_LE(added.size(), 1u);
  for (const std::string& name : added) EXPECT_EQ(name, table);
  EXPECT_EQ(filesAfter.count(table), 1u);
  EXPECT_EQ(filesAfter.size(), filesBefore.size() + added.size());
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(Vrk_Bopen(s, path.c_str(), &b, nullptr), 0);
    ASSERT_EQ(Vrk_Close(b), 0);
  }
  EXPECT_EQ(Vrk_Sclose(s), 0);
}

// A handle kept after its close, while the same kind is opened and closed
// again and again (beyond the 8,191 generations an entry gives out): no
// later open is given it, and it answers -12103 to the end.
TEST(BookLifetime, AClosedHandleStaysClosedWhileOthersOpenAndClose) {
  const std::string path = testing::TempDir() + "/stale.boo";
  bw::writeBookFile(sampleBook(2, 1), path);
  int session = 0;
  ASSERT_EQ(Vrk_Sopen(256, 850, tableSpec().c_str(), 0, &session), 0);
  struct Kind {
    const char* name;
    std::function<int()> open;
    std::function<short(int)> close, use;
    short stale;  // what use answers for a closed handle
  };
  const std::vector<Kind> kinds = {
      {"session",
       [] {
         int h = 0;
         EXPECT_EQ(Vrk_Sopen(256, 850, tableSpec().c_str(), 0, &h), 0);
         return h;
       },
       [](int h) { return Vrk_Sclose(h); }, [](int h) { return Vrk_BooleanSym(h, "&", "|", "!"); }, 12103},
      {"book",
       [&] {
         int h = 0;
         EXPECT_EQ(Vrk_Bopen(session, path.c_str(), &h, nullptr), 0);
         return h;
       },
       [](int h) { return Vrk_Close(h); }, [](int h) { return Vrk_Loctopic(h, 1); }, -12103},
  };
  constexpr int kOpens = 8200;
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const int stale = k.open();
    ASSERT_EQ(k.close(stale), 0);
    int given = 0;
    for (int i = 0; i < kOpens; ++i) {
      const int h = k.open();
      given += h == stale;
      ASSERT_EQ(k.close(h), 0);
    }
    EXPECT_EQ(given, 0);
    const int live = k.open();
    testing::internal::CaptureStderr();
    EXPECT_EQ(k.use(stale), k.stale);
    EXPECT_EQ(k.close(stale), -12103);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(k.use(live), 0);
    EXPECT_EQ(k.close(live), 0);
  }
  EXPECT_EQ(Vrk_Sclose(session), 0);
}

}  // namespace

// The books the build lays out in the system folder (the user's guide and
// the samples): every line of every topic reads, and every topic is found
// again by its identifier.
TEST(SystemBooks, EveryTopicReadsAndIsFoundByItsIdentifier) {
  std::vector<std::string> paths;
  for (const auto& dir : {sysDir(), sysDir() + "/samples"}) {
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      std::string ext = e.path().extension().string();
      if (ext == ".boo" || ext == ".BOO") paths.push_back(e.path().string());
    }
  }
  if (paths.empty()) GTEST_SKIP() << "no books in the system folder";
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    OpenedBook b(path);
    ASSERT_EQ(b.rc, 0);
    ASSERT_NE(Vrk_Binfo(b.book), nullptr);
    std::map<std::u16string, int> firstTopicOf;
    for (short t = 1; Vrk_Loctopic(b.book, t) == 0; ++t) {
      VrkUnit buf[VRK_LINE_CELLS];
      short r;
      int lines = 0;
      while ((r = Vrk_Getln(b.book, 0, buf, 0)) == 0) ++lines;
      ASSERT_EQ(r, 1) << "topic " << t;
      ASSERT_EQ(Vrk_Loctopic(b.book, t), 0);
      if (Vrk_Gettpcid(b.book, buf) == 0) firstTopicOf.emplace(fromUnits(buf), t);
    }
    for (const auto& [id, t] : firstTopicOf) {
      auto w = u16(id);
      ASSERT_EQ(Vrk_Settpcid(b.book, w.data()), 0);
      EXPECT_EQ(Vrk_Qrytopic(b.book), t);
    }
  }
}

// The engine is entered by one thread at a time: two threads reading their
// own sessions at once get the same text as one thread alone.
TEST(BookThreads, TwoThreadsReadTheSameText) {
  std::string path = testing::TempDir() + "/threads.boo";
  bw::writeBookFile(sampleBook(2, 1), path);
  auto readAllText = [&] {
    OpenedBook b(path);
    std::u16string all;
    for (short t = 1; t <= 3; ++t)
      for (auto& l : b.topicLines(t)) all += l + u"\n";
    return all;
  };
  const std::u16string expected = readAllText();
  std::u16string got[2];
  std::thread threads[2];
  for (int i = 0; i < 2; ++i)
    threads[i] = std::thread([&, i] {
      for (int k = 0; k < 50; ++k) {
        std::u16string text = readAllText();
        if (text != expected) { got[i] = text; return; }
      }
      got[i] = expected;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(got[0], expected);
  EXPECT_EQ(got[1], expected);
}

// The writer's limits, lowered to make small structures, either write a
// book the engine opens and reads or are refused by the writer: 400 words
// in runs of two and nodes of two entries need more levels of nodes than a
// reader descends, in the two-byte dictionary and in the three-byte one
// (format 3, all but ten words of three-byte codes); nodes of three
// entries need five.
TEST(BookLimits, WriterRefusesLimitsTheEngineWouldRefuse) {
  bw::BookDescription d;
  d.header.push_back(line("CTITLE=Limits"));
  for (int t = 0; t < 40; ++t) {
    std::string text;
    for (int w = 0; w < 10; ++w) text += " w" + std::to_string(t * 10 + w);
    d.topics.push_back(topic({"SHL" + std::to_string(t), text}));
  }
  struct Case {
    int format, runWords, nodeEntries, twoByteCodes;
    bool refused;
  };
  const Case cases[] = {
      {2, 2, 2, 0, true},
      {3, 2, 2, 10, true},
      {2, 2, 3, 0, false},
      {3, 2, 3, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format) + ", " + std::to_string(c.runWords) + " words a run, " +
                 std::to_string(c.nodeEntries) + " entries a node");
    d.format = c.format;
    bw::WriterLimits limits;
    limits.maxRunWords = c.runWords, limits.maxNodeEntries = c.nodeEntries, limits.maxTwoByteCodes = c.twoByteCodes;
    if (c.refused) {
      EXPECT_THROW(bw::writeBook(d, limits), bw::BookError);
      continue;
    }
    const std::string path = writeTemp("limits.boo", bw::writeBook(d, limits));
    OpenedBook b(path);
    ASSERT_EQ(b.rc, 0);
    const std::vector<std::u16string> lines = {u"SHL37", u" w370 w371 w372 w373 w374 w375 w376 w377 w378 w379"};
    EXPECT_EQ(b.topicLines(38), lines);
  }
}
