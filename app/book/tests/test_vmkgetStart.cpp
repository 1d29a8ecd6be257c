/*
 * Checks the help window: the title derived from a page's name, the page shown, links followed in
 * the same pane, and closing by Escape. The fixture writes two small pages that link to each other
 * into a temporary folder, and its ScriptedUi records the message boxes, so a test can read what
 * the user would have been told. Tests drive the window through its pane's signals and key events,
 * without running an event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "ui/scriptedui.h"
#include "vmkgetStart.h"

using llui::ScriptedUi;

namespace {

// The folder must exist, since QFile creates none. A failed ASSERT leaves only this helper, so the
// caller runs on with the test marked failed.
void writeText(const QString& path, const QByteArray& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

// Runs the deletions queued by deleteLater, for every object; they would otherwise wait for an
// event loop.
void deletePosted() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(HelpTitle, PrefixRulesInOrderCaseIgnored) {
  // SearchBookShelfHelp.html also starts with Search, yet must not get the title of
  // SearchHelp.html, so the order in which prefixes are tried matters.
  const std::pair<const char*, const char*> cases[] = {
      {"ReaderHelp.html", "Help On Lumeleaf Reader"},
      {"ShelfHelp.html", "Download Lumeleaf Reader..."},
      {"CreateBookshelfHelp.html", "Help On Creating Bookshelves"},
      {"CreateQDShelfHelp.html", "Download Lumeleaf Reader..."},
      {"SearchHelp.html", "Help On Searching a Book"},
      {"SearchBookShelfHelp.html", "Help On Searching Bookshelves"},
      {"SearchIndexedShelfHelp.html", "Download Lumeleaf Reader..."},
      {"SearchBookshelfHelp.html", "Help On Searching Bookshelves"},
      {"NotesHelp.html", "Help On Notes"},
      {"BookshelfHelp.html", "Help On Bookshelf Organizer"},
      {"readerhelp.html", "Help On Lumeleaf Reader"},  // case is ignored
  };
  for (const auto& [name, title] : cases) EXPECT_EQ(vmkgetStart::titleFor(name), title) << name;
}

class Help : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    sys = tmp.path() + "/sys/";
    // Creates sys and more in one call, before the writes that need them.
    QDir().mkpath(sys + "more");
    // Missing.html is never written, so its link leads nowhere.
    writeText(sys + "ReaderHelp.html",
              "<html><body><p>Reader start</p><a href=\"more/Second.html\">next</a>"
              "<a href=\"Missing.html\">gone</a></body></html>");
    // This link is relative to more/, so it works only if resolved against the page shown, not
    // against sys.
    writeText(sys + "more/Second.html",
              "<html><body><p>Second page</p><a href=\"../ReaderHelp.html#top\">back</a></body></html>");
  }
  QTemporaryDir tmp;
  QString sys;
  ScriptedUi ui;
};

TEST_F(Help, ShowsThePageAndFollowsRelativeLinksInPlace) {
  QWidget owner;
  QPointer<vmkgetStart> help = new vmkgetStart("ReaderHelp.html", sys, &owner);
  // No show() was called: the constructor opens the window itself.
  EXPECT_TRUE(help->isVisible());
  EXPECT_FALSE(help->isModal());
  EXPECT_EQ(help->windowTitle(), "Help On Lumeleaf Reader");
  EXPECT_EQ(help->size(), QSize(750, 600));
  EXPECT_TRUE(help->pane()->toPlainText().contains("Reader start"));
  EXPECT_TRUE(help->pane()->isReadOnly());

  // Emitting the signal stands in for a click, so no link position on screen is needed.
  emit help->pane()->anchorClicked(QUrl("more/Second.html"));
  EXPECT_TRUE(help->pane()->toPlainText().contains("Second page"));
  EXPECT_EQ(help->pane()->source(), QUrl::fromLocalFile(sys + "more/Second.html"));
  emit help->pane()->anchorClicked(QUrl("../ReaderHelp.html#top"));
  EXPECT_TRUE(help->pane()->toPlainText().contains("Reader start"));
  EXPECT_TRUE(ui.calls.isEmpty());
  delete help;
}

TEST_F(Help, ALinkThatCannotBeFollowedWarnsAndStays) {
  QPointer<vmkgetStart> help = new vmkgetStart("ReaderHelp.html", sys, static_cast<QWidget*>(nullptr));
  emit help->pane()->anchorClicked(QUrl("Missing.html"));
  emit help->pane()->anchorClicked(QUrl("https://example.org/page.html"));
  auto boxes = ui.callsOf(ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 2);
  // The message gives the link as the page wrote it, not the resolved path.
  EXPECT_EQ(boxes[0].text, "Cannot open Help file Missing.html");
  EXPECT_EQ(boxes[0].title, "KWD Lumeleaf Reader");
  EXPECT_EQ(boxes[0].icon, llui::Icon::Warning);
  EXPECT_EQ(boxes[1].text, "Cannot open Help file https://example.org/page.html");
  EXPECT_TRUE(help->pane()->toPlainText().contains("Reader start"));
  delete help;
}

TEST_F(Help, AMissingPageStillOpensAnEmptyWindow) {
  // SetUp writes no NotesHelp.html; the title still comes from the name.
  QPointer<vmkgetStart> help = new vmkgetStart("NotesHelp.html", sys, static_cast<QWidget*>(nullptr));
  auto boxes = ui.callsOf(ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].text, "Help file NotesHelp.html could not be opened.");
  EXPECT_EQ(boxes[0].icon, llui::Icon::Error);
  EXPECT_EQ(boxes[0].parent, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->windowTitle(), "Help On Notes");
  EXPECT_TRUE(help->pane()->toPlainText().isEmpty());
  delete help;
}

TEST_F(Help, UrlFormUsesTheGivenTitle) {
  QWidget owner;
  QUrl url = QUrl::fromLocalFile(sys + "more/Second.html");
  QPointer<vmkgetStart> help = new vmkgetStart(url, &owner, "Help with Extended Shelf Document Properties");
  EXPECT_EQ(help->windowTitle(), "Help with Extended Shelf Document Properties");
  EXPECT_TRUE(help->pane()->toPlainText().contains("Second page"));
  delete help;
  // With a URL, the message shows it whole, scheme included.
  QPointer<vmkgetStart> bad = new vmkgetStart(QUrl("file:///no/such/Help.html"), &owner, "T");
  EXPECT_EQ(ui.calls.back().text, "Help file file:///no/such/Help.html could not be opened.");
  delete bad;
}

TEST_F(Help, EscapeClosesOnlyTheHelpWindow) {
  QDialog owner;
  owner.show();
  // This page does not exist either, but an empty window is enough to test the key.
  QPointer<vmkgetStart> help = new vmkgetStart("SearchHelp.html", sys, &owner);
  QPointer<vmkgetStart> other = new vmkgetStart("ReaderHelp.html", sys, &owner);
  QTest::keyClick(help, Qt::Key_Escape);
  // The closed window is deleted later, so the pointer turns null only after this.
  deletePosted();
  EXPECT_TRUE(help.isNull());
  EXPECT_TRUE(owner.isVisible());
  ASSERT_FALSE(other.isNull());
  EXPECT_TRUE(other->isVisible());
  delete other;
}

}  // namespace

int main(int argc, char** argv) {
  // Widgets need a QApplication, so it is built before any test runs.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
