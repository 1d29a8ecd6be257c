// The rules of the library window's search dialogs: the reader argument
// lists of a hit, the books listed, the request limit, the publications not
// searched, and the request file of the PDF search add-on.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "fs/safereplace.h"
#include "vmkShelfSearchRules.h"

using namespace vmksearch;

TEST(ShelfSearchArgs, HitListsPutTheOptionsInTheReadersOrder) {
  // Titles only in the shelf dialog's order (titles 6, text 7) reaches the
  // reader as titles only in its order (text 6, titles 7).
  const QStringList shelf = shelfHitArgs("/b/GARDEN.boo", "/s/SAMPLES.QDX", "001011000", "rose", "T1 Roses", "/sys/");
  EXPECT_EQ(shelf, (QStringList{"/b/GARDEN.boo", "-b", "/s/SAMPLES.QDX", "-s", "001010100", "rose", "-h", "T1 Roses",
                                "-d", "/sys/"}));
  const QStringList plain = bookshelfHitArgs("/b/A.boo", "001010101", "r", "T2 x", "/sys/");
  EXPECT_EQ(plain, (QStringList{"/b/A.boo", "-s", "001011001", "r", "-h", "T2 x", "-d", "/sys/"}));
  const QStringList quick = indexedHitArgs("/b/N.BOO", "a & b", "T3 y", "/sys/");
  EXPECT_EQ(quick, (QStringList{"/b/N.BOO", "-s", "001011111", "a & b", "-h", "T3 y", "-d", "/sys/"}));

  const struct {
    const char* dialog;
    const char* reader;
  } orders[] = {{"001011100", "001011100"}, {"100100010", "100100010"}, {"100101010", "100100110"}, {"0010", "0010"}};
  for (const auto& o : orders) EXPECT_EQ(readerOrder(o.dialog), o.reader) << o.dialog;
}

TEST(ShelfSearchBooks, UniqueNamesOrEveryBook) {
  HitBooks shelf(true), bookshelf(false);
  for (HitBooks* h : {&shelf, &bookshelf}) {
    h->add(0, "/a", "A", "no hits", "s1");
    h->add(-1, "/r", "R", "refused", "s1");
    h->add(3, "/b1", "B", "first B", "s1");
    h->add(2, "/b2", "B", "second B", "s2");
    h->add(1, "/c", "C", "C", "s2");
  }
  EXPECT_EQ(shelf.list().files, (QStringList{"/b1", "/c"}));
  EXPECT_EQ(shelf.list().shelves, (QStringList{"s1", "s2"}));
  EXPECT_EQ(bookshelf.list().files, (QStringList{"/b1", "/b2", "/c"}));
  EXPECT_EQ(bookshelf.list().titles, (QStringList{"first B", "second B", "C"}));
}

TEST(ShelfSearchRequest, LimitCountsBytesInCodePage850) {
  const struct {
    QString request;
    bool tooLong;
  } cases[] = {
      {QString(255, u'a'), false},
      {QString(256, u'a'), true},
      {QString(255, QChar(0xE9)), false},  // 510 bytes of UTF-8, 255 in code page 850
      {QString(256, QChar(0xE9)), true},
      {QString(255, QChar(0x4E2D)), false},  // a substitution byte each
      {QString::fromUcs4(std::u32string(255, U'\U0001F600').c_str()), false},  // one byte per pair
      {QString::fromUcs4(std::u32string(256, U'\U0001F600').c_str()), true},
      {QString(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(requestTooLong(c.request), c.tooLong) << c.request.size();
}

TEST(ShelfSearchLabels, TextsWithTheirBlanks) {
  EXPECT_EQ(booksFoundText(2), "2 Books with Hits Found:");
  EXPECT_EQ(bookHitsText(4, "GARDEN"), "4 Search Results within Book GARDEN");
  EXPECT_EQ(bookshelfHitsText(4, "GARDEN"), "4 Search Results For Book GARDEN");
  EXPECT_EQ(bookshelfFirstHitsText(4, "GARDEN"), "4 Search Hits For Book GARDEN:");
  EXPECT_EQ(documentsFoundText(3), "3 Documents with Hits Found:");
  EXPECT_EQ(documentHitsText(1, "N"), "1 Search Results within Book N");
}

TEST(QuickSearchNotSearched, NearestIndexedEntryAfterDecides) {
  const struct {
    QStringList names, flags, expected;
  } cases[] = {
      // The indexed instance of A comes after the not-indexed one.
      {{"A", "A"}, {"0", "1"}, {}},
      // The indexed one comes first: the not-indexed A is reported.
      {{"A", "A"}, {"1", "0"}, {"A (tA) on shelf: CAT.V2"}},
      // Several not-indexed entries of one name are each reported.
      {{"B", "B", "C"}, {"0", "0", "1"}, {"B (tB) on shelf: CAT.V2", "B (tB) on shelf: CAT.V2"}},
      // Only the nearest indexed entry after it counts.
      {{"A", "B", "A"}, {"0", "1", "1"}, {"A (tA) on shelf: CAT.V2"}},
      {{"A", "B", "C"}, {"0", "1", "0"}, {"C (tC) on shelf: CAT.V2", "A (tA) on shelf: CAT.V2"}},
      {{}, {}, {}},
  };
  for (const auto& c : cases) {
    QStringList titles;
    for (const QString& n : c.names) titles << "t" + n;
    EXPECT_EQ(notSearchedEntries(c.names, titles, c.flags, "/lib/shelves/cat.v2.qdx"), c.expected)
        << c.names.join(",").toStdString() << " " << c.flags.join(",").toStdString();
  }
  EXPECT_EQ(shelfLabel("/lib/Samples.qdx"), "SAMPLES");
  EXPECT_EQ(shelfLabel("/lib/a.b.QDX"), "A.B");
  EXPECT_TRUE(isCatalogFile("/x/s.qdx"));
  EXPECT_FALSE(isCatalogFile("/x/s.BKS"));
}

TEST(QuickSearchRequestFile, PlaceNameAndContent) {
  EXPECT_EQ(requestFileDir("/home/u/.KWD/QVL/").value(), "/home/u/.KWD/dovxKwdAls/");
  EXPECT_EQ(requestFileDir("/home/u/.kwd/qvl/").value(), "/home/u/.kwd/dovxKwdAls/");
  EXPECT_EQ(requestFileDir("/QVL/data/QVL/").value(), "/QVL/data/dovxKwdAls/");
  EXPECT_FALSE(requestFileDir("/home/u/data/").has_value());

  EXPECT_EQ(requestFileName("/docs/Install Guide.pdf"), "INSTALL GUIDE.dovx");
  EXPECT_EQ(requestFileName("/docs/a.b.pdf"), "A.B.dovx");

  EXPECT_EQ(requestFileContent("rose & tulip"),
            QByteArray("&dovx=KWDAdvancedLinguisticsSearch&SEARCHREQUEST=rose %26 tulip&TYPE=FUZZY&RANK=RANK"
                       "&SEARCHTOPIC=TOPIC&SEARCHTEXT=TEXT&SEARCHINDEX=INDEX"));
  // A request cannot add or change keys; a URL query parser reads the
  // request back as typed.
  const QString hostile = QString::fromUtf8("a&TYPE=EXACT%41\r\nb=c é");
  const QUrlQuery q(QString::fromUtf8(requestFileContent(hostile)));
  QStringList keys;
  for (const auto& item : q.queryItems()) keys << item.first;
  keys.removeAll(QString());
  EXPECT_EQ(keys, (QStringList{"dovx", "SEARCHREQUEST", "TYPE", "RANK", "SEARCHTOPIC", "SEARCHTEXT", "SEARCHINDEX"}));
  EXPECT_EQ(q.queryItemValue("SEARCHREQUEST", QUrl::FullyDecoded), hostile);
  EXPECT_EQ(q.queryItemValue("TYPE"), "FUZZY");
  // The rest is UTF-8 as typed.
  EXPECT_TRUE(requestFileContent(QString::fromUtf8("é")).contains("SEARCHREQUEST=\xC3\xA9&"));
}

TEST(QuickSearchRequestFile, WrittenOnlyIntoTheAddOnsFolderAndReplacedSafely) {
  QTemporaryDir home;
  const QString udd = home.path() + "/.KWD/QVL/";
  ASSERT_TRUE(QDir().mkpath(udd));
  const QString folder = home.path() + "/.KWD/dovxKwdAls/";
  // No folder: nothing written and the folder is not made.
  EXPECT_EQ(writeRequestFile(udd, "/d/Guide.pdf", "x"), RequestFileResult::NoFolder);
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_EQ(writeRequestFile(home.path() + "/data/", "/d/Guide.pdf", "x"), RequestFileResult::NoFolder);

  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_EQ(writeRequestFile(udd, "/d/Guide.pdf", "rose"), RequestFileResult::Written);
  QFile f(folder + "GUIDE.dovx");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), requestFileContent("rose"));
  f.close();

  // A link in the file's place is replaced, not followed.
  const QString victim = home.path() + "/victim.txt";
  QFile v(victim);
  ASSERT_TRUE(v.open(QIODevice::WriteOnly));
  v.write("keep");
  v.close();
  ASSERT_TRUE(QFile::remove(folder + "GUIDE.dovx"));
  ASSERT_TRUE(QFile::link(victim, folder + "GUIDE.dovx"));
  EXPECT_EQ(writeRequestFile(udd, "/d/Guide.pdf", "tulip"), RequestFileResult::Written);
  EXPECT_FALSE(QFileInfo(folder + "GUIDE.dovx").isSymLink());
  ASSERT_TRUE(v.open(QIODevice::ReadOnly));
  EXPECT_EQ(v.readAll(), "keep");
  v.close();

  // A failed write keeps the old file.
  llfs::failNextForTesting(llfs::Step::Write, EIO);
  QString why;
  EXPECT_EQ(writeRequestFile(udd, "/d/Guide.pdf", "other", &why), RequestFileResult::Failed);
  EXPECT_FALSE(why.isEmpty());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), requestFileContent("tulip"));
}

TEST(QuickSearchPdf, ConfiguredWordsThenThePathAsOneArgument) {
  const PdfCommand c = pdfCommand("xpdf -q -z \"fit width\"", "/my docs/Install Guide.pdf");
  EXPECT_EQ(c.program, "xpdf");
  EXPECT_EQ(c.args, (QStringList{"-q", "-z", "fit width", "/my docs/Install Guide.pdf"}));
  EXPECT_TRUE(pdfCommand("", "/a.pdf").program.isEmpty());
}
