// A book whose file is cut short while it is open: every entry that reads
// the book answers -12302 from then on, whether the file is mapped (a kept
// book) or read page by page, and a file cut short while another thread
// reads it never ends the process: each answer is right or -12302.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "book_fixture.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

constexpr short kShortRead = -12302;
constexpr int kTopics = 150;

// Topics of 20 text lines; every third holds "kale".
bw::BookDescription book() {
  bw::BookDescription d;
  d.header.push_back(line("CTITLE=Cut short"));
  d.header.push_back(line("CDOCNUM=CUT-1"));
  for (int t = 1; t <= kTopics; ++t) {
    std::vector<std::string> lines = {"SHC" + std::to_string(t), "ST Topic " + std::to_string(t)};
    for (int l = 0; l < 20; ++l)
      lines.push_back(" word" + std::to_string(t * 100 + l) + (t % 3 == 0 ? " and kale mint" : " and mint"));
    d.topics.push_back(topic(lines));
  }
  return d;
}

// Copies of one written book, each to be cut short once.
struct Copies {
  std::string original;
  std::vector<std::string> paths;
  Copies(const std::string& name, int count) {
    original = testing::TempDir() + "/" + name + ".boo";
    bw::writeBookFile(book(), original);
    for (int i = 0; i < count; ++i) {
      paths.push_back(testing::TempDir() + "/" + name + "-" + std::to_string(i) + ".boo");
      fs::copy_file(original, paths.back(), fs::copy_options::overwrite_existing);
    }
  }
  // A copy of the original written now: its first open reads it page by page.
  std::string fresh(int i) const {
    const std::string path = testing::TempDir() + "/fresh-" + std::to_string(i) + ".boo";
    fs::copy_file(original, path, fs::copy_options::overwrite_existing);
    return path;
  }
};

// The state an entry is called in: a search for "kale" walked to its
// second hit topic (topic 6), whose first line was read.
struct Reading {
  OpenedBook& b;
  int search = 0;
  explicit Reading(OpenedBook& ob) : b(ob) {
    short rc = 0;
    search = search_(rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Vrk_Nxtht(b.book, search, 1, 0), 0);
    EXPECT_EQ(Vrk_Nxtht(b.book, search, 0, 0), 0);
    EXPECT_EQ(Vrk_Qrytopic(b.book), 6);
    VrkUnit line[VRK_LINE_CELLS];
    EXPECT_EQ(Vrk_Getln(b.book, search, line, 0), 0);
  }
  int search_(short& rc) { return b.search(u"kale", rc); }
};

}  // namespace

// Each reading entry, called once the open book's file is cut to half its
// pages (on a kept, mapped book and on one read page by page) or rewritten
// in place.
TEST(ChangedFile, EveryReadingEntryGivesTheShortReadCodeOnceTheFileChanges) {
  using Call = std::function<short(Reading&)>;
  VrkUnit out[VRK_LINE_CELLS];
  unsigned char mask[VRK_MASK_BYTES];
  const std::vector<std::u16string> ids = {u"C120", u"nowhere"};
  // A walk's later step (`Vrk_Nxtht`, first 0) on a mapped book checks the
  // file's length, not its times: a rewrite to its length is seen by the next
  // entry that checks them.
  struct Entry {
    const char* name;
    Call call;
    bool walkStep = false;
  };
  const std::vector<Entry> entries = {
      {"Vrk_Loctopic", [&](Reading& r) { return Vrk_Loctopic(r.b.book, 140); }},
      {"Vrk_Getln", [&](Reading& r) { return Vrk_Getln(r.b.book, 0, out, 0); }},
      {"Vrk_Getln with the search", [&](Reading& r) { return Vrk_Getln(r.b.book, r.search, out, 0); }},
      {"Vrk_Setln", [&](Reading& r) { return Vrk_Setln(r.b.book, 12); }},
      {"Vrk_Getctl", [&](Reading& r) { return Vrk_Getctl(r.b.book, 0, "SH", out); }},
      {"Vrk_Getprfx", [&](Reading& r) { return Vrk_Getprfx(r.b.book, 0, " word", out, 1); }},
      {"Vrk_Gettpcid", [&](Reading& r) { return Vrk_Gettpcid(r.b.book, out); }},
      {"Vrk_Settpcid", [&](Reading& r) { return Vrk_Settpcid(r.b.book, u16(ids[0]).data()); }},
      {"Vrk_Reflink", [&](Reading& r) { return Vrk_Reflink(r.b.book, u16(ids[1]).data()); }},
      {"Vrk_Search", [&](Reading& r) { short rc = 0; r.search_(rc); return rc; }},
      {"Vrk_Nxtht, first", [&](Reading& r) { return Vrk_Nxtht(r.b.book, r.search, 1, 0); }},
      {"Vrk_Nxtht, next", [&](Reading& r) { return Vrk_Nxtht(r.b.book, r.search, 0, 0); }, true},
      {"Vrk_Nxtht, next located", [&](Reading& r) { return Vrk_Nxtht(r.b.book, r.search, 0, 1); }, true},
      {"Vrk_Nxthl", [&](Reading& r) { return Vrk_Nxthl(r.b.book, r.search, 1); }},
      {"Vrk_Htmsk", [&](Reading& r) { return Vrk_Htmsk(r.b.book, r.search, mask, 1); }},
  };
  enum Change { kCutShort, kRewritten };
  const Copies copies("cut-entries", 2 * int(entries.size()));
  waitForChangeToSettle(copies.paths.back());  // every copy: kept and mapped when opened
  const auto size = fs::file_size(copies.original);
  ASSERT_GT(size, 8u * 4096);
  const std::vector<uint8_t> bytes = readAll(copies.original);
  for (size_t i = 0; i < entries.size(); ++i) {
    for (const auto& [change, mapped] : {std::pair{kCutShort, true}, {kCutShort, false}, {kRewritten, true}}) {
      SCOPED_TRACE(std::string(entries[i].name) + (change == kCutShort ? ", cut short" : ", rewritten") +
                   (mapped ? ", mapped" : ", read page by page"));
      const std::string path = mapped ? copies.paths[2 * i + change] : copies.fresh(int(i));
      OpenedBook b(path);
      ASSERT_EQ(b.rc, 0);
      Reading reading(b);
      if (change == kCutShort) {
        fs::resize_file(path, size / 4096 / 2 * 4096);
      } else {
        // The same bytes written over it in place: only its times changed.
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        ::close(fd);
      }
      const bool seen = change == kCutShort || !entries[i].walkStep;
      EXPECT_EQ(entries[i].call(reading), seen ? kShortRead : 0);
      // And so it stays.
      EXPECT_EQ(Vrk_Getln(b.book, 0, out, 0), kShortRead);
    }
  }
}

// A second thread cuts the file shorter and shorter while this one searches,
// walks every hit topic and reads its lines, again and again: every answer
// is the intact book's or -12302, and the process lives.
TEST(ChangedFile, AFileCutShortFromAnotherThreadWhileReadIsNeverAWrongAnswer) {
  const Copies copies("cut-thread", 6);
  // What the intact book answers.
  std::vector<int> hits;
  std::map<int, std::vector<std::u16string>> lines;
  {
    OpenedBook b(copies.original);
    ASSERT_EQ(b.rc, 0);
    for (int t = 3; t <= kTopics; t += 3) hits.push_back(t), lines[t] = b.topicLines(short(t));
  }
  waitForChangeToSettle(copies.paths.back());
  const auto size = fs::file_size(copies.original);
  int cutWhileRead = 0;
  for (size_t i = 0; i < 2 * copies.paths.size(); ++i) {
    const bool mapped = i < copies.paths.size();
    const std::string path = mapped ? copies.paths[i] : copies.fresh(int(i));
    SCOPED_TRACE(path);
    OpenedBook b(path);
    ASSERT_EQ(b.rc, 0);
    std::atomic<bool> walking{false}, done{false};
    std::thread cutter([&] {
      // Once the walk has begun, after a wait of its own in each round, a
      // page less at a time.
      while (!walking && !done) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::microseconds(150 * (i % 4)));
      const uint64_t pages = size / 4096;
      for (uint64_t keep = pages - 1 - i % 7; keep > 0 && !done; keep = keep > 2 ? keep - 2 : 0) {
        ::truncate(path.c_str(), off_t(keep * 4096));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    bool stopped = false;
    // Its failures end the reading only: the cutter is joined below.
    auto read = [&] {
    for (int round = 0; round < 200 && !stopped; ++round) {
      short rc = 0;
      const int h = b.search(u"kale", rc);
      if (rc == kShortRead) break;
      ASSERT_EQ(rc, 0);
      size_t next = 0;
      for (short first = 1; !stopped; first = 0) {
        rc = Vrk_Nxtht(b.book, h, first, 0);
        if (rc == 1) {
          EXPECT_EQ(next, hits.size());
          break;
        }
        if (rc == kShortRead) stopped = true;
        else {
          ASSERT_EQ(rc, 0);
          ASSERT_LT(next, hits.size());
          const int t = Vrk_Qrytopic(b.book);
          ASSERT_EQ(t, hits[next++]);
          walking = true;
          VrkUnit out[VRK_LINE_CELLS];
          for (size_t l = 0; !stopped; ++l) {
            rc = Vrk_Getln(b.book, h, out, 0);
            if (rc == kShortRead) stopped = true;
            else if (rc == 1) {
              EXPECT_EQ(l, lines[t].size());
              break;
            } else {
              ASSERT_EQ(rc, 0);
              ASSERT_LT(l, lines[t].size());
              ASSERT_EQ(fromUnits(out + 1), lines[t][l]) << "topic " << t << " line " << l;
            }
          }
        }
      }
      Vrk_Srchclose(b.book, h);
    }
    };
    read();
    done = true;
    cutter.join();
    cutWhileRead += stopped;
  }
  // The file was cut while it was being read, not only before a search.
  EXPECT_GT(cutWhileRead, 0);
}
