// Later opens of an unchanged book take its directory from the first open;
// a changed or freshly written file is read afresh.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>

#include "book_fixture.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

bw::BookDescription book(const std::string& title, const std::string& word) {
  bw::BookDescription d;
  d.header.push_back(line("CTITLE=" + title));
  d.header.push_back(line("CDOCNUM=DOC-" + word));
  d.header.push_back(line("CCONTENTS=TOC"));
  d.topics.push_back(topic({"SHONE", "ST First", " the " + word + " grows", " second line"}));
  d.topics.push_back(topic({"SHTWO", "ST Second", " more " + word}));
  return d;
}

// Sets the file's modification time back; that moves its change time to now.
void setBack(const std::string& path, int minutesAgo) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
}

// Ages the file past the time during which it is read afresh.
void age(const std::string& path, int minutesAgo) {
  setBack(path, minutesAgo);
  waitForChangeToSettle(path);
}

struct Seen {
  std::string title, docnum;
  std::vector<std::u16string> afterOpen, one, two;
  int lastTopic = 0;
  bool operator==(const Seen&) const = default;
};

// What one open shows: the profile, the lines that follow the open's
// position (the header topic's rest), and the two topics.
Seen look(const std::string& path) {
  OpenedBook b(path);
  EXPECT_EQ(b.rc, 0);
  Seen s;
  const char* const* profile = Vrk_Binfo(b.book);
  s.title = profile[2] ? profile[2] : "";
  s.docnum = profile[8] ? profile[8] : "";
  while (auto l = b.next()) s.afterOpen.push_back(*l);
  s.one = b.topicLines(1);
  s.two = b.topicLines(2);
  for (short t = 1; t < 10 && Vrk_Loctopic(b.book, t) == 0; ++t) s.lastTopic = t;
  return s;
}

}  // namespace

TEST(BookDirectory, LaterOpensShowWhatTheFirstShowed) {
  const std::string path = testing::TempDir() + "/directory.boo";
  bw::writeBookFile(book("Garden", "seed"), path);
  const Seen fresh = look(path);  // just written: read afresh
  ASSERT_EQ(fresh.title, "Garden");
  ASSERT_EQ(fresh.docnum, "DOC-seed");
  ASSERT_FALSE(fresh.afterOpen.empty());
  ASSERT_EQ(fresh.lastTopic, 2);
  age(path, 10);
  const Seen first = look(path);  // reads and keeps the directory
  const Seen later = look(path);  // takes it
  EXPECT_TRUE(first == fresh);
  EXPECT_TRUE(later == fresh);
  EXPECT_EQ(later.afterOpen, fresh.afterOpen);
  EXPECT_EQ(later.one, fresh.one);
}

TEST(BookDirectory, ChangedFilesAreReadAgain) {
  const std::string path = testing::TempDir() + "/changing.boo";
  bw::writeBookFile(book("Garden", "seed"), path);
  age(path, 10);
  EXPECT_EQ(look(path).title, "Garden");
  EXPECT_EQ(look(path).title, "Garden");
  // Rewritten with the same size but other text, then aged to another time.
  bw::writeBookFile(book("Meadow", "leaf"), path);
  age(path, 5);
  const Seen changed = look(path);
  EXPECT_EQ(changed.title, "Meadow");
  EXPECT_EQ(changed.docnum, "DOC-leaf");
  // The words come from the new file's dictionary, not from the words the
  // earlier opens decoded.
  int leaf = 0;
  for (const auto& l : changed.one) {
    leaf += l.find(u"leaf") != std::u16string::npos;
    EXPECT_EQ(l.find(u"seed"), std::u16string::npos);
  }
  EXPECT_EQ(leaf, 1);
  EXPECT_EQ(look(path), changed);
  // Rewritten just now: read afresh, whatever its time says.
  bw::writeBookFile(book("Orchard", "seed"), path);
  EXPECT_EQ(look(path).title, "Orchard");
}

// Books open at once on one unchanged file, in sessions of their own,
// share its decoded words: reading them in turns, each reads its own topic
// as one alone does, and so does an open after both closed.
TEST(BookDirectory, BooksOpenAtOnceOnOneFileReadTheirOwnLines) {
  const std::string path = testing::TempDir() + "/shared.boo";
  bw::BookDescription d = book("Garden", "seed");
  for (int t = 0; t < 6; ++t) {
    std::vector<std::string> lines = {"SHT" + std::to_string(t), "ST Topic " + std::to_string(t)};
    for (int l = 0; l < 20; ++l) lines.push_back(" word" + std::to_string(t * 100 + l) + " and kale" + std::to_string(l));
    d.topics.push_back(topic(lines));
  }
  bw::writeBookFile(d, path);
  age(path, 10);
  std::vector<std::vector<std::u16string>> alone;
  {
    OpenedBook b(path);
    ASSERT_EQ(b.rc, 0);
    for (short t = 1; t <= 8; ++t) alone.push_back(b.topicLines(t));
  }
  ASSERT_EQ(alone[7].size(), 22u);  // the two heading lines and twenty
  EXPECT_EQ(alone[7][21], u" word519 and kale19");
  OpenedBook a(path), b(path);
  ASSERT_EQ(a.rc, 0);
  ASSERT_EQ(b.rc, 0);
  for (short t = 1; t <= 8; ++t) {
    const short u = short(9 - t);
    ASSERT_EQ(Vrk_Loctopic(a.book, t), 0);
    ASSERT_EQ(Vrk_Loctopic(b.book, u), 0);
    std::vector<std::u16string> la, lb;
    for (;;) {
      auto x = a.next(), y = b.next();
      if (x) la.push_back(*x);
      if (y) lb.push_back(*y);
      if (!x && !y) break;
    }
    EXPECT_EQ(la, alone[size_t(t - 1)]) << t;
    EXPECT_EQ(lb, alone[size_t(u - 1)]) << u;
  }
  OpenedBook c(path);
  EXPECT_EQ(c.topicLines(5), alone[4]);
}

namespace {

// How many descriptors of the process name `path`.
size_t descriptorsOn(const std::string& path) {
  const std::string wanted = fs::canonical(path).string();
  size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    n += fs::read_symlink(e.path(), ec).string() == wanted;
  }
  return n;
}

}  // namespace

// Sessions and books opened one after another on unchanged files share one
// descriptor of each file, which stays open for the next open.
TEST(KeptFiles, UnchangedFilesAreOpenedOnce) {
  const std::string path = testing::TempDir() + "/kept_" + std::to_string(::getpid()) + ".boo";
  bw::writeBookFile(book("Garden", "seed"), path);
  age(path, 10);
  const std::string table = sysDir() + "/QOVW850.TAB";
  for (int i = 0; i < 5; ++i) {
    OpenedBook b(path);
    ASSERT_EQ(b.rc, 0);
    OpenedBook other(path);
    ASSERT_EQ(other.rc, 0);
    EXPECT_EQ(descriptorsOn(path), 1u) << i;
    EXPECT_EQ(descriptorsOn(table), 1u) << i;
    EXPECT_EQ(b.topicLines(1), other.topicLines(1));
  }
  EXPECT_EQ(descriptorsOn(path), 1u);
  // A file written just now is opened for each open and closed with it. Its
  // time is put ahead of the clock so that a slow machine cannot let it
  // settle between the write and the opens.
  const std::string fresh = testing::TempDir() + "/fresh.boo";
  bw::writeBookFile(book("Meadow", "leaf"), fresh);
  age(fresh, -1);
  {
    OpenedBook a(fresh), b(fresh);
    ASSERT_EQ(a.rc, 0);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(descriptorsOn(fresh), 2u);
  }
  EXPECT_EQ(descriptorsOn(fresh), 0u);
}

// A kept descriptor never stands in for what the path names now: a book
// removed is not found, one put in its place is read, and one changed in
// place is read again.
TEST(KeptFiles, ThePathDecides) {
  const std::string path = testing::TempDir() + "/moving.boo";
  bw::writeBookFile(book("Garden", "seed"), path);
  age(path, 10);
  ASSERT_EQ(look(path).title, "Garden");
  ASSERT_EQ(descriptorsOn(path), 1u);
  const std::string moved = testing::TempDir() + "/moved.boo";
  fs::rename(path, moved);
  {
    testing::internal::CaptureStderr();
    OpenedBook gone(path);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gone.rc, -12003);
  }
  // Another book renamed over the path: another inode, read as itself.
  const std::string other = testing::TempDir() + "/other.boo";
  bw::writeBookFile(book("Meadow", "leaf"), other);
  age(other, 10);
  fs::rename(other, path);
  EXPECT_EQ(look(path).title, "Meadow");
  EXPECT_EQ(look(path).title, "Meadow");
  // The first book back under its name, aged to its old time again.
  fs::rename(moved, path);
  EXPECT_EQ(look(path).title, "Garden");
  // The same inode rewritten: its size and time are another file's.
  bw::writeBookFile(book("Orchard", "pear"), path);
  age(path, 3);
  EXPECT_EQ(look(path).title, "Orchard");
  EXPECT_EQ(descriptorsOn(path), 1u);
}

// However many books were opened, only a bounded number of descriptors is
// kept; the ones used longest ago are closed first.
TEST(KeptFiles, FewDescriptorsAreKept) {
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) {
    paths.push_back(testing::TempDir() + "/many" + std::to_string(i) + ".boo");
    bw::writeBookFile(book("Book " + std::to_string(i), "seed"), paths.back());
    setBack(paths.back(), 10);
  }
  waitForChangeToSettle(paths.back());
  size_t open = 0;
  for (const std::string& p : paths) {
    EXPECT_EQ(look(p).docnum, "DOC-seed");
    open = 0;
    for (const std::string& q : paths) open += descriptorsOn(q);
    EXPECT_LE(open, 16u);
  }
  EXPECT_GE(open, 8u);
  EXPECT_EQ(descriptorsOn(paths.back()), 1u);
  EXPECT_EQ(descriptorsOn(paths.front()), 0u);
}

TEST(BookDirectory, BooksStillOpenAtExitCloseCleanly) {
  const std::string path = testing::TempDir() + "/open-at-exit.boo";
  bw::writeBookFile(book("Garden", "seed"), path);
  age(path, 10);
  EXPECT_EQ(look(path).title, "Garden");  // the directory is kept
  // A program that ends with a book open closes it while the process's
  // statics go: keeping its directory then must not touch a destroyed one.
  EXPECT_EXIT(
      {
        auto* open = new OpenedBook(path);
        if (open->rc != 0) std::exit(2);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

namespace {

// A search over the open book; the hit topics walked in topic order, or
// the code that stopped it.
struct Walked {
  short rc = 0;
  std::vector<int> topics;
};
Walked searchAndWalk(int session, int book, const std::u16string& request, uint8_t rank = 0) {
  Vrk_BooleanSym(session, "&", "|", "!");
  std::vector<VrkUnit> req(request.begin(), request.end());
  req.push_back(0);
  VrkQuerySpec q{};
  q.request = req.data();
  q.option = 2, q.focus = 0xFF, q.rank = rank, q.setAlgebra = 1;
  int32_t count = 0;
  int h = 0;
  Walked w;
  w.rc = Vrk_Search(book, &q, nullptr, 0, &count, &h, 0, nullptr, 0, nullptr, nullptr);
  if (w.rc || !h) return w;
  short r = 0;
  for (short first = 1; (r = Vrk_Nxtht(book, h, first, 0)) == 0; first = 0) w.topics.push_back(Vrk_Qrytopic(book));
  if (r != 1) w.rc = r;
  Vrk_Srchclose(book, h);
  return w;
}

}  // namespace

// A search left open at the end closes while the statics go, after the
// thread's own storage: its lists must not go back to a destroyed store.
namespace {
// Opens the book, leaves three searches open and ends the process.
[[noreturn]] void searchAndExit(const std::string& path) {
  auto* open = new OpenedBook(path);
  if (open->rc != 0) std::exit(2);
  for (const std::u16string r : {u"seed", u"the | more", u"seed & grows"}) {
    Vrk_BooleanSym(open->session, "&", "|", "!");
    std::vector<VrkUnit> req(r.begin(), r.end());
    req.push_back(0);
    VrkQuerySpec q{};
    q.request = req.data();
    q.option = 2, q.focus = 0xFF, q.rank = 0, q.setAlgebra = 1;
    int32_t count = 0;
    int h = 0;
    if (Vrk_Search(open->book, &q, nullptr, 0, &count, &h, 0, nullptr, 0, nullptr, nullptr) != 0 || !h) std::exit(3);
  }
  std::exit(0);
}
}  // namespace

TEST(BookDirectory, SearchesStillOpenAtExitCloseCleanly) {
  const std::string path = testing::TempDir() + "/search-at-exit.boo";
  bw::writeBookFile(book("Garden", "seed"), path);
  EXPECT_EXIT(searchAndExit(path), testing::ExitedWithCode(0), "");
}

// A kept book is read through a mapping of its file. A file cut short in
// place while a book is open on it must give an error, not end the process.
TEST(BookDirectory, AFileCutShortWhileOpenGivesAnError) {
  const std::string path = testing::TempDir() + "/cut-short.boo";
  bw::BookDescription d = book("Garden", "seed");
  for (int t = 0; t < 200; ++t) {
    std::vector<std::string> lines = {"SHC" + std::to_string(t), "ST Topic " + std::to_string(t)};
    for (int l = 0; l < 30; ++l) lines.push_back(" word" + std::to_string(t * 100 + l) + " and kale mint");
    d.topics.push_back(topic(lines));
  }
  bw::writeBookFile(d, path);
  age(path, 10);
  const auto size = fs::file_size(path);
  ASSERT_GT(size, 20u * 4096);
  { OpenedBook first(path); }  // keeps the directory and its mapping
  OpenedBook b(path);
  ASSERT_EQ(b.rc, 0);
  const Walked whole = searchAndWalk(b.session, b.book, u"kale");
  ASSERT_EQ(whole.rc, 0);
  ASSERT_EQ(whole.topics.size(), 200u);
  fs::resize_file(path, 8 * 4096);
  const Walked cut = searchAndWalk(b.session, b.book, u"kale");
  EXPECT_NE(cut.rc, 0);
  EXPECT_LT(cut.topics.size(), 200u);
}

// Once walks to records have taken many steps, later opens find records
// through their kept places and reuse the words' kinds the searches learnt:
// every topic reads, and every search finds, what the first open did.
TEST(BookDirectory, KeptRecordPlacesAndWordKindsShowWhatTheFirstOpenShowed) {
  const std::string path = testing::TempDir() + "/places.boo";
  bw::BookDescription d = book("Garden", "seed");
  const int topics = 120;
  std::vector<std::vector<std::u16string>> text;  // the text lines of each of these topics
  for (int t = 0; t < topics; ++t) {
    std::vector<std::string> lines = {"SHP" + std::to_string(t), "ST Topic " + std::to_string(t)};
    text.emplace_back();
    for (int l = 0; l < 3; ++l) {
      lines.push_back(" word" + std::to_string(t * 10 + l) + (t % 7 == l ? " kale mint" : " mint kale") + ".");
      text.back().emplace_back(lines.back().begin(), lines.back().end());
    }
    d.topics.push_back(topic(lines));
  }
  bw::writeBookFile(d, path);
  age(path, 10);
  const short last = short(topics + 2);
  struct Shown {
    std::vector<std::vector<std::u16string>> lines;  // by topic, read last to first
    std::vector<Walked> found;
    bool operator==(const Shown& o) const {
      if (lines != o.lines || found.size() != o.found.size()) return false;
      for (size_t i = 0; i < found.size(); ++i)
        if (found[i].rc != o.found[i].rc || found[i].topics != o.found[i].topics) return false;
      return true;
    }
  };
  auto show = [&] {
    OpenedBook b(path);
    EXPECT_EQ(b.rc, 0);
    Shown s;
    for (short t = last; t >= 1; --t) s.lines.push_back(b.topicLines(t));
    for (const std::u16string r : {u"kale mint", u"mint kale", u"mint", u"word1201 | kale mint", u"seed & grows"})
      s.found.push_back(searchAndWalk(b.session, b.book, r));
    return s;
  };
  const Shown first = show();
  for (int t = 0; t < topics; ++t) {
    const auto& lines = first.lines[size_t(topics - 1 - t)];
    ASSERT_EQ(lines.size(), 5u) << t;
    EXPECT_EQ(std::vector<std::u16string>(lines.begin() + 2, lines.end()), text[size_t(t)]) << t;
  }
  ASSERT_EQ(first.found[0].rc, 0);
  size_t sequences = 0;
  for (int t = 0; t < topics; ++t) sequences += t % 7 < 3;
  EXPECT_EQ(first.found[0].topics.size(), sequences);
  EXPECT_EQ(first.found[2].topics.size(), size_t(topics));
  EXPECT_EQ(first.found[4].topics, std::vector<int>{1});
  for (int open = 0; open < 6; ++open) EXPECT_TRUE(show() == first) << open;
}

// A process's first search of a book reads only what it needs and builds
// the rest as the searches go (the lines' first words once most records
// are candidates, the unit table's buckets once look-ups pay for them);
// later opens take what the first built. Rarer words come first, so that
// they are judged record by record before the line starts exist.
TEST(BookDirectory, FirstSearchesOfAFormatThreeBookFindWhatLaterOnesFind) {
  const std::string path = testing::TempDir() + "/first_search_" + std::to_string(::getpid()) + ".boo";
  bw::BookDescription d;
  d.format = 3;
  d.header.push_back(line("CTITLE=First"));
  const int topics = 300;
  for (int t = 0; t < topics; ++t) {
    std::vector<std::string> lines = {"SHF" + std::to_string(t), "ST Topic " + std::to_string(t % 40)};
    for (int l = 0; l < 3; ++l)
      lines.push_back(" word" + std::to_string(t * 3 + l) + (t % 5 == l ? " kale mint" : " mint") +
                      (t % 11 == 0 ? " topic" : "") + (t % 3 == 0 ? " kale" : "") + (t % 7 == l ? " st" : "") + ".");
    d.topics.push_back(topic(lines));
  }
  bw::writeBookFile(d, path);
  age(path, 10);
  const std::u16string requests[] = {u"word301",   u"topic",       u"kale mint", u"word1*",   u"topic & kale",
                                     u"st | kale", u"kale ! mint", u"mint",      u"w*",       u"kale",
                                     u"st",        u"sh*",         u"st kale"};
  auto searchAll = [&] {
    OpenedBook b(path);
    EXPECT_EQ(b.rc, 0);
    std::vector<Walked> found;
    for (const std::u16string& r : requests)
      for (uint8_t rank = 0; rank < 2; ++rank) found.push_back(searchAndWalk(b.session, b.book, r, rank));
    return found;
  };
  const std::vector<Walked> first = searchAll();
  size_t i = 0;
  for (const std::u16string& r : requests)
    for (uint8_t rank = 0; rank < 2; ++rank, ++i) EXPECT_EQ(first[i].rc, 0) << std::string(r.begin(), r.end());
  EXPECT_EQ(first[0].topics, std::vector<int>{101});  // topic 100 after the header topic
  EXPECT_EQ(first[14].topics.size(), size_t(topics));
  for (int open = 0; open < 2; ++open) {
    const std::vector<Walked> again = searchAll();
    ASSERT_EQ(again.size(), first.size());
    for (size_t k = 0; k < first.size(); ++k) {
      EXPECT_EQ(again[k].rc, first[k].rc) << k;
      EXPECT_EQ(again[k].topics, first[k].topics) << k;
    }
  }
  std::filesystem::remove(path);
}

namespace {

// A format-3 book whose first text topic holds `first` and second `second`:
// swapping the two words gives another book of the same size.
bw::BookDescription pairBook(const std::string& title, const std::string& first, const std::string& second) {
  bw::BookDescription d;
  d.format = 3;
  d.header.push_back(line("CTITLE=" + title));
  d.topics.push_back(topic({"SHONE", "ST First", " the " + first + " grows"}));
  d.topics.push_back(topic({"SHTWO", "ST Second", " the " + second + " grows"}));
  return d;
}

// Writes the book over the file in place, as cp -p copies onto a file that
// is there: the same inode, and the modification time it had before.
void rewriteKeepingTime(const bw::BookDescription& d, const std::string& path) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const std::vector<uint8_t> bytes = bw::writeBook(d);
  ASSERT_EQ(bytes.size(), uint64_t(before.st_size));
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good());
  }
  ASSERT_TRUE(restoreTimes(path, before));
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// The descriptors of the process that name `path`.
std::set<std::string> descriptorNumbersOn(const std::string& path) {
  const std::string wanted = fs::canonical(path).string();
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec).string() == wanted) out.insert(e.path().filename().string());
  }
  return out;
}

}  // namespace

// A book rewritten in place with its size and modification time as they
// were is another book: its title, its lines and the topics its occurrence
// lists give come from the new text, both right after the rewrite and once
// the rewrite is old, and the descriptor of the old file is not shared.
TEST(BookDirectory, ARewriteKeepingSizeAndTimeIsReadAgain) {
  const std::string path = testing::TempDir() + "/rewritten_" + std::to_string(::getpid()) + ".boo";
  struct Shown {
    std::string title;
    std::vector<std::u16string> second;
    Walked kale, mint;
  };
  auto show = [&] {
    OpenedBook b(path);
    EXPECT_EQ(b.rc, 0);
    Shown s;
    const char* const* profile = Vrk_Binfo(b.book);
    s.title = profile[2] ? profile[2] : "";
    s.second = b.topicLines(2);
    s.kale = searchAndWalk(b.session, b.book, u"kale");
    s.mint = searchAndWalk(b.session, b.book, u"mint");
    return s;
  };
  auto expectShows = [&](const std::string& title, const std::string& second, int kaleTopic, const char* what) {
    for (int open = 0; open < 2; ++open) {  // the first open keeps what the second takes
      const Shown s = show();
      EXPECT_EQ(s.title, title) << what;
      ASSERT_EQ(s.second.size(), 3u) << what;  // the two heading lines and the text
      EXPECT_EQ(s.second[2], u" the " + std::u16string(second.begin(), second.end()) + u" grows") << what;
      EXPECT_EQ(s.kale.rc, 0) << what;
      EXPECT_EQ(s.kale.topics, std::vector<int>{kaleTopic}) << what;
      EXPECT_EQ(s.mint.topics, std::vector<int>{3 - kaleTopic}) << what;
    }
  };
  bw::writeBookFile(pairBook("Garden", "kale", "mint"), path);
  age(path, 10);
  expectShows("Garden", "mint", 1, "as written");
  std::set<std::string> descriptor = descriptorNumbersOn(path);
  ASSERT_EQ(descriptor.size(), 1u);
  struct Step {
    const char* what;
    const char *title, *first, *second;
  };
  const Step steps[] = {{"rewritten", "Meadow", "mint", "kale"}, {"rewritten back", "Garden", "kale", "mint"}};
  for (const Step& step : steps) {
    rewriteKeepingTime(pairBook(step.title, step.first, step.second), path);
    const int kaleTopic = std::string(step.first) == "kale" ? 1 : 2;
    expectShows(step.title, step.second, kaleTopic, step.what);
    waitForChangeToSettle(path);  // now only the change time tells the files apart
    expectShows(step.title, step.second, kaleTopic, step.what);
    const std::set<std::string> now = descriptorNumbersOn(path);
    EXPECT_EQ(now.size(), 1u) << step.what;
    EXPECT_NE(now, descriptor) << step.what;  // opened while the old one was still kept
    descriptor = now;
  }
  fs::remove(path);
}
