// Topic pages of real books: written by the book writer, read by the
// engine, converted by the converter libraries, and read back by Qt's HTML
// parser as the reader's pane shows them.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>

#include <sstream>

#include "bookwriter.h"
#include "source.h"
#include "render_test_support.h"
#include "ui/scriptedui.h"
#include "vmkjbook.h"

namespace bw = lumeleaf::bookwriter;

namespace {

QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR") + QLatin1Char('/'); }

bw::BookTopic topic(std::initializer_list<const char*> lines) {
  bw::BookTopic t;
  for (const char* l : lines) t.lines.push_back(bw::BookLine::fromText(l));
  return t;
}

QByteArray fixture(const char* name) {
  QFile f(qEnvironmentVariable("LL_SOURCE_DIR") + QStringLiteral("/render/image/tests/fixtures/") + QLatin1String(name));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The local file of the first picture of a page.
QString firstPicture(const QString& page) {
  const qsizetype src = page.indexOf(QStringLiteral("<IMG SRC=\""));
  if (src < 0) return {};
  return QUrl(page.mid(src + 10, page.indexOf(QLatin1Char('"'), src + 10) - src - 10)).toLocalFile();
}

QList<QTextTable*> tablesOf(QTextDocument& doc) {
  QList<QTextTable*> out;
  for (QTextFrame* f : doc.rootFrame()->childFrames())
    if (auto* t = qobject_cast<QTextTable*>(f)) out << t;
  return out;
}

struct PagesFixture : ::testing::Test {
  llui::ScriptedUi ui;
  QTemporaryDir dir;
  QString user, bookPath;
  void SetUp() override {
    ensureApp();
    user = makeUserDir(dir.path());
  }
  void write(const bw::BookDescription& d) {
    bookPath = dir.path() + QStringLiteral("/TEST.BOO");
    bw::writeBookFile(d, bookPath.toStdString());
  }
};

}  // namespace

TEST_F(PagesFixture, SampleBookPagesWithContentsAndTables) {
  vmkjbook book(sysDir() + QStringLiteral("samples/GARDEN.BOO"), QSize(800, 600), sysDir(), user);
  book.resetFontSize(QStringLiteral("14"));
  ASSERT_EQ(book.jbOpen(), 0);
  book.jbExport();
  EXPECT_EQ(book.jbGetjTitle(), QStringLiteral("The Small Garden Handbook"));
  const QList<vmkjitem> toc = book.getToc();
  ASSERT_GE(toc.size(), 4);
  EXPECT_EQ(toc.at(0).getTitle(), QStringLiteral("SOIL"));
  EXPECT_EQ(toc.at(0).getText(), QStringLiteral("Preparing the soil"));

  const int seeds = book.getTopicMatchID(QStringLiteral("SEEDS"));
  ASSERT_GT(seeds, 0);
  const QString page = book.getTopicBody(seeds, true, true);
  QTextDocument doc;
  doc.setHtml(page);
  EXPECT_TRUE(doc.toPlainText().contains(QStringLiteral("SEEDS Sowing seeds")));
  EXPECT_TRUE(doc.toPlainText().contains(QStringLiteral("Lettuce")));
  EXPECT_EQ(readLinks(page).names, QStringList{QStringLiteral("SEEDTABLE")});
  // The drawn table became a table of the pane.
  int tables = 0;
  for (QTextFrame* f : doc.rootFrame()->childFrames()) tables += qobject_cast<QTextTable*>(f) != nullptr;
  EXPECT_EQ(tables, 1) << page.toStdString();
  // Ampersands of the text are escaped, the page ends as a page.
  const QString pests = book.getTopicBody(book.getTopicMatchID(QStringLiteral("PESTS")), true, true);
  EXPECT_TRUE(pests.contains(QStringLiteral("aphids &amp; caterpillars")));
  EXPECT_TRUE(pests.endsWith(QStringLiteral("</BODY></HTML>")));
}

TEST_F(PagesFixture, LinksFontsAndPictureOfAWrittenBook) {
  bw::BookDescription d;
  d.header = {bw::BookLine::fromText("CTITLE=Pictures & links")};
  d.topics = {topic({"SHP1", "ST One <picture>", "CSELECT 5 7 PICFIG1", " See FIGURE1 here.", "CFONT 1 4 X",
                     "CSELECT 6 4 P2", " Bold next <tag> & more.", "SRHERE"}),
              topic({"SHP2", "ST Two", " Missing:", "CSELECT 1 6 PICNOPE", " NOPICT"})};
  const QByteArray shapes = fixture("shapes.mmr");
  d.pictures = {{"FIG1", bw::BookPicture::Kind::BiLevel, std::vector<uint8_t>(shapes.begin(), shapes.end()), {}, {}, {}}};
  write(d);
  vmkjbook book(bookPath, QSize(800, 600), sysDir(), user);
  book.resetFontSize(QStringLiteral("14"));
  ASSERT_EQ(book.jbOpen(), 0);
  book.jbExport();
  const QString page = book.getTopicBody(1, true, false);
  const PageLinks links = readLinks(page);
  EXPECT_EQ(links.hrefs, (QStringList{QStringLiteral("REF:PICFIG1"), QStringLiteral("REF:P2")})) << page.toStdString();
  EXPECT_EQ(links.names, QStringList{QStringLiteral("HERE")});
  QTextDocument doc;
  doc.setHtml(page);
  EXPECT_TRUE(doc.toPlainText().contains(QStringLiteral("P1 One <picture>")));
  EXPECT_TRUE(doc.toPlainText().contains(QStringLiteral("Bold next <tag> & more.")));
  // The picture is a GIF in the cache that Qt reads at the size the page gives.
  const QString file = firstPicture(page);
  EXPECT_TRUE(file.startsWith(user + QStringLiteral("cache/FIG1_"))) << page.toStdString();
  const QImage image(file);
  ASSERT_FALSE(image.isNull());
  // The pixels are those ImageMagick drew for the fixture.
  EXPECT_EQ(image.convertToFormat(QImage::Format_Mono), QImage(qEnvironmentVariable("LL_SOURCE_DIR") +
            QStringLiteral("/render/image/tests/fixtures/shapes.gif")).convertToFormat(QImage::Format_Mono));
  EXPECT_TRUE(page.contains(QStringLiteral("HEIGHT=%1 WIDTH=%2").arg(image.height()).arg(image.width())));

  const QString missing = book.getTopicBody(2, true, false);
  EXPECT_TRUE(pageText(missing).contains(QStringLiteral("Unable to display NOPICT: Unable to locate picture.")))
      << missing.toStdString();
  EXPECT_TRUE(ui.calls.isEmpty());
}

TEST_F(PagesFixture, SearchHitsAreMarkedOnThePage) {
  vmkjbook search(sysDir() + QStringLiteral("samples/GARDEN.BOO"), sysDir(), user);
  ASSERT_EQ(search.jbOpen(), 0);
  search.setSearchOptions(false, true, false, true, true, true, false, true);
  const int handle = search.Search(QStringLiteral("compost"));
  const int hits = search.getNumSearchHits();
  const vmkjitem first = search.getNextHit(1);
  search.jbClose();
  ASSERT_GT(hits, 0);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(first.getTitle(), QStringLiteral("SOIL"));

  vmkjbook reader(sysDir() + QStringLiteral("samples/GARDEN.BOO"), QSize(800, 600), sysDir(), user);
  ASSERT_EQ(reader.jbOpen(), 0);
  reader.jbExport();
  reader.setSearchHighlight(true, handle);
  const QString page = reader.getTopicBody(reader.getTopicMatchID(QStringLiteral("SOIL")), false, false);
  EXPECT_EQ(readLinks(page).names, QStringList{QStringLiteral("JRSH0")}) << page.toStdString();
  EXPECT_EQ(reader.getLastHitIndex(), 0);
  const qsizetype mark = page.indexOf(QStringLiteral("<A NAME=\"JRSH0\">"));
  ASSERT_GE(mark, 0);
  EXPECT_TRUE(page.mid(mark).contains(QStringLiteral("<U>compost</U>"))) << page.toStdString();
  EXPECT_TRUE(pageText(page).contains(QStringLiteral("add compost, and")));
}

TEST_F(PagesFixture, WebImageOfTheSampleBook) {
  vmkjbook book(sysDir() + QStringLiteral("samples/GARDEN.BOO"), QSize(800, 600), sysDir(), user);
  book.resetFontSize(QStringLiteral("14"));
  ASSERT_EQ(book.jbOpen(), 0);
  book.jbExport();
  const QString page = book.getTopicBody(book.getTopicMatchID(QStringLiteral("SEEDS")), true, false);
  const QString file = firstPicture(page);
  EXPECT_TRUE(file.startsWith(user + QStringLiteral("cache/SPROUT_"))) << page.toStdString();
  EXPECT_TRUE(file.endsWith(QStringLiteral(".png")));
  // The image is the book's PNG as it stands, shown at the size its
  // information text gives.
  QFile source(qEnvironmentVariable("LL_SOURCE_DIR") + QStringLiteral("/tools/bookwriter/books/sprout.png"));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  QFile cached(file);
  ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
  EXPECT_EQ(cached.readAll(), source.readAll());
  EXPECT_TRUE(page.contains(QStringLiteral("HEIGHT=32 WIDTH=48"))) << page.toStdString();
  EXPECT_EQ(readLinks(page).hrefs, QStringList{QStringLiteral("REF:PICSPROUT")});
  QTextDocument doc;
  doc.setHtml(page);
  EXPECT_TRUE(doc.toPlainText().contains(QStringLiteral("Seedling"))) << doc.toPlainText().toStdString();
}

TEST_F(PagesFixture, UserGuideCarriesItsPicture) {
  vmkjbook book(sysDir() + QStringLiteral("VMKRUG21.boo"), QSize(800, 600), sysDir(), user);
  ASSERT_EQ(book.jbOpen(), 0);
  book.jbExport();
  const QString page = book.getTopicBody(book.getTopicMatchID(QStringLiteral("INTRO")), true, false);
  const QImage image(firstPicture(page));
  ASSERT_FALSE(image.isNull()) << page.toStdString();
  EXPECT_EQ(image.convertToFormat(QImage::Format_Mono), QImage(qEnvironmentVariable("LL_SOURCE_DIR") +
            QStringLiteral("/render/image/tests/fixtures/shapes.gif")).convertToFormat(QImage::Format_Mono));
}

// The text of a table line starts at the revision column: a drawing indented
// by one column is a table, one that starts in that column stays drawn.
TEST_F(PagesFixture, TableMarginOfAWrittenBook) {
  bw::BookDescription d;
  d.topics = {topic({"SHT1", "CZ OFF TABLE", "  ┌────┬────┐", "  │ a1 │ b1 │", "  ├────┼────┤", "  │ c1 │ d1 │",
                     "  └────┴────┘", "SRETBL", " between", "CZ OFF TABLE", " ┌────┬────┐", " │ a2 │ b2 │",
                     " └────┴────┘", "SRETBL", " after"})};
  write(d);
  vmkjbook book(bookPath, QSize(800, 600), sysDir(), user);
  ASSERT_EQ(book.jbOpen(), 0);
  book.jbExport();
  const QString page = book.getTopicBody(1, true, false);
  QTextDocument doc;
  doc.setHtml(page);
  const QList<QTextTable*> tables = tablesOf(doc);
  ASSERT_EQ(tables.size(), 1) << page.toStdString();
  ASSERT_EQ(tables[0]->rows(), 2);
  ASSERT_EQ(tables[0]->columns(), 2);
  EXPECT_EQ(tables[0]->cellAt(0, 0).firstCursorPosition().block().text().trimmed(), QStringLiteral("a1"));
  EXPECT_EQ(tables[0]->cellAt(1, 1).firstCursorPosition().block().text().trimmed(), QStringLiteral("d1"));
  // The second drawing comes back as text, its left border shown as "|".
  const QString text = doc.toPlainText();
  EXPECT_TRUE(text.contains(QStringLiteral("| a2 ")) && text.contains(QStringLiteral("b2"))) << text.toStdString();
  EXPECT_LT(text.indexOf(QStringLiteral("between")), text.indexOf(QStringLiteral("a2")));
}

TEST_F(PagesFixture, SearchHitInsideATableRow) {
  vmkjbook search(sysDir() + QStringLiteral("samples/GARDEN.BOO"), sysDir(), user);
  ASSERT_EQ(search.jbOpen(), 0);
  search.setSearchOptions(false, true, false, true, true, true, false, true);
  const int handle = search.Search(QStringLiteral("carrots"));
  ASSERT_GT(search.getNumSearchHits(), 0);
  search.jbClose();

  vmkjbook reader(sysDir() + QStringLiteral("samples/GARDEN.BOO"), QSize(800, 600), sysDir(), user);
  ASSERT_EQ(reader.jbOpen(), 0);
  reader.jbExport();
  reader.setSearchHighlight(true, handle);
  const QString page = reader.getTopicBody(reader.getTopicMatchID(QStringLiteral("SEEDS")), false, false);
  QTextDocument doc;
  doc.setHtml(page);
  const QList<QTextTable*> tables = tablesOf(doc);
  ASSERT_EQ(tables.size(), 1) << page.toStdString();
  // The marked characters of the table, as Qt formats them: the hit's
  // anchor on its first character, red underlined italics throughout.
  QTextTable* table = tables[0];
  QString marked;
  QStringList anchors;
  for (int r = 0; r < table->rows(); ++r) {
    for (int c = 0; c < table->columns(); ++c) {
      const QTextTableCell cell = table->cellAt(r, c);
      for (QTextFrame::iterator b = cell.begin(); !b.atEnd(); ++b) {
        for (auto it = b.currentBlock().begin(); !it.atEnd(); ++it) {
          const QTextCharFormat fmt = it.fragment().charFormat();
          anchors += fmt.anchorNames();
          if (fmt.fontUnderline() && fmt.fontItalic() && fmt.foreground().color() == QColor(0xFF, 0, 0))
            marked += it.fragment().text();
        }
      }
    }
  }
  EXPECT_EQ(marked, QStringLiteral("Carrots")) << page.toStdString();
  EXPECT_EQ(anchors, QStringList{QStringLiteral("JRSH1")});
  // The hit in the text above the table is marked too; no mark stays open.
  EXPECT_TRUE(readLinks(page).names.contains(QStringLiteral("JRSH0"))) << page.toStdString();
  EXPECT_FALSE(pageText(page).contains(QStringLiteral("<U>")));
}

// A book written from a text description without a document number or a
// version: its contents come from the contents record, not from the
// topics' headings.
TEST_F(PagesFixture, ContentsOfAWrittenBookComeFromItsControlRecords) {
  std::istringstream src(
      "CTITLE=No document number\n"
      ".contents TOC Contents\n"
      ".topic ONE 1 First chapter\n Text one.\n"
      ".topic TWO 2 A section\n Text two.\n"
      ".topic LOOSE - Not in the contents\n Loose text.\n"
      ".topic THREE 1 Second chapter\n Text three.\n");
  write(bw::parseSource(src));
  vmkjbook book(bookPath, QSize(800, 600), sysDir(), user);
  ASSERT_EQ(book.jbOpen(), 0);
  book.jbExport();
  EXPECT_EQ(book.jbGetjTitle(), QStringLiteral("No document number"));
  // Without a version of its own the book carries the writer's level, so
  // that the reader does not take it for an old book.
  EXPECT_EQ(book.jbGetjVersion(), QStringLiteral("2.1.0"));
  QStringList titles, texts;
  for (const vmkjitem& item : book.getToc()) {
    titles << item.getTitle();
    texts << item.getText();
  }
  EXPECT_EQ(titles, (QStringList{"ONE", "TWO", "THREE"}));
  EXPECT_EQ(texts, (QStringList{"First chapter", "A section", "Second chapter"}));
}

// Prose of a written book is flowing text, also after empty lines, which end
// a block: however long its lines, the page fits the pane. Screen text keeps
// its lines.
TEST_F(PagesFixture, LongLinesOfProseFitThePane) {
  std::string longLine = " ";
  for (int i = 0; longLine.size() < 230; ++i) longLine += "word" + std::to_string(i) + " ";
  std::istringstream src(".topic LONG 1 Long lines\nCZ FLOW P\n" + longLine + "\n" + longLine + "\n\nCFONT 1 5 2\n" + longLine +
                         "\n.ref LATER\n" + longLine + "\n\nCZ OFF SCREEN\n first screen line\n second  screen line\n"
                         "CZ OFF ESCREEN\n\n" + longLine + "\n");
  write(bw::parseSource(src));
  vmkjbook book(bookPath, QSize(800, 600), sysDir(), user);
  book.resetFontSize(QStringLiteral("14"));
  ASSERT_EQ(book.jbOpen(), 0);
  book.jbExport();
  const QString page = book.getTopicBody(1, true, true);
  for (int width : {300, 600}) {
    SCOPED_TRACE(width);
    QTextDocument doc;
    doc.setHtml(page);
    doc.setTextWidth(width);
    EXPECT_LE(doc.idealWidth(), width) << page.toStdString();
  }
  // One preformatted block: the screen, its lines as they stand.
  EXPECT_EQ(page.count(QStringLiteral("<PRE")), 1) << page.toStdString();
  QTextDocument doc;
  doc.setHtml(page);
  EXPECT_TRUE(doc.toPlainText().contains(QStringLiteral("first screen line\nsecond  screen line")))
      << doc.toPlainText().toStdString();
  // The heading stands on a line of its own, paragraphs are apart, the
  // emphasis and the reference stay with their lines.
  EXPECT_TRUE(doc.toPlainText().contains(QStringLiteral("Long lines \nword0"))) << doc.toPlainText().toStdString();
  EXPECT_TRUE(page.contains(QStringLiteral("<B>word0</B>"))) << page.toStdString();
  EXPECT_EQ(readLinks(page).names, QStringList{QStringLiteral("LATER")});
}
