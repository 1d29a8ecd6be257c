// The reader window's menus, tool bar and commands, offscreen on books
// written by the book writer: every item with its text, mnemonic and
// accelerator, the enabling rules, and what each command does.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QTreeView>
#include <functional>
#include <sstream>

#include "bookwriter.h"
#include "render_test_support.h"
#include "services_test_support.h"
#include "source.h"
#include "ui/scriptedui.h"
#include "vmkBFrame.h"
#include "vmkBTree.h"
#include "vmkHelperList.h"
#include "vmkgetStart.h"
#include "vmkjbook.h"
#include "vmkjnote.h"
#include "vmkjnotes.h"
#include "vmkpEditorPane.h"
#include "vmksearchBook.h"

namespace bw = lumeleaf::bookwriter;
using Kind = llui::ScriptedUi::Kind;

namespace {

// Drives a vmkBFrame through its actions, choosers and keys, then reads the outcome from the
// window, the cached page files, the ini files and printed PDFs. The Commands fixture writes two
// small books into a temporary folder and points the static directories of vmkBFrame at its
// folders before a window is built. Its open() registers a window for deletion and runs the event
// loop until the contents tree is filled. Answers for dialogs, file choosers and print requests
// are queued in the scripted ui before the command that consumes them is triggered; the calls it
// recorded are checked afterwards. Where objects are removed with deleteLater(), the tests deliver
// the deferred deletions themselves, as no event loop is running.
QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR"); }

// Topic 1 is the contents topic; the header names topics for the figures,
// tables and index lists and lists topics 3 and 5 as revised.
const char* kSource = R"(.format 2
.codepage 1
.language US
CTITLE=Commands Test Book
CSTITLE=Commands Test
CVERSION=2.0
CDOCNUM=CT-1
CFIGURES=FIGS
CTABLES=TABS
CINDEX=IDX
CREVISIONS
CRC 1 3 5
.contents CONTENTS Contents
.topic A 1 Alpha
 Alpha text.
.topic B 1 Beta
 Beta text.
.ref BETAREF
.topic C 1 Gamma
 Gamma text.
.topic D 1 Delta
 Delta text.
.topic FIGS 1 Figures
 Figure list.
.topic TABS 1 Tables
 Table list.
.topic IDX 1 Index
 Index text.
)";

// No lists, no revisions.
const char* kPlainSource = R"(.format 2
.codepage 1
.language US
CTITLE=Plain Book
CSTITLE=Plain
CVERSION=2.0
.contents CONTENTS Contents
.topic P 1 Plain one
 Plain text one.
.topic Q 1 Plain two
 Plain text two.
)";

// Returns the standard output of a program. The result is empty when the program cannot start or
// takes longer than 30 seconds, and an empty text also satisfies a check that some words are
// absent, so callers need at least one check for words that are present.
QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(30000)) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Lets Qt parse the page and drop the markup, so that a search for a sentence is not broken by
// tags between its words.
QString plainText(const QString& html) {
  QTextDocument doc;
  doc.setHtml(html);
  return doc.toPlainText();
}

// Members are destroyed in reverse order after TearDown(), so the temporary folder is removed once
// the windows that use its files are gone.
struct Commands : ::testing::Test {
  llui::ScriptedUi ui;
  QTemporaryDir dir;
  QString book, plain, user;
  // QPointers, because a test may close a window or let it be destroyed: the pointer then reads
  // null and the delete in TearDown() does nothing.
  std::vector<QPointer<vmkBFrame>> frames;

  // The directories are static members of vmkBFrame and keep their values from one test to the
  // next, so they are set anew here, before a window is constructed.
  void SetUp() override {
    ensureApp();
    // Ends with a slash, as the code below and the tests append file names to it directly.
    user = dir.path() + "/user/";
    // mkpath() creates the missing parents too, so this makes both the user folder and its notes
    // folder.
    QDir().mkpath(user + "notes");
    // Notes go to a folder of the test.
    writeBytes(user + "pgwr.ini", ("KWD Lumeleaf Reader\nNotes Search Path=" + user + "notes\n").toUtf8());
    vmkBFrame::userDataDirectory = user;
    vmkBFrame::runDir = sysDir() + "/";
    // The user's guide test switches this flag; left set, it would keep a later test's guide
    // command from opening a window.
    vmkBFrame::usersGuideOpened = false;
    book = write("commands.boo", kSource);
    plain = write("plain.boo", kPlainSource);
  }
  // Deletes the windows first and then delivers the deletions they deferred, so that no widget of
  // one test is still found among the top-level widgets by the next.
  void TearDown() override {
    for (auto& f : frames) delete f.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Compiles a source text into a book file and returns its path. Writing the same name again
  // replaces the book, which the cached-page test uses to change a book under an open window.
  QString write(const char* name, const char* source) {
    const QString path = dir.path() + "/" + name;
    std::istringstream in(source);
    bw::writeBookFile(bw::parseSource(in), path.toStdString());
    return path;
  }
  // Takes the arguments by value because it appends the system folder to them. The window is
  // registered in frames at once, so it is deleted even when the test stops at a failed ASSERT.
  vmkBFrame* open(QStringList args) {
    args << "-d" << sysDir();
    frames.emplace_back(new vmkBFrame(args));
    // These books hold no contents records: their trees are filled from the
    // topics' headings after the first page.
    vmkBFrame* f = frames.back();
    // The bound of 1000 rounds keeps a tree that never fills from hanging the run; the test then
    // goes on and fails at its own checks.
    for (int i = 0; i < 1000 && f->contentsPending(); ++i) QCoreApplication::processEvents();
    return f;
  }
  static QString paneText(vmkBFrame* f) { return f->topicPane()->toPlainText(); }
  static QMenu* menu(vmkBFrame* f, const char* member) { return f->menuBar()->findChild<QMenu*>(member); }
  static QComboBox* chooser(vmkBFrame* f, const char* name) { return f->findChild<QComboBox*>(name); }
  // Qt sends activated() for a user's choice and not for setCurrentText(), so it is emitted by
  // hand. A text that is not in the list leaves the selection of a non-editable chooser as it was,
  // and the old row is then reported.
  static void choose(QComboBox* c, const QString& text) {
    c->setCurrentText(text);
    emit c->activated(c->currentIndex());
  }
  // Queues a script for the next dialog, so it has to be called before the command that opens it.
  // The step given as before runs ahead of the click, for example to type a topic ID. What that
  // step captures by reference must live until the command has run.
  void pressInDialog(const QString& button, std::function<void(QDialog&)> before = {}) {
    ui.dialogScripts.push_back([button, before](QDialog& d) {
      if (before) before(d);
      // The label is compared in full, and the first button that bears it is clicked.
      for (auto* b : d.findChildren<QPushButton*>())
        if (b->text() == button) {
          b->click();
          return;
        }
      // ADD_FAILURE marks the test as failed and lets it continue; the dialog is then left without
      // a click.
      ADD_FAILURE() << "no button " << button.toStdString();
    });
  }
};

// The contents node with this text.
QModelIndex node(QTreeView* tree, const QString& text) {
  // The search starts at the first top-level row, descends through all children and stops at the
  // first hit. Node texts consist of the topic's ID and its heading, such as "B Beta".
  const QModelIndexList found = tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, text, 1,
                                                     Qt::MatchExactly | Qt::MatchRecursive);
  // value(0) yields an invalid index when nothing matched, where first() on an empty list would be
  // undefined.
  return found.value(0);
}

// The shown text without its mnemonic mark, and the marked letter.
std::pair<QString, QChar> splitMnemonic(const QString& text) {
  // Walks the text once. For "E&xpand all" the mark at position 1 is skipped, X becomes the letter
  // and the shown text is "Expand all". Without a mark the letter stays a null QChar.
  QString shown;
  QChar letter;
  for (int i = 0; i < text.size(); ++i) {
    // A mark at the very end has no character to mark and is kept as text.
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      // A doubled mark stands for a literal ampersand: one is shown and no letter is taken. Of
      // several marked letters the first one counts, in upper case.
      if (text[i] != '&' && letter.isNull()) letter = text[i].toUpper();
    }
    shown += text[i];
  }
  return {shown, letter};
}

}  // namespace

// The window is built from its title alone, so no book is open and the enabling checked here is
// that of an empty reader. Comparing row by row and then the row counts finds missing, moved and
// additional items alike.
TEST_F(Commands, EveryMenuItemWithItsTextMnemonicAndAccelerator) {
  auto* f = new vmkBFrame(QStringLiteral("KWD Lumeleaf Reader"));
  frames.emplace_back(f);
  struct MenuRow {
    const char* member;
    const char* title;
    char mnemonic;
  };
  // The seven letters differ; two menus with the same one would make the Alt key ambiguous.
  const MenuRow menus[] = {{"fileMenu", "File", 'F'},     {"editMenu", "Edit", 'E'},   {"viewMenu", "View", 'V'},
                           {"navigateMenu", "Navigate", 'A'}, {"searchMenu", "Search", 'C'},
                           {"notesMenu", "Notes", 'O'},   {"helpMenu", "Help", 'H'}};
  const QList<QAction*> bar = f->menuBar()->actions();
  // An ASSERT, because the loop below indexes the bar by the rows of the table.
  ASSERT_EQ(bar.size(), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(bar[i]->menu()->objectName(), menus[i].member);
    const auto [shown, letter] = splitMnemonic(bar[i]->text());
    EXPECT_EQ(shown, menus[i].title);
    EXPECT_EQ(letter, QChar(menus[i].mnemonic)) << menus[i].title;
  }
  // Each menu's rows in order: "-" for a separator, ">" for a submenu.
  struct Item {
    const char* menu;
    const char* text;
    // The name under which action() finds the item. It is null for separators and submenus, whose
    // checks end before it is read.
    const char* member;
    // Zero means that no letter is marked.
    char mnemonic;
    // Empty means no accelerator: an empty text gives an empty QKeySequence, equal to the shortcut
    // of an action that has none.
    const char* keys;
    bool enabled;  // before a book is open
  };
  // The order of the entries within one menu is part of the expectation, since the n-th entry of a
  // menu is compared with its n-th row.
  const Item items[] = {
      {"fileMenu", "Open...", "openItem", 'O', "Ctrl+O", true},
      {"fileMenu", "-", nullptr, 0, "", false},
      {"fileMenu", "Book Description", "bookDescItem", 'D', "Ctrl+D", false},
      {"fileMenu", "Save Topic as HTML", "saveHTMLItem", 0, "", false},
      {"fileMenu", "-", nullptr, 0, "", false},
      {"fileMenu", "Print...", "printItem", 'P', "", false},
      {"fileMenu", "-", nullptr, 0, "", false},
      {"fileMenu", "Close", "exitItem", 'C', "", true},
      {"editMenu", "Copy", "copyItem", 'C', "Ctrl+C", false},
      {"editMenu", "-", nullptr, 0, "", false},
      {"editMenu", "Place Bookmark", "placeBookMarkItem", 'B', "", false},
      {"editMenu", "Remove Bookmark", "removeBookMarkItem", 'R', "", false},
      {"editMenu", "-", nullptr, 0, "", false},
      {"editMenu", "Select All", "selectAllItem", 'S', "Ctrl+/", false},
      {"editMenu", "Deselect All", "deselectAllItem", 'D', "Ctrl+\\", false},
      {"editMenu", "-", nullptr, 0, "", false},
      {"editMenu", "User Defined Directories...", "preferenceItem", 'F', "", true},
      {"viewMenu", "Expand all", "expandAllItem", 'X', "Ctrl+.", false},
      {"viewMenu", "Collapse All", "collapseAllItem", 'C', "Ctrl+-", false},
      {"viewMenu", "-", nullptr, 0, "", false},
      {"viewMenu", "Pictures", nullptr, 0, ">", true},
      {"viewMenu", "Definition Lists", nullptr, 0, ">", true},
      {"viewMenu", "Build", nullptr, 0, ">", true},
      {"navigateMenu", "By Topics", "byTopicsItem", 'T', "Ctrl+T", false},
      {"navigateMenu", "By Topics Seen", "byTopicsSeenItem", 'S', "Ctrl+H", false},
      {"navigateMenu", "By Revisions", "byRevisionsItem", 'R', "Ctrl+Shift+R", false},
      {"navigateMenu", "By Figures", "byFiguresItem", 'F', "Ctrl+F", false},
      {"navigateMenu", "By Tables", "byTablesItem", 'B', "Ctrl+B", false},
      {"navigateMenu", "By Index", "byIndexItem", 'X', "Ctrl+X", false},
      {"navigateMenu", "-", nullptr, 0, "", false},
      {"navigateMenu", "Go To Topic ID...", "goToTopicIDItem", 'G', "Ctrl+G", false},
      {"navigateMenu", "Go To Bookmark", "goToBookMarkItem", 'M', "", false},
      {"navigateMenu", "Go To Previous Topic", "goToPreviousTopicItem", 'V', "Ctrl+Up", false},
      {"navigateMenu", "Go To Next Topic", "goToNextTopicItem", 'X', "Ctrl+Down", false},
      {"searchMenu", "Search Book...", "searchBookItem", 'S', "Ctrl+S", false},
      {"searchMenu", "Display Search Results", "dispSearchResultsItem", 'R', "Ctrl+R", false},
      {"searchMenu", "-", nullptr, 0, "", false},
      {"searchMenu", "Go To Previous Match", "goToPrevMatchItem", 'P', "F2", false},
      {"searchMenu", "Go To Next Match", "goToNextMatchItem", 'N', "F3", false},
      {"searchMenu", "Go To Previous Topic Match", "goToPrevTopicMatchItem", 'T', "", false},
      {"searchMenu", "Go To Next Topic Match", "goToNextTopicMatchItem", 'X', "", false},
      {"notesMenu", "New...", "newNoteItem", 'N', "Ctrl+N", false},
      {"notesMenu", "Display Notes List", "displayNotesItem", 'L', "Ctrl+Shift+N", false},
      {"helpMenu", "Getting Started", "getStartItem", 'G', "", true},
      {"helpMenu", "User's Guide", "usersGuideItem", 'U', "", true},
      {"helpMenu", "-", nullptr, 0, "", false},
      {"helpMenu", "About Lumeleaf Reader", "aboutItem", 'A', "", true},
  };
  // Counts the rows checked so far for each menu. A menu not seen yet starts at 0, so the
  // "Open..." entry is compared with row 0 of the file menu and the separator after it with row 1.
  QHash<QString, int> row;
  for (const Item& it : items) {
    SCOPED_TRACE(it.text);
    QMenu* m = menu(f, it.menu);
    ASSERT_TRUE(m);
    const QList<QAction*> rows = m->actions();
    const int r = row[it.menu]++;
    ASSERT_LT(r, rows.size());
    QAction* a = rows[r];
    // Wrapped in a QByteArray to compare characters; two const char pointers would be compared by
    // address.
    if (QByteArray(it.text) == "-") {
      EXPECT_TRUE(a->isSeparator());
      continue;
    }
    const auto [shown, letter] = splitMnemonic(a->text());
    EXPECT_EQ(shown, it.text);
    if (QByteArray(it.keys) == ">") {
      EXPECT_TRUE(a->menu());
      continue;
    }
    // The same object, not merely an equal one: tests that trigger a command by its name thereby
    // exercise the menu's own action.
    EXPECT_EQ(a, f->action(it.member));
    // A zero is turned into the null QChar that splitMnemonic() returns for an unmarked text.
    EXPECT_EQ(letter, it.mnemonic ? QChar(it.mnemonic) : QChar());
    EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(it.keys)));
    EXPECT_EQ(a->isEnabled(), it.enabled);
  }
  // Rows that follow the last table entry show up here. The file menu is expected to end with
  // Close, as this test writes no br.ini with recently opened files.
  for (const MenuRow& m : menus) EXPECT_EQ(row[m.member], menu(f, m.member)->actions().size()) << m.member;

  // The view check boxes, always enabled, checked as the settings say.
  struct Box {
    const char* submenu;
    const char* text;
    const char* member;
    bool checked;
  };
  const Box boxes[] = {{"Pictures", "Show Pictures in Text", "viewPicInTextItem", true},
                       {"Pictures", "Scale Images", "scalePicItem", true},
                       {"Definition Lists", "Compact if possible", "DLCompactItem", true},
                       {"Build", "Older version", "oldBuildBookItem", false}};
  for (const Box& b : boxes) {
    QAction* a = f->action(b.member);
    ASSERT_TRUE(a) << b.member;
    EXPECT_EQ(a->text(), b.text);
    EXPECT_TRUE(a->isCheckable());
    EXPECT_EQ(a->isChecked(), b.checked) << b.member;
    EXPECT_TRUE(a->isEnabled());
    // Guards the first() below, which needs a non-empty list.
    ASSERT_FALSE(a->associatedObjects().isEmpty());
    // Finds the submenu from the action itself, through the objects the action was added to. The
    // cast gives null if the first of them is not a menu.
    auto* sub = qobject_cast<QMenu*>(a->associatedObjects().first());
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->title(), b.submenu);
  }
}

// Checks the bar without a book, then switches each menu item on and off to prove that its button
// follows it in both directions.
TEST_F(Commands, ToolBarButtonsAndFontChoosers) {
  auto* f = new vmkBFrame(QStringLiteral("KWD Lumeleaf Reader"));
  frames.emplace_back(f);
  auto* bar = f->findChild<QToolBar*>("toolbar");
  ASSERT_TRUE(bar);
  EXPECT_FALSE(bar->isFloatable());
  struct Button {
    const char* member;  // nullptr: separator
    const char* tip;
    const char* item;  // the menu item it stands for
  };
  // The two match buttons stand for the topic-match items of the search menu, not for the F2 and
  // F3 items that step through single matches. Back and Forward have no menu item and so skip the
  // coupling check.
  const Button buttons[] = {
      {"topicsButton", "All Topics", "byTopicsItem"},
      {"revisionsButton", "Revisions", "byRevisionsItem"},
      {"topicsSeenButton", "Topics Seen", "byTopicsSeenItem"},
      {nullptr, nullptr, nullptr},
      {"backButton", "Back", nullptr},
      {"forwardButton", "Forward", nullptr},
      {nullptr, nullptr, nullptr},
      {"previousTopicButton", "Previous Topic", "goToPreviousTopicItem"},
      {"nextTopicButton", "Next Topic", "goToNextTopicItem"},
      {nullptr, nullptr, nullptr},
      {"searchButton", "Search", "searchBookItem"},
      {"searchResultsButton", "Search Results", "dispSearchResultsItem"},
      {"prevMatchButton", "Previous Search Match", "goToPrevTopicMatchItem"},
      {"nextMatchButton", "Next Search Match", "goToNextTopicMatchItem"},
      {nullptr, nullptr, nullptr},
      {"newNoteButton", "New Note", "newNoteItem"},
      {"notesListButton", "Notes List", "displayNotesItem"},
      {nullptr, nullptr, nullptr},
      {"printButton", "Print", "printItem"},
      {nullptr, nullptr, nullptr},
      {"helpButton", "Help", "getStartItem"},
  };
  const QList<QAction*> acts = bar->actions();
  // The table has 21 rows, separators included, so 22 actions are expected.
  ASSERT_EQ(acts.size(), std::size(buttons) + 1);  // and the font panel
  for (size_t i = 0; i < std::size(buttons); ++i) {
    const Button& b = buttons[i];
    if (!b.member) {
      EXPECT_TRUE(acts[i]->isSeparator()) << i;
      continue;
    }
    EXPECT_EQ(acts[i], f->action(b.member)) << b.member;
    EXPECT_EQ(acts[i]->toolTip(), b.tip);
    // Without a book, Help is the one button that can be used.
    EXPECT_EQ(acts[i]->isEnabled(), QByteArray(b.member) == "helpButton") << b.member;
    // A button follows its item's enabling.
    if (b.item && QByteArray(b.member) != "helpButton") {
      QAction* item = f->action(b.item);
      item->setEnabled(true);
      EXPECT_TRUE(acts[i]->isEnabled()) << b.member;
      // Leaves the item disabled, which is also its state before a book is open.
      item->setEnabled(false);
      EXPECT_FALSE(acts[i]->isEnabled()) << b.member;
    }
  }
  // The panel: labels and choosers, right-aligned.
  QStringList labels;
  // The labels are found in the order in which they were added; their leading and trailing spaces
  // are part of the text.
  for (auto* l : bar->findChildren<QLabel*>()) labels << l->text();
  EXPECT_EQ(labels, QStringList({"          Font  ", "  TOC Size  ", "  Topic Size  "}));
  const QStringList sizes = {"6",  "7",  "8",  "9",  "10", "11", "12", "14", "16",
                             "18", "20", "22", "24", "26", "28", "36", "48", "72"};
  struct Chooser {
    const char* name;
    int width;
    const char* selection;
  };
  for (const Chooser& c : {Chooser{"fontFamilyChoices", 150, "Dialog"}, Chooser{"fontSizeChoicesTOC", 45, "14"},
                           Chooser{"fontSizeChoices", 45, "14"}}) {
    QComboBox* box = chooser(f, c.name);
    ASSERT_TRUE(box) << c.name;
    EXPECT_FALSE(box->isEditable());
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(box->size(), QSize(c.width, 22));
    EXPECT_EQ(box->currentText(), c.selection);
    // The width tells the two size choosers from the family chooser, whose list depends on the
    // fonts installed and is therefore not compared.
    if (c.width == 45) {
      QStringList items;
      for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
      EXPECT_EQ(items, sizes);
    }
  }
}

// Opens one book that has revisions and lists and one that has neither, so that both outcomes of
// the header-dependent commands are seen.
TEST_F(Commands, OpeningABookEnablesItsCommands) {
  vmkBFrame* f = open({book});
  for (const char* m : {"bookDescItem", "saveHTMLItem", "printItem", "copyItem", "placeBookMarkItem",
                        "selectAllItem", "deselectAllItem", "expandAllItem", "collapseAllItem", "byTopicsItem",
                        "byTopicsSeenItem", "byRevisionsItem", "byFiguresItem", "byTablesItem", "byIndexItem",
                        "goToTopicIDItem", "goToNextTopicItem", "searchBookItem", "newNoteItem", "topicsButton",
                        "revisionsButton", "topicsSeenButton", "backButton", "forwardButton", "nextTopicButton",
                        "searchButton", "newNoteButton", "printButton"})
    EXPECT_TRUE(f->action(m)->isEnabled()) << m;
  // These stay off after the open: the first topic has no previous one, and there is no bookmark,
  // search result or note yet.
  for (const char* m : {"removeBookMarkItem", "goToBookMarkItem", "goToPreviousTopicItem", "dispSearchResultsItem",
                        "goToPrevMatchItem", "goToNextMatchItem", "goToPrevTopicMatchItem", "goToNextTopicMatchItem",
                        "displayNotesItem", "notesListButton", "previousTopicButton", "prevMatchButton"})
    EXPECT_FALSE(f->action(m)->isEnabled()) << m;
  EXPECT_TRUE(f->contentsTree()->isEnabled());
  // Nodes carry the system folder's pictures: one for nodes with children,
  // one for leaves.
  if (QFile::exists(sysDir() + "/cdnx.gif") && QFile::exists(sysDir() + "/noDot.gif")) {
    // Checked where the system folder holds both pictures; without them this part is passed over.
    QStandardItem* root = f->contentsTree()->treeModel()->item(0);
    EXPECT_FALSE(root->icon().isNull());
    EXPECT_FALSE(root->child(0)->icon().isNull());
    // Different cache keys mean that the two icons do not share one picture.
    EXPECT_NE(root->icon().cacheKey(), root->child(0)->icon().cacheKey());
  }

  // A book without lists or revisions leaves those commands off.
  vmkBFrame* p = open({plain});
  for (const char* m : {"byRevisionsItem", "revisionsButton", "byFiguresItem", "byTablesItem", "byIndexItem"})
    EXPECT_FALSE(p->action(m)->isEnabled()) << m;
  EXPECT_TRUE(p->action("byTopicsItem")->isEnabled());
  EXPECT_TRUE(ui.callsOf(Kind::Message).isEmpty());
}

// Topic numbers follow the book source: the contents topic is 1, A is 2, B is 3, C is 4, D is 5,
// and the figure, table and index lists are 6, 7 and 8.
TEST_F(Commands, HistoryStartsAtTheFirstTopicAndRecordsShownTopics) {
  // Opening shows the first topic, which the history already holds.
  EXPECT_EQ(open({book})->topicHistory().entries(), QList<qint32>({1}));
  // Starting at C records its number after the first topic: 1, then 4.
  EXPECT_EQ(open({book, "-t", "C"})->topicHistory().entries(), QList<qint32>({1, 4}));
  // Opened at its bookmark, the history starts with the bookmarked topic.
  writeBytes(user + "br.ini", ("BOOKMARKS=1\n" + book + ",3\n").toUtf8());
  // Reads the bookmark file just written, whose entry names the book and topic 3.
  vmkBFrame* f = open({book});
  EXPECT_EQ(f->book()->getCurrTopic(), 3);
  EXPECT_EQ(f->topicHistory().entries(), QList<qint32>({3}));
  EXPECT_TRUE(f->action("removeBookMarkItem")->isEnabled());
  EXPECT_TRUE(f->action("goToBookMarkItem")->isEnabled());
  // Back and Forward show the history's current entry: the bookmarked topic.
  f->displayTopic(1, false, false);
  // With the two flags false the display of topic 1 was not recorded, so the window shows 1 while
  // the history still stands at its single entry 3. Forward cannot advance and brings 3 back; Back
  // does the same further down.
  f->action("forwardButton")->trigger();
  EXPECT_EQ(f->book()->getCurrTopic(), 3);
  f->displayTopic(1, false, false);
  f->action("backButton")->trigger();
  EXPECT_EQ(f->book()->getCurrTopic(), 3);
  // Without the flags a shown topic is recorded, which makes the history 3, 2, 5.
  f->displayTopic(2);
  f->displayTopic(5);
  EXPECT_EQ(f->topicHistory().entries(), QList<qint32>({3, 2, 5}));
  f->show();
  // Key clicks reach shortcuts in an active window, hence the show() and the activation first.
  QApplication::setActiveWindow(f);
  // Backspace goes one entry back, from 5 to 2, and Forward returns to 5.
  QTest::keyClick(f, Qt::Key_Backspace);
  EXPECT_EQ(f->book()->getCurrTopic(), 2);
  f->action("forwardButton")->trigger();
  EXPECT_EQ(f->book()->getCurrTopic(), 5);
}

// The topic pane's own back, forward and home keys and slots move through
// the reader's history or do nothing: the pane, the contents tree and the
// current topic (which a new note is attached to) always show one topic,
// and nothing is recorded again.
TEST_F(Commands, PaneHistoryKeysKeepPaneTreeAndCurrentTopicTogether) {
  // The window ends at topic 4 with the history 1, 2, 3, 4, so the steps below have room to move
  // back. Each step starts where the one before it left off.
  vmkBFrame* f = open({book});
  for (int n : {2, 3, 4}) f->displayTopic(n);
  const QList<qint32> history = f->topicHistory().entries();
  ASSERT_EQ(history, QList<qint32>({1, 2, 3, 4}));
  f->show();
  QApplication::setActiveWindow(f);
  vmkpEditorPane* pane = f->topicPane();
  // Holds the topics that the steps reach. A step leading to another topic needs an entry here: a
  // missing one reads as an empty text, which contains() accepts for any page.
  const QMap<int, QString> texts{{2, "Alpha text."}, {3, "Beta text."}, {4, "Gamma text."}};
  struct Step {
    const char* what;
    std::function<void()> press;
    // The topic expected after the step, not before it.
    int topic;
  };
  auto key = [pane](Qt::Key k, Qt::KeyboardModifiers m) { return [=] { QTest::keyClick(pane, k, m); }; };
  // Calls the slot by name through the meta-object, the way a connected signal or another caller
  // of the public slots would reach it.
  auto slot = [pane](const char* name) { return [=] { QMetaObject::invokeMethod(pane, name); }; };
  const Step steps[] = {
      {"Alt+Left", key(Qt::Key_Left, Qt::AltModifier), 3},
      {"Alt+Left", key(Qt::Key_Left, Qt::AltModifier), 2},
      {"Alt+Right", key(Qt::Key_Right, Qt::AltModifier), 3},
      {"Alt+Up", key(Qt::Key_Up, Qt::AltModifier), 3},
      {"Alt+Left on the keypad", key(Qt::Key_Left, Qt::AltModifier | Qt::KeypadModifier), 2},
      {"forward()", slot("forward"), 3},
      {"backward()", slot("backward"), 2},
      {"home()", slot("home"), 2},
  };
  // From topic 4 the steps lead to 3, 2, 3, 3, 2, 3, 2, 2: Alt+Up and home() change nothing. After
  // each one the page, the tree's selection and the unchanged history are compared together.
  for (const Step& s : steps) {
    s.press();
    EXPECT_EQ(f->book()->getCurrTopic(), s.topic) << s.what;
    EXPECT_TRUE(paneText(f).contains(texts[s.topic])) << s.what << ": " << paneText(f).toStdString();
    EXPECT_EQ(f->contentsTree()->selectedText(), f->book()->getTopicTitleText()) << s.what;
    EXPECT_EQ(f->topicHistory().entries(), history) << s.what;
  }
}

// The window exists only while open() runs, so an application-wide event filter has to catch it at
// the moment it is shown.
TEST_F(Commands, LoadingWindowFollowsTheBuildAndGoes) {
  struct Watch : QObject {
    QList<int> values;
    QString title;
    QRect geometry;
    int maximum = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
      auto* w = qobject_cast<QWidget*>(o);
      if (e->type() == QEvent::Show && w && w->isWindow() && w->windowTitle().startsWith("Loading")) {
        title = w->windowTitle();
        geometry = QRect(w->pos(), w->size());
        if (auto* bar = w->findChild<QProgressBar*>()) {
          maximum = bar->maximum();
          // Connected at the show event, so the list holds the changes made from then on. The
          // watcher is the context object, which ends the connection with it.
          connect(bar, &QProgressBar::valueChanged, this, [this](int v) { values << v; });
        }
      }
      // The event is observed and not consumed, so the window is built and shown as usual.
      return false;
    }
  } watch;
  // Installed before the open and removed right after it, as the watcher is a local object and
  // must not receive the events of later windows.
  qApp->installEventFilter(&watch);
  vmkBFrame* f = open({book});
  qApp->removeEventFilter(&watch);
  EXPECT_EQ(watch.title, "Loading KWD Lumeleaf Reader ...");
  EXPECT_EQ(watch.geometry, QRect(300, 300, 400, 90));
  EXPECT_EQ(watch.maximum, 1000);
  EXPECT_EQ(watch.values, QList<int>({100, 200, 500, 800, 1000}));
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->windowTitle().startsWith("Loading")) << "the loading window is disposed of";
  EXPECT_EQ(f->book()->getCurrTopic(), 1);
}

// Changes the size, then the family, then the contents size, and reads the page files after each
// change, as a page of the old font left in the cache would otherwise be shown again.
TEST_F(Commands, FontChangesRebuildEveryCachedPage) {
  vmkBFrame* f = open({book});
  for (int n : {2, 3, 4}) f->displayTopic(n);
  for (int n : {1, 2, 3, 4}) ASSERT_TRUE(readBytes(f->pagePath(n)).contains("font-size:14pt")) << n;

  // The current topic is 4, so its page is rebuilt at once with the new size, while the window
  // stays on it.
  choose(chooser(f, "fontSizeChoices"), "20");
  EXPECT_EQ(f->settings().fontSize, "20");
  EXPECT_EQ(f->book()->getCurrTopic(), 4);
  EXPECT_TRUE(readBytes(f->pagePath(4)).contains("font-size:20pt"));
  EXPECT_TRUE(paneText(f).contains("Gamma text."));
  // No page of the book keeps the old size: each is built anew when shown.
  for (int n : {1, 2, 3}) {
    // A page file may be missing at this point or already be new; what must not exist is one with
    // the old size.
    EXPECT_FALSE(QFile::exists(f->pagePath(n)) && readBytes(f->pagePath(n)).contains("font-size:14pt")) << n;
    f->displayTopic(n);
    EXPECT_TRUE(readBytes(f->pagePath(n)).contains("font-size:20pt")) << n;
  }

  // Taken from the chooser itself, since the families offered differ between platforms.
  const QString family = chooser(f, "fontFamilyChoices")->itemText(1);
  choose(chooser(f, "fontFamilyChoices"), family);
  EXPECT_EQ(f->settings().fontFamily, family);
  EXPECT_EQ(f->contentsTree()->font().family(), family);
  // The platform's names carry their foundry ("C059 [urw]"): as the pane
  // reads the page, its text is in that family.
  auto familyOf = [](const QByteArray& page) {
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(page));
    QTextCursor c(doc.begin());
    // charFormat() describes the character before the cursor, so the cursor steps over the first
    // one.
    c.movePosition(QTextCursor::NextCharacter);
    return c.charFormat().fontFamilies().toStringList();
  };
  // Topic 3 comes last and stays current; its page is read again below to show that the contents
  // size does not touch it.
  for (int n : {1, 2, 4, 3}) {
    f->displayTopic(n);
    EXPECT_EQ(familyOf(readBytes(f->pagePath(n))), QStringList{family}) << n;
  }

  // The contents size goes to the tree only.
  choose(chooser(f, "fontSizeChoicesTOC"), "9");
  EXPECT_EQ(f->settings().fontSizeTOC, "9");
  EXPECT_EQ(f->contentsTree()->font().pointSize(), 9);
  EXPECT_TRUE(readBytes(f->pagePath(3)).contains("font-size:20pt"));
}

// A page is shown from the cache only when this window made it from the
// book file as it is now: a page it did not make (one another window or an
// earlier session left, which the cleaning at the open could not remove),
// its page replaced since, or a page made before the book file was
// replaced, is made again from the book.
TEST_F(Commands, CachedPagesAreShownOnlyWhenMadeFromTheBookAsItIsNow) {
  // A text that is in neither version of the book, so finding it proves that the planted file was
  // used.
  const QByteArray stale = "<HTML><BODY>Stale page</BODY></HTML>";
  // Replaces the 11 characters of "Gamma text." in a copy of the source. The new sentence does not
  // contain the old one with its full stop, so the old page cannot pass for the new.
  const std::string changed = std::string(kSource).replace(std::string(kSource).find("Gamma text."), 11,
                                                           "Gamma text, rewritten.");
  struct Case {
    const char* what;
    // Runs in the freshly opened window and prepares the page file or the book before topic 4 is
    // shown for the check.
    std::function<void(vmkBFrame*)> spoil;
    const char* shown;
  };
  const Case cases[] = {
      {"a page the window did not make", [&](vmkBFrame* f) { writeBytes(f->pagePath(4), stale); }, "Gamma text."},
      {"its page replaced since",
       [&](vmkBFrame* f) {
         // Showing topic 4 lets the window make the page itself; moving on to 2 makes the later
         // display of 4 a new decision between the cache and the book.
         f->displayTopic(4);
         f->displayTopic(2);
         writeBytes(f->pagePath(4), stale);
       },
       "Gamma text."},
      {"the book file replaced since",
       [&](vmkBFrame* f) {
         f->displayTopic(4);
         f->displayTopic(2);
         // Replaces the book file while the window has it open.
         write("commands.boo", changed.c_str());
       },
       "Gamma text, rewritten."},
  };
  for (const Case& c : cases) {
    // Written anew for each case, because the last one leaves a changed book under this name.
    book = write("commands.boo", kSource);
    vmkBFrame* f = open({book});
    c.spoil(f);
    f->displayTopic(4);
    EXPECT_EQ(f->book()->getCurrTopic(), 4) << c.what;
    EXPECT_TRUE(paneText(f).contains(c.shown)) << c.what << ": " << paneText(f).toStdString();
    EXPECT_FALSE(readBytes(f->pagePath(4)).contains("Stale page")) << c.what;
    f->closeReader();
  }
}

// Two pages are made before the option is switched, one current and one not, to tell the dropped
// page from the rebuilt one.
TEST_F(Commands, ViewOptionsDropThePagesAndRebuildTheCurrentOne) {
  vmkBFrame* f = open({book});
  f->displayTopic(2);
  f->displayTopic(3);
  QAction* compact = f->action("DLCompactItem");
  // The option is on by default, as the menu test shows, so one trigger turns it off.
  compact->trigger();
  EXPECT_FALSE(compact->isChecked());
  EXPECT_FALSE(f->settings().DLCompactText);
  // Topic 2 is not shown, so its page is gone until it is needed again; topic 3 is current and has
  // been made anew.
  EXPECT_FALSE(QFile::exists(f->pagePath(2)));
  EXPECT_TRUE(QFile::exists(f->pagePath(3)));
  EXPECT_EQ(f->book()->getCurrTopic(), 3);
  f->action("viewPicInTextItem")->trigger();
  EXPECT_FALSE(f->settings().picturesInText);
  f->action("oldBuildBookItem")->trigger();
  EXPECT_TRUE(f->action("oldBuildBookItem")->isChecked());
  EXPECT_TRUE(paneText(f).contains("Beta text."));
  f->closeReader();
  // Read after closeReader(), to check that the switched options have reached the user's br.ini.
  EXPECT_TRUE(readBytes(user + "br.ini").contains("\nPO=010\n"));
}

// A bookmark is followed through its four traces: the book, the remembered list in the settings,
// the picture in the page and the enabling of the two commands.
TEST_F(Commands, BookmarksArePlacedRemovedAndRemembered) {
  vmkBFrame* f = open({book});
  f->displayTopic(3);
  f->action("placeBookMarkItem")->trigger();
  EXPECT_EQ(f->book()->getBookMark(), 3);
  // An entry is the book's path, a comma and the topic number. A book has one entry at most, as
  // the replacement by topic 5 below shows.
  EXPECT_EQ(f->settings().bookmarkInfo, QStringList({book + ",3"}));
  EXPECT_TRUE(readBytes(f->pagePath(3)).contains("bookmark.gif"));
  EXPECT_TRUE(f->action("removeBookMarkItem")->isEnabled());
  EXPECT_TRUE(f->action("goToBookMarkItem")->isEnabled());
  // Twice on the same topic keeps one entry; another topic replaces it.
  f->action("placeBookMarkItem")->trigger();
  EXPECT_EQ(f->settings().bookmarkInfo, QStringList({book + ",3"}));
  f->displayTopic(5);
  f->action("placeBookMarkItem")->trigger();
  EXPECT_EQ(f->settings().bookmarkInfo, QStringList({book + ",5"}));
  f->displayTopic(2);
  f->action("goToBookMarkItem")->trigger();
  EXPECT_EQ(f->book()->getCurrTopic(), 5);

  f->action("removeBookMarkItem")->trigger();
  // -1 stands for a book without a bookmark; topic numbers begin at 1.
  EXPECT_EQ(f->book()->getBookMark(), -1);
  EXPECT_TRUE(f->settings().bookmarkInfo.isEmpty());
  EXPECT_FALSE(readBytes(f->pagePath(5)).contains("bookmark.gif"));
  EXPECT_FALSE(f->action("removeBookMarkItem")->isEnabled());
  EXPECT_FALSE(f->action("goToBookMarkItem")->isEnabled());

  // A fifth book drops the oldest of four remembered bookmarks.
  f->settings().bookmarkInfo = {"/b/4.boo,1", "/b/3.boo,1", "/b/2.boo,1", "/b/1.boo,1"};
  f->displayTopic(4);
  f->action("placeBookMarkItem")->trigger();
  // The newest entry goes to the front. With four present the last one, /b/1.boo, drops out and
  // four remain.
  EXPECT_EQ(f->settings().bookmarkInfo, QStringList({book + ",4", "/b/4.boo,1", "/b/3.boo,1", "/b/2.boo,1"}));
  f->closeReader();
  // A second window on the same book reads the list back and opens at the bookmarked topic 4.
  vmkBFrame* again = open({book});
  EXPECT_EQ(again->book()->getCurrTopic(), 4);
  EXPECT_EQ(again->book()->getBookMark(), 4);
}

TEST_F(Commands, SaveTopicAsHtml) {
  struct Name {
    int topic;
    const char* book;
    const char* proposed;
  };
  // The name is the topic number, the book's path with slashes turned into underscores, and
  // ".htm". One underscore follows the number whether or not the path begins with a slash: topic
  // 12 of /home/u/abc.boo gives 12_home_u_abc.boo.htm.
  for (const Name& n : {Name{12, "/home/u/abc.boo", "12_home_u_abc.boo.htm"}, Name{5, "abc.boo", "5_abc.boo.htm"},
                        Name{3, "books/x.boo", "3_books_x.boo.htm"}})
    EXPECT_EQ(vmkBFrame::proposedHtmlName(n.topic, n.book), n.proposed);

  vmkBFrame* f = open({book});
  f->displayTopic(3);
  // Sets the folder in which the name is proposed, checked below through the text of the recorded
  // call.
  f->settings().openDialogDir = dir.path() + "/";
  // Chosen without an extension; the file is expected as saved.htm.
  ui.paths.push_back(dir.path() + "/saved");
  f->action("saveHTMLItem")->trigger();
  const auto save = ui.callsOf(Kind::SaveFile);
  ASSERT_EQ(save.size(), 1);
  EXPECT_EQ(save[0].title, "Save Topic HTML");
  EXPECT_EQ(save[0].text, dir.path() + "/" + vmkBFrame::proposedHtmlName(3, book));
  ASSERT_TRUE(QFile::exists(dir.path() + "/saved.htm"));
  EXPECT_TRUE(plainText(QString::fromUtf8(readBytes(dir.path() + "/saved.htm"))).contains("Beta text."));

  // ".HTML" stays as chosen.
  ui.paths.push_back(dir.path() + "/other.HTML");
  f->action("saveHTMLItem")->trigger();
  EXPECT_TRUE(QFile::exists(dir.path() + "/other.HTML"));

  // An existing file is kept unless the answer is Yes.
  f->displayTopic(4);
  // The file still holds topic 3 while topic 4 is current, so "Gamma text." appears in it once it
  // has been replaced. Yes has to come last: after it, the cases that keep the file would find the
  // new text already there.
  for (auto [answer, replaced] : {std::pair{llui::Answer::No, false}, std::pair{llui::Answer::Cancel, false},
                                  std::pair{llui::Answer::Yes, true}}) {
    ui.paths.push_back(dir.path() + "/saved.htm");
    ui.answers.push_back(answer);
    f->action("saveHTMLItem")->trigger();
    EXPECT_EQ(ui.calls.last().kind, Kind::Question);
    EXPECT_EQ(ui.calls.last().title, "Save Topic");
    EXPECT_EQ(ui.calls.last().text, "File exists. OK to overwrite?");
    EXPECT_EQ(ui.calls.last().icon, llui::Icon::Warning);
    EXPECT_EQ(readBytes(dir.path() + "/saved.htm").contains("Gamma text."), replaced);
  }
  // Cancelled: nothing written; unwritable: a warning.
  f->action("saveHTMLItem")->trigger();
  // No path is queued any more, which counts as a cancelled chooser. That it is the last call
  // recorded shows that neither a question nor a warning followed.
  EXPECT_EQ(ui.calls.last().kind, Kind::SaveFile);
  // A folder that does not exist makes the write fail without depending on the permissions of the
  // user who runs the test.
  ui.paths.push_back(dir.path() + "/no/such/dir/page.htm");
  f->action("saveHTMLItem")->trigger();
  EXPECT_EQ(ui.calls.last().kind, Kind::Message);
  EXPECT_EQ(ui.calls.last().icon, llui::Icon::Warning);
  // The documented line, then the file and the reason.
  EXPECT_EQ(ui.calls.last().text.section('\n', 0, 0), "Error saving HTML - make sure you have write permission");
  EXPECT_TRUE(ui.calls.last().text.section('\n', 1).contains(dir.path() + "/no/such/dir/page.htm"))
      << ui.calls.last().text.toStdString();
}

// Goes through the ways to reach a topic: next and previous, the ID dialog, the contents tree and
// the list dialogs. The current topic carries over from one part to the next.
TEST_F(Commands, NavigateCommands) {
  vmkBFrame* f = open({book});
  f->action("goToNextTopicItem")->trigger();
  EXPECT_EQ(f->book()->getCurrTopic(), 2);
  EXPECT_TRUE(f->action("previousTopicButton")->isEnabled());
  f->action("previousTopicButton")->trigger();
  EXPECT_EQ(f->book()->getCurrTopic(), 1);
  EXPECT_FALSE(f->action("goToPreviousTopicItem")->isEnabled());
  // Topic 8, the index, is the last of the book.
  f->displayTopic(8);
  EXPECT_FALSE(f->action("nextTopicButton")->isEnabled());

  // Builds the step that fills the dialog's input line. The ID is captured by value, as the step
  // runs after this call has returned.
  auto typeId = [](const QString& id) {
    return [id](QDialog& d) { d.findChild<QLineEdit*>()->setText(id); };
  };
  pressInDialog("OK", typeId("C"));
  f->action("goToTopicIDItem")->trigger();
  EXPECT_EQ(f->book()->getCurrTopic(), 4);
  pressInDialog("OK", typeId("NOSUCH"));
  f->action("goToTopicIDItem")->trigger();
  EXPECT_EQ(ui.calls.last().kind, Kind::Message);
  EXPECT_EQ(ui.calls.last().icon, llui::Icon::Information);
  EXPECT_EQ(ui.calls.last().title, "KWD Lumeleaf Reader");
  EXPECT_EQ(ui.calls.last().text, "Topic NOSUCH not found.");
  // Counted before the next dialog, so that a message from it would show as a difference.
  const qsizetype messages = ui.callsOf(Kind::Message).size();
  // A valid ID is typed on purpose: leaving with "Done" must not go to topic 2, and the window
  // stays at 4.
  pressInDialog("Done", typeId("A"));
  f->action("goToTopicIDItem")->trigger();
  EXPECT_EQ(f->book()->getCurrTopic(), 4);
  EXPECT_EQ(ui.callsOf(Kind::Message).size(), messages);

  // A double click on a contents node shows its topic and records it.
  f->show();
  QTreeView* tree = f->contentsTree();
  const QModelIndex beta = node(tree, "B Beta");
  tree->setCurrentIndex(beta);
  // Emitted directly, which spares the test from finding the row's position for a mouse click.
  emit tree->doubleClicked(beta);
  EXPECT_EQ(f->book()->getCurrTopic(), 3);
  EXPECT_EQ(f->topicHistory().entries().last(), 3);

  // The book lists open over the window and report to it.
  f->action("byRevisionsItem")->trigger();
  QDialog* revisions = nullptr;
  // The command has returned while its dialog is still open, so the dialog is looked up by title
  // among the window's children.
  for (auto* d : f->findChildren<QDialog*>())
    if (d->windowTitle() == "Revisions") revisions = d;
  ASSERT_TRUE(revisions);
  auto* list = revisions->findChild<vmkHelperList*>();
  // The revised topics 3 and 5; the second row, "D Delta", therefore leads to topic 5.
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(1)->text(), "D Delta");
  list->setCurrentRow(1);
  emit list->doubleClicked(list->currentIndex());
  EXPECT_EQ(f->book()->getCurrTopic(), 5);
  for (const char* item : {"byFiguresItem", "byTablesItem", "byIndexItem"}) f->action(item)->trigger();
  QStringList titles;
  for (auto* d : f->findChildren<QDialog*>())
    if (d->isVisible()) titles << d->windowTitle();
  for (const char* t : {"Figures", "Tables", "Index"}) EXPECT_TRUE(titles.contains(t)) << t;
}

// findChild() returns the first notes object it meets, so the saved or answered dialog has to be
// destroyed before the next lookup. That is why the deferred deletions are delivered between the
// steps.
TEST_F(Commands, NotesFromTheMenusAndTheirEvents) {
  vmkBFrame* f = open({book});
  f->displayTopic(3);
  f->action("newNoteButton")->trigger();
  auto* editor = f->findChild<vmkjnotes*>();
  ASSERT_TRUE(editor);
  editor->window()->findChild<QPlainTextEdit*>()->setPlainText("first note");
  editor->save();
  // Removes the saved editor now; otherwise the lookup after the next command could return it
  // instead of the list.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The window heard the save: the page shows the note, the list is offered.
  EXPECT_TRUE(readBytes(f->pagePath(3)).contains("NOTE0"));
  EXPECT_TRUE(f->action("displayNotesItem")->isEnabled());
  EXPECT_TRUE(f->action("notesListButton")->isEnabled());

  f->action("displayNotesItem")->trigger();
  auto* list = f->findChild<vmkjnotes*>();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->eventSource()->count(), 1);
  // "Create New Note" in the list answers with a new editor that the
  // window listens to.
  list->createNewNote();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* second = f->findChild<vmkjnotes*>();
  ASSERT_TRUE(second);
  second->window()->findChild<QPlainTextEdit*>()->setPlainText("second note");
  // The window moves on while the editor, opened at topic 3, is still unsaved. The note is then
  // expected on page 4, the topic current at the save.
  f->displayTopic(4);
  second->save();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(f->book()->getNotes()->numNotes(), 2);
  EXPECT_TRUE(readBytes(f->pagePath(4)).contains("NOTE1"));

  // Deleting notes rebuilds their topics; deleting the last one turns the
  // list commands off.
  f->action("displayNotesItem")->trigger();
  list = f->findChild<vmkjnotes*>();
  // Removes the first note. The window goes to the note's topic, 3, and rebuilds that page; one
  // note is left, so the list command stays on until the second removal.
  list->deleteNote();
  EXPECT_EQ(f->book()->getCurrTopic(), 3);
  EXPECT_FALSE(readBytes(f->pagePath(3)).contains("NOTE"));
  EXPECT_TRUE(f->action("displayNotesItem")->isEnabled());
  list->deleteNote();
  EXPECT_EQ(f->book()->getCurrTopic(), 4);
  EXPECT_FALSE(readBytes(f->pagePath(4)).contains("NOTE"));
  EXPECT_FALSE(f->action("displayNotesItem")->isEnabled());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Notes dialogs go with their book.
  QPointer<vmkjnotes> open1 = new vmkjnotes(f, f->frameGeometry(), *f->book(), book, f->runDir);
  // Taken while the notes object is alive, as its window can no longer be asked for once the book
  // has changed.
  QPointer<QDialog> window = open1->window();
  f->openNoteEditor(0);
  // The last child found is the editor just opened; the one created before it comes earlier in the
  // list.
  QPointer<vmkjnotes> fromLink = f->findChildren<vmkjnotes*>().last();
  f->openBook(plain);
  // No deferred deletions are delivered in between, so the dialogs have to be gone by the time
  // openBook() returns.
  EXPECT_TRUE(open1.isNull());
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(fromLink.isNull());
}

// Prints into PDF files and reads them back as text, so the check covers what reached the paper
// and not just the commands' calls.
TEST_F(Commands, PrintingSelectedRangeAndCurrent) {
  vmkBFrame* f = open({book});
  f->displayTopic(2);
  QPrinter& printer = f->printer();
  printer.setOutputFormat(QPrinter::PdfFormat);
  const QString pdf = dir.path() + "/range.pdf";
  printer.setOutputFileName(pdf);
  // Rows of topics 3 and 5 selected; "Range" prints 3, 4 and 5.
  QTreeView* tree = f->contentsTree();
  // The first selection clears what was selected and the second adds to it, which leaves two
  // separate rows with topic 4 between them.
  tree->selectionModel()->select(node(tree, "B Beta"), QItemSelectionModel::ClearAndSelect);
  tree->selectionModel()->select(node(tree, "D Delta"), QItemSelectionModel::Select);
  QStringList offered;
  // The labels are collected before the click, while the dialog still exists; the list they go to
  // outlives the trigger below.
  pressInDialog("Range", [&](QDialog& d) {
    for (auto* b : d.findChildren<QPushButton*>()) offered << b->text();
  });
  // Accepts the print dialog that follows the choice of topics.
  ui.printAnswers.push_back(true);
  f->action("printButton")->trigger();
  EXPECT_EQ(offered, QStringList({"Current", "Selected", "Range", "Cancel"}));
  // The final "-" makes pdftotext write to standard output, where run() picks the text up.
  const QString text = run("pdftotext", {"-layout", pdf, "-"});
  // The range runs from the first to the last selected row, 3 to 5, and so includes topic 4, which
  // was not selected.
  for (const char* t : {"Beta text.", "Gamma text.", "Delta text."}) EXPECT_TRUE(text.contains(t)) << t;
  // Topic 2 is the one shown, but it lies outside the range.
  EXPECT_FALSE(text.contains("Alpha text."));
  EXPECT_TRUE(text.contains("commands.boo"));
  EXPECT_TRUE(text.contains("Page 1"));
  // The topic shown before comes back.
  EXPECT_EQ(f->book()->getCurrTopic(), 2);
  EXPECT_TRUE(paneText(f).contains("Alpha text."));

  const QString current = dir.path() + "/current.pdf";
  printer.setOutputFileName(current);
  tree->clearSelection();
  pressInDialog("Current");
  ui.printAnswers.push_back(true);
  f->action("printItem")->trigger();
  const QString one = run("pdftotext", {"-layout", current, "-"});
  EXPECT_TRUE(one.contains("Alpha text."));
  EXPECT_FALSE(one.contains("Beta text."));
  EXPECT_EQ(f->book()->getCurrTopic(), 2);

  // Cancelled at the question: nothing printed, nothing moved.
  ui.dialogScripts.push_back([](QDialog& d) { d.reject(); });
  // An unchanged number of print requests shows that the command ended before it came to the print
  // dialog.
  const qsizetype prints = ui.callsOf(Kind::Print).size();
  f->action("printItem")->trigger();
  EXPECT_EQ(ui.callsOf(Kind::Print).size(), prints);
}

TEST_F(Commands, DescriptionHelpAboutAndUsersGuide) {
  vmkBFrame* f = open({book});
  QStringList shown;
  // The title goes in first and the labels after it, so first() below is the dialog's title.
  ui.dialogScripts.push_back([&](QDialog& d) {
    shown << d.windowTitle();
    for (auto* l : d.findChildren<QLabel*>()) shown << l->text();
  });
  f->action("bookDescItem")->trigger();
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.first(), "Book Description");
  EXPECT_TRUE(shown.contains("Commands Test Book"));
  EXPECT_TRUE(shown.contains("CT-1"));
  EXPECT_TRUE(shown.contains(book));

  f->action("helpButton")->trigger();
  vmkgetStart* help = f->findChild<vmkgetStart*>();
  ASSERT_TRUE(help);
  EXPECT_EQ(help->windowTitle(), "Help On Lumeleaf Reader");

  QString about;
  ui.dialogScripts.push_back([&](QDialog& d) { about = d.windowTitle(); });
  f->action("aboutItem")->trigger();
  EXPECT_FALSE(about.isEmpty());

  // The user's guide opens once in a window of its own.
  const QList<QWidget*> before = QApplication::topLevelWidgets();
  f->action("usersGuideItem")->trigger();
  vmkBFrame* guide = nullptr;
  // The guide is a separate top-level window and no child of this one, so it is found as the
  // reader window that was not there before.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* g = qobject_cast<vmkBFrame*>(w); g && !before.contains(w)) guide = g;
  ASSERT_TRUE(guide);
  // Handed to the fixture, which deletes it if the test does not get as far as closing it.
  frames.emplace_back(guide);
  EXPECT_EQ(guide->getBookName(), f->usersGuide);
  EXPECT_TRUE(guide->isApi());
  EXPECT_TRUE(vmkBFrame::usersGuideOpened);
  // Counted with the guide open: a second trigger must not add a window.
  const qsizetype windows = QApplication::topLevelWidgets().size();
  f->action("usersGuideItem")->trigger();
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
  // Closing the guide window lets the command open it again; closing an
  // in-process window leaves the process running.
  guide->action("exitItem")->trigger();
  EXPECT_FALSE(vmkBFrame::usersGuideOpened);
  // An attempt to end the process would have been recorded as an Exit call.
  EXPECT_TRUE(ui.callsOf(Kind::Exit).isEmpty());
}

// The recent list is written before the window is opened, because the file menu takes its rows
// from it.
TEST_F(Commands, OpenRecentFilesAndTheDebugSwitch) {
  writeBytes(user + "br.ini", ("ROF=2\n" + plain + "\n" + book + "\n").toUtf8());
  vmkBFrame* f = open({plain});
  const QList<QAction*> rows = menu(f, "fileMenu")->actions();
  ASSERT_GE(rows.size(), 3);
  ASSERT_GE(rows.size(), 4);
  // The rows are counted from the end, where the recent files stand: Close, a separator and then
  // the two books in the order of the file.
  EXPECT_EQ(rows[rows.size() - 4]->objectName(), "exitItem");
  EXPECT_TRUE(rows[rows.size() - 3]->isSeparator());
  EXPECT_EQ(rows[rows.size() - 2]->text(), plain);
  EXPECT_EQ(rows.last()->text(), book);
  rows.last()->trigger();
  EXPECT_EQ(f->getBookName(), book);
  EXPECT_EQ(f->book()->getCurrTopic(), 1);

  // Open...: cancelled changes nothing; a chosen book opens.
  f->action("openItem")->trigger();
  // With no path queued the chooser is cancelled, and the book from the recent list stays open.
  EXPECT_EQ(ui.calls.last().kind, Kind::OpenFile);
  EXPECT_EQ(ui.calls.last().title, "Open Book");
  EXPECT_EQ(f->getBookName(), book);
  ui.paths.push_back(plain);
  f->action("openItem")->trigger();
  EXPECT_EQ(f->getBookName(), plain);
  // The folder of the chosen book is remembered with its closing slash.
  EXPECT_EQ(f->settings().openDialogDir, dir.path() + "/");
  EXPECT_EQ(f->windowTitle(), plain + ": Plain - KWD Lumeleaf Reader");
  EXPECT_EQ(f->book()->getCurrTopic(), 1);

  // Ctrl+Shift+D anywhere in the window switches debug output on and off.
  auto* debug = f->findChild<QAction*>("debugSwitch");
  ASSERT_TRUE(debug);
  EXPECT_EQ(debug->shortcut(), QKeySequence("Ctrl+Shift+D"));
  EXPECT_EQ(debug->shortcutContext(), Qt::WindowShortcut);
  // A shortcut works once its action has been added to a widget; the cast asks for QWidget's own
  // list of actions.
  EXPECT_TRUE(static_cast<QWidget*>(f)->actions().contains(debug));
  EXPECT_FALSE(f->debugOutput());
  f->show();
  QApplication::setActiveWindow(f);
  QTest::keyClick(f, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(f->debugOutput());
  // The same keys pressed with the topic pane as target switch the output off again, which shows
  // that the shortcut is not bound to the frame's own focus.
  QTest::keyClick(f->topicPane(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(f->debugOutput());
  // The accelerators reach their commands from anywhere in the window.
  QTest::keyClick(f->topicPane(), Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(f->book()->getCurrTopic(), 2);
  // Sent to the contents tree, after the pane had its turn, to show that both children pass Ctrl
  // with an arrow key on to the window.
  QTest::keyClick(f->contentsTree(), Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(f->book()->getCurrTopic(), 1);
}

TEST_F(Commands, EditViewAndSearchCommands) {
  vmkBFrame* f = open({book});
  vmkBTree* tree = f->contentsTree();
  const QModelIndex root = tree->model()->index(0, 0);
  // The root and the book's contents entries, all on one level; the root
  // stays open.
  const int rows = 1 + int(f->book()->getToc().size());
  // The row count is unchanged by collapsing because the root stays open and the entries below it
  // have no children of their own.
  f->action("collapseAllItem")->trigger();
  EXPECT_TRUE(tree->isExpanded(root));
  EXPECT_EQ(tree->getRows(), rows);
  f->action("expandAllItem")->trigger();
  EXPECT_EQ(tree->getRows(), rows);
  f->action("selectAllItem")->trigger();
  EXPECT_EQ(tree->selectionModel()->selectedIndexes().size(), tree->getRows() - 1);  // all but the root
  f->action("deselectAllItem")->trigger();
  EXPECT_FALSE(tree->selectionModel()->hasSelection());

  f->displayTopic(3);
  f->topicPane()->selectAll();
  // Emptied first, so that the text found afterwards must come from this copy.
  QApplication::clipboard()->clear();
  f->action("copyItem")->trigger();
  EXPECT_TRUE(QApplication::clipboard()->text().contains("Beta text."));

  // One search dialog per book, shown again by the next command.
  f->action("searchButton")->trigger();
  // A QPointer, so that the comparison after hiding tells whether the same dialog came back.
  QPointer<vmksearchBook> search = f->searchDialog();
  ASSERT_TRUE(search);
  EXPECT_TRUE(search->isVisible());
  // Opening the dialog gives no results yet, so the command that displays them stays off.
  EXPECT_FALSE(f->action("dispSearchResultsItem")->isEnabled());
  search->hide();
  f->action("searchBookItem")->trigger();
  EXPECT_EQ(f->searchDialog(), search.data());
  EXPECT_TRUE(search->isVisible());
  // Opening another book closes it.
  ui.paths.push_back(plain);
  f->action("openItem")->trigger();
  EXPECT_FALSE(f->searchDialog());

  // "User Defined Directories..." opens the dialog the library program installs.
  QStringList heard;
  // The hook is static and its function holds references to locals of this test, so it is reset
  // below before they go out of scope.
  vmkBFrame::directoriesDialog = [&](const QString& sys, const QString& userDir, QWidget* owner) {
    heard << sys << userDir << (owner == f ? "owner" : "other");
  };
  f->action("preferenceItem")->trigger();
  vmkBFrame::directoriesDialog = nullptr;
  EXPECT_EQ(heard, QStringList({vmkBFrame::runDir, user, "owner"}));
  f->action("preferenceItem")->trigger();  // without one: nothing
}
