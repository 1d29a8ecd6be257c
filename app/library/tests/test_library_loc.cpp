// The User Defined Directories dialog, driven through the scripted user
// interface over a temporary folder tree and a temporary pgwr.ini.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

#include "drive/vmkdrive.h"
#include "fs/safereplace.h"
#include "services_test_support.h"
#include "ui/scriptedui.h"
#include "vmkBFrame.h"
#include "vmkDTree.h"
#include "vmkconfig.h"
#include "vmkjloc.h"

using Kind = llui::ScriptedUi::Kind;

namespace {

// Fixture for the dialog tests. A test writes pgwr.ini with settings(), queues the user's actions
// with script() and then constructs vmkjloc. The constructor runs the dialog, so the queued script
// has finished by the time the next statement checks the object, the recorded calls in ui and the
// file. A script must therefore be queued before the object is built, and its lambda may capture
// the test's locals by reference.
struct Loc : ::testing::Test {
  llui::ScriptedUi ui;
  QTemporaryDir tmp;
  QString sys, user, drive;

  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // Canonical, as the settings object gives its directories.
    const QString base = QFileInfo(tmp.path()).canonicalFilePath();
    // sys and user end in a slash and drive does not: file names are appended straight to user,
    // folder names to drive with a leading "/".
    sys = base + "/sys/";
    user = base + "/user/";
    drive = base + "/drive";
    // mkpath creates missing parents, so drive and drive + "/books" come into being with the
    // folders below them.
    for (const QString& d : {sys, user, drive + "/books/manuals", drive + "/books/guides", drive + "/shelves"})
      ASSERT_TRUE(QDir().mkpath(d));
    // With this one root the tree's first top-level item is the temporary drive, which choose()
    // relies on.
    lldrive::setFileSystemRootsForTesting({drive.toStdString()});
  }
  void TearDown() override {
    // The roots and an armed write failure live outside the fixture object, so both are reset
    // here. Otherwise the next test would inherit them.
    lldrive::setFileSystemRootsForTesting({});
    llfs::clearFailureForTesting();
  }

  // bookPath goes into the line as it stands, so a ";" in it separates directories and an empty
  // string gives an empty value. The Notes line after it lets byte comparisons show that a save
  // leaves its neighbours alone.
  void settings(const QString& bookPath) {
    writeBytes(user + "pgwr.ini",
               ("KWD Lumeleaf Reader\nBook Search Path=" + bookPath + "\nNotes Search Path=" + user + "\n").toUtf8());
  }
  QByteArray settingsBytes() { return readBytes(user + "pgwr.ini"); }

  // Queues what the user does while the dialog is up.
  void script(std::function<void(QDialog&)> steps) { ui.dialogScripts.push_back(std::move(steps)); }

  static void press(QDialog& d, const QString& text) {
    // Matches the exact caption and returns right after the click, since the click may close the
    // dialog. A missing button is recorded as a failure, but the script goes on.
    for (auto* b : d.findChildren<QPushButton*>())
      if (b->text() == text) return b->click();
    ADD_FAILURE() << "no button " << text.toStdString();
  }
  static QListWidget* list(QDialog& d) { return d.findChild<QListWidget*>("bookPathsList"); }
  static QStringList shown(QDialog& d) {
    QStringList out;
    for (int i = 0; i < list(d)->count(); ++i) out << list(d)->item(i)->text();
    return out;
  }
  // Opens the tree down to the folder (a path below the drive) and selects it.
  static void choose(QDialog& d, const QString& rel) {
    // Walks one level for each part of rel: "books/manuals" expands the drive, finds "books",
    // expands that and finds "manuals". The ASSERT inside leaves only this function, so after a
    // failed lookup the script continues with the old selection.
    auto* tree = d.findChild<vmkDTree*>("systemTree");
    QTreeWidgetItem* node = tree->topLevelItem(0);
    for (const QString& part : rel.split('/', Qt::SkipEmptyParts)) {
      // Expanded before its children are counted, so that a tree that reads a folder only on
      // expansion has them in place.
      node->setExpanded(true);
      QTreeWidgetItem* next = nullptr;
      for (int i = 0; i < node->childCount(); ++i)
        if (node->child(i)->text(0) == part) next = node->child(i);
      ASSERT_TRUE(next) << rel.toStdString();
      node = next;
    }
    tree->setCurrentItem(node);
  }
  // The rows must exist, as item() returns null for a row outside the list. The old selection is
  // cleared first, so that only the given rows are selected.
  static void selectRows(QDialog& d, std::initializer_list<int> rows) {
    list(d)->clearSelection();
    for (int r : rows) list(d)->item(r)->setSelected(true);
  }
};

TEST_F(Loc, TheDialogIsLaidOutAtFixedPositions) {
  settings(drive + "/books");
  QWidget owner;
  QList<QRect> geometry;
  script([&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "User Defined Directories for Publications, Shelves, and Shelf Indexes");
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(d.parentWidget(), &owner);
    // As wide as its title needs, at least 504; the fixed layout is
    // centred in it.
    QFont bold = QApplication::font();
    bold.setBold(true);
    // Measured in bold because a title bar may draw its text that way, which takes more room than
    // the plain font.
    EXPECT_GT(d.width(), QFontMetrics(bold).horizontalAdvance(d.windowTitle()));
    EXPECT_GE(d.width(), 504);
    EXPECT_EQ(d.height(), 389);
    EXPECT_EQ(d.layout(), nullptr);
    // The list's parent is a panel of fixed size, and the positions below are relative to it. In a
    // dialog 600 wide the panel starts at x = 48, in one of 504 at x = 0.
    EXPECT_EQ(list(d)->parentWidget()->geometry(), QRect((d.width() - 504) / 2, 0, 504, 389));
    struct Part {
      const char* text;
      QRect rect;
      bool bold;
    };
    const Part labels[] = {{"Paths for Publications, Shelves and Indexes:", {16, 32, 210, 13}, false},
                           {"Available Folders and Drives:", {224, 32, 160, 13}, false}};
    const Part buttons[] = {{"Add", {30, 320, 75, 25}, true},
                            {"Remove", {118, 320, 75, 25}, true},
                            {"Save", {272, 320, 75, 25}, true},
                            {"Cancel", {360, 320, 75, 25}, true}};
    const auto allLabels = d.findChildren<QLabel*>();
    ASSERT_EQ(allLabels.size(), 2);
    // Compared by index, so the order in which the dialog creates its labels matters, and likewise
    // for the buttons below.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(allLabels[i]->text(), labels[i].text);
      EXPECT_EQ(allLabels[i]->geometry(), labels[i].rect);
      EXPECT_FALSE(allLabels[i]->font().bold());
    }
    const auto allButtons = d.findChildren<QPushButton*>();
    ASSERT_EQ(allButtons.size(), 4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(allButtons[i]->text(), buttons[i].text);
      EXPECT_EQ(allButtons[i]->geometry(), buttons[i].rect);
      EXPECT_TRUE(allButtons[i]->font().bold());
    }
    EXPECT_EQ(list(d)->geometry(), QRect(16, 48, 200, 257));
    EXPECT_EQ(d.findChild<vmkDTree*>("systemTree")->geometry(), QRect(224, 48, 257, 257));
    EXPECT_EQ(shown(d), QStringList{drive + "/books"});
    // Taken while the dialog is up and checked after the constructor returns.
    geometry << d.frameGeometry();
  });
  vmkjloc loc(sys, user, &owner);
  ASSERT_EQ(ui.callsOf(Kind::Exec).size(), 1);
  // Centred on the screen.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(geometry.size(), 1);
  // manhattanLength() adds both offsets: 25 across and 10 down passes, 25 across and 20 down does
  // not. The slack leaves room for the window frame and rounding.
  EXPECT_LE((geometry[0].center() - screen.center()).manhattanLength(), 40);
}

TEST_F(Loc, AddedFoldersAreSavedJoinedBySemicolonsAfterTheConfiguredOnes) {
  // A configured directory that does not exist now stays in the list.
  settings(drive + "/books;" + drive + "/gone");
  script([&](QDialog& d) {
    EXPECT_EQ(shown(d), QStringList({drive + "/books", drive + "/gone"}));
    choose(d, "shelves");
    press(d, "Add");
    choose(d, "books/manuals");
    press(d, "Add");
    EXPECT_EQ(shown(d), QStringList({drive + "/books", drive + "/gone", drive + "/shelves", drive + "/books/manuals"}));
    press(d, "Save");
    // Save closes the dialog during the click itself, so this already holds inside the script.
    EXPECT_FALSE(d.isVisible());
  });
  vmkjloc loc(sys, user, nullptr);
  EXPECT_TRUE(loc.isUpdated());
  // Holds just the additions, in the order they were made; the configured directories are not
  // among them.
  EXPECT_EQ(loc.getAddDirs(), QStringList({drive + "/shelves", drive + "/books/manuals"}));
  EXPECT_TRUE(loc.getRemoveDirs().isEmpty());
  EXPECT_TRUE(ui.callsOf(Kind::Message).isEmpty());
  EXPECT_EQ(settingsBytes(), ("KWD Lumeleaf Reader\nBook Search Path=" + drive + "/books;" + drive + "/gone;" + drive +
                              "/shelves;" + drive + "/books/manuals\nNotes Search Path=" + user + "\n")
                                 .toUtf8());
}

// Two dialogs open at once (two vmks): the second saves while the first is
// still up, then the first saves. Each Save applies only that dialog's own
// additions and removals to the list as pgwr.ini holds it then, so the
// later Save keeps what the earlier one did.
TEST_F(Loc, TwoDialogsSavingInTurnKeepEachOthersFolders) {
  using Steps = std::function<void(QDialog&)>;
  // These helpers build steps to be run later, so they capture their arguments by value.
  const auto add = [](const char* rel) { return [rel](QDialog& d) { choose(d, rel), press(d, "Add"); }; };
  const auto removeRow = [](int row) { return [row](QDialog& d) { selectRows(d, {row}), press(d, "Remove"); }; };
  const auto both = [](Steps a, Steps b) { return [a, b](QDialog& d) { a(d), b(d); }; };
  // Row numbers refer to the list each dialog shows at that moment. In "removed and added again",
  // the first dialog goes from books, shelves, guides to books, guides, shelves; the second still
  // sees the original order, so its row 2 is guides. The first dialog's net change is nothing, and
  // shelves keeps its place in the file.
  const struct Case {
    const char* name;
    QString before;
    Steps first, second;  // the second dialog saves first
    QString after;
  } cases[] = {
      {"each adds a folder", drive + "/books", add("shelves"), add("books/manuals"),
       drive + "/books;" + drive + "/books/manuals;" + drive + "/shelves"},
      {"one removes, the other adds", drive + "/books;" + drive + "/books/guides", removeRow(1), add("shelves"),
       drive + "/books;" + drive + "/shelves"},
      {"each removes another folder", drive + "/books;" + drive + "/shelves;" + drive + "/books/guides",
       removeRow(1), removeRow(2), drive + "/books"},
      {"both add one folder", drive + "/books", add("shelves"), add("shelves"), drive + "/books;" + drive + "/shelves"},
      {"added and removed again is no change", drive + "/books;" + drive + "/shelves",
       both(add("books/manuals"), removeRow(2)), removeRow(1), drive + "/books"},
      {"removed and added again is no change", drive + "/books;" + drive + "/shelves;" + drive + "/books/guides",
       both(removeRow(1), add("shelves")), removeRow(2), drive + "/books;" + drive + "/shelves"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the calls of the previous case, so that the message check below speaks for this one.
    ui.calls.clear();
    settings(c.before);
    script([&](QDialog& d) {
      c.first(d);
      // Queued after the first dialog has made its changes and just before the second is
      // constructed. The second dialog opens, saves and closes within the constructor of later,
      // and only then does the first press Save.
      script([&](QDialog& other) {
        c.second(other);
        press(other, "Save");
      });
      vmkjloc later(sys, user, nullptr);
      press(d, "Save");
    });
    vmkjloc loc(sys, user, nullptr);
    // A new settings object reads the list back from the file, independent of what either dialog
    // holds.
    EXPECT_EQ(vmkconfig(sys, user, "", nullptr).seekVar("Book Search Path"), c.after);
    EXPECT_TRUE(ui.callsOf(Kind::Message).isEmpty());
  }
}

TEST_F(Loc, AddingAFolderTwiceOrWithNothingChosenAddsNothing) {
  settings(drive + "/books");
  QDialog* seen = nullptr;
  std::string out;
  script([&](QDialog& d) {
    seen = &d;
    // Capture covers just this one click, so the comparison below sees its output alone. Pressing
    // Add with nothing chosen prints a line and shows no box, which is why two boxes are expected
    // and not three.
    testing::internal::CaptureStdout();
    press(d, "Add");  // nothing chosen yet
    out = testing::internal::GetCapturedStdout();
    choose(d, "books");  // already configured
    press(d, "Add");
    choose(d, "shelves");
    press(d, "Add");
    press(d, "Add");
    EXPECT_EQ(shown(d), QStringList({drive + "/books", drive + "/shelves"}));
    press(d, "Cancel");
  });
  vmkjloc loc(sys, user, nullptr);
  EXPECT_EQ(out, "no dir selected !\n");
  const auto boxes = ui.callsOf(Kind::Message);
  ASSERT_EQ(boxes.size(), 2);
  for (const auto& b : boxes) {
    EXPECT_EQ(b.title, "KWD Lumeleaf Reader");
    EXPECT_EQ(b.icon, llui::Icon::Error);
    // The dialog has closed by now; seen serves only for comparing addresses and must not be
    // dereferenced.
    EXPECT_EQ(b.parent, seen);
  }
  EXPECT_EQ(boxes[0].text, "Path already defined " + drive + "/books");
  EXPECT_EQ(boxes[1].text, "Path already defined " + drive + "/shelves");
  // Cancel does not empty the log of additions, and the refused duplicates never entered it.
  EXPECT_EQ(loc.getAddDirs(), QStringList{drive + "/shelves"});
}

// "The last" means the only entry left, not the bottom row: the bottom row is removed below
// without objection.
TEST_F(Loc, RemoveTakesTheFirstSelectedEntryButNeverTheLast) {
  settings(drive + "/books;" + drive + "/shelves;" + drive + "/books/guides");
  script([&](QDialog& d) {
    press(d, "Remove");  // nothing selected
    EXPECT_EQ(list(d)->count(), 3);
    // Selected in the order 2, 1, yet row 1 (shelves) goes: the topmost selected row counts, not
    // the one selected first.
    selectRows(d, {2, 1});
    press(d, "Remove");
    EXPECT_EQ(shown(d), QStringList({drive + "/books", drive + "/books/guides"}));
    // Added and removed again: the folder stands in both logs.
    choose(d, "books/manuals");
    press(d, "Add");
    // The list is now books, guides, manuals, so row 2 is the folder just added. Removing row 0
    // then takes books and leaves guides alone.
    selectRows(d, {2});
    press(d, "Remove");
    selectRows(d, {0});
    press(d, "Remove");
    selectRows(d, {0});
    press(d, "Remove");  // the last one stays
    EXPECT_EQ(shown(d), QStringList{drive + "/books/guides"});
    press(d, "Save");
  });
  vmkjloc loc(sys, user, nullptr);
  EXPECT_TRUE(loc.isUpdated());
  EXPECT_EQ(loc.getAddDirs(), QStringList{drive + "/books/manuals"});
  // In order of removal. The refused attempt on guides leaves no entry.
  EXPECT_EQ(loc.getRemoveDirs(), QStringList({drive + "/shelves", drive + "/books/manuals", drive + "/books"}));
  vmkconfig c(sys, user, "", nullptr);
  EXPECT_EQ(c.seekVar("Book Search Path"), drive + "/books/guides");
}

TEST_F(Loc, ABlankSettingStartsEmptyAndSavesAnEmptyValue) {
  // Both parts around the ";" are blank and yield no entry, unlike an empty value, which stands
  // for the user data directory.
  settings(" ; ");
  script([&](QDialog& d) {
    EXPECT_EQ(list(d)->count(), 0);
    press(d, "Remove");
    press(d, "Save");
  });
  vmkjloc loc(sys, user, nullptr);
  EXPECT_FALSE(loc.isUpdated());
  EXPECT_TRUE(ui.callsOf(Kind::Message).isEmpty());
  // Save writes even when isUpdated() is false: the blank " ; " becomes an empty value.
  EXPECT_EQ(settingsBytes(), ("KWD Lumeleaf Reader\nBook Search Path=\nNotes Search Path=" + user + "\n").toUtf8());
}

TEST_F(Loc, AnEmptySettingListsTheUserDataDirectory) {
  // The settings object reads an empty value as the user data directory,
  // which is where the library then looks; the dialog shows the same.
  settings("");
  // chopped(1) drops the slash that SetUp puts at the end of user, as the list shows directories
  // without it.
  script([&](QDialog& d) { EXPECT_EQ(shown(d), QStringList{user.chopped(1)}); });
  vmkjloc loc(sys, user, nullptr);
}

TEST_F(Loc, CancelEscapeAndTheCloseControlWriteNothing) {
  settings(drive + "/books");
  const QByteArray before = settingsBytes();
  // updated differs for the close control: it leaves isUpdated() true after an addition, while
  // Cancel and Escape turn it false. A true result is thus no proof that the file was written.
  struct Case {
    const char* name;
    std::function<void(QDialog&)> close;
    bool updated;
  };
  const Case cases[] = {
      {"Cancel", [](QDialog& d) { press(d, "Cancel"); }, false},
      {"Escape", [](QDialog& d) { QTest::keyClick(d.findChild<vmkDTree*>("systemTree"), Qt::Key_Escape); }, false},
      {"close control", [](QDialog& d) { d.close(); }, true},
  };
  // The settings are written once, before the loop. Each round can add shelves afresh only because
  // the round before it saved nothing.
  for (const Case& c : cases) {
    bool closed = false;
    script([&](QDialog& d) {
      choose(d, "shelves");
      press(d, "Add");
      c.close(d);
      closed = !d.isVisible();
    });
    vmkjloc loc(sys, user, nullptr);
    EXPECT_TRUE(closed) << c.name;
    EXPECT_EQ(loc.isUpdated(), c.updated) << c.name;
    EXPECT_EQ(loc.getAddDirs(), QStringList{drive + "/shelves"}) << c.name;
    EXPECT_EQ(settingsBytes(), before) << c.name;
  }
  EXPECT_TRUE(ui.callsOf(Kind::Message).isEmpty());
}

TEST_F(Loc, AFailedWriteIsReportedAndTheDialogStillCloses) {
  settings(drive + "/books");
  const QByteArray before = settingsBytes();
  QDialog* seen = nullptr;
  bool closed = false;
  script([&](QDialog& d) {
    seen = &d;
    choose(d, "shelves");
    press(d, "Add");
    // Armed right before Save, so that the next replacement of a file is the one made by this
    // click. The rename step fails, and the old file must survive byte for byte.
    llfs::failNextForTesting(llfs::Step::Rename, EIO);
    press(d, "Save");
    closed = !d.isVisible();
  });
  vmkjloc loc(sys, user, nullptr);
  EXPECT_TRUE(closed);
  // The flag tells that the user changed the list, not that the change reached the file.
  EXPECT_TRUE(loc.isUpdated());
  EXPECT_EQ(settingsBytes(), before);
  const auto boxes = ui.callsOf(Kind::Message);
  // One failure gives two boxes: first the general one about the configuration file, then the one
  // about the book path. Both end with the same reason.
  ASSERT_EQ(boxes.size(), 2);
  const QString why = "cannot replace " + user + "pgwr.ini: Input/output error";
  EXPECT_EQ(boxes[0].text, "Error writing to configuration file.\n" + why);
  EXPECT_EQ(boxes[1].text, "Path for books could not be changed\n" + why);
  EXPECT_EQ(boxes[1].icon, llui::Icon::Error);
  EXPECT_EQ(boxes[1].title, "KWD Lumeleaf Reader");
  EXPECT_EQ(boxes[1].parent, seen);
}

TEST_F(Loc, AFolderNameTheSettingCannotHoldIsRefused) {
  // Stored, "x;y" would come back as two other directories and a line
  // break would start a setting of its own.
  ASSERT_TRUE(QDir().mkpath(drive + "/x;y"));
  // A line break is legal in a POSIX file name. choose() splits at "/" only, so the whole name is
  // a single part.
  ASSERT_TRUE(QDir().mkpath(drive + "/a\nNotes Search Path=b"));
  settings(drive + "/books");
  const QByteArray before = settingsBytes();
  script([&](QDialog& d) {
    choose(d, "x;y");
    press(d, "Add");
    choose(d, "a\nNotes Search Path=b");
    press(d, "Add");
    EXPECT_EQ(shown(d), QStringList{drive + "/books"});
    // Neither folder got into the list, so this Save has no change to store and the file stays as
    // it was.
    press(d, "Save");
  });
  vmkjloc loc(sys, user, nullptr);
  EXPECT_FALSE(loc.isUpdated());
  EXPECT_TRUE(loc.getAddDirs().isEmpty());
  const auto boxes = ui.callsOf(Kind::Message);
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_EQ(boxes[0].text, "A path that contains \";\" or a line break cannot be a User Defined Directory: " + drive +
                               "/x;y\nThe directory " + drive +
                               "/x;y holds \";\", which separates the directories of a list in pgwr.ini.");
  EXPECT_EQ(settingsBytes(), before);
}

// An empty "Book Search Path" stands for the user folder: one whose path
// holds ";" cannot be written into the list, and the refusal says so on a
// line of its own. A list the line can hold is saved without a box.
TEST_F(Loc, AUserFolderHoldingASemicolonIsNamedWhenTheListIsRefused) {
  struct Case {
    const char* userFolder;
    QString box;
  };
  // %1 is replaced by the temporary base folder, known only at run time. An empty box means that
  // the save must succeed.
  const Case cases[] = {
      {"/us;er/", "Path for books could not be changed\nThe directory %1/us;er holds \";\", which separates the "
                  "directories of a list in pgwr.ini."},
      {"/plain/", QString()},
  };
  for (const Case& c : cases) {
    ui.calls.clear();
    const QString base = QFileInfo(tmp.path()).canonicalFilePath();
    // Changing the fixture's member redirects settings(), settingsBytes() and the dialog together
    // to the new user folder.
    user = base + c.userFolder;
    ASSERT_TRUE(QDir().mkpath(user));
    settings(QString());
    const QByteArray before = settingsBytes();
    script([&](QDialog& d) {
      EXPECT_EQ(shown(d), QStringList{user.chopped(1)}) << c.userFolder;
      // Adding a valid folder turns the empty value into a list that must name the user folder as
      // well. With "us;er" that list cannot be written, so Save is refused although shelves itself
      // is fine.
      choose(d, "shelves");
      press(d, "Add");
      press(d, "Save");
    });
    vmkjloc loc(sys, user, nullptr);
    const auto boxes = ui.callsOf(Kind::Message);
    if (c.box.isEmpty()) {
      EXPECT_TRUE(boxes.isEmpty()) << c.userFolder;
      EXPECT_NE(settingsBytes(), before) << c.userFolder;
    } else {
      ASSERT_EQ(boxes.size(), 1) << c.userFolder;
      EXPECT_EQ(boxes[0].text, c.box.arg(base)) << c.userFolder;
      EXPECT_EQ(settingsBytes(), before) << c.userFolder;
    }
  }
}

// Runs without the fixture: the rules need no dialog, settings file or existing folder.
TEST(LocRules, AddDecidesByThePathAlone) {
  struct Case {
    QString path;
    vmkjlocRules::AddResult result;
    QString message;
  };
  using R = vmkjlocRules::AddResult;
  // QString() and "" compare equal in Qt, so the first two cases can be told apart only by
  // isNull(). In the "\r" case the message carries the raw character in its first line and a
  // written-out backslash and r in its second.
  const Case cases[] = {
      {QString(), R::NothingSelected, ""},
      {"", R::Empty, ""},
      {"/books", R::Duplicate, "Path already defined /books"},
      {"/Books", R::Added, ""},  // case counts
      {"C:", R::DriveOnly, "You need to specify a directory on drive C:"},
      {"/media/disk:", R::DriveOnly, "You need to specify a directory on drive /media/disk:"},
      {"/a;b", R::Unstorable,
       "A path that contains \";\" or a line break cannot be a User Defined Directory: /a;b\n"
       "The directory /a;b holds \";\", which separates the directories of a list in pgwr.ini."},
      {"/a\rb", R::Unstorable,
       "A path that contains \";\" or a line break cannot be a User Defined Directory: /a\rb\n"
       "The directory /a\\rb holds a line break, which would end its line in pgwr.ini."},
      {"/a b", R::Added, ""},
  };
  for (const Case& c : cases) {
    // New rules for each case, so that a path added by one cannot become a duplicate in the next.
    vmkjlocRules rules({"/books"});
    EXPECT_EQ(rules.add(c.path), c.result) << c.path.toStdString();
    EXPECT_EQ(vmkjlocRules::refusal(c.result, c.path), c.message) << c.path.toStdString();
    const bool added = c.result == R::Added;
    EXPECT_EQ(rules.isUpdated(), added);
    EXPECT_EQ(rules.paths().size(), added ? 2 : 1);
    EXPECT_EQ(rules.paths(), added ? (QStringList{"/books", c.path}) : QStringList{"/books"});
  }
  vmkjlocRules empty({});
  EXPECT_TRUE(empty.paths().isEmpty());
  // With no entries even index 0 is out of range. Remove answers false for it and for -1, the row
  // Qt reports when there is none.
  EXPECT_FALSE(empty.remove(0));
  EXPECT_FALSE(empty.remove(-1));
}

TEST_F(Loc, TheReadersCommandOpensTheDialogOverTheWindow) {
  settings(drive + "/books");
  // The command has no paths of its own to pass on, so these static members must be set before the
  // action is triggered.
  vmkBFrame::runDir = sys;
  vmkBFrame::userDataDirectory = user;
  vmkjloc::installHooks();
  auto* frame = new vmkBFrame(QStringLiteral("KWD Lumeleaf Reader"));
  QStringList listed;
  script([&](QDialog& d) {
    listed = shown(d);
    choose(d, "shelves");
    press(d, "Add");
    press(d, "Save");
  });
  // The dialog runs inside trigger(), so the script has ended and the file is written when the
  // checks below begin.
  frame->action("preferenceItem")->trigger();
  const auto runs = ui.callsOf(Kind::Exec);
  ASSERT_EQ(runs.size(), 1);
  EXPECT_EQ(runs[0].title, vmkjloc::kTitle);
  EXPECT_EQ(runs[0].parent, frame);
  EXPECT_EQ(listed, QStringList{drive + "/books"});
  EXPECT_EQ(vmkconfig(sys, user, "", nullptr).seekVar("Book Search Path"), drive + "/books;" + drive + "/shelves");
  // Static hooks outlive this test; they are cleared so that later code in this process does not
  // open the dialog through them.
  vmkBFrame::directoriesDialog = nullptr;
  vmkconfig::setDirectoryDialog(nullptr);
  delete frame;
}

}  // namespace

int main(int argc, char** argv) {
  // Widgets and fonts need the application object first, hence a main of its own. Qt takes its own
  // options out of argc and argv before GoogleTest reads the rest.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
