// The reader's rules without widgets: argument lists, br.ini, the topic
// cache names and cleaning, the header bytes of a book.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "fs/safereplace.h"
#include "fs/sharedfile.h"
#include "fs/tests/lockwaits.h"
#include "services_test_support.h"
#include "vmkBRIni.h"
#include "vmkBookHeader.h"
#include "vmkReaderArgs.h"
#include "vmkTopicCache.h"
#include "vmkWindowPlace.h"
#include "vmktextlines.h"

using namespace vmkreader;

TEST(ReaderArgs, OptionsValuesAndBook) {
  struct Case {
    QStringList args;
    QString book;
    bool initTopic;
  };
  const Case cases[] = {
      {{"a.boo", "b.boo"}, "b.boo", true},                     // the last bare word wins
      {{"   ", "-d", "/sys"}, "", true},                         // blanks only are ignored
      {{"a.boo", "-c", "/data"}, "a.boo", true},               // -c's value is not a book
      {{"a.boo", "-s", "001"}, "a.boo", true},                 // a lone -s value is skipped
      {{"a.boo", "-t", "1.1"}, "a.boo", false},
      {{"-h", "x y", "a.boo"}, "a.boo", false},
      {{"a.boo", "-t"}, "a.boo", true},                        // an option without its value
      {{"-T", "x"}, "x", true},                                // options are case-sensitive
  };
  for (const Case& c : cases) {
    const ReaderArgs r = parseReaderArgs(c.args);
    EXPECT_EQ(r.book, c.book) << c.args.join(' ').toStdString();
    EXPECT_EQ(r.initTopic, c.initTopic) << c.args.join(' ').toStdString();
  }
  const ReaderArgs s = parseReaderArgs({"b.boo", "-s", "001000110", "print*", "-h", "2.1 Title", "-b", "s.bks"});
  EXPECT_EQ(s.searchOptions.value(), "001000110");
  EXPECT_EQ(s.searchRequest.value(), "print*");
  EXPECT_EQ(s.hit.value(), "2.1 Title");
  EXPECT_EQ(s.shelf.value(), "s.bks");
  EXPECT_FALSE(parseReaderArgs({"b.boo", "-s", "001"}).searchOptions);
}

TEST(ReaderArgs, EntryScanAndSystemFolder) {
  EXPECT_EQ(normaliseRunDir("/opt/sys"), "/opt/sys/");
  EXPECT_EQ(normaliseRunDir("/opt/sys/"), "/opt/sys/");
  EXPECT_EQ(normaliseRunDir("c:\\dir\""), "c:\\dir/");
  const EntryArgs e = scanEntryArgs({"book.boo", "-d", "/sys", "-c", "/data", "-DEBUG", "-z"});
  EXPECT_EQ(e.runDir, "/sys/");
  EXPECT_EQ(e.userDataDir, "/data/");
  EXPECT_TRUE(e.debug);
  EXPECT_TRUE(e.userBase.isEmpty());  // -z as the last word is ignored
  EXPECT_EQ(scanEntryArgs({"book.boo"}).runDir, "/");
  // A window made in-process takes the -d word as its sender gave it.
  EXPECT_EQ(e.runDirWord.value(), "/sys");
  EXPECT_EQ(scanEntryArgs({"-d", "/sys/"}).runDirWord.value(), "/sys/");
  EXPECT_FALSE(scanEntryArgs({"book.boo", "-d"}).runDirWord.has_value());
  EXPECT_EQ(usageLines().first(), "Usage:  vmkb <filename> -d <sourcepath> <options>");
  EXPECT_EQ(usageLines().size(), 24);
}

TEST(ReaderArgs, UsageRequestAndMissingLibraryLines) {
  EXPECT_TRUE(scanEntryArgs({"-?"}).usage);
  EXPECT_TRUE(scanEntryArgs({"book.boo", "-d", "/sys", "-?"}).usage);
  EXPECT_FALSE(scanEntryArgs({"-d", "-?"}).usage);  // the value of -d
  EXPECT_FALSE(scanEntryArgs({"book.boo"}).usage);
  const QStringList lines = missingLibraryLines("/x/libvmkwam.so");
  EXPECT_EQ(lines.first(), "\nERROR: Unable to open runtime library /x/libvmkwam.so");
  EXPECT_TRUE(lines.join('\n').contains("vmkb -d build/sys"));
}

TEST(WindowPlace, SavedPlaceUnlessTheTitleBarWouldBeOffTheScreens) {
  const QRect primary(0, 0, 1280, 1000), right(1280, 0, 1024, 768);
  const QSize size(850, 600);
  struct Case {
    QPoint saved, placed;
  } cases[] = {
      {{30, 10}, {30, 10}},          // on screen: exactly where it was
      {{0, 0}, {0, 0}},
      {{-400, 200}, {-400, 200}},    // partly off to the left, title bar reachable
      {{1500, 100}, {1500, 100}},    // on the second screen
      {{30, -20}, {30, 0}},          // title bar above the screen
      {{30, -3000}, {30, 0}},
      {{-5000, 300}, {48 - 850, 300}},
      {{100, 990}, {100, 999 - 48}},  // below the bottom
      {{9000, 9000}, {1279 - 48, 999 - 48}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(placeOnScreen(c.saved, size, {primary, right}), c.placed) << c.saved.x() << "," << c.saved.y();
  EXPECT_EQ(placeOnScreen({5, -7}, size, {}), QPoint(5, -7));  // no screen known
}

TEST(ReaderArgs, HitSearchSwitchesTopicTextOn) {
  EXPECT_EQ(hitSearchOptions("001100010", "1.1"), "001101010");
  EXPECT_EQ(hitSearchOptions("001100010", ""), "001100010");
  EXPECT_EQ(hitSearchOptions("001101010", "1.1"), "001101010");
  EXPECT_EQ(hitSearchOptions("00110", "1.1"), "00110");
}

TEST(BRIni, KeysCaseAndBlocks) {
  ReaderSettings s;
  readBRIniText("po=101\nwidth=900\nHEIGHT=700\nROF=2\nSO=111111111\nWIDTH=x\nBOOKMARKS=1\n/b/ä.boo,7\r\nDIVLOC=300", s);
  EXPECT_TRUE(s.picturesInText);
  EXPECT_FALSE(s.scalePictures);
  EXPECT_TRUE(s.DLCompactText);
  EXPECT_EQ(s.width, 850);   // lower-case width= is not the key; "x" is no number
  EXPECT_EQ(s.height, 700);
  EXPECT_EQ(s.roFiles, QStringList({"SO=111111111", "WIDTH=x"}));  // the count's lines are file names
  EXPECT_EQ(s.sOptions, "001101110");
  EXPECT_EQ(s.bookmarkInfo, QStringList({"/b/ä.boo,7"}));
  EXPECT_EQ(s.dividerLocation, 300);
  EXPECT_EQ(s.openDialogDir.value(), defaultOpenDialogDir());  // no openDialogDir= line

  ReaderSettings two;
  readBRIniText("PO=10\nROF=5\nonly.boo", two);
  EXPECT_TRUE(two.picturesInText);
  EXPECT_FALSE(two.scalePictures);
  EXPECT_TRUE(two.DLCompactText);
  EXPECT_EQ(two.roFiles, QStringList({"only.boo"}));
}

// br.ini is read a block at a time: lines end alike wherever a block ends,
// a CR LF split between two blocks included.
TEST(BRIni, LinesEndAlikeAcrossReadBlocks) {
  const QByteArray block(64 * 1024 - 1, 'a');
  const QByteArray texts[] = {"", "a", "a\r", "\r\r\n\n", "x\ny\r\nz",
                              block + "\r\nb",        // CR last in a block, LF first in the next
                              block + "\rx",           // a CR alone at the end of a block
                              block + "a\n\nlast",    // LF first in the next block
                              QByteArray(200 * 1024, 'l') + "\r"};
  for (const QByteArray& text : texts) {
    QByteArray data = text;
    QBuffer device(&data);
    device.open(QIODevice::ReadOnly);
    TextLineReader reader(device);
    QList<QByteArray> lines;
    for (QByteArray line; reader.next(line);) lines << line;
    EXPECT_EQ(lines, splitTextLines(text)) << text.left(40).toStdString();
  }
}

TEST(BRIni, RoundTripInUtf8) {
  QTemporaryDir dir;
  const QString file = dir.filePath("br.ini");
  ReaderSettings s;
  s.sOptions = "100011001";
  s.scalePictures = false;
  s.fontFamily = "Noto Sans";
  s.width = 1001;
  s.xPos = -5;
  s.roFiles = {"/böcker/ü.boo", "/b/two.boo"};
  s.bookmarkInfo = {"/böcker/ü.boo,12"};
  EXPECT_EQ(brIniText(s).count(QLatin1Char(0x0a)), 17);  // 18 lines
  EXPECT_FALSE(brIniText(s).endsWith('\n'));
  ReaderSettings fresh;
  EXPECT_EQ(brIniText(fresh).section('\n', -1), "openDialogDir=.");
  ASSERT_TRUE(writeBRIni(file, s));
  EXPECT_TRUE(readBytes(file).contains("/b\xc3\xb6" "cker/\xc3\xbc.boo"));
  ReaderSettings back;
  QStringList trace;
  readBRIni(file, dir.filePath("none"), back, trace);
  EXPECT_EQ(back.sOptions, s.sOptions);
  EXPECT_EQ(back.scalePictures, false);
  EXPECT_EQ(back.fontFamily, "Noto Sans");
  EXPECT_EQ(back.width, 1001);
  EXPECT_EQ(back.xPos, -5);
  EXPECT_EQ(back.roFiles, s.roFiles);
  EXPECT_EQ(back.bookmarkInfo, s.bookmarkInfo);
  EXPECT_EQ(back.openDialogDir, s.openDialogDir);
  EXPECT_TRUE(trace.contains("line 1>>SO=100011001<<"));
}


// A value holding a line break or NUL keeps what the file held.
TEST(BRIni, AValueWithALineBreakKeepsTheFilesValue) {
  QTemporaryDir dir;
  const QString file = dir.filePath("br.ini");
  ReaderSettings s;
  s.fontFamily = "Noto Sans";
  s.roFiles = {"/b/one.boo"};
  s.openDialogDir = "/b/";
  ASSERT_TRUE(writeBRIni(file, s));
  const QByteArray before = readBytes(file);
  s.fontFamily = "Evil\nXPOS=9";
  s.openDialogDir = QString("/b/") + QChar(0);
  ASSERT_TRUE(writeBRIni(file, s));
  EXPECT_EQ(readBytes(file).toStdString(), before.toStdString());
}

// An entry of the recent files or bookmarks that cannot stay on its line is
// left out alone: the list's other entries, old and new, are written.
TEST(BRIni, AnEntryWithALineBreakIsLeftOutAlone) {
  QTemporaryDir dir;
  const QString file = dir.filePath("br.ini");
  ReaderSettings old;
  old.roFiles = {"/b/old.boo"};
  old.bookmarkInfo = {"/b/old.boo,3"};
  ASSERT_TRUE(writeBRIni(file, old));
  // Each case saves over the file as old left it: a save keeps another
  // window's changes to the lists since old read them.
  const QByteArray oldFile = readBytes(file);
  const QString lf = "/b/a\nBOOKMARKS=1/x.boo", cr = "/b/c\rd.boo", nul = QString("/b/e") + QChar(0) + ".boo";
  const struct {
    QStringList roFiles, bookmarks, writtenFiles, writtenMarks, leftOut;
  } cases[] = {
      {{"/b/old.boo", lf, "/b/new.boo"}, {"/b/new.boo,7", "/b/old.boo,3"},
       {"/b/old.boo", "/b/new.boo"}, {"/b/new.boo,7", "/b/old.boo,3"}, {lf}},
      {{"/b/old.boo", "/b/new.boo"}, {"/b/new.boo,7", lf + ",2", "/b/old.boo,3"},
       {"/b/old.boo", "/b/new.boo"}, {"/b/new.boo,7", "/b/old.boo,3"}, {lf + ",2"}},
      {{cr, "/b/old.boo", nul}, {cr + ",1"}, {"/b/old.boo"}, {}, {cr, nul, cr + ",1"}},
      {{"/b/old.boo", "/b/new.boo"}, {"/b/old.boo,3"}, {"/b/old.boo", "/b/new.boo"}, {"/b/old.boo,3"}, {}},
  };
  for (const auto& c : cases) {
    writeBytes(file, oldFile);
    ReaderSettings s = old;
    s.roFiles = c.roFiles;
    s.bookmarkInfo = c.bookmarks;
    QStringList leftOut;
    ASSERT_TRUE(writeBRIni(file, s, &leftOut));
    EXPECT_EQ(leftOut, c.leftOut);
    ReaderSettings back;
    readBRIniText(QString::fromUtf8(readBytes(file)), back);
    EXPECT_EQ(back.roFiles, c.writtenFiles) << c.roFiles.join('|').toStdString();
    EXPECT_EQ(back.bookmarkInfo, c.writtenMarks) << c.bookmarks.join('|').toStdString();
    EXPECT_EQ(back.openDialogDir, s.openDialogDir);
  }
}

// A counted block keeps at most what the window holds: the last MAX_ROF
// recent files (the most recent are last) and the first MAX_BOOKMARK
// bookmarks (the newest are first). Every counted line is still an entry,
// never a key.
TEST(BRIni, ListsKeepTheirLimits) {
  auto numbered = [](const QString& prefix, int n) {
    QStringList l;
    for (int i = 1; i <= n; ++i) l << prefix + QString::number(i);
    return l;
  };
  const struct {
    QString text;
    QStringList roFiles, bookmarks;
    int width;
  } cases[] = {
      {"ROF=8\n" + numbered("/r", 8).join('\n') + "\nBOOKMARKS=6\n" + numbered("/m,", 6).join('\n') + "\nWIDTH=900",
       numbered("/r", 8).mid(2), numbered("/m,", 4), 900},
      {"ROF=6\n" + numbered("/r", 6).join('\n') + "\nBOOKMARKS=4\n" + numbered("/m,", 4).join('\n'),
       numbered("/r", 6), numbered("/m,", 4), 850},
      // Lines that look like keys inside a long block are entries.
      {"ROF=9\nWIDTH=1\nWIDTH=2\nWIDTH=3\n/r1\n/r2\n/r3\n/r4\n/r5\nWIDTH=4\nBOOKMARKS=2\nWIDTH=5\n/m,1\nWIDTH=6",
       {"/r1", "/r2", "/r3", "/r4", "/r5", "WIDTH=4"}, {"WIDTH=5", "/m,1"}, 6},
      {"BOOKMARKS=9\n/m,1\nWIDTH=2\n/m,3\n/m,4\n/m,5\n/m,6\n/m,7\n/m,8\n/m,9\nWIDTH=700",
       {}, {"/m,1", "WIDTH=2", "/m,3", "/m,4"}, 700},
      // A count past the end takes the lines there are, still capped.
      {"ROF=1000\n" + numbered("/r", 10).join('\n'), numbered("/r", 10).mid(4), {}, 850},
      {"ROF=-3\nWIDTH=640", {}, {}, 640},
  };
  for (const auto& c : cases) {
    ReaderSettings s;
    readBRIniText(c.text, s);
    EXPECT_EQ(s.roFiles, c.roFiles) << c.text.toStdString();
    EXPECT_EQ(s.bookmarkInfo, c.bookmarks) << c.text.toStdString();
    EXPECT_EQ(s.width, c.width) << c.text.toStdString();
  }
}
// Two windows (two vmkb, or two books in one vmks) read br.ini, change
// their recent files and bookmarks, and save in turn: each save applies
// that window's changes to the lists as they are in the file now, within
// the bounds; the single values are those of the window saved last.
TEST(BRIni, TwoWindowsSavingInTurnKeepEachOthersLists) {
  // What the window does to its lists: a book opened, a bookmark placed
  // (replacing the one it had in that book) or removed.
  auto opened = [](ReaderSettings& s, const QString& book) { addRecentFile(s.roFiles, book); };
  auto place = [](ReaderSettings& s, const QString& entry, const QString& replaced = {}) {
    if (!replaced.isEmpty()) s.bookmarkInfo.removeOne(replaced);
    if (s.bookmarkInfo.contains(entry)) return;
    s.bookmarkInfo.prepend(entry);
    while (s.bookmarkInfo.size() > ReaderSettings::MAX_BOOKMARK) s.bookmarkInfo.removeLast();
  };
  using Change = std::function<void(ReaderSettings&)>;
  const struct Case {
    const char* name;
    QStringList roFiles, bookmarks;  // the file's lists at first
    Change first, second;            // saved in this order
    QStringList roAfter, marksAfter;
  } cases[] = {
      {"each places a bookmark in its book", {}, {},
       [&](ReaderSettings& s) { place(s, "/b/a.boo,3"); }, [&](ReaderSettings& s) { place(s, "/b/b.boo,5"); },
       {}, {"/b/b.boo,5", "/b/a.boo,3"}},
      {"each opens a book", {"/b/old.boo"}, {},
       [&](ReaderSettings& s) { opened(s, "/b/a.boo"); }, [&](ReaderSettings& s) { opened(s, "/b/b.boo"); },
       {"/b/old.boo", "/b/a.boo", "/b/b.boo"}, {}},
      {"recent files past the bound drop the oldest", {"/r1", "/r2", "/r3", "/r4", "/r5", "/r6"}, {},
       [&](ReaderSettings& s) { opened(s, "/b/a.boo"); }, [&](ReaderSettings& s) { opened(s, "/b/b.boo"); },
       {"/r3", "/r4", "/r5", "/r6", "/b/a.boo", "/b/b.boo"}, {}},
      {"bookmarks past the bound drop the oldest", {}, {"/m1,1", "/m2,1", "/m3,1", "/m4,1"},
       [&](ReaderSettings& s) { place(s, "/b/a.boo,3"); }, [&](ReaderSettings& s) { place(s, "/b/b.boo,5"); },
       {}, {"/b/b.boo,5", "/b/a.boo,3", "/m1,1", "/m2,1"}},
      {"one bookmark per book: the later save's", {}, {},
       [&](ReaderSettings& s) { place(s, "/b/a.boo,3"); }, [&](ReaderSettings& s) { place(s, "/b/a.boo,9"); },
       {}, {"/b/a.boo,9"}},
      {"a removed bookmark stays removed", {}, {"/b/a.boo,1", "/b/b.boo,2"},
       [&](ReaderSettings& s) { s.bookmarkInfo.removeOne("/b/a.boo,1"); },
       [&](ReaderSettings& s) { place(s, "/b/c.boo,3"); },
       {}, {"/b/c.boo,3", "/b/b.boo,2"}},
      {"a moved bookmark is not brought back", {}, {"/b/a.boo,1"},
       [&](ReaderSettings& s) { place(s, "/b/a.boo,4", "/b/a.boo,1"); },
       [&](ReaderSettings& s) { place(s, "/b/b.boo,2"); },
       {}, {"/b/b.boo,2", "/b/a.boo,4"}},
      // The first window's own bound dropped /m4 when it placed its
      // bookmark; the other removed two meanwhile, so there is room.
      {"what a window's own bound dropped stays where there is room", {}, {"/m1,1", "/m2,1", "/m3,1", "/m4,1"},
       [&](ReaderSettings& s) {
         s.bookmarkInfo.removeOne("/m1,1");
         s.bookmarkInfo.removeOne("/m2,1");
       },
       [&](ReaderSettings& s) { place(s, "/b/a.boo,3"); },
       {}, {"/b/a.boo,3", "/m3,1", "/m4,1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString file = dir.filePath("br.ini");
    writeBytes(file, ("WIDTH=640\nROF=" + QString::number(c.roFiles.size()) + "\n" +
                      (c.roFiles.isEmpty() ? QString() : c.roFiles.join('\n') + "\n") +
                      "BOOKMARKS=" + QString::number(c.bookmarks.size()) + "\n" +
                      (c.bookmarks.isEmpty() ? QString() : c.bookmarks.join('\n') + "\n"))
                         .toUtf8());
    ReaderSettings one, two;
    QStringList trace;
    readBRIni(file, dir.filePath("none"), one, trace);
    readBRIni(file, dir.filePath("none"), two, trace);
    one.width = 700;
    two.width = 900;
    c.first(one);
    c.second(two);
    ASSERT_TRUE(writeBRIni(file, one));
    ASSERT_TRUE(writeBRIni(file, two));
    ReaderSettings back;
    readBRIniText(QString::fromUtf8(readBytes(file)), back);
    EXPECT_EQ(back.roFiles, c.roAfter) << back.roFiles.join(" | ").toStdString();
    EXPECT_EQ(back.bookmarkInfo, c.marksAfter) << back.bookmarkInfo.join(" | ").toStdString();
    EXPECT_EQ(back.width, 900);
    // The window now holds the lists it wrote.
    EXPECT_EQ(two.bookmarkInfo, c.marksAfter);
  }
}

// The folder's sync after the rename fails: the file is saved, the step
// is named, and the lists it wrote are the window's as read: another
// window's removal of the bookmark placed there is not undone by the next
// save.
TEST(BRIni, ListsInPlaceAreTheWindowsThoughALaterStepFailed) {
  QTemporaryDir dir;
  const QString file = dir.filePath("br.ini");
  writeBytes(file, "WIDTH=640\nROF=0\nBOOKMARKS=0\n");
  ReaderSettings one, two;
  QStringList trace;
  readBRIni(file, dir.filePath("none"), one, trace);
  one.bookmarkInfo = {"/b/a.boo,3"};
  llfs::failNextForTesting(llfs::Step::FolderSync, EIO);
  QString error, stepFailed;
  EXPECT_TRUE(writeBRIni(file, one, nullptr, &error, &stepFailed));
  llfs::clearFailureForTesting();
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(stepFailed, "cannot sync the folder of " + file + ": " + QString::fromLocal8Bit(std::strerror(EIO)));
  readBRIni(file, dir.filePath("none"), two, trace);
  ASSERT_EQ(two.bookmarkInfo, QStringList{"/b/a.boo,3"});
  two.bookmarkInfo.clear();
  ASSERT_TRUE(writeBRIni(file, two));
  ASSERT_TRUE(writeBRIni(file, one));
  ReaderSettings back;
  readBRIniText(QString::fromUtf8(readBytes(file)), back);
  EXPECT_EQ(back.bookmarkInfo, QStringList());
}

// Another program holding br.ini until the wait ends: nothing is written
// and the error names the file.
TEST(BRIni, AFileAnotherProgramHoldsIsNotWritten) {
  QTemporaryDir dir;
  const QString file = dir.filePath("br.ini");
  writeBytes(file, "WIDTH=640");
  ReaderSettings s;
  s.bookmarkInfo = {"/b/a.boo,3"};
  const int holder = ::open(QFile::encodeName(file).constData(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  QString error;
  {
    llfstest::LockWaits waits;
    waits.end();
    EXPECT_FALSE(writeBRIni(file, s, nullptr, &error));
  }
  ::close(holder);
  EXPECT_EQ(error, "Another program is saving " + file + ", so nothing was written.");
  EXPECT_EQ(readBytes(file), "WIDTH=640");
  EXPECT_TRUE(writeBRIni(file, s, nullptr, &error));
  EXPECT_TRUE(readBytes(file).contains("\nBOOKMARKS=1\n/b/a.boo,3\n"));
}

TEST(BRIni, DefaultCopiedForNewUser) {
  QTemporaryDir dir;
  writeBytes(dir.filePath("default.ini"), "TOPICFONTSIZE=18\n");
  ReaderSettings s;
  QStringList trace;
  readBRIni(dir.filePath("user.ini"), dir.filePath("default.ini"), s, trace);
  EXPECT_EQ(s.fontSize, "18");
  EXPECT_TRUE(QFile::exists(dir.filePath("user.ini")));
  ReaderSettings none;
  readBRIni(dir.filePath("u2/none.ini"), dir.filePath("nothing.ini"), none, trace);
  EXPECT_FALSE(none.openDialogDir);
}

TEST(BRIni, BrowserBookmarksRecentFiles) {
  EXPECT_EQ(browserFromPgwr("#Web Browser Path=/usr/bin/no\nWeb Browser Path=/usr/bin/firefox\n"), "/usr/bin/firefox");
  EXPECT_EQ(browserFromPgwr("Book Search Path=/x\n"), "");
  const QStringList marks = {"/b/a.boo,3", "/B/A.boo,9", "/b/a.boo.old,4", "/b/a.boo,x"};
  EXPECT_EQ(bookmarkFor(marks, "/b/a.boo").value(), 3);  // exact name, decimal number
  EXPECT_FALSE(bookmarkFor(marks, "/b/A.boo"));
  QStringList rof;
  for (int i = 0; i < 8; ++i) addRecentFile(rof, QString::number(i));
  addRecentFile(rof, "5");
  EXPECT_EQ(rof, QStringList({"2", "3", "4", "5", "6", "7"}));
}

TEST(TopicCache, NamesNeverMeetNorLeave) {
  const QString a = TopicCache::pageName(12, "/books/a_b.boo");
  EXPECT_TRUE(a.startsWith("12_a_b.boo_"));
  EXPECT_TRUE(a.endsWith(".html"));
  EXPECT_NE(a, TopicCache::pageName(12, "/books/a/b.boo"));
  EXPECT_NE(TopicCache::pageName(1, "/books/ABC.boo"), TopicCache::pageName(1, "/books/abc.boo"));
  EXPECT_NE(TopicCache::pageName(1, "abc.boo"), TopicCache::pageName(2, "abc.boo"));
  const QString longName = TopicCache::pageName(32767, "/b/" + QString(400, QChar(0x00e9)) + ".boo");
  EXPECT_LE(longName.toUtf8().size(), TopicCache::kMaxNameBytes);
  for (const QString& hostile : {QString("/b/../../etc/x"), QString(".."), QString("/b/a\\..\\c:d.boo")}) {
    const QString n = TopicCache::pageName(1, hostile);
    EXPECT_FALSE(n.contains('/')) << n.toStdString();
    EXPECT_NE(n, "..");
    TopicCache cache("/tmp/c");
    EXPECT_EQ(QFileInfo(cache.pagePath(1, hostile)).absolutePath(), "/tmp/c");
  }
}

TEST(TopicCache, PathsFollowTheBookAskedFor) {
  TopicCache cache("/tmp/c/");
  const QString here = QDir::currentPath();
  QTemporaryDir other;
  // The same path one after another, a change of book and back, and a
  // relative name read before and after the working folder moves.
  const struct {
    int topic;
    QString book;
    bool moveFirst;
  } asks[] = {{3, "/books/a.boo", false}, {4, "/books/a.boo", false}, {4, "/books/b.boo", false},
              {5, "/books/a.boo", false}, {2, "rel.boo", false},      {2, "rel.boo", true}};
  QString relativeBefore;
  for (const auto& a : asks) {
    if (a.moveFirst) QDir::setCurrent(other.path());
    const QString path = cache.pagePath(a.topic, a.book);
    EXPECT_EQ(path, "/tmp/c/" + TopicCache::pageName(a.topic, a.book)) << a.book.toStdString();
    if (a.book == "rel.boo" && !a.moveFirst) relativeBefore = path;
    if (a.moveFirst) EXPECT_NE(path, relativeBefore);
  }
  QDir::setCurrent(here);
}

TEST(TopicCache, CleanKeepsPicturesForHtmlAndSparesLinkTargets) {
  QTemporaryDir dir, outside;
  QDir(dir.path()).mkdir("cache");
  const QString c = dir.filePath("cache");
  TopicCache cache(c);
  ASSERT_TRUE(cache.writePage(cache.pagePath(1, "/b/x.boo"), "<p>ü</p>"));
  writeBytes(c + "/x_1.gif", "GIF");
  writeBytes(outside.filePath("keep.html"), "keep");
  QFile::link(outside.filePath("keep.html"), c + "/link.html");
  QDir(c).mkdir("empty");
  QDir(c).mkpath("full/inner");
  cache.clean(TopicCache::Clean::Html);
  EXPECT_FALSE(QFile::exists(cache.pagePath(1, "/b/x.boo")));
  EXPECT_TRUE(QFile::exists(c + "/x_1.gif"));
  EXPECT_TRUE(QFile::exists(outside.filePath("keep.html")));
  EXPECT_FALSE(QFileInfo(c + "/link.html").isSymLink());
  EXPECT_FALSE(QFileInfo::exists(c + "/empty"));
  EXPECT_TRUE(QFileInfo::exists(c + "/full"));
  cache.clean(TopicCache::Clean::All);
  EXPECT_FALSE(QFile::exists(c + "/x_1.gif"));
  EXPECT_FALSE(TopicCache(dir.filePath("nope")).clean(TopicCache::Clean::All));
  QString why;
  EXPECT_FALSE(TopicCache(dir.filePath("nope")).writePage(dir.filePath("nope/1.html"), "x", &why));
  EXPECT_FALSE(why.isEmpty());
  EXPECT_EQ(QDir(c).entryList(QDir::Files).size(), 0);  // no temporary file is left
}

// A page of many note marks is megabytes long: written whole as UTF-8
// wherever a surrogate pair or a lone surrogate falls.
TEST(TopicCache, LongPagesAreWrittenAsTheirUtf8) {
  QTemporaryDir dir;
  TopicCache cache(dir.path());
  QString page(QStringLiteral("\u00fc").repeated((1 << 20) + 5));
  for (int bits = 10; bits <= 20; ++bits) {
    const qsizetype at = (qsizetype(1) << bits) - 1;
    page[at - 3] = QChar(0xD800);  // lone: before a character that is no low half
    page[at] = QChar(0xD83D);
    page[at + 1] = QChar(0xDE00);
  }
  const QString path = cache.pagePath(1, "/b/x.boo");
  ASSERT_TRUE(cache.writePage(path, page));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll() == page.toUtf8());
}

TEST(BookHeader, ScaleBytesChecked) {
  QTemporaryDir dir;
  QByteArray book(2 * 4096 + 20, '\0');
  book[1] = 2;  // header page 2
  book[2 * 4096 + 9] = 1;
  writeBytes(dir.filePath("a.boo"), book);
  auto s = readScaleBytes(dir.filePath("a.boo"));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->noScaling());
  book[2 * 4096 + 10] = 1;
  writeBytes(dir.filePath("b.boo"), book);
  EXPECT_FALSE(readScaleBytes(dir.filePath("b.boo"))->noScaling());
  book[0] = char(0xFF);  // header page far past the end
  writeBytes(dir.filePath("c.boo"), book);
  EXPECT_FALSE(readScaleBytes(dir.filePath("c.boo")));
  writeBytes(dir.filePath("d.boo"), "x");
  EXPECT_FALSE(readScaleBytes(dir.filePath("d.boo")));
  EXPECT_FALSE(readScaleBytes(dir.filePath("missing.boo")));
}
