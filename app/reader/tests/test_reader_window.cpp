// The reader window offscreen on books written by the book writer and read
// by the engine: opening at a topic, a reference or a search hit, the
// contents tree, the history, the dialogs' events, settings and closing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>
#include <QThread>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <cstdio>
#include <functional>
#include <sstream>

#include "fs/tests/pipewatch.h"
#include "bookwriter.h"
#include "render_test_support.h"
#include "services_test_support.h"
#include "source.h"
#include "ui/scriptedui.h"
#include "ui/tests/eventturns.h"
#include "vmkBFrame.h"
#include "vmkBTree.h"
#include "vmkContentsCache.h"
#include "vmkSearchPanel.h"
#include "vmkWindowPlace.h"
#include "vmkjTOC.h"
#include "vmkjbook.h"
#include "vmkpEditorPane.h"
#include "vmksearchBook.h"
#include "vmktopicHistory.h"

namespace bw = lumeleaf::bookwriter;

namespace {

QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR"); }

// Contents levels 1, 2, 2, 1, 3; topic 1 is the contents topic.
const char* kSource = R"(.format 2
.codepage 1
.language US
CTITLE=Window Test Book
CSTITLE=Window Test
CVERSION=2.0
CDOCNUM=WT-1
.contents CONTENTS Contents
.topic A 1 Alpha
.ref ALPHA
 Alpha text.
.topic B 2 Beta
 Beta text.
.ref BETAREF
 More beta.
.topic C 2 Gamma
 Gamma text.
.topic D 1 Delta
 Delta text.
.topic E 3 Epsilon
 Epsilon text.
)";

struct WindowFixture : ::testing::Test {
  llui::ScriptedUi ui;
  QTemporaryDir dir;
  QString book, user;
  std::vector<vmkBFrame*> frames;

  void SetUp() override {
    ensureApp();
    user = dir.path() + "/user/";
    QDir().mkpath(user);
    vmkBFrame::userDataDirectory = user;
    vmkBFrame::runDir = sysDir() + "/";
    book = dir.path() + "/window.boo";
    std::istringstream in(kSource);
    bw::writeBookFile(bw::parseSource(in), book.toStdString());
  }
  void TearDown() override {
    for (vmkBFrame* f : frames) delete f;
  }
  vmkBFrame* open(QStringList args) {
    args << "-d" << sysDir();
    frames.push_back(new vmkBFrame(args));
    return frames.back();
  }
  static QString paneText(vmkBFrame* f) { return f->topicPane()->toPlainText(); }
  // The window's search dialog after Enter in its request field.
  static vmksearchBook* searchWithEnter(vmkBFrame* f, const QString& request) {
    f->searchBook();
    vmksearchBook* d = f->searchDialog();
    if (!d) return nullptr;
    d->panel->searchReqTField->setText(request);
    QTest::keyClick(d->panel->searchReqTField, Qt::Key_Return);
    return d;
  }
};

}  // namespace

TEST_F(WindowFixture, OpensAtFirstTopicWithContentsTree) {
  vmkBFrame* f = open({book});
  EXPECT_EQ(f->windowTitle(), book + ": Window Test - KWD Lumeleaf Reader");
  EXPECT_EQ(f->book()->getCurrTopic(), 1);
  EXPECT_TRUE(paneText(f).contains("Alpha"));
  EXPECT_TRUE(QFile::exists(f->pagePath(1)));
  EXPECT_EQ(f->topicHistory().entries(), QList<qint32>({1}));
  // root, A with B and C, D with E
  QStandardItemModel* m = f->contentsTree()->treeModel();
  QStandardItem* root = m->item(0);
  EXPECT_EQ(root->text(), "Window Test");
  ASSERT_EQ(root->rowCount(), 2);
  EXPECT_EQ(root->child(0)->text(), "A Alpha");
  EXPECT_EQ(root->child(0)->rowCount(), 2);
  EXPECT_EQ(root->child(0)->child(1)->text(), "C Gamma");
  EXPECT_EQ(root->child(1)->child(0)->text(), "E Epsilon");
  EXPECT_TRUE(f->action("searchBookItem")->isEnabled());
  EXPECT_FALSE(f->action("dispSearchResultsItem")->isEnabled());
  EXPECT_TRUE(f->action("topicsButton")->isEnabled());
  EXPECT_TRUE(ui.callsOf(llui::ScriptedUi::Kind::Message).isEmpty());
}

namespace {

// A book without a contents topic: its contents come from the topics' own
// headings, levels 1 and 2 in turn.
void writeBookWithoutContents(const QString& path, int topics) {
  bw::BookDescription d;
  d.header = {bw::BookLine::fromText("CTITLE=No contents"), bw::BookLine::fromText("CSTITLE=Headings")};
  for (int t = 1; t <= topics; ++t) {
    bw::BookTopic topic;
    for (const std::string& l : {"SHT" + std::to_string(t), std::string(t % 2 ? "CHDLEVEL :H1" : "CHDLEVEL :H2"),
                                 "ST Topic number " + std::to_string(t), std::string(" Some text.")})
      topic.lines.push_back(bw::BookLine::fromText(l.c_str()));
    d.topics.push_back(topic);
  }
  bw::writeBookFile(d, path.toStdString());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // Settled, so that its contents list is kept: setting the time is a
  // change, which must be settled too.
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
  f.close();
  QThread::msleep(llfs::kSettleNanoseconds / 1'000'000 + 50);
}

// Every node of the tree, with its depth.
QStringList treeLines(vmkBTree* tree) {
  QStringList out;
  std::function<void(QStandardItem*, int)> walk = [&](QStandardItem* node, int depth) {
    out << QString::number(depth) + " " + node->text();
    for (int r = 0; r < node->rowCount(); ++r) walk(node->child(r), depth + 1);
  };
  if (QStandardItem* root = tree->treeModel()->item(0)) walk(root, 0);
  return out;
}

// The menu items and buttons that work on the contents tree.
const char* const kTreeCommands[] = {"expandAllItem",   "collapseAllItem", "selectAllItem", "deselectAllItem",
                                     "byTopicsItem",    "topicsButton",    "printItem",     "printButton"};

void expectTreeCommands(vmkBFrame* f, bool on) {
  for (const char* m : kTreeCommands) EXPECT_EQ(f->action(m)->isEnabled(), on) << m;
  EXPECT_EQ(f->contentsTree()->isEnabled(), on);
}

void runEvents(int turns) {
  for (int i = 0; i < turns; ++i) QCoreApplication::processEvents();
}

}  // namespace

// A book without a contents topic shows its first page before its headings
// are read; the contents come afterwards, the same as those read at the open
// (debug switch on), with the shown topic selected and the tree commands
// back.
TEST_F(WindowFixture, ContentsWithoutAContentsTopicComeAfterTheFirstPage) {
  const QString late = dir.path() + "/late.boo";
  writeBookWithoutContents(late, 300);
  const QString kept = vmkbook::ContentsCache(user + "cache/contents").fileFor(QFileInfo(late).absoluteFilePath());
  vmkBFrame* eager = open({book});
  eager->findChild<QAction*>("debugSwitch")->trigger();
  ASSERT_TRUE(eager->debugOutput());
  ASSERT_EQ(eager->openBook(late), 0);
  EXPECT_FALSE(eager->book()->headingsPending());
  expectTreeCommands(eager, true);
  const QStringList want = treeLines(eager->contentsTree());
  ASSERT_EQ(want.size(), 301);
  EXPECT_EQ(want[0], "0 Headings");
  EXPECT_EQ(want[2], "2 T2 Topic number 2");
  ASSERT_TRUE(QFile::remove(kept));

  vmkBFrame* f = open({late});
  ASSERT_TRUE(f->book()->headingsPending());
  EXPECT_EQ(f->book()->getCurrTopic(), 1);
  EXPECT_TRUE(paneText(f).contains("Some text."));
  EXPECT_EQ(treeLines(f->contentsTree()), QStringList({"0 Headings"}));
  expectTreeCommands(f, false);
  EXPECT_TRUE(f->action("searchBookItem")->isEnabled());
  EXPECT_TRUE(f->action("newNoteItem")->isEnabled());
  f->displayTopic(150);
  for (int i = 0; i < 1000 && f->contentsPending(); ++i) QCoreApplication::processEvents();
  ASSERT_FALSE(f->contentsPending());
  EXPECT_EQ(treeLines(f->contentsTree()), want);
  EXPECT_EQ(f->contentsTree()->selectedText(), "T150 Topic number 150");
  expectTreeCommands(f, true);
  EXPECT_TRUE(QFile::exists(kept));

  // The next open takes the kept list, but after its first page too: the
  // window opens as without one, and the slices after the page take the
  // list (one kept with other entries for the same file shows that it is
  // read, not the topics) and make the tree.
  const std::optional<vmkbook::BookIdentity> id = vmkbook::BookIdentity::of(QFileInfo(late).absoluteFilePath());
  ASSERT_TRUE(id);
  writeBytes(kept, vmkbook::ContentsCache::encode(*id, {vmkjitem("K1", "Kept one", 1), vmkjitem("K2", "Kept two", 2)}));
  vmkBFrame* again = open({late});
  EXPECT_TRUE(again->book()->headingsPending());
  EXPECT_EQ(again->book()->getCurrTopic(), 1);
  EXPECT_TRUE(paneText(again).contains("Some text."));
  EXPECT_EQ(treeLines(again->contentsTree()), QStringList({"0 Headings"}));
  expectTreeCommands(again, false);
  for (int i = 0; i < 1000 && again->contentsPending(); ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(again->contentsPending());
  EXPECT_EQ(treeLines(again->contentsTree()), QStringList({"0 Headings", "1 K1 Kept one", "2 K2 Kept two"}));
  expectTreeCommands(again, true);
}

// Another book opened, or the window closed, while the headings are read:
// the walk ends with its book and keeps nothing.
TEST_F(WindowFixture, AnotherBookOrClosingEndsTheLateContents) {
  const QString late = dir.path() + "/late.boo";
  writeBookWithoutContents(late, 300);
  const QString kept = vmkbook::ContentsCache(user + "cache/contents").fileFor(QFileInfo(late).absoluteFilePath());
  vmkBFrame* f = open({late});
  ASSERT_TRUE(f->book()->headingsPending());
  ASSERT_EQ(f->openBook(book), 0);
  runEvents(50);
  EXPECT_EQ(f->contentsTree()->treeModel()->item(0)->rowCount(), 2);
  expectTreeCommands(f, true);
  EXPECT_FALSE(QFile::exists(kept));

  QPointer<vmkBFrame> g = new vmkBFrame(QStringList{late, "-d", sysDir()});
  ASSERT_TRUE(g->book()->headingsPending());
  g->endUnsaved();
  runEvents(50);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->book()->headingsPending());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(g);
  runEvents(50);
  EXPECT_FALSE(QFile::exists(kept));
}

TEST_F(WindowFixture, BrokenPictureSignIsCopiedToTheUserFolder) {
  QFile sign(sysDir() + "/broken.gif");
  ASSERT_TRUE(sign.open(QIODevice::ReadOnly));
  open({book});
  QFile copy(user + "broken.gif");
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), sign.readAll());
}

TEST_F(WindowFixture, OpensAtTopicAndReference) {
  vmkBFrame* t = open({book, "-t", "C"});
  EXPECT_EQ(t->book()->getCurrTopic(), 4);
  EXPECT_TRUE(paneText(t).contains("Gamma text."));
  EXPECT_EQ(t->contentsTree()->selectedText(), "C Gamma");
  // The history starts at the first topic.
  EXPECT_EQ(t->topicHistory().entries(), QList<qint32>({1, 4}));

  vmkBFrame* r = open({book, "-r", "BETAREF"});
  EXPECT_EQ(r->book()->getCurrTopic(), 3);
  EXPECT_TRUE(paneText(r).contains("More beta."));

  // An id no topic has shows nothing.
  vmkBFrame* none = open({book, "-t", "NOSUCH"});
  EXPECT_EQ(none->book()->getCurrTopic(), -1);
  EXPECT_TRUE(paneText(none).isEmpty());
}

TEST_F(WindowFixture, MissingBookAndUnreadableBook) {
  vmkBFrame* f = open({dir.path() + "/missing.boo"});
  ASSERT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).size(), 1);
  EXPECT_EQ(ui.calls.last().text, "Error reading book information.");
  EXPECT_FALSE(f->contentsTree()->isEnabled());
  EXPECT_FALSE(f->action("searchBookItem")->isEnabled());

  QByteArray bytes(5000, '\0');
  writeBytes(dir.path() + "/junk.boo", bytes);
  open({dir.path() + "/junk.boo"});
  EXPECT_EQ(ui.calls.last().text, "Publication " + dir.path() + "/junk.boo could not be opened.");
}

TEST_F(WindowFixture, HistoryDialogNewestFirstAndSelectionNotRecorded) {
  vmkBFrame* f = open({book});
  for (int n : {3, 6, 5}) f->displayTopic(n);
  EXPECT_EQ(f->topicHistory().entries(), QList<qint32>({1, 3, 6, 5}));
  f->openHistoryDialog();
  auto* h = f->findChild<vmktopicHistory*>();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->historyBox->item(0)->text(), "D Delta");
  EXPECT_EQ(h->historyBox->item(1)->text(), "E Epsilon");
  EXPECT_EQ(h->historyBox->item(3)->text(), "CONTENTS Contents");
  h->historyBox->setCurrentRow(1);
  h->chooseSelected();
  EXPECT_EQ(f->book()->getCurrTopic(), 6);
  EXPECT_EQ(f->topicHistory().entries(), QList<qint32>({1, 3, 6, 5}));
  // Back and forward walk the history without recording.
  f->action("backButton")->trigger();
  EXPECT_EQ(f->book()->getCurrTopic(), 6);
  f->action("backButton")->trigger();
  EXPECT_EQ(f->book()->getCurrTopic(), 3);
  f->action("forwardButton")->trigger();
  EXPECT_EQ(f->book()->getCurrTopic(), 6);
}

TEST_F(WindowFixture, ContentsDialogEvents) {
  vmkBFrame* f = open({book});
  f->show();
  f->openContentsDialog();
  EXPECT_EQ(f->dividerPosition(), 0);
  auto* toc = f->findChild<vmkjTOC*>();
  ASSERT_TRUE(toc);
  EXPECT_EQ(toc->windowTitle(), "Table of Contents");
  EXPECT_EQ(toc->TOCTree->model(), f->contentsTree()->treeModel());
  const QModelIndex delta = toc->TOCTree->model()->index(1, 0, toc->TOCTree->model()->index(0, 0));
  toc->TOCTree->setCurrentIndex(delta);
  const QRect r = toc->TOCTree->visualRect(delta);
  QTest::mouseDClick(toc->TOCTree->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(f->book()->getCurrTopic(), 5);
  QTest::keyClick(toc->TOCTree, Qt::Key_Escape);
  EXPECT_GT(f->dividerPosition(), 0);
  EXPECT_EQ(vmkjTOC::placeFor(QRect(0, 0, 1000, 800), QSize(400, 350)), QPoint(590, 440));
}

TEST_F(WindowFixture, CachedPagesReusedAndCleanedOnOpen) {
  vmkBFrame* f = open({book});
  f->displayTopic(2);
  const QString page = f->pagePath(2);
  ASSERT_TRUE(QFile::exists(page));
  // A page once written is shown again from its file, not built anew (a
  // page built anew is a new file, renamed over the old one).
  auto inode = [](const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  const ino_t written = inode(page);
  f->displayTopic(3);
  f->displayTopic(2);
  EXPECT_EQ(inode(page), written);
  EXPECT_TRUE(paneText(f).contains("Alpha text."));
  // Refresh builds it again.
  f->displayTopic(2, true, false);
  EXPECT_TRUE(paneText(f).contains("Alpha text."));
  f->openBook(book);
  EXPECT_FALSE(QFile::exists(f->pagePath(3)));
}

TEST_F(WindowFixture, ScaleItemOnlyForBooksThatOfferIt) {
  // Header page bytes 9 and 10 set to 1 and 0: no scaling for this book.
  QByteArray bytes = readBytes(book);
  const int page = (uchar(bytes[0]) << 8 | uchar(bytes[1])) * 4096;
  ASSERT_LT(page + 10, bytes.size());
  bytes[page + 9] = 1;
  bytes[page + 10] = 0;
  const QString fixed = dir.path() + "/fixed.boo";
  writeBytes(fixed, bytes);
  vmkBFrame* f = open({fixed});
  QAction* scale = f->action("scalePicItem");
  EXPECT_TRUE(scale->associatedObjects().isEmpty());
  EXPECT_FALSE(scale->isChecked());
  f->openBook(book);
  EXPECT_FALSE(scale->associatedObjects().isEmpty());
  EXPECT_TRUE(scale->isChecked());  // the user's choice comes back
}

TEST_F(WindowFixture, ReceiverTable) {
  vmkBFrame* f = open({book});
  struct Case {
    const char* name;
    QVariant value;
    int topic;      // shown afterwards
    bool recorded;  // added to the history
  };
  const Case cases[] = {
      {"INDEX_PROPERTY", QString("TOCI:D"), 5, true},
      {"INDEX_PROPERTY", QString("E"), 5, false},  // not a contents item
      {"FIGURE_PROPERTY", QString("FIG:BETAREF"), 3, true},
      {"REVISION_PROPERTY", QString("4"), 4, true},
      {"SELECTED_PROPERTY", 2, 2, false},
      {"REFRESH_PROPERTY", QString("E"), 6, false},
      {"NOTE_PROPERTY", QString("A"), 2, true},
      {"TABLE_PROPERTY", QString("TAB:ALPHA"), 2, false},  // already shown
      {"NO_SUCH_PROPERTY", QString("TOCI:E"), 2, false},
  };
  for (const Case& c : cases) {
    const qsizetype before = f->topicHistory().size();
    f->propertyChange(c.name, QString(), c.value);
    EXPECT_EQ(f->book()->getCurrTopic(), c.topic) << c.name;
    EXPECT_EQ(f->topicHistory().size() > before, c.recorded) << c.name;
  }
  EXPECT_TRUE(ui.callsOf(llui::ScriptedUi::Kind::Message).isEmpty());
}

TEST_F(WindowFixture, TopicLinksUseRawTargets) {
  vmkBFrame* f = open({book});
  f->followLink("TOCI:D");
  EXPECT_EQ(f->book()->getCurrTopic(), 5);
  f->followLink("REF:BETAREF");
  EXPECT_EQ(f->book()->getCurrTopic(), 3);
  f->followLink("toci:A");  // prefixes are case-sensitive
  EXPECT_EQ(f->book()->getCurrTopic(), 3);
}

TEST_F(WindowFixture, SettingsRoundTripThroughTheWindow) {
  vmkBFrame* f = open({book});
  f->settings().sOptions = "100010101";
  f->resize(900, 650);
  f->propertyChange(vmksearchBook::EXIT_SIZE_PROPERTY, QString(), QSize(500, 420));
  f->propertyChange(vmksearchBook::SEARCH_OPTIONS_PROPERTY, QString(), QString("010101010"));
  f->closeReader();
  const QByteArray ini = readBytes(user + "br.ini");
  EXPECT_TRUE(ini.startsWith("SO=010101010\n"));
  EXPECT_TRUE(ini.contains("\nsearchWIDTH=500\nsearchHEIGHT=420\n"));
  EXPECT_TRUE(ini.contains("\nROF=1\n" + book.toUtf8() + "\n"));
  EXPECT_TRUE(QDir(user + "cache").isEmpty());
  vmkBFrame* again = open({book});
  EXPECT_EQ(again->settings().sOptions, "010101010");
  EXPECT_EQ(again->settings().width, f->settings().width);
}

// A font size in br.ini below 6 or above 72 points is no size for the
// topic page's style or the contents tree, as one that is no number: both
// keep their default. Each size chooser shows the size its pane is drawn
// at: the default then, and a size it does not offer among its sizes in its
// place. The br.ini lines are written back as they were read.
TEST_F(WindowFixture, FontSizesOutsideSixToSeventyTwoPointsKeepTheDefault) {
  struct Shown {
    double page;
    int tree;
    QString chosen;
    QStringList offered;
    QString treeChosen;
    QStringList treeOffered;
  };
  const auto shownAt = [&](const QString& size) {
    writeBytes(user + "br.ini", ("TOPICFONTSIZE=" + size + "\nTOCFONTSIZE=" + size + "\n").toUtf8());
    vmkBFrame* f = open({book});
    QTextDocument page;
    page.setHtml(f->book()->getTopicBody(2, false, false));
    const QTextCursor alpha = page.find("Alpha text");
    EXPECT_FALSE(alpha.isNull()) << size.toStdString();
    Shown at{alpha.charFormat().fontPointSize(), f->contentsTree()->font().pointSize(), {}, {}};
    if (auto* chooser = f->findChild<QComboBox*>("fontSizeChoices")) {
      at.chosen = chooser->currentText();
      for (int i = 0; i < chooser->count(); ++i) at.offered << chooser->itemText(i);
    }
    if (auto* chooser = f->findChild<QComboBox*>("fontSizeChoicesTOC")) {
      at.treeChosen = chooser->currentText();
      for (int i = 0; i < chooser->count(); ++i) at.treeOffered << chooser->itemText(i);
    }
    f->closeReader();
    const QByteArray ini = readBytes(user + "br.ini");
    EXPECT_TRUE(ini.contains("\nTOPICFONTSIZE=" + size.toUtf8() + "\nTOCFONTSIZE=" + size.toUtf8() + "\n"))
        << size.toStdString() << ": " << ini.toStdString();
    return at;
  };
  const QStringList offered = {"6",  "7",  "8",  "9",  "10", "11", "12", "14", "16",
                               "18", "20", "22", "24", "26", "28", "36", "48", "72"};
  const int treeDefault = shownAt("none").tree;
  ASSERT_NE(treeDefault, 10);
  struct Case {
    const char* size;
    double page;
    int tree;
    const char* chosen;
    const char* before = nullptr;  // the offered size it is put before, when it is none of them
  };
  const Case cases[] = {
      {"none", 14, treeDefault, "14"},
      {"10", 10, 10, "10"},
      {"6", 6, 6, "6"},
      {"72", 72, 72, "72"},
      {"14.0", 14, treeDefault, "14"},
      {"12.5", 12.5, treeDefault, "12.5", "14"},
      {"13", 13, 13, "13", "14"},
      {"5", 14, treeDefault, "14"},
      {"5.9", 14, treeDefault, "14"},
      {"0", 14, treeDefault, "14"},
      {"72.5", 14, treeDefault, "14"},
      {"73", 14, treeDefault, "14"},
      {"2147483647", 14, treeDefault, "14"},
      {"12345678901234567890", 14, treeDefault, "14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Shown at = shownAt(c.size);
    EXPECT_EQ(at.page, c.page);
    EXPECT_EQ(at.tree, c.tree);
    EXPECT_EQ(at.chosen.toStdString(), c.chosen);
    // The sizes offered, and the one shown among them in its place.
    QStringList expected = offered;
    if (c.before) expected.insert(offered.indexOf(c.before), c.chosen);
    EXPECT_EQ(at.offered, expected);
    // The contents' chooser shows the size the tree is drawn at, put among
    // the sizes where none offered is of its points.
    EXPECT_EQ(at.treeChosen, QString::number(c.tree));
    QStringList treeExpected = offered;
    if (!offered.contains(at.treeChosen)) {
      qsizetype before = 0;
      while (before < offered.size() && offered[before].toInt() < c.tree) ++before;
      treeExpected.insert(before, at.treeChosen);
    }
    EXPECT_EQ(at.treeOffered, treeExpected);
  }
}

// A book whose path cannot stay on a line of br.ini (a folder with a line
// feed) is left out of the recent files alone: the bookmark placed later on
// another book and that book's recent entry are written, and standard
// output names what was left out.
TEST_F(WindowFixture, AnEntryThatCannotBeStoredIsLeftOutAlone) {
  const QString odd = dir.path() + "/line\nfeed/odd.boo";
  QDir().mkpath(QFileInfo(odd).path());
  ASSERT_TRUE(QFile::copy(book, odd));
  vmkBFrame* f = open({odd});
  ASSERT_EQ(f->openBook(book), 0);
  f->action("goToNextTopicItem")->trigger();
  f->action("placeBookMarkItem")->trigger();
  const int marked = f->book()->getBookMark();
  ASSERT_GT(marked, 1);
  testing::internal::CaptureStdout();
  f->closeReader();
  const std::string out = testing::internal::GetCapturedStdout();
  const QByteArray ini = readBytes(user + "br.ini");
  EXPECT_TRUE(ini.contains("\nROF=1\n" + book.toUtf8() + "\nBOOKMARKS=1\n" + book.toUtf8() + "," +
                           QByteArray::number(marked) + "\n"))
      << ini.toStdString();
  EXPECT_NE(out.find("br.ini: left out, a line break or NUL cannot be stored: " + dir.path().toStdString() +
                     "/line\\nfeed/odd.boo"),
            std::string::npos)
      << out;
}

TEST_F(WindowFixture, BookmarkShownByExactName) {
  writeBytes(user + "br.ini", ("BOOKMARKS=2\n" + book.toUpper() + ",2\n" + book + ",4\n").toUtf8());
  vmkBFrame* f = open({book});
  EXPECT_EQ(f->book()->getCurrTopic(), 4);
  EXPECT_EQ(f->book()->getBookMark(), 4);
  EXPECT_EQ(f->topicHistory().entries(), QList<qint32>({4}));  // the history starts at the bookmark
}

TEST_F(WindowFixture, OpenedAtItsBookmarkTheHistoryHoldsOnlyTopicsSeen) {
  writeBytes(user + "br.ini", ("BOOKMARKS=1\n" + book + ",4\n").toUtf8());
  vmkBFrame* f = open({book});
  ASSERT_EQ(f->book()->getCurrTopic(), 4);
  EXPECT_EQ(f->topicHistory().entries(), QList<qint32>({4}));
  f->displayTopic(6);
  f->action("backButton")->trigger();
  EXPECT_EQ(f->book()->getCurrTopic(), 4);
  f->action("backButton")->trigger();  // nothing before the first topic seen
  EXPECT_EQ(f->book()->getCurrTopic(), 4);
  f->openHistoryDialog();
  auto* h = f->findChild<vmktopicHistory*>();
  ASSERT_TRUE(h);
  ASSERT_EQ(h->historyBox->count(), 2);
  EXPECT_EQ(h->historyBox->item(0)->text(), "E Epsilon");
  EXPECT_EQ(h->historyBox->item(1)->text(), "C Gamma");
  // A bookmark naming a topic the book lacks shows nothing and starts
  // the history as usual.
  writeBytes(user + "br.ini", ("BOOKMARKS=1\n" + book + ",99\n").toUtf8());
  vmkBFrame* g = open({book});
  EXPECT_EQ(g->topicHistory().entries(), QList<qint32>({1}));
}

TEST_F(WindowFixture, OpenedAtItsBookmarkTheEngineSeesNoClosedHandle) {
  // Placed, the window closed, the book opened again: the window looks for
  // the bookmark's topic and reads the book's header and contents, and no
  // engine call may meet a handle already closed; the contents keep the
  // levels of the book's contents record.
  vmkBFrame* first = open({book});
  first->displayTopic(4);
  first->action("placeBookMarkItem")->trigger();
  first->closeReader();
  ASSERT_TRUE(readBytes(user + "br.ini").contains("\nBOOKMARKS=1\n" + book.toUtf8() + ",4\n"));
  testing::internal::CaptureStderr();
  vmkBFrame* f = open({book});
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.find("VORK Error"), std::string::npos) << errors;
  ASSERT_EQ(f->book()->getCurrTopic(), 4);  // C Gamma
  EXPECT_TRUE(paneText(f).contains("Gamma text."));
  // The contents come from the book's contents record, levels and all.
  QStandardItem* root = f->contentsTree()->treeModel()->item(0);
  ASSERT_EQ(root->rowCount(), 2);
  EXPECT_EQ(root->child(0)->rowCount(), 2);
  EXPECT_EQ(root->child(1)->child(0)->text(), "E Epsilon");
}

TEST_F(WindowFixture, FailedOpenKeepsTheOpenBook) {
  vmkBFrame* f = open({book});
  f->displayTopic(3);
  f->searchBook();
  QPointer<vmksearchBook> search = f->searchDialog();
  const QString title = f->windowTitle();
  writeBytes(dir.path() + "/zeros.boo", QByteArray(5000, '\0'));
  writeBytes(dir.path() + "/text.boo", "not a book at all\n");
  // A named pipe is refused before it is opened: opening it would block the
  // window until someone wrote to it.
  const QString pipe = dir.path() + "/pipe.boo";
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  llfstest::PipeWatch watch(QFile::encodeName(pipe).toStdString());
  struct Case {
    QString file, message;
  } cases[] = {
      {dir.path() + "/missing.boo", "Error reading book information."},
      {dir.path() + "/text.boo", "Error reading book information."},
      {pipe, "Error reading book information."},
      {dir.path(), "Error reading book information."},
      {dir.path() + "/zeros.boo", "Publication " + dir.path() + "/zeros.boo could not be opened."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    ui.paths.push_back(c.file);
    f->action("openItem")->trigger();
    ASSERT_FALSE(ui.callsOf(llui::ScriptedUi::Kind::Message).isEmpty());
    EXPECT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).last().text, c.message);
    // The open book is untouched: name, title, contents, topic, its pages,
    // its search dialog and the commands.
    EXPECT_EQ(f->getBookName(), book);
    EXPECT_EQ(f->windowTitle(), title);
    EXPECT_TRUE(f->contentsTree()->isEnabled());
    EXPECT_EQ(f->contentsTree()->treeModel()->item(0)->rowCount(), 2);
    EXPECT_EQ(f->book()->getCurrTopic(), 3);
    EXPECT_TRUE(paneText(f).contains("Beta text."));
    EXPECT_TRUE(QFile::exists(f->pagePath(3)));
    EXPECT_EQ(f->searchDialog(), search.data());
    EXPECT_TRUE(f->action("searchBookItem")->isEnabled());
    f->action("goToNextTopicItem")->trigger();
    EXPECT_EQ(f->book()->getCurrTopic(), 4);
    EXPECT_TRUE(paneText(f).contains("Gamma text."));
    f->action("backButton")->trigger();
    EXPECT_EQ(f->book()->getCurrTopic(), 3);
  }
  EXPECT_FALSE(watch.released()) << "the window waited on the pipe";
  // A book that opens replaces it, and its search dialog goes.
  ui.paths.push_back(book);
  f->action("openItem")->trigger();
  EXPECT_EQ(f->book()->getCurrTopic(), 1);
  EXPECT_FALSE(f->searchDialog());
}

TEST_F(WindowFixture, ClosingTheStandAloneGuideWindow) {
  vmkBFrame::runDir = sysDir() + "/";
  auto* f = new vmkBFrame(QStringLiteral("KWD Lumeleaf Reader"));
  f->parseArgs({});
  EXPECT_EQ(f->getBookName(), sysDir() + "/VMKRUG21.boo");
  EXPECT_TRUE(vmkBFrame::usersGuideOpened);
  EXPECT_GT(f->contentsTree()->treeModel()->item(0)->rowCount(), 3);
  QStringList heard;
  QObject listener;
  f->addPropertyChangeListener(&listener, [&](const QString& n, const QVariant& o, const QVariant& v) {
    heard << n + "=" + o.toString() + ">" + v.toString();
  });
  try {
    f->closeReader();
    ADD_FAILURE() << "a stand-alone window ends the process";
  } catch (const llui::ExitRequested& e) {
    EXPECT_EQ(e.status, 0);
  }
  EXPECT_EQ(heard, QStringList({"EXIT_PROPERTY=false>true"}));
  EXPECT_FALSE(vmkBFrame::usersGuideOpened);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(WindowFixture, UserDataDirectoryRemembersItsBase) {
  vmkBFrame::iUserDataDirectory.clear();
  const QString got = vmkBFrame::getUserDataDirectory(dir.path() + "/base");
  EXPECT_EQ(got, dir.path() + "/base/.KWD/QVL/");
  EXPECT_TRUE(QFileInfo(got).isDir());
  vmkBFrame::iUserDataDirectory.clear();
  EXPECT_EQ(vmkBFrame::getUserDataDirectory(QString()), got);  // the base given once stays
  vmkBFrame::iUserDataDirectory.clear();
  vmkBFrame::iEnvAppData.clear();
  vmkBFrame::iUserDef = false;
}

TEST_F(WindowFixture, StartUpFailuresEndWithStatus) {
  QDir().mkpath(dir.path() + "/emptysys");
  EXPECT_EQ(vmkBFrame::main({"-d", dir.path() + "/emptysys"}), std::optional<int>(1));
  QFile::copy(sysDir() + "/libvmkwam.so", dir.path() + "/emptysys/libvmkwam.so");
  EXPECT_EQ(vmkBFrame::main({"-d", dir.path() + "/emptysys"}), std::optional<int>(1));
  ASSERT_FALSE(ui.callsOf(llui::ScriptedUi::Kind::Message).isEmpty());
  EXPECT_EQ(ui.calls.last().title, "Alert!");
  EXPECT_EQ(ui.calls.last().text, "ERROR: Unable to open UNICODE Page!");
}

// Where the user folder cannot be made (a plain file stands in its way: as
// root, permissions refuse nothing), the settings file's box is the only
// one and the program ends with status 0.
TEST_F(WindowFixture, AUserFolderThatCannotBeWrittenShowsOnlyTheSettingsFileBox) {
  QFile plain(dir.path() + "/plain");
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  vmkBFrame::userDataDirectory = dir.path() + "/plain/.KWD/QVL/";
  ui.boxesRunEvents = true;
  int status = -1;
  try {
    open({book});
  } catch (const llui::ExitRequested& e) {
    status = e.status;
  }
  lluitest::handleQueued();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ui.stackedBoxes, 0);
  const auto boxes = ui.callsOf(llui::ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].text, "Could not create configuration file PGWR.INI.");
  EXPECT_EQ(boxes[0].title, "KWD Lumeleaf Reader");
}

TEST_F(WindowFixture, ComesBackExactlyWhereItWas) {
  writeBytes(user + "br.ini", "WIDTH=640\nHEIGHT=480\nXPOS=120\nYPOS=90\n");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    vmkBFrame* f = open({book});
    EXPECT_EQ(f->frameGeometry().topLeft(), QPoint(120, 90));
    EXPECT_EQ(f->size(), QSize(640, 480));
    f->closeReader();
    const QByteArray ini = readBytes(user + "br.ini");
    EXPECT_TRUE(ini.contains("\nXPOS=120\nYPOS=90\n")) << ini.toStdString();
  }
}

TEST_F(WindowFixture, NeverStartsWithItsTitleBarOffTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    int x, y;
  } cases[] = {{30, -20}, {-5000, 100}, {100, screen.bottom() + 300}, {screen.right() + 50, -300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    writeBytes(user + "br.ini", QStringLiteral("WIDTH=640\nHEIGHT=480\nXPOS=%1\nYPOS=%2\n").arg(c.x).arg(c.y).toUtf8());
    vmkBFrame* f = open({book});
    const QRect frame = f->frameGeometry();
    EXPECT_GE(frame.top(), screen.top());
    EXPECT_LE(frame.top(), screen.bottom() - vmkreader::kTitleBarReach);
    EXPECT_GE(frame.right(), screen.left() + vmkreader::kTitleBarReach - 1);
    EXPECT_LE(frame.left(), screen.right() - vmkreader::kTitleBarReach);
  }
}

TEST_F(WindowFixture, ContentsDialogAnnouncesItsClosingOnce) {
  vmkBFrame* f = open({book});
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "close button");
    f->openContentsDialog();
    QPointer<vmkjTOC> toc = f->findChild<vmkjTOC*>();
    ASSERT_TRUE(toc);
    int exits = 0;
    QObject::connect(toc->TOCTree, &vmkTOCTreeView::propertyChange, f, [&](const QString& n, const QVariant&, const QVariant&) {
      if (n == vmkjTOC::EXIT_PROPERTY) ++exits;
    });
    if (escape)
      QTest::keyClick(toc->TOCTree, Qt::Key_Escape);
    else
      toc->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(toc);
    EXPECT_GT(f->dividerPosition(), 0);
  }
}

TEST_F(WindowFixture, ToolBarLabelsShowTheirWords) {
  vmkBFrame* f = open({book});
  f->resize(850, 600);  // the default width
  QCoreApplication::processEvents();
  for (const char* word : {"Font", "TOC Size", "Topic Size"}) {
    SCOPED_TRACE(word);
    QLabel* label = nullptr;
    for (QLabel* l : f->findChildren<QLabel*>())
      if (l->text().trimmed() == word) label = l;
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->isVisible());
    // Right-aligned: the word and the blanks after it must fit.
    const QString text = label->text();
    const QString fromWord = text.mid(text.indexOf(QString::fromLatin1(word)));
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(fromWord));
    // Nothing to its right covers it.
    const QRect onPanel = label->geometry();
    for (QWidget* other : label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (other != label && other->isVisible()) EXPECT_FALSE(other->geometry().intersects(onPanel)) << word;
  }
}

TEST_F(WindowFixture, RefusedRequestShowsMinusOneResults) {
  vmkBFrame* f = open({book});
  f->searchBook();
  vmksearchBook* d = f->searchDialog();
  ASSERT_TRUE(d);
  for (const char* request : {"(beta", "beta &", "&"}) {
    SCOPED_TRACE(request);
    d->panel->searchReqTField->setText(request);
    d->runSearch();
    EXPECT_EQ(d->nHits->text(), "-1 Results.");
    EXPECT_EQ(d->numHits(), -1);
  }
}

TEST_F(WindowFixture, FirstSearchSelectsAndShowsTheFirstHitTopic) {
  // "beta" stands in topic B's text and, as a contents entry, in the
  // contents topic's control lines, which hold no hits.
  vmkBFrame* f = open({book});
  vmksearchBook* d = searchWithEnter(f, "beta");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->numHits(), 1);
  ASSERT_EQ(d->searchResList->count(), 1);
  EXPECT_EQ(d->searchResList->item(0)->text(), "B Beta");
  EXPECT_EQ(d->searchResList->currentRow(), 0);
  // The selected hit is the topic shown, at its first mark, and the
  // contents tree selects it too.
  EXPECT_EQ(f->book()->getCurrTopic(), 3);
  EXPECT_EQ(f->topicPane()->source().fragment(), "JRSH0");
  EXPECT_EQ(f->contentsTree()->selectedText(), "B Beta");
  // Opening the selected hit again shows it again.
  QTest::keyClick(d->searchResList, Qt::Key_Return);
  EXPECT_EQ(f->book()->getCurrTopic(), 3);
  EXPECT_EQ(f->topicPane()->source().fragment(), "JRSH0");
}

// A hit chosen from the results list after another book was put in the
// book's place: the search is of the book as it was, and its hit names a
// topic the new book holds without the word. The reader says so and shows
// no topic.
TEST_F(WindowFixture, AHitOfASearchTheBookNoLongerHoldsShowsNoTopic) {
  vmkBFrame* f = open({book});
  vmksearchBook* d = searchWithEnter(f, "beta");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->searchResList->count(), 1);
  ASSERT_EQ(f->book()->getCurrTopic(), 3);
  f->displayTopic(6);
  std::string other = kSource;
  other.replace(other.find(" Beta text."), 11, " Bravo one.");
  other.replace(other.find(" More beta."), 11, " More text.");
  std::istringstream in(other);
  const std::string replacement = (book + ".new").toStdString();
  bw::writeBookFile(bw::parseSource(in), replacement);
  ASSERT_EQ(std::rename(replacement.c_str(), book.toStdString().c_str()), 0);
  ui.calls.clear();
  QTest::keyClick(d->searchResList, Qt::Key_Return);
  EXPECT_EQ(f->book()->getCurrTopic(), 6);
  ASSERT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).size(), 1);
  EXPECT_EQ(ui.calls.last().text, vmksearch::kSearchOutdated);
  // A search of the new book lists its own hits.
  d->panel->searchReqTField->setText("bravo");
  d->runSearch();
  EXPECT_EQ(d->numHits(), 1);
}

TEST_F(WindowFixture, SearchWithoutHitsTakesTheEarlierMarksAway) {
  vmkBFrame* f = open({book, "-t", "B"});
  ASSERT_EQ(f->book()->getCurrTopic(), 3);
  f->searchBook();
  vmksearchBook* d = f->searchDialog();
  ASSERT_TRUE(d);
  d->panel->searchReqTField->setText("beta");
  d->runSearch();
  ASSERT_GT(d->numHits(), 0);
  EXPECT_TRUE(readBytes(f->pagePath(3)).contains("JRSH0"));
  f->displayTopic(4);
  f->displayTopic(3);  // the marked page again, from the cache
  EXPECT_TRUE(readBytes(f->pagePath(3)).contains("JRSH0"));
  f->displayTopic(4);
  d->panel->searchReqTField->setText("gamma");
  d->runSearch();  // marks topic 4 for "gamma"
  ASSERT_GT(d->numHits(), 0);
  EXPECT_TRUE(readBytes(f->pagePath(4)).contains("JRSH0"));
  d->panel->searchReqTField->setText("nosuchword");
  d->runSearch();
  EXPECT_EQ(d->numHits(), 0);
  EXPECT_EQ(f->book()->getCurrTopic(), 4);
  EXPECT_FALSE(readBytes(f->pagePath(4)).contains("JRSH"));
  EXPECT_FALSE(f->topicPane()->toHtml().contains("JRSH"));
  EXPECT_FALSE(f->action("goToNextMatchItem")->isEnabled());
  f->displayTopic(3);  // the page marked for "beta" is built again
  EXPECT_FALSE(readBytes(f->pagePath(3)).contains("JRSH"));
}

// The search half of the engine answers later; the window's reaction to a
// search hit is driven here through the scripted engine.
TEST(WindowSearch, OpensAtSearchHitWithMarks) {
  llui::ScriptedUi ui;
  ensureApp();
  QTemporaryDir dir;
  vmkBFrame::userDataDirectory = dir.path() + "/user/";
  vmkBFrame::runDir = dir.path() + "/";
  const QString file = dir.path() + "/hits.boo";
  QByteArray bytes(4096 + 20, '\0');
  writeBytes(file, bytes);
  FakeEngine engine;
  FakeBook& b = engine.books[file.toStdString()];
  b.topics = {{},
              {{"SH1.1"}, {"STOne"}, {" first"}},
              {{"SH1.2"}, {"STTwo"}, {" paper here", {}, "01111100000"}, {" and paper", {}, "00001111100"}},
              {{"SH1.3"}, {"STThree"}, {" paper"}}};
  engine.searchResult = 3;
  vmkBFrame f(QStringList{file, "-s", "001100010", "paper", "-h", "1.2 Two", "-d", dir.path()});
  ASSERT_TRUE(f.searchDialog());
  EXPECT_EQ(f.searchDialog()->numHits(), 3);
  EXPECT_EQ(f.book()->getCurrTopic(), 2);
  EXPECT_EQ(f.topicPane()->source().fragment(), "JRSH0");
  EXPECT_TRUE(readBytes(f.pagePath(2)).contains("JRSH1"));
  EXPECT_TRUE(f.action("goToNextTopicMatchItem")->isEnabled());
  EXPECT_TRUE(f.action("goToPrevTopicMatchItem")->isEnabled());
  EXPECT_TRUE(f.action("goToNextMatchItem")->isEnabled());
  f.action("goToNextTopicMatchItem")->trigger();
  EXPECT_EQ(f.book()->getCurrTopic(), 3);
  EXPECT_FALSE(f.action("goToNextTopicMatchItem")->isEnabled());
  // The dialog's closing events reach the window.
  f.searchDialog()->closeWindow();
  EXPECT_TRUE(f.action("dispSearchResultsItem")->isEnabled());
  f.propertyChange(vmksearchBook::RESET_SEARCH_PROPERTY, QString(), QString(" "));
  EXPECT_FALSE(f.action("goToNextTopicMatchItem")->isEnabled());
  f.propertyChange(vmksearchBook::SEARCH_RUN_PROPERTY, QString(), 0);
  EXPECT_EQ(f.book()->getCurrTopic(), 3);
}

TEST(WindowTurn, EachTurnOpensTheBookOnceAndClosesIt) {
  llui::ScriptedUi ui;
  ensureApp();
  QTemporaryDir dir;
  vmkBFrame::userDataDirectory = dir.path() + "/user/";
  vmkBFrame::runDir = dir.path() + "/";
  const QString file = dir.path() + "/turns.boo";
  writeBytes(file, QByteArray(4096 + 20, '\0'));
  FakeEngine engine;
  engine.books[file.toStdString()].topics = {
      {}, {{"SH1.1"}, {"STOne"}, {" first"}}, {{"SH1.2"}, {"STTwo"}, {" second"}}, {{"SH1.3"}, {"STThree"}, {" third"}}};
  vmkBFrame f(QStringList{file, "-d", dir.path()});
  ASSERT_TRUE(f.book());
  struct {
    int topic;
    bool previous, next;
    const char* text;
  } turns[] = {{2, true, true, "second"}, {3, true, false, "third"}, {2, true, true, "second"},  // from the cache
               {1, false, true, "first"}, {3, true, false, "third"}};
  for (const auto& t : turns) {
    const int opens = engine.sopens;
    f.displayTopic(t.topic);
    EXPECT_EQ(engine.sopens, opens + 1) << t.topic;
    EXPECT_EQ(engine.sessionsOpen, 0) << t.topic;
    EXPECT_EQ(engine.booksOpen, 0) << t.topic;
    EXPECT_EQ(f.book()->getCurrTopic(), t.topic);
    EXPECT_TRUE(f.topicPane()->toPlainText().contains(t.text)) << t.topic;
    EXPECT_EQ(f.action("goToPreviousTopicItem")->isEnabled(), t.previous) << t.topic;
    EXPECT_EQ(f.action("goToNextTopicItem")->isEnabled(), t.next) << t.topic;
  }
  // A topic the book lacks leaves the page and still closes the book.
  f.displayTopic(7);
  EXPECT_EQ(f.book()->getCurrTopic(), 3);
  EXPECT_EQ(engine.sessionsOpen, 0);
  EXPECT_EQ(engine.booksOpen, 0);
}

// Two books open in one process, each with a bookmark: closing both keeps
// both bookmarks and both books among the recent files, whichever closes
// last.
TEST_F(WindowFixture, TwoWindowsClosingKeepEachOthersBookmarks) {
  const QString other = dir.path() + "/other.boo";
  ASSERT_TRUE(QFile::copy(book, other));
  vmkBFrame* first = open({book});
  vmkBFrame* second = open({other});
  first->displayTopic(4);
  first->action("placeBookMarkItem")->trigger();
  second->displayTopic(3);
  second->action("placeBookMarkItem")->trigger();
  first->closeReader();
  second->closeReader();
  const QByteArray ini = readBytes(user + "br.ini");
  EXPECT_TRUE(ini.contains("\nROF=2\n" + book.toUtf8() + "\n" + other.toUtf8() + "\n")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("\nBOOKMARKS=2\n" + other.toUtf8() + ",3\n" + book.toUtf8() + ",4\n")) << ini.toStdString();
  EXPECT_EQ(open({book})->book()->getCurrTopic(), 4);
  EXPECT_EQ(open({other})->book()->getCurrTopic(), 3);
}
