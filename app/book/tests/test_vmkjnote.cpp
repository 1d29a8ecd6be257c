#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <utility>

#include "fs/safereplace.h"
#include "fs/sharedfile.h"
#include "fs/tests/lockwaits.h"
#include "services_test_support.h"
#include "ui/scriptedui.h"
#include "vmkSaveFile.h"
#include "vmkjnote.h"

using llui::ScriptedUi;

namespace {

struct FakeBook : vmkNotesBook {
  QString stitle = "Guide";
  QString docnum = "SC34-1";
  QHash<QString, int> topics{{"T1", 1}, {"T2", 42}, {"BIG", 123456}};
  QStringList asked;  // every topic id looked up, in order
  QString jbGetjStitle() override { return stitle; }
  QString jbGetjDocnum() override { return docnum; }
  // Run once at the next lookup: a save looks topics up while it holds the
  // notes file, so another window's save can come in there.
  std::function<void()> onLookup;
  int getTopicMatchID(const QString& id) override {
    if (auto f = std::exchange(onLookup, nullptr)) f();
    asked << id;
    return topics.value(id, -1);
  }
};

// The text as written, every unit kept: QString::fromUtf16 would take a
// leading byte order mark for the encoding's.
QString utf16(const char16_t* s) { return QStringView(s).toString(); }

// The four header lines as this program writes them on 2024-03-05 09:05:07.
const QByteArray kHeader =
    "Internal Version 4.2;\n"
    "NOTES: Document Guide; Docnum SC34-1\n"
    "       User TMLUSER; Date: 20240305; Time: 09:05:07; Node: PAVOTEL\n"
    "Security  Private notes of the reader of this book.\n";

class Notes : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    root = QFileInfo(tmp.path()).canonicalFilePath() + "/";
    sys = root + "sys/";
    user = root + "user/";
    notesDir = root + "notes";
    books = root + "books";
    for (const QString& d : {sys, user, notesDir, books}) QDir().mkpath(d);
    setNotesPath(notesDir);
    ui.clock = QDateTime(QDate(2024, 3, 5), QTime(9, 5, 7));
  }
  void TearDown() override {
    llfs::clearFailureForTesting();
    llfs::setMountTimesForTesting(nullptr);
  }
  void setNotesPath(const QString& value) {
    writeBytes(user + "pgwr.ini", ("KWD Lumeleaf Reader\nNotes Search Path=" + value + "\n").toUtf8());
  }
  vmkjnote open() { return vmkjnote(sys, books + "/ABC.BOO", user); }
  QStringList messages() const {
    QStringList out;
    for (const auto& c : ui.callsOf(ScriptedUi::Kind::Message)) out.append(c.text);
    return out;
  }
  // A window's notes, "id:body" each.
  static QStringList listOf(const vmkjnote& n) {
    QStringList out;
    for (int i = 0; i < n.numNotes(); ++i) out << n.getNoteTitle(i) + ":" + n.getNoteBody(i);
    return out;
  }
  // The notes a window opened now reads from the file.
  QStringList fileNotes() { return listOf(open()); }
  // The first line of each message: the text without where a file is kept.
  QStringList messageHeads() const {
    QStringList out;
    for (const QString& m : messages()) out.append(m.section('\n', 0, 0));
    return out;
  }
  QTemporaryDir tmp;
  QString root, sys, user, notesDir, books;
  ScriptedUi ui;
  FakeBook book;
};

TEST_F(Notes, FirstSaveCreatesTheFileInTheFirstNotesDirectory) {
  vmkjnote n = open();
  EXPECT_EQ(n.numNotes(), 0);
  EXPECT_FALSE(n.hasNotesFile());
  EXPECT_EQ(n.getInputFileName(), notesDir + "/ABC.ntf");
  n.addNote("T2", "one\ntwo\nthree");
  n.addNote("GONE", "");
  ASSERT_TRUE(n.saveNoteFile(book));
  // A three-line body: count 3 and two CR LF breaks. A topic the book does
  // not know is written as 0; an empty body is one empty line.
  EXPECT_EQ(readBytes(notesDir + "/ABC.ntf"), kHeader +
                                                  "T2 000000.000000.000000.000042. 3\n"
                                                  "one\r\ntwo\r\nthree\n"
                                                  "GONE 000000.000000.000000.000000. 1\n"
                                                  "\n");
  EXPECT_FALSE(QFile::exists(notesDir + "/ABC.ntx"));
  EXPECT_FALSE(n.hasNotesFile());  // settled when the object was built

  vmkjnote again = open();
  EXPECT_TRUE(again.hasNotesFile());
  ASSERT_EQ(again.numNotes(), 2);
  EXPECT_EQ(again.getNoteBody(0), "one\ntwo\nthree");
  EXPECT_EQ(again.getNoteEntry(0), "T2    one");
  EXPECT_EQ(again.getNoteTitle(1), "GONE");
  EXPECT_EQ(again.getNoteBody(1), "");
  EXPECT_TRUE(messages().isEmpty());
}

TEST_F(Notes, WithoutANotesDirectoryNothingCanBeSaved) {
  setNotesPath(" ; ");
  vmkjnote n = open();
  EXPECT_EQ(n.getInputFileName(), "");
  n.addNote("T1", "x");
  EXPECT_FALSE(n.saveNoteFile(book));
  EXPECT_TRUE(QDir(books).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(QDir(notesDir).entryList(QDir::Files).isEmpty());
}

TEST_F(Notes, TheNotesDirectoryWinsOverTheBooksDirectory) {
  writeBytes(notesDir + "/ABC.ntf", kHeader + "T1 000000.000000.000000.000001. 1\nin notes dir\n");
  writeBytes(books + "/ABC.ntf", kHeader + "T1 000000.000000.000000.000001. 1\nbeside book\n");
  vmkjnote n = open();
  ASSERT_EQ(n.numNotes(), 1);
  EXPECT_EQ(n.getNoteBody(0), "in notes dir");
  n.addNote("T1", "more");
  ASSERT_TRUE(n.saveNoteFile(book));
  EXPECT_TRUE(readBytes(notesDir + "/ABC.ntf").endsWith("more\n"));
  EXPECT_TRUE(readBytes(books + "/ABC.ntf").endsWith("beside book\n"));
}

TEST_F(Notes, BesideTheBookIsSearchedLast) {
  writeBytes(books + "/ABC.ntf", kHeader + "T1 000000.000000.000000.000001. 1\nbeside book\n");
  vmkjnote n = open();
  EXPECT_EQ(n.getInputFileName(), books + "/ABC.ntf");
  EXPECT_EQ(n.getNoteBody(0), "beside book");
}

TEST_F(Notes, SavingKeepsThePreviousFileAsBackupAndDeletingTheLastKeepsIt) {
  const QByteArray old = kHeader + "T1 000000.000000.000000.000001. 1\nold\n";
  writeBytes(notesDir + "/ABC.ntf", old);
  vmkjnote n = open();
  n.setNoteBodyTitle("new\nbody", 0);
  EXPECT_EQ(n.getNoteEntry(0), "T1    new");
  EXPECT_EQ(n.getNoteTitle(0), "T1");
  ASSERT_TRUE(n.saveNoteFile(book));
  EXPECT_EQ(readBytes(notesDir + "/ABC.ntx"), old);
  EXPECT_TRUE(readBytes(notesDir + "/ABC.ntf").endsWith("T1 000000.000000.000000.000001. 2\nnew\r\nbody\n"));

  EXPECT_FALSE(n.deleteNote(book, 1));  // no such note: nothing changes
  EXPECT_EQ(n.numNotes(), 1);
  EXPECT_TRUE(n.deleteNote(book, 0));
  EXPECT_FALSE(QFile::exists(notesDir + "/ABC.ntf"));
  EXPECT_EQ(readBytes(notesDir + "/ABC.ntx"), old);
}

// Two windows on one book, each with its notes object read from the file
// as it was, saving in turn: each save applies that window's own changes
// to the file as it is now, so neither loses what the other saved.
TEST_F(Notes, TwoWindowsOnOneBookKeepEachOthersNotes) {
  const QString ntf = notesDir + "/ABC.ntf";
  auto record = [](const char* id, const char* body) {
    return QByteArray(id) + " 000000.000000.000000.000001. 1\n" + body + "\n";
  };
  struct Case {
    const char* name;
    QByteArray file;  // the records at first; none: no file
    std::function<void(vmkjnote& a, vmkjnote& b, FakeBook& book)> run;
    QStringList after;  // the file's notes, "id:body"; none with noFile
    bool noFile = false;
  };
  const Case cases[] = {
      {"both add to a new file", {},
       [](vmkjnote& a, vmkjnote& b, FakeBook& k) {
         a.addNote("T1", "from a");
         b.addNote("T2", "from b");
         ASSERT_TRUE(a.saveNoteFile(k));
         ASSERT_TRUE(b.saveNoteFile(k));
       },
       {"T1:from a", "T2:from b"}},
      {"one adds, the other edits", record("T1", "old"),
       [](vmkjnote& a, vmkjnote& b, FakeBook& k) {
         a.addNote("T2", "added");
         b.setNoteBodyTitle("edited", 0);
         ASSERT_TRUE(a.saveNoteFile(k));
         ASSERT_TRUE(b.saveNoteFile(k));
       },
       {"T1:edited", "T2:added"}},
      {"one deletes, the other adds", record("T1", "x") + record("T2", "y"),
       [](vmkjnote& a, vmkjnote& b, FakeBook& k) {
         ASSERT_TRUE(a.deleteNote(k, 0));
         b.addNote("T1", "new");
         ASSERT_TRUE(b.saveNoteFile(k));
       },
       {"T2:y", "T1:new"}},
      {"each edits another note", record("T1", "x") + record("T2", "y"),
       [](vmkjnote& a, vmkjnote& b, FakeBook& k) {
         a.setNoteBodyTitle("x by a", 0);
         b.setNoteBodyTitle("y by b", 1);
         ASSERT_TRUE(b.saveNoteFile(k));
         ASSERT_TRUE(a.saveNoteFile(k));
       },
       {"T1:x by a", "T2:y by b"}},
      {"both edit one note: both edits stay", record("T1", "x"),
       [](vmkjnote& a, vmkjnote& b, FakeBook& k) {
         a.setNoteBodyTitle("by a", 0);
         b.setNoteBodyTitle("by b", 0);
         ASSERT_TRUE(a.saveNoteFile(k));
         ASSERT_TRUE(b.saveNoteFile(k));
       },
       {"T1:by a", "T1:by b"}},
      {"an edit outlives the other's delete", record("T1", "x") + record("T2", "y"),
       [](vmkjnote& a, vmkjnote& b, FakeBook& k) {
         ASSERT_TRUE(b.deleteNote(k, 0));
         a.setNoteBodyTitle("kept", 0);
         ASSERT_TRUE(a.saveNoteFile(k));
       },
       {"T2:y", "T1:kept"}},
      {"notes of one topic and body are told apart by count", record("T1", "same") + record("T1", "same"),
       [](vmkjnote& a, vmkjnote& b, FakeBook& k) {
         ASSERT_TRUE(a.deleteNote(k, 1));
         b.addNote("T1", "same");
         ASSERT_TRUE(b.saveNoteFile(k));
       },
       {"T1:same", "T1:same"}},
      {"deleting a window's last note keeps the other's", record("T1", "x"),
       [](vmkjnote& a, vmkjnote& b, FakeBook& k) {
         a.addNote("T2", "a's");
         ASSERT_TRUE(a.saveNoteFile(k));
         ASSERT_TRUE(b.deleteNote(k, 0));
         // The window now holds the file's notes.
         ASSERT_EQ(b.numNotes(), 1);
         EXPECT_TRUE(b.othersMerged());
         EXPECT_EQ(b.getNoteBody(0), "a's");
       },
       {"T2:a's"}},
      {"the last note deleted in both goes once", record("T1", "x"),
       [](vmkjnote& a, vmkjnote& b, FakeBook& k) {
         ASSERT_TRUE(a.deleteNote(k, 0));
         ASSERT_TRUE(b.deleteNote(k, 0));
       },
       {}, true},
      {"a file made by the other while one is made", {},
       [](vmkjnote& a, vmkjnote& b, FakeBook& k) {
         a.addNote("T1", "a");
         b.addNote("T2", "b");
         k.onLookup = [&] { ASSERT_TRUE(b.saveNoteFile(k)); };
         ASSERT_TRUE(a.saveNoteFile(k));
       },
       {"T2:b", "T1:a"}},
      {"a window saving again keeps the other's note", {},
       [](vmkjnote& a, vmkjnote& b, FakeBook& k) {
         a.addNote("T1", "a");
         ASSERT_TRUE(a.saveNoteFile(k));
         b.addNote("T2", "b");
         ASSERT_TRUE(b.saveNoteFile(k));
         a.setNoteBodyTitle("a again", 0);
         ASSERT_TRUE(a.saveNoteFile(k));
         EXPECT_EQ(a.numNotes(), 2);
       },
       {"T1:a again", "T2:b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(ntf);
    QFile::remove(notesDir + "/ABC.ntx");
    if (!c.file.isEmpty()) writeBytes(ntf, kHeader + c.file);
    vmkjnote a = open(), b = open();
    c.run(a, b, book);
    EXPECT_EQ(QFile::exists(ntf), !c.noFile);
    vmkjnote now = open();
    QStringList notes;
    for (int i = 0; i < now.numNotes(); ++i) notes << now.getNoteTitle(i) + ":" + now.getNoteBody(i);
    EXPECT_EQ(notes, c.after) << notes.join(" | ").toStdString();
  }
  EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
}

// A note edited and saved is the file's as edited: after another window's
// save, the next save finds it in the file again and writes it once.
TEST_F(Notes, ANoteEditedAndSavedIsFoundAgainAfterAnotherWindowsSave) {
  vmkjnote one = open();
  one.addNote("T1", "a");
  one.addNote("T2", "b");
  ASSERT_TRUE(one.saveNoteFile(book));
  one.setNoteBodyTitle("a edited", 0);
  ASSERT_TRUE(one.saveNoteFile(book));
  vmkjnote two = open();
  two.addNote("T2", "from two");
  ASSERT_TRUE(two.saveNoteFile(book));
  one.addNote("T1", "c");
  ASSERT_TRUE(one.saveNoteFile(book));
  EXPECT_EQ(readBytes(notesDir + "/ABC.ntf").toStdString(),
            (kHeader +
             "T1 000000.000000.000000.000001. 1\na edited\n"
             "T2 000000.000000.000000.000042. 1\nb\n"
             "T2 000000.000000.000000.000042. 1\nfrom two\n"
             "T1 000000.000000.000000.000001. 1\nc\n")
                .toStdString());
}

TEST_F(Notes, DeletingOneOfSeveralRewritesTheFile) {
  vmkjnote n = open();
  n.addNote("T1", "a");
  n.addNote("T2", "b");
  ASSERT_TRUE(n.saveNoteFile(book));
  ASSERT_TRUE(n.deleteNote(book, 0));
  vmkjnote again = open();
  ASSERT_EQ(again.numNotes(), 1);
  EXPECT_EQ(again.getNoteTitle(0), "T2");
}

TEST_F(Notes, BodiesSurviveARoundTripExactly) {
  const QString bodies[] = {
      "plain",
      "",
      "\n",
      "ends with break\n",
      "windows\r\nbreaks\r\n",
      "lone\rcarriage\r",
      "back\\slash \\r not a break",
      "mixed\r\n\n\r\\\r",
      QString::fromUtf8("gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac"),
      "  leading and trailing  \t",
      "Security first word of a body line",
  };
  vmkjnote n = open();
  for (const QString& b : bodies) n.addNote("T1", b);
  ASSERT_TRUE(n.saveNoteFile(book));
  vmkjnote again = open();
  ASSERT_EQ(again.numNotes(), static_cast<int>(std::size(bodies)));
  for (int i = 0; i < again.numNotes(); ++i) EXPECT_EQ(again.getNoteBody(i), bodies[i]) << i;
  EXPECT_TRUE(messages().isEmpty());
}

// Each record's bytes: UTF-8 as every other text file of the program,
// body lines ended by CR LF, escapes only where the body holds a CR.
TEST_F(Notes, RecordsAreWrittenByteForByte) {
  struct Case {
    QString title, body;
    QByteArray record;
  } cases[] = {
      // U+00FC, U+00DF, U+20AC; U+007F, U+0080, U+07FF, U+0800 and U+FFFF at
      // the bounds of one, two and three bytes.
      {"T1", QString::fromUtf8("gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"),
       "T1 000000.000000.000000.000001. 1\ngr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\n"},
      {"T1", QString::fromUtf16(u"pair \xD83D\xDE00."), "T1 000000.000000.000000.000001. 1\npair \xf0\x9f\x98\x80.\n"},
      {"T2", "back\\slash\rcr\nnext", "T2 000000.000000.000000.000042. 2 ESC\nback\\\\slash\\rcr\r\nnext\n"},
      {"BIG", "", "BIG 000000.000000.000000.123456. 1\n\n"},
      {QString::fromUtf8("\xc3\x9c" "1"), "two\nlines\n", "\xc3\x9c" "1 000000.000000.000000.000000. 3\ntwo\r\nlines\r\n\n"},
  };
  vmkjnote n = open();
  QByteArray expected = kHeader;
  for (const Case& c : cases) {
    n.addNote(c.title, c.body);
    expected += c.record;
  }
  ASSERT_TRUE(n.saveNoteFile(book));
  EXPECT_EQ(readBytes(notesDir + "/ABC.ntf").toStdString(), expected.toStdString());
}

TEST_F(Notes, ATitleOrDocumentNumberHoldingSecurityStaysReadable) {
  book.stitle = "Security Guide";
  book.docnum = "Security\r\nX";
  vmkjnote n = open();
  n.addNote("T1", "kept");
  ASSERT_TRUE(n.saveNoteFile(book));
  vmkjnote again = open();
  ASSERT_EQ(again.numNotes(), 1);
  EXPECT_EQ(again.getNoteBody(0), "kept");
  // A file whose second line holds the word is read from the security line.
  writeBytes(notesDir + "/ABC.ntf",
             "Internal Version 4.2;\r\n"
             "NOTES: Document Security; Docnum 1\r\n"
             "       User TMLUSER; Date: 19990101; Time: 00:00:00; Node: PAVOTEL\r\n"
             "Security  anything\r\n"
             "T1 000000.000000.000000.000001. 1\r\n"
             "body\r\n");
  vmkjnote hand = open();
  ASSERT_EQ(hand.numNotes(), 1);
  EXPECT_EQ(hand.getNoteBody(0), "body");
  EXPECT_TRUE(messages().isEmpty());
}

// Header values and topic ids take one line: one with a line break or NUL
// is not written (the header value is left empty, the note left out).
TEST_F(Notes, AHeaderValueWithALineBreakIsLeftOut) {
  book.stitle = "Guide\nT1 000000.000000.000000.000001. 1";
  book.docnum = QString("SC34-1") + QChar(0);
  vmkjnote n = open();
  n.addNote("T1", "kept");
  ASSERT_TRUE(n.saveNoteFile(book));
  const QByteArray expected = QByteArray(kHeader).replace("Guide", "").replace("SC34-1", "") +
                             "T1 000000.000000.000000.000001. 1\n"
                             "kept\n";
  EXPECT_EQ(readBytes(notesDir + "/ABC.ntf").toStdString(), expected.toStdString());
}

TEST_F(Notes, RecordHeadersAsOtherWritersLeaveThem) {
  // Header words: id (cut at & or ,), five-part number field, count, then
  // words that are ignored. Tabs belong to words; runs of spaces separate.
  writeBytes(notesDir + "/ABC.ntf", kHeader +
                                        "T1&extra  000000.000000.000000.000001.000002.   2 trailing words\n"
                                        "a\n"
                                        "b\n"
                                        "T2,x 000000.000000.000000.000042. 0\n"
                                        "zero counts one line\n"
                                        "T1 .000000..000000.000000.000001. 1\n"
                                        "c\n"
                                        // A mark that starts the line is not the id's.
                                        "\xef\xbb\xbfT3 000000.000000.000000.000001. 1\n"
                                        "d\n");
  vmkjnote n = open();
  ASSERT_EQ(n.numNotes(), 4);
  EXPECT_EQ(n.getNoteTitle(3), "T3");
  EXPECT_EQ(n.getNoteTitle(0), "T1");
  EXPECT_EQ(n.getNoteBody(0), "a\nb");
  EXPECT_EQ(n.getNoteTitle(1), "T2");
  EXPECT_EQ(n.getNoteBody(1), "zero counts one line");
  EXPECT_EQ(n.hasNotes("T1"), QList<int>({0, 2}));
  EXPECT_EQ(n.hasNotes("t1"), QList<int>());
  EXPECT_EQ(n.hasNotes("T9"), QList<int>());
  EXPECT_EQ(n.getNoteEntries(), QStringList({"T1    a", "T2    zero counts one line", "T1    c", "T3    d"}));
  ASSERT_TRUE(n.saveNoteFile(book));
  EXPECT_TRUE(readBytes(notesDir + "/ABC.ntf").contains("\nT2 000000.000000.000000.000042. 1\n"));
}

TEST_F(Notes, DamagedFilesKeepTheNotesBeforeTheDamage) {
  struct Case {
    const char* name;
    QByteArray records;
    int notes;
    QStringList messages;
  } cases[] = {
      {"short header", "T1 000000.000000.000000.000001. 1\na\nT2 000000.000000. 1\nb\n", 1,
       {"Error parsing notes file."}},
      {"two words", "T1 000000.000000.000000.000001. 1\na\nT2 000000.000000.000000.000001.\nb\n", 1,
       {"Error parsing notes file."}},
      {"count not a number", "T1 000000.000000.000000.000001. 1\na\nT2 000000.000000.000000.000001. x\nb\n", 1,
       {"Error parsing notes file."}},
      {"topic not a number", "T1 000000.000000.000000.0000x1. 1\na\n", 0, {"Error parsing notes file."}},
      {"cut inside a body", "T1 000000.000000.000000.000001. 1\na\nT2 000000.000000.000000.000001. 5\nb\nc\n", 2, {}},
      {"ends after a header", "T1 000000.000000.000000.000001. 1\na\nT2 000000.000000.000000.000001. 1\n", 2, {}},
  };
  for (const Case& c : cases) {
    ui.calls.clear();
    writeBytes(notesDir + "/ABC.ntf", kHeader + c.records);
    vmkjnote n = open();
    EXPECT_TRUE(n.hasNotesFile()) << c.name;
    EXPECT_EQ(n.numNotes(), c.notes) << c.name;
    EXPECT_EQ(messageHeads(), c.messages) << c.name;
  }
  // No security line at all: nothing is taken as a record.
  ui.calls.clear();
  writeBytes(notesDir + "/ABC.ntf", "Internal Version 4.2;\nT1 000000.000000.000000.000001. 1\na\n");
  vmkjnote n = open();
  EXPECT_EQ(n.numNotes(), 0);
  EXPECT_EQ(messageHeads(), QStringList{"Error parsing notes file."});
}

// A notes file reported unreadable holds the user's notes as they were:
// the first save moves it to a name of its own (never over another file),
// so that no later save overwrites it, and the message says where.
TEST_F(Notes, AnUnreadableFileSurvivesTwoSaves) {
  const QString ntf = notesDir + "/ABC.ntf";
  const QByteArray damaged = "Internal Version 4.2;\nT1 000000.000000.000000.000001. 1\nthe user's own words\n";
  const QByteArray broken = kHeader + "T1 000000.000000.000000.000001. 1\nkept\nT2 000000.000000. 1\nlost\n";
  // Reading stops at a record number that is not decimal: the notes after
  // it are in the file only.
  const QByteArray notDecimal = kHeader +
                                "T1 000000.000000.000000.000001. 1\nkept\n"
                                "T2 000000.000000.000000.0000x2. 1\nafter the damage\n"
                                "T2 000000.000000.000000.000042. 1\nand more\n";
  const struct {
    const char* name;
    QString inside;   // the file as found: ntf itself, or a file in a folder of that name
    QByteArray bytes;
    QString earlier;  // a kept file of an earlier time, which stays
    QString kept;
    QString message;
    int notesRead;
  } cases[] = {
      {"no security line", "", damaged, "", ntf + ".unreadable", "Error parsing notes file.", 0},
      {"a broken record header", "", broken, "", ntf + ".unreadable", "Error parsing notes file.", 1},
      {"a record number not decimal", "", notDecimal, "", ntf + ".unreadable", "Error parsing notes file.", 1},
      {"kept once before", "", damaged, ntf + ".unreadable", ntf + ".unreadable-2", "Error parsing notes file.", 0},
      {"not a file to read", "/inside", damaged, "", ntf + ".unreadable", "Could not read notes file.", 0},
  };
  for (const auto& c : cases) {
    QDir(notesDir).removeRecursively();
    QDir().mkpath(c.inside.isEmpty() ? notesDir : ntf);
    writeBytes(ntf + c.inside, c.bytes);
    if (!c.earlier.isEmpty()) writeBytes(c.earlier, "earlier");
    ui.calls.clear();
    vmkjnote n = open();
    EXPECT_EQ(n.numNotes(), c.notesRead) << c.name;
    EXPECT_EQ(messages(), QStringList{c.message + "\nSaving notes keeps " + ntf + " as " + c.kept + "."}) << c.name;
    n.addNote("T2", "first");
    ASSERT_TRUE(n.saveNoteFile(book)) << c.name;
    n.addNote("T2", "second");
    ASSERT_TRUE(n.saveNoteFile(book)) << c.name;
    EXPECT_EQ(readBytes(c.kept + c.inside).toStdString(), c.bytes.toStdString()) << c.name;
    EXPECT_TRUE(readBytes(ntf).endsWith("second\n")) << c.name;
    EXPECT_TRUE(readBytes(notesDir + "/ABC.ntx").endsWith("first\n")) << c.name;
    if (!c.earlier.isEmpty()) {
      EXPECT_EQ(readBytes(c.earlier), "earlier") << c.name;
    }
  }
  // Deleting the last note keeps such a file too, instead of deleting it.
  QDir(notesDir).removeRecursively();
  QDir().mkpath(notesDir);
  writeBytes(ntf, broken);
  vmkjnote n = open();
  ASSERT_EQ(n.numNotes(), 1);
  EXPECT_TRUE(n.deleteNote(book, 0));
  EXPECT_FALSE(QFile::exists(ntf));
  EXPECT_EQ(readBytes(ntf + ".unreadable"), broken);
}

// A save looks each topic id up once, however many notes it has: the
// lookup opens the book.
TEST_F(Notes, ASaveLooksEachTopicUpOnce) {
  vmkjnote n = open();
  for (int i = 0; i < 300; ++i) n.addNote(i % 3 == 0 ? "T1" : "T2", QString::number(i));
  n.addNote("GONE", "unknown topic");
  n.addNote("GONE", "twice");
  ASSERT_TRUE(n.saveNoteFile(book));
  EXPECT_EQ(book.asked, QStringList({"T1", "T2", "GONE"}));
  const QByteArray file = readBytes(notesDir + "/ABC.ntf");
  EXPECT_TRUE(file.contains("T1 000000.000000.000000.000001. 1\n297\nT2 000000.000000.000000.000042. 1\n298\n"));
  EXPECT_TRUE(file.endsWith("GONE 000000.000000.000000.000000. 1\nunknown topic\n"
                            "GONE 000000.000000.000000.000000. 1\ntwice\n"));
  // The next save looks them up again: the book may have changed between.
  book.asked.clear();
  ASSERT_TRUE(n.saveNoteFile(book));
  EXPECT_EQ(book.asked, QStringList({"T1", "T2", "GONE"}));
}

// Such a file is read a line at a time: a line that is UTF-8 keeps the
// byte order mark that starts it.
TEST_F(Notes, OneBytePerCharacterFilesAreStillRead) {
  writeBytes(notesDir + "/ABC.ntf", kHeader + "T1 000000.000000.000000.000001. 1\nstra\xdf" "e\n"
                                              "T1 000000.000000.000000.000001. 1\n\xef\xbb\xbfmarked\n");
  vmkjnote n = open();
  ASSERT_EQ(n.numNotes(), 2);
  EXPECT_EQ(n.getNoteBody(0), QString::fromUtf8("stra\xc3\x9f" "e"));
  EXPECT_EQ(n.getNoteBody(1), utf16(u"\xFEFFmarked"));
}

TEST_F(Notes, AFailedSaveKeepsTheOldFileAndSaysSo) {
  const QByteArray old = kHeader + "T1 000000.000000.000000.000001. 1\nold\n";
  writeBytes(notesDir + "/ABC.ntf", old);
  vmkjnote n = open();
  n.addNote("T2", "new");
  // The backup copy fails: nothing is written.
  llfs::failNextForTesting(llfs::Step::Write, ENOSPC);
  EXPECT_FALSE(n.saveNoteFile(book));
  EXPECT_EQ(readBytes(notesDir + "/ABC.ntf"), old);
  EXPECT_FALSE(QFile::exists(notesDir + "/ABC.ntx"));
  // The backup is made, the new file fails.
  llfs::failNextForTesting(llfs::Step::Write, ENOSPC, 1);
  EXPECT_FALSE(n.saveNoteFile(book));
  EXPECT_EQ(readBytes(notesDir + "/ABC.ntf"), old);
  EXPECT_EQ(readBytes(notesDir + "/ABC.ntx"), old);
  // The box keeps its words and names the file that failed and why: the
  // backup the first time, the notes file the second.
  const QString why = QString::fromLocal8Bit(std::strerror(ENOSPC));
  EXPECT_EQ(messages(), QStringList({"Could not save notes file.\ncannot write " + notesDir + "/ABC.ntx: " + why,
                                     "Could not save notes file.\ncannot write " + notesDir + "/ABC.ntf: " + why}));
  EXPECT_EQ(QDir(notesDir).entryList(QDir::Files | QDir::Hidden), QStringList({"ABC.ntf", "ABC.ntx"}));
}

// A note this window saved is in the file once, after another window's
// save and two more of its own: a save whose file went in place counts its
// notes as written though the folder's sync after the rename failed (told
// once, naming that step), and a body the file gives back as written is
// found there by a later merge.
TEST_F(Notes, ASavedNoteIsInTheFileOnce) {
  const QString ntf = notesDir + "/ABC.ntf";
  struct Case {
    const char* what;
    QString body;       // this window's note
    int folderSyncErr;  // the notes file's folder sync fails with it
  };
  const Case cases[] = {
      {"the folder's sync fails: EIO", "mine", EIO},
      {"the folder's sync fails: ENOSPC", "mine", ENOSPC},
      {"byte order marks starting lines", utf16(u"\xFEFF\xFEFFx\n\xFEFFy \xFEFF"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(notesDir + "/ABC.ntx");
    writeBytes(ntf, kHeader + "T2 000000.000000.000000.000042. 1\nold\n");
    vmkjnote a = open();
    a.addNote("T1", c.body);
    const qsizetype told = messages().size();
    // Past the backup's sync, the notes file's.
    if (c.folderSyncErr) llfs::failNextForTesting(llfs::Step::FolderSync, c.folderSyncErr, 1);
    EXPECT_TRUE(a.saveNoteFile(book));
    const QStringList boxes = messages().mid(told);
    if (c.folderSyncErr)
      EXPECT_EQ(boxes, QStringList{vmkbook::savedButStepFailed(
                           ntf, "cannot sync the folder of " + ntf + ": " +
                                    QString::fromLocal8Bit(std::strerror(c.folderSyncErr)))});
    else
      EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
    vmkjnote b = open();
    b.addNote("T2", "theirs");
    ASSERT_TRUE(b.saveNoteFile(book));
    ASSERT_EQ(a.hasNotes("T1").size(), 1);
    const int mine = a.hasNotes("T1").first();
    a.setNoteBodyTitle(a.getNoteBody(mine) + " more", mine);
    ASSERT_TRUE(a.saveNoteFile(book));
    ASSERT_TRUE(a.saveNoteFile(book));
    const QStringList notes = fileNotes();
    EXPECT_EQ(notes, QStringList({"T2:old", "T1:" + c.body + " more", "T2:theirs"}))
        << notes.join(" | ").toStdString();
    EXPECT_EQ(messages().size(), told + boxes.size());
  }
}

// Another program's edit of the same size where the file's times cannot
// tell it: the mount shows the times below before and after the edit,
// which falls within the tick in which the file last changed by the
// mount's own clock. The window compares what the file holds before it
// writes, after its read as after its save, and the edit stays.
TEST_F(Notes, ASameSizeEditWhereTimesCannotTellIsKept) {
  const QString ntf = notesDir + "/ABC.ntf";
  timespec clock {};
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &clock), 0);
  const time_t t = clock.tv_sec;
  struct Case {
    const char* what;
    timespec mtime, ctime;
    bool otherClock;
  };
  const Case cases[] = {
      {"whole-second times", {t - 30, 0}, {t - 29, 0}, false},
      {"a change time that follows the modification time", {t - 30, 123456789}, {t - 30, 123456789}, false},
      {"a server's clock 10 s behind this machine's", {t - 10, 123456789}, {t - 10, 223456789}, true},
  };
  // The other program rewrites the first note's three letters in place.
  const QByteArray record = "T1 000000.000000.000000.000001. 1\n";
  auto edit = [&](const char* letters) {
    const int fd = ::open(QFile::encodeName(ntf).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, letters, 3, kHeader.size() + record.size()), 3);
    ::close(fd);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(ntf, kHeader + record + "old\n");
    llfs::setMountTimesForTesting(
        [&c](struct stat& st) {
          st.st_mtim = c.mtime;
          st.st_ctim = c.ctime;
        },
        c.otherClock);
    vmkjnote n = open();
    QByteArray mine = kHeader + record + "old\n";
    for (const char* letters : {"new", "NEW"}) {
      edit(letters);
      n.addNote("T2", letters);
      EXPECT_TRUE(n.saveNoteFile(book));
      mine.replace(kHeader.size() + record.size(), 3, letters);
      mine += QByteArray("T2 000000.000000.000000.000042. 1\n") + letters + "\n";
      EXPECT_EQ(readBytes(ntf).toStdString(), mine.toStdString());
    }
    llfs::setMountTimesForTesting(nullptr);
  }
}

// Another program holding the notes file until the wait ends: nothing is
// written, and the box says whose file it is and what to do.
TEST_F(Notes, AFileAnotherProgramHoldsIsRefusedInWords) {
  const QString ntf = notesDir + "/ABC.ntf";
  const QByteArray old = kHeader + "T1 000000.000000.000000.000001. 1\nold\n";
  writeBytes(ntf, old);
  vmkjnote n = open();
  n.addNote("T2", "new");
  const int holder = ::open(QFile::encodeName(ntf).constData(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  {
    llfstest::LockWaits waits;
    waits.end();
    EXPECT_FALSE(n.saveNoteFile(book));
  }
  ::close(holder);
  EXPECT_EQ(readBytes(ntf), old);
  EXPECT_EQ(messages(), QStringList{"Could not save notes file.\nAnother program is saving the notes file " + ntf +
                                    ", so nothing was written: save again in a moment."});
  // Once it has let go, the same save goes through.
  EXPECT_TRUE(n.saveNoteFile(book));
  EXPECT_TRUE(readBytes(ntf).endsWith("new\n"));
}

// In a folder whose sync fails after the rename, each file a save puts in
// place (the backup, the notes file) holds what it was given: the save is
// a save, its failed step told once in words that say so, and the next
// command goes on from there. Closed and opened again, the window finds
// its notes, each once.
TEST_F(Notes, ASaveInPlaceIsSavedWhateverStepFailedAfter) {
  const QString ntf = notesDir + "/ABC.ntf", ntx = notesDir + "/ABC.ntx";
  const QString eio = QString::fromLocal8Bit(std::strerror(EIO));
  auto folderOf = [&](const QString& file) { return "cannot sync the folder of " + file + ": " + eio; };
  struct Fault {
    const char* what;
    bool always;    // every folder sync fails, else one of each save
    bool ofBackup;  // that one is the backup's (a save without one has none)
  };
  const Fault faults[] = {
      {"every folder sync fails", true, false},
      {"the backup's folder sync fails", false, true},
      {"the notes file's folder sync fails", false, false},
  };
  struct Action {
    const char* what;
    std::function<bool(vmkjnote&)> run;
    bool backup;        // the file exists before: its backup is made
    QStringList after;  // the window's notes and the file's
  };
  const Action actions[] = {
      {"first save", [&](vmkjnote& n) { n.addNote("T1", "one"); return n.saveNoteFile(book); }, false, {"T1:one"}},
      {"second save", [&](vmkjnote& n) { n.addNote("T2", "two"); return n.saveNoteFile(book); }, true,
       {"T1:one", "T2:two"}},
      {"edit", [&](vmkjnote& n) { n.setNoteBodyTitle("one edited", 0); return n.saveNoteFile(book); }, true,
       {"T1:one edited", "T2:two"}},
      {"delete", [&](vmkjnote& n) { return n.deleteNote(book, 1); }, true, {"T1:one edited"}},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    QDir(notesDir).removeRecursively();
    QDir().mkpath(notesDir);
    ui.calls.clear();
    {
      vmkjnote n = open();
      for (const Action& a : actions) {
        SCOPED_TRACE(a.what);
        // The backup's sync comes first, then the notes file's.
        const bool armed = f.always || !f.ofBackup || a.backup;
        if (f.always) llfs::failNextForTesting(llfs::Step::FolderSync, EIO, 0, -1);
        else if (armed) llfs::failNextForTesting(llfs::Step::FolderSync, EIO, a.backup && !f.ofBackup ? 1 : 0);
        const qsizetype before = ui.calls.size();
        EXPECT_TRUE(a.run(n));
        llfs::clearFailureForTesting();
        const auto boxes = ui.calls.mid(before);
        ASSERT_EQ(boxes.size(), armed ? 1 : 0);
        if (armed) {
          // The notes file's own step is told where both failed.
          EXPECT_EQ(boxes[0].icon, llui::Icon::Warning);
          EXPECT_EQ(boxes[0].title, llui::kBoxTitle);
          EXPECT_EQ(boxes[0].text, vmkbook::savedButStepFailed(ntf, folderOf(f.ofBackup ? ntx : ntf)));
        }
        EXPECT_EQ(listOf(n), a.after);
        EXPECT_EQ(fileNotes(), a.after);
      }
    }
    // Closed: opened again, it goes on from its notes.
    vmkjnote again = open();
    EXPECT_EQ(listOf(again), QStringList{"T1:one edited"});
    again.addNote("T2", "after");
    EXPECT_TRUE(again.saveNoteFile(book));
    EXPECT_EQ(fileNotes(), QStringList({"T1:one edited", "T2:after"}));
    EXPECT_EQ(ui.callsOf(ScriptedUi::Kind::Message).size(), std::size(actions) - (f.ofBackup ? 1 : 0));
  }
}

// Another program empties the notes file, cuts it or writes over it after
// a window saved its notes: the window's next add or delete writes every
// note it holds and did not delete (none is taken for deleted elsewhere),
// and the damaged file is kept aside whole, as a file found damaged is.
TEST_F(Notes, ADamagedFileNeverCostsTheWindowItsNotes) {
  const QString ntf = notesDir + "/ABC.ntf";
  auto record = [](int k) {
    return QByteArray("T1 000000.000000.000000.000001. 2\nn") + QByteArray::number(k) + "\r\nmore\n";
  };
  const QByteArray saved = kHeader + record(0) + record(1) + record(2) + record(3);
  const qsizetype third = kHeader.size() + 2 * record(0).size();
  const struct {
    const char* what;
    QByteArray file;  // what the other program leaves
  } damages[] = {
      {"emptied", ""},
      {"cut to its header", kHeader},
      {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18)},
      {"a record count that is not a number", QByteArray(saved).replace(third + 32, 1, "x")},
      {"cut inside a record", saved.left(third + 34 + 4)},
      {"cut after a record's header", saved.left(third + 34)},
      {"cut inside its last line", saved.chopped(3)},
      {"cut before its last line feed", saved.chopped(1)},
  };
  const struct {
    const char* what;
    std::function<bool(vmkjnote&)> run;
    QStringList after;
  } changes[] = {
      {"an add", [&](vmkjnote& n) { n.addNote("T2", "n4"); return n.saveNoteFile(book); },
       {"T1:n0\nmore", "T1:n1\nmore", "T1:n2\nmore", "T1:n3\nmore", "T2:n4"}},
      {"a delete", [&](vmkjnote& n) { return n.deleteNote(book, 1); }, {"T1:n0\nmore", "T1:n2\nmore", "T1:n3\nmore"}},
  };
  for (const auto& d : damages) {
    for (const auto& c : changes) {
      SCOPED_TRACE(std::string(d.what) + ", then " + c.what);
      QDir(notesDir).removeRecursively();
      QDir().mkpath(notesDir);
      vmkjnote n = open();
      for (int k = 0; k < 4; ++k) {
        n.addNote("T1", "n" + QString::number(k) + "\nmore");
        if (k % 2) {
          ASSERT_TRUE(n.saveNoteFile(book));
        }
      }
      ASSERT_EQ(readBytes(ntf).toStdString(), saved.toStdString());
      writeBytes(ntf, d.file);
      ui.calls.clear();
      EXPECT_TRUE(c.run(n));
      EXPECT_EQ(listOf(n), c.after);
      EXPECT_EQ(fileNotes(), c.after);
      EXPECT_EQ(readBytes(ntf + ".unreadable"), d.file);
      EXPECT_EQ(messages(),
                QStringList{"Error parsing notes file.\n" + ntf + " was kept as " + ntf + ".unreadable."});
    }
  }
}

// A topic id or a body that the notes file would give back as another
// (or not at all) is refused before anything is written, whether the file
// is as the window read it or another window saved meanwhile, and the
// note stays in the window; every other id, and every body, comes back as
// written, so that one window's edit and another's delete each find the
// note.
TEST_F(Notes, EveryTopicIdComesBackAsWrittenOrTheSaveIsRefused) {
  const QString ntf = notesDir + "/ABC.ntf";
  const QByteArray old = kHeader + "T1 000000.000000.000000.000001. 1\nold\n";
  auto id = [](const char* why) { return QString("a notes file cannot carry an id that ") + why; };
  const QString surrogate = "its note's text holds a lone surrogate, which a notes file cannot carry";
  const struct {
    QString id;
    QString why;  // "": written
    QString shown = {};
    QString body = "x";
    bool edit = false;  // the body replaces the file's note T1 instead of a new note's
  } ids[] = {
      {"A B", id("holds a space")},
      {"", id("is empty")},
      {"a,b", id("holds \",\"")},
      {"a&b", id("holds \"&\"")},
      {" A", id("holds a space")},
      {utf16(u"\xFEFF" u"A"), id("starts with a byte order mark"), "\\uFEFFA"},
      {utf16(u"A\xD800"), id("holds a lone surrogate"), "A\\uD800"},
      {utf16(u"\xDC00" u"A"), id("holds a lone surrogate"), "\\uDC00A"},
      {"A\nB", id("holds a line break"), "A\\nB"},
      {QString("A") + QChar(0) + "B", id("holds a NUL"), "A\\0B"},
      {"T2", surrogate, {}, utf16(u"ab\xD800")},
      {"T2", surrogate, {}, utf16(u"\xDC00" u"a\nb")},
      {"T2", surrogate, {}, utf16(u"a\xDC00\xD800" u"b")},
      {"T1", surrogate, {}, utf16(u"old\xD83D"), true},
      {"A\tB", ""},
      {utf16(u"A\xFEFF"), ""},
      {utf16(u"\xE9\xD83D\xDE00"), ""},
      {"Security", ""},
      {"T2", "", {}, utf16(u"a pair \xD83D\xDE00")},
  };
  for (const auto& c : ids) {
    SCOPED_TRACE((c.id + ": " + c.body).toStdString());
    QDir(notesDir).removeRecursively();
    QDir().mkpath(notesDir);
    writeBytes(ntf, old);
    ui.calls.clear();
    vmkjnote a = open();
    if (c.edit) a.setNoteBodyTitle(c.body, 0);
    else a.addNote(c.id, c.body);
    const QStringList held = listOf(a);
    if (!c.why.isEmpty()) {
      // As read, then after another window's save.
      const QString told = "Could not save notes file.\nTopic id \"" + (c.shown.isNull() ? c.id : c.shown) +
                           "\": " + c.why + ", so nothing was written.";
      EXPECT_FALSE(a.saveNoteFile(book));
      EXPECT_EQ(readBytes(ntf), old);
      EXPECT_FALSE(QFile::exists(notesDir + "/ABC.ntx"));
      vmkjnote b = open();
      b.addNote("T1", "b's");
      ASSERT_TRUE(b.saveNoteFile(book));
      const QByteArray theirs = readBytes(ntf);
      EXPECT_FALSE(a.saveNoteFile(book));
      EXPECT_EQ(readBytes(ntf), theirs);
      EXPECT_EQ(listOf(a), held);
      EXPECT_EQ(messages(), QStringList({told, told}));
      continue;
    }
    ASSERT_TRUE(a.saveNoteFile(book));
    // Edited here after another window's save, deleted by a third window,
    // and this window saves again: once, then gone.
    vmkjnote b = open();
    EXPECT_EQ(listOf(b), QStringList({"T1:old", c.id + ":" + c.body}));
    EXPECT_EQ(b.hasNotes(c.id).size(), 1);
    b.addNote("T1", "b's");
    ASSERT_TRUE(b.saveNoteFile(book));
    a.setNoteBodyTitle("edited", 1);
    ASSERT_TRUE(a.saveNoteFile(book));
    EXPECT_EQ(fileNotes(), QStringList({"T1:old", c.id + ":edited", "T1:b's"}));
    EXPECT_EQ(b.hasNotes(c.id).size(), 1);
    vmkjnote third = open();
    ASSERT_TRUE(third.deleteNote(book, 1));
    a.addNote("T1", "a's");
    ASSERT_TRUE(a.saveNoteFile(book));
    EXPECT_EQ(fileNotes(), QStringList({"T1:old", "T1:b's", "T1:a's"}));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
  }
}

// Bodies that start with byte order marks come back as written, and a
// window's edit and another window's delete each find such a note.
TEST_F(Notes, BodiesStartingWithByteOrderMarksComeBackAsWritten) {
  const QString bodies[] = {
      utf16(u"\xFEFF\xFEFFtwo marks"),
      utf16(u"\xFEFF" u"a\n\xFEFF" u"b"),
      utf16(u"\xFEFF"),
  };
  for (const QString& body : bodies) {
    SCOPED_TRACE(body.toStdString());
    QDir(notesDir).removeRecursively();
    QDir().mkpath(notesDir);
    vmkjnote a = open();
    a.addNote("T1", body);
    ASSERT_TRUE(a.saveNoteFile(book));
    EXPECT_EQ(listOf(a), QStringList{"T1:" + body});
    EXPECT_EQ(fileNotes(), QStringList{"T1:" + body});
    vmkjnote b = open();
    b.addNote("T2", "b's");
    ASSERT_TRUE(b.saveNoteFile(book));
    a.setNoteBodyTitle(body + body, 0);
    ASSERT_TRUE(a.saveNoteFile(book));
    EXPECT_EQ(fileNotes(), QStringList({"T1:" + body + body, "T2:b's"}));
    vmkjnote third = open();
    ASSERT_TRUE(third.deleteNote(book, 0));
    a.addNote("T2", "a's");
    ASSERT_TRUE(a.saveNoteFile(book));
    EXPECT_EQ(fileNotes(), QStringList({"T2:b's", "T2:a's"}));
  }
}

// Settings that cannot be read name no notes folder: the notes are not
// looked for, nor saved, anywhere else, and a save says why. A settings
// file that is missing when read still reads as none (the user data
// directory).
TEST_F(Notes, UnreadableSettingsNeverMoveTheNotes) {
  const QByteArray inFolder = kHeader + "T1 000000.000000.000000.000001. 1\nin the notes folder\n";
  writeBytes(notesDir + "/ABC.ntf", inFolder);
  writeBytes(books + "/ABC.ntf", kHeader + "T1 000000.000000.000000.000001. 1\nbeside the book\n");
  ASSERT_TRUE(QFile::remove(user + "pgwr.ini"));
  ASSERT_TRUE(QDir().mkpath(user + "pgwr.ini"));  // no file to read in its place
  vmkjnote n = open();
  EXPECT_EQ(n.numNotes(), 0);
  EXPECT_EQ(n.getInputFileName(), "");
  EXPECT_FALSE(n.noNotesFolder());
  n.addNote("T1", "mine");
  EXPECT_FALSE(n.saveNoteFile(book));
  EXPECT_FALSE(n.deleteNote(book, 0));
  EXPECT_EQ(n.numNotes(), 1);
  const QString why = "The notes folders could not be read from the settings, so nothing was written: "
                      "not a regular file: " + user + "pgwr.ini: " + QString::fromLocal8Bit(std::strerror(EINVAL));
  EXPECT_EQ(messages(), QStringList({"Error reading from configuration file.", "Could not save notes file.\n" + why,
                                     "Could not save notes file.\n" + why}));
  EXPECT_EQ(QDir(user).entryList(QDir::Files | QDir::Hidden), QStringList());
  EXPECT_EQ(readBytes(notesDir + "/ABC.ntf"), inFolder);
}

TEST_F(Notes, IndexErrorsAndNamesWithoutStem) {
  vmkjnote n(sys, books + "/README", user);
  EXPECT_EQ(n.getInputFileName(), notesDir + "/README.ntf");
  EXPECT_THROW(n.getNoteBody(0), std::out_of_range);
  EXPECT_THROW(n.getNoteTitle(-1), std::out_of_range);
  EXPECT_THROW(n.setNoteBodyTitle("x", 0), std::out_of_range);
}

TEST(NoteNumbers, FixedWidthFieldsAndLineCounts) {
  struct W {
    int n;
    const char *two, *six;
  } cases[] = {{0, "00", "000000"},   {7, "07", "000007"},     {10, "10", "000010"},
               {59, "59", "000059"},  {99999, "99999", "099999"}, {100000, "100000", "100000"},
               {123456, "123456", "123456"}};
  for (const W& c : cases) {
    EXPECT_EQ(vmkjnote::fixWidth2(c.n), c.two) << c.n;
    EXPECT_EQ(vmkjnote::fixWidth6(c.n), c.six) << c.n;
  }
  EXPECT_EQ(vmkjnote::nLines(""), 1);
  EXPECT_EQ(vmkjnote::nLines("a\nb\n"), 3);
  EXPECT_EQ(vmkjnote::CRtoCRLF("a\nb\r\nc"), "a\r\nb\r\r\nc");
  ScriptedUi ui;
  ui.clock = QDateTime(QDate(987, 12, 31), QTime(23, 59, 0));
  EXPECT_EQ(vmkjnote::convertedDate(), "Date: 9871231; Time: 23:59:00;");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
