// The contents list of a book without a contents record, kept in the
// user's cache: read back only whole and only for the same book file, and
// the debug dumps that reading every topic writes.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include "bookwriter.h"
#include "render_test_support.h"
#include "vmkContentsCache.h"
#include "vmkDumpWriter.h"
#include "vmkjbook.h"

namespace bw = lumeleaf::bookwriter;
using vmkbook::BookIdentity;
using vmkbook::ContentsCache;

namespace {

QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR") + QLatin1Char('/'); }

struct Entry {
  QString title, text;
  int level;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> entries(const QList<vmkjitem>& list) {
  std::vector<Entry> out;
  for (const vmkjitem& i : list) out.push_back({i.getTitle(), i.getText(), i.getLevel()});
  return out;
}

void PrintTo(const Entry& e, std::ostream* os) {
  *os << '{' << e.title.toStdString() << ", " << e.text.toStdString() << ", " << e.level << '}';
}

BookIdentity identity() {
  BookIdentity id;
  id.path = QStringLiteral("/books/A.BOO");
  id.file = {0x801, 123456, 40960, 1'700'000'000, 123'456'789, 1'700'000'100, 987'654'321};
  return id;
}

const QList<vmkjitem> kList = {vmkjitem(QStringLiteral("ONE"), QStringLiteral("First topic"), 1),
                               vmkjitem(QStringLiteral("TWO"), QStringLiteral("Zweite \u00dcberschrift"), 2),
                               vmkjitem(QStringLiteral("THREE"), QString(), 0)};

// The file with its closing hash made again, so that the checks behind the
// hash are reached.
QByteArray rehashed(QByteArray bytes) {
  bytes.chop(20);
  return bytes + QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

// Offset of the entry count: magic, path length and path, five 8-byte fields.
qsizetype countOffset(const BookIdentity& id) { return 8 + 4 + id.path.toUtf8().size() + 40; }

// The same list in the first layout: magic "LLTOCV1", no change time.
QByteArray firstLayout(const BookIdentity& id) {
  QByteArray b = ContentsCache::encode(id, kList);
  b.chop(20);
  b[6] = '1';
  b.remove(countOffset(id) - 8, 8);
  return b + QCryptographicHash::hash(b, QCryptographicHash::Sha1);
}

}  // namespace

TEST(ContentsCacheFile, ReadsBackOnlyWholeFilesOfTheSameBook) {
  const BookIdentity id = identity();
  const QByteArray good = ContentsCache::encode(id, kList);
  const std::optional<QList<vmkjitem>> back = ContentsCache::decode(good, id);
  ASSERT_TRUE(back);
  EXPECT_EQ(entries(*back), entries(kList));
  ASSERT_TRUE(ContentsCache::decode(ContentsCache::encode(id, {}), id));
  EXPECT_TRUE(ContentsCache::decode(ContentsCache::encode(id, {}), id)->isEmpty());

  const qsizetype count = countOffset(id);
  struct Case {
    const char* what;
    std::function<QByteArray()> bytes;
    BookIdentity book;
  };
  auto other = [&](std::function<void(BookIdentity&)> change) {
    BookIdentity b = id;
    change(b);
    return b;
  };
  auto edited = [&](std::function<void(QByteArray&)> change) {
    return [=] {
      QByteArray b = good;
      change(b);
      return b;
    };
  };
  const Case cases[] = {
      {"empty file", [] { return QByteArray(); }, id},
      {"one byte short", edited([](QByteArray& b) { b.chop(1); }), id},
      {"half the file", edited([](QByteArray& b) { b.truncate(b.size() / 2); }), id},
      {"one byte more", edited([](QByteArray& b) { b.append('\0'); }), id},
      {"a changed byte of a title", edited([&](QByteArray& b) { b[count + 4 + 4 + 4] = 'X'; }), id},
      {"another magic", edited([](QByteArray& b) { b[6] = '3'; }), id},
      {"the first layout, without the change time", [&] { return firstLayout(id); }, id},
      {"another size", [&] { return good; }, other([](BookIdentity& b) { ++b.file.size; })},
      {"another modification time", [&] { return good; }, other([](BookIdentity& b) { ++b.file.mtimeNsec; })},
      {"another change time", [&] { return good; }, other([](BookIdentity& b) { ++b.file.ctimeNsec; })},
      {"another inode", [&] { return good; }, other([](BookIdentity& b) { ++b.file.ino; })},
      {"another device", [&] { return good; }, other([](BookIdentity& b) { ++b.file.dev; })},
      {"another path", [&] { return good; }, other([](BookIdentity& b) { b.path += QLatin1Char('X'); })},
      // Behind a matching hash: counts and lengths beyond the bytes there are.
      {"one entry more than written",
       edited([&](QByteArray& b) {
         qToLittleEndian<quint32>(4, b.data() + count);
         b = rehashed(b);
       }),
       id},
      {"one entry fewer than written",
       edited([&](QByteArray& b) {
         qToLittleEndian<quint32>(2, b.data() + count);
         b = rehashed(b);
       }),
       id},
      {"more entries than a book has",
       edited([&](QByteArray& b) {
         qToLittleEndian<quint32>(0xFFFFFFFF, b.data() + count);
         b = rehashed(b);
       }),
       id},
      {"a title length past the end",
       edited([&](QByteArray& b) {
         qToLittleEndian<quint32>(0x7FFFFFFF, b.data() + count + 8);
         b = rehashed(b);
       }),
       id},
      {"a path length past the end",
       edited([&](QByteArray& b) {
         qToLittleEndian<quint32>(0xFFFFFFF0, b.data() + 8);
         b = rehashed(b);
       }),
       id},
  };
  for (const Case& c : cases) EXPECT_FALSE(ContentsCache::decode(c.bytes(), c.book)) << c.what;
}

// The layout byte by byte: one entry, every field a different small value.
TEST(ContentsCacheFile, LayoutBytes) {
  BookIdentity id;
  id.path = QStringLiteral("/b");
  id.file = {1, 2, 3, 0, 4, 0, 5};
  const QList<vmkjitem> list = {vmkjitem(QStringLiteral("T"), QStringLiteral("x"), 6)};
  QByteArray bytes = QByteArray::fromHex(
      "4c4c544f4356320a"   // "LLTOCV2\n": the second layout, with the change time
      "02000000" "2f62"    // path: u32 length 2, "/b"
      "0100000000000000"   // device
      "0200000000000000"   // inode
      "0300000000000000"   // size
      "0400000000000000"   // modification time (ns)
      "0500000000000000"   // change time (ns)
      "01000000"           // one entry
      "06000000"           // its level
      "01000000" "54"      // title "T"
      "01000000" "78");    // text "x"
  bytes += QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
  EXPECT_EQ(ContentsCache::encode(id, list).toHex().toStdString(), bytes.toHex().toStdString());
  const std::optional<QList<vmkjitem>> back = ContentsCache::decode(bytes, id);
  ASSERT_TRUE(back);
  EXPECT_EQ(entries(*back), entries(list));
}

TEST(ContentsCacheFile, KeepsOnlyListsOfSettledBooks) {
  QTemporaryDir dir;
  const ContentsCache cache(dir.path() + QStringLiteral("/contents"));
  BookIdentity id = identity();
  id.file.ctimeSec = id.file.mtimeSec, id.file.ctimeNsec = id.file.mtimeNsec;
  const auto after = [&](int64_t ns) {
    return timespec{time_t(id.file.mtimeSec + (id.file.mtimeNsec + ns) / 1'000'000'000),
                    long((id.file.mtimeNsec + ns) % 1'000'000'000)};
  };
  // A change a tick later could leave the same time: nothing is kept yet.
  EXPECT_FALSE(cache.write(id, kList, after(llfs::kSettleNanoseconds - 1)));
  EXPECT_FALSE(QFile::exists(cache.fileFor(id.path)));
  EXPECT_FALSE(cache.read(id));
  // The file's rule (llfs::fileSettled): the change time, which a rewrite
  // cannot set back, must be settled too; a whole-second time waits longer.
  constexpr int64_t kNow = 1'800'000'000, kMs = 1'000'000;
  struct Case {
    const char* what;
    int64_t mtimeSec, mtimeNsec, ctimeSec, ctimeNsec;
    bool kept;
  };
  const Case cases[] = {
      {"both old", kNow - 3600, 0, kNow - 3600, 7, true},
      {"modified 100 ms ago, changed with it", kNow - 1, 900 * kMs, kNow - 1, 900 * kMs, true},
      {"modified just under 100 ms ago", kNow - 1, 900 * kMs + 1, kNow - 3600, 0, false},
      {"whole-second modification time, 2 s ago", kNow - 2, 0, kNow - 3600, 0, false},
      {"time set back, changed just now", kNow - 3600, 0, kNow - 1, 999'999'999, false},
      {"time set back, changed just under 100 ms ago", kNow - 3600, 0, kNow - 1, 900 * kMs + 5, false},
      {"time set back, changed 100 ms ago", kNow - 3600, 0, kNow - 1, 900 * kMs - 5, true},
      {"whole-second change time, 2 s ago", kNow - 3600, 0, kNow - 2, 0, false},
      {"whole-second change time, 3 s ago", kNow - 3600, 0, kNow - 3, 0, true},
  };
  for (const Case& c : cases) {
    BookIdentity b = id;
    b.file.mtimeSec = c.mtimeSec, b.file.mtimeNsec = c.mtimeNsec, b.file.ctimeSec = c.ctimeSec,
    b.file.ctimeNsec = c.ctimeNsec;
    EXPECT_EQ(cache.write(b, kList, timespec{time_t(kNow), 0}), c.kept) << c.what;
    EXPECT_EQ(bool(cache.read(b)), c.kept) << c.what;
    QFile::remove(cache.fileFor(b.path));
  }
  ASSERT_TRUE(cache.write(id, kList, after(llfs::kSettleNanoseconds)));
  ASSERT_TRUE(cache.read(id));
  EXPECT_EQ(entries(*cache.read(id)), entries(kList));
  // Another book's list has a file of its own.
  EXPECT_NE(cache.fileFor(id.path), cache.fileFor(id.path + QLatin1Char('X')));
  // A pipe under the file's name is not opened (it would block).
  QFile::remove(cache.fileFor(id.path));
  ASSERT_EQ(mkfifo(QFile::encodeName(cache.fileFor(id.path)).constData(), 0600), 0);
  EXPECT_FALSE(cache.read(id));
}

namespace {

bw::BookTopic topic(std::initializer_list<const char*> lines) {
  bw::BookTopic t;
  for (const char* l : lines) t.lines.push_back(bw::BookLine::fromText(l));
  return t;
}

struct KeptContents : ::testing::Test {
  QTemporaryDir dir;
  QString user, bookPath;
  void SetUp() override {
    ensureApp();
    user = makeUserDir(dir.path());
    bookPath = dir.path() + QStringLiteral("/NOTOC.BOO");
  }
  // A book without a contents record, last modified `age` seconds ago;
  // its headings read "Topic <word> <n>".
  static bw::BookDescription description(int topics, const std::string& word = "number") {
    bw::BookDescription d;
    d.header = {bw::BookLine::fromText("CTITLE=No contents")};
    for (int t = 1; t <= topics; ++t) {
      const std::string id = "SHT" + std::to_string(t), title = "ST Topic " + word + " " + std::to_string(t);
      d.topics.push_back(topic({id.c_str(), t % 2 ? "CHDLEVEL :H1" : "CHDLEVEL :H2", title.c_str(), " Some text."}));
    }
    return d;
  }
  void write(int topics, int age) {
    bw::writeBookFile(description(topics), bookPath.toStdString());
    QFile f(bookPath);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-age), QFileDevice::FileModificationTime));
    f.close();
    // Setting the time is a change: the list is kept once that is settled.
    if (age > 0) QThread::msleep(llfs::kSettleNanoseconds / 1'000'000 + 50);
  }
  std::vector<Entry> exported(bool debug = false) {
    vmkjbook book(bookPath, QSize(800, 600), sysDir(), user);
    book.setDebug(debug);
    EXPECT_EQ(book.jbOpen(), 0);
    book.jbExport();
    return entries(book.getToc());
  }
  ContentsCache cache() const { return ContentsCache(user + QStringLiteral("cache/contents")); }
  QString keptFile() const { return cache().fileFor(QFileInfo(bookPath).absoluteFilePath()); }
};

std::vector<Entry> headings(int topics, const QString& word = QStringLiteral("number")) {
  std::vector<Entry> out;
  for (int t = 1; t <= topics; ++t)
    out.push_back({QStringLiteral("T%1").arg(t), QStringLiteral("Topic %1 %2").arg(word).arg(t), t % 2 ? 1 : 2});
  return out;
}

}  // namespace

TEST_F(KeptContents, TheListBuiltFromTheTopicsIsKeptAndReadAtTheNextOpen) {
  write(3, 3600);
  EXPECT_EQ(exported(), headings(3));
  ASSERT_TRUE(QFile::exists(keptFile()));
  const std::optional<BookIdentity> id = BookIdentity::of(bookPath);
  ASSERT_TRUE(id);
  ASSERT_TRUE(cache().read(*id));
  EXPECT_EQ(entries(*cache().read(*id)), headings(3));

  // The next open takes the kept list, debug switch or not: one kept for
  // the same identity with other entries shows it.
  QFile f(keptFile());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(ContentsCache::encode(*id, kList));
  f.close();
  EXPECT_EQ(exported(), entries(kList));
  EXPECT_EQ(exported(true), entries(kList));

  // A damaged file is built and kept again.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("LLTOCV1\nrubbish");
  f.close();
  EXPECT_EQ(exported(), headings(3));
  ASSERT_TRUE(cache().read(*id));
  EXPECT_EQ(entries(*cache().read(*id)), headings(3));

  // The book written again is another book.
  write(4, 1800);
  EXPECT_EQ(exported(true), headings(4));
  EXPECT_EQ(exported(), headings(4));
}

// The walk left for later, one heading per slice, builds the list the walk at
// the open builds and keeps it the same way, while the heading of the topic
// shown in between stays the current one. With the debug switch, or with a
// kept list, nothing is left for later.
TEST_F(KeptContents, ALateWalkInSlicesBuildsAndKeepsTheListOfTheWalkAtTheOpen) {
  write(40, 3600);
  const std::vector<Entry> eager = exported();
  ASSERT_EQ(eager, headings(40));
  const std::optional<BookIdentity> id = BookIdentity::of(bookPath);
  ASSERT_TRUE(id && cache().read(*id));
  QFile kept(keptFile());
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  const QByteArray keptEager = kept.readAll();
  kept.close();
  ASSERT_TRUE(QFile::remove(keptFile()));

  vmkjbook book(bookPath, QSize(800, 600), sysDir(), user);
  ASSERT_EQ(book.jbOpen(), 0);
  book.jbExport(true);
  ASSERT_TRUE(book.headingsPending());
  EXPECT_TRUE(book.getToc().isEmpty());
  book.setTopic(7, false, false);
  const QString shown = book.getTopicTitleText();
  ASSERT_EQ(shown, QStringLiteral("T7 Topic number 7"));
  int slices = 1;
  for (; !book.readHeadings(QDeadlineTimer(0)) && slices < 1000; ++slices) {
    EXPECT_EQ(book.getTopicTitleText(), shown);
    EXPECT_FALSE(QFile::exists(keptFile()));
  }
  EXPECT_GT(slices, 20);
  EXPECT_FALSE(book.headingsPending());
  EXPECT_EQ(book.getTopicTitleText(), shown);
  EXPECT_EQ(book.getCurrTopicID(), QStringLiteral("T7"));
  EXPECT_EQ(entries(book.getToc()), eager);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), keptEager);
  kept.close();

  // A kept list is left for later too, and the first slice takes it
  // whole, however short; with the debug switch nothing is left for later.
  struct Case {
    const char* what;
    bool debug, keep;
  } cases[] = {{"kept list", false, true}, {"debug switch", true, false}};
  for (const Case& c : cases) {
    if (!c.keep) QFile::remove(keptFile());
    vmkjbook again(bookPath, QSize(800, 600), sysDir(), user);
    again.setDebug(c.debug);
    ASSERT_EQ(again.jbOpen(), 0);
    again.jbExport(true);
    EXPECT_EQ(again.headingsPending(), c.keep) << c.what;
    if (c.keep) {
      EXPECT_TRUE(again.getToc().isEmpty()) << c.what;
      EXPECT_TRUE(again.readHeadings(QDeadlineTimer(0))) << c.what;
      EXPECT_FALSE(again.headingsPending()) << c.what;
    }
    EXPECT_EQ(entries(again.getToc()), eager) << c.what;
  }
}

// A book rewritten in place with its size and modification time put back
// (cp -p, touch -d) is another book: the list kept for the old text is not
// shown, right after the rewrite or once it is old, when the new list is
// kept in its place.
TEST_F(KeptContents, ARewriteKeepingSizeAndTimeIsReadAgain) {
  write(3, 3600);
  EXPECT_EQ(exported(), headings(3));
  ASSERT_TRUE(QFile::exists(keptFile()));
  struct stat before {};
  ASSERT_EQ(::stat(QFile::encodeName(bookPath).constData(), &before), 0);
  const std::vector<uint8_t> bytes = bw::writeBook(description(3, "sample"));
  ASSERT_EQ(qint64(bytes.size()), qint64(before.st_size));
  {
    QFile f(bookPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(bookPath).constData(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(::stat(QFile::encodeName(bookPath).constData(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  const std::vector<Entry> sample = headings(3, QStringLiteral("sample"));
  EXPECT_EQ(exported(), sample);
  QThread::msleep(llfs::kSettleNanoseconds / 1'000'000 + 50);
  EXPECT_EQ(exported(), sample);
  const std::optional<BookIdentity> id = BookIdentity::of(bookPath);
  ASSERT_TRUE(id && cache().read(*id));
  EXPECT_EQ(entries(*cache().read(*id)), sample);
  EXPECT_EQ(exported(), sample);
}

// Its time ahead of the clock, so that a slow run cannot let it settle.
TEST_F(KeptContents, ABookJustChangedIsReadWholeAndNothingIsKept) {
  write(2, -3600);
  EXPECT_EQ(exported(), headings(2));
  EXPECT_FALSE(QFile::exists(keptFile()));
  EXPECT_EQ(exported(), headings(2));
}

TEST(DebugDumps, EachFileEndsWithItsNewestText) {
  QTemporaryDir dir;
  const QString a = dir.path() + QStringLiteral("/unf.txt"), b = dir.path() + QStringLiteral("/uno.txt");
  {
    vmkbook::DumpWriter dumps;
    for (int n = 0; n < 2000; ++n) {
      dumps.write(a, QStringLiteral("topic %1\n").arg(n));
      if (n % 100 == 0) dumps.write(b, QStringLiteral("header %1\n").arg(n));
    }
  }  // the writer's end waits for the files
  QFile fa(a), fb(b);
  ASSERT_TRUE(fa.open(QIODevice::ReadOnly));
  ASSERT_TRUE(fb.open(QIODevice::ReadOnly));
  EXPECT_EQ(fa.readAll(), QByteArray("topic 1999\n"));
  EXPECT_EQ(fb.readAll(), QByteArray("header 1900\n"));
}

// The list is built from the heading lines alone; the debug switch reads
// every topic whole. Both give the same entries, including where a later
// line overrides an earlier one and where a line is long enough for its
// count character to take two bytes.
TEST_F(KeptContents, HeadingsReadAloneAreThoseOfTheWholeTopic) {
  std::string words;
  for (int i = 0; i < 30; ++i) words += " word" + std::to_string(i);
  const std::string longText = "ST" + words;
  bw::BookDescription d;
  d.header = {bw::BookLine::fromText("CTITLE=Headings")};
  d.topics = {topic({"SHA1", "CHDLEVEL :H1", "ST First", " Some text.", "ST Second wins"}),
              topic({"SHA2", " ST text, not a heading", "CHDLEVEL :H2", "ST   Spaced   ", "CHDLEVEL :H3"}),
              topic({"SHA3", "STX glued", " CHDLEVEL :H1 in text"}),
              topic({"SHA4", " Only text."}),
              topic({"SHA5", "CHDLEVEL :H2", longText.c_str(), "SHA5B"})};
  bw::writeBookFile(d, bookPath.toStdString());
  const std::vector<Entry> want = {{"A1", "Second wins", 1},
                                   {"A2", "Spaced", 3},
                                   {"A3", "X glued", 0},
                                   {"A4", "", 0},
                                   {"A5B", QString::fromStdString(words).trimmed(), 2}};
  EXPECT_EQ(exported(true), want);
  EXPECT_EQ(exported(), want);
}
