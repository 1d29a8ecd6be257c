// Bookshelf files: the two readers, the writer, record forms kept on
// rewrite, line limits, timestamps, lookup and the table edits.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <sys/wait.h>
#include <unistd.h>

#include "fs/safereplace.h"
#include "fs/sharedfile.h"
#include "fs/tests/lockwaits.h"
#include <cstring>
#include <functional>
#include "shelftimestamps.h"
#include "shelf_test_support.h"
#include "ui/scriptedui.h"
#include "vmkjshelf.h"

using namespace shelftest;

namespace {

// A shelf with a header, one kept book, one withdrawn book, a PDF and an
// ION record, LF line ends.
const QByteArray kShelf =
    "BKSHELF=MYSHELF\n"
    "BKSTITLE=My shelf\n"
    "BKSDATETIME=01/02/26 03:04:05\n"
    "BKSINDEX=MYINDEX\n"
    "BKIDATETIME=02/03/26 04:05:06\n"
    "BKSLEXIS=ZUVENGL\n"
    "BKIBOOKS=2\n"
    "SHDOC1\n"
    "ST  Book one\n"
    "BKNAME=book1\n"
    "BKDATETIME=05/06/25 07:08:09\n"
    "DOSNAME=/x/book1.boo\n"
    "BKFLAG=I\n"
    "SHDOC2\n"
    "ST  Gone book\n"
    "BKNAME=BOOK2\n"
    "BKDATETIME=05/06/25 07:08:09\n"
    "DOSNAME=BOOK2.boo\n"
    "BKFLAG=X\n"
    "PDFSHPDF1\n"
    "PDFST  A paper\n"
    "PDFNAME=paper\n"
    "PDFDATETIME=06/07/24 08:09:10\n"
    "PDFDOSNAME=/docs/paper.pdf\n"
    "IONSHION1\n"
    "IONST  Old thing\n"
    "IONNAME=old\n"
    "IONDATETIME=01/01/99 00:00:00\n"
    "IONDOSNAME=/ion/old.ion\n";

class Bks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString path(const QString& name) const { return dir.path() + u'/' + name; }
  QTemporaryDir dir;
};

TEST_F(Bks, WholeFileReaderTakesHeaderAndRecords) {
  writeAll(path("a.BKS"), kShelf);
  vmkjshelf shelf(path("a.BKS"), true, sysDir(), dir.path());
  EXPECT_EQ(shelf.getShelfName(), "MYSHELF");
  EXPECT_EQ(shelf.getShelfDescription(), "My shelf");
  EXPECT_EQ(shelf.getShelfDate(), "01/02/26 03:04:05");
  EXPECT_EQ(shelf.getShelfIndexName(), "MYINDEX");
  EXPECT_EQ(shelf.getShelfIndexDictionaryName(), "ZUVENGL");
  EXPECT_EQ(shelf.getIndexDate(), "02/03/26 04:05:06");
  EXPECT_EQ(shelf.getIndexNumberOfBooks(), "2");
  EXPECT_EQ(shelf.getDocumentIDs(), QStringList({"DOC1", "DOC2", "PDF1", "ION1"}));
  EXPECT_EQ(shelf.getNames(), QStringList({"BOOK1", "BOOK2", "PAPER", "OLD"}));
  EXPECT_EQ(shelf.getFileNames(), QStringList({"book1.boo", "BOOK2.boo", "/docs/paper.pdf", "/ion/old.ion"}));
  EXPECT_EQ(shelf.getDescriptions(), QStringList({"Book one", "Gone book", "A paper", "Old thing"}));
  EXPECT_EQ(shelf.getDocumentInstanceMimeTypes(),
            QStringList({"APPLICATION/X-BOO", "APPLICATION/X-BOO", "APPLICATION/PDF", ""}));
  EXPECT_EQ(shelf.getDates()[3], "01/01/99 00:00:00");
  for (const QStringList& l : {shelf.getDocumentInstanceAuthors(), shelf.getDocumentInstanceKeywords(),
                               shelf.getDocumentInstanceSubjects(), shelf.getDocumentInstanceUpdateComments(),
                               shelf.getDocumentInstanceExpirationTimestamps()})
    EXPECT_EQ(l, QStringList({"", "", "", ""}));
}

TEST_F(Bks, RewriteKeepsEveryRecordFormAndIsStable) {
  writeAll(path("a.BKS"), kShelf);
  vmkjshelf shelf(path("a.BKS"), true, sysDir(), dir.path());
  shelf.saveBookshelf(path("b.BKS"));
  const QByteArray written = readAll(path("b.BKS"));
  // Withdrawn stays withdrawn, ION stays ION; the file names of books come
  // from their names.
  EXPECT_TRUE(written.contains("SHDOC2\nST  Gone book\nBKNAME=BOOK2\nBKDATETIME=05/06/25 07:08:09\n"
                               "DOSNAME=BOOK2.boo\nBKFLAG=X\n"));
  EXPECT_TRUE(written.contains("SHDOC1\nST  Book one\nBKNAME=BOOK1\nBKDATETIME=05/06/25 07:08:09\n"
                               "DOSNAME=book1.boo\nBKFLAG=I\n"));
  EXPECT_TRUE(written.contains("PDFSHPDF1\nPDFST  A paper\nPDFNAME=PAPER\nPDFDATETIME=06/07/24 08:09:10\n"
                               "PDFDOSNAME=/docs/paper.pdf\n"));
  EXPECT_TRUE(written.contains("IONSHION1\nIONST  Old thing\nIONNAME=OLD\nIONDATETIME=01/01/99 00:00:00\n"
                               "IONDOSNAME=/ion/old.ion\n"));
  EXPECT_TRUE(written.startsWith("BKSHELF=MYSHELF\nBKSTITLE=My shelf\nBKSDATETIME=01/02/26 03:04:05\n"
                                 "BKSINDEX=MYINDEX\nBKIDATETIME=02/03/26 04:05:06\nBKSLEXIS=ZUVENGL\nBKIBOOKS=2\n"));
  // The engine's rule: as many flag lines as book openers.
  EXPECT_EQ(written.count("\nSH"), written.count("\nBKFLAG="));
  // Names are written upper-cased, so from the second write on the file
  // stays the same.
  vmkjshelf again(path("b.BKS"), true, sysDir(), dir.path());
  again.saveBookshelf(path("c.BKS"));
  vmkjshelf third(path("c.BKS"), true, sysDir(), dir.path());
  third.saveBookshelf(path("d.BKS"));
  EXPECT_EQ(readAll(path("d.BKS")), readAll(path("c.BKS")));
}

TEST_F(Bks, HeaderRules) {
  struct Case {
    const char* text;
    const char* name;
    const char* index;
    const char* lexis;
    int records;
  } cases[] = {
      // First BKSHELF counts, last BKSINDEX and BKSLEXIS count.
      {"BKSHELF=ONE\nBKSHELF=TWO\nBKSINDEX=I1\nBKSLEXIS=L1\nBKSINDEX=I2\nBKSLEXIS=L2\nBKIBOOKS=0\nSHD\nBKNAME=B\n"
       "BKFLAG=I\n",
       "ONE", "I2", "L2", 1},
      // BKSLEXIS before any BKSINDEX is skipped.
      {"BKSHELF=S\nBKSLEXIS=EARLY\nBKSINDEX=I\nBKIBOOKS=0\n", "S", "I", "", 0},
      // No BKIBOOKS line: everything is header, no publication.
      {"BKSHELF=S\nSHD\nBKNAME=B\nBKFLAG=I\n", "S", "", "", 0},
  };
  for (const Case& c : cases) {
    writeAll(path("h.bKs"), c.text);
    vmkjshelf shelf(path("h.bKs"), true, sysDir(), dir.path());
    EXPECT_EQ(shelf.getShelfName(), c.name) << c.text;
    EXPECT_EQ(shelf.getShelfIndexName(), c.index) << c.text;
    EXPECT_EQ(shelf.getShelfIndexDictionaryName(), c.lexis) << c.text;
    EXPECT_EQ(shelf.getNames().size(), c.records) << c.text;
  }
  // The record reader does not need the header at all.
  vmkjshelf shelf(sysDir(), dir.path());
  shelf.readBookInfo(path("h.bKs"));
  EXPECT_EQ(shelf.getNames(), QStringList({"B"}));
}

TEST_F(Bks, LineEndsOfEveryPlatformReadAlike) {
  QByteArray crlf = kShelf, cr = kShelf;
  crlf.replace("\n", "\r\n");
  cr.replace("\n", "\r");
  writeAll(path("lf.BKS"), kShelf);
  writeAll(path("crlf.BKS"), crlf);
  writeAll(path("cr.BKS"), cr);
  vmkjshelf lf(path("lf.BKS"), true, sysDir(), dir.path());
  for (const char* name : {"crlf.BKS", "cr.BKS"}) {
    vmkjshelf other(path(name), true, sysDir(), dir.path());
    EXPECT_EQ(other.getDocumentIDs(), lf.getDocumentIDs()) << name;
    EXPECT_EQ(other.getDescriptions(), lf.getDescriptions()) << name;
    EXPECT_EQ(other.getFileNames(), lf.getFileNames()) << name;
    EXPECT_EQ(other.getShelfIndexName(), lf.getShelfIndexName()) << name;
  }
}

TEST_F(Bks, MalformedRecordsStayInStep) {
  // Field lines before any record, a record without a name, repeated names,
  // and a title line with extra blanks.
  writeAll(path("m.BKS"),
           "BKSHELF=M\nBKIBOOKS=0\nBKNAME=STRAY\nST  stray title\n"
           "SHA\nST     spaced   \nBKFLAG=I\n"
           "SHB\nBKNAME=B1\nBKNAME=B2\nBKFLAG=I\n"
           "PDFSHC\n");
  vmkjshelf shelf(path("m.BKS"), true, sysDir(), dir.path());
  EXPECT_EQ(shelf.getDocumentIDs(), QStringList({"A", "B", "C"}));
  EXPECT_EQ(shelf.getNames(), QStringList({"", "B2", ""}));
  EXPECT_EQ(shelf.getDescriptions(), QStringList({"spaced", "", ""}));
  const int n = shelf.getDocumentIDs().size();
  for (const QStringList& l : {shelf.getDates(), shelf.getFileNames(), shelf.getDocumentInstanceMimeTypes(),
                               shelf.getDocumentInstanceAuthors()})
    EXPECT_EQ(l.size(), n);
  shelf.saveBookshelf(path("m2.BKS"));
  EXPECT_TRUE(readAll(path("m2.BKS")).contains("SHA\nST  spaced\n"));
}

TEST_F(Bks, WrittenLinesStayWithinTheEngineBufferAndOnOneLine) {
  vmkjshelf shelf(path("long"), true, sysDir(), dir.path());
  shelf.setName(QStringLiteral("S"));
  // A title of 310 bytes with two-byte characters and a line break inside.
  const QString title = QString(100, QChar(0xE9)) + QStringLiteral("\nBKFLAG=I\n") + QString(100, u'x');
  shelf.pasteBooks({{"", "bk", "01/01/26 00:00:00", title, "D1", "bk.boo", "", "", "", "", "0",
                     "APPLICATION/X-BOO"}});
  ASSERT_TRUE(QFileInfo::exists(path("long.bks")));
  const QByteArray written = readAll(path("long.bks"));
  for (const QByteArray& line : written.split('\n')) EXPECT_LE(line.size() + 1, vmkjshelf::kMaxLineBytes);
  EXPECT_EQ(written.count("\nBKFLAG="), 1);
  vmkjshelf back(path("long.bks"), true, sysDir(), dir.path());
  ASSERT_EQ(back.getDescriptions().size(), 1);
  EXPECT_TRUE(back.getDescriptions()[0].startsWith(QString(100, QChar(0xE9)) + QStringLiteral(" BKFLAG=I ")));
  EXPECT_FALSE(back.getDescriptions()[0].contains(QChar(0xFFFD)));  // never cut inside a character

  // A file name that does not fit is refused, and the old shelf stays.
  EXPECT_THROW(shelf.pasteBooks({{"", "bk2", "", "t", "D2", QString(300, u'p') + ".pdf", "", "", "", "", "0",
                                  "APPLICATION/PDF"}}),
               std::runtime_error);
  EXPECT_EQ(readAll(path("long.bks")), written);
}

TEST_F(Bks, SaveNeverLosesTheOldShelf) {
  writeAll(path("s.BKS"), kShelf);
  vmkjshelf shelf(path("s.BKS"), true, sysDir(), dir.path());
  shelf.setTitle(QStringLiteral("Changed"));
  for (llfs::Step step : {llfs::Step::Write, llfs::Step::Sync, llfs::Step::Rename}) {
    llfs::failNextForTesting(step, EIO);
    EXPECT_THROW(shelf.saveShelf(path("s.BKS")), std::runtime_error);
    EXPECT_EQ(readAll(path("s.BKS")), kShelf);
    EXPECT_EQ(entries(dir.path()), QStringList({"s.BKS"}));
  }
  llfs::clearFailureForTesting();
  shelf.saveShelf(path("s.BKS"));
  EXPECT_TRUE(readAll(path("s.BKS")).contains("BKSTITLE=Changed\n"));
}

// A shelf object's memory follows its file after every edit. Where the
// folder's sync after the rename fails, the new shelf is in place, so the
// save is done: the edit's records stay (the next save neither drops an
// added record nor brings a cut one back), the step is kept for the user,
// and the next save goes over the file as this object's own instead of
// being refused as another program's change. A save that failed before
// the rename puts the records back as the file holds them.
TEST_F(Bks, AnEditsRecordsFollowWhatItsSaveLeftInTheFile) {
  llui::ScriptedUi ui;
  const QString file = path("s.BKS");
  const QStringList row{"", "added", "", "Added", "ADD-1", "added.boo", "", "", "", "", "0", "APPLICATION/X-BOO"};
  const QStringList kept{"BOOK1", "BOOK2", "PAPER", "OLD"};
  const struct {
    const char* what;
    std::function<void(vmkjshelf&)> edit;
    QStringList names;
  } edits[] = {
      {"paste", [&](vmkjshelf& s) { s.pasteBooks({row}); }, kept + QStringList{"ADDED"}},
      {"cut",
       [](vmkjshelf& s) {
         s.cutBooks({{"", "BOOK2", "", "", "DOC2", "BOOK2.boo", "", "", "", "", "0", "APPLICATION/X-BOO"}});
       },
       {"BOOK1", "PAPER", "OLD"}},
      {"publications added",
       [](vmkjshelf& s) {
         s.addPublications({"ADD-1"}, {}, {}, {"added.boo"}, {"APPLICATION/X-BOO"}, {}, {}, {"ADDED"}, {}, {"Added"},
                           {});
       },
       kept + QStringList{"ADDED"}},
      {"a book added from its file",
       [](vmkjshelf& s) { s.addBookFromFile(sysDir() + "/samples/BOOK0001.BOO"); }, kept + QStringList{"BOOK0001"}},
  };
  for (const auto& e : edits) {
    for (const llfs::Step step : {llfs::Step::FolderSync, llfs::Step::Write}) {
      const bool inPlace = step == llfs::Step::FolderSync;
      SCOPED_TRACE(std::string(e.what) + (inPlace ? ", in place" : ", not written"));
      writeAll(file, kShelf);
      // The system folder as the programs give it, for the book's open.
      vmkjshelf shelf(file, true, sysDir() + "/", dir.path() + "/");
      llfs::failNextForTesting(step, EIO);
      if (inPlace)
        e.edit(shelf);
      else
        EXPECT_THROW(e.edit(shelf), std::runtime_error);
      llfs::clearFailureForTesting();
      const QStringList names = inPlace ? e.names : kept;
      EXPECT_EQ(shelf.saveStepFailed(),
                inPlace ? "cannot sync the folder of " + file + ": " + std::strerror(EIO) : QString());
      EXPECT_EQ(shelf.getNames(), names);
      EXPECT_EQ(vmkjshelf(file, true, sysDir(), dir.path()).getNames(), names);
      shelf.setTitle(QStringLiteral("Again"));
      shelf.saveShelf(file);
      EXPECT_TRUE(shelf.saveStepFailed().isEmpty());
      const vmkjshelf again(file, true, sysDir(), dir.path());
      EXPECT_EQ(again.getNames(), names);
      EXPECT_EQ(again.getShelfDescription(), "Again");
    }
  }
  EXPECT_TRUE(ui.calls.isEmpty());
}

// Another program changed the file after this object read it (rewrote it,
// also in place while its bytes were being read, or made it where there was
// none): the save is refused with a reason and the other program's file
// stays. Saving again what this object wrote is no change.
TEST_F(Bks, SaveRefusesAShelfChangedSinceItWasRead) {
  const QByteArray theirs = kShelf + "SHTHEIRS\nST  Theirs\nBKNAME=THEIRS\nBKFLAG=I\n";
  struct Case {
    const char* what;
    bool existed;
    bool whileRead;  // rewritten in place just after the bytes were read
  };
  for (const Case& c : {Case{"rewritten", true, false}, Case{"created", false, false}, Case{"inplace", true, true}}) {
    SCOPED_TRACE(c.what);
    const QString file = path(QString::fromLatin1(c.what) + ".BKS");
    if (c.existed) writeAll(file, kShelf);
    if (c.whileRead)
      vmkjshelf::bksStepForTesting = [&](vmkjshelf::BksStep step) {
        if (step == vmkjshelf::BksStep::Read) writeAll(file, theirs);
      };
    vmkjshelf shelf(file, true, sysDir(), dir.path());
    vmkjshelf::bksStepForTesting = nullptr;
    if (!c.whileRead) writeAll(file, theirs);
    shelf.setTitle(QStringLiteral("Mine"));
    try {
      shelf.saveBookshelf(file);
      ADD_FAILURE() << "saved over the other program's change";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Another program changed the bookshelf " + file +
                                                         " after it was opened here")) << e.what();
    }
    EXPECT_EQ(readAll(file), theirs);
  }
  EXPECT_EQ(entries(dir.path()), QStringList({"created.BKS", "inplace.BKS", "rewritten.BKS"}));
  vmkjshelf fresh(path("rewritten.BKS"), true, sysDir(), dir.path());
  for (const char* title : {"First", "Second"}) {
    fresh.setTitle(QString::fromLatin1(title));
    fresh.saveBookshelf(path("rewritten.BKS"));
    EXPECT_TRUE(readAll(path("rewritten.BKS")).contains(QByteArray("BKSTITLE=") + title + "\n"));
  }
}

// Two programs making one new bookshelf at once: the other program (a
// child process) saves its shelf after this one found the file missing and
// before this one's is in place. At most one is told it succeeded, the file
// holds exactly that one's content, the other is refused, and nothing of
// either is left over.
TEST_F(Bks, OfTwoProgramsMakingOneNewBookshelfOnlyOneSucceeds) {
  const QString file = path("new.BKS");
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    char c;
    if (::read(go[0], &c, 1) != 1) ::_exit(3);
    vmkjshelf theirs(sysDir(), dir.path());
    theirs.setName(QStringLiteral("THEIRS"));
    try {
      theirs.saveShelf(file);
      ::_exit(0);
    } catch (const vmkjshelf::Refused&) {
      ::_exit(1);
    } catch (...) {
      ::_exit(2);
    }
  }
  ::close(go[0]);
  int otherStatus = -1;
  vmkjshelf::bksStepForTesting = [&](vmkjshelf::BksStep step) {
    if (step != vmkjshelf::BksStep::Checked) return;
    // The other program saves now, and is done before this one goes on.
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ASSERT_EQ(::waitpid(other, &otherStatus, 0), other);
  };
  vmkjshelf mine(file, true, sysDir(), dir.path());  // missing when read
  mine.setName(QStringLiteral("MINE"));
  QString refusal;
  try {
    mine.saveShelf(file);
  } catch (const vmkjshelf::Refused& e) {
    refusal = QString::fromUtf8(e.what());
  }
  vmkjshelf::bksStepForTesting = nullptr;
  ::close(go[1]);
  ASSERT_TRUE(WIFEXITED(otherStatus));
  EXPECT_EQ(WEXITSTATUS(otherStatus), 0);  // the other program was told it succeeded
  EXPECT_EQ(refusal.toStdString(), ("Another program changed the bookshelf " + file +
                                     " after it was opened here, so nothing was written: open the bookshelf "
                                     "again and repeat the change.")
                                        .toStdString());
  EXPECT_TRUE(readAll(file).startsWith("BKSHELF=THEIRS\n")) << readAll(file).toStdString();
  EXPECT_EQ(entries(dir.path()), QStringList({"new.BKS"}));
}

// On NFS an exclusive lock needs a descriptor open for writing (an NFS
// client answers EBADF otherwise): an existing bookshelf is still saved.
TEST_F(Bks, AnExistingBookshelfIsSavedWhereLocksAnswerAsOnNfs) {
  writeAll(path("nfs.BKS"), kShelf);
  vmkjshelf shelf(path("nfs.BKS"), true, sysDir(), dir.path());
  shelf.setTitle(QStringLiteral("Saved over NFS"));
  llfs::setNfsLocksForTesting(true);
  EXPECT_NO_THROW(shelf.saveShelf(path("nfs.BKS")));
  llfs::setNfsLocksForTesting(false);
  EXPECT_TRUE(readAll(path("nfs.BKS")).contains("BKSTITLE=Saved over NFS\n"));
  EXPECT_EQ(entries(dir.path()), QStringList({"nfs.BKS"}));
}

// Where the file system refuses locks, two programs saving one bookshelf
// still exclude each other: saver A stops after its check, before its
// rename; saver B (another program) saves meanwhile. No save that was
// acknowledged is lost: B is refused as busy (its wait ended at once), A
// goes on, and the file holds A's change. A's claim, younger than the
// bound, is a live writer's: B's refusal does not offer it for removal.
TEST_F(Bks, WithoutLocksTwoSaversOfOneBookshelfExcludeEachOther) {
  const QString file = path("shared.BKS");
  writeAll(file, kShelf);
  llfs::setLocksUnsupportedForTesting(true);
  llfstest::LockWaits waits;
  waits.end();
  int go[2], told[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(told), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    vmkjshelf theirs(file, true, sysDir(), dir.path());
    theirs.setTitle(QStringLiteral("Theirs"));
    char c;
    if (::read(go[0], &c, 1) != 1) ::_exit(3);
    try {
      theirs.saveShelf(file);
      ::_exit(0);
    } catch (const vmkjshelf::Busy& e) {
      (void)!::write(told[1], e.what(), std::strlen(e.what()));
      ::_exit(1);
    } catch (...) {
      ::_exit(2);
    }
  }
  ::close(go[0]);
  ::close(told[1]);
  vmkjshelf mine(file, true, sysDir(), dir.path());
  mine.setTitle(QStringLiteral("Mine"));
  int otherStatus = -1;
  vmkjshelf::bksStepForTesting = [&](vmkjshelf::BksStep step) {
    if (step != vmkjshelf::BksStep::Checked) return;
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ASSERT_EQ(::waitpid(other, &otherStatus, 0), other);
  };
  EXPECT_NO_THROW(mine.saveShelf(file));
  vmkjshelf::bksStepForTesting = nullptr;
  llfs::setLocksUnsupportedForTesting(false);
  ::close(go[1]);
  char buf[1024] = {};
  (void)!::read(told[0], buf, sizeof buf - 1);
  ::close(told[0]);
  ASSERT_TRUE(WIFEXITED(otherStatus));
  EXPECT_EQ(WEXITSTATUS(otherStatus), 1);
  EXPECT_EQ(std::string(buf), "Another program is using the bookshelf " + file.toStdString() +
                                  ", so nothing was written: try again in a moment.");
  EXPECT_TRUE(readAll(file).contains("BKSTITLE=Mine\n"));
  EXPECT_EQ(entries(dir.path()), QStringList({"shared.BKS"}));
}

// A bookshelf the user made read-only after it was read here is not
// replaced, named directly or through a user's link: the save is refused
// and says so, and the file and the link stay as they were.
TEST_F(Bks, AReadOnlyBookshelfIsNotReplaced) {
  for (const char* name : {"ro.BKS", "link.BKS"}) {
    SCOPED_TRACE(name);
    const QString file = path("ro.BKS"), named = path(QString::fromLatin1(name));
    writeAll(file, kShelf);
    if (named != file) ASSERT_TRUE(QFile::link(file, named));
    vmkjshelf shelf(named, true, sysDir(), dir.path());
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    shelf.setTitle(QStringLiteral("Changed"));
    try {
      shelf.saveShelf(named);
      ADD_FAILURE() << "a read-only bookshelf was replaced";
    } catch (const vmkjshelf::Refused& e) {
      EXPECT_EQ(std::string(e.what()), "The bookshelf " + named.toStdString() +
                                           " is read-only, so nothing was written: make it writable and repeat the "
                                           "change.");
    }
    EXPECT_EQ(readAll(file), kShelf);
    EXPECT_EQ(QFileInfo(named).isSymLink(), named != file);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    QFile::remove(named);
    QFile::remove(file);
  }
}

TEST_F(Bks, TimestampConversions) {
  vmkjshelf shelf(sysDir(), dir.path());
  struct Case {
    const char* bks;
    const char* qdx;
  } cases[] = {
      {"12/31/59 23:59:59", "2059-12-31T23:59:59"},
      {"12/31/60 23:59:59", "1960-12-31T23:59:59"},
      {"", ""},
      {"garbage", ""},
      // Lenient: fields beyond their range carry, trailing text is ignored.
      {"13/01/20 00:00:00", "2021-01-01T00:00:00"},
      {"02/30/21 10:00:00", "2021-03-02T10:00:00"},
      {"01/01/21 24:00:60 and more", "2021-01-02T00:01:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(shelf.getQDXFormattedTimestamp(c.bks), c.qdx) << c.bks;
  EXPECT_EQ(shelf.getQVLFormattedTimestamp("2026-01-02T03:04:05"), "01/02/26 03:04:05");
  EXPECT_EQ(shelf.getQVLFormattedTimestamp("2026-01"), "");
  shelf.setShelfIndexUpdateTimestamp(QStringLiteral("not a time"));
  EXPECT_EQ(shelf.getIndexDate(), "");
  shelf.setShelfIndexUpdateTimestamp(QStringLiteral("01/02/03 04:05:06"));
  EXPECT_EQ(shelf.getShelfIndexUpdateTimestamp(), "01/02/03 04:05:06");
}

// The shortcut for texts already in the bookshelf form must agree with the
// lenient reading everywhere near the edges of each field.
TEST(BksTimestamp, ShortcutAgreesWithTheLenientReading) {
  const QStringList months{"00", "01", "02", "09", "12", "13", "99"};
  const QStringList days{"00", "01", "28", "29", "30", "31", "32"};
  const QStringList years{"00", "01", "04", "59", "60", "96", "99"};
  const QStringList clocks{"00:00:00", "23:59:59", "24:00:00", "12:60:00", "12:00:60", "99:99:99"};
  const QStringList tails{"", " and more", "5", ".5", "\n"};
  int compared = 0;
  for (const QString& m : months)
    for (const QString& d : days)
      for (const QString& y : years)
        for (const QString& c : clocks)
          for (const QString& tail : tails) {
            const QString text = m + u'/' + d + u'/' + y + u' ' + c + tail;
            EXPECT_EQ(llshelf::bksToQdxTimestamp(text),
                      llshelf::formatQdxTimestamp(llshelf::parseBksTimestamp(text)))
                << text.toStdString();
            ++compared;
          }
  // Forms the shortcut leaves to the lenient reading.
  for (const char* text : {" 01/02/26 03:04:05", "1/02/26 03:04:05", "01/02/2026 03:04:05", "01/02/26  03:04:05",
                           "01/02/26\t03:04:05", "01-02-26 03:04:05", "01/02/26 3:04:05", "01/02/26 03:04",
                           "\u0661\u0662/02/26 03:04:05", ""}) {
    const QString t = QString::fromUtf8(text);
    EXPECT_EQ(llshelf::bksToQdxTimestamp(t), llshelf::formatQdxTimestamp(llshelf::parseBksTimestamp(t))) << text;
  }
  EXPECT_EQ(compared, 7 * 7 * 7 * 6 * 5);
  EXPECT_EQ(llshelf::bksToQdxTimestamp("02/29/00 01:02:03"), "2000-02-29T01:02:03");
  EXPECT_EQ(llshelf::bksToQdxTimestamp("02/29/01 01:02:03"), "2001-03-01T01:02:03");
  EXPECT_EQ(llshelf::bksToQdxTimestamp("12/31/99 23:59:59"), "1999-12-31T23:59:59");
}

TEST_F(Bks, FindFileForBookTriesTheCaseVariantsInOrder) {
  QDir().mkpath(path("d1"));
  QDir().mkpath(path("d2"));
  writeAll(path("d2/abcdef.boo"), "x");
  writeAll(path("d2/ABCDEF.BOO"), "x");
  writeAll(path("d1/xyz.boo"), "x");
  vmkjshelf shelf(path("f.BKS"), true, sysDir(), dir.path());
  shelf.pasteBooks({{"", "abcdef", "", "Alpha title", "ID-1", "abcdef.boo", "", "", "", "", "0", "APPLICATION/X-BOO"},
                    {"", "abczzz", "", "Other", "ID-2", "abczzz.boo", "", "", "", "", "0", "APPLICATION/X-BOO"},
                    {"", "xyz", "", "Xyz", "ID-3", "xyz.boo", "", "", "", "", "0", "APPLICATION/X-BOO"},
                    {"", "../etc", "", "Escape", "ID-4", "x.boo", "", "", "", "", "0", "APPLICATION/X-BOO"}});
  const QStringList dirs{path("d1"), path("d2")};
  EXPECT_EQ(shelf.findFileForBook(dirs, "abc", "name"), path("d2/ABCDEF.BOO"));
  EXPECT_EQ(shelf.findFileForBook(dirs, "alpha", "Title"), path("d2/ABCDEF.BOO"));
  EXPECT_EQ(shelf.findFileForBook(dirs, "id-3", "DOC NUMBER"), path("d1/xyz.boo"));
  EXPECT_EQ(shelf.findFileForBook(dirs, "abczzz", "NAME"), "");  // no file
  EXPECT_EQ(shelf.findFileForBook(dirs, "abc", "author"), "");    // unknown kind
  EXPECT_EQ(shelf.findFileForBook(dirs, "escape", "TITLE"), "");  // a name is one path component
  QFile::remove(path("d2/ABCDEF.BOO"));
  EXPECT_EQ(shelf.findFileForBook(dirs, "abc", "NAME"), path("d2/abcdef.boo"));
}

TEST_F(Bks, CutAndPasteRowsAndKeys) {
  writeAll(path("t.BKS"), kShelf);
  vmkjshelf shelf(path("t.BKS"), true, sysDir(), dir.path());
  // A row whose file name is not the shelf's removes nothing, although its
  // title is one of the shelf's.
  shelf.cutBooks({{"", "NONAME", "", "A paper", "NOID", "nofile", "", "", "", "", "0", ""}});
  EXPECT_EQ(shelf.getDocumentIDs(), QStringList({"DOC1", "DOC2", "PDF1", "ION1"}));
  // Cells 6 to 9 and the keywords in cell 12 travel.
  shelf.pasteBooks({{"", "new", "01/01/26 00:00:00", "New", "DOCN", "new.boo", "comment", "Writer", "", "Subj", "0",
                     "APPLICATION/X-BOO", "kw1 kw2"}});
  EXPECT_EQ(shelf.getDocumentInstanceAuthors().last(), "Writer");
  EXPECT_EQ(shelf.getDocumentInstanceKeywords().last(), "kw1 kw2");
  EXPECT_EQ(shelf.getDocumentInstanceUpdateComments().last(), "comment");
  EXPECT_EQ(shelf.getNames().last(), "NEW");
  EXPECT_TRUE(shelf.getUniqueDocumentInstanceKeys().contains("DOCNAPPLICATION/X-BOO"));
  EXPECT_TRUE(shelf.getUniqueDocumentInstanceKeys().contains("ION1"));
  // Both edits wrote the file.
  vmkjshelf back(path("t.BKS"), true, sysDir(), dir.path());
  EXPECT_EQ(back.getDocumentIDs(), QStringList({"DOC1", "DOC2", "PDF1", "ION1", "DOCN"}));
  // A row of the shelf removes exactly its publication.
  QStringList row(14);
  row[4] = "DOCN";
  row[5] = back.getFileNames().last();  // as read back: "NEW.boo"
  back.cutBooks({row});
  EXPECT_EQ(back.getDocumentIDs(), QStringList({"DOC1", "DOC2", "PDF1", "ION1"}));
}

TEST_F(Bks, CallbackCodes) {
  vmkjshelf shelf(sysDir(), dir.path());
  EXPECT_EQ(shelf.returnedNativeInt, 100);
  shelf.returnedNativeString = QStringLiteral("v");
  shelf.returnedNativeInt = 1;
  // Another shelf's cells are its own: filling them changes nothing here.
  vmkjshelf other(sysDir(), dir.path());
  other.returnedNativeString = QStringLiteral("w");
  other.returnedNativeInt = 0;
  for (int code = 1; code <= 7; ++code) shelf.addElementToVector(code);
  for (const QStringList* l : {&shelf.resultTitles, &shelf.resultBookNames, &shelf.resultBookDates,
                               &shelf.resultDocNumbers, &shelf.resultFullNames})
    EXPECT_EQ(*l, QStringList({"v"}));
  EXPECT_EQ(shelf.resultIndexedFlags, QStringList({"1"}));
  EXPECT_TRUE(other.resultTitles.isEmpty());
  shelf.resetVectors();
  EXPECT_TRUE(shelf.resultTitles.isEmpty());
}

TEST_F(Bks, AddBookFromFileReportsABookThatCannotBeOpened) {
  llui::ScriptedUi ui;
  writeAll(path("a.BKS"), kShelf);
  vmkjshelf shelf(path("a.BKS"), true, sysDir(), dir.path());
  shelf.addBookFromFile(path("missing.boo"));
  const auto boxes = ui.callsOf(llui::ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].text, "Book " + path("missing.boo") + " could not be found.");
  EXPECT_EQ(boxes[0].title, "KWD Lumeleaf Reader");
  EXPECT_EQ(boxes[0].icon, llui::Icon::Error);
  EXPECT_EQ(readAll(path("a.BKS")), kShelf);
}

}  // namespace

namespace {

// The engine reads what the writer wrote: the withdrawn book stays out of
// its listing, PDF and ION records are not books to it.
TEST_F(Bks, EngineListsTheRewrittenShelf) {
  writeAll(path("e.BKS"), kShelf);
  vmkjshelf shelf(path("e.BKS"), true, sysDir(), dir.path());
  shelf.saveShelf(path("e.BKS"));
  const int rc = shelf.shelfSearch(path("e.BKS"), 2, dir.path(), 0, QString());
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(shelf.resultBookNames, QStringList({"BOOK1"}));
  EXPECT_EQ(shelf.resultTitles.size(), 1);
  EXPECT_EQ(shelf.resultIndexedFlags.size(), 1);
  EXPECT_EQ(shelf.resultFullNames.size(), 1);

  // PDF records only: no book, an empty list and success (the engine
  // answers 0 for a shelf without books).
  vmkjshelf pdfs(path("p.BKS"), true, sysDir(), dir.path());
  pdfs.pasteBooks({{"", "paper", "", "Paper", "P1", "/d/paper.pdf", "", "", "", "", "0", "APPLICATION/PDF"}});
  EXPECT_EQ(pdfs.shelfSearch(path("p.BKS"), 2, dir.path(), 0, QString()), 0);
  EXPECT_TRUE(pdfs.resultBookNames.isEmpty());
}

// A listing reads a bookshelf's file once and hands the engine the bytes it
// read: whatever the bytes are, the engine lists them as it lists the file
// it reads itself, and the shelf object's records are those readBookInfo
// reads.
TEST_F(Bks, AListingReadsTheFileOnceAndListsAsTheEngineReadingIt) {
  const QByteArray longTitle = "ST  " + QByteArray(290, 'a') + "\xC3\xA9" + QByteArray(40, 'b') + "\n";
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"the sample", kShelf},
      {"CR LF", QByteArray(kShelf).replace("\n", "\r\n")},
      {"a lone CR", QByteArray(kShelf).replace("\n", "\r")},
      {"no LF at the end", kShelf + "SHDOC3\nST  Three\nBKNAME=three\nBKFLAG=I"},
      {"a byte-order mark and blank lines", "\xEF\xBB\xBF" + QByteArray(kShelf).replace("BKSTITLE", "\n\n BKSTITLE")},
      {"a line past the engine's buffer", "BKSHELF=L\nSHD1\n" + longTitle + "BKNAME=one\nBKFLAG=I\n"},
      {"a NUL in a line", QByteArray("BKSHELF=N\nSHD") + '\0' + "X\nST  T" + '\0' + "U\nBKNAME=nul\nBKFLAG=I\n"},
      {"the shelf line not first", "SHD1\nBKSHELF=LATE\nBKNAME=a\nBKFLAG=I\n"},
      {"more SH lines than flags", "BKSHELF=M\nSHD1\nBKNAME=a\nSHD2\nBKNAME=b\nBKFLAG=I\n"},
      {"no books", "BKSHELF=E\nBKSTITLE=t\n"},
      {"an empty file", ""},
      {"only LF", "\n"},
  };
  for (const auto& c : cases) {
    for (int key = 1; key <= 4; ++key) {
      SCOPED_TRACE(::testing::Message() << c.what << ", sort key " << key);
      writeAll(path("once.BKS"), c.bytes);
      vmkjshelf byFile(sysDir(), dir.path());
      testing::internal::CaptureStdout();
      const int fileRc = byFile.shelfSearch(path("once.BKS"), key, dir.path(), 0, QString());
      byFile.readBookInfo(path("once.BKS"));
      int reads = 0;
      vmkjshelf::bksStepForTesting = [&](vmkjshelf::BksStep step) { reads += step == vmkjshelf::BksStep::Read; };
      vmkjshelf once(sysDir(), dir.path());
      const int onceRc = once.readBookInfoAndList(path("once.BKS"), key, dir.path());
      vmkjshelf::bksStepForTesting = nullptr;
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(reads, 1);
      EXPECT_EQ(onceRc, fileRc);
      EXPECT_EQ(once.verifyShelfResult, byFile.verifyShelfResult);
      EXPECT_EQ(once.verifyIndexResult, byFile.verifyIndexResult);
      for (const auto& [a, b] : {std::pair{&once.resultTitles, &byFile.resultTitles},
                                 {&once.resultBookNames, &byFile.resultBookNames},
                                 {&once.resultBookDates, &byFile.resultBookDates},
                                 {&once.resultDocNumbers, &byFile.resultDocNumbers},
                                 {&once.resultIndexedFlags, &byFile.resultIndexedFlags},
                                 {&once.resultFullNames, &byFile.resultFullNames}})
        EXPECT_EQ(*a, *b);
      EXPECT_EQ(once.getNames(), byFile.getNames());
      EXPECT_EQ(once.getFileNames(), byFile.getFileNames());
      EXPECT_EQ(once.getDescriptions(), byFile.getDescriptions());
    }
  }
}

}  // namespace
