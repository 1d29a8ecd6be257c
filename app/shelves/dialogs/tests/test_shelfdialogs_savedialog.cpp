// The save dialog: its rules over typed names and listings, and the dialog
// itself driven as a user would, offscreen.
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include "dialog_test_support.h"
#include "drive/vmkdrive.h"
#include "ui/scriptedui.h"
#include "vmkSaveDialog.h"
#include "vmkSaveDialogRules.h"

namespace {

// Builds a small tree in a temporary folder that also serves as the home drive. Message boxes,
// questions and inner dialogs go to the scripted ui, which answers them and records each call.
class SaveDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    root = QDir::cleanPath(dir.path());
    // The drives of the folder tree: "/" and, here, a stand-in home.
    lldrive::setFileSystemRootsForTesting({"/", root.toStdString()});
    // The mixed case of the names is deliberate: it lets the tests tell sorting without regard to
    // case from plain byte order, and SHELF.BKS shows whether the extension filter minds case.
    for (const char* d : {"sub", "Beta", "alpha", "sub/inner"}) QDir(root).mkpath(QString::fromLatin1(d));
    for (const char* f : {"b.bks", "A.bks", "c.bks", "SHELF.BKS", "notes.txt", "sub/in.bks"})
      dlgtest::writeFile(root + QLatin1Char('/') + QString::fromLatin1(f), "x");
  }
  void TearDown() override {
    // Both settings are static and would otherwise reach the tests that follow.
    lldrive::setFileSystemRootsForTesting({});
    vmkSaveDialog::unreadableForTesting = nullptr;
  }
  QString p(const char* rel) const { return root + QLatin1Char('/') + QString::fromLatin1(rel); }
  QTemporaryDir dir;
  QString root;
  llui::ScriptedUi ui;
};

}  // namespace

TEST_F(SaveDialogTest, ListingSortsFoldersFirstAndFiltersByExtensionAsWritten) {
  const QStringList all = *vmkSaveDialogRules::listDirectory(root, QStringLiteral("*"));
  // Folders come first, then files, each group sorted without regard to case. Byte order would put
  // Beta before alpha and SHELF.BKS before b.bks.
  EXPECT_EQ(all, (QStringList{p("alpha"), p("Beta"), p("sub"), p("A.bks"), p("b.bks"), p("c.bks"), p("notes.txt"),
                              p("SHELF.BKS")}));
  // The filter applies to files alone, so the three folders stay. SHELF.BKS drops out because its
  // extension is compared as written.
  EXPECT_EQ(*vmkSaveDialogRules::listDirectory(root, QStringLiteral("bks")),
            (QStringList{p("alpha"), p("Beta"), p("sub"), p("A.bks"), p("b.bks"), p("c.bks")}));
  EXPECT_EQ(*vmkSaveDialogRules::listDirectory(root, QString()), all);
  // A missing folder, or a path that is a file, gives no list at all, which callers can tell from
  // the empty list of an empty folder.
  EXPECT_FALSE(vmkSaveDialogRules::listDirectory(p("nowhere"), QStringLiteral("*")));
  EXPECT_FALSE(vmkSaveDialogRules::listDirectory(p("A.bks"), QStringLiteral("*")));
}

TEST_F(SaveDialogTest, DirectoryComboFromTheDriveDown) {
  const QStringList drives{QStringLiteral("/"), root};
  QStringList items;
  // The result is the index of the folder in items, which the call fills anew. Here sub/inner is
  // the fourth entry, so the index is 3.
  EXPECT_EQ(vmkSaveDialogRules::directoryItems(drives, p("sub/inner"), items), 3);
  EXPECT_EQ(items, (QStringList{QStringLiteral("/"), root, p("sub"), p("sub/inner")}));
  // A folder that does not exist selects its nearest existing parent.
  EXPECT_EQ(vmkSaveDialogRules::directoryItems(drives, p("sub/gone/deeper"), items), 2);
  EXPECT_EQ(items, (QStringList{QStringLiteral("/"), root, p("sub")}));
  EXPECT_EQ(vmkSaveDialogRules::directoryItems(drives, root, items), 1);
  EXPECT_EQ(items, drives);
  // Outside the home drive the folders hang below "/".
  EXPECT_EQ(vmkSaveDialogRules::directoryItems(drives, QStringLiteral("/usr/share"), items), 2);
  EXPECT_EQ(items, (QStringList{QStringLiteral("/"), QStringLiteral("/usr"), QStringLiteral("/usr/share"), root}));
  // A file gives its folder, a path in a missing folder gives the nearest parent that exists, and
  // an empty path gives the user's home.
  EXPECT_EQ(vmkSaveDialogRules::startingFolder(p("A.bks")), root);
  EXPECT_EQ(vmkSaveDialogRules::startingFolder(p("gone/x.qdx")), root);
  EXPECT_EQ(vmkSaveDialogRules::startingFolder(QString()), QDir::homePath());
}

TEST_F(SaveDialogTest, AcceptingTypedNames) {
  vmkSaveDialogRules r;
  r.addFileFilter(QStringLiteral("Bookshelf(.bks)"), QStringLiteral("BKS"));
  // The extension was added as BKS and comes back in lower case, the form that is appended to a
  // typed name.
  EXPECT_EQ(r.selectedExtension(), QStringLiteral("bks"));
  // ROOT stands for the temporary folder, whose path is known at run time, and is replaced in
  // every column but the name. Traced: "shelf" has no extension, so it becomes ROOT/shelf.bks,
  // while "shelf.txt" keeps the one it has.
  const struct {
    const char* typed;
    const char* saved;        // "" = nothing chosen
    const char* error;        // first box text, "" = none
    const char* name;         // name field afterwards, "-" = untouched
    const char* entered;      // folder entered, "" = none
  } cases[] = {
      {"", "", "Empty file spec.", "-", ""},
      {"shelf", "ROOT/shelf.bks", "", "shelf.bks", ""},
      {"shelf.txt", "ROOT/shelf.txt", "", "shelf.txt", ""},
      {"sub", "", "", "-", "ROOT/sub"},  // an existing folder is entered
      {"ROOT/sub/new", "ROOT/sub/new.bks", "", "new.bks", "ROOT/sub"},
      {"ROOT/gone/new", "", "Directory path ROOT/gone either does not exist or is invalid.", "new.bks", ""},
      {".bks", "", "Cannot save file without a name.", "", ""},
      {"ROOT/sub/.bks", "ROOT/sub/.bks", "", ".bks", "ROOT/sub"},
  };
  for (const auto& c : cases) {
    QString typed = QString::fromLatin1(c.typed).replace(QStringLiteral("ROOT"), root);
    // The folder row is handed over as a full path.
    if (typed == QLatin1String("sub")) typed = p("sub");
    const auto a = r.accept(typed, root);
    EXPECT_EQ(a.saveFile, QString::fromLatin1(c.saved).replace(QStringLiteral("ROOT"), root)) << c.typed;
    EXPECT_EQ(a.errors.isEmpty() ? QString() : a.errors.first().second,
              QString::fromLatin1(c.error).replace(QStringLiteral("ROOT"), root))
        << c.typed;
    if (QByteArray(c.name) != "-")
      EXPECT_EQ(a.nameText.value_or(QStringLiteral("<none>")), QString::fromLatin1(c.name)) << c.typed;
    EXPECT_EQ(a.enterFolder.value_or(QString()), QString::fromLatin1(c.entered).replace(QStringLiteral("ROOT"), root))
        << c.typed;
  }
  // "All Files": the name stays without an extension.
  r.selectFilter(1);
  EXPECT_EQ(r.accept(QStringLiteral("plain"), root).saveFile, p("plain"));
}

TEST_F(SaveDialogTest, ExtensionRules) {
  vmkSaveDialogRules r;
  r.addFileFilter(QStringLiteral("Extended Shelf(.qdx)"), QStringLiteral("qdx"));
  // Without the restriction the filter's extension does not limit what may be saved. From the next
  // line on it does, and case then counts.
  EXPECT_TRUE(r.isValidExtension(QStringLiteral(".QDX")));
  r.setExtensionRestriction(true);
  EXPECT_TRUE(r.isValidExtension(QStringLiteral(".qdx")));
  EXPECT_FALSE(r.isValidExtension(QStringLiteral(".QDX")));  // as written
  EXPECT_FALSE(r.isValidExtension(QStringLiteral(".bks")));
  const auto a = r.accept(QStringLiteral("SHELF.QDX"), root);
  EXPECT_TRUE(a.saveFile.isEmpty());
  // value(0) gives an empty pair if there is no error, so a broken rule fails the comparison and
  // does not stop the program. The pair holds the box's title and then its text.
  EXPECT_EQ(a.errors.value(0).second, QStringLiteral("Cannot save files of this type!"));
  EXPECT_EQ(a.errors.value(0).first, QStringLiteral("ERROR"));
  EXPECT_EQ(r.accept(QStringLiteral("shelf.qdx"), root).saveFile, p("shelf.qdx"));
  vmkSaveDialogRules open;
  // A prohibition works without any filter and without regard to case: EXE also bars ".exe", and
  // every other type stays open.
  open.prohibitFileOfType(QStringLiteral("EXE"));
  EXPECT_FALSE(open.isValidExtension(QStringLiteral(".exe")));
  EXPECT_TRUE(open.isValidExtension(QStringLiteral(".bks")));
}

TEST_F(SaveDialogTest, DialogListsNothingUntilAFilterIsAdded) {
  vmkSaveDialog d(nullptr, QString(), p("A.bks"), dlgtest::sysDir());
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Save"));
  EXPECT_EQ(d.currentDirectory(), root);  // a file starts in its folder
  EXPECT_TRUE(d.listedPaths().isEmpty());
  EXPECT_EQ(d.directoryComboPaths(), (QStringList{QStringLiteral("/"), root}));
  d.addFileFilter(QStringLiteral("Bookshelf(.bks)"), QStringLiteral("bks"));
  EXPECT_EQ(d.getSelectedFileFilterExtension(), QStringLiteral("bks"));
  EXPECT_EQ(d.listedPaths(), (QStringList{p("alpha"), p("Beta"), p("sub"), p("A.bks"), p("b.bks"), p("c.bks")}));
  // Cancel is the result from the start, so a dialog that is left without a choice reads as
  // cancelled.
  EXPECT_EQ(d.getReturnValue(), vmkSaveDialog::CANCEL_OPTION);
}

TEST_F(SaveDialogTest, UserMovesBetweenFoldersAndSaves) {
  vmkSaveDialog d(nullptr, QStringLiteral("Save Bookshelf"), root, dlgtest::sysDir());
  d.addFileFilter(QStringLiteral("Bookshelf(.bks)"), QStringLiteral("bks"));
  d.setFileName(QStringLiteral("my_shelf"));
  d.show();
  // Selecting a folder turns the main button into "Open"; selecting a file
  // takes its name.
  d.selectListRow(2);
  EXPECT_TRUE(d.mainButtonOpens());
  d.selectListRow(4);
  EXPECT_FALSE(d.mainButtonOpens());
  EXPECT_EQ(dlgtest::child<QLineEdit>(d, "nameField")->text(), QStringLiteral("b.bks"));
  d.selectListRow(2);
  d.pressMainButton();  // "Open" enters sub
  EXPECT_EQ(d.currentDirectory(), p("sub"));
  EXPECT_FALSE(d.mainButtonOpens());
  EXPECT_EQ(d.directoryComboPaths(), (QStringList{QStringLiteral("/"), root, p("sub")}));
  // Row 0, as the folder inner sorts before the file in.bks.
  d.doubleClickRow(0);  // inner
  EXPECT_EQ(d.currentDirectory(), p("sub/inner"));
  d.pressUpOneLevel();
  EXPECT_EQ(d.currentDirectory(), p("sub"));
  d.pressUpOneLevel();
  d.pressUpOneLevel();  // the home drive is a root: nothing happens
  EXPECT_EQ(d.currentDirectory(), root);
  // Indexes into the folder combo: 0 is "/" and 1 is the home drive, which stays in the list while
  // "/" is shown.
  d.chooseDirectory(0);
  EXPECT_EQ(d.currentDirectory(), QStringLiteral("/"));
  d.pressUpOneLevel();
  EXPECT_EQ(d.currentDirectory(), QStringLiteral("/"));
  d.chooseDirectory(1);
  // Enter with a folder selected accepts the typed name; it does not open.
  d.selectListRow(0);
  // Typed after the selection, so that the name is what the user entered last when Return is
  // pressed.
  dlgtest::child<QLineEdit>(d, "nameField")->setText(QStringLiteral("fresh"));
  // Sent to the dialog itself and not to a field, so it is the dialog's own handling of Return
  // that is tested.
  QTest::keyClick(&d, Qt::Key_Return);
  EXPECT_EQ(d.getReturnValue(), vmkSaveDialog::SAVE_OPTION);
  EXPECT_EQ(d.getSaveFile(), p("fresh.bks"));
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_TRUE(ui.callsOf(llui::ScriptedUi::Kind::Message).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(p("fresh.bks")));  // the dialog writes nothing
}

TEST_F(SaveDialogTest, ReplacingAskesFirst) {
  vmkSaveDialog d(nullptr, QString(), root, dlgtest::sysDir());
  d.addFileFilter(QStringLiteral("Bookshelf(.bks)"), QStringLiteral("bks"));
  d.setFileName(QStringLiteral("A"));
  // The answers are used in order: the first attempt is told No and the second Yes.
  ui.answers = {llui::Answer::No, llui::Answer::Yes};
  d.processOpenOrChangeEvent();
  // A dialog's result is Rejected from the start, so this shows that the refused replacement did
  // not accept it. The same dialog can then be tried again.
  EXPECT_EQ(d.result(), QDialog::Rejected);
  const auto asked = ui.callsOf(llui::ScriptedUi::Kind::Question);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].title, QStringLiteral("File Exists"));
  EXPECT_EQ(asked[0].text, QStringLiteral("File Exists, Replace the existing one?"));
  EXPECT_EQ(asked[0].icon, llui::Icon::Warning);
  d.processOpenOrChangeEvent();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // The question was about A.bks and not the typed A: the extension is added before the check for
  // an existing file.
  EXPECT_EQ(d.getSaveFile(), p("A.bks"));
}

TEST_F(SaveDialogTest, CreatingFolders) {
  vmkSaveDialog d(nullptr, QString(), root, dlgtest::sysDir());
  d.addFileFilter(QStringLiteral("Bookshelf(.bks)"), QStringLiteral("bks"));
  // Makes a script that types the given name and presses OK. The text is captured by value,
  // because the script runs later, when the folder dialog opens.
  auto name = [](const QString& text) {
    return [text](QDialog& folder) {
      EXPECT_EQ(folder.windowTitle(), QStringLiteral("Create Folder"));
      auto* field = dlgtest::child<QLineEdit>(folder, "folderName");
      EXPECT_EQ(field->text(), QStringLiteral("New Folder"));
      field->setText(text);
      dlgtest::click(folder, "okButton");
    };
  };
  ui.dialogScripts.push_back(name(QStringLiteral("Made Here")));
  d.pressCreateNewFolder();
  EXPECT_TRUE(QFileInfo(p("Made Here")).isDir());
  EXPECT_TRUE(d.listedPaths().contains(p("Made Here")));
  // An existing name keeps the folder dialog open; Cancel then creates nothing.
  ui.dialogScripts.push_back([&](QDialog& folder) {
    dlgtest::child<QLineEdit>(folder, "folderName")->setText(QStringLiteral("sub"));
    dlgtest::click(folder, "okButton");
    // OK was refused, so the same dialog is still up and has to be ended with Cancel; otherwise
    // the call that opened it would not return.
    EXPECT_TRUE(folder.isVisible());
    dlgtest::click(folder, "cancelCreateButton");
  });
  d.pressCreateNewFolder();
  auto boxes = ui.callsOf(llui::ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].text, QStringLiteral("Folder Already Exists"));
  // A folder that cannot be made is said so.
  dlgtest::writeFile(p("plainfile"), "x");
  ui.dialogScripts.push_back(name(QStringLiteral("plainfile/below")));
  d.pressCreateNewFolder();
  boxes = ui.callsOf(llui::ScriptedUi::Kind::Message);
  // The record of boxes grows over the whole test, so the second box is the new one.
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_EQ(boxes[1].text, QStringLiteral("Folder ") + p("plainfile/below") + QStringLiteral(" could not be created."));
}

TEST_F(SaveDialogTest, UnreadableFolderKeepsTheListing) {
  vmkSaveDialog d(nullptr, QString(), root, dlgtest::sysDir());
  d.addFileFilter(QStringLiteral("Bookshelf(.bks)"), QStringLiteral("bks"));
  const QStringList before = d.listedPaths();
  // Stands in for a folder without read permission, which would not stop a test that runs as root.
  vmkSaveDialog::unreadableForTesting = [this](const QString& dir) { return dir == p("sub"); };
  d.doubleClickRow(2);
  // The old listing must stay when the new folder cannot be read, so the user is not left with an
  // empty list.
  EXPECT_EQ(d.listedPaths(), before);
  const auto boxes = ui.callsOf(llui::ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].text, QStringLiteral("Directory ") + p("sub") + QStringLiteral(" cannot be read."));
}

TEST_F(SaveDialogTest, CancelAndClose) {
  vmkSaveDialog d(nullptr, QString(), root, dlgtest::sysDir());
  // A name is already set, which shows that cancelling yields no file even when one could have
  // been formed.
  d.setFileName(QStringLiteral("x"));
  d.pressCancel();
  EXPECT_EQ(d.getReturnValue(), vmkSaveDialog::CANCEL_OPTION);
  EXPECT_TRUE(d.getSaveFile().isEmpty());
  vmkSaveDialog e(nullptr, QString(), root, dlgtest::sysDir());
  e.show();
  // Closing the window without pressing any button must count as a cancel too.
  e.close();
  EXPECT_EQ(e.getReturnValue(), vmkSaveDialog::CANCEL_OPTION);
}

DIALOG_TEST_MAIN
