#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>

#include "fs/safereplace.h"
#include "services_test_support.h"
#include "ui/scriptedui.h"
#include "vmkconfig.h"
#include "vmksettingvalue.h"
#include "vmkDirectoryDialog.h"

#include <QThread>
#include <QWidget>
#include <thread>

using llui::ScriptedUi;

namespace {

class Config : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    root = tmp.path() + "/";
    sys = root + "install/sys/";
    user = root + "home/.KWD/QVL/";
    QDir().mkpath(sys);
  }
  void TearDown() override { llfs::clearFailureForTesting(); }
  // A user file with the given content, made before the object.
  vmkconfig withUserFile(const QByteArray& content) {
    QDir().mkpath(user);
    writeBytes(user + "pgwr.ini", content);
    return vmkconfig(sys, user, "", nullptr);
  }
  QTemporaryDir tmp;
  QString root, sys, user;
  ScriptedUi ui;
};

TEST_F(Config, NewUserGetsAByteForByteCopyOfTheDefault) {
  const QByteArray def("KWD Lumeleaf Reader\r\nBook Search Path=/opt/books\r\n\xff\xfe raw\n");
  writeBytes(sys + "pgwr.ini", def);
  vmkconfig c(sys, user, "", nullptr);
  EXPECT_EQ(readBytes(user + "pgwr.ini"), def);
  EXPECT_TRUE(ui.calls.isEmpty());
  EXPECT_EQ(c.seekVar("Book Search Path"), "/opt/books");
}

TEST_F(Config, DefaultIsTakenFromTheParentOfTheSystemDirectory) {
  writeBytes(root + "install/pgwr.ini", "Notes Search Path=/n\n");
  vmkconfig c(sys, user, "", nullptr);
  EXPECT_EQ(readBytes(user + "pgwr.ini"), "Notes Search Path=/n\n");
  EXPECT_EQ(c.getNotesPathString(), "/n");
}

TEST_F(Config, WithoutAnyDefaultTheFileIsEmptyAndPathsAreTheUserDirectory) {
  vmkconfig c(sys, user, "", nullptr);
  QFileInfo f(user + "pgwr.ini");
  ASSERT_TRUE(f.exists());
  EXPECT_EQ(f.size(), 0);
  EXPECT_TRUE(ui.calls.isEmpty());
  const QString dir = QFileInfo(user).canonicalFilePath();
  EXPECT_EQ(c.getBookPath(true), QStringList{dir});
  EXPECT_EQ(c.getNotesPath(true), QStringList{dir});
}

// A file missing when read reads as no settings (the user data
// directory), as it always did; one that cannot be read answers "" too,
// but says why, so that a caller can tell it from an empty setting.
TEST_F(Config, AFileThatCannotBeReadIsToldFromAMissingOne) {
  vmkconfig c = withUserFile("Notes Search Path=/n\n");
  const QString dir = QFileInfo(user).canonicalFilePath();
  const struct {
    const char* what;
    std::function<void()> make;
    QString notes, error;
    bool warned;
  } cases[] = {
      {"read", [] {}, "/n", "", false},
      {"missing", [&] { QFile::remove(user + "pgwr.ini"); }, dir, "", true},
      {"a folder in its place", [&] { QDir().mkpath(user + "pgwr.ini"); }, dir,
       "not a regular file: " + user + "pgwr.ini: " + QString::fromLocal8Bit(std::strerror(EINVAL)), true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ui.calls.clear();
    k.make();
    EXPECT_EQ(c.getNotesPath(false), QStringList{k.notes});
    EXPECT_EQ(c.lastReadError(), k.error);
    EXPECT_EQ(ui.calls.size(), k.warned ? 1 : 0);
  }
}

TEST_F(Config, PathListsResolveToCanonicalDirectories) {
  QDir().mkpath(root + "a/b");
  QDir().mkpath(user);
  const QString a = QFileInfo(root + "a").canonicalFilePath();
  const QString b = QFileInfo(root + "a/b").canonicalFilePath();
  const QString me = QFileInfo(user).canonicalFilePath();
  const QString gone = QDir::cleanPath(root + "gone");
  struct Case {
    QString value;
    QStringList all, existing;
  } cases[] = {
      {"", {me}, {me}},
      {";;;", {me}, {me}},
      {" ; ;", {}, {}},
      {root + "a;" + root + "a/./b/../;\t" + root + "a/b/ ", {a, b}, {a, b}},
      {root + "gone;" + root + "a", {gone, a}, {a}},
  };
  for (const Case& c : cases) {
    vmkconfig cfg = withUserFile(("# settings\nBook Search Path=" + c.value + "\n").toUtf8());
    EXPECT_EQ(cfg.getBookPath(false), c.all) << c.value.toStdString();
    EXPECT_EQ(cfg.getBookPath(true), c.existing) << c.value.toStdString();
  }
  // A missing key behaves as an empty list.
  vmkconfig cfg = withUserFile("KWD Lumeleaf Reader\n");
  EXPECT_EQ(cfg.getBookPath(true), QStringList{me});
}

TEST_F(Config, UserDataDirectoryThatIsGoneGivesNoExistingDirectory) {
  vmkconfig cfg = withUserFile("Book Search Path=\n");
  QFile::remove(user + "pgwr.ini");
  QDir(user).removeRecursively();
  EXPECT_EQ(cfg.getBookPath(true), QStringList());
  // Reading a missing file warns once per lookup.
  ASSERT_EQ(ui.callsOf(ScriptedUi::Kind::Message).size(), 1);
  EXPECT_EQ(ui.calls[0].text, "Error reading from configuration file.");
  EXPECT_EQ(ui.calls[0].icon, llui::Icon::Warning);
}

TEST_F(Config, KeyMatchingRules) {
  vmkconfig cfg = withUserFile(
      "# Book Search Path=/commented\r\n"
      "Book Search Path\r\n"
      "Book Search Path=/second\r\n"
      "Book Search PathX=/prefix\r"
      "Notes Search Paths=/loose\n");
  // The first line that starts with the key wins, even without "=".
  EXPECT_EQ(cfg.seekVar("Book Search Path"), "");
  // A longer key that starts with the key text matches; the character after
  // the key is skipped unchecked.
  EXPECT_EQ(cfg.seekVar("Notes Search Path"), "=/loose");
  EXPECT_EQ(cfg.seekVar("Web Browser Path"), "");
}

TEST_F(Config, RewriteReplacesEveryLineOfTheKeyAndKeepsTheRest) {
  vmkconfig cfg = withUserFile(
      "KWD Lumeleaf Reader\r\n"
      "# Book Search Path=/commented\r\n"
      "Book Search Path=/one\r"
      "Notes Search Path=/n\n"
      "Book Search Path=/two\r\n"
      "Other=\xe9 latin\n");
  EXPECT_TRUE(cfg.changeBookPath({QString::fromUtf8("/home/j\xc3\xbcrgen/B\xc3\xbc" "cher"), "/x"}));
  EXPECT_EQ(readBytes(user + "pgwr.ini"),
            "KWD Lumeleaf Reader\n"
            "# Book Search Path=/commented\n"
            "Book Search Path=/home/j\xc3\xbcrgen/B\xc3\xbc" "cher;/x\n"
            "Notes Search Path=/n\n"
            "Book Search Path=/home/j\xc3\xbcrgen/B\xc3\xbc" "cher;/x\n"
            "Other=\xe9 latin\n");
  EXPECT_EQ(cfg.seekVar("Book Search Path"), QString::fromUtf8("/home/j\xc3\xbcrgen/B\xc3\xbc" "cher;/x"));
  EXPECT_FALSE(QFile::exists(user + "pgwr.ini.temp"));
  EXPECT_EQ(QDir(user).entryList(QDir::Files | QDir::Hidden), QStringList{"pgwr.ini"});
}

// A folder list changed by one dialog's own additions and removals, applied
// to the list as the file holds it: the other folders keep their text and
// place, a folder is known by its canonical path, an empty value stands for
// the user data directory, and the other lines stay byte for byte.
TEST_F(Config, FolderChangesApplyToTheListAsTheFileHoldsIt) {
  const struct {
    const char* name;
    QString value;  // "Book Search Path" before
    QStringList added, removed;
    vmkconfig::Place place;
    QString after;  // the value after; null: refused, the file unchanged
  } cases[] = {
      {"added last", "/a;/b", {"/c"}, {}, vmkconfig::Place::Last, "/a;/b;/c"},
      {"added first, in order", "/a", {"/x", "/y"}, {}, vmkconfig::Place::First, "/x;/y;/a"},
      {"a folder the list holds is not added twice", "/a;/b/", {"/b", "/c/../a"}, {}, vmkconfig::Place::Last, "/a;/b/"},
      {"removed however it is spelt", "/a;/b/./;/c", {}, {"/b"}, vmkconfig::Place::Last, "/a;/c"},
      {"blank pieces go, the others keep their text", " /a ; ;/b/", {"/c"}, {}, vmkconfig::Place::Last, "/a;/b/;/c"},
      {"an empty value is the user data directory", "", {"/c"}, {}, vmkconfig::Place::Last, "%1;/c"},
      {"a folder the line cannot hold refuses the change", "/a", {"/b", "/semi;colon"}, {}, vmkconfig::Place::Last,
       QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray before = "KWD Lumeleaf Reader\r\nBook Search Path=" + c.value.toUtf8() + "\r\nOther=\xe9\n";
    vmkconfig cfg = withUserFile(before);
    const bool ok = cfg.updateBookPath(c.added, c.removed, c.place);
    EXPECT_EQ(ok, !c.after.isNull());
    if (c.after.isNull()) {
      EXPECT_EQ(readBytes(user + "pgwr.ini"), before);
      continue;
    }
    const QString after = QString(c.after).replace("%1", QDir(user).canonicalPath());
    EXPECT_EQ(readBytes(user + "pgwr.ini").toStdString(),
              ("KWD Lumeleaf Reader\nBook Search Path=" + after.toUtf8() + "\nOther=\xe9\n").toStdString());
  }
  EXPECT_TRUE(ui.calls.isEmpty());
}

TEST_F(Config, ChangingAMissingKeyAddsIt) {
  // Reporting success while writing nothing would lose the user's folders.
  vmkconfig cfg(sys, user, "", nullptr);  // empty file: no default anywhere
  EXPECT_TRUE(cfg.changeBookPath({"/books"}));
  EXPECT_TRUE(cfg.changeNotesPath({"/notes"}));
  EXPECT_EQ(readBytes(user + "pgwr.ini"), "Book Search Path=/books\nNotes Search Path=/notes\n");
  EXPECT_EQ(cfg.getNotesPathString(), "/notes");
}

// A line break or NUL would start another setting: nothing is written.
TEST_F(Config, AValueOrKeyWithALineBreakIsRefused) {
  const QByteArray before = "KWD Lumeleaf Reader\nBook Search Path=/books\n";
  vmkconfig cfg = withUserFile(before);
  const QString refused[][2] = {{"Book Search Path", "/a\nWeb Browser Path=/bin/sh"},
                                {"Book Search Path", "/a\r"},
                                {"Book Search Path", QString("/a") + QChar(0)},
                                {"Web Browser\nPath", "/x"}};
  for (const auto& r : refused) {
    EXPECT_FALSE(cfg.writeVar(r[0], r[1]));
    EXPECT_EQ(readBytes(user + "pgwr.ini").toStdString(), before.toStdString());
  }
  // A list of folders is one line with ";" between them: a folder holding
  // ";" would read back as two others. The reason a caller adds to its
  // refusal names the first such folder and its character.
  const struct {
    QStringList folders;
    QString why;
  } refusedFolders[] = {
      {{"/ok", "/semi;colon"}, "The directory /semi;colon holds \";\", which separates the directories of a list in pgwr.ini."},
      {{"/a\nb"}, "The directory /a\\nb holds a line break, which would end its line in pgwr.ini."},
      {{"/ok", "/c\r", "/d;"}, "The directory /c\\r holds a line break, which would end its line in pgwr.ini."},
      {{QString("/n") + QChar(0)}, "The directory /n\\0 holds a NUL character, which pgwr.ini cannot hold."}};
  for (const auto& r : refusedFolders) {
    EXPECT_FALSE(cfg.changeBookPath(r.folders)) << r.folders.join('|').toStdString();
    EXPECT_FALSE(cfg.changeNotesPath(r.folders)) << r.folders.join('|').toStdString();
    EXPECT_EQ(readBytes(user + "pgwr.ini").toStdString(), before.toStdString());
    EXPECT_EQ(vmksetting::pathListRefusal(r.folders), r.why);
  }
  EXPECT_EQ(vmksetting::pathListRefusal({"/ok", "/also ok"}), QString());
  EXPECT_TRUE(ui.calls.isEmpty());  // the caller says what failed
}

TEST_F(Config, FailedRewriteKeepsTheOldFileAndSaysSo) {
  const QByteArray before("Book Search Path=/keep\n");
  vmkconfig cfg = withUserFile(before);
  for (auto step : {llfs::Step::Create, llfs::Step::Write, llfs::Step::Sync, llfs::Step::Rename}) {
    llfs::failNextForTesting(step, ENOSPC);
    EXPECT_FALSE(cfg.changeBookPath({"/lost"}));
    EXPECT_EQ(readBytes(user + "pgwr.ini"), before);
  }
  auto boxes = ui.callsOf(ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 4);
  // The file and the reason follow on a line of their own.
  EXPECT_EQ(boxes[0].text, "Error writing to configuration file.\ncannot create a temporary file for " + user +
                               "pgwr.ini: No space left on device");
  EXPECT_EQ(boxes[0].title, "KWD Lumeleaf Reader");
  EXPECT_EQ(boxes[0].icon, llui::Icon::Error);
  EXPECT_EQ(QDir(user).entryList(QDir::Files | QDir::Hidden), QStringList{"pgwr.ini"});
}

// The folder's sync after the rename fails: the file holds the setting, so
// the change is made, and the step is told once in the words every save
// tells it with, not as a failed write.
TEST_F(Config, ASettingInPlaceIsSavedAndTheStepTold) {
  vmkconfig cfg = withUserFile("Book Search Path=/old\n");
  llfs::failNextForTesting(llfs::Step::FolderSync, EIO);
  EXPECT_TRUE(cfg.changeBookPath({"/new"}));
  EXPECT_EQ(readBytes(user + "pgwr.ini"), QByteArray("Book Search Path=/new\n"));
  auto boxes = ui.callsOf(ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].text, "The change was saved in " + user + "pgwr.ini, but a step after the save failed: cannot "
                           "sync the folder of " + user + "pgwr.ini: Input/output error.");
  EXPECT_EQ(boxes[0].icon, llui::Icon::Warning);
  EXPECT_EQ(boxes[0].title, "KWD Lumeleaf Reader");
  // The next change goes on from the file as it is.
  ui.calls.clear();
  EXPECT_TRUE(cfg.changeBookPath({"/next"}));
  EXPECT_EQ(readBytes(user + "pgwr.ini"), QByteArray("Book Search Path=/next\n"));
  EXPECT_TRUE(ui.calls.isEmpty());
}

TEST_F(Config, FailedDefaultCopyLeavesAnEmptyFileAndGoesOn) {
  writeBytes(sys + "pgwr.ini", "Book Search Path=/x\n");
  llfs::failNextForTesting(llfs::Step::Write, EIO);
  vmkconfig cfg(sys, user, "", nullptr);
  EXPECT_EQ(QFileInfo(user + "pgwr.ini").size(), 0);
  EXPECT_TRUE(ui.calls.isEmpty());
}

// The box tells the user; the program then ends with status 0.
TEST_F(Config, AFileThatCannotBeCreatedEndsTheProgramAfterItsBox) {
  QDir().mkpath(root + "home");
  writeBytes(root + "home/plainfile", "x");
  try {
    vmkconfig cfg(sys, root + "home/plainfile/QVL/", "", nullptr);
    FAIL() << "the program went on";
  } catch (const llui::ExitRequested& e) {
    EXPECT_EQ(e.status, 0);
  }
  auto boxes = ui.callsOf(ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].text, "Could not create configuration file PGWR.INI.");
}

}  // namespace

TEST(DirectoryDialog, OpensOnTheGuiThreadWhoeverAsks) {
  struct Call {
    QString runDir, user;
    QWidget* owner;
    bool guiThread;
  };
  QList<Call> calls;
  vmkconfig::setDirectoryDialog([&](const QString& r, const QString& u, QWidget* o) {
    calls.append({r, u, o, QThread::currentThread() == qApp->thread()});
  });
  QWidget owner;
  vmkDirectoryDialog::open("/sys/", "/user/", &owner);
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0].owner, &owner);
  // Asked from a worker: opened later on the GUI thread, without an owner.
  std::thread worker([] { vmkDirectoryDialog::open("/sys2/", "/user2/", nullptr); });
  worker.join();
  EXPECT_EQ(calls.size(), 1);
  QCoreApplication::processEvents();
  ASSERT_EQ(calls.size(), 2);
  EXPECT_EQ(calls[1].runDir, "/sys2/");
  EXPECT_EQ(calls[1].user, "/user2/");
  EXPECT_EQ(calls[1].owner, nullptr);
  EXPECT_TRUE(calls[1].guiThread);
  vmkconfig::setDirectoryDialog(nullptr);
  vmkDirectoryDialog::open("/sys/", "/user/", &owner);  // none installed: nothing opens
  EXPECT_EQ(calls.size(), 2);
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
