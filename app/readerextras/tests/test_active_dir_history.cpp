// The active directory history: round trips through its file, the bytes of
// the format pinned by hand-made fixtures, and damaged files refused whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fs/safereplace.h"
#include "vmkActiveDirHistory.h"

namespace {

// Takes ints because a value above 127, such as 0xFF, would be a narrowing error in a braced list
// of char. Each value is cut to its low byte.
QByteArray bytesOf(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out.append(char(v));
  return out;
}

// Magic "LLAD", version 1, flags, reserved 0.
QByteArray header(int flags, int count) {
  // The count fills the last four bytes, highest first, so 1025 ends the header as 0, 0, 4, 1. The
  // header is 12 bytes long in all.
  return bytesOf({'L', 'L', 'A', 'D', 0, 1, flags, 0, (count >> 24) & 0xFF, (count >> 16) & 0xFF,
                  (count >> 8) & 0xFF, count & 0xFF});
}

// Returns void because gtest's ASSERT macros need that. A failed one leaves only this helper, not
// the test that called it.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

struct History : ::testing::Test {
  QTemporaryDir dir;
  QString path(const QString& name = QStringLiteral("dirs.adh")) const { return dir.filePath(name); }
  // Runs even when an ASSERT ends a test early, so that a failure armed there does not carry over
  // to the next test.
  void TearDown() override { llfs::clearFailureForTesting(); }
};

// Nothing is set on the record, so this pins the defaults as well: both flags start as true.
TEST_F(History, NewRecordRoundTripsAsEmptyListWithBothFlagsSet) {
  vmkActiveDirHistory fresh;
  fresh.save(path());
  vmkActiveDirHistory back = vmkActiveDirHistory::load(path());
  EXPECT_TRUE(back.selectedDirectories.isEmpty());
  EXPECT_TRUE(back.allDirsSelected);
  EXPECT_TRUE(back.performAutoRefresh);
}

TEST_F(History, ThreeDirectoriesAndEveryFlagPairRoundTrip) {
  for (bool all : {false, true})
    for (bool refresh : {false, true}) {
      vmkActiveDirHistory record;
      // A space, letters outside ASCII and semicolons: a format that joined paths with a separator
      // or kept only ASCII would not return these unchanged.
      record.selectedDirectories = {QStringLiteral("/home/ann/books"), QStringLiteral("/media/cd/Bücher ä"),
                                    QStringLiteral("/srv/lib;with;semicolons")};
      record.allDirsSelected = all;
      record.performAutoRefresh = refresh;
      record.save(path());
      vmkActiveDirHistory back = vmkActiveDirHistory::load(path());
      EXPECT_EQ(back.selectedDirectories, record.selectedDirectories);
      EXPECT_EQ(back.allDirsSelected, all);
      EXPECT_EQ(back.performAutoRefresh, refresh);
    }
}

TEST_F(History, EncodesTheDocumentedBytes) {
  vmkActiveDirHistory record;
  record.selectedDirectories = {QStringLiteral("/a"), QString()};
  // performAutoRefresh keeps its default of true, which is where bit 0x02 comes from; bit 0x01
  // stands for allDirsSelected.
  record.allDirsSelected = false;
  // header with flags 0x02 (auto refresh only) and count 2; "/a" as length 2
  // then its bytes; the empty path as a length of 0.
  QByteArray expected = header(0x02, 2) + bytesOf({0, 0, 0, 2, '/', 'a', 0, 0, 0, 0});
  EXPECT_EQ(record.encode(), expected);
  vmkActiveDirHistory back = vmkActiveDirHistory::decode(expected);
  // Qt treats a null and an empty QString as equal, so this holds whichever of the two the decoder
  // makes from a length of 0.
  EXPECT_EQ(back.selectedDirectories, record.selectedDirectories);
  EXPECT_FALSE(back.allDirsSelected);
  EXPECT_TRUE(back.performAutoRefresh);
}

TEST_F(History, ReadsAHandMadeFileWithUtf8Path) {
  // flags 0x03 (both), one path "/é" = 2F C3 A9.
  writeBytes(path(), header(0x03, 1) + bytesOf({0, 0, 0, 3, 0x2F, 0xC3, 0xA9}));
  vmkActiveDirHistory back = vmkActiveDirHistory::load(path());
  EXPECT_EQ(back.selectedDirectories, QStringList{QStringLiteral("/\u00e9")});
  EXPECT_TRUE(back.allDirsSelected && back.performAutoRefresh);
}

TEST_F(History, DamagedFilesAreRefusedWithoutAPartialRecord) {
  const QByteArray good = header(0x03, 1) + bytesOf({0, 0, 0, 2, '/', 'a'});
  // 0x1001 is 4097, and that many bytes really follow, so the file is not cut short and only the
  // cap on a path's length is broken.
  QByteArray bigPath = header(0x03, 1) + bytesOf({0, 0, 0x10, 0x01});  // 4097 bytes announced
  bigPath.append(QByteArray(4097, 'x'));
  // A valid record of 18 bytes with MAX_FILE_BYTES zeros behind it, so 18 bytes over the limit.
  QByteArray oversized = good;
  oversized.append(QByteArray(vmkActiveDirHistory::MAX_FILE_BYTES, '\0'));
  // The counts probe separate limits: 1025 is one over the cap, while 1000 is within it but the
  // four bytes that follow have room for just one empty path.
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"empty file", QByteArray()},
      {"other data", QByteArray("[Directories]\nactive=/home\n")},
      {"runtime object stream", bytesOf({0xAC, 0xED, 0x00, 0x05, 0x73, 0x72, 0, 0, 0, 0, 0, 0, 0})},
      {"magic only", QByteArray("LLAD")},
      {"header cut short", header(0x03, 0).left(11)},
      {"other version", bytesOf({'L', 'L', 'A', 'D', 0, 2, 3, 0, 0, 0, 0, 0})},
      {"unknown flag bit", header(0x07, 0)},
      {"reserved byte set", bytesOf({'L', 'L', 'A', 'D', 0, 1, 3, 1, 0, 0, 0, 0})},
      {"count beyond the cap", header(0x03, 1025)},
      {"count beyond the file", header(0x03, 1000) + bytesOf({0, 0, 0, 0})},
      {"huge count", header(0x03, 0x7FFFFFFF)},
      {"path cut short", header(0x03, 1) + bytesOf({0, 0, 0, 5, '/', 'a'})},
      {"length cut short", header(0x03, 1) + bytesOf({0, 0})},
      {"path longer than the cap", bigPath},
      {"second entry missing", header(0x03, 2) + bytesOf({0, 0, 0, 2, '/', 'a'})},
      {"trailing bytes", good + bytesOf({0})},
      {"invalid UTF-8", header(0x03, 1) + bytesOf({0, 0, 0, 2, '/', 0xFF})},
      {"NUL inside a path", header(0x03, 1) + bytesOf({0, 0, 0, 2, '/', 0})},
      {"oversized file", oversized},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(path(), c.bytes);
    EXPECT_THROW(vmkActiveDirHistory::load(path()), vmkActiveDirHistoryError);
  }
  // The same path loads once it holds good bytes, which shows that the refusals above came from
  // the content.
  writeBytes(path(), good);
  EXPECT_EQ(vmkActiveDirHistory::load(path()).selectedDirectories, QStringList{QStringLiteral("/a")});
}

TEST_F(History, MissingFileAndDirectoryAreErrors) {
  EXPECT_THROW(vmkActiveDirHistory::load(path(QStringLiteral("absent"))), vmkActiveDirHistoryError);
  EXPECT_THROW(vmkActiveDirHistory::load(dir.path()), vmkActiveDirHistoryError);
}

TEST_F(History, ARecordBeyondTheCapsIsNotSaved) {
  vmkActiveDirHistory record;
  record.save(path());
  // The bytes of a valid file, taken before the refused saves and compared with what they leave
  // behind.
  const QByteArray before = [&] {
    QFile f(path());
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  vmkActiveDirHistory tooLong;
  // ASCII letters take one byte each in UTF-8, so 4097 characters are also 4097 bytes, one over
  // the cap.
  tooLong.selectedDirectories = {QString(4097, QLatin1Char('d'))};
  EXPECT_THROW(tooLong.save(path()), vmkActiveDirHistoryError);
  vmkActiveDirHistory tooMany;
  // The loop includes 1024, which makes 1025 entries, one too many.
  for (int i = 0; i <= 1024; ++i) tooMany.selectedDirectories.append(QStringLiteral("/d%1").arg(i));
  EXPECT_THROW(tooMany.save(path()), vmkActiveDirHistoryError);
  QFile f(path());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
  // The largest record the caps allow still round-trips.
  vmkActiveDirHistory largest;
  // 1024 paths of 4096 bytes, each with a 4-byte length, plus the 12-byte header make 4198412
  // bytes. MAX_FILE_BYTES must not be lower than that, or a record within the other caps could be
  // saved but not loaded.
  for (int i = 0; i < 1024; ++i) largest.selectedDirectories.append(QString(4096, QLatin1Char('a' + i % 26)));
  largest.save(path());
  EXPECT_EQ(vmkActiveDirHistory::load(path()).selectedDirectories, largest.selectedDirectories);
}

TEST_F(History, AFailedSaveKeepsTheOldFileAndThrows) {
  vmkActiveDirHistory old;
  old.selectedDirectories = {QStringLiteral("/old")};
  old.save(path());
  vmkActiveDirHistory next;
  next.selectedDirectories = {QStringLiteral("/new")};
  // Each pass arms one failure at a different step of the save; whichever step fails, the old list
  // must still load afterwards.
  for (llfs::Step step : {llfs::Step::Create, llfs::Step::Write, llfs::Step::Sync, llfs::Step::Rename}) {
    llfs::failNextForTesting(step, EIO);
    EXPECT_THROW(next.save(path()), vmkActiveDirHistoryError);
    EXPECT_EQ(vmkActiveDirHistory::load(path()).selectedDirectories, old.selectedDirectories);
  }
  // Hidden files are listed too, so a temporary file with a leading dot would show up here.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("dirs.adh")});
  EXPECT_THROW(next.save(dir.filePath(QStringLiteral("no/such/dir/h.adh"))), vmkActiveDirHistoryError);
}

}  // namespace
