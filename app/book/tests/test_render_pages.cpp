// Topic pages of real books: written by the book writer, read by the
// engine, converted by the converter libraries, and read back by Qt's HTML
// parser as the reader's pane shows them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>

#include "bookwriter.h"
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

// Adds a picture directory to a written book: the picture count at bytes
// 4-7, one table A entry at 280 (name in EBCDIC, type, 24-bit length,
// offset) and the picture data later in file page 0, which the text of the
// book never uses. The layout pair in the header page stays (0, 0).
void addPicture(std::vector<uint8_t>& book, const char* ebcdicName8, uint8_t type, const QByteArray& data) {
  const uint32_t at = 1024;
  ASSERT_LT(at + data.size(), 4096u);
  book[7] = 1;
  std::copy(ebcdicName8, ebcdicName8 + 8, book.begin() + 280);
  book[288] = type;
  book[289] = uint8_t(data.size() >> 16);
  book[290] = uint8_t(data.size() >> 8);
  book[291] = uint8_t(data.size());
  book[292] = 0;
  book[293] = 0;
  book[294] = uint8_t(at >> 8);
  book[295] = uint8_t(at);
  std::copy(data.begin(), data.end(), book.begin() + at);
}

struct PagesFixture : ::testing::Test {
  llui::ScriptedUi ui;
  QTemporaryDir dir;
  QString user, bookPath;
  void SetUp() override {
    ensureApp();
    user = dir.path() + QStringLiteral("/user/");
    QDir().mkpath(user);
    QFile::copy(sysDir() + QStringLiteral("pgwr.ini"), user + QStringLiteral("pgwr.ini"));
  }
  void write(const bw::BookDescription& d, const char* pictureName = nullptr, const QByteArray& picture = {}) {
    std::vector<uint8_t> bytes = bw::writeBook(d);
    if (pictureName) addPicture(bytes, pictureName, 0xC9, picture);
    bookPath = dir.path() + QStringLiteral("/TEST.BOO");
    QFile f(bookPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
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
  const char fig1[8] = {char(0xC6), char(0xC9), char(0xC7), char(0xF1), 0x40, 0x40, 0x40, 0x40};  // "FIG1    "
  write(d, fig1, [] {
    QFile f(qEnvironmentVariable("LL_SOURCE_DIR") + QStringLiteral("/render/image/tests/fixtures/shapes.mmr"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }());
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
  const qsizetype src = page.indexOf(QStringLiteral("<IMG SRC=\""));
  ASSERT_GE(src, 0);
  const QString url = page.mid(src + 10, page.indexOf(QLatin1Char('"'), src + 10) - src - 10);
  const QString file = QUrl(url).toLocalFile();
  EXPECT_TRUE(file.startsWith(user + QStringLiteral("cache/FIG1_")));
  const QImage image(file);
  ASSERT_FALSE(image.isNull());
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
