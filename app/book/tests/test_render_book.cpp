// The book object over a scripted engine: the open-do-close discipline,
// pages with their bookmark, notes and heading, hits and search toggles.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include "render_test_support.h"
#include "ui/scriptedui.h"
#include "vmkNoteMarks.h"
#include "vmkjbook.h"

namespace {

struct BookFixture : ::testing::Test {
  llui::ScriptedUi ui;
  FakeEngine engine;
  RecordingTable table;
  QTemporaryDir dir;
  QString sys, user;
  FakeBook& book = engine.books["/books/b.boo"];
  void SetUp() override {
    ensureApp();
    sys = dir.path() + QStringLiteral("/sys/");
    user = dir.path() + QStringLiteral("/user/");
    QDir().mkpath(sys);
    QDir().mkpath(user);
    QFile ini(sys + QStringLiteral("pgwr.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("Notes Search Path=" + user.toUtf8() + "\n");
    ini.close();
    book.topics = {lines({}), lines({"SH1.1", "STFirst & only", " body line"}),
                   lines({"SH1.2", "STSecond", " 012345678901234567890123456"}),
                   lines({"SH1.3", "STThird", " 0123456789012345678901234567"})};
  }
  void expectAllClosed() const {
    EXPECT_EQ(engine.sessionsOpen, 0);
    EXPECT_EQ(engine.booksOpen, 0);
  }
};

}  // namespace

TEST_F(BookFixture, PageFrameHeadingAndClose) {
  vmkjbook b(QStringLiteral("/books/b.boo"), QSize(800, 600), sys, user);
  const QString page = b.getTopicBody(1, false, false);
  expectAllClosed();
  EXPECT_TRUE(page.startsWith(QStringLiteral("<HTML><BODY style=\"font-size:14pt;font-family:Dialog\"><!-- VQ1 -->"
                                             "<I>1.1 </I><B> First &amp; only </B>")));
  EXPECT_TRUE(page.endsWith(QStringLiteral("body line \n</BODY></HTML>")));
  EXPECT_EQ(b.getCurrTopic(), 1);
  EXPECT_EQ(b.getTopicTitleText(), QStringLiteral("1.1 First & only"));
  // A body alone has no frame.
  EXPECT_EQ(b.getTopicBody(1, false, false, false),
            QStringLiteral("<I>1.1 </I><B> First &amp; only </B>body line \n"));
}

TEST_F(BookFixture, FailedOpenLeavesNothingOpen) {
  vmkjbook b(QStringLiteral("/books/missing.boo"), sys, user);
  EXPECT_EQ(b.getTopicBody(1, false, false), QString());
  EXPECT_EQ(b.getTopicMatchID(QStringLiteral("1.1")), -1);
  EXPECT_EQ(b.getTopicTitle(1), QString());
  EXPECT_FALSE(b.topicExists(1));
  EXPECT_NE(b.jbOpen(), 0);
  expectAllClosed();
  EXPECT_EQ(b.getCurrTopic(), -1);
}

TEST_F(BookFixture, LookupsOpenAndClose) {
  vmkjbook b(QStringLiteral("/books/b.boo"), sys, user);
  EXPECT_EQ(b.getTopicMatchID(QStringLiteral("1.2")), 2);
  EXPECT_EQ(b.getTopicTitle(3), QStringLiteral("1.3"));
  EXPECT_EQ(b.getTopicTitleText(2), QStringLiteral("1.2 Second"));
  EXPECT_TRUE(b.topicExists(3));
  EXPECT_FALSE(b.topicExists(9));
  const int opens = engine.sopens;
  EXPECT_FALSE(b.topicExists(0));
  EXPECT_EQ(engine.sopens, opens);  // topic 0 never reaches the engine
  expectAllClosed();
}

TEST_F(BookFixture, NeighboursAreCheckedInOneOpen) {
  vmkjbook b(QStringLiteral("/books/b.boo"), sys, user);
  const struct {
    int topic;
    bool before, after;
  } cases[] = {{1, false, true}, {2, true, true}, {3, true, false}, {0, false, true}, {9, false, false}};
  for (const auto& c : cases) {
    const int opens = engine.sopens;
    EXPECT_EQ(b.neighboursExist(c.topic), std::make_pair(c.before, c.after)) << c.topic;
    EXPECT_EQ(engine.sopens, opens + 1) << c.topic;
    expectAllClosed();
  }
  vmkjbook missing(QStringLiteral("/books/missing.boo"), sys, user);
  EXPECT_EQ(missing.neighboursExist(2), std::make_pair(false, false));
  expectAllClosed();
}

TEST_F(BookFixture, TurnSharesOneOpenAndClosesAtItsEnd) {
  vmkjbook b(QStringLiteral("/books/b.boo"), QSize(800, 600), sys, user);
  const QString alone = b.getTopicBody(2, false, false);
  int opens = engine.sopens;
  {
    vmkjbook::Turn turn(&b);
    EXPECT_TRUE(b.topicExists(2));
    EXPECT_EQ(b.getTopicBody(2, false, false), alone);  // nothing differs in a shared open
    b.setTopic(3, false, false);
    EXPECT_EQ(b.getTopicTitleText(), QStringLiteral("1.3 Third"));
    {
      vmkjbook::Turn inner(&b);
      EXPECT_EQ(b.neighboursExist(2), std::make_pair(true, true));
      EXPECT_EQ(b.getTopicMatchID(QStringLiteral("1.1")), 1);
    }
    EXPECT_EQ(engine.sessionsOpen, 1);  // an inner turn leaves the book open
    EXPECT_EQ(engine.booksOpen, 1);
    EXPECT_EQ(b.getTopicTitle(1), QStringLiteral("1.1"));
  }
  EXPECT_EQ(engine.sopens, opens + 1);
  EXPECT_EQ(b.getCurrTopic(), 3);
  expectAllClosed();
  // Outside a turn each operation opens and closes again.
  opens = engine.sopens;
  EXPECT_TRUE(b.topicExists(1));
  EXPECT_TRUE(b.topicExists(2));
  EXPECT_EQ(engine.sopens, opens + 2);
  expectAllClosed();
}

TEST_F(BookFixture, AnOpenBookServesTheLookupsBeforeItsClose) {
  // A look-up between an open and the close that matches it shares that
  // open: it must neither open a second session nor end the first one.
  vmkjbook b(QStringLiteral("/books/b.boo"), sys, user);
  const int opens = engine.sopens;
  ASSERT_EQ(b.jbOpen(), 0);
  EXPECT_TRUE(b.topicExists(3));
  EXPECT_EQ(b.neighboursExist(2), std::make_pair(true, true));
  EXPECT_EQ(b.getTopicTitle(2), QStringLiteral("1.2"));
  EXPECT_EQ(engine.sopens, opens + 1);
  EXPECT_EQ(engine.sessionsOpen, 1);
  EXPECT_EQ(engine.booksOpen, 1);
  b.jbExport();  // ends with the close that matches the first open
  EXPECT_EQ(b.getToc().size(), 3);
  expectAllClosed();
  b.jbClose();  // nothing open: nothing closed twice
  expectAllClosed();
  EXPECT_EQ(engine.sopens, opens + 1);
}

TEST_F(BookFixture, TurnWhoseOpenFailsLetsEachOperationTryAgain) {
  vmkjbook missing(QStringLiteral("/books/missing.boo"), sys, user);
  {
    vmkjbook::Turn turn(&missing);
    EXPECT_FALSE(missing.topicExists(1));
    EXPECT_EQ(missing.getTopicBody(1, false, false), QString());
    expectAllClosed();
  }
  expectAllClosed();
  // A session whose table fails still lets the book open, as in a single
  // operation; the turn then keeps that open.
  vmkjbook b(QStringLiteral("/books/b.boo"), sys, user);
  engine.failSopen = 5;
  const int opens = engine.sopens;
  {
    vmkjbook::Turn turn(&b);
    engine.failSopen = 0;
    EXPECT_TRUE(b.topicExists(1));
    EXPECT_TRUE(b.topicExists(3));
  }
  EXPECT_EQ(engine.sopens, opens + 1);
  expectAllClosed();
  vmkjbook::Turn none(nullptr);  // a window without a book
}

TEST_F(BookFixture, PreformatWidthFollowsLongestLine) {
  vmkjbook b(QStringLiteral("/books/b.boo"), sys, user);
  // Body lines of 28 characters (text and its closing blank): 196 is not
  // above 200, no rewrite; 29 characters: 203.
  book.topics[2].push_back({QStringLiteral(" x PRE WIDTH=200 >"), {}, {}});
  book.topics[3].push_back({QStringLiteral(" x PRE WIDTH=200 >"), {}, {}});
  EXPECT_TRUE(b.getTopicBody(2, false, false).contains(QStringLiteral("PRE WIDTH=200 >")));
  EXPECT_TRUE(b.getTopicBody(3, false, false).contains(QStringLiteral("PRE WIDTH=203>")));
}

TEST_F(BookFixture, BookmarkAndNotes) {
  vmkjbook b(QStringLiteral("/books/b.boo"), QSize(800, 600), sys, user);
  ASSERT_EQ(b.jbOpen(), 0);
  b.jbExport();
  expectAllClosed();
  b.getNotes()->addNote(QStringLiteral("1.2"), QStringLiteral("remember"));
  b.getNotes()->addNote(QStringLiteral("1.2"), QStringLiteral("and this"));
  b.setBookMark(2);
  const QString marked = b.getTopicBody(2, false, false);
  const PageLinks links = readLinks(marked);
  EXPECT_EQ(links.hrefs, (QStringList{QStringLiteral("NOTE0"), QStringLiteral("NOTE1")}));
  EXPECT_TRUE(marked.contains(QStringLiteral("<IMG SRC=\"file://") + sys + QStringLiteral("bookmark.gif\" BORDER=0>")));
  EXPECT_FALSE(b.getTopicBody(1, false, false).contains(QStringLiteral("bookmark.gif")));
  b.removeBookMark();
  b.setBookMark();
  EXPECT_EQ(b.getBookMark(), 1);
}

// One note picture and link per note, in the notes' order. The pane's HTML
// reader spends, on each picture, time in proportion to the paragraph that
// holds it: past the first row beside the heading, the pictures of a topic
// with many notes come in paragraphs of a bounded number of them.
TEST_F(BookFixture, NotePicturesComeInRowsOfBoundedLength) {
  const int row = vmkjbook::kNoteIconsPerRow;
  for (const int count : {0, 3, row, row + 1, 2 * row, 2 * row + 1, 1000}) {
    vmkjbook b(QStringLiteral("/books/b.boo"), QSize(800, 600), sys, user);
    ASSERT_EQ(b.jbOpen(), 0);
    b.jbExport();
    for (int i = 0; i < count; ++i) b.getNotes()->addNote(QStringLiteral("1.2"), QStringLiteral("note %1").arg(i));
    b.getNotes()->addNote(QStringLiteral("1.3"), QStringLiteral("elsewhere"));
    const QString page = b.getTopicBody(2, false, false);
    QStringList wanted;
    for (int i = 0; i < count; ++i) wanted << QStringLiteral("NOTE%1").arg(i);
    EXPECT_EQ(readLinks(page).hrefs, wanted) << count;
    QTextDocument doc;
    doc.setHtml(page);
    QList<int> rows;  // pictures per paragraph that holds any
    bool besideHeading = false;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
      int pictures = 0;
      for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isImageFormat()) pictures += int(it.fragment().length());
      if (pictures > 0) rows << pictures;
      if (pictures > 0 && block.text().contains(QStringLiteral("Second"))) besideHeading = true;
    }
    QList<int> expected;
    for (int left = count; left > 0; left -= row) expected << std::min(left, row);
    EXPECT_EQ(rows, expected) << count;
    EXPECT_EQ(besideHeading, count > 0) << count;
    EXPECT_TRUE(pageText(page).contains(QStringLiteral("012345678901234567890123456"))) << count;
    if (count == 0) continue;
    // Between their markers, as the pane reads them: the first row bare,
    // each further row one block.
    const QString icon = QUrl::fromLocalFile(sys + QStringLiteral("note.gif")).toString();
    QString marks = QStringLiteral("<!-- VQ ") + vmknotemarks::startText(count) + QStringLiteral(" -->");
    for (int i = 0; i < count; ++i) {
      if (i > 0 && i % row == 0) marks += i > row ? QStringLiteral("</DIV><DIV>") : QStringLiteral("<DIV>");
      marks += QStringLiteral("<A HREF=\"NOTE%1\"><IMG SRC=\"%2\" BORDER=0></A>").arg(i).arg(icon);
    }
    if (count > row) marks += QStringLiteral("</DIV>");
    marks += QStringLiteral("<!-- VQ ") + vmknotemarks::endText() + QStringLiteral(" -->");
    EXPECT_TRUE(page.contains(marks)) << count;
  }
}

TEST_F(BookFixture, ContentsFromHeadingsWhenBookHasNone) {
  book.topics[1].insert(book.topics[1].begin() + 1, {QStringLiteral("CHDLEVEL H2"), {}, {}});
  vmkjbook b(QStringLiteral("/books/b.boo"), sys, user);
  ASSERT_EQ(b.jbOpen(), 0);
  b.jbExport();
  const QList<vmkjitem> toc = b.getToc();
  ASSERT_EQ(toc.size(), 3);
  EXPECT_EQ(toc.at(0).getTitleText(), QStringLiteral("1.1 First & only"));
  EXPECT_EQ(toc.at(0).getLevel(), 2);
  EXPECT_EQ(toc.at(2).getTitle(), QStringLiteral("1.3"));
  EXPECT_EQ(b.getControlKey(QStringLiteral("INDEX")), QStringLiteral("INDEX"));
  EXPECT_FALSE(b.hasRevisions());
  expectAllClosed();
}

TEST_F(BookFixture, SearchToggles) {
  vmkjbook b(QStringLiteral("/books/b.boo"), sys, user);
  EXPECT_EQ(b.queryOption(), 3);
  EXPECT_EQ(b.focus(), 255);
  b.setSearchOptions(true, true, true, false, false, false, true, true);
  EXPECT_EQ(b.queryOption(), 3);
  EXPECT_EQ(b.focus(), 0);
  EXPECT_EQ(b.resultType(), 2);
  b.setSearchOptions(false, true, false, true, true, true, true, false);
  EXPECT_EQ(b.queryOption(), 2);
  EXPECT_EQ(b.focus(), 14);
  EXPECT_EQ(b.resultType(), 0);
  b.setSearchOptions(false, false, false, false, true, false, false, false);
  EXPECT_EQ(b.queryOption(), 2);  // no match toggle: unchanged
  EXPECT_EQ(b.focus(), 8);
}

TEST_F(BookFixture, ReplacedSearchIsReleased) {
  vmkjbook b(QStringLiteral("/books/b.boo"), sys, user);
  ASSERT_EQ(b.jbOpen(), 0);
  const int first = b.Search(QStringLiteral("word"));
  EXPECT_TRUE(engine.released.empty());
  const int second = b.Search(QStringLiteral("other"));
  EXPECT_NE(first, second);
  EXPECT_EQ(engine.released, std::vector<int>{first});
  b.Search(QString());  // refused: the handle stays
  EXPECT_EQ(engine.released, std::vector<int>{first});
  // A handle of ours that a reader's highlight replaced is released by us.
  b.setSearchHighlight(false, 0);
  const int third = b.Search(QStringLiteral("again"));
  EXPECT_EQ(engine.released, (std::vector<int>{first, second}));
  {
    vmkjbook other(QStringLiteral("/books/b.boo"), sys, user);
    other.setSearchHighlight(true, third);  // still shown: kept when its maker goes
  }
  b.jbClose();
  expectAllClosed();
}

TEST_F(BookFixture, RefusedRequestCountsAsMinusOneHit) {
  struct Case {
    int engineAnswer, numHits;
  } cases[] = {{3, 3}, {0, 0}, {-1, -1}, {-12204, -1}, {-12215, -1}};
  for (const Case& c : cases) {
    engine.searchResult = c.engineAnswer;
    vmkjbook b(QStringLiteral("/books/b.boo"), sys, user);
    ASSERT_EQ(b.jbOpen(), 0);
    b.Search(QStringLiteral("word"));
    EXPECT_EQ(b.getNumSearchHits(), c.numHits) << c.engineAnswer;
    b.jbClose();
  }
  expectAllClosed();
}

TEST_F(BookFixture, HitMarksForOneTopicAndHitWalk) {
  book.topics[1][2].mask = QStringLiteral("00111011100");
  vmkjbook b(QStringLiteral("/books/b.boo"), sys, user);
  b.setSearchHighlight(true, 55);
  const QString page = b.getTopicBody(1, false, false);
  EXPECT_EQ(readLinks(page).names, (QStringList{QStringLiteral("JRSH0"), QStringLiteral("JRSH1")}));
  EXPECT_EQ(b.getLastHitIndex(), 1);
  EXPECT_EQ(b.getNextHitValue(), 1);
  EXPECT_EQ(b.getNextHitValue(), -1);
  EXPECT_EQ(b.getPrevHitValue(), 0);
  EXPECT_EQ(b.getPrevHitValue(), -1);
  EXPECT_EQ(b.getPrevHitValue(), -1);
  // The marks are for that one page.
  EXPECT_FALSE(b.getTopicBody(1, false, false).contains(QStringLiteral("JRSH")));

  ASSERT_EQ(b.jbOpen(), 0);
  const vmkjitem hit = b.getNextHit(1);
  EXPECT_EQ(hit.getTitleText(), QStringLiteral("1.1 First & only"));
  EXPECT_EQ(b.getNextHit(0).getTitle(), QStringLiteral("1.2"));
  b.jbClose();
  expectAllClosed();
}

// A walk that the engine refuses as outdated (the book changed since the
// search, or the search is another book's) reads no topic: the item is
// empty whatever the engine stands on, and the search no longer holds.
TEST_F(BookFixture, AnOutdatedSearchReadsNoTopic) {
  vmkjbook b(QStringLiteral("/books/b.boo"), sys, user);
  EXPECT_TRUE(b.searchHolds(55));
  for (int answer : {-12302, 12226}) {
    SCOPED_TRACE(answer);
    ASSERT_EQ(b.jbOpen(), 0);
    ASSERT_EQ(b.getNextHit(1).getTitle(), QStringLiteral("1.1"));
    EXPECT_FALSE(b.searchOutdated());
    ASSERT_TRUE(b.topicExists(2));  // the engine stands at topic 2's start
    engine.outdatedAnswer = answer;
    const vmkjitem hit = b.getNextHit(0);
    EXPECT_TRUE(b.searchOutdated());
    EXPECT_EQ(hit.getTitleText(), QStringLiteral(" "));
    b.jbClose();
    EXPECT_FALSE(b.searchHolds(55));
    engine.outdatedAnswer = 0;
  }
  expectAllClosed();
}

TEST_F(BookFixture, CopyrightFlagOnlyForANewCopyright) {
  book.profile["jCopyright"] = "(C) Maker";
  book.topics[1].push_back({QStringLiteral(" (c) Copyright Maker"), {}, {}});
  engine.books["/books/c.boo"] = book;
  vmkjbook first(QStringLiteral("/books/b.boo"), sys, user);
  EXPECT_TRUE(first.getTopicBody(1, false, false).contains(QStringLiteral("(© Copyright")));
  EXPECT_EQ(first.jbGetjCopyright(), QStringLiteral("(C) Maker"));
  EXPECT_EQ(first.jbGetjTitle(), QString());  // the book has none
  vmkjbook second(QStringLiteral("/books/c.boo"), sys, user);
  EXPECT_TRUE(second.getTopicBody(1, false, false).contains(QStringLiteral("(c) Copyright")));
}
